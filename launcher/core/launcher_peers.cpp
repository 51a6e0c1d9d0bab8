/*
 * Finds the other launchers of the same program and user, and carries the one-byte silent-download
 * question between them. The asker creates a pipe named after the asked launcher's pid, posts a
 * window message, then accepts a connection only from that pid and reads one byte. The asked
 * launcher, on that message, connects to the pipe named after its own pid and writes the byte.
 * LauncherQuestionAnswerer and PeerRequestPacer each keep a quiet-until time and a flag, so that a
 * burst of requests is dropped with a single log line.
 */
#include "launcher/core/launcher_peers.h"

#include <memory>

#include "launcher/core/private_messages.h"
#include "platform/ipc/message_pipe.h"
#include "platform/process/process.h"
#include "window_system/message.h"

std::vector<int> OtherLaunchersOf(const std::filesystem::path& program) {
    std::vector<int> result;
    // An empty program path matches no process.
    if (program.empty())
        return result;
    const int self = plat::OwnProcessId();
    const uint32_t user = plat::OwnUserId();
    for (const plat::ProcessInfo& process : plat::EnumerateProcesses()) {
        // The own process is skipped; both the user and the executable path must match.
        if (process.pid != self && process.user == user && process.executable == program)
            result.push_back(process.pid);
    }
    return result;
}

std::vector<plat::WindowHandle> TopLevelWindowsOf(int pid) {
    std::vector<plat::WindowHandle> result;
    for (const plat::WindowInfo& window : plat::EnumWindows()) {
        // The signed pid is compared as unsigned against the window's process id.
        if (window.processId == static_cast<uint32_t>(pid))
            result.push_back(window.handle);
    }
    return result;
}

std::string SilentAnswerPipeName(int pid) {
    return "\\\\.\\pipe\\launcher_silent_" + std::to_string(pid);
}

std::optional<bool> AskLauncherWindow(int pid, plat::WindowHandle window, const PeerLog& log) {
    plat::PipeStatus status = plat::PipeStatus::Ok;
    std::unique_ptr<plat::PipeServer> server =
        plat::PipeServer::Create(SilentAnswerPipeName(pid), &status);
    // If the server cannot be created, the window is never asked.
    if (!server) {
        log("OnEnumSilentDownloadLauncherWindow: CreatePipe .. fail (" +
            std::string(plat::PipeStatusText(status)) + ")");
        return std::nullopt;
    }
    intptr_t ignored = 0;
    // The pipe exists before the message goes out, so the asked launcher finds it when it
    // connects. If the message is not taken within kLauncherQuestionLimitMs, no answer is awaited.
    if (!plat::SendMessageTimeout(window, eWindowsMessage_SilentDownloadQuery, 0, 0,
                                  kLauncherQuestionLimitMs, &ignored)) {
        return std::nullopt;
    }
    // Only the launcher that was asked may answer on its pipe.
    plat::PipePeer peer = plat::SameUserPeer();
    peer.pid = static_cast<uint32_t>(pid);
    std::unique_ptr<plat::MessagePipe> pipe = server->Accept(peer, kLauncherAnswerLimitMs, &status);
    if (!pipe)
        return std::nullopt;
    std::vector<uint8_t> answer;
    // Exactly one byte must arrive; any nonzero value reads as true.
    if (pipe->Read(answer, 1, kLauncherAnswerLimitMs) != plat::PipeStatus::Ok || answer.size() != 1)
        return std::nullopt;
    return answer[0] != 0;
}

bool AnswerLauncherQuestion(bool silentDownloadActive, const PeerLog& log) {
    log("AnswerSilentDownload()");
    plat::PipeStatus status = plat::PipeStatus::Ok;
    std::unique_ptr<plat::MessagePipe> pipe =
        plat::ConnectPipe(SilentAnswerPipeName(plat::OwnProcessId()), plat::SameUserPeer(),
                          kLauncherAnswerWaitMs, &status);
    if (!pipe) {
        log("AnswerSilentDownload() : OpenPipe .. fail (" +
            std::string(plat::PipeStatusText(status)) + ")");
        return false;
    }
    const uint8_t byte = silentDownloadActive ? 1 : 0;
    if (pipe->Write({&byte, 1}, kLauncherAnswerWaitMs) != plat::PipeStatus::Ok) {
        log("AnswerSilentDownload() : SendPipe .. fail");
        return false;
    }
    return true;
}

bool LauncherQuestionAnswerer::Answer(bool silentDownloadActive, const PeerLog& log) {
    const auto now = std::chrono::steady_clock::now();
    // Inside the quiet time nothing is sent, and the flag keeps the drop to one log line.
    if (now < quietUntil_) {
        // One line for the whole quiet time: a flood does not fill the log either.
        if (!droppedLogged_)
            log("AnswerSilentDownload() : not answered, the last answer did not go through");
        droppedLogged_ = true;
        return false;
    }
    if (AnswerLauncherQuestion(silentDownloadActive, log))
        return true;
    // The quiet time is measured from the end of the failed attempt, not from when the question
    // came.
    quietUntil_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLauncherAnswerLimitMs);
    droppedLogged_ = false;
    return false;
}

bool PeerRequestPacer::Handle(const std::function<void()>& handle, const PeerLog& log) {
    const auto start = std::chrono::steady_clock::now();
    if (start < quietUntil_) {
        // One line for the whole pause: a flood does not fill the log either.
        if (!droppedLogged_)
            log("asked again too soon: dropped until the pause ends");
        droppedLogged_ = true;
        return false;
    }
    // Clearing the flag lets the next pause log its first drop again.
    droppedLogged_ = false;
    handle();
    const auto end = std::chrono::steady_clock::now();
    // The pause is four times the handling time. A handling of 10 ms drops requests for the next
    // 40 ms, so the window is held at most 10 ms in every 50 ms.
    quietUntil_ = end + 4 * (end - start);
    return true;
}

std::wstring LauncherStartLockName(const std::filesystem::path& program) {
    // The object's file name is made safe (and hashed when long) by the named-object layer.
    return L"LauncherStart_" + program.wstring();
}
