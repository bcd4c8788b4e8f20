// The device tells us of presence changes it notices; a change it has only
// scheduled (nextPresenceChange) needs someone to look at the right moment,
// so a one-shot timer is kept on the earliest one.
#include "tools/virtual_device_runner/timeline.h"

#include <cstdio>

namespace tavik::vdev {

Timeline::Timeline(std::shared_ptr<virtual_dfu::VirtualDfuDevice> device, UsbPort& port)
    : device_(std::move(device)), port_(port) {}

Timeline::~Timeline() {
    device_->setPresenceListener(nullptr);
    for (const auto& event : events_) {
        if (event->source) {
            g_source_remove(event->source);
        }
    }
    if (presenceTimer_) {
        g_source_remove(presenceTimer_);
    }
    // A sync still queued would reach a destroyed timeline.
    while (g_source_remove_by_user_data(this)) {
    }
}

void Timeline::start(const PlugSchedule& schedule) {
    device_->setPresenceListener([this](bool) { requestSync(); });
    auto add = [this](std::chrono::milliseconds at, bool plug) {
        events_.push_back(std::make_unique<Event>(Event{this, plug}));
        events_.back()->source =
            g_timeout_add(static_cast<guint>(at.count()), onScheduled, events_.back().get());
    };
    if (schedule.plugAt) {
        device_->unplug();
        add(*schedule.plugAt, true);
    }
    for (auto at : schedule.unplugAt) {
        add(at, false);
    }
    for (auto at : schedule.replugAt) {
        add(at, true);
    }
    sync();
}

void Timeline::requestAnswered() {
    auto next = device_->nextPresenceChange();
    std::lock_guard guard(armedMutex_);
    if (next != armedChange_) {
        requestSync();
    }
}

gboolean Timeline::onScheduled(gpointer data) {
    auto* event = static_cast<Event*>(data);
    event->source = 0;
    if (event->plug) {
        event->timeline->device_->plug();
    } else {
        event->timeline->device_->unplug();
    }
    event->timeline->sync();
    return G_SOURCE_REMOVE;
}

void Timeline::requestSync() {
    if (!syncPending_.exchange(true)) {
        g_idle_add(onSync, this);
    }
}

gboolean Timeline::onSync(gpointer self) {
    auto* timeline = static_cast<Timeline*>(self);
    timeline->syncPending_ = false;
    timeline->sync();
    return G_SOURCE_REMOVE;
}

gboolean Timeline::onPresenceTimer(gpointer self) {
    auto* timeline = static_cast<Timeline*>(self);
    timeline->presenceTimer_ = 0;
    timeline->sync();
    return G_SOURCE_REMOVE;
}

void Timeline::sync() {
    // A device that left and came back between two looks is a new attachment:
    // the bus must see it go and come back too.
    bool present = device_->isPresent();
    std::uint64_t attachment = device_->attachment();
    if (port_.plugged() && (!present || pluggedAttachment_ != attachment)) {
        port_.unplug();
        pluggedAttachment_.reset();
    }
    if (present && !port_.plugged()) {
        std::string error = port_.plug();
        if (error.empty()) {
            pluggedAttachment_ = attachment;
        } else {
            std::fprintf(stderr, "tavik-virtual-device: %s\n", error.c_str());
        }
    }

    auto next = device_->nextPresenceChange();
    std::lock_guard guard(armedMutex_);
    armedChange_ = next;
    if (presenceTimer_) {
        g_source_remove(presenceTimer_);
        presenceTimer_ = 0;
    }
    if (next) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - device_->clock().now());
        presenceTimer_ = g_timeout_add(static_cast<guint>(std::max<long>(wait.count(), 0)),
                                       onPresenceTimer, this);
    }
}

}  // namespace tavik::vdev
