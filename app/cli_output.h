// What the command line prints while devices are updated, in one of three
// shapes: on a terminal, one line per device redrawn in place (file, phase,
// percent, speed, time left); otherwise one plain line per event; with
// --json, one JSON object per line and event. A dry run's comparisons are
// lines that stay, on a terminal above the redrawn ones. Every device's
// engine reports here from its own thread; a lock keeps lines whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "update/engine_face.h"
#include "update/file_comparison.h"

namespace app {

enum class CliShape { Terminal, Lines, Json };

// "erasing", "writing", "checking", "written", "waiting".
const char* phaseWord(update::Phase phase);
// "written", "written, not checked", "failed", "no access", "device lost",
// "stopped", "compared".
const char* resultWord(update::RunResult result);

class CliOutput {
public:
    using Clock = std::chrono::steady_clock;

    // out gets the lines; devices are the USB paths, one line each on a
    // terminal.
    CliOutput(std::ostream& out, CliShape shape, std::vector<std::string> devices);

    void progress(std::size_t device, const std::string& file, update::Phase phase,
                  std::uint8_t percent, std::uint64_t bytes);
    // Something a person must read: a box's words.
    void message(std::size_t device, const std::string& file, const std::string& text);
    void ended(std::size_t device, const update::RunEnd& end);
    // A dry run (--dry-run) has begun comparing the device's files.
    void comparing(std::size_t device);
    // What the dry run found of one file; the end of the run tells the sums.
    void compared(std::size_t device, const std::string& file,
                  const update::FileComparison& comparison);

    // On a terminal, draws every device's line again; elsewhere nothing.
    void redraw();

private:
    struct DeviceLine {
        std::string file;
        update::Phase phase = update::Phase::Waiting;
        std::uint8_t percent = 0;
        std::uint64_t bytes = 0;
        Clock::time_point phaseStart;
        std::string end;  // once the run has ended
        // A dry run: the sums of what was compared so far.
        std::optional<update::FileComparison> compared;
    };

    void printEvent(std::size_t device, const std::string& file, const char* phase,
                    std::optional<int> percent, std::uint64_t bytes, const char* result,
                    const std::string& cause);
    void printComparison(std::size_t device, const std::string* file,
                         const update::FileComparison& comparison);
    std::string terminalLine(const DeviceLine& line) const;
    void drawLocked();
    // A line that stays, above the device lines, which are drawn again below it.
    void printAboveLocked(const std::string& text);

    std::mutex mutex_;
    std::ostream& out_;
    const CliShape shape_;
    const std::vector<std::string> devices_;
    std::vector<DeviceLine> lines_;
    bool drawn_ = false;
};

}  // namespace app
