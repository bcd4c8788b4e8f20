// Clean endings on SIGTERM, SIGINT and SIGHUP. The handler only writes the
// signal's number into a pipe, the one thing a handler may safely do in a
// program of several threads; a socket notifier on the pipe's other end
// hands the number to the window's thread, which ends the program as it
// sees fit. A second signal, once the first has been taken, ends the process
// at once from the handler (_exit is safe there), with 128 plus its number.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

namespace app {

// "SIGTERM", "SIGINT" or "SIGHUP"; "signal N" for any other.
std::string signalName(int signalNumber);

// One a process: it owns the handlers of the three signals while it lives.
class SignalWatch final : public QObject {
    Q_OBJECT

public:
    SignalWatch();
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

signals:
    // On the thread that made the watch, once per process.
    void received(int signalNumber);

private:
    void takeSignal();

    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app
