// Update files by name: the three name masks, the wildcard rule they are
// matched with, the fields read from a name, and the search of a folder.
#pragma once

#include <array>
#include <filesystem>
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

// The first name, in byte order, of the regular files of folder (links
// followed; folders, pipes, devices and dangling links left out) that match
// mask; empty when none does or the folder cannot be read.
std::string firstMatchingFile(const std::filesystem::path& folder, std::string_view mask);

// firstMatchingFile for each slot's mask.
std::array<std::string, slotCount> findUpdateFiles(const std::filesystem::path& folder);

}  // namespace update
