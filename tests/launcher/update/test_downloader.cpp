// The downloader against the project's test server, with a real transport and the two posted
// messages served by a window on the test thread, as the logic object serves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/buffer.h"
#include "common/log.h"
#include "launcher/core/private_messages.h"
#include "launcher/net/httx_transport.h"
#include "launcher/update/downloader.h"
#include "launcher/update/downloader_notify.h"
#include "launcher/update/error_answer_guard.h"
#include "launcher/update/range_guard.h"
#include "platform/http_engine.h"
#include "platform/registry.h"
#include "tests/support/gzip_zeros.h"
#include "tests/support/random_bytes.h"
#include "tests/support/raw_server.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "window_system/message.h"

namespace {

[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

using Clock = std::chrono::steady_clock;

std::string Text(const CBuffer& buffer) {
    std::string out;
    buffer.ToString(out);
    return out;
}

// One call of the notification interface.
struct Event {
    explicit Event(int slot_, std::string data_ = {}, bool flag_ = false, int64_t a_ = 0,
                   int64_t b_ = 0, std::string text_ = {})
        : slot(slot_), data(std::move(data_)), flag(flag_), a(a_), b(b_), text(std::move(text_)) {}
    int slot;
    std::string data;
    bool flag;
    int64_t a;
    int64_t b;
    std::string text;
};

class RecordingNotify : public IDownloaderNotify {
public:
    bool fireCudReceived(CBuffer& data) override { return Add(Event(1, Text(data))); }
    bool fireKbProgress(int64_t received, int64_t total) override {
        return Add(Event(2, {}, false, received, total));
    }
    bool fireKbReceived(CBuffer& data) override { return Add(Event(3, Text(data))); }
    bool fireLicenseReceived(CBuffer& data) override { return Add(Event(4, Text(data))); }
    bool fireUpdateXmlReceived(CBuffer& data) override { return Add(Event(5, Text(data))); }
    bool fireFilePartReceived(CBuffer& data, bool error) override {
        return Add(Event(6, Text(data), error));
    }
    bool fireLauncherReceived(CBuffer& data) override { return Add(Event(7, Text(data))); }
    bool fireDownloadProgress(uint32_t bytes, bool continuing) override {
        progressBytes += bytes;
        return Add(Event(8, {}, continuing, bytes));
    }
    bool fireEndRequest() override { return Add(Event(9)); }
    bool fireNetError(uint32_t kind, uint32_t error, uint32_t status,
                      const std::string& text) override {
        return Add(Event(10, {}, false, kind, error, text + "|" + std::to_string(status)));
    }

    // The download is over: its data arrived complete, or an error was reported.
    bool Finished() const {
        return std::any_of(events.begin(), events.end(), [](const Event& e) {
            return e.slot == 1 || e.slot == 3 || e.slot == 4 || e.slot == 5 || e.slot == 9 ||
                   e.slot == 10 || (e.slot == 6 && !e.flag);
        });
    }
    std::vector<Event> Without(int slot) const {
        std::vector<Event> out;
        std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                     [slot](const Event& e) { return e.slot != slot; });
        return out;
    }
    void Clear() {
        events.clear();
        progressBytes = 0;
    }

    std::vector<Event> events;
    uint64_t progressBytes = 0;

private:
    bool Add(Event event) {
        events.push_back(std::move(event));
        return true;
    }
};

// Counts the contexts the transport added and removed for the downloader (transport thread).
class CountingDownloader : public CDownloader {
public:
    ~CountingDownloader() override { Unregister(plat::kInfinite); }
    void OnContextAdded(uint32_t) override { ++added; }
    void OnContextRemoved(uint32_t) override { ++removed; }
    void OnRequestComplete(NetEx::CRequestHttx* request) override {
        CDownloader::OnRequestComplete(request);
        ++completed;
    }
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    // Completions posted to the owner.
    std::atomic<int> completed{0};
};

// "GET /path -> 200" style expectations on the server's request log.
bool LogMatches(const std::string& log, const std::string& pattern) {
    return std::regex_search(log, std::regex(pattern));
}

// The server logs a request after its answer went out: waits (at most 5 s) for a matching line
// and returns the log.
std::string LogWhenItShows(const testenv::TestServer& server, const std::string& pattern) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string log = server.RequestLog();
    while (!LogMatches(log, pattern) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = server.RequestLog();
    }
    return log;
}

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        part_ = testenv::RandomBytes(200000, 3);
        testenv::WriteFileText(root_ / "upd" / "part.bin", part_);
        testenv::WriteFileText(root_ / "upd" / "cud.xml", "<cud>first</cud>");
        testenv::WriteFileText(root_ / "upd" / "cud2.xml", "<cud>second</cud>");
        testenv::WriteFileText(root_ / "upd" / "license.txt", "license text");
        testenv::WriteFileText(root_ / "upd" / "update.xml", "<update/>");
        testenv::WriteFileText(root_ / "upd" / "kb.bin", testenv::RandomBytes(300000, 4));
        testenv::WriteFileText(root_ / "upd" / "maint.xml", "<html>down for a while</html>");
        server_ = std::make_unique<testenv::TestServer>(root_.path());
        ASSERT_TRUE(server_->Started());
        OpenTransport({});
        plat::WindowOptions options;
        options.topLevel = false;
        window_ = plat::CreateWindow(options, [this](plat::WindowHandle window, uint32_t message,
                                                     uintptr_t wParam, intptr_t lParam) {
            if (message == eWindowsMessage_DownloadData) {
                downloader_.HandleProgress();
                return intptr_t{0};
            }
            if (message == eWindowsMessage_DownloadDone) {
                downloader_.HandleRequestComplete(reinterpret_cast<NetEx::CRequestHttx*>(lParam));
                return intptr_t{0};
            }
            return plat::DefWindowProc(window, message, wParam, lParam);
        });
        ASSERT_NE(window_, plat::kNoWindow);
        downloader_.SetName("CLogic thread");
        downloader_.SetNotify(&notify_);
        downloader_.SetLogicWindow(window_);
    }

    void TearDown() override {
        EXPECT_TRUE(downloader_.Shutdown(5000));
        CloseTransport();
        plat::DestroyWindow(window_);
    }

    void OpenTransport(const NetEx::COpenSettings& settings) {
        transport_ = std::make_unique<NetEx::CNetTransport>();
        ASSERT_TRUE(transport_->Start(5000));
        ASSERT_TRUE(transport_->Open(settings));
        downloader_.SetTransport(transport_.get());
    }

    void CloseTransport() {
        transport_->Quit();
        EXPECT_TRUE(transport_->Stop(5000));
    }

    // Serves the window's messages until the condition holds (at most 20 s).
    bool PumpUntil(const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (Clock::now() >= deadline)
                return false;
            plat::Message message;
            if (plat::GetMessageTimeout(message, 50))
                plat::DispatchMessage(message);
        }
        return true;
    }

    bool RunToEnd() {
        return PumpUntil([this] { return notify_.Finished(); });
    }

    testenv::TempDir root_;
    std::string part_;
    std::unique_ptr<testenv::TestServer> server_;
    std::unique_ptr<NetEx::CNetTransport> transport_;
    RecordingNotify notify_;
    CountingDownloader downloader_;
    plat::WindowHandle window_ = plat::kNoWindow;
};

// Each kind sends its own request form and hands the answer to its own slot.
TEST_F(DownloaderTest, EachKindSendsItsRequestFormAndDeliversToItsSlot) {
    struct Case {
        const char* name;
        std::function<bool(CDownloader&)> start;
        int slot;
        std::string data;
        std::string logPattern;
    };
    const std::string base = server_->Url("");
    const Case cases[] = {
        {"server list from a full URL",
         [&](CDownloader& d) { return d.DownloadCUDFile(base + "/upd/cud.xml"); }, 1,
         "<cud>first</cud>", R"(GET /upd/cud\.xml -> 200)"},
        {"license with its language",
         [](CDownloader& d) { return d.DownloadLicense("/upd/license.txt"); }, 4, "license text",
         R"(GET /upd/license\.txt\?LANG=de -> 200)"},
        {"manifest with a time argument",
         [](CDownloader& d) { return d.DownloadUpdateXml("/upd/update.xml"); }, 5, "<update/>",
         R"(GET /upd/update\.xml\?\d{13} -> 200)"},
        {"file part from an offset, with the version tag",
         [&](CDownloader& d) { return d.DownloadUpdate("/upd/part.bin", 1000, 199000); }, 6,
         part_.substr(1000), R"(GET /upd/part\.bin\?v7 range=bytes=1000-200000 -> 206)"},
    };
    downloader_.SetLanguage("de");
    downloader_.SetVersionTag("v7");
    ASSERT_TRUE(downloader_.SetServerUrl(base));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(c.start(downloader_));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].slot, c.slot);
        EXPECT_FALSE(events[0].flag);
        EXPECT_TRUE(events[0].data == c.data);
        EXPECT_EQ(downloader_.GetCurrentKind(), 0u);
        const std::string log = LogWhenItShows(*server_, c.logPattern);
        EXPECT_TRUE(LogMatches(log, c.logPattern)) << log;
    }
}

// The downloader neither keeps nor sends cookies, and asks for compressed answers only with the
// license.
TEST_F(DownloaderTest, NoCookiesAndAcceptEncodingOnlyWithTheLicense) {
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    const std::function<bool(CDownloader&)> steps[] = {
        [](CDownloader& d) { return d.DownloadUpdateXml("/upd/update.xml?cookie=sid%3D42"); },
        [](CDownloader& d) { return d.DownloadUpdateXml("/upd/update.xml"); },
        [](CDownloader& d) { return d.DownloadUpdate("/upd/part.bin", 1000, 1000); },
        [](CDownloader& d) { return d.DownloadLicense("/upd/license.txt"); },
    };
    for (const auto& step : steps) {
        notify_.Clear();
        ASSERT_TRUE(step(downloader_));
        ASSERT_TRUE(RunToEnd());
    }
    const std::string log = LogWhenItShows(*server_, R"(GET /upd/license\.txt)");
    EXPECT_EQ(log.find(" cookie="), std::string::npos) << log;
    const std::regex encoded(R"(GET (\S+) .*accept-encoding=)");
    std::vector<std::string> asked;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), encoded);
         it != std::sregex_iterator(); ++it)
        asked.push_back((*it)[1]);
    ASSERT_EQ(asked.size(), 1u) << log;
    EXPECT_EQ(asked[0].rfind("/upd/license.txt", 0), 0u) << log;
}

// The launcher log names each download with its request as sent, and never a password.
TEST_F(DownloaderTest, LogLinesNameTheRequestsWithoutSecrets) {
    CLogImplW log;
    ASSERT_TRUE(log.Open((root_ / "launcher.log").string()));
    log.SetFlush(true);
    log.SetUtf8(true);
    downloader_.SetLog(&log);
    downloader_.SetVersionTag("v7");
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    struct Case {
        const char* name;
        std::function<bool(CDownloader&)> start;
        std::string line;  // a regular expression for one whole line
    };
    const std::string secretUrl =
        "http://user:secret@127.0.0.1:" + std::to_string(server_->Port()) + "/upd/kb.bin";
    const Case cases[] = {
        {"file part",
         [](CDownloader& d) { return d.DownloadUpdate("/upd/part.bin", 1000, 199000); },
         R"(CDownloader::DownloadUpdate: /upd/part\.bin\?v7 \(begin: 1000, length: 199000\))"},
        {"manifest", [](CDownloader& d) { return d.DownloadUpdateXml("/upd/update.xml"); },
         R"(CDownloader::DownloadUpdateXml: /upd/update\.xml\?\d{13})"},
        {"package", [&](CDownloader& d) { return d.DownloadKB(secretUrl); },
         R"(CDownloader::DownloadKB: http://127\.0\.0\.1:\d+/upd/kb\.bin)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(c.start(downloader_));
        ASSERT_TRUE(RunToEnd());
        const std::string text = testenv::ReadFileText(root_ / "launcher.log");
        EXPECT_TRUE(LogMatches(text, "(^|\n)" + c.line + "\r?\n")) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    }
    downloader_.SetLog(nullptr);
}

TEST_F(DownloaderTest, EveryManifestRequestHasAFreshQueryString) {
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    for (int i = 0; i < 3; ++i) {
        notify_.Clear();
        ASSERT_TRUE(downloader_.DownloadUpdateXml("/upd/update.xml"));
        ASSERT_TRUE(RunToEnd());
    }
    const std::string log = server_->RequestLog();
    const std::regex manifest(R"(GET (/upd/update\.xml\?\d+) -> 200)");
    std::vector<std::string> targets;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), manifest);
         it != std::sregex_iterator(); ++it)
        targets.push_back((*it)[1]);
    ASSERT_EQ(targets.size(), 3u) << log;
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(std::unique(targets.begin(), targets.end()), targets.end()) << log;
}

TEST_F(DownloaderTest, PackageSizeComesFromAHeadRequestThenTheBodyFromAGet) {
    const std::string kb = testenv::ReadFileText(root_ / "upd" / "kb.bin");
    ASSERT_TRUE(downloader_.DownloadKB(server_->Url("/upd/kb.bin")));
    ASSERT_TRUE(RunToEnd());
    const std::vector<Event>& events = notify_.events;
    ASSERT_GE(events.size(), 2u);
    // First the announced size, then progress up to it, then the whole package.
    EXPECT_EQ(events.front().slot, 2);
    EXPECT_EQ(events.front().a, 0);
    EXPECT_EQ(events.front().b, static_cast<int64_t>(kb.size()));
    EXPECT_EQ(events.back().slot, 3);
    EXPECT_TRUE(events.back().data == kb);
    for (const Event& e : events) {
        if (e.slot == 2) {
            EXPECT_LE(e.a, static_cast<int64_t>(kb.size()));
        }
    }
    EXPECT_TRUE(LogMatches(LogWhenItShows(*server_, R"(GET /upd/kb\.bin -> 200)"),
                           R"(HEAD /upd/kb\.bin -> 200\n(.|\n)*GET /upd/kb\.bin -> 200)"));
}

// A HEAD answer without Content-Length: the package is fetched with size -1 and its data is the
// complete package.
TEST_F(DownloaderTest, HeadWithoutLengthLeadsToAGetOfUnknownSize) {
    const std::string body = "package bytes without a length";
    std::atomic<int> heads{0};
    std::atomic<int> gets{0};
    testenv::RawServer raw([&](testenv::RawConnection& connection) {
        const std::string head = connection.ReadHead();
        if (head.rfind("HEAD ", 0) == 0) {
            ++heads;
            connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        } else if (head.rfind("GET ", 0) == 0) {
            ++gets;
            connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        }
    });
    ASSERT_TRUE(raw.Started());
    ASSERT_TRUE(downloader_.DownloadKB(raw.Url("/kb.bin")));
    ASSERT_TRUE(RunToEnd());
    const std::vector<Event>& events = notify_.events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().slot, 2);
    EXPECT_EQ(events.front().b, -1);
    EXPECT_EQ(events.back().slot, 3);
    EXPECT_EQ(events.back().data, body);
    EXPECT_EQ(downloader_.GetPackageSize(), -1);
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(gets, 1);
}

// Failures: slot 10 with kind, error, status and (for 502/503) the body; a broken file part
// first hands on what arrived.
TEST_F(DownloaderTest, FailuresAreReportedWithKindStatusAndData) {
    struct Case {
        const char* name;
        std::function<bool(CDownloader&)> start;
        bool partFirst;  // slot 6 with the error flag comes first
        std::string partData;
        uint32_t kind;
        bool errorCode;  // a transport error code is set
        std::string textAndStatus;
    };
    const std::string base = server_->Url("");
    const Case cases[] = {
        {"maintenance answer to the manifest",
         [](CDownloader& d) { return d.DownloadUpdateXml("/upd/maint.xml?status=503"); }, false, "",
         4, false, "<html>down for a while</html>|503"},
        {"missing license", [](CDownloader& d) { return d.DownloadLicense("/upd/none.txt"); },
         false, "", 3, false, "|404"},
        {"connection dropped inside a file part",
         [](CDownloader& d) { return d.DownloadUpdate("/upd/part.bin?close=50000", 0, 200000); },
         true, part_.substr(0, 50000), 5, true, "|206"},
        {"third redirect",
         [&](CDownloader& d) {
             return d.DownloadCUDFile(
                 base +
                 "/upd/cud.xml?redirect=%2Fupd%2Fcud.xml%3Fredirect%3D%252Fupd%"
                 "252Fcud.xml%253Fredirect%253D%25252Fupd%25252Fcud2.xml");
         },
         false, "", 1, false, "|302"},
    };
    ASSERT_TRUE(downloader_.SetServerUrl(base));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(c.start(downloader_));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_EQ(events.size(), c.partFirst ? 2u : 1u);
        if (c.partFirst) {
            EXPECT_EQ(events[0].slot, 6);
            EXPECT_TRUE(events[0].flag);
            EXPECT_TRUE(events[0].data == c.partData) << events[0].data.size();
            EXPECT_LE(notify_.progressBytes, c.partData.size());
        }
        const Event& error = events.back();
        EXPECT_EQ(error.slot, 10);
        EXPECT_EQ(error.a, c.kind);
        EXPECT_EQ(error.b != 0, c.errorCode) << error.b;
        EXPECT_EQ(error.text, c.textAndStatus);
        EXPECT_EQ(downloader_.GetCurrentKind(), 0u);
    }
}

// Up to two redirects are followed; a relative one stays on the server that sent it.
TEST_F(DownloaderTest, RedirectsAreFollowedOnTheRightServer) {
    testenv::TempDir otherRoot;
    testenv::WriteFileText(otherRoot / "upd" / "cud2.xml", "<cud>other</cud>");
    testenv::WriteFileText(otherRoot / "upd" / "cud.xml", "<cud>other first</cud>");
    testenv::TestServer other(otherRoot.path());
    ASSERT_TRUE(other.Started());
    struct Case {
        const char* name;
        std::string url;
        std::string data;
        std::string firstLog;  // must appear in the first server's new log lines
        bool firstServesCud2;  // the first server answers the final request
        std::string otherLog;  // must appear in the other server's log (empty: not checked)
    };
    const Case cases[] = {
        {"two absolute-path redirects",
         server_->Url("/upd/cud.xml?redirect=%2Fupd%2Fcud.xml%3Fredirect%3D%252Fupd%252Fcud2.xml"),
         "<cud>second</cud>", R"(GET /upd/cud\.xml\?redirect=%2Fupd%2Fcud2\.xml -> 302)", true, ""},
        {"a redirect relative to the current folder",
         server_->Url("/upd/cud.xml?redirect=cud2.xml"), "<cud>second</cud>",
         R"(GET /upd/cud\.xml\?redirect=cud2\.xml -> 302)", true, ""},
        {"to another server, then relative there",
         server_->Url("/upd/cud.xml?redirect=" +
                      other.Url("/upd/cud.xml%3Fredirect%3D%252Fupd%252Fcud2.xml")),
         "<cud>other</cud>", R"(GET /upd/cud\.xml\?redirect=http)", false,
         R"(GET /upd/cud2\.xml -> 200)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        const size_t seen = server_->RequestLog().size();
        ASSERT_TRUE(downloader_.DownloadCUDFile(c.url));
        ASSERT_TRUE(RunToEnd());
        ASSERT_EQ(notify_.events.size(), 1u);
        EXPECT_EQ(notify_.events[0].slot, 1) << notify_.events[0].text;
        EXPECT_EQ(notify_.events[0].data, c.data);
        const std::string fresh = LogWhenItShows(*server_, c.firstLog).substr(seen);
        EXPECT_TRUE(LogMatches(fresh, c.firstLog)) << fresh;
        EXPECT_EQ(LogMatches(fresh, R"(GET /upd/cud2\.xml -> 200)"), c.firstServesCud2) << fresh;
        if (!c.otherLog.empty()) {
            EXPECT_TRUE(LogMatches(LogWhenItShows(other, c.otherLog), c.otherLog));
        }
    }
}

// A server URL with a path: every form of Location lands on the file it names, never under the
// path twice, and the target is sent as the server wrote it.
TEST_F(DownloaderTest, RedirectsUnderAServerPathResolveAgainstTheWholeUrl) {
    testenv::WriteFileText(root_ / "base" / "upd" / "license.txt", "first license");
    testenv::WriteFileText(root_ / "base" / "upd" / "license2.txt", "second license");
    testenv::WriteFileText(root_ / "base" / "other" / "license3.txt", "third license");
    struct Case {
        const char* name;
        std::string path;
        std::string data;
        std::string target;  // the redirected request as the server logs it
    };
    const Case cases[] = {
        {"relative to the folder", "/upd/license.txt?redirect=license2.txt", "second license",
         R"(GET /base/upd/license2\.txt -> 200)"},
        {"absolute path", "/upd/license.txt?redirect=%2Fbase%2Fupd%2Flicense2.txt",
         "second license", R"(GET /base/upd/license2\.txt -> 200)"},
        {"up one folder", "/upd/license.txt?redirect=..%2Fother%2Flicense3.txt", "third license",
         R"(GET /base/other/license3\.txt -> 200)"},
        {"query kept in its order", "/upd/license.txt?redirect=license2.txt%3Fz%3D1%26a%3D2",
         "second license", R"(GET /base/upd/license2\.txt\?z=1&a=2 -> 200)"},
        {"query only", "/upd/license.txt?redirect=%3Fkeep%3D1", "first license",
         R"(GET /base/upd/license\.txt\?keep=1 -> 200)"},
    };
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("/base")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        const size_t seen = server_->RequestLog().size();
        ASSERT_TRUE(downloader_.DownloadLicense(c.path));
        ASSERT_TRUE(RunToEnd());
        ASSERT_EQ(notify_.events.size(), 1u);
        EXPECT_EQ(notify_.events[0].slot, 4) << notify_.events[0].text;
        EXPECT_EQ(notify_.events[0].data, c.data);
        const std::string fresh = LogWhenItShows(*server_, c.target).substr(seen);
        EXPECT_TRUE(LogMatches(fresh, c.target)) << fresh;
        EXPECT_EQ(fresh.find("/base/base"), std::string::npos) << fresh;
    }
}

// A ranged request must give exactly the bytes from the offset, whatever the server does.
TEST_F(DownloaderTest, FilePartsHoldOnlyTheBytesAskedFor) {
    const std::string tail = part_.substr(5000);
    // A server that answers 206 from the wrong place, or correctly.
    auto rangeServer = [this](uint32_t start) {
        return std::make_unique<testenv::RawServer>([this, start](testenv::RawConnection& c) {
            if (c.ReadHead().empty())
                return;
            const std::string body = part_.substr(start);
            c.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) +
                   "-" + std::to_string(part_.size() - 1) + "/" + std::to_string(part_.size()) +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        });
    };
    auto wrongStart = rangeServer(0);
    auto rightStart = rangeServer(5000);
    ASSERT_TRUE(wrongStart->Started() && rightStart->Started());
    struct Case {
        const char* name;
        std::string server;
        std::string path;
        bool error;
        std::string data;
        uint64_t progress;
    };
    const Case cases[] = {
        // Slow enough to be reported in several passes.
        {"whole file instead of the range", server_->Url(""), "/upd/part.bin?norange=1&rate=400000",
         false, tail, tail.size()},
        {"whole file, dropped before the offset", server_->Url(""),
         "/upd/part.bin?norange=1&close=3000", true, "", 0},
        {"whole file, dropped after the offset", server_->Url(""),
         "/upd/part.bin?norange=1&close=9000", true, part_.substr(5000, 4000), 4000},
        {"partial answer from the right place", rightStart->Url(""), "/part.bin", false, tail,
         tail.size()},
        {"partial answer from the wrong place", wrongStart->Url(""), "/part.bin", true, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(downloader_.SetServerUrl(c.server));
        ASSERT_TRUE(downloader_.DownloadUpdate(c.path, 5000, 195000));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].slot, 6);
        EXPECT_EQ(events[0].flag, c.error);
        EXPECT_TRUE(events[0].data == c.data) << events[0].data.size();
        // Progress counts only the bytes of the part (it may come in one final pass unreported).
        EXPECT_LE(notify_.progressBytes, c.progress);
        EXPECT_EQ(events.back().slot, c.error ? 10 : 6);
    }
}

// Heads as CDNs send them (dozens of header lines, a status line without reason phrase) are read
// for their range and length like any other.
TEST_F(DownloaderTest, CdnHeadsWithManyLinesOrNoReasonPhraseAreRead) {
    const uint32_t offset = 5000;
    const std::string tail = part_.substr(offset);
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += "X-Edge-" + std::to_string(i) + ": hit\r\n";
    auto rawServer = [this, &tail](std::string statusLine, std::string extra) {
        return std::make_unique<testenv::RawServer>(
            [this, &tail, statusLine, extra](testenv::RawConnection& c) {
                const std::string head = c.ReadHead();
                if (head.empty())
                    return;
                const bool isHead = head.rfind("HEAD ", 0) == 0;
                const std::string lines =
                    extra + "Content-Range: bytes 5000-" + std::to_string(part_.size() - 1) + "/" +
                    std::to_string(part_.size()) +
                    "\r\nContent-Length: " + std::to_string(tail.size()) + "\r\n\r\n";
                c.Send(statusLine + "\r\n" + lines + (isHead ? std::string() : tail));
            });
    };
    auto bare = rawServer("HTTP/1.1 206", "");
    auto bareAndLong = rawServer("HTTP/1.1 206", filler);
    ASSERT_TRUE(bare->Started() && bareAndLong->Started());
    struct Case {
        const char* name;
        std::string server;
        std::string path;
    };
    const Case cases[] = {
        {"40 header lines from the test server", server_->Url(""), "/upd/part.bin?headers=40"},
        {"status line without reason phrase", bare->Url(""), "/part.bin"},
        {"both", bareAndLong->Url(""), "/part.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(downloader_.SetServerUrl(c.server));
        ASSERT_TRUE(downloader_.DownloadUpdate(c.path, offset, 195000));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_EQ(events.size(), 1u) << events.back().text;
        EXPECT_EQ(events[0].slot, 6);
        EXPECT_FALSE(events[0].flag);
        EXPECT_TRUE(events[0].data == tail) << events[0].data.size();
    }
    // The package size of a HEAD answer with 40 header lines and no reason phrase.
    notify_.Clear();
    ASSERT_TRUE(downloader_.DownloadKB(bareAndLong->Url("/kb.bin")));
    ASSERT_TRUE(RunToEnd());
    ASSERT_FALSE(notify_.events.empty());
    EXPECT_EQ(notify_.events.front().slot, 2);
    EXPECT_EQ(notify_.events.front().b, static_cast<int64_t>(tail.size()));
}

// A hostile server cannot make a part hold more than the range asked for, nor pass off an answer
// holding none of it as a finished part.
TEST_F(DownloaderTest, FilePartAnswersBeyondTheRangeAreCutOrRefused) {
    const uint32_t offset = 1000;
    const uint32_t length = 5000;
    // The asked range is inclusive at both ends.
    const std::string asked = part_.substr(offset, length + 1);
    struct Case {
        const char* name;
        std::string answer;
        std::string data;
    };
    const std::string all = part_;
    const std::string fromOffset = part_.substr(offset);
    const Case cases[] = {
        {"whole file announced as 10 GB",
         "HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n" + all, asked},
        {"partial answer from the right place that goes on too long",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-6000/200000\r\n"
         "Content-Length: " +
             std::to_string(fromOffset.size()) + "\r\n\r\n" + fromOffset,
         asked},
        {"whole file shorter than the offset",
         "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + all.substr(0, 500), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::RawServer server([&c](testenv::RawConnection& connection) {
            if (!connection.ReadHead().empty())
                connection.Send(c.answer);
        });
        ASSERT_TRUE(server.Started());
        notify_.Clear();
        ASSERT_TRUE(downloader_.SetServerUrl(server.Url("")));
        ASSERT_TRUE(downloader_.DownloadUpdate("/part.bin", offset, length));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].slot, 6);
        EXPECT_TRUE(events[0].flag);
        EXPECT_TRUE(events[0].data == c.data) << events[0].data.size();
        EXPECT_LE(notify_.progressBytes, c.data.size());
        EXPECT_EQ(events[1].slot, 10);
        EXPECT_EQ(events[1].b, plat::kHttpErrorInvalidServerResponse);
    }
}

// With a part sink, a long part reaches the sink in bounded pieces as it arrives and only its last,
// shorter piece stays in the answer. Only the file's own bytes go there: a maintenance page's body
// does not, and a refused piece ends the request as received, without a network error.
TEST_F(DownloaderTest, APartSinkTakesThePartInBoundedPiecesAsItArrives) {
    const std::string big = testenv::RandomBytes(3 * kPartPieceBytes + 12345, 11);
    testenv::WriteFileText(root_ / "upd" / "big.bin", big);
    // A redirect whose own body is longer than a piece, to a partial answer from offset 1000.
    const std::string movedBody = testenv::RandomBytes(kPartPieceBytes + kPartPieceBytes / 2, 12);
    testenv::RawServer redirecting([&](testenv::RawConnection& connection) {
        for (std::string head = connection.ReadHead(); !head.empty();
             head = connection.ReadHead()) {
            if (head.rfind("GET /moved", 0) == 0) {
                connection.Send("HTTP/1.1 302 Found\r\nLocation: /big.bin\r\nContent-Length: " +
                                std::to_string(movedBody.size()) + "\r\n\r\n" + movedBody);
            } else {
                connection.Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-" +
                                std::to_string(big.size() - 1) + "/" + std::to_string(big.size()) +
                                "\r\nContent-Length: " + std::to_string(big.size() - 1000) +
                                "\r\n\r\n" + big.substr(1000));
            }
        }
    });
    ASSERT_TRUE(redirecting.Started());
    struct Case {
        const char* name;
        std::string server;
        std::string path;
        uint32_t offset;
        size_t acceptedPieces;  // the sink refuses the piece after these (SIZE_MAX: none)
        std::string part;       // what the sink and the answer hold together
        std::vector<int> slots;
    };
    const Case cases[] = {
        {"whole part", server_->Url(""), "/upd/big.bin", 0, SIZE_MAX, big, {6}},
        {"resumed part behind a redirect",
         redirecting.Url(""),
         "/moved",
         1000,
         SIZE_MAX,
         big.substr(1000),
         {6}},
        {"second piece refused", server_->Url(""), "/upd/big.bin", 0, 1, "", {6}},
        {"maintenance page", server_->Url(""), "/upd/big.bin?status=503", 0, SIZE_MAX, "", {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        std::mutex lock;
        std::vector<std::string> pieces;
        PartSink sink = [&](CBuffer& piece) {
            std::lock_guard<std::mutex> hold(lock);
            if (pieces.size() >= c.acceptedPieces)
                return false;
            pieces.push_back(Text(piece));
            return true;
        };
        ASSERT_TRUE(downloader_.SetServerUrl(c.server));
        ASSERT_TRUE(downloader_.DownloadUpdate(c.path, c.offset,
                                               static_cast<uint32_t>(big.size() - c.offset), sink));
        ASSERT_TRUE(RunToEnd());
        std::vector<int> slots;
        for (const Event& e : notify_.Without(8))
            slots.push_back(e.slot);
        EXPECT_EQ(slots, c.slots) << notify_.events.back().b << " " << notify_.events.back().text;
        std::lock_guard<std::mutex> hold(lock);
        std::string joined;
        for (const std::string& piece : pieces) {
            EXPECT_GE(piece.size(), kPartPieceBytes);
            EXPECT_LT(piece.size(), 2 * kPartPieceBytes);
            joined += piece;
        }
        if (c.acceptedPieces != SIZE_MAX) {
            EXPECT_EQ(pieces.size(), c.acceptedPieces);
            EXPECT_FALSE(notify_.events.back().flag) << "a refusal is no network failure";
        } else if (c.slots.back() == 6) {
            const std::string& last = notify_.events.back().data;
            EXPECT_LT(last.size(), kPartPieceBytes);
            EXPECT_TRUE(joined + last == c.part) << joined.size() << " + " << last.size();
        } else {
            EXPECT_TRUE(pieces.empty()) << "an error answer's body reached the part";
        }
    }
}

// An answer held in memory never outgrows its ceiling, decoded bytes counted: endless, announced
// as too long, or unfolding from a small compressed body, it ends with kErrorAnswerTooLarge. An
// endless redirect page is cut and still redirects.
TEST_F(DownloaderTest, AnswersHeldInMemoryStopAtTheirCeiling) {
    testenv::WriteFileText(root_ / "upd" / "bomb.gz",
                           testenv::GzipOfZeros(4 * kMaxLicenseAnswerBytes));
    testenv::RawServer announced([](testenv::RawConnection& connection) {
        if (connection.ReadHead().empty())
            return;
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n<update>");
        while (!connection.Stopping() && connection.Send(std::string(4096, ' ')))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(announced.Started());
    struct Case {
        const char* name;
        std::function<bool(CDownloader&)> start;
        int slot;
        uint32_t kind;
        uint32_t error;
    };
    const std::string base = server_->Url("");
    const Case cases[] = {
        {"endless manifest",
         [&](CDownloader& d) {
             return d.SetServerUrl(base) && d.DownloadUpdateXml("/upd/update.xml?endless=1");
         },
         10, eDownloadKind_UpdateXml, kErrorAnswerTooLarge},
        {"manifest announced as 1 GiB",
         [&](CDownloader& d) {
             return d.SetServerUrl(announced.Url("")) && d.DownloadUpdateXml("/update.xml");
         },
         10, eDownloadKind_UpdateXml, kErrorAnswerTooLarge},
        {"license unfolding from gzip",
         [&](CDownloader& d) {
             return d.SetServerUrl(base) && d.DownloadLicense("/upd/bomb.gz?encoded=gzip");
         },
         10, eDownloadKind_License, kErrorAnswerTooLarge},
        {"endless server list",
         [&](CDownloader& d) { return d.DownloadCUDFile(base + "/upd/cud.xml?endless=1"); }, 10,
         eDownloadKind_Cud, kErrorAnswerTooLarge},
        {"endless redirect page",
         [&](CDownloader& d) {
             return d.DownloadCUDFile(base + "/upd/cud.xml?endless=1&redirect=cud2.xml");
         },
         1, eDownloadKind_Cud, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(c.start(downloader_));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].slot, c.slot) << events[0].text;
        if (c.slot == 10) {
            EXPECT_EQ(events[0].a, c.kind);
            EXPECT_EQ(events[0].b, c.error);
        } else {
            EXPECT_EQ(events[0].data, "<cud>second</cud>");
        }
    }
}

// A server that trickles its answer holds no download for ever: each is cut once it falls below
// the receive floor, and reported as a time-out.
TEST_F(DownloaderTest, ATricklingServerIsCutOffByTheReceiveFloor) {
    downloader_.SetMinimumReceiveRate(4000, 500);
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    const std::function<bool(CDownloader&)> starts[] = {
        [](CDownloader& d) { return d.DownloadUpdateXml("/upd/update.xml?trickle=200"); },
        [](CDownloader& d) { return d.DownloadUpdate("/upd/part.bin?trickle=200", 0, 199999); },
    };
    for (const auto& start : starts) {
        notify_.Clear();
        ASSERT_TRUE(start(downloader_));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().slot, 10);
        EXPECT_EQ(events.back().b, plat::kHttpErrorTimeout);
    }
}

// A maintenance answer of endless text is cut at its bound and still reported as the answer, and
// an endless redirect page is cut and still followed, whatever was asked: a file part's error
// answer is held in memory too, so the part's own size is no bound for it.
TEST_F(DownloaderTest, ErrorAnswersAreKeptToTheirBound) {
    const std::string text = testenv::RandomBytes(kMaxErrorAnswerBytes * 4, 6);
    testenv::RawServer server([&text](testenv::RawConnection& connection) {
        const std::string head = connection.ReadHead();
        if (head.empty())
            return;
        if (head.rfind("GET /part.bin", 0) == 0) {
            connection.Send(
                "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/3\r\n"
                "Content-Length: 3\r\n\r\nabc");
            return;
        }
        if (head.rfind("GET /moved", 0) == 0)
            connection.Send("HTTP/1.1 302 Found\r\nLocation: /part.bin\r\n\r\n");
        else
            connection.Send(
                "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100000000\r\n\r\n");
        // The page goes on as long as anyone reads it.
        while (!connection.Stopping() && connection.Send(text))
            ;
    });
    ASSERT_TRUE(server.Started());
    struct Case {
        const char* name;
        std::function<bool(CDownloader&)> start;
        int slot;
        uint32_t kind;
        std::string data;
    };
    const Case cases[] = {
        {"manifest", [](CDownloader& d) { return d.DownloadUpdateXml("/update.xml"); }, 10,
         eDownloadKind_UpdateXml, text.substr(0, kMaxErrorAnswerBytes) + "|503"},
        {"file part", [](CDownloader& d) { return d.DownloadUpdate("/data.pak", 0, 60000000); }, 10,
         eDownloadKind_FilePart, text.substr(0, kMaxErrorAnswerBytes) + "|503"},
        {"file part behind a redirect",
         [](CDownloader& d) { return d.DownloadUpdate("/moved", 0, 60000000); }, 6, 0, "abc"},
    };
    ASSERT_TRUE(downloader_.SetServerUrl(server.Url("")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        ASSERT_TRUE(c.start(downloader_));
        ASSERT_TRUE(RunToEnd());
        const std::vector<Event> events = notify_.Without(8);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].slot, c.slot) << events[0].b;
        if (c.slot == 10) {
            EXPECT_EQ(events[0].a, c.kind);
            EXPECT_EQ(events[0].b, 0);
            EXPECT_TRUE(events[0].text == c.data) << events[0].text.size();
        } else {
            EXPECT_EQ(events[0].data, c.data);
        }
    }
}

TEST_F(DownloaderTest, ServerUrlNeedsAWebSchemeAndOpensOneContextPerServer) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},
        {"127.0.0.1:" + std::to_string(server_->Port()), false},
        {"ftp://127.0.0.1", false},
        {"file:///tmp", false},
        {server_->Url(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(downloader_.SetServerUrl(c.url), c.accepted);
        EXPECT_EQ(downloader_.GetContextUrl(), c.accepted ? c.url : "");
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (downloader_.added == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(downloader_.added, 1);
    for (int i = 0; i < 2; ++i) {
        notify_.Clear();
        ASSERT_TRUE(downloader_.DownloadUpdateXml("/upd/update.xml"));
        ASSERT_TRUE(RunToEnd());
    }
    EXPECT_EQ(downloader_.added, 1);
    EXPECT_EQ(downloader_.removed, 0);
    // Another server replaces the context.
    ASSERT_TRUE(downloader_.SetServerUrl("http://localhost:" + std::to_string(server_->Port())));
    notify_.Clear();
    ASSERT_TRUE(downloader_.DownloadUpdateXml("/upd/update.xml"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(notify_.events.back().slot, 5);
    EXPECT_EQ(downloader_.added, 2);
    EXPECT_EQ(downloader_.removed, 1);
    // A Download operation on a server URL that cannot become a context does not start.
    notify_.Clear();
    EXPECT_FALSE(downloader_.SetServerUrl("no-scheme.example"));
    EXPECT_FALSE(downloader_.DownloadUpdateXml("/upd/update.xml"));
    EXPECT_EQ(downloader_.GetCurrentKind(), 0u);
}

// When 0xA9B cannot be posted, the request is destroyed where it finished and the owner hears of
// it on its next step instead of waiting for ever.
TEST_F(DownloaderTest, ALostCompletionIsReportedNotLeakedOrSilent) {
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    struct Case {
        const char* name;
        // Lets the owner notice, as its timer or its next download would.
        std::function<void(CDownloader&)> notice;
        size_t events;
    };
    const Case cases[] = {
        {"the owner asks", [](CDownloader& d) { EXPECT_TRUE(d.TakeLostCompletion()); }, 1},
        {"the next download reports it first",
         [](CDownloader& d) { EXPECT_TRUE(d.DownloadUpdateXml("/upd/update.xml")); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notify_.Clear();
        downloader_.SetLogicWindow(plat::kNoWindow);
        ASSERT_TRUE(downloader_.DownloadLicense("/upd/license.txt"));
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!downloader_.HasLostCompletion() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(downloader_.HasLostCompletion());
        downloader_.SetLogicWindow(window_);
        c.notice(downloader_);
        ASSERT_TRUE(PumpUntil([&] { return notify_.events.size() >= c.events; }));
        EXPECT_EQ(notify_.events[0].slot, 10);
        EXPECT_EQ(notify_.events[0].a, eDownloadKind_License);
        EXPECT_EQ(notify_.events[0].b, CDownloader::kLostCompletionError);
        EXPECT_FALSE(downloader_.HasLostCompletion());
        if (c.events == 2) {
            EXPECT_EQ(notify_.events[1].slot, 5);
        }
    }
}

// A finished request whose message was dropped with a destroyed window dies with the downloader
// (the sanitizer run reports it otherwise), and a request the downloader never posted is not its
// to take.
TEST_F(DownloaderTest, OnlyPostedRequestsAreTakenAndDroppedOnesDieWithTheDownloader) {
    plat::WindowOptions options;
    options.topLevel = false;
    const plat::WindowHandle doomed =
        plat::CreateWindow(options, [](plat::WindowHandle w, uint32_t m, uintptr_t wp,
                                       intptr_t lp) { return plat::DefWindowProc(w, m, wp, lp); });
    ASSERT_NE(doomed, plat::kNoWindow);
    {
        CDownloader local;
        local.SetTransport(transport_.get());
        local.SetNotify(&notify_);
        local.SetLogicWindow(doomed);
        ASSERT_TRUE(local.SetServerUrl(server_->Url("")));
        ASSERT_TRUE(local.DownloadLicense("/upd/license.txt"));
        bool queued = false;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!queued && Clock::now() < deadline) {
            plat::Message message;
            if (!plat::PeekMessage(message, false)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            queued = message.window == doomed && message.message == eWindowsMessage_DownloadDone;
            if (!queued && plat::PeekMessage(message, true))
                plat::DispatchMessage(message);
        }
        ASSERT_TRUE(queued);
        plat::DestroyWindow(doomed);
        EXPECT_FALSE(local.HasLostCompletion());
        EXPECT_TRUE(local.Shutdown(5000));
    }
    EXPECT_TRUE(notify_.events.empty());

    // Looks like a finished server-list download, but was never posted by the downloader.
    NetEx::CRequestHttx stray;
    stray.SetIds(0, eDownloadKind_Cud);
    downloader_.HandleRequestComplete(&stray);
    EXPECT_TRUE(notify_.events.empty());
}

// A speed limit read from the user's settings holds, and the measured speed and time left agree
// with the transfer.
TEST_F(DownloaderTest, SpeedLimitHoldsAndSpeedAndTimeLeftAreMeasured) {
    constexpr uint32_t kLimit = 1000000;
    const std::string big = testenv::RandomBytes(3500000, 9);
    testenv::WriteFileText(root_ / "upd" / "big.bin", big);
    const std::wstring key = L"Software\\Tests\\Launcher";
    ASSERT_TRUE(plat::RegSetDword(plat::RegRoot::CurrentUser, key, L"DownloadSpeedLimit", kLimit));
    EXPECT_EQ(ReadDownloadSpeedLimit(L"Software\\Tests\\Missing"), 0u);
    downloader_.SetSpeedLimit(ReadDownloadSpeedLimit(key));
    ASSERT_EQ(downloader_.GetSpeedLimit(), kLimit);

    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    ASSERT_TRUE(downloader_.DownloadUpdate("/upd/big.bin", 0, static_cast<uint32_t>(big.size())));
    Clock::time_point first;
    uint64_t bytesAtFirst = 0;
    Clock::time_point sampledAt;
    double sampledSpeed = 0;
    int64_t sampledTimeLeft = -2;
    ASSERT_TRUE(PumpUntil([&] {
        if (notify_.progressBytes != 0 && bytesAtFirst == 0) {
            first = Clock::now();
            bytesAtFirst = notify_.progressBytes;
        }
        // Read the meter once the window is full of limited traffic.
        if (sampledTimeLeft == -2 && bytesAtFirst != 0 &&
            Clock::now() - first > std::chrono::milliseconds(1800)) {
            sampledAt = Clock::now();
            sampledSpeed = downloader_.GetSpeed();
            sampledTimeLeft = downloader_.GetTimeLeft(big.size() - notify_.progressBytes);
        }
        return notify_.Finished();
    }));
    const auto end = Clock::now();
    ASSERT_EQ(notify_.events.back().slot, 6);
    ASSERT_FALSE(notify_.events.back().flag);
    ASSERT_TRUE(notify_.events.back().data == big);
    const double seconds = std::chrono::duration<double>(end - first).count();
    const double rate = static_cast<double>(big.size() - bytesAtFirst) / seconds;
    std::printf("limited rate %.0f B/s over %.2f s; meter %.0f B/s, time left %lld s\n", rate,
                seconds, sampledSpeed, static_cast<long long>(sampledTimeLeft));
    EXPECT_NEAR(rate, kLimit, kLimit * 0.1);
    EXPECT_NEAR(sampledSpeed, kLimit, kLimit * 0.1);
    // Whole seconds, rounded up, for what was still queued at that moment.
    const double actualLeft = std::chrono::duration<double>(end - sampledAt).count();
    EXPECT_GE(static_cast<double>(sampledTimeLeft), actualLeft * 0.9);
    EXPECT_LE(static_cast<double>(sampledTimeLeft), actualLeft * 1.1 + 1.0);
}

// An owner too busy to take the progress reports gets the reads made meanwhile in one report,
// ahead of the part, instead of a queue of them.
TEST_F(DownloaderTest, ProgressWhileTheOwnerIsBusyArrivesInOneReport) {
    const std::string big = testenv::RandomBytes(4 << 20, 13);
    testenv::WriteFileText(root_ / "upd" / "big.bin", big);
    // Paced reads: the transfer takes many rounds of the transport's loop, each with progress.
    downloader_.SetSpeedLimit(8000000);
    ASSERT_TRUE(downloader_.SetServerUrl(server_->Url("")));
    ASSERT_TRUE(downloader_.DownloadUpdate("/upd/big.bin", 0, static_cast<uint32_t>(big.size())));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (downloader_.completed == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(downloader_.completed, 1);
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(notify_.events.size(), 2u);
    EXPECT_EQ(notify_.events[0].slot, 8);
    // All but the last round's bytes (a read and the end in one round go unreported).
    EXPECT_GT(notify_.progressBytes, big.size() / 2);
    EXPECT_LE(notify_.progressBytes, big.size());
    EXPECT_EQ(notify_.events[1].slot, 6);
    EXPECT_TRUE(notify_.events[1].data == big);
}

// Certificates are verified whatever flags the requests carry, and an encrypted download is never
// redirected to a plain one.
TEST_F(DownloaderTest, TlsIsVerifiedAndNeverRedirectedToPlainHttp) {
    testenv::TempDir work;
    const std::optional<testenv::TestCertificates> certificates =
        testenv::MakeTestCertificates(work.path());
    ASSERT_TRUE(certificates);
    testenv::TestServer secure(root_.path(), &*certificates);
    ASSERT_TRUE(secure.Started());
    struct Case {
        const char* name;
        bool trustTestCa;
        std::string url;
        int slot;
        std::string status;  // of slot 10
    };
    const Case cases[] = {
        {"unknown authority", false, secure.Url("/upd/cud.xml"), 10, "|0"},
        {"trusted, relative redirect", true, secure.Url("/upd/cud.xml?redirect=%2Fupd%2Fcud2.xml"),
         1, ""},
        {"trusted, redirect to plain http", true,
         secure.Url("/upd/cud.xml?redirect=" + server_->Url("/upd/cud2.xml")), 10, "|302"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        downloader_.Shutdown(5000);
        CloseTransport();
        NetEx::COpenSettings settings;
        if (c.trustTestCa)
            settings.extraCaFile = certificates->caCert.string();
        OpenTransport(settings);
        notify_.Clear();
        ASSERT_TRUE(downloader_.DownloadCUDFile(c.url));
        ASSERT_TRUE(RunToEnd());
        ASSERT_EQ(notify_.events.size(), 1u);
        EXPECT_EQ(notify_.events[0].slot, c.slot);
        if (c.slot == 10) {
            EXPECT_EQ(notify_.events[0].text, c.status);
            EXPECT_EQ(notify_.events[0].b != 0, c.status == "|0");
        }
    }
    // The refused redirect never reached the plain server (its earlier answers are logged by now).
    EXPECT_FALSE(LogMatches(server_->RequestLog(), R"(cud2)")) << server_->RequestLog();
}

}  // namespace
