/*
 * The update sequencer's run control: start and stop, the Update command, the
 * choice of the next file, the state mirror and the two worker threads. The
 * status poll is in status_poll.cpp, the file scan in scan_update_files.cpp.
 */
#include "update/update_sequencer.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "update/message_wait.h"
#include "update/update_file_names.h"

namespace {

constexpr std::chrono::milliseconds watcherPause{100};
constexpr std::chrono::milliseconds launchSettleTime{400};

}  // namespace

UpdateSequencer::UpdateSequencer(UpdateWindow& window, DeviceAccess& stuapi, SequencerClock& clock)
    : window_(window), stuapi_(stuapi), clock_(clock) {}

UpdateSequencer::~UpdateSequencer() {
    Stop();
}

void UpdateSequencer::Start() {
    updateState = UpdateState::NoDevice;
    shownState = UpdateState::NoDevice;
    busy = 0;
    currentSlot = 0;
    watcherRunning = 1;
    currentFile.clear();
    slotFile = {};
    window_.StartTimer(TimerId::StateMirrorTimer);
    window_.StartTimer(TimerId::FileScanTimer);
    watcher_ = std::thread(&UpdateSequencer::DeviceWatcherThread, this);
}

void UpdateSequencer::Stop() {
    watcherRunning = 0;
    stopSource_.request_stop();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    if (loader_.joinable()) {
        loader_.join();
    }
}

void UpdateSequencer::WaitForLoadAndLaunch() {
    if (loader_.joinable()) {
        loader_.join();
    }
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
    if (busy != 0 || fileInProgress_) {
        return;
    }
    ResetProgressRows();
    for (std::string& name : slotFile) {
        name = RemoveEvery(name, "...");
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
    if (updateState != UpdateState::DeviceReady || currentSlot != 0 || busy != 0) {
        return;
    }
    busy = 1;
    currentFile.clear();
    for (int32_t slot = 0; slot < slotCount; ++slot) {
        if (!slotFile[slot].empty()) {
            currentFile = slotFile[slot];
            currentSlot = slot;
            break;
        }
    }
    StartLoadAndLaunch();
    lastPercent = 0;
    stallTicks = 0;
}

void UpdateSequencer::ChooseNextSlot() {
    if (updateState == UpdateState::NoDevice) {
        window_.ShowMessage(connectCableMessage);
        busy = 0;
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
            StartLoadAndLaunch();
            stallTicks = 0;
            lastPercent = 0;
            return;
        }
    }
    currentSlot = 0;
    busy = 0;
    SetStateUnlessNoDevice(UpdateState::DeviceReady);
    lastPercent = 0;
    stallTicks = 0;
}

void UpdateSequencer::AbandonRun() {
    RestartRun(StopRunningOperation());
}

void UpdateSequencer::RestartRun(DfuImageHandle alreadyDestroyed) {
    DropUpgradeImage(alreadyDestroyed);
    StopStatusPoll();
    ResetProgressRows();
    busy = 1;
    currentSlot = 0;
    SetStateUnlessNoDevice(UpdateState::DeviceReady);
    ChooseNextSlot();
}

void UpdateSequencer::StopStatusPoll() {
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
        busy = 0;
        window_.EnableUpdate(false);
        ResetProgressRows();
    } else if (state == UpdateState::DeviceReady) {
        window_.EnableUpdate(true);
    }
}

bool UpdateSequencer::SetStateUnlessNoDevice(UpdateState state) {
    UpdateState seen = updateState;
    while (seen != UpdateState::NoDevice) {
        if (updateState.compare_exchange_weak(seen, state)) {
            return true;
        }
    }
    return false;
}

void UpdateSequencer::DeviceWatcherThread() {
    const std::stop_token stop = stopSource_.get_token();
    while (watcherRunning != 0) {
        clock_.Sleep(watcherPause, stop);
        if (watcherRunning == 0) {
            break;
        }
        if (!stuapi_.IsDevicePresent(expectedDeviceDescription)) {
            updateState = UpdateState::NoDevice;
        } else {
            UpdateState absent = UpdateState::NoDevice;
            updateState.compare_exchange_strong(absent, UpdateState::DeviceReady);
        }
        clock_.Sleep(watcherPause, stop);
    }
}

void UpdateSequencer::StartLoadAndLaunch() {
    if (stopSource_.stop_requested()) {
        return;
    }
    if (loader_.joinable()) {
        loader_.join();
    }
    statusRecord_ = OperationContext{};
    statusRecord_.operation = OperationErase;
    fileInProgress_ = true;
    loader_ = std::thread(&UpdateSequencer::LoadAndLaunchThread, this);
}

void UpdateSequencer::LoadAndLaunchThread() {
    const int alternate = currentFile == slotFile[FwSlot] ? 0 : 1;
    const std::string path = PathInScanFolder(currentFile);
    if (!stuapi_.CheckFile(path)) {
        EndFailedLaunch(fileLoadingErrorMessage);
        return;
    }
    if (!stuapi_.LoadAndLaunch(path, alternate)) {
        EndFailedLaunch(fileMismatchMessage);
        return;
    }
    const std::stop_token stop = stopSource_.get_token();
    clock_.Sleep(launchSettleTime, stop);
    if (stop.stop_requested()) {
        fileInProgress_ = false;
        return;
    }
    // A device lost meanwhile stays NoDevice; the first poll then ends the run.
    SetStateUnlessNoDevice(UpdateState::Erasing);
    UpdateWindow& window = window_;
    window_.RunOnWindowThread([&window, stop] {
        if (!stop.stop_requested()) {
            window.StartTimer(TimerId::StatusPollTimer);
        }
    });
}

void UpdateSequencer::EndFailedLaunch(const char* message) {
    ShowMessageFromWorker(message);
    // Back to the start of a run, so that Update works again.
    currentSlot = 0;
    UpdateState between = UpdateState::SlotDone;
    updateState.compare_exchange_strong(between, UpdateState::DeviceReady);
    busy = 0;
    fileInProgress_ = false;
}

void UpdateSequencer::ShowMessageFromWorker(const char* message) {
    auto wait = std::make_shared<MessageWait>();
    UpdateWindow& window = window_;
    // The task refers to the window and shared state only, never to this
    // object, so it is harmless even after the sequencer is gone.
    window_.RunOnWindowThread([&window, wait, message, stop = stopSource_.get_token()] {
        if (!stop.stop_requested()) {
            window.ShowMessage(message);
        }
        wait->Close();
    });
    wait->WaitUntilClosed(stopSource_.get_token());
}
