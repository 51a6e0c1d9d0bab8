/*
 * Runs a client start on its own thread and reports how it went by posting to the dialog.
 * RunClient either activates a client window found by FindClientWindow, or hands a ClientStart
 * built from ClientArguments to StartClientThread, which runs RunClientStart. That function spawns
 * the process, then polls the named event, the process, new windows of the start class and the
 * clock until one of them decides the outcome. EndClientProcesses ends other processes running the
 * same executable.
 */
#include "launcher/core/client/client_start.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "common/log.h"
#include "launcher/core/private_messages.h"
#include "platform/process/process.h"
#include "platform/threads/named_event.h"
#include "window_system/desktop_windows.h"
#include "window_system/message.h"

namespace fs = std::filesystem;

namespace {

void Log(CLogImplW* log, const wchar_t* text) {
    if (log)
        log->WriteLine(text);
}

// /proc names executables by their resolved path.
fs::path Resolved(const fs::path& path) {
    // When the path cannot be resolved, the given path is compared as it is.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

bool HasNewWindow(const std::string& windowClass, const std::vector<uint64_t>& before) {
    for (uint64_t window : plat::FindDesktopWindowsOfClass(windowClass))
        if (std::find(before.begin(), before.end(), window) == before.end())
            return true;
    return false;
}

}  // namespace

void EndClientProcesses(const fs::path& executable) {
    // Exact comparison: on a file system that tells letter case apart, a name differing in case
    // is another program, which must not be ended.
    const fs::path target = Resolved(executable);
    for (const plat::ProcessInfo& info : plat::EnumerateProcesses()) {
        // The own process is skipped, so ending clients never ends the launcher, even when it runs
        // the same executable.
        if (info.executable.empty() || info.executable != target ||
            info.pid == plat::OwnProcessId())
            continue;
        std::optional<plat::ProcessHandle> process = plat::OpenProcess(info.pid);
        if (!process)
            continue;  // ended meanwhile
        // A process that refuses to end stops the scan after its wait, and later matches are left
        // running.
        if (!process->Kill()) {
            process->Wait(kClientEndWaitMs);
            return;
        }
        process->Wait(kClientEndWaitMs);
    }
}

void RunClientStart(const ClientStart& start) {
    std::error_code missing;
    if (!fs::is_regular_file(start.executable, missing)) {
        plat::PostMessage(start.dialog, eWindowsMessage_ClientStartFailed, kClientProgramMissing,
                          0);
        return;
    }
    // Without its event no client could report that it runs: fail now rather than after the limit.
    std::optional<plat::NamedEvent> event = plat::NamedEvent::Create(start.eventName, false);
    // Windows of the class that are there already belong to something else.
    std::vector<uint64_t> before;
    if (!start.windowClass.empty())
        before = plat::FindDesktopWindowsOfClass(start.windowClass);
    std::optional<plat::ProcessHandle> client;
    // Without the event no spawn is tried, so that case is reported as kClientProgramNotStarted.
    if (event)
        client = plat::SpawnProcess(start.argv, start.workingFolder);
    if (!client) {
        plat::PostMessage(start.dialog, eWindowsMessage_ClientStartFailed, kClientProgramNotStarted,
                          0);
        return;
    }
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
        // The event wait also serves as the poll's sleep of up to kClientStartPollMs. It is
        // checked before the exit test, so a client that signals and then ends still counts as up.
        if (event->Wait(kClientStartPollMs)) {
            client->Close();
            plat::PostMessage(start.dialog, eWindowsMessage_ExitRequest, 0, kClientSetEvent);
            return;
        }
        if (client->Wait(0)) {
            plat::PostMessage(start.dialog, eWindowsMessage_ClientStartFailed, kClientEndedEarly,
                              client->ExitCode().value_or(-1));
            return;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - begun)
                                 .count();
        if (!start.windowClass.empty() && HasNewWindow(start.windowClass, before)) {
            client->Close();
            plat::PostMessage(start.dialog, eWindowsMessage_ExitRequest, 0, kClientShowedWindow);
            return;
        }
        // An aliveMs of 0 turns the alive rule off and leaves only the start limit. With aliveMs
        // 3000 and the default limit, a client still running after 3 s is reported as up.
        const bool aliveLongEnough = start.aliveMs != 0 && elapsed >= int64_t(start.aliveMs);
        if (aliveLongEnough || elapsed >= int64_t(start.startLimitMs)) {
            // Not signalling is no failure: a running game is never ended for it.
            client->Close();
            plat::PostMessage(start.dialog, eWindowsMessage_ExitRequest, 0, kClientStillRunning);
            return;
        }
    }
}

bool StartClientThread(plat::Thread& thread, ClientStart start) {
    // A finished thread is joined first so that the same thread object can start again.
    if (thread.IsAttached() && thread.HasFinished())
        thread.Join(0);
    return thread.Start("client start", [start = std::move(start)] { RunClientStart(start); });
}

RunClientOutcome RunClient(const RunClientRequest& request, plat::Thread& thread, CLogImplW* log) {
    Log(log, L"RunClient()");
    ClientStart start;
    start.argv = ClientArguments(request.command);
    // argv's first entry is the path ClientExecutablePath built, so the file check and the spawn
    // use one path.
    start.executable = start.argv.front();
    start.workingFolder = fs::path(request.command.installFolder);
    start.dialog = request.dialog;
    start.startLimitMs = request.startLimitMs;
    start.windowClass = request.startWindowClass;
    start.aliveMs = request.startAliveMs;

    const plat::WindowHandle running = FindClientWindow(request.window, log);
    // A found window is passed on, so ActivateClientWindow does not search again.
    if (running != plat::kNoWindow && !request.debugMode && !request.multiRun) {
        ActivateClientWindow(running, request.window, log);
        return RunClientOutcome::Activated;
    }
    Log(log, L"RunClient() : CreateThread");
    if (!StartClientThread(thread, std::move(start))) {
        Log(log, L"  .. fail");
        return RunClientOutcome::StartNotBegun;
    }
    Log(log, L"  .. ok");
    return RunClientOutcome::StartRunning;
}
