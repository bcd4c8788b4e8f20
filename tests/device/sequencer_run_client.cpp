// The update sequencer with a headless stand-in for the main window, our
// device access and the real libusb, run by tavik-virtual-device in a folder
// holding an update set. It presses Update once the device is seen and waits
// for the run to end; with "replug" it expects the device to be lost during
// the run for longer than the run waits for it, and the run to end with the
// box that says so; it then waits for the device to return and runs again.
//
//   sequencer_run_client once|replug
// Exit status 0 when every found file was written, 1 otherwise.
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "update/update_sequencer.h"

namespace {

using namespace update;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct RowProgress {
    std::uint8_t percent = 0;
    std::uint32_t color = writeBarColor;
};

// Runs the window's thread as a loop on the main thread: queued tasks, and
// the ticks of the started timers every 100 ms. Message boxes close at once.
class HeadlessWindow final : public UpdateWindow {
public:
    void ShowProgress(int row, uint8_t percent, uint32_t colorBgr, const std::string&) override {
        RowProgress& shown = rows[static_cast<std::size_t>(row)];
        if (shown.percent != percent || shown.color != colorBgr) {
            shown = {percent, colorBgr};
            if (percent == 100) {
                std::printf("row %d: 100%% %s\n", row,
                            colorBgr == eraseBarColor ? "erased" : "written");
            }
        }
    }
    void ShowMessage(const Message& message) override {
        std::printf("message: %s (%s)\n", message.text.c_str(), message.detail.c_str());
        messages.push_back(message.text);
    }
    std::optional<std::string> ChooseModel(const std::vector<std::string>&) override {
        return std::nullopt;
    }
    void EnableUpdate(bool enabled) override { updateEnabled = enabled; }
    void StartTimer(TimerId timer) override { timers.insert(timer); }
    void StopTimer(TimerId timer) override { timers.erase(timer); }
    void SetModelLabel(const std::string&) override {}
    void SetRowRevision(int, const std::string&) override {}
    void SetRowImage(int, int) override {}
    void RunOnWindowThread(std::function<void()> task) override {
        const std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(task));
    }
    std::optional<std::filesystem::path> ChooseUpdateFolder(const std::filesystem::path&) override {
        return std::nullopt;
    }

    // Turns the loop until the condition holds or the time is up.
    bool runUntil(UpdateSequencer& sequencer, const std::function<bool()>& condition,
                  std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        auto nextTick = Clock::now() + 100ms;
        while (!condition()) {
            if (Clock::now() > deadline) {
                return false;
            }
            runQueued();
            if (Clock::now() >= nextTick) {
                nextTick += 100ms;
                const std::set<TimerId> ticking = timers;
                for (TimerId timer : ticking) {
                    if (timers.contains(timer)) {
                        sequencer.OnTimer(static_cast<int>(timer));
                    }
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::array<RowProgress, slotCount> rows{};
    std::vector<std::string> messages;
    std::set<TimerId> timers;
    bool updateEnabled = false;

private:
    void runQueued() {
        std::deque<std::function<void()>> tasks;
        {
            const std::lock_guard lock(queueMutex_);
            tasks.swap(queue_);
        }
        for (auto& task : tasks) {
            task();
        }
    }

    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
};

// The run's events, as they come, for the check's output.
class PrintedLog final : public RunLog {
public:
    void Record(const std::string& event) override {
        const std::lock_guard lock(mutex_);
        std::printf("log: %s\n", event.c_str());
    }

private:
    std::mutex mutex_;
};

bool allFoundFilesWritten(const UpdateSequencer& sequencer, const HeadlessWindow& window) {
    for (int slot = 0; slot < slotCount; ++slot) {
        const RowProgress& row = window.rows[static_cast<std::size_t>(slot)];
        const bool found = !sequencer.Snapshot().slotFile[static_cast<std::size_t>(slot)].empty();
        if (found && (row.percent != 100 || row.color != writeBarColor)) {
            return false;
        }
    }
    return true;
}

// Presses Update once the device is there, and waits for the run to end.
bool run(UpdateSequencer& sequencer, HeadlessWindow& window, bool expectLoss) {
    const bool ready = window.runUntil(
        sequencer,
        [&] {
            return window.updateEnabled && !window.timers.contains(TimerId::FileScanTimer) &&
                   sequencer.Snapshot().updateState == UpdateState::DeviceReady;
        },
        30s);
    if (!ready) {
        std::printf("the device was not seen\n");
        return false;
    }
    sequencer.OnUpdateCommand();
    if (!sequencer.Snapshot().busy) {
        std::printf("Update did not start a run\n");
        return false;
    }
    if (expectLoss) {
        const bool lost = window.runUntil(
            sequencer, [&] { return sequencer.Snapshot().updateState == UpdateState::NoDevice; },
            120s);
        std::printf(lost ? "device lost during the run\n" : "the device was never lost\n");
        // Not back in time, the run ends with the box that says what the
        // device now holds.
        const bool told =
            lost && window.runUntil(
                        sequencer,
                        [&] {
                            return !window.messages.empty() && window.messages.back().starts_with(
                                                                   "The device was lost during ");
                        },
                        30s);
        std::printf(told ? "the lost run was told\n" : "the lost run was not told\n");
        window.messages.clear();
        return told;
    }
    const bool ended = window.runUntil(
        sequencer,
        [&] {
            const SequencerSnapshot seen = sequencer.Snapshot();
            return !seen.busy && seen.updateState == UpdateState::DeviceReady &&
                   allFoundFilesWritten(sequencer, window);
        },
        300s);
    std::printf(ended ? "run complete\n" : "the run did not complete\n");
    return ended && window.messages.empty();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "once" && mode != "replug") {
        std::fprintf(stderr, "usage: sequencer_run_client once|replug\n");
        return 2;
    }
    HeadlessWindow window;
    StuapiDeviceAccess device(device::makeUsbDfuInterfaceSource());
    SteadySleepClock clock;
    PrintedLog log;
    UpdateSequencer sequencer(window, device, clock, log, ".");
    sequencer.Start();
    bool ok = true;
    if (mode == "replug") {
        ok = run(sequencer, window, true);
        // The rows fall back to 0 once the poll has seen the loss.
        ok = ok &&
             window.runUntil(
                 sequencer, [&] { return !window.timers.contains(TimerId::StatusPollTimer); }, 30s);
    }
    ok = ok && run(sequencer, window, false);
    sequencer.Stop();
    return ok ? 0 : 1;
}
