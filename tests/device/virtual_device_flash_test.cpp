// The USB half of the DfuSe library against the in-process virtual device:
// the device's mapping, whole erase-and-write runs on both memories, progress,
// every kind of device fault, and stopping an operation at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "device/stuapi.h"
#include "device/usb_dfu_interface_source.h"
#include "dfuse/dfuse.h"
#include "dfuse/mapping_element_contents.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/operation_runner.h"
#include "dfuse/usb_bus_choice.h"
#include "virtual_flash.h"

namespace {

using namespace std::chrono_literals;
using virtual_flash::Element;
using virtual_flash::patternBytes;

constexpr std::uint32_t KiB = 1024;

// Gives each test its own scratch folder and the virtual device it runs against. No device exists
// until the test calls attach, and a later attach puts a new setup in place of the old one, so a
// test must not use the fields of an earlier setup after that.
struct FlashFixture : ::testing::Test {
    std::filesystem::path folder;
    virtual_flash::VirtualSetup setup;

    void SetUp() override {
        // The process id and the test name together keep test processes that run side by side out
        // of each other's folders, which TearDown deletes with all their contents.
        folder = std::filesystem::temp_directory_path() /
                 ("virtual-flash-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A larger factor shortens the device's modelled work times: the same serial-flash sector
    // erase takes 10 ms at 40 and 20 ms at 20, so 400 ms unscaled. The clock can be replaced by
    // one that needs no real waiting.
    void attach(double speedFactor = 0, std::shared_ptr<virtual_dfu::Clock> clock =
                                            std::make_shared<virtual_dfu::SteadyClock>()) {
        virtual_dfu::DeviceOptions options;
        options.speedFactor = speedFactor;
        setup = virtual_flash::attachVirtualDevice(options, std::move(clock));
    }

    std::filesystem::path file(const std::string& name, std::uint8_t alternate,
                               const std::vector<Element>& elements) {
        return virtual_flash::writeDfuseFile(folder / name, alternate, elements);
    }
};

TEST_F(FlashFixture, TheMappingDescribesBothMemories) {
    attach();
    MappingElement* mapping = nullptr;
    std::uint32_t count = 0;
    // This and the count must hold before going on, because the lines below index two mapping
    // elements.
    ASSERT_EQ(STDFUPRT_CreateMappingFromDevice(setup.path.c_str(), &mapping, &count), DfuSuccess);
    ASSERT_EQ(count, 2u);
    const auto internal = dfuse::contentsOf(mapping[0]);
    const auto serial = dfuse::contentsOf(mapping[1]);
    EXPECT_EQ(internal.alternateSetting, 0);
    EXPECT_EQ(internal.transferSize, 2048);
    EXPECT_EQ(internal.nameView(), "Internal Flash");
    ASSERT_EQ(internal.sectorGroups().size(), 3u);
    // The third group starts 128 KiB into the flash, and its seven 128 KiB sectors end at
    // 0x08100000. That makes the internal flash 1 MiB long, a limit that the test of a file that
    // does not fit relies on.
    EXPECT_EQ(internal.sectorGroups()[2].address, 0x08020000u);
    EXPECT_EQ(internal.sectorGroups()[2].count, 7);
    EXPECT_EQ(internal.sectorGroups()[2].size, 128 * KiB);
    EXPECT_EQ(serial.alternateSetting, 1);
    EXPECT_EQ(serial.nameView(), "SPI Flash");
    ASSERT_EQ(serial.sectorGroups().size(), 1u);
    EXPECT_EQ(serial.sectorGroups()[0].address, 0x90000000u);
    EXPECT_EQ(serial.sectorGroups()[0].count, 256);
    EXPECT_EQ(serial.sectorGroups()[0].size, 64 * KiB);

    // Destroying takes the address of the pointer and must clear it, so that a second call on the
    // same variable reports an error instead of freeing the elements twice.
    EXPECT_EQ(STDFUPRT_DestroyMapping(&mapping), DfuSuccess);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_NE(STDFUPRT_DestroyMapping(&mapping), DfuSuccess);
    EXPECT_NE(STDFUPRT_CreateMappingFromDevice("USB-BUS9-PORT9-IF0", &mapping, &count), DfuSuccess);
}

// One flash run and the start addresses of the sectors it must erase, each exactly once; a sector
// missing from the list counts as one that must stay untouched.
struct FlashCase {
    const char* name;
    std::uint8_t alternate;
    std::vector<Element> elements;
    std::vector<std::uint32_t> sectorsTouched;
};

// The expected sectors follow from the element ranges. In the first case 20 KiB + 3 bytes end at
// 0x08005003, in the second 16K sector, and the sectors from 0x08008000 up to 0x08020000 must be
// left alone. In the second case 70 KiB from 0x90010064 end at 0x90021864, which reaches into the
// sector at 0x90020000. In the third, both elements share one 64K sector, which must not be erased
// twice.
TEST_F(FlashFixture, EraseThenWriteLeavesTheFileInMemoryAndErasesOnlyItsSectors) {
    const std::vector<FlashCase> cases = {
        {"firmware across the 16K sectors and into a 128K one",
         0,
         {{0x08000000, patternBytes(20 * KiB + 3, 1)}, {0x08020000, patternBytes(1000, 2)}},
         {0x08000000, 0x08004000, 0x08020000}},
        {"database at an odd offset across two 64K sectors",
         1,
         {{0x90010064, patternBytes(70 * KiB, 3)}},
         {0x90010000, 0x90020000}},
        {"two elements in one sector",
         1,
         {{0x90400000, patternBytes(4096, 4)}, {0x90402000, patternBytes(100, 5)}},
         {0x90400000}},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The erase counts are compared as a whole below, so each case needs a device whose
        // counters hold nothing from the case before.
        attach();
        const virtual_flash::FlashResult result =
            virtual_flash::flashFile(file("update.dfu", c.alternate, c.elements), c.alternate);
        ASSERT_TRUE(result.succeeded()) << result.erase.error << result.write.error;
        for (const Element& element : c.elements) {
            EXPECT_TRUE(virtual_flash::memoryHolds(*setup.device, c.alternate, element));
        }
        std::map<std::uint32_t, std::uint64_t> expected;
        for (std::uint32_t sector : c.sectorsTouched) {
            expected[sector] = 1;
        }
        // Comparing the whole map catches a missed sector, an extra one and one erased twice, all
        // at once.
        EXPECT_EQ(setup.device->counters().sectorErases, expected);
        EXPECT_EQ(setup.device->counters().massErases, 0u);
        EXPECT_EQ(setup.device->state(), virtual_dfu::DfuState::DfuIdle);
    }
}

// Twelve sectors at 10 ms make an erase of about 120 ms, and 768 KiB in 2 KiB blocks make 384
// blocks at 0.15 ms, about 58 ms of writing. Both phases last long enough for many polls to see
// values between 0 and 100.
TEST_F(FlashFixture, PercentNeverFallsAndEndsAt100) {
    attach(40);  // 10 ms per serial-flash sector, 0.15 ms per block
    const auto path = file("db.dfu", 1, {{0x90000000, patternBytes(12 * 64 * KiB, 6)}});
    virtual_flash::FlashOptions options;
    // The poll has to be much shorter than a phase; with a long interval the steps in between
    // could be missed and the last check would fail.
    options.pollInterval = 200us;
    const virtual_flash::FlashResult result = virtual_flash::flashFile(path, 1, options);
    ASSERT_TRUE(result.succeeded()) << result.erase.error << result.write.error;
    for (const auto* phase : {&result.erase, &result.write}) {
        EXPECT_TRUE(std::ranges::is_sorted(phase->percents));
        EXPECT_EQ(phase->percents.back(), 100);
        EXPECT_EQ(std::ranges::count(phase->percents, 100), 1);
        // It moves in steps in between, not from 0 straight to 100.
        EXPECT_GT(std::ranges::count_if(phase->percents, [](int p) { return p > 0 && p < 100; }),
                  2);
    }
}

// The first element fits, and the second starts at 0x08100000, the first address past the internal
// flash. A check that looked at the first element alone would let the erase begin and lose the old
// contents for a file that cannot be written.
TEST_F(FlashFixture, AFileThatDoesNotFitTheMemoryIsNeverErased) {
    attach();
    const auto path =
        file("fw.dfu", 0, {{0x08000000, patternBytes(100, 1)}, {0x08100000, patternBytes(10, 2)}});
    const virtual_flash::FlashResult result = virtual_flash::flashFile(path, 0);
    EXPECT_FALSE(result.checked);
    EXPECT_TRUE(setup.device->counters().sectorErases.empty());
}

// Nothing is launched here, so neither 0 nor the large number can belong to a running operation.
// Ids that were valid once are covered by the stop test at the end.
TEST_F(FlashFixture, UnknownAndStaleOperationIdsFail) {
    attach();
    OperationContext record{};
    EXPECT_NE(STDFUPRT_GetOperationStatus(0, &record), DfuSuccess);
    EXPECT_NE(STDFUPRT_GetOperationStatus(0x7FFFFFF1, &record), DfuSuccess);
    EXPECT_NE(STDFUPRT_StopOperation(0x7FFFFFF1, &record), DfuSuccess);
    EXPECT_NE(STDFUPRT_LaunchOperation(&record, nullptr), DfuSuccess);
}

// The fault is a function because request triggers count from the device's running total, which is
// known only after attaching. A device that is unplugged or silent cannot return to idle, so
// deviceStaysUsable limits that check to the error-status cases.
struct FaultCase {
    const char* name;
    std::function<void(virtual_dfu::Faults&, std::uint64_t requestsSoFar)> fault;
    bool duringWrite;
    bool deviceStaysUsable;
};

TEST_F(FlashFixture, EachDeviceFaultEndsTheWorkWithAFrozenPercent) {
    using virtual_dfu::FaultTrigger;
    using virtual_dfu::OperationFault;
    using virtual_dfu::OperationKind;
    const std::vector<FaultCase> cases = {
        {"error status during the erase",
         [](auto& f, auto) {
             f.failingOperations.push_back(
                 {OperationKind::Erase, 0x90020000, virtual_dfu::DfuStatus::ErrErase});
         },
         false, true},
        {"error status during the write",
         [](auto& f, auto) {
             // The address lies 72 KiB into the file, so 36 blocks of 2 KiB go through before the
             // failing one and the percent has room to move first.
             f.failingOperations.push_back(
                 {OperationKind::Write, 0x90012000, virtual_dfu::DfuStatus::ErrWrite});
         },
         true, true},
        {"unplugged during the erase",
         [](auto& f, auto sofar) {
             // Four sectors need at least twelve requests, a download and two status reads each,
             // so five requests in, the erase is still under way.
             f.unplug = FaultTrigger{sofar + 5, std::nullopt};
         },
         false, false},
        {"unplugged during the write",
         [](auto& f, auto sofar) {
             // The trigger must land after the erase has finished and before the write has. The
             // 256 KiB file has 128 blocks, at least 384 requests, which leaves a wide margin at
             // the far end.
             f.unplug = FaultTrigger{sofar + 100, std::nullopt};
         },
         true, false},
        {"stops answering during the write",
         [](auto& f, auto sofar) {
             f.stopAnswering = FaultTrigger{sofar + 80, std::nullopt};
         },
         true, false},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Time that the device waits out (unanswered transfers) passes at once.
        attach(0, std::make_shared<virtual_dfu::ManualClock>());
        const auto path = file("db.dfu", 1, {{0x90000000, patternBytes(4 * 64 * KiB, 7)}});
        virtual_dfu::Faults faults;
        // Two mappings (five requests each) and the launch's SET_INTERFACE come
        // before the erase's first request.
        c.fault(faults, setup.device->counters().totalRequests() + 11);
        // The faults must be in place before flashFile starts, since the offset of 11 counts the
        // requests that flashFile itself makes first.
        setup.device->setFaults(faults);

        const virtual_flash::FlashResult result = virtual_flash::flashFile(path, 1);
        ASSERT_TRUE(result.checked);
        const virtual_flash::PhaseResult& failed = c.duringWrite ? result.write : result.erase;
        // This also proves that the fault struck in the intended phase: a write fault that came
        // too early would leave the erase incomplete.
        EXPECT_EQ(result.erase.completed, c.duringWrite);
        ASSERT_TRUE(failed.launched);
        EXPECT_FALSE(failed.completed);
        EXPECT_FALSE(failed.error.empty());
        EXPECT_LT(failed.percents.back(), 100);
        EXPECT_TRUE(std::ranges::is_sorted(failed.percents));
        if (c.deviceStaysUsable) {
            EXPECT_EQ(setup.device->state(), virtual_dfu::DfuState::DfuIdle);
        }
    }
}

// Calls the runner directly, because its limits are a parameter there and the wait can be cut to
// 300 ms. The test therefore has to do the steps before a run itself: open the device, claim the
// interface and select the alternate setting that the plan names.
TEST_F(FlashFixture, ADeviceThatStaysBusyIsGivenUp) {
    attach(0);
    virtual_dfu::Faults faults;
    faults.busyForever = virtual_dfu::FaultTrigger{0, std::nullopt};
    setup.device->setFaults(faults);
    dfuse::OperationPlan plan;
    plan.operation = OperationErase;
    plan.alternateSetting = 1;
    plan.transferSize = 2048;
    plan.sectors = {{0x90000000, 64 * KiB}};
    dfuse::OpenResult opened = setup.bus->open(setup.path);
    ASSERT_TRUE(opened.device);
    ASSERT_EQ(opened.device->claimInterface(0), dfuse::UsbError::None);
    ASSERT_EQ(opened.device->setAlternateSetting(0, 1), dfuse::UsbError::None);
    // No stop is ever requested, so the run can end early only through the busy limit.
    std::stop_source neverStopped;
    dfuse::StopSignal stop(neverStopped.get_token());
    std::atomic<std::uint8_t> percent{0};
    dfuse::RunLimits limits;
    limits.busyLimit = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const dfuse::RunOutcome outcome =
        dfuse::runOperation(*opened.device, 0, plan, stop, percent, limits);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_NE(outcome.error.find("stayed busy"), std::string::npos) << outcome.error;
    // The plan has a single sector and it never finishes, so no progress may be reported.
    EXPECT_EQ(percent.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// Six sectors at 20 ms make about 120 ms of erasing. The delays stop the work right at the launch,
// within the first sector, around the second, fourth and sixth, and at 160 ms, when the erase may
// already be done; stopping must succeed then too. The device is attached once, so each round
// starts from the state the last stop left behind.
TEST_F(FlashFixture, StoppingAtAnyMomentLeavesTheDeviceReadyForTheNextRun) {
    attach(20);  // 20 ms per serial-flash sector
    const auto path = file("db.dfu", 1, {{0x90000000, patternBytes(6 * 64 * KiB, 8)}});
    for (const std::chrono::microseconds delay :
         {0us, 300us, 3000us, 25000us, 70000us, 110000us, 160000us}) {
        SCOPED_TRACE(delay.count());
        STUAPI stuapi(device::makeUsbDfuInterfaceSource());
        ASSERT_EQ(stuapi.IsDevicePresent("STM Device in DFU Mode"), 1);
        ASSERT_EQ(stuapi.CheckFile(path.string(), 1), 1);
        ASSERT_EQ(stuapi.LoadAndLaunch(path.string(), 1), 1);
        std::this_thread::sleep_for(delay);
        OperationContext record{};
        const auto start = std::chrono::steady_clock::now();
        // The library's own stop, as the device-access object makes it; the
        // object still frees the image when it goes.
        ASSERT_EQ(STDFUPRT_StopOperation(stuapi.operationId(), &record), DfuSuccess);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // no hang
        // The launch starts with the erase, and the record must still name it and carry its image
        // even when the delay outlasted the work.
        EXPECT_EQ(record.operation, OperationErase);
        EXPECT_NE(record.image, 0u);
        // A stopped id is used up: neither its status nor a second stop may succeed.
        EXPECT_NE(STDFUPRT_GetOperationStatus(stuapi.operationId(), &record), DfuSuccess);
        EXPECT_NE(STDFUPRT_StopOperation(stuapi.operationId(), &record), DfuSuccess);
        EXPECT_EQ(setup.device->state(), virtual_dfu::DfuState::DfuIdle);
    }
    // A complete run on the same device after seven stopped ones shows that no stop left a claimed
    // interface or a half-done request in the way.
    const virtual_flash::FlashResult after = virtual_flash::flashFile(path, 1);
    EXPECT_TRUE(after.succeeded()) << after.erase.error << after.write.error;
}

}  // namespace
