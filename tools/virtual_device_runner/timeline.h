// Keeps the testbed's bus in step with the device's presence: the scripted
// plug and unplug times of the command line, and the changes the device makes
// by itself (a timed or counted unplug fault, its restart after manifestation).
// Everything runs on the main loop; the nodes' threads only nudge it.
#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tools/virtual_device/virtual_dfu_device.h"
#include "tools/virtual_device_runner/usb_port.h"

namespace tavik::vdev {

struct PlugSchedule {
    std::optional<std::chrono::milliseconds> plugAt;  // start unplugged
    std::vector<std::chrono::milliseconds> unplugAt;
    std::vector<std::chrono::milliseconds> replugAt;
};

class Timeline {
public:
    Timeline(std::shared_ptr<virtual_dfu::VirtualDfuDevice> device, UsbPort& port);
    ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Plugs the device in now (unless the schedule starts it unplugged) and
    // arms the schedule's timers.
    void start(const PlugSchedule& schedule);
    // From a node's thread after each request: a request may have changed
    // the presence or scheduled a change.
    void requestAnswered();

private:
    struct Event {
        Timeline* timeline;
        bool plug;
        guint source = 0;  // 0 once fired
    };
    static gboolean onScheduled(gpointer event);
    static gboolean onSync(gpointer self);
    static gboolean onPresenceTimer(gpointer self);
    void requestSync();
    void sync();

    std::shared_ptr<virtual_dfu::VirtualDfuDevice> device_;
    UsbPort& port_;
    std::vector<std::unique_ptr<Event>> events_;
    std::optional<std::uint64_t> pluggedAttachment_;
    guint presenceTimer_ = 0;
    std::mutex armedMutex_;
    std::optional<virtual_dfu::Clock::time_point> armedChange_;
    std::atomic<bool> syncPending_ = false;
};

}  // namespace tavik::vdev
