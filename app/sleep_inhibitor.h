// Keeps the machine from suspending and from going idle while an update is
// written, since a device cut off halfway holds a partial update. It asks
// logind on the system bus (Inhibit, whose file descriptor holds the lock for
// as long as it stays open) and, where logind does not answer, the desktop
// portal on the session bus. Where neither does, the log says so and the
// update goes on. Every call is asynchronous: the window never waits for a
// bus.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <string>

#include "update/run_log.h"

namespace app {

class SleepInhibitor {
public:
    explicit SleepInhibitor(update::RunLog& log);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks for the lock unless it is held or asked for already; why is what
    // the desktop shows to someone who tries to suspend meanwhile.
    void Hold(const QString& why);
    // Lets the lock go: at once, or when the answer to a request still on its
    // way comes.
    void Release();

private:
    enum class State { Released, AskingLogind, AskingPortal, HeldByLogind, HeldByPortal };

    void askLogind();
    void askPortal(const std::string& logindError);
    void closePortalRequest(const QString& handle);

    update::RunLog& log;
    State state = State::Released;
    QString reason;
    // Each request's number; an answer to an earlier one finds the lock let
    // go meanwhile.
    int request = 0;
    QDBusUnixFileDescriptor logindLock;
    QString portalHandle;
    // The context of the answers' handlers, which end with it.
    QObject answers;
};

}  // namespace app
