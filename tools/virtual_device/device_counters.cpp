// Names of request kinds for benchmark output, and counter totals.
#include "tools/virtual_device/device_counters.h"

#include <numeric>

namespace virtual_dfu {

// Returns string literals, which the caller may keep and must not free. The switch has no default,
// so compilers that check enum switches can point out a newly added kind without a name.
const char* nameOf(RequestKind kind) {
    switch (kind) {
        case RequestKind::DfuDetach:
            return "DFU_DETACH";
        case RequestKind::DfuDnload:
            return "DFU_DNLOAD";
        case RequestKind::DfuUpload:
            return "DFU_UPLOAD";
        case RequestKind::DfuGetStatus:
            return "DFU_GETSTATUS";
        case RequestKind::DfuClrStatus:
            return "DFU_CLRSTATUS";
        case RequestKind::DfuGetState:
            return "DFU_GETSTATE";
        case RequestKind::DfuAbort:
            return "DFU_ABORT";
        case RequestKind::GetDescriptor:
            return "GET_DESCRIPTOR";
        case RequestKind::SetInterface:
            return "SET_INTERFACE";
        case RequestKind::GetInterface:
            return "GET_INTERFACE";
        case RequestKind::SetConfiguration:
            return "SET_CONFIGURATION";
        case RequestKind::GetConfiguration:
            return "GET_CONFIGURATION";
        case RequestKind::GetStatus:
            return "GET_STATUS";
        // Leaves the switch to share the final return with values outside the enumerators.
        case RequestKind::Other:
            break;
    }
    return "other";
}

// Sums the slots of all kinds, Other included. The 64-bit start value sets the type of the running
// sum; a plain 0 would make it an int and could cut off large totals.
std::uint64_t Counters::totalRequests() const {
    return std::accumulate(requests.begin(), requests.end(), std::uint64_t{0});
}

}  // namespace virtual_dfu
