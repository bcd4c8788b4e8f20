// The memory layout a DfuSe device reports for each alternate setting, in its
// interface string ("@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"),
// read into the mapping element that the filter and the operations work from.
#pragma once

#include <cstdint>
#include <string_view>

#include "dfuse/dfuse.h"

namespace dfuse {

// A malformed layout gives an element that has the alternate setting, the
// transfer size and whatever name could be read, and no sectors.
MappingElement parseMemoryLayout(std::uint8_t alternateSetting, std::string_view layout,
                                 std::uint16_t transferSize);

std::uint8_t alternateSettingOf(const MappingElement& element);
std::uint16_t transferSizeOf(const MappingElement& element);

}  // namespace dfuse
