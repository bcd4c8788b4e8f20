// The USB access that the DFU protocol needs, kept abstract so that the same
// protocol code talks to a real device through libusb or to the in-process
// virtual device in tests. Errors come back as values; nothing here throws.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dfuse {

enum class UsbError {
    None,
    Stall,     // the device refused the request (a DFU request not valid in its state)
    Timeout,   // no answer within the transfer's time limit
    NoDevice,  // the device is gone
    Access,    // the system refused access to the device
    Busy,      // another program holds the interface
    Other,
};

const char* describe(UsbError error);

// The eight bytes of a control request; wLength is the size of the data span.
struct ControlSetup {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
};

constexpr std::uint8_t kRequestDirectionIn = 0x80;

struct TransferResult {
    UsbError error = UsbError::None;
    std::size_t transferred = 0;

    bool ok() const { return error == UsbError::None; }
};

// One opened USB device.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // A control transfer on endpoint 0. For a device-to-host request
    // (requestType & kRequestDirectionIn) up to data.size() bytes are read
    // into data; otherwise data is sent.
    virtual TransferResult controlTransfer(const ControlSetup& setup, std::span<std::uint8_t> data,
                                           std::chrono::milliseconds timeout) = 0;
    virtual UsbError claimInterface(std::uint8_t interfaceNumber) = 0;
    virtual UsbError releaseInterface(std::uint8_t interfaceNumber) = 0;
    virtual UsbError setAlternateSetting(std::uint8_t interfaceNumber,
                                         std::uint8_t alternateSetting) = 0;
};

// A present USB interface of the DFU class (0xFE, subclass 0x01).
struct UsbInterfaceInfo {
    std::string path;  // names this interface uniquely; upper case, under 260 bytes
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t interfaceProtocol = 0;
};

struct OpenResult {
    std::unique_ptr<UsbDevice> device;  // null on failure
    UsbError error = UsbError::None;
    // Tells this attachment of the device apart from earlier and later ones
    // at the same path: it changes whenever the device is plugged in again.
    std::uint64_t attachment = 0;
};

// The devices attached to the machine, as one backend sees them.
class UsbBus {
public:
    virtual ~UsbBus() = default;

    // The present DFU interfaces, in a stable order, without opening any device.
    virtual std::vector<UsbInterfaceInfo> listDfuInterfaces() = 0;
    // Opens the device whose DFU interface the path names.
    virtual OpenResult open(std::string_view path) = 0;
};

}  // namespace dfuse
