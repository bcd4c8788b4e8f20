// The operation record must keep the byte layout that update programs and the
// library exchange: these tests read the record as raw bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "dfuse/dfuse.h"

namespace {

// Copies the object's bytes as they lie in memory, padding included, so T must be trivially
// copyable.
template <typename T>
std::array<unsigned char, sizeof(T)> bytesOf(const T& value) {
    std::array<unsigned char, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// The first three fields of a GUID are stored lowest byte first and the last eight bytes in
// written order: AB 09 E8 3F, 91 FB, B5 4C are 0x3FE809AB, 0xFB91 and 0x4CB5.
TEST(OperationContextTest, GuidsUseTheWindowsByteLayout) {
    const DfuGuid interfaceGuid = DFU_INTERFACE_GUID_INIT;
    const std::array<unsigned char, 16> expectedInterface = {0xAB, 0x09, 0xE8, 0x3F, 0x91, 0xFB,
                                                             0xB5, 0x4C, 0xA6, 0x43, 0x69, 0x67,
                                                             0x0D, 0x52, 0x36, 0x6E};
    EXPECT_EQ(bytesOf(interfaceGuid), expectedInterface);

    const DfuGuid secondGuid = DFU_SECOND_GUID_INIT;
    const std::array<unsigned char, 16> expectedSecond = {0x12, 0x99, 0x97, 0xCB, 0x29, 0x50,
                                                          0x0A, 0x42, 0xAE, 0xB1, 0x34, 0xFC,
                                                          0x0A, 0x7D, 0x57, 0x26};
    EXPECT_EQ(bytesOf(secondGuid), expectedSecond);
}

TEST(OperationContextTest, FieldsLandAtTheirByteOffsetsInLittleEndian) {
    OperationContext context{};
    context.operation = OperationUpgrade;
    context.filterOption = 0;
    // Four different bytes, so a swapped order shows: 0x44 must come first, at 40, and 0x11 last,
    // at 43.
    context.image = 0x11223344u;
    std::strcpy(context.devicePath, "PATH");
    context.percent = 100;

    const auto bytes = bytesOf(context);
    EXPECT_EQ(bytes[32], 4);
    EXPECT_EQ(bytes[33], 0);
    EXPECT_EQ(bytes[40], 0x44);
    EXPECT_EQ(bytes[43], 0x11);
    // Five bytes, so that the terminating NUL is compared too.
    EXPECT_EQ(std::memcmp(&bytes[44], "PATH", 5), 0);
    EXPECT_EQ(bytes[308], 100);
    // Pins the total size, which also catches a field added or widened behind percent.
    EXPECT_EQ(bytes.size(), 348u);
}

// Programs built against the header carry these numbers in them, so the values must not change
// even if the names do.
TEST(OperationContextTest, CodesHaveTheirAgreedValues) {
    EXPECT_EQ(DfuSuccess, 0x12340000u);
    EXPECT_EQ(OperationErase, 3u);
    EXPECT_EQ(OperationUpgrade, 4u);
}

}  // namespace
