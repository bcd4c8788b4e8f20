// The run's course as the desktop hears it, and the words of its end.
#include "app/desktop_run_signals.h"

#include <QApplication>
#include <QCoreApplication>

namespace app {
namespace {

// Turns the calls the main window passes on into a hold on sleep, a percentage on the taskbar
// entry and a notification. Started opens a run and clears what the last one left; Progress and
// Told count only until Ended or Closed shuts it through letGo. The last text told in between
// words the notification, except for a Written result, which has a fixed body.
QString translated(const char* text) {
    return QCoreApplication::translate("DesktopRunSignals", text);
}

// A text's first paragraph: the rest is in the window's box.
QString firstParagraph(const QString& text) {
    // Without a blank line indexOf gives -1, and left(-1) returns the whole text: "A\n\nB" becomes
    // "A", "A" stays "A".
    return text.left(text.indexOf(QStringLiteral("\n\n"))).trimmed();
}

}  // namespace

RunEndNotice runEndNotice(const update::RunEnd& end, const QString& box) {
    using Urgency = DesktopNotifications::Urgency;
    const QString why = firstParagraph(box.isEmpty() ? QString::fromStdString(end.cause) : box);
    switch (end.result) {
        case update::RunResult::Written:
            return {translated(QT_TRANSLATE_NOOP("DesktopRunSignals", "The update is finished")),
                    translated(QT_TRANSLATE_NOOP("DesktopRunSignals",
                                                 "Every update file was written into the device.")),
                    Urgency::Normal};
        case update::RunResult::WrittenUnchecked:
            return {translated(QT_TRANSLATE_NOOP("DesktopRunSignals", "The update is finished")),
                    why, Urgency::Normal};
        case update::RunResult::Stopped:
            return {translated(QT_TRANSLATE_NOOP("DesktopRunSignals", "The update was stopped")),
                    why, Urgency::Critical};
        // These three share the return below the switch, as would a result not listed here.
        case update::RunResult::Failed:
        case update::RunResult::NoAccess:
        case update::RunResult::DeviceLost:
            break;
    }
    return {translated(QT_TRANSLATE_NOOP("DesktopRunSignals", "The update failed")), why,
            Urgency::Critical};
}

// The dialog passes itself while still under construction, so the window is only stored here, not
// used.
DesktopRunSignals::DesktopRunSignals(QWidget& window, update::RunLog& log)
    : window(window), inhibitor(log), notifications(log) {}

void DesktopRunSignals::Started(const std::array<std::string, update::slotCount>& files) {
    inRun = true;
    sleepAsked = false;
    lastBox.clear();
    progress.Start(files);
    launcher.Show(progress.Percent());
}

void DesktopRunSignals::Progress(int slot, update::Phase phase, uint8_t percent) {
    // A late report would otherwise put the progress back on the taskbar entry after letGo hid it.
    if (!inRun) {
        return;
    }
    // Later slots erase too; the flag keeps them from asking again.
    if (phase == update::Phase::Erasing && !sleepAsked) {
        sleepAsked = true;
        inhibitor.Hold(translated(
            QT_TRANSLATE_NOOP("DesktopRunSignals", "An update is being written into the device")));
    }
    progress.Show(slot, phase, percent);
    launcher.Show(progress.Percent());
}

void DesktopRunSignals::Told(const QString& text) {
    if (inRun) {
        lastBox = text;
    }
}

void DesktopRunSignals::Ended(const update::RunEnd& end) {
    // Comes first so that the hold ends whether or not a notification follows; lastBox survives it
    // and is read below.
    letGo();
    if (QApplication::activeWindow() == nullptr) {
        const RunEndNotice notice = runEndNotice(end, lastBox);
        notifications.Show(notice.summary, notice.body, notice.urgency);
        QApplication::alert(&window);
    }
}

void DesktopRunSignals::Closed() {
    letGo();
}

// Also reached with no run on, as each closing of the window calls Closed.
void DesktopRunSignals::letGo() {
    inRun = false;
    inhibitor.Release();
    launcher.Hide();
}

}  // namespace app
