/*
 * The update sequencer: watches for the DFU device and drives an update run,
 * one update file after the other, from the Update command to the last file.
 * The main window owns one, forwards its Update command and timer ticks to
 * it, and implements UpdateWindow for it; device access goes through
 * DeviceAccess and every pause through SequencerClock.
 *
 * Threads: the window's thread calls every public operation. The device
 * watcher runs from Start() until Stop(); one load-and-launch thread runs per
 * file, at most one at a time. Stop() (also run by the destructor) ends and
 * joins both.
 */
#ifndef UPDATE_UPDATE_SEQUENCER_H
#define UPDATE_UPDATE_SEQUENCER_H

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>

#include "dfuse/dfuse.h"
#include "update/device_access.h"
#include "update/sequencer_clock.h"
#include "update/update_state.h"
#include "update/update_window.h"

inline constexpr const char* expectedDeviceDescription = "STM Device in DFU Mode";

inline constexpr const char* selectFileMessage = "Select the file to update...";
inline constexpr const char* connectCableMessage = "Please connect the cable!!";
inline constexpr const char* fileLoadingErrorMessage = "DFU File Loading Error!!";
inline constexpr const char* fileMismatchMessage =
    "DFU File is not match!! Please, Check file type";

class UpdateSequencer {
public:
    UpdateSequencer(UpdateWindow& window, DeviceAccess& stuapi, SequencerClock& clock);
    ~UpdateSequencer();
    UpdateSequencer(const UpdateSequencer&) = delete;
    UpdateSequencer& operator=(const UpdateSequencer&) = delete;

    // Called from the window's initialisation: resets the fields, starts the
    // state-mirror and file-scan timers and the device watcher.
    void Start();

    // Stops the watcher, wakes a worker waiting for its message box, and joins
    // both threads. Afterwards no thread is started any more.
    void Stop();

    void OnUpdateCommand();
    void OnTimer(int timerId);

    void ChooseNextSlot();
    void AbandonRun();
    void PollStatus();
    void MirrorState();
    void ScanUpdateFiles();
    void ResetProgressRows();

    // The folder the file scan searches, "." (the working folder) until set.
    // The window's thread sets it before the scan, or while no run is in
    // progress.
    void SetScanFolder(std::filesystem::path folder);

    // Blocks until the current load-and-launch thread has ended. Tasks it
    // queues on the window must be able to run meanwhile.
    void WaitForLoadAndLaunch();

    // The sequencer's state. updateState is written by all three threads,
    // busy by the window's thread and the load-and-launch thread,
    // watcherRunning read by the watcher. The rest belongs to the window's
    // thread; a load-and-launch thread reads currentFile and slotFile, which
    // are not changed while it runs.
    std::atomic<UpdateState> updateState{UpdateState::NoDevice};
    UpdateState shownState = UpdateState::NoDevice;
    std::atomic<int32_t> busy{0};
    int32_t currentSlot = 0;
    std::string currentFile;
    std::array<std::string, slotCount> slotFile;
    uint8_t lastPercent = 0;
    int32_t stallTicks = 0;
    std::atomic<int32_t> watcherRunning{0};

private:
    void DeviceWatcherThread();
    void LoadAndLaunchThread();

    void OfferFolderChoice();
    std::string PathInScanFolder(const std::string& name) const;

    void StartLoadAndLaunch();
    void EndFailedLaunch(const char* message);
    void ShowMessageFromWorker(const char* message);
    bool SetStateUnlessNoDevice(UpdateState state);
    void StopStatusPoll();

    DfuImageHandle StopRunningOperation();
    void DropUpgradeImage(DfuImageHandle alreadyDestroyed);
    void EndRunOnDeviceLoss();
    void StartWrite();
    void FinishSlot();
    void RestartRun(DfuImageHandle alreadyDestroyed);

    UpdateWindow& window_;
    DeviceAccess& stuapi_;
    SequencerClock& clock_;

    // Where slotFile's names are; a load-and-launch thread reads it, so it
    // changes only while no run is in progress.
    std::filesystem::path scanFolder_{"."};

    std::stop_source stopSource_;
    std::thread watcher_;
    std::thread loader_;
    // From the start of a file's load-and-launch thread until that thread has
    // failed, or until the status poll has ended the file's operation. The
    // state mirror may clear busy before the poll notices a lost device; this
    // keeps Update from starting a second run beside the first meanwhile.
    std::atomic<bool> fileInProgress_{false};

    // The status poll's record of the running operation, kept from tick to
    // tick so that a failed query can stand on the last good report.
    OperationContext statusRecord_{};
};

#endif
