// The self-pipe: a handler that writes one byte, a notifier that reads it.
#include "app/signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>

namespace app {
namespace {

constexpr std::array<int, 3> endingSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's ends, for the handler, which can reach nothing else.
int pipeEnds[2] = {-1, -1};
volatile std::sig_atomic_t signalTaken = 0;

extern "C" void onEndingSignal(int signalNumber) {
    if (signalTaken) {
        ::_exit(128 + signalNumber);
    }
    signalTaken = 1;
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

}  // namespace

std::string signalName(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
    }
    return "signal " + std::to_string(signalNumber);
}

SignalWatch::SignalWatch() {
    signalTaken = 0;
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // the signals keep their default: they end the program at once
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatch::takeSignal);
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_flags = SA_RESTART;
    // While the handler runs for one of them, the others wait, so that the
    // second signal always finds the first taken.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : endingSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (const int signalNumber : endingSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

SignalWatch::~SignalWatch() {
    if (!notifier_) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (const int signalNumber : endingSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void SignalWatch::takeSignal() {
    unsigned char number = 0;
    if (::read(pipeEnds[0], &number, 1) == 1) {
        notifier_->setEnabled(false);
        emit received(number);
    }
}

}  // namespace app
