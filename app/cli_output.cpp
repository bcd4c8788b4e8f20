// The command line's three shapes of output. Names from outside (files,
// causes that quote them) are escaped in every shape, so that a name can
// neither forge a line nor drive the terminal.
#include "app/cli_output.h"

#include <cstdio>

#include "text/control_escapes.h"
#include "text/json_string.h"

namespace app {
namespace {

// Turns the engines' reports into text. The public calls take the lock, and those that report a
// run's state store it in the device's entry in lines_; the shape then decides whether an event is
// written or the lines are redrawn. On a terminal, progress only stores, so redraw has to be
// called from time to time for the percent and the time left to move. A dry run goes through
// comparing, compared for each file and ended, which prints the sums kept so far. The private
// methods expect the lock to be held and must not take it again.
std::string sizeText(double bytesPerSecond) {
    char text[32];
    // 491520 bytes per second gives "480 KiB/s", and 1258291 gives "1.2 MiB/s".
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    } else {
        std::snprintf(text, sizeof text, "%.0f KiB/s", bytesPerSecond / 1024.0);
    }
    return text;
}

std::string minutesText(double seconds) {
    // Adding a half before the cast rounds to the nearest second: 6.9 becomes "0:07", and 75.2
    // becomes "1:15".
    const auto whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Waiting and Done stand still, so terminalLine shows neither speed nor time left for them.
bool moving(update::Phase phase) {
    return phase == update::Phase::Erasing || phase == update::Phase::Writing ||
           phase == update::Phase::Checking;
}

// "about 12 s", "about 1 min 20 s".
std::string estimateText(std::chrono::milliseconds estimate) {
    // Rounded up, so that a short but real wait does not read as 0 s: 11001 ms gives 12 s, and
    // 80000 ms gives 80 s, worded as 1 min 20 s.
    const long long seconds = (estimate.count() + 999) / 1000;
    if (seconds < 60) {
        return "about " + std::to_string(seconds) + " s";
    }
    return "about " + std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

// Bytes per second over the time spent reading. There is none when nothing was read or no time was
// measured, which avoids dividing by zero and makes comparisonText leave the speed out.
std::optional<double> readSpeed(const update::FileComparison& comparison) {
    const double seconds = std::chrono::duration<double>(comparison.readTime).count();
    if (comparison.bytesRead == 0 || seconds <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(comparison.bytesRead) / seconds;
}

// "8 sectors: 5 matching, 2 blank, 1 differing; read at 1.2 MiB/s; an update
// would take about 12 s"
std::string comparisonText(const update::FileComparison& comparison) {
    std::string text = update::countsText(comparison);
    if (const std::optional<double> speed = readSpeed(comparison)) {
        text += "; read at " + sizeText(*speed);
    }
    return text + "; an update would take " + estimateText(comparison.estimate);
}

// Times are written as seconds with three decimals, an estimate of 12500 ms as 12.500. The keys
// stay the same even when nothing was read.
std::string comparisonJson(const update::FileComparison& comparison) {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "\"read_seconds\": %.3f, \"estimate_seconds\": %.3f",
                  std::chrono::duration<double>(comparison.readTime).count(),
                  std::chrono::duration<double>(comparison.estimate).count());
    return "{\"sectors\": " + std::to_string(comparison.sectors) +
           ", \"matching\": " + std::to_string(comparison.matching) +
           ", \"blank\": " + std::to_string(comparison.blank) +
           ", \"differing\": " + std::to_string(comparison.differing) +
           ", \"unknown\": " + std::to_string(comparison.unread) +
           ", \"reads_refused\": " + (comparison.readsRefused ? "true" : "false") +
           ", \"bytes_read\": " + std::to_string(comparison.bytesRead) + ", " + seconds + "}";
}

// The values are given by position, so their order must follow the fields of FileComparison.
// Counts, bytes and times add up; readsRefused is true as soon as either side's is.
update::FileComparison sumOf(const update::FileComparison& a, const update::FileComparison& b) {
    return {a.sectors + b.sectors,
            a.matching + b.matching,
            a.blank + b.blank,
            a.differing + b.differing,
            a.unread + b.unread,
            a.readsRefused || b.readsRefused,
            a.bytes + b.bytes,
            a.bytesRead + b.bytesRead,
            a.readTime + b.readTime,
            a.eraseEstimate + b.eraseEstimate,
            a.writeEstimate + b.writeEstimate,
            a.estimate + b.estimate};
}

}  // namespace

// These words also go into the JSON events, so changing one changes what a program reading them
// gets. A value outside the enumerators listed gives an empty string.
const char* phaseWord(update::Phase phase) {
    switch (phase) {
        case update::Phase::Waiting:
            return "waiting";
        case update::Phase::Erasing:
            return "erasing";
        case update::Phase::Writing:
            return "writing";
        case update::Phase::Checking:
            return "checking";
        case update::Phase::Done:
            return "written";
    }
    return "";
}

// ended keeps this word in the device's entry, and terminalLine compares against it to recognise a
// finished dry run, so the word for Compared must differ from the others.
const char* resultWord(update::RunResult result) {
    switch (result) {
        case update::RunResult::Written:
            return "written";
        case update::RunResult::WrittenUnchecked:
            return "written, not checked";
        case update::RunResult::Failed:
            return "failed";
        case update::RunResult::NoAccess:
            return "no access";
        case update::RunResult::DeviceLost:
            return "device lost";
        case update::RunResult::Stopped:
            return "stopped";
        case update::RunResult::Compared:
            return "compared";
    }
    return "";
}

// lines_ takes its size from devices_, not from the parameter, which has been moved from by then.
// This relies on devices_ being declared before lines_ in the class, since members are initialised
// in that order.
CliOutput::CliOutput(std::ostream& out, CliShape shape, std::vector<std::string> devices)
    : out_(out), shape_(shape), devices_(std::move(devices)), lines_(devices_.size()) {}

void CliOutput::progress(std::size_t device, const std::string& file, update::Phase phase,
                         std::uint8_t percent, std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    DeviceLine& line = lines_.at(device);
    // Both flags compare with the stored entry, so they come before it is overwritten. The integer
    // division finds a new ten: 49 to 50 goes from 4 to 5 and counts, 41 to 49 does not.
    const bool newPhase = line.file != file || line.phase != phase;
    const bool tenMore = percent / 10 != line.percent / 10;
    // Speed and time left are measured from here. Without the restart, time spent erasing would
    // count against the writing speed.
    if (newPhase) {
        line.phaseStart = Clock::now();
    }
    const bool changed = newPhase || percent != line.percent;
    line.file = file;
    line.phase = phase;
    line.percent = percent;
    line.bytes = bytes;
    // JSON gets an event when the file, phase or percent changes, but not when only the bytes do.
    // Plain lines are sparser: a new file or phase, or a new ten percent, and none while waiting.
    if (shape_ == CliShape::Json && changed) {
        printEvent(device, file, phaseWord(phase), percent, bytes, nullptr, {});
    } else if (shape_ == CliShape::Lines && (newPhase || tenMore) &&
               phase != update::Phase::Waiting) {
        printEvent(device, file, phaseWord(phase), percent, bytes, nullptr, {});
    }
}

void CliOutput::message(std::size_t device, const std::string& file, const std::string& text) {
    const std::lock_guard lock(mutex_);
    if (shape_ == CliShape::Terminal) {
        // Said once the run is over, with its result: a line among the
        // redrawn ones would be overwritten.
        return;
    }
    // The text travels as the cause, so a plain line reads "DEVICE: FILE message: TEXT".
    printEvent(device, file, "message", std::nullopt, 0, nullptr, text);
}

void CliOutput::ended(std::size_t device, const update::RunEnd& end) {
    const std::lock_guard lock(mutex_);
    DeviceLine& line = lines_.at(device);
    // Set before anything is drawn, since the redraw, also the one inside printComparison, reads
    // it to word how the run ended.
    line.end = resultWord(end.result);
    if (end.result == update::RunResult::Compared) {
        printComparison(device, nullptr, line.compared.value_or(update::FileComparison{}));
        return;
    }
    if (shape_ == CliShape::Terminal) {
        drawLocked();
        return;
    }
    printEvent(device, line.file, nullptr, std::nullopt, line.bytes, resultWord(end.result),
               end.cause);
}

void CliOutput::comparing(std::size_t device) {
    const std::lock_guard lock(mutex_);
    // Zero sums are not the same as none: having a value here is what makes terminalLine treat the
    // device as in a dry run. Sums from an earlier run are dropped.
    lines_.at(device).compared = update::FileComparison{};
    if (shape_ == CliShape::Terminal) {
        drawLocked();
    }
}

void CliOutput::compared(std::size_t device, const std::string& file,
                         const update::FileComparison& comparison) {
    const std::lock_guard lock(mutex_);
    DeviceLine& line = lines_.at(device);
    // The sums grow here, while the line printed next is about this file alone.
    line.compared = sumOf(line.compared.value_or(update::FileComparison{}), comparison);
    printComparison(device, &file, comparison);
}

// One file's comparison, or with no file the sums at the end of the run.
void CliOutput::printComparison(std::size_t device, const std::string* file,
                                const update::FileComparison& comparison) {
    // The keys and their order are those of printEvent, with the comparison added at the end. For
    // a file, the phase is "compared" and the result null; for the sums it is the other way round.
    if (shape_ == CliShape::Json) {
        out_ << "{\"device\": " << text::jsonString(devices_.at(device))
             << ", \"file\": " << (file ? text::jsonString(*file) : "null")
             << ", \"phase\": " << (file ? "\"compared\"" : "null")
             << ", \"percent\": null, \"bytes\": " << comparison.bytes
             << ", \"result\": " << (file ? "null" : "\"compared\"")
             << ", \"cause\": null, \"comparison\": " << comparisonJson(comparison) << "}\n"
             << std::flush;
        return;
    }
    const std::string text =
        text::escapeControls(devices_.at(device)) + ": " +
        (file ? text::escapeControls(*file) + " compared: " + comparisonText(comparison)
              : "dry run done, nothing erased or written: " + comparisonText(comparison) +
                    " in all");
    if (shape_ == CliShape::Terminal) {
        printAboveLocked(text);
        return;
    }
    out_ << text << "\n" << std::flush;
}

void CliOutput::redraw() {
    const std::lock_guard lock(mutex_);
    if (shape_ == CliShape::Terminal) {
        drawLocked();
    }
}

void CliOutput::printEvent(std::size_t device, const std::string& file, const char* phase,
                           std::optional<int> percent, std::uint64_t bytes, const char* result,
                           const std::string& cause) {
    if (shape_ == CliShape::Json) {
        out_ << "{\"device\": " << text::jsonString(devices_.at(device))
             << ", \"file\": " << (file.empty() ? "null" : text::jsonString(file))
             << ", \"phase\": " << (phase ? text::jsonString(phase) : "null")
             << ", \"percent\": " << (percent ? std::to_string(*percent) : "null")
             << ", \"bytes\": " << bytes
             << ", \"result\": " << (result ? text::jsonString(result) : "null")
             << ", \"cause\": " << (cause.empty() ? "null" : text::jsonString(cause)) << "}\n"
             << std::flush;
        return;
    }
    // Parts that are absent are left out of a plain line, where JSON writes null: "DEVICE: FILE
    // writing 50 %" for progress, "DEVICE: FILE update failed: CAUSE" at the end.
    std::string words = text::escapeControls(devices_.at(device)) + ":";
    if (!file.empty()) {
        words += " " + text::escapeControls(file);
    }
    if (phase) {
        words += std::string(" ") + phase;
    }
    if (percent) {
        words += " " + std::to_string(*percent) + " %";
    }
    if (result) {
        words += std::string(" update ") + result;
    }
    if (!cause.empty()) {
        words += ": " + text::escapeControls(cause);
    }
    out_ << words << "\n" << std::flush;
}

// "USB-BUS1-PORT1-IF0  ZORVELANT_K7_DB_0412.dfu  writing  42 %  480 KiB/s  0:07 left"
std::string CliOutput::terminalLine(const DeviceLine& line) const {
    // A dry run is worded by its state alone and returns early, as its comparisons do not set the
    // file, phase or percent used below.
    if (line.compared) {
        if (line.end.empty()) {
            return "comparing the files with the device";
        }
        if (line.end == resultWord(update::RunResult::Compared)) {
            return "dry run done: an update would take " + estimateText(line.compared->estimate) +
                   " in all";
        }
        return "dry run " + line.end;
    }
    std::string text = line.file.empty()
                           ? "waiting for the update to start"
                           : text::escapeControls(line.file) + "  " + phaseWord(line.phase) + "  " +
                                 std::to_string(line.percent) + " %";
    if (!line.end.empty()) {
        return text + "  update " + line.end;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - line.phaseStart).count();
    // The first moments give wild rates, so nothing is shown until half a second has passed. A
    // percent above zero also keeps the division below valid.
    if (moving(line.phase) && line.percent > 0 && seconds > 0.5) {
        // bytes is taken as the size of the whole, so the part done is its percentage.
        const double done = static_cast<double>(line.bytes) * line.percent / 100.0;
        if (line.bytes > 0) {
            text += "  " + sizeText(done / seconds);
        }
        // Assumes the rest goes at the pace so far: 42 % after 5 s leaves 5 x 58 / 42, about 6.9
        // s, shown as "0:07 left".
        text += "  " + minutesText(seconds * (100 - line.percent) / line.percent) + " left";
    }
    return text;
}

// Back up over the lines drawn before and draw each again, cleared to the
// end of the line.
void CliOutput::drawLocked() {
    // After a draw the cursor stands just below the last device line, and this sequence moves it
    // up by the number of devices to the start of the first. Other output to the terminal between
    // two draws would put the count off.
    if (drawn_) {
        out_ << "\x1b[" << lines_.size() << "F";
    }
    for (std::size_t device = 0; device < lines_.size(); ++device) {
        out_ << "\x1b[2K" << text::escapeControls(devices_[device]) << "  "
             << terminalLine(lines_[device]) << "\n";
    }
    out_ << std::flush;
    drawn_ = true;
}

void CliOutput::printAboveLocked(const std::string& text) {
    if (drawn_) {
        out_ << "\x1b[" << lines_.size() << "F";
    }
    out_ << "\x1b[2K" << text << "\n";
    // The text has taken the place of the first device line, so the block must start where the
    // cursor is now. Were drawn_ still true, drawLocked would move up again and overwrite the
    // text. With three devices the cursor goes up three lines and four are written, leaving the
    // block one line lower.
    drawn_ = false;
    drawLocked();
}

}  // namespace app
