// The status poll of a running erase or write: progress, the switch from
// erase to write, the end of a file, stall detection, an operation the device
// side reports failed, and the loss of the device. Runs on the window's
// thread on every tick of the status poll timer.
#include <algorithm>

#include "update/update_sequencer.h"

namespace update {
namespace {

constexpr uint8_t completePercent = 100;

// A percent unchanged on this many polls is still waited for; one more
// abandons the run.
constexpr int32_t toleratedUnchangedPolls = 101;

}  // namespace

void UpdateSequencer::PollStatus() {
    if (const std::optional<OperationStatus> report = stuapi_.operationStatus()) {
        lastReport_ = *report;
    } else {
        // No valid report: count the tick as one on which nothing moved.
        lastReport_.percent = lastPercent;
    }

    UpdateState reportedState;
    RunStep step;
    uint32_t barColor;
    if (lastReport_.kind == OperationKind::Erase) {
        reportedState = UpdateState::Erasing;
        step = RunStep::Erase;
        barColor = eraseBarColor;
    } else if (lastReport_.kind == OperationKind::Write) {
        reportedState = UpdateState::Writing;
        step = RunStep::Write;
        barColor = writeBarColor;
    } else {
        return;
    }

    if (!setStateUnlessNoDevice(reportedState)) {
        endRunOnDeviceLoss("the device was lost during the " + std::string(stepName(step)) +
                           " of " + currentFile + " at " + std::to_string(reached_.percent) + " %");
        return;
    }
    const uint8_t percent = lastReport_.percent;
    window_.ShowProgress(currentSlot, percent, barColor, "");
    reached_ = std::max(reached_, RunPoint{currentSlot, step, percent});

    if (percent == completePercent) {
        if (reportedState == UpdateState::Erasing) {
            startWrite();
        } else {
            finishSlot();
        }
        return;
    }
    // An operation that has ended failed will not move again.
    if (!lastReport_.failure.empty()) {
        AbandonRun({step, lastReport_.failure});
        return;
    }
    if (percent != lastPercent) {
        lastPercent = percent;
        stallTicks = 0;
    } else if (stallTicks < toleratedUnchangedPolls) {
        ++stallTicks;
    } else {
        AbandonRun({step, stallCause(percent)});
    }
}

void UpdateSequencer::endRunOnDeviceLoss(const std::string& why) {
    stuapi_.stopOperation();
    stopStatusPoll();
    currentSlot = 0;
    ResetProgressRows();
    // The run is over. The mirror clears busy too, but only if it still sees
    // NoDevice: a device back within one of its ticks would leave Update
    // refused for good.
    busy = false;
    restartLimit_.clear();
    record("update run ended: " + why);
}

// A write that cannot start is a failed attempt, like a stalled one.
void UpdateSequencer::startWrite() {
    const TimePoint now = clock_.Now();
    record(currentFile + ": erase ended at 100 % after " + durationText(now - stepStart_));
    reached_ = {currentSlot, RunStep::Write, 0};
    stepStart_ = now;
    if (std::optional<DeviceFailure> failure = stuapi_.launchWrite()) {
        AbandonRun({RunStep::Write, "the write could not be started: " + failure->cause});
        return;
    }
    record(currentFile + ": write started");
    lastReport_.kind = OperationKind::Write;
}

void UpdateSequencer::finishSlot() {
    record(currentFile + ": write ended at 100 % after " + durationText(clock_.Now() - stepStart_));
    stuapi_.stopOperation();
    stopStatusPoll();
    ++currentSlot;
    setStateUnlessNoDevice(UpdateState::SlotDone);
    ChooseNextSlot();
}

}  // namespace update
