#pragma once
// Plays the launcher for tests of the assistant as a real process: the main window that takes the
// assistant's answers, the pipe server, the start with the secret on standard input, and the
// frames of a command.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/assistant_codes.h"
#include "common/assistant_record.h"
#include "platform/ipc/message_pipe.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace assistanttest {

namespace fs = std::filesystem;

struct Answer {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    bool operator==(const Answer&) const = default;
};

// A child started with argv, `input` on its standard input (then closed) and, when asked, its
// standard output readable through outFd.
struct Child {
    pid_t pid = -1;
    int outFd = -1;
};

inline Child StartChild(const std::vector<std::string>& argv, const std::string& input,
                        bool captureOutput) {
    // A child that ends without reading its input must not take the test down with SIGPIPE.
    static const bool kPipeSignalIgnored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)kPipeSignalIgnored;
    int in[2], out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || (captureOutput && pipe2(out, O_CLOEXEC) != 0))
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        if (captureOutput)
            dup2(out[1], 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    if (captureOutput)
        close(out[1]);
    return Child{pid, out[0]};
}

// The exit code, or -1 when the child had to be killed after timeoutMs.
inline int WaitChild(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The first line a child writes (with its line end), or what came before timeoutMs or the end.
inline std::string ReadOutput(int fd, int timeoutMs) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 20) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        if (text.find('\n') != std::string::npos)
            break;
    }
    return text;
}

constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class LauncherDouble {
public:
    // assistant: the assistant's executable, already copied to its private folder.
    explicit LauncherDouble(fs::path assistant) : assistant_(std::move(assistant)) {
        plat::WindowOptions options;
        options.className = L"LauncherDouble";
        options.acceptRoot = true;
        options.acceptSender = [](uint32_t message, uint32_t, uint32_t) {
            return message >= kMessageInitResult && message <= kMessageNotAdmin;
        };
        window_ = plat::CreateWindow(options, [this](plat::WindowHandle self, uint32_t message,
                                                     uintptr_t wParam, intptr_t lParam) {
            if (message >= kMessageInitResult && message <= kMessageNotAdmin)
                answers_.push_back(Answer{message, wParam, lParam});
            return plat::DefWindowProc(self, message, wParam, lParam);
        });
        plat::PipeStatus status;
        server_ = plat::PipeServer::Create("launcher_" + assistant_.filename().string(), &status);
    }
    ~LauncherDouble() {
        pipe_.reset();
        if (child_ > 0)
            WaitChild(child_, 20000);
        plat::DestroyWindow(window_);
    }

    plat::WindowHandle Window() const { return window_; }
    bool Ready() const { return window_ != plat::kNoWindow && server_ != nullptr; }
    pid_t ChildPid() const { return child_; }

    void Start(const std::string& stdinText = std::string(kSecret) + "\n",
               plat::WindowHandle answerTo = plat::kNoWindow) {
        const plat::WindowHandle target = answerTo == plat::kNoWindow ? window_ : answerTo;
        child_ = StartChild({assistant_.string(), std::to_string(target)}, stdinText, false).pid;
    }

    // Waits for the first answer (the connection report); accepts the assistant when it is Ok.
    Answer Connect(int timeoutMs = 15000) {
        PumpUntil([this] { return !answers_.empty(); }, timeoutMs);
        if (answers_.empty())
            return {};
        if (answers_.front().message == kMessageInitResult && answers_.front().lParam == 0)
            AcceptOnly();
        return answers_.front();
    }
    // Accepts the started assistant without waiting for its report (it was sent elsewhere).
    bool AcceptOnly() {
        if (!server_)
            return false;
        plat::PipeStatus status;
        pipe_ = server_->Accept(plat::PipePeer{0, static_cast<uint32_t>(child_)}, 15000, &status);
        return pipe_ != nullptr;
    }

    bool Write(const std::vector<uint8_t>& frame) {
        return pipe_ && pipe_->Write(frame, 5000) == plat::PipeStatus::Ok;
    }
    bool WriteText(const std::string& text) {
        return Write(std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The secret, then the command's frames as the launcher writes them.
    bool SendCommand(const AssistantMessage& message, const std::string& secret = kSecret) {
        std::vector<uint8_t> code, record;
        for (int i = 0; i < 4; ++i)
            code.push_back(static_cast<uint8_t>(message.command >> (8 * i)));
        if (!WriteText(secret) || !Write(code))
            return false;
        if (message.command == kAssistantCommandWithoutRecord)
            return true;
        if (!EncodeAssistantRecord(message.record, static_cast<int32_t>(message.icons.size()),
                                   record)
                 .Ok() ||
            !Write(record))
            return false;
        for (const AssistantIconEntry& icon : message.icons) {
            std::vector<uint8_t> entry;
            if (!EncodeAssistantIconEntry(icon, entry).Ok() || !Write(entry))
                return false;
        }
        return true;
    }

    // Waits for the assistant to end; the answers it sent, in order. exitCode: -1 when killed.
    // The launcher's end is closed first, as the launcher does once it sent everything, so a read
    // that waits for more ends at once.
    std::vector<Answer> Finish(int* exitCode = nullptr) {
        pipe_.reset();
        const int code = WaitChild(child_, 30000);
        child_ = -1;
        if (exitCode)
            *exitCode = code;
        size_t seen = 0;
        do {
            seen = answers_.size();
            PumpUntil([] { return false; }, 200);
        } while (answers_.size() != seen);
        return answers_;
    }

    // The last answer that is not a progress report.
    static Answer FinalResult(const std::vector<Answer>& answers) {
        for (auto it = answers.rbegin(); it != answers.rend(); ++it) {
            if (!(it->message == kMessageWorkResult && it->wParam == kCommandProgress))
                return *it;
        }
        return {};
    }

private:
    template <typename Done>
    void PumpUntil(Done done, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        plat::Message message;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (plat::GetMessageTimeout(message, 20))
                plat::DispatchMessage(message);
        }
    }

    fs::path assistant_;
    plat::WindowHandle window_ = plat::kNoWindow;
    std::unique_ptr<plat::PipeServer> server_;
    std::unique_ptr<plat::MessagePipe> pipe_;
    pid_t child_ = -1;
    std::vector<Answer> answers_;
};

}  // namespace assistanttest
