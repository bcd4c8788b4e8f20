// The small vocabulary shared by the update sequencer, file discovery and the
// main window: the run's state, the three update slots, the window timers and
// the colours of the progress bars.
#pragma once

#include <cstdint>

namespace update {

enum class UpdateState : int32_t {
    NoDevice = 0,
    DeviceReady = 1,
    Erasing = 2,
    Writing = 3,
    SlotDone = 4,
};

// Index of an update kind; also the row of the progress list.
enum UpdateSlot : int32_t {
    DbSlot = 0,
    VoiceSlot = 1,
    FwSlot = 2,
};
inline constexpr int32_t slotCount = 3;

// The main window's timers, each with a 100 ms period.
enum class TimerId : int {
    StatusPollTimer = 0,
    StateMirrorTimer = 1,
    FileScanTimer = 2,
};

// Bar colours in the 0x00BBGGRR layout.
inline constexpr uint32_t eraseBarColor = 0x0000FF;
inline constexpr uint32_t writeBarColor = 0x94FA94;

// Images of the progress list's image list shown in a row's first cell.
inline constexpr int missingFileImage = 0;
inline constexpr int foundFileImage = 1;

}  // namespace update
