// A libusb client of the update sequencer's device access, for runs under
// tavik-virtual-device: writes the files the failure checks need, and takes
// one file through the steps of an update run (check, load and launch the
// erase, the erase, the write), printing each step's outcome as the device
// access reports it: the failure's kind and cause, or why an operation ended.
//
//   device_access_client make-files DIR   good.dfu (alt 1), damaged.dfu, misfit.dfu (alt 0)
//   device_access_client flash FILE ALT
// flash exits with 0 when the file was written, 1 when a step failed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "failure_text.h"
#include "virtual_flash.h"

namespace {

using namespace std::chrono_literals;
using failure_text::described;

constexpr const char* kStm = "STM Device in DFU Mode";

int makeFiles(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto bytes = virtual_flash::patternBytes(100 * 1024, 5);
    const bool written =
        !virtual_flash::writeDfuseFile(folder / "good.dfu", 1, {{0x90000000, bytes}}).empty() &&
        !virtual_flash::writeDfuseFile(folder / "damaged.dfu", 1, {{0x90000000, bytes}}).empty() &&
        virtual_flash::damageTargetSize(folder / "damaged.dfu") &&
        // Past the end of the 1 MiB internal flash.
        !virtual_flash::writeDfuseFile(folder / "misfit.dfu", 0, {{0x08100000, {1, 2, 3, 4}}})
             .empty();
    if (!written) {
        std::fprintf(stderr, "cannot write the files into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

// The operation's report once it has reached 100 or ended short.
update::OperationStatus followToEnd(StuapiDeviceAccess& access) {
    for (;;) {
        const std::optional<update::OperationStatus> status = access.operationStatus();
        if (!status) {
            return {};
        }
        if (status->percent == 100 || !status->failure.empty()) {
            return *status;
        }
        std::this_thread::sleep_for(2ms);
    }
}

// Prints "NAME: done" or "NAME: failed: CAUSE"; true when it was done.
bool reportOperation(const char* name, const update::OperationStatus& status) {
    if (status.percent == 100) {
        std::printf("%s: done\n", name);
        return true;
    }
    std::printf("%s: failed at %u%%: %s\n", name, status.percent, status.failure.c_str());
    return false;
}

int flash(const std::string& file, int alternateSetting) {
    StuapiDeviceAccess access(device::makeUsbDfuInterfaceSource());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!access.IsDevicePresent(kStm)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::printf("device: none\n");
            return 1;
        }
        std::this_thread::sleep_for(50ms);
    }
    std::printf("device: %s\n", access.presentDevice().c_str());
    const std::optional<update::DeviceFailure> held = access.HoldDevice();
    std::printf("hold: %s\n", described(held).c_str());
    if (held) {
        return 1;
    }
    const std::optional<update::DeviceFailure> checked = access.CheckFile(file, alternateSetting);
    std::printf("check: %s\n", described(checked).c_str());
    if (checked) {
        return 1;
    }
    const std::optional<update::DeviceFailure> loaded =
        access.LoadAndLaunch(file, alternateSetting);
    std::printf("load: %s\n", described(loaded).c_str());
    if (loaded || !reportOperation("erase", followToEnd(access))) {
        return 1;
    }
    const std::optional<update::DeviceFailure> switched = access.launchWrite();
    std::printf("write launch: %s\n", described(switched).c_str());
    const bool written = !switched && reportOperation("write", followToEnd(access));
    access.stopOperation();
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "make-files") {
        return makeFiles(arguments[1]);
    }
    if (arguments.size() == 3 && arguments[0] == "flash") {
        return flash(arguments[1], std::stoi(arguments[2]));
    }
    std::fprintf(stderr,
                 "usage: device_access_client make-files DIR\n"
                 "       device_access_client flash FILE ALT\n");
    return 2;
}
