// A process of its own for the signal watch's tests. It sets the watch up and
// says so, then either runs an event loop that ends with 128 plus the number
// of the signal the watch hands it ("listening"), or never runs one and only
// says each time a signal broke its wait ("deaf"), so that only the watch's
// handler can end it.
//
//   signal_watch_probe listening|deaf
#include <pthread.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <string>

#include "app/signal_watch.h"

int main(int argc, char** argv) {
    // The three signals wait until this thread is ready for them; the
    // threads the application may start never take them.
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&ending, signalNumber);
    }
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &ending, &open);
    QCoreApplication application(argc, argv);
    app::SignalWatch watch;
    QObject::connect(&watch, &app::SignalWatch::received, [&application](int signalNumber) {
        std::printf("received %s\n", app::signalName(signalNumber).c_str());
        std::fflush(stdout);
        application.exit(128 + signalNumber);
    });
    std::printf("watching\n");
    std::fflush(stdout);
    if (argc > 1 && std::string(argv[1]) == "listening") {
        pthread_sigmask(SIG_SETMASK, &open, nullptr);
        return application.exec();
    }
    for (;;) {
        sigsuspend(&open);  // a signal sent before it waits is taken here too
        std::printf("a signal was taken\n");
        std::fflush(stdout);
    }
}
