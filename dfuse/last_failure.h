// Why the calling thread's last failing DfuSe call failed. The C interface
// reports every failure with one code; the cause, in plain words naming the
// file or device the call was given, is kept here per thread, beside it, for
// the caller to read right after the call. A call that succeeds leaves it as
// it was.
#pragma once

#include <string>

#include "dfuse/usb_transport.h"

namespace dfuse {

// What a failing call was up against.
enum class FailureArea {
    Call,    // the call itself was wrong: a null pointer, an unknown handle or id
    File,    // the DfuSe file cannot be read, or its image does not fit the memory
    Device,  // the device could not be worked with
};

struct CallFailure {
    FailureArea area = FailureArea::Call;
    UsbError usbError = UsbError::None;  // for Device: how USB failed; None when it did not
    std::string cause;
};

const CallFailure& lastFailure();

// For the library's own calls, as they fail.
void setLastFailure(CallFailure failure);

}  // namespace dfuse
