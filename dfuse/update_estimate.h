// How long the update of an image would take on the device, step by step,
// reckoned from what comparing it with the device found: for the erase, the
// smart update's own reading (that of the comparison, as long as it took)
// and the erase of every sector that needs one; for the write, every block
// that is not in place and, for a smart update, the reading back of it. A
// device tells how long an erase or a write takes only while it does one, so
// those come from typical flash timings instead; bytes go over USB at the
// speed the comparison read them, or at a typical full-speed rate when it
// read none.
#pragma once

#include <chrono>

#include "dfuse/image_comparison.h"
#include "dfuse/operation_plan.h"
#include "dfuse/operation_runner.h"
#include "dfuse/smart_update.h"

namespace dfuse {

struct FlashTimings {
    std::chrono::microseconds erasePerKiB;  // of a sector's size
    std::chrono::microseconds leastErase;   // of any sector, however small
    std::chrono::microseconds programPerKiB;
};

// Typical figures of STM32 internal flash: a 16 KiB sector erased in 250 ms,
// 128 KiB in about 1 s; 4 ms to program a KiB (16 us a 32-bit word).
inline constexpr FlashTimings typicalFlashTimings{std::chrono::microseconds(8000),
                                                  std::chrono::microseconds(250000),
                                                  std::chrono::microseconds(4000)};

// What full-speed USB control transfers carry in practice, for a comparison
// that read nothing.
inline constexpr double typicalTransferBytesPerSecond = 500.0 * 1024;

// The comparison is of the plan's sectors, one content per sector.
// readsRefused: the device refused to read, so a smart update reads nothing
// more and erases and writes as a plain one does.
UpdateEstimate estimateUpdateTime(const OperationPlan& plan, const Comparison& comparison,
                                  UpdateMode mode, bool readsRefused,
                                  const FlashTimings& flash = typicalFlashTimings);

}  // namespace dfuse
