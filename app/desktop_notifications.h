// Desktop notifications over the session bus (org.freedesktop.Notifications):
// a few words the desktop shows outside the window, under the program's name
// and icon, for news that should reach someone looking elsewhere. Each one
// takes the place of the one before, so that runs do not pile up. Where the
// desktop has no notification service the log says so.
#pragma once

#include <QObject>
#include <QString>

#include "update/run_log.h"

namespace app {

class DesktopNotifications {
public:
    // The notification specification's urgency levels; a critical
    // notification stays until it is dismissed.
    enum class Urgency : unsigned char { Normal = 1, Critical = 2 };

    explicit DesktopNotifications(update::RunLog& log);

    // The body is plain text; it is shown as it is, never as markup.
    void Show(const QString& summary, const QString& body, Urgency urgency);

private:
    update::RunLog& log;
    uint shownId = 0;  // the notification shown last; 0 before the first
    QObject answers;   // the context of the answers' handlers
};

}  // namespace app
