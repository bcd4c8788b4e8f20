// What the inspection tool prints about one DfuSe file: a readable summary,
// or one JSON object on one line.
#pragma once

#include <string>

#include "dfuse/dfuse_file_reader.h"

namespace dfu_info {

std::string textReport(const std::string& fileName, const dfuse::DfuseReading& reading);
std::string jsonReport(const std::string& fileName, const dfuse::DfuseReading& reading);

}  // namespace dfu_info
