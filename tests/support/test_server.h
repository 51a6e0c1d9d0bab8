#pragma once
// The project's test server (tools/test-server) started on a free loopback port for one test, and
// a certificate authority with a server certificate made for the run.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace testenv {

// A CA and a server certificate for "localhost" only (so 127.0.0.1 is a wrong name), made with the
// openssl command in `folder`.
struct TestCertificates {
    std::filesystem::path caCert;
    std::filesystem::path serverCert;
    std::filesystem::path serverKey;
};
// Empty when the openssl command fails. A server certificate of -1 days expired yesterday.
std::optional<TestCertificates> MakeTestCertificates(const std::filesystem::path& folder,
                                                     int serverDays = 2);

class TestServer {
public:
    // Serves `root`; HTTPS when certificates are given. `faultRules` are the server's
    // --fault-rule values (see its --help). Check Started() before use.
    explicit TestServer(const std::filesystem::path& root,
                        const TestCertificates* certificates = nullptr,
                        const std::vector<std::string>& faultRules = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool Started() const { return port_ != 0; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https://localhost:PORT) followed by `path`.
    std::string Url(const std::string& path) const;
    // The request log so far, one line per answered request.
    std::string RequestLog() const;
    // Waits (at most 5 s) until `count` log lines contain `text`; the server logs a request only
    // after its answer went out.
    bool WaitForLogLine(const std::string& text, size_t count = 1) const;

private:
    std::filesystem::path work_;
    std::optional<plat::ProcessHandle> process_;
    bool secure_ = false;
    int port_ = 0;
};

}  // namespace testenv
