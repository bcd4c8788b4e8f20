// The holds of this process, one per path at most, found by the mappings and
// operations that work on a held path.
#include "dfuse/device_hold.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dfuse/dfu_requests.h"
#include "dfuse/failure_code.h"
#include "dfuse/last_failure.h"
#include "dfuse/message_format.h"
#include "dfuse/usb_interface_path.h"

namespace dfuse {
namespace {

struct Holds {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::shared_ptr<ClaimedInterface>>> held;

    auto find(std::string_view path) {
        return std::ranges::find_if(
            held, [&](const auto& entry) { return sameInterfacePath(entry.first, path); });
    }
};

Holds& holds() {
    static Holds table;
    return table;
}

DfuCode noPath(const char* operation) {
    setLastFailure({FailureArea::Call, UsbError::None,
                    formatMessage("{} a device: no device path was given", operation)});
    return kFailure;
}

}  // namespace

DfuCode holdDevice(const char* devicePath) {
    if (devicePath == nullptr) {
        return noPath("holding");
    }
    if (heldInterface(devicePath)) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        formatMessage("holding {}: it is held already", devicePath)});
        return kFailure;
    }
    ClaimResult claimed = claimDfuInterface(devicePath);
    if (!claimed.interface) {
        claimed.failure.cause = formatMessage("holding {}: {}", devicePath, claimed.failure.cause);
        setLastFailure(std::move(claimed.failure));
        return kFailure;
    }
    Holds& table = holds();
    const std::lock_guard lock(table.mutex);
    table.held.emplace_back(devicePath, std::move(claimed.interface));
    return DfuSuccess;
}

bool heldDeviceAnswers(const char* devicePath) {
    const std::shared_ptr<ClaimedInterface> claim =
        devicePath == nullptr ? nullptr : heldInterface(devicePath);
    if (!claim) {
        return false;
    }
    DfuRequests requests(claim->device(), claim->interfaceNumber());
    return requests.getStatus().ok();
}

DfuCode releaseDevice(const char* devicePath) {
    if (devicePath == nullptr) {
        return noPath("releasing");
    }
    std::shared_ptr<ClaimedInterface> released;  // let go of after the lock
    Holds& table = holds();
    const std::lock_guard lock(table.mutex);
    const auto found = table.find(devicePath);
    if (found == table.held.end()) {
        setLastFailure({FailureArea::Call, UsbError::None,
                        formatMessage("releasing {}: it is not held", devicePath)});
        return kFailure;
    }
    released = std::move(found->second);
    table.held.erase(found);
    return DfuSuccess;
}

std::shared_ptr<ClaimedInterface> heldInterface(std::string_view path) {
    Holds& table = holds();
    const std::lock_guard lock(table.mutex);
    const auto found = table.find(path);
    return found == table.held.end() ? nullptr : found->second;
}

}  // namespace dfuse
