// Plain-words names of USB errors, for the messages that carry them upwards.
#include "dfuse/usb_transport.h"

namespace dfuse {

const char* describe(UsbError error) {
    switch (error) {
        case UsbError::None:
            return "no error";
        case UsbError::Stall:
            return "the device refused the request";
        case UsbError::Timeout:
            return "the device did not answer in time";
        case UsbError::NoDevice:
            return "the device is gone";
        case UsbError::Access:
            return "access to the device was refused";
        case UsbError::Busy:
            return "another program holds the device";
        case UsbError::Other:
            break;
    }
    return "USB transfer failed";
}

}  // namespace dfuse
