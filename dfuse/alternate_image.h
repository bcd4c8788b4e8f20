// The data a DfuSe file holds for one memory of the device, beside the C
// interface: a file may split what goes to one alternate setting over several
// targets, and all of them are that memory's update.
#pragma once

#include <cstdint>

#include "dfuse/dfuse.h"

namespace dfuse {

// One image, the caller's to destroy, holding the elements of every target of
// the open file for the alternate setting, in file order. Fails, with the
// file at fault and the cause kept as the thread's last failure, when no
// target is for that setting, when its elements hold no byte at all, or when
// two of them cover the same address.
DfuCode readAlternateImage(DfuFileHandle file, std::uint8_t alternateSetting,
                           DfuImageHandle* image);

}  // namespace dfuse
