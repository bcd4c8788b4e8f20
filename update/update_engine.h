// The update engine: watches for the DFU device and drives an update run,
// one update file after the other, from the Update command to the last file,
// for one device; or a dry run, which compares each file with the device
// and changes nothing. Its face (the window, or the command line) shows what
// it tells through EngineFace; device access goes through DeviceAccess,
// every pause through EngineClock, and every event of a run to the RunLog.
//
// One thread owns the engine: the thread of its EngineLoop, on which every
// public operation is called, except CheckDevicePresence and RequestStop.
// The run is one state machine on that thread. Its state changes only in
// handle(), one switch over the events below; the two worker threads only
// post their results to it:
//
//   state          event             what follows
//   Idle           Update, dry run   no file: AskFolder, ChoosingFolder;
//                                    no device: Tell; several models:
//                                    AskModel, ChoosingModel; else Loading
//                                    (a dry run: Comparing)
//   ChoosingModel  model answered    Loading (Comparing), or Idle when none
//                                    was chosen
//   ChoosingFolder folder answered   the folder is scanned; Idle
//   Loading        launched          the erase runs; a failure ends the run
//                                    (Idle), restarts it, or waits for the
//                                    device (DeviceAway)
//   Loading        settled           Erasing: the poll begins
//   Erasing        tick              at 100 the write starts: Writing
//   Writing        tick              at 100 the next file: Loading, or the
//                                    run ends: Idle
//   Erasing,       tick              no progress for the stall limit, or the
//   Writing                          operation failed: the run restarts
//                                    from its first file (Loading), or ends
//                                    after too many failures (Idle)
//   Loading,       device lost       Erasing and Writing: DeviceAway at once;
//   Erasing,                         Loading: when its launch comes back
//   Writing
//   DeviceAway     device back       the run restarts from its first file
//   DeviceAway     tick              not back in time: the run ends (Idle)
//   Comparing      file compared     the face is shown what its update
//                                    would change and take
//   Comparing      comparison ended  every file compared, or the failure
//                                    that ended it: the run ends (Idle)
//   any run state  stop              the operation is stopped; Idle
//
// A run first holds the device for this program alone and checks every file
// of its set against the device's memory, before anything is erased; it lets
// go of the device when it ends, however it ends. A dry run does the same,
// then reads each file's sectors and compares them with the file, erasing and
// writing nothing; it neither restarts nor waits for a device lost.
//
// Stopping the engine: RequestStop() only asks the threads to stop and
// returns at once (closing the window uses it); StopWithin(limit) waits for
// them at most limit and tells whether none runs any more; Stop() waits
// however long it takes, and the destructor runs it. A thread stuck in the
// file system (a file check on a stalled network share) cannot be cut short;
// while one runs, the engine and everything it uses must stay alive. Once no
// thread runs, StopWithin and Stop also stop a file's operation that is still
// running. Tasks the threads posted check, before they act, whether the
// engine was stopped, so none reaches into an engine that is gone.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "update/device_access.h"
#include "update/engine_face.h"
#include "update/engine_loop.h"
#include "update/engine_text.h"
#include "update/restart_limit.h"
#include "update/run_log.h"
#include "update/engine_clock.h"
#include "update/update_file_choice.h"
#include "update/update_slots.h"
#include "update/worker_thread.h"

namespace update {

enum class RunState {
    Idle,            // no run; Update starts one while the device is there
    ChoosingModel,   // Update asked which model's files to write
    ChoosingFolder,  // Update found no file and offered a folder to search
    Loading,         // the device is held, the set checked and the erase launched
    Erasing,
    Writing,     // the write, and its reading back
    DeviceAway,  // the device went away during the run and is waited for
    Comparing,   // a dry run: the device held, the set checked, the files compared
};

class UpdateEngine {
public:
    // updateFolder is where the file scan looks for the update files.
    UpdateEngine(EngineFace& face, EngineLoop& loop, DeviceAccess& stuapi, EngineClock& clock,
                 RunLog& log, std::filesystem::path updateFolder);
    ~UpdateEngine();
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // Posts the scan of the update folder and starts the device watcher.
    void Start();

    // The Update button, and the answers to the engine's questions.
    void PressUpdate();
    // As Update, with a dry run instead of an update (the command line's
    // --dry-run).
    void PressDryRun();
    void AnswerModel(std::optional<std::string> model);
    void AnswerFolder(std::optional<std::filesystem::path> folder);

    // Every poll tick while ticks are on.
    void Tick();

    // Makes folder the update folder and scans it as at start-up, unless a
    // run is in progress; whether it did.
    bool ScanFolder(std::filesystem::path folder);

    // Stops the running operation and ends the run, with why for the log:
    // "SIGTERM received" and the like. Nothing happens outside a run.
    void StopRun(const std::string& why);

    // One check of the device watcher, which makes one every 200 ms; from
    // any thread. Tests call it in the watcher's place.
    void CheckDevicePresence();

    // A run has erased and is still going: stopping now leaves the device
    // part way through the update.
    bool UpdateInProgress() const;
    // Where the run is, for the log and the boxes: "the write of
    // ZORVELANT_K7_DB_0412.dfu at 40 %", or "the loading of ..." before its
    // erase has begun.
    EngineText StepInProgress() const;

    // RequestStop from any thread.
    void RequestStop();
    bool StopWithin(std::chrono::milliseconds limit);
    void Stop();

    // Blocks until the current load-and-launch thread has ended. Tasks it
    // posts must be able to run meanwhile.
    void WaitForLoadAndLaunch();

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Why an attempt at the current file ended short of its end.
    struct AttemptFailure {
        RunStep step = RunStep::Load;
        EngineText cause;
    };

    // A file the run writes, as the load-and-launch thread is handed it.
    struct FileToFlash {
        std::string path;
        std::string name;
        int alternateSetting = 0;
        int32_t slot = 0;
    };

    // A worker thread's step that failed: where, and the file it belongs to.
    struct StepFailure {
        DeviceFailure failure;
        EngineText where;  // "the check of the update files", ...
        std::string file;
    };

    // The events of the state machine.
    struct UpdatePressed {
        bool dryRun = false;
    };
    struct ModelAnswered {
        std::optional<std::string> model;
    };
    struct FolderAnswered {
        std::optional<std::filesystem::path> folder;
    };
    struct DeviceChecked {
        bool present = false;
    };
    struct Launched {
        std::uint64_t attempt = 0;             // which launch this is the result of
        std::optional<DeviceFailure> failure;  // none: the erase runs
        EngineText where;                      // "the check of the update files", ...
        std::string file;                      // the file a failure belongs to
        TimePoint at;
    };
    // The launched erase has had its moment to get going: polling begins.
    struct Settled {
        std::uint64_t attempt = 0;
    };
    struct Ticked {};
    struct StopAsked {
        std::string why;
    };
    // A dry run's comparison of the slot's file is done.
    struct FileCompared {
        std::uint64_t attempt = 0;
        int32_t slot = 0;
        FileComparison comparison;
    };
    // The dry run's thread is done: every file compared, or what failed.
    struct ComparisonEnded {
        std::uint64_t attempt = 0;
        std::optional<StepFailure> failure;
    };
    using Event = std::variant<UpdatePressed, ModelAnswered, FolderAnswered, DeviceChecked,
                               Launched, Settled, Ticked, StopAsked, FileCompared, ComparisonEnded>;

    // Everything one run knows; a new run starts from a fresh one.
    struct Run {
        bool dryRun = false;
        std::array<std::string, slotCount> files;
        int32_t slot = 0;
        std::string file;
        std::uint64_t attempt = 0;
        // The set was checked against the device: an erase has been launched
        // since the run began. Until then, each attempt checks it again.
        bool setChecked = false;
        // An erase of this run was launched: from then on the device holds a
        // partial update until the run ends well.
        bool erased = false;
        RunPoint reached;
        TimePoint start;
        TimePoint stepStart;
        uint8_t lastPercent = 0;
        int32_t stallTicks = 0;
        // The last status report, kept from tick to tick so that a failed
        // query can stand on it.
        OperationStatus lastReport;
        RestartLimit restarts;
        // The counted failure that got furthest, and its file: the one a run
        // that keeps failing is stopped for.
        AttemptFailure furthest;
        std::string furthestFile;
        // Where the last failed attempt was, from its restart until the next
        // erase is launched.
        std::optional<EngineText> restartedFrom;
        // While the device is away: where the run was when it went, and for
        // how many ticks it has been waited for.
        EngineText lostDuring;
        int32_t lostTicks = 0;
        std::vector<std::string> unchecked;
        // A dry run: what an update of the files compared so far would take.
        std::chrono::milliseconds estimate{0};
    };

    void handle(const Event& event);
    void enter(RunState state);
    // Posts event to the engine's thread, where it is dropped once the engine
    // was stopped.
    void post(Event event);

    // The steps.
    void OnUpdateCommand(bool dryRun);
    void ScanUpdateFiles();
    void MirrorState(bool present);
    void chooseModel(const std::optional<std::string>& model);
    void startRun();
    void ChooseNextSlot();
    void startLoadAndLaunch();
    void launched(const Launched& result);
    void settled();
    void finishFailedLaunch(const Launched& result);
    void PollStatus();
    void startWrite();
    void finishSlot();
    void AbandonRun(const AttemptFailure& failure);
    void deviceLostDuringRun(const EngineText& where);
    void waitForLostDevice();
    void endRunOnDeviceLoss();
    void endWrittenRun();
    void endStoppedRun(const AttemptFailure& failure);
    void endRefusedRun(const DeviceFailure& failure, const EngineText& where,
                       const std::string& file);
    void endRun(RunResult result, const std::string& cause,
                const std::optional<Message>& box = std::nullopt);
    void stopRun(const std::string& why);

    // The dry run's steps (dry_run.cpp).
    void startComparison();
    void showComparison(const FileCompared& compared);
    void comparisonEnded(const ComparisonEnded& end);

    void DeviceWatcherThread(std::stop_token stop);
    void LoadAndLaunchThread(std::stop_token stop, std::uint64_t attempt, FileToFlash file,
                             std::vector<FileToFlash> setToCheck);
    void ComparisonThread(std::stop_token stop, std::uint64_t attempt,
                          std::vector<FileToFlash> files);
    // Holds the device and checks every file of setToCheck, on a worker
    // thread: what failed, else none (also when stop cut it short). A failed
    // hold is put down to holdWhere and holdFile.
    std::optional<StepFailure> holdAndCheck(const std::stop_token& stop,
                                            const std::vector<FileToFlash>& setToCheck,
                                            const EngineText& holdWhere,
                                            const std::string& holdFile);

    void showFiles(const std::array<std::string, slotCount>& files, const EngineText& model,
                   bool withRevisions);
    void ResetProgressRows();
    FileToFlash fileToFlash(int32_t slot) const;
    bool inRun() const;
    // "update run", or "dry run", as the log names the run.
    std::string runWords() const;
    void record(const std::string& event);

    EngineFace& face_;
    EngineLoop& loop_;
    DeviceAccess& stuapi_;
    EngineClock& clock_;
    RunLog& log_;
    std::filesystem::path updateFolder_;

    RunState state_ = RunState::Idle;
    // Whether the Update pressed last asked for a dry run; the run it starts
    // takes it, after a question if need be.
    bool dryRunPressed_ = false;
    // What the watcher last found, as posted to this thread.
    bool devicePresent_ = false;
    Run run_;
    std::uint64_t attempts_ = 0;

    // What the last scan found, and the files taken for the run (those of the
    // one model, or of the model chosen).
    FolderScan folderScan_;
    std::array<std::string, slotCount> slotFile;

    // Whether the watcher's last check found the device; its thread only.
    bool deviceSeen_ = false;

    // Stops the engine and both threads, which obey its tokens.
    std::stop_source stopSource_;
    // A dry run's comparison thread obeys a source of its own, so that the
    // run can be stopped alone; the engine's stop reaches it through the
    // callback.
    struct StopComparison {
        std::stop_source source;
        void operator()() { source.request_stop(); }
    };
    std::stop_source comparisonStop_;
    std::optional<std::stop_callback<StopComparison>> comparisonFollowsEngine_;
    WorkerThread watcher_;
    WorkerThread loader_;
};

}  // namespace update
