// tavik-virtual-device: presents our virtual DfuSe devices on a mock USB bus
// (a umockdev testbed) and runs one command against them. Exits with the
// command's status; 125 when the runner itself fails.
#include <glib-unix.h>
#include <umockdev.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/virtual_device/other_dfu_device.h"
#include "tools/virtual_device/virtual_usb_bus.h"
#include "tools/virtual_device_runner/bench_device.h"
#include "tools/virtual_device_runner/child_command.h"
#include "tools/virtual_device_runner/command_line.h"
#include "tools/virtual_device_runner/usb_port.h"

namespace {

using namespace tavik::vdev;

// Stands for the runner's own failures, so a caller can tell them from the command's status.
constexpr int kRunnerFailure = 125;

// Shared by the callbacks of one run; it lives on the stack of runCommand, so no source may keep a
// pointer to it after that returns.
struct Child {
    GPid pid = 0;
    int status = 0;
    GMainLoop* loop = nullptr;
};

void onChildExit(GPid pid, gint status, gpointer data) {
    auto* child = static_cast<Child*>(data);
    // This is the raw wait status; runCommand turns it into an exit status once the loop has
    // ended.
    child->status = status;
    g_spawn_close_pid(pid);
    g_main_loop_quit(child->loop);
}

// The runner passes interrupts on and waits for the command to finish, so
// that the memories are still saved.
gboolean forwardSignal(gpointer data, int signalNumber) {
    kill(static_cast<Child*>(data)->pid, signalNumber);
    // Staying armed lets a second interrupt reach the command too.
    return G_SOURCE_CONTINUE;
}
gboolean forwardInterrupt(gpointer data) {
    return forwardSignal(data, SIGINT);
}
gboolean forwardTerminate(gpointer data) {
    return forwardSignal(data, SIGTERM);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "tavik-virtual-device: %s\n", message.c_str());
    return kRunnerFailure;
}

// Runs the command in the testbed and the main loop until it ends; its exit status.
int runCommand(const std::vector<std::string>& command, bool obeyFileModes) {
    auto spawned = spawnInTestbed(command, obeyFileModes);
    if (!spawned.error.empty()) {
        std::fprintf(stderr, "tavik-virtual-device: %s\n", spawned.error.c_str());
        // A command that could not be started brings its own exit code, not necessarily 125.
        return spawned.exitCodeOnFailure;
    }
    Child child;
    child.pid = spawned.pid;
    child.loop = g_main_loop_new(nullptr, FALSE);
    // A child watch fires once and removes itself, which is why only the two signal sources are
    // removed below.
    g_child_watch_add(child.pid, onChildExit, &child);
    guint interrupt = g_unix_signal_add(SIGINT, forwardInterrupt, &child);
    guint terminate = g_unix_signal_add(SIGTERM, forwardTerminate, &child);
    // The same loop also fires the timers and idle calls with which a Timeline plugs devices in
    // and out while the command runs.
    g_main_loop_run(child.loop);
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_main_loop_unref(child.loop);
    return exitStatusOf(child.status);
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Help is looked at before the error, so asking for it exits with 0 even if a parse error was
    // recorded too.
    if (parsed.helpRequested) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tavik-virtual-device: %s\n%s", parsed.error.c_str(), usageText());
        return kRunnerFailure;
    }
    const RunnerOptions& options = parsed.options;
    // Done before any device or testbed exists, so a failure here leaves nothing to undo.
    if (auto error = reexecutePreloaded(argv); !error.empty()) {
        return fail(error);
    }

    // Declared ahead of the bus and the testbed, because the memories are saved after the testbed
    // is gone.
    std::vector<std::unique_ptr<BenchDevice>> devices;
    bool refuseOpening = false;
    for (int number = 1; number <= static_cast<int>(options.devices.size()); ++number) {
        devices.push_back(std::make_unique<BenchDevice>(number, options));
        if (auto error = devices.back()->prepare(); !error.empty()) {
            return fail(error);
        }
        // One device that refuses opening is enough to make the command obey file modes; a program
        // that may override them would open the node anyway.
        refuseOpening = refuseOpening || devices.back()->refusesOpening();
    }

    virtual_dfu::VirtualUsbBus bus;
    UMockdevTestbed* testbed = umockdev_testbed_new();
    int exitStatus = 0;
    {
        // The block ends the other device's port before the testbed is released: its destructor
        // still detaches nodes from the testbed. The numbers come first because the port keeps a
        // reference to them.
        DeviceNumbers numbers;
        // False as well when no other device was asked for. With two devices of ours, Before puts
        // the other on port 1 and ours on 2 and 3; otherwise ours take 1 and 2 and the other takes
        // 3.
        const bool otherBefore = options.otherDevice == OtherDevicePlace::Before;
        std::unique_ptr<UsbPort> otherPort;
        std::string otherError;
        if (options.otherDevice) {
            virtual_dfu::DeviceOptions otherOptions = virtual_dfu::otherDfuDeviceOptions();
            otherOptions.speedFactor = options.speedFactor;
            const std::string otherPath =
                bus.attach(std::make_shared<virtual_dfu::VirtualDfuDevice>(otherOptions));
            otherPort = std::make_unique<UsbPort>(
                testbed, otherBefore ? 1 : static_cast<int>(devices.size()) + 1, numbers,
                [&bus, otherPath] { return bus.open(otherPath); }, nullptr);
            // Plugged in ahead of our devices whatever its port, so it takes the first device
            // number, 2.
            otherError = otherPort->plug();
        }
        const int firstPort = otherBefore ? 2 : 1;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            devices[i]->present(bus, testbed, firstPort + static_cast<int>(i), numbers);
        }

        // If the other device failed, the command is not run, but our devices are still withdrawn
        // and their memories saved.
        exitStatus = otherError.empty() ? runCommand(options.command, refuseOpening)
                                        : fail("the other DFU device: " + otherError);
        for (auto& device : devices) {
            device->withdraw();
        }
    }
    g_object_unref(testbed);

    // The first memory that cannot be saved ends the run with 125 in place of the command's
    // status.
    for (const auto& device : devices) {
        if (auto error = device->saveMemories(); !error.empty()) {
            return fail(error);
        }
    }
    return exitStatus;
}
