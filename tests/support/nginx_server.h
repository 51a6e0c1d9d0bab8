#pragma once
// nginx serving a folder on a free loopback port for one test, as a distributor would serve a
// published build: the configuration, pid file, logs and temporary folders all live in a folder of
// the test's own, and the server runs in the foreground as one process that the test ends.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process/process.h"
#include "tests/support/test_env.h"

namespace testenv {

class NginxServer {
public:
    // The nginx program, or empty when it is not installed.
    static std::filesystem::path Program();

    // Serves `root` (read only). Check Started(), and Why() when it did not start.
    explicit NginxServer(const std::filesystem::path& root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Started() const { return port_ != 0; }
    const std::string& Why() const { return why_; }
    int Port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by `path`.
    std::string Url(const std::string& path) const;
    // The access log so far, one line per answered request ("GET /path?query HTTP/1.1" 200 ...).
    std::string AccessLog() const;

private:
    // One try on `port`; false when nginx ended or did not listen in time (why_ says so).
    bool StartOn(int port);
    void Stop();

    TempDir work_;
    std::filesystem::path root_;
    std::optional<plat::ProcessHandle> process_;
    int port_ = 0;
    std::string why_;
};

}  // namespace testenv
