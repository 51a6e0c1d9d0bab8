#include "launcher/install/kill_processes.h"

#include <filesystem>

#include "platform/process/process.h"

namespace {

constexpr uint32_t kEndLimitMs = 1000;

}  // namespace

bool KillProcessesOf(const std::string& programPath) {
    if (programPath.empty())
        return true;
    const std::filesystem::path program = std::filesystem::path(programPath).lexically_normal();
    const int self = plat::OwnProcessId();
    const uint32_t user = plat::OwnUserId();
    for (const plat::ProcessInfo& info : plat::EnumerateProcesses()) {
        // Another user's process is never ours to end, also when this run has the rights to.
        if (info.pid == self || info.user != user || info.executable.empty() ||
            info.executable != program)
            continue;
        std::optional<plat::ProcessHandle> process = plat::OpenProcess(info.pid);
        if (!process)
            continue;  // gone meanwhile
        // The handle holds the process: its id cannot go to a later one while we look again, so
        // a process that ended since the list was taken is not mistaken for its successor.
        if (plat::ProcessExecutable(info.pid) != program)
            continue;
        if (!process->Kill() || !process->Wait(kEndLimitMs))
            return false;
    }
    return true;
}
