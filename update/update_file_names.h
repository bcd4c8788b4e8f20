// Update files by name: the three name masks, the wildcard rule they are
// matched with, and the fields read from a name.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "update/update_state.h"

namespace update {

// Indexed by UpdateSlot.
inline constexpr std::array<std::string_view, slotCount> updateFileMasks = {
    "ZORVELANT_*_DB_*.dfu",
    "ZORVELANT_*_VOICE_*.dfu",
    "ZORVELANT_*_FW_*.dfu",
};

// The kinds' short names, as the names write them, for the log.
inline constexpr std::array<std::string_view, slotCount> slotKinds = {"DB", "VOICE", "FW"};

// "*" stands for any run of characters, possibly none; every other character
// matches itself with ASCII letter case ignored.
bool matchesFileMask(std::string_view name, std::string_view mask);

// Field n counted from 0 of an underscore-separated name; empty when the name
// has fewer than n underscores.
std::string nameField(std::string_view name, int index);

// text with every occurrence of piece removed, scanning left to right.
std::string removeEvery(std::string_view text, std::string_view piece);

// The model and revision an update file's name gives.
std::string modelFromName(std::string_view name);
std::string revisionFromName(std::string_view name);

}  // namespace update
