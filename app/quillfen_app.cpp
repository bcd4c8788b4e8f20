// Start-up in its order: the hand-over to the session's window, skin files,
// colours, the main window object, the fonts (which need the window
// registered), then the modal run.
#include "app/quillfen_app.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/quillfen_dlg.h"
#include "app/run_log_file.h"
#include "app/signal_watch.h"
#include "app/window_handover.h"
#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "skin/global.h"
#include "update/run_messages.h"

namespace {

// How long the program waits, once its window has gone, for the engine's
// threads to end.
constexpr std::chrono::seconds threadStopLimit{1};

// How long a later start waits for the session's window to take its folder;
// one that is still starting takes it once its window is up.
constexpr std::chrono::seconds handoverLimit{10};

// A thread held up in the file system (a file check on a stalled network
// share) cannot be cancelled and still uses the window's objects, so their
// destructors would wait for it without bound. The program keeps no state,
// so the process ends at once instead, without destructors, after writing
// out what the standard streams hold.
[[noreturn]] void endProcessAtOnce(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

CQuillfenApp::CQuillfenApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The log names the executable, so that a copy under another name is
    // told apart; every box and the desktop show the program's own name.
    setApplicationName(QFileInfo(applicationFilePath()).completeBaseName());
    setApplicationDisplayName(QStringLiteral("Tavik Smart Update"));
    // On Wayland the window's application id: the desktop entry's name, so
    // that the taskbar finds its icon whatever the executable is called.
    setDesktopFileName(QStringLiteral("tavik-smart-update"));
}

int CQuillfenApp::InitInstance(const app::StartRequest& request) {
    const std::filesystem::path folder = request.updateFolder.empty() ? "." : request.updateFolder;
    app::RunLogFile log(app::logFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
                        std::cerr);
    log.Record(applicationName().toStdString() + " " TAVIK_VERSION " started; update folder " +
               update::folderText(folder));
    for (const std::string& other : request.otherFolders) {
        log.Record("left out " + other + ": not in the update folder");
    }

    app::WindowHandover handover(
        app::handoverFolder(std::getenv("XDG_RUNTIME_DIR")),
        app::sessionKey(platformName().toStdString(), std::getenv("DISPLAY"),
                        std::getenv("WAYLAND_DISPLAY")));
    const app::WindowHandover::Claim claim = handover.claim(
        {std::filesystem::path(update::folderText(folder)), request.openedFiles}, handoverLimit);
    if (claim.role == app::WindowHandover::Role::HandedOver) {
        log.Record("handed over to the window already open in this session");
        return 0;
    }
    if (claim.role == app::WindowHandover::Role::Alone) {
        log.Record("no other start can hand its folder over to this window: " + claim.why);
    }

    theSkin.LoadBitmaps();
    theSkin.LoadIcons();
    theSkin.backgroundColor = 0xFFFFFF;
    theSkin.captionTextColor = 0x000000;
    theSkin.inactiveCaptionTextColor = 0xB2B2B2;
    theSkin.listBorderColor = 0xCCCCCC;

    CQuillfenDlg dialog(theSkin, MakeDeviceAccess(), log, folder);
    handover.onRequest([&dialog](const app::OpenRequest& handed) {
        dialog.ShowHandedOver(handed.folder, handed.files);
    });
    theSkin.SetMainWindow(&dialog);
    theSkin.MakeFont(false, SkinFontSlot::headerFont, QStringLiteral("Arial"), 8);
    theSkin.MakeFont(false, SkinFontSlot::listFont, QStringLiteral("Arial"), 9);
    theSkin.MakeFont(true, SkinFontSlot::largeBoldFont, QStringLiteral("Arial"), 11);

    // SIGTERM, SIGINT and SIGHUP end the program as closing the window does,
    // with the status a shell gives a program a signal ended.
    int endingSignal = 0;
    app::SignalWatch signalWatch;
    QObject::connect(&signalWatch, &app::SignalWatch::received, &dialog, [&](int signalNumber) {
        endingSignal = signalNumber;
        dialog.EndBySignal(app::signalName(signalNumber));
    });

    dialog.OnInitDialog();
    dialog.show();
    dialog.TellOpenedFiles(request.openedFiles);
    dialog.exec();
    // A start from now on becomes the window itself.
    handover.release();
    theSkin.SetMainWindow(nullptr);
    const bool stopped = dialog.StopEngineWithin(threadStopLimit);
    log.Record(applicationName().toStdString() + " closed");
    const int status = endingSignal != 0 ? 128 + endingSignal : 0;
    if (!stopped) {
        endProcessAtOnce(status);
    }
    return status;
}

std::unique_ptr<update::DeviceAccess> CQuillfenApp::MakeDeviceAccess() {
    return std::make_unique<StuapiDeviceAccess>(device::makeUsbDfuInterfaceSource(), updateMode_);
}
