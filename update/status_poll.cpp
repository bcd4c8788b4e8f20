/*
 * The status poll of a running erase or write: progress, the switch from
 * erase to write, the end of a file, stall detection and the loss of the
 * device. Runs on the window's thread on every tick of the status poll timer.
 */
#include "update/update_sequencer.h"

namespace {

constexpr uint8_t completePercent = 100;

// A percent unchanged on this many polls is still waited for; one more
// abandons the run.
constexpr int32_t toleratedUnchangedPolls = 101;

}  // namespace

void UpdateSequencer::PollStatus() {
    OperationContext report{};
    if (stuapi_.GetOperationStatus(stuapi_.OperationId(), &report) == DfuSuccess) {
        statusRecord_ = report;
    } else {
        // No valid report: count the tick as one on which nothing moved.
        statusRecord_.percent = lastPercent;
    }

    UpdateState reportedState;
    uint32_t barColor;
    if (statusRecord_.operation == OperationErase) {
        reportedState = UpdateState::Erasing;
        barColor = eraseBarColor;
    } else if (statusRecord_.operation == OperationUpgrade) {
        reportedState = UpdateState::Writing;
        barColor = writeBarColor;
    } else {
        return;
    }

    if (!SetStateUnlessNoDevice(reportedState)) {
        EndRunOnDeviceLoss();
        return;
    }
    const uint8_t percent = statusRecord_.percent;
    window_.ShowProgress(currentSlot, percent, barColor, "");

    if (percent == completePercent) {
        if (reportedState == UpdateState::Erasing) {
            StartWrite();
        } else {
            FinishSlot();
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

DfuImageHandle UpdateSequencer::StopRunningOperation() {
    stuapi_.StopOperation(stuapi_.OperationId(), &statusRecord_);
    const DfuImageHandle image = statusRecord_.image;
    if (image != 0) {
        stuapi_.DestroyImage(&statusRecord_.image);
    }
    statusRecord_.image = 0;
    return image;
}

void UpdateSequencer::DropUpgradeImage(DfuImageHandle alreadyDestroyed) {
    DfuImageHandle& upgradeImage = stuapi_.UpgradeImage();
    // During the write the kept image is the operation's own, already freed.
    if (upgradeImage != 0 && upgradeImage != alreadyDestroyed) {
        stuapi_.DestroyImage(&upgradeImage);
    }
    upgradeImage = 0;
}

void UpdateSequencer::EndRunOnDeviceLoss() {
    DropUpgradeImage(StopRunningOperation());
    StopStatusPoll();
    currentSlot = 0;
    ResetProgressRows();
    // The run is over. The mirror clears busy too, but only if it still sees
    // NoDevice: a device back within one of its ticks would leave Update
    // refused for good.
    busy = 0;
}

void UpdateSequencer::StartWrite() {
    StopRunningOperation();
    statusRecord_.operation = OperationUpgrade;
    statusRecord_.image = stuapi_.UpgradeImage();
    if (statusRecord_.image == 0) {
        RestartRun(0);
        return;
    }
    if (stuapi_.LaunchOperation(&statusRecord_, &stuapi_.OperationId()) != DfuSuccess) {
        // A write that cannot start is treated like a stalled one.
        RestartRun(0);
    }
}

void UpdateSequencer::FinishSlot() {
    DropUpgradeImage(StopRunningOperation());
    StopStatusPoll();
    ++currentSlot;
    SetStateUnlessNoDevice(UpdateState::SlotDone);
    ChooseNextSlot();
}
