// The test server never serves a file outside its folder, and never outlives the process that
// started it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process/process.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"

namespace {

namespace fs = std::filesystem;

// Sends `target` exactly as given (no client tidies the dots away) and returns the whole answer.
std::string RawGet(int port, const std::string& target) {
    // A raw socket is used so the target is sent byte for byte. SO_RCVTIMEO bounds each recv to 5
    // seconds, so a server that never closes still lets the call return. An empty result means the
    // socket, the connect or the send failed.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // The loop stops when recv returns 0 (peer closed) or -1 (timeout or error); whatever
            // arrived until then is the answer.
            for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return answer;
}

TEST(TestServer, NeverServesOutsideItsFolder) {
    testenv::TempDir work;
    const fs::path root = work / "root";
    fs::create_directories(root / "sub");
    testenv::WriteFileText(root / "inside.txt", "inside\n");
    // The secret sits one level above root, and the two links make it reachable from inside root
    // by name. Every target below must reach it only through an escape.
    testenv::WriteFileText(work / "outside.txt", "TOPSECRET\n");
    fs::create_symlink(work / "outside.txt", root / "link-out");
    fs::create_directory_symlink(work.path(), root / "dir-out");
    testenv::TestServer server(root);
    ASSERT_TRUE(server.Started());

    // A served inside file first shows the server is working, so the refusals below are not just a
    // dead server.
    EXPECT_NE(RawGet(server.Port(), "/inside.txt").find("inside\n"), std::string::npos);
    for (const char* target : {"/../outside.txt", "/sub/../../outside.txt", "/%2e%2e/outside.txt",
                               "/%2E%2E%2Foutside.txt", "/sub/..%2f..%2foutside.txt", "/link-out",
                               "/dir-out/outside.txt", "/sub/%2e%2e/%2e%2e/outside.txt",
                               "/..\\outside.txt", "/inside.txt%00/../../outside.txt"}) {
        SCOPED_TRACE(target);
        const std::string answer = RawGet(server.Port(), target);
        // An empty answer means no answer arrived at all, which would not show a refusal.
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer.find("TOPSECRET"), std::string::npos) << answer;
        EXPECT_EQ(answer.find(" 200 "), std::string::npos) << answer;
    }
}

// A `sleep 30` process is passed as --parent, so the test decides when the parent ends by killing
// it. Port 0 lets the system pick a port, which the server writes to the port file. The test polls
// for that file every 10 ms for up to 10 seconds.
TEST(TestServer, StopsByItselfWhenItsParentEnds) {
    testenv::TempDir work;
    std::optional<plat::ProcessHandle> parent =
        plat::SpawnProcess(std::vector<std::string>{"sleep", "30"});
    ASSERT_TRUE(parent);
    const fs::path portFile = work / "port";
    std::optional<plat::ProcessHandle> server = plat::SpawnProcess(std::vector<std::string>{
        testenv::BuiltProgram("test-server").string(), "--root", work.path().string(), "--port",
        "0", "--port-file", portFile.string(), "--parent", std::to_string(parent->Pid())});
    ASSERT_TRUE(server);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(portFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(portFile));
    // Wait(100) returning false shows the server is still running while the parent lives.
    EXPECT_FALSE(server->Wait(100));  // runs while its parent does
    ASSERT_TRUE(parent->Kill());
    ASSERT_TRUE(parent->Wait(5000));
    EXPECT_TRUE(server->Wait(10000));
    EXPECT_EQ(server->ExitCode(), 0);
    if (!server->ExitCode())
        server->Kill();
}

}  // namespace

namespace {

// Rules break only the requests whose path holds their text, only as often as they say, and the
// first rule that still applies wins.
TEST(TestServer, FaultRulesBreakTheNamedRequestsAsOftenAsAsked) {
    testenv::TempDir work;
    const fs::path root = work / "root";
    fs::create_directories(root);
    testenv::WriteFileText(root / "pack-a.zip", "0123456789");
    testenv::WriteFileText(root / "other.txt", "other");
    // Each rule is text, count and action. "pack-" matches /pack-a.zip but not /other.txt. The
    // first rule answers 503 twice, then the second cuts the body after 4 bytes once.
    testenv::TestServer server(root, nullptr, {"pack-,2,status=503", "pack-,1,close=4"});
    ASSERT_TRUE(server.Started());
    const struct {
        const char* target;
        const char* status;
        const char* body;
        bool cut;  // the file was cut short
    } requests[] = {
        {"/other.txt", " 200 ", "other", false},             // no rule names it
        {"/pack-a.zip", " 503 ", "0123456789", false},       // first rule, first time
        {"/pack-a.zip", " 503 ", "0123456789", false},       // first rule, second time
        {"/pack-a.zip", " 200 ", "0123", true},              // second rule: cut after 4 bytes
        {"/pack-a.zip", " 200 ", "0123456789", false},       // every rule used up
        {"/pack-a.zip?status=404", " 404 ", "0123", false},  // the request's own arguments
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.target);
        const std::string answer = RawGet(server.Port(), r.target);
        EXPECT_NE(answer.find(r.status), std::string::npos) << answer;
        EXPECT_NE(answer.find(r.body), std::string::npos) << answer;
        if (r.cut) {
            // A cut answer holds "0123" but never the full ten bytes.
            EXPECT_EQ(answer.find("0123456789"), std::string::npos) << answer;
        }
    }
    EXPECT_TRUE(server.WaitForLogLine("rule=applied", 3)) << server.RequestLog();
}

// Each malformed rule must stop the server from starting: no commas, empty text, a count that is
// not a number, a status that is not a number, and "5", which is refused even though "503" is
// accepted above.
TEST(TestServer, AMalformedFaultRuleStopsTheServer) {
    testenv::TempDir work;
    for (const char* rule : {"no-commas", ",1,status=503", "pack,many,status=503",
                             "pack,1,status=abc", "pack,1,status=5"}) {
        SCOPED_TRACE(rule);
        testenv::TestServer server(work.path(), nullptr, {rule});
        EXPECT_FALSE(server.Started());
    }
}

}  // namespace
