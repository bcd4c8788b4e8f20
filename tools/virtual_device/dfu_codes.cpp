// Names of DFU states and status codes as the DFU 1.1 document writes them,
// for logs and test messages.
#include "tools/virtual_device/dfu_codes.h"

namespace virtual_dfu {

// Turns a DFU state or status code into fixed text, through two overloads told apart by the enum
// type of the argument. Each is a switch with one case per enumerator and no default, so a
// compiler that warns about unhandled enum values can point at a new enumerator that has no text
// yet. The results are string literals: callers may keep the pointers and must not free them.
const char* nameOf(DfuState state) {
    switch (state) {
        case DfuState::AppIdle:
            return "appIDLE";
        case DfuState::AppDetach:
            return "appDETACH";
        case DfuState::DfuIdle:
            return "dfuIDLE";
        case DfuState::DfuDnloadSync:
            return "dfuDNLOAD-SYNC";
        case DfuState::DfuDnbusy:
            return "dfuDNBUSY";
        case DfuState::DfuDnloadIdle:
            return "dfuDNLOAD-IDLE";
        case DfuState::DfuManifestSync:
            return "dfuMANIFEST-SYNC";
        case DfuState::DfuManifest:
            return "dfuMANIFEST";
        case DfuState::DfuManifestWaitReset:
            return "dfuMANIFEST-WAIT-RESET";
        case DfuState::DfuUploadIdle:
            return "dfuUPLOAD-IDLE";
        case DfuState::DfuError:
            return "dfuERROR";
    }
    // Reached by a value outside the enumerators, such as 11 cast to DfuState, so a log line gets
    // text and not a null pointer.
    return "unknown state";
}

// The text can't be derived from the enumerator's name: ErrUsbReset gives "errUSBR" and
// ErrPowerOnReset gives "errPOR".
const char* nameOf(DfuStatus status) {
    switch (status) {
        case DfuStatus::Ok:
            return "OK";
        case DfuStatus::ErrTarget:
            return "errTARGET";
        case DfuStatus::ErrFile:
            return "errFILE";
        case DfuStatus::ErrWrite:
            return "errWRITE";
        case DfuStatus::ErrErase:
            return "errERASE";
        case DfuStatus::ErrCheckErased:
            return "errCHECK_ERASED";
        case DfuStatus::ErrProg:
            return "errPROG";
        case DfuStatus::ErrVerify:
            return "errVERIFY";
        case DfuStatus::ErrAddress:
            return "errADDRESS";
        case DfuStatus::ErrNotDone:
            return "errNOTDONE";
        case DfuStatus::ErrFirmware:
            return "errFIRMWARE";
        case DfuStatus::ErrVendor:
            return "errVENDOR";
        case DfuStatus::ErrUsbReset:
            return "errUSBR";
        case DfuStatus::ErrPowerOnReset:
            return "errPOR";
        case DfuStatus::ErrUnknown:
            return "errUNKNOWN";
        case DfuStatus::ErrStalledPacket:
            return "errSTALLEDPKT";
    }
    return "unknown status";
}

}  // namespace virtual_dfu
