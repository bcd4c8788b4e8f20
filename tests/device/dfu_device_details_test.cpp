// What --list shows of a device beyond its listing: each layout string read
// into its memory's name and runs of sectors, for the layouts devices report
// and those they get wrong; and the serial number and layouts of the
// in-process virtual device, read while another session holds the device
// and while the device is busy erasing, with nothing but descriptor requests
// and without disturbing either.
#include "device/dfu_device_details.h"

#include <gtest/gtest.h>

#include <thread>

#include "device/stuapi.h"
#include "device/usb_dfu_interface_source.h"
#include "dfuse/session.h"
#include "virtual_flash.h"

namespace {

using device::SectorRun;

TEST(DescribeMemory, ALayoutStringBecomesItsNameAndRunsOfSectors) {
    constexpr std::uint32_t KiB = 1024;
    struct Case {
        const char* layout;
        const char* name;
        std::vector<SectorRun> sectors;
    };
    const std::vector<Case> cases = {
        {"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
         "Internal Flash",
         {{0x08000000, 4, 16 * KiB, true, true, true},
          {0x08010000, 1, 64 * KiB, true, true, true},
          {0x08020000, 7, 128 * KiB, true, true, true}}},
        {"@Option Bytes  /0x1FFFC000/01*016 e",
         "Option Bytes",
         {{0x1FFFC000, 1, 16, true, false, true}}},
        {"@OTP Memory /0x1FFF7800/01*512 a,01*016 e",
         "OTP Memory",
         {{0x1FFF7800, 1, 512, true, false, false}, {0x1FFF7A00, 1, 16, true, false, true}}},
        {"@Two parts/0x08000000/02*002Kg/0x08100000/01*001Mb",
         "Two parts",
         {{0x08000000, 2, 2 * KiB, true, true, true},
          {0x08100000, 1, 1024 * KiB, false, true, false}}},
        {"@No sectors at all", "No sectors at all", {}},
        {"@Broken/0x08000000/04*016Kz", "Broken", {}},
        {"not a layout", "", {}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const device::MemoryDescription memory = device::describeMemory(3, c.layout);
        EXPECT_EQ(memory.alternateSetting, 3);
        EXPECT_EQ(memory.layout, c.layout);
        EXPECT_EQ(memory.name, c.name);
        EXPECT_EQ(memory.sectors, c.sectors);
    }
}

struct DetailsFixture : ::testing::Test {
    virtual_flash::VirtualSetup setup;

    void attach() {
        virtual_dfu::DeviceOptions options;
        options.serialNumber = "TVK-DETAILS-7";
        options.speedFactor = 0;
        setup = virtual_flash::attachVirtualDevice(options);
    }

    void expectTheDevicesOwnWords(const device::DfuDeviceDetails& details) {
        EXPECT_EQ(details.problem, "");
        EXPECT_EQ(details.serialNumber, "TVK-DETAILS-7");
        ASSERT_EQ(details.memories.size(), 2u);
        EXPECT_EQ(details.memories[0].layout,
                  "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg");
        EXPECT_EQ(details.memories[0].sectors.size(), 3u);
        EXPECT_EQ(details.memories[1].name, "SPI Flash");
        EXPECT_EQ(details.memories[1].sectors,
                  (std::vector<SectorRun>{{0x90000000, 256, 64 * 1024, true, true, true}}));
    }
};

// Held by another session, the device is read all the same, by descriptor
// requests alone, and the hold goes on as it was.
TEST_F(DetailsFixture, ADeviceHeldElsewhereIsReadWithDescriptorRequestsAlone) {
    attach();
    dfuse::Session other;
    ASSERT_EQ(other.holdDevice(setup.path.c_str()), DfuSuccess);
    setup.device->resetCounters();
    expectTheDevicesOwnWords(device::readDfuDeviceDetails(setup.path));
    const virtual_dfu::Counters counters = setup.device->counters();
    EXPECT_GT(counters.count(virtual_dfu::RequestKind::GetDescriptor), 0u);
    EXPECT_EQ(counters.totalRequests(), counters.count(virtual_dfu::RequestKind::GetDescriptor));
    EXPECT_TRUE(other.heldDeviceAnswers(setup.path.c_str()));
    EXPECT_EQ(other.releaseDevice(setup.path.c_str()), DfuSuccess);
}

// Read while the device is busy with an erase (its clock held, so that the
// erase cannot end meanwhile), the device still ends the erase as it would
// have.
TEST_F(DetailsFixture, ADeviceBusyErasingIsReadWithoutDisturbingTheErase) {
    const auto clock = std::make_shared<virtual_dfu::ManualClock>();
    virtual_dfu::DeviceOptions options;
    options.serialNumber = "TVK-DETAILS-7";
    options.speedFactor = 10;
    setup = virtual_flash::attachVirtualDevice(options, clock);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("details-" + std::to_string(::getpid()) + ".dfu");
    virtual_flash::writeDfuseFile(file, 1,
                                  {{0x90000000, virtual_flash::patternBytes(4 * 64 * 1024, 4)}});
    STUAPI stuapi(device::makeUsbDfuInterfaceSource());
    ASSERT_EQ(stuapi.IsDevicePresent("STM Device in DFU Mode"), 1);
    ASSERT_EQ(stuapi.HoldDevice(), 1);
    ASSERT_EQ(stuapi.LoadAndLaunch(file.string(), 1), 1);
    std::filesystem::remove(file);
    // The erase command sent and its status asked for: the device is busy.
    while (setup.device->counters().count(virtual_dfu::RequestKind::DfuGetStatus) < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    expectTheDevicesOwnWords(device::readDfuDeviceDetails(setup.path));
    std::optional<std::string> failure;
    for (;;) {
        clock->advance(std::chrono::seconds(1));
        failure = stuapi.OperationFailure();
        const std::optional<OperationContext> status = stuapi.OperationStatus();
        if (failure || (status && status->percent == 100)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(setup.device->counters().sectorErases.size(), 4u);
}

}  // namespace
