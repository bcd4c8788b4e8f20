// The dry run's steps on the engine's thread: its comparison thread started
// with the run's set, each file's comparison shown with its whole update
// reckoned from what the device side reckons and the engine's own pauses,
// and the end, with the run's estimate, or the failure that ended it. A dry
// run neither restarts nor waits for a device that went away: nothing of the
// device changed, so it can simply be run again.
#include "update/run_messages.h"
#include "update/run_timing.h"
#include "update/update_engine.h"

namespace update {

void UpdateEngine::startComparison() {
    WaitForLoadAndLaunch();
    run_.attempt = ++attempts_;
    std::vector<FileToFlash> files;
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        if (!run_.files[slot].empty()) {
            files.push_back(fileToFlash(slot));
        }
    }
    enter(RunState::Comparing);
    if (stopSource_.stop_requested()) {
        return;
    }
    // The comparison stops with the engine, or alone when the run is stopped.
    comparisonStop_ = std::stop_source();
    comparisonFollowsEngine_.emplace(stopSource_.get_token(), StopComparison{comparisonStop_});
    loader_ = WorkerThread(
        comparisonStop_.get_token(),
        [this, attempt = run_.attempt, files = std::move(files)](std::stop_token stop) mutable {
            ComparisonThread(stop, attempt, std::move(files));
        });
}

void UpdateEngine::showComparison(const FileCompared& compared) {
    FileComparison comparison = compared.comparison;
    comparison.estimate =
        runTiming::fileUpdateTime(comparison.eraseEstimate, comparison.writeEstimate);
    run_.estimate += comparison.estimate;
    record(run_.files[compared.slot] + ": compared with the device in " +
           durationText(comparison.readTime) + ": " + countsText(comparison) +
           "; its update would take about " + durationText(comparison.estimate));
    face_.ShowComparison(compared.slot, comparison);
}

void UpdateEngine::comparisonEnded(const ComparisonEnded& end) {
    if (!end.failure) {
        record("dry run ended: every file compared in " + durationText(clock_.Now() - run_.start) +
               ", nothing erased or written; the update would take about " +
               durationText(run_.estimate));
        endRun(RunResult::Compared, {});
        return;
    }
    const StepFailure& failure = *end.failure;
    if (failure.failure.kind == FailureKind::DeviceGone) {
        record("dry run ended: the device was lost during " + failure.where.English());
        endRun(RunResult::DeviceLost, dryRunLostDeviceMessage(failure.where).English());
        return;
    }
    endRefusedRun(failure.failure, failure.where, failure.file);
}

}  // namespace update
