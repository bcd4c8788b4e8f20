// Faults the virtual device produces on demand, so that a flasher's handling
// of a lost, failing, stuck or silent device can be tested.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/virtual_device/dfu_codes.h"

namespace virtual_dfu {

// When a fault sets in: once the device has answered this many requests since
// the faults were set, or this long after they were set (the device's creation
// for the faults in its options), whichever comes first. A trigger with
// neither set never fires; each trigger fires once.
struct FaultTrigger {
    std::optional<std::uint64_t> afterRequests;
    std::optional<std::chrono::milliseconds> atTime;
};

inline FaultTrigger triggerAfterRequests(std::uint64_t count) {
    return {count, std::nullopt};
}
inline FaultTrigger triggerAt(std::chrono::milliseconds time) {
    return {std::nullopt, time};
}

enum class OperationKind { Erase, Write };

// An erase of the sector holding `address` (or a mass erase of its memory), or
// a write whose block covers `address`, runs its busy time and then ends in
// dfuERROR with `status`, leaving the memory unchanged. It fails every time.
// Without an address, every erase or every write fails so.
struct OperationFault {
    OperationKind kind = OperationKind::Write;
    std::optional<std::uint32_t> address = 0;
    DfuStatus status = DfuStatus::ErrWrite;
};

struct Faults {
    // The device leaves the bus; open handles die. It comes back (in dfuIDLE,
    // as a new attachment) after replugDelay, or stays away without one.
    std::optional<FaultTrigger> unplug;
    std::optional<std::chrono::milliseconds> replugDelay;
    std::vector<OperationFault> failingOperations;
    // The first erase or write started after the trigger stays dfuDNBUSY forever.
    std::optional<FaultTrigger> busyForever;
    // From the trigger on, requests get no answer and transfers time out,
    // until the device is next unplugged or the faults are set again.
    std::optional<FaultTrigger> stopAnswering;
    // From the trigger on, uploads of memory stall and leave the device in
    // dfuERROR, as under read protection, until the faults are set again.
    std::optional<FaultTrigger> refuseUploads;
    // A write covering one of these addresses stores the byte there with its
    // lowest bit flipped and reports success, as a weak flash cell would:
    // what is read back differs from what was sent.
    std::vector<std::uint32_t> weakBytes;
    // Data blocks, written and read, land at the address pointer plus
    // (block - 2) times this many bytes instead of the transfer size the
    // device announces: a device whose firmware miscounts where blocks go.
    std::optional<std::uint16_t> placeBlocksBy;
};

}  // namespace virtual_dfu
