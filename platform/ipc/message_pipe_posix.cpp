// Message pipes as SOCK_SEQPACKET sockets in the runtime folder: the socket type keeps message
// boundaries, SO_PEERCRED names the process at the other end.
#include "platform/ipc/message_pipe.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/unix_socket_posix.h"

namespace plat {

namespace {

using detail::SocketAddress;
using detail::UniqueFd;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
// Leaves room in sun_path for the "/proc/self/fd/N/" that reaches the folder.
constexpr size_t kMaxSocketName = 80;
// Connections waiting beyond this backlog make a non-blocking connect fail with EAGAIN, which
// ConnectLocated reports as Busy after its one waiting retry.
constexpr int kListenBacklog = 8;

// Milliseconds left until the deadline, at least 0.
int LeftMs(SteadyClock::time_point deadline) {
    // duration_cast truncates, so 1.9 ms left gives 1 and 0.4 ms gives 0; a passed deadline also
    // gives 0, because a negative poll timeout would wait without end.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` until the deadline; false when the time ran out or the wait failed.
bool WaitFor(int fd, short events, SteadyClock::time_point deadline, short* revents) {
    // Each pass recomputes the time left, so a wait broken by a signal resumes with only the
    // remaining budget.
    for (;;) {
        pollfd wait{fd, events, 0};
        const int ready = poll(&wait, 1, LeftMs(deadline));
        if (ready > 0) {
            *revents = wait.revents;
            return true;
        }
        // 0 ready means the deadline passed; any error other than EINTR ends the wait.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// SO_PEERCRED gives the credentials the peer had when the connection was made; *pid is written
// even when the peer does not match, but not when getsockopt fails.
bool PeerMatches(int fd, const PipePeer& expected, uint32_t* pid) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    *pid = static_cast<uint32_t>(peer.pid);
    // An unset expected pid accepts any process of the expected uid.
    return static_cast<uint32_t>(peer.uid) == expected.uid &&
           (!expected.pid || static_cast<uint32_t>(peer.pid) == *expected.pid);
}

// A null status is allowed; the value is returned as well.
PipeStatus Report(PipeStatus* status, PipeStatus value) {
    if (status)
        *status = value;
    return value;
}

// Where the pipe's socket is, and what is there now (never following a link).
struct PipeLocation {
    // Holds the folder descriptor open, so the fstatat below and a later bind or connect reach the
    // same folder.
    SocketAddress address;
    std::string name;
    std::filesystem::path folder;
    bool exists = false;
    // Lets ConnectLocated tell NotFound (ENOENT) from Failed.
    int statError = 0;  // errno of the look when nothing could be seen
    struct stat st {};
};

// False (reported) for a name that cannot be a pipe or a runtime folder that cannot be used.
bool LocatePipe(const std::string& pipeName, PipeLocation& at, PipeStatus* status,
                const std::filesystem::path& folder = RuntimeFolder()) {
    // The name is checked before any folder work, so a bad name is BadName even when no runtime
    // folder exists.
    at.name = PipeSocketName(pipeName);
    if (at.name.empty()) {
        Report(status, PipeStatus::BadName);
        return false;
    }
    at.folder = folder;
    // An empty folder means no usable runtime folder was found; that is Failed, not NotFound.
    if (at.folder.empty() || !at.address.Make(at.folder, at.name)) {
        Report(status, PipeStatus::Failed);
        return false;
    }
    // AT_SYMLINK_NOFOLLOW makes a link at the name show as a link, never as its target.
    at.exists = fstatat(at.address.folder.get(), at.name.c_str(), &at.st, AT_SYMLINK_NOFOLLOW) == 0;
    at.statError = at.exists ? 0 : errno;
    return true;
}

// A connection attempt; `errorCode` receives errno on failure.
UniqueFd TryConnect(SocketAddress& address, bool nonBlocking, uint32_t waitMs, int* errorCode) {
    UniqueFd fd(
        socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
    if (!fd.valid()) {
        *errorCode = errno;
        return fd;
    }
    // Only the blocking attempt gets a time limit: waitMs 1500 becomes {1 s, 500000 us}, bounding
    // how long connect waits for room in the backlog.
    if (!nonBlocking) {
        timeval limit{static_cast<time_t>(waitMs / 1000),
                      static_cast<suseconds_t>((waitMs % 1000) * 1000)};
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    }
    // Passes the whole sockaddr_un; the path is NUL-terminated inside it.
    if (connect(fd.get(), address.get(), sizeof(address.address)) != 0) {
        *errorCode = errno;
        return UniqueFd();
    }
    return fd;
}

// A connection to the located socket when it is the expected peer's; *pid receives the peer.
UniqueFd ConnectLocated(PipeLocation& at, const PipePeer& peer, uint32_t busyWaitMs,
                        PipeStatus* status, uint32_t* pid) {
    // connect follows links: only a socket of the expected user is tried.
    if (!at.exists) {
        Report(status, at.statError == ENOENT ? PipeStatus::NotFound : PipeStatus::Failed);
        return UniqueFd();
    }
    // Type and owner are checked before connecting because connect would follow a link; a socket
    // owned by another uid is Refused without being touched.
    if (!S_ISSOCK(at.st.st_mode) || at.st.st_uid != peer.uid) {
        Report(status, PipeStatus::Refused);
        return UniqueFd();
    }
    int why = 0;
    // A first non-blocking attempt connects at once when there is room; EAGAIN means the
    // listener's backlog is full.
    UniqueFd fd = TryConnect(at.address, true, 0, &why);
    if (!fd.valid() && why == EAGAIN) {
        // Busy: one more try that waits for a free place at most busyWaitMs.
        fd = TryConnect(at.address, false, busyWaitMs, &why);
        // The timed blocking attempt reports a run-out wait with one of these codes; each counts
        // as Busy.
        if (!fd.valid() && (why == EAGAIN || why == EINPROGRESS || why == ETIMEDOUT)) {
            Report(status, PipeStatus::Busy);
            return UniqueFd();
        }
    }
    if (!fd.valid()) {
        // ECONNREFUSED means a socket file with nobody listening, as after its creator ended, so
        // it counts as NotFound like a missing file.
        Report(status,
               why == ECONNREFUSED || why == ENOENT ? PipeStatus::NotFound : PipeStatus::Failed);
        return UniqueFd();
    }
    // The file's owner does not prove who listens, so the process actually at the other end is
    // checked too, including its pid when one is expected.
    if (!PeerMatches(fd.get(), peer, pid)) {
        Report(status, PipeStatus::Refused);
        return UniqueFd();
    }
    Report(status, PipeStatus::Ok);
    return fd;
}

}  // namespace

// Failed, and any value outside the enum, fall through to "system error".
const char* PipeStatusText(PipeStatus status) {
    switch (status) {
        case PipeStatus::Ok:
            return "ok";
        case PipeStatus::BadName:
            return "not a pipe name";
        case PipeStatus::NotFound:
            return "no such pipe";
        case PipeStatus::InUse:
            return "the name is taken";
        case PipeStatus::Busy:
            return "the pipe is busy";
        case PipeStatus::Refused:
            return "the peer is not the expected process";
        case PipeStatus::TimedOut:
            return "timed out";
        case PipeStatus::TooLong:
            return "message too long";
        case PipeStatus::Closed:
            return "the peer closed the pipe";
        case PipeStatus::Failed:
            break;
    }
    return "system error";
}

PipePeer SameUserPeer() {
    // Uses the effective uid with no pid, so any process of this user is accepted.
    return PipePeer{static_cast<uint32_t>(geteuid()), std::nullopt};
}

// "\\.\pipe\demo" and "demo" both give "demo"; "a/b", ".." or a name of 81 characters give an
// empty string.
std::string PipeSocketName(const std::string& pipeName) {
    std::string name = pipeName;
    if (name.starts_with(kPipePrefix))
        name.erase(0, std::char_traits<char>::length(kPipePrefix));
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxSocketName ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return {};
    return name;
}

MessagePipe::~MessagePipe() {
    if (fd_ >= 0)
        close(fd_);
}

PipeStatus MessagePipe::Read(std::vector<uint8_t>& message, size_t maxBytes,
                             uint32_t milliseconds) {
    // One deadline covers every retry, so repeated EAGAIN or EINTR cannot stretch the wait.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
    // At least one byte is offered, so with maxBytes 0 any non-empty message gives got greater
    // than 0 and is TooLong.
    message.assign(maxBytes > 0 ? maxBytes : 1, 0);
    for (;;) {
        short revents = 0;
        if (!WaitFor(fd_, POLLIN, deadline, &revents)) {
            message.clear();
            return PipeStatus::TimedOut;
        }
        // MSG_TRUNC: the message's real length, so a longer one is seen as such.
        const ssize_t got = recv(fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
        // Readiness can be gone by the time recv runs, so the loop waits again until the deadline.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // 0 is either the peer's orderly close or an empty message; both are reported as Closed.
        if (got < 0 || got == 0 || static_cast<size_t>(got) > maxBytes) {
            message.clear();
            if (got < 0)
                return errno == ECONNRESET ? PipeStatus::Closed : PipeStatus::Failed;
            return got == 0 ? PipeStatus::Closed : PipeStatus::TooLong;
        }
        message.resize(static_cast<size_t>(got));
        return PipeStatus::Ok;
    }
}

PipeStatus MessagePipe::Write(std::span<const uint8_t> message, uint32_t milliseconds) {
    // An empty message would read as Closed at the other end, so it is not sent.
    if (message.empty())
        return PipeStatus::Failed;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT leaves all
        // waiting to the deadline below.
        const ssize_t sent = send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(message.size()))
            return PipeStatus::Ok;
        if (sent >= 0)
            return PipeStatus::Failed;  // a packet socket never sends part of a message
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
            return PipeStatus::Closed;
        // EMSGSIZE: the message is larger than the socket can carry in one piece.
        if (errno == EMSGSIZE)
            return PipeStatus::TooLong;
        if (errno != EAGAIN && errno != EINTR)
            return PipeStatus::Failed;
        // Waits for send space, then the whole message is sent again.
        short revents = 0;
        if (!WaitFor(fd_, POLLOUT, deadline, &revents))
            return PipeStatus::TimedOut;
    }
}

bool MessagePipe::PeerClosed() const {
    pollfd wait{fd_, POLLRDHUP, 0};
    // POLLHUP and POLLERR are reported even though only POLLRDHUP is asked for; data waiting from
    // a live peer gives none of them, so the result is false.
    return poll(&wait, 1, 0) > 0 && (wait.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// Order matters: locate the name, replace only a stale own socket, create a socket made private
// with fchmod, bind, check the file bind made, then listen.
std::unique_ptr<PipeServer> PipeServer::Create(const std::string& pipeName, PipeStatus* status) {
    PipeLocation at;
    if (!LocatePipe(pipeName, at, status))
        return nullptr;
    SocketAddress& address = at.address;
    const std::string& name = at.name;
    struct stat& st = at.st;
    if (at.exists) {
        // Only our own socket whose creator is gone may be replaced: a link is never followed and
        // no other kind of file is removed.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            Report(status, PipeStatus::InUse);
            return nullptr;
        }
        int why = 0;
        // A connect that succeeds, or fails other than with ECONNREFUSED (a full backlog, for
        // one), means a creator is still there; only a refused connect marks the socket stale.
        if (TryConnect(address, true, 0, &why).valid() || why != ECONNREFUSED) {
            Report(status, PipeStatus::InUse);
            return nullptr;
        }
        // If removing fails, bind meets EADDRINUSE and Create reports InUse.
        unlinkat(address.folder.get(), name.c_str(), 0);
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        Report(status, PipeStatus::Failed);
        return nullptr;
    }
    // The socket file takes the socket's own mode less the umask, so it is private from the
    // moment it exists, whatever the process umask is and without changing it for other threads.
    if (fchmod(fd.get(), 0600) != 0) {
        Report(status, PipeStatus::Failed);
        return nullptr;
    }
    // EADDRINUSE here also covers someone creating the name between the look above and this bind.
    if (bind(fd.get(), address.get(), sizeof(address.address)) != 0) {
        Report(status, errno == EADDRINUSE ? PipeStatus::InUse : PipeStatus::Failed);
        return nullptr;
    }
    // The file bind made is checked again: it must be a socket with no group or other bits; its
    // device and inode are kept for the destructor.
    if (fstatat(address.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(st.st_mode) || (st.st_mode & 077) != 0 || listen(fd.get(), kListenBacklog) != 0) {
        // On failure the file bind just made is removed, so no dead socket is left at the name.
        unlinkat(address.folder.get(), name.c_str(), 0);
        Report(status, PipeStatus::Failed);
        return nullptr;
    }
    Report(status, PipeStatus::Ok);
    // The stored path joins the folder and the name, because the /proc/self/fd address dies with
    // at's folder descriptor when Create returns.
    return std::unique_ptr<PipeServer>(new PipeServer(fd.release(), (at.folder / name).string(),
                                                      static_cast<uint64_t>(st.st_dev),
                                                      static_cast<uint64_t>(st.st_ino)));
}

PipeServer::~PipeServer() {
    struct stat st {};
    // Device and inode must match those recorded by Create, so a socket a later server put at the
    // same path stays.
    if (lstat(path_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device_ &&
        static_cast<uint64_t>(st.st_ino) == inode_)
        unlink(path_.c_str());
    close(fd_);
}

std::unique_ptr<MessagePipe> PipeServer::Accept(const PipePeer& peer, uint32_t milliseconds,
                                                PipeStatus* status) {
    // One deadline covers the whole wait, refused callers included, so a stream of wrong peers
    // cannot extend it.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
    bool refusedSomeone = false;
    for (;;) {
        short revents = 0;
        if (!WaitFor(fd_, POLLIN, deadline, &revents)) {
            Report(status, refusedSomeone ? PipeStatus::Refused : PipeStatus::TimedOut);
            return nullptr;
        }
        UniqueFd connection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            // ECONNABORTED is a caller that left before being accepted; EAGAIN is readiness that
            // vanished; both go back to waiting.
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            Report(status, PipeStatus::Failed);
            return nullptr;
        }
        uint32_t pid = 0;
        // A refused connection is closed when connection goes out of scope at continue; the flag
        // turns a later timeout into Refused.
        if (!PeerMatches(connection.get(), peer, &pid)) {
            refusedSomeone = true;
            continue;
        }
        Report(status, PipeStatus::Ok);
        // The pid comes from SO_PEERCRED, read by PeerMatches above.
        return std::unique_ptr<MessagePipe>(new MessagePipe(connection.release(), pid));
    }
}

std::unique_ptr<MessagePipe> ConnectPipe(const std::string& pipeName, const PipePeer& peer,
                                         uint32_t busyWaitMs, PipeStatus* status) {
    return ConnectPipeOfUser(pipeName, static_cast<uint32_t>(geteuid()), peer, busyWaitMs, status);
}

std::unique_ptr<MessagePipe> ConnectPipeOfUser(const std::string& pipeName, uint32_t folderUid,
                                               const PipePeer& peer, uint32_t busyWaitMs,
                                               PipeStatus* status) {
    std::filesystem::path folder;
    // Our own uid uses RuntimeFolder, which creates the folder when needed; another uid takes its
    // first verified folder, and with none the empty path makes LocatePipe report Failed.
    if (folderUid == static_cast<uint32_t>(geteuid())) {
        folder = RuntimeFolder();
    } else if (const auto folders = RuntimeFoldersOfUser(folderUid); !folders.empty()) {
        folder = folders.front();
    }
    PipeLocation at;
    if (!LocatePipe(pipeName, at, status, folder))
        return nullptr;
    uint32_t pid = 0;
    UniqueFd fd = ConnectLocated(at, peer, busyWaitMs, status, &pid);
    // The pid read during ConnectLocated becomes the pipe's PeerProcessId.
    return fd.valid() ? std::unique_ptr<MessagePipe>(new MessagePipe(fd.release(), pid)) : nullptr;
}

}  // namespace plat
