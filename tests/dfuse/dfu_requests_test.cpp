// The DFU requests and DfuSe commands as they go over the wire, and the busy
// wait: poll timeouts honoured, errors and faults reported as they happen.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "dfuse/dfu_requests.h"
#include "dfuse/dfuse_commands.h"
#include "recording_usb_device.h"

namespace dfuse {
namespace {

using namespace std::chrono_literals;
using testing::acceptReply;
using testing::failureReply;
using testing::RecordingUsbDevice;
using testing::statusReply;

// Checks the DFU layers against a scripted device that records what it is sent. DfuRequests turns
// calls into control transfers, and DfuseCommands builds on it: a download, then GETSTATUS until
// the device is no longer busy, with a PollWaiter doing the waiting in between. The tests look at
// the recorded requests, at the times the waiter was asked for and at the outcome reported.
// Replies are used up in order, so a script lists the download's answer first and the status
// answers after it.
constexpr std::uint8_t kInterface = 3;

// One call and the setup fields it must produce. The length is the number of bytes sent for a
// download and the number asked for in a read.
struct RequestCase {
    const char* name;
    std::function<void(DfuRequests&)> call;
    std::uint8_t requestType;
    std::uint8_t request;
    std::uint16_t value;
    std::size_t length;
};

TEST(DfuRequests, EachRequestGoesToTheInterfaceWithItsCodeAndDirection) {
    // The DNLOAD case captures this by reference, so it must outlive the calls in the loop.
    const std::vector<std::uint8_t> block(100, 0xAB);
    const std::vector<RequestCase> cases = {
        {"DNLOAD", [&](DfuRequests& r) { r.download(7, block); }, 0x21, 1, 7, 100},
        {"UPLOAD",
         [](DfuRequests& r) {
             std::vector<std::uint8_t> in(64);
             r.upload(2, in);
         },
         0xA1, 2, 2, 64},
        {"GETSTATUS", [](DfuRequests& r) { r.getStatus(); }, 0xA1, 3, 0, 6},
        {"CLRSTATUS", [](DfuRequests& r) { r.clearStatus(); }, 0x21, 4, 0, 0},
        {"GETSTATE", [](DfuRequests& r) { r.getState(); }, 0xA1, 5, 0, 1},
        {"ABORT", [](DfuRequests& r) { r.abort(); }, 0x21, 6, 0, 0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so that exactly one request is recorded. What the calls
        // return doesn't matter here.
        RecordingUsbDevice device;
        DfuRequests requests(device, kInterface);
        c.call(requests);
        const auto sent = device.requests();
        ASSERT_EQ(sent.size(), 1u);
        // 0x21 is a class request to the interface from the host and 0xA1 the same towards the
        // host, so a wrong direction shows up here.
        EXPECT_EQ(sent[0].setup.requestType, c.requestType);
        EXPECT_EQ(sent[0].setup.request, c.request);
        EXPECT_EQ(sent[0].setup.value, c.value);
        EXPECT_EQ(sent[0].setup.index, kInterface);
        EXPECT_EQ(sent[0].requestedLength, c.length);
    }
}

TEST(DfuRequests, StatusCarriesTheDevicesTwentyFourBitPollTimeoutAndState) {
    RecordingUsbDevice device;
    // The timeout travels as three bytes, low byte first: 0x45, 0x23, 0x01 is 74565 ms. Reading
    // only two of them would give 9029 ms.
    device.script({statusReply(DfuState::DownloadBusy, 0x012345, 0x00)});
    DfuRequests requests(device, kInterface);
    const StatusResult result = requests.getStatus();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.status.pollTimeout, 0x012345ms);
    EXPECT_EQ(result.status.state, DfuState::DownloadBusy);
    EXPECT_EQ(result.status.status, kStatusOk);
}

TEST(DfuRequests, AShortOrFailedAnswerIsAFailure) {
    RecordingUsbDevice device;
    // One reply per call below: three bytes where GETSTATUS needs six, a stall that must be passed
    // on as it is, and an empty reply for GETSTATE, which needs one byte.
    device.script({{UsbError::None, {0, 0, 0}}, failureReply(UsbError::Stall), {}});
    DfuRequests requests(device, kInterface);
    EXPECT_EQ(requests.getStatus().error, UsbError::Other);
    EXPECT_EQ(requests.getStatus().error, UsbError::Stall);
    EXPECT_EQ(requests.getState().error, UsbError::Other);
}

// Waits for real, and remembers what it was asked to wait for.
class RecordingWaiter : public PollWaiter {
public:
    // Returning false tells the caller to stop. The time is recorded before the check, so with
    // stopAfterFirst the first wait returns true and the second false, and both sleep until their
    // time.
    bool waitUntil(SteadyTime time) override {
        asked.push_back(time);
        std::this_thread::sleep_until(time);
        return !stopAfterFirst || asked.size() < 2;
    }
    std::vector<SteadyTime> asked;
    bool stopAfterFirst = false;
};

// The order of the members matters: they are initialised as declared, and requests is built from
// device, commands from requests and waiter. The 5 s is the limit on how long a command may stay
// busy.
struct CommandsFixture : ::testing::Test {
    RecordingUsbDevice device;
    DfuRequests requests{device, kInterface};
    RecordingWaiter waiter;
    DfuseCommands commands{requests, waiter, 5s};
};

TEST_F(CommandsFixture, CommandsAreBlockZeroDownloadsWithTheAddressLittleEndian) {
    // The device has no script here; its default answers let each command end after a single
    // GETSTATUS.
    ASSERT_TRUE(commands.setAddress(0x08004000).ok());
    ASSERT_TRUE(commands.eraseSector(0x90010000).ok());
    const auto sent = device.requests();
    ASSERT_EQ(sent.size(), 4u);  // each command, then its GETSTATUS
    EXPECT_EQ(sent[0].setup.value, 0);
    // This 0x21 is the command byte in the data, not the request type of the same value. The
    // address follows low byte first, so 0x08004000 becomes 00 40 00 08.
    EXPECT_EQ(sent[0].sent, (std::vector<std::uint8_t>{0x21, 0x00, 0x40, 0x00, 0x08}));
    EXPECT_EQ(sent[1].setup.request, 3);
    EXPECT_EQ(sent[2].sent, (std::vector<std::uint8_t>{0x41, 0x00, 0x00, 0x01, 0x90}));
}

TEST_F(CommandsFixture, StatusIsAskedAgainNoSoonerThanThePollTimeoutAndRightAfterIt) {
    device.script({acceptReply(), statusReply(DfuState::DownloadBusy, 30),
                   statusReply(DfuState::DownloadBusy, 20), statusReply(DfuState::DownloadIdle)});
    const std::vector<std::uint8_t> block(2048, 0x5A);
    ASSERT_TRUE(commands.writeBlock(kFirstDataBlock, block).ok());
    const auto sent = device.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].setup.value, kFirstDataBlock);
    EXPECT_EQ(sent[0].sent, block);
    // Each wait is for the poll timeout counted from the answer, and the
    // next request follows the wait without another one.
    ASSERT_EQ(waiter.asked.size(), 2u);
    // The request was recorded before its answer came, so a timeout counted from the answer can't
    // end sooner than 30 ms after it.
    EXPECT_GE(waiter.asked[0] - sent[1].at, 30ms);
    EXPECT_GE(waiter.asked[1] - sent[2].at, 20ms);
    EXPECT_GE(sent[2].at, waiter.asked[0]);
    EXPECT_GE(sent[3].at, waiter.asked[1]);
}

TEST_F(CommandsFixture, FailuresEndTheCommandWithWhatWentWrong) {
    struct Case {
        const char* name;
        std::vector<testing::ScriptedReply> replies;
        CommandFailure failure;
        UsbError usbError;
    };
    // The USB error is set only where a transfer itself failed. When the device answers but
    // reports a fault, it must stay None. The error state counts as a fault even with an OK
    // status.
    const std::vector<Case> cases = {
        {"download stalls",
         {failureReply(UsbError::Stall)},
         CommandFailure::Transfer,
         UsbError::Stall},
        {"device gone while busy",
         {acceptReply(), statusReply(DfuState::DownloadBusy, 1), failureReply(UsbError::NoDevice)},
         CommandFailure::Transfer,
         UsbError::NoDevice},
        {"status unanswered",
         {acceptReply(), failureReply(UsbError::Timeout)},
         CommandFailure::Transfer,
         UsbError::Timeout},
        {"error status",
         {acceptReply(), statusReply(DfuState::DfuError, 0, 0x08)},
         CommandFailure::DeviceError,
         UsbError::None},
        {"dfuERROR with OK status",
         {acceptReply(), statusReply(DfuState::DfuError)},
         CommandFailure::DeviceError,
         UsbError::None},
        {"manifest instead of idle",
         {acceptReply(), statusReply(DfuState::Manifest)},
         CommandFailure::UnexpectedState,
         UsbError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own device and its own request and command objects, so unused replies
        // don't reach the next one. Only the waiter is shared.
        RecordingUsbDevice scripted;
        scripted.script(c.replies);
        DfuRequests scriptedRequests(scripted, kInterface);
        DfuseCommands scriptedCommands(scriptedRequests, waiter, 5s);
        const CommandOutcome outcome = scriptedCommands.eraseSector(0x08000000);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.usbError, c.usbError);
        EXPECT_FALSE(outcome.describe().empty());
    }
}

TEST_F(CommandsFixture, ADeviceThatStaysBusyIsGivenUpAfterTheBusyLimit) {
    std::vector<testing::ScriptedReply> replies{acceptReply()};
    // 199 busy answers of 5 ms last about a second, while the 40 ms limit is reached after some
    // eight polls. The script therefore can't run out first.
    replies.resize(200, statusReply(DfuState::DownloadBusy, 5));
    replies[0] = acceptReply();
    device.script(replies);
    DfuseCommands impatient(requests, waiter, 40ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(impatient.eraseSector(0x08000000).failure, CommandFailure::StayedBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // no hang
}

TEST_F(CommandsFixture, AStopDuringTheBusyWaitSaysWhenTheDeviceMayBeAskedAgain) {
    device.script({acceptReply(), statusReply(DfuState::DownloadBusy, 5),
                   statusReply(DfuState::DownloadBusy, 7)});
    waiter.stopAfterFirst = true;
    const CommandOutcome outcome = commands.eraseSector(0x08000000);
    // The first wait, 5 ms, goes through. The second busy answer asks for 7 ms, and that wait
    // returns false.
    EXPECT_EQ(outcome.failure, CommandFailure::Stopped);
    EXPECT_EQ(outcome.lastState, DfuState::DownloadBusy);
    ASSERT_EQ(waiter.asked.size(), 2u);
    // The caller gets the end of the wait that was cut short, so it can keep to the device's
    // timeout before its next request.
    EXPECT_EQ(outcome.nextPollAllowed, waiter.asked[1]);
    // The download and two GETSTATUS: nothing more is sent after the stop.
    EXPECT_EQ(device.requests().size(), 3u);
}

}  // namespace
}  // namespace dfuse
