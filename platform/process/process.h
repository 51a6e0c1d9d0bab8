#pragma once
// Processes: starting a program from an argument vector (never through a shell), waiting for it
// with a time limit, ending it, and looking at the processes that run on the machine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {

inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// One process, held through a pidfd so that a reused pid can never be mistaken for it.
class ProcessHandle {
public:
    ProcessHandle() = default;
    ~ProcessHandle();
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool IsValid() const { return fd_ >= 0; }
    int Pid() const { return pid_; }
    // true once the process has ended (within timeoutMs, or kWaitInfinite).
    bool Wait(uint32_t timeoutMs);
    // The exit code of an ended child of ours; a child ended by a signal gives 128 + the signal
    // number. Empty while it runs, and for processes we did not start.
    std::optional<int> ExitCode() const { return exitCode_; }
    // The highest resident memory, in bytes, that an ended child of ours reached (the figure
    // covers the descendants it collected too). Empty while it runs, and for processes we did
    // not start. The system counts in it this process's own peak at the moment the child was
    // started, since the child begins in this process's memory.
    std::optional<uint64_t> PeakResidentBytes() const { return peakResidentBytes_; }
    // Ends the process at once (SIGKILL). True when the signal was delivered or it had ended.
    bool Kill();
    void Close();

private:
    friend std::optional<ProcessHandle> Spawn(const std::vector<std::string>&,
                                              const std::filesystem::path&, int, int, int*);
    friend std::optional<ProcessHandle> OpenProcess(int);
    void Reap(bool block);

    int fd_ = -1;
    int pid_ = 0;
    bool child_ = false;
    bool ended_ = false;
    std::optional<int> exitCode_;
    std::optional<uint64_t> peakResidentBytes_;
};

// Starts argv[0] (a path, or a name looked up in PATH) with the arguments argv[1..], in
// workingFolder when it is not empty. Only standard input, output and error are inherited.
// On failure returns empty and stores the errno value in *error when given.
std::optional<ProcessHandle> SpawnProcess(const std::vector<std::string>& argv,
                                          const std::filesystem::path& workingFolder = {},
                                          int* error = nullptr);
// The most SpawnProcessWithInput hands over: what a pipe holds without a reader.
inline constexpr size_t kMaxProcessInputBytes = 4096;
// As SpawnProcess, with `input` (at most kMaxProcessInputBytes) as the whole of the child's
// standard input: it reads those bytes and then the end. Nothing of it appears on the command
// line or in the environment. `started` runs with the child's id before the input is written, so
// that whatever the child does once it has its input finds the caller ready for it. A child that
// ends before it reads is still a started process.
std::optional<ProcessHandle> SpawnProcessWithInput(
    const std::vector<std::string>& argv, const std::filesystem::path& workingFolder,
    std::span<const uint8_t> input, int* error = nullptr,
    const std::function<void(int pid)>& started = nullptr);
// Same with the system's wide text (converted to UTF-8).
std::optional<ProcessHandle> SpawnProcess(const std::vector<std::wstring>& argv,
                                          const std::filesystem::path& workingFolder = {},
                                          int* error = nullptr);

// How a program started by RunProcessCollectingErrors went.
struct ProcessRunResult {
    bool started = false;
    int startError = 0;           // the errno value when it could not start
    bool timedOut = false;        // it outran the time limit and was killed
    std::optional<int> exitCode;  // as ProcessHandle::ExitCode
    std::string errorOutput;      // the first bytes of its standard error (up to the bound given)
};
// Starts argv as SpawnProcess does, with its standard error going to a pipe of ours, and waits
// at most timeLimitMs for it to end; a program still running then is killed. Of what it writes
// to standard error, the first maxErrorBytes are kept and the rest is read and dropped, so a
// chatty program never blocks on a full pipe nor makes this process hold more.
ProcessRunResult RunProcessCollectingErrors(const std::vector<std::string>& argv,
                                            const std::filesystem::path& workingFolder,
                                            uint32_t timeLimitMs, size_t maxErrorBytes);

// A handle on a running process that we did not start (no exit code is available for it).
std::optional<ProcessHandle> OpenProcess(int pid);

struct ProcessInfo {
    int pid = 0;
    std::filesystem::path executable;  // empty when it cannot be read (another user's process)
    std::wstring name;                 // file name of the executable, else the kernel's short name
    uint32_t user = UINT32_MAX;        // the user it runs as; UINT32_MAX when it cannot be read
};

// Every process visible in /proc, in pid order.
std::vector<ProcessInfo> EnumerateProcesses();
// The program file of process pid as EnumerateProcesses gives it; empty when it cannot be read.
std::filesystem::path ProcessExecutable(int pid);

std::filesystem::path OwnExecutablePath();
// The name this process was started under (its first argument, as its starter gave it: a link's
// name when started through a link). Empty when the starter gave none.
std::string OwnStartName();
int OwnProcessId();
// The login name of the user this process acts as; empty when the system knows none.
std::string OwnUserName();
// The user this process acts as (its effective user id).
uint32_t OwnUserId();
// true while the process exists and has not ended (a zombie counts as ended).
bool IsProcessRunning(int pid);
// When the process started, in clock ticks since boot; 0 when no such process can be read. Tells
// a process from a later one that was given the same id.
uint64_t ProcessStartTime(int pid);

}  // namespace plat
