// The call and its answer; see bus_call.h.
#include "app/bus_call.h"

#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QTimer>

namespace app {

// Gives both ways a D-Bus call can go the same ending: one QDBusMessage handed to the callback
// from the event loop of context. firstValue and errorText then read that message, as a value or
// as words for the log.
void callOnBus(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs,
               QObject& context, std::function<void(const QDBusMessage& answer)> answered) {
    if (!bus.isConnected()) {
        QDBusError error = bus.lastError();
        // A closed connection may hold no last error, while createError below needs one with a
        // name and a text.
        if (!error.isValid()) {
            error =
                QDBusError(QDBusError::Disconnected, QStringLiteral("the bus cannot be reached"));
        }
        QTimer::singleShot(0, &context, [answered = std::move(answered), error] {
            answered(QDBusMessage::createError(error));
        });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), &context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         // The watcher is still emitting its signal here, so it is deleted later
                         // and its reply can be read on the next line.
                         finished->deleteLater();
                         answered(finished->reply());
                     });
}

QVariant firstValue(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        return {};
    }
    return answer.arguments().constFirst();
}

std::string errorText(const QDBusMessage& answer) {
    if (answer.type() != QDBusMessage::ErrorMessage) {
        return "an answer without the value asked for";
    }
    return (answer.errorName() + QStringLiteral(": ") + answer.errorMessage()).toStdString();
}

}  // namespace app
