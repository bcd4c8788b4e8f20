// Start-up in its order: skin files, colours, the main window object, the
// fonts (which need the window registered), then the modal run.
#include "app/quillfen_app.h"

#include <QFileInfo>

#include "app/quillfen_dlg.h"
#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "skin/global.h"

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

    CQuillfenDlg dialog(
        theSkin,
        std::make_unique<StuapiDeviceAccess>(device::makeUsbDfuInterfaceSource(), updateMode_),
        updateFolder.empty() ? std::filesystem::path(".") : updateFolder);
    theSkin.SetMainWindow(&dialog);
    theSkin.MakeFont(false, SkinFontSlot::headerFont, QStringLiteral("Arial"), 8);
    theSkin.MakeFont(false, SkinFontSlot::listFont, QStringLiteral("Arial"), 9);
    theSkin.MakeFont(true, SkinFontSlot::largeBoldFont, QStringLiteral("Arial"), 11);

    dialog.OnInitDialog();
    dialog.show();
    dialog.exec();
    theSkin.SetMainWindow(nullptr);
    return 0;
}
