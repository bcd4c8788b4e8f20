// The status poll of a running erase or write: progress, the switch from
// erase to write, the end of a file with what its write proved, stall
// detection, an operation the device side reports failed, and the loss of
// the device, which the poll then waits out for a few of the watcher's
// checks. Runs on the window's thread on every tick of the status poll timer.
#include <algorithm>
#include <utility>

#include "update/update_sequencer.h"

namespace update {
namespace {

constexpr uint8_t completePercent = 100;

// A percent unchanged on this many polls is still waited for; one more
// abandons the run.
constexpr int32_t toleratedUnchangedPolls = 101;

// A device lost during a run is waited for over this many polls, the time
// of the watcher's next three checks.
constexpr int32_t lostDevicePolls = 6;

std::string checkedText(const WriteCheck& check) {
    if (!check.asked) {
        return "not checked (plain update)";
    }
    if (check.checkedBytes == check.bytes) {
        return std::to_string(check.checkedBytes) + " bytes checked";
    }
    return std::to_string(check.checkedBytes) + " of " + std::to_string(check.bytes) +
           " bytes checked: the device refuses to read its memory";
}

}  // namespace

void UpdateSequencer::PollStatus() {
    if (lostDuring_) {
        waitForLostDevice();
        return;
    }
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
        deviceLostDuringRun(StepInProgress());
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
        if (lastReport_.deviceGone) {
            deviceLostDuringRun(StepInProgress());
        } else {
            AbandonRun({step, lastReport_.failure});
        }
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

// Whatever ran on the device is stopped; the poll then waits for the device
// to come back. It need not be running: a load that found the device gone
// starts it.
void UpdateSequencer::deviceLostDuringRun(const std::string& where) {
    stuapi_.stopOperation();
    lostDuring_ = where;
    lostTicks_ = 0;
    record("the device was lost during " + where + "; waiting for it to come back");
    window_.StartTimer(TimerId::StatusPollTimer);
}

// Back within the wait, the run starts again, as after a failed attempt; not
// back, the run ends.
void UpdateSequencer::waitForLostDevice() {
    if (updateState != UpdateState::NoDevice) {
        const std::string where = *std::exchange(lostDuring_, std::nullopt);
        AbandonRun({reached_.step, "the device was lost during " + where + " and came back"});
        return;
    }
    if (++lostTicks_ >= lostDevicePolls) {
        endRunOnDeviceLoss();
    }
}

// The device holds whatever the run had put in place when it went: a box
// says so once anything was erased, so that nobody takes the rows fallen
// back to 0 for a run that never started.
void UpdateSequencer::endRunOnDeviceLoss() {
    const std::string where = *std::exchange(lostDuring_, std::nullopt);
    stopStatusPoll();
    stuapi_.ReleaseDevice();
    currentSlot = 0;
    ResetProgressRows();
    // The run is over. The mirror clears busy too, but only if it still sees
    // NoDevice: a device back within one of its ticks would leave Update
    // refused for good.
    busy = false;
    restartLimit_.clear();
    const bool partial = eraseLaunched_;
    record("update run ended: the device was lost during " + where + " and did not come back" +
           (partial ? "; it holds a partial update" : ""));
    if (partial) {
        window_.ShowMessage({lostDeviceMessage(where),
                             {},
                             "The device left the USB bus during " + where +
                                 " and was not back within the next checks."});
    }
}

// A write that cannot start is a failed attempt, like a stalled one.
void UpdateSequencer::startWrite() {
    const TimePoint now = clock_.Now();
    record(currentFile + ": erase ended at 100 % after " + durationText(now - stepStart_));
    reached_ = {currentSlot, RunStep::Write, 0};
    stepStart_ = now;
    if (std::optional<DeviceFailure> failure = stuapi_.launchWrite()) {
        if (failure->kind == FailureKind::DeviceGone) {
            deviceLostDuringRun(StepInProgress());
        } else {
            AbandonRun({RunStep::Write, "the write could not be started: " + failure->cause});
        }
        return;
    }
    record(currentFile + ": write started");
    lastReport_.kind = OperationKind::Write;
}

void UpdateSequencer::finishSlot() {
    const WriteCheck& check = lastReport_.check;
    record(currentFile + ": write ended at 100 % after " + durationText(clock_.Now() - stepStart_) +
           "; " + checkedText(check));
    if (check.asked && check.checkedBytes < check.bytes) {
        uncheckedFiles_.push_back(currentFile);
    }
    stuapi_.stopOperation();
    stopStatusPoll();
    ++currentSlot;
    setStateUnlessNoDevice(UpdateState::SlotDone);
    ChooseNextSlot();
}

}  // namespace update
