// The main dialog's private messages, timers and senders, posted to a headless dialog of a real
// logic object.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml2.h>

#include "common/buffer.h"
#include "common/log.h"
#include "launcher/config/language_lso.h"
#include "launcher/config/language_table.h"
#include "launcher/core/dialog_senders.h"
#include "launcher/core/logic/logic.h"
#include "launcher/core/logic/logic_parts.h"
#include "launcher/core/private_messages.h"
#include "launcher/net/request_httx.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "tests/support/other_user.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "window_system/message.h"
#include "window_system/timer.h"
#include "window_system/window.h"

// Reaches the logic object's state the way its own subsystems will.
class CLogicTestAccess {
public:
    explicit CLogicTestAccess(CLogic& logic) : logic_(logic) {}
    plat::WindowHandle OpenDialog() {
        logic_.CreateDialogStandIn();
        return logic_.dialog_;
    }
    void CloseDialog() { logic_.DestroyDialogStandIn(); }
    bool OnTimer(uint32_t id) { return logic_.OnTimer(id); }
    void SetFullName(const std::wstring& name) { logic_.fullName_ = name; }
    void SetRunMode(RunMode mode) { logic_.runMode_ = mode; }
    void SetGuest(bool guest) { logic_.guest_ = guest; }
    void SetRunByClient(bool byClient) { logic_.runByClient_ = byClient; }
    void SetSilentDownload(bool active) { logic_.silentDownloadActive_ = active; }
    // Leaves an active silent download the way the watcher does once the game has closed.
    void LeaveSilentDownload() {
        logic_.silentDownloadActive_ = true;
        logic_.clientEndedDuringSilentDownload_ = true;
        logic_.SetSilentDownload(false);
    }
    void SetClientRunning(bool running) { logic_.clientRunning_ = running; }
    void SetNewLauncherUnpacked(bool unpacked) { logic_.newLauncherUnpacked_ = unpacked; }
    void SetExtraShortcutsToUpdate(bool update) { logic_.extraShortcutsToUpdate_ = update; }
    void SetAssistant(uint32_t pid, uint32_t command) { logic_.SetAssistantProcess(pid, command); }
    // An assistant recorded with another start time than the process that now has its id.
    void SetEndedAssistant(uint32_t pid) {
        logic_.assistant_->Set(pid, plat::ProcessStartTime(static_cast<int>(pid)) + 1);
    }
    bool ClientRunning() const { return logic_.clientRunning_; }
    int AssistantProgress() const { return logic_.assistantProgress_; }
    bool HasCheckResult() const { return logic_.parts_->checkResult != 0; }
    // A downloader that posts its finished requests to `dialog`, without a transport.
    CDownloader& GiveDownloader(plat::WindowHandle dialog) {
        logic_.parts_->downloader = std::make_unique<CDownloader>();
        logic_.parts_->downloader->SetLogicWindow(dialog);
        return *logic_.parts_->downloader;
    }
    const std::wstring& LicenseText() const { return logic_.licenseText_; }

private:
    CLogic& logic_;
};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

class RecordingLog : public CLogImplW {
public:
    bool WriteLine(const std::wstring& text, bool) override {
        lines.push_back(plat::ToUtf8(text));
        return true;
    }
    bool WriteNewLines(int) override { return true; }
    std::vector<std::string> lines;
};

// Language string n reads "S<n>"; the two that take the full name keep their "%s".
void InstallNumberedLanguage() {
    std::vector<std::string> entries(130);
    for (size_t id = 1; id < entries.size(); ++id)
        entries[id] = "S" + std::to_string(id);
    entries[23] = "S23 %s";
    entries[110] = "S110 %s";
    const std::vector<uint8_t> bytes = EncodeLso(entries);
    auto language = std::make_unique<CLauncherLang>(
        std::make_unique<CSimpleMemReadStream>(bytes.data(), int32_t(bytes.size())), "English",
        "en", "", 1);
    ASSERT_TRUE(language->Load());
    CLauncherLangTable* table = CreateLanguageTable();
    ASSERT_TRUE(table->Append(std::move(language)));
    ASSERT_TRUE(table->SetCurrent(0));
}

// Owned payloads that tell when they are freed.
struct TrackedRequest : NetEx::CRequestHttx {
    explicit TrackedRequest(bool* freed) : freed_(freed) {}
    ~TrackedRequest() override { *freed_ = true; }
    bool* freed_;
};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::vector<std::string> Boxes(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind("MessageBox: ", 0) == 0)
            found.push_back(line);
    }
    return found;
}

// The box line as the log holds it: a line break of the text is shown as its code, so that the
// text cannot write lines of its own.
std::vector<std::string> BoxOf(const char* text) {
    if (!text)
        return {};
    std::string shown;
    for (const char* c = text; *c; ++c)
        shown += *c == '\n' ? std::string("\\x0A") : std::string(1, *c);
    return {"MessageBox: " + shown};
}

// Each expected line appears, in this order.
void ExpectLinesInOrder(const std::vector<std::string>& lines,
                        const std::vector<std::string>& expected, const std::string& what) {
    auto from = lines.begin();
    for (const std::string& line : expected) {
        from = std::find(from, lines.end(), line);
        ASSERT_NE(from, lines.end()) << what << ": missing or out of order: " << line;
    }
}

// A logic object of its own for one case of a table, logging into `log`.
struct CaseLogic {
    CaseLogic() {
        logic.SetLog(&log);
        access.SetFullName(L"Full Name");
    }
    RecordingLog log;
    CLogic logic;
    CLogicTestAccess access{logic};
};

class LogicDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        InstallNumberedLanguage();
        logic_.SetLog(&log_);
        access_.SetFullName(L"Full Name");
        dialog_ = access_.OpenDialog();
        ASSERT_NE(dialog_, plat::kNoWindow);
    }
    void TearDown() override {
        access_.CloseDialog();
        Pump();  // takes the quit message an exit left behind
        DestroyLanguageTable();
    }
    // Delivers everything queued for this thread.
    void Pump() {
        plat::Message message;
        while (plat::PeekMessage(message, true)) {
            if (message.message != plat::WM_QUIT)
                plat::DispatchMessage(message);
        }
    }
    void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        ASSERT_TRUE(plat::PostMessage(dialog_, message, wParam, lParam));
        Pump();
    }
    bool Logged(const std::string& text) const { return Has(log_.lines, text); }

    RecordingLog log_;
    CLogic logic_;
    CLogicTestAccess access_{logic_};
    plat::WindowHandle dialog_ = plat::kNoWindow;
};

TEST_F(LogicDispatch, AssistantWorkResults) {
    struct Case {
        uint32_t pending;
        uintptr_t command;
        intptr_t result;
        std::vector<std::string> lines;
        const char* box;
        bool closes;
    } cases[] = {
        // The install goes on locally: here without a folder, which it cannot create.
        {1, 1, 0, {"::eLauncherCmd_Install .. OK"}, "S93", true},
        {1, 1, 6, {"::eLauncherCmd_Install .. error: Unknown"}, "S110 Full Name", true},
        {1, 1, 1, {"::eLauncherCmd_Install .. error: CntCreateDir"}, "S109", true},
        // A result for another command than the pending one fails the pending one's flow.
        {3,
         1,
         0,
         {"::eLauncherCmd_Install .. OK", "Uninstall result: S100", "PostQuitMessage(0)"},
         nullptr,
         true},
        {1, 4, 0, {"::eLauncherCmd_GetRights .. OK"}, "S109", true},
        // After the runtime update the work starts (here: the long-name run's first step, which
        // has no request to carry out).
        {2, 2, 0, {"::eLauncherCmd_InstallKB .. OK", "Process SetLongName Started"}, "S109", true},
        {2, 2, 15, {"::eLauncherCmd_InstallKB .. error: Unknown"}, "S117", true},
        {3, 3, 0, {"Uninstall result: S101", "PostQuitMessage(0)"}, nullptr, true},
        {3, 3, 14, {"::eLauncherCmd_Uninstall .. error: CntKillProcess"}, "S109", true},
        {3,
         3,
         8,
         {"::eLauncherCmd_Uninstall .. error: CntDelInstDirFromReg", "Uninstall result: S100",
          "PostQuitMessage(0)"},
         nullptr,
         true},
        // Rights granted: the work starts again (here: the long-name run's first step).
        {4, 4, 0, {"::eLauncherCmd_GetRights .. OK", "Process SetLongName Started"}, "S109", true},
        {4, 4, 4, {"::eLauncherCmd_GetRights .. error: CntSetRights"}, "S70", true},
        {5, 5, 0, {"Update desktop shortcuts", "processStartDownload();"}, nullptr, false},
        {5,
         5,
         2,
         {"::eLauncherCmd_IconUpdate .. error: ShortInstallationPath", "processStartDownload();"},
         nullptr,
         false},
        {7,
         7,
         14,
         {"::eLauncherCmd_KillProcess .. error: CntKillProcess", "PostQuitMessage(0)"},
         nullptr,
         true},
        {8,
         8,
         0,
         {"SetLongName: no rename request was made by this run", "PostQuitMessage(0)"},
         nullptr,
         true},
        {8, 8, 9, {"::eLauncherCmd_SetLongName .. error: CntFoundDir"}, "S109", true},
        {1, 9, 0, {"error: unknown eLauncherCmd"}, "S102", true},
        {1, 0, 0, {"error: unknown eLauncherCmd"}, "S102", true},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        one.access.SetRunMode(rmSetLongName);
        one.access.SetAssistant(0, c.pending);
        one.logic.OnUserMessage(eWindowsMessage_CorvaneWorkResult, c.command, c.result);
        const std::string what = "pending " + std::to_string(c.pending) + ", command " +
                                 std::to_string(c.command) + ", result " + std::to_string(c.result);
        ASSERT_FALSE(one.log.lines.empty()) << what;
        EXPECT_EQ(one.log.lines[0], "OnUserMessage: eWindowsMessage_CorvaneWorkResult") << what;
        ExpectLinesInOrder(one.log.lines, c.lines, what);
        EXPECT_EQ(Boxes(one.log.lines), BoxOf(c.box)) << what;
        EXPECT_EQ(one.logic.IsClosing(), c.closes) << what;
        if (c.command == 5 && c.result != 0) {
            EXPECT_FALSE(Has(one.log.lines, "Update desktop shortcuts")) << what;
        }
    }
}

TEST_F(LogicDispatch, AssistantProgressOnlyMovesTheBar) {
    struct Case {
        intptr_t percent;
        int shown;
    } cases[] = {{0, 0}, {42, 42}, {100, 100}, {250, 100}, {-5, 0}};
    access_.SetAssistant(0, 1);
    for (const Case& c : cases) {
        Post(eWindowsMessage_CorvaneWorkResult, 6, c.percent);
        EXPECT_EQ(access_.AssistantProgress(), c.shown) << c.percent;
    }
    // Neither an error box nor the pipe closing of a finished command.
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_FALSE(logic_.IsClosing());
}

TEST_F(LogicDispatch, AssistantInitResultsOfProcessesNotStartedAreRefused) {
    // The exchange with a started assistant is the install-flow tests' (a real second process).
    const uintptr_t running = static_cast<uintptr_t>(plat::OwnProcessId());
    const std::string notStarted = "Corvane answered for a process the launcher did not start";
    struct Case {
        uint32_t pending;
        uintptr_t process;
        intptr_t result;
        std::vector<std::string> lines;
        const char* box;
    } cases[] = {
        {1, running, 0, {notStarted}, "S102"},
        {8, running, 0, {notStarted}, "S102"},
        {1, 0, 0, {notStarted}, "S102"},
        // Failure: wParam is the system error of the pipe connection.
        {1, 5, 11, {"::eLauncherCmd_Init .. error: CntOpenPipe, GetLastError() = 5"}, "S102"},
        {1, 0, 12, {"::eLauncherCmd_Init .. error: CntReadPipe"}, "S102"},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        one.access.SetAssistant(0, c.pending);
        one.logic.OnUserMessage(eWindowsMessage_CorvaneInitResult, c.process, c.result);
        const std::string what =
            "pending " + std::to_string(c.pending) + ", result " + std::to_string(c.result);
        ASSERT_FALSE(one.log.lines.empty()) << what;
        EXPECT_EQ(one.log.lines[0], "OnUserMessage: eWindowsMessage_CorvaneInitResult") << what;
        ExpectLinesInOrder(one.log.lines, c.lines, what);
        EXPECT_EQ(Boxes(one.log.lines), BoxOf(c.box)) << what;
        EXPECT_FALSE(Has(one.log.lines, "--- SendDataToAssistant ---")) << what;
    }
}

TEST_F(LogicDispatch, NotAdminShowsItsBox) {
    Post(eWindowsMessage_CorvaneNotAdmin, 0, 0);
    EXPECT_EQ(Boxes(log_.lines), BoxOf("S107"));
}

TEST_F(LogicDispatch, ExitRequestSequences) {
    struct Case {
        const char* name;
        bool silentDownload;
        bool runByClient;
        std::vector<uintptr_t> reasons;
        bool exits;
        bool balloon;
    } cases[] = {
        {"no silent download: the client's start ends the launcher",
         false,
         false,
         {0},
         true,
         false},
        {"no silent download: tray exit", false, false, {1}, true, false},
        {"client started, nothing else yet", true, false, {0}, false, false},
        {"tray exit before the client ran", true, false, {1}, false, false},
        {"client started, then tray exit", true, false, {0, 1}, true, false},
        {"tray exit, then client started", true, false, {1, 0}, true, false},
        {"download finished, client not running", true, false, {2}, false, false},
        {"client running, then download finished", true, false, {0, 2}, false, true},
        {"started by the client: tray exit", true, true, {1}, true, false},
        {"started by the client: download finished", true, true, {2}, false, true},
        {"started by the client: client start", true, true, {0}, true, false},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        one.access.SetSilentDownload(c.silentDownload);
        one.access.SetRunByClient(c.runByClient);
        for (uintptr_t reason : c.reasons)
            one.logic.OnUserMessage(eWindowsMessage_ExitRequest, reason, 0);
        EXPECT_EQ(one.logic.IsClosing(), c.exits) << c.name;
        EXPECT_EQ(Has(one.log.lines, "ShowTrayBalloon(true);"), c.balloon) << c.name;
        if (c.reasons.front() == 0) {
            EXPECT_EQ(one.log.lines.front(), "Exit .. runThread") << c.name;
        }
        if (c.reasons.front() == 1) {
            EXPECT_EQ(one.log.lines.front(), "Exit .. silentDownload") << c.name;
        }
        if (c.reasons.front() == 2) {
            EXPECT_EQ(one.log.lines.front(), "Exit .. silentDownload_finish") << c.name;
        }
    }
}

TEST_F(LogicDispatch, ClientStartFailure) {
    // During a silent download the launcher only leaves it.
    access_.SetSilentDownload(true);
    Post(eWindowsMessage_ClientStartFailed, 0, 0);
    EXPECT_TRUE(Boxes(log_.lines).empty());
    EXPECT_TRUE(Logged("SetSilentDownload(false);"));
    EXPECT_TRUE(Logged("  .. run client error, setUnpack()"));
    EXPECT_FALSE(logic_.IsClosing());
    // Otherwise the user learns it, with the game's name.
    Post(eWindowsMessage_ClientStartFailed, 0, 0);
    EXPECT_EQ(Boxes(log_.lines), BoxOf("S23 Full Name"));
}

TEST_F(LogicDispatch, UnpackResults) {
    struct Case {
        intptr_t result;
        bool newLauncher;
        bool runByClient;
        std::vector<std::string> lines;
        const char* box;
        const char* absent;
    } cases[] = {
        {0,
         false,
         false,
         {"Finish unpack thread .. OK", "processAfterDownload();"},
         nullptr,
         "Create process Launcher.tmp.exe from launcher_tests"},
        // The new launcher is started in this one's place; this test has none to start (S94).
        {0,
         true,
         false,
         {"Finish unpack thread .. OK", "OnBtnClicked(12398)",
          "Create process Launcher.tmp.exe from launcher_tests"},
         "S94",
         "processAfterDownload();"},
        // Hidden for the client: a new launcher waits for the next start.
        {0, true, true, {"Finish unpack thread .. OK"}, nullptr, "OnBtnClicked(12398)"},
        {1,
         false,
         false,
         {"Finish unpack thread .. Fail", "Unpack path: "},
         "S19",
         "Unpacker error text: not available"},
        // A file that cannot be written: the file error box (heading 20, line 39).
        {2,
         false,
         false,
         {"Finish unpack thread .. Fail", "Unpack path: "},
         "S20\nS39",
         "Unpacker error text: not available"},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        one.access.SetNewLauncherUnpacked(c.newLauncher);
        one.access.SetRunByClient(c.runByClient);
        one.logic.OnUserMessage(eWindowsMessage_UnpackResult, 0, c.result);
        const std::string what = "result " + std::to_string(c.result) + ", new launcher " +
                                 std::to_string(c.newLauncher);
        ExpectLinesInOrder(one.log.lines, c.lines, what);
        EXPECT_EQ(Boxes(one.log.lines), BoxOf(c.box)) << what;
        if (c.absent) {
            EXPECT_FALSE(Has(one.log.lines, c.absent)) << what;
        }
    }
}

TEST_F(LogicDispatch, CheckResults) {
    struct Case {
        intptr_t result;
        bool withDocument;
        bool guest;
        bool extraShortcuts;
        std::vector<std::string> lines;
        const char* box;
        bool keepsDocument;
    } cases[] = {
        {0,
         true,
         false,
         false,
         {"Finish check thread .. OK", "processStartDownload();"},
         nullptr,
         true},
        {0, false, false, false, {"Finish check thread .. OK"}, "S21", false},
        // A new launcher is needed first: its download starts (here without an install folder).
        {1,
         true,
         false,
         false,
         {"Finish check thread .. OK, only launcher update", "processStartDownload();"},
         nullptr,
         true},
        {2,
         false,
         false,
         false,
         {"Server info ready", "OnServerInfoReady: no check runs"},
         nullptr,
         false},
        {3, true, false, false, {"Finish check thread .. Fail"}, "S21", false},
        // Shortcuts of extra packages: through the assistant, or directly for a guest.
        // (This program carries no assistant to start.)
        {0, true, false, true, {"Unpacking Corvane to temp .. ", "Fail"}, "S106", true},
        {0,
         true,
         true,
         true,
         {"Update desktop shortcuts", "processStartDownload();"},
         nullptr,
         true},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        one.access.SetGuest(c.guest);
        one.access.SetExtraShortcutsToUpdate(c.extraShortcuts);
        // The checker names its result document by a token; 0 means none.
        const uintptr_t token = c.withDocument ? 7 : 0;
        one.logic.OnUserMessage(eWindowsMessage_CheckResult, token, c.result);
        const std::string what =
            "result " + std::to_string(c.result) + ", document " + std::to_string(c.withDocument);
        ExpectLinesInOrder(one.log.lines, c.lines, what);
        EXPECT_EQ(Boxes(one.log.lines), BoxOf(c.box)) << what;
        EXPECT_EQ(one.access.HasCheckResult(), c.keepsDocument) << what;
        if (c.extraShortcuts && !c.guest) {
            EXPECT_FALSE(Has(one.log.lines, "processStartDownload();")) << what;
        }
    }
}

TEST_F(LogicDispatch, MessagesAfterCloseAreIgnored) {
    logic_.Exit();
    log_.lines.clear();
    Post(eWindowsMessage_CheckResult, 7, 0);
    for (uint32_t message : {eWindowsMessage_CorvaneWorkResult, eWindowsMessage_UnpackResult,
                             eWindowsMessage_ExitRequest, eWindowsMessage_CorvaneNotAdmin}) {
        Post(message, 1, 0);
    }
    EXPECT_FALSE(access_.HasCheckResult());
    EXPECT_TRUE(log_.lines.empty()) << log_.lines.front();
}

TEST_F(LogicDispatch, MessagesStillQueuedWhenTheDialogGoesAreNotHandled) {
    ASSERT_TRUE(plat::PostMessage(dialog_, eWindowsMessage_CheckResult, 7, 3));
    access_.CloseDialog();
    EXPECT_FALSE(Logged("Finish check thread .. Fail"));
}

// A finished request is the downloader's until it takes it back; any other pointer in 0xA9B is
// never freed (the object would belong to someone else).
TEST_F(LogicDispatch, FinishedRequestsAreFreedOnlyWhenTheDownloaderPostedThem) {
    struct Case {
        const char* name;
        bool downloader;
        bool postedByIt;
        bool closing;
        bool freedWhenHandled;
    } cases[] = {
        {"no downloader: a stray pointer", false, false, false, false},
        {"no downloader, closing: a stray pointer", false, false, true, false},
        {"a request the downloader did not post", true, false, false, false},
        {"a request the downloader did not post, closing", true, false, true, false},
        {"the downloader's own request", true, true, false, true},
        // Released with the downloader instead.
        {"the downloader's own request, closing", true, true, true, false},
    };
    for (const Case& c : cases) {
        auto one = std::make_unique<CaseLogic>();
        const plat::WindowHandle dialog = one->access.OpenDialog();
        ASSERT_NE(dialog, plat::kNoWindow) << c.name;
        bool freed = false;
        auto* request = new TrackedRequest(&freed);
        if (c.postedByIt) {
            one->access.GiveDownloader(dialog).OnRequestComplete(request);
        } else {
            if (c.downloader)
                one->access.GiveDownloader(dialog);
            ASSERT_TRUE(plat::PostMessage(dialog, eWindowsMessage_DownloadDone, 0,
                                          reinterpret_cast<intptr_t>(request)))
                << c.name;
        }
        if (c.closing)
            one->logic.Exit();
        Pump();
        EXPECT_EQ(freed, c.freedWhenHandled) << c.name;
        one.reset();
        EXPECT_EQ(freed, c.postedByIt) << c.name;
        if (!freed)
            delete request;
    }
}

TEST_F(LogicDispatch, RetryTimersAreKilledFirstAndOthersLeftToTheDialog) {
    struct Case {
        uint32_t id;
        const char* line;
    } cases[] = {
        {2222, "Next data-update URL: the network is not started"},
        {2223, "Retry license download: the network is not started"},
        {2224, "Retry update manifest download: the network is not started"},
        {2225, "Retry file download: the network is not started"},
        {2226, nullptr},
        {2221, nullptr},
    };
    for (const Case& c : cases) {
        log_.lines.clear();
        ASSERT_TRUE(plat::SetTimer(dialog_, c.id, 60000));
        const bool handled = access_.OnTimer(c.id);
        EXPECT_EQ(handled, c.line != nullptr) << c.id;
        // A handled timer is gone (it fires once); another stays with the dialog.
        EXPECT_EQ(plat::KillTimer(dialog_, c.id), c.line == nullptr) << c.id;
        EXPECT_EQ(log_.lines,
                  c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{})
            << c.id;
    }
}

TEST_F(LogicDispatch, TrayAndSilentDownloadMessages) {
    struct Case {
        uint32_t message;
        intptr_t lParam;
        const char* line;
        bool closes;
    } cases[] = {
        {eWindowsMessage_IconTrayCallbackMessage, 0x404,
         "eWindowsMessage_IconTrayCallbackMessage: WM_BALLOONCLICK or WM_BALLOONCLOSE - exit",
         true},
        {eWindowsMessage_IconTrayCallbackMessage, 0x405, "ShowTrayBalloon(false);", true},
        // Nobody asked on the pipe: the answer cannot go out, and nothing else happens.
        {eWindowsMessage_SilentDownloadQuery, 0, "AnswerSilentDownload()", false},
        {eWindowsMessage_AddPackageTask, 0, "Add package task 7 ignored: no client pipe", false},
        {eWindowsMessage_UninstallResult, 3, "Uninstall result: S100", true},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        one.logic.OnUserMessage(c.message, c.message == eWindowsMessage_AddPackageTask ? 7 : 0,
                                c.lParam);
        EXPECT_TRUE(Has(one.log.lines, c.line)) << std::hex << c.message << " " << c.lParam;
        EXPECT_EQ(one.logic.IsClosing(), c.closes) << std::hex << c.message << " " << c.lParam;
    }
    // A balloon end the icon reported just before the silent download was left does not cut short
    // the update that is being applied now.
    {
        CaseLogic one;
        one.access.LeaveSilentDownload();
        ASSERT_TRUE(Has(one.log.lines, "  .. setUnpack()"));
        one.logic.OnUserMessage(eWindowsMessage_IconTrayCallbackMessage, 0, 0x404);
        EXPECT_FALSE(one.logic.IsClosing());
    }
    // A left click shows the hidden window and hides it again.
    Post(eWindowsMessage_IconTrayCallbackMessage, 0, 0x201);
    EXPECT_TRUE(plat::IsWindowVisible(dialog_));
    Post(eWindowsMessage_IconTrayCallbackMessage, 0, 0x201);
    EXPECT_FALSE(plat::IsWindowVisible(dialog_));
}

TEST_F(LogicDispatch, LicenseNotification) {
    struct Case {
        const char* document;
        bool taken;
        const wchar_t* text;
    } cases[] = {
        {"<LICENSE>Terms of use</LICENSE>", true, L"Terms of use"},
        {"<LICENSE>One&lt;br/&gt;two&amp;nbsp;words</LICENSE>", true, L"One\ntwo words"},
        // No text is no license: the request failed.
        {"<LICENSE/>", false, L""},
        {"<OTHER>Terms</OTHER>", false, L""},
        {"<LICENSE>unclosed", false, L""},
    };
    for (const Case& c : cases) {
        CaseLogic one;
        CBuffer data;
        data.Append(c.document, uint32_t(std::strlen(c.document)));
        EXPECT_EQ(one.logic.fireLicenseReceived(data), c.taken) << c.document;
        ASSERT_FALSE(one.log.lines.empty());
        EXPECT_EQ(one.log.lines[0], "License received");
        EXPECT_EQ(one.access.LicenseText(), c.text) << c.document;
        // A readable license lets the cycle go on to the manifest.
        EXPECT_EQ(Has(one.log.lines, "License Ready"), c.taken) << c.document;
    }
}

// Runs the window helper program (another process of ours unless it is told another uid).
int RunPeer(std::vector<std::string> args) {
    args.insert(args.begin(), testenv::BuiltProgram("window_peer").string());
    std::optional<plat::ProcessHandle> peer = plat::SpawnProcess(args);
    if (!peer)
        return -1;
    if (!peer->Wait(20000)) {
        peer->Kill();
        return -1;
    }
    return peer->ExitCode().value_or(-1);
}

class LogicDialogSenders : public LogicDispatch {
protected:
    void SetUp() override {
        folder_ = temp_.path() / "runtime";
        fs::create_directory(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
        plat::SetRuntimeFolder(folder_);
        LogicDispatch::SetUp();
    }
    void TearDown() override {
        LogicDispatch::TearDown();
        plat::SetRuntimeFolder({});
    }
    // Delivers messages until `done` holds or five seconds have passed.
    template <typename Done>
    bool PumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        plat::Message message;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (plat::GetMessageTimeout(message, 20))
                plat::DispatchMessage(message);
        }
        return done();
    }
    bool RefusalLogged(uint32_t message) const {
        char head[48];
        std::snprintf(head, sizeof(head), "Refused window message 0x%X ", message);
        return std::any_of(log_.lines.begin(), log_.lines.end(),
                           [&](const std::string& line) { return line.rfind(head, 0) == 0; });
    }
    std::vector<std::string> PostArgs(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return {folder_.string(),        "post",
                std::to_string(dialog_), std::to_string(message),
                std::to_string(wParam),  std::to_string(lParam)};
    }

    // The window helper with these arguments, waiting for OpenGate before it becomes the poster,
    // so that its pid is known first (exec keeps the pid and the start time).
    std::optional<plat::ProcessHandle> StartGatedPoster(const std::vector<std::string>& peerArgs) {
        std::vector<std::string> args{
            "/bin/sh", "-c",
            "i=0; while [ ! -e \"$0\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; "
            "exec \"$@\"",
            Gate().string(), testenv::BuiltProgram("window_peer").string()};
        args.insert(args.end(), peerArgs.begin(), peerArgs.end());
        return plat::SpawnProcess(args);
    }
    void OpenGate() { testenv::WriteFileText(Gate(), ""); }
    fs::path Gate() const { return temp_.path() / "go"; }

    testenv::TempDir temp_;
    fs::path folder_;
};

TEST_F(LogicDialogSenders, AnotherProcessOfOursReachesOnlyWhatOtherProcessesMaySend) {
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        const char* handledLine;  // null: refused
    } cases[] = {
        // A pointer from another process would be read or freed here.
        {eWindowsMessage_DownloadDone, 0, 0x1234, nullptr},
        {eWindowsMessage_CheckResult, 0x1234, 0, nullptr},
        {eWindowsMessage_ExitRequest, 1, 0, nullptr},
        {eWindowsMessage_UnpackResult, 0, 1, nullptr},
        // No assistant was started.
        {eWindowsMessage_CorvaneWorkResult, 4, 0, nullptr},
        {eWindowsMessage_CorvaneNotAdmin, 0, 0, nullptr},
        // Other launchers and the client.
        {eWindowsMessage_SilentDownloadQuery, 0, 0, "AnswerSilentDownload()"},
        {eWindowsMessage_AddPackageTask, 9, 0, "Add package task 9 ignored: no client pipe"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunPeer(PostArgs(c.message, c.wParam, c.lParam)), 0) << std::hex << c.message;
        const bool settled = PumpUntil(
            [&] { return RefusalLogged(c.message) || (c.handledLine && Logged(c.handledLine)); });
        EXPECT_TRUE(settled) << std::hex << c.message;
        EXPECT_EQ(RefusalLogged(c.message), c.handledLine == nullptr) << std::hex << c.message;
        if (c.handledLine) {
            EXPECT_TRUE(Logged(c.handledLine)) << std::hex << c.message;
        }
    }
    EXPECT_FALSE(logic_.IsClosing());
    EXPECT_FALSE(access_.HasCheckResult());
}

// Refusals that come faster than the log takes them are counted, not all kept: the launcher's
// memory does not grow with a flood, and the log still accounts for every refused message.
TEST_F(LogicDialogSenders, AFloodOfRefusedMessagesIsCountedNotKept) {
    constexpr size_t kFlood = 3 * RefusedMessages::kMaxWaiting;
    // Nobody takes messages meanwhile.
    ASSERT_EQ(RunPeer({folder_.string(), "flood", std::to_string(dialog_),
                       std::to_string(eWindowsMessage_DownloadDone), std::to_string(kFlood)}),
              0);
    const std::string more = "Refused window messages: ";
    const auto accounted = [&] {
        size_t total = 0;
        for (const std::string& line : log_.lines) {
            if (line.rfind("Refused window message 0xA9B ", 0) == 0)
                ++total;
            else if (line.rfind(more, 0) == 0)
                total += std::stoul(line.substr(more.size()));
        }
        return total;
    };
    EXPECT_TRUE(PumpUntil([&] { return accounted() == kFlood; })) << accounted();
    EXPECT_TRUE(std::any_of(log_.lines.begin(), log_.lines.end(), [&](const std::string& line) {
        return line.rfind(more, 0) == 0 && line.ends_with(" more not logged");
    }));
    EXPECT_LT(log_.lines.size(), kFlood);
}

TEST_F(LogicDialogSenders, AnotherProcessOfOursNeitherClosesTheDialogNorFiresItsTimers) {
    struct Case {
        uint32_t message;
        uintptr_t wParam;
    } cases[] = {{plat::WM_CLOSE, 0}, {plat::WM_TIMER, kTimerRetryManifest}};
    for (const Case& c : cases) {
        ASSERT_EQ(RunPeer(PostArgs(c.message, c.wParam, 0)), 0) << std::hex << c.message;
        EXPECT_TRUE(PumpUntil([&] { return RefusalLogged(c.message); })) << std::hex << c.message;
    }
    EXPECT_TRUE(plat::IsWindow(dialog_));
    EXPECT_FALSE(Logged("Retry update manifest download: the network is not started"));
}

TEST_F(LogicDialogSenders, AssistantAnswersComeOnlyFromTheStartedAssistant) {
    std::optional<plat::ProcessHandle> assistant =
        StartGatedPoster(PostArgs(eWindowsMessage_CorvaneWorkResult, 6, 42));
    ASSERT_TRUE(assistant);
    access_.SetAssistant(static_cast<uint32_t>(assistant->Pid()), 1);
    OpenGate();
    // Its answer is read before it is reaped, as the launcher reads its own assistant's.
    EXPECT_TRUE(PumpUntil([&] { return access_.AssistantProgress() == 42; }));
    ASSERT_TRUE(assistant->Wait(20000));
    EXPECT_EQ(assistant->ExitCode(), 0);

    // Another process of the same user cannot answer in its name.
    ASSERT_EQ(RunPeer(PostArgs(eWindowsMessage_CorvaneWorkResult, 6, 77)), 0);
    EXPECT_TRUE(PumpUntil([&] { return RefusalLogged(eWindowsMessage_CorvaneWorkResult); }));
    EXPECT_EQ(access_.AssistantProgress(), 42);
}

TEST_F(LogicDialogSenders, ALaterProcessWithTheIdOfAnEndedAssistantCannotAnswer) {
    std::optional<plat::ProcessHandle> poster =
        StartGatedPoster(PostArgs(eWindowsMessage_CorvaneWorkResult, 6, 55));
    ASSERT_TRUE(poster);
    // The assistant that had this id started at another time: the poster merely inherited it.
    access_.SetEndedAssistant(static_cast<uint32_t>(poster->Pid()));
    OpenGate();
    EXPECT_TRUE(PumpUntil([&] { return RefusalLogged(eWindowsMessage_CorvaneWorkResult); }));
    EXPECT_EQ(access_.AssistantProgress(), 0);
    ASSERT_TRUE(poster->Wait(20000));
    EXPECT_EQ(poster->ExitCode(), 0);
}

TEST_F(LogicDialogSenders, AnotherUserReachesNothing) {
    if (!testenv::OtherUserProcess::Possible())
        GTEST_SKIP() << "needs root to start a process of another user";
    // A stop that got through would end this silent download.
    access_.SetSilentDownload(true);
    // Lets the other user reach the socket: for this test only; production keeps it 0700.
    for (const fs::path& path : {temp_.path(), folder_, folder_ / "windows"})
        fs::permissions(path, fs::perms::all);
    for (const auto& entry : fs::directory_iterator(folder_ / "windows"))
        fs::permissions(entry.path(), fs::perms::all);
    const std::string socket =
        (folder_ / "windows" / (std::to_string(plat::OwnProcessId()) + ".sock")).string();
    for (uint32_t message : {eWindowsMessage_SilentDownloadStop, eWindowsMessage_AddPackageTask,
                             eWindowsMessage_CorvaneWorkResult}) {
        ASSERT_EQ(
            RunPeer({folder_.string(), "--uid", std::to_string(testenv::kNobodyUid), "rawpost",
                     socket, std::to_string(dialog_), std::to_string(message), "6"}),
            0);
        EXPECT_TRUE(PumpUntil([&] { return RefusalLogged(message); })) << std::hex << message;
    }
    EXPECT_FALSE(Logged("SetSilentDownload(false);"));
    EXPECT_EQ(access_.AssistantProgress(), 0);
}

TEST(DialogSenders, EachMessageComesOnlyFromItsExpectedSender) {
    constexpr uint64_t kStarted = 4242;
    const DialogSenders senders{1000, 500, 700, kStarted};
    const DialogSenders noAssistant{1000, 500, 0, 0};
    struct Case {
        uint32_t message;
        uint32_t uid;
        uint32_t pid;
        bool accepted;
    } cases[] = {
        // The assistant we started answers as root or as us; nobody else may.
        {eWindowsMessage_CorvaneWorkResult, 0, 700, true},
        {eWindowsMessage_CorvaneInitResult, 1000, 700, true},
        {eWindowsMessage_CorvaneNotAdmin, 0, 700, true},
        {eWindowsMessage_CorvaneWorkResult, 0, 701, false},
        {eWindowsMessage_CorvaneWorkResult, 1000, 800, false},
        {eWindowsMessage_CorvaneWorkResult, 1001, 700, false},
        // Pointers and worker results: only this process.
        {eWindowsMessage_DownloadDone, 1000, 500, true},
        {eWindowsMessage_DownloadDone, 1000, 501, false},
        {eWindowsMessage_CheckResult, 0, 700, false},
        {eWindowsMessage_ExitRequest, 1000, 501, false},
        {eWindowsMessage_ClientStartFailed, 1000, 501, false},
        {eWindowsMessage_UnpackResult, 1000, 501, false},
        {eWindowsMessage_UninstallProgress, 1000, 501, false},
        {eWindowsMessage_DownloadData, 1000, 501, false},
        {eWindowsMessage_IconTrayCallbackMessage, 1000, 501, false},
        // Other launchers and the client: the same user.
        {eWindowsMessage_SilentDownloadStop, 1000, 900, true},
        {eWindowsMessage_SilentDownloadShow, 1000, 900, true},
        {eWindowsMessage_AddPackageTask, 1000, 900, true},
        {eWindowsMessage_SilentDownloadQuery, 0, 900, false},
        {eWindowsMessage_AddPackageTask, 0, 700, false},
        {plat::WM_COPYDATA, 1000, 900, true},
        {plat::WM_COPYDATA, 0, 700, false},
        // Window management and timers are no peer's business.
        {plat::WM_CLOSE, 0, 700, false},
        {plat::WM_CLOSE, 1000, 900, false},
        {plat::WM_TIMER, 1000, 900, false},
        {plat::WM_COMMAND, 1000, 900, false},
        {plat::WM_TIMER, 1000, 500, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AcceptDialogSender(c.message, c.uid, c.pid, kStarted, senders), c.accepted)
            << std::hex << c.message << std::dec << " uid " << c.uid << " pid " << c.pid;
    }
    for (uint32_t message : {eWindowsMessage_CorvaneInitResult, eWindowsMessage_CorvaneWorkResult,
                             eWindowsMessage_CorvaneNotAdmin}) {
        EXPECT_FALSE(AcceptDialogSender(message, 0, 0, 0, noAssistant)) << std::hex << message;
        EXPECT_FALSE(AcceptDialogSender(message, 1000, 0, 0, noAssistant)) << std::hex << message;
    }
}

TEST(DialogSenders, AssistantAnswersAreBoundToTheProcessNotJustItsId) {
    struct Case {
        const char* name;
        uint64_t recorded;  // when the started assistant began (0: unknown)
        uint64_t sender;    // when the sender began (0: no such process any more)
        bool accepted;
    } cases[] = {
        {"the assistant itself (running, or ended and not yet reaped)", 4242, 4242, true},
        {"a later process that was given its id", 4242, 9000, false},
        {"no process has the id any more", 4242, 0, false},
        {"start of the assistant unknown", 0, 9000, false},
    };
    for (const Case& c : cases) {
        const DialogSenders senders{1000, 500, 700, c.recorded};
        EXPECT_EQ(AcceptDialogSender(eWindowsMessage_CorvaneWorkResult, 0, 700, c.sender, senders),
                  c.accepted)
            << c.name;
    }
}

}  // namespace
