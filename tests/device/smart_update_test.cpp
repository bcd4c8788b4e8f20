// Smart update against the in-process virtual device: what it erases and
// writes for each state the device may be in, always ending with the memory
// a plain run leaves; the same set twice; and when what the erase found goes
// on to the write, and when it is forgotten.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>

#include "device/stuapi.h"
#include "device/usb_dfu_interface_source.h"
#include "dfuse/dfuse.h"
#include "dfuse/operation_outcome.h"
#include "dfuse/session.h"
#include "virtual_flash.h"

namespace {

using namespace std::chrono_literals;
using device::UpdateMode;
using virtual_flash::Element;
using virtual_flash::patternBytes;

constexpr std::uint32_t KiB = 1024;
constexpr std::uint32_t kSector = 64 * KiB;  // of the serial flash, alternate setting 1
constexpr std::uint32_t kSerialFlash = 0x90000000;

// The memory holds these bytes from their address on, whatever was there.
void hold(virtual_dfu::VirtualDfuDevice& device, std::uint8_t alternate, const Element& element) {
    // The device hands out and takes back a memory as a whole, so the element is laid over a copy
    // of the current contents and the copy stored. Bytes outside the element keep their value,
    // which lets a case call this several times for one memory.
    std::vector<std::uint8_t> memory = device.memoryContents(alternate);
    const std::uint32_t base = device.options().memories.at(alternate).baseAddress;
    // The address becomes an offset from the memory's base: 0x90010000 in the serial flash is
    // 0x10000. The element must lie wholly inside the memory, because the copy does not check
    // bounds.
    std::ranges::copy(element.bytes, memory.begin() + (element.address - base));
    // A fatal assertion in a helper returns from the helper alone: the test is marked as failed
    // but its body runs on.
    ASSERT_TRUE(device.setMemoryContents(alternate, memory));
}

// Gives a test a folder for its files and a virtual device on request. No device exists until the
// test calls attach(), and a test that needs a fresh one simply calls it again.
struct SmartFixture : ::testing::Test {
    std::filesystem::path folder;
    virtual_flash::VirtualSetup setup;

    void SetUp() override {
        // The process id and the test's name together keep tests that run at the same time in
        // separate processes out of each other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("smart-update-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Replaces the setup, so memory contents, faults and counters from an earlier call do not
    // carry over. Tests that do not depend on timing keep the factor 0; the stopped erase needs a
    // slow device and passes 2.
    void attach(double speedFactor = 0) {
        virtual_dfu::DeviceOptions options;
        options.speedFactor = speedFactor;
        setup = virtual_flash::attachVirtualDevice(options);
    }

    // A name used again within a test gives the same path, as in the loop over the memory cases,
    // so a file has to be flashed before the next one of that name is written.
    std::filesystem::path file(const std::string& name, std::uint8_t alternate,
                               const std::vector<Element>& elements) {
        return virtual_flash::writeDfuseFile(folder / name, alternate, elements);
    }
};

// What one run did and left behind.
struct RunResult {
    // Holds a copy of everything that is compared later, since the device of a run is replaced
    // when the next mode attaches its own.
    virtual_flash::FlashResult result;
    virtual_dfu::Counters counters;  // of this run alone
    std::vector<std::uint8_t> internalFlash;
    std::vector<std::uint8_t> serialFlash;
};

// One starting state of the device with what a smart run must do to it. The plain run needs no
// expectations of its own here: it has to succeed in each case, and its memory is the reference
// for the smart one.
struct MemoryCase {
    const char* name;
    std::vector<Element> file;  // for the serial flash
    // What the fresh device holds and does before the run.
    std::function<void(virtual_dfu::VirtualDfuDevice&)> before;
    // Sector start address to number of erases. The whole map is compared, so a sector that is
    // absent here must not be erased, and one erased twice fails as well.
    std::map<std::uint32_t, std::uint64_t> smartErases;
    std::uint64_t smartBlocksWritten;
    std::string smartError;  // empty: the smart run succeeds
};

// Runs each case on two fresh devices prepared alike, one flashed plain and one smart, then
// compares the two memories and checks the smart run's erases, blocks and error against the case.
TEST_F(SmartFixture, EachSectorIsErasedAndWrittenOnlyAsItNeedsAndTheMemoryEndsAsAPlainRunLeavesIt) {
    // Four sectors of the serial flash.
    const std::vector<std::uint8_t> database = patternBytes(4 * kSector, 1);
    std::vector<std::uint8_t> oneByteChanged = database;
    // Offset 0x21234 is address 0x90021234, in the third sector, so the one erase expected is at
    // 0x90020000. An exclusive or with a value other than zero is certain to change the byte.
    oneByteChanged[2 * kSector + 0x1234] ^= 0x5A;  // in the middle of the file
    // 60 KiB end at offset 0xF000, which leaves the last 4 KiB of the first sector without file
    // data. The 16 zero bytes that a case puts at 0x9000F800 fall into this gap: the file's own
    // bytes already match, yet the sector must be erased to clear them, and its 60 / 2 = 30 blocks
    // written again.
    const std::vector<std::uint8_t> firstPart(database.begin(), database.begin() + 60 * KiB);
    const std::vector<std::uint8_t> secondSector(database.begin() + kSector,
                                                 database.begin() + 2 * kSector);
    // Builds the preparation step of a case. The elements are captured by value because the
    // returned function runs long after this call's parameter is gone.
    const auto holding = [](std::vector<Element> elements) {
        return [elements](virtual_dfu::VirtualDfuDevice& device) {
            for (const Element& element : elements) {
                hold(device, 1, element);
            }
        };
    };
    const std::map<std::uint32_t, std::uint64_t> allFour = {
        {0x90000000, 1}, {0x90010000, 1}, {0x90020000, 1}, {0x90030000, 1}};

    // Blocks are 2 KiB, so a full sector takes 64 / 2 = 32 and the four sectors 128. Erases and
    // blocks are expected separately, since a blank sector is written without being erased.
    const std::vector<MemoryCase> cases = {
        {"blank sectors, loaded so without an erase: written, not erased",
         {{kSerialFlash, database}},
         holding({{kSerialFlash, std::vector<std::uint8_t>(4 * kSector, 0xFF)}}),
         {},
         128,
         {}},
        {"one byte changed in the middle of the file: that sector alone",
         {{kSerialFlash, oneByteChanged}},
         holding({{kSerialFlash, database}}),
         {{0x90020000, 1}},
         32,
         {}},
        {"a device that refuses to read: everything, as a plain run",
         {{kSerialFlash, database}},
         [&](virtual_dfu::VirtualDfuDevice& device) {
             // The device already holds exactly the file's bytes. A run that could read would have
             // nothing to do, so the erases and writes expected here can come only from the
             // refusal.
             hold(device, 1, {kSerialFlash, database});
             virtual_dfu::Faults faults;
             // A trigger after 0 requests refuses from the first upload on.
             faults.refuseUploads = virtual_dfu::triggerAfterRequests(0);
             device.setFaults(faults);
         },
         allFour,
         128,
         {}},
        {"older contents in every byte: everything",
         {{kSerialFlash, database}},
         holding({{kSerialFlash, patternBytes(4 * kSector, 9)}}),
         allFour,
         128,
         {}},
        {"bytes beside the file's data in its sector that are not 0xFF: that sector",
         {{kSerialFlash, firstPart}, {0x90010000, secondSector}},
         holding({{kSerialFlash, firstPart},
                  {0x90010000, secondSector},
                  {0x9000F800, std::vector<std::uint8_t>(16, 0x00)}}),
         {{0x90000000, 1}},
         30,
         {}},
        {"a weak byte that reads back different: the write fails with it",
         {{kSerialFlash, database}},
         [](virtual_dfu::VirtualDfuDevice& device) {
             virtual_dfu::Faults faults;
             // The byte lies in the second sector, but 128 blocks are still expected: the
             // difference must not keep the remaining sectors from being written. The plain run
             // succeeds on the same device because it reads nothing back.
             faults.weakBytes = {0x90012345};
             device.setFaults(faults);
         },
         {},
         128,
         "0x90012345 reads back different from the file"},
    };

    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = file("db.dfu", 1, c.file);
        std::map<UpdateMode, RunResult> runs;
        for (const UpdateMode mode : {UpdateMode::Plain, UpdateMode::Smart}) {
            // A device for each mode: on a shared one the smart run would find the plain run's
            // result and have nothing left to do.
            attach();
            c.before(*setup.device);
            // Must come after the preparation and before the flashing, so that the counters
            // describe the run alone.
            setup.device->resetCounters();
            RunResult& run = runs[mode];
            virtual_flash::FlashOptions options;
            options.mode = mode;
            run.result = virtual_flash::flashFile(path, 1, options);
            run.counters = setup.device->counters();
            // The file is for alternate setting 1. The internal flash is kept as well to show that
            // the smart run leaves the other memory as the plain run does.
            run.internalFlash = setup.device->memoryContents(0);
            run.serialFlash = setup.device->memoryContents(1);
        }
        const RunResult& plain = runs[UpdateMode::Plain];
        const RunResult& smart = runs[UpdateMode::Smart];
        ASSERT_TRUE(plain.result.succeeded())
            << plain.result.erase.error << plain.result.write.error;
        // A plain run must not read at all, otherwise it would be no reference for a device that
        // refuses reads.
        EXPECT_EQ(plain.counters.count(virtual_dfu::RequestKind::DfuUpload), 0u);
        EXPECT_TRUE(smart.serialFlash == plain.serialFlash)
            << "the memory differs from a plain run's";
        EXPECT_TRUE(smart.internalFlash == plain.internalFlash);

        // The erase phase has to complete in every case, the weak byte included; an expected error
        // belongs to the write phase.
        ASSERT_TRUE(smart.result.erase.completed) << smart.result.erase.error;
        EXPECT_EQ(smart.result.write.completed, c.smartError.empty());
        EXPECT_EQ(smart.result.write.error, c.smartError);
        EXPECT_EQ(smart.counters.sectorErases, c.smartErases);
        EXPECT_EQ(smart.counters.blocksWritten, c.smartBlocksWritten);
        for (const auto* phase : {&smart.result.erase, &smart.result.write}) {
            EXPECT_TRUE(std::ranges::is_sorted(phase->percents));
            // Checked in both directions: a completed phase ends at 100, and a failed one must not
            // have reported 100. It relies on the phase having reported at least one percentage.
            EXPECT_EQ(phase->percents.back() == 100, phase->completed);
        }
    }
}

// A device that refuses to read is asked once in a whole run: every file
// after the first refusal is erased and written as a plain run does, and no
// byte counts as checked.
TEST_F(SmartFixture, ADeviceThatRefusesToReadIsAskedOnceInARun) {
    std::vector<virtual_flash::FileToFlash> set;
    for (const virtual_flash::SetFile& each : virtual_flash::kUpdateSet) {
        set.push_back({file(std::string(each.name) + ".dfu", each.alternate,
                            {{each.address, patternBytes(each.smallSize, each.seed)}}),
                       each.alternate});
    }
    attach();
    virtual_dfu::Faults faults;
    faults.refuseUploads = virtual_dfu::triggerAfterRequests(0);
    setup.device->setFaults(faults);
    setup.device->resetCounters();
    virtual_flash::FlashOptions options;
    options.mode = UpdateMode::Smart;
    // The files go through one call because the refusal is to be remembered from file to file
    // within a run.
    const std::vector<virtual_flash::FlashResult> results = virtual_flash::flashFiles(set, options);
    ASSERT_EQ(results.size(), set.size());
    for (const virtual_flash::FlashResult& result : results) {
        ASSERT_TRUE(result.succeeded()) << result.erase.error << result.write.error;
        EXPECT_GT(result.bytes, 0u);
        // Success without a read-back must be visible to the caller: bytes were written, but none
        // may be reported as checked.
        EXPECT_EQ(result.checkedBytes, 0u);
    }
    // The refused request itself is counted, hence 1 and not 0, for the whole set.
    EXPECT_EQ(setup.device->counters().count(virtual_dfu::RequestKind::DfuUpload), 1u);
    // Without a read-back the run's own success says little about the contents, so the memory is
    // compared with the files directly.
    for (const virtual_flash::SetFile& each : virtual_flash::kUpdateSet) {
        EXPECT_TRUE(virtual_flash::memoryHolds(
            *setup.device, each.alternate, {each.address, patternBytes(each.smallSize, each.seed)}))
            << each.name;
    }
}

// A device that announces 2 KiB transfers but places blocks 4 KiB apart
// scrambles a write that follows the numbering; the smart write's check reads
// each block from its own address and fails at the first one misplaced. What
// it proves of a write that works is every byte.
TEST_F(SmartFixture, TheCheckFindsBlocksPlacedOtherwiseThanAnnounced) {
    const auto path = file("db.dfu", 1, {{kSerialFlash, patternBytes(2 * kSector, 6)}});
    attach();
    virtual_flash::FlashOptions options;
    options.mode = UpdateMode::Smart;
    // The control run, on a device that places blocks as announced: 2 sectors are 131072 bytes,
    // and the same number must be reported as checked.
    const virtual_flash::FlashResult sound = virtual_flash::flashFile(path, 1, options);
    ASSERT_TRUE(sound.succeeded()) << sound.erase.error << sound.write.error;
    EXPECT_EQ(sound.bytes, 2 * kSector);
    EXPECT_EQ(sound.checkedBytes, 2 * kSector);

    // A fresh device again, because the first run left the right bytes in place and they could
    // hide the misplacement.
    attach();
    virtual_dfu::Faults faults;
    // Block 0 lands at 0x90000000 either way. Block 1 belongs at 0x90000800 but goes to
    // 0x90001000, so the first address that reads back wrong is 0x90000800.
    faults.placeBlocksBy = 4096;
    setup.device->setFaults(faults);
    const virtual_flash::FlashResult misplaced = virtual_flash::flashFile(path, 1, options);
    ASSERT_TRUE(misplaced.erase.completed) << misplaced.erase.error;
    EXPECT_FALSE(misplaced.write.completed);
    EXPECT_EQ(misplaced.write.error, "0x90000800 reads back different from the file");
}

// The sample set (both memories) flashed smart twice: the second run reads,
// and neither erases nor writes anything.
TEST_F(SmartFixture, TheSameSetTwiceErasesAndWritesNothingTheSecondTime) {
    std::vector<std::pair<std::filesystem::path, std::uint8_t>> set;
    for (const virtual_flash::SetFile& each : virtual_flash::kUpdateSet) {
        set.emplace_back(file(std::string(each.name) + ".dfu", each.alternate,
                              {{each.address, patternBytes(each.smallSize, each.seed)}}),
                         each.alternate);
    }
    std::map<UpdateMode, std::vector<std::uint8_t>> memories;
    for (const UpdateMode mode : {UpdateMode::Plain, UpdateMode::Smart}) {
        // Attached once per mode and outside the loop over the rounds, since the second round has
        // to meet what the first one left.
        attach();
        virtual_flash::FlashOptions options;
        options.mode = mode;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            setup.device->resetCounters();
            for (const auto& [path, alternate] : set) {
                const virtual_flash::FlashResult result =
                    virtual_flash::flashFile(path, alternate, options);
                ASSERT_TRUE(result.succeeded()) << result.erase.error << result.write.error;
            }
            const virtual_dfu::Counters counters = setup.device->counters();
            if (mode == UpdateMode::Smart && round == 1) {
                EXPECT_TRUE(counters.sectorErases.empty());
                EXPECT_EQ(counters.blocksWritten, 0u);
                // Shows that the second round compared the memory with the files, and did not skip
                // them for some other reason.
                EXPECT_GT(counters.blocksRead, 0u);
            } else if (mode == UpdateMode::Smart) {
                EXPECT_TRUE(counters.sectorErases.empty()) << "a fresh device is blank";
                // The three amounts are in KiB and the blocks hold 2 KiB: 290 / 2 = 145 blocks.
                EXPECT_EQ(counters.blocksWritten, (100 + 150 + 40) / 2u);
            } else {
                // A plain run erases in both rounds, even on the blank device of the first, where
                // the smart run erases nothing.
                EXPECT_FALSE(counters.sectorErases.empty());
            }
        }
        memories[mode] = setup.device->memoryContents(0);
        const std::vector<std::uint8_t> serial = setup.device->memoryContents(1);
        // Both memories are joined into one vector, internal flash first, so that a single
        // comparison covers them after the second round.
        memories[mode].insert(memories[mode].end(), serial.begin(), serial.end());
    }
    EXPECT_TRUE(memories[UpdateMode::Smart] == memories[UpdateMode::Plain]);
}

// The erase and the write through the library's calls, with whatever the
// case does in between, on a blank device: the write reads no sector before
// it writes when the erase's findings reach it, and reads all four when not.
TEST_F(SmartFixture, WhatTheEraseFoundGoesOnlyToTheWriteOfTheSameImageOnTheSameAttachment) {
    // What happens between the end of the erase and the launch of the write.
    enum class Between { Nothing, Replug, AnotherImage, AnotherDevice, AnotherLaunch };
    struct Case {
        const char* name;
        Between between;
        // Whether the write may use what the erase found; it decides how many blocks the write is
        // expected to read.
        bool handedOver;
    };
    const Case cases[] = {
        {"the write of its duplicate right after it", Between::Nothing, true},
        {"a replug in between", Between::Replug, false},
        {"another image of the same file", Between::AnotherImage, false},
        {"the same image on another device", Between::AnotherDevice, false},
        {"another operation launched in between", Between::AnotherLaunch, false},
    };
    const auto path = file("db.dfu", 1, {{kSerialFlash, patternBytes(4 * kSector, 4)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach();
        virtual_dfu::DeviceOptions instant;
        instant.speedFactor = 0;
        // A second blank device on the same bus, so that the case with another device changes
        // nothing but the device path in the record.
        const auto second = std::make_shared<virtual_dfu::VirtualDfuDevice>(instant);
        const std::string secondPath = setup.bus->attach(second);

        MappingElement* mapping = nullptr;
        std::uint32_t count = 0;
        ASSERT_EQ(STDFUPRT_CreateMappingFromDevice(setup.path.c_str(), &mapping, &count),
                  DfuSuccess);
        // Reads the file's first image into a new handle. The image is used after the file is
        // closed, and the caller has to destroy it. The checks are EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        const auto readImage = [&] {
            DfuFileHandle handle = 0;
            std::uint8_t images = 0;
            EXPECT_EQ(STDFUFILES_OpenExistingDFUFile(path.c_str(), &handle, nullptr, nullptr,
                                                     nullptr, &images),
                      DfuSuccess);
            DfuImageHandle image = 0;
            EXPECT_EQ(STDFUFILES_ReadImageFromDFUFile(handle, 0, &image), DfuSuccess);
            STDFUFILES_CloseDFUFile(handle);
            return image;
        };
        DfuImageHandle erased = readImage();
        DfuImageHandle written = 0;
        // The duplicate is made before filtering, since the erase and the write each filter their
        // own image for their own operation. The findings must still pass from one to the other,
        // although the handles differ.
        ASSERT_EQ(STDFUFILES_DuplicateImage(erased, &written), DfuSuccess);
        STDFUFILES_FilterImageForOperation(erased, &mapping[1], OperationErase, 0);
        STDFUFILES_FilterImageForOperation(written, &mapping[1], OperationUpgrade, 0);

        // Launches one operation, follows it to its end and stops it, so no operation is left over
        // when the next is launched. The record is taken by value: the caller's copy keeps the
        // device path and is not touched by the operation, image or status set here.
        const auto runToEnd = [](OperationContext record, DfuImageHandle image,
                                 std::uint32_t operation, dfuse::UpdateMode mode) {
            record.operation = operation;
            record.image = image;
            DfuOperationId id = 0;
            EXPECT_EQ(dfuse::defaultSession().launchOperation(&record, mode, &id), DfuSuccess);
            const virtual_flash::PhaseResult phase = virtual_flash::follow(
                dfuse::defaultSession(), id, std::chrono::steady_clock::now(), 200us);
            STDFUPRT_StopOperation(id, &record);
            return phase;
        };
        OperationContext record{};
        std::snprintf(record.devicePath, sizeof record.devicePath, "%s", setup.path.c_str());
        // The device is blank, so this smart erase finds four sectors that need no erase. Those
        // are the findings that the write below may or may not receive.
        ASSERT_TRUE(runToEnd(record, erased, OperationErase, dfuse::UpdateMode::Smart).completed);

        virtual_dfu::VirtualDfuDevice* writtenDevice = setup.device.get();
        switch (c.between) {
            case Between::Nothing:
                break;
            // The same device comes back under the same path with its memory intact, so an
            // unchanged path must not be enough to keep the findings.
            case Between::Replug:
                setup.bus->unplug(setup.path);
                setup.bus->plug(setup.path);
                break;
            case Between::AnotherImage:
                // The old handle is destroyed before it is overwritten. The new image has the same
                // bytes and the same filter but was read from the file separately, so equal
                // contents must not be enough either.
                STDFUFILES_DestroyImage(&written);
                written = readImage();
                STDFUFILES_FilterImageForOperation(written, &mapping[1], OperationUpgrade, 0);
                break;
            case Between::AnotherDevice:
                std::snprintf(record.devicePath, sizeof record.devicePath, "%s",
                              secondPath.c_str());
                // The counters and the memory have to be taken from the device that the write goes
                // to, no longer from the one that was erased.
                writtenDevice = second.get();
                break;
            case Between::AnotherLaunch:
                // The same image on the same device, but a plain erase launched in between must be
                // enough to drop the earlier findings.
                ASSERT_TRUE(
                    runToEnd(record, erased, OperationErase, dfuse::UpdateMode::Plain).completed);
                break;
        }
        // Taken after the erase and the step in between, so that their reads are not counted as
        // the write's.
        const virtual_dfu::Counters before = writtenDevice->counters();
        const virtual_flash::PhaseResult write =
            runToEnd(record, written, OperationUpgrade, dfuse::UpdateMode::Smart);
        ASSERT_TRUE(write.completed) << write.error;
        const virtual_dfu::Counters after = writtenDevice->counters();
        // With the findings handed over the write reads 128 blocks, its read-back alone. Without
        // them it first reads the four sectors, 4 * 65536 / 2048 = 128 blocks more, which makes
        // 256.
        const std::uint64_t blocksWritten = after.blocksWritten - before.blocksWritten;
        EXPECT_EQ(blocksWritten, 128u);
        // Reading back what was written takes as many blocks again.
        EXPECT_EQ(after.blocksRead - before.blocksRead,
                  blocksWritten + (c.handedOver ? 0 : 4 * kSector / 2048));
        EXPECT_TRUE(virtual_flash::memoryHolds(*writtenDevice, 1,
                                               {kSerialFlash, patternBytes(4 * kSector, 4)}));

        STDFUFILES_DestroyImage(&erased);
        STDFUFILES_DestroyImage(&written);
        STDFUPRT_DestroyMapping(&mapping);
    }
}

// An erase stopped before its end hands nothing on: the write reads the
// sectors itself, and refuses those the erase did not get to.
TEST_F(SmartFixture, AfterAStoppedEraseTheWriteWritesNothingIntoSectorsLeftUnerased) {
    attach(2);  // 200 ms per sector: the stop comes during the first one
    // Older data in all four sectors, so none of them can be written without an erase first.
    hold(*setup.device, 1, {kSerialFlash, patternBytes(4 * kSector, 9)});
    const auto path = file("db.dfu", 1, {{kSerialFlash, patternBytes(4 * kSector, 1)}});
    STUAPI stuapi(device::makeUsbDfuInterfaceSource(), UpdateMode::Smart);
    ASSERT_EQ(stuapi.IsDevicePresent("STM Device in DFU Mode"), 1);
    ASSERT_EQ(stuapi.LoadAndLaunch(path.string(), 1), 1);
    std::this_thread::sleep_for(50ms);
    const std::optional<OperationContext> erasing = stuapi.OperationStatus();
    ASSERT_TRUE(erasing);
    // Makes sure that the erase is still under way; after a finished one the write would have
    // nothing to refuse.
    ASSERT_LT(erasing->percent, 100);

    ASSERT_EQ(stuapi.LaunchWrite(), 1);  // stops the erase first
    // The id is asked for after LaunchWrite, so the write is followed and not the erase that was
    // stopped.
    const virtual_flash::PhaseResult write = virtual_flash::follow(
        dfuse::defaultSession(), stuapi.operationId(), std::chrono::steady_clock::now(), 500us);
    EXPECT_FALSE(write.completed);
    EXPECT_NE(write.error.find("holds other data and was not erased"), std::string::npos)
        << write.error;
    // Not one block may be written, not even into the first sector, so the refusal has to come
    // before the first write.
    EXPECT_EQ(setup.device->counters().blocksWritten, 0u);
    const std::vector<std::uint8_t> older = patternBytes(4 * kSector, 9);
    const std::vector<std::uint8_t> serial = setup.device->memoryContents(1);
    // The comparison starts at the second sector because the stop falls during the erase of the
    // first, whose contents are therefore left open.
    EXPECT_TRUE(std::equal(older.begin() + kSector, older.end(), serial.begin() + kSector))
        << "the sectors after the first still hold what they held";
    stuapi.StopOperation();
}

}  // namespace
