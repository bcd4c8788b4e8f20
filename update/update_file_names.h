// Update files by name: the wildcard rule the slots' masks are matched with,
// and the fields read from a name.
#pragma once

#include <string>
#include <string_view>

namespace update {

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
