// A device's DFU interface, opened and claimed, for as long as someone works
// on it: an operation for its own run, or a hold for a whole update run (see
// session.h). The claim is released and the device closed when the last
// user lets go, so an operation that outlives the hold that lent it the
// interface still works on an open device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dfuse/last_failure.h"
#include "dfuse/open_dfu_interface.h"
#include "dfuse/usb_transport.h"

namespace dfuse {

class ClaimedInterface {
public:
    ClaimedInterface(std::shared_ptr<UsbBus> bus, OpenedInterface opened);
    ~ClaimedInterface();
    ClaimedInterface(const ClaimedInterface&) = delete;
    ClaimedInterface& operator=(const ClaimedInterface&) = delete;

    UsbBus& bus() const { return *bus_; }
    UsbDevice& device() const { return *device_; }
    std::uint8_t interfaceNumber() const { return interfaceNumber_; }
    // Which attachment of the device at its path this is (see OpenResult).
    std::uint64_t attachment() const { return attachment_; }

    // Set once the device has refused to read its memory: whoever works on
    // the interface afterwards does not ask it again while the claim lasts.
    std::atomic<bool> refusesReads{false};

private:
    std::shared_ptr<UsbBus> bus_;  // the device's backend lives as long as the device
    std::unique_ptr<UsbDevice> device_;
    std::uint8_t interfaceNumber_;
    std::uint64_t attachment_;
};

struct ClaimResult {
    std::shared_ptr<ClaimedInterface> interface;  // null on failure
    CallFailure failure;                          // when interface is null
};

// Opens the device whose DFU interface the path names, on the current bus,
// and claims the interface. An interface another program holds fails with
// UsbError::Busy.
ClaimResult claimDfuInterface(std::shared_ptr<UsbBus> bus, std::string_view path);

}  // namespace dfuse
