// The update sequencer's run control: start and stop, the Update command, the
// choice of the next file, the restart or end of a failing run, the state
// mirror and the two worker threads. The status poll is in status_poll.cpp,
// the file scan in scan_update_files.cpp.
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
    // Also makes a second stop harmless: stopStatusPoll clears the flag, so the destructor's
    // Stop() after a successful StopWithin() records nothing again.
    if (!fileInProgress_) {
        return;
    }
    stuapi_.stopOperation();
    stopStatusPoll();
    std::string where = std::string(stepName(reached_.step)) + " of " + currentFile;
    if (reached_.step != RunStep::Load) {
        where += " at " + std::to_string(reached_.percent) + " %";
    }
    record("update stopped during the " + where +
           ": the device stays in update mode until the update is run again");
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
    for (std::string& name : slotFile) {
        // A slot holding just "..." becomes empty here and so counts as having no file in the test
        // below.
        name = removeEvery(name, "...");
    }
    if (std::all_of(slotFile.begin(), slotFile.end(),
                    [](const std::string& name) { return name.empty(); })) {
        const std::string detail = noUpdateFilesDetail(updateFolder_);
        record("Update pressed. " + detail);
        window_.ShowMessage(selectFileMessage, detail);
        OfferFolderChoice();
        return;
    }
    if (updateState == UpdateState::NoDevice) {
        record(std::string("Update pressed. ") + noDeviceDetail);
        window_.ShowMessage(connectCableMessage, noDeviceDetail);
        return;
    }
    // The state is read afresh, since the watcher may have changed it after the test above; a
    // device lost in between makes the command do nothing.
    if (updateState != UpdateState::DeviceReady || currentSlot != 0 || busy) {
        return;
    }
    busy = true;
    currentFile.clear();
    // Finds the lowest filled slot; the all_of test above guarantees there is one. With slot 0
    // empty and slots 1 and 2 filled, the run starts at slot 1.
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        if (!slotFile[slot].empty()) {
            currentFile = slotFile[slot];
            currentSlot = slot;
            break;
        }
    }
    restartLimit_.clear();
    runStart_ = clock_.Now();
    // Until this run launches its own erase, closing the window must not count as interrupting an
    // update.
    eraseLaunched_ = false;
    record("update run started");
    startLoadAndLaunch();
    // Setting these after the thread has started is no race: the loader does not touch them, and
    // the poll that does runs on this same thread.
    lastPercent = 0;
    stallTicks = 0;
}

void UpdateSequencer::ChooseNextSlot() {
    // finishSlot arrives with currentSlot already advanced, so at least 1, while AbandonRun sets
    // it to 0; that tells the two texts apart.
    if (updateState == UpdateState::NoDevice) {
        // After a file's write, or when a failed run was to start again.
        const std::string detail =
            currentSlot > 0
                ? "The device was lost after " + currentFile + " was written."
                : "The device was lost as the run was to start again from its first file.";
        record("update run ended. " + detail);
        window_.ShowMessage(connectCableMessage, detail);
        busy = false;
        currentSlot = 0;
        return;
    }
    // One copy, so that both comparisons judge the same value while the watcher may be changing
    // the original.
    const UpdateState state = updateState;
    if (state != UpdateState::DeviceReady && state != UpdateState::SlotDone) {
        return;
    }
    currentFile.clear();
    // Starts at currentSlot and skips empty slots. After slot 0 is written currentSlot is 1; if
    // slot 1 has no file, slot 2 is loaded next. After slot 2 it is 3, the loop does not run and
    // the run ends below.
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
    // OnUpdateCommand accepts a new run only from slot 0 in DeviceReady, so both are restored
    // here.
    currentSlot = 0;
    busy = false;
    setStateUnlessNoDevice(UpdateState::DeviceReady);
    lastPercent = 0;
    stallTicks = 0;
    restartLimit_.clear();
    record("update run ended: every file written in " + durationText(clock_.Now() - runStart_));
}

// The attempt's operation is over; the run starts again from its first file,
// unless it has failed too often without getting further.
void UpdateSequencer::AbandonRun(const AttemptFailure& failure) {
    std::string event = currentFile + ": the " + stepName(failure.step) + " failed";
    // A load has no percent, and stepStart_ is not set until the erase has been launched.
    if (failure.step != RunStep::Load) {
        event += " at " + std::to_string(reached_.percent) + " % after " +
                 durationText(clock_.Now() - stepStart_);
    }
    event += ": " + failure.cause;
    record(event);
    stuapi_.stopOperation();
    stopStatusPoll();
    ResetProgressRows();

    // reached_ lets the limit see whether this attempt got further than earlier ones; the event
    // text is kept for the list in the final box.
    if (restartLimit_.countFailure(reached_, event)) {
        endStoppedRun(failure);
        return;
    }
    record("the run starts again from its first file (" + std::to_string(restartLimit_.failures()) +
           " of " + std::to_string(RestartLimit::failuresInARow) +
           " failures in a row without getting further)");
    // The state mirror may have cleared busy during a brief loss of the device, so it is set again
    // for the new attempt.
    busy = true;
    currentSlot = 0;
    // ChooseNextSlot goes on only from DeviceReady or SlotDone, and the state may still be Erasing
    // or Writing. If the device is gone the state stays NoDevice, and ChooseNextSlot ends the run
    // with a message.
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
        // Builds one numbered line per failure, such as "1. ..." and "2. ...", with no line break
        // before the first.
        detail += (detail.empty() ? "" : "\n") + std::to_string(++number) + ". " + counted;
    }
    // Has to follow the loop above, which reads the failures this clears.
    restartLimit_.clear();
    record("update run stopped: " + std::to_string(RestartLimit::failuresInARow) +
           " failures in a row without getting further, the last in the " + stepName(failure.step) +
           " of " + file);
    window_.ShowMessage(stoppedRunMessage(file, failure.step, failure.cause), detail);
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

// The firmware file goes to alternate setting 0, the others to 1; the file,
// by its path in the update folder, and its setting are handed to the
// thread, which reads nothing of ours.
void UpdateSequencer::startLoadAndLaunch() {
    if (stopSource_.stop_requested()) {
        return;
    }
    // The previous file's thread may still be finishing after queueing its last task; it must be
    // joined before loader_ is replaced.
    WaitForLoadAndLaunch();
    const int alternateSetting = currentFile == slotFile[FwSlot] ? 0 : 1;
    // Assumes an erase at 0 %, so a first poll that gets no valid report still follows the erase
    // branch and counts towards the stall limit.
    lastReport_ = {OperationKind::Erase, 0, {}};
    reached_ = {currentSlot, RunStep::Load, 0};
    fileInProgress_ = true;
    // A file in the working folder keeps its bare name.
    std::string file = (updateFolder_ / currentFile).lexically_normal().string();
    loader_ = WorkerThread([this, file = std::move(file), alternateSetting](std::stop_token stop) {
        LoadAndLaunchThread(stop, file, alternateSetting);
    });
}

void UpdateSequencer::LoadAndLaunchThread(std::stop_token stop, std::string file,
                                          int alternateSetting) {
    const TimePoint loadStart = clock_.Now();
    const std::string name = std::filesystem::path(file).filename().string();
    record(name + ": loading for alternate setting " + std::to_string(alternateSetting));
    if (std::optional<DeviceFailure> failure = stuapi_.CheckFile(file)) {
        endFailedLaunch(LaunchCall::CheckFile, std::move(*failure));
        return;
    }
    // A file check held up in the file system may end after the window has
    // closed: no erase is launched then.
    if (stop.stop_requested()) {
        return;
    }
    if (std::optional<DeviceFailure> failure = stuapi_.LoadAndLaunch(file, alternateSetting)) {
        endFailedLaunch(LaunchCall::LoadAndLaunch, std::move(*failure));
        return;
    }
    // Set before the settling pause, so that a close during the pause already counts as
    // interrupting an update.
    eraseLaunched_ = true;
    const TimePoint launched = clock_.Now();
    record(name + ": loaded in " + durationText(launched - loadStart) + "; erase started");
    clock_.Sleep(launchSettleTime, stop);
    if (stop.stop_requested()) {
        return;
    }
    // A device lost meanwhile stays NoDevice; the first poll then ends the run.
    setStateUnlessNoDevice(UpdateState::Erasing);
    // The token is captured by value: it stays valid after the sequencer is destroyed, so a late
    // task can test it without touching this.
    window_.RunOnWindowThread([this, launched, stopped = stopSource_.get_token()] {
        if (!stopped.stop_requested()) {
            reached_.step = RunStep::Erase;
            stepStart_ = launched;
            window_.StartTimer(TimerId::StatusPollTimer);
        }
    });
}

// On the load-and-launch thread, which then ends: the box and what follows
// it belong to the window's thread.
void UpdateSequencer::endFailedLaunch(LaunchCall call, DeviceFailure failure) {
    window_.RunOnWindowThread(
        [this, call, failure = std::move(failure), stopped = stopSource_.get_token()] {
            if (!stopped.stop_requested()) {
                finishFailedLaunch(call, failure);
            }
        });
}

// The file is blamed only when the device side says the file is at fault.
void UpdateSequencer::finishFailedLaunch(LaunchCall call, const DeviceFailure& failure) {
    switch (failure.kind) {
        case FailureKind::DeviceGone:
            // Stops the poll and clears the run, but leaves a state of SlotDone untouched;
            // endRunAtTheStart deals with that.
            endRunOnDeviceLoss("the device was lost while " + currentFile +
                               " was being loaded: " + failure.cause);
            endRunAtTheStart();
            return;
        case FailureKind::Device:
            AbandonRun({RunStep::Load, failure.cause});
            return;
        case FailureKind::NoAccess:
            record("update run ended: the device cannot be opened: " + failure.cause);
            // Cleared before the box opens: nothing is running on the device, so a close meanwhile
            // must not report an interrupted update.
            fileInProgress_ = false;
            window_.ShowMessage(noAccessMessage, failure.cause);
            break;
        case FailureKind::File:
            record("update run ended: " + currentFile + " cannot be used: " + failure.cause);
            fileInProgress_ = false;
            window_.ShowMessage(
                call == LaunchCall::CheckFile ? fileLoadingErrorMessage : fileMismatchMessage,
                failure.cause);
            break;
    }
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
