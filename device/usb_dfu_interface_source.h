// The DFU interfaces on the process's USB bus, named from the USB ID
// database: what the program watches for.
#pragma once

#include <memory>

#include "device/dfu_interface_source.h"

namespace device {

std::unique_ptr<DfuInterfaceSource> makeUsbDfuInterfaceSource();

}  // namespace device
