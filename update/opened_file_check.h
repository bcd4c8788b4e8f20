// A file opened from the file manager (a FILE argument, or one handed over
// by a second start) that cannot be used as an update file: by its name,
// which fits no kind of update file or more than one, or by its content,
// which does not begin as a DfuSe file does. The box says why; the folder's
// update files are shown all the same.
#pragma once

#include <filesystem>
#include <optional>

#include "update/engine_face.h"

namespace update {

// The box for file, or none when it is an update file by name and begins
// with the DfuSe signature. Whether the rest of it is sound is the run's
// check, before anything is erased.
std::optional<Message> openedFileProblem(const std::filesystem::path& file);

}  // namespace update
