// One window per session. The first start of the window in a session holds a
// lock file and listens on a local socket beside it, in a folder of the
// user's own in the runtime folder; a later start finds the lock held and
// hands its folder and files to that window through the socket instead of
// opening a window of its own. The lock goes with its process, so a socket
// left behind by a copy that crashed is removed and taken over by the next
// start. A session is the display the window shows on: the same user on
// another display gets a window there. The command-line face takes no part.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// What a start hands over: the folder to show, and the files opened in it.
struct OpenRequest {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;

    bool operator==(const OpenRequest&) const = default;
};

// The request as it travels: its length, then a tag and the absolute paths,
// each ended by a NUL, which no path holds.
QByteArray encodeOpenRequest(const OpenRequest& request);

// What the bytes received so far hold.
struct ReceivedRequest {
    enum class Status { Incomplete, Whole, Invalid };
    Status status = Status::Incomplete;
    OpenRequest request;  // once Whole
};
ReceivedRequest decodeOpenRequest(const QByteArray& bytes);

// The display the window shows on, as a piece of a file name: "x11-_0" for
// DISPLAY ":0" (or ":0.0"), "wayland-wayland-0", or the platform's name.
std::string sessionKey(std::string_view platform, const char* x11Display,
                       const char* waylandDisplay);

// $XDG_RUNTIME_DIR/tavik-smart-update, or a folder of the user's own under
// /tmp when the session names no runtime folder.
std::filesystem::path handoverFolder(const char* runtimeFolder);

class WindowHandover {
public:
    enum class Role {
        Window,      // this start is the session's window, which later starts reach
        HandedOver,  // the session's window took the request: this start ends
        Alone,       // neither could be arranged: a window that no start reaches
    };
    struct Claim {
        Role role = Role::Alone;
        std::string why;  // for Alone, in words for the log
    };

    // folder holds the lock and the socket, named after the session.
    WindowHandover(std::filesystem::path folder, const std::string& session);
    ~WindowHandover();
    WindowHandover(const WindowHandover&) = delete;
    WindowHandover& operator=(const WindowHandover&) = delete;

    // Becomes the session's window, or hands request to the window there is,
    // waiting at most limit for it to take it.
    Claim claim(const OpenRequest& request, std::chrono::milliseconds limit);

    // What the window does with a request handed over, on its thread.
    void onRequest(std::function<void(const OpenRequest&)> handle) { handle_ = std::move(handle); }

    // No later start reaches this copy; the next one becomes the window.
    void release();

    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    std::optional<std::string> listen();
    // Whether the window took request before deadline.
    bool handOver(const OpenRequest& request, std::chrono::steady_clock::time_point deadline);
    void answer(QLocalSocket* connection);

    std::filesystem::path folder_;
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lock_ = -1;
    QLocalServer server_;
    std::function<void(const OpenRequest&)> handle_;
};

}  // namespace app
