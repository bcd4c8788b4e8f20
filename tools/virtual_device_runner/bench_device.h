// One of our devices as the runner presents it: the device model with a
// serial number of its own, its memory file, raw folder and request log,
// named for it from the command line's, and its port on the testbed's bus
// with the timeline that plugs it in and out. Nothing is shared with the
// runner's other devices but the bus, so that each answers on its own.
#pragma once

#include <umockdev.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tools/virtual_device/virtual_dfu_device.h"
#include "tools/virtual_device/virtual_usb_bus.h"
#include "tools/virtual_device_runner/command_line.h"
#include "tools/virtual_device_runner/request_log.h"
#include "tools/virtual_device_runner/timeline.h"
#include "tools/virtual_device_runner/usb_port.h"

namespace tavik::vdev {

// "TVK0001" for device 1, "TVK0002" for device 2, ...
std::string serialNumberOf(int deviceNumber);

class BenchDevice {
public:
    // Device `number` (1 for the first) as the command line sets it up.
    BenchDevice(int number, const RunnerOptions& options);
    ~BenchDevice();
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;

    // Loads the memory file if it exists and opens the request log; an error
    // text, empty on success.
    std::string prepare();
    // Puts the device on the bus, behind the testbed's port, and plugs it in
    // as its schedule says. On the main thread, as everything that follows.
    void present(virtual_dfu::VirtualUsbBus& bus, UMockdevTestbed* testbed, int portNumber,
                 DeviceNumbers& numbers);
    // Takes it off the testbed again, before the testbed goes.
    void withdraw();
    // Writes the memory file and the raw folder asked for; an error text,
    // empty on success.
    std::string saveMemories() const;

    bool refusesOpening() const { return settings_.noAccess; }

private:
    const DeviceSettings settings_;
    const std::optional<std::filesystem::path> memoryFile_;
    const std::optional<std::filesystem::path> rawFolder_;
    const std::optional<std::filesystem::path> requestLogFile_;
    const std::shared_ptr<virtual_dfu::VirtualDfuDevice> device_;
    std::unique_ptr<RequestLog> log_;
    std::unique_ptr<UsbPort> port_;
    std::unique_ptr<Timeline> timeline_;
};

}  // namespace tavik::vdev
