// The holds of a session, found by path as the system spells it in any case,
// and the claim that work on a path goes through.
#include "dfuse/device_holds.h"

#include <algorithm>

#include "dfuse/usb_interface_path.h"

namespace dfuse {

DeviceHolds::Held::const_iterator DeviceHolds::held(std::string_view path) const {
    return std::ranges::find_if(
        held_, [&](const auto& entry) { return sameInterfacePath(entry.first, path); });
}

void DeviceHolds::add(std::string path, std::shared_ptr<ClaimedInterface> claim) {
    const std::lock_guard lock(mutex_);
    held_.emplace_back(std::move(path), std::move(claim));
}

std::shared_ptr<ClaimedInterface> DeviceHolds::find(std::string_view path) const {
    const std::lock_guard lock(mutex_);
    const auto found = held(path);
    return found == held_.end() ? nullptr : found->second;
}

std::shared_ptr<ClaimedInterface> DeviceHolds::remove(std::string_view path) {
    const std::lock_guard lock(mutex_);
    const auto found = held(path);
    if (found == held_.end()) {
        return nullptr;
    }
    std::shared_ptr<ClaimedInterface> claim = found->second;
    held_.erase(found);
    return claim;
}

ClaimResult claimForWork(const DeviceHolds& holds, std::shared_ptr<UsbBus> bus,
                         std::string_view path) {
    if (std::shared_ptr<ClaimedInterface> held = holds.find(path)) {
        return {std::move(held), {}};
    }
    return claimDfuInterface(std::move(bus), path);
}

}  // namespace dfuse
