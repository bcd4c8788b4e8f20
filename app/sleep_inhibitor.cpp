// The inhibitor's requests to logind and to the desktop portal.
#include "app/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include "app/bus_call.h"

namespace app {
namespace {

// Long enough for a busy bus, short enough that the portal is asked while
// the first file is still being erased.
constexpr int answerTimeoutMs = 5000;

// Both the Inhibit call and the later Close call go to this name, each over the session bus.
constexpr const char* portalService = "org.freedesktop.portal.Desktop";

// The portal's flags for suspend and idle.
constexpr uint portalSuspend = 4;
constexpr uint portalIdle = 8;

}  // namespace

SleepInhibitor::SleepInhibitor(update::RunLog& log) : log(log) {}

SleepInhibitor::~SleepInhibitor() {
    Release();
}

void SleepInhibitor::Hold(const QString& why) {
    // Held and pending requests both count, so a second call changes nothing, not even the reason
    // given by the first.
    if (state != State::Released) {
        return;
    }
    reason = why;
    // The new number makes answers to earlier requests stale. After Hold, Release and Hold the
    // state is AskingLogind again, so only the number (1 captured, 2 current) tells the first
    // answer from the second.
    ++request;
    askLogind();
}

void SleepInhibitor::Release() {
    // Read before the state is reset below: a request that was still waiting for its answer is
    // dropped without a log line, since nothing was held yet.
    const bool held = state == State::HeldByLogind || state == State::HeldByPortal;
    if (state == State::HeldByPortal) {
        // Needs the handle, so it comes before the clear.
        closePortalRequest(portalHandle);
    }
    // Assigning an empty descriptor closes the one held, which is what makes logind drop its lock.
    logindLock = QDBusUnixFileDescriptor();
    portalHandle.clear();
    state = State::Released;
    if (held) {
        log.Record("sleep and idle no longer held off");
    }
}

void SleepInhibitor::askLogind() {
    state = State::AskingLogind;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("Tavik Smart Update") << reason
         << QStringLiteral("block");
    callOnBus(QDBusConnection::systemBus(), call, answerTimeoutMs, answers,
              [this, asked = request](const QDBusMessage& answer) {
                  // An answer to a request let go meanwhile is dropped, and
                  // its descriptor closed with it.
                  if (asked != request || state != State::AskingLogind) {
                      return;
                  }
                  const auto lock = firstValue(answer).value<QDBusUnixFileDescriptor>();
                  // An error, a timeout or an answer without a usable descriptor all end here, and
                  // the error text travels on so that the log can name both failures.
                  if (!lock.isValid()) {
                      askPortal(errorText(answer));
                      return;
                  }
                  logindLock = lock;
                  state = State::HeldByLogind;
                  log.Record("sleep and idle held off during the update, by logind");
              });
}

// The portal's lock lasts until its request object is closed.
void SleepInhibitor::askPortal(const std::string& logindError) {
    state = State::AskingPortal;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // The flags combine to 4 | 8 = 12, one request covering suspend and idle together.
    call << QString() << (portalSuspend | portalIdle)
         << QVariantMap{{QStringLiteral("reason"), reason}};
    callOnBus(QDBusConnection::sessionBus(), call, answerTimeoutMs, answers,
              [this, asked = request, logindError](const QDBusMessage& answer) {
                  // The handle is read before the check for a stale answer because a late grant
                  // still holds a lock at the portal. Unlike logind's descriptor, it does not end
                  // by being dropped, so it has to be closed explicitly.
                  const QString handle = firstValue(answer).value<QDBusObjectPath>().path();
                  if (asked != request || state != State::AskingPortal) {
                      if (!handle.isEmpty()) {
                          closePortalRequest(handle);
                      }
                      return;
                  }
                  if (handle.isEmpty()) {
                      // Back to Released, so that a later Hold asks both services afresh.
                      state = State::Released;
                      log.Record("sleep and idle not held off during the update: logind answered " +
                                 logindError + "; the desktop portal answered " +
                                 errorText(answer));
                      return;
                  }
                  portalHandle = handle;
                  state = State::HeldByPortal;
                  log.Record("sleep and idle held off during the update, by the desktop portal");
              });
}

// Sent without waiting for an answer, so a failure to close goes unnoticed here.
void SleepInhibitor::closePortalRequest(const QString& handle) {
    QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
        QString::fromLatin1(portalService), handle,
        QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
}

}  // namespace app
