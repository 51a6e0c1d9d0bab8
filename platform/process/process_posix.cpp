#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/process/process.h"
#include "platform/text/text.h"

extern char** environ;

namespace plat {

namespace fs = std::filesystem;

namespace {

// Called through syscall(): this C library's <sys/pidfd.h> lacks C++ linkage.
int PidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int fd, int signal) {
    return int(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

void WaitForChild(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A child whose handle is dropped while it runs (a program started and left to itself) is
// collected when it ends by a thread of its own, so it never stays behind as a zombie. The pid
// stays ours until then, so the wait cannot reach another process.
void ReapInBackground(pid_t pid) {
    try {
        std::thread(WaitForChild, pid).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is collected at our exit instead.
    }
}

}  // namespace

ProcessHandle::~ProcessHandle() {
    Close();
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept {
    *this = std::move(other);
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        pid_ = other.pid_;
        child_ = other.child_;
        ended_ = other.ended_;
        exitCode_ = other.exitCode_;
        peakResidentBytes_ = other.peakResidentBytes_;
        other.fd_ = -1;
        other.pid_ = 0;
        other.child_ = false;
        other.ended_ = false;
        other.exitCode_.reset();
        other.peakResidentBytes_.reset();
    }
    return *this;
}

void ProcessHandle::Reap(bool block) {
    if (!child_ || exitCode_)
        return;
    int status = 0;
    rusage usage{};
    pid_t got;
    do {
        got = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    } while (got < 0 && errno == EINTR);
    if (got != pid_)
        return;
    // Linux counts ru_maxrss in kilobytes.
    peakResidentBytes_ = uint64_t(usage.ru_maxrss) * 1024;
    if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exitCode_ = 128 + WTERMSIG(status);
    }
}

bool ProcessHandle::Wait(uint32_t timeoutMs) {
    if (fd_ < 0)
        return false;
    if (ended_)
        return true;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int waitMs = -1;
        if (timeoutMs != kWaitInfinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = int(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        }
        pollfd p{fd_, POLLIN, 0};
        int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        break;
    }
    // A pidfd becomes readable when the process has ended; our own child is collected here.
    ended_ = true;
    Reap(true);
    return true;
}

bool ProcessHandle::Kill() {
    if (fd_ < 0)
        return false;
    if (ended_)
        return true;
    if (PidfdSendSignal(fd_, SIGKILL) == 0)
        return true;
    return errno == ESRCH;  // it ended by itself in the meantime
}

void ProcessHandle::Close() {
    if (fd_ < 0)
        return;
    // Collect an ended child so that it leaves no zombie; a running one is left to run and
    // collected when it ends.
    Reap(false);
    if (child_ && !exitCode_)
        ReapInBackground(pid_);
    ::close(fd_);
    fd_ = -1;
    pid_ = 0;
    child_ = false;
    ended_ = false;
    exitCode_.reset();
    peakResidentBytes_.reset();
}

// Starts the program with inputFd (when not negative) as its standard input.
std::optional<ProcessHandle> Spawn(const std::vector<std::string>& argv,
                                   const fs::path& workingFolder, int inputFd, int errorFd,
                                   int* error) {
    auto fail = [&](int code) -> std::optional<ProcessHandle> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    if (argv.empty() || argv[0].empty())
        return fail(EINVAL);

    std::string program = argv[0];
    const bool searchPath = program.find('/') == std::string::npos;
    // Resolved before the working folder changes, as the caller meant it relative to here.
    if (!searchPath && program[0] != '/') {
        std::error_code ec;
        program = fs::absolute(program, ec).string();
        if (ec)
            return fail(ec.value());
    }

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    if (errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string folder = workingFolder.string();
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    // The child starts with no blocked signals and default handlers, whatever ours are.
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = searchPath
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return fail(rc);

    // The pid stays ours until we reap it, so opening the pidfd now cannot race with reuse.
    int fd = PidfdOpen(pid);
    if (fd < 0) {
        int code = errno;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return fail(code);
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    ProcessHandle handle;
    handle.fd_ = fd;
    handle.pid_ = pid;
    handle.child_ = true;
    return handle;
}

std::optional<ProcessHandle> SpawnProcess(const std::vector<std::string>& argv,
                                          const fs::path& workingFolder, int* error) {
    return Spawn(argv, workingFolder, -1, -1, error);
}

std::optional<ProcessHandle> SpawnProcessWithInput(const std::vector<std::string>& argv,
                                                   const fs::path& workingFolder,
                                                   std::span<const uint8_t> input, int* error,
                                                   const std::function<void(int pid)>& started) {
    if (input.size() > kMaxProcessInputBytes) {
        if (error)
            *error = E2BIG;
        return std::nullopt;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    std::optional<ProcessHandle> process = Spawn(argv, workingFolder, ends[0], -1, error);
    ::close(ends[0]);
    if (!process) {
        ::close(ends[1]);
        return std::nullopt;
    }
    if (started)
        started(process->Pid());
    // At most a pipe's capacity into an empty pipe: the write never blocks. A child that ended
    // already makes it fail (EPIPE), which must not raise SIGPIPE in this process.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = input.empty() ? 0 : ::write(ends[1], input.data(), input.size());
    if (written < 0 && errno == EPIPE) {
        const timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(ends[1]);
    return process;
}

ProcessRunResult RunProcessCollectingErrors(const std::vector<std::string>& argv,
                                            const fs::path& workingFolder, uint32_t timeLimitMs,
                                            size_t maxErrorBytes) {
    ProcessRunResult result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.startError = errno;
        return result;
    }
    std::optional<ProcessHandle> process =
        Spawn(argv, workingFolder, -1, ends[1], &result.startError);
    ::close(ends[1]);
    if (!process) {
        ::close(ends[0]);
        return result;
    }
    result.started = true;
    // Takes what the pipe holds now; false once it reached its end.
    const auto drain = [&]() {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(ends[0], chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0;
            if (result.errorOutput.size() < maxErrorBytes)
                result.errorOutput.append(
                    chunk, std::min(size_t(got), maxErrorBytes - result.errorOutput.size()));
        }
    };
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    bool pipeOpen = true;
    // The pipe is looked at in short slices so the process's end is noticed even when a child
    // of its own keeps the pipe open.
    constexpr int kSliceMs = 20;
    while (!process->Wait(0)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            process->Kill();
            process->Wait(kWaitInfinite);
            result.timedOut = true;
            break;
        }
        const int sliceMs = int(std::min<int64_t>(left, kSliceMs));
        if (!pipeOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
            continue;
        }
        pollfd p{ends[0], POLLIN, 0};
        if (::poll(&p, 1, sliceMs) > 0)
            pipeOpen = drain();
    }
    if (pipeOpen)
        drain();
    ::close(ends[0]);
    result.exitCode = process->ExitCode();
    return result;
}

std::string OwnUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_name)
        return {};
    return found->pw_name;
}

std::optional<ProcessHandle> SpawnProcess(const std::vector<std::wstring>& argv,
                                          const fs::path& workingFolder, int* error) {
    std::vector<std::string> narrow;
    for (const std::wstring& arg : argv)
        narrow.push_back(ToUtf8(arg));
    return SpawnProcess(narrow, workingFolder, error);
}

std::optional<ProcessHandle> OpenProcess(int pid) {
    if (pid <= 0 || !IsProcessRunning(pid))
        return std::nullopt;
    int fd = PidfdOpen(pid);
    if (fd < 0)
        return std::nullopt;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    ProcessHandle handle;
    handle.fd_ = fd;
    handle.pid_ = pid;
    return handle;
}

namespace {

bool IsAllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

fs::path ReadExecutable(const fs::path& procEntry) {
    std::error_code ec;
    fs::path target = fs::read_symlink(procEntry / "exe", ec);
    if (ec)
        return {};
    std::string text = target.string();
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() && text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    return text;
}

}  // namespace

std::vector<ProcessInfo> EnumerateProcesses() {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        std::string pidText = entry.path().filename().string();
        if (!IsAllDigits(pidText) || pidText.size() > 9)
            continue;
        ProcessInfo info;
        info.pid = std::stoi(pidText);
        // The process's folder belongs to the user it runs as.
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0)
            info.user = st.st_uid;
        info.executable = ReadExecutable(entry.path());
        if (!info.executable.empty()) {
            info.name = FromUtf8(info.executable.filename().string());
        } else {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            if (!comm || !std::getline(comm, name))
                continue;  // ended while we looked
            info.name = FromUtf8(name);
        }
        out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
}

fs::path ProcessExecutable(int pid) {
    if (pid <= 0)
        return {};
    return ReadExecutable(fs::path("/proc") / std::to_string(pid));
}

fs::path OwnExecutablePath() {
    return ReadExecutable("/proc/self");
}

std::string OwnStartName() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string first;
    if (!cmdline || !std::getline(cmdline, first, '\0'))
        return {};
    return first;
}

uint64_t ProcessStartTime(int pid) {
    if (pid <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The fields after the command name (in parentheses, may hold anything) start at number 3.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && (fields >> field); ++index) {
        if (index == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

int OwnProcessId() {
    return int(getpid());
}

uint32_t OwnUserId() {
    return static_cast<uint32_t>(geteuid());
}

bool IsProcessRunning(int pid) {
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return false;
    // The state follows the command name, which is in parentheses and may hold anything.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    char state = line[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

}  // namespace plat
