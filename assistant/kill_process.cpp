#include "assistant/kill_process.h"

#include "assistant/assistant_context.h"
#include "platform/process/process.h"

bool KillProcessesOf(const std::string& programPath, uint32_t user) {
    constexpr uint32_t kEndWaitMs = 1000;
    const int self = plat::OwnProcessId();
    for (const plat::ProcessInfo& info : plat::EnumerateProcesses()) {
        if (info.pid == self || info.executable.empty() ||
            info.executable.string() != programPath || (user != 0 && info.user != user))
            continue;
        std::optional<plat::ProcessHandle> process = plat::OpenProcess(info.pid);
        if (!process)
            continue;  // ended meanwhile
        AssistantLog("ending process " + std::to_string(info.pid) + " (" + programPath + ")");
        if (!process->Kill() || !process->Wait(kEndWaitMs))
            return false;
    }
    return true;
}
