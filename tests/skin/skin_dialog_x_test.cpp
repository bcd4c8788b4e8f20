// The skinned dialog on a real X server, which applies the window shape
// that the offscreen platform ignores and sends a real pointer's events:
// starts its own Xvfb, shows the dialog with the fixture skin, and reads the
// screen. Leaves the screenshot in skin_dialog_on_x.png in the current folder
// for a person to look at.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QProcess>
#include <QScreen>
#include <QtTest>
#include <csignal>
#include <cstdio>

#include "skin/skin_dialog.h"
#include "skin_fixtures.h"

using namespace fixture;
using enum SkinBitmapId;

namespace {

// An Xvfb of its own; the server picks a free display number and reports it.
class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // The display name, or an empty string when the server did not start.
    QByteArray Start() {
        int report[2];
        if (pipe(report) != 0) {
            return {};
        }
        const pid_t testProcess = getpid();
        pid = fork();
        if (pid == 0) {
            // The server ends with the test, also when the test dies before
            // its destructor runs: left behind, it would hold the test's
            // output open and keep the test runner waiting for it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != testProcess) {
                _exit(127);
            }
            close(report[0]);
            const std::string fd = std::to_string(report[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-br",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(report[1]);
        QByteArray number;
        char c;
        while (pid > 0 && read(report[0], &c, 1) == 1 && c != '\n') {
            number.append(c);
        }
        close(report[0]);
        return number.isEmpty() ? QByteArray() : ":" + number;
    }

private:
    pid_t pid = -1;
};

constexpr QPoint origin(40, 30);
constexpr QSize windowSize(300, 150);
constexpr QRgb rootBlack = 0xFF000000;

QImage Screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool RunXdotool(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

}  // namespace

class SkinDialogOnXTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { look = FrameSkinLook(); }
    void shapeCutsTheTopCornersOnScreen();
    void realPointerReleasedOutsideTheWindowDoesNotClose();
    void realPointerHoversAndClosesTheExitBox();
    void realPointerDragsTheCaption();

private:
    skin::DialogLook look;
};

void SkinDialogOnXTest::shapeCutsTheTopCornersOnScreen() {
    CSkinDialog dialog(look);
    dialog.setWindowTitle(QStringLiteral("Tavik Smart Update"));
    dialog.setGeometry(QRect(origin, windowSize));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_COMPARE(Screen().pixel(origin + QPoint(150, 80)), 0xFFFFFFFFu);
    const QImage screen = Screen();
    screen.save(QStringLiteral("skin_dialog_on_x.png"));
    QCOMPARE(dialog.mapToGlobal(QPoint(0, 0)), origin);

    const auto at = [&](int x, int y) { return screen.pixel(origin + QPoint(x, y)); };
    // Cut top corners show the root window behind.
    QCOMPARE(at(0, 0), rootBlack);
    QCOMPARE(at(1, 0), rootBlack);
    QCOMPARE(at(0, 1), rootBlack);
    QCOMPARE(at(299, 0), rootBlack);
    QCOMPARE(at(298, 0), rootBlack);
    QCOMPARE(at(299, 1), rootBlack);
    // Inside the shape the frame shows, bottom corners square.
    QCOMPARE(at(7, 0), captionLeft);
    QCOMPARE(at(0, 7), captionLeft);
    QCOMPARE(at(3, 3), captionLeft);
    QCOMPARE(at(292, 0), captionRight);
    QCOMPARE(at(299, 7), captionRight);
    QCOMPARE(at(0, 149), frameLeftBottom);
    QCOMPARE(at(299, 149), frameRightBottom);
    QCOMPARE(at(100, 0), captionCenterA);
    QCOMPARE(at(0, 60), frameLeftA);
    QCOMPARE(at(150, 149), frameBottomB);
    QCOMPARE(at(281, 9), BoxColor(box_exit));
    QVERIFY(at(20, 10) == activeIcon || at(20, 10) == inactiveIcon);
    // Nothing of the window outside its rectangle.
    QCOMPARE(screen.pixel(origin + QPoint(-1, 60)), rootBlack);
    QCOMPARE(screen.pixel(origin + QPoint(300, 60)), rootBlack);
    QCOMPARE(screen.pixel(origin + QPoint(60, 150)), rootBlack);
}

void SkinDialogOnXTest::realPointerHoversAndClosesTheExitBox() {
    CSkinDialog dialog(look);
    dialog.setGeometry(QRect(origin, windowSize));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint exit = origin + QPoint(281, 9);
    QCursor::setPos(origin + QPoint(150, 12));
    QCursor::setPos(exit);
    QTRY_COMPARE(Screen().pixel(exit), BoxColor(box_exit_over));
    QVERIFY(RunXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTRY_COMPARE(Screen().pixel(exit), BoxColor(box_exit_on));
    QVERIFY(RunXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_VERIFY(!dialog.isVisible());
}

// Pressed on the exit box and released far outside the window: the window
// hears the release without grabbing the mouse, takes the press back and
// stays open.
void SkinDialogOnXTest::realPointerReleasedOutsideTheWindowDoesNotClose() {
    const QPoint exit = origin + QPoint(281, 9);
    const QPoint outside = origin + QPoint(450, 350);
    QCursor::setPos(outside);
    QTRY_COMPARE(QCursor::pos(), outside);
    CSkinDialog dialog(look);
    dialog.setGeometry(QRect(origin, windowSize));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCursor::setPos(exit);
    QTRY_COMPARE(QCursor::pos(), exit);
    QVERIFY(RunXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTRY_COMPARE(dialog.PressedBox(), CSkinDialog::BoxExit);
    QVERIFY(QWidget::mouseGrabber() == nullptr);
    QCursor::setPos(outside);
    QTRY_COMPARE(QCursor::pos(), outside);
    QCOMPARE(Screen().pixel(exit), BoxColor(box_exit_on));
    QVERIFY(RunXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_COMPARE(dialog.PressedBox(), CSkinDialog::BoxNone);
    QTRY_COMPARE(Screen().pixel(exit), BoxColor(box_exit));
    QTest::qWait(50);
    QVERIFY(dialog.isVisible());
}

// With no window manager to move it, the dialog follows the pointer itself.
void SkinDialogOnXTest::realPointerDragsTheCaption() {
    CSkinDialog dialog(look);
    dialog.setGeometry(QRect(origin, windowSize));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint grip = origin + QPoint(150, 12);
    QCursor::setPos(grip);
    QTRY_COMPARE(QCursor::pos(), grip);
    QVERIFY(RunXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    QTest::qWait(50);
    QCursor::setPos(grip + QPoint(60, 40));
    QTest::qWait(50);
    QVERIFY(RunXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    QTRY_COMPARE(dialog.pos(), origin + QPoint(60, 40));
    QTRY_COMPARE(Screen().pixel(origin + QPoint(60, 40) + QPoint(7, 0)), captionLeft);
}

int main(int argc, char** argv) {
    Xvfb server;
    const QByteArray display = server.Start();
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    SkinDialogOnXTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "skin_dialog_x_test.moc"
