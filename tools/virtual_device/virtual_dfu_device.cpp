// The virtual device's front: the lock, the standard USB requests, presence
// on the bus and the timed faults. The DFU requests live in dfu_state_machine.cpp.
#include "tools/virtual_device/virtual_dfu_device.h"

#include <algorithm>

#include "tools/virtual_device/device_model.h"
#include "tools/virtual_device/usb_descriptors.h"

namespace virtual_dfu {

namespace {

// Runs control requests, faults and bus presence against one Model guarded by a mutex. No timer is
// involved: advance() catches up with the clock when a call comes in, so a change that was due
// earlier takes effect at the next call that advances. Calls that can change presence go through
// withModel, which advances, runs the action and tells the listener once the lock is released.
// Each return to the bus raises the attachment number, by which requests from older handles are
// turned away, and startSession puts the protocol state back to its start.
enum StandardRequest : std::uint8_t {
    kGetStatus = 0x00,
    kGetDescriptor = 0x06,
    kGetConfiguration = 0x08,
    kSetConfiguration = 0x09,
    kGetInterface = 0x0A,
    kSetInterface = 0x0B,
};

// Class requests are mapped by offset, so the DFU entries of RequestKind must keep the order of
// the request codes, beginning at DfuDetach: code 3 becomes the third entry after it. Class codes
// above Abort, like vendor requests, count as Other.
RequestKind kindOf(const dfuse::ControlSetup& setup) {
    const std::uint8_t type = setup.requestType & kTypeMask;
    if (type == kTypeClass && setup.request <= static_cast<std::uint8_t>(DfuRequest::Abort)) {
        return static_cast<RequestKind>(static_cast<std::uint8_t>(RequestKind::DfuDetach) +
                                        setup.request);
    }
    if (type != kTypeStandard) {
        return RequestKind::Other;
    }
    switch (setup.request) {
        case kGetStatus:
            return RequestKind::GetStatus;
        case kGetDescriptor:
            return RequestKind::GetDescriptor;
        case kGetConfiguration:
            return RequestKind::GetConfiguration;
        case kSetConfiguration:
            return RequestKind::SetConfiguration;
        case kGetInterface:
            return RequestKind::GetInterface;
        case kSetInterface:
            return RequestKind::SetInterface;
        default:
            return RequestKind::Other;
    }
}

// Gives at most the length the host asked for, which is normal USB behaviour: a host may first
// read 9 bytes of a 36-byte configuration to learn its total length. The reported length is what
// was copied, not the full size.
ControlReply reply(std::span<std::uint8_t> data, const std::vector<std::uint8_t>& bytes) {
    const std::size_t length = std::min(data.size(), bytes.size());
    std::copy_n(bytes.begin(), length, data.begin());
    return {ControlOutcome::Answered, length};
}

constexpr ControlReply kStall{ControlOutcome::Stalled, 0};

}  // namespace

// Time triggers count from construction until setFaults() replaces them. The memories must be
// filled before startSession(), which takes its address pointer from the first of them.
VirtualDfuDevice::Model::Model(const DeviceOptions& deviceOptions, time_point now)
    : options(deviceOptions),
      speedFactor(deviceOptions.speedFactor),
      faults(deviceOptions.faults),
      faultsSetAt(now) {
    for (const MemoryConfig& config : options.memories) {
        memories.emplace_back(config);
    }
    startSession();
}

ControlReply VirtualDfuDevice::Model::handleControl(const dfuse::ControlSetup& setup,
                                                    std::span<std::uint8_t> data, time_point now) {
    // Applies whatever fell due since the last call, so the request meets a device that has
    // already finished its busy time, left or returned.
    advance(now);
    if (!present) {
        return {ControlOutcome::Gone, 0};
    }
    // Counted before the check for silence, so requests that get no answer show in the counters;
    // those to an absent device do not.
    ++counters.requests[static_cast<std::size_t>(kindOf(setup))];
    if (!answering) {
        return {ControlOutcome::NoAnswer, 0};
    }
    ControlReply result = kStall;
    switch (setup.requestType & kTypeMask) {
        case kTypeClass:
            result = handleDfuRequest(setup, data, now);
            break;
        case kTypeStandard:
            result = handleStandardRequest(setup, data);
            break;
        default:
            break;
    }
    // Stalls count as answers here too. Advancing again lets a request-count fault fire straight
    // after the reply: with afterRequests at 3, the third request still gets its result and the
    // device is gone for the fourth.
    ++answeredRequests;
    advance(now);
    return result;
}

// Standard requests never move the DFU state, not even when they stall.
ControlReply VirtualDfuDevice::Model::handleStandardRequest(const dfuse::ControlSetup& setup,
                                                            std::span<std::uint8_t> data) {
    const bool in = (setup.requestType & dfuse::kRequestDirectionIn) != 0;
    const bool toInterface = (setup.requestType & kRecipientMask) == kRecipientInterface;
    switch (setup.request) {
        case kGetStatus:
            return in ? reply(data, {0, 0}) : kStall;
        case kGetDescriptor: {
            if (!in) {
                return kStall;
            }
            const auto type = static_cast<std::uint8_t>(setup.value >> 8);
            const auto index = static_cast<std::uint8_t>(setup.value & 0xFF);
            if (type == kDescriptorDevice && index == 0) {
                return reply(data, buildDeviceDescriptor(options));
            }
            if (type == kDescriptorConfiguration && index == 0) {
                return reply(data, buildConfigurationDescriptor(options));
            }
            if (type == kDescriptorDfuFunctional && index == 0) {
                return reply(data, buildDfuFunctionalDescriptor(options));
            }
            if (type == kDescriptorString) {
                const auto descriptor = buildStringDescriptor(options, index);
                return descriptor ? reply(data, *descriptor) : kStall;
            }
            return kStall;
        }
        case kGetConfiguration:
            return in ? reply(data, {1}) : kStall;
        case kSetConfiguration:
            return !in && setup.value <= 1 ? ControlReply{} : kStall;
        case kGetInterface:
            return in && toInterface && setup.index == 0 ? reply(data, {alternate}) : kStall;
        case kSetInterface:
            // Busy flash cannot switch memories.
            if (in || !toInterface || setup.index != 0 || setup.value >= memories.size() ||
                state == DfuState::DfuDnbusy) {
                return kStall;
            }
            // The address pointer goes to the base of the memory, so an address set before the
            // switch does not carry over.
            alternate = static_cast<std::uint8_t>(setup.value);
            addressPointer = memory().base();
            // dfuERROR outlasts the switch; any other state that gets this far ends in dfuIDLE.
            if (state != DfuState::DfuError) {
                state = DfuState::DfuIdle;
            }
            return {};
        default:
            return kStall;
    }
}

// The order of the steps matters. Leaving is handled before returning, so one late call can do
// both: with an unplug at 5 s, a replug delay of 1 s and the next call at 10 s, the return time is
// 6 s and the device is back at once, with a new attachment number and two queued presence
// changes.
void VirtualDfuDevice::Model::advance(time_point now) {
    if (faults.unplug && !unplugFired) {
        if (const auto firedAt = triggerTime(*faults.unplug, now)) {
            // The fault is used up even if the device is away when it fires, so it does not strike
            // again after the return.
            unplugFired = true;
            if (present) {
                leaveBus(faults.replugDelay ? std::optional(*firedAt + *faults.replugDelay)
                                            : std::nullopt);
            }
        }
    }
    if (faults.stopAnswering && !stopAnsweringFired && triggered(*faults.stopAnswering, now)) {
        stopAnsweringFired = true;
        if (present) {
            answering = false;
        }
    }
    // Only elapsed time ends a busy phase; a stuck device stays busy until a new session clears
    // the flag.
    if (present && state == DfuState::DfuDnbusy && !stuck && now >= busyUntil) {
        state = DfuState::DfuDnloadSync;
    }
    // The return is reckoned from the planned restart, not from now, so a late call does not
    // lengthen the absence. An unplug fault handled above has already dropped the restart.
    if (present && restartAt && now >= *restartAt) {
        leaveBus(*restartAt + options.restartTime);
    }
    if (!present && !manualUnplugged && returnAt && now >= *returnAt) {
        comeBack();
    }
}

// Gives the earlier of a pending restart and a timed unplug, or the return time while away. Faults
// that wait for a number of requests have no known time and are left out. The model is not
// advanced, so the result may already lie in the past.
std::optional<Clock::time_point> VirtualDfuDevice::Model::nextPresenceChange() const {
    if (!present) {
        return manualUnplugged ? std::nullopt : returnAt;
    }
    std::optional<time_point> next = restartAt;
    if (faults.unplug && !unplugFired && faults.unplug->atTime) {
        const time_point unplugAt = faultsSetAt + *faults.unplug->atTime;
        next = next ? std::min(*next, unplugAt) : unplugAt;
    }
    return next;
}

// On a device already present this makes no new session and no new attachment number; it only
// lifts the manual hold.
void VirtualDfuDevice::Model::plug() {
    manualUnplugged = false;
    returnAt.reset();
    if (!present) {
        comeBack();
    }
}

void VirtualDfuDevice::Model::unplug() {
    // Set even when the device is already away, so that a return planned by a fault or restart is
    // held back until plug().
    manualUnplugged = true;
    if (present) {
        leaveBus(std::nullopt);
    }
}

void VirtualDfuDevice::Model::busReset() {
    if (present) {
        startSession();
    }
}

void VirtualDfuDevice::Model::setFaults(Faults newFaults, time_point now) {
    faults = std::move(newFaults);
    faultsSetAt = now;
    // The answer count keeps running; this baseline makes request triggers start from zero. After
    // 40 answers, afterRequests at 3 fires at 43.
    answeredAtFaultsSet = answeredRequests;
    unplugFired = false;
    stopAnsweringFired = false;
    busyForeverUsed = false;
    // A device silenced by an earlier fault answers again at once.
    answering = true;
}

// Returns when the trigger fired, not just whether it did, so that advance() can reckon the replug
// from that moment. A request trigger yields now; a time trigger yields its due time, which may be
// earlier. If both are met, the request count decides.
std::optional<Clock::time_point> VirtualDfuDevice::Model::triggerTime(const FaultTrigger& trigger,
                                                                      time_point now) const {
    if (trigger.afterRequests && answeredRequests - answeredAtFaultsSet >= *trigger.afterRequests) {
        return now;
    }
    if (trigger.atTime && now >= faultsSetAt + *trigger.atTime) {
        return faultsSetAt + *trigger.atTime;
    }
    return std::nullopt;
}

bool VirtualDfuDevice::Model::triggered(const FaultTrigger& trigger, time_point now) const {
    return triggerTime(trigger, now).has_value();
}

// Divides by the speed factor: 10 ms at factor 10 becomes 1 ms. Zero and negative factors give no
// delay at all, which also avoids a division by zero.
Clock::duration VirtualDfuDevice::Model::scaled(std::chrono::microseconds modelled) const {
    if (speedFactor <= 0) {
        return Clock::duration::zero();
    }
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::micro>(modelled.count() / speedFactor));
}

// Leaving ends silence and cancels a pending restart, so neither carries over to the next
// attachment. Without a return time the device stays away until plug().
void VirtualDfuDevice::Model::leaveBus(std::optional<time_point> returnTime) {
    present = false;
    answering = true;
    restartAt.reset();
    returnAt = returnTime;
    presenceChanges.push_back(false);
}

void VirtualDfuDevice::Model::comeBack() {
    present = true;
    returnAt.reset();
    ++attachment;
    startSession();
    presenceChanges.push_back(true);
}

// Resets the protocol state only: memory contents, counters, faults and the attachment number
// stay. Without memories the address pointer is 0.
void VirtualDfuDevice::Model::startSession() {
    state = DfuState::DfuIdle;
    status = DfuStatus::Ok;
    alternate = 0;
    addressPointer = memories.empty() ? 0 : memories.front().base();
    pendingData.clear();
    pendingExecuted = false;
    stuck = false;
}

// The changes and the listener are taken under the lock, but the listener runs after it is
// released. The mutex is not recursive, so a listener that called back into the device would
// otherwise deadlock. Changes are reported one by one in order, so leaving and returning in one
// call gives false, then true.
template <typename Action>
auto VirtualDfuDevice::withModel(Action action) {
    std::vector<bool> changes;
    std::function<void(bool)> listener;
    auto notify = [&] {
        for (bool present : changes) {
            if (listener) {
                listener(present);
            }
        }
    };
    std::unique_lock lock(mutex_);
    model_->advance(clock_->now());
    if constexpr (std::is_void_v<decltype(action(*model_))>) {
        action(*model_);
        changes.swap(model_->presenceChanges);
        listener = presenceListener_;
        lock.unlock();
        notify();
    } else {
        auto result = action(*model_);
        changes.swap(model_->presenceChanges);
        listener = presenceListener_;
        lock.unlock();
        notify();
        return result;
    }
}

// The model is built from options_ and clock_, not from the moved-from parameters. This relies on
// both being declared before model_ in the class.
VirtualDfuDevice::VirtualDfuDevice(DeviceOptions options, std::shared_ptr<Clock> clock)
    : options_(std::move(options)),
      clock_(std::move(clock)),
      model_(std::make_unique<Model>(options_, clock_->now())) {}

// Defined here because the unique_ptr needs the complete Model to delete it, and the header only
// declares that type.
VirtualDfuDevice::~VirtualDfuDevice() = default;

ControlReply VirtualDfuDevice::handleControl(const dfuse::ControlSetup& setup,
                                             std::span<std::uint8_t> data,
                                             std::optional<std::uint64_t> forAttachment) {
    const Clock::time_point now = clock_->now();
    return withModel([&](Model& model) {
        // Compared after withModel has advanced the model, so a replug that has only just been
        // noticed already shuts out the old handle. Such a request is not counted.
        if (forAttachment && *forAttachment != model.attachment) {
            return ControlReply{ControlOutcome::Gone, 0};
        }
        return model.handleControl(setup, data, now);
    });
}

std::vector<std::uint8_t> VirtualDfuDevice::deviceDescriptor() const {
    return buildDeviceDescriptor(options_);
}

std::vector<std::uint8_t> VirtualDfuDevice::configurationDescriptor() const {
    return buildConfigurationDescriptor(options_);
}

bool VirtualDfuDevice::isPresent() {
    return withModel([](Model& model) { return model.present; });
}

// Reads the number without advancing the model; call isPresent() first to have overdue changes
// included.
std::uint64_t VirtualDfuDevice::attachment() const {
    std::lock_guard lock(mutex_);
    return model_->attachment;
}

void VirtualDfuDevice::plug() {
    withModel([](Model& model) { model.plug(); });
}

void VirtualDfuDevice::unplug() {
    withModel([](Model& model) { model.unplug(); });
}

std::optional<Clock::time_point> VirtualDfuDevice::nextPresenceChange() const {
    std::lock_guard lock(mutex_);
    return model_->nextPresenceChange();
}

void VirtualDfuDevice::setPresenceListener(std::function<void(bool present)> listener) {
    std::lock_guard lock(mutex_);
    presenceListener_ = std::move(listener);
}

void VirtualDfuDevice::busReset() {
    withModel([](Model& model) { model.busReset(); });
}

void VirtualDfuDevice::setFaults(Faults faults) {
    const Clock::time_point now = clock_->now();
    withModel([&](Model& model) { model.setFaults(std::move(faults), now); });
}

// Affects durations scaled from now on; a busy time already running keeps its end.
void VirtualDfuDevice::setSpeedFactor(double factor) {
    withModel([factor](Model& model) { model.speedFactor = factor; });
}

// Advances the model but does not call the listener. A presence change noticed here stays queued
// until the next call that goes through withModel.
DfuState VirtualDfuDevice::state() const {
    std::lock_guard lock(mutex_);
    model_->advance(clock_->now());
    return model_->state;
}

DfuStatus VirtualDfuDevice::status() const {
    std::lock_guard lock(mutex_);
    return model_->status;
}

std::uint8_t VirtualDfuDevice::alternateSetting() const {
    std::lock_guard lock(mutex_);
    return model_->alternate;
}

Counters VirtualDfuDevice::counters() const {
    std::lock_guard lock(mutex_);
    return model_->counters;
}

void VirtualDfuDevice::resetCounters() {
    std::lock_guard lock(mutex_);
    model_->counters = Counters{};
}

// An alternate setting without a memory gives an empty vector.
std::vector<std::uint8_t> VirtualDfuDevice::memoryContents(std::uint8_t alternateSetting) const {
    std::lock_guard lock(mutex_);
    if (alternateSetting >= model_->memories.size()) {
        return {};
    }
    return model_->memories[alternateSetting].bytes();
}

bool VirtualDfuDevice::setMemoryContents(std::uint8_t alternateSetting,
                                         std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    return alternateSetting < model_->memories.size() &&
           model_->memories[alternateSetting].replaceBytes(bytes);
}

}  // namespace virtual_dfu
