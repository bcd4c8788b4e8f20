// The dry run's comparison against the in-process virtual device, through the
// device-access object as a dry run makes it (the device held, the file
// checked, then compared): for each state the device's memory may be in,
// what it counts in each sector, and that nothing is erased or written and
// no byte of memory changes; a device that refuses to read is asked once.
#include <gtest/gtest.h>

#include <functional>

#include "device/stuapi.h"
#include "device/usb_dfu_interface_source.h"
#include "virtual_flash.h"

namespace {

using virtual_flash::Element;
using virtual_flash::patternBytes;

constexpr std::uint32_t KiB = 1024;
constexpr std::uint32_t kSector = 64 * KiB;  // of the serial flash, alternate setting 1
// Base address of alternate setting 1; hold() subtracts it to turn a device address into an index
// into the memory.
constexpr std::uint32_t kSerialFlash = 0x90000000;

// Overlays the element on the whole of alternate setting 1 and sets it back, so bytes outside the
// element stay and calls add up. The address must not lie below kSerialFlash and the element must
// fit. A failed ASSERT leaves only this function, not the calling test.
void hold(virtual_dfu::VirtualDfuDevice& device, const Element& element) {
    std::vector<std::uint8_t> memory = device.memoryContents(1);
    std::ranges::copy(element.bytes, memory.begin() + (element.address - kSerialFlash));
    ASSERT_TRUE(device.setMemoryContents(1, memory));
}

// The cases fill this by position, so the order of the fields matters: {3, 0, 1, 0, false} is
// three matching sectors and one differing.
struct Counts {
    std::uint32_t matching, blank, differing, unread;
    bool readsRefused;
    bool operator==(const Counts&) const = default;
};

// GoogleTest finds this by argument type and uses it when a comparison of Counts fails.
void PrintTo(const Counts& c, std::ostream* out) {
    *out << c.matching << " matching, " << c.blank << " blank, " << c.differing << " differing, "
         << c.unread << " unread" << (c.readsRefused ? ", refused" : "");
}

struct CompareFixture : ::testing::Test {
    // The process id and test name keep runs in parallel out of each other's folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("compare-file-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Replaced for each case, so no case starts with the memory or faults of the one before.
    virtual_flash::VirtualSetup setup;

    CompareFixture() { std::filesystem::create_directories(folder); }
    ~CompareFixture() override { std::filesystem::remove_all(folder); }
};

TEST_F(CompareFixture, EachSectorIsCountedByWhatItHoldsAndNothingChanges) {
    const std::vector<std::uint8_t> database = patternBytes(4 * kSector, 1);
    std::vector<std::uint8_t> oneByteChanged = database;
    // Byte 135732 lies in the third of the four sectors, and XOR with a nonzero value is sure to
    // change it: three sectors match, one differs.
    oneByteChanged[2 * kSector + 0x1234] ^= 0x5A;
    // 60 KiB ends at 0x9000F000, leaving the last 4 KiB of the first sector outside the file's
    // data.
    const std::vector<std::uint8_t> firstPart(database.begin(), database.begin() + 60 * KiB);
    struct Case {
        const char* name;
        std::vector<Element> file;
        // Runs once the device is attached, before the memory snapshot and the counter reset.
        std::function<void(virtual_dfu::VirtualDfuDevice&)> before;
        Counts expected;
        std::uint32_t sectors;
    };
    const std::vector<Case> cases = {
        {"a blank device", {{kSerialFlash, database}}, [](auto&) {}, {0, 4, 0, 0, false}, 4},
        {"the file in place",
         {{kSerialFlash, database}},
         [&](auto& d) {
             hold(d, {kSerialFlash, database});
         },
         {4, 0, 0, 0, false},
         4},
        {"one byte changed in the file",
         {{kSerialFlash, oneByteChanged}},
         [&](auto& d) {
             hold(d, {kSerialFlash, database});
         },
         {3, 0, 1, 0, false},
         4},
        {"older contents in every byte",
         {{kSerialFlash, database}},
         [&](auto& d) {
             hold(d, {kSerialFlash, patternBytes(4 * kSector, 9)});
         },
         {0, 0, 4, 0, false},
         4},
        {"bytes beside the file's data in its sector that are not 0xFF",
         {{kSerialFlash, firstPart}},
         [&](auto& d) {
             hold(d, {kSerialFlash, firstPart});
             // 0x9000F800 is 2 KiB past the file's data but in the same sector. The data itself
             // matches, yet the sector must count as differing.
             hold(d, {0x9000F800, std::vector<std::uint8_t>(16, 0x00)});
         },
         {0, 0, 1, 0, false},
         1},
        {"a device that refuses to read",
         {{kSerialFlash, database}},
         [&](auto& d) {
             hold(d, {kSerialFlash, database});
             virtual_dfu::Faults faults;
             // Refuses from the first upload on. The memory does hold the file, so four unread
             // sectors show that nothing is called matching without being read.
             faults.refuseUploads = virtual_dfu::triggerAfterRequests(0);
             d.setFaults(faults);
         },
         {0, 0, 0, 4, true},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = virtual_flash::writeDfuseFile(folder / "db.dfu", 1, c.file);
        setup = virtual_flash::attachVirtualDevice({});
        c.before(*setup.device);
        const std::vector<std::uint8_t> memoryBefore = setup.device->memoryContents(1);
        // From here the counters cover only the steps of the dry run.
        setup.device->resetCounters();

        STUAPI stuapi(device::makeUsbDfuInterfaceSource(), device::UpdateMode::Smart);
        ASSERT_EQ(stuapi.IsDevicePresent("STM Device in DFU Mode"), 1);
        ASSERT_EQ(stuapi.HoldDevice(), 1);
        ASSERT_EQ(stuapi.CheckFile(path.string(), 1), 1);
        dfuse::ImageComparison found;
        ASSERT_EQ(stuapi.CompareFile(path.string(), 1, {}, found), 1) << stuapi.lastFailure().cause;
        stuapi.ReleaseDevice();

        EXPECT_EQ((Counts{found.matching, found.blank, found.differing, found.unread,
                          found.readsRefused}),
                  c.expected);
        EXPECT_EQ(found.sectors, c.sectors);
        std::uint64_t bytes = 0;
        for (const Element& element : c.file) {
            bytes += element.bytes.size();
        }
        // Counts the file's own data, not whole sectors: 61440 for the 60 KiB case, though its
        // sector has 65536.
        EXPECT_EQ(found.bytes, bytes);
        // Only the sum must be positive, and that holds even for the case where every sector
        // already matches.
        EXPECT_GT(found.estimate.erase + found.estimate.write, std::chrono::milliseconds(0));
        const virtual_dfu::Counters counters = setup.device->counters();
        EXPECT_TRUE(counters.sectorErases.empty());
        EXPECT_EQ(counters.massErases, 0u);
        EXPECT_EQ(counters.blocksWritten, 0u);
        // Compares two truths: a refusing device must have had exactly one upload request, and a
        // readable one any number but one.
        EXPECT_EQ(counters.count(virtual_dfu::RequestKind::DfuUpload) == 1,
                  c.expected.readsRefused);
        // A plain truth check keeps a failure from printing both memories.
        EXPECT_TRUE(setup.device->memoryContents(1) == memoryBefore) << "the memory changed";
    }
}

}  // namespace
