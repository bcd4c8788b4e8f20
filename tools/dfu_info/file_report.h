// What the inspection tool prints about one DfuSe file: a readable summary,
// or one JSON object on one line. Both go to the stream as they are made, so
// that a file of millions of elements costs no memory for its report.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "dfuse/dfuse_file_reader.h"

namespace dfu_info {

// About as many lines as the readable summary gives a target's elements
// (a run of empty ones takes one line) before one more sums up the rest.
inline constexpr std::size_t kListedElementLines = 1000;

void writeTextReport(std::ostream& out, const std::string& fileName,
                     const dfuse::DfuseReading& reading);
// Every element with data, none summed up; ends with the newline.
void writeJsonReport(std::ostream& out, const std::string& fileName,
                     const dfuse::DfuseReading& reading);

}  // namespace dfu_info
