// The status poll of a running erase or write: progress by phase, the switch
// from erase to write, the end of a file with what its write proved, stall
// detection, an operation the device side reports failed, and the loss of
// the device, which the poll then waits out for a few of the watcher's
// checks. Runs on the engine's thread on every tick.
#include <algorithm>

#include "update/run_messages.h"
#include "update/run_timing.h"
#include "update/update_engine.h"

namespace update {
namespace {

constexpr uint8_t completePercent = 100;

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

void UpdateEngine::PollStatus() {
    OperationStatus& report = run_.lastReport;
    if (const std::optional<OperationStatus> status = stuapi_.operationStatus()) {
        report = *status;
    } else {
        // No valid report: count the tick as one on which nothing moved.
        report.percent = run_.lastPercent;
    }

    RunStep step;
    Phase phase;
    if (report.kind == OperationKind::Erase) {
        step = RunStep::Erase;
        phase = Phase::Erasing;
    } else if (report.kind == OperationKind::Write) {
        step = RunStep::Write;
        phase = report.checking ? Phase::Checking : Phase::Writing;
        enter(RunState::Writing);
    } else {
        return;
    }

    const uint8_t percent = report.percent;
    run_.reached = std::max(run_.reached, RunPoint{run_.slot, step, percent});
    if (percent == completePercent && step == RunStep::Write) {
        finishSlot();  // which shows the row done
        return;
    }
    face_.ShowProgress(run_.slot, phase, percent, report.bytes);
    if (percent == completePercent) {
        startWrite();
        return;
    }
    // An operation that has ended failed will not move again.
    if (!report.failure.empty()) {
        if (report.deviceGone) {
            deviceLostDuringRun(StepInProgress());
        } else {
            AbandonRun({step, EngineText::Verbatim(report.failure)});
        }
        return;
    }
    if (percent != run_.lastPercent) {
        run_.lastPercent = percent;
        run_.stallTicks = 0;
    } else if (run_.stallTicks < runTiming::toleratedUnchangedPolls) {
        ++run_.stallTicks;
    } else {
        AbandonRun({step, stallCause(percent)});
    }
}

// Whatever ran on the device is stopped; the poll then waits for the device
// to come back. It need not have been running: a load that found the device
// gone starts it.
void UpdateEngine::deviceLostDuringRun(const EngineText& where) {
    stuapi_.stopOperation();
    run_.lostDuring = where;
    run_.lostTicks = 0;
    record("the device was lost during " + where.English() + "; waiting for it to come back");
    enter(RunState::DeviceAway);
    loop_.StartTicks([this] { Tick(); });
}

// Not back within the wait, the run ends; back, the watcher's news restarts it.
void UpdateEngine::waitForLostDevice() {
    if (++run_.lostTicks >= runTiming::lostDevicePolls) {
        endRunOnDeviceLoss();
    }
}

// The device holds whatever the run had put in place when it went: a box
// says so once anything was erased, so that nobody takes the rows fallen
// back to 0 for a run that never started.
void UpdateEngine::endRunOnDeviceLoss() {
    const EngineText where = run_.lostDuring;
    ResetProgressRows();
    const bool partial = run_.erased;
    record("update run ended: the device was lost during " + where.English() +
           " and did not come back" + (partial ? "; it holds a partial update" : ""));
    const EngineText text = lostDeviceMessage(where, partial);
    std::optional<Message> box;
    if (partial) {
        box = Message{text, {}, lostDeviceDetail(where)};
    }
    endRun(RunResult::DeviceLost, text.English(), box);
}

// A write that cannot start is a failed attempt, like a stalled one.
void UpdateEngine::startWrite() {
    const TimePoint now = clock_.Now();
    record(run_.file + ": erase ended at 100 % after " + durationText(now - run_.stepStart));
    run_.reached = {run_.slot, RunStep::Write, 0};
    run_.stepStart = now;
    if (std::optional<DeviceFailure> failure = stuapi_.launchWrite()) {
        if (failure->kind == FailureKind::DeviceGone) {
            deviceLostDuringRun(StepInProgress());
        } else {
            AbandonRun({RunStep::Write, writeNotStartedCause(failure->cause)});
        }
        return;
    }
    record(run_.file + ": write started");
    run_.lastReport.kind = OperationKind::Write;
}

void UpdateEngine::finishSlot() {
    const WriteCheck& check = run_.lastReport.check;
    record(run_.file + ": write ended at 100 % after " +
           durationText(clock_.Now() - run_.stepStart) + "; " + checkedText(check));
    if (check.asked && check.checkedBytes < check.bytes) {
        run_.unchecked.push_back(run_.file);
    }
    stuapi_.stopOperation();
    loop_.StopTicks();
    face_.ShowProgress(run_.slot, Phase::Done, completePercent, check.bytes);
    ++run_.slot;
    ChooseNextSlot();
}

}  // namespace update
