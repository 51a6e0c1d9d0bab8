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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/runtime_folder.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/window_internal.h"

namespace plat::detail {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFrameMagic = 0x534D574C;  // "LWMS"
// A version other than this one is refused as malformed.
constexpr uint16_t kFrameVersion = 1;
// A post is answered with nothing; a send is answered with one ReplyFrame on the same connection.
constexpr uint16_t kKindPost = 1;
constexpr uint16_t kKindSend = 2;
// Set as the socket's send timeout: 2000 ms becomes 2 s and 0 µs.
constexpr int kConnectTimeoutMs = 2000;
// The time allowed after accept for the frame to arrive.
constexpr int kFrameReadTimeoutMs = 1000;
// Random candidates are masked into 0..0x7FFFFFFF, and any below this value is drawn again.
constexpr WindowHandle kFirstHandle = 0x10000;
constexpr WindowHandle kHandleMask = 0x7FFFFFFF;

// Sent as raw bytes in host layout: 4+2+2+4+4+8+8+4+4 = 40 bytes with no padding, which the assert
// checks. Any bytes after it are WM_COPYDATA payload.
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

// delivered is 1 or 0; result is the receiving handler's return value.
struct ReplyFrame {
    uint32_t magic;
    uint32_t delivered;
    int64_t result;
};
static_assert(sizeof(ReplyFrame) == 16);

// Movable only by construction; it has no move assignment.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// ---- entries ----

std::string Escape(const std::string& text) {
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

// A backslash before any other character yields that character, and a lone trailing backslash is
// kept as is.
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

// Start time of a process in clock ticks since boot, 0 when unknown; tells a recycled pid apart.
uint64_t ProcessStartTime(uint32_t pid) {
    // A missing process gives an empty text, which leads to 0 below.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name inside the parentheses may itself hold ')' and spaces, so the last ')'
    // marks its end, and +2 skips ") ".
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 22 of the file; fields after the name start at number 3.
    for (int index = 3; index <= 22 && (fields >> field); ++index) {
        if (index == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// An entry names a process; only that process's owner may have written it, so an entry planted in
// one user's folder cannot pass for another user's window.
bool OwnsProcess(uint32_t uid, uint32_t pid) {
    struct stat st {};
    // The /proc directory of a process belongs to that process's user.
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == uid;
}

bool ProcessAlive(uint32_t pid, uint64_t startTime) {
    // EPERM from signal 0 means the process exists but belongs to someone else, which still counts
    // as alive.
    if (pid == 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return false;
    const uint64_t now = ProcessStartTime(pid);
    // If either start time is unknown (0), the pid alone decides.
    return startTime == 0 || now == 0 || now == startTime;
}

struct Entry {
    uint32_t pid = 0;
    // This field is not written by FormatEntry; ReadEntry takes it from the file's stat.
    uint32_t fileOwner = 0;  // owner of the entry file: must own the process it names
    uint64_t startTime = 0;
    uint32_t thread = 0;
    bool topLevel = false;
    bool visible = false;
    std::string className;
    std::string title;
};

// Writes one key=value per line. ReadEntry accepts the keys in any order.
std::string FormatEntry(const Entry& entry) {
    std::ostringstream out;
    out << "pid=" << entry.pid << "\nstart=" << entry.startTime << "\nthread=" << entry.thread
        << "\ntop=" << (entry.topLevel ? 1 : 0) << "\nvisible=" << (entry.visible ? 1 : 0)
        << "\nclass=" << Escape(entry.className) << "\ntitle=" << Escape(entry.title) << "\n";
    return out.str();
}

std::optional<Entry> ReadEntry(const fs::path& file) {
    // O_NOFOLLOW: an entry is always a plain file we wrote, never a link planted elsewhere.
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    struct stat st {};
    // Non-regular files and anything over 16384 bytes are rejected before reading.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16384) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    // A single read must return the whole file; a short read rejects the entry.
    if (read(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::nullopt;
    }
    Entry entry;
    entry.fileOwner = static_cast<uint32_t>(st.st_uid);
    std::istringstream lines(text);
    std::string line;
    // Lines without '=' and unknown keys are skipped; a repeated key keeps its last value, and a
    // number that fails to parse becomes 0.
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
    // An entry with a pid of 0 or none at all names no process and is rejected.
    if (entry.pid == 0)
        return std::nullopt;
    return entry;
}

std::string EntryName(WindowHandle window) {
    return std::to_string(window) + ".win";
}

fs::path OwnWindowsFolder(bool create) {
    fs::path root = RuntimeFolder();
    if (root.empty())
        return {};
    fs::path folder = root / "windows";
    // An existing path is accepted as it is.
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder;
}

// Root (the elevated assistant) answers windows of the user who started it, so it also looks
// through the other users' runtime folders; tests confine lookups to their own folder.
std::vector<fs::path> LookupFolders() {
    std::vector<fs::path> folders;
    fs::path own = OwnWindowsFolder(false);
    if (!own.empty())
        folders.push_back(own);
    // Only root, and only when the runtime folder is not overridden, also searches other users'
    // folders.
    if (geteuid() != 0 || IsRuntimeFolderOverridden())
        return folders;
    std::error_code ec;
    for (const auto& user : fs::directory_iterator("/run/user", ec)) {
        folders.push_back(user.path() / "launcher" / "windows");
    }
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("launcher-", 0) == 0 && name != "launcher-global") {
            folders.push_back(entry.path() / "windows");
        }
    }
    // Sorting and removing duplicates drops the own folder if it was found a second time by the
    // scans.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

std::optional<RemoteWindow> ToRemote(WindowHandle handle, const Entry& entry,
                                     const fs::path& folder) {
    // Skips this process's own windows, entries of ended or recycled processes, and entries whose
    // file owner does not own the named process.
    if (entry.pid == CurrentProcessId() || !ProcessAlive(entry.pid, entry.startTime) ||
        !OwnsProcess(entry.fileOwner, entry.pid)) {
        return std::nullopt;
    }
    RemoteWindow remote;
    remote.info = WindowInfo{
        handle,       entry.pid, entry.thread, FromUtf8(entry.className), FromUtf8(entry.title),
        entry.visible};
    // Kept so that ConnectTo looks for the process's socket in the folder where the entry was
    // found.
    remote.folder = folder.string();
    remote.topLevel = entry.topLevel;
    return remote;
}

// ---- message socket ----

bool MakeAddress(const fs::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path must fit together with its terminating NUL.
    if (text.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

fs::path SocketPath(const fs::path& folder, uint32_t pid) {
    return folder / (std::to_string(pid) + ".sock");
}

void Refuse(const FrameHeader* header, uint32_t uid, const char* why) {
    char line[200];
    if (header) {
        std::snprintf(line, sizeof(line), "Refused window message 0x%X to %u from uid %u: %s",
                      header->message, header->target, uid, why);
    } else {
        std::snprintf(line, sizeof(line), "Refused window message from uid %u: %s", uid, why);
    }
    LogRefusal(line);
}

// Runs on the listener thread, one connection after another. fd is shared so that a queued send's
// reply callback can keep the connection open.
void HandleConnection(int rawFd) {
    auto fd = std::make_shared<UniqueFd>(rawFd);
    ucred peer{};
    socklen_t length = sizeof(peer);
    // SO_PEERCRED gives the uid of the process at the other end, checked further down against the
    // target window's rules.
    if (getsockopt(fd->get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return;
    pollfd waitFor{fd->get(), POLLIN, 0};
    if (poll(&waitFor, 1, kFrameReadTimeoutMs) <= 0) {
        Refuse(nullptr, peer.uid, "no frame in time");
        return;
    }
    // One byte larger than the largest valid frame. An oversized SEQPACKET message fills it, so
    // dataSize comes out as kMaxCopyDataBytes + 1 and is refused.
    std::vector<uint8_t> buffer(sizeof(FrameHeader) + kMaxCopyDataBytes + 1);
    ssize_t received = recv(fd->get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    FrameHeader header{};
    if (received < static_cast<ssize_t>(sizeof(header))) {
        Refuse(nullptr, peer.uid, "short frame");
        return;
    }
    std::memcpy(&header, buffer.data(), sizeof(header));
    const size_t dataSize = static_cast<size_t>(received) - sizeof(header);
    // The declared dataSize must equal the bytes actually received.
    if (header.magic != kFrameMagic || header.version != kFrameVersion ||
        (header.kind != kKindPost && header.kind != kKindSend) || header.dataSize != dataSize ||
        dataSize > kMaxCopyDataBytes) {
        Refuse(nullptr, peer.uid, "malformed frame");
        return;
    }
    std::shared_ptr<WindowRec> window = FindLocalWindow(header.target);
    if (!window) {
        // Returning destroys the last reference to fd, which closes the connection.
        return;  // a destroyed window drops what is sent to it; a sender sees the closed socket
    }
    const bool sameUser = peer.uid == geteuid();
    // root is accepted only by windows whose options set acceptRoot.
    const bool trustedRoot = peer.uid == 0 && window->options.acceptRoot;
    if (!sameUser && !trustedRoot) {
        Refuse(&header, peer.uid, "sender not allowed");
        return;
    }
    Message message{header.target, header.message, static_cast<uintptr_t>(header.wParam),
                    static_cast<intptr_t>(header.lParam)};
    if (header.kind == kKindPost) {
        // A posted WM_COPYDATA is dropped without a word; only a send carries its bytes into a
        // SendState.
        if (message.message != WM_COPYDATA)
            PostToLocalWindow(header.target, message);
        return;
    }
    auto state = std::make_shared<SendState>();
    if (message.message == WM_COPYDATA) {
        // The bytes live in the SendState, and lParam points at its copy block, so the data stays
        // valid until the handler has run.
        state->copyBytes.assign(buffer.begin() + sizeof(header), buffer.begin() + received);
        state->copy.dwData = static_cast<uintptr_t>(header.lParam);
        state->copy.cbData = static_cast<uint32_t>(state->copyBytes.size());
        state->copy.lpData = state->copyBytes.empty() ? nullptr : state->copyBytes.data();
        message.lParam = reinterpret_cast<intptr_t>(&state->copy);
    }
    // The callback holds fd, so the connection stays open until the reply is sent. MSG_NOSIGNAL
    // stops a sender that is already gone from raising SIGPIPE here.
    state->onComplete = [fd](bool delivered, intptr_t result) {
        ReplyFrame reply{kFrameMagic, delivered ? 1u : 0u, static_cast<int64_t>(result)};
        send(fd->get(), &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    QueueSentMessage(window, message, state);
}

void ListenLoop(int listenFd) {
    pthread_setname_np(pthread_self(), "window messages");
    for (;;) {
        // Each connection is handled in full before the next accept, and one that never sends can
        // hold the loop for up to kFrameReadTimeoutMs.
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // When descriptors or memory run out, the loop waits 50 ms and tries again; any other
            // accept error ends the thread.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            return;
        }
        HandleConnection(fd);
    }
}

struct Listeners {
    std::mutex mutex;
    std::map<std::string, int> bySocketPath;
};

Listeners& AllListeners() {
    // Allocated once and never freed, so detached listener threads can never find it destroyed.
    static Listeners* listeners = new Listeners;
    return *listeners;
}

// One socket per process and runtime folder (tests change the folder between cases).
bool EnsureListener(const fs::path& folder) {
    const fs::path path = SocketPath(folder, CurrentProcessId());
    std::lock_guard<std::mutex> lock(AllListeners().mutex);
    // A listener already on this path is reused; the check and the insert are both made under the
    // mutex.
    if (AllListeners().bySocketPath.count(path.string()))
        return true;
    sockaddr_un address{};
    if (!MakeAddress(path, address))
        return false;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str());  // left behind by an ended process that had our pid
    // A backlog of 64 pending connections; the socket is limited to the owner with mode 0600.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0600) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    AllListeners().bySocketPath[path.string()] = fd;
    // The listening descriptor stays open for the process's lifetime.
    std::thread(ListenLoop, fd).detach();
    return true;
}

UniqueFd ConnectTo(const RemoteWindow& target) {
    sockaddr_un address{};
    if (!MakeAddress(SocketPath(target.folder, target.info.processId), address)) {
        return UniqueFd();
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return UniqueFd();
    timeval limit{kConnectTimeoutMs / 1000, (kConnectTimeoutMs % 1000) * 1000};
    // A failure to set the timeout is ignored; the connect is still tried.
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return UniqueFd();
    }
    return fd;
}

// Sends the header and any WM_COPYDATA bytes as one SEQPACKET message, so the receiver gets all of
// it or nothing.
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
        const auto* block = reinterpret_cast<const CopyDataStruct*>(message.lParam);
        // A copy block larger than the limit, or one with a nonzero size and no data, is never
        // sent.
        if (!block || block->cbData > kMaxCopyDataBytes || (block->cbData && !block->lpData)) {
            return false;
        }
        // For WM_COPYDATA, lParam carries the block's dwData instead of a local pointer.
        header.lParam = static_cast<int64_t>(block->dwData);
        header.dataSize = block->cbData;
        const auto* bytes = static_cast<const uint8_t*>(block->lpData);
        frame.insert(frame.end(), bytes, bytes + block->cbData);
    }
    // The header is copied in last, after dataSize has been set.
    std::memcpy(frame.data(), &header, sizeof(header));
    return send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

}  // namespace

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

// Claims a random handle by creating its entry file with O_EXCL, so two processes never get the
// same handle in one folder.
WindowHandle ReserveHandle() {
    const fs::path folder = OwnWindowsFolder(true);
    if (folder.empty())
        return kNoWindow;
    static std::mutex mutex;
    // The generator is used only under the mutex below.
    static std::mt19937 generator{std::random_device{}()};
    Entry reservation;
    reservation.pid = CurrentProcessId();
    reservation.startTime = ProcessStartTime(reservation.pid);
    const std::string text = FormatEntry(reservation);
    std::lock_guard<std::mutex> lock(mutex);
    // After 64 draws that are all taken or too small, the call gives up with kNoWindow.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const WindowHandle candidate = generator() & kHandleMask;
        if (candidate < kFirstHandle)
            continue;
        const fs::path file = folder / EntryName(candidate);
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST)
                return kNoWindow;
            std::optional<Entry> existing = ReadEntry(file);
            // The entry of an ended process is free again.
            if (existing && !ProcessAlive(existing->pid, existing->startTime))
                unlink(file.c_str());
            continue;
        }
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        if (written)
            return candidate;
        unlink(file.c_str());
        return kNoWindow;
    }
    return kNoWindow;
}

bool PublishWindow(const WindowRec& window) {
    const fs::path folder = OwnWindowsFolder(true);
    if (folder.empty())
        return false;
    // Only top-level windows need a socket that others can reach.
    if (window.options.topLevel && !EnsureListener(folder))
        return false;
    Entry entry;
    entry.pid = CurrentProcessId();
    entry.startTime = ProcessStartTime(entry.pid);
    entry.thread = window.queue ? window.queue->thread : 0;
    entry.topLevel = window.options.topLevel;
    entry.visible = window.options.visible;
    entry.className = ToUtf8(window.options.className);
    entry.title = ToUtf8(window.options.title);
    const std::string text = FormatEntry(entry);
    // The counter, the handle and the pid together keep temporary names unique even when the same
    // window is published twice at once.
    static std::atomic<unsigned> counter{0};
    const fs::path temp = folder / (".tmp-" + std::to_string(window.handle) + "-" +
                                    std::to_string(entry.pid) + "-" + std::to_string(counter++));
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // Readers see either the old or the new entry, never a half-written one.
    if (!written || rename(temp.c_str(), (folder / EntryName(window.handle)).c_str()) != 0) {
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
    // No listed or reserved entry carries a handle above the mask.
    if (window == kNoWindow || window > kHandleMask)
        return std::nullopt;
    // The first folder holding a readable entry decides. If ToRemote refuses that entry, later
    // folders are not searched.
    for (const fs::path& folder : LookupFolders()) {
        std::optional<Entry> entry = ReadEntry(folder / EntryName(window));
        if (!entry)
            continue;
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
            if (name.size() < 5 || name.compare(name.size() - 4, 4, ".win") != 0)
                continue;
            char* end = nullptr;
            const unsigned long handle = std::strtoul(name.c_str(), &end, 10);
            // Only names of the form "<digits>.win" with a value from 1 to the mask count, so
            // temporary ".tmp-" files are skipped.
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
    // No reply is awaited; true means only that the whole frame was sent.
    return fd.valid() && SendFrame(fd.get(), kKindPost, message);
}

bool SendRemote(const RemoteWindow& target, const Message& message, uint32_t milliseconds,
                intptr_t* result) {
    UniqueFd fd = ConnectTo(target);
    if (!fd.valid() || !SendFrame(fd.get(), kKindSend, message))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // The remaining time is worked out again on each pass, so an EINTR retry never stretches the
    // total wait. kInfinite polls with -1, meaning no limit.
    for (;;) {
        int wait = -1;
        if (milliseconds != kInfinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        pollfd waitFor{fd.get(), POLLIN, 0};
        int ready = poll(&waitFor, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        break;
    }
    ReplyFrame reply{};
    // A receiver that closes the connection without replying wakes poll, but recv then returns 0,
    // so the send fails.
    if (recv(fd.get(), &reply, sizeof(reply), MSG_DONTWAIT) != sizeof(reply) ||
        reply.magic != kFrameMagic || reply.delivered != 1) {
        return false;
    }
    // *result is written only when the message was delivered.
    if (result)
        *result = static_cast<intptr_t>(reply.result);
    return true;
}

}  // namespace plat::detail
