// The application: fills the skin store, builds the main window and runs it
// modally; the program ends when the window closes.
#pragma once

#include <QApplication>
#include <filesystem>
#include <memory>

#include "device/update_mode.h"
#include "update/device_access.h"

class CQuillfenApp : public QApplication {
public:
    CQuillfenApp(int& argc, char** argv);

    // How the run erases and writes: smart unless set otherwise before
    // InitInstance.
    void setUpdateMode(device::UpdateMode mode) { updateMode_ = mode; }

    // The start-up sequence, with the update files looked for in updateFolder
    // (the working folder when it is empty); returns the process's exit status.
    int InitInstance(const std::filesystem::path& updateFolder);

protected:
    // The device access the window works through: the USB device's.
    virtual std::unique_ptr<update::DeviceAccess> MakeDeviceAccess();

private:
    device::UpdateMode updateMode_ = device::UpdateMode::Smart;
};
