// The status codes a DFU 1.1 device answers GETSTATUS with, in words: the
// code's name as the DFU document writes it and what it means for the user,
// so that a failure tells more than a number.
#pragma once

#include <cstdint>
#include <string>

namespace dfuse {

// "error status 0x04 (errERASE: the device could not erase that memory)";
// a code DFU 1.1 does not name keeps its number alone, said as such.
std::string deviceStatusInWords(std::uint8_t status);

}  // namespace dfuse
