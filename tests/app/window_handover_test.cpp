// The session's one window in one process: the request's bytes both ways
// and whatever cuts them short, the session's name from the display, the
// runtime folder, a folder others could reach refused, a later claim handing
// over to the window (from a thread of its own, as another process would),
// a socket left behind taken over, a window let go, and a lock whose holder
// never answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/window_handover.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::OpenRequest;
using app::ReceivedRequest;
using app::WindowHandover;

namespace {

// Checks the request's encoding and the naming functions by plain calls, then makes real claims in
// a temporary runtime folder. There one WindowHandover claims first and becomes the window, and
// another with the same key claims from a second thread while this thread runs the window's
// events. The role returned tells the outcome: Window, HandedOver or Alone, the last with its
// reason in `why`. Claims meet through a socket and a lock named after the key, so the tests that
// plant either by hand must spell those names exactly.
const OpenRequest request{
    "/home/ann/radar update",
    {"/home/ann/radar update/ZORVELANT_K7_DB_0412.dfu", "/home/ann/radar update/line\nbreak.txt",
     "/home/ann/radar update/\xff\xfe bytes.dfu"}};

TEST(OpenRequestTest, TravelsWholeAndNothingShortOfItIsTaken) {
    const QByteArray bytes = app::encodeOpenRequest(request);
    const ReceivedRequest whole = app::decodeOpenRequest(bytes);
    ASSERT_EQ(whole.status, ReceivedRequest::Status::Whole);
    // One file name holds a line break and another bytes that are not UTF-8, so equality here
    // shows that paths travel as raw bytes.
    EXPECT_EQ(whole.request, request);
    // Each cut, from no bytes to all but the last, must be Incomplete and not Invalid: a reader
    // that gets the request in pieces has to know that more may come.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_EQ(app::decodeOpenRequest(bytes.left(cut)).status,
                  ReceivedRequest::Status::Incomplete)
            << cut << " bytes";
    }
    const ReceivedRequest noFiles = app::decodeOpenRequest(app::encodeOpenRequest({"/data", {}}));
    ASSERT_EQ(noFiles.status, ReceivedRequest::Status::Whole);
    EXPECT_EQ(noFiles.request, (OpenRequest{"/data", {}}));
}

TEST(OpenRequestTest, BytesThatAreNoRequestAreRefused) {
    const auto framed = [](const QByteArray& body) {
        const auto length = static_cast<quint32>(body.size());
        QByteArray bytes;
        // The length goes first, in four bytes with the highest first: a body of 19 bytes gets 00
        // 00 00 13. As it is measured from the body, the framed cases are refused for their
        // content and not for a wrong length.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes += static_cast<char>((length >> shift) & 0xFF);
        }
        return bytes + body;
    };
    // The sizes are given because the bodies hold NULs, at the first of which a QByteArray made
    // from a bare literal would end. They leave out the literal's own closing NUL, which is why
    // the 18 bytes of "tavik-open-1\0/data" really lack one.
    const QByteArray cases[] = {
        framed(QByteArray("tavik-open-9\0/data\0", 19)),        // another tag
        framed(QByteArray("tavik-open-1\0data\0", 18)),         // a relative folder
        framed(QByteArray("tavik-open-1\0/data\0file\0", 24)),  // a relative file
        framed(QByteArray("tavik-open-1\0/data", 18)),          // not ended by a NUL
        framed(QByteArray("tavik-open-1\0", 13)),               // no folder
        app::encodeOpenRequest(request) + "more",               // more than one request
        QByteArray("\x7f\xff\xff\xff", 4),                      // far too long
    };
    for (const QByteArray& bytes : cases) {
        // The last case is only a length with no body, yet it must be Invalid rather than
        // Incomplete, or a reader would go on waiting for the rest.
        EXPECT_EQ(app::decodeOpenRequest(bytes).status, ReceivedRequest::Status::Invalid)
            << bytes.toHex().toStdString();
    }
}

TEST(SessionKeyTest, TheDisplayNamesTheSession) {
    const std::string longName(80, 'w');
    struct Case {
        const char* platform;
        const char* x11Display;
        const char* waylandDisplay;
        std::string key;
    };
    // On X11 the screen number is dropped, so ":0" and ":0.0" are one session. Colons and slashes
    // become "_", while dots and hyphens stay. A missing Wayland name counts as "wayland-0", and
    // the 80 letters of longName are cut to 40.
    const Case cases[] = {
        {"xcb", ":0", nullptr, "x11-_0"},
        {"xcb", ":0.0", "wayland-0", "x11-_0"},
        {"xcb", ":1.1", nullptr, "x11-_1"},
        {"xcb", "localhost:10.0", nullptr, "x11-localhost_10"},
        {"xcb", nullptr, nullptr, "x11-"},
        {"wayland", ":0", "wayland-1", "wayland-wayland-1"},
        {"wayland-egl", nullptr, nullptr, "wayland-wayland-0"},
        {"wayland", nullptr, "/run/user/1000/../w", "wayland-_run_user_1000_.._w"},
        {"offscreen", ":0", nullptr, "offscreen"},
        {"wayland", nullptr, longName.c_str(), "wayland-" + std::string(40, 'w')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::sessionKey(c.platform, c.x11Display, c.waylandDisplay), c.key)
            << c.platform << " " << (c.x11Display ? c.x11Display : "-");
    }
}

TEST(HandoverFolderTest, InTheRuntimeFolderOrTheUsersOwnUnderTmp) {
    EXPECT_EQ(app::handoverFolder("/run/user/1000"), "/run/user/1000/tavik-smart-update");
    const fs::path fallback = "/tmp/tavik-smart-update-" + std::to_string(::geteuid());
    EXPECT_EQ(app::handoverFolder(nullptr), fallback);
    // A relative path is treated as if none were given.
    EXPECT_EQ(app::handoverFolder("relative/run"), fallback);
}

class WindowHandoverTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be an array of its own and not
        // a pointer to a literal.
        char pattern[] = "/tmp/handover-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtime = pattern;
        // Only named here, not made: a claim makes it, and a test that plants something in it
        // makes it first.
        folder = runtime / "tavik-smart-update";
    }
    void TearDown() override { fs::remove_all(runtime); }

    // A claim made on a thread of its own, as by another process, while this
    // thread's events (the window's) go on.
    WindowHandover::Claim ClaimElsewhere(const OpenRequest& sent,
                                         std::chrono::milliseconds limit = 5s) {
        // Capturing by reference holds because this function does not return before the thread has
        // finished.
        auto claimed = std::async(std::launch::async, [&] {
            WindowHandover later(folder, "x11-_7");
            return later.claim(sent, limit);
        });
        // Polls instead of blocking: the window answers from this thread's events, so a plain
        // get() would leave the claim unanswered until its limit ran out.
        while (claimed.wait_for(0ms) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return claimed.get();
    }

    fs::path runtime;
    fs::path folder;
};

TEST_F(WindowHandoverTest, ALaterClaimHandsItsRequestToTheWindow) {
    WindowHandover window(folder, "x11-_7");
    std::optional<OpenRequest> received;
    window.onRequest([&](const OpenRequest& handed) { received = handed; });
    ASSERT_EQ(window.claim({"/first", {}}, 5s).role, WindowHandover::Role::Window);
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(window.socketPath(), folder / "window-x11-_7.socket");

    const WindowHandover::Claim later = ClaimElsewhere(request);
    EXPECT_EQ(later.role, WindowHandover::Role::HandedOver) << later.why;
    // No events are run after the claim returns, so the window's callback must have had the
    // request by the time HandedOver is reported.
    EXPECT_EQ(received, request);

    // Another session of the same user has a window of its own.
    WindowHandover otherDisplay(folder, "x11-_8");
    EXPECT_EQ(otherDisplay.claim({"/other", {}}, 5s).role, WindowHandover::Role::Window);
}

// A copy that crashed leaves its socket, bound but answered by no one, and
// its lock, which went with it.
TEST_F(WindowHandoverTest, ASocketLeftBehindIsTakenOver) {
    fs::create_directories(folder);
    // Needed because the folder's default mode usually lets others in, and claim() refuses such a
    // folder.
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path socketPath = folder / "window-x11-_7.socket";
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has 65 characters here and Linux gives sun_path 108 bytes, closing NUL included;
    // longer names must still fit.
    std::strcpy(address.sun_path, socketPath.c_str());
    // bind() makes the socket's file, and closing the descriptor does not remove it. Without
    // listen(), a connection to it is refused.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(fs::is_socket(socketPath));

    WindowHandover window(folder, "x11-_7");
    std::optional<OpenRequest> received;
    window.onRequest([&](const OpenRequest& handed) { received = handed; });
    ASSERT_EQ(window.claim({"/first", {}}, 5s).role, WindowHandover::Role::Window);
    EXPECT_EQ(ClaimElsewhere(request).role, WindowHandover::Role::HandedOver);
    EXPECT_EQ(received, request);
}

TEST_F(WindowHandoverTest, OnceTheWindowLetsGoTheNextClaimBecomesTheWindow) {
    WindowHandover window(folder, "x11-_7");
    window.onRequest([](const OpenRequest&) {});
    ASSERT_EQ(window.claim({"/first", {}}, 5s).role, WindowHandover::Role::Window);
    // The object itself lives on to the end of the test, so it is release() and not the destructor
    // that must free the key.
    window.release();
    EXPECT_FALSE(fs::exists(window.socketPath()));
    WindowHandover next(folder, "x11-_7");
    EXPECT_EQ(next.claim({"/second", {}}, 5s).role, WindowHandover::Role::Window);
}

// The lock held by a window that never listens, or is stuck: the claim waits
// its time, then the start runs on its own, saying why.
TEST_F(WindowHandoverTest, AWindowThatNeverAnswersLeavesTheStartOnItsOwn) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // An flock belongs to the opened file and not to the process, so this descriptor shuts out the
    // claim's own even though both are in one process.
    const int held = ::open((folder / "window-x11-_7.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    const WindowHandover::Claim claim = ClaimElsewhere(request, 300ms);
    const auto waited = std::chrono::steady_clock::now() - started;
    ::close(held);
    EXPECT_EQ(claim.role, WindowHandover::Role::Alone);
    EXPECT_NE(claim.why.find("did not answer"), std::string::npos) << claim.why;
    // The claim must use up its 300 ms before giving up, but stay under the 5 s that
    // ClaimElsewhere would allow by default.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
}

TEST_F(WindowHandoverTest, AFolderOthersCouldReachIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    std::vector<Case> cases{
        {"open to others",
         [&] {
             fs::create_directories(folder);
             // This is mode 0755: others may read and enter but not write, and that is already
             // enough for a refusal.
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
         },
         "other users may enter the folder"},
        {"a link",
         [&] {
             fs::create_directories(runtime / "elsewhere");
             // The target is closed to others, so the link itself is the only ground for refusal.
             fs::permissions(runtime / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(runtime / "elsewhere", folder);
         },
         "not a folder"},
    };
    // Only root can give a folder away.
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [&] {
                             fs::create_directories(folder);
                             fs::permissions(folder, fs::perms::owner_all);
                             // A failed ASSERT leaves only this lambda; the loop below would still
                             // go on to claim.
                             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                         },
                         "the folder belongs to another user"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before made, so that the next can make its own. A link is removed
        // without its target.
        fs::remove_all(folder);
        c.make();
        WindowHandover window(folder, "x11-_7");
        // Claimed on this thread, as no window has to answer: the refusal comes from the folder
        // alone.
        const WindowHandover::Claim claim = window.claim(request, 1s);
        EXPECT_EQ(claim.role, WindowHandover::Role::Alone);
        EXPECT_EQ(claim.why, folder.string() + ": " + c.why);
    }
}

}  // namespace
