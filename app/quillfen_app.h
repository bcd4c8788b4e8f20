// The application: becomes the session's one window or hands its folder to
// the window there is, fills the skin store, builds the main window and runs
// it modally; the program ends when the window closes.
#pragma once

#include <QApplication>
#include <memory>

#include "app/command_line.h"
#include "app/session_language.h"
#include "device/update_mode.h"
#include "update/device_access.h"

class CQuillfenApp : public QApplication {
public:
    CQuillfenApp(int& argc, char** argv);

    // How the run erases and writes: smart unless set otherwise before
    // InitInstance.
    void setUpdateMode(device::UpdateMode mode) { updateMode_ = mode; }

    // The start-up sequence, with the update files looked for in the
    // request's folder (the working folder when it is empty); returns the
    // process's exit status.
    int InitInstance(const app::StartRequest& request);

protected:
    // The device access the window works through: the USB device's.
    virtual std::unique_ptr<update::DeviceAccess> MakeDeviceAccess();

private:
    // The window, its boxes and Qt's own texts in the session's language.
    app::SessionLanguage language_;
    device::UpdateMode updateMode_ = device::UpdateMode::Smart;
};
