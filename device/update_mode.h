// How the device layer has the library erase and write: Plain erases and
// writes everything; Smart leaves alone what already holds the update's bytes
// and reads back what it wrote (dfuse/smart_update.h says how).
#pragma once

#include "dfuse/smart_update.h"

namespace device {

using dfuse::UpdateMode;

}  // namespace device
