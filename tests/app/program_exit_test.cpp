// The program's exit while a file check is held up in the file system: it
// ends on its own, soon after Exit, with status 0 and its standard output
// written out, although the held thread never returns. Runs
// held_file_check_program (the program's own start-up and exit) as a child.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(ProgramExitTest, EndsSoonAfterExitWhileAFileCheckIsHeldInTheFileSystem) {
    QTemporaryDir folder;
    QFile firmware(folder.filePath(QStringLiteral("ZORVELANT_K7_FW_1.dfu")));
    ASSERT_TRUE(firmware.open(QIODevice::WriteOnly));
    firmware.close();

    QProcess program;
    program.setWorkingDirectory(folder.path());
    // A runtime folder of its own: a copy of the program on the offscreen
    // platform elsewhere on the machine must not be taken for its window.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(environment);
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(HELD_FILE_CHECK_PROGRAM),
                  {folder.filePath(QStringLiteral("stalled"))});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray said;
    while (!said.contains("closing\n") && program.waitForReadyRead(30000)) {
        said += program.readAllStandardError();
    }
    ASSERT_TRUE(said.contains("closing\n")) << said.toStdString();

    QElapsedTimer sinceExit;
    sinceExit.start();
    const bool ended = program.waitForFinished(10000);
    const qint64 took = sinceExit.elapsed();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << "still running 10 s after Exit";
    EXPECT_LT(took, 3000) << "ended " << took << " ms after Exit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "file check held\n");
}

}  // namespace
