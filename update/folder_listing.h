// Whether the update folder can be read at all: a folder that cannot be
// listed holds no update file the scan can find, and the box that says no
// file was found must say why instead.
#pragma once

#include <filesystem>
#include <string>

namespace update {

// Why folder's entries cannot be listed, in the system's words ("Permission
// denied", "No such file or directory"); empty when they can.
std::string folderListingError(const std::filesystem::path& folder);

}  // namespace update
