// Only the identity differs from our device; the DFU state machine behind it
// is the same, which no host looking for its own device ever gets to see.
#include "tools/virtual_device/other_dfu_device.h"

namespace virtual_dfu {

DeviceOptions otherDfuDeviceOptions() {
    DeviceOptions options;
    options.vendorId = kOtherVendorId;
    options.productId = kOtherProductId;
    options.deviceRelease = 0x0100;
    options.manufacturer = "Open Hardware";
    options.product = "DFU Bootloader";
    options.serialNumber = "0000000000000001";
    options.dfuVersion = 0x0110;
    options.memories.resize(1);
    return options;
}

}  // namespace virtual_dfu
