// Modelled busy times on a stepped clock: the poll timeout a flasher is told,
// what GETSTATUS says while the flash is busy, the speed factor, and the
// counters a benchmark reads afterwards.
#include <gtest/gtest.h>

#include <memory>

#include "dfu_test_host.h"

namespace virtual_dfu::testing {
namespace {

using std::chrono::milliseconds;

// Checks how long the device says it is busy and what it counts, without real waiting: each device
// runs on a ManualClock that only the test moves. The table test starts one erase or write, reads
// the poll timeout, stops one millisecond short of the end and then steps over it. The other tests
// use speed factors of 0 and 0.5, interrupt an erase with another request, and add up the counters
// after a known series of operations.
struct BusyCase {
    const char* name;
    std::uint8_t alternate;
    std::vector<std::uint8_t> command;  // empty: write one 2 KiB block
    double speedFactor;
    // In whole milliseconds, rounded up. It has to be at least 1, because the test subtracts 1
    // from this unsigned value to stop just before the end.
    std::uint32_t pollTimeoutMs;
};

void PrintTo(const BusyCase& c, std::ostream* out) {
    *out << c.name;
}

class BusyTimeTest : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyTimeTest, GetStatusReportsTheModelledTimeThenFinishes) {
    const BusyCase& c = GetParam();
    auto clock = std::make_shared<ManualClock>();
    DeviceOptions options;
    options.speedFactor = c.speedFactor;
    VirtualDfuDevice device(options, clock);
    DfuTestHost host(device);
    ASSERT_EQ(host.setInterface(c.alternate), ControlOutcome::Answered);
    // Commands travel as block 0, while data starts at block 2, which lands exactly at the current
    // address.
    const bool write = c.command.empty();
    ASSERT_EQ(host.download(write ? 2 : 0, write ? std::vector<std::uint8_t>(2048, 0) : c.command),
              ControlOutcome::Answered);

    const StatusReply first = host.getStatus();
    ASSERT_EQ(first.state, DfuState::DfuDnbusy);
    EXPECT_EQ(first.pollTimeoutMs, c.pollTimeoutMs);

    // One millisecond before the end the device must still be busy. In the rounded case the true
    // time is 1.5 ms: after 1 ms the remaining 0.5 ms is reported as 1.
    clock->advance(milliseconds(c.pollTimeoutMs - 1));
    const StatusReply meanwhile = host.getStatus();
    EXPECT_EQ(meanwhile.state, DfuState::DfuDnbusy);
    EXPECT_EQ(meanwhile.pollTimeoutMs, 1u) << "the remaining time";

    clock->advance(milliseconds(1));
    EXPECT_EQ(host.getState(), DfuState::DfuDnloadSync) << "busy time over, status not yet read";
    EXPECT_EQ(host.getStatus().state, DfuState::DfuDnloadIdle);
}

std::vector<std::uint8_t> erase(std::uint32_t address) {
    return DfuTestHost::command(0x41, address);
}

// The mass erase adds up the internal sectors: four of 16 KiB, one of 64 KiB and seven of 128 KiB
// give 1000 + 550 + 7000 = 8550 ms. With factor 4 a 1000 ms erase takes 250 ms, and the 6 ms
// serial write takes 1.5 ms, told as 2 so that a host does not come back too early.
INSTANTIATE_TEST_SUITE_P(
    Datasheet, BusyTimeTest,
    ::testing::Values(BusyCase{"Erase16KiB", 0, erase(0x08000000), 1, 250},
                      BusyCase{"Erase64KiB", 0, erase(0x08010000), 1, 550},
                      BusyCase{"Erase128KiB", 0, erase(0x08020000), 1, 1000},
                      BusyCase{"WriteInternal2KiB", 0, {}, 1, 8},
                      BusyCase{"EraseSerial64KiB", 1, erase(0x90000000), 1, 400},
                      BusyCase{"WriteSerial2KiB", 1, {}, 1, 6},
                      BusyCase{"MassEraseInternal", 0, {0x41}, 1, 4 * 250 + 550 + 7 * 1000},
                      BusyCase{"SpeedFactorDivides", 0, erase(0x08020000), 4, 250},
                      BusyCase{"SpeedFactorRoundsUp", 1, {}, 4, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeModel, SpeedFactorZeroTakesNoTime) {
    DeviceOptions options;
    options.speedFactor = 0;
    VirtualDfuDevice device(options, std::make_shared<ManualClock>());
    DfuTestHost host(device);
    ASSERT_EQ(host.download(0, {0x41}), ControlOutcome::Answered);

    // The busy state is shown once even when no time has to pass: the first GETSTATUS reports it
    // with a timeout of 0, and the second finds the erase done although the clock has not moved.
    const StatusReply first = host.getStatus();
    const StatusReply second = host.getStatus();

    EXPECT_EQ(first.state, DfuState::DfuDnbusy) << "DfuSe hosts wait for this answer";
    EXPECT_EQ(first.pollTimeoutMs, 0u);
    EXPECT_EQ(second.state, DfuState::DfuDnloadIdle);
    EXPECT_EQ(device.counters().modelledBusyTime, milliseconds(8550))
        << "the model's time is counted even when none passes";
}

TEST(TimeModel, SpeedFactorCanChangeBetweenOperations) {
    auto clock = std::make_shared<ManualClock>();
    VirtualDfuDevice device({}, clock);
    DfuTestHost host(device);
    // A factor below 1 slows the device down: 250 ms divided by 0.5 gives 500 ms.
    device.setSpeedFactor(0.5);
    ASSERT_EQ(host.download(0, erase(0x08000000)), ControlOutcome::Answered);

    EXPECT_EQ(host.getStatus().pollTimeoutMs, 500u);
}

TEST(TimeModel, AnotherRequestWhileBusyIsAnError) {
    auto clock = std::make_shared<ManualClock>();
    VirtualDfuDevice device({}, clock);
    DfuTestHost host(device);
    ASSERT_EQ(host.download(0, erase(0x08000000)), ControlOutcome::Answered);
    ASSERT_EQ(host.getStatus().state, DfuState::DfuDnbusy);

    EXPECT_EQ(host.download(0, DfuTestHost::command(0x21, 0x08000000)), ControlOutcome::Stalled);

    EXPECT_EQ(device.state(), DfuState::DfuError);
    clock->advance(milliseconds(250));
    EXPECT_EQ(device.state(), DfuState::DfuError) << "the end of the busy time does not clear it";
}

// Each erase, address, run and mass erase call sends one DNLOAD and two GETSTATUS requests. Seven
// calls give 7 and 14, and the interface and descriptor requests bring the total to 23.
TEST(Counters, CountWhatTheFlasherAsked) {
    DeviceOptions options;
    options.speedFactor = 0;
    VirtualDfuDevice device(options, std::make_shared<ManualClock>());
    DfuTestHost host(device);
    ASSERT_EQ(host.eraseSector(0x08000000).state, DfuState::DfuDnloadIdle);
    // The last byte of the first 16 KiB sector. The erase is counted under the sector's start, so
    // 0x08000000 reaches 2, while 0x08004000 already belongs to the next sector.
    ASSERT_EQ(host.eraseSector(0x08003FFF).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.eraseSector(0x08004000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.setAddress(0x08000000).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.run(2, std::vector<std::uint8_t>(2048, 1)).state, DfuState::DfuDnloadIdle);
    // A short block takes its share of the time: 100/2048 of 8 ms is 390.6 microseconds, counted
    // as 390.
    ASSERT_EQ(host.run(3, std::vector<std::uint8_t>(100, 1)).state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.massErase().state, DfuState::DfuDnloadIdle);
    ASSERT_EQ(host.setInterface(1), ControlOutcome::Answered);
    ASSERT_FALSE(host.getDescriptor(0x01, 0).empty());

    const Counters counters = device.counters();

    EXPECT_EQ(counters.count(RequestKind::DfuDnload), 7u);
    EXPECT_EQ(counters.count(RequestKind::DfuGetStatus), 14u) << "dfuDNBUSY, then dfuDNLOAD-IDLE";
    EXPECT_EQ(counters.count(RequestKind::SetInterface), 1u);
    EXPECT_EQ(counters.count(RequestKind::GetDescriptor), 1u);
    EXPECT_EQ(counters.totalRequests(), 23u);
    EXPECT_EQ(counters.bytesWritten, 2148u);
    EXPECT_EQ(counters.sectorErases,
              (std::map<std::uint32_t, std::uint64_t>{{0x08000000, 2}, {0x08004000, 1}}));
    EXPECT_EQ(counters.massErases, 1u);
    EXPECT_EQ(counters.modelledBusyTime,
              milliseconds(3 * 250 + 8 + 8550) + std::chrono::microseconds(390));

    device.resetCounters();
    EXPECT_EQ(device.counters().totalRequests(), 0u);
}

}  // namespace
}  // namespace virtual_dfu::testing
