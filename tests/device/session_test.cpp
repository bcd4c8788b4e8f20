// Two DfuSe sessions in one process, on devices of the in-process virtual
// bus: each flashes its own device while the other flashes its own, neither
// knows the other's handles or holds, and what one session's erase found
// goes to the next write of that session alone.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <functional>
#include <thread>

#include "dfuse/last_failure.h"
#include "dfuse/operation_plan.h"
#include "dfuse/session.h"
#include "virtual_flash.h"

namespace {

using namespace std::chrono_literals;
using device::UpdateMode;
using virtual_flash::Element;
using virtual_flash::patternBytes;

constexpr std::uint32_t kSector = 64 * 1024;  // of the serial flash, alternate setting 1
constexpr std::uint32_t kSerialFlash = 0x90000000;
constexpr std::uint64_t kBlocks = 4 * kSector / 2048;  // of a file filling four sectors

// The bytes the file for device `index` puts into four sectors.
Element updateFor(std::size_t index) {
    return {kSerialFlash, patternBytes(4 * kSector, static_cast<std::uint8_t>(index + 1))};
}

struct SessionFixture : ::testing::Test {
    std::filesystem::path folder;
    virtual_flash::VirtualSetup setup;  // the first device
    std::shared_ptr<virtual_dfu::VirtualDfuDevice> second;
    std::string secondPath;

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("sessions-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Two devices on the bus of the DfuSe calls.
    void attachTwo(double speedFactor = 0) {
        virtual_dfu::DeviceOptions options;
        options.speedFactor = speedFactor;
        setup = virtual_flash::attachVirtualDevice(options);
        second = std::make_shared<virtual_dfu::VirtualDfuDevice>(options);
        secondPath = setup.bus->attach(second);
    }

    std::filesystem::path fileFor(std::size_t index) {
        return virtual_flash::writeDfuseFile(folder / ("db" + std::to_string(index) + ".dfu"), 1,
                                             {updateFor(index)});
    }
};

// The two runs meet between their erase and their write, so that both
// erases are done before either write is launched: were the findings of a
// smart erase kept for the process, the second erase would make the first
// write forget its own.
TEST_F(SessionFixture, TwoSessionsFlashTheirOwnDevicesAtOnce) {
    for (const UpdateMode mode : {UpdateMode::Plain, UpdateMode::Smart}) {
        SCOPED_TRACE(mode == UpdateMode::Plain ? "plain" : "smart");
        attachTwo(20);
        const std::vector<std::shared_ptr<virtual_dfu::VirtualDfuDevice>> devices = {setup.device,
                                                                                     second};
        const std::vector<std::string> paths = {setup.path, secondPath};
        dfuse::Session sessions[2];
        std::barrier meeting(2);
        virtual_flash::FlashResult results[2];
        std::vector<std::jthread> runs;
        for (std::size_t i = 0; i < 2; ++i) {
            runs.emplace_back([&, i] {
                bool met = false;
                virtual_flash::FlashOptions options;
                options.mode = mode;
                options.session = &sessions[i];
                options.devicePath = paths[i];
                options.betweenPhases = [&] {
                    met = true;
                    meeting.arrive_and_wait();
                };
                results[i] = virtual_flash::flashFile(fileFor(i), 1, options);
                if (!met) {
                    meeting.arrive_and_drop();  // a run that failed early keeps no one waiting
                }
            });
        }
        runs.clear();
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE("device " + std::to_string(i));
            ASSERT_TRUE(results[i].succeeded()) << results[i].erase.error << results[i].write.error;
            EXPECT_TRUE(virtual_flash::memoryHolds(*devices[i], 1, updateFor(i)));
            // A smart run reads each sector once in its erase and each block
            // once after writing it; a write that lost the erase's findings
            // would read every sector again.
            EXPECT_EQ(devices[i]->counters().blocksRead,
                      mode == UpdateMode::Smart ? 2 * kBlocks : 0);
            EXPECT_EQ(devices[i]->counters().blocksWritten, kBlocks);
        }
    }
}

// What a session has made, on the first device: an open file, an image, a
// duplicate of it, a mapping, a hold and a finished operation.
struct MadeInSession {
    DfuFileHandle file = 0;
    DfuImageHandle image = 0;
    DfuImageHandle copy = 0;
    MappingElement* mapping = nullptr;
    std::uint32_t count = 0;
    OperationContext record{};
    DfuOperationId operation = 0;
};

TEST_F(SessionFixture, HandlesOfOneSessionAreUnknownToTheOther) {
    attachTwo();
    dfuse::Session own;
    dfuse::Session other;
    const std::filesystem::path path = fileFor(0);
    MadeInSession made;
    ASSERT_EQ(own.openExistingDfuFile(path.c_str(), &made.file, nullptr, nullptr, nullptr, nullptr),
              DfuSuccess);
    ASSERT_EQ(own.readImageFromDfuFile(made.file, 0, &made.image), DfuSuccess);
    ASSERT_EQ(own.duplicateImage(made.image, &made.copy), DfuSuccess);
    ASSERT_EQ(own.holdDevice(setup.path.c_str()), DfuSuccess);
    ASSERT_EQ(own.createMappingFromDevice(setup.path.c_str(), &made.mapping, &made.count),
              DfuSuccess);
    ASSERT_EQ(own.filterImageForOperation(made.image, &made.mapping[1], OperationErase, 0),
              DfuSuccess);
    std::snprintf(made.record.devicePath, sizeof made.record.devicePath, "%s", setup.path.c_str());
    made.record.operation = OperationErase;
    made.record.image = made.image;
    ASSERT_EQ(own.launchOperation(&made.record, UpdateMode::Plain, &made.operation), DfuSuccess);
    ASSERT_TRUE(virtual_flash::follow(own, made.operation, std::chrono::steady_clock::now(), 200us)
                    .completed);

    struct Case {
        const char* name;
        std::function<bool(dfuse::Session&)> works;
        std::string cause;  // what the other session's failure says; empty: it keeps none
    };
    // In this order: the calls that end a handle come after every other use of it.
    const std::vector<Case> cases = {
        {"reading an image of the file",
         [&](dfuse::Session& s) {
             DfuImageHandle read = 0;
             return s.readImageFromDfuFile(made.file, 0, &read) == DfuSuccess &&
                    s.destroyImage(&read) == DfuSuccess;
         },
         "is not open"},
        {"reading the file's image for an alternate setting",
         [&](dfuse::Session& s) {
             DfuImageHandle read = 0;
             return s.readAlternateImage(made.file, 1, &read) == DfuSuccess &&
                    s.destroyImage(&read) == DfuSuccess;
         },
         "is not open"},
        {"the image's alternate setting",
         [&](dfuse::Session& s) {
             std::uint8_t alternate = 0;
             return s.getImageAlternate(made.image, &alternate) == DfuSuccess && alternate == 1;
         },
         "does not exist"},
        {"duplicating the image",
         [&](dfuse::Session& s) {
             DfuImageHandle copy = 0;
             return s.duplicateImage(made.image, &copy) == DfuSuccess &&
                    s.destroyImage(&copy) == DfuSuccess;
         },
         "does not exist"},
        {"filtering the duplicate",
         [&](dfuse::Session& s) {
             return s.filterImageForOperation(made.copy, &made.mapping[1], OperationUpgrade, 0) ==
                    DfuSuccess;
         },
         "does not exist"},
        {"the image's plan",
         [&](dfuse::Session& s) {
             return s.operationPlanFor(made.image, OperationErase).plan != nullptr;
         },
         ""},
        {"launching on the image",
         [&](dfuse::Session& s) {
             DfuOperationId launched = 0;
             if (s.launchOperation(&made.record, UpdateMode::Plain, &launched) != DfuSuccess) {
                 return false;
             }
             return s.stopOperation(launched, nullptr) == DfuSuccess;
         },
         "does not exist"},
        {"the operation's status",
         [&](dfuse::Session& s) {
             OperationContext status{};
             return s.getOperationStatus(made.operation, &status) == DfuSuccess &&
                    status.percent == 100;
         },
         "does not exist"},
        {"the operation's outcome",
         [&](dfuse::Session& s) { return s.operationOutcome(made.operation).has_value(); }, ""},
        {"whether the held device answers",
         [&](dfuse::Session& s) { return s.heldDeviceAnswers(setup.path.c_str()); }, ""},
        {"destroying the mapping",
         [&](dfuse::Session& s) {
             MappingElement* mapping = made.mapping;
             return s.destroyMapping(&mapping) == DfuSuccess;
         },
         "never made here"},
        {"stopping the operation",
         [&](dfuse::Session& s) { return s.stopOperation(made.operation, nullptr) == DfuSuccess; },
         "does not exist"},
        {"releasing the device",
         [&](dfuse::Session& s) { return s.releaseDevice(setup.path.c_str()) == DfuSuccess; },
         "is not held"},
        {"destroying the image",
         [&](dfuse::Session& s) {
             DfuImageHandle image = made.image;
             return s.destroyImage(&image) == DfuSuccess;
         },
         "does not exist"},
        {"closing the file",
         [&](dfuse::Session& s) { return s.closeDfuFile(made.file) == DfuSuccess; }, "is not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dfuse::setLastFailure({});
        EXPECT_FALSE(c.works(other));
        if (!c.cause.empty()) {
            EXPECT_EQ(dfuse::lastFailure().area, dfuse::FailureArea::Call);
            EXPECT_NE(dfuse::lastFailure().cause.find(c.cause), std::string::npos)
                << dfuse::lastFailure().cause;
        }
        EXPECT_TRUE(c.works(own)) << "the other session's call took it away";
    }
    own.destroyImage(&made.copy);
}

// The claim of a hold is the device's: another session cannot hold the
// device or launch on it until the hold ends.
TEST_F(SessionFixture, ADeviceHeldInOneSessionIsBusyForTheOther) {
    attachTwo();
    dfuse::Session own;
    dfuse::Session other;
    ASSERT_EQ(own.holdDevice(setup.path.c_str()), DfuSuccess);
    EXPECT_NE(other.holdDevice(setup.path.c_str()), DfuSuccess);
    EXPECT_EQ(dfuse::lastFailure().usbError, dfuse::UsbError::Busy) << dfuse::lastFailure().cause;
    EXPECT_FALSE(other.heldDeviceAnswers(setup.path.c_str()));
    EXPECT_EQ(other.holdDevice(secondPath.c_str()), DfuSuccess) << "another device is free";

    ASSERT_EQ(own.releaseDevice(setup.path.c_str()), DfuSuccess);
    EXPECT_EQ(other.holdDevice(setup.path.c_str()), DfuSuccess);
    EXPECT_TRUE(other.heldDeviceAnswers(setup.path.c_str()));
}

// One session's images on one device, prepared for the erase and the write
// as an update run prepares them.
struct PreparedImages {
    dfuse::Session& session;
    MappingElement* mapping = nullptr;
    DfuImageHandle erased = 0;
    DfuImageHandle written = 0;

    PreparedImages(dfuse::Session& in, const std::string& devicePath,
                   const std::filesystem::path& file)
        : session(in) {
        std::uint32_t count = 0;
        DfuFileHandle handle = 0;
        EXPECT_EQ(session.createMappingFromDevice(devicePath.c_str(), &mapping, &count),
                  DfuSuccess);
        EXPECT_EQ(
            session.openExistingDfuFile(file.c_str(), &handle, nullptr, nullptr, nullptr, nullptr),
            DfuSuccess);
        EXPECT_EQ(session.readImageFromDfuFile(handle, 0, &erased), DfuSuccess);
        EXPECT_EQ(session.duplicateImage(erased, &written), DfuSuccess);
        session.closeDfuFile(handle);
        EXPECT_EQ(session.filterImageForOperation(erased, &mapping[1], OperationErase, 0),
                  DfuSuccess);
        EXPECT_EQ(session.filterImageForOperation(written, &mapping[1], OperationUpgrade, 0),
                  DfuSuccess);
    }
    ~PreparedImages() {
        session.destroyImage(&erased);
        session.destroyImage(&written);
        session.destroyMapping(&mapping);
    }
    PreparedImages(const PreparedImages&) = delete;
    PreparedImages& operator=(const PreparedImages&) = delete;

    // A smart erase or write of the device at the path, followed to its end
    // and stopped.
    virtual_flash::PhaseResult run(std::uint32_t operation, const std::string& devicePath) {
        OperationContext record{};
        std::snprintf(record.devicePath, sizeof record.devicePath, "%s", devicePath.c_str());
        record.operation = operation;
        record.image = operation == OperationErase ? erased : written;
        DfuOperationId id = 0;
        EXPECT_EQ(session.launchOperation(&record, UpdateMode::Smart, &id), DfuSuccess);
        const virtual_flash::PhaseResult phase =
            virtual_flash::follow(session, id, std::chrono::steady_clock::now(), 200us);
        session.stopOperation(id, nullptr);
        return phase;
    }
};

// A smart erase of the first device in one session, then, after whatever the
// case does, a smart write of the same file to it: the write reads no sector
// before it writes when the erase's findings reach it, and all four when not.
TEST_F(SessionFixture, WhatOneSessionsEraseFoundGoesOnlyToThatSessionsNextWrite) {
    enum class Writer { Same, Other };
    struct Case {
        const char* name;
        Writer writer;
        bool otherRunsBetween;  // the other session erases and writes the second device
        bool handedOver;
    };
    const Case cases[] = {
        {"the write of the same session right after", Writer::Same, false, true},
        {"the write of another session right after", Writer::Other, false, false},
        {"another session's run on its own device in between", Writer::Same, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attachTwo();
        const std::filesystem::path path = fileFor(0);
        dfuse::Session own;
        dfuse::Session other;
        PreparedImages ownImages(own, setup.path, path);
        PreparedImages otherImages(other, setup.path, path);
        PreparedImages otherDevice(other, secondPath, fileFor(1));
        ASSERT_TRUE(ownImages.run(OperationErase, setup.path).completed);

        if (c.otherRunsBetween) {
            ASSERT_TRUE(otherDevice.run(OperationErase, secondPath).completed);
            ASSERT_TRUE(otherDevice.run(OperationUpgrade, secondPath).completed);
            EXPECT_TRUE(virtual_flash::memoryHolds(*second, 1, updateFor(1)));
        }
        PreparedImages& writer = c.writer == Writer::Same ? ownImages : otherImages;
        const virtual_dfu::Counters before = setup.device->counters();
        const virtual_flash::PhaseResult write = writer.run(OperationUpgrade, setup.path);
        ASSERT_TRUE(write.completed) << write.error;
        const virtual_dfu::Counters after = setup.device->counters();
        EXPECT_EQ(after.blocksWritten - before.blocksWritten, kBlocks);
        // Reading back what was written takes as many blocks again.
        EXPECT_EQ(after.blocksRead - before.blocksRead, kBlocks + (c.handedOver ? 0 : kBlocks));
        EXPECT_TRUE(virtual_flash::memoryHolds(*setup.device, 1, updateFor(0)));
    }
}

}  // namespace
