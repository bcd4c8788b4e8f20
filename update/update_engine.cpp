// The update engine's state machine: its one switch over the events, the
// Update command, the start of a run, the choice of the next file, the
// result of a launch, the restart or end of a failing run, the ends of a run,
// and the start and stop of the engine. The status poll and the device lost
// during a run are in status_poll.cpp, the dry run's steps in dry_run.cpp,
// the file scan in scan_update_files.cpp, the two worker threads in
// engine_workers.cpp.
#include "update/update_engine.h"

#include <algorithm>

#include "update/dfu_mode_device.h"
#include "update/run_messages.h"
#include "update/run_timing.h"
#include "update/update_file_names.h"

namespace update {
namespace {

template <typename... Steps>
struct Overloaded : Steps... {
    using Steps::operator()...;
};

}  // namespace

UpdateEngine::UpdateEngine(EngineFace& face, EngineLoop& loop, DeviceAccess& stuapi,
                           EngineClock& clock, RunLog& log, std::filesystem::path updateFolder)
    : face_(face),
      loop_(loop),
      stuapi_(stuapi),
      clock_(clock),
      log_(log),
      updateFolder_(std::move(updateFolder)) {}

UpdateEngine::~UpdateEngine() {
    Stop();
}

// Which event acts in which state; every other pairing is dropped. Once the
// engine was asked to stop, nothing acts any more.
void UpdateEngine::handle(const Event& event) {
    if (stopSource_.stop_requested()) {
        return;
    }
    const RunState state = state_;
    std::visit(
        Overloaded{
            [&](const UpdatePressed& pressed) {
                if (state == RunState::Idle) {
                    OnUpdateCommand(pressed.dryRun);
                }
            },
            [&](const ModelAnswered& answer) {
                if (state == RunState::ChoosingModel) {
                    chooseModel(answer.model);
                }
            },
            [&](const FolderAnswered& answer) {
                if (state == RunState::ChoosingFolder) {
                    enter(RunState::Idle);
                    if (answer.folder) {
                        ScanFolder(*answer.folder);
                    }
                }
            },
            [&](const DeviceChecked& check) {
                if (check.present != devicePresent_) {
                    devicePresent_ = check.present;
                    MirrorState(check.present);
                }
                if (!check.present && (state == RunState::Erasing || state == RunState::Writing)) {
                    deviceLostDuringRun(StepInProgress());
                } else if (check.present && state == RunState::DeviceAway) {
                    AbandonRun({run_.reached.step, lostAndBackCause(run_.lostDuring)});
                }
            },
            [&](const Launched& result) {
                if (state == RunState::Loading && result.attempt == run_.attempt) {
                    launched(result);
                } else if (!result.failure && !inRun()) {
                    // A launch that a stop overtook: nothing may run on. (A
                    // later run's own launch stops it by itself.)
                    stuapi_.stopOperation();
                }
            },
            [&](const Settled& settle) {
                if (state == RunState::Loading && settle.attempt == run_.attempt && run_.erased) {
                    settled();
                }
            },
            [&](const Ticked&) {
                if (state == RunState::Erasing || state == RunState::Writing) {
                    PollStatus();
                } else if (state == RunState::DeviceAway) {
                    waitForLostDevice();
                }
            },
            [&](const StopAsked& stop) {
                if (inRun()) {
                    stopRun(stop.why);
                }
            },
            [&](const FileCompared& compared) {
                if (state == RunState::Comparing && compared.attempt == run_.attempt) {
                    showComparison(compared);
                }
            },
            [&](const ComparisonEnded& end) {
                if (state == RunState::Comparing && end.attempt == run_.attempt) {
                    comparisonEnded(end);
                }
            },
        },
        event);
}

void UpdateEngine::enter(RunState state) {
    state_ = state;
}

void UpdateEngine::post(Event event) {
    loop_.Post([this, stopped = stopSource_.get_token(), event = std::move(event)] {
        if (!stopped.stop_requested()) {
            handle(event);
        }
    });
}

bool UpdateEngine::inRun() const {
    return state_ == RunState::Loading || state_ == RunState::Erasing ||
           state_ == RunState::Writing || state_ == RunState::DeviceAway ||
           state_ == RunState::Comparing;
}

void UpdateEngine::Start() {
    loop_.Post([this, stopped = stopSource_.get_token()] {
        if (!stopped.stop_requested()) {
            ScanUpdateFiles();
        }
    });
    watcher_ = WorkerThread(stopSource_.get_token(),
                            [this](std::stop_token stop) { DeviceWatcherThread(stop); });
}

void UpdateEngine::PressUpdate() {
    handle(UpdatePressed{false});
}

void UpdateEngine::PressDryRun() {
    handle(UpdatePressed{true});
}

void UpdateEngine::AnswerModel(std::optional<std::string> model) {
    handle(ModelAnswered{std::move(model)});
}

void UpdateEngine::AnswerFolder(std::optional<std::filesystem::path> folder) {
    handle(FolderAnswered{std::move(folder)});
}

void UpdateEngine::Tick() {
    handle(Ticked{});
}

void UpdateEngine::StopRun(const std::string& why) {
    handle(StopAsked{why});
}

void UpdateEngine::CheckDevicePresence() {
    const bool present = stuapi_.IsDevicePresent(dfuModeDevice::description);
    if (present != deviceSeen_) {
        deviceSeen_ = present;
        record(present ? "device seen: " + stuapi_.presentDevice() : "device lost");
    }
    post(DeviceChecked{present});
}

std::string UpdateEngine::runWords() const {
    return run_.dryRun ? "dry run" : "update run";
}

void UpdateEngine::record(const std::string& event) {
    log_.Record(event);
}

void UpdateEngine::ResetProgressRows() {
    for (int slot = 0; slot < slotCount; ++slot) {
        face_.ShowProgress(slot, Phase::Waiting, 0, 0);
    }
}

// The Update button follows the device, during runs too; a device gone while
// no run is in progress takes the rows back to the start.
void UpdateEngine::MirrorState(bool present) {
    face_.ShowDeviceReady(present);
    if (!present && !inRun()) {
        ResetProgressRows();
    }
}

void UpdateEngine::OnUpdateCommand(bool dryRun) {
    dryRunPressed_ = dryRun;
    ResetProgressRows();
    if (folderScan_.models.empty()) {
        const EngineText detail = noUpdateFilesDetail(updateFolder_);
        record("Update pressed. " + detail.English());
        enter(RunState::ChoosingFolder);
        face_.AskFolder({selectFileMessage, {}, detail}, updateFolder_);
        return;
    }
    if (!devicePresent_) {
        record("Update pressed. " + noDeviceDetail().English());
        face_.Tell({connectCableMessage, {}, noDeviceDetail()});
        return;
    }
    if (folderScan_.models.size() > 1) {
        std::vector<std::string> names;
        for (const ModelFiles& found : folderScan_.models) {
            names.push_back(found.model);
        }
        enter(RunState::ChoosingModel);
        face_.AskModel(names);
        return;
    }
    startRun();
}

// The folder holds the files of several models: the one chosen is shown and
// its files are written.
void UpdateEngine::chooseModel(const std::optional<std::string>& model) {
    enter(RunState::Idle);
    const auto found =
        std::ranges::find(folderScan_.models, model.value_or(""), &ModelFiles::model);
    if (!model || found == folderScan_.models.end()) {
        std::vector<std::string> names;
        for (const ModelFiles& offered : folderScan_.models) {
            names.push_back(offered.model);
        }
        record("Update pressed; the folder holds update files for " + listText(names).English() +
               ", and no model was chosen: nothing was updated");
        return;
    }
    record("model chosen: " + found->model);
    showFiles(found->files, EngineText::Verbatim(found->model), true);
    slotFile = found->files;
    if (!devicePresent_) {
        record("Update pressed. " + noDeviceDetail().English());
        face_.Tell({connectCableMessage, {}, noDeviceDetail()});
        return;
    }
    startRun();
}

void UpdateEngine::startRun() {
    run_ = Run{};
    run_.dryRun = dryRunPressed_;
    for (int slot = 0; slot < slotCount; ++slot) {
        run_.files[slot] = removeEvery(slotFile[slot], "...");
    }
    run_.start = clock_.Now();
    record(run_.dryRun ? "dry run started: the files are compared with the device, and nothing "
                         "is erased or written"
                       : "update run started");
    face_.RunStarted(run_.files);
    if (run_.dryRun) {
        startComparison();
        return;
    }
    ChooseNextSlot();
}

// The next slot with a file, from the current one on, or the end of the run.
void UpdateEngine::ChooseNextSlot() {
    for (int32_t slot = run_.slot; slot < slotCount; ++slot) {
        if (!run_.files[slot].empty()) {
            run_.slot = slot;
            run_.file = run_.files[slot];
            startLoadAndLaunch();
            return;
        }
    }
    endWrittenRun();
}

// The firmware file goes to its own memory, the others to the external
// flash. A file in the working folder keeps its bare name.
UpdateEngine::FileToFlash UpdateEngine::fileToFlash(int32_t slot) const {
    return {(updateFolder_ / run_.files[slot]).lexically_normal().string(), run_.files[slot],
            slotTable[slot].alternateSetting, slot};
}

// Until the run's set has been checked, the whole set goes to the thread
// with the file, which reads nothing of ours.
void UpdateEngine::startLoadAndLaunch() {
    WaitForLoadAndLaunch();
    run_.attempt = ++attempts_;
    run_.reached = {run_.slot, RunStep::Load, 0};
    run_.lastReport = OperationStatus{};
    run_.lastReport.kind = OperationKind::Erase;
    run_.lastPercent = 0;
    run_.stallTicks = 0;
    std::vector<FileToFlash> setToCheck;
    for (int32_t slot = 0; !run_.setChecked && slot < slotCount; ++slot) {
        if (!run_.files[slot].empty()) {
            setToCheck.push_back(fileToFlash(slot));
        }
    }
    enter(RunState::Loading);
    if (stopSource_.stop_requested()) {
        return;
    }
    loader_ =
        WorkerThread(stopSource_.get_token(),
                     [this, attempt = run_.attempt, file = fileToFlash(run_.slot),
                      setToCheck = std::move(setToCheck)](std::stop_token stop) mutable {
                         LoadAndLaunchThread(stop, attempt, std::move(file), std::move(setToCheck));
                     });
}

void UpdateEngine::launched(const Launched& result) {
    if (result.failure) {
        finishFailedLaunch(result);
        return;
    }
    run_.erased = true;
    run_.setChecked = true;
    run_.restartedFrom.reset();
    run_.reached.step = RunStep::Erase;
    run_.stepStart = result.at;
}

void UpdateEngine::settled() {
    if (!devicePresent_) {
        deviceLostDuringRun(StepInProgress());
        return;
    }
    enter(RunState::Erasing);
    loop_.StartTicks([this] { Tick(); });
}

void UpdateEngine::finishFailedLaunch(const Launched& result) {
    const DeviceFailure& failure = *result.failure;
    switch (failure.kind) {
        case FailureKind::DeviceGone:
            // Gone as the run started again: the attempt before failed as
            // the device went, and that is where the device was lost.
            deviceLostDuringRun(run_.restartedFrom.value_or(result.where));
            return;
        case FailureKind::Device:
            AbandonRun({RunStep::Load, EngineText::Verbatim(failure.cause)});
            return;
        default:
            endRefusedRun(failure, result.where, result.file);
    }
}

// The device, another program or a file keeps the run from going on; the
// file is blamed only when the device side says the file is at fault. (An
// update run that the device fails, or that loses the device, restarts or
// waits instead; a dry run ends.)
void UpdateEngine::endRefusedRun(const DeviceFailure& failure, const EngineText& where,
                                 const std::string& file) {
    const std::string ended = runWords() + " ended";
    const EngineText cause = EngineText::Verbatim(failure.cause);
    Message message;
    RunResult end = RunResult::Failed;
    switch (failure.kind) {
        case FailureKind::DeviceGone:
        case FailureKind::Device:
            record(ended + ": the device failed during " + where.English() + ": " + failure.cause);
            message = {deviceFailedMessage(where),
                       unusableFileExplanation(failure.cause, run_.erased), cause};
            break;
        case FailureKind::NoAccess:
            record(ended + ": the device cannot be opened: " + failure.cause);
            message = {noAccessMessage, {}, cause};
            end = RunResult::NoAccess;
            break;
        case FailureKind::HeldByAnotherProgram:
            record(ended + ": another program holds the device: " + failure.cause);
            message = {anotherProgramMessage, {}, cause};
            break;
        case FailureKind::UpdatedByAnotherCopy:
            record(ended + " before its first request: " + failure.cause);
            message = {anotherCopyMessage, {}, cause};
            break;
        case FailureKind::File:
        case FailureKind::FileMismatch:
            record(ended + ": " + file + " cannot be used: " + failure.cause);
            message = {
                failure.kind == FailureKind::File ? fileLoadingErrorMessage : fileMismatchMessage,
                unusableFileExplanation(failure.cause, run_.erased), cause};
            break;
    }
    endRun(end,
           message.text.English() + "\n\n" +
               (message.explanation.empty() ? "Cause: " + failure.cause
                                            : message.explanation.English()),
           message);
}

// The attempt's operation is over; the run starts again from its first file,
// unless it has failed too often without getting further. A device found gone
// meanwhile is what ended the attempt.
void UpdateEngine::AbandonRun(const AttemptFailure& failure) {
    if (!devicePresent_ && state_ != RunState::DeviceAway) {
        deviceLostDuringRun(StepInProgress());
        return;
    }
    const EngineText event = failedAttempt(run_.file, failure.step, run_.reached.percent,
                                           clock_.Now() - run_.stepStart, failure.cause);
    record(event.English());
    stuapi_.stopOperation();
    loop_.StopTicks();
    ResetProgressRows();

    const bool ends = run_.restarts.countFailure(run_.reached, event);
    if (run_.restarts.failures() == 1) {  // further than every failure before it
        run_.furthest = failure;
        run_.furthestFile = run_.file;
    }
    if (ends) {
        endStoppedRun(failure);
        return;
    }
    record("the run starts again from its first file (" + std::to_string(run_.restarts.failures()) +
           " of " + std::to_string(runTiming::failuresInARow) +
           " failures in a row without getting further)");
    run_.restartedFrom = StepInProgress();
    run_.slot = 0;
    ChooseNextSlot();
}

void UpdateEngine::endStoppedRun(const AttemptFailure& failure) {
    EngineText detail;
    int number = 0;
    for (const EngineText& counted : run_.restarts.countedFailures()) {
        const EngineText line{UPDATE_TEXT("update", "%1. %2"),
                              {EngineText::Verbatim(std::to_string(++number)), counted}};
        detail =
            detail.empty() ? line : EngineText{UPDATE_TEXT("update", "%1\n%2"), {detail, line}};
    }
    record("update run stopped: " + std::to_string(runTiming::failuresInARow) +
           " failures in a row without getting further than the " + stepName(run_.furthest.step) +
           " of " + run_.furthestFile + ", the last in the " + stepName(failure.step) + " of " +
           run_.file);
    const EngineText text =
        stoppedRunMessage(run_.furthestFile, run_.furthest.step, run_.furthest.cause);
    endRun(RunResult::Failed, text.English(), Message{text, {}, detail});
}

// Every file is written: files that could not be checked are named.
void UpdateEngine::endWrittenRun() {
    std::string event =
        "update run ended: every file written in " + durationText(clock_.Now() - run_.start);
    if (!run_.unchecked.empty()) {
        event += "; not checked: " + listText(run_.unchecked).English();
    }
    record(event);
    if (run_.unchecked.empty()) {
        endRun(RunResult::Written, {});
        return;
    }
    const EngineText text = uncheckedFilesMessage(run_.unchecked);
    endRun(RunResult::WrittenUnchecked, text.English(), Message{text, {}, uncheckedFilesDetail});
}

// However a run ends: nothing runs on the device any more, and it is let go;
// the box that says why comes before the end, so that a face hearing of the
// end has heard everything.
void UpdateEngine::endRun(RunResult result, const std::string& cause,
                          const std::optional<Message>& box) {
    loop_.StopTicks();
    stuapi_.ReleaseDevice();
    enter(RunState::Idle);
    if (box) {
        face_.Tell(*box);
    }
    face_.RunEnded({result, cause});
}

// Closing with the update stopped, or a signal: the device stays in update
// mode, as the question before closing said.
void UpdateEngine::stopRun(const std::string& why) {
    if (state_ == RunState::Comparing) {
        comparisonStop_.request_stop();  // a comparison reads on until told
        record("dry run stopped during " + StepInProgress().English() + " (" + why + ")");
    } else {
        stuapi_.stopOperation();
        record("update stopped during " + StepInProgress().English() + " (" + why +
               "): the device stays in update mode until the update is run again");
    }
    endRun(RunResult::Stopped, why);
}

bool UpdateEngine::UpdateInProgress() const {
    return run_.erased && (state_ == RunState::Loading || state_ == RunState::Erasing ||
                           state_ == RunState::Writing);
}

EngineText UpdateEngine::StepInProgress() const {
    if (state_ == RunState::Comparing) {
        return comparisonPlace();
    }
    return placeInRun(
        run_.reached.step, run_.lastReport.checking, run_.file,
        run_.reached.step != RunStep::Load ? std::optional(run_.reached.percent) : std::nullopt);
}

// Only the engine's stop source is touched: the threads obey its tokens, and
// the engine's thread may be replacing a worker just now.
void UpdateEngine::RequestStop() {
    stopSource_.request_stop();
}

void UpdateEngine::Stop() {
    RequestStop();
    watcher_.join();
    WaitForLoadAndLaunch();
    if (inRun()) {
        loop_.StopTicks();
        stuapi_.stopOperation();
        stuapi_.ReleaseDevice();
        record(run_.dryRun ? "dry run stopped during " + StepInProgress().English()
                           : "update stopped during " + StepInProgress().English() +
                                 ": the device stays in update mode until the update is run "
                                 "again");
        state_ = RunState::Idle;
    }
}

bool UpdateEngine::StopWithin(std::chrono::milliseconds limit) {
    RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool watcherEnded = watcher_.joinBefore(deadline);
    const bool loaderEnded = loader_.joinBefore(deadline);
    if (!watcherEnded || !loaderEnded) {
        return false;
    }
    Stop();
    return true;
}

void UpdateEngine::WaitForLoadAndLaunch() {
    loader_.join();
}

}  // namespace update
