// The three kinds of update file, one row of the window each, and every fact
// about them in one table: the name mask the scan matches, the device memory
// (alternate setting) the file is written to, the words that name the kind
// to a person and the label the log and the command line use.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "update/engine_text.h"

namespace update {

// Index of an update kind; also the row of the progress list.
enum UpdateSlot : int32_t {
    DbSlot = 0,
    VoiceSlot = 1,
    FwSlot = 2,
};
inline constexpr int32_t slotCount = 3;

struct SlotFacts {
    std::string_view mask;
    int alternateSetting;    // the firmware's internal flash is 0, the external flash 1
    TextPattern words;       // "Camera database"
    std::string_view label;  // "DB", as the names write the kind
};

// In run order, which is also the row order.
inline constexpr std::array<SlotFacts, slotCount> slotTable{{
    {"ZORVELANT_*_DB_*.dfu", 1, UPDATE_TEXT("update", "Camera database"), "DB"},
    {"ZORVELANT_*_VOICE_*.dfu", 1, UPDATE_TEXT("update", "Voice prompts"), "VOICE"},
    {"ZORVELANT_*_FW_*.dfu", 0, UPDATE_TEXT("update", "Firmware"), "FW"},
}};

}  // namespace update
