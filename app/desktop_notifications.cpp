// The Notify call and its answer.
#include "app/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "app/bus_call.h"

namespace app {
namespace {

// Let the server choose how long the notification shows.
constexpr int serverTimeout = -1;

constexpr int answerTimeoutMs = 5000;

}  // namespace

DesktopNotifications::DesktopNotifications(update::RunLog& log) : log(log) {}

// Servers read the body as markup: a file's name could otherwise be taken
// for some, so the body goes escaped.
void DesktopNotifications::Show(const QString& summary, const QString& body, Urgency urgency) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("tavik-smart-update")},
        {QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency))},
    };
    call << QStringLiteral("Tavik Smart Update") << shownId << QStringLiteral("tavik-smart-update")
         << summary << body.toHtmlEscaped() << QStringList() << hints << serverTimeout;
    callOnBus(QDBusConnection::sessionBus(), call, answerTimeoutMs, answers,
              [this, summary](const QDBusMessage& answer) {
                  if (answer.type() == QDBusMessage::ErrorMessage) {
                      log.Record("desktop notification \"" + summary.toStdString() +
                                 "\" not shown: " + errorText(answer));
                      return;
                  }
                  shownId = firstValue(answer).toUInt();
              });
}

}  // namespace app
