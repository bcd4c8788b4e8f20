// The program's own start-up and exit, with a device whose file check is held
// up in the file system on a named pipe that nobody writes: once the window
// shows the update file found in the current directory and the device, it
// presses Update; once the check is held, it writes "file check held" to
// standard output (held in the stream's buffer: standard output is a pipe),
// "closing" to standard error, and presses Exit. program_exit_test runs it.
//
//   held_file_check_program PIPE
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/quillfen_app.h"
#include "app/quillfen_dlg.h"
#include "held_file_check_device.h"

namespace {

class HeldFileCheckApp : public CQuillfenApp {
public:
    HeldFileCheckApp(int& argc, char** argv, BlockingFifo& pipe)
        : CQuillfenApp(argc, argv), pipe_(pipe) {}

protected:
    std::unique_ptr<update::DeviceAccess> MakeDeviceAccess() override {
        return std::make_unique<HeldFileCheckDevice>(pipe_);
    }

private:
    BlockingFifo& pipe_;
};

CQuillfenDlg* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<CQuillfenDlg*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: held_file_check_program PIPE\n", stderr);
        return 2;
    }
    // Never released: the process must end with the check still held.
    BlockingFifo pipe(argv[1]);
    HeldFileCheckApp app(argc, argv, pipe);
    QTimer user;
    bool updatePressed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
        CQuillfenDlg* dialog = mainWindow();
        if (dialog == nullptr) {
            return;
        }
        auto* update = dialog->findChild<QAbstractButton*>(QString::number(IDC_UPDATE));
        auto* model = dialog->findChild<QLabel*>(QString::number(IDC_MODEL_LABEL));
        if (!updatePressed && update->isEnabled() && !model->text().isEmpty()) {
            update->click();
            updatePressed = true;
        } else if (updatePressed && pipe.AwaitHeld(std::chrono::milliseconds(0))) {
            std::fputs("file check held\n", stdout);
            std::fputs("closing\n", stderr);
            user.stop();
            dialog->findChild<QAbstractButton*>(QString::number(IDC_EXIT))->click();
        }
    });
    user.start(20);
    return app.InitInstance({});
}
