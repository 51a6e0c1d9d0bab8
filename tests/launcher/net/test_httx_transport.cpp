// The transport thread, its contexts and requests, against the project's test server.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "launcher/net/http_head_parser.h"
#include "launcher/net/httx_transport.h"
#include "launcher/net/maintenance_answer.h"
#include "launcher/net/net_client.h"
#include "platform/process/process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"

namespace {

// The objects under test create windows: keep their runtime folder out of the real one.
[[maybe_unused]] const auto* const kSandbox = testenv::SandboxEnvironment::Register();

using testenv::RandomBytes;

using namespace NetEx;
namespace fs = std::filesystem;

std::string Text(const CBuffer& buffer) {
    std::string out;
    buffer.ToString(out);
    return out;
}

// Records every notification; the test thread waits on it with a time limit.
class RecordingClient : public CNetClient {
public:
    ~RecordingClient() override {
        Unregister(plat::kInfinite);
        for (CRequestHttx* request : completed)
            delete request;
    }
    void OnContextAdded(uint32_t id) override {
        Note([&] { added.push_back(id); });
    }
    void OnContextRemoved(uint32_t id) override {
        Note([&] { removed.push_back(id); });
    }
    void OnContextModified(uint32_t id) override {
        Note([&] { modified.push_back(id); });
    }
    void OnRequestProgress(CRequestHttx* request) override {
        Note([&] { progressBytes += request->GetReceivedDelta(); });
    }
    void OnRequestComplete(CRequestHttx* request) override {
        Note([&] { completed.push_back(request); });
    }
    void OnNetError(CNetError* error) override {
        Note([&] { errors.push_back(*error); });
        delete error;
    }
    void OnStats(CNetStats* stats) override {
        Note([&] { statsSeen.push_back(*stats); });
        delete stats;
    }
    // Waits (at most 20 s) until the condition on the records holds.
    template <typename Condition>
    bool WaitFor(Condition condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), condition);
    }
    CRequestHttx* WaitForRequest(size_t index) {
        if (!WaitFor([&] { return completed.size() > index; }))
            return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        return completed[index];
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint32_t> added, removed, modified;
    std::vector<CRequestHttx*> completed;
    std::vector<CNetError> errors;
    std::vector<CNetStats> statsSeen;
    uint64_t progressBytes = 0;

private:
    template <typename F>
    void Note(F change) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        big_ = RandomBytes(3 * 1024 * 1024 + 5, 7);
        testenv::WriteFileText(root_ / "base" / "big.bin", big_);
        testenv::WriteFileText(root_ / "base" / "mid.bin", RandomBytes(60000, 8));
        testenv::WriteFileText(root_ / "base" / "maint.xml", Maintenance());
        server_ = std::make_unique<testenv::TestServer>(root_.path());
        ASSERT_TRUE(server_->Started());
        transport_ = std::make_shared<CNetTransport>();
        ASSERT_TRUE(transport_->Start(5000));
        COpenSettings settings;
        settings.userAgent = "Mozilla/5.0 (Trident/7.0; rv:11.0)";
        ASSERT_TRUE(transport_->Open(settings));
        client_.SetTransport(transport_.get());
    }

    void TearDown() override {
        EXPECT_TRUE(client_.Unregister(5000));
        transport_->Quit();
        EXPECT_TRUE(transport_->Stop(5000));
    }

    static std::string Maintenance() {
        return "<html><div id=\"en\"><p class=\"title\">Down</p><p class=\"line1\">Soon back.</p>"
               "</div></html>";
    }

    // Adds context `id` on /base of the server and waits until it is there.
    void AddContext(uint32_t id, uint32_t timeoutMs = 5000, uint32_t growSize = 65536) {
        std::unique_ptr<CContextHttx> context = transport_->CreateContext();
        ASSERT_TRUE(context);
        context->Init(id, nullptr, server_->Url("/base?lang=en"), timeoutMs, growSize);
        ASSERT_TRUE(client_.AddContext(std::move(context)));
        ASSERT_TRUE(client_.WaitFor(
            [&] { return std::count(client_.added.begin(), client_.added.end(), id) > 0; }));
    }

    std::unique_ptr<CRequestHttx> Request(uint32_t contextId, uint32_t requestId,
                                          const std::string& url, int32_t blockSize = 0) {
        std::unique_ptr<CRequestHttx> request;
        EXPECT_TRUE(client_.CreateRequest(request));
        request->Setup(contextId, requestId, url, true, eRequestMethod_Get, 0, 0, 0, blockSize,
                       false, true, nullptr, nullptr);
        return request;
    }

    testenv::TempDir root_;
    std::string big_;
    std::unique_ptr<testenv::TestServer> server_;
    std::shared_ptr<CNetTransport> transport_;
    RecordingClient client_;
};

TEST_F(TransportTest, LargeBodyArrivesByteExactWithProgressAndHeaders) {
    AddContext(1);
    ASSERT_TRUE(client_.SendRequest(Request(1, 11, "/big.bin", 1024 * 1024)));
    CRequestHttx* request = client_.WaitForRequest(0);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetResultClass(), kResultSuccess);
    EXPECT_EQ(request->GetStatusCode(), 200u);
    EXPECT_EQ(request->GetRequestId(), 11u);
    ASSERT_EQ(request->GetReceivedSize(), big_.size());
    EXPECT_TRUE(Text(request->GetResponse()) == big_);
    // The context's arguments were merged into the request's URL, its path put in front.
    EXPECT_EQ(request->GetUrl().GetPath(), "/base/big.bin");
    EXPECT_EQ(request->GetUrl().GetArgText(), "?lang=en");
    // The raw answer head ends with an empty line and two zero bytes, and parses.
    const std::string head = Text(request->GetRawResponseHeaders());
    ASSERT_GE(head.size(), 6u);
    EXPECT_EQ(head.substr(head.size() - 6), std::string("\r\n\r\n\0\0", 6));
    CPicoHttpParser parser;
    ASSERT_GT(parser.Parse(head.data(), head.size()), 0);
    EXPECT_EQ(parser.GetContentLength(), big_.size());

    ASSERT_TRUE(client_.RequestStats());
    ASSERT_TRUE(client_.WaitFor([&] { return !client_.statsSeen.empty(); }));
    EXPECT_EQ(client_.statsSeen[0].received, big_.size());
    EXPECT_GT(client_.statsSeen[0].sent, 0u);

    // A body that arrives over several passes is reported as it comes.
    client_.WaitFor([&] {
        client_.progressBytes = 0;
        return true;
    });
    ASSERT_TRUE(client_.SendRequest(Request(1, 12, "/mid.bin?rate=300000", 8192)));
    ASSERT_TRUE(client_.WaitForRequest(1));
    EXPECT_GT(client_.progressBytes, 0u);
    EXPECT_LE(client_.progressBytes, 60000u);
}

TEST_F(TransportTest, FaultsReachTheClientWithTheirCodesAndPartialBodies) {
    AddContext(1, 400);
    struct Case {
        const char* url;
        uint32_t resultClass;
        uint32_t error;
        uint32_t status;
        size_t bytes;  // npos: any
        const char* location;
    } cases[] = {
        {"/big.bin?redirect=/elsewhere", 0, 0, 302, 6, "/elsewhere"},
        {"/big.bin?close=70000", 4, 12031, 200, 70000, ""},
        {"/big.bin?stall=4000&after=5000", 4, 12002, 200, 5000, ""},
        {"/mid.bin?rate=40000", 0, 0, 200, 60000, ""},
        {"/big.bin?gzip=1", 0, 0, 200, 3 * 1024 * 1024 + 5, ""},
        {"/maint.xml?status=503", 0, 0, 503, std::string::npos, ""},
    };
    uint32_t id = 100;
    size_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(client_.SendRequest(Request(1, ++id, c.url)));
        CRequestHttx* request = client_.WaitForRequest(index++);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->GetResultClass(), c.resultClass);
        EXPECT_EQ(request->GetError(), c.error);
        EXPECT_EQ(request->GetStatusCode(), c.status);
        if (c.bytes != std::string::npos) {
            EXPECT_EQ(request->GetReceivedSize(), c.bytes);
        }
        if (c.error != 0) {  // the partial body is the file's beginning
            EXPECT_TRUE(Text(request->GetResponse()) == big_.substr(0, c.bytes));
        }
        EXPECT_EQ(Text(request->GetLocation()), c.location);
        EXPECT_EQ(request->GetRedirectCount(), *c.location ? 1u : 0u);
    }
    // The maintenance body is what the error report reads.
    std::string title, text;
    bool hasTime = true;
    EXPECT_TRUE(ParseHttx503Answer(Text(client_.completed.back()->GetResponse()), "en", title, text,
                                   hasTime, nullptr, 0));
    EXPECT_EQ(title, "Down");
    EXPECT_EQ(text, "Soon back.");
}

TEST_F(TransportTest, BodyHandedOnInPiecesIsNotKept) {
    AddContext(1);
    std::unique_ptr<CRequestHttx> request = Request(1, 5, "/big.bin");
    auto received = std::make_shared<std::string>();
    request->SetResponsePieceHandler([received](const uint8_t* data, uint32_t size) {
        received->append(reinterpret_cast<const char*>(data), size);
        return 0u;
    });
    ASSERT_TRUE(client_.SendRequest(std::move(request)));
    CRequestHttx* done = client_.WaitForRequest(0);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->GetResultClass(), kResultSuccess);
    EXPECT_EQ(done->GetReceivedSize(), 0u);
    EXPECT_EQ(done->GetBodyBytesReceived(), big_.size());
    EXPECT_TRUE(*received == big_);
}

TEST_F(TransportTest, ContextAndRequestErrorsReachTheClient) {
    AddContext(7);
    // The same id again fails and leaves the first context working.
    std::unique_ptr<CContextHttx> twin = transport_->CreateContext();
    twin->Init(7, "twin", server_->Url("/base"), 5000, 65536);
    ASSERT_TRUE(client_.AddContext(std::move(twin)));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.errors.size() == 1; }));
    EXPECT_EQ(client_.errors[0].kind, 2u);
    EXPECT_EQ(client_.errors[0].code, 12036u);
    EXPECT_EQ(client_.errors[0].contextId, 7u);
    EXPECT_EQ(client_.errors[0].requestId, kNoRequestId);
    ASSERT_TRUE(client_.SendRequest(Request(7, 1, "/mid.bin")));
    ASSERT_TRUE(client_.WaitForRequest(0));
    EXPECT_EQ(client_.completed[0]->GetStatusCode(), 200u);

    // A request for a context that does not exist is destroyed and reported with both ids.
    ASSERT_TRUE(client_.SendRequest(Request(99, 42, "/mid.bin")));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.errors.size() == 2; }));
    EXPECT_EQ(client_.errors[1].kind, 3u);
    EXPECT_EQ(client_.errors[1].contextId, 99u);
    EXPECT_EQ(client_.errors[1].requestId, 42u);

    // Changing the context's values.
    std::unique_ptr<CContextHttx> carrier = transport_->CreateContext();
    carrier->Init(7, nullptr, server_->Url("/base"), 0, 0);
    carrier->SetArgs("?lang=de");
    ASSERT_TRUE(client_.ModifyContext(std::move(carrier)));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.modified.size() == 1; }));
    ASSERT_TRUE(client_.SendRequest(Request(7, 2, "/mid.bin")));
    ASSERT_TRUE(client_.WaitForRequest(1));
    EXPECT_EQ(client_.completed[1]->GetUrl().GetArgText(), "?lang=de");
}

TEST_F(TransportTest, CancelledAndRemovedRequestsAreNeverReported) {
    AddContext(1);
    AddContext(2);
    ASSERT_TRUE(client_.SendRequest(Request(1, 8, "/big.bin?stall=3000&after=10")));
    ASSERT_TRUE(client_.SendRequest(Request(2, 9, "/big.bin?stall=3000&after=10")));
    ASSERT_TRUE(client_.CancelRequest(1, 8));
    ASSERT_TRUE(client_.RemoveContext(2));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.removed.size() == 1; }));
    // A later request still completes, and it is the only one reported.
    ASSERT_TRUE(client_.SendRequest(Request(1, 10, "/mid.bin")));
    ASSERT_TRUE(client_.WaitForRequest(0));
    EXPECT_EQ(client_.completed.size(), 1u);
    EXPECT_EQ(client_.completed[0]->GetRequestId(), 10u);
}

TEST_F(TransportTest, RequestsNeedAnOpenTransport) {
    std::unique_ptr<CRequestHttx> kept = Request(1, 1, "/mid.bin");
    CRequestHttx* before = kept.get();
    ASSERT_TRUE(transport_->Close());
    EXPECT_FALSE(client_.CreateRequest(kept));
    EXPECT_EQ(kept.get(), before);
    EXPECT_FALSE(client_.SendRequest(std::move(kept)));
    EXPECT_FALSE(transport_->CreateContext());
    EXPECT_FALSE(transport_->Close());
}

TEST_F(TransportTest, NetworkLogShowsTheExchangeWithoutSecrets) {
    testenv::TempDir logs;
    auto settings = std::make_unique<CNetLogSettings>();
    settings->enabled = true;
    settings->flush = true;
    settings->folder = logs.path().string() + "/";
    ASSERT_TRUE(transport_->SetLogSettings(std::move(settings)));
    std::unique_ptr<CContextHttx> context = transport_->CreateContext();
    const std::string base = "http://user:hunter2@127.0.0.1:" + std::to_string(server_->Port());
    context->Init(4, "CLogic thread", base + "/base", 5000, 65536);
    ASSERT_TRUE(client_.AddContext(std::move(context)));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.added.size() == 1; }));
    std::unique_ptr<CRequestHttx> request = Request(4, 21, "/maint.xml");
    request->AddHeaders("Cookie: session=SECRETCOOKIE\r\nX-Plain: visible\r\n");
    ASSERT_TRUE(client_.SendRequest(std::move(request)));
    ASSERT_TRUE(client_.SendRequest(Request(4, 22, "/big.bin?close=10")));
    ASSERT_TRUE(client_.WaitForRequest(1));
    ASSERT_TRUE(client_.RemoveContext(4));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.removed.size() == 1; }));

    const fs::path file = logs / (std::to_string(plat::OwnProcessId()) + ".Httx.CLogic thread.log");
    ASSERT_TRUE(fs::exists(file));
    const std::string text = testenv::ReadFileText(file);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF"
                         "Creating context =",
                         0),
              0u);
    for (const char* expected :
         {"Url:  http://127.0.0.1:", "Id:   4\r\n", "Sending request >>>", "Type: GET\r\n",
          "Path: /base/maint.xml\r\n", "Cookie: ***\r\n", "X-Plain: visible\r\n",
          "Request data received <<<", "Httx: 200\r\n", "Soon back.",
          "WinInet error 12031:", "Destroying context"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("SECRETCOOKIE"), std::string::npos);
}

// A body handed on in pieces (a file part on its way to disk) is logged with the size of all it
// received, not of the last piece the request still holds.
TEST_F(TransportTest, NetworkLogGivesTheWholeSizeOfABodyHandedOnInPieces) {
    testenv::TempDir logs;
    auto settings = std::make_unique<CNetLogSettings>();
    settings->enabled = true;
    settings->folder = logs.path().string() + "/";
    ASSERT_TRUE(transport_->SetLogSettings(std::move(settings)));
    AddContext(6);
    std::unique_ptr<CRequestHttx> request = Request(6, 31, "/big.bin");
    // Keeps only the last 1000 bytes, as a part sink leaves the last piece.
    CRequestHttx* raw = request.get();
    request->SetResponsePieceHandler([raw](const uint8_t* data, uint32_t size) {
        CBuffer& response = raw->GetResponse();
        response.Clear();
        const uint32_t keep = std::min<uint32_t>(size, 1000);
        response.Append(data + size - keep, keep);
        return 0u;
    });
    ASSERT_TRUE(client_.SendRequest(std::move(request)));
    CRequestHttx* done = client_.WaitForRequest(0);
    ASSERT_TRUE(done);
    ASSERT_EQ(done->GetBodyBytesReceived(), big_.size());
    const fs::path file = logs / (std::to_string(plat::OwnProcessId()) + ".Httx.Context6.log");
    const std::string text = testenv::ReadFileText(file);
    const size_t entry = text.find("Request data received <<<");
    ASSERT_NE(entry, std::string::npos) << text;
    EXPECT_NE(text.find("Size: " + std::to_string(big_.size()) + "\r\n", entry), std::string::npos)
        << text.substr(entry, 400);
}

TEST_F(TransportTest, ProxyCredentialsNeverReachTheNetworkLog) {
    testenv::TempDir logs;
    auto settings = std::make_unique<CNetLogSettings>();
    settings->enabled = true;
    settings->folder = logs.path().string() + "/";
    ASSERT_TRUE(transport_->SetLogSettings(std::move(settings)));
    setenv("http_proxy",
           ("http://puser:proxysecret@127.0.0.1:" + std::to_string(server_->Port())).c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    std::unique_ptr<CContextHttx> context = transport_->CreateContext();
    context->Init(5, "proxied", "http://proxied-host.invalid/base", 5000, 65536);
    ASSERT_TRUE(client_.AddContext(std::move(context)));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.added.size() == 1; }));
    std::unique_ptr<CRequestHttx> request;
    ASSERT_TRUE(client_.CreateRequest(request));
    // The redirect target is encoded in the query, so only the answer's Location spells it out.
    request->Setup(5, 1, "/mid.bin?redirect=http://u%3Alocsecret%40example.com/x", true,
                   eRequestMethod_Get, 0, 0, 0, 0, true, true, nullptr, nullptr);
    ASSERT_TRUE(client_.SendRequest(std::move(request)));
    CRequestHttx* done = client_.WaitForRequest(0);
    unsetenv("http_proxy");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->GetStatusCode(), 302u);  // it went through the proxy
    ASSERT_TRUE(client_.RemoveContext(5));
    ASSERT_TRUE(client_.WaitFor([&] { return client_.removed.size() == 1; }));
    const std::string text =
        testenv::ReadFileText(logs / (std::to_string(plat::OwnProcessId()) + ".Httx.proxied.log"));
    EXPECT_NE(text.find("Url:  http://example.com/x\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Location: http://example.com/x\r\n"), std::string::npos) << text;
    for (const char* secret : {"proxysecret", "cHVzZXI6cHJveHlzZWNyZXQ", "u:locsecret@"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
}

// A client whose notification blocks the transport thread until released.
class BlockingClient : public RecordingClient {
public:
    void OnContextAdded(uint32_t id) override {
        entered.Set();
        release.Wait(10000);
        RecordingClient::OnContextAdded(id);
    }
    plat::Event entered{true, false};
    plat::Event release{true, false};
};

// Holds the transport thread inside `blocking`'s notification until its release is set.
void BlockTransport(CNetTransport& transport, BlockingClient& blocking, const std::string& url) {
    blocking.SetTransport(&transport);
    std::unique_ptr<CContextHttx> context = transport.CreateContext();
    context->Init(3, nullptr, url, 5000, 65536);
    ASSERT_TRUE(blocking.AddContext(std::move(context)));
    ASSERT_TRUE(blocking.entered.Wait(5000));
}

TEST_F(TransportTest, UnregisterGivesUpWhenTheThreadIsBusy) {
    BlockingClient blocking;
    BlockTransport(*transport_, blocking, server_->Url("/base"));
    EXPECT_FALSE(blocking.Unregister(50));
    blocking.release.Set();
    EXPECT_TRUE(blocking.Unregister(5000));
}

// A client that unregisters from inside its own notifications, as a client that deletes itself
// when it is done does.
class SelfRemovingClient : public RecordingClient {
public:
    void OnRequestProgress(CRequestHttx* request) override {
        RecordingClient::OnRequestProgress(request);
        ++progressCalls;
        if (!unregistered.exchange(true))
            unregisterResult = Unregister(2000) ? 1 : 0;
    }
    std::atomic<int> progressCalls{0};
    std::atomic<bool> unregistered{false};
    std::atomic<int> unregisterResult{-1};
};

TEST_F(TransportTest, UnregisterFromANotificationEndsAtOnceAndSilencesTheClient) {
    SelfRemovingClient self;
    self.SetTransport(transport_.get());
    std::unique_ptr<CContextHttx> context = transport_->CreateContext();
    context->Init(1, nullptr, server_->Url("/base"), 5000, 65536);
    ASSERT_TRUE(self.AddContext(std::move(context)));
    ASSERT_TRUE(self.WaitFor([&] { return self.added.size() == 1; }));
    // Several requests move in the same pass; the first report removes them all.
    for (uint32_t id = 1; id <= 4; ++id) {
        std::unique_ptr<CRequestHttx> request;
        ASSERT_TRUE(self.CreateRequest(request));
        request->Setup(1, id, "/big.bin?rate=400000", true, eRequestMethod_Get, 0, 0, 0, 8192,
                       false, false, nullptr, nullptr);
        ASSERT_TRUE(self.SendRequest(std::move(request)));
    }
    // Set after the last notification, so it is polled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (self.unregisterResult == -1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(self.unregisterResult, 1);
    // The transport still serves others, and nothing more reached the removed client.
    AddContext(2);
    ASSERT_TRUE(client_.SendRequest(Request(2, 1, "/mid.bin")));
    ASSERT_TRUE(client_.WaitForRequest(0));
    EXPECT_EQ(self.progressCalls, 1);
    EXPECT_TRUE(self.completed.empty());
}

// Records whether a notification came after Unregister had returned true.
class LateNotificationClient : public RecordingClient {
public:
    void OnContextAdded(uint32_t id) override {
        // Gives a wrongly early return the time to happen before this notification is judged.
        for (int i = 0; i < 100 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (returned)
            ++late;
        RecordingClient::OnContextAdded(id);
    }
    std::atomic<bool> returned{false};
    std::atomic<int> late{0};
};

TEST_F(TransportTest, UnregisterThatTimedOutIsNotMistakenForALaterOne) {
    BlockingClient blocking;
    BlockTransport(*transport_, blocking, server_->Url("/base"));

    LateNotificationClient late;
    late.SetTransport(transport_.get());
    EXPECT_FALSE(late.Unregister(20));  // its answer is still queued
    std::unique_ptr<CContextHttx> context = transport_->CreateContext();
    context->Init(4, nullptr, server_->Url("/base"), 5000, 65536);
    ASSERT_TRUE(late.AddContext(std::move(context)));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        blocking.release.Set();
    });
    // True only once its own removal ran, which comes after the context was added.
    EXPECT_TRUE(late.Unregister(5000));
    late.returned = true;
    releaser.join();
    ASSERT_TRUE(late.WaitFor([&] { return late.added.size() == 1; }));
    EXPECT_EQ(late.late, 0);
    EXPECT_TRUE(blocking.Unregister(5000));
}

TEST(TransportShutdown, EndsQuicklyWithRequestsInFlight) {
    testenv::TempDir root;
    testenv::WriteFileText(root / "big.bin", RandomBytes(1024 * 1024, 3));
    testenv::TestServer server(root.path());
    ASSERT_TRUE(server.Started());
    auto transport = std::make_shared<CNetTransport>();
    ASSERT_TRUE(transport->Start(5000));
    EXPECT_FALSE(transport->Start(5000));
    ASSERT_TRUE(transport->Open(COpenSettings{}));
    RecordingClient client;
    client.SetTransport(transport.get());
    std::unique_ptr<CContextHttx> context = transport->CreateContext();
    context->Init(1, "CLogic thread", server.Url("/"), 30000, 65536);
    EXPECT_EQ(context->GetName(), "CLogic thread");
    ASSERT_TRUE(client.AddContext(std::move(context)));
    for (uint32_t i = 0; i < 4; ++i) {
        std::unique_ptr<CRequestHttx> request;
        ASSERT_TRUE(client.CreateRequest(request));
        request->Setup(1, i + 1, "/big.bin?rate=1000", true, eRequestMethod_Get, 0, 0, 0, 0, false,
                       false, nullptr, nullptr);
        ASSERT_TRUE(client.SendRequest(std::move(request)));
    }
    const auto start = std::chrono::steady_clock::now();
    transport->Quit();
    EXPECT_TRUE(transport->Stop(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(transport->IsRunning());
    EXPECT_TRUE(client.completed.empty());
    // Without a running transport there is nothing to unregister from.
    EXPECT_FALSE(client.Unregister(100));
}

// A thread object that is shared-owned outlives a stop that timed out.
class SlowThread : public CThread {
public:
    SlowThread(plat::Event& release, std::atomic<bool>& destroyed)
        : CThread("slow"), release_(release), destroyed_(destroyed) {}
    ~SlowThread() override { destroyed_ = true; }
    void Run() override {
        release_.Wait(10000);
        touched_ = 1;  // would be a use after free if the object were gone
    }

private:
    plat::Event& release_;
    std::atomic<bool>& destroyed_;
    int touched_ = 0;
};

TEST(Thread, StopThatTimesOutKeepsTheObjectAliveUntilTheThreadEnds) {
    plat::Event release(true, false);
    std::atomic<bool> destroyed{false};
    auto thread = std::make_shared<SlowThread>(release, destroyed);
    EXPECT_TRUE(thread->Stop(0));  // no thread yet
    ASSERT_TRUE(thread->Start());
    EXPECT_FALSE(thread->Start());
    EXPECT_FALSE(thread->Stop(20));
    thread.reset();
    EXPECT_FALSE(destroyed);
    release.Set();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!destroyed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(destroyed);
}

}  // namespace

namespace {

// A window thread with one handler, as the transport builds its table.
class EchoThread : public NetEx::CWindowThread {
public:
    EchoThread() : CWindowThread("echo") {}
    ~EchoThread() override {
        Quit();
        Stop(plat::kInfinite);
    }
    bool InitInstance() override {
        plat::WindowOptions options;
        options.topLevel = false;
        window_ = plat::CreateWindow(options, &CWindowThread::WindowProc);
        SetHandler(
            5000, [](void*, uintptr_t w, intptr_t l) { return intptr_t(w) + l; }, this);
        SetHandler(
            5001, [](void*, uintptr_t, intptr_t) { return intptr_t{99}; }, nullptr);
        return CWindowThread::InitInstance();
    }
};

TEST(WindowThread, HandlerTableAnswersAndOtherMessagesGoToTheDefault) {
    EchoThread thread;
    ASSERT_TRUE(thread.Start(5000));
    EXPECT_FALSE(thread.Start(5000));
    const plat::WindowHandle window = thread.GetWindow();
    EXPECT_EQ(plat::SendMessage(window, 5000, 40, 2), 42);
    EXPECT_EQ(plat::SendMessage(window, 5001, 0, 0), 0);  // a null context answers 0
    // Ids without a handler get the default procedure's answer.
    EXPECT_EQ(plat::SendMessage(window, 6000, 1, 1), 0);
    EXPECT_TRUE(plat::IsWindow(window));
    thread.Quit();
    EXPECT_TRUE(thread.Stop(5000));
}

}  // namespace
