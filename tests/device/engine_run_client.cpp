// The update engine on a thread loop of its own, with a headless face, our
// device access and the real libusb, run by tavik-virtual-device in a folder
// holding an update set. It presses Update once the files are shown and the
// device is seen, and waits for the run to end; with "replug" it expects the
// device to be lost during the run for longer than the run waits for it, and
// the run to end with the box that says so; it then waits for the device to
// return and runs again.
//
//   engine_run_client once|replug
// Exit status 0 when every found file was written, 1 otherwise.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "device/stuapi_device_access.h"
#include "device/usb_dfu_interface_source.h"
#include "update/thread_loop.h"
#include "update/update_engine.h"

namespace {

using namespace update;
using namespace std::chrono_literals;

// Called on the engine's thread; the main thread waits for what it records.
// Boxes close at once.
class HeadlessFace final : public EngineFace {
public:
    void ShowFiles(const std::array<FileRow, slotCount>& rows, const EngineText&) override {
        change([&] {
            for (int slot = 0; slot < slotCount; ++slot) {
                found[slot] = rows[slot].found;
            }
            filesShown = true;
        });
    }
    void ShowProgress(int slot, Phase phase, uint8_t percent, std::uint64_t) override {
        change([&] {
            if (percent == 100 && (phase == Phase::Erasing || phase == Phase::Done) &&
                (phase != shown[slot] || shownPercent[slot] != percent)) {
                std::printf("row %d: 100%% %s\n", slot,
                            phase == Phase::Erasing ? "erased" : "written");
            }
            shown[slot] = phase;
            shownPercent[slot] = percent;
        });
    }
    void ShowDeviceReady(bool ready) override {
        change([&] { deviceReady = ready; });
    }
    void RunStarted(const std::array<std::string, slotCount>&) override {
        change([&] { ++runsStarted; });
    }
    void RunEnded(const RunEnd& end) override {
        change([&] { ends.push_back(end); });
    }
    void Tell(const Message& message) override {
        std::printf("message: %s (%s)\n", message.text.English().c_str(),
                    message.detail.English().c_str());
        change([&] { messages.push_back(message.text.English()); });
    }
    void AskModel(const std::vector<std::string>&) override {}
    void AskFolder(const Message& why, const std::filesystem::path&) override { Tell(why); }

    // Waits until the condition, read under the face's lock, holds; false
    // when the time is up.
    bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, condition);
    }

    // Reads under the face's lock.
    template <typename Read>
    auto locked(Read read) {
        std::lock_guard lock(mutex_);
        return read();
    }

    std::array<bool, slotCount> found{};
    std::array<Phase, slotCount> shown{};
    std::array<int, slotCount> shownPercent{};
    bool filesShown = false;
    bool deviceReady = false;
    int runsStarted = 0;
    std::vector<RunEnd> ends;
    std::vector<std::string> messages;

private:
    template <typename Change>
    void change(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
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

// Presses Update once the device is there, and waits for the run to end.
bool run(UpdateEngine& engine, ThreadLoop& loop, HeadlessFace& face, bool expectLoss) {
    if (!face.waitFor([&] { return face.filesShown && face.deviceReady; }, 30s)) {
        std::printf("the device was not seen\n");
        return false;
    }
    const int endsBefore = face.locked([&] { return static_cast<int>(face.ends.size()); });
    loop.Post([&] { engine.PressUpdate(); });
    const bool ended = face.waitFor([&] { return static_cast<int>(face.ends.size()) > endsBefore; },
                                    expectLoss ? 150s : 300s);
    if (!ended) {
        std::printf("the run did not end\n");
        return false;
    }
    const RunEnd end = face.locked([&] { return face.ends.back(); });
    if (expectLoss) {
        // Not back in time, the run ends with the box that says what the
        // device now holds; the engine tells it just after the end, on its
        // own thread.
        const bool told =
            end.result == RunResult::DeviceLost &&
            face.waitFor(
                [&] {
                    return !face.messages.empty() &&
                           face.messages.back().starts_with("The device was lost during ");
                },
                10s);
        std::printf(told ? "the lost run was told\n" : "the lost run was not told\n");
        face.locked([&] {
            face.messages.clear();
            return 0;
        });
        return told;
    }
    const bool written = face.locked([&] {
        for (int slot = 0; slot < slotCount; ++slot) {
            if (face.found[slot] && face.shown[slot] != Phase::Done) {
                return false;
            }
        }
        return face.messages.empty();
    });
    std::printf(end.result == RunResult::Written && written ? "run complete\n"
                                                            : "the run did not complete\n");
    return end.result == RunResult::Written && written;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "once" && mode != "replug") {
        std::fprintf(stderr, "usage: engine_run_client once|replug\n");
        return 2;
    }
    HeadlessFace face;
    StuapiDeviceAccess device(device::makeUsbDfuInterfaceSource());
    SteadySleepClock clock;
    PrintedLog log;
    ThreadLoop loop;
    UpdateEngine engine(face, loop, device, clock, log, ".");
    loop.Post([&] { engine.Start(); });
    bool ok = true;
    if (mode == "replug") {
        ok = run(engine, loop, face, true);
    }
    ok = ok && run(engine, loop, face, false);
    // Stopped on its own thread, like every other step of the engine.
    std::promise<void> stopped;
    loop.Post([&] {
        engine.Stop();
        stopped.set_value();
    });
    stopped.get_future().wait();
    return ok ? 0 : 1;
}
