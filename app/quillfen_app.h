// The application: fills the skin store, builds the main window and runs it
// modally; the program ends when the window closes.
#pragma once

#include <QApplication>

#include "device/update_mode.h"

class CQuillfenApp : public QApplication {
public:
    CQuillfenApp(int& argc, char** argv);

    // How the run erases and writes: smart unless set otherwise before
    // InitInstance.
    void setUpdateMode(device::UpdateMode mode) { updateMode_ = mode; }

    // The start-up sequence; returns the process's exit status.
    int InitInstance();

private:
    device::UpdateMode updateMode_ = device::UpdateMode::Smart;
};
