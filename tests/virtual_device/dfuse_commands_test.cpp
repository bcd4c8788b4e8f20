// DfuSe commands in download block 0, data blocks relative to the address
// pointer, uploads, and the flash rules: erased is 0xFF, programming needs it.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "dfu_test_host.h"

namespace virtual_dfu::testing {
namespace {

constexpr std::uint32_t kFlash = 0x08000000;
constexpr std::uint32_t kFlashSize = 0x100000;
constexpr std::uint32_t kSerialFlash = 0x90000000;
constexpr std::size_t kBlock = 2048;

// The values wrap after 0xFF, so byte i is (seed + i) mod 256 and the content repeats every 256
// bytes. Two patterns with different seeds differ at each position, which shows up a block that
// landed in the wrong place.
std::vector<std::uint8_t> pattern(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// The range from + length must lie inside bytes; it isn't checked here.
bool allErased(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t length) {
    return std::all_of(bytes.begin() + from, bytes.begin() + from + length,
                       [](std::uint8_t b) { return b == 0xFF; });
}

class DfuseCommandsTest : public ::testing::Test {
protected:
    DfuseCommandsTest() : device(instantOptions(), std::make_shared<ManualClock>()), host(device) {}

    static DeviceOptions instantOptions() {
        DeviceOptions options;
        options.speedFactor = 0;
        return options;
    }

    // Takes the size from the current contents, so the new image always fits the memory. The
    // ASSERT leaves just this helper when it fails; the calling test carries on.
    void fillMemory(std::uint8_t alternate, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = device.memoryContents(alternate);
        std::fill(bytes.begin(), bytes.end(), value);
        ASSERT_TRUE(device.setMemoryContents(alternate, bytes));
    }

    // The device must be declared before the host, since members are built in this order and the
    // host keeps a reference to it.
    VirtualDfuDevice device;
    DfuTestHost host;
};

TEST_F(DfuseCommandsTest, UploadBlockZeroListsTheSupportedCommands) {
    // Asks for 2048 bytes but gets four, and upload() shrinks the vector to match, so the
    // comparison also checks the length.
    const UploadReply reply = host.upload(0, kBlock);

    EXPECT_EQ(reply.bytes, (std::vector<std::uint8_t>{0x00, 0x21, 0x41, 0x92}));
    EXPECT_EQ(device.state(), DfuState::DfuIdle) << "four bytes are a short frame";
}

TEST_F(DfuseCommandsTest, DataBlocksLandAtPointerPlusBlockOffsetAndReadBack) {
    const std::uint32_t start = kFlash + 0x4000;
    // Data starts at block 2: block n goes to pointer + (n - 2) * 2048. From 0x08004000, block 2
    // lands at offset 0x4000 and block 4 at 0x5000, leaving a gap of one block at 0x4800.
    ASSERT_EQ(host.setAddress(start).state, DfuState::DfuDnloadIdle);
    const auto first = pattern(kBlock, 1);
    const auto third = pattern(kBlock, 3);
    ASSERT_EQ(host.run(2, first).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.run(4, third).state, DfuState::DfuDnloadIdle);

    const auto memory = device.memoryContents(0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), memory.begin() + 0x4000));
    EXPECT_TRUE(allErased(memory, 0x4000 + kBlock, kBlock)) << "block 3 was never sent";
    EXPECT_TRUE(std::equal(third.begin(), third.end(), memory.begin() + 0x4000 + 2 * kBlock));

    // An upload can't start from dfuDNLOAD-IDLE, so the download is ended first. The address
    // pointer survives the abort, as the two reads below rely on it.
    ASSERT_EQ(host.abort(), ControlOutcome::Answered);
    EXPECT_EQ(host.upload(2, kBlock).bytes, first);
    EXPECT_EQ(host.upload(4, kBlock).bytes, third);
    // Both uploads returned a full block, so the device waits for more; a short one would have
    // taken it back to dfuIDLE.
    EXPECT_EQ(device.state(), DfuState::DfuUploadIdle);
}

TEST_F(DfuseCommandsTest, SerialFlashIsTheSecondAlternateSetting) {
    ASSERT_EQ(host.setInterface(1), ControlOutcome::Answered);
    // Offset 0xFF0000 is the start of the last 64 KiB of the 16 MiB memory, so the write also
    // shows that addresses far beyond the size of the first memory work.
    ASSERT_EQ(host.setAddress(kSerialFlash + 0xFF0000).state, DfuState::DfuDnloadIdle);
    const auto bytes = pattern(100, 7);
    ASSERT_EQ(host.run(2, bytes).state, DfuState::DfuDnloadIdle);

    const auto memory = device.memoryContents(1);
    ASSERT_EQ(memory.size(), 16u << 20);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory.begin() + 0xFF0000));
    EXPECT_TRUE(allErased(device.memoryContents(0), 0, kFlashSize));
}

TEST_F(DfuseCommandsTest, SectorEraseClearsExactlyTheSectorHoldingTheAddress) {
    // A fresh memory is already 0xFF, so it is filled with zeros to make the erase visible.
    fillMemory(0, 0x00);
    // The 64 KiB sector runs from 0x10000 to 0x20000; any address inside names it.
    ASSERT_EQ(host.eraseSector(kFlash + 0x12345).state, DfuState::DfuDnloadIdle);

    const auto memory = device.memoryContents(0);
    // The bytes right before and right after the sector must keep their zeros.
    EXPECT_EQ(memory[0xFFFF], 0x00);
    EXPECT_TRUE(allErased(memory, 0x10000, 0x10000));
    EXPECT_EQ(memory[0x20000], 0x00);
}

TEST_F(DfuseCommandsTest, MassEraseClearsOnlyTheSelectedMemory) {
    fillMemory(0, 0x00);
    fillMemory(1, 0x00);

    ASSERT_EQ(host.massErase().state, DfuState::DfuDnloadIdle);

    EXPECT_TRUE(allErased(device.memoryContents(0), 0, kFlashSize));
    // One byte is enough here: the whole second memory was zero, and a mass erase reaching it
    // would have changed this byte too.
    EXPECT_EQ(device.memoryContents(1)[0], 0x00);
}

TEST_F(DfuseCommandsTest, ProgrammingWithoutEraseFailsWithCheckErased) {
    ASSERT_EQ(host.setAddress(kFlash).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.run(2, pattern(16, 0)).state, DfuState::DfuDnloadIdle);

    // The pointer hasn't moved, so block 2 hits the same 16 bytes again. Byte 1 holds 1 from the
    // first pattern and would be 0x41 if the second had been written.
    const StatusReply again = host.run(2, pattern(16, 0x40));

    EXPECT_EQ(again.state, DfuState::DfuError);
    EXPECT_EQ(again.status, DfuStatus::ErrCheckErased);
    EXPECT_EQ(device.memoryContents(0)[1], 1) << "the first write stays";
    EXPECT_EQ(host.clearStatus(), ControlOutcome::Answered);
    EXPECT_EQ(device.state(), DfuState::DfuIdle);
}

TEST_F(DfuseCommandsTest, ReadUnprotectWipesEveryMemoryAndRestarts) {
    fillMemory(0, 0x00);
    fillMemory(1, 0x00);

    // Uses download() instead of run() because the busy answer in between is part of what is
    // checked: the first GETSTATUS still gets a reply, the second finds the device gone.
    ASSERT_EQ(host.download(0, {0x92}), ControlOutcome::Answered);
    EXPECT_EQ(host.getStatus().state, DfuState::DfuDnbusy);
    EXPECT_EQ(host.getStatus().outcome, ControlOutcome::Gone);

    // The memories are read from the model directly, which works while the device is off the bus.
    EXPECT_TRUE(allErased(device.memoryContents(0), 0, kFlashSize));
    EXPECT_TRUE(allErased(device.memoryContents(1), 0, 16u << 20));
    EXPECT_FALSE(device.isPresent());
}

// The pointer must be valid for the alternate setting, since the test sets it first and expects
// success. Block and length count only when command is empty.
struct AddressCase {
    const char* name;
    std::uint8_t alternate;
    std::vector<std::uint8_t> command;  // block 0, or empty for a data block
    std::uint32_t pointer;
    std::uint16_t block;
    std::size_t length;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.name;
}

class AddressOutsideMemoryTest : public DfuseCommandsTest,
                                 public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressOutsideMemoryTest, EndsInErrAddress) {
    const AddressCase& c = GetParam();
    ASSERT_EQ(host.setInterface(c.alternate), ControlOutcome::Answered);
    ASSERT_EQ(host.setAddress(c.pointer).state, DfuState::DfuDnloadIdle);

    const StatusReply reply =
        c.command.empty() ? host.run(c.block, pattern(c.length, 0)) : host.run(0, c.command);

    EXPECT_EQ(reply.state, DfuState::DfuError);
    EXPECT_EQ(reply.status, DfuStatus::ErrAddress);
    // The whole memory must still be erased, so a write that is partly in range may not store even
    // the part that fits.
    EXPECT_TRUE(allErased(device.memoryContents(c.alternate), 0,
                          device.memoryContents(c.alternate).size()));
}

// BlockPastEnd uses block 2 + 512 = 514, whose offset 512 * 2048 = 0x100000 is the first byte
// after the flash. BlockCrossingEnd starts 10 bytes before the end and sends 16, so 6 fall
// outside. The names become part of the test names and must be unique, with no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Dfuse, AddressOutsideMemoryTest,
    ::testing::Values(
        AddressCase{"SetAddressBelow", 0, DfuTestHost::command(0x21, kFlash - 1), kFlash, 0, 0},
        AddressCase{"SetAddressPastEnd", 0, DfuTestHost::command(0x21, kFlash + kFlashSize), kFlash,
                    0, 0},
        AddressCase{"SetAddressOfOtherMemory", 0, DfuTestHost::command(0x21, kSerialFlash), kFlash,
                    0, 0},
        AddressCase{"EraseOutside", 1, DfuTestHost::command(0x41, kFlash), kSerialFlash, 0, 0},
        AddressCase{"BlockPastEnd", 0, {}, kFlash, 2 + kFlashSize / kBlock, kBlock},
        AddressCase{"BlockCrossingEnd", 0, {}, kFlash + kFlashSize - 10, 2, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DfuseCommandsTest, UploadOutsideMemoryStallsWithErrAddress) {
    // The pointer sits on the last full block, so block 2 would still fit and block 3 starts
    // exactly at the end of the flash.
    ASSERT_EQ(host.setAddress(kFlash + kFlashSize - kBlock).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.abort(), ControlOutcome::Answered);

    EXPECT_EQ(host.upload(3, kBlock).outcome, ControlOutcome::Stalled);

    const StatusReply status = host.getStatus();
    EXPECT_EQ(status.state, DfuState::DfuError);
    EXPECT_EQ(status.status, DfuStatus::ErrAddress);
}

struct MalformedDownload {
    const char* name;
    std::uint16_t block;
    std::vector<std::uint8_t> bytes;
};

void PrintTo(const MalformedDownload& c, std::ostream* out) {
    *out << c.name;
}

class MalformedDownloadTest : public DfuseCommandsTest,
                              public ::testing::WithParamInterface<MalformedDownload> {};

TEST_P(MalformedDownloadTest, StallsAtOnce) {
    // The stall comes with the download itself, with no GETSTATUS in between. Address errors
    // differ: their block is accepted and the error shows up in the status that follows.
    EXPECT_EQ(host.download(GetParam().block, GetParam().bytes), ControlOutcome::Stalled);
    EXPECT_EQ(device.state(), DfuState::DfuError);
    EXPECT_EQ(device.status(), DfuStatus::ErrStalledPacket);
}

// Each case breaks one rule: an unknown code, a command that exists just as an upload, three bytes
// where five are needed, an address after 0x92, the block number between commands and data, and
// one byte more than the transfer size.
INSTANTIATE_TEST_SUITE_P(
    Dfuse, MalformedDownloadTest,
    ::testing::Values(MalformedDownload{"UnknownCommand", 0, {0x55}},
                      MalformedDownload{"GetCommandsIsNoDownload", 0, {0x00}},
                      MalformedDownload{"ShortSetAddress", 0, {0x21, 0x00, 0x00}},
                      MalformedDownload{"ReadUnprotectWithAddress", 0, {0x92, 0, 0, 0, 8}},
                      MalformedDownload{"BlockOne", 1, {0x01, 0x02}},
                      MalformedDownload{"LongerThanTransferSize", 2,
                                        std::vector<std::uint8_t>(kBlock + 1, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DfuseCommandsTest, SetInterfaceSelectsMemoryAndResetsThePointer) {
    EXPECT_EQ(host.setInterface(2), ControlOutcome::Stalled) << "there are two memories";
    EXPECT_EQ(device.state(), DfuState::DfuIdle) << "a standard request leaves DFU state alone";
    // Moves the pointer away from the base of the first memory, so that a pointer surviving the
    // switch would be noticed.
    ASSERT_EQ(host.setAddress(kFlash + 0x8000).state, DfuState::DfuDnloadIdle);

    ASSERT_EQ(host.setInterface(1), ControlOutcome::Answered);
    // No address is set after the switch, so the byte can land at offset 0 only if the pointer was
    // reset to the new memory's base.
    ASSERT_EQ(host.run(2, {0x5A}).state, DfuState::DfuDnloadIdle);

    EXPECT_EQ(device.alternateSetting(), 1);
    EXPECT_EQ(device.memoryContents(1)[0], 0x5A) << "block 2 goes to the new memory's base";
}

}  // namespace
}  // namespace virtual_dfu::testing
