// The in-process bus: ports holding virtual devices, and the handle that
// carries transfers to a device as libusb would, with interface claims and
// dead handles after an unplug.
#include "tools/virtual_device/virtual_usb_bus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace virtual_dfu {

namespace {

// Gives each attached device a port with a path, and opens handles that pass control transfers on
// to it. A handle keeps the attachment number it was opened with, and once the device has been
// replugged it reports NoDevice for good. Interface claims live in the Port, so that handles on
// the same device see each other's. The bus mutex guards the port list and each port's mutex its
// claim and open refusal; device calls that may run the presence listener are made with neither
// held.
constexpr std::uint8_t kDfuInterfaceProtocol = 0x02;
constexpr std::uint8_t kSetInterfaceRequest = 0x0B;
constexpr std::uint8_t kToInterface = 0x01;

std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// claimedBy serves only as an identity to compare and is not dereferenced. A claim binds only
// handles with the same claimAttachment, so one made before a replug does not block a newer
// handle.
struct VirtualUsbBus::Port {
    std::string path;
    std::shared_ptr<VirtualDfuDevice> device;
    std::mutex mutex;
    const void* claimedBy = nullptr;  // the handle holding interface 0
    std::uint64_t claimAttachment = 0;
    dfuse::UsbError openRefusal = dfuse::UsbError::None;
};

namespace {

class VirtualDeviceHandle final : public dfuse::UsbDevice {
public:
    VirtualDeviceHandle(std::shared_ptr<VirtualUsbBus::Port> port, std::uint64_t attachment)
        : port_(std::move(port)), attachment_(attachment) {}

    // Gives up a claim still held; otherwise later handles of the same attachment would get Busy.
    // If this handle holds none, the Other result is ignored.
    ~VirtualDeviceHandle() override { releaseInterface(0); }

    dfuse::TransferResult controlTransfer(const dfuse::ControlSetup& setup,
                                          std::span<std::uint8_t> data,
                                          std::chrono::milliseconds timeout) override {
        if (!alive()) {
            return {dfuse::UsbError::NoDevice, 0};
        }
        // The attachment number goes along because the device may be replugged between the check
        // above and this call; it then answers Gone.
        const ControlReply reply = port_->device->handleControl(setup, data, attachment_);
        switch (reply.outcome) {
            case ControlOutcome::Answered:
                return {dfuse::UsbError::None, reply.length};
            case ControlOutcome::Stalled:
                return {dfuse::UsbError::Stall, 0};
            case ControlOutcome::NoAnswer:
                // Waits out the whole timeout on the device's own clock, so the clock supplied to
                // the device decides how that time passes.
                port_->device->clock().sleepFor(timeout);
                return {dfuse::UsbError::Timeout, 0};
            case ControlOutcome::Gone:
                break;
        }
        return {dfuse::UsbError::NoDevice, 0};
    }

    dfuse::UsbError claimInterface(std::uint8_t interfaceNumber) override {
        if (!alive()) {
            return dfuse::UsbError::NoDevice;
        }
        if (interfaceNumber != 0) {
            return dfuse::UsbError::Other;
        }
        std::lock_guard lock(port_->mutex);
        // Claiming again through the same handle succeeds. If handle A claimed at attachment 1 and
        // the device was replugged, handle B at attachment 2 finds differing numbers and takes
        // over.
        if (port_->claimedBy != nullptr && port_->claimedBy != this &&
            port_->claimAttachment == attachment_) {
            return dfuse::UsbError::Busy;
        }
        port_->claimedBy = this;
        port_->claimAttachment = attachment_;
        return dfuse::UsbError::None;
    }

    dfuse::UsbError releaseInterface(std::uint8_t interfaceNumber) override {
        std::lock_guard lock(port_->mutex);
        // A handle whose claim was taken over gets Other here and leaves the new owner's claim
        // alone.
        if (interfaceNumber != 0 || port_->claimedBy != this) {
            return dfuse::UsbError::Other;
        }
        port_->claimedBy = nullptr;
        return dfuse::UsbError::None;
    }

    // Needs the claim, then sends SET_INTERFACE as an ordinary transfer. The device may therefore
    // still refuse it, for example with a Stall while its flash is busy.
    dfuse::UsbError setAlternateSetting(std::uint8_t interfaceNumber,
                                        std::uint8_t alternateSetting) override {
        if (!alive()) {
            return dfuse::UsbError::NoDevice;
        }
        if (!holdsClaim(interfaceNumber)) {
            return dfuse::UsbError::Other;
        }
        const dfuse::ControlSetup setup{kToInterface, kSetInterfaceRequest, alternateSetting,
                                        interfaceNumber};
        return controlTransfer(setup, {}, std::chrono::milliseconds(1000)).error;
    }

private:
    // isPresent() comes first because it brings the device up to date; attachment() alone could
    // return the number from before an overdue replug.
    bool alive() const {
        return port_->device->isPresent() && port_->device->attachment() == attachment_;
    }

    bool holdsClaim(std::uint8_t interfaceNumber) const {
        std::lock_guard lock(port_->mutex);
        return interfaceNumber == 0 && port_->claimedBy == this;
    }

    std::shared_ptr<VirtualUsbBus::Port> port_;
    const std::uint64_t attachment_;
};

}  // namespace

// The device must not be null. Ports are numbered by their place in the list, so two devices with
// equal ids and serials still get different paths, such as
// VIRTUAL#PORT1#VID_0483&PID_DF11#3077386B3235#MI_00 for the default options.
std::string VirtualUsbBus::attach(std::shared_ptr<VirtualDfuDevice> device) {
    std::lock_guard lock(mutex_);
    const DeviceOptions& options = device->options();
    char ids[40];
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", static_cast<unsigned>(options.vendorId),
                  static_cast<unsigned>(options.productId));
    auto port = std::make_shared<Port>();
    port->path = upperCase("VIRTUAL#PORT" + std::to_string(ports_.size() + 1) + "#" + ids + "#" +
                           options.serialNumber + "#MI_00");
    port->device = std::move(device);
    ports_.push_back(port);
    return port->path;
}

std::vector<dfuse::UsbInterfaceInfo> VirtualUsbBus::listDfuInterfaces() {
    // Works on a copy of the list, since isPresent() may run a presence listener, which could then
    // call the bus without deadlocking.
    std::vector<std::shared_ptr<Port>> ports;
    {
        std::lock_guard lock(mutex_);
        ports = ports_;
    }
    std::vector<dfuse::UsbInterfaceInfo> interfaces;
    for (const auto& port : ports) {
        if (port->device->isPresent()) {
            const DeviceOptions& options = port->device->options();
            interfaces.push_back(
                {port->path, options.vendorId, options.productId, 0, kDfuInterfaceProtocol});
        }
    }
    return interfaces;
}

// An absent device gives NoDevice even when a refusal is set. If the device leaves after the
// check, the handle is still created but fails at its first use.
dfuse::OpenResult VirtualUsbBus::open(std::string_view path) {
    const std::shared_ptr<Port> port = find(path);
    if (!port || !port->device->isPresent()) {
        return {nullptr, dfuse::UsbError::NoDevice, 0};
    }
    {
        std::lock_guard lock(port->mutex);
        if (port->openRefusal != dfuse::UsbError::None) {
            return {nullptr, port->openRefusal, 0};
        }
    }
    const std::uint64_t attachment = port->device->attachment();
    return {std::make_unique<VirtualDeviceHandle>(port, attachment), dfuse::UsbError::None,
            attachment};
}

// The refusal holds for each later open until it is replaced; UsbError::None lifts it. Handles
// already open are not affected.
bool VirtualUsbBus::refuseOpen(std::string_view path, dfuse::UsbError error) {
    const std::shared_ptr<Port> port = find(path);
    if (port) {
        std::lock_guard lock(port->mutex);
        port->openRefusal = error;
    }
    return port != nullptr;
}

// True means that the path exists, not that the presence changed.
bool VirtualUsbBus::plug(std::string_view path) {
    const std::shared_ptr<Port> port = find(path);
    if (port) {
        port->device->plug();
    }
    return port != nullptr;
}

bool VirtualUsbBus::unplug(std::string_view path) {
    const std::shared_ptr<Port> port = find(path);
    if (port) {
        port->device->unplug();
    }
    return port != nullptr;
}

std::shared_ptr<VirtualDfuDevice> VirtualUsbBus::device(std::string_view path) const {
    const std::shared_ptr<Port> port = find(path);
    return port ? port->device : nullptr;
}

// Compares exactly, and attach() makes paths upper case, so a lower-case spelling is not found.
// The shared pointer keeps the port alive after the lock is released.
std::shared_ptr<VirtualUsbBus::Port> VirtualUsbBus::find(std::string_view path) const {
    std::lock_guard lock(mutex_);
    for (const auto& port : ports_) {
        if (port->path == path) {
            return port;
        }
    }
    return nullptr;
}

}  // namespace virtual_dfu
