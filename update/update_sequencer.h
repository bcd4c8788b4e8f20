// The update sequencer: watches for the DFU device and drives an update run,
// one update file after the other, from the Update command to the last file.
// The main window owns one, forwards its Update command and timer ticks to
// it, and implements UpdateWindow for it; device access goes through
// DeviceAccess and every pause through SequencerClock.
//
// Threads and who owns what:
// - The window's thread calls every public operation except
//   CheckDevicePresence, and alone reads and writes every field but two.
// - The device watcher runs from Start() until it is stopped and writes
//   updateState (NoDevice, or DeviceReady in place of NoDevice); it reads
//   watcherRunning.
// - One load-and-launch thread runs per file, at most one at a time. It is
//   given the file and its alternate setting when it starts, and writes only
//   updateState (Erasing, unless the device is gone) and eraseLaunched_
//   (once its erase runs). Everything else it has
//   to do (start the status poll; after a failure, show the box and return
//   the run to its start) it queues to the window's thread.
// Stopping: both threads are asked to stop through their tokens, which cuts
// their pauses short, and through stopSource_, which turns the tasks they
// queued into no-ops. A thread stuck in the file system (a file check on a
// stalled network share or a named pipe) cannot be cut short, so there are
// three ways to stop:
// - RequestStop() only asks, and returns at once. Closing the window uses it.
// - StopWithin(limit) asks, then waits for the threads at most limit in all
//   and joins those that ended; it tells whether none runs any more. When
//   one still runs, it still uses the sequencer, the window and the device
//   access: the caller must keep them alive (Stop() waits for it), or end the
//   process without destroying them.
// - Stop() asks and joins, however long that takes. The destructor runs it,
//   so no thread outlives the sequencer.
// Once no thread runs any more, StopWithin and Stop also stop a file's
// operation that is still running.
//
// A run first holds the device for this program alone and checks every file
// of its set against the device's memory, before anything is erased; it lets
// go of the device when it ends, however it ends. A failed attempt at a file
// (a stall, an operation the device side reports failed, a write that cannot
// start, a device that fails the load) restarts the run from its first file
// until RestartLimit ends it with a box. A device that goes away during a run
// is waited for over a few of the watcher's checks: back, the run starts
// again; not back, the run ends with a box that says what the device now
// holds. Every event of a run goes to the RunLog, each file's write with how
// much of it was proven in place.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "update/device_access.h"
#include "update/restart_limit.h"
#include "update/run_log.h"
#include "update/run_messages.h"
#include "update/sequencer_clock.h"
#include "update/update_file_choice.h"
#include "update/update_state.h"
#include "update/update_window.h"
#include "update/worker_thread.h"

namespace update {

inline constexpr const char* expectedDeviceDescription = "STM Device in DFU Mode";

// The sequencer's fields at one moment, for tests and tools to read.
struct SequencerSnapshot {
    UpdateState updateState;
    UpdateState shownState;
    bool busy;
    int32_t currentSlot;
    std::string currentFile;
    std::array<std::string, slotCount> slotFile;
    uint8_t lastPercent;
    int32_t stallTicks;
    bool watcherRunning;
    int failuresInARow;  // failed attempts since the run last got further
};

class UpdateSequencer {
public:
    // updateFolder is where the file scan looks for the update files.
    UpdateSequencer(UpdateWindow& window, DeviceAccess& stuapi, SequencerClock& clock, RunLog& log,
                    std::filesystem::path updateFolder);
    ~UpdateSequencer();
    UpdateSequencer(const UpdateSequencer&) = delete;
    UpdateSequencer& operator=(const UpdateSequencer&) = delete;

    // Called from the window's initialisation: starts the state-mirror and
    // file-scan timers and the device watcher.
    void Start();

    // Stops the watcher and a load-and-launch thread and joins them, then
    // stops a file's operation that is still running. Afterwards no thread
    // is started and no queued task acts any more.
    void Stop();

    // A run has erased and is still going: stopping now leaves the device
    // part way through the update.
    bool UpdateInProgress() const;
    // Where the run is, for the log and the boxes: "the write of
    // ZORVELANT_K7_DB_0412.dfu at 40 %", or "the loading of ..." before its
    // erase has begun.
    std::string StepInProgress() const;

    // Asks both threads to stop and returns at once; afterwards no thread is
    // started and no queued task acts any more.
    void RequestStop();

    // RequestStop, then waits at most limit for both threads to end; whether
    // none runs any more.
    bool StopWithin(std::chrono::milliseconds limit);

    void OnUpdateCommand();
    void OnTimer(int timerId);

    // The bodies of the three timers.
    void PollStatus();
    void MirrorState();
    void ScanUpdateFiles();

    // Makes folder the update folder and scans it as at start-up; what an
    // earlier scan found there and no longer is, is forgotten. Called on the
    // window's thread while no run is in progress.
    void ScanFolder(std::filesystem::path folder);

    // One check of the device watcher, which makes one every 200 ms. Tests
    // call it in the watcher's place to attach or lose the device.
    void CheckDevicePresence();

    SequencerSnapshot Snapshot() const;

    // Blocks until the current load-and-launch thread has ended. Tasks it
    // queues on the window must be able to run meanwhile.
    void WaitForLoadAndLaunch();

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Why an attempt at the current file ended short of its end.
    struct AttemptFailure {
        RunStep step;
        std::string cause;
    };

    // A file the run writes, as the load-and-launch thread is handed it.
    struct FileToFlash {
        std::string path;
        int alternateSetting;
    };

    void ChooseNextSlot();
    void AbandonRun(const AttemptFailure& failure);
    void ResetProgressRows();
    void OfferFolderChoice();

    void DeviceWatcherThread(std::stop_token stop);
    // Holds the device, checks the files of setToCheck (the whole set, at
    // the start of a run) and launches the erase of file.
    void LoadAndLaunchThread(std::stop_token stop, FileToFlash file,
                             std::vector<FileToFlash> setToCheck);

    bool chooseModel();
    void showFiles(const std::array<std::string, slotCount>& files, const std::string& model,
                   bool withRevisions);
    FileToFlash fileToFlash(int32_t slot) const;
    void startLoadAndLaunch();
    // where: the step the failure came in, "the loading of FILE" and the like.
    void endFailedLaunch(DeviceFailure failure, std::string where);
    void finishFailedLaunch(const DeviceFailure& failure, const std::string& where);
    void endRunAtTheStart();
    void stopFileOperation();
    void endStoppedRun(const AttemptFailure& failure);
    bool setStateUnlessNoDevice(UpdateState state);
    void stopStatusPoll();
    void deviceLostDuringRun(const std::string& where);
    void waitForLostDevice();
    void endRunOnDeviceLoss();
    void startWrite();
    void finishSlot();
    void endWrittenRun();
    void record(const std::string& event);

    UpdateWindow& window_;
    DeviceAccess& stuapi_;
    SequencerClock& clock_;
    RunLog& log_;
    std::filesystem::path updateFolder_;

    std::atomic<UpdateState> updateState{UpdateState::NoDevice};
    UpdateState shownState = UpdateState::NoDevice;
    bool busy = false;
    int32_t currentSlot = 0;
    std::string currentFile;
    std::array<std::string, slotCount> slotFile;
    // What the last scan found: the files of each model.
    FolderScan folderScan_;
    // Which rows show a file.
    std::array<bool, slotCount> rowShowsFile_{};
    uint8_t lastPercent = 0;
    int32_t stallTicks = 0;
    std::atomic<bool> watcherRunning{false};

    // From the start of a file's load-and-launch thread until its failure
    // has been handled, or until the status poll has ended the file's
    // operation. The state mirror may clear busy before the poll notices a
    // lost device; this keeps Update from starting a second run beside the
    // first meanwhile.
    bool fileInProgress_ = false;

    // An erase of this run has been launched: from then on, until the run
    // ends, stopping leaves the device part way through the update. Before
    // it (the first file's check, perhaps held up in the file system), the
    // device is as it was.
    std::atomic<bool> eraseLaunched_{false};

    // The status poll's last report, kept from tick to tick so that a failed
    // query can stand on it.
    OperationStatus lastReport_;

    // While the device is away during a run: where the run was when it went
    // ("the write of FILE at 40 %"), and how many poll ticks it has been
    // waited for.
    std::optional<std::string> lostDuring_;
    int32_t lostTicks_ = 0;

    // The files of this run written but not wholly checked.
    std::vector<std::string> uncheckedFiles_;
    // Every file of this run's set has been checked against the device: an
    // erase has been launched since the run began. Until then, each attempt
    // checks the set again.
    bool setChecked_ = false;
    // Where the last failed attempt was, from its restart until the next
    // erase is launched.
    std::optional<std::string> restartedFrom_;

    // How far the current file got, and when its run, and the step it is
    // in, began: for the restart limit and the log.
    RunPoint reached_;
    TimePoint runStart_;
    TimePoint stepStart_;
    RestartLimit restartLimit_;
    // The counted failure that got furthest, and its file: the one a run
    // that keeps failing is stopped for, though later ones got less far.
    AttemptFailure furthestFailure_{};
    std::string furthestFile_;

    // Whether the watcher's last check found the device; its thread only.
    bool deviceSeen_ = false;

    // Asked to stop by RequestStop(); tasks queued to the window's thread
    // check it before they act, since they may run after the sequencer is
    // gone.
    std::stop_source stopSource_;
    WorkerThread watcher_;
    WorkerThread loader_;
};

}  // namespace update
