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
    for (const plat::ProcessInfo& info : plat::EnumerateProcesses()) {
        if (info.pid == self || info.executable.empty() || info.executable != program)
            continue;
        std::optional<plat::ProcessHandle> process = plat::OpenProcess(info.pid);
        if (!process)
            continue;  // gone meanwhile
        if (!process->Kill() || !process->Wait(kEndLimitMs))
            return false;
    }
    return true;
}
