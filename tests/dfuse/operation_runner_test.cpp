// One erase or write carried out request by request against a scripted
// device: the requests it takes, the percent it shows, and how each fault
// ends it and leaves the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "dfuse/operation_runner.h"
#include "recording_usb_device.h"

namespace dfuse {
namespace {

using namespace std::chrono_literals;
using testing::acceptReply;
using testing::described;
using testing::failureReply;
using testing::RecordingUsbDevice;
using testing::ScriptedReply;
using testing::statusReply;

constexpr std::uint8_t kInterface = 0;

// Holds what one run needs: the recording device, the stop signal, the shared percent and the
// bytes to write. Tests build a plan, run it on their own thread and then read back the requests
// the device has recorded.
struct RunnerFixture : ::testing::Test {
    RecordingUsbDevice device;
    std::stop_source stopSource;
    // Takes its token from stopSource, which must therefore be declared before it.
    StopSignal stop{stopSource.get_token()};
    std::atomic<std::uint8_t> percent{0};
    std::vector<std::uint8_t> percentSeen;
    // The blocks of a write plan are views into this buffer, so it must outlive the plan, and no
    // block can be longer than 8192 bytes.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8192, 0x42);

    RunnerFixture() {
        // Samples the percent once per request, so percentSeen lines up with the recorded requests
        // one to one.
        device.onEachRequest([this] { percentSeen.push_back(percent.load()); });
    }

    OperationPlan erasePlan(std::vector<std::uint32_t> addresses) {
        OperationPlan plan;
        plan.operation = OperationErase;
        plan.transferSize = 2048;
        for (std::uint32_t address : addresses) {
            // 0x4000 bytes is also the distance between the addresses the tests use, so their
            // sectors lie side by side.
            plan.sectors.push_back({address, 0x4000});
        }
        return plan;
    }

    OperationPlan writePlan(std::vector<std::pair<std::uint32_t, std::size_t>> blocks) {
        OperationPlan plan;
        plan.operation = OperationUpgrade;
        plan.transferSize = 2048;
        for (const auto& [address, size] : blocks) {
            // Blocks all view the start of the buffer; the tests tell them apart by address and
            // length, not by content.
            plan.blocks.push_back({address, std::span(bytes).first(size)});
        }
        return plan;
    }

    RunOutcome run(const OperationPlan& plan, RunLimits limits = {}) {
        return runOperation(device, kInterface, plan, stop, percent, limits);
    }
};

// An erase command is the byte 41 followed by the address, lowest byte first: 0x08004000 becomes
// 00 40 00 08. A GETSTATUS follows each command before the next one is sent.
TEST_F(RunnerFixture, EraseSendsOneEraseCommandPerSectorAndEndsIdleAt100) {
    const RunOutcome outcome = run(erasePlan({0x08000000, 0x08004000, 0x08008000, 0x0800C000}));
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(described(device.requests()), (std::vector<std::string>{
                                                "GETSTATUS",
                                                "DNLOAD 0 [41 00 00 00 08]",
                                                "GETSTATUS",
                                                "DNLOAD 0 [41 00 40 00 08]",
                                                "GETSTATUS",
                                                "DNLOAD 0 [41 00 80 00 08]",
                                                "GETSTATUS",
                                                "DNLOAD 0 [41 00 C0 00 08]",
                                                "GETSTATUS",
                                                "ABORT",
                                            }));
    // A sector counts only once its status has come back, so the 25 first shows at the second
    // erase command. The closing ABORT still sees 99; 100 is set after the device has been
    // settled.
    EXPECT_EQ(percentSeen, (std::vector<std::uint8_t>{0, 0, 0, 25, 25, 50, 50, 75, 75, 99}));
    EXPECT_EQ(percent.load(), 100);
}

// Data blocks are numbered from 2, and block n lands at the pointer plus (n - 2) * 2048. Blocks 2,
// 3 and 4 thus reach 0x08000000, 0x08000800 and 0x08001000 with one address command. Block 5 would
// go to 0x08001800, but the data belongs at 0x08001064, right after the 100 bytes, so the address
// is set again and the numbering restarts at 2.
TEST_F(RunnerFixture, WriteSetsTheAddressOnlyWhereBlocksDoNotFollowOnFromThePointer) {
    const RunOutcome outcome = run(writePlan({
        {0x08000000, 2048},
        {0x08000800, 2048},
        {0x08001000, 100},  // a short last block of one element
        {0x08001064, 100},  // next element right behind it: not where block 5 would go
        {0x08004000, 2048},
    }));
    ASSERT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(described(device.requests()), (std::vector<std::string>{
                                                "GETSTATUS",
                                                "DNLOAD 0 [21 00 00 00 08]",
                                                "GETSTATUS",
                                                "DNLOAD 2 (2048 bytes)",
                                                "GETSTATUS",
                                                "DNLOAD 3 (2048 bytes)",
                                                "GETSTATUS",
                                                "DNLOAD 4 (100 bytes)",
                                                "GETSTATUS",
                                                "DNLOAD 0 [21 64 10 00 08]",
                                                "GETSTATUS",
                                                "DNLOAD 2 (100 bytes)",
                                                "GETSTATUS",
                                                "DNLOAD 0 [21 00 40 00 08]",
                                                "GETSTATUS",
                                                "DNLOAD 2 (2048 bytes)",
                                                "GETSTATUS",
                                                "ABORT",
                                            }));
    EXPECT_TRUE(std::ranges::is_sorted(percentSeen));
    EXPECT_EQ(percent.load(), 100);
}

// With no sectors to share out, the percent must still reach 100, and the device is still checked
// before and settled after.
TEST_F(RunnerFixture, AnEmptyPlanSucceedsWithoutTouchingMemory) {
    ASSERT_TRUE(run(erasePlan({})).succeeded);
    EXPECT_EQ(described(device.requests()), (std::vector<std::string>{"GETSTATUS", "ABORT"}));
    EXPECT_EQ(percent.load(), 100);
}

TEST_F(RunnerFixture, TheDeviceIsBroughtToIdleFromWhatAnEarlierOperationLeft) {
    // The replies lead through the states one by one: an error is cleared, a busy device is asked
    // again, a download left open is aborted, and only then is it idle. The erase itself runs on
    // the device's own answers after the script.
    device.script({statusReply(DfuState::DfuError, 0, 0x0A), acceptReply(),
                   statusReply(DfuState::DownloadBusy, 5), statusReply(DfuState::DownloadIdle),
                   acceptReply(), statusReply(DfuState::DfuIdle)});
    ASSERT_TRUE(run(erasePlan({0x08000000})).succeeded);
    const auto lines = described(device.requests());
    // Only the six requests before the erase matter here; the rest is covered by the erase test.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"GETSTATUS", "CLRSTATUS", "GETSTATUS", "GETSTATUS", "ABORT",
                                        "GETSTATUS"}));
}

TEST_F(RunnerFixture, EachFaultFreezesThePercentAndLeavesTheDeviceAsWellAsItCan) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;  // after the opening GETSTATUS and the first sector
        std::string lastRequest;             // what the recovery sent, if anything
        std::size_t extraRequests;           // after the failing one
    };
    // A reported error or a stalled request is answered with CLRSTATUS, a missing answer or an
    // unexpected state with ABORT. A device that is gone gets nothing more, so its last request is
    // the GETSTATUS that failed.
    const std::vector<Case> cases = {
        {"error status", {acceptReply(), statusReply(DfuState::DfuError, 0, 0x0B)}, "CLRSTATUS", 1},
        {"request stalled", {failureReply(UsbError::Stall)}, "CLRSTATUS", 1},
        {"status unanswered", {acceptReply(), failureReply(UsbError::Timeout)}, "ABORT", 1},
        {"device gone", {acceptReply(), failureReply(UsbError::NoDevice)}, "GETSTATUS", 0},
        {"unexpected state", {acceptReply(), statusReply(DfuState::UploadIdle)}, "ABORT", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUsbDevice faulty;
        // These three replies complete the first of four sectors. The fault therefore strikes the
        // second, at 0x08004000, with the percent at 25.
        std::vector<ScriptedReply> replies{statusReply(DfuState::DfuIdle), acceptReply(),
                                           statusReply(DfuState::DownloadIdle)};
        replies.insert(replies.end(), c.replies.begin(), c.replies.end());
        // Answers the one recovery request; where the device is gone it stays unused.
        replies.push_back(acceptReply());
        faulty.script(replies);
        std::atomic<std::uint8_t> frozen{0};
        const RunOutcome outcome =
            runOperation(faulty, kInterface,
                         erasePlan({0x08000000, 0x08004000, 0x08008000, 0x0800C000}), stop, frozen);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_NE(outcome.error.find("erasing the sector at 0x08004000"), std::string::npos)
            << outcome.error;
        EXPECT_EQ(frozen.load(), 25);
        const auto lines = described(faulty.requests());
        EXPECT_EQ(lines.back(), c.lastRequest);
        // The opening takes three requests and each scripted fault reply one more: for "error
        // status" that is 3 + 2 + 1 = 6, for "device gone" 3 + 2 + 0 = 5.
        EXPECT_EQ(lines.size(), 3 + c.replies.size() + c.extraRequests);
    }
}

// The same timeout without a stop is followed by an ABORT, as the fault table shows. With a stop
// pending even that is left out, so the count ends at the three requests already made.
TEST_F(RunnerFixture, AStopDuringAnUnansweredRequestSendsNothingMore) {
    device.script({statusReply(DfuState::DfuIdle), acceptReply(), failureReply(UsbError::Timeout)});
    device.onEachRequest([this] {
        if (device.requests().size() == 2) {
            stopSource.request_stop();  // while the third request goes unanswered
        }
    });
    const RunOutcome outcome = run(erasePlan({0x08000000, 0x08004000}));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(device.requests().size(), 3u);
}

TEST_F(RunnerFixture, ADeviceThatStaysBusyEndsTheWorkAfterTheBusyLimit) {
    std::vector<ScriptedReply> replies{statusReply(DfuState::DfuIdle), acceptReply()};
    // Fills the script up to 500 replies, 498 of them busy for 2 ms each. That is close to a
    // second, so the 50 ms limit is reached long before the replies run out.
    replies.resize(500, statusReply(DfuState::DownloadBusy, 2));
    device.script(replies);
    RunLimits limits;
    limits.busyLimit = 50ms;
    const RunOutcome outcome = run(erasePlan({0x08000000}), limits);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_NE(outcome.error.find("stayed busy"), std::string::npos) << outcome.error;
    // Even a device that never became ready is sent an ABORT at the end, and the unfinished sector
    // adds nothing to the percent.
    EXPECT_EQ(described(device.requests()).back(), "ABORT");
    EXPECT_EQ(percent.load(), 0);
}

TEST_F(RunnerFixture, AStopEndsTheWorkAtTheNextTransferBoundary) {
    // Takes the place of the fixture's hook, so it has to record the percent itself; the size
    // check counts requests through it.
    device.onEachRequest([this] {
        percentSeen.push_back(percent.load());
        if (percentSeen.size() == 5) {
            stopSource.request_stop();
        }
    });
    const RunOutcome outcome = run(erasePlan({0x08000000, 0x08004000, 0x08008000, 0x0800C000}));
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.succeeded);
    // The second sector's status was already under way when the stop came. It is still taken in
    // and counted, which makes two of four sectors, and the third is never started.
    EXPECT_EQ(percent.load(), 50);
    // The fifth request was the second sector's status; then only the settling.
    const auto lines = described(device.requests());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5], "GETSTATUS");
}

TEST_F(RunnerFixture, AStopDuringABusyWaitWaitsOutTheShortPollBeforeSettling) {
    // The script in order: idle, erase accepted, busy for 30 ms, then ready, and last the answer
    // to the ABORT. The sixth request is answered by the device itself.
    device.script({statusReply(DfuState::DfuIdle), acceptReply(),
                   statusReply(DfuState::DownloadBusy, 30), statusReply(DfuState::DownloadIdle),
                   acceptReply()});
    std::thread stopper([this] {
        // 10 ms falls inside the 30 ms the device has asked for, so the stop arrives in the middle
        // of the wait.
        std::this_thread::sleep_for(10ms);
        stopSource.request_stop();
    });
    const RunOutcome outcome = run(erasePlan({0x08000000, 0x08004000}));
    // Joined before the first assertion that can leave the test, since destroying a thread that is
    // still joinable ends the program.
    stopper.join();
    EXPECT_TRUE(outcome.stopped);
    const auto requests = device.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_GE(requests[3].at - requests[2].at, 30ms);  // never sooner, even when stopping
    EXPECT_EQ(described(requests)[4], "ABORT");
    EXPECT_EQ(described(requests)[5], "GETSTATUS");  // and idle it is
    // The sector's end was only seen while settling after the stop, so it is not counted, although
    // the device had reported itself ready.
    EXPECT_EQ(percent.load(), 0);
}

}  // namespace
}  // namespace dfuse
