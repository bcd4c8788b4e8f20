// Start-up in its order: skin files, colours, the main window object, the
// fonts (which need the window registered), then the modal run.
#include "app/quillfen_app.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/quillfen_dlg.h"
#include "app/run_log_file.h"
#include "app/signal_watch.h"
#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "skin/global.h"

namespace {

// How long the program waits, once its window has gone, for the sequencer's
// threads to end.
constexpr std::chrono::seconds threadStopLimit{1};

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
    // Every message box is captioned with the executable's name, so a copy of
    // the program under another name shows that name.
    setApplicationName(QFileInfo(applicationFilePath()).completeBaseName());
}

int CQuillfenApp::InitInstance(const std::filesystem::path& updateFolder) {
    theSkin.LoadBitmaps();
    theSkin.LoadIcons();
    theSkin.backgroundColor = 0xFFFFFF;
    theSkin.captionTextColor = 0x000000;
    theSkin.inactiveCaptionTextColor = 0xB2B2B2;
    theSkin.listBorderColor = 0xCCCCCC;

    const std::filesystem::path folder = updateFolder.empty() ? "." : updateFolder;
    app::RunLogFile log(app::logFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")),
                        std::cerr);
    log.Record(applicationName().toStdString() + " " TAVIK_VERSION " started; update folder " +
               update::folderText(folder));

    CQuillfenDlg dialog(theSkin, MakeDeviceAccess(), log, folder);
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
    dialog.exec();
    theSkin.SetMainWindow(nullptr);
    const bool stopped = dialog.StopSequencerWithin(threadStopLimit);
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
