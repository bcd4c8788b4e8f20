// The runner's command line: every option lands in the right field of the
// run or of its devices, each device's files are named for it, and
// malformed input is refused with a message naming the culprit.
#include "tools/virtual_device_runner/command_line.h"

#include <gtest/gtest.h>

namespace tavik::vdev {
namespace {

using std::chrono::milliseconds;

// Feeds argument lists to parseCommandLine and checks the three things it hands back: an error
// message that is empty on success, the parsed options, and a flag for help. Settings of the whole
// run sit directly in the options, while those of a device sit in a list with one entry per
// device. Tests of accepted input therefore check the error first and then the length of the list
// before indexing it. File naming per device is checked separately through fileOfDevice, which
// needs no parsing.
ParseResult parse(std::vector<std::string> arguments) {
    return parseCommandLine(arguments);
}

TEST(CommandLine, TakesEveryOptionAndTheCommand) {
    // Options that may repeat, such as --unplug-at, --fail-erase and --weak-byte, are given twice
    // with others between them, to show that repeats are collected and do not replace each other.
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
    // Without --devices the run has exactly one device, and options given without --device end up
    // on it.
    ASSERT_EQ(o.devices.size(), 1u);
    const DeviceSettings& d = o.devices[0];
    EXPECT_EQ(o.memoryFile, "mem.bin");
    EXPECT_EQ(o.rawFolder, "raw");
    EXPECT_EQ(o.requestLog, "log.txt");
    EXPECT_EQ(o.speedFactor, 0.0);
    EXPECT_EQ(d.plugAt, milliseconds(100));
    // This is a list of its own: --unplug-at does not touch faults.unplug, which --unplug-after
    // fills.
    EXPECT_EQ(d.unplugAt, (std::vector<milliseconds>{milliseconds(200), milliseconds(400)}));
    EXPECT_EQ(d.replugAt, std::vector<milliseconds>{milliseconds(300)});
    // Each optional is asserted before it is dereferenced, since reading an empty one is undefined
    // behaviour.
    ASSERT_TRUE(d.faults.unplug);
    EXPECT_EQ(d.faults.unplug->afterRequests, 12u);
    // A trigger can hold a request count, a time or both. The options ending in -after set the
    // count and leave the time empty; --stop-answering-at below sets the time.
    EXPECT_FALSE(d.faults.unplug->atTime);
    EXPECT_EQ(d.faults.replugDelay, milliseconds(50));
    // Erase and write faults share one list in command-line order, so the write given between the
    // two erases is entry 1.
    ASSERT_EQ(d.faults.failingOperations.size(), 3u);
    EXPECT_EQ(d.faults.failingOperations[0].kind, virtual_dfu::OperationKind::Erase);
    EXPECT_EQ(d.faults.failingOperations[0].address, 0x08004000u);
    EXPECT_EQ(d.faults.failingOperations[0].status, virtual_dfu::DfuStatus::ErrErase);
    EXPECT_EQ(d.faults.failingOperations[1].kind, virtual_dfu::OperationKind::Write);
    EXPECT_EQ(d.faults.failingOperations[1].status, virtual_dfu::DfuStatus::ErrVerify);
    EXPECT_EQ(d.faults.failingOperations[2].kind, virtual_dfu::OperationKind::Erase);
    // The word any becomes an empty address, which makes the fault apply wherever the operation
    // goes.
    EXPECT_EQ(d.faults.failingOperations[2].address, std::nullopt);
    EXPECT_EQ(d.faults.failingOperations[2].status, virtual_dfu::DfuStatus::ErrCheckErased);
    EXPECT_TRUE(d.noAccess);
    EXPECT_TRUE(d.heldByAnotherProgram);
    EXPECT_EQ(o.otherDevice, OtherDevicePlace::Before);
    ASSERT_TRUE(d.faults.busyForever);
    EXPECT_EQ(d.faults.busyForever->afterRequests, 7u);
    ASSERT_TRUE(d.faults.stopAnswering);
    EXPECT_EQ(d.faults.stopAnswering->atTime, milliseconds(900));
    ASSERT_TRUE(d.faults.refuseUploads);
    EXPECT_EQ(d.faults.refuseUploads->afterRequests, 3u);
    // The order given is kept, not sorted by address.
    EXPECT_EQ(d.faults.weakBytes, (std::vector<std::uint32_t>{0x90000010, 0x08000000}));
    EXPECT_EQ(d.faults.placeBlocksBy, 4096);
    // Everything after the first "--" belongs to the command, a later "--" included.
    EXPECT_EQ(o.command, (std::vector<std::string>{"dfu-util", "-l", "--", "-x"}));
}

// Optional fields must stay empty here, not hold a zero: a trigger count of 0, for example, would
// unplug the device at once.
TEST(CommandLine, DefaultsLeaveTheDevicePlainAndPluggedIn) {
    auto result = parse({"--", "true"});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.options.speedFactor, 1.0);
    EXPECT_FALSE(result.options.memoryFile);
    EXPECT_FALSE(result.options.otherDevice);
    // The full command line above uses before, so the other accepted word is checked here.
    EXPECT_EQ(parse({"--other-dfu-device", "after", "--", "true"}).options.otherDevice,
              OtherDevicePlace::After);
    ASSERT_EQ(result.options.devices.size(), 1u);
    const DeviceSettings& device = result.options.devices[0];
    EXPECT_FALSE(device.plugAt);
    EXPECT_FALSE(device.faults.unplug);
    EXPECT_TRUE(device.faults.failingOperations.empty());
    EXPECT_FALSE(device.noAccess);
    EXPECT_FALSE(device.heldByAnotherProgram);
    EXPECT_FALSE(device.faults.refuseUploads);
    EXPECT_TRUE(device.faults.weakBytes.empty());
}

// What stands before the first --device is the starting point for all four devices, and what
// follows a --device is added to that device's copy. Device 3 is named before device 2 to show
// that the number decides, not the order of mention.
TEST(CommandLine, OptionsAfterDeviceApplyToThatDeviceAlone) {
    auto result = parse({"--devices",
                         "4",
                         "--fail-write",
                         "any=errWRITE",
                         "--unplug-at",
                         "100",
                         "--device",
                         "3",
                         "--fail-erase",
                         "any=errERASE",
                         "--no-access",
                         "--device",
                         "2",
                         "--unplug-at",
                         "700",
                         "--replug-at",
                         "1400",
                         "--held-by-another-program",
                         "--",
                         "true"});
    ASSERT_EQ(result.error, "");
    const auto& devices = result.options.devices;
    ASSERT_EQ(devices.size(), 4u);
    // Indexed from 0, so the second row is device 2: its own 700 ms is appended to the shared 100
    // ms and does not replace it.
    const std::vector<milliseconds> unplugs[] = {{milliseconds(100)},
                                                 {milliseconds(100), milliseconds(700)},
                                                 {milliseconds(100)},
                                                 {milliseconds(100)}};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceSettings& device = devices[i];
        const int number = static_cast<int>(i) + 1;
        // Every device has the options given before the first --device.
        ASSERT_FALSE(device.faults.failingOperations.empty()) << "device " << number;
        EXPECT_EQ(device.faults.failingOperations[0].kind, virtual_dfu::OperationKind::Write);
        // Device 3 has the shared write fault plus its own erase fault, which makes 2; the others
        // have just the shared one. The shared fault comes first, which is why entry 0 is a write
        // on every device.
        EXPECT_EQ(device.faults.failingOperations.size(), number == 3 ? 2u : 1u)
            << "device " << number;
        EXPECT_EQ(device.unplugAt, unplugs[i]) << "device " << number;
        EXPECT_EQ(device.replugAt.empty(), number != 2) << "device " << number;
        EXPECT_EQ(device.noAccess, number == 3) << "device " << number;
        EXPECT_EQ(device.heldByAnotherProgram, number == 2) << "device " << number;
    }
    // Index 2 is device 3, and entry 1 is the fault it was given after its --device.
    EXPECT_EQ(devices[2].faults.failingOperations[1].kind, virtual_dfu::OperationKind::Erase);
    EXPECT_EQ(devices[2].faults.failingOperations[1].status, virtual_dfu::DfuStatus::ErrErase);
    EXPECT_EQ(devices[1].replugAt, std::vector<milliseconds>{milliseconds(1400)});
}

TEST(CommandLine, EachDeviceKeepsItsFilesUnderNamesOfItsOwn) {
    struct Case {
        std::filesystem::path given;
        int device;
        std::filesystem::path expected;
    };
    // Device 1 keeps the path exactly as given, so a run with one device writes where it was told;
    // higher numbers add a dot and the number. A trailing slash is dropped before that: out/raw/
    // for device 8 becomes out/raw.8, a sibling of the folder, where plain appending would give a
    // file named .8 inside it.
    const Case cases[] = {
        {"mem.bin", 1, "mem.bin"},   {"mem.bin", 2, "mem.bin.2"},  {"out/raw", 3, "out/raw.3"},
        {"out/raw/", 1, "out/raw/"}, {"out/raw/", 8, "out/raw.8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileOfDevice(c.given, c.device), c.expected)
            << c.given << " for device " << c.device;
    }
}

TEST(CommandLine, RefusesMalformedInput) {
    // The message part is matched as a substring and must not be empty, because an empty string is
    // found in any message and the case would then pass without an error.
    struct Case {
        std::vector<std::string> arguments;
        std::string messagePart;
    };
    // Several cases sit just past a limit: 0x1FFFFFFFF does not fit in 32 bits, 0x has no digits,
    // and 0 and 9 lie on either side of the 1 to 8 devices. OK is a real status but is refused as
    // a failure to inject. A device number can be in range and still be refused when the run has
    // fewer devices, as with --device 2 when --devices was left at 1. Options for the whole run
    // are refused once a --device has been given.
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
        {{"--devices", "0", "--", "true"}, "--devices: expected 1 to 8: 0"},
        {{"--devices", "9", "--", "true"}, "--devices: expected 1 to 8: 9"},
        {{"--devices", "some", "--", "true"}, "--devices: expected 1 to 8: some"},
        {{"--device", "0", "--", "true"}, "--device: expected a device from 1 to 8: 0"},
        {{"--device", "9", "--", "true"}, "--device: expected a device from 1 to 8: 9"},
        {{"--device", "2", "--", "true"}, "there is no device 2 (--devices is 1)"},
        {{"--devices", "3", "--device", "4", "--", "true"},
         "there is no device 4 (--devices is 3)"},
        {{"--device", "1", "--memory", "m.bin", "--", "true"},
         "--memory is for the whole run: give it before --device"},
        {{"--device", "1", "--devices", "2", "--", "true"}, "--devices is for the whole run"},
        {{"--device", "1", "--fail-erase", "any", "--", "true"}, "--fail-erase: expected"},
        {{"--device"}, "--device needs a value"},
    };
    for (const auto& c : cases) {
        auto result = parse(c.arguments);
        // The failure text calls front on the arguments, so every case needs at least one.
        EXPECT_NE(result.error.find(c.messagePart), std::string::npos)
            << "arguments starting " << c.arguments.front() << " gave: " << result.error;
    }
}

// Neither line has a -- or a command, which would otherwise be refused with "no command". The
// second shows that the short form works too and that help may follow other options.
TEST(CommandLine, HelpNeedsNoCommand) {
    EXPECT_TRUE(parse({"--help"}).helpRequested);
    EXPECT_TRUE(parse({"--speed-factor", "0", "-h"}).helpRequested);
}

}  // namespace
}  // namespace tavik::vdev
