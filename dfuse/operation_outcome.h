// How a launched operation ended, for tests and tools that need more than
// the percent the C interface reports.
#pragma once

#include <cstdint>
#include <string>

namespace dfuse {

struct OperationOutcome {
    bool running = true;
    bool succeeded = false;
    bool stopped = false;
    std::string error;        // plain words, for an operation that failed
    bool deviceGone = false;  // it failed because the device went away
    bool checking = false;    // a write, reading back what it wrote
    // The image's bytes, from the launch on; for a write that succeeded, how
    // many of them are proven to be in place, and whether it was asked to
    // prove any (a plain one is not).
    std::uint64_t bytes = 0;
    std::uint64_t checkedBytes = 0;
    bool checkAsked = false;
};

}  // namespace dfuse
