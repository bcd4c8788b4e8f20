// The update sequencer's run control: start and stop, the Update command, the
// choice of the next file, the restart or end of a failing run, the state
// mirror and the two worker threads. The status poll and the device lost
// during a run are in status_poll.cpp, the file scan and the choice of a
// model in scan_update_files.cpp.
#include "update/update_sequencer.h"

#include <algorithm>
#include <chrono>

#include "update/update_file_names.h"

namespace update {
namespace {

// Slept twice per round, before and after the device check, which gives one check every 200 ms.
constexpr std::chrono::milliseconds watcherPause{100};
// Time between the launch of an erase and the first status poll; a stop request cuts it short.
constexpr std::chrono::milliseconds launchSettleTime{400};

}  // namespace

// Nothing runs until Start(). The four references are kept, not owned, and must outlive the
// sequencer, because the destructor still stops the device operation and the poll timer through
// them.
UpdateSequencer::UpdateSequencer(UpdateWindow& window, DeviceAccess& stuapi, SequencerClock& clock,
                                 RunLog& log, std::filesystem::path updateFolder)
    : window_(window),
      stuapi_(stuapi),
      clock_(clock),
      log_(log),
      updateFolder_(std::move(updateFolder)) {}

UpdateSequencer::~UpdateSequencer() {
    Stop();
}

void UpdateSequencer::Start() {
    // Must be set before the thread exists: the watcher's loop tests it first and would end at
    // once.
    watcherRunning = true;
    window_.StartTimer(TimerId::StateMirrorTimer);
    window_.StartTimer(TimerId::FileScanTimer);
    watcher_ = WorkerThread([this](std::stop_token stop) { DeviceWatcherThread(stop); });
}

void UpdateSequencer::RequestStop() {
    // Cleared before the token wakes the watcher, so a pause cut short finds it false and makes no
    // further check.
    watcherRunning = false;
    // Never reset, so startLoadAndLaunch refuses from here on and tasks already queued to the
    // window return without acting.
    stopSource_.request_stop();
    watcher_.requestStop();
    loader_.requestStop();
}

void UpdateSequencer::Stop() {
    RequestStop();
    watcher_.join();
    WaitForLoadAndLaunch();
    // Comes after both joins: a loader still running could launch an erase after the operation had
    // been stopped.
    stopFileOperation();
}

bool UpdateSequencer::StopWithin(std::chrono::milliseconds limit) {
    RequestStop();
    // One deadline serves both waits, so the loader gets what the watcher left over. With a limit
    // of 500 ms and a watcher that ends after 100 ms, about 400 ms remain.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool watcherEnded = watcher_.joinBefore(deadline);
    // Evaluated even when the watcher is late, so a loader that has ended is still joined.
    const bool loaderEnded = loader_.joinBefore(deadline);
    if (!watcherEnded || !loaderEnded) {
        return false;
    }
    stopFileOperation();
    return true;
}

// Once no worker runs: an erase or write stopped part way leaves the device
// in update mode, as the question before closing said.
void UpdateSequencer::stopFileOperation() {
    if (!fileInProgress_) {
        return;
    }
    stuapi_.stopOperation();
    stuapi_.ReleaseDevice();
    stopStatusPoll();
    record("update stopped during " + StepInProgress() +
           ": the device stays in update mode until the update is run again");
}

std::string UpdateSequencer::StepInProgress() const {
    std::string where = "the " + std::string(stepName(reached_.step)) + " of " + currentFile;
    if (reached_.step != RunStep::Load) {
        where += " at " + std::to_string(reached_.percent) + " %";
    }
    return where;
}

void UpdateSequencer::WaitForLoadAndLaunch() {
    loader_.join();
}

bool UpdateSequencer::UpdateInProgress() const {
    // eraseLaunched_ alone is not enough, since it stays set after a run ends until the next
    // Update command. It also stays set while a failed run reloads its first file, which therefore
    // still counts as in progress.
    return eraseLaunched_ && fileInProgress_ && updateState != UpdateState::NoDevice;
}

SequencerSnapshot UpdateSequencer::Snapshot() const {
    // Positional initialisation: the order must follow the fields of SequencerSnapshot.
    return {updateState, shownState,  busy,       currentSlot,    currentFile,
            slotFile,    lastPercent, stallTicks, watcherRunning, restartLimit_.failures()};
}

void UpdateSequencer::OnTimer(int timerId) {
    switch (static_cast<TimerId>(timerId)) {
        case TimerId::StatusPollTimer:
            PollStatus();
            break;
        case TimerId::StateMirrorTimer:
            MirrorState();
            break;
        case TimerId::FileScanTimer:
            ScanUpdateFiles();
            break;
    }
}

void UpdateSequencer::record(const std::string& event) {
    log_.Record(event);
}

void UpdateSequencer::ResetProgressRows() {
    for (int row = 0; row < slotCount; ++row) {
        window_.ShowProgress(row, 0, writeBarColor, "");
    }
}

void UpdateSequencer::OnUpdateCommand() {
    if (busy || fileInProgress_) {
        return;
    }
    ResetProgressRows();
    if (folderScan_.models.empty()) {
        const std::string detail = noUpdateFilesDetail(updateFolder_);
        record("Update pressed. " + detail);
        window_.ShowMessage({selectFileMessage, {}, detail});
        OfferFolderChoice();
        return;
    }
    if (updateState == UpdateState::NoDevice) {
        record(std::string("Update pressed. ") + noDeviceDetail);
        window_.ShowMessage({connectCableMessage, {}, noDeviceDetail});
        return;
    }
    if (updateState != UpdateState::DeviceReady || currentSlot != 0 || busy) {
        return;
    }
    if (folderScan_.models.size() > 1 && !chooseModel()) {
        return;
    }
    for (std::string& name : slotFile) {
        name = removeEvery(name, "...");
    }
    busy = true;
    currentFile.clear();
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        if (!slotFile[slot].empty()) {
            currentFile = slotFile[slot];
            currentSlot = slot;
            break;
        }
    }
    restartLimit_.clear();
    uncheckedFiles_.clear();
    setChecked_ = false;
    restartedFrom_.reset();
    runStart_ = clock_.Now();
    eraseLaunched_ = false;
    record("update run started");
    startLoadAndLaunch();
    lastPercent = 0;
    stallTicks = 0;
}

void UpdateSequencer::ChooseNextSlot() {
    if (updateState == UpdateState::NoDevice) {
        // After a file's write, or when a failed run was to start again.
        const std::string detail =
            currentSlot > 0
                ? "The device was lost after " + currentFile + " was written."
                : "The device was lost as the run was to start again from its first file.";
        record("update run ended. " + detail);
        stuapi_.ReleaseDevice();
        window_.ShowMessage({connectCableMessage, {}, detail});
        busy = false;
        currentSlot = 0;
        return;
    }
    const UpdateState state = updateState;
    if (state != UpdateState::DeviceReady && state != UpdateState::SlotDone) {
        return;
    }
    currentFile.clear();
    for (int32_t slot = currentSlot; slot < slotCount; ++slot) {
        if (!slotFile[slot].empty()) {
            currentFile = slotFile[slot];
            currentSlot = slot;
            startLoadAndLaunch();
            stallTicks = 0;
            lastPercent = 0;
            return;
        }
    }
    endWrittenRun();
}

// Every file is written: the device is let go of, and files that could not
// be checked are named.
void UpdateSequencer::endWrittenRun() {
    currentSlot = 0;
    busy = false;
    setStateUnlessNoDevice(UpdateState::DeviceReady);
    lastPercent = 0;
    stallTicks = 0;
    restartLimit_.clear();
    stuapi_.ReleaseDevice();
    std::string event =
        "update run ended: every file written in " + durationText(clock_.Now() - runStart_);
    if (!uncheckedFiles_.empty()) {
        event += "; not checked: " + listText(uncheckedFiles_);
    }
    record(event);
    if (!uncheckedFiles_.empty()) {
        window_.ShowMessage({uncheckedFilesMessage(uncheckedFiles_),
                             {},
                             "The device refused to read back what was written, as a device "
                             "under read protection does. The files' erase and write went "
                             "through without error."});
    }
}

// The attempt's operation is over; the run starts again from its first file,
// unless it has failed too often without getting further. A device the
// watcher has found gone meanwhile is what ended the attempt.
void UpdateSequencer::AbandonRun(const AttemptFailure& failure) {
    if (updateState == UpdateState::NoDevice && !lostDuring_) {
        deviceLostDuringRun(StepInProgress());
        return;
    }
    std::string event = currentFile + ": the " + stepName(failure.step) + " failed";
    if (failure.step != RunStep::Load) {
        event += " at " + std::to_string(reached_.percent) + " % after " +
                 durationText(clock_.Now() - stepStart_);
    }
    event += ": " + failure.cause;
    record(event);
    stuapi_.stopOperation();
    stopStatusPoll();
    ResetProgressRows();

    const bool ends = restartLimit_.countFailure(reached_, event);
    if (restartLimit_.failures() == 1) {  // further than every failure before it
        furthestFailure_ = failure;
        furthestFile_ = currentFile;
    }
    if (ends) {
        endStoppedRun(failure);
        return;
    }
    record("the run starts again from its first file (" + std::to_string(restartLimit_.failures()) +
           " of " + std::to_string(RestartLimit::failuresInARow) +
           " failures in a row without getting further)");
    restartedFrom_ = StepInProgress();
    busy = true;
    currentSlot = 0;
    setStateUnlessNoDevice(UpdateState::DeviceReady);
    ChooseNextSlot();
}

void UpdateSequencer::endStoppedRun(const AttemptFailure& failure) {
    const std::string file = currentFile;
    currentSlot = 0;
    setStateUnlessNoDevice(UpdateState::DeviceReady);
    std::string detail;
    int number = 0;
    for (const std::string& counted : restartLimit_.countedFailures()) {
        detail += (detail.empty() ? "" : "\n") + std::to_string(++number) + ". " + counted;
    }
    restartLimit_.clear();
    stuapi_.ReleaseDevice();
    record("update run stopped: " + std::to_string(RestartLimit::failuresInARow) +
           " failures in a row without getting further than the " +
           stepName(furthestFailure_.step) + " of " + furthestFile_ + ", the last in the " +
           stepName(failure.step) + " of " + file);
    window_.ShowMessage(
        {stoppedRunMessage(furthestFile_, furthestFailure_.step, furthestFailure_.cause),
         {},
         detail});
    if (stopSource_.stop_requested()) {
        return;  // closed while the box was open
    }
    busy = false;
}

void UpdateSequencer::stopStatusPoll() {
    window_.StopTimer(TimerId::StatusPollTimer);
    fileInProgress_ = false;
}

void UpdateSequencer::MirrorState() {
    const UpdateState state = updateState;
    // Acts on a change only. A device lost and found again between two ticks goes unnoticed here
    // if the state is back to the one last shown.
    if (state == shownState) {
        return;
    }
    shownState = state;
    if (state == UpdateState::NoDevice) {
        busy = false;
        window_.EnableUpdate(false);
        ResetProgressRows();
    } else if (state == UpdateState::DeviceReady) {
        // Erasing, Writing and SlotDone leave the button as it is; during a run OnUpdateCommand
        // itself turns the command away.
        window_.EnableUpdate(true);
    }
}

bool UpdateSequencer::setStateUnlessNoDevice(UpdateState state) {
    UpdateState seen = updateState;
    while (seen != UpdateState::NoDevice) {
        // A plain store could overwrite a NoDevice the watcher has just written. A failed exchange
        // reloads seen, so the loop either retries or ends with false once the device is gone.
        if (updateState.compare_exchange_weak(seen, state)) {
            return true;
        }
    }
    return false;
}

void UpdateSequencer::CheckDevicePresence() {
    const bool present = stuapi_.IsDevicePresent(expectedDeviceDescription);
    if (!present) {
        updateState = UpdateState::NoDevice;
    } else {
        UpdateState absent = UpdateState::NoDevice;
        // Replaces nothing but NoDevice, so a device seen during an erase or write does not
        // disturb that state. A loss, in contrast, overrides every state.
        updateState.compare_exchange_strong(absent, UpdateState::DeviceReady);
    }
    // Logs changes only. As deviceSeen_ starts false, a first check without a device records
    // nothing.
    if (present != deviceSeen_) {
        deviceSeen_ = present;
        record(present ? "device seen: " + stuapi_.presentDevice() : "device lost");
    }
}

void UpdateSequencer::DeviceWatcherThread(std::stop_token stop) {
    while (watcherRunning) {
        clock_.Sleep(watcherPause, stop);
        if (!watcherRunning) {
            break;
        }
        CheckDevicePresence();
        clock_.Sleep(watcherPause, stop);
    }
}

// The firmware file goes to alternate setting 0, the others to 1. A file in
// the working folder keeps its bare name.
UpdateSequencer::FileToFlash UpdateSequencer::fileToFlash(int32_t slot) const {
    return {(updateFolder_ / slotFile[slot]).lexically_normal().string(), slot == FwSlot ? 0 : 1};
}

// The file and its setting, and until the run's set has been checked the
// whole set to check, are handed to the thread, which reads nothing of ours.
void UpdateSequencer::startLoadAndLaunch() {
    if (stopSource_.stop_requested()) {
        return;
    }
    WaitForLoadAndLaunch();
    lastReport_ = OperationStatus{};
    lastReport_.kind = OperationKind::Erase;
    reached_ = {currentSlot, RunStep::Load, 0};
    fileInProgress_ = true;
    std::vector<FileToFlash> setToCheck;
    for (int32_t slot = 0; !setChecked_ && slot < slotCount; ++slot) {
        if (!slotFile[slot].empty()) {
            setToCheck.push_back(fileToFlash(slot));
        }
    }
    loader_ = WorkerThread([this, file = fileToFlash(currentSlot),
                            setToCheck = std::move(setToCheck)](std::stop_token stop) mutable {
        LoadAndLaunchThread(stop, std::move(file), std::move(setToCheck));
    });
}

void UpdateSequencer::LoadAndLaunchThread(std::stop_token stop, FileToFlash file,
                                          std::vector<FileToFlash> setToCheck) {
    const TimePoint loadStart = clock_.Now();
    const std::string name = std::filesystem::path(file.path).filename().string();
    const std::string checking = "the check of the update files";
    const std::string loading = "the loading of " + name;
    if (std::optional<DeviceFailure> failure = stuapi_.HoldDevice()) {
        endFailedLaunch(std::move(*failure), setToCheck.empty() ? loading : checking);
        return;
    }
    // Every file of the set is read and checked against the device before
    // the first erase, so that no file is found unfit half way through.
    for (const FileToFlash& checked : setToCheck) {
        if (stop.stop_requested()) {
            return;
        }
        if (std::optional<DeviceFailure> failure =
                stuapi_.CheckFile(checked.path, checked.alternateSetting)) {
            endFailedLaunch(std::move(*failure), checking);
            return;
        }
    }
    if (!setToCheck.empty()) {
        record("every file of the set checked against the device in " +
               durationText(clock_.Now() - loadStart));
    }
    // A file check held up in the file system may end after the window has
    // closed: no erase is launched then.
    if (stop.stop_requested()) {
        return;
    }
    record(name + ": loading for alternate setting " + std::to_string(file.alternateSetting));
    if (std::optional<DeviceFailure> failure =
            stuapi_.LoadAndLaunch(file.path, file.alternateSetting)) {
        endFailedLaunch(std::move(*failure), loading);
        return;
    }
    eraseLaunched_ = true;
    const TimePoint launched = clock_.Now();
    record(name + ": loaded in " + durationText(launched - loadStart) + "; erase started");
    clock_.Sleep(launchSettleTime, stop);
    if (stop.stop_requested()) {
        return;
    }
    // A device lost meanwhile stays NoDevice; the first poll then ends the run.
    setStateUnlessNoDevice(UpdateState::Erasing);
    window_.RunOnWindowThread([this, launched, stopped = stopSource_.get_token()] {
        if (!stopped.stop_requested()) {
            setChecked_ = true;
            restartedFrom_.reset();
            reached_.step = RunStep::Erase;
            stepStart_ = launched;
            window_.StartTimer(TimerId::StatusPollTimer);
        }
    });
}

// On the load-and-launch thread, which then ends: the box and what follows
// it belong to the window's thread.
void UpdateSequencer::endFailedLaunch(DeviceFailure failure, std::string where) {
    window_.RunOnWindowThread([this, failure = std::move(failure), where = std::move(where),
                               stopped = stopSource_.get_token()] {
        if (!stopped.stop_requested()) {
            finishFailedLaunch(failure, where);
        }
    });
}

// The file is blamed only when the device side says the file is at fault.
void UpdateSequencer::finishFailedLaunch(const DeviceFailure& failure, const std::string& where) {
    Message message;
    switch (failure.kind) {
        case FailureKind::DeviceGone:
            // Gone as the run started again: the attempt before failed as
            // the device went, and that is where the device was lost.
            deviceLostDuringRun(restartedFrom_.value_or(where));
            return;
        case FailureKind::Device:
            AbandonRun({RunStep::Load, failure.cause});
            return;
        case FailureKind::NoAccess:
            record("update run ended: the device cannot be opened: " + failure.cause);
            message = {noAccessMessage, {}, failure.cause};
            break;
        case FailureKind::HeldByAnotherProgram:
            record("update run ended: another program holds the device: " + failure.cause);
            message = {anotherProgramMessage, {}, failure.cause};
            break;
        case FailureKind::UpdatedByAnotherCopy:
            record("update run ended before its first request: " + failure.cause);
            message = {anotherCopyMessage, {}, failure.cause};
            break;
        case FailureKind::File:
        case FailureKind::FileMismatch:
            record("update run ended: " + currentFile + " cannot be used: " + failure.cause);
            message = {
                failure.kind == FailureKind::File ? fileLoadingErrorMessage : fileMismatchMessage,
                failure.cause + (eraseLaunched_ ? "" : "\n\nNothing was erased."), failure.cause};
            break;
    }
    fileInProgress_ = false;
    stuapi_.ReleaseDevice();
    window_.ShowMessage(message);
    if (stopSource_.stop_requested()) {
        return;  // closed while the box was open
    }
    endRunAtTheStart();
}

// Back to the start of a run, so that Update works again.
void UpdateSequencer::endRunAtTheStart() {
    currentSlot = 0;
    // SlotDone remains when a later file fails to load after an earlier one was written. Update
    // would be refused in that state, so it becomes DeviceReady; NoDevice is left alone.
    UpdateState between = UpdateState::SlotDone;
    updateState.compare_exchange_strong(between, UpdateState::DeviceReady);
    busy = false;
    fileInProgress_ = false;
    restartLimit_.clear();
}

}  // namespace update
