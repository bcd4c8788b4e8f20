// The code every failing call of the C interface returns. The interface
// promises only that a failure is not DfuSuccess; the library gives all its
// failures this one value.
#pragma once

#include "dfuse/dfuse.h"

namespace dfuse {

inline constexpr DfuCode kFailure = 0x12340001u;

}  // namespace dfuse
