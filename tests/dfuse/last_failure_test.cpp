// The cause every failing DfuSe call keeps for its thread: what it was up
// against and, in plain words, what it was doing to which file, image or
// device; the USB error behind a device's failure, and a device that failed
// in a way USB did not explain looked for again.
#include "dfuse/last_failure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "dfuse/dfuse.h"
#include "dfuse/memory_layout.h"
#include "dfuse/usb_bus_choice.h"
#include "recording_usb_device.h"
#include "sample_dfuse_files.h"

namespace dfuse {
namespace {

// The scripted bus lists this path and the tests pass it to the library, so the expected causes
// contain it word for word.
constexpr const char* kPath = "USB-BUS1-PORT1-IF0";

// A bus with one DFU interface: listed while `listed`, opened as `openError`
// says, its device answering the first request as `firstReply` says. Each
// listing after the first can take the interface away.
class ScriptedBus final : public UsbBus {
public:
    bool listed = true;
    // When set, the first listing still shows the interface and later ones are empty. The mapping
    // then finds its device, while a second look after a failure does not.
    bool listedOnlyOnce = false;
    // With a value other than None, open() hands out no device at all, so firstReply plays no part
    // in that case.
    UsbError openError = UsbError::None;
    testing::ScriptedReply firstReply = testing::acceptReply();

    std::vector<UsbInterfaceInfo> listDfuInterfaces() override {
        if (!listed) {
            return {};
        }
        // The check above has already passed, so this listing still reports the interface; a
        // cleared flag only shows in the next call. Without listedOnlyOnce the flag simply stays
        // true.
        listed = !listedOnlyOnce;
        return {{kPath, 0x0483, 0xDF11, 0, 2}};
    }
    // The path is ignored because the bus has a single interface to offer. A new device is made
    // per open, with firstReply waiting for its first request.
    OpenResult open(std::string_view) override {
        if (openError != UsbError::None) {
            return {nullptr, openError};
        }
        auto device = std::make_unique<testing::RecordingUsbDevice>();
        device->script({firstReply});
        return {std::move(device), UsbError::None};
    }
};

// What lastFailure() should hold after one failed call. The mapping table compares cause in full,
// the table of other calls only as the beginning of the sentence.
struct Expected {
    FailureArea area;
    UsbError usbError;
    std::string cause;
};

// Must run on the thread that made the failing call and before another call fails there, because
// the failure is kept per thread and a later one takes its place. The cause is streamed into the
// first two checks so that a wrong area or USB error also shows the sentence it came with.
void expectLastFailure(const Expected& expected) {
    const CallFailure& failure = lastFailure();
    EXPECT_EQ(failure.area, expected.area) << failure.cause;
    EXPECT_EQ(failure.usbError, expected.usbError) << failure.cause;
    EXPECT_EQ(failure.cause, expected.cause);
}

class LastFailureTest : public ::testing::Test {
protected:
    // Takes back the bus a test has put in place, so that it does not stay behind for the next
    // test in the same process.
    void TearDown() override { useUsbBus(nullptr); }

    testing::SampleImages samples_;
    testing::TemporaryDirectory directory_;
};

// The cases break the same mapping call at successively later points: the listing, the opening,
// the first request, and finally the second look at the bus that follows a timeout.
TEST_F(LastFailureTest, AMappingThatFailsSaysWhyAndWhetherTheDeviceIsGone) {
    struct Case {
        const char* name;
        std::function<void(ScriptedBus&)> change;
        Expected expected;
    };
    const std::string mapping = std::string("mapping the device ") + kPath + ": ";
    const std::vector<Case> cases = {
        {"not listed",
         [](ScriptedBus& bus) { bus.listed = false; },
         {FailureArea::Device, UsbError::NoDevice, mapping + "the device is not attached"}},
        {"no access",
         [](ScriptedBus& bus) { bus.openError = UsbError::Access; },
         {FailureArea::Device, UsbError::Access,
          mapping + "the device could not be opened: access to the device was refused"}},
        {"held by another program",
         [](ScriptedBus& bus) { bus.openError = UsbError::Busy; },
         {FailureArea::Device, UsbError::Busy,
          mapping + "the device could not be opened: another program holds the device"}},
        {"gone under a request",
         [](ScriptedBus& bus) { bus.firstReply = testing::failureReply(UsbError::NoDevice); },
         {FailureArea::Device, UsbError::NoDevice,
          mapping + "the configuration could not be read: the device is gone"}},
        {"silent, and still there",
         [](ScriptedBus& bus) { bus.firstReply = testing::failureReply(UsbError::Timeout); },
         {FailureArea::Device, UsbError::Timeout,
          mapping + "the configuration could not be read: the device did not answer in time"}},
        {"silent, and no longer there",
         [](ScriptedBus& bus) {
             // Both settings are needed. A timeout alone is reported as Timeout, as in the case
             // before; with the interface missing from the next listing, the error becomes
             // NoDevice and the cause gains a second clause after the semicolon.
             bus.firstReply = testing::failureReply(UsbError::Timeout);
             bus.listedOnlyOnce = true;
         },
         {FailureArea::Device, UsbError::NoDevice,
          mapping + "the configuration could not be read: the device did not answer in time; "
                    "the device is no longer attached"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bus per case, because the settings and the listed flag, which a listing can
        // clear, would otherwise carry over into the next one.
        auto bus = std::make_shared<ScriptedBus>();
        c.change(*bus);
        useUsbBus(bus);
        MappingElement* elements = nullptr;
        std::uint32_t count = 0;
        // Has to be an assertion that ends the test: a successful call leaves the last failure
        // alone, so the check below would read the cause of the case before.
        ASSERT_NE(STDFUPRT_CreateMappingFromDevice(kPath, &elements, &count), DfuSuccess);
        expectLastFailure(c.expected);
    }
}

// The cases share one open file and one image and run in table order. The last one closes the
// file, so a new case that needs it has to go above that one.
TEST_F(LastFailureTest, EveryOtherFailingCallNamesWhatItWasGiven) {
    const std::filesystem::path good =
        directory_.write("good.dfu", testing::bytesOf(samples_.twoTargetFile()));
    // Only the name is made up here; the file is never written, which is what makes the open fail.
    const std::filesystem::path missing = directory_.path() / "missing.dfu";
    DfuFileHandle file = 0;
    std::uint8_t count = 0;
    ASSERT_EQ(
        STDFUFILES_OpenExistingDFUFile(good.c_str(), &file, nullptr, nullptr, nullptr, &count),
        DfuSuccess);
    DfuImageHandle image = 0;
    ASSERT_EQ(STDFUFILES_ReadImageFromDFUFile(file, 0, &image), DfuSuccess);
    // One sector of 256 bytes that may be read, erased and written. Access is therefore no
    // obstacle, and what the sample image runs into is the small range from 0x08000000 to
    // 0x080000FF.
    const MappingElement tooSmall =
        parseMemoryLayout(0, "@Internal Flash /0x08000000/1*256 g", 2048);

    struct Case {
        const char* name;
        // The calls capture the handles by reference, so these must outlive the loop that runs the
        // table.
        std::function<DfuCode()> call;
        Expected expected;
    };
    const std::vector<Case> cases = {
        {"a file that is not there",
         [&] {
             // A handle of its own, so that the failing open cannot disturb the shared one that
             // later cases use.
             DfuFileHandle opened = 0;
             return STDFUFILES_OpenExistingDFUFile(missing.c_str(), &opened, nullptr, nullptr,
                                                   nullptr, &count);
         },
         {FailureArea::File, UsbError::None,
          "opening " + missing.string() + ": cannot open the file: No such file or directory"}},
        {"an image the file does not hold",
         [&] {
             DfuImageHandle read = 0;
             return STDFUFILES_ReadImageFromDFUFile(file, 5, &read);
         },
         {FailureArea::Call, UsbError::None,
          "file " + std::to_string(file) + " holds 2 images, none with index 5"}},
        {"an image that does not fit the memory",
         [&] { return STDFUFILES_FilterImageForOperation(image, &tooSmall, OperationErase, 0); },
         {FailureArea::File, UsbError::None,
          "preparing the image for erasing: the file does not fit the device: "}},
        {"the erase of that image",
         [&] {
             // Launched with the image that the case above has just failed to prepare. No scripted
             // bus is installed in this test, yet the expected cause is the misfit and not a
             // missing device.
             OperationContext record{};
             record.operation = OperationErase;
             record.image = image;
             std::strcpy(record.devicePath, kPath);
             DfuOperationId id = 0;
             return STDFUPRT_LaunchOperation(&record, &id);
         },
         {FailureArea::File, UsbError::None,
          std::string("launching the erase on ") + kPath + ": the file does not fit the device: "}},
        {"an unknown operation",
         [] {
             // The message shows the number in decimal: 0x7FFFFFF1 is 2147483633.
             OperationContext record{};
             return STDFUPRT_StopOperation(0x7FFFFFF1, &record);
         },
         {FailureArea::Call, UsbError::None,
          "operation 2147483633 does not exist (never launched, or stopped)"}},
        {"a file closed twice",
         [&] {
             // The first close is the valid one and uses up the handle; only the result of the
             // second is judged. The expected text was built with the table, while the file was
             // still open.
             STDFUFILES_CloseDFUFile(file);
             return STDFUFILES_CloseDFUFile(file);
         },
         {FailureArea::Call, UsbError::None, "file " + std::to_string(file) + " is not open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.call(), DfuSuccess);
        const CallFailure& failure = lastFailure();
        EXPECT_EQ(failure.area, c.expected.area) << failure.cause;
        EXPECT_EQ(failure.usbError, c.expected.usbError);
        // Only the beginning is compared, because the two misfit cases stop at a colon and leave
        // the detail after it open.
        EXPECT_TRUE(failure.cause.starts_with(c.expected.cause))
            << failure.cause << "\ndoes not start with\n"
            << c.expected.cause;
    }
    // The image has a handle of its own and is still released here, after the last case has closed
    // the file it was read from.
    STDFUFILES_DestroyImage(&image);
}

TEST_F(LastFailureTest, EachThreadKeepsItsOwnAndASuccessLeavesIt) {
    DfuFileHandle file = 0;
    std::uint8_t count = 0;
    ASSERT_NE(STDFUFILES_OpenExistingDFUFile(nullptr, &file, nullptr, nullptr, nullptr, &count),
              DfuSuccess);
    // A copy, so that the later comparisons do not measure the record against itself.
    const std::string mine = lastFailure().cause;
    EXPECT_EQ(mine, "opening a file: no path was given");

    // A new thread starts with an empty cause and then records a failure of its own. Joining at
    // once makes sure that failure has happened before this thread's cause is looked at again.
    std::thread([] {
        EXPECT_EQ(lastFailure().cause, "");
        EXPECT_NE(STDFUFILES_CloseDFUFile(0x7FFFFFF1), DfuSuccess);
        EXPECT_EQ(lastFailure().cause, "file 2147483633 is not open");
    }).join();
    EXPECT_EQ(lastFailure().cause, mine);

    // A call that succeeds does not clear the cause, so lastFailure() says something about a call
    // only when that call returned a code other than DfuSuccess.
    const std::filesystem::path good =
        directory_.write("good.dfu", testing::bytesOf(samples_.twoTargetFile()));
    ASSERT_EQ(
        STDFUFILES_OpenExistingDFUFile(good.c_str(), &file, nullptr, nullptr, nullptr, &count),
        DfuSuccess);
    EXPECT_EQ(lastFailure().cause, mine);
    STDFUFILES_CloseDFUFile(file);
}

}  // namespace
}  // namespace dfuse
