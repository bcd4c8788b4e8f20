// The runner's command line: every option lands in the right field, and
// malformed input is refused with a message naming the culprit.
#include "tools/virtual_device_runner/command_line.h"

#include <gtest/gtest.h>

namespace tavik::vdev {
namespace {

using std::chrono::milliseconds;

ParseResult parse(std::vector<std::string> arguments) {
    return parseCommandLine(arguments);
}

TEST(CommandLine, TakesEveryOptionAndTheCommand) {
    auto result = parse({"--memory",
                         "mem.bin",
                         "--save-raw",
                         "raw",
                         "--request-log",
                         "log.txt",
                         "--speed-factor",
                         "0",
                         "--plug-at",
                         "100",
                         "--unplug-at",
                         "200",
                         "--unplug-at",
                         "400",
                         "--replug-at",
                         "300",
                         "--unplug-after",
                         "12",
                         "--replug-after",
                         "50",
                         "--fail-erase",
                         "0x08004000=errERASE",
                         "--fail-write",
                         "0x90000000=errVERIFY",
                         "--fail-erase",
                         "any=errCHECK_ERASED",
                         "--no-access",
                         "--held-by-another-program",
                         "--other-dfu-device",
                         "before",
                         "--busy-forever-after",
                         "7",
                         "--stop-answering-at",
                         "900",
                         "--refuse-uploads-after",
                         "3",
                         "--weak-byte",
                         "0x90000010",
                         "--weak-byte",
                         "0x08000000",
                         "--place-blocks-by",
                         "4096",
                         "--",
                         "dfu-util",
                         "-l",
                         "--",
                         "-x"});
    ASSERT_EQ(result.error, "");
    const auto& o = result.options;
    EXPECT_EQ(o.memoryFile, "mem.bin");
    EXPECT_EQ(o.rawFolder, "raw");
    EXPECT_EQ(o.requestLog, "log.txt");
    EXPECT_EQ(o.speedFactor, 0.0);
    EXPECT_EQ(o.plugAt, milliseconds(100));
    EXPECT_EQ(o.unplugAt, (std::vector<milliseconds>{milliseconds(200), milliseconds(400)}));
    EXPECT_EQ(o.replugAt, std::vector<milliseconds>{milliseconds(300)});
    ASSERT_TRUE(o.faults.unplug);
    EXPECT_EQ(o.faults.unplug->afterRequests, 12u);
    EXPECT_FALSE(o.faults.unplug->atTime);
    EXPECT_EQ(o.faults.replugDelay, milliseconds(50));
    ASSERT_EQ(o.faults.failingOperations.size(), 3u);
    EXPECT_EQ(o.faults.failingOperations[0].kind, virtual_dfu::OperationKind::Erase);
    EXPECT_EQ(o.faults.failingOperations[0].address, 0x08004000u);
    EXPECT_EQ(o.faults.failingOperations[0].status, virtual_dfu::DfuStatus::ErrErase);
    EXPECT_EQ(o.faults.failingOperations[1].kind, virtual_dfu::OperationKind::Write);
    EXPECT_EQ(o.faults.failingOperations[1].status, virtual_dfu::DfuStatus::ErrVerify);
    EXPECT_EQ(o.faults.failingOperations[2].kind, virtual_dfu::OperationKind::Erase);
    EXPECT_EQ(o.faults.failingOperations[2].address, std::nullopt);
    EXPECT_EQ(o.faults.failingOperations[2].status, virtual_dfu::DfuStatus::ErrCheckErased);
    EXPECT_TRUE(o.noAccess);
    EXPECT_TRUE(o.heldByAnotherProgram);
    EXPECT_EQ(o.otherDevice, OtherDevicePlace::Before);
    ASSERT_TRUE(o.faults.busyForever);
    EXPECT_EQ(o.faults.busyForever->afterRequests, 7u);
    ASSERT_TRUE(o.faults.stopAnswering);
    EXPECT_EQ(o.faults.stopAnswering->atTime, milliseconds(900));
    ASSERT_TRUE(o.faults.refuseUploads);
    EXPECT_EQ(o.faults.refuseUploads->afterRequests, 3u);
    EXPECT_EQ(o.faults.weakBytes, (std::vector<std::uint32_t>{0x90000010, 0x08000000}));
    EXPECT_EQ(o.faults.placeBlocksBy, 4096);
    // Everything after the first "--" belongs to the command, a later "--" included.
    EXPECT_EQ(o.command, (std::vector<std::string>{"dfu-util", "-l", "--", "-x"}));
}

TEST(CommandLine, DefaultsLeaveTheDevicePlainAndPluggedIn) {
    auto result = parse({"--", "true"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.speedFactor, 1.0);
    EXPECT_FALSE(result.options.plugAt);
    EXPECT_FALSE(result.options.memoryFile);
    EXPECT_FALSE(result.options.faults.unplug);
    EXPECT_TRUE(result.options.faults.failingOperations.empty());
    EXPECT_FALSE(result.options.otherDevice);
    EXPECT_FALSE(result.options.noAccess);
    EXPECT_FALSE(result.options.heldByAnotherProgram);
    EXPECT_EQ(parse({"--other-dfu-device", "after", "--", "true"}).options.otherDevice,
              OtherDevicePlace::After);
    EXPECT_FALSE(result.options.faults.refuseUploads);
    EXPECT_TRUE(result.options.faults.weakBytes.empty());
}

TEST(CommandLine, RefusesMalformedInput) {
    struct Case {
        std::vector<std::string> arguments;
        std::string messagePart;
    };
    const Case cases[] = {
        {{"--speed-factor", "fast", "--", "true"}, "--speed-factor"},
        {{"--speed-factor", "-1", "--", "true"}, "--speed-factor"},
        {{"--plug-at", "soon", "--", "true"}, "not a number: soon"},
        {{"--unplug-after", "0x", "--", "true"}, "not a number"},
        {{"--fail-erase", "0x08000000", "--", "true"}, "ADDRESS=STATUS"},
        {{"--fail-write", "0x08000000=errNOPE", "--", "true"}, "ADDRESS=STATUS"},
        {{"--fail-write", "0x08000000=OK", "--", "true"}, "ADDRESS=STATUS"},
        {{"--fail-write", "0x1FFFFFFFF=errWRITE", "--", "true"}, "ADDRESS=STATUS"},
        {{"--fail-erase", "anywhere=errERASE", "--", "true"}, "ADDRESS=STATUS"},
        {{"--other-dfu-device", "beside", "--", "true"}, "before or after: beside"},
        {{"--other-dfu-device"}, "--other-dfu-device needs a value"},
        {{"--weak-byte", "0x1FFFFFFFF", "--", "true"}, "--weak-byte: not an address"},
        {{"--weak-byte", "here", "--", "true"}, "--weak-byte: not an address"},
        {{"--place-blocks-by", "0", "--", "true"}, "--place-blocks-by: not a block size"},
        {{"--place-blocks-by", "65536", "--", "true"}, "--place-blocks-by: not a block size"},
        {{"--refuse-uploads-after", "x", "--", "true"}, "not a number: x"},
        {{"--colour", "red", "--", "true"}, "unknown option --colour"},
        {{"--memory"}, "--memory needs a value"},
        {{"--memory", "m.bin"}, "no command"},
        {{"--memory", "m.bin", "--"}, "no command"},
        {{"dfu-util", "-l"}, "unknown option dfu-util"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.arguments);
        EXPECT_NE(result.error.find(c.messagePart), std::string::npos)
            << "arguments starting " << c.arguments.front() << " gave: " << result.error;
    }
}

TEST(CommandLine, HelpNeedsNoCommand) {
    EXPECT_TRUE(parse({"--help"}).helpRequested);
    EXPECT_TRUE(parse({"--speed-factor", "0", "-h"}).helpRequested);
}

}  // namespace
}  // namespace tavik::vdev
