// A device's files are optional each; a file given on the command line is
// named for the device by fileOfDevice().
#include "tools/virtual_device_runner/bench_device.h"

#include <cstdio>

#include "tools/virtual_device/memory_files.h"

namespace tavik::vdev {
namespace {

// Carries one virtual device through a run: its settings and file names are fixed at construction,
// prepare() fills its memories, sets its faults and opens its log, present() puts it on the bus
// and starts its schedule, withdraw() takes timeline and port down, and saveMemories() writes what
// the model then holds. The model is shared with the bus, while log, port and timeline belong to
// the BenchDevice alone. prepare() goes before present(), so that memories, faults and log are in
// place when the timeline starts.
std::optional<std::filesystem::path> fileFor(const std::optional<std::filesystem::path>& given,
                                             int number) {
    if (!given) {
        return std::nullopt;
    }
    return fileOfDevice(*given, number);
}

std::shared_ptr<virtual_dfu::VirtualDfuDevice> makeDevice(int number,
                                                          const RunnerOptions& options) {
    virtual_dfu::DeviceOptions deviceOptions;
    deviceOptions.speedFactor = options.speedFactor;
    deviceOptions.serialNumber = serialNumberOf(number);
    return std::make_shared<virtual_dfu::VirtualDfuDevice>(deviceOptions);
}

}  // namespace

std::string serialNumberOf(int deviceNumber) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "TVK%04d", deviceNumber);
    return serial;
}

// Numbers count from 1 and the vector from 0, so device 3 takes devices[2]. A number outside the
// list, 0 included, makes at() throw std::out_of_range. The settings are copied, so the options
// need not outlive the device.
BenchDevice::BenchDevice(int number, const RunnerOptions& options)
    : settings_(options.devices.at(static_cast<std::size_t>(number - 1))),
      memoryFile_(fileFor(options.memoryFile, number)),
      rawFolder_(fileFor(options.rawFolder, number)),
      requestLogFile_(fileFor(options.requestLog, number)),
      device_(makeDevice(number, options)) {}

// The timeline goes before the port it drives.
BenchDevice::~BenchDevice() {
    withdraw();
}

std::string BenchDevice::prepare() {
    // A file that does not exist yet is no error: the model keeps the contents it was built with,
    // and saveMemories() creates the file later.
    if (memoryFile_ && std::filesystem::exists(*memoryFile_)) {
        if (auto error = virtual_dfu::loadMemories(*device_, *memoryFile_)) {
            return *error;
        }
    }
    device_->setFaults(settings_.faults);
    if (requestLogFile_) {
        log_ = std::make_unique<RequestLog>(*requestLogFile_);
        if (!log_->isOpen()) {
            return "cannot write the request log " + requestLogFile_->string();
        }
    }
    return {};
}

void BenchDevice::present(virtual_dfu::VirtualUsbBus& bus, UMockdevTestbed* testbed, int portNumber,
                          DeviceNumbers& numbers) {
    const std::string path = bus.attach(device_);
    // Runs at each open, not here, and holds this and the bus by reference, so both must outlive
    // the port. A failed open passes through unwrapped, with its error.
    auto open = [this, &bus, path]() -> dfuse::OpenResult {
        auto opened = bus.open(path);
        if (opened.device && log_) {
            opened.device = std::make_unique<LoggedUsbDevice>(std::move(opened.device), *log_,
                                                              device_->options().transferSize);
        }
        return opened;
    };
    // Requests reach the timeline only once the port is plugged in, which
    // the timeline's start does.
    port_ = std::make_unique<UsbPort>(
        testbed, portNumber, numbers, open, [this] { timeline_->requestAnswered(); },
        NodeRules{settings_.noAccess, settings_.heldByAnotherProgram});
    timeline_ = std::make_unique<Timeline>(device_, *port_);
    timeline_->start({settings_.plugAt, settings_.unplugAt, settings_.replugAt});
}

// Resetting an empty pointer does nothing, so an explicit call followed by the destructor's is
// harmless.
void BenchDevice::withdraw() {
    timeline_.reset();
    port_.reset();
}

// The first failure ends it: if the memory file cannot be written, the raw folder is not
// attempted.
std::string BenchDevice::saveMemories() const {
    if (memoryFile_) {
        if (auto error = virtual_dfu::saveMemories(*device_, *memoryFile_)) {
            return *error;
        }
    }
    if (rawFolder_) {
        if (auto error = virtual_dfu::saveMemoriesPerAlternate(*device_, *rawFolder_)) {
            return *error;
        }
    }
    return {};
}

}  // namespace tavik::vdev
