// The smart erase and write request by request against a scripted device:
// what each reads before it erases or writes, what it leaves alone, how the
// write reads back what it wrote, each read placed by its own address, what
// a device that refuses to read is spared, what each write proved, and a
// percent that never falls. Four sectors of two blocks each keep the
// exchanges short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "dfuse/operation_runner.h"
#include "recording_usb_device.h"

namespace dfuse {
namespace {

using testing::acceptReply;
using testing::dataReply;
using testing::described;
using testing::failureReply;
using testing::RecordingUsbDevice;
using testing::ScriptedReply;
using testing::statusReply;
using Lines = std::vector<std::string>;

// Runs the smart erase and write against a scripted device, then checks the requests it got, the
// outcome and the percent. Replies are matched to requests only by their order, so a script must
// follow the expected request list step by step. The fixture supplies the file, a plan over it and
// a hook that samples the percent. Once a command has set the address pointer, block n stands for
// pointer + (n - 2) * 2048, so data blocks start at 2 and the numbering restarts with each new
// pointer.
constexpr std::uint8_t kInterface = 0;
// These are the 2048 bytes in the expected lines; two blocks fill a sector, so the file has blocks
// 0 to 7.
constexpr std::uint16_t kTransferSize = 0x800;
constexpr std::uint32_t kSectorSize = 0x1000;
constexpr std::uint32_t kBase = 0x08000000;

// Replies for a DfuSe command: the download accepted, then done at once.
std::vector<ScriptedReply> commandDone() {
    return {acceptReply(), statusReply(DfuState::DownloadIdle)};
}

// Replies for an upload the device refuses, and for bringing it back from
// dfuERROR: GETSTATUS, CLRSTATUS, GETSTATUS.
std::vector<ScriptedReply> refusedUpload() {
    // The refused UPLOAD takes the first reply and the recovery the other three. The device ends
    // idle, so the expected lists show no ABORT before a command that follows.
    return {failureReply(UsbError::Stall), statusReply(DfuState::DfuError, 0, 0x0F), acceptReply(),
            statusReply(DfuState::DfuIdle)};
}

Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// The DfuSe command that sets the address pointer, as the log shows it.
std::string setAddressCommand(std::uint32_t address) {
    char text[40];
    std::snprintf(text, sizeof text, "DNLOAD 0 [21 %02X %02X %02X %02X]", address & 0xFF,
                  (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24);
    return text;
}

// Reading from an address of its own from dfuIDLE: the pointer set, the
// download left, the first block uploaded.
Lines placedRead(std::uint32_t address) {
    return {setAddressCommand(address), "GETSTATUS", "ABORT", "UPLOAD 2 (2048 bytes)"};
}

// Reading back blocks, each from an address of its own: the upload before
// each but the first is left first.
Lines placedReads(std::uint32_t first, int count) {
    Lines lines;
    for (int block = 0; block < count; ++block) {
        if (block > 0) {
            lines.push_back("ABORT");
        }
        const Lines read = placedRead(first + static_cast<std::uint32_t>(block) * 0x800);
        lines.insert(lines.end(), read.begin(), read.end());
    }
    return lines;
}

Lines uploads(int firstBlock, int count) {
    Lines lines;
    for (int block = firstBlock; block < firstBlock + count; ++block) {
        lines.push_back("UPLOAD " + std::to_string(block) + " (2048 bytes)");
    }
    return lines;
}

Lines writes(int firstBlock, int count) {
    Lines lines;
    for (int block = firstBlock; block < firstBlock + count; ++block) {
        lines.push_back("DNLOAD " + std::to_string(block) + " (2048 bytes)");
        lines.push_back("GETSTATUS");
    }
    return lines;
}

std::vector<ScriptedReply> joinedReplies(std::initializer_list<std::vector<ScriptedReply>> parts) {
    std::vector<ScriptedReply> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

struct SmartRunnerFixture : ::testing::Test {
    RecordingUsbDevice device;
    std::stop_source stopSource;
    StopSignal stop{stopSource.get_token()};
    std::atomic<std::uint8_t> percent{0};
    std::vector<std::uint8_t> percentSeen;
    // The file: data over all four sectors.
    std::vector<std::uint8_t> file = std::vector<std::uint8_t>(4 * kSectorSize);

    SmartRunnerFixture() {
        for (std::size_t i = 0; i < file.size(); ++i) {
            // Multiples of 7 alone repeat every 256 bytes, which would make all 2048-byte blocks
            // equal and hide a block read from the wrong place. The i / 251 term tells them apart:
            // byte 0 is 3, while byte 2048 is 0 + 8 + 3 = 11.
            file[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 3);
        }
        // Samples the percent as each request arrives, before it is answered, so the value after
        // the last request is not in the list and the tests check it separately.
        device.onEachRequest([this] { percentSeen.push_back(percent.load()); });
    }

    // The blocks are views into file, so a plan is good only while the fixture lives and file
    // keeps its storage. An erase needs the blocks too, to compare what it reads with them.
    OperationPlan plan(std::uint32_t operation) const {
        OperationPlan plan;
        plan.operation = operation;
        plan.transferSize = kTransferSize;
        for (std::uint32_t offset = 0; offset < file.size(); offset += kSectorSize) {
            plan.sectors.push_back({kBase + offset, kSectorSize});
        }
        for (std::uint32_t offset = 0; offset < file.size(); offset += kTransferSize) {
            plan.blocks.push_back({kBase + offset, std::span(file).subspan(offset, kTransferSize)});
        }
        return plan;
    }

    // What the device sends back for block n of the file (0 to 7).
    ScriptedReply fileBlock(std::size_t n) const {
        const auto bytes = std::span(file).subspan(n * kTransferSize, kTransferSize);
        return dataReply({bytes.begin(), bytes.end()});
    }
    static ScriptedReply blankBlock() {
        return dataReply(std::vector<std::uint8_t>(kTransferSize, 0xFF));
    }
    ScriptedReply changedBlock(std::size_t n, std::size_t at) const {
        ScriptedReply reply = fileBlock(n);
        // Flipping a bit makes the byte differ whatever the file holds there: changedBlock(2, 5)
        // is wrong at 0x08001005 only.
        reply.answer[at] ^= 0x40;
        return reply;
    }

    RunOutcome run(const OperationPlan& plan, const EraseFindings* handedOver = nullptr) {
        return runOperation(device, kInterface, plan, UpdateMode::Smart, SmartRun{handedOver}, stop,
                            percent);
    }

    // The replies to reading a sector to its end from an address set for it:
    // after an upload, that upload is left first.
    static std::vector<ScriptedReply> sectorReplies(std::vector<ScriptedReply> blocks,
                                                    bool afterAnUpload) {
        std::vector<ScriptedReply> replies;
        if (afterAnUpload) {
            replies.push_back(acceptReply());
        }
        for (ScriptedReply reply : joinedReplies({commandDone(), {acceptReply()}, blocks})) {
            replies.push_back(std::move(reply));
        }
        return replies;
    }

    // The replies to reading back file blocks, each from an address of its
    // own, as placedReads asks for them.
    std::vector<ScriptedReply> placedReadReplies(std::vector<ScriptedReply> blocks) const {
        std::vector<ScriptedReply> replies;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i > 0) {
                replies.push_back(acceptReply());
            }
            for (ScriptedReply reply :
                 {acceptReply(), statusReply(DfuState::DownloadIdle), acceptReply(), blocks[i]}) {
                replies.push_back(std::move(reply));
            }
        }
        return replies;
    }
};

// Sector A holds the file's bytes, B differs in its first block, C is blank,
// D cannot be read: only B and D are erased. Each sector is read from an
// address set for it.
TEST_F(SmartRunnerFixture, EraseReadsEachSectorAndErasesOnlyThoseThatNeedIt) {
    device.script(joinedReplies({
        {statusReply(DfuState::DfuIdle)},
        commandDone(),
        {acceptReply(), fileBlock(0), fileBlock(1)},
        {acceptReply()},
        commandDone(),
        {acceptReply(), changedBlock(2, 0)},
        {acceptReply()},
        commandDone(),
        commandDone(),
        {acceptReply(), blankBlock(), blankBlock()},
        {acceptReply()},
        commandDone(),
        {acceptReply()},
        refusedUpload(),
        commandDone(),
    }));
    const RunOutcome outcome = run(plan(OperationErase));
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(described(device.requests()),
              joined({
                  {"GETSTATUS"},
                  {"DNLOAD 0 [21 00 00 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 2),  // A: the same all through
                  {"ABORT", "DNLOAD 0 [21 00 10 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 1),  // B: differs at once
                  {"ABORT", "DNLOAD 0 [41 00 10 00 08]", "GETSTATUS"},
                  {"DNLOAD 0 [21 00 20 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 2),  // C: blank
                  {"ABORT", "DNLOAD 0 [21 00 30 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 1),  // D: refused
                  {"GETSTATUS", "CLRSTATUS", "GETSTATUS"},
                  {"DNLOAD 0 [41 00 30 00 08]", "GETSTATUS"},
                  {"ABORT"},
              }));
    const std::vector<std::pair<std::uint32_t, SectorFinding>> expected = {
        {0x08000000, SectorFinding::HoldsUpdate},
        {0x08001000, SectorFinding::Erased},
        {0x08002000, SectorFinding::Blank},
        {0x08003000, SectorFinding::Erased}};
    ASSERT_EQ(outcome.findings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(outcome.findings[i].address, expected[i].first);
        EXPECT_EQ(outcome.findings[i].size, kSectorSize);
        EXPECT_EQ(outcome.findings[i].finding, expected[i].second) << "sector " << i;
    }
    EXPECT_TRUE(std::ranges::is_sorted(percentSeen));
    EXPECT_EQ(percent.load(), 100);
}

// A difference in a sector's last byte shows only once all of it is read;
// so does one in a sector that is blank up to there.
// The comparison reads as the smart erase above does, sector by sector from
// an address set for each, and tells what each holds, but sends neither an
// erase nor a block to write; the device is left idle.
TEST_F(SmartRunnerFixture, ComparisonReadsEachSectorAsTheEraseDoesAndErasesAndWritesNothing) {
    device.script(joinedReplies({
        {statusReply(DfuState::DfuIdle)},
        commandDone(),
        {acceptReply(), fileBlock(0), fileBlock(1)},
        {acceptReply()},
        commandDone(),
        {acceptReply(), changedBlock(2, 0)},
        {acceptReply()},
        commandDone(),
        {acceptReply(), blankBlock(), blankBlock()},
        {acceptReply()},
        commandDone(),
        {acceptReply()},
        refusedUpload(),
    }));
    std::atomic<bool> refusesReads{false};
    const RunOutcome outcome =
        runComparison(device, kInterface, plan(OperationErase), &refusesReads, stop);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(described(device.requests()),
              joined({
                  {"GETSTATUS"},
                  {"DNLOAD 0 [21 00 00 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 2),  // A: the same all through
                  {"ABORT", "DNLOAD 0 [21 00 10 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 1),  // B: differs at once
                  {"ABORT", "DNLOAD 0 [21 00 20 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 2),  // C: blank
                  {"ABORT", "DNLOAD 0 [21 00 30 00 08]", "GETSTATUS", "ABORT"},
                  uploads(2, 1),  // D: refused
                  {"GETSTATUS", "CLRSTATUS", "GETSTATUS"},
                  {"ABORT"},
              }));
    EXPECT_EQ(outcome.comparison.sectors,
              (std::vector<SectorContent>{SectorContent::HoldsUpdate, SectorContent::Different,
                                          SectorContent::Blank, SectorContent::Unreadable}));
    EXPECT_EQ(outcome.comparison.bytesRead, 5u * kTransferSize);  // the refused read brought none
    EXPECT_GT(outcome.comparison.readTime, std::chrono::steady_clock::duration::zero());
    EXPECT_TRUE(refusesReads.load());
}

// Once the device has refused to read, a comparison asks for no read at
// all: every sector is unread.
TEST_F(SmartRunnerFixture, AComparisonAfterARefusalReadsNothing) {
    std::atomic<bool> refusesReads{true};
    device.script({statusReply(DfuState::DfuIdle)});
    const RunOutcome outcome =
        runComparison(device, kInterface, plan(OperationErase), &refusesReads, stop);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(described(device.requests()), (Lines{"GETSTATUS", "ABORT"}));
    EXPECT_EQ(outcome.comparison.sectors, std::vector<SectorContent>(4, SectorContent::Unreadable));
    EXPECT_EQ(outcome.comparison.bytesRead, 0u);
}

// A difference in a sector's last byte shows only once all of it is read;
// so does one in a sector that is blank up to there.
TEST_F(SmartRunnerFixture, EraseReadsASectorToItsEndWhenTheDifferenceComesLast) {
    std::vector<std::uint8_t> blankThenData(kTransferSize, 0xFF);
    // With 2047 blank bytes and then a zero, the sector is neither blank nor equal to the file,
    // and only its last byte shows it.
    blankThenData.back() = 0;
    // The first sector differs at 0x08000FFF and the next one at 0x08002FFF; the last one matches
    // and must be left alone after two erases.
    device.script(joinedReplies({
        {statusReply(DfuState::DfuIdle)},
        commandDone(),
        {acceptReply(), fileBlock(0), changedBlock(1, kTransferSize - 1)},
        {acceptReply()},
        commandDone(),
        commandDone(),
        {acceptReply(), blankBlock(), dataReply(blankThenData)},
        {acceptReply()},
        commandDone(),
        commandDone(),
        {acceptReply(), fileBlock(6), fileBlock(7)},
    }));
    OperationPlan erase = plan(OperationErase);
    erase.sectors = {
        {0x08000000, kSectorSize}, {0x08002000, kSectorSize}, {0x08003000, kSectorSize}};
    const RunOutcome outcome = run(erase);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(described(device.requests()),
              joined({{"GETSTATUS", "DNLOAD 0 [21 00 00 00 08]", "GETSTATUS", "ABORT"},
                      uploads(2, 2),
                      {"ABORT", "DNLOAD 0 [41 00 00 00 08]", "GETSTATUS"},
                      {"DNLOAD 0 [21 00 20 00 08]", "GETSTATUS", "ABORT"},
                      uploads(2, 2),
                      {"ABORT", "DNLOAD 0 [41 00 20 00 08]", "GETSTATUS"},
                      {"DNLOAD 0 [21 00 30 00 08]", "GETSTATUS", "ABORT"},
                      uploads(2, 2),
                      {"ABORT"}}));
}

TEST_F(SmartRunnerFixture, AStopWhileReadingLeavesTheDeviceIdle) {
    device.script(joinedReplies({
        {statusReply(DfuState::DfuIdle)},
        commandDone(),
        {acceptReply(), fileBlock(0)},
        {statusReply(DfuState::UploadIdle), acceptReply(), statusReply(DfuState::DfuIdle)},
    }));
    device.onEachRequest([this] {
        // The hook runs before its request is recorded, so four entries mean that the fifth
        // request, the first UPLOAD, has arrived. Calling requests() here works because the device
        // does not hold its lock during the hook.
        if (device.requests().size() == 4) {
            stopSource.request_stop();  // while the first block is read
        }
    });
    const RunOutcome outcome = run(plan(OperationErase));
    EXPECT_TRUE(outcome.stopped);
    // The upload under way is completed and no second one follows. The device then reports
    // UploadIdle, so an ABORT is sent, and the last GETSTATUS confirms dfuIDLE.
    EXPECT_EQ(described(device.requests()),
              joined({{"GETSTATUS", "DNLOAD 0 [21 00 00 00 08]", "GETSTATUS", "ABORT"},
                      uploads(2, 1),
                      {"GETSTATUS", "ABORT", "GETSTATUS"}}));
    EXPECT_EQ(percent.load(), 0);
}

struct WriteCase {
    const char* name;
    std::optional<std::vector<SectorFinding>> handedOver;  // one per sector
    std::vector<ScriptedReply> replies;
    Lines requests;
    std::string error;               // empty: the write succeeds
    std::uint64_t checkedBytes = 0;  // of a write that succeeds
};

TEST_F(SmartRunnerFixture, WriteLeavesOutWhatHoldsItsBytesAndReadsBackWhatItWrote) {
    using enum SectorFinding;
    // B, C and D written: the blocks 2 to 7 from the address of B on.
    const std::vector<ScriptedReply> writeBToD = joinedReplies({
        commandDone(),
        commandDone(),
        commandDone(),
        commandDone(),
        commandDone(),
        commandDone(),
        commandDone(),
    });
    const Lines writtenBToD = joined({{"DNLOAD 0 [21 00 10 00 08]", "GETSTATUS"}, writes(2, 6)});
    const auto fileBlocks = [this](std::size_t first, std::size_t count) {
        std::vector<ScriptedReply> blocks;
        for (std::size_t n = first; n < first + count; ++n) {
            blocks.push_back(fileBlock(n));
        }
        return blocks;
    };
    const std::vector<ScriptedReply> readBackBToD = placedReadReplies(fileBlocks(2, 6));
    // Reading sector n (0 to 3) to its end, from an address set for it.
    const auto sectorRead = [](std::uint32_t sector, bool afterAnUpload) {
        Lines lines = afterAnUpload ? Lines{"ABORT"} : Lines{};
        const Lines read = {setAddressCommand(kBase + sector * kSectorSize), "GETSTATUS", "ABORT",
                            "UPLOAD 2 (2048 bytes)", "UPLOAD 3 (2048 bytes)"};
        lines.insert(lines.end(), read.begin(), read.end());
        return lines;
    };
    const std::vector<WriteCase> cases = {
        {"told by the erase, all read back the same, each block from its own address",
         std::vector{HoldsUpdate, Erased, Blank, Erased},
         joinedReplies({{statusReply(DfuState::DfuIdle)}, writeBToD, readBackBToD}),
         joined({{"GETSTATUS"}, writtenBToD, placedReads(0x08001000, 6), {"ABORT"}}),
         {},
         4 * kSectorSize},
        {"a byte reads back different", std::vector{HoldsUpdate, Erased, Blank, Erased},
         joinedReplies({{statusReply(DfuState::DfuIdle)},
                        writeBToD,
                        placedReadReplies(
                            {fileBlock(2), fileBlock(3), fileBlock(4), changedBlock(5, 0x10)})}),
         joined({{"GETSTATUS"}, writtenBToD, placedReads(0x08001000, 4), {"ABORT"}}),
         "0x08002810 reads back different from the file"},
        {"the device refuses to read back: left unchecked, as a plain write leaves it",
         std::vector{HoldsUpdate, Erased, Blank, Erased},
         joinedReplies({{statusReply(DfuState::DfuIdle)},
                        writeBToD,
                        commandDone(),
                        {acceptReply()},
                        refusedUpload()}),
         joined({{"GETSTATUS"},
                 writtenBToD,
                 placedRead(0x08001000),
                 {"GETSTATUS", "CLRSTATUS", "GETSTATUS", "ABORT"}}),
         {},
         kSectorSize},
        {"told nothing: it reads each sector first (A the same, B, C and D blank)",
         std::nullopt,
         joinedReplies({{statusReply(DfuState::DfuIdle)},
                        sectorReplies({fileBlock(0), fileBlock(1)}, false),
                        sectorReplies({blankBlock(), blankBlock()}, true),
                        sectorReplies({blankBlock(), blankBlock()}, true),
                        sectorReplies({blankBlock(), blankBlock()}, true),
                        {acceptReply()},
                        writeBToD,
                        readBackBToD}),
         joined({{"GETSTATUS"},
                 sectorRead(0, false),
                 sectorRead(1, true),
                 sectorRead(2, true),
                 sectorRead(3, true),
                 {"ABORT"},
                 writtenBToD,
                 placedReads(0x08001000, 6),
                 {"ABORT"}}),
         {},
         4 * kSectorSize},
        {"told nothing, and the device refuses to read: it asks no more and writes the rest",
         std::nullopt,
         joinedReplies({{statusReply(DfuState::DfuIdle)},
                        sectorReplies({fileBlock(0), fileBlock(1)}, false),
                        {acceptReply()},
                        commandDone(),
                        {acceptReply()},
                        refusedUpload(),
                        writeBToD}),
         joined(
             {{"GETSTATUS"},
              sectorRead(0, false),
              {"ABORT", "DNLOAD 0 [21 00 10 00 08]", "GETSTATUS", "ABORT", "UPLOAD 2 (2048 bytes)"},
              {"GETSTATUS", "CLRSTATUS", "GETSTATUS"},
              writtenBToD,
              {"ABORT"}}),
         {},
         kSectorSize},
        {"told nothing, and B holds other data: nothing is written", std::nullopt,
         joinedReplies({{statusReply(DfuState::DfuIdle)},
                        sectorReplies({fileBlock(0), fileBlock(1)}, false),
                        {acceptReply()},
                        commandDone(),
                        {acceptReply(), changedBlock(2, 5)}}),
         joined(
             {{"GETSTATUS"},
              sectorRead(0, false),
              {"ABORT", "DNLOAD 0 [21 00 10 00 08]", "GETSTATUS", "ABORT", "UPLOAD 2 (2048 bytes)"},
              {"ABORT"}}),
         "the sector at 0x08001000 holds other data and was not erased"},
        {"told of only some sectors: it reads the others",
         std::vector{HoldsUpdate, Erased},
         joinedReplies({{statusReply(DfuState::DfuIdle)},
                        sectorReplies({fileBlock(4), fileBlock(5)}, false),
                        sectorReplies({fileBlock(6), fileBlock(7)}, true),
                        {acceptReply()},
                        joinedReplies({commandDone(), commandDone(), commandDone()}),
                        placedReadReplies({fileBlock(2), fileBlock(3)})}),
         joined({{"GETSTATUS"},
                 sectorRead(2, false),  // C and D hold their bytes already
                 sectorRead(3, true),
                 {"ABORT", "DNLOAD 0 [21 00 10 00 08]", "GETSTATUS"},
                 writes(2, 2),
                 placedReads(0x08001000, 2),
                 {"ABORT"}}),
         {},
         4 * kSectorSize},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUsbDevice scripted;
        std::vector<std::uint8_t> seen;
        std::atomic<std::uint8_t> shown{0};
        scripted.onEachRequest([&] { seen.push_back(shown.load()); });
        scripted.script(c.replies);
        EraseFindings findings;
        if (c.handedOver) {
            for (std::size_t i = 0; i < c.handedOver->size(); ++i) {
                findings.push_back({kBase + static_cast<std::uint32_t>(i) * kSectorSize,
                                    kSectorSize, (*c.handedOver)[i]});
            }
        }
        std::atomic<bool> refusesReads{false};
        const RunOutcome outcome =
            runOperation(scripted, kInterface, plan(OperationUpgrade), UpdateMode::Smart,
                         SmartRun{c.handedOver ? &findings : nullptr, &refusesReads}, stop, shown);
        EXPECT_EQ(described(scripted.requests()), c.requests);
        EXPECT_EQ(outcome.succeeded, c.error.empty());
        EXPECT_EQ(outcome.error, c.error);
        seen.push_back(shown.load());
        EXPECT_TRUE(std::ranges::is_sorted(seen));
        if (c.error.empty()) {
            EXPECT_EQ(seen.back(), 100);
            EXPECT_EQ(outcome.check.bytes, file.size());
            EXPECT_EQ(outcome.check.checkedBytes, c.checkedBytes);
            EXPECT_TRUE(outcome.check.asked);
        } else {
            EXPECT_LT(seen.back(), 100);
        }
    }
}

// Once the device has refused a read, the operations that share the claim
// of it read nothing more: a smart erase erases as a plain one does, and a
// write neither reads sectors first nor reads back.
TEST_F(SmartRunnerFixture, OperationsAfterARefusedReadAskForNoReads) {
    std::atomic<bool> refusesReads{true};
    device.script(joinedReplies({
        {statusReply(DfuState::DfuIdle)},
        commandDone(),
        commandDone(),
        commandDone(),
        commandDone(),
    }));
    const RunOutcome erased =
        runOperation(device, kInterface, plan(OperationErase), UpdateMode::Smart,
                     SmartRun{nullptr, &refusesReads}, stop, percent);
    ASSERT_TRUE(erased.succeeded) << erased.error;
    EXPECT_EQ(std::ranges::count_if(described(device.requests()),
                                    [](const std::string& r) { return r.starts_with("UPLOAD"); }),
              0);
    EXPECT_EQ(
        std::ranges::count_if(described(device.requests()),
                              [](const std::string& r) { return r.starts_with("DNLOAD 0 [41"); }),
        4);

    RecordingUsbDevice writing;
    writing.script(joinedReplies({{statusReply(DfuState::DfuIdle)},
                                  commandDone(),
                                  commandDone(),
                                  commandDone(),
                                  commandDone(),
                                  commandDone(),
                                  commandDone(),
                                  commandDone(),
                                  commandDone(),
                                  commandDone()}));
    std::atomic<std::uint8_t> written{0};
    const RunOutcome outcome =
        runOperation(writing, kInterface, plan(OperationUpgrade), UpdateMode::Smart,
                     SmartRun{nullptr, &refusesReads}, stop, written);
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(
        described(writing.requests()),
        joined({{"GETSTATUS", "DNLOAD 0 [21 00 00 00 08]", "GETSTATUS"}, writes(2, 8), {"ABORT"}}));
    EXPECT_EQ(outcome.check.checkedBytes, 0u);
    EXPECT_EQ(outcome.check.bytes, file.size());
    EXPECT_EQ(written.load(), 100);
}

// Told nothing, the write counts reading every sector and writing and
// reading back every block; once it finds a sector that holds its bytes, what
// is left is less, and the percent jumps forward.
TEST_F(SmartRunnerFixture, PercentJumpsForwardWhenLessIsLeftToDo) {
    device.script(joinedReplies({
        {statusReply(DfuState::DfuIdle)},
        sectorReplies({fileBlock(0), fileBlock(1)}, false),
        sectorReplies({fileBlock(2), fileBlock(3)}, true),
        sectorReplies({fileBlock(4), fileBlock(5)}, true),
        sectorReplies({blankBlock(), blankBlock()}, true),
        {acceptReply()},
        commandDone(),
        commandDone(),
        commandDone(),
        placedReadReplies({fileBlock(6), fileBlock(7)}),
    }));
    const RunOutcome outcome = run(plan(OperationUpgrade));
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    // Reading counts 16 KiB, writing and reading back 5 x 16 KiB: after the
    // reads 16 of 96 are done, then 16 of 16 + 5 x 4, the last sector's
    // blocks only.
    const auto afterReads = std::ranges::find(percentSeen, 44);
    EXPECT_NE(afterReads, percentSeen.end());
    EXPECT_TRUE(std::ranges::is_sorted(percentSeen));
    EXPECT_EQ(percent.load(), 100);
    EXPECT_EQ(std::ranges::count(described(device.requests()), "DNLOAD 2 (2048 bytes)"), 1);
}

}  // namespace
}  // namespace dfuse
