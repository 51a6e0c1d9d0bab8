// The question one launcher asks another and its answer, inside one test process: the asked
// "launcher" is a window of this process, answering from this process or posing as another one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/launcher_peers.h"
#include "launcher/core/private_messages.h"
#include "platform/ipc/message_pipe.h"
#include "platform/process/process.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

using Clock = std::chrono::steady_clock;

void NoLog(const std::string&) {}

// A window that answers the question by running `answer`.
class AskedWindow {
public:
    explicit AskedWindow(std::function<void()> answer) {
        plat::EnsureMessageQueue();
        plat::WindowOptions options;
        options.className = L"PeerQuestionTest";
        options.topLevel = false;
        handle_ = plat::CreateWindow(options, [answer](plat::WindowHandle window, uint32_t message,
                                                       uintptr_t wParam, intptr_t lParam) {
            if (message == eWindowsMessage_SilentDownloadQuery) {
                answer();
                return intptr_t(0);
            }
            return plat::DefWindowProc(window, message, wParam, lParam);
        });
    }
    ~AskedWindow() { plat::DestroyWindow(handle_); }
    plat::WindowHandle handle() const { return handle_; }

private:
    plat::WindowHandle handle_ = plat::kNoWindow;
};

// Writes `byte` on the answer pipe of launcher `pid`, as any process of this user could.
void WriteOnPipeOf(int pid, uint8_t byte) {
    std::unique_ptr<plat::MessagePipe> pipe =
        plat::ConnectPipe(SilentAnswerPipeName(pid), plat::SameUserPeer(), 1000, nullptr);
    ASSERT_NE(pipe, nullptr);
    ASSERT_EQ(pipe->Write({&byte, 1}, 1000), plat::PipeStatus::Ok);
}

TEST(LauncherPeers, OnlyTheAskedLauncherIsHeard) {
    const int self = plat::OwnProcessId();
    std::optional<plat::ProcessHandle> other = plat::SpawnProcess(
        std::vector<std::string>{"/bin/sleep", "30"}, std::filesystem::path("/"));
    ASSERT_TRUE(other.has_value());
    const int otherPid = other->Pid();
    struct Case {
        const char* what;
        int asked;
        std::function<void()> answer;
        std::optional<bool> heard;
    };
    const Case cases[] = {
        {"the asked launcher downloads silently", self,
         [] { EXPECT_TRUE(AnswerLauncherQuestion(true, NoLog)); }, true},
        {"the asked launcher works in the foreground", self,
         [] { EXPECT_TRUE(AnswerLauncherQuestion(false, NoLog)); }, false},
        {"another process writes on the asker's pipe", otherPid,
         [otherPid] { WriteOnPipeOf(otherPid, 1); }, std::nullopt},
        {"nobody answers", self, [] {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AskedWindow window(c.answer);
        ASSERT_NE(window.handle(), plat::kNoWindow);
        EXPECT_EQ(AskLauncherWindow(c.asked, window.handle(), NoLog), c.heard);
    }
    other->Kill();
    other->Wait(5000);
}

// A process of this user that listens on the answer pipe's name and takes nobody: each question
// would hold the asked launcher's window while it waits for a place. A flood of questions must
// not freeze it.
TEST(LauncherPeers, AFloodOfQuestionsOnAPipeThatTakesNobodyDoesNotHoldTheLauncher) {
    plat::PipeStatus status = plat::PipeStatus::Ok;
    std::unique_ptr<plat::PipeServer> squatter =
        plat::PipeServer::Create(SilentAnswerPipeName(plat::OwnProcessId()), &status);
    ASSERT_NE(squatter, nullptr) << plat::PipeStatusText(status);
    // Fill the queue of connections nobody accepts.
    std::vector<int> waiting;
    for (int i = 0; i < 64; ++i) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s",
                      squatter->SocketPath().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    LauncherQuestionAnswerer answerer;
    int lines = 0;
    const auto start = Clock::now();
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(answerer.Answer(true, [&](const std::string&) { ++lines; }));
    EXPECT_LE(lines, 4) << "the dropped questions are not logged one by one";
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLauncherAnswerLimitMs / 2));
    // A real asker's new pipe: after the quiet time the answer goes out.
    for (int fd : waiting)
        close(fd);
    waiting.clear();
    squatter.reset();
    std::unique_ptr<plat::PipeServer> asker =
        plat::PipeServer::Create(SilentAnswerPipeName(plat::OwnProcessId()), &status);
    ASSERT_NE(asker, nullptr) << plat::PipeStatusText(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLauncherAnswerLimitMs + 50));
    EXPECT_TRUE(answerer.Answer(true, NoLog));
    for (int fd : waiting)
        close(fd);
}

// Requests whose handling is slow (a hung game's window makes each search wait): a flood gets
// one handled, the next one only after a pause that grows with the time it took.
TEST(LauncherPeers, SlowPeerRequestsArePaced) {
    PeerRequestPacer pacer;
    std::vector<std::string> lines;
    const PeerLog log = [&](const std::string& line) { lines.push_back(line); };
    int handled = 0;
    const auto slow = [&] {
        ++handled;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i)
        pacer.Handle(slow, log);
    EXPECT_EQ(handled, 1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(lines.size(), 1u) << "one line for the dropped flood";
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(pacer.Handle(slow, log));
    EXPECT_EQ(handled, 2);
    // A quick handling leaves no pause to speak of.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    PeerRequestPacer quick;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        quick.Handle([&] { ++count; }, log);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(count, 3);
}

}  // namespace
