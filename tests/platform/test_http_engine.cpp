// The HTTP engine against the project's test server: bodies, faults, limits, TLS and proxies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "platform/http_engine.h"
#include "tests/support/random_bytes.h"
#include "tests/support/raw_server.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"

namespace {

using testenv::RandomBytes;

using namespace plat;

struct Collector : HttpTransferSink {
    std::string body;
    std::optional<HttpTransferResult> result;
    uint32_t failWith = 0;
    uint32_t OnHttpBody(const uint8_t* data, size_t size) override {
        body.append(reinterpret_cast<const char*>(data), size);
        return failWith;
    }
    void OnHttpDone(const HttpTransferResult& done) override { result = done; }
};

// Drives the engine until the transfer ends, for at most 20 seconds.
HttpTransferResult Fetch(HttpEngine& engine, const HttpTransferOrder& order, Collector& sink) {
    uint32_t error = 0;
    if (engine.Start(order, &sink, &error) == 0) {
        HttpTransferResult failed;
        failed.error = error;
        return failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!sink.result && std::chrono::steady_clock::now() < deadline)
        engine.Wait(200);
    EXPECT_TRUE(sink.result.has_value()) << order.url << " did not end";
    return sink.result.value_or(HttpTransferResult{});
}

class HttpEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        big_ = RandomBytes(4 * 1024 * 1024 + 17, 1);
        mid_ = RandomBytes(60000, 2);
        testenv::WriteFileText(root_ / "big.bin", big_);
        testenv::WriteFileText(root_ / "mid.bin", mid_);
        testenv::WriteFileText(root_ / "small.txt", "small file\n");
        server_ = std::make_unique<testenv::TestServer>(root_.path());
        ASSERT_TRUE(server_->Started());
        engine_ = HttpEngine::Create(HttpEngineSettings{"launcher-test", "", "", "", 32});
        ASSERT_TRUE(engine_);
    }

    HttpTransferOrder Get(const std::string& path, uint32_t timeoutMs = 5000) {
        HttpTransferOrder order;
        order.url = server_->Url(path);
        order.timeoutMs = timeoutMs;
        return order;
    }

    testenv::TempDir root_;
    std::string big_;
    std::string mid_;
    std::unique_ptr<testenv::TestServer> server_;
    std::unique_ptr<HttpEngine> engine_;
};

struct FaultCase {
    const char* name;
    const char* path;
    uint32_t timeoutMs;
    bool decode;
    const char* rangeHeader;
    uint32_t error;
    uint32_t status;
    // Expected body: which file, from which offset, how many bytes (npos: to the end).
    const char* file;
    size_t offset;
    size_t length;
    const char* location;
};

TEST_F(HttpEngineTest, AnswersAndFaultsArriveAsTheServerSentThem) {
    const size_t all = std::string::npos;
    const FaultCase cases[] = {
        {"large body byte-exact", "/big.bin", 5000, false, "", 0, 200, "big", 0, all, ""},
        {"302 reported, not followed", "/small.txt?redirect=/big.bin", 5000, false, "", 0, 302, "",
         0, 0, "/big.bin"},
        {"absolute redirect to http", "/small.txt?redirect=http://127.0.0.1:1/x&code=301", 5000,
         false, "", 0, 301, "", 0, 0, "http://127.0.0.1:1/x"},
        {"close mid-body keeps the bytes", "/big.bin?close=100000", 5000, false, "", 12031, 200,
         "big", 0, 100000, ""},
        {"announced length longer than the body", "/mid.bin?length=70000", 5000, false, "", 12031,
         200, "mid", 0, all, ""},
        {"stall gives the time-out", "/big.bin?stall=5000&after=1000", 400, false, "", 12002, 200,
         "big", 0, 1000, ""},
        {"silence before the head gives the time-out", "/small.txt?delay=5000", 300, false, "",
         12002, 0, "", 0, 0, ""},
        {"slow but moving download succeeds", "/mid.bin?rate=40000", 400, false, "", 0, 200, "mid",
         0, all, ""},
        {"gzip is decoded", "/big.bin?gzip=1", 5000, true, "", 0, 200, "big", 0, all, ""},
        {"range honoured", "/mid.bin", 5000, false, "Range: bytes=100-149\r\n", 0, 206, "mid", 100,
         50, ""},
        {"range ignored by the server", "/mid.bin?norange=1", 5000, false,
         "Range: bytes=100-149\r\n", 0, 200, "mid", 0, all, ""},
        {"missing file", "/nothing.bin", 5000, false, "", 0, 404, "", 0, 0, ""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTransferOrder order = Get(c.path, c.timeoutMs);
        order.decodeContent = c.decode;
        order.headerText = c.rangeHeader;
        Collector sink;
        const HttpTransferResult result = Fetch(*engine_, order, sink);
        EXPECT_EQ(result.error, c.error) << result.detail;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.location, c.location);
        const std::string& file = std::string(c.file) == "big" ? big_ : mid_;
        if (*c.file) {
            const std::string expected = file.substr(c.offset, c.length);
            EXPECT_EQ(sink.body.size(), expected.size());
            EXPECT_TRUE(sink.body == expected);
        }
    }
}

// Cookies are stored and sent back only by transfers that ask for them, and compressed answers
// are asked for only by an order whose own header names encodings; a compressed answer is still
// decoded.
TEST_F(HttpEngineTest, CookiesAndEncodingsGoOutOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool useCookies;
        const char* headerText;
        const char* cookieLine;    // in the server's log line of the second request; "" none
        const char* encodingLine;  // likewise for Accept-Encoding
    };
    const Case cases[] = {
        {"no cookies, no encoding asked", false, "", "", ""},
        {"cookies kept", true, "", "cookie=sid=42", ""},
        {"encoding asked by the order", false, "Accept-Encoding: gzip, deflate\r\n", "",
         "accept-encoding=gzip, deflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mark = std::string("/small.txt?case=") + std::to_string(&c - cases);
        for (const std::string& path : {mark + "&cookie=sid%3D42", mark + "&second=1"}) {
            HttpTransferOrder order = Get(path);
            order.useCookies = c.useCookies;
            order.decodeContent = true;
            order.headerText = c.headerText;
            Collector sink;
            EXPECT_EQ(Fetch(*engine_, order, sink).status, 200u);
        }
        ASSERT_TRUE(server_->WaitForLogLine("second=1", 1 + (&c - cases)));
        const std::string log = server_->RequestLog();
        const size_t line = log.find(mark + "&second=1");
        ASSERT_NE(line, std::string::npos) << log;
        const std::string second = log.substr(line, log.find('\n', line) - line);
        EXPECT_EQ(second.find("cookie=") != std::string::npos, *c.cookieLine != 0) << second;
        if (*c.cookieLine) {
            EXPECT_NE(second.find(c.cookieLine), std::string::npos) << second;
        }
        EXPECT_EQ(second.find("accept-encoding=") != std::string::npos, *c.encodingLine != 0)
            << second;
        if (*c.encodingLine) {
            EXPECT_NE(second.find(c.encodingLine), std::string::npos) << second;
        }
    }
    // A server that compresses unasked is still decoded.
    HttpTransferOrder order = Get("/mid.bin?gzip=1");
    order.decodeContent = true;
    Collector sink;
    EXPECT_EQ(Fetch(*engine_, order, sink).error, kHttpErrorNone);
    EXPECT_TRUE(sink.body == mid_);
}

TEST_F(HttpEngineTest, PostSendsTheBodyAndHeadHasNone) {
    const std::string payload = RandomBytes(300000, 3);
    HttpTransferOrder order = Get("/echo");
    order.method = HttpMethod::Post;
    order.body = reinterpret_cast<const uint8_t*>(payload.data());
    order.bodySize = payload.size();
    order.wantRequestHead = true;
    order.headerText = "Content-Type: application/octet-stream\r\n";
    Collector sink;
    HttpTransferResult result = Fetch(*engine_, order, sink);
    EXPECT_EQ(result.error, 0u) << result.detail;
    EXPECT_TRUE(sink.body == payload);
    EXPECT_GE(result.bytesSent, payload.size());
    EXPECT_EQ(result.requestHead.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << result.requestHead;
    EXPECT_NE(result.responseHead.find("X-Received-Length: 300000\r\n"), std::string::npos);

    HttpTransferOrder head = Get("/mid.bin");
    head.method = HttpMethod::Head;
    Collector headSink;
    result = Fetch(*engine_, head, headSink);
    EXPECT_EQ(result.status, 200u);
    EXPECT_TRUE(headSink.body.empty());
    EXPECT_NE(result.responseHead.find("Content-Length: 60000\r\n"), std::string::npos);
}

TEST_F(HttpEngineTest, ConnectionsAreKeptAlive) {
    for (int i = 0; i < 3; ++i) {
        Collector sink;
        EXPECT_EQ(Fetch(*engine_, Get("/small.txt"), sink).status, 200u);
    }
    // One client port for all three requests: the connection was reused.
    ASSERT_TRUE(server_->WaitForLogLine("", 3));
    const std::string log = server_->RequestLog();
    const std::string firstPort = log.substr(0, log.find(' '));
    size_t count = 0;
    for (size_t at = log.find(firstPort + " GET"); at != std::string::npos;
         at = log.find(firstPort + " GET", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << log;
}

TEST_F(HttpEngineTest, SinkErrorEndsTheTransferWithIt) {
    Collector sink;
    sink.failWith = 122;
    EXPECT_EQ(Fetch(*engine_, Get("/big.bin"), sink).error, 122u);
}

TEST_F(HttpEngineTest, AbandonedTransferIsNeverReported) {
    Collector sink;
    uint32_t error = 0;
    const HttpTransferId id = engine_->Start(Get("/big.bin?stall=3000&after=10"), &sink, &error);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 5; ++i)
        engine_->Wait(20);
    engine_->Abandon(id);
    EXPECT_EQ(engine_->RunningCount(), 0u);
    engine_->Wait(50);
    EXPECT_FALSE(sink.result.has_value());
}

TEST_F(HttpEngineTest, WakeEndsAWaitFromAnotherThread) {
    std::thread waker([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        engine_->Wake();
    });
    const auto start = std::chrono::steady_clock::now();
    engine_->Wait(20000);
    const auto waited = std::chrono::steady_clock::now() - start;
    waker.join();
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(HttpEngineTest, RefusedPortAndUnknownHostHaveTheirErrors) {
    int closedPort = 0;
    {
        testenv::TestServer gone(root_.path());
        ASSERT_TRUE(gone.Started());
        closedPort = gone.Port();
    }
    HttpTransferOrder order = Get("/");
    order.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/small.txt";
    Collector refused;
    EXPECT_EQ(Fetch(*engine_, order, refused).error, uint32_t{kHttpErrorCannotConnect});
    order.url = "http://no-such-host.invalid/small.txt";
    Collector unknown;
    EXPECT_EQ(Fetch(*engine_, order, unknown).error, uint32_t{kHttpErrorNameNotResolved});
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { unsetenv(name_); }

private:
    const char* name_;
};

TEST_F(HttpEngineTest, ProxyFromTheEnvironmentIsUsedAndNoProxyHonoured) {
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(server_->Port()));
    HttpTransferOrder order = Get("/");
    order.url = "http://proxied-host.invalid/small.txt";
    Collector viaProxy;
    HttpTransferResult result = Fetch(*engine_, order, viaProxy);
    EXPECT_EQ(result.error, 0u) << result.detail;
    EXPECT_EQ(viaProxy.body, "small file\n");
    EXPECT_TRUE(server_->WaitForLogLine("GET http://proxied-host.invalid/small.txt via-proxy"))
        << server_->RequestLog();

    for (const char* bypassList :
         {"proxied-host.invalid", "*", "other.invalid, proxied-host.invalid"}) {
        SCOPED_TRACE(bypassList);
        ScopedEnv bypass("no_proxy", bypassList);
        Collector direct;
        EXPECT_EQ(Fetch(*engine_, order, direct).error, uint32_t{kHttpErrorNameNotResolved});
    }
}

// A transfer held back by a speed limit keeps flowing at that speed, and the pauses the limit
// makes are not taken for a stalled server even when they are longer than the time-out.
TEST_F(HttpEngineTest, SpeedLimitHoldsWithoutTimingOutTheTransfer) {
    struct Case {
        const char* name;
        const char* path;
        uint64_t limit;
        uint32_t timeoutMs;
        std::string expected;
        // The rate the transfer is held to.
        uint64_t paced;
    };
    const Case cases[] = {
        // About 2.5 s with reads of 1 KiB a second apart, against a 1.1 s time-out.
        {"slow limit, short time-out", "/mid.bin", 1000, 1100, mid_.substr(0, 2500), 1000},
        {"limit above the time-out's reach", "/mid.bin", 40000, 400, mid_.substr(0, 50000), 40000},
        // 1 KiB per 400 ms instead of a read every 17 minutes.
        {"limit below the time-out's reach is raised to it", "/mid.bin", 1, 400,
         mid_.substr(0, 6000), 2560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTransferOrder order = Get(c.path, c.timeoutMs);
        order.headerText = "Range: bytes=0-" + std::to_string(c.expected.size() - 1) + "\r\n";
        order.maxReceiveBytesPerSecond = c.limit;
        Collector sink;
        const auto start = std::chrono::steady_clock::now();
        const HttpTransferResult result = Fetch(*engine_, order, sink);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.error, kHttpErrorNone) << result.detail;
        EXPECT_EQ(result.status, 206u);
        EXPECT_TRUE(sink.body == c.expected) << sink.body.size();
        // Far slower than without a limit (the limit lets a short burst through at once).
        const double floor = static_cast<double>(c.expected.size()) / c.paced * 0.5;
        std::printf("%s: %.2f s (at least %.2f s)\n", c.name, seconds, floor);
        EXPECT_GE(seconds, floor);
    }
}

// Under the lowest limit a server that stops sending is still found by the silence limit.
TEST(HttpEngineHostile, ADeadServerEndsALimitedTransfer) {
    const std::string sent = RandomBytes(3000, 5);
    testenv::RawServer server([&sent](testenv::RawConnection& c) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + sent);
        while (!c.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    ASSERT_TRUE(server.Started());
    auto engine = HttpEngine::Create(HttpEngineSettings{});
    ASSERT_TRUE(engine);
    HttpTransferOrder order;
    order.url = server.Url("/slow");
    order.timeoutMs = 400;
    order.maxReceiveBytesPerSecond = 1;
    Collector sink;
    const HttpTransferResult result = Fetch(*engine, order, sink);
    EXPECT_EQ(result.error, kHttpErrorTimeout) << result.detail;
    EXPECT_TRUE(sink.body == sent) << sink.body.size();
}

// A link that moves, but too slowly to ever finish, is cut once a window passes below the floor;
// a slow but working one is not, nor one held back by its own speed limit.
TEST_F(HttpEngineTest, TransfersBelowTheReceiveFloorEndWithATimeout) {
    testenv::RawServer tricklingHead([](testenv::RawConnection& c) {
        c.ReadHead();
        for (char byte : std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")) {
            if (!c.Send(std::string(1, byte)) || c.Stopping())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(tricklingHead.Started());
    struct Case {
        const char* name;
        std::string url;
        uint64_t speedLimit;
        uint32_t error;
    };
    const Case cases[] = {
        {"body of a byte every 100 ms", server_->Url("/mid.bin?trickle=100"), 0, kHttpErrorTimeout},
        {"head of a byte every 100 ms", tricklingHead.Url("/x"), 0, kHttpErrorTimeout},
        {"slow but working", server_->Url("/mid.bin?rate=20000"), 0, kHttpErrorNone},
        {"held back by its own limit", server_->Url("/mid.bin"), 30000, kHttpErrorNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTransferOrder order;
        order.url = c.url;
        order.timeoutMs = 5000;  // no silence ever lasts that long here
        order.minReceiveBytesPerSecond = 8000;
        order.rateWindowMs = 500;
        order.maxReceiveBytesPerSecond = c.speedLimit;
        Collector sink;
        const HttpTransferResult result = Fetch(*engine_, order, sink);
        EXPECT_EQ(result.error, c.error) << result.detail;
        if (c.error == kHttpErrorNone) {
            EXPECT_TRUE(sink.body == mid_) << sink.body.size();
        }
    }
}

// The answer's status and head reach the sink before its first body bytes.
TEST_F(HttpEngineTest, HeadArrivesBeforeTheBody) {
    struct HeadFirst : Collector {
        uint32_t status = 0;
        std::string head;
        bool bodyBeforeHead = false;
        void OnHttpHead(uint32_t s, const std::string& h) override {
            status = s;
            head = h;
        }
        uint32_t OnHttpBody(const uint8_t* data, size_t size) override {
            bodyBeforeHead = bodyBeforeHead || status == 0;
            return Collector::OnHttpBody(data, size);
        }
    };
    HttpTransferOrder order = Get("/mid.bin");
    order.headerText = "Range: bytes=100-\r\n";
    HeadFirst sink;
    const HttpTransferResult result = Fetch(*engine_, order, sink);
    EXPECT_EQ(result.status, 206u);
    EXPECT_EQ(sink.status, 206u);
    EXPECT_FALSE(sink.bodyBeforeHead);
    EXPECT_NE(sink.head.find("Content-Range: bytes 100-59999/60000"), std::string::npos)
        << sink.head;
    EXPECT_TRUE(sink.body == mid_.substr(100));
}

TEST(HttpEngineTls, VerifiedWithTheDistributorCaAndRefusedOtherwise) {
    testenv::TempDir work;
    std::optional<testenv::TestCertificates> certificates =
        testenv::MakeTestCertificates(work.path());
    ASSERT_TRUE(certificates) << "the openssl command is needed";
    testenv::WriteFileText(work / "small.txt", "secret\n");
    testenv::TestServer server(work.path(), &*certificates);
    ASSERT_TRUE(server.Started());
    testenv::TempDir expiredWork;
    std::optional<testenv::TestCertificates> expired =
        testenv::MakeTestCertificates(expiredWork.path(), -1);
    ASSERT_TRUE(expired);
    testenv::TestServer expiredServer(work.path(), &*expired);
    ASSERT_TRUE(expiredServer.Started());

    const std::string testCa = certificates->caCert.string();
    struct Case {
        const char* name;
        std::string caFile;
        std::string url;
        uint32_t error;
    } cases[] = {
        {"test CA trusted", testCa, server.Url("/small.txt"), 0},
        {"unknown CA", "", server.Url("/small.txt"), kHttpErrorInvalidCertAuthority},
        {"wrong host name", testCa,
         "https://127.0.0.1:" + std::to_string(server.Port()) + "/small.txt",
         kHttpErrorCertNameInvalid},
        {"missing CA file", (work / "none.pem").string(), server.Url("/small.txt"),
         kHttpErrorSecurityChannel},
        {"expired certificate", expired->caCert.string(), expiredServer.Url("/small.txt"),
         kHttpErrorCertDateInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpEngineSettings settings;
        settings.extraCaFile = c.caFile;
        std::unique_ptr<HttpEngine> engine = HttpEngine::Create(settings);
        ASSERT_TRUE(engine);
        HttpTransferOrder order;
        order.url = c.url;
        order.timeoutMs = 5000;
        Collector sink;
        const HttpTransferResult result = Fetch(*engine, order, sink);
        EXPECT_EQ(result.error, c.error) << result.detail;
        EXPECT_EQ(sink.body, c.error == 0 ? "secret\n" : "");
    }
}

// Answers no well-behaved server gives: each must end the transfer with its error, within the
// silence limit, without the head or the body piling up.
TEST(HttpEngineHostile, BrokenAnswersEndWithTheirErrors) {
    using testenv::RawConnection;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* name;
        std::function<void(RawConnection&)> script;
        uint32_t error;
        const char* body;  // what arrived of the body
    } cases[] = {
        {"endless header lines",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok);
             const std::string line = "X-Pad: " + std::string(1000, 'a') + "\r\n";
             while (c.Send(line)) {
             }
         },
         kHttpErrorInvalidServerResponse, ""},
        {"header line of megabytes",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "X-Big: ");
             const std::string chunk(64 * 1024, 'b');
             for (int i = 0; i < 64 && c.Send(chunk); ++i) {
             }
             c.Send("\r\n\r\n");
         },
         kHttpErrorInvalidServerResponse, ""},
        {"endless interim answers",
         [&](RawConnection& c) {
             c.ReadHead();
             while (
                 c.Send("HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(500, 'c') + "\r\n\r\n")) {
             }
         },
         kHttpErrorInvalidServerResponse, ""},
        {"10 GB announced, a little sent",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Content-Length: 10737418240\r\n\r\nhello");
         },
         kHttpErrorConnectionReset, "hello"},
        {"negative length",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Content-Length: -5\r\n\r\nhello");
         },
         kHttpErrorInvalidServerResponse, ""},
        {"two different lengths",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Content-Length: 5\r\nContent-Length: 10\r\n\r\nhello");
         },
         kHttpErrorInvalidServerResponse, ""},
        {"bad chunk size",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nxx\r\n0\r\n\r\n");
         },
         kHttpErrorConnectionReset, "hello"},
        {"chunked body cut off",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n100\r\nabc");
         },
         kHttpErrorConnectionReset, "helloabc"},
        {"broken gzip",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Content-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzip!!!!");
         },
         kHttpErrorDecodingFailed, ""},
        {"reset in the middle of the head",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Content-Le");
             c.Reset();
         },
         kHttpErrorConnectionReset, ""},
        {"head cut off by a close",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Send(ok + "Content-Le");
         },
         kHttpErrorConnectionReset, ""},
        {"nothing at all",
         [&](RawConnection& c) {
             c.ReadHead();
             c.Reset();
         },
         kHttpErrorConnectionReset, ""},
        {"accepts and never answers",
         [&](RawConnection& c) {
             c.ReadHead();
             while (!c.Stopping())
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
         },
         kHttpErrorTimeout, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::RawServer server(c.script);
        ASSERT_TRUE(server.Started());
        std::unique_ptr<HttpEngine> engine = HttpEngine::Create(HttpEngineSettings{});
        ASSERT_TRUE(engine);
        HttpTransferOrder order;
        order.url = server.Url("/x");
        order.timeoutMs = 1000;
        order.decodeContent = true;
        Collector sink;
        const HttpTransferResult result = Fetch(*engine, order, sink);
        EXPECT_EQ(result.error, c.error) << result.detail << " status " << result.status;
        EXPECT_EQ(sink.body, c.body);
        EXPECT_LE(result.responseHead.size(), 512u * 1024);
    }
}

}  // namespace
