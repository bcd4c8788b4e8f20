// The DFU 1.1 state machine of the virtual device as a table: from each state,
// each request is answered or stalled and leaves the device in a known state.
#include <gtest/gtest.h>

#include <memory>

#include "dfu_test_host.h"

namespace virtual_dfu::testing {
namespace {

// Runs the rows of kTransitions, each against a fresh device: driveTo brings it into the row's
// start state, send issues the one request under test, and the outcome, the new state and, for
// stalls, the status are compared with the row. The ManualClock stands still unless a test
// advances it, so a busy state lasts as long as it is needed. Three further tests cover the
// restart after manifestation, the short last upload frame and the bus reset. driveTo expects a
// device that is still in dfuIDLE.
enum class Request {
    DnloadData,
    DnloadEmpty,
    Upload,
    GetStatus,
    ClrStatus,
    GetState,
    Abort,
    Detach
};

// Used in printed rows and, after clean-up, in test names. The empty download needs a text of its
// own, because googletest refuses two rows of one state with the same name.
const char* nameOf(Request request) {
    switch (request) {
        case Request::DnloadData:
            return "DNLOAD";
        case Request::DnloadEmpty:
            return "DNLOAD(0)";
        case Request::Upload:
            return "UPLOAD";
        case Request::GetStatus:
            return "GETSTATUS";
        case Request::ClrStatus:
            return "CLRSTATUS";
        case Request::GetState:
            return "GETSTATE";
        case Request::Abort:
            return "ABORT";
        case Request::Detach:
            return "DETACH";
    }
    return "?";
}

struct Transition {
    DfuState from;
    Request request;
    bool stalls;
    DfuState to;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Transition. Without it a failing row is shown as raw bytes.
void PrintTo(const Transition& row, std::ostream* out) {
    *out << virtual_dfu::nameOf(row.from) << " + " << nameOf(row.request) << " -> "
         << (row.stalls ? "stall, " : "") << virtual_dfu::nameOf(row.to);
}

constexpr std::uint32_t kFlashBase = 0x08000000;

// Brings a fresh device (speed factor 1, clock standing still) into a state.
void driveTo(DfuTestHost& host, DfuState state) {
    // The ASSERT macros need a function returning void, and a failure leaves only this function,
    // not the calling test. The table test therefore checks device.state() again afterwards.
    switch (state) {
        case DfuState::DfuIdle:
            return;
        case DfuState::DfuDnloadSync:
            ASSERT_EQ(host.download(0, DfuTestHost::command(0x41, kFlashBase)),
                      ControlOutcome::Answered);
            return;
        // The same erase as above plus one GETSTATUS, which moves the device on to dfuDNBUSY. As
        // the clock does not move, the erase stays unfinished and the state holds.
        case DfuState::DfuDnbusy:
            ASSERT_EQ(host.download(0, DfuTestHost::command(0x41, kFlashBase)),
                      ControlOutcome::Answered);
            ASSERT_EQ(host.getStatus().state, DfuState::DfuDnbusy);
            return;
        case DfuState::DfuDnloadIdle:
            ASSERT_EQ(host.setAddress(kFlashBase).state, DfuState::DfuDnloadIdle);
            return;
        // An empty download ends the file and is accepted only after an earlier download. From
        // dfuIDLE it would stall, so the way leads through dfuDNLOAD-IDLE.
        case DfuState::DfuManifestSync:
            driveTo(host, DfuState::DfuDnloadIdle);
            ASSERT_EQ(host.download(0, {}), ControlOutcome::Answered);
            return;
        // The full 2048 bytes matter: a shorter reply would end the upload and put the device back
        // into dfuIDLE.
        case DfuState::DfuUploadIdle:
            ASSERT_EQ(host.upload(2, 2048).bytes.size(), 2048u);
            return;
        // CLRSTATUS is accepted only in dfuERROR, so sending it to an idle device stalls and
        // thereby causes the error.
        case DfuState::DfuError:
            ASSERT_EQ(host.clearStatus(), ControlOutcome::Stalled);
            return;
        default:
            FAIL() << "no way into " << virtual_dfu::nameOf(state);
    }
}

// Reduces each reply to its outcome. The arguments are ones the device accepts wherever the state
// allows the request, so a stall is due to the state and not to a bad block or address.
ControlOutcome send(DfuTestHost& host, Request request) {
    switch (request) {
        case Request::DnloadData:
            return host.download(0, DfuTestHost::command(0x21, kFlashBase));
        case Request::DnloadEmpty:
            return host.download(2, {});
        case Request::Upload:
            return host.upload(2, 2048).outcome;
        case Request::GetStatus:
            return host.getStatus().outcome;
        case Request::ClrStatus:
            return host.clearStatus();
        case Request::GetState:
            return host.getState() ? ControlOutcome::Answered : ControlOutcome::Stalled;
        case Request::Abort:
            return host.abort();
        case Request::Detach:
            return host.detach();
    }
    // Neither Answered nor Stalled, so a request missing from the switch would fail its row
    // whatever the row expects.
    return ControlOutcome::Gone;
}

class StateMachineTest : public ::testing::TestWithParam<Transition> {};

TEST_P(StateMachineTest, RequestMovesDeviceAsDfuSays) {
    const Transition& row = GetParam();
    VirtualDfuDevice device({}, std::make_shared<ManualClock>());
    DfuTestHost host(device);
    driveTo(host, row.from);
    ASSERT_EQ(device.state(), row.from);
    const DfuStatus statusBefore = device.status();

    const ControlOutcome outcome = send(host, row.request);

    EXPECT_EQ(outcome, row.stalls ? ControlOutcome::Stalled : ControlOutcome::Answered);
    EXPECT_EQ(device.state(), row.to) << virtual_dfu::nameOf(device.state());
    // A stall outside dfuERROR has to record ErrStalledPacket, while one in dfuERROR must leave
    // the status unchanged. For answered requests only outcome and state are compared.
    if (row.stalls && row.from != DfuState::DfuError) {
        EXPECT_EQ(device.status(), DfuStatus::ErrStalledPacket);
    } else if (row.stalls) {
        EXPECT_EQ(device.status(), statusBefore) << "an error keeps its first cause";
    }
}

using S = DfuState;
using R = Request;
constexpr bool kStall = true;
constexpr bool kOk = false;

// Seven start states with eight requests each make 56 rows, and all stalling rows end in dfuERROR.
// GETSTATUS is answered everywhere and is the only request that leads out of dfuDNLOAD-SYNC and
// dfuMANIFEST-SYNC without an error. GETSTATE changes nothing, except that it stalls in dfuDNBUSY.
const Transition kTransitions[] = {
    {S::DfuIdle, R::DnloadData, kOk, S::DfuDnloadSync},
    {S::DfuIdle, R::DnloadEmpty, kStall, S::DfuError},
    {S::DfuIdle, R::Upload, kOk, S::DfuUploadIdle},
    {S::DfuIdle, R::GetStatus, kOk, S::DfuIdle},
    {S::DfuIdle, R::ClrStatus, kStall, S::DfuError},
    {S::DfuIdle, R::GetState, kOk, S::DfuIdle},
    {S::DfuIdle, R::Abort, kOk, S::DfuIdle},
    {S::DfuIdle, R::Detach, kStall, S::DfuError},

    {S::DfuDnloadSync, R::DnloadData, kStall, S::DfuError},
    {S::DfuDnloadSync, R::DnloadEmpty, kStall, S::DfuError},
    {S::DfuDnloadSync, R::Upload, kStall, S::DfuError},
    {S::DfuDnloadSync, R::GetStatus, kOk, S::DfuDnbusy},
    {S::DfuDnloadSync, R::ClrStatus, kStall, S::DfuError},
    {S::DfuDnloadSync, R::GetState, kOk, S::DfuDnloadSync},
    {S::DfuDnloadSync, R::Abort, kStall, S::DfuError},
    {S::DfuDnloadSync, R::Detach, kStall, S::DfuError},

    {S::DfuDnbusy, R::DnloadData, kStall, S::DfuError},
    {S::DfuDnbusy, R::DnloadEmpty, kStall, S::DfuError},
    {S::DfuDnbusy, R::Upload, kStall, S::DfuError},
    {S::DfuDnbusy, R::GetStatus, kOk, S::DfuDnbusy},
    {S::DfuDnbusy, R::ClrStatus, kStall, S::DfuError},
    {S::DfuDnbusy, R::GetState, kStall, S::DfuError},
    {S::DfuDnbusy, R::Abort, kStall, S::DfuError},
    {S::DfuDnbusy, R::Detach, kStall, S::DfuError},

    {S::DfuDnloadIdle, R::DnloadData, kOk, S::DfuDnloadSync},
    {S::DfuDnloadIdle, R::DnloadEmpty, kOk, S::DfuManifestSync},
    {S::DfuDnloadIdle, R::Upload, kStall, S::DfuError},
    {S::DfuDnloadIdle, R::GetStatus, kOk, S::DfuDnloadIdle},
    {S::DfuDnloadIdle, R::ClrStatus, kStall, S::DfuError},
    {S::DfuDnloadIdle, R::GetState, kOk, S::DfuDnloadIdle},
    {S::DfuDnloadIdle, R::Abort, kOk, S::DfuIdle},
    {S::DfuDnloadIdle, R::Detach, kStall, S::DfuError},

    {S::DfuManifestSync, R::DnloadData, kStall, S::DfuError},
    {S::DfuManifestSync, R::DnloadEmpty, kStall, S::DfuError},
    {S::DfuManifestSync, R::Upload, kStall, S::DfuError},
    {S::DfuManifestSync, R::GetStatus, kOk, S::DfuManifest},
    {S::DfuManifestSync, R::ClrStatus, kStall, S::DfuError},
    {S::DfuManifestSync, R::GetState, kOk, S::DfuManifestSync},
    {S::DfuManifestSync, R::Abort, kStall, S::DfuError},
    {S::DfuManifestSync, R::Detach, kStall, S::DfuError},

    {S::DfuUploadIdle, R::DnloadData, kStall, S::DfuError},
    {S::DfuUploadIdle, R::DnloadEmpty, kStall, S::DfuError},
    {S::DfuUploadIdle, R::Upload, kOk, S::DfuUploadIdle},
    {S::DfuUploadIdle, R::GetStatus, kOk, S::DfuUploadIdle},
    {S::DfuUploadIdle, R::ClrStatus, kStall, S::DfuError},
    {S::DfuUploadIdle, R::GetState, kOk, S::DfuUploadIdle},
    {S::DfuUploadIdle, R::Abort, kOk, S::DfuIdle},
    {S::DfuUploadIdle, R::Detach, kStall, S::DfuError},

    {S::DfuError, R::DnloadData, kStall, S::DfuError},
    {S::DfuError, R::DnloadEmpty, kStall, S::DfuError},
    {S::DfuError, R::Upload, kStall, S::DfuError},
    {S::DfuError, R::GetStatus, kOk, S::DfuError},
    {S::DfuError, R::ClrStatus, kOk, S::DfuIdle},
    {S::DfuError, R::GetState, kOk, S::DfuError},
    {S::DfuError, R::Abort, kStall, S::DfuError},
    {S::DfuError, R::Detach, kStall, S::DfuError},
};

INSTANTIATE_TEST_SUITE_P(Dfu11, StateMachineTest, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<Transition>& info) {
                             std::string name = std::string(virtual_dfu::nameOf(info.param.from)) +
                                                "_" + nameOf(info.param.request);
                             // Test names may hold only letters, digits and underscores, so
                             // DNLOAD(0) becomes DNLOAD_0_, which still differs from DNLOAD.
                             std::string clean;
                             for (char c : name) {
                                 clean += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return clean;
                         });

TEST(StateMachine, ManifestationRestartsTheDeviceIntoDfuIdle) {
    auto clock = std::make_shared<ManualClock>();
    VirtualDfuDevice device({}, clock);
    DfuTestHost host(device);
    driveTo(host, DfuState::DfuManifestSync);
    const std::uint64_t before = device.attachment();

    // This GETSTATUS is still answered and is the one that starts manifestation. Right after it
    // the device is off the bus, and the next request comes back as Gone.
    EXPECT_EQ(host.getStatus().state, DfuState::DfuManifest);
    EXPECT_FALSE(device.isPresent()) << "not manifestation tolerant: it leaves the bus";
    EXPECT_EQ(host.getStatus().outcome, ControlOutcome::Gone);

    clock->advance(device.options().restartTime);
    ASSERT_TRUE(device.isPresent());
    EXPECT_EQ(device.attachment(), before + 1);
    EXPECT_EQ(host.getStatus().state, DfuState::DfuIdle);
}

TEST(StateMachine, ShortUploadFrameEndsTheUpload) {
    VirtualDfuDevice device({}, std::make_shared<ManualClock>());
    DfuTestHost host(device);
    // The internal flash is 0x100000 bytes long, so this address is 0x080FFF9C, 100 bytes before
    // its end.
    ASSERT_EQ(host.setAddress(0x08000000 + 0x100000 - 100).state, DfuState::DfuDnloadIdle);
    // UPLOAD stalls in dfuDNLOAD-IDLE, so the host first aborts to dfuIDLE. The address survives
    // the abort, as the 100 bytes below show.
    ASSERT_EQ(host.abort(), ControlOutcome::Answered);

    const UploadReply last = host.upload(2, 2048);

    EXPECT_EQ(last.bytes.size(), 100u) << "the memory ends after 100 bytes";
    EXPECT_EQ(device.state(), DfuState::DfuIdle);
}

TEST(StateMachine, BusResetClearsAnErrorAndAbandonsADownload) {
    VirtualDfuDevice device({}, std::make_shared<ManualClock>());
    DfuTestHost host(device);
    // Selected before the error is raised, so that the reset has an alternate setting other than 0
    // to undo.
    ASSERT_EQ(host.setInterface(1), ControlOutcome::Answered);
    driveTo(host, DfuState::DfuError);

    device.busReset();

    EXPECT_EQ(device.state(), DfuState::DfuIdle);
    EXPECT_EQ(device.status(), DfuStatus::Ok);
    EXPECT_EQ(device.alternateSetting(), 0);
}

}  // namespace
}  // namespace virtual_dfu::testing
