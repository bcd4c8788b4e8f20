// Device names: the DFU mode of STM32 parts is always known by its name,
// whether or not the machine has a USB ID database; unknown ids have none.
#include <gtest/gtest.h>

#include "device/usb_device_names.h"

namespace {

TEST(UsbDeviceNames, TheStmDfuModeIsNamedWithOrWithoutADatabase) {
    device::UsbDeviceNames names;
    EXPECT_EQ(names.nameOf(0x0483, 0xDF11), "STM Device in DFU Mode");
    EXPECT_EQ(device::builtInNameOf(0x0483, 0xDF11), "STM Device in DFU Mode");
}

TEST(UsbDeviceNames, UnknownDevicesHaveNoName) {
    device::UsbDeviceNames names;
    EXPECT_EQ(names.nameOf(0xFFFF, 0xFFFE), std::nullopt);
    EXPECT_EQ(device::builtInNameOf(0x0483, 0xDF12), std::nullopt);
}

}  // namespace
