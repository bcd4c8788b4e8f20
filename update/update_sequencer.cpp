// The update sequencer's run control: start and stop, the Update command, the
// choice of the next file, the state mirror and the two worker threads. The
// status poll is in status_poll.cpp, the file scan in scan_update_files.cpp.
#include "update/update_sequencer.h"

#include <algorithm>
#include <chrono>

#include "update/update_file_names.h"

namespace update {
namespace {

constexpr std::chrono::milliseconds watcherPause{100};
constexpr std::chrono::milliseconds launchSettleTime{400};

}  // namespace

UpdateSequencer::UpdateSequencer(UpdateWindow& window, DeviceAccess& stuapi, SequencerClock& clock,
                                 std::filesystem::path updateFolder)
    : window_(window), stuapi_(stuapi), clock_(clock), updateFolder_(std::move(updateFolder)) {}

UpdateSequencer::~UpdateSequencer() {
    Stop();
}

void UpdateSequencer::Start() {
    watcherRunning = true;
    window_.StartTimer(TimerId::StateMirrorTimer);
    window_.StartTimer(TimerId::FileScanTimer);
    watcher_ = WorkerThread([this](std::stop_token stop) { DeviceWatcherThread(stop); });
}

void UpdateSequencer::RequestStop() {
    watcherRunning = false;
    stopSource_.request_stop();
    watcher_.requestStop();
    loader_.requestStop();
}

void UpdateSequencer::Stop() {
    RequestStop();
    watcher_.join();
    WaitForLoadAndLaunch();
}

bool UpdateSequencer::StopWithin(std::chrono::milliseconds limit) {
    RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool watcherEnded = watcher_.joinBefore(deadline);
    const bool loaderEnded = loader_.joinBefore(deadline);
    return watcherEnded && loaderEnded;
}

void UpdateSequencer::WaitForLoadAndLaunch() {
    loader_.join();
}

SequencerSnapshot UpdateSequencer::Snapshot() const {
    return {updateState, shownState,  busy,       currentSlot,   currentFile,
            slotFile,    lastPercent, stallTicks, watcherRunning};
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
        name = removeEvery(name, "...");
    }
    if (std::all_of(slotFile.begin(), slotFile.end(),
                    [](const std::string& name) { return name.empty(); })) {
        window_.ShowMessage(selectFileMessage);
        OfferFolderChoice();
        return;
    }
    if (updateState == UpdateState::NoDevice) {
        window_.ShowMessage(connectCableMessage);
        return;
    }
    if (updateState != UpdateState::DeviceReady || currentSlot != 0 || busy) {
        return;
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
    startLoadAndLaunch();
    lastPercent = 0;
    stallTicks = 0;
}

void UpdateSequencer::ChooseNextSlot() {
    if (updateState == UpdateState::NoDevice) {
        window_.ShowMessage(connectCableMessage);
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
    currentSlot = 0;
    busy = false;
    setStateUnlessNoDevice(UpdateState::DeviceReady);
    lastPercent = 0;
    stallTicks = 0;
}

void UpdateSequencer::AbandonRun() {
    stuapi_.stopOperation();
    stopStatusPoll();
    ResetProgressRows();
    busy = true;
    currentSlot = 0;
    setStateUnlessNoDevice(UpdateState::DeviceReady);
    ChooseNextSlot();
}

void UpdateSequencer::stopStatusPoll() {
    window_.StopTimer(TimerId::StatusPollTimer);
    fileInProgress_ = false;
}

void UpdateSequencer::MirrorState() {
    const UpdateState state = updateState;
    if (state == shownState) {
        return;
    }
    shownState = state;
    if (state == UpdateState::NoDevice) {
        busy = false;
        window_.EnableUpdate(false);
        ResetProgressRows();
    } else if (state == UpdateState::DeviceReady) {
        window_.EnableUpdate(true);
    }
}

bool UpdateSequencer::setStateUnlessNoDevice(UpdateState state) {
    UpdateState seen = updateState;
    while (seen != UpdateState::NoDevice) {
        if (updateState.compare_exchange_weak(seen, state)) {
            return true;
        }
    }
    return false;
}

void UpdateSequencer::CheckDevicePresence() {
    if (!stuapi_.IsDevicePresent(expectedDeviceDescription)) {
        updateState = UpdateState::NoDevice;
    } else {
        UpdateState absent = UpdateState::NoDevice;
        updateState.compare_exchange_strong(absent, UpdateState::DeviceReady);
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
    WaitForLoadAndLaunch();
    const int alternateSetting = currentFile == slotFile[FwSlot] ? 0 : 1;
    lastReport_ = {OperationKind::Erase, 0, {}};
    fileInProgress_ = true;
    // A file in the working folder keeps its bare name.
    std::string file = (updateFolder_ / currentFile).lexically_normal().string();
    loader_ = WorkerThread([this, file = std::move(file), alternateSetting](std::stop_token stop) {
        LoadAndLaunchThread(stop, file, alternateSetting);
    });
}

void UpdateSequencer::LoadAndLaunchThread(std::stop_token stop, std::string file,
                                          int alternateSetting) {
    if (stuapi_.CheckFile(file)) {
        endFailedLaunch(fileLoadingErrorMessage);
        return;
    }
    // A file check held up in the file system may end after the window has
    // closed: no erase is launched then.
    if (stop.stop_requested()) {
        return;
    }
    if (stuapi_.LoadAndLaunch(file, alternateSetting)) {
        endFailedLaunch(fileMismatchMessage);
        return;
    }
    clock_.Sleep(launchSettleTime, stop);
    if (stop.stop_requested()) {
        return;
    }
    // A device lost meanwhile stays NoDevice; the first poll then ends the run.
    setStateUnlessNoDevice(UpdateState::Erasing);
    window_.RunOnWindowThread([this, stopped = stopSource_.get_token()] {
        if (!stopped.stop_requested()) {
            window_.StartTimer(TimerId::StatusPollTimer);
        }
    });
}

// On the load-and-launch thread, which then ends: the box and what follows
// it belong to the window's thread.
void UpdateSequencer::endFailedLaunch(const char* message) {
    window_.RunOnWindowThread([this, message, stopped = stopSource_.get_token()] {
        if (!stopped.stop_requested()) {
            finishFailedLaunch(message);
        }
    });
}

void UpdateSequencer::finishFailedLaunch(const char* message) {
    window_.ShowMessage(message);
    if (stopSource_.stop_requested()) {
        return;  // closed while the box was open
    }
    // Back to the start of a run, so that Update works again.
    currentSlot = 0;
    UpdateState between = UpdateState::SlotDone;
    updateState.compare_exchange_strong(between, UpdateState::DeviceReady);
    busy = false;
    fileInProgress_ = false;
}

}  // namespace update
