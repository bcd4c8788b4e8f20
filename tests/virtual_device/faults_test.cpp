// Faults on demand: a device that leaves the bus and comes back, an erase or
// write that fails with a chosen status, a device stuck in dfuDNBUSY, one
// that stops answering, one that refuses to read and a weak flash cell, seen
// through the in-process bus as a flasher sees them.
#include <gtest/gtest.h>

#include <memory>

#include "dfu_test_host.h"
#include "tools/virtual_device/virtual_usb_bus.h"

namespace virtual_dfu::testing {
namespace {

using std::chrono::milliseconds;

// Puts one simulated device on an in-process bus and drives it two ways: through an opened handle,
// where a fault shows as a UsbError, and through a DfuTestHost that calls the same device
// directly. A test fills a Faults, passes it to create, which must run before device, host or path
// is used, then sends requests or moves the clock until a trigger is met. Device and tests share
// one ManualClock, so delays are checked to the millisecond without real waiting. Several tests go
// on past the first firing to show that it does not repeat.
constexpr dfuse::ControlSetup kGetState{0xA1, 0x05, 0, 0};

class FaultsTest : public ::testing::Test {
protected:
    // The faults go in through the options, so they are in force from the moment the device exists
    // and time triggers count from there. With the default speedFactor of 1, flash operations take
    // the times the tests quote, such as 250 ms for the erase at 0x08000000.
    void create(Faults faults, double speedFactor = 1) {
        DeviceOptions options;
        options.speedFactor = speedFactor;
        options.faults = std::move(faults);
        device = std::make_shared<VirtualDfuDevice>(options, clock);
        host = std::make_unique<DfuTestHost>(*device);
        path = bus.attach(device);
    }

    // Sends one GETSTATE and keeps just the transfer's error; the state byte is read and dropped.
    // Each call counts as one request towards a trigger, and its 500 ms timeout is what the
    // stopped-device test measures on the clock.
    dfuse::UsbError getState(dfuse::UsbDevice& handle) {
        std::uint8_t state = 0;
        return handle.controlTransfer(kGetState, {&state, 1}, milliseconds(500)).error;
    }

    bool listed() { return !bus.listDfuInterfaces().empty(); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    VirtualUsbBus bus;
    std::shared_ptr<VirtualDfuDevice> device;
    // Declared after device so that it is destroyed first, since it refers to the device without
    // owning it.
    std::unique_ptr<DfuTestHost> host;
    // The key that attach returned. It stays valid across a replug, so the tests reopen the device
    // with the same path.
    std::string path;
};

TEST_F(FaultsTest, UnplugAfterRequestsKillsHandlesAndComesBackAfterTheDelay) {
    Faults faults;
    // Requests 1 to 3 are still answered and the fourth finds the device gone. Opening the handle
    // does not use up any of the three.
    faults.unplug = triggerAfterRequests(3);
    faults.replugDelay = milliseconds(500);
    create(faults);
    auto opened = bus.open(path);
    ASSERT_TRUE(opened.device);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(getState(*opened.device), dfuse::UsbError::None) << "request " << i;
    }

    EXPECT_EQ(getState(*opened.device), dfuse::UsbError::NoDevice);
    EXPECT_FALSE(listed());
    EXPECT_EQ(bus.open(path).error, dfuse::UsbError::NoDevice);

    // The clock has not moved since the device left, so 499 ms is one short of the replug delay
    // and the next millisecond brings it back.
    clock->advance(milliseconds(499));
    EXPECT_FALSE(listed());
    clock->advance(milliseconds(1));
    ASSERT_TRUE(listed());
    EXPECT_EQ(getState(*opened.device), dfuse::UsbError::NoDevice)
        << "a handle dies with its attachment";
    auto reopened = bus.open(path);
    ASSERT_TRUE(reopened.device);
    EXPECT_EQ(getState(*reopened.device), dfuse::UsbError::None);
    EXPECT_EQ(getState(*reopened.device), dfuse::UsbError::None) << "the fault fires once";
}

TEST_F(FaultsTest, UnplugWithoutReplugDelayStaysAwayUntilPlugged) {
    Faults faults;
    // A count of 0 is already met at the start, so the device is absent as soon as create returns.
    faults.unplug = triggerAfterRequests(0);
    create(faults);
    EXPECT_FALSE(device->isPresent());
    clock->advance(std::chrono::hours(1));
    EXPECT_FALSE(listed());
    // With no replug delay there is no return to announce, hence an empty optional; it takes an
    // explicit plug to bring the device back.
    EXPECT_FALSE(device->nextPresenceChange());

    ASSERT_TRUE(bus.plug(path));
    EXPECT_TRUE(listed());
}

TEST_F(FaultsTest, UnplugAtATimeIsAnnouncedAndReported) {
    Faults faults;
    faults.unplug = triggerAt(milliseconds(1000));
    faults.replugDelay = milliseconds(2000);
    create(faults);
    const Clock::time_point start = clock->now();
    std::vector<bool> changes;
    // The listener holds a reference to the local vector, while the device belongs to the fixture
    // and outlives it, so nothing may move the clock once the test body has returned.
    device->setPresenceListener([&changes](bool present) { changes.push_back(present); });
    EXPECT_EQ(device->nextPresenceChange(), start + milliseconds(1000));
    // The device is in the middle of a download when it goes.
    ASSERT_EQ(host->download(0, DfuTestHost::command(0x41, 0x08000000)), ControlOutcome::Answered);

    clock->advance(milliseconds(999));
    EXPECT_TRUE(device->isPresent());
    clock->advance(milliseconds(1));
    EXPECT_FALSE(device->isPresent());
    EXPECT_EQ(host->getStatus().outcome, ControlOutcome::Gone);
    // The replug delay counts from the unplug: 1000 ms plus 2000 ms gives 3000 ms after the start.
    EXPECT_EQ(device->nextPresenceChange(), start + milliseconds(3000));

    clock->advance(milliseconds(2000));
    EXPECT_TRUE(device->isPresent());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    // The erase command sent before the unplug was never finished, so dfuIDLE here shows that the
    // replug dropped the interrupted download.
    EXPECT_EQ(host->getStatus().state, DfuState::DfuIdle) << "a fresh start after the replug";
}

TEST_F(FaultsTest, AbsenceSkippedOverInOneStepIsStillSeen) {
    Faults faults;
    faults.unplug = triggerAt(milliseconds(10));
    faults.replugDelay = milliseconds(10);
    create(faults);
    std::vector<bool> changes;
    device->setPresenceListener([&changes](bool present) { changes.push_back(present); });
    auto opened = bus.open(path);
    ASSERT_TRUE(opened.device);

    // One step passes both the unplug at 10 ms and the return at 20 ms. The device is present
    // before and after, so the two notifications and the dead handle are the evidence that it was
    // away.
    clock->advance(milliseconds(100));

    EXPECT_TRUE(device->isPresent());
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_EQ(getState(*opened.device), dfuse::UsbError::NoDevice);
}

struct OperationFaultCase {
    const char* name;
    OperationFault fault;
    std::vector<std::uint8_t> command;  // block 0; empty: write 2 KiB at 0x08004000
    std::uint32_t pollTimeoutMs;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OperationFaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OperationFaultCase& c, std::ostream* out) {
    *out << c.name;
}

// FaultsTest already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OperationFaultTest : public FaultsTest,
                           public ::testing::WithParamInterface<OperationFaultCase> {};

TEST_P(OperationFaultTest, RunsItsBusyTimeThenEndsInTheChosenStatus) {
    const OperationFaultCase& c = GetParam();
    Faults faults;
    faults.failingOperations = {c.fault};
    create(faults);
    std::vector<std::uint8_t> filled = device->memoryContents(0);
    // Erased flash reads 0xFF, so zeros in the first 16 KiB would expose an erase that took effect
    // despite the fault. The bytes from 0x4000 on keep their contents and would expose the 0x11
    // pattern of a write.
    std::fill(filled.begin(), filled.begin() + 0x4000, 0x00);
    ASSERT_TRUE(device->setMemoryContents(0, filled));
    const bool write = c.command.empty();
    if (write) {
        ASSERT_EQ(host->setAddress(0x08004000).state, DfuState::DfuDnloadIdle);
    }
    // Block 2 is the first data block in DfuSe and lands at the address pointer itself, so the
    // write covers 0x08004000 to 0x080047FF. Block 0 carries a command instead.
    ASSERT_EQ(
        host->download(write ? 2 : 0, write ? std::vector<std::uint8_t>(2048, 0x11) : c.command),
        ControlOutcome::Answered);

    // The failure must not show yet: this first poll reports dfuDNBUSY with the usual poll
    // timeout, and the chosen status appears at the poll after that time has passed.
    const StatusReply busy = host->getStatus();
    EXPECT_EQ(busy.state, DfuState::DfuDnbusy);
    EXPECT_EQ(busy.pollTimeoutMs, c.pollTimeoutMs);
    clock->advance(milliseconds(c.pollTimeoutMs));
    const StatusReply done = host->getStatus();

    EXPECT_EQ(done.state, DfuState::DfuError);
    EXPECT_EQ(done.status, c.fault.status);
    EXPECT_EQ(device->memoryContents(0), filled) << "a failed operation changes nothing";
}

// A fault address need not be where the operation starts; it is enough that the operation covers
// it. The erase at 0x08000000 hits 0x08001234 in the same sector, the mass erase hits 0x080F0000,
// and the 2 KiB write reaches 0x080047FF as its last byte. An address of nullopt matches wherever
// the operation goes. The names become test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, OperationFaultTest,
    ::testing::Values(
        OperationFaultCase{"EraseOfSectorHoldingAddress",
                           {OperationKind::Erase, 0x08001234, DfuStatus::ErrErase},
                           DfuTestHost::command(0x41, 0x08000000),
                           250},
        OperationFaultCase{"MassEraseOfMemoryHoldingAddress",
                           {OperationKind::Erase, 0x080F0000, DfuStatus::ErrVerify},
                           {0x41},
                           8550},
        OperationFaultCase{
            "WriteCoveringAddress", {OperationKind::Write, 0x080047FF, DfuStatus::ErrWrite}, {}, 8},
        OperationFaultCase{
            "WriteWithChosenStatus", {OperationKind::Write, 0x08004000, DfuStatus::ErrProg}, {}, 8},
        OperationFaultCase{"EveryErase",
                           {OperationKind::Erase, std::nullopt, DfuStatus::ErrErase},
                           DfuTestHost::command(0x41, 0x08000000),
                           250},
        OperationFaultCase{
            "EveryWrite", {OperationKind::Write, std::nullopt, DfuStatus::ErrWrite}, {}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultsTest, OperationFaultSparesOtherAddressesAndOtherKinds) {
    Faults faults;
    // The write fault sits one byte past the end of block 2, which covers 0x08004000 to
    // 0x080047FF. Block 3 starts at 0x08004000 + (3 - 2) * 2048 = 0x08004800 and hits it.
    faults.failingOperations = {{OperationKind::Write, 0x08004800, DfuStatus::ErrWrite},
                                {OperationKind::Erase, 0x08008000, DfuStatus::ErrErase}};
    create(faults, 0);
    ASSERT_EQ(host->eraseSector(0x08004000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->setAddress(0x08004000).state, DfuState::DfuDnloadIdle);
    EXPECT_EQ(host->run(2, std::vector<std::uint8_t>(2048, 1)).state, DfuState::DfuDnloadIdle);
    EXPECT_EQ(host->run(3, std::vector<std::uint8_t>(2048, 1)).status, DfuStatus::ErrWrite);
}

TEST_F(FaultsTest, BusyForeverHoldsDnbusyUntilTheDeviceIsReset) {
    Faults faults;
    faults.busyForever = triggerAt(milliseconds(1000));
    create(faults);
    ASSERT_EQ(host->eraseSector(0x08000000).state, DfuState::DfuDnloadIdle) << "before the trigger";
    ASSERT_EQ(host->setAddress(0x08000000).state, DfuState::DfuDnloadIdle)
        << "setting the address is no flash operation";
    // The erase above already moved the clock by its poll timeout, so this step lands beyond the
    // 1000 ms trigger. Setting the address still completes, and the write that follows is the
    // operation that gets stuck.
    clock->advance(milliseconds(1000));
    ASSERT_EQ(host->setAddress(0x08000000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->download(2, std::vector<std::uint8_t>(2048, 0)), ControlOutcome::Answered);

    EXPECT_EQ(host->getStatus().state, DfuState::DfuDnbusy);
    clock->advance(std::chrono::hours(24));
    const StatusReply later = host->getStatus();
    EXPECT_EQ(later.state, DfuState::DfuDnbusy);
    EXPECT_EQ(later.pollTimeoutMs, 8u) << "it keeps promising the usual time";
    // Neither request gets a host out of dfuDNBUSY: both stall and leave the state as it was. The
    // bus reset below does.
    EXPECT_EQ(host->abort(), ControlOutcome::Stalled);
    EXPECT_EQ(host->clearStatus(), ControlOutcome::Stalled);
    EXPECT_EQ(device->state(), DfuState::DfuDnbusy);

    device->busReset();
    EXPECT_EQ(device->state(), DfuState::DfuIdle);
    // The trigger time is still in the past, yet this erase completes, so the reset used the fault
    // up.
    EXPECT_EQ(host->eraseSector(0x08000000).state, DfuState::DfuDnloadIdle) << "only once";
}

TEST_F(FaultsTest, StoppedDeviceTimesTransfersOutUntilItIsReplugged) {
    Faults faults;
    faults.stopAnswering = triggerAfterRequests(2);
    create(faults);
    auto opened = bus.open(path);
    ASSERT_TRUE(opened.device);
    ASSERT_EQ(getState(*opened.device), dfuse::UsbError::None);
    ASSERT_EQ(getState(*opened.device), dfuse::UsbError::None);
    const Clock::time_point before = clock->now();

    EXPECT_EQ(getState(*opened.device), dfuse::UsbError::Timeout);
    // Nothing here advances the clock by hand; the transfer itself moved it by its full timeout.
    EXPECT_EQ(clock->now() - before, milliseconds(500)) << "the transfer waited its timeout";
    EXPECT_EQ(getState(*opened.device), dfuse::UsbError::Timeout);
    EXPECT_TRUE(listed()) << "still on the bus";
    // Requests that time out are counted too: two answered and two unanswered make 4.
    EXPECT_EQ(device->counters().count(RequestKind::DfuGetState), 4u);

    bus.unplug(path);
    bus.plug(path);
    auto reopened = bus.open(path);
    ASSERT_TRUE(reopened.device);
    EXPECT_EQ(getState(*reopened.device), dfuse::UsbError::None);
}

TEST_F(FaultsTest, RefusedUploadsStallIntoDfuErrorFromTheTriggerOn) {
    Faults faults;
    faults.refuseUploads = triggerAfterRequests(2);
    create(faults, 0);
    // The abort is request 1 and the upload below is request 2, so that upload is the last one to
    // be answered before refusals begin.
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);
    EXPECT_EQ(host->upload(2, 2048).outcome, ControlOutcome::Answered) << "before the trigger";
    EXPECT_EQ(host->abort(), ControlOutcome::Answered);

    EXPECT_EQ(host->upload(0, 16).outcome, ControlOutcome::Answered)
        << "the command list is no memory";
    EXPECT_EQ(host->upload(2, 2048).outcome, ControlOutcome::Stalled);
    EXPECT_EQ(device->state(), DfuState::DfuError);
    EXPECT_EQ(host->clearStatus(), ControlOutcome::Answered);
    EXPECT_EQ(host->upload(3, 2048).outcome, ControlOutcome::Stalled) << "and it stays refused";
    // The upload before the trigger is the one block counted; the command list and the refused
    // uploads add nothing.
    EXPECT_EQ(device->counters().blocksRead, 1u);
    // Clearing the faults does not replace clearStatus, because a refused upload leaves the device
    // in dfuERROR.
    device->setFaults({});
    EXPECT_EQ(host->clearStatus(), ControlOutcome::Answered);
    EXPECT_EQ(host->upload(2, 2048).outcome, ControlOutcome::Answered);
}

TEST_F(FaultsTest, AWeakByteReadsBackWithItsLowestBitFlipped) {
    Faults faults;
    // Block 3 starts at 0x08000800, so the first address is its byte at index 1, where 0xA4 reads
    // back as 0xA5. The second lies outside both blocks and must not disturb them.
    faults.weakBytes = {0x08000801, 0x08010000};
    create(faults, 0);
    const std::vector<std::uint8_t> sent(2048, 0xA4);
    ASSERT_EQ(host->setAddress(0x08000000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->run(2, sent).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->run(3, sent).state, DfuState::DfuDnloadIdle) << "a weak cell reports no error";
    // Returns the device from dfuDNLOAD-IDLE to dfuIDLE, where uploads are accepted. The address
    // pointer survives, so blocks 2 and 3 read back from 0x08000000.
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);

    EXPECT_EQ(host->upload(2, 2048).bytes, sent);
    std::vector<std::uint8_t> weak = sent;
    weak[1] = 0xA5;
    EXPECT_EQ(host->upload(3, 2048).bytes, weak);
    EXPECT_EQ(device->counters().blocksWritten, 2u);
    EXPECT_EQ(device->counters().blocksRead, 2u);
    EXPECT_EQ(device->counters().bytesRead, 4096u);
}

// A device that announces 2 KiB transfers but places blocks 4 KiB apart:
// block 3 lands where block 4 should, for writes and reads alike, so reading
// back through the same numbering hides it and only a read from an address
// of its own shows it.
TEST_F(FaultsTest, BlocksPlacedOtherwiseThanAnnouncedLandElsewhere) {
    Faults faults;
    // Block 3 now lands at 0x08000000 + (3 - 2) * 4096 = 0x08001000 instead of 0x08000800. Block 2
    // has offset 0 at either spacing, so the later checks set an address and read block 2.
    faults.placeBlocksBy = 4096;
    create(faults, 0);
    const std::vector<std::uint8_t> second(2048, 0x5C);
    ASSERT_EQ(host->setAddress(0x08000000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->run(2, std::vector<std::uint8_t>(2048, 0x11)).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->run(3, second).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);

    EXPECT_EQ(host->upload(3, 2048).bytes, second) << "the same numbering reads it back";
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);
    // Setting an address is itself a download, so it needs an abort before it to end the upload
    // and one after it to allow the next.
    ASSERT_EQ(host->setAddress(0x08000800).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);
    EXPECT_EQ(host->upload(2, 2048).bytes, std::vector<std::uint8_t>(2048, 0xFF))
        << "where the block belongs, nothing was written";
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);
    ASSERT_EQ(host->setAddress(0x08001000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host->abort(), ControlOutcome::Answered);
    EXPECT_EQ(host->upload(2, 2048).bytes, second) << "it landed 4 KiB after the first";
}

TEST_F(FaultsTest, FaultsSetLaterCountFromWhenTheyWereSet) {
    create({}, 0);
    ASSERT_EQ(host->setAddress(0x08000000).state, DfuState::DfuDnloadIdle);
    clock->advance(milliseconds(5000));

    Faults faults;
    // Either limit can fire the trigger. The first answer shows that the earlier requests and the
    // 5000 ms do not count; the second call fails on the request count, since the clock has not
    // moved.
    faults.stopAnswering = FaultTrigger{1, milliseconds(100)};
    device->setFaults(faults);

    EXPECT_TRUE(host->getState().has_value());
    EXPECT_FALSE(host->getState().has_value());
    device->setFaults({});
    EXPECT_TRUE(host->getState().has_value()) << "clearing the faults makes it answer again";
}

}  // namespace
}  // namespace virtual_dfu::testing
