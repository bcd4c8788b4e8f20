// The devices a session holds for a run, one claim per path at most, found
// by the mappings and operations that work on a held path.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dfuse/claimed_interface.h"

namespace dfuse {

class DeviceHolds {
public:
    void add(std::string path, std::shared_ptr<ClaimedInterface> claim);
    // Null when the path is not held.
    std::shared_ptr<ClaimedInterface> find(std::string_view path) const;
    // The claim the path was held with, no longer held; null when the path
    // was not held.
    std::shared_ptr<ClaimedInterface> remove(std::string_view path);

private:
    using Held = std::vector<std::pair<std::string, std::shared_ptr<ClaimedInterface>>>;
    Held::const_iterator held(std::string_view path) const;

    mutable std::mutex mutex_;
    Held held_;
};

// The claim to work on the path through: that of the hold on it, when it is
// held, else a claim of its own (see claimDfuInterface).
ClaimResult claimForWork(const DeviceHolds& holds, std::shared_ptr<UsbBus> bus,
                         std::string_view path);

}  // namespace dfuse
