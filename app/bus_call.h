// An asynchronous D-Bus call whose answer comes to a function on the calling
// thread: the reply, or an error message, also when the bus itself could not
// be reached (Qt answers nothing then). The answer never comes before the
// call has returned, nor once the context is gone.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>
#include <functional>
#include <string>

namespace app {

void callOnBus(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs,
               QObject& context, std::function<void(const QDBusMessage& answer)> answered);

// The first value of a reply; none for an error or a reply without values.
QVariant firstValue(const QDBusMessage& answer);

// Why an answer holds no value, as the log words it: "NAME: MESSAGE" for an
// error.
std::string errorText(const QDBusMessage& answer);

}  // namespace app
