// The launcher entry's Update signal.
#include "app/launcher_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace app {

void LauncherProgress::Show(int percent) {
    if (percent == shownPercent) {
        return;
    }
    shownPercent = percent;
    send(percent / 100.0, true);
}

void LauncherProgress::Hide() {
    if (shownPercent < 0) {
        return;
    }
    shownPercent = -1;
    send(0, false);
}

// Readers take the signal from any object path; this one has the prefix of
// libunity's own.
void LauncherProgress::send(double progress, bool visible) {
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/tavik_smart_update"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://tavik-smart-update.desktop")
           << QVariantMap{{QStringLiteral("progress"), progress},
                          {QStringLiteral("progress-visible"), visible}};
    QDBusConnection::sessionBus().send(update);
}

}  // namespace app
