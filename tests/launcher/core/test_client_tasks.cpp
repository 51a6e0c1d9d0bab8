// Extra packages ordered by a running client: the task text it writes into its pipe, the queue of
// tasks, and whole runs in which the sample client orders packages from a launcher it starts.
#include "launcher/core/client/client_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/ipc/message_pipe.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/update_cycle_fixture.h"
#include "window_system/window.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Utf16(const std::wstring& text) {
    return plat::ToUtf16Le(text);
}

struct DecodeCase {
    const char* what;
    std::vector<uint8_t> message;
    bool accepted;
    std::vector<std::string> names;
};

TEST(ClientTaskText, NamesAreTakenOnlyFromWholeValidUtf16Text) {
    std::vector<uint8_t> withZero = Utf16(L"a.zip");
    withZero.push_back(0);
    withZero.push_back(0);
    std::vector<uint8_t> zeroInside = Utf16(L"a.zip");
    zeroInside.insert(zeroInside.begin() + 2, {0, 0});
    std::vector<uint8_t> odd = Utf16(L"a.zip");
    odd.push_back('x');
    const std::vector<uint8_t> loneSurrogate = {'a', 0, 0x00, 0xD8, 'b', 0};
    const DecodeCase cases[] = {
        {"two names", Utf16(L"extras-1.zip|Bonus-2.zip"), true, {"extras-1.zip", "Bonus-2.zip"}},
        {"ended by a zero unit", withZero, true, {"a.zip"}},
        {"empty names between separators", Utf16(L"|a.zip||b.zip|"), true, {"a.zip", "b.zip"}},
        {"folder with a slash", Utf16(L"sub/a.zip"), true, {"sub\\a.zip"}},
        {"beyond the basic plane", Utf16(L"\U0001D11E.zip"), true, {"\xF0\x9D\x84\x9E.zip"}},
        {"empty message", {}, false, {}},
        {"odd number of bytes", odd, false, {}},
        {"lone surrogate", loneSurrogate, false, {}},
        {"zero inside", zeroInside, false, {}},
        {"separators only", Utf16(L"||"), false, {}},
        {"leaves the folder", Utf16(L"a.zip|..\\b.zip"), false, {}},
        {"absolute", Utf16(L"/etc/passwd"), false, {}},
    };
    for (const DecodeCase& c : cases) {
        ClientTaskText task;
        std::string why;
        EXPECT_EQ(DecodeClientTask(c.message, task, why), c.accepted) << c.what;
        EXPECT_EQ(task.names, c.names) << c.what;
        EXPECT_EQ(why.empty(), c.accepted) << c.what << ": " << why;
    }
}

TEST(ClientTaskQueue, FinishedTasksMakeTheirPackagesLoaded) {
    ClientTaskQueue tasks;
    tasks.Queue(ClientTask{7, L"a|b", {"a", "b"}});
    tasks.Queue(ClientTask{8, L"c", {"c"}});
    EXPECT_EQ(tasks.NotLoaded({"a", "c"}), (std::set<std::string>{"a", "c"}));
    const ClientTask done = tasks.FinishFront();
    EXPECT_EQ(done.id, 7u);
    EXPECT_EQ(tasks.Front().id, 8u);
    EXPECT_EQ(tasks.NotLoaded({"a", "b", "c"}), (std::set<std::string>{"c"}));
    tasks.ClearLoaded();
    EXPECT_EQ(tasks.NotLoaded({"a"}), (std::set<std::string>{"a"}));
}

// A build with two additional packages ("extras", "bonus") besides the full ones; the game folder
// holds the installed full build.
class ClientTaskRun : public testenv::UpdateCycleProcess {
protected:
    void SetUp() override {
        UpdateCycleProcess::SetUp();
        if (HasFatalFailure())
            return;
        testenv::WriteFileText(source_ / "extras" / "music.ogg", std::string(30000, 'o'));
        testenv::WriteFileText(source_ / "extras" / "voice" / "hello.snd", "hello");
        testenv::WriteFileText(source_ / "bonus" / "map.dat", std::string(7000, 'b'));
        const auto published = testenv::RunBuiltTool(
            "publisher", {"--client-version", "1.0.0", "--type", "extras=add", "--type",
                          "bonus=add", source_.string(), (dir_ / "www" / "demoquest").string()});
        ASSERT_EQ(published.exitCode, 0) << published.output;
        packages_ = AdditionalPackages(dir_ / "www" / "demoquest" / "update.xml");
        ASSERT_EQ(packages_.size(), 2u);
        InstallLauncher({server_->Url("/")});
        const testenv::LauncherRun installed = Run();
        ASSERT_TRUE(testenv::Logged(installed, "Save update.xml")) << installed.log;
        ASSERT_FALSE(fs::exists(game_ / "extras"));
    }

    // Package file of each "add" PACK by its group (the name before the digest).
    static std::map<std::string, std::string> AdditionalPackages(const fs::path& manifest) {
        std::map<std::string, std::string> found;
        const std::string text = testenv::ReadFileText(manifest);
        const std::regex pack("<PACK[^>]*>");
        const std::regex type("type=\"add\"");
        const std::regex file("file=\"(([a-z]+)-[^\"]+)\"");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pack);
             it != std::sregex_iterator(); ++it) {
            const std::string tag = it->str();
            std::smatch name;
            if (std::regex_search(tag, type) && std::regex_search(tag, name, file))
                found[name[2]] = name[1];
        }
        return found;
    }

    // The sample client orders the tasks from the installed launcher.
    testenv::ToolRun Order(const std::vector<std::string>& tasks) {
        RemoveLogs();
        std::vector<std::string> args{"--order-packages", (game_ / "Launcher.exe").string(),
                                      "--answer-wait", "40"};
        for (const std::string& task : tasks) {
            args.push_back("--task");
            args.push_back(task);
        }
        return testenv::RunBuiltTool("sample-client", args);
    }

    // The game's files, without the list of ordered packages that the launcher keeps.
    std::map<std::string, std::string> InstalledFiles() {
        std::map<std::string, std::string> files = testenv::GameFiles(game_);
        files.erase("addpkg.dat");
        return files;
    }

    bool LogHas(const std::string& log, const std::string& line) {
        return log.find("\r\n" + line + "\r\n") != std::string::npos;
    }

    std::map<std::string, std::string> packages_;
};

TEST_F(ClientTaskRun, OrderedPackagesAreInstalledAndAnOrderOfLoadedOnesIsAnsweredAtOnce) {
    const std::string extras = packages_["extras"];
    const std::string bonus = packages_["bonus"];
    const auto run = Order({extras + "|" + bonus, extras});
    const std::string log = ReadLogs();
    EXPECT_EQ(run.exitCode, 0) << run.output << log;
    EXPECT_NE(run.output.find("pipe: ready\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("task 1: answer 3\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("task 2: answer 3\n"), std::string::npos) << run.output;
    EXPECT_TRUE(LogHas(log, "New task received: " + extras + "|" + bonus)) << log;
    EXPECT_TRUE(LogHas(log, "New task received: " + extras + ", (already loaded, skip)")) << log;
    // Every published file is in place now, the additional ones included, byte for byte.
    EXPECT_TRUE(InstalledFiles() == testenv::GameFiles(source_)) << log;
    EXPECT_TRUE(LogHas(log, "Send finish to client")) << log;
    // The ordered packages stay part of the installation: a later update keeps their files.
    const testenv::LauncherRun updated = Run();
    EXPECT_TRUE(testenv::Logged(updated, "Save update.xml")) << updated.log;
    EXPECT_TRUE(InstalledFiles() == testenv::GameFiles(source_)) << updated.log;
}

TEST_F(ClientTaskRun, PackagesAlreadyOnDiskAreAnsweredWithoutADownload) {
    const std::string bonus = packages_["bonus"];
    ASSERT_EQ(Order({bonus}).exitCode, 0);
    // A new launcher run knows nothing of the first: it checks the files and finds them intact.
    const auto run = Order({bonus});
    const std::string log = ReadLogs();
    EXPECT_EQ(run.exitCode, 0) << run.output << log;
    EXPECT_NE(run.output.find("task 1: answer 3\n"), std::string::npos) << run.output;
    EXPECT_EQ(log.find("filePartReceived: file: "), std::string::npos) << log;
    EXPECT_EQ(testenv::ReadFileText(game_ / "bonus" / "map.dat"), std::string(7000, 'b'));
}

TEST_F(ClientTaskRun, UnreadableTasksAreAnsweredWithOneAndThePipeStaysUsable) {
    const std::string bonus = packages_["bonus"];
    const std::vector<std::string> tasks = {
        "hex:610062",  // odd number of bytes
        "hex:6100"
        "00d8",                  // a lone surrogate
        "..\\outside.zip",       // a name that leaves the folder
        std::string(1100, 'n'),  // 2200 bytes: above the limit
        bonus,                   // still served afterwards
    };
    const auto run = Order(tasks);
    const std::string log = ReadLogs();
    EXPECT_EQ(run.exitCode, 1) << run.output << log;
    for (int id = 1; id <= 4; ++id)
        EXPECT_NE(run.output.find("task " + std::to_string(id) + ": answer 1\n"), std::string::npos)
            << run.output;
    EXPECT_NE(run.output.find("task 5: answer 3\n"), std::string::npos) << run.output << log;
    EXPECT_TRUE(fs::exists(game_ / "bonus" / "map.dat"));
    EXPECT_FALSE(fs::exists(dir_ / "outside.zip"));
}

// The pipe named after the client window must be held by the process that owns that window:
// another process of the same user that took the name is not talked to.
TEST_F(ClientTaskRun, APipeNotHeldByTheClientWindowsOwnerIsRefused) {
    auto client = plat::SpawnProcess(std::vector<std::string>{
        testenv::BuiltProgram("sample-client").string(), "--hidden", "--no-start-event", "--class",
        "OrderingClient", "--exit-after", "60"});
    ASSERT_TRUE(client);
    plat::WindowHandle window = plat::kNoWindow;
    for (int i = 0; i < 500 && window == plat::kNoWindow; ++i) {
        window = plat::FindWindow(L"OrderingClient", L"");
        if (window == plat::kNoWindow)
            client->Wait(20);
    }
    ASSERT_NE(window, plat::kNoWindow);
    plat::PipeStatus status = plat::PipeStatus::Failed;
    auto squatter = plat::PipeServer::Create("launcher_" + std::to_string(window), &status);
    ASSERT_TRUE(squatter) << plat::PipeStatusText(status);
    const testenv::LauncherRun run = Run({"/download", std::to_string(window)});
    client->Kill();
    client->Wait(5000);
    const std::string pipe = "Init pipe: \\\\.\\pipe\\launcher_" + std::to_string(window);
    EXPECT_TRUE(testenv::Logged(run, pipe + " .. fail")) << run.log;
}

}  // namespace
