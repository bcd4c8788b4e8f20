// The process-wide choice of USB bus, made on first use.
#include "dfuse/usb_bus_choice.h"

#include <mutex>

#include "dfuse/libusb_bus.h"

namespace dfuse {
namespace {

struct BusChoice {
    std::mutex mutex;
    std::shared_ptr<UsbBus> bus;
    // Kept apart from bus because null is a valid result: a libusb that failed to start is
    // remembered, not tried again on each call.
    bool chosen = false;
};

BusChoice& busChoice() {
    static BusChoice choice;
    return choice;
}

}  // namespace

std::shared_ptr<UsbBus> currentUsbBus() {
    BusChoice& choice = busChoice();
    const std::lock_guard lock(choice.mutex);
    if (!choice.chosen) {
        choice.bus = makeLibusbBus().bus;
        choice.chosen = true;
    }
    return choice.bus;
}

void useUsbBus(std::shared_ptr<UsbBus> bus) {
    BusChoice& choice = busChoice();
    const std::lock_guard lock(choice.mutex);
    choice.bus = std::move(bus);
    // Null clears the flag, so the next currentUsbBus() makes a new libusb bus.
    choice.chosen = choice.bus != nullptr;
}

}  // namespace dfuse
