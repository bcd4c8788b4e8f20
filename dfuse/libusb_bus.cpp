// libusb-1.0 behind the USB seam. Enumeration reads only what the system
// already knows of each device (sysfs on Linux), so a DFU device is listed
// even before an access rule lets us open it; a device is opened only when
// a DfuSe call needs to talk to it.
#include "dfuse/libusb_bus.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <set>
#include <tuple>

#include "dfuse/usb_interface_path.h"

namespace dfuse {
namespace {

constexpr std::uint8_t kDfuClass = 0xFE;
constexpr std::uint8_t kDfuSubclass = 0x01;
constexpr int kMaxPortDepth = 7;  // what USB allows below a root hub

// Folds libusb's codes into the few kinds callers tell apart. A stalled control request arrives as
// LIBUSB_ERROR_PIPE, and codes not listed become Other.
UsbError usbErrorOf(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return UsbError::None;
        case LIBUSB_ERROR_PIPE:
            return UsbError::Stall;
        case LIBUSB_ERROR_TIMEOUT:
            return UsbError::Timeout;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            return UsbError::NoDevice;
        case LIBUSB_ERROR_ACCESS:
            return UsbError::Access;
        case LIBUSB_ERROR_BUSY:
            return UsbError::Busy;
        default:
            return UsbError::Other;
    }
}

using Context = std::shared_ptr<libusb_context>;

class LibusbDevice final : public UsbDevice {
public:
    // Set before any claim, because it takes effect when an interface is claimed. The result is
    // ignored: where the platform lacks this, claims go on without it.
    LibusbDevice(Context context, libusb_device_handle* handle)
        : context_(std::move(context)), handle_(handle) {
        // Where a kernel driver holds the interface, claiming takes it over.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
    }

    ~LibusbDevice() override {
        for (std::uint8_t interfaceNumber : claimed_) {
            libusb_release_interface(handle_, interfaceNumber);
        }
        if (!mayNotBeClosed_) {
            libusb_close(handle_);
        }
    }

    // A copy would close the same handle a second time.
    LibusbDevice(const LibusbDevice&) = delete;
    LibusbDevice& operator=(const LibusbDevice&) = delete;

    TransferResult controlTransfer(const ControlSetup& setup, std::span<std::uint8_t> data,
                                   std::chrono::milliseconds timeout) override {
        // The length field of a control request is 16 bits wide; 0x10000 bytes would be cut to 0
        // by the cast below.
        if (data.size() > 0xFFFF) {
            return {UsbError::Other, 0};
        }
        // libusb takes a timeout of 0 as no limit, so zero and negative values become 1 ms. The
        // upper bound keeps a long timeout from wrapping in the cast.
        const auto timeoutMs = static_cast<unsigned>(
            std::clamp<long long>(timeout.count(), 1, static_cast<long long>(UINT_MAX)));
        const int result = libusb_control_transfer(
            handle_, setup.requestType, setup.request, setup.value, setup.index, data.data(),
            static_cast<std::uint16_t>(data.size()), timeoutMs);
        if (result < 0) {
            return {usbErrorOf(result), 0};
        }
        // A result that is not negative is the number of bytes moved, which may be less than
        // data.size().
        return {UsbError::None, static_cast<std::size_t>(result)};
    }

    UsbError claimInterface(std::uint8_t interfaceNumber) override {
        const UsbError error = usbErrorOf(libusb_claim_interface(handle_, interfaceNumber));
        // Only a successful claim is recorded, so the destructor releases just what is held. Being
        // a set, claimed_ lists an interface once even if it is claimed again.
        if (error == UsbError::None) {
            claimed_.insert(interfaceNumber);
        }
        return error;
    }

    UsbError releaseInterface(std::uint8_t interfaceNumber) override {
        // Forgotten whether or not the release succeeds, so the destructor does not try it again.
        claimed_.erase(interfaceNumber);
        return usbErrorOf(libusb_release_interface(handle_, interfaceNumber));
    }

    // libusb 1.0.26 answers this call for a device it knows to be gone by
    // unlocking the handle's lock without having taken it, and closing the
    // handle then aborts the process (libusb issue #1199). A device no
    // longer listed is not asked; a handle whose device went away during the
    // call is left open rather than closed.
    UsbError setAlternateSetting(std::uint8_t interfaceNumber,
                                 std::uint8_t alternateSetting) override {
        if (!stillListed()) {
            return UsbError::NoDevice;
        }
        const int result =
            libusb_set_interface_alt_setting(handle_, interfaceNumber, alternateSetting);
        if (result == LIBUSB_ERROR_NO_DEVICE) {
            mayNotBeClosed_ = true;
        }
        return usbErrorOf(result);
    }

private:
    // Whether the device is among those libusb knows to be attached.
    bool stillListed() const {
        libusb_device** devices = nullptr;
        const ssize_t count = libusb_get_device_list(context_.get(), &devices);
        if (count < 0) {
            return true;  // cannot tell: let the call itself find out
        }
        const libusb_device* mine = libusb_get_device(handle_);
        const bool listed = std::find(devices, devices + count, mine) != devices + count;
        libusb_free_device_list(devices, 1);
        return listed;
    }

    Context context_;  // the context must outlive every handle opened in it
    libusb_device_handle* handle_;
    std::set<std::uint8_t> claimed_;
    bool mayNotBeClosed_ = false;
};

// A DFU interface with where it sits, for ordering and for opening.
struct FoundInterface {
    UsbInterfaceInfo info;
    std::uint8_t busNumber = 0;
    std::vector<std::uint8_t> portChain;
    libusb_device* device = nullptr;  // valid while the device list is held

    // Port chains compare element by element, so 1 sorts before 1,2 and that before 2. The key
    // holds references into the entry and must not outlive it.
    auto orderKey() const { return std::tie(busNumber, portChain, info.interfaceNumber); }
};

// The device list, freed with its references when it goes out of scope.
class DeviceList {
public:
    explicit DeviceList(libusb_context* context) {
        const ssize_t count = libusb_get_device_list(context, &devices_);
        // A negative count is an error code; it becomes an empty list, so a failed enumeration
        // looks like no devices.
        count_ = count < 0 ? 0 : static_cast<std::size_t>(count);
    }
    ~DeviceList() {
        if (devices_ != nullptr) {
            // The 1 also drops the list's reference to each device. An opened handle keeps its own
            // reference, so it stays usable after the list is gone.
            libusb_free_device_list(devices_, 1);
        }
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    std::span<libusb_device*> devices() const { return {devices_, count_}; }

private:
    libusb_device** devices_ = nullptr;
    std::size_t count_ = 0;
};

bool isDfuAlternate(const libusb_interface_descriptor& alternate) {
    return alternate.bInterfaceClass == kDfuClass && alternate.bInterfaceSubClass == kDfuSubclass;
}

// Appends one entry for each DFU interface of the device. A device whose descriptors cannot be
// read adds nothing and does not stop the search.
void addDfuInterfacesOf(libusb_device* device, std::vector<FoundInterface>& found) {
    libusb_device_descriptor deviceDescriptor{};
    if (libusb_get_device_descriptor(device, &deviceDescriptor) != LIBUSB_SUCCESS) {
        return;
    }
    libusb_config_descriptor* config = nullptr;
    // An unconfigured device has no active configuration, so the first one is tried instead.
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS &&
        libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return;
    }
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), kMaxPortDepth);
    // The depth is negative on an error, which max turns into an empty chain.
    const std::vector<std::uint8_t> portChain(ports.begin(), ports.begin() + std::max(depth, 0));
    const std::uint8_t busNumber = libusb_get_bus_number(device);

    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        const auto alternates = std::span(interface.altsetting, interface.num_altsetting);
        // The first DFU alternate setting stands for the whole interface, so one with several
        // alternates is still listed once.
        const auto dfu = std::ranges::find_if(alternates, isDfuAlternate);
        if (dfu == alternates.end()) {
            continue;
        }
        FoundInterface entry;
        entry.info.path = usbInterfacePath(busNumber, portChain, dfu->bInterfaceNumber);
        entry.info.vendorId = deviceDescriptor.idVendor;
        entry.info.productId = deviceDescriptor.idProduct;
        entry.info.interfaceNumber = dfu->bInterfaceNumber;
        entry.info.interfaceProtocol = dfu->bInterfaceProtocol;
        entry.busNumber = busNumber;
        entry.portChain = portChain;
        entry.device = device;
        found.push_back(std::move(entry));
    }
    // Reached on every path once the configuration was read, as the loop only continues. The
    // entries hold copies and no pointers into it.
    libusb_free_config_descriptor(config);
}

// The entries point at devices the list keeps referenced, so the list must outlive their use.
// Sorting makes the order depend on bus, ports and interface number, not on enumeration.
std::vector<FoundInterface> findDfuInterfaces(const DeviceList& list) {
    std::vector<FoundInterface> found;
    for (libusb_device* device : list.devices()) {
        addDfuInterfacesOf(device, found);
    }
    std::ranges::sort(found, {}, &FoundInterface::orderKey);
    return found;
}

class LibusbBus final : public UsbBus {
public:
    explicit LibusbBus(Context context) : context_(std::move(context)) {}

    std::vector<UsbInterfaceInfo> listDfuInterfaces() override {
        // Taken afresh on each call, so devices plugged in or removed since the last one are
        // accounted for.
        const DeviceList list(context_.get());
        std::vector<UsbInterfaceInfo> interfaces;
        for (FoundInterface& found : findDfuInterfaces(list)) {
            interfaces.push_back(std::move(found.info));
        }
        return interfaces;
    }

    // Searches the devices present now, so a path from an earlier listing finds nothing once its
    // device is gone.
    OpenResult open(std::string_view path) override {
        const DeviceList list(context_.get());
        for (const FoundInterface& found : findDfuInterfaces(list)) {
            if (!sameInterfacePath(found.info.path, path)) {
                continue;
            }
            libusb_device_handle* handle = nullptr;
            const int result = libusb_open(found.device, &handle);
            if (result != LIBUSB_SUCCESS) {
                // The first match decides: a device that is there but cannot be opened reports its
                // own error, such as Access, and not NoDevice.
                return {nullptr, usbErrorOf(result)};
            }
            // The system gives a device a new address each time it is plugged in.
            return {std::make_unique<LibusbDevice>(context_, handle), UsbError::None,
                    libusb_get_device_address(found.device)};
        }
        return {nullptr, UsbError::NoDevice, 0};
    }

private:
    Context context_;
};

}  // namespace

LibusbBusResult makeLibusbBus() {
    libusb_context* raw = nullptr;
    const int result = libusb_init(&raw);
    if (result != LIBUSB_SUCCESS) {
        return {nullptr, std::string("libusb could not start: ") + libusb_strerror(result)};
    }
    // libusb_exit is the shared pointer's deleter. The bus and each device it opened share the
    // context, so it ends with the last of them and a device may outlive the bus.
    return {std::make_unique<LibusbBus>(Context(raw, libusb_exit)), {}};
}

}  // namespace dfuse
