// The status poll of a running erase or write: progress, the switch from
// erase to write, the end of a file, stall detection and the loss of the
// device. Runs on the window's thread on every tick of the status poll timer.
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
    uint32_t barColor;
    if (lastReport_.kind == OperationKind::Erase) {
        reportedState = UpdateState::Erasing;
        barColor = eraseBarColor;
    } else if (lastReport_.kind == OperationKind::Write) {
        reportedState = UpdateState::Writing;
        barColor = writeBarColor;
    } else {
        return;
    }

    if (!setStateUnlessNoDevice(reportedState)) {
        endRunOnDeviceLoss();
        return;
    }
    const uint8_t percent = lastReport_.percent;
    window_.ShowProgress(currentSlot, percent, barColor, "");

    if (percent == completePercent) {
        if (reportedState == UpdateState::Erasing) {
            startWrite();
        } else {
            finishSlot();
        }
        return;
    }
    if (percent != lastPercent) {
        lastPercent = percent;
        stallTicks = 0;
    } else if (stallTicks < toleratedUnchangedPolls) {
        ++stallTicks;
    } else {
        AbandonRun();
    }
}

void UpdateSequencer::endRunOnDeviceLoss() {
    stuapi_.stopOperation();
    stopStatusPoll();
    currentSlot = 0;
    ResetProgressRows();
    // The run is over. The mirror clears busy too, but only if it still sees
    // NoDevice: a device back within one of its ticks would leave Update
    // refused for good.
    busy = false;
}

// A write that cannot start is treated like a stalled one.
void UpdateSequencer::startWrite() {
    if (stuapi_.launchWrite()) {
        AbandonRun();
        return;
    }
    lastReport_.kind = OperationKind::Write;
}

void UpdateSequencer::finishSlot() {
    stuapi_.stopOperation();
    stopStatusPoll();
    ++currentSlot;
    setStateUnlessNoDevice(UpdateState::SlotDone);
    ChooseNextSlot();
}

}  // namespace update
