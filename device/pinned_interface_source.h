// One device's view of the DFU interfaces: of those another source lists,
// only the one at a given USB path. The command line gives each device's
// engine such a view, so that each engine watches, holds and writes its own
// device alone, however many are attached.
#pragma once

#include <memory>
#include <string>

#include "device/dfu_interface_source.h"

namespace device {

// path is compared without regard to letter case, as device paths are.
std::unique_ptr<DfuInterfaceSource> pinnedTo(std::unique_ptr<DfuInterfaceSource> source,
                                             std::string path);

}  // namespace device
