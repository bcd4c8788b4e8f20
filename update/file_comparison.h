// What a dry run found of one update file: how many of the sectors its image
// touches in its memory of the device already hold what the update puts
// there, are blank or hold other data, how fast the device read, and how
// long the file's update would take.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace update {

struct FileComparison {
    std::uint32_t sectors = 0;    // the sectors the file's image touches
    std::uint32_t matching = 0;   // hold what the update puts there: left alone
    std::uint32_t blank = 0;      // blank: written without an erase
    std::uint32_t differing = 0;  // hold other data: erased and written
    std::uint32_t unread = 0;     // the device did not read them: erased and written
    // The device refused to read its memory, as under read protection.
    bool readsRefused = false;
    std::uint64_t bytes = 0;  // the file's bytes for its memory
    std::uint64_t bytesRead = 0;
    std::chrono::microseconds readTime{0};
    // How long the update's erase and write would take on the device, as the
    // device side reckons it.
    std::chrono::milliseconds eraseEstimate{0};
    std::chrono::milliseconds writeEstimate{0};
    // The whole update of the file, with the engine's own pauses (see
    // runTiming::fileUpdateTime); the engine fills it in.
    std::chrono::milliseconds estimate{0};
};

// "8 sectors: 5 matching, 2 blank, 1 differing", with the unknown ones and
// why where there are any, for the log and the command line.
std::string countsText(const FileComparison& comparison);

}  // namespace update
