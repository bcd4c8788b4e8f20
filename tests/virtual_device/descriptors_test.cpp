// The USB descriptors of the virtual device and the standard requests that
// read them, byte for byte.
#include <gtest/gtest.h>

#include <memory>

#include "dfu_test_host.h"

namespace virtual_dfu::testing {
namespace {

// Skips the length and type bytes, then keeps the low byte of each two-byte character, which is
// enough for the ASCII strings here. An empty descriptor gives an empty string.
std::string textOf(const std::vector<std::uint8_t>& descriptor) {
    std::string text;
    for (std::size_t i = 2; i + 1 < descriptor.size(); i += 2) {
        text += static_cast<char>(descriptor[i]);
    }
    return text;
}

class DescriptorsTest : public ::testing::Test {
protected:
    // Declared before host, which is built from it: members are initialised in the order they are
    // declared.
    VirtualDfuDevice device{{}, std::make_shared<ManualClock>()};
    DfuTestHost host{device};
};

TEST_F(DescriptorsTest, DeviceDescriptorNamesTheDfuModeDevice) {
    const std::vector<std::uint8_t> expected{18,   0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 64, 0x83,
                                             0x04, 0x11, 0xDF, 0x00, 0x22, 1,    2,    3,  1};
    EXPECT_EQ(host.getDescriptor(0x01, 0), expected);
    EXPECT_EQ(device.deviceDescriptor(), expected);
}

TEST_F(DescriptorsTest, ConfigurationHoldsOneAlternateSettingPerMemoryAndTheFunctionalDescriptor) {
    // Bytes 2 and 3 of the header give the total length, low byte first: four blocks of 9 bytes
    // make 36. The last byte of each alternate setting, 4 or 5, is the index of its layout string.
    const std::vector<std::uint8_t> expected{
        9, 0x02, 36,   0,    1,    1,    0,    0x80, 50,   // configuration
        9, 0x04, 0,    0,    0,    0xFE, 0x01, 0x02, 4,    // alt 0
        9, 0x04, 0,    1,    0,    0xFE, 0x01, 0x02, 5,    // alt 1
        9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x08, 0x1A, 0x01  // DFU functional
    };
    EXPECT_EQ(host.getDescriptor(0x02, 0), expected);
    EXPECT_EQ(device.configurationDescriptor(), expected);
    // Asked for 9 bytes, the device cuts the answer short but leaves the total at 36, from which a
    // host knows how much to ask for next.
    EXPECT_EQ(host.getDescriptor(0x02, 0, 9),
              std::vector<std::uint8_t>(expected.begin(), expected.begin() + 9))
        << "a host reads the header first";
}

TEST_F(DescriptorsTest, InterfaceStringsAreTheMemoryLayouts) {
    // The sectors add up to 4*16 + 64 + 7*128 = 1024 KB.
    EXPECT_EQ(textOf(host.getDescriptor(0x03, 4)),
              "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");
    EXPECT_EQ(textOf(host.getDescriptor(0x03, 5)), "@SPI Flash  /0x90000000/256*064Kg");
    EXPECT_TRUE(host.getDescriptor(0x03, 6).empty()) << "no third memory";
}

TEST_F(DescriptorsTest, StringsAndLanguages) {
    EXPECT_EQ(host.getDescriptor(0x03, 0), (std::vector<std::uint8_t>{4, 0x03, 0x09, 0x04}));
    EXPECT_EQ(textOf(host.getDescriptor(0x03, 1)), device.options().manufacturer);
    EXPECT_EQ(textOf(host.getDescriptor(0x03, 2)), device.options().product);
    EXPECT_EQ(textOf(host.getDescriptor(0x03, 3)), device.options().serialNumber);
    const auto product = host.getDescriptor(0x03, 2);
    // The length byte counts the two header bytes as well as the text.
    EXPECT_EQ(product[0], product.size());
    EXPECT_EQ(product[1], 0x03);
}

TEST_F(DescriptorsTest, LayoutStringComesFromTheMemoryShape) {
    // Sizes below 1 KB are written in bytes with a space for the unit, and 1 << 20 becomes 001M.
    // The spaces that end the name are kept.
    const MemoryConfig memory{"Option Bytes  ", 0x1FFF0000, {{2, 512, {}}, {1, 1 << 20, {}}}, {}};
    EXPECT_EQ(layoutString(memory), "@Option Bytes  /0x1FFF0000/02*512 g,01*001Mg");
    EXPECT_EQ(memorySize(memory), 1024u + (1u << 20));
}

TEST_F(DescriptorsTest, OtherStandardRequests) {
    // Filled with 0xAA so that the zeros expected below can only come from the device.
    std::vector<std::uint8_t> two(2, 0xAA);
    EXPECT_EQ(device.handleControl({0x80, 0x00, 0, 0}, two).length, 2u);
    EXPECT_EQ(two, (std::vector<std::uint8_t>{0, 0}));

    std::vector<std::uint8_t> one(1);
    ASSERT_EQ(device.handleControl({0x80, 0x08, 0, 0}, one).length, 1u);
    EXPECT_EQ(one[0], 1) << "configured";
    ASSERT_EQ(host.setInterface(1), ControlOutcome::Answered);
    ASSERT_EQ(device.handleControl({0x81, 0x0A, 0, 0}, one).length, 1u);
    EXPECT_EQ(one[0], 1) << "current alternate setting";

    std::vector<std::uint8_t> none;
    EXPECT_EQ(device.handleControl({0x00, 0x09, 1, 0}, none).outcome, ControlOutcome::Answered);
    // The device has a single configuration, number 1, so choosing 2 is stalled.
    EXPECT_EQ(device.handleControl({0x00, 0x09, 2, 0}, none).outcome, ControlOutcome::Stalled);
    EXPECT_EQ(device.handleControl({0x40, 0x01, 0, 0}, none).outcome, ControlOutcome::Stalled)
        << "no vendor requests";
    EXPECT_TRUE(host.getDescriptor(0x06, 0).empty()) << "full speed only: no qualifier";
    // Neither the answered nor the stalled requests may move the DFU state.
    EXPECT_EQ(device.state(), DfuState::DfuIdle);
}

}  // namespace
}  // namespace virtual_dfu::testing
