// Opening and claiming a DFU interface, and letting it go.
#include "dfuse/claimed_interface.h"

namespace dfuse {

// Opens a device, claims its DFU interface and wraps the two only after the claim has succeeded.
// The destructor therefore releases without a check, and whoever constructs a ClaimedInterface
// directly must pass an interface already claimed.
ClaimedInterface::ClaimedInterface(std::shared_ptr<UsbBus> bus, OpenedInterface opened)
    : bus_(std::move(bus)),
      device_(std::move(opened.device)),
      interfaceNumber_(opened.interfaceNumber),
      attachment_(opened.attachment) {}

ClaimedInterface::~ClaimedInterface() {
    // Runs before the members go, so the device is still open; device_ is then destroyed ahead of
    // bus_.
    device_->releaseInterface(interfaceNumber_);
}

ClaimResult claimDfuInterface(std::shared_ptr<UsbBus> bus, std::string_view path) {
    if (!bus) {
        return {nullptr, {FailureArea::Device, UsbError::Other, "USB is not available"}};
    }
    OpenedInterface opened = openDfuInterface(*bus, path);
    if (!opened.device) {
        return {nullptr, {FailureArea::Device, opened.usbError, opened.error}};
    }
    const UsbError error = opened.device->claimInterface(opened.interfaceNumber);
    if (error != UsbError::None) {
        RequestFailure failure =
            failedRequest(*bus, path, error,
                          std::string("the interface could not be claimed: ") + describe(error));
        // Carries the error failedRequest settled on, which need not be the one claimInterface
        // gave.
        return {nullptr, {FailureArea::Device, failure.usbError, std::move(failure.words)}};
    }
    return {std::make_shared<ClaimedInterface>(std::move(bus), std::move(opened)), {}};
}

}  // namespace dfuse
