// A program that ends while an erase is still running on a slow virtual
// device: it must exit cleanly and promptly, the operation's thread stopped
// and joined as the library goes away, not left to run into freed memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "device/stuapi.h"
#include "device/usb_dfu_interface_source.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/session.h"
#include "virtual_flash.h"

int main() {
    using namespace std::chrono_literals;
    virtual_dfu::DeviceOptions options;
    options.speedFactor = 1;  // 400 ms per sector: the erase below takes seconds
    const auto setup = virtual_flash::attachVirtualDevice(options);
    const auto folder = std::filesystem::temp_directory_path();
    const auto path = virtual_flash::writeDfuseFile(
        folder / ("exit-during-operation-" + std::to_string(::getpid()) + ".dfu"), 1,
        {{0x90000000, virtual_flash::patternBytes(16 * 64 * 1024, 1)}});

    STUAPI stuapi(device::makeUsbDfuInterfaceSource());
    if (stuapi.IsDevicePresent("STM Device in DFU Mode") != 1 ||
        stuapi.CheckFile(path.string(), 1) != 1 || stuapi.LoadAndLaunch(path.string(), 1) != 1) {
        std::fprintf(stderr, "the erase could not be launched\n");
        return 1;
    }
    std::filesystem::remove(path);
    std::this_thread::sleep_for(100ms);
    const auto outcome = dfuse::defaultSession().operationOutcome(stuapi.operationId());
    if (!outcome || !outcome->running) {
        std::fprintf(stderr, "the erase should still be running\n");
        return 1;
    }
    // With the erase still running. exit() leaves the device-access object
    // as it is, so the library's own shutdown has to stop the operation.
    std::exit(0);
}
