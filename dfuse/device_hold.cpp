// The holds a session keeps on devices for an update run (see session.h). A
// failing call keeps its cause as the thread's last failure.
#include <utility>

#include "dfuse/dfu_requests.h"
#include "dfuse/failure_code.h"
#include "dfuse/last_failure.h"
#include "dfuse/message_format.h"
#include "dfuse/session.h"
#include "dfuse/session_tables.h"

namespace dfuse {
namespace {

DfuCode noPath(const char* operation) {
    setLastFailure({FailureArea::Call, UsbError::None,
                    formatMessage("{} a device: no device path was given", operation)});
    return kFailure;
}

}  // namespace

DfuCode Session::holdDevice(const char* devicePath) {
    if (devicePath == nullptr) {
        return noPath("holding");
    }
    if (tables_->holds.find(devicePath)) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        formatMessage("holding {}: it is held already", devicePath)});
        return kFailure;
    }
    ClaimResult claimed = claimDfuInterface(tables_->usbBus(), devicePath);
    if (!claimed.interface) {
        claimed.failure.cause = formatMessage("holding {}: {}", devicePath, claimed.failure.cause);
        setLastFailure(std::move(claimed.failure));
        return kFailure;
    }
    tables_->holds.add(devicePath, std::move(claimed.interface));
    return DfuSuccess;
}

bool Session::heldDeviceAnswers(const char* devicePath) const {
    const std::shared_ptr<ClaimedInterface> claim =
        devicePath == nullptr ? nullptr : tables_->holds.find(devicePath);
    if (!claim) {
        return false;
    }
    DfuRequests requests(claim->device(), claim->interfaceNumber());
    return requests.getStatus().ok();
}

DfuCode Session::releaseDevice(const char* devicePath) {
    if (devicePath == nullptr) {
        return noPath("releasing");
    }
    if (!tables_->holds.remove(devicePath)) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        formatMessage("releasing {}: it is not held", devicePath)});
        return kFailure;
    }
    return DfuSuccess;
}

}  // namespace dfuse
