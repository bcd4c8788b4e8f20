// The in-process bus behind the USB seam: listing, paths, opening, interface
// claims, alternate settings, a whole download through a handle, and the
// device used from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tools/virtual_device/virtual_usb_bus.h"

namespace virtual_dfu::testing {
namespace {

using std::chrono::milliseconds;

// Works on VirtualUsbBus through the handles it gives out: a device is attached, opened by its
// path, claimed and then driven with raw control transfers. dnload and settledState are the two
// halves of one write step, sending a block and then polling until the device is no longer busy.
// The first tests deal with listing, claims and unplugging, and those on the fixture start from a
// handle that already holds interface 0.
constexpr milliseconds kTimeout{1000};

std::shared_ptr<VirtualDfuDevice> instantDevice(std::string serial = "3077386B3235") {
    DeviceOptions options;
    options.speedFactor = 0;
    options.serialNumber = std::move(serial);
    return std::make_shared<VirtualDfuDevice>(options, std::make_shared<ManualClock>());
}

dfuse::TransferResult dnload(dfuse::UsbDevice& device, std::uint16_t block,
                             std::vector<std::uint8_t> bytes) {
    return device.controlTransfer({0x21, 0x01, block, 0}, bytes, kTimeout);
}

// Polls GETSTATUS until the device is no longer busy (the clock stands, so
// the device must be instant) and returns the state it settles in.
std::uint8_t settledState(dfuse::UsbDevice& device) {
    // The six bytes of a DFU status reply, with the state in byte 4. The poll timeout in bytes 1
    // to 3 is not waited for.
    std::uint8_t status[6]{};
    do {
        if (!device.controlTransfer({0xA1, 0x03, 0, 0}, status, kTimeout).ok()) {
            ADD_FAILURE() << "GETSTATUS failed";
            // 0xFF is no DFU state, so a caller that compares the result fails as well, and the
            // loop does not spin on a dead handle.
            return 0xFF;
        }
    } while (status[4] == static_cast<std::uint8_t>(DfuState::DfuDnbusy));
    return status[4];
}

TEST(VirtualUsbBus, ListsPresentDevicesUnderStableUpperCasePaths) {
    VirtualUsbBus bus;
    const std::string first = bus.attach(instantDevice("ab12"));
    const std::string second = bus.attach(instantDevice());

    EXPECT_EQ(first, "VIRTUAL#PORT1#VID_0483&PID_DF11#AB12#MI_00");
    const auto listed = bus.listDfuInterfaces();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, first);
    EXPECT_EQ(listed[1].path, second);
    EXPECT_EQ(listed[0].vendorId, 0x0483);
    EXPECT_EQ(listed[0].productId, 0xDF11);
    EXPECT_EQ(listed[0].interfaceNumber, 0);
    EXPECT_EQ(listed[0].interfaceProtocol, 0x02);

    // Unplugging removes the device from the listing but keeps its place: the second device moves
    // up to index 0, and after plug the first is in front again.
    ASSERT_TRUE(bus.unplug(first));
    ASSERT_EQ(bus.listDfuInterfaces().size(), 1u);
    EXPECT_EQ(bus.listDfuInterfaces()[0].path, second);
    ASSERT_TRUE(bus.plug(first));
    EXPECT_EQ(bus.listDfuInterfaces()[0].path, first) << "same place, same path";
    EXPECT_FALSE(bus.plug("VIRTUAL#PORT9"));
}

TEST(VirtualUsbBus, OpenFailsForUnknownOrAbsentDevices) {
    VirtualUsbBus bus;
    const std::string path = bus.attach(instantDevice());
    EXPECT_EQ(bus.open("VIRTUAL#PORT2").error, dfuse::UsbError::NoDevice);
    bus.unplug(path);
    const dfuse::OpenResult absent = bus.open(path);
    EXPECT_EQ(absent.error, dfuse::UsbError::NoDevice);
    EXPECT_FALSE(absent.device);
}

TEST(VirtualUsbBus, InterfaceClaimsAreExclusiveAndReleasedWithTheHandle) {
    VirtualUsbBus bus;
    const std::string path = bus.attach(instantDevice());
    // Several handles to one device may be open at once. Exclusivity begins with the claim, not
    // with opening.
    auto first = bus.open(path).device;
    auto second = bus.open(path).device;
    ASSERT_TRUE(first && second);

    EXPECT_EQ(first->claimInterface(1), dfuse::UsbError::Other) << "there is only interface 0";
    EXPECT_EQ(first->claimInterface(0), dfuse::UsbError::None);
    EXPECT_EQ(second->claimInterface(0), dfuse::UsbError::Busy);
    EXPECT_EQ(second->setAlternateSetting(0, 1), dfuse::UsbError::Other) << "needs the claim";
    // Destroying a handle gives up its claim without a call to releaseInterface.
    first.reset();
    EXPECT_EQ(second->claimInterface(0), dfuse::UsbError::None);
    EXPECT_EQ(second->releaseInterface(0), dfuse::UsbError::None);
    EXPECT_EQ(second->releaseInterface(0), dfuse::UsbError::Other);
}

TEST(VirtualUsbBus, UnplugFailsTransfersWithNoDeviceAndReplugNeedsANewHandle) {
    VirtualUsbBus bus;
    const std::string path = bus.attach(instantDevice());
    auto handle = bus.open(path).device;
    ASSERT_EQ(handle->claimInterface(0), dfuse::UsbError::None);

    bus.unplug(path);
    std::uint8_t state = 0;
    EXPECT_EQ(handle->controlTransfer({0xA1, 0x05, 0, 0}, {&state, 1}, kTimeout).error,
              dfuse::UsbError::NoDevice);
    EXPECT_EQ(handle->setAlternateSetting(0, 1), dfuse::UsbError::NoDevice);
    // The handle belongs to the earlier connection, and plugging the device back in under the same
    // path does not revive it.
    bus.plug(path);
    EXPECT_EQ(handle->controlTransfer({0xA1, 0x05, 0, 0}, {&state, 1}, kTimeout).error,
              dfuse::UsbError::NoDevice);

    // The old handle still exists and never released interface 0, so this claim can succeed only
    // because the unplug dropped the old one.
    auto fresh = bus.open(path).device;
    EXPECT_EQ(fresh->claimInterface(0), dfuse::UsbError::None) << "the old claim died too";
}

// A device on the bus, opened, with its interface claimed.
class ClaimedDeviceTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use handle
    // without checking it.
    void SetUp() override {
        path = bus.attach(device);
        handle = bus.open(path).device;
        ASSERT_TRUE(handle);
        ASSERT_EQ(handle->claimInterface(0), dfuse::UsbError::None);
    }

    // Members are destroyed in reverse order, so the handle goes before the bus it came from.
    VirtualUsbBus bus;
    std::shared_ptr<VirtualDfuDevice> device = instantDevice();
    std::string path;
    std::unique_ptr<dfuse::UsbDevice> handle;
};

TEST_F(ClaimedDeviceTest, DownloadAndUploadThroughAHandle) {
    EXPECT_EQ(handle->setAlternateSetting(0, 2), dfuse::UsbError::Stall);
    ASSERT_EQ(handle->setAlternateSetting(0, 1), dfuse::UsbError::None);
    std::vector<std::uint8_t> image(3 * 2048 + 5);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }

    // The address follows the command low byte first, so this sets 0x90010000. The next command
    // erases the sector there.
    ASSERT_TRUE(dnload(*handle, 0, {0x21, 0x00, 0x00, 0x01, 0x90}).ok());
    EXPECT_EQ(settledState(*handle), static_cast<std::uint8_t>(DfuState::DfuDnloadIdle));
    ASSERT_TRUE(dnload(*handle, 0, {0x41, 0x00, 0x00, 0x01, 0x90}).ok());
    EXPECT_EQ(settledState(*handle), static_cast<std::uint8_t>(DfuState::DfuDnloadIdle));
    // Block n goes to the set address plus (n - 2) * 2048. The 6149 bytes become blocks 2 to 5,
    // the last one holding only 5 bytes.
    for (std::size_t offset = 0, block = 2; offset < image.size(); offset += 2048, ++block) {
        const std::size_t length = std::min<std::size_t>(2048, image.size() - offset);
        const auto sent = dnload(*handle, static_cast<std::uint16_t>(block),
                                 {image.begin() + offset, image.begin() + offset + length});
        ASSERT_TRUE(sent.ok());
        EXPECT_EQ(sent.transferred, length);
        EXPECT_EQ(settledState(*handle), static_cast<std::uint8_t>(DfuState::DfuDnloadIdle));
    }
    // DFU_ABORT leads from dfuDNLOAD-IDLE to dfuIDLE, where an upload is accepted. The address
    // stays set, so reading starts again at block 2.
    ASSERT_TRUE(handle->controlTransfer({0x21, 0x06, 0, 0}, {}, kTimeout).ok());

    std::vector<std::uint8_t> readBack;
    for (std::uint16_t block = 2;; ++block) {
        std::vector<std::uint8_t> chunk(2048);
        const auto got = handle->controlTransfer({0xA1, 0x02, block, 0}, chunk, kTimeout);
        ASSERT_TRUE(got.ok());
        readBack.insert(readBack.end(), chunk.begin(), chunk.begin() + got.transferred);
        // Four full blocks bring 8192 bytes, more than the image holds, so the surplus is cut off
        // before the comparison.
        if (readBack.size() >= image.size()) {
            break;
        }
    }
    readBack.resize(image.size());
    EXPECT_EQ(readBack, image);
    // Looks at the memory directly, past the protocol. 0x90010000 lies 0x10000 bytes into the
    // serial flash.
    const auto memory = device->memoryContents(1);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), memory.begin() + 0x10000));
}

TEST_F(ClaimedDeviceTest, DeviceServesTwoThreadsAtOnce) {
    std::atomic<bool> done{false};
    // Reads bus and device without a pause, so that its calls overlap with the writes below. It
    // captures locals by reference and has to be joined before they go out of scope.
    std::thread watcher([&] {
        while (!done) {
            bus.listDfuInterfaces();
            device->counters();
            device->state();
        }
    });

    ASSERT_TRUE(dnload(*handle, 0, {0x21, 0x00, 0x00, 0x00, 0x08}).ok());
    settledState(*handle);
    // Blocks 2 to 65 are 64 blocks, 131072 bytes in all.
    for (std::uint16_t block = 2; block < 66; ++block) {
        ASSERT_TRUE(dnload(*handle, block, std::vector<std::uint8_t>(2048, 0x3C)).ok());
        EXPECT_EQ(settledState(*handle), static_cast<std::uint8_t>(DfuState::DfuDnloadIdle));
    }
    // Has to come before the join, or the watcher's loop would not end.
    done = true;
    watcher.join();

    EXPECT_EQ(device->counters().bytesWritten, 64u * 2048);
}

}  // namespace
}  // namespace virtual_dfu::testing
