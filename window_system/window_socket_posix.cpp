// Cross-process side of windows: entries in the runtime folder and one message socket per
// process. Every received frame is checked against the sender's credentials.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/unix_socket_posix.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/threads/sync.h"
#include "window_system/window_internal.h"

namespace plat::detail {

namespace fs = std::filesystem;

namespace {

// HandleFrame refuses a frame whose magic, version or kind differs from these values. A reply
// frame carries the same magic.
constexpr uint32_t kFrameMagic = 0x534D574C;  // "LWMS"
constexpr uint16_t kFrameVersion = 1;
constexpr uint16_t kKindPost = 1;
constexpr uint16_t kKindSend = 2;
// The connect limit becomes SO_SNDTIMEO on the sender's socket. The frame limit is how long
// ListenLoop keeps an accepted connection that has not sent its frame.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kFrameReadTimeoutMs = 1000;
// Connections waiting for their frame; when all are taken, the one waiting longest goes, so idle
// connections can delay a sender by at most the frame time limit.
constexpr size_t kMaxPendingConnections = 128;
// ReserveHandle draws random values masked to 31 bits and skips those below kFirstHandle.
// FindRemoteWindow and ListRemoteWindows ignore handles above the mask.
constexpr WindowHandle kFirstHandle = 0x10000;
constexpr WindowHandle kHandleMask = 0x7FFFFFFF;

// Sent as raw bytes, so both sides rely on this exact layout: 4+2+2+4+4+8+8+4+4 = 40 bytes,
// asserted below. A WM_COPYDATA frame appends dataSize payload bytes and carries its dwData in
// lParam.
struct FrameHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t kind;
    uint32_t target;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint32_t dataSize;
    uint32_t reserved;
};
static_assert(sizeof(FrameHeader) == 40);

// Answer to a kKindSend frame: delivered is 1 or 0, with the procedure's result widened to 64
// bits.
struct ReplyFrame {
    uint32_t magic;
    uint32_t delivered;
    int64_t result;
};
static_assert(sizeof(ReplyFrame) == 16);

// ---- entries ----

std::string Escape(const std::string& text) {
    // Keeps each value on one line of the key=value format: a backslash becomes two, and a line
    // break becomes a backslash followed by n or r.
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Undoes Escape. A backslash followed by any other character yields that character, and a lone
// trailing backslash is kept as it is.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An entry names a process; only that process's owner may have written it, so an entry planted in
// one user's folder cannot pass for another user's window.
bool OwnsProcess(uint32_t uid, uint32_t pid) {
    struct stat st {};
    // The owner of /proc/<pid> is the process's user; false when no such process is listed.
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == uid;
}

bool ProcessAlive(uint32_t pid, uint64_t startTime) {
    // Signal 0 only probes. EPERM means the process exists under another user, so it still counts
    // as alive.
    if (pid == 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    const uint64_t now = plat::ProcessStartTime(static_cast<int>(pid));
    // A different start time means the pid now belongs to another process. A zero on either side
    // means the time is unknown, and the entry is accepted.
    return startTime == 0 || now == 0 || now == startTime;
}

// fileOwner is not written to the file. ReadEntry takes it from the file's own stat.
struct Entry {
    uint32_t pid = 0;
    uint32_t fileOwner = 0;  // owner of the entry file: must own the process it names
    uint64_t startTime = 0;
    uint32_t thread = 0;
    bool topLevel = false;
    bool visible = false;
    std::string className;
    std::string title;
};

std::string FormatEntry(const Entry& entry) {
    std::ostringstream out;
    out << "pid=" << entry.pid << "\nstart=" << entry.startTime << "\nthread=" << entry.thread
        << "\ntop=" << (entry.topLevel ? 1 : 0) << "\nvisible=" << (entry.visible ? 1 : 0)
        << "\nclass=" << Escape(entry.className) << "\ntitle=" << Escape(entry.title) << "\n";
    return out.str();
}

// O_NONBLOCK keeps the open from waiting when the name is a FIFO. The fstat check then rejects
// anything but a regular file.
std::optional<Entry> ReadEntry(const fs::path& file) {
    // O_NOFOLLOW: an entry is always a plain file we wrote, never a link planted elsewhere.
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    // Entries over 16384 bytes are rejected before anything is read.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16384) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    // One read must return the whole file. A short read, such as from a file changing meanwhile,
    // rejects the entry.
    if (read(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::nullopt;
    }
    Entry entry;
    entry.fileOwner = static_cast<uint32_t>(st.st_uid);
    std::istringstream lines(text);
    std::string line;
    // Lines without '=' and unknown keys are skipped. A repeated key keeps its last value, and a
    // number that fails to parse reads as 0.
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "pid")
            entry.pid = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "start")
            entry.startTime = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "thread")
            entry.thread = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "top")
            entry.topLevel = value == "1";
        if (key == "visible")
            entry.visible = value == "1";
        if (key == "class")
            entry.className = Unescape(value);
        if (key == "title")
            entry.title = Unescape(value);
    }
    // A pid of 0, whether absent or unparsable, makes the whole entry invalid.
    if (entry.pid == 0)
        return std::nullopt;
    return entry;
}

std::string EntryName(WindowHandle window) {
    // Handle 65536 gives "65536.win".
    return std::to_string(window) + ".win";
}

fs::path OwnWindowsFolder(bool create) {
    fs::path root = RuntimeFolder();
    if (root.empty())
        return {};
    fs::path folder = root / "windows";
    // Created with mode 0700. A folder that already exists (EEXIST) is used as it is. The result
    // is an empty path when there is no runtime folder or mkdir fails.
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder;
}

// UINT32_MAX means unset, and lookups then use the process's effective user. SetPeerUser decides
// who may change it.
std::atomic<uint32_t> g_peerUser{UINT32_MAX};

// The user whose windows this process reaches: itself, or (root only) the user it serves.
uint32_t LookupUser() {
    const uint32_t peer = g_peerUser.load();
    return peer == UINT32_MAX ? static_cast<uint32_t>(geteuid()) : peer;
}

// Only the folders of the user a lookup is meant for: a window of any other user, wherever it is
// listed, is never reached (tests confine lookups to their own folder).
std::vector<fs::path> LookupFolders() {
    const uint32_t user = LookupUser();
    // The own folder serves lookups of the process's own user, and every lookup while the runtime
    // folder is overridden.
    if (user == geteuid() || IsRuntimeFolderOverridden()) {
        fs::path own = OwnWindowsFolder(false);
        return own.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{own};
    }
    std::vector<fs::path> folders;
    // Only root reaches here (SetPeerUser refuses others): each runtime folder of the served user.
    for (const fs::path& folder : RuntimeFoldersOfUser(user))
        folders.push_back(folder / "windows");
    return folders;
}

std::optional<RemoteWindow> ToRemote(WindowHandle handle, const Entry& entry,
                                     const fs::path& folder) {
    // Rejected: this process's own entries, files not owned by the user being looked up, ended or
    // reused pids, and processes not owned by the file's owner.
    if (entry.pid == CurrentProcessId() || entry.fileOwner != LookupUser() ||
        !ProcessAlive(entry.pid, entry.startTime) || !OwnsProcess(entry.fileOwner, entry.pid)) {
        return std::nullopt;
    }
    RemoteWindow remote;
    remote.info = WindowInfo{
        handle,       entry.pid, entry.thread, FromUtf8(entry.className), FromUtf8(entry.title),
        entry.visible};
    remote.folder = folder.string();
    remote.uid = entry.fileOwner;
    remote.topLevel = entry.topLevel;
    return remote;
}

// ---- message socket ----

std::string SocketName(uint32_t pid) {
    return std::to_string(pid) + ".sock";
}

fs::path SocketPath(const fs::path& folder, uint32_t pid) {
    return folder / SocketName(pid);
}

void Refuse(const FrameHeader* header, uint32_t uid, const char* why) {
    // snprintf truncates a longer line to 199 characters and keeps it terminated.
    char line[200];
    if (header) {
        std::snprintf(line, sizeof(line), "Refused window message 0x%X to %u from uid %u: %s",
                      header->message, header->target, uid, why);
    } else {
        std::snprintf(line, sizeof(line), "Refused window message from uid %u: %s", uid, why);
    }
    LogRefusal(line);
}

// Reads and handles the one frame of a connection whose data has arrived.
void HandleFrame(const std::shared_ptr<UniqueFd>& fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The kernel reports the sender's uid and pid. When that query fails, the connection is
    // dropped without a log or reply.
    if (getsockopt(fd->get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return;
    // One byte more than the largest valid frame. On a SOCK_SEQPACKET socket, recv truncates a
    // longer record, which then shows as dataSize above the limit instead of looking complete.
    std::vector<uint8_t> buffer(sizeof(FrameHeader) + kMaxCopyDataBytes + 1);
    // MSG_DONTWAIT because poll already reported the connection. A hangup without data returns 0
    // and is refused as a short frame.
    ssize_t received = recv(fd->get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    FrameHeader header{};
    if (received < static_cast<ssize_t>(sizeof(header))) {
        Refuse(nullptr, peer.uid, "short frame");
        return;
    }
    std::memcpy(&header, buffer.data(), sizeof(header));
    const size_t dataSize = static_cast<size_t>(received) - sizeof(header);
    // The declared dataSize must equal the bytes actually received, so a truncated or padded
    // record is refused.
    if (header.magic != kFrameMagic || header.version != kFrameVersion ||
        (header.kind != kKindPost && header.kind != kKindSend) || header.dataSize != dataSize ||
        dataSize > kMaxCopyDataBytes) {
        Refuse(nullptr, peer.uid, "malformed frame");
        return;
    }
    std::shared_ptr<WindowRec> window = FindLocalWindow(header.target);
    if (!window) {
        return;  // a destroyed window drops what is sent to it; a sender sees the closed socket
    }
    const bool sameUser = peer.uid == geteuid();
    // Root passes only for a window whose options set acceptRoot. Every other user except the
    // process's own is refused.
    const bool trustedRoot = peer.uid == 0 && window->options.acceptRoot;
    if (!sameUser && !trustedRoot) {
        Refuse(&header, peer.uid, "sender not allowed");
        return;
    }
    if (!IsMessageFromOtherProcessAllowed(header.message)) {
        Refuse(&header, peer.uid, "message of this process only");
        return;
    }
    // The window's own filter sees the message, uid and pid of each sender that passed the checks
    // above.
    if (window->options.acceptSender &&
        !window->options.acceptSender(header.message, static_cast<uint32_t>(peer.uid),
                                      static_cast<uint32_t>(peer.pid))) {
        const std::string why = "not expected from pid " + std::to_string(peer.pid);
        Refuse(&header, peer.uid, why.c_str());
        return;
    }
    size_t queued = 0;
    {
        // Counted under the queue's lock, together with local posted and sent messages. From
        // kMaxQueuedFromOtherProcesses on, frames are refused.
        std::lock_guard<std::mutex> lock(window->queue->mutex);
        queued = window->queue->posted.size() + window->queue->sent.size();
    }
    if (queued >= kMaxQueuedFromOtherProcesses) {
        Refuse(&header, peer.uid, "queue full");
        return;
    }
    Message message{header.target, header.message, static_cast<uintptr_t>(header.wParam),
                    static_cast<intptr_t>(header.lParam)};
    if (header.kind == kKindPost) {
        // A posted WM_COPYDATA is dropped, since its block only exists within a send.
        if (message.message != WM_COPYDATA)
            PostToLocalWindow(header.target, message);
        return;
    }
    auto state = std::make_shared<SendState>();
    if (message.message == WM_COPYDATA) {
        // The payload is copied into the state and lParam points at the copy. The block therefore
        // stays valid for as long as the state, not the receive buffer.
        state->copyBytes.assign(buffer.begin() + sizeof(header), buffer.begin() + received);
        state->copy.dwData = static_cast<uintptr_t>(header.lParam);
        state->copy.cbData = static_cast<uint32_t>(state->copyBytes.size());
        state->copy.lpData = state->copyBytes.empty() ? nullptr : state->copyBytes.data();
        message.lParam = reinterpret_cast<intptr_t>(&state->copy);
    }
    // The lambda holds the shared descriptor, so the connection stays open after ListenLoop drops
    // its Pending entry. MSG_NOSIGNAL and MSG_DONTWAIT keep a sender that already left from
    // raising SIGPIPE or blocking the completing thread.
    state->onComplete = [fd](bool delivered, intptr_t result) {
        ReplyFrame reply{kFrameMagic, delivered ? 1u : 0u, static_cast<int64_t>(result)};
        send(fd->get(), &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    QueueSentMessage(window, message, state);
}

struct Pending {
    std::shared_ptr<UniqueFd> fd;
    Clock::time_point deadline;
};

void DropPending(std::vector<Pending>& pending, size_t index, const char* why) {
    // The refusal names the peer's uid. When getsockopt fails there, the uid logs as 0.
    if (why) {
        ucred peer{};
        socklen_t length = sizeof(peer);
        getsockopt(pending[index].fd->get(), SOL_SOCKET, SO_PEERCRED, &peer, &length);
        Refuse(nullptr, peer.uid, why);
    }
    pending.erase(pending.begin() + static_cast<ptrdiff_t>(index));
}

// Serves many connections at once: each has its own time limit for its frame, so idle ones
// never hold up the others.
void ListenLoop(int listenFd) {
    pthread_setname_np(pthread_self(), "window messages");
    std::vector<Pending> pending;
    std::vector<pollfd> waits;
    for (;;) {
        // Slot 0 is the listening socket and slot i+1 is pending[i]. The loop below relies on this
        // pairing.
        waits.assign(1, pollfd{listenFd, POLLIN, 0});
        auto nearest = Clock::time_point::max();
        for (const Pending& item : pending) {
            waits.push_back(pollfd{item.fd->get(), POLLIN, 0});
            nearest = std::min(nearest, item.deadline);
        }
        int timeout = -1;
        if (!pending.empty()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now());
            // One extra millisecond so poll does not wake just before the deadline and spin. For
            // example, 0.4 ms left casts to 0 and waits 1.
            timeout = static_cast<int>(std::max<int64_t>(0, left.count() + 1));
        }
        int ready = poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        const auto now = Clock::now();
        // From the back, so that erasing keeps the indexes of the entries still to visit.
        for (size_t i = pending.size(); i-- > 0;) {
            // Hangups and errors also go to HandleFrame, which refuses them as short frames.
            // Either way the connection leaves the list.
            if (ready > 0 && (waits[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
                HandleFrame(pending[i].fd);
                pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
            } else if (now >= pending[i].deadline) {
                DropPending(pending, i, "no frame in time");
            }
        }
        // A new connection is accepted only when the listening socket itself is readable.
        if (ready <= 0 || !(waits[0].revents & POLLIN))
            continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            // Out of descriptors or memory: the oldest waiting connection is dropped to free a
            // descriptor, and the loop pauses 10 ms before trying again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!pending.empty())
                    DropPending(pending, 0, "too many connections");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // Any other accept error ends the loop, and with it the listening thread.
            return;
        }
        // Index 0 is the oldest, since new connections are appended, so a full list drops the one
        // that has waited longest.
        if (pending.size() >= kMaxPendingConnections)
            DropPending(pending, 0, "too many connections");
        pending.push_back(Pending{std::make_shared<UniqueFd>(fd),
                                  now + std::chrono::milliseconds(kFrameReadTimeoutMs)});
    }
}

// Socket path to listening descriptor, one per runtime folder this process listens in. The mutex
// guards EnsureListener's check and insert.
struct Listeners {
    std::mutex mutex;
    std::map<std::string, int> bySocketPath;
};

Listeners& AllListeners() {
    // Never destroyed, so the exit handler RemoveOwnSockets can still read it after static objects
    // are torn down.
    static Listeners* listeners = new Listeners;
    return *listeners;
}

// Our own sockets go when the process ends normally; those of killed processes are removed by
// the next process that starts listening in the folder.
void RemoveOwnSockets() {
    // Only the names are removed; the descriptors stay open until the process is gone.
    for (const auto& [path, fd] : AllListeners().bySocketPath)
        unlink(path.c_str());
}

// True when a number that starts at `text` and runs up to `end` names no living process.
bool NamesEndedProcess(const std::string& text, size_t end) {
    char* stop = nullptr;
    // For "1234.sock" with end 4, strtoul stops at the dot, at offset 4, so pid 1234 is checked.
    // "12a.sock" stops at offset 2 and is not stale.
    const unsigned long pid = std::strtoul(text.c_str(), &stop, 10);
    return stop == text.c_str() + end && pid != 0 && pid <= 0x7FFFFFFF &&
           !IsProcessRunning(int(pid));
}

// Sockets, window entries and half-written entries of processes of ours that no longer exist
// (killed, or ended without running their exit handlers).
void RemoveStaleEntries(const fs::path& folder) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        struct stat st {};
        // lstat looks at the name itself. Only files owned by this effective user are considered
        // for removal.
        if (lstat(item.path().c_str(), &st) != 0 || st.st_uid != geteuid())
            continue;
        bool stale = false;
        if (name.ends_with(".sock") && S_ISSOCK(st.st_mode)) {
            // Strips the five characters of ".sock" to find where the pid must end.
            stale = NamesEndedProcess(name, name.size() - 5);
        } else if (name.ends_with(".win") && S_ISREG(st.st_mode)) {
            std::optional<Entry> entry = ReadEntry(item.path());
            stale = entry && !ProcessAlive(entry->pid, entry->startTime);
        } else if (name.starts_with(".tmp-") && S_ISREG(st.st_mode)) {
            // ".tmp-<handle>-<pid>-<n>"
            const size_t pidStart = name.find('-', 5);
            const size_t pidEnd = name.find('-', pidStart + 1);
            stale = pidStart != std::string::npos && pidEnd != std::string::npos &&
                    NamesEndedProcess(name.substr(pidStart + 1), pidEnd - pidStart - 1);
        }
        if (stale)
            unlink(item.path().c_str());
    }
}

// One socket per process and runtime folder (tests change the folder between cases).
bool EnsureListener(const fs::path& folder) {
    const fs::path path = SocketPath(folder, CurrentProcessId());
    std::lock_guard<std::mutex> lock(AllListeners().mutex);
    if (AllListeners().bySocketPath.count(path.string()))
        return true;
    // Runs once per folder and process, when the first listener there is made.
    RemoveStaleEntries(folder);
    SocketAddress address;
    if (!address.Make(folder, SocketName(CurrentProcessId())))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // An old socket under this pid's name, left by an ended process with the same pid, is removed
    // first, as bind fails on an existing name.
    unlinkat(address.folder.get(), SocketName(CurrentProcessId()).c_str(), 0);
    // Permissions are narrowed to the owner right after bind. A failure at any step closes the
    // socket and reports false.
    if (bind(fd, address.get(), sizeof(address.address)) != 0 ||
        fchmodat(address.folder.get(), SocketName(CurrentProcessId()).c_str(), 0600, 0) != 0 ||
        listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    static std::once_flag registered;
    // The exit handler is registered only once, however many folders get a listener.
    std::call_once(registered, [] { std::atexit(RemoveOwnSockets); });
    AllListeners().bySocketPath[path.string()] = fd;
    // The thread is detached and runs for the life of the process; the listening descriptor is
    // never closed.
    std::thread(ListenLoop, fd).detach();
    return true;
}

// Connects to the process that owns the target window, and makes sure that the listening side
// is that very process of the expected user: a socket someone else bound in its place is left.
UniqueFd ConnectTo(const RemoteWindow& target) {
    SocketAddress address;
    if (!address.Make(target.folder, SocketName(target.info.processId)))
        return UniqueFd();
    auto refuse = [&](uint32_t uid, const std::string& detail) {
        LogRefusal("Refused to send to window " + std::to_string(target.info.handle) +
                   ": its socket is held by uid " + std::to_string(uid) + detail);
        return UniqueFd();
    };
    // connect follows links: a link to some other service's socket is never tried.
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW checks the name itself. A missing socket fails without a log line.
    if (fstatat(address.folder.get(), SocketName(target.info.processId).c_str(), &st,
                AT_SYMLINK_NOFOLLOW) != 0) {
        return UniqueFd();
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != target.uid)
        return refuse(st.st_uid, S_ISSOCK(st.st_mode) ? "" : " (not a socket)");
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return UniqueFd();
    // 2000 ms as 2 s and 0 µs. On Linux this limit also bounds a connect that waits for room in
    // the listener's backlog.
    timeval limit{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (connect(fd.get(), address.get(), sizeof(address.address)) != 0)
        return UniqueFd();
    ucred listener{};
    socklen_t length = sizeof(listener);
    // The listening process must be exactly the one the entry names, by both uid and pid.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &listener, &length) != 0 ||
        listener.uid != target.uid ||
        static_cast<uint32_t>(listener.pid) != target.info.processId) {
        return refuse(listener.uid, ", pid " + std::to_string(listener.pid));
    }
    return fd;
}

bool SendFrame(int fd, uint16_t kind, const Message& message) {
    FrameHeader header{kFrameMagic,
                       kFrameVersion,
                       kind,
                       message.window,
                       message.message,
                       static_cast<uint64_t>(message.wParam),
                       static_cast<int64_t>(message.lParam),
                       0,
                       0};
    std::vector<uint8_t> frame(sizeof(header));
    if (message.message == WM_COPYDATA) {
        // Locally lParam points at a CopyDataStruct. Only its bytes cross, with dwData carried in
        // the header's lParam.
        const auto* block = reinterpret_cast<const CopyDataStruct*>(message.lParam);
        // Refused: a null block, a payload over kMaxCopyDataBytes, or a nonzero size with null
        // data.
        if (!block || block->cbData > kMaxCopyDataBytes || (block->cbData && !block->lpData)) {
            return false;
        }
        header.lParam = static_cast<int64_t>(block->dwData);
        header.dataSize = block->cbData;
        const auto* bytes = static_cast<const uint8_t*>(block->lpData);
        frame.insert(frame.end(), bytes, bytes + block->cbData);
    }
    // Copied in last, once dataSize and lParam are final, into the first 40 bytes of the record.
    std::memcpy(frame.data(), &header, sizeof(header));
    // Sent as one record. A partial send counts as failure.
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

}  // namespace

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

bool SetPeerUser(uint32_t uid) {
    // Only root may point lookups at another user; any other process may only name itself.
    if (geteuid() != 0 && uid != geteuid())
        return false;
    g_peerUser = uid;
    return true;
}

namespace {

// Writes an entry's text to a new temporary file in the folder; empty path on failure.
fs::path WriteTempEntry(const fs::path& folder, WindowHandle handle, const std::string& text) {
    // Shared by all calls, so names stay distinct within the process.
    static std::atomic<unsigned> counter{0};
    const fs::path temp =
        folder / (".tmp-" + std::to_string(handle) + "-" + std::to_string(CurrentProcessId()) +
                  "-" + std::to_string(counter++));
    // O_EXCL and O_NOFOLLOW make a new file, never reusing an existing name or writing through a
    // link.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // A partial write removes the file, so no incomplete temporary is left.
    if (!written) {
        unlink(temp.c_str());
        return {};
    }
    return temp;
}

}  // namespace

// A handle is claimed by linking a complete entry under its name, so no entry is ever seen
// half-written, not even after a kill.
WindowHandle ReserveHandle() {
    const fs::path folder = OwnWindowsFolder(true);
    if (folder.empty())
        return kNoWindow;
    static std::mutex mutex;
    // Seeded once per process. The mutex below keeps this process's threads from sharing the
    // generator at once.
    static std::mt19937 generator{std::random_device{}()};
    Entry reservation;
    reservation.pid = CurrentProcessId();
    reservation.startTime = plat::ProcessStartTime(static_cast<int>(reservation.pid));
    std::lock_guard<std::mutex> lock(mutex);
    // One temporary holding only pid and start time is hard-linked under each candidate name. link
    // fails with EEXIST when the name exists, so two processes never claim the same handle.
    const fs::path temp = WriteTempEntry(folder, kNoWindow, FormatEntry(reservation));
    if (temp.empty())
        return kNoWindow;
    WindowHandle claimed = kNoWindow;
    for (int attempt = 0; attempt < 64 && claimed == kNoWindow; ++attempt) {
        // 31-bit values. Those below kFirstHandle are skipped, and after 64 attempts without
        // success the result is kNoWindow.
        const WindowHandle candidate = generator() & kHandleMask;
        if (candidate < kFirstHandle)
            continue;
        const fs::path file = folder / EntryName(candidate);
        if (link(temp.c_str(), file.c_str()) == 0) {
            claimed = candidate;
        } else if (errno == EEXIST) {
            // An entry left by an ended process is removed, but this attempt still claims nothing;
            // a later candidate may take the name.
            std::optional<Entry> existing = ReadEntry(file);
            // The entry of an ended process is free again.
            if (existing && !ProcessAlive(existing->pid, existing->startTime))
                unlink(file.c_str());
        } else {
            // Any other link error stops the search at once.
            break;
        }
    }
    // Removing the temporary leaves the claimed name as the file's only link.
    unlink(temp.c_str());
    return claimed;
}

bool PublishWindow(const WindowRec& window) {
    const fs::path folder = OwnWindowsFolder(true);
    if (folder.empty())
        return false;
    // Only top-level windows start the message socket, and publishing fails when it cannot listen.
    if (window.options.topLevel && !EnsureListener(folder))
        return false;
    Entry entry;
    entry.pid = CurrentProcessId();
    entry.startTime = plat::ProcessStartTime(static_cast<int>(entry.pid));
    // Thread 0 when the window has no queue.
    entry.thread = window.queue ? window.queue->thread : 0;
    entry.topLevel = window.options.topLevel;
    entry.visible = window.options.visible;
    entry.className = ToUtf8(window.options.className);
    entry.title = ToUtf8(window.options.title);
    const fs::path temp = WriteTempEntry(folder, window.handle, FormatEntry(entry));
    // Readers see either the old or the new entry, never a half-written one.
    if (temp.empty() || rename(temp.c_str(), (folder / EntryName(window.handle)).c_str()) != 0) {
        if (!temp.empty())
            unlink(temp.c_str());
        return false;
    }
    return true;
}

void RemoveWindowEntry(WindowHandle window) {
    const fs::path folder = OwnWindowsFolder(false);
    if (!folder.empty())
        unlink((folder / EntryName(window)).c_str());
}

std::optional<RemoteWindow> FindRemoteWindow(WindowHandle window) {
    // 0 and values above the mask are never looked up.
    if (window == kNoWindow || window > kHandleMask)
        return std::nullopt;
    for (const fs::path& folder : LookupFolders()) {
        std::optional<Entry> entry = ReadEntry(folder / EntryName(window));
        if (!entry)
            continue;
        // The first folder with a readable entry decides the result, even when ToRemote rejects
        // it.
        return ToRemote(window, *entry, folder);
    }
    return std::nullopt;
}

std::vector<RemoteWindow> ListRemoteWindows() {
    std::vector<RemoteWindow> result;
    for (const fs::path& folder : LookupFolders()) {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(folder, ec)) {
            const std::string name = item.path().filename().string();
            // Needs ".win" and at least one character before it. The prefix must be wholly
            // decimal, nonzero and within the mask.
            if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0)
                continue;
            char* end = nullptr;
            const unsigned long handle = std::strtoul(name.c_str(), &end, 10);
            if (end != name.c_str() + name.size() - 4 || handle == 0 || handle > kHandleMask) {
                continue;
            }
            std::optional<Entry> entry = ReadEntry(item.path());
            if (!entry)
                continue;
            if (auto remote = ToRemote(static_cast<WindowHandle>(handle), *entry, folder)) {
                result.push_back(std::move(*remote));
            }
        }
    }
    return result;
}

bool PostRemote(const RemoteWindow& target, const Message& message) {
    UniqueFd fd = ConnectTo(target);
    // No answer is awaited: true once the frame is sent.
    return fd.valid() && SendFrame(fd.get(), kKindPost, message);
}

bool SendRemote(const RemoteWindow& target, const Message& message, uint32_t milliseconds,
                intptr_t* result) {
    UniqueFd fd = ConnectTo(target);
    if (!fd.valid() || !SendFrame(fd.get(), kKindSend, message))
        return false;
    // With kInfinite, poll waits without limit (-1).
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int wait = -1;
        if (milliseconds != kInfinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The time is up: false, though the frame may already be queued and its procedure may
            // still run.
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        pollfd waitFor{fd.get(), POLLIN, 0};
        int ready = poll(&waitFor, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // Timeout, or a poll error other than EINTR, gives false.
        if (ready <= 0)
            return false;
        break;
    }
    ReplyFrame reply{};
    // A connection closed without a reply, as for a destroyed window, reads 0 bytes and gives
    // false. The receiver must also have reported delivery with 1.
    if (recv(fd.get(), &reply, sizeof(reply), MSG_DONTWAIT) != sizeof(reply) ||
        reply.magic != kFrameMagic || reply.delivered != 1) {
        return false;
    }
    if (result)
        *result = static_cast<intptr_t>(reply.result);
    return true;
}

}  // namespace plat::detail
