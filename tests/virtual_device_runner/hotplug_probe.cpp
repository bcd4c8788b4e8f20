// A plain libusb client for the runner's tests: it watches the DFU device
// come and go with libusb's hotplug events and checks what an open handle
// sees across an unplug. It prints one line per event and exits 0 when it
// saw, in order, arrive / leave / arrive (or, with --expect-late, first no
// device, then an arrival); any other outcome prints why and exits 1.
#include <libusb-1.0/libusb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Registers onHotplug with libusb, lets waitForEvents drive libusb until enough events are
// recorded in one Watch, and judges them in main. Everything runs on one thread and the callback
// fires only inside libusb calls, so Watch needs no lock. The default run keeps its first handle
// open across the unplug to see it fail, then opens a second one. Both IDs have to match the
// device being watched, or its events are filtered out.
constexpr std::uint16_t kVendor = 0x0483;
constexpr std::uint16_t kProduct = 0xDF11;

// The callback adds one entry to events and one to deviceNumbers each time, so the same index
// describes the same event in both.
struct Watch {
    std::vector<std::string> events;
    std::vector<int> deviceNumbers;
    libusb_device_handle* handle = nullptr;
};

int onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* data) {
    auto* watch = static_cast<Watch*>(data);
    bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
    watch->events.push_back(arrived ? "arrive" : "leave");
    watch->deviceNumbers.push_back(libusb_get_device_address(device));
    std::printf("%s bus %d device %d\n", arrived ? "arrive" : "leave",
                libusb_get_bus_number(device), libusb_get_device_address(device));
    // stdout is block-buffered when it goes to a pipe, so without the flush a reader would see the
    // line only much later.
    std::fflush(stdout);
    // 0 keeps the callback registered; libusb removes one that returns 1.
    return 0;
}

// A standard GET_STATUS on the device; returns libusb's result.
int askStatus(libusb_device_handle* handle) {
    // The reply is two bytes long, so 2 is the success value that main compares with. Errors come
    // back as negative libusb codes.
    unsigned char status[2];
    return libusb_control_transfer(handle, 0x80, 0x00, 0, 0, status, sizeof status, 1000);
}

// count is the total since the start, not the number of new events. Events that came in earlier,
// for example during registration, satisfy it at once.
bool waitForEvents(libusb_context* context, Watch& watch, std::size_t count, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (watch.events.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms per round, so the deadline is checked even when the bus is quiet.
        timeval tick{0, 100000};
        libusb_handle_events_timeout_completed(context, &tick, nullptr);
    }
    return watch.events.size() >= count;
}

int failWith(const char* message) {
    std::printf("FAIL: %s\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool expectLate = argc > 1 && std::strcmp(argv[1], "--expect-late") == 0;
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0 || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        return failWith("libusb without hotplug");
    }
    Watch watch;
    libusb_hotplug_callback_handle callback;
    // With LIBUSB_HOTPLUG_ENUMERATE a device that is already present is reported as an arrival
    // during registration. The late run leaves it out, as no device may be there yet.
    int flags = expectLate ? 0 : LIBUSB_HOTPLUG_ENUMERATE;
    // Registered before the first look at the bus, so an arrival right after that look is still
    // recorded.
    if (libusb_hotplug_register_callback(
            context,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(flags), kVendor, kProduct, LIBUSB_HOTPLUG_MATCH_ANY,
            onHotplug, &watch, &callback) != 0) {
        return failWith("cannot register the hotplug callback");
    }

    if (expectLate) {
        if (libusb_open_device_with_vid_pid(context, kVendor, kProduct)) {
            return failWith("the device is there before it was plugged in");
        }
        // The wait stands first in the condition, so events[0] is read only once an event exists.
        if (!waitForEvents(context, watch, 1, 10) || watch.events[0] != "arrive") {
            return failWith("the device never arrived");
        }
        libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, kVendor, kProduct);
        if (!handle || askStatus(handle) != 2) {
            return failWith("the arrived device does not answer");
        }
        libusb_close(handle);
        std::printf("OK\n");
        libusb_exit(context);
        return 0;
    }

    if (!waitForEvents(context, watch, 1, 10) || watch.events[0] != "arrive") {
        return failWith("the device is not there");
    }
    // Stays open until the end, because the request after the unplug has to go through this
    // handle.
    libusb_device_handle* first = libusb_open_device_with_vid_pid(context, kVendor, kProduct);
    if (!first || askStatus(first) != 2) {
        return failWith("the device does not answer");
    }
    if (!waitForEvents(context, watch, 2, 10) || watch.events[1] != "leave") {
        return failWith("the device never left");
    }
    int afterUnplug = askStatus(first);
    std::printf("request on the old handle: %s\n", libusb_error_name(afterUnplug));
    if (afterUnplug != LIBUSB_ERROR_NO_DEVICE) {
        return failWith("the old handle still reaches a device");
    }
    if (!waitForEvents(context, watch, 3, 10) || watch.events[2] != "arrive") {
        return failWith("the device never came back");
    }
    // Entries 0 and 2 are the two arrivals, with the departure between them. A returning device is
    // enumerated anew and must show another address.
    if (watch.deviceNumbers[2] == watch.deviceNumbers[0]) {
        return failWith("the device came back with its old address");
    }
    libusb_device_handle* second = libusb_open_device_with_vid_pid(context, kVendor, kProduct);
    if (!second) {
        return failWith("the device that came back does not open");
    }
    const int status = askStatus(second);
    if (status != 2) {
        std::printf("status %s\n", libusb_error_name(status));
        return failWith("the device that came back does not answer");
    }
    // Both handles are closed before libusb_exit, which expects no open devices in its context.
    libusb_close(second);
    libusb_close(first);
    std::printf("OK\n");
    libusb_exit(context);
    return 0;
}
