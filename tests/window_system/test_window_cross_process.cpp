// Windows seen and reached from a second, real process
// (tests/window_system/helpers/window_peer.cpp).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/runtime_folder.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned kNobody = 65534;

// The helper program with its standard output on a pipe.
class Peer {
public:
    explicit Peer(std::vector<std::string> args) {
        args.insert(args.begin(), testenv::BuiltProgram("window_peer").string());
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Peer() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0)
            close(out_);
    }
    // Next output line, or "" when none comes in time.
    std::string ReadLine(std::chrono::milliseconds limit = 5000ms) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waitFor{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&waitFor, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char chunk[256];
            ssize_t got = read(out_, chunk, sizeof(chunk));
            if (got <= 0)
                return "";
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }
    // Exit code; a helper that has not ended within the limit is killed and reads as -1.
    int Wait(std::chrono::milliseconds limit = 20000ms) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                exited_ = true;
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

plat::WindowHandle HandleFrom(const std::string& line) {
    return line.rfind("handle ", 0) == 0
               ? static_cast<plat::WindowHandle>(std::stoul(line.substr(7)))
               : plat::kNoWindow;
}

class CrossProcessWindows : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.path() / "runtime";
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
        plat::SetRuntimeFolder(folder_);
    }
    void TearDown() override {
        plat::SetRuntimeFolder({});
        plat::SetWindowMessageRefusalLog(nullptr);
        plat::SetWindowPeerUser(geteuid());
        unsetenv("LAUNCHER_SANDBOX_ROOT");
    }
    // Lets the other user reach the folder: for this test only; production keeps it 0700.
    void OpenFolderToEveryone() {
        for (const fs::path& path : {temp_.path(), folder_, folder_ / "windows"}) {
            fs::permissions(path, fs::perms::all);
        }
        for (const auto& entry : fs::directory_iterator(folder_ / "windows")) {
            fs::permissions(entry.path(), fs::perms::all);
        }
    }

    testenv::TempDir temp_;
    fs::path folder_;
};

TEST_F(CrossProcessWindows, AnotherProcessFindsPostsAndSendsCopyData) {
    Peer server({folder_.string(), "serve", "ClientWindowClass", "Game client", "10000"});
    const plat::WindowHandle window = HandleFrom(server.ReadLine());
    ASSERT_NE(window, plat::kNoWindow);

    EXPECT_EQ(plat::FindWindow(L"ClientWindowClass", L""), window);
    EXPECT_EQ(plat::FindWindow(L"ClientWindowClass", L"Another"), plat::kNoWindow);
    bool listed = false;
    for (const plat::WindowInfo& info : plat::EnumWindows()) {
        if (info.handle != window)
            continue;
        listed = true;
        EXPECT_EQ(info.processId, static_cast<uint32_t>(server.pid()));
        EXPECT_EQ(info.title, L"Game client");
    }
    EXPECT_TRUE(listed);
    uint32_t pid = 0;
    EXPECT_NE(plat::GetWindowThreadProcessId(window, &pid), 0u);
    EXPECT_EQ(pid, static_cast<uint32_t>(server.pid()));
    EXPECT_EQ(plat::GetWindowClassName(window), L"ClientWindowClass");

    // A message that carries an address of its sender's memory never arrives: the text pointer
    // would be read in the receiver.
    EXPECT_FALSE(plat::SendMessageTimeout(window, plat::WM_SETTEXT, 0, 0x1000, 2000, nullptr));
    // So do the controls' own messages above WM_USER, like a list view's text (0x1073) that
    // would be written to the address.
    for (uint32_t message : {plat::kFirstControlMessage, 0x1073u, plat::kLastControlMessage})
        EXPECT_FALSE(plat::SendMessageTimeout(window, message, 0, 0x1000, 2000, nullptr))
            << message;
    ASSERT_TRUE(plat::PostMessage(window, 0xA72, 12345, -1));
    EXPECT_EQ(server.ReadLine(), "msg 2674 12345 -1");

    // The identity question of the client-window search: a block and a synchronous answer.
    std::string shortName = "plumo";
    plat::CopyDataStruct block{1000, static_cast<uint32_t>(shortName.size() + 1),
                               shortName.c_str()};
    intptr_t answer = 0;
    ASSERT_TRUE(plat::SendMessageTimeout(window, plat::WM_COPYDATA, 0,
                                         reinterpret_cast<intptr_t>(&block), 5000, &answer));
    EXPECT_EQ(answer, static_cast<intptr_t>(shortName.size() + 1));
    EXPECT_EQ(server.ReadLine(), "copydata 1000 plumo");

    ASSERT_TRUE(plat::PostMessage(window, plat::WM_CLOSE, 0, 0));
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_FALSE(plat::PostMessage(window, plat::WM_USER, 0, 0));
}

TEST_F(CrossProcessWindows, EntryOfAKilledProcessIsIgnored) {
    Peer server({folder_.string(), "serve", "Doomed", "", "10000"});
    const plat::WindowHandle window = HandleFrom(server.ReadLine());
    ASSERT_NE(window, plat::kNoWindow);
    ASSERT_TRUE(plat::IsWindow(window));
    kill(server.pid(), SIGKILL);
    server.Wait();
    EXPECT_TRUE(fs::exists(folder_ / "windows" / (std::to_string(window) + ".win")));
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(plat::FindWindow(L"Doomed", L""), plat::kNoWindow);
    EXPECT_FALSE(plat::PostMessage(window, plat::WM_USER, 0, 0));
}

TEST_F(CrossProcessWindows, EntryClaimingAnotherUsersProcessIsIgnored) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to start a process of another user";
    fs::create_directories(folder_ / "windows");
    OpenFolderToEveryone();
    Peer other({folder_.string(), "--uid", std::to_string(kNobody), "serve", "Real", "", "10000"});
    const plat::WindowHandle real = HandleFrom(other.ReadLine());
    ASSERT_NE(real, plat::kNoWindow);
    ASSERT_TRUE(plat::SetWindowPeerUser(kNobody));
    EXPECT_EQ(plat::FindWindow(L"Real", L""), real);

    // An entry written by us that names the other user's process.
    const plat::WindowHandle forged = real == 12345 ? 12346 : 12345;
    testenv::WriteFileText(folder_ / "windows" / (std::to_string(forged) + ".win"),
                           "pid=" + std::to_string(other.pid()) +
                               "\nstart=0\nthread=1\ntop=1\nvisible=0\nclass=Forged\ntitle=\n");
    EXPECT_EQ(plat::FindWindow(L"Forged", L""), plat::kNoWindow);
    EXPECT_FALSE(plat::IsWindow(forged));
    EXPECT_FALSE(plat::PostMessage(forged, plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::FindWindow(L"Real", L""), real);
}

TEST_F(CrossProcessWindows, MessageFromAnotherUserIsRefused) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to start a process of another user";
    std::vector<std::string> refusals;
    plat::SetWindowMessageRefusalLog([&](const std::string& line) { refusals.push_back(line); });
    std::vector<uint32_t> received;
    plat::WindowOptions options;
    options.className = L"LauncherMain";
    plat::WindowHandle window =
        plat::CreateWindow(options, [&](plat::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
            received.push_back(message);
            return intptr_t{0};
        });
    ASSERT_NE(window, plat::kNoWindow);
    OpenFolderToEveryone();
    const std::string handle = std::to_string(window);

    // Exit code 0: the frame really left the other user's process and reached our socket.
    const std::string socket =
        (folder_ / "windows" / (std::to_string(getpid()) + ".sock")).string();
    Peer intruder({folder_.string(), "--uid", std::to_string(kNobody), "rawpost", socket, handle,
                   "0x914", "1"});
    ASSERT_EQ(intruder.Wait(), 0);
    Peer sameUser({folder_.string(), "post", handle, "0x915", "2", "0"});
    ASSERT_EQ(sameUser.Wait(), 0);

    auto deadline = std::chrono::steady_clock::now() + 5s;
    plat::Message message;
    while (std::find(received.begin(), received.end(), 0x915u) == received.end() &&
           std::chrono::steady_clock::now() < deadline) {
        if (plat::GetMessageTimeout(message, 20))
            plat::DispatchMessage(message);
    }
    // Frames are served in arrival order, so the refused one was handled before 0x915.
    EXPECT_EQ(received, std::vector<uint32_t>{0x915u});
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("uid 65534"), std::string::npos) << refusals[0];
    plat::DestroyWindow(window);
}

TEST_F(CrossProcessWindows, RootIsAcceptedOnlyByWindowsThatAskForIt) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to start a process of another user";
    // The other user's process creates its own entries here.
    fs::permissions(temp_.path(), fs::perms::all);
    fs::permissions(folder_, fs::perms::all);
    struct Case {
        bool acceptRoot;
        bool arrives;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        std::vector<std::string> args{folder_.string(),
                                      "--uid",
                                      std::to_string(kNobody),
                                      "serve",
                                      "CorvaneAnswers",
                                      "",
                                      "1500"};
        if (c.acceptRoot)
            args.push_back("--accept-root");
        Peer server(args);
        const plat::WindowHandle window = HandleFrom(server.ReadLine());
        ASSERT_NE(window, plat::kNoWindow);
        ASSERT_TRUE(plat::SetWindowPeerUser(kNobody));
        ASSERT_TRUE(plat::PostMessage(window, 0x915, 3, 0));
        const std::string line = server.ReadLine(3000ms);
        EXPECT_EQ(line == "msg 2325 3 0", c.arrives)
            << "acceptRoot " << c.acceptRoot << ": " << line;
        EXPECT_EQ(server.Wait(), 0);
    }
}

constexpr unsigned kOtherUser = 65533;

// Root serving one user reaches that user's window by its handle, even when another user lists an
// entry with the same handle for a process of their own (the real runtime folders, in a sandbox).
TEST_F(CrossProcessWindows, RootReachesOnlyTheWindowsOfTheUserItServes) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start processes of other users";
    const fs::path sandbox = temp_.path() / "sandbox";
    fs::create_directories(sandbox / "run");
    fs::permissions(temp_.path(), fs::perms::all);
    fs::permissions(sandbox, fs::perms::all);
    fs::permissions(sandbox / "run", fs::perms(01777));
    setenv("LAUNCHER_SANDBOX_ROOT", sandbox.c_str(), 1);
    plat::SetRuntimeFolder({});

    Peer victim(
        {"-", "--uid", std::to_string(kNobody), "serve", "Victim", "", "10000", "--accept-root"});
    const plat::WindowHandle handle = HandleFrom(victim.ReadLine());
    ASSERT_NE(handle, plat::kNoWindow);
    Peer attacker({"-", "--uid", std::to_string(kOtherUser), "serve", "Attacker", "", "10000"});
    ASSERT_NE(HandleFrom(attacker.ReadLine()), plat::kNoWindow);
    // The attacker lists the victim's handle for its own process.
    const fs::path planted = sandbox / "run" / ("user-" + std::to_string(kOtherUser)) / "windows" /
                             (std::to_string(handle) + ".win");
    testenv::WriteFileText(planted, "pid=" + std::to_string(attacker.pid()) +
                                        "\nstart=0\nthread=1\ntop=1\nvisible=1\nclass=Victim\n");
    ASSERT_EQ(chown(planted.c_str(), kOtherUser, kOtherUser), 0);

    EXPECT_FALSE(plat::IsWindow(handle)) << "root's own lookups see only root's windows";
    ASSERT_TRUE(plat::SetWindowPeerUser(kNobody));
    EXPECT_EQ(plat::FindWindow(L"Attacker", L""), plat::kNoWindow);
    uint32_t pid = 0;
    plat::GetWindowThreadProcessId(handle, &pid);
    EXPECT_EQ(pid, static_cast<uint32_t>(victim.pid()));
    ASSERT_TRUE(plat::PostMessage(handle, 0x915, 6, 0));
    EXPECT_EQ(victim.ReadLine(3000ms), "msg 2325 6 0");
    EXPECT_EQ(attacker.ReadLine(500ms), "") << "the message went to the planted entry";

    ASSERT_TRUE(plat::SetWindowPeerUser(kOtherUser));
    EXPECT_NE(plat::FindWindow(L"Attacker", L""), plat::kNoWindow);
}

// The listening side of a message socket must be the process the entry names: whoever replaces
// the socket in a folder open to them (another user, or another process of the window's user)
// receives nothing.
TEST_F(CrossProcessWindows, ListenerCredentialsAreCheckedOnConnect) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start processes of other users";
    std::vector<std::string> refusals;
    plat::SetWindowMessageRefusalLog([&](const std::string& line) { refusals.push_back(line); });
    fs::create_directories(folder_ / "windows");
    OpenFolderToEveryone();
    ASSERT_TRUE(plat::SetWindowPeerUser(kNobody));
    for (unsigned thiefUid : {kOtherUser, kNobody}) {
        SCOPED_TRACE("thief uid " + std::to_string(thiefUid));
        refusals.clear();
        Peer victim(
            {folder_.string(), "--uid", std::to_string(kNobody), "serve", "Victim", "", "5000"});
        const plat::WindowHandle handle = HandleFrom(victim.ReadLine());
        ASSERT_NE(handle, plat::kNoWindow);
        const fs::path socket = folder_ / "windows" / (std::to_string(victim.pid()) + ".sock");
        Peer thief({folder_.string(), "--uid", std::to_string(thiefUid), "rawlisten",
                    socket.string(), "1500"});
        ASSERT_EQ(thief.ReadLine(), "listening");

        EXPECT_FALSE(plat::PostMessage(handle, 0x915, 6, 0));
        EXPECT_EQ(thief.ReadLine(3000ms), "none");
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find("uid " + std::to_string(thiefUid)), std::string::npos)
            << refusals[0];
    }
}

// Idle connections, more than the listener keeps at once, neither stop nor noticeably delay a
// message that follows them.
TEST_F(CrossProcessWindows, IdleConnectionsDoNotStopDelivery) {
    Peer server({folder_.string(), "serve", "Busy", "", "20000"});
    const plat::WindowHandle window = HandleFrom(server.ReadLine());
    ASSERT_NE(window, plat::kNoWindow);
    const std::string path =
        (folder_ / "windows" / (std::to_string(server.pid()) + ".sock")).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        idle.push_back(fd);
    }
    ASSERT_TRUE(plat::PostMessage(window, 0xA72, 1, 2));
    // Served one after another with a second each, the idle ones would hold it for minutes.
    EXPECT_EQ(server.ReadLine(3000ms), "msg 2674 1 2");
    for (int fd : idle)
        close(fd);
}

// A process that ends removes its socket; the sockets and entries of killed processes are removed
// by the next process that lists a window in the folder.
TEST_F(CrossProcessWindows, SocketsAndEntriesDoNotOutliveTheirProcess) {
    const fs::path windows = folder_ / "windows";
    Peer clean({folder_.string(), "serve", "Clean", "", "10000"});
    const plat::WindowHandle cleanWindow = HandleFrom(clean.ReadLine());
    ASSERT_NE(cleanWindow, plat::kNoWindow);
    const fs::path cleanSocket = windows / (std::to_string(clean.pid()) + ".sock");
    ASSERT_TRUE(fs::exists(cleanSocket));
    ASSERT_TRUE(plat::PostMessage(cleanWindow, plat::WM_CLOSE, 0, 0));
    ASSERT_EQ(clean.Wait(), 0);
    EXPECT_FALSE(fs::exists(cleanSocket));
    EXPECT_FALSE(fs::exists(windows / (std::to_string(cleanWindow) + ".win")));

    // Killed at random moments, also while starting up and listing their window.
    std::mt19937 random(4321);
    for (int kill = 0; kill < 100; ++kill) {
        Peer killed({folder_.string(), "serve", "Killed", "", "10000"});
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
        ::kill(killed.pid(), SIGKILL);
        killed.Wait();
    }
    Peer next({folder_.string(), "serve", "Next", "", "10000"});
    const plat::WindowHandle nextWindow = HandleFrom(next.ReadLine());
    ASSERT_NE(nextWindow, plat::kNoWindow);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(windows))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{std::to_string(next.pid()) + ".sock",
                                           std::to_string(nextWindow) + ".win"}));
}

// A runtime folder whose path is longer than a socket address can hold still carries messages.
TEST_F(CrossProcessWindows, LongRuntimeFolderPathStillCarriesMessages) {
    fs::path deep = temp_.path();
    while (deep.string().size() < 150)
        deep /= "a-rather-long-folder-name";
    fs::create_directories(deep);
    fs::permissions(deep, fs::perms::owner_all);
    plat::SetRuntimeFolder(deep);
    Peer server({deep.string(), "serve", "Deep", "", "10000"});
    const plat::WindowHandle window = HandleFrom(server.ReadLine());
    ASSERT_NE(window, plat::kNoWindow) << "the peer could not list its window";
    ASSERT_TRUE(plat::PostMessage(window, 0xA72, 7, 8));
    EXPECT_EQ(server.ReadLine(), "msg 2674 7 8");
}

// A process of ours that posts faster than the window's thread takes messages fills the queue only
// up to its bound; the rest is refused with a log line, and the queue works again once emptied.
TEST_F(CrossProcessWindows, AFloodOfPostsIsBoundedAndLogged) {
    std::mutex mutex;
    std::vector<std::string> refusals;
    plat::SetWindowMessageRefusalLog([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        refusals.push_back(line);
    });
    const auto refused = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(refusals.begin(), refusals.end(), [](const std::string& line) {
            return line.find("queue full") != std::string::npos;
        });
    };
    size_t received = 0;
    plat::WindowOptions options;
    options.className = L"Flooded";
    plat::WindowHandle window =
        plat::CreateWindow(options, [&](plat::WindowHandle, uint32_t message, uintptr_t, intptr_t) {
            received += message == plat::WM_USER + 7 ? 1 : 0;
            return intptr_t{0};
        });
    ASSERT_NE(window, plat::kNoWindow);
    const std::string handle = std::to_string(window);
    Peer flood({folder_.string(), "flood", handle, std::to_string(plat::WM_USER + 7),
                std::to_string(plat::kMaxQueuedFromOtherProcesses + 50)});
    // The sender is not held up: its frames leave even while nobody takes them.
    ASSERT_EQ(flood.Wait(60000ms), 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!refused() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(refused());
    // The socket's reader may still hold frames the sender wrote: the queue is emptied only once
    // the refusals have stopped coming, or its freed room would take them.
    const auto count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return refusals.size();
    };
    for (size_t seen = count(); std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        const size_t now = count();
        if (now == seen)
            break;
        seen = now;
    }
    plat::Message message;
    while (plat::PeekMessage(message, true))
        plat::DispatchMessage(message);
    EXPECT_GT(received, 0u);
    EXPECT_LE(received, plat::kMaxQueuedFromOtherProcesses);
    // Emptied, the queue takes messages again.
    received = 0;
    Peer more({folder_.string(), "post", handle, std::to_string(plat::WM_USER + 7), "0", "0"});
    ASSERT_EQ(more.Wait(), 0);
    const auto again = std::chrono::steady_clock::now() + 5s;
    while (received == 0 && std::chrono::steady_clock::now() < again) {
        if (plat::GetMessageTimeout(message, 20))
            plat::DispatchMessage(message);
    }
    EXPECT_EQ(received, 1u);
    plat::DestroyWindow(window);
}

}  // namespace
