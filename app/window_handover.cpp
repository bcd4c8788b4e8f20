// The session's window on flock(2) and QLocalServer: the lock says whether a
// window runs, the socket reaches it. A start that finds the lock held but
// no socket to answer yet (the window is still starting, or just closing)
// tries both again until its time is up.
#include "app/window_handover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// Must stay the same on both sides: decodeOpenRequest refuses a body whose first part differs from
// it.
constexpr std::string_view requestTag = "tavik-open-1";
// Far above what a file manager hands over at once; a length beyond it is
// no request of ours.
constexpr quint32 largestRequest = 16 * 1024 * 1024;
constexpr char takenReply = 'T';
constexpr std::chrono::milliseconds retryPause{50};
// A display name that is a whole path must not make the socket's path too
// long for a socket.
constexpr std::size_t longestSessionKey = 48;

QByteArray bytesOf(const std::filesystem::path& path) {
    return QByteArray::fromStdString(path.native());
}

// Qt's socket calls take a QString, so the path's raw bytes go through Qt's own file name
// decoding.
QString nameOf(const std::filesystem::path& path) {
    return QFile::decodeName(bytesOf(path));
}

std::string systemError(const std::filesystem::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

// The folder holds what reaches the user's window: it must be the user's own
// and closed to everyone else, whoever made it.
std::optional<std::string> folderProblem(const std::filesystem::path& folder) {
    // A folder that exists already is fine at this point; the checks below judge it in the same
    // way as one just made.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return systemError(folder, errno);
    }
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the next check
    // even when it points to a folder.
    if (::lstat(folder.c_str(), &status) != 0) {
        return systemError(folder, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return folder.string() + ": not a folder";
    }
    if (status.st_uid != ::geteuid()) {
        return folder.string() + ": the folder belongs to another user";
    }
    // Any permission bit for group or others is refused: mode 0750 leaves 050 here, 0700 leaves 0.
    if ((status.st_mode & 077) != 0) {
        return folder.string() + ": other users may enter the folder";
    }
    return std::nullopt;
}

// Never negative, because Qt's waitFor calls take -1 as no time limit at all; a deadline already
// past gives 0.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

// For the folder "/a" and no files the body is the 12-character tag, "/a" and a NUL after each, 13
// + 3 = 16 bytes, so the request starts with the bytes 0, 0, 0, 16. The length does not count its
// own four bytes.
QByteArray encodeOpenRequest(const OpenRequest& request) {
    QByteArray body = QByteArray(requestTag.data(), requestTag.size()) + '\0';
    body += bytesOf(request.folder) + '\0';
    for (const std::filesystem::path& file : request.files) {
        body += bytesOf(file) + '\0';
    }
    const auto length = static_cast<quint32>(body.size());
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((length >> shift) & 0xFF);
    }
    return bytes + body;
}

// Called again with everything received so far each time more arrives. Incomplete means keep
// reading, while Invalid is final: no further bytes could mend the request.
ReceivedRequest decodeOpenRequest(const QByteArray& bytes) {
    constexpr int lengthSize = 4;
    if (bytes.size() < lengthSize) {
        return {};
    }
    quint32 length = 0;
    for (int i = 0; i < lengthSize; ++i) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended and setting
        // the higher bits.
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    }
    const ReceivedRequest invalid{ReceivedRequest::Status::Invalid, {}};
    // Checked before waiting for the body, so that an absurd length is refused at once rather than
    // collected.
    if (length > largestRequest) {
        return invalid;
    }
    if (bytes.size() < lengthSize + static_cast<qsizetype>(length)) {
        return {};
    }
    const QByteArray body = bytes.mid(lengthSize);
    // Bytes beyond the announced length make the request invalid too: a connection carries exactly
    // one.
    if (body.size() != static_cast<qsizetype>(length) || !body.endsWith('\0')) {
        return invalid;
    }
    // The last NUL is cut off first; otherwise the split would yield an empty last part, which
    // would fail the check for an absolute path.
    const QList<QByteArray> parts = body.chopped(1).split('\0');
    if (parts.size() < 2 || parts[0].toStdString() != requestTag) {
        return invalid;
    }
    ReceivedRequest received{ReceivedRequest::Status::Whole, {}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const std::filesystem::path path = parts[i].toStdString();
        if (!path.is_absolute()) {
            return invalid;
        }
        // Part 0 is the tag and part 1 the folder; the rest are files, of which there may be none.
        if (i == 1) {
            received.request.folder = path;
        } else {
            received.request.files.push_back(path);
        }
    }
    return received;
}

std::string sessionKey(std::string_view platform, const char* x11Display,
                       const char* waylandDisplay) {
    std::string key;
    if (platform == "xcb") {
        std::string display = x11Display != nullptr ? x11Display : "";
        // ":0.0" is screen 0 of display ":0", where the window is all the same.
        if (const auto colon = display.rfind(':'); colon != std::string::npos) {
            // The search for the dot starts at the last colon, so dots in a host name stay. ":0.0"
            // is cut to length 2, ":0"; without a dot, find gives npos and the minimum keeps the
            // whole text.
            display.resize(std::min(display.size(), display.find('.', colon)));
        }
        key = "x11-" + display;
    } else if (platform.starts_with("wayland")) {
        key = "wayland-" + std::string(waylandDisplay != nullptr && *waylandDisplay != '\0'
                                           ? waylandDisplay
                                           : "wayland-0");
    } else {
        key = platform;
    }
    // Each unwanted byte is replaced by exactly one '_' below, so the length set here is final.
    key.resize(std::min(key.size(), longestSessionKey));
    for (char& c : key) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    return key;
}

std::filesystem::path handoverFolder(const char* runtimeFolder) {
    // An unset, empty or relative value is passed over; a relative one would give a different
    // folder for each working directory.
    if (runtimeFolder != nullptr && runtimeFolder[0] == '/') {
        return std::filesystem::path(runtimeFolder) / "tavik-smart-update";
    }
    return "/tmp/tavik-smart-update-" + std::to_string(::geteuid());
}

// Only works out the names; nothing is created or locked until claim. The paths are built from
// folder_, which is declared before them, as the parameter has been moved from by then.
WindowHandover::WindowHandover(std::filesystem::path folder, const std::string& session)
    : folder_(std::move(folder)),
      lockPath_(folder_ / ("window-" + session + ".lock")),
      socketPath_(folder_ / ("window-" + session + ".socket")) {}

WindowHandover::~WindowHandover() {
    release();
}

// Blocks the calling thread, for up to about limit when a window holds the lock. Each round tries
// the lock first and the socket second, so if the other window closes meanwhile, this start
// becomes the window itself.
WindowHandover::Claim WindowHandover::claim(const OpenRequest& request,
                                            std::chrono::milliseconds limit) {
    if (const auto problem = folderProblem(folder_)) {
        return {Role::Alone, *problem};
    }
    // The lock belongs to the open file, so O_CLOEXEC keeps a program started from here from
    // inheriting it and holding it after this one has ended.
    lock_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) {
        return {Role::Alone, systemError(lockPath_, errno)};
    }
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
            // The lock is let go again when listening fails; otherwise later starts would find it
            // held with no socket to answer them.
            if (const auto problem = listen()) {
                release();
                return {Role::Alone, *problem};
            }
            return {Role::Window, {}};
        }
        if (errno != EWOULDBLOCK) {
            // Built before release, whose close calls may change errno.
            const Claim alone{Role::Alone, systemError(lockPath_, errno)};
            release();
            return alone;
        }
        if (handOver(request, deadline)) {
            release();
            return {Role::HandedOver, {}};
        }
        // Tested after the attempts, so even a limit of 0 tries the lock and the socket once.
        if (Clock::now() >= deadline) {
            release();
            return {Role::Alone, "the window already open in this session did not answer on " +
                                     socketPath_.string()};
        }
        std::this_thread::sleep_for(retryPause);
    }
}

// To be called only with the lock held: the removal takes away whatever socket is at the path,
// even one in use.
std::optional<std::string> WindowHandover::listen() {
    // A socket left behind by a copy that crashed: its lock went with it.
    QLocalServer::removeServer(nameOf(socketPath_));
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(nameOf(socketPath_))) {
        return socketPath_.string() + ": " + server_.errorString().toStdString();
    }
    QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
        // One signal may find several connections waiting, so the queue is emptied each time.
        while (QLocalSocket* connection = server_.nextPendingConnection()) {
            answer(connection);
        }
    });
    return std::nullopt;
}

// The reply goes once the window has taken the request, so that the start
// that sent it ends only then.
void WindowHandover::answer(QLocalSocket* connection) {
    // A request may arrive in pieces; the buffer is shared with the handler below and lives as
    // long as that connection does.
    auto received = std::make_shared<QByteArray>();
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QObject::connect(connection, &QLocalSocket::readyRead, connection,
                     [this, connection, received] {
                         received->append(connection->readAll());
                         const ReceivedRequest decoded = decodeOpenRequest(*received);
                         if (decoded.status == ReceivedRequest::Status::Incomplete) {
                             return;
                         }
                         // Until onRequest has set a handler, even a whole request is closed
                         // without a reply. The sender's handOver then returns false and its claim
                         // tries again.
                         if (decoded.status == ReceivedRequest::Status::Whole && handle_) {
                             handle_(decoded.request);
                             connection->write(&takenReply, 1);
                         }
                         // Qt sends what is still to be written, here the reply, before it closes
                         // the connection.
                         connection->disconnectFromServer();
                     });
}

// All three waits draw on the one deadline, so a slow connection leaves less time for the reply. A
// connection closed without a reply ends the loop and makes the read fail, which counts as not
// taken.
bool WindowHandover::handOver(const OpenRequest& request, Clock::time_point deadline) {
    QLocalSocket socket;
    socket.connectToServer(nameOf(socketPath_));
    if (!socket.waitForConnected(static_cast<int>(remaining(deadline).count()))) {
        return false;
    }
    socket.write(encodeOpenRequest(request));
    if (!socket.waitForBytesWritten(static_cast<int>(remaining(deadline).count()))) {
        return false;
    }
    while (socket.bytesAvailable() < 1 &&
           socket.waitForReadyRead(static_cast<int>(remaining(deadline).count()))) {
    }
    char reply = 0;
    return socket.read(&reply, 1) == 1 && reply == takenReply;
}

// The server closes before the lock goes: the other way round, a new window could already be
// listening at the path when this copy removes its socket. The lock file itself stays on disk.
// Calling this twice does no harm.
void WindowHandover::release() {
    handle_ = {};
    server_.close();
    if (lock_ >= 0) {
        ::close(lock_);
        lock_ = -1;
    }
}

}  // namespace app
