// The update engine's two worker threads: the device watcher, for the life of
// the engine, and one load-and-launch thread per file, or per dry run its
// comparison thread in that thread's place. Neither touches run state: each
// posts what it found to the engine's thread.
#include <filesystem>

#include "update/run_messages.h"
#include "update/run_timing.h"
#include "update/update_engine.h"

namespace update {

void UpdateEngine::DeviceWatcherThread(std::stop_token stop) {
    while (!stop.stop_requested()) {
        clock_.Sleep(runTiming::watcherPause, stop);
        if (stop.stop_requested()) {
            break;
        }
        CheckDevicePresence();
        clock_.Sleep(runTiming::watcherPause, stop);
    }
}

std::optional<UpdateEngine::StepFailure> UpdateEngine::holdAndCheck(
    const std::stop_token& stop, const std::vector<FileToFlash>& setToCheck,
    const EngineText& holdWhere, const std::string& holdFile) {
    const TimePoint start = clock_.Now();
    const EngineText checking = setCheckPlace();
    if (std::optional<DeviceFailure> failure = stuapi_.HoldDevice()) {
        return StepFailure{std::move(*failure), holdWhere, holdFile};
    }
    for (const FileToFlash& checked : setToCheck) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        if (std::optional<DeviceFailure> failure =
                stuapi_.CheckFile(checked.path, checked.alternateSetting)) {
            return StepFailure{std::move(*failure), checking, checked.name};
        }
    }
    if (!setToCheck.empty()) {
        record("every file of the set checked against the device in " +
               durationText(clock_.Now() - start));
    }
    return std::nullopt;
}

// Holds the device, checks every file of setToCheck (the whole set, at the
// start of a run) so that no file is found unfit half way through, and
// launches the erase of file.
void UpdateEngine::LoadAndLaunchThread(std::stop_token stop, std::uint64_t attempt,
                                       FileToFlash file, std::vector<FileToFlash> setToCheck) {
    const TimePoint loadStart = clock_.Now();
    const EngineText loading = loadingPlace(file.name);
    auto fail = [&](StepFailure failure) {
        post(Launched{attempt, std::move(failure.failure), failure.where, failure.file,
                      clock_.Now()});
    };
    if (std::optional<StepFailure> failure = holdAndCheck(
            stop, setToCheck, setToCheck.empty() ? loading : setCheckPlace(), file.name)) {
        fail(std::move(*failure));
        return;
    }
    // A file check held up in the file system may end after the window has
    // closed: no erase is launched then.
    if (stop.stop_requested()) {
        return;
    }
    record(file.name + ": loading for alternate setting " + std::to_string(file.alternateSetting));
    if (std::optional<DeviceFailure> failure =
            stuapi_.LoadAndLaunch(file.path, file.alternateSetting)) {
        fail({std::move(*failure), loading, file.name});
        return;
    }
    const TimePoint launched = clock_.Now();
    record(file.name + ": loaded in " + durationText(launched - loadStart) + "; erase started");
    // At once, so that closing from now on asks first.
    post(Launched{attempt, std::nullopt, loading, file.name, launched});
    clock_.Sleep(runTiming::launchSettleTime, stop);
    post(Settled{attempt});
}

// A dry run: holds the device and checks the whole set as a run does before
// its first erase, then compares one file after the other with the device.
// Each comparison is posted as it is done, then the end; a stop ends the
// thread without either.
void UpdateEngine::ComparisonThread(std::stop_token stop, std::uint64_t attempt,
                                    std::vector<FileToFlash> files) {
    const std::string first = files.empty() ? std::string() : files.front().name;
    if (std::optional<StepFailure> failure = holdAndCheck(stop, files, setCheckPlace(), first)) {
        post(ComparisonEnded{attempt, std::move(failure)});
        return;
    }
    for (const FileToFlash& file : files) {
        if (stop.stop_requested()) {
            return;
        }
        FileComparison comparison;
        if (std::optional<DeviceFailure> failure =
                stuapi_.CompareFile(file.path, file.alternateSetting, stop, comparison)) {
            if (!stop.stop_requested()) {
                post(ComparisonEnded{
                    attempt,
                    StepFailure{std::move(*failure), fileComparisonPlace(file.name), file.name}});
            }
            return;
        }
        post(FileCompared{attempt, file.slot, comparison});
    }
    post(ComparisonEnded{attempt, std::nullopt});
}

}  // namespace update
