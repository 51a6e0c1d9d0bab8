/*
 * Orders extra packages from a launcher it starts itself, then reports how each order went. Every
 * task is first turned into pipe bytes. It then creates a window, whose handle names both the pipe
 * and the launcher's "/download" argument, and a pipe server, and it starts the launcher. The
 * window procedure queues the launcher's answers, which WaitForAnswer later takes out. After the
 * launcher reports the pipe ready and connects, each task is written to the pipe and announced by
 * a posted message with a 1-based id. Only then does the loop wait for that task's answer. Closing
 * the pipe ends the exchange, and the launcher's exit is awaited with a time limit.
 */
#include "tools/sample-client/package_requester.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "launcher/core/private_messages.h"
#include "platform/ipc/message_pipe.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// kPipeWriteMs limits each task's pipe write, and kAcceptMs limits the wait for the launcher to
// connect once it has reported the pipe ready.
constexpr uint32_t kPipeWriteMs = 5000;
constexpr uint32_t kAcceptMs = 10000;

struct Answer {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Each pair of hex digits becomes one byte, so "0aff" gives 0x0a and 0xff. Odd lengths fail, and
// so does "zz", because strtoul stops before two characters. An empty string gives no bytes and
// returns true, but the caller rejects empty payloads.
bool HexBytes(const std::string& hex, std::vector<uint8_t>& bytes) {
    if (hex.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2)
            return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

// Strips the four-character "hex:" prefix before decoding. Any other task goes UTF-8, then wide,
// then UTF-16LE, and "|" stays an ordinary character.
bool TaskBytes(const std::string& task, std::vector<uint8_t>& bytes) {
    if (task.starts_with("hex:"))
        return HexBytes(task.substr(4), bytes);
    bytes = plat::ToUtf16Le(plat::FromUtf8(task));
    return true;
}

// Runs the message loop until an answer `wanted` accepts arrives, at most `seconds`.
std::optional<Answer> WaitForAnswer(std::vector<Answer>& answers, unsigned seconds,
                                    const std::function<bool(const Answer&)>& wanted) {
    // The deadline is set on each call, so several calls together can wait longer than `seconds`.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Checks the queue before pumping, because the window procedure adds answers during any
        // DispatchMessage, including ones in earlier waits. Only the first matching answer is
        // removed, and the rest stay queued for later calls.
        for (size_t i = 0; i < answers.size(); ++i) {
            if (wanted(answers[i])) {
                const Answer found = answers[i];
                answers.erase(answers.begin() + static_cast<ptrdiff_t>(i));
                return found;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        plat::Message message;
        // With 0 seconds, only an answer that is already queued can match.
        if (left.count() <= 0 ||
            !plat::GetMessageTimeout(message, static_cast<uint32_t>(left.count())))
            return std::nullopt;
        plat::DispatchMessage(message);
    }
}

}  // namespace

int RunPackageRequester(const RequesterOptions& options) {
    // Converts every task before anything is created, so a bad task returns 2 without a window,
    // pipe or launcher.
    std::vector<std::vector<uint8_t>> payloads;
    for (const std::string& task : options.tasks) {
        std::vector<uint8_t> bytes;
        if (!TaskBytes(task, bytes) || bytes.empty()) {
            std::fprintf(stderr, "sample-client: cannot send the task \"%s\"\n", task.c_str());
            return 2;
        }
        payloads.push_back(std::move(bytes));
    }

    // Answers are taken only from the launcher this run starts.
    auto launcherPid = std::make_shared<std::atomic<uint32_t>>(0);
    std::vector<Answer> answers;
    plat::WindowOptions windowOptions;
    windowOptions.className = L"SampleClientRequester";
    windowOptions.title = L"Sample client";
    // The filter only lets through the two answer messages from the launcher's process. Until the
    // pid is stored after spawning it is 0, so no sender matches. The shared pointer lets the
    // copied filter see that later store.
    windowOptions.acceptSender = [launcherPid](uint32_t message, uint32_t, uint32_t pid) {
        return (message == eClientMessage_AddPackageResult ||
                message == eClientMessage_DownloadFinished) &&
               pid == launcherPid->load();
    };
    const plat::WindowHandle window = plat::CreateWindow(
        windowOptions,
        [&answers](plat::WindowHandle self, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == eClientMessage_AddPackageResult ||
                message == eClientMessage_DownloadFinished) {
                answers.push_back(Answer{message, wParam, lParam});
                return intptr_t{0};
            }
            return plat::DefWindowProc(self, message, wParam, lParam);
        });
    if (window == plat::kNoWindow) {
        std::fprintf(stderr, "sample-client: cannot create the client window\n");
        return 3;
    }
    plat::PipeStatus status = plat::PipeStatus::Failed;
    // The pipe name uses the window's numeric handle, the same number passed after "/download".
    auto server = plat::PipeServer::Create("launcher_" + std::to_string(window), &status);
    if (!server) {
        std::fprintf(stderr, "sample-client: cannot create the pipe: %s\n",
                     plat::PipeStatusText(status));
        return 3;
    }

    std::vector<std::string> argv{options.launcher, "/download", std::to_string(window)};
    argv.insert(argv.end(), options.launcherArgs.begin(), options.launcherArgs.end());
    // The launcher runs in its own directory.
    std::optional<plat::ProcessHandle> launcher =
        plat::SpawnProcess(argv, std::filesystem::path(options.launcher).parent_path());
    if (!launcher) {
        std::fprintf(stderr, "sample-client: cannot start %s\n", options.launcher.c_str());
        return 3;
    }
    launcherPid->store(static_cast<uint32_t>(launcher->Pid()));

    int result = 0;
    std::unique_ptr<plat::MessagePipe> pipe;
    const std::optional<Answer> ready = WaitForAnswer(
        answers, options.answerWaitSeconds,
        [](const Answer& answer) { return answer.message == eClientMessage_AddPackageResult; });
    // The first AddPackageResult must carry kClientPipeReady, and any other lParam counts as a
    // refusal. The accept only runs after that, and only for the same user and the launcher's pid.
    if (!ready || ready->lParam != kClientPipeReady) {
        std::printf("pipe: %s\n", ready ? "refused by the launcher" : "no answer");
        result = 3;
    } else {
        plat::PipePeer peer = plat::SameUserPeer();
        peer.pid = static_cast<uint32_t>(launcher->Pid());
        pipe = server->Accept(peer, kAcceptMs, &status);
        std::printf("pipe: %s\n", pipe ? "ready" : plat::PipeStatusText(status));
        if (!pipe)
            result = 3;
    }
    // If no ready answer came, the pipe is null, so the loop never uses kNoWindow.
    const plat::WindowHandle launcherWindow =
        ready ? static_cast<plat::WindowHandle>(ready->wParam) : plat::kNoWindow;
    for (size_t i = 0; pipe && i < payloads.size(); ++i) {
        // Ids start at 1, so a DownloadFinished with wParam 0 means the launcher ended. For
        // example, task 3 accepts wParam 3 or 0.
        const uintptr_t id = i + 1;
        if (pipe->Write(payloads[i], kPipeWriteMs) != plat::PipeStatus::Ok ||
            !plat::PostMessage(launcherWindow, eWindowsMessage_AddPackageTask, id, 0)) {
            std::printf("task %zu: not sent\n", static_cast<size_t>(id));
            result = 3;
            break;
        }
        const std::optional<Answer> answer =
            WaitForAnswer(answers, options.answerWaitSeconds, [id](const Answer& a) {
                return a.message == eClientMessage_DownloadFinished &&
                       (a.wParam == id || a.wParam == 0);
            });
        if (!answer || answer->wParam == 0) {
            std::printf("task %zu: %s\n", static_cast<size_t>(id),
                        answer ? "the launcher ended" : "no answer");
            result = 3;
            break;
        }
        std::printf("task %zu: answer %ld\n", static_cast<size_t>(id),
                    static_cast<long>(answer->lParam));
        // A task that is not done keeps the loop going and sets 1 only while the result is still
        // 0, so a later failure still yields 3.
        if (answer->lParam != kTaskDone && result == 0)
            result = 1;
        std::fflush(stdout);
    }
    // Closing the pipe tells the launcher that nothing more comes.
    pipe.reset();
    // On timeout the launcher is killed and given up to 5000 ms more, and the result becomes 3. A
    // missing exit code prints -1.
    if (!launcher->Wait(options.answerWaitSeconds * 1000)) {
        std::printf("launcher: still running, killed\n");
        launcher->Kill();
        launcher->Wait(5000);
        result = 3;
    } else {
        std::printf("launcher exit code %d\n", launcher->ExitCode().value_or(-1));
    }
    std::fflush(stdout);
    plat::DestroyWindow(window);
    return result;
}
