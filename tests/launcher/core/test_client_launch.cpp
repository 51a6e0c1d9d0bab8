// Starting the game client and recognising a running one, with real client processes (the sample
// client) talking to the launcher side through windows and the named start event.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/crc32.h"
#include "common/log.h"
#include "launcher/core/client/client_command.h"
#include "launcher/core/client/client_start.h"
#include "launcher/core/client/client_window.h"
#include "launcher/core/client/external_applications.h"
#include "launcher/core/private_messages.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Registration happens during static initialisation, before any test runs; the returned pointer is
// never read, hence maybe_unused.
[[maybe_unused]] auto* const kSandbox = testenv::SandboxEnvironment::Register();

// The class and short name that FindClientWindow and ActivateClientWindow look for. A sample
// client started without --class or --short-name is found with these, so the tests rely on them
// matching its defaults.
const std::wstring kClass = L"DemoQuestClientWindow";
const std::string kShortName = "DemoQuest";

// Keeps every log line; a line written without its end continues with the next write.
class CapturedLog : public CLogImplW {
public:
    using CLogImplW::WriteLine;
    // Converts each piece to UTF-8 and appends a newline only when lineEnd is set. A write of
    // "checking Id... " followed by "match." with lineEnd therefore ends up as one line, which the
    // searches in the tests rely on. It always reports success.
    bool WriteLine(const std::wstring& text, bool lineEnd) override {
        text_ += plat::ToUtf8(text);
        if (lineEnd)
            text_ += '\n';
        return true;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A sample client started by the test itself, ended with the test.
class RunningClient {
public:
    // The program path becomes argv[0], followed by the given switches in their order.
    RunningClient(const fs::path& program, const std::vector<std::string>& args) {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        process_ = plat::SpawnProcess(argv);
    }
    // Resumes the process with SIGCONT first, so a client that a test stopped with SIGSTOP is
    // running again when it is killed; it then waits at most 5000 ms for it to end.
    ~RunningClient() {
        if (process_) {
            ::kill(process_->Pid(), SIGCONT);
            process_->Kill();
            process_->Wait(5000);
        }
    }
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // Zero stands for no process, when no handle was stored.
    int pid() const { return process_ ? process_->Pid() : 0; }
    bool running() const { return process_ && plat::IsProcessRunning(process_->Pid()); }

    // Its window once it is listed, kNoWindow when it does not appear in time.
    plat::WindowHandle WaitForWindow() const {
        // Polls the window list every 10 ms for up to 10 s and takes the first window whose owning
        // process id equals this client's pid.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (process_ && Clock::now() < deadline) {
            for (const plat::WindowInfo& info : plat::EnumWindows()) {
                if (static_cast<int>(info.processId) == process_->Pid())
                    return info.handle;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return plat::kNoWindow;
    }

private:
    std::optional<plat::ProcessHandle> process_;
};

// Returns every running process whose executable is this file, whoever started it. The path is
// made canonical first so it compares equal to the enumerated executable paths. fs::canonical
// throws when the file does not exist, so callers pass a program that is on disk.
std::vector<int> ProcessesOf(const fs::path& executable) {
    std::vector<int> pids;
    const fs::path target = fs::canonical(executable);
    for (const plat::ProcessInfo& info : plat::EnumerateProcesses()) {
        if (info.executable == target)
            pids.push_back(info.pid);
    }
    return pids;
}

// Each test gets a fresh temporary folder with an install folder "Demo Game" holding a copy of the
// sample client named demo_client. It also gets a window that stands in for the launcher dialog
// and receives the start thread's posted outcome.
class ClientLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        install_ = dir_.path() / "Demo Game";
        fs::create_directories(install_);
        client_ = install_ / "demo_client";
        fs::copy_file(testenv::BuiltProgram("sample-client"), client_);
        plat::WindowOptions options;
        options.className = L"TestDialog";
        options.topLevel = false;
        dialog_ = plat::CreateWindow(options, plat::DefWindowProc);
        ASSERT_NE(dialog_, plat::kNoWindow);
    }
    // Destroys the dialog window created in SetUp.
    void TearDown() override { plat::DestroyWindow(dialog_); }

    // The outcome the start thread posts to the dialog, empty when none comes in time.
    std::optional<plat::Message> WaitForOutcome(uint32_t timeoutMs) {
        // The remaining time is recomputed after each message, so messages for other windows or of
        // other kinds are dropped without stretching the overall timeout.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        plat::Message message;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 ||
                !plat::GetMessageTimeout(message, static_cast<uint32_t>(left.count())))
                return std::nullopt;
            if (message.window == dialog_ && (message.message == eWindowsMessage_ExitRequest ||
                                              message.message == eWindowsMessage_ClientStartFailed))
                return message;
        }
    }

    // The program goes both into argv[0] and into executable. The client runs in the install
    // folder, and limitMs becomes the start limit the thread waits at most.
    ClientStart StartOf(const fs::path& program, const std::vector<std::wstring>& args,
                        uint32_t limitMs) const {
        ClientStart start;
        start.argv = {program.wstring()};
        start.argv.insert(start.argv.end(), args.begin(), args.end());
        start.workingFolder = install_;
        start.executable = program;
        start.dialog = dialog_;
        start.startLimitMs = limitMs;
        return start;
    }

    // Base command values. processName "demo_client" resolves to client_ below installFolder,
    // which is why ClientArguments yields client_ as argv[0].
    ClientCommandValues CommandValues() const {
        ClientCommandValues values;
        values.installFolder = install_.wstring();
        values.processName = "demo_client";
        values.serverUrl = L"http://127.0.0.1:8080/";
        return values;
    }

    testenv::TempDir dir_;
    fs::path install_;
    fs::path client_;
    plat::WindowHandle dialog_ = plat::kNoWindow;
};

TEST_F(ClientLaunch, ArgumentVectorCarriesEachValueAsOneArgument) {
    const std::wstring url = L"http://127.0.0.1:8080/";
    // The defaults describe the plainest command, so each case names only the members it changes;
    // designated initialisers must keep the declaration order.
    struct Case {
        const char* what;
        std::vector<std::wstring> expected;  // after the program
        std::string processArgs = "";
        std::wstring server = L"http://127.0.0.1:8080/";
        std::wstring identity = L"";
        std::string affiliate = "", referrer = "", promo = "";
        std::string updatePath = "/demoquest/";
    };
    // In the second case, the configured text -windowed "-name=Big Hall" "" splits into three
    // arguments, with the quotes removed and the empty one kept; then come -server with the URL
    // and -appID with the identity. Placeholders follow the order server, affiliate, referrer,
    // promo code, and a value such as "-server x" stays one argument. The update path
    // "/vestro-depot/game/" adds -localRun.
    const Case cases[] = {
        {.what = "no placeholders and no identity", .expected = {L"-server", url}},
        {.what = "configured arguments with quotes and an empty one",
         .expected = {L"-windowed", L"-name=Big Hall", L"", L"-server", url, L"-appID",
                      L"AppID_Demo Quest_-12"},
         .processArgs = R"(-windowed "-name=Big Hall" "")",
         .identity = L"AppID_Demo Quest_-12"},
        {.what = "placeholders in order, values with blanks and quotes kept whole",
         .expected = {L"-server", L"http://host/a b", L"-affiliateid", L"aff 1", L"-referrerid",
                      L"ref\"2", L"-promocode", L"-server x"},
         .server = L"http://host/a b",
         .affiliate = "aff 1",
         .referrer = "ref\"2",
         .promo = "-server x"},
        {.what = "an empty placeholder is left out",
         .expected = {L"-server", url, L"-referrerid", L"friend"},
         .referrer = "friend"},
        {.what = "a local depot runs locally",
         .expected = {L"-server", url, L"-localRun"},
         .updatePath = "/vestro-depot/game/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every member a case can vary is overwritten, so no case inherits a value from an earlier
        // one.
        ClientCommandValues values = CommandValues();
        values.processArgs = c.processArgs;
        values.serverUrl = c.server;
        values.taskbarIdentity = c.identity;
        values.affiliateId = c.affiliate;
        values.referrerId = c.referrer;
        values.promoCode = c.promo;
        values.updatePath = c.updatePath;
        const std::vector<std::wstring> argv = ClientArguments(values);
        ASSERT_FALSE(argv.empty());
        // The first argument must be the program path resolved from installFolder and processName;
        // only what follows it comes from the case.
        EXPECT_EQ(argv.front(), client_.wstring());
        EXPECT_EQ(std::vector<std::wstring>(argv.begin() + 1, argv.end()), c.expected);
    }
}

// The backslash in processName acts as a folder mark and the lookup takes the letter case found on
// disk, so "bin\game.bin" becomes Bin/Game.bin. For "bin\absent" the existing folder still gets
// its disk case, while the missing leaf is kept as written.
TEST_F(ClientLaunch, ProgramPathIsFoundBelowTheInstallFolder) {
    fs::create_directories(install_ / "Bin");
    testenv::WriteFileText(install_ / "Bin" / "Game.bin", "");
    const struct {
        std::string processName;
        fs::path expected;
    } cases[] = {
        {"demo_client", client_},
        {"bin\\game.bin", install_ / "Bin" / "Game.bin"},  // folder mark and case of the disk
        {"bin\\absent", install_ / "Bin" / "absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processName);
        EXPECT_EQ(ClientExecutablePath(install_.wstring(), c.processName), c.expected);
    }
}

// The expected identity is rebuilt here as CRC-32 over the icon bytes followed by the folder's
// UTF-8 bytes, cast to int32_t so the number can carry a minus sign. The first two cases share the
// icon and differ only in folder, and each identity must differ from all earlier ones. An empty
// folder gives an empty relaunch command.
TEST_F(ClientLaunch, TaskbarIdentityCoversIconAndFolder) {
    const std::vector<uint8_t> icon{0x00, 0x00, 0x01, 0x00, 0x7F, 0xFE};
    const struct {
        std::wstring folder;
        std::vector<uint8_t> icon;
    } cases[] = {{L"/opt/Demo Quest", icon}, {L"/home/u/Games/Demo Quest", icon}, {L"", {}}};
    std::vector<std::wstring> seen;
    for (const auto& c : cases) {
        const std::string folder = plat::ToUtf8(c.folder);
        std::vector<uint8_t> all = c.icon;
        all.insert(all.end(), folder.begin(), folder.end());
        const int32_t checksum = static_cast<int32_t>(Crc32(all.data(), all.size()));
        const TaskbarIdentity identity = ComputeTaskbarIdentity("Demo Quest", c.icon, c.folder);
        EXPECT_EQ(identity.identity, L"AppID_Demo Quest_" + std::to_wstring(checksum));
        EXPECT_EQ(identity.name, L"Demo Quest");
        EXPECT_EQ(identity.relaunchCommand, c.folder.empty() ? L"" : c.folder + L"/Launcher.exe");
        for (const std::wstring& earlier : seen)
            EXPECT_NE(identity.identity, earlier) << "each folder has its own identity";
        seen.push_back(identity.identity);
    }
}

// A client that sets the event is up at once; one that never does is up by the start rule or at
// the limit, and is never ended for it; a client that ends first, or a missing program, fails
// with its own reason.
TEST_F(ClientLaunch, StartThreadReportsWhetherTheClientCameUp) {
    // Each case pairs sample client switches with a start limit and aliveMs, the start rule's time
    // when nonzero. It also gives the message, wParam and lParam the thread must post.
    const struct {
        const char* what;
        bool programExists;
        std::vector<std::wstring> args;
        uint32_t limitMs;
        uint32_t aliveMs;
        uint32_t expectedMessage;
        uintptr_t expectedWParam;
        intptr_t expectedLParam;
        bool stillRuns;  // the client runs on after the outcome
    } cases[] = {
        {"the client sets the start event",
         true,
         {L"--exit-after", L"20"},
         20000,
         0,
         eWindowsMessage_ExitRequest,
         0,
         kClientSetEvent,
         true},
        {"the client never sets it: up at the limit, left running",
         true,
         {L"--no-start-event", L"--exit-after", L"60"},
         1500,
         0,
         eWindowsMessage_ExitRequest,
         0,
         kClientStillRunning,
         true},
        {"the rule's time passed while it runs",
         true,
         {L"--no-start-event", L"--exit-after", L"60"},
         60000,
         700,
         eWindowsMessage_ExitRequest,
         0,
         kClientStillRunning,
         true},
        {"the client ends before it is up",
         true,
         {L"--no-start-event", L"--exit-after", L"0"},
         20000,
         0,
         eWindowsMessage_ClientStartFailed,
         kClientEndedEarly,
         0,
         false},
        {"the program does not exist",
         false,
         {},
         20000,
         0,
         eWindowsMessage_ClientStartFailed,
         kClientProgramMissing,
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A missing program is a path in the install folder that was never written.
        const fs::path program = c.programExists ? client_ : install_ / "missing_client";
        plat::Thread thread;
        const auto begun = Clock::now();
        ClientStart start = StartOf(program, c.args, c.limitMs);
        start.aliveMs = c.aliveMs;
        // The thread runs the start and posts its outcome to dialog_, collected below with a 30 s
        // ceiling.
        ASSERT_TRUE(StartClientThread(thread, start));
        std::optional<plat::Message> outcome = WaitForOutcome(30000);
        ASSERT_TRUE(outcome);
        const auto took = Clock::now() - begun;
        EXPECT_EQ(outcome->message, c.expectedMessage);
        EXPECT_EQ(outcome->wParam, c.expectedWParam);
        EXPECT_EQ(outcome->lParam, c.expectedLParam);
        // The waited time is aliveMs when set, else the limit: 1500 ms in the second case and 700
        // ms in the third. The outcome may not arrive before that time, nor more than 10 s after
        // it.
        if (c.expectedLParam == kClientStillRunning && c.expectedMessage != 0) {
            const uint32_t waited = c.aliveMs ? c.aliveMs : c.limitMs;
            EXPECT_GE(took, std::chrono::milliseconds(waited)) << "the client had its whole time";
            EXPECT_LT(took, std::chrono::milliseconds(waited + 10000));
        }
        // A client that never signalled must still be running after the outcome, while one that
        // exited by itself, or never started, must leave no process behind.
        EXPECT_EQ(!ProcessesOf(client_).empty(), c.stillRuns) << "never ended for not signalling";
        EXPECT_TRUE(thread.Join(10000));
        // Leftover clients are killed so that the next case starts with none counted.
        for (int pid : ProcessesOf(client_))
            plat::OpenProcess(pid)->Kill();
    }
}

// Each window comes from its own sample client process with the given class and short name. The
// class must match exactly, including letter case, and only windows with that class are asked for
// their short name. The short name must be equal, not merely a prefix. In the fourth case only the
// third window has both, so index 2 is expected.
TEST_F(ClientLaunch, FindClientWindowNeedsClassAndIdentity) {
    const fs::path program = testenv::BuiltProgram("sample-client");
    struct Window {
        std::string className;
        std::string shortName;
    };
    const struct {
        const char* what;
        std::vector<Window> windows;
        int expected;        // index of the window that must be found, -1 for none
        const char* logged;  // nullptr: no window had the class, so none was asked
    } cases[] = {
        {"another short name answers zero",
         {{"DemoQuestClientWindow", "OtherGame"}},
         -1,
         "Found client window, checking Id... doesn't match.\n"},
        {"class compared exactly", {{"demoquestclientwindow", "DemoQuest"}}, -1, nullptr},
        {"other class with our name", {{"SomeOtherWindow", "DemoQuest"}}, -1, nullptr},
        {"the right one among others",
         {{"DemoQuestClientWindow", "OtherGame"},
          {"DemoQuestClientWindowX", "DemoQuest"},
          {"DemoQuestClientWindow", "DemoQuest"}},
         2,
         "Found client window, checking Id... match.\n"},
        {"a longer name is another name",
         {{"DemoQuestClientWindow", "DemoQuest2"}},
         -1,
         "doesn't match.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // unique_ptr is used because RunningClient cannot be copied; the clients are ended when
        // the vector goes out of scope at the end of each case.
        std::vector<std::unique_ptr<RunningClient>> clients;
        std::vector<plat::WindowHandle> handles;
        for (const Window& w : c.windows) {
            clients.push_back(std::make_unique<RunningClient>(
                program,
                std::vector<std::string>{"--class", w.className, "--short-name", w.shortName,
                                         "--no-start-event", "--exit-after", "60"}));
            handles.push_back(clients.back()->WaitForWindow());
            ASSERT_NE(handles.back(), plat::kNoWindow);
        }
        CapturedLog log;
        const plat::WindowHandle found = FindClientWindow({kClass, kShortName}, &log);
        EXPECT_EQ(found, c.expected < 0 ? plat::kNoWindow : handles[size_t(c.expected)]);
        // Every search must begin by logging this line, whether or not a window is found.
        EXPECT_TRUE(log.text().starts_with("Searching for client windows...\n"));
        if (c.logged)
            EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
        else
            EXPECT_EQ(log.text().find("Found client window"), std::string::npos) << log.text();
    }
}

// The client is frozen with SIGSTOP once its window is listed, so it cannot answer the identity
// query. With 300 as the third member of the window description, the search must return no window
// in under 5 s and log the failure with code 1460. The destructor resumes and kills it.
TEST_F(ClientLaunch, HungClientWindowIsSkippedWithinItsLimit) {
    RunningClient hung(testenv::BuiltProgram("sample-client"),
                       {"--no-start-event", "--exit-after", "60"});
    ASSERT_NE(hung.WaitForWindow(), plat::kNoWindow);
    ASSERT_EQ(::kill(hung.pid(), SIGSTOP), 0);
    CapturedLog log;
    const auto begun = Clock::now();
    EXPECT_EQ(FindClientWindow({kClass, kShortName, 300}, &log), plat::kNoWindow);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5));
    EXPECT_NE(log.text().find("checking Id... failed to send message, error code = 1460.\n"),
              std::string::npos)
        << log.text();
}

// The client starts hidden. Activation must return its window and make it visible, which the loop
// below polls for up to 10 s since the change may not be immediate.
TEST_F(ClientLaunch, ActivationShowsTheRunningClient) {
    RunningClient client(testenv::BuiltProgram("sample-client"),
                         {"--hidden", "--no-start-event", "--exit-after", "60"});
    const plat::WindowHandle window = client.WaitForWindow();
    ASSERT_NE(window, plat::kNoWindow);
    ASSERT_FALSE(plat::IsWindowVisible(window));
    EXPECT_EQ(ActivateClientWindow(plat::kNoWindow, {kClass, kShortName}, nullptr), window);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!plat::IsWindowVisible(window) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(plat::IsWindowVisible(window));

    // A short name that no running client has yields no window.
    EXPECT_EQ(ActivateClientWindow(plat::kNoWindow, {kClass, "NoSuchGame"}, nullptr),
              plat::kNoWindow);
}

// One client is already running. Without debugMode or multiRun, RunClient only activates it and
// starts no thread; either flag starts a second client through the start thread.
TEST_F(ClientLaunch, RunClientStartsASecondClientOnlyWhenAllowed) {
    RunningClient running(client_, {"--no-start-event", "--exit-after", "60"});
    ASSERT_NE(running.WaitForWindow(), plat::kNoWindow);
    const struct {
        bool debugMode;
        bool multiRun;
        RunClientOutcome expected;
    } cases[] = {
        {false, false, RunClientOutcome::Activated},
        {false, true, RunClientOutcome::StartRunning},
        {true, false, RunClientOutcome::StartRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "debug " << c.debugMode << " multiRun " << c.multiRun);
        RunClientRequest request;
        request.command = CommandValues();
        // --report makes the sample client write the arguments it received into a file of that
        // name in its working folder, separated by NUL bytes. The quoted affiliate value checks
        // that quotes survive the trip.
        request.command.processArgs = "--exit-after 20 --report \"args of client\"";
        request.command.affiliateId = "a \"quoted\" value";
        request.command.taskbarIdentity = L"AppID_Demo Quest_7";
        request.window = {kClass, kShortName};
        request.debugMode = c.debugMode;
        request.multiRun = c.multiRun;
        request.dialog = dialog_;
        request.startLimitMs = 20000;
        plat::Thread thread;
        CapturedLog log;
        EXPECT_EQ(RunClient(request, thread, &log), c.expected);
        if (c.expected == RunClientOutcome::Activated) {
            EXPECT_FALSE(thread.IsAttached()) << "no new client for a running one";
            EXPECT_EQ(log.text().find("CreateThread"), std::string::npos);
            continue;
        }
        EXPECT_NE(log.text().find("RunClient() : CreateThread\n  .. ok\n"), std::string::npos);
        std::optional<plat::Message> outcome = WaitForOutcome(30000);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->message, eWindowsMessage_ExitRequest);
        EXPECT_EQ(outcome->wParam, 0u);
        // What arrived, read back in the folder the client ran in.
        std::vector<std::wstring> arrived;
        const std::string report = testenv::ReadFileText(install_ / "args of client");
        // Each NUL-separated piece is one argument, converted back from UTF-8. The list must equal
        // what ClientArguments builds, minus argv[0].
        for (size_t at = 0; at < report.size(); at = report.find('\0', at) + 1)
            arrived.push_back(plat::FromUtf8(report.substr(at, report.find('\0', at) - at)));
        const std::vector<std::wstring> sent = ClientArguments(request.command);
        EXPECT_EQ(arrived, std::vector<std::wstring>(sent.begin() + 1, sent.end()));
        // Removed so the next case reads only its own report.
        fs::remove(install_ / "args of client");
        EXPECT_TRUE(thread.Join(10000));
        // Ends the client this case started, leaving the one RunningClient owns for later cases
        // and for its destructor.
        for (int pid : ProcessesOf(client_)) {
            if (pid != running.pid())
                plat::OpenProcess(pid)->Kill();
        }
    }
}

// The entries test the install-folder rule. A relative path climbing out with "..", an absolute
// path outside, and a symlink inside that points outside must all be refused. A missing file must
// be reported as not found. A path with a backslash and different letter case must resolve to
// tools/setup.sh and run.
TEST_F(ClientLaunch, ExternalApplicationsStayInsideTheInstallFolder) {
    // Each program leaves a mark in the folder it was started in, named after itself.
    const std::string script = "#!/bin/sh\n: > \"$(basename \"$0\").ran\"\n";
    const fs::path outside = dir_.path() / "outside.sh";
    testenv::WriteFileText(outside, script);
    fs::create_directories(install_ / "tools");
    testenv::WriteFileText(install_ / "tools" / "setup.sh", script);
    fs::permissions(outside, fs::perms::owner_all);
    fs::permissions(install_ / "tools" / "setup.sh", fs::perms::owner_all);
    // The link itself lies inside the install folder, but its target does not.
    fs::create_symlink(outside, install_ / "linked.sh");

    const struct {
        std::string path;
        const char* logged;  // nullptr: no window had the class, so none was asked
    } cases[] = {
        {"..\\outside.sh", "   .. fail - refused"},
        {outside.string(), "   .. fail - refused"},
        {"linked.sh", "   .. fail - refused"},
        {"tools\\missing.sh", "   .. fail - file not found"},
        {"Tools\\Setup.sh", "   .. ok"},
    };
    std::vector<ExternalProgram> applications;
    // The third member marks an entry to run. Every marked entry must end with started set,
    // refused or missing ones included, while the unmarked one below keeps it false.
    for (const auto& c : cases)
        applications.push_back({c.path, "", true, false});
    applications.push_back({"tools\\setup.sh", "", false, false});  // not marked to run
    CapturedLog log;
    RunExternalApplications(install_.wstring(), applications, &log);

    const std::string& text = log.text();
    ASSERT_TRUE(text.starts_with("\n--- Run external applications ---\n\n")) << text;
    EXPECT_TRUE(text.ends_with("\n---------------------------------\n")) << text;
    size_t at = 0;
    // Results are checked in order: each "Run ext file" line must be followed directly by its
    // expected result line, and the search continues from there.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_TRUE(applications[i].started);
        at = text.find("  Run ext file: ", at);
        ASSERT_NE(at, std::string::npos);
        const size_t next = text.find('\n', at);
        EXPECT_EQ(text.compare(next + 1, std::strlen(cases[i].logged), cases[i].logged), 0) << text;
        at = next;
    }
    EXPECT_FALSE(applications.back().started);

    // The mark must appear in the install folder, not in tools, showing the program ran with the
    // install folder as its working folder. After all children end, no refused program may have
    // left a mark in either folder.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(install_ / "setup.sh.ran") && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(install_ / "setup.sh.ran")) << "started in the install folder";
    EXPECT_TRUE(testenv::WaitUntilNoChildren(10000));
    EXPECT_FALSE(fs::exists(install_ / "outside.sh.ran"));
    EXPECT_FALSE(fs::exists(install_ / "linked.sh.ran"));
    EXPECT_FALSE(fs::exists(dir_.path() / "outside.sh.ran"));
}

}  // namespace
