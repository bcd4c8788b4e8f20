// What the desktop learns of a run beyond the window: from the run's first
// erase to its end, suspend and idle are held off; meanwhile the taskbar
// shows how far the run has got; and an end that comes while no window of
// the program is active is told by a desktop notification, with the window
// asking for attention.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "app/desktop_notifications.h"
#include "app/launcher_progress.h"
#include "app/run_progress.h"
#include "app/sleep_inhibitor.h"
#include "update/engine_face.h"
#include "update/run_log.h"

namespace app {

// The notification of a run's end. box: the words of the box the run ended
// with, in the session's language; empty when it ended without one, and the
// cause is told in its English.
struct RunEndNotice {
    QString summary;
    QString body;
    DesktopNotifications::Urgency urgency;
};
RunEndNotice runEndNotice(const update::RunEnd& end, const QString& box);

class DesktopRunSignals {
public:
    // window: the one that asks for attention.
    DesktopRunSignals(QWidget& window, update::RunLog& log);

    void Started(const std::array<std::string, update::slotCount>& files);
    void Progress(int slot, update::Phase phase, uint8_t percent);
    // A box the window shows; the last of a run words its notification.
    void Told(const QString& text);
    void Ended(const update::RunEnd& end);
    // The window closes, stopping any run: what the run held is let go,
    // without a notification.
    void Closed();

private:
    void letGo();

    QWidget& window;
    bool inRun = false;
    bool sleepAsked = false;  // once a run, at its first erase
    QString lastBox;          // of this run
    RunProgress progress;
    LauncherProgress launcher;
    SleepInhibitor inhibitor;
    DesktopNotifications notifications;
};

}  // namespace app
