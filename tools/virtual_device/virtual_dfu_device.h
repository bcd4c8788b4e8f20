// The virtual DfuSe device: a DFU 1.1 bootloader with the DfuSe commands, its
// USB descriptors, flash memories with modelled busy times, faults on demand
// and counters. It answers setup packets and their data and knows nothing of
// any transport: the in-process bus and the usbfs runner both feed it.
// Every member function may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dfuse/usb_transport.h"
#include "tools/virtual_device/device_clock.h"
#include "tools/virtual_device/device_counters.h"
#include "tools/virtual_device/device_faults.h"
#include "tools/virtual_device/dfu_codes.h"
#include "tools/virtual_device/memory_config.h"

namespace virtual_dfu {

struct DeviceOptions {
    std::uint16_t vendorId = 0x0483;
    std::uint16_t productId = 0xDF11;
    std::uint16_t deviceRelease = 0x2200;  // bcdDevice
    std::string manufacturer = "STMicroelectronics";
    std::string product = "STM32  BOOTLOADER";
    std::string serialNumber = "3077386B3235";
    std::uint16_t transferSize = 2048;  // wTransferSize of the functional descriptor
    std::uint16_t dfuVersion = 0x011A;  // bcdDFUVersion: DfuSe; 0x0110 for plain DFU 1.1
    std::vector<MemoryConfig> memories = defaultMemories();  // alternate setting n = memories[n]
    // Modelled times are divided by this; 0 makes every operation instant.
    double speedFactor = 1.0;
    // After manifestation or read unprotect the device restarts: it leaves the
    // bus and comes back in dfuIDLE this long after. Not scaled by the speed
    // factor, so that a host always sees the device go.
    std::chrono::milliseconds restartTime{100};
    Faults faults;
};

enum class ControlOutcome {
    Answered,  // data holds `length` bytes (IN) or was taken (OUT)
    Stalled,   // the request was refused
    NoAnswer,  // the device stopped answering: the transfer times out
    Gone,      // the device is not on the bus
};

struct ControlReply {
    ControlOutcome outcome = ControlOutcome::Answered;
    std::size_t length = 0;
};

class VirtualDfuDevice {
public:
    explicit VirtualDfuDevice(DeviceOptions options = {},
                              std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>());
    VirtualDfuDevice(const VirtualDfuDevice&) = delete;
    VirtualDfuDevice& operator=(const VirtualDfuDevice&) = delete;
    ~VirtualDfuDevice();

    // One control transfer on endpoint 0. For an IN request data.size() is
    // wLength and the answer is written into it; for OUT, data is what the
    // host sent. With an attachment given, a device that has been unplugged
    // since then answers Gone even if it is back.
    ControlReply handleControl(const dfuse::ControlSetup& setup, std::span<std::uint8_t> data,
                               std::optional<std::uint64_t> forAttachment = std::nullopt);

    // As constructed: setSpeedFactor() and setFaults() do not show here.
    const DeviceOptions& options() const { return options_; }
    Clock& clock() const { return *clock_; }
    std::vector<std::uint8_t> deviceDescriptor() const;         // 18 bytes
    std::vector<std::uint8_t> configurationDescriptor() const;  // the whole configuration

    // Presence. Unplugging kills the open handles (their attachment number
    // changes); plugging back brings the device up in dfuIDLE on alternate
    // setting 0 with its memories kept.
    bool isPresent();
    std::uint64_t attachment() const;  // grows on every plug-in
    void plug();
    void unplug();  // stays away until plug(), whatever the faults say
    // When the presence next changes by itself (a timed fault, a restart), if it will.
    std::optional<Clock::time_point> nextPresenceChange() const;
    // Called with the new presence, outside the device's lock, from whichever
    // thread made or noticed the change (a request, isPresent(), plug()).
    void setPresenceListener(std::function<void(bool present)> listener);
    // A USB bus reset while attached: any transfer in progress is abandoned and
    // the device starts over in dfuIDLE; an error is cleared.
    void busReset();

    // Replaces every fault; the new triggers count from now.
    void setFaults(Faults faults);
    void setSpeedFactor(double factor);

    DfuState state() const;
    DfuStatus status() const;
    std::uint8_t alternateSetting() const;
    Counters counters() const;
    void resetCounters();

    // The whole of one memory; setting it needs the exact size.
    std::vector<std::uint8_t> memoryContents(std::uint8_t alternateSetting) const;
    bool setMemoryContents(std::uint8_t alternateSetting, std::span<const std::uint8_t> bytes);

private:
    struct Model;
    // Runs under the lock, then tells the listener of the presence changes it made.
    template <typename Action>
    auto withModel(Action action);

    const DeviceOptions options_;
    const std::shared_ptr<Clock> clock_;
    mutable std::mutex mutex_;
    std::unique_ptr<Model> model_;
    std::function<void(bool)> presenceListener_;
};

}  // namespace virtual_dfu
