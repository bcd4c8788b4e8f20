// The signal watch in a process of its own (signal_watch_probe): each of
// SIGTERM, SIGINT and SIGHUP reaches the event loop, which ends the process
// with 128 plus its number; and a second signal, once the first was taken,
// ends it at once although nothing reads the first.
#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <string>

namespace {

class Probe {
public:
    explicit Probe(const char* mode) {
        process_.setReadChannel(QProcess::StandardOutput);
        process_.start(QStringLiteral(SIGNAL_WATCH_PROBE), {QString::fromLatin1(mode)});
    }
    ~Probe() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Whether the probe said `line` within 10 s.
    bool says(const std::string& line) {
        while (said_.find(line + "\n") == std::string::npos) {
            if (!process_.waitForReadyRead(10000)) {
                return false;
            }
            said_ += process_.readAllStandardOutput().toStdString();
        }
        return true;
    }

    void send(int signalNumber) { ::kill(static_cast<pid_t>(process_.processId()), signalNumber); }

    // The exit status, or -1 when it did not end by itself within 10 s.
    int exitCode() {
        if (!process_.waitForFinished(10000) || process_.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        said_ += process_.readAllStandardOutput().toStdString();
        return process_.exitCode();
    }

    const std::string& said() const { return said_; }

private:
    QProcess process_;
    std::string said_;
};

TEST(SignalWatchTest, EachSignalReachesTheEventLoop) {
    struct Case {
        int number;
        const char* name;
    };
    for (const Case& c :
         {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        Probe probe("listening");
        ASSERT_TRUE(probe.says("watching"));
        probe.send(c.number);
        EXPECT_EQ(probe.exitCode(), 128 + c.number) << probe.said();
        EXPECT_NE(probe.said().find(std::string("received ") + c.name + "\n"), std::string::npos)
            << probe.said();
    }
}

TEST(SignalWatchTest, ASecondSignalEndsTheProcessAtOnce) {
    Probe probe("deaf");
    ASSERT_TRUE(probe.says("watching"));
    probe.send(SIGTERM);
    ASSERT_TRUE(probe.says("a signal was taken")) << probe.said();
    probe.send(SIGHUP);
    EXPECT_EQ(probe.exitCode(), 128 + SIGHUP) << probe.said();
    EXPECT_EQ(probe.said().find("received"), std::string::npos) << probe.said();
}

}  // namespace
