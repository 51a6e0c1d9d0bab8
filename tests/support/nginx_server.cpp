/*
 * Runs a local nginx that serves a folder on a random loopback port for tests. The constructor
 * finds the program and tries random ports, retrying only when the reason given says the address
 * was in use. StartOn writes the configuration into the work folder, spawns nginx and polls for
 * its pid file. why_ keeps the reason for the last failure, and port_ is 0 whenever nothing is
 * serving. Stop, also run by the destructor, kills the process and waits for it.
 */
#include "tests/support/nginx_server.h"

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace testenv {

namespace {

constexpr int kPortTries = 8;
constexpr auto kListenLimit = std::chrono::seconds(10);
constexpr uint32_t kStopWaitMs = 5000;

// Every path nginx would write to otherwise is a system folder, which a user cannot write.
std::string Configuration(const fs::path& work, const fs::path& root, int port, bool asRoot) {
    const std::string w = work.string();
    // With daemon off and no master, the spawned process is the one that serves, so killing it
    // stops the server.
    std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    // Without a master nginx keeps the user it was started as; the line only says so for root.
    if (asRoot)
        text += "user root;\n";
    text += "pid " + w + "/nginx.pid;\nerror_log " + w + "/error.log;\n";
    text += "events { worker_connections 64; }\n";
    text += "http {\n";
    text += "  access_log " + w + "/access.log;\n";
    // Points every temporary folder nginx uses into the work folder.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        text += std::string("  ") + kind + "_temp_path " + w + "/" + kind + ";\n";
    text += "  default_type application/octet-stream;\n";
    text += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
    text += "    root " + root.string() + ";\n  }\n}\n";
    return text;
}

// Returns the file's text, or an empty string when the file is absent.
std::string ReadIfThere(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) ? ReadFileText(path) : std::string();
}

}  // namespace

// Returns the first of three install paths that is a regular file, or an empty path when there is
// none.
fs::path NginxServer::Program() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
}

NginxServer::NginxServer(const fs::path& root) : root_(root) {
    if (Program().empty()) {
        why_ = "nginx is not installed (bash scripts/setup.sh installs it)";
        return;
    }
    std::random_device seed;
    std::mt19937 draw(seed());
    // Ports are drawn from 20000 to 59999, at most kPortTries times.
    std::uniform_int_distribution<int> ports(20000, 59999);
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        if (StartOn(ports(draw)))
            return;
        // Any failure other than a port in use is final, and why_ keeps its reason.
        if (why_.find("Address already in use") == std::string::npos)
            return;
    }
}

NginxServer::~NginxServer() {
    Stop();
}

bool NginxServer::StartOn(int port) {
    // Stopping first drops any earlier process, and removing the old pid file keeps a stale file
    // from looking like a fresh start.
    Stop();
    std::error_code ec;
    for (const char* left : {"nginx.pid", "error.log", "access.log"})
        fs::remove(work_ / left, ec);
    const fs::path config = work_ / "nginx.conf";
    WriteFileText(config, Configuration(work_.path(), root_, port, plat::OwnUserId() == 0));
    // -e: the error log of the start-up itself, before the configuration is read.
    process_ = plat::SpawnProcess(
        std::vector<std::string>{Program().string(), "-p", work_.path().string(), "-e",
                                 (work_ / "error.log").string(), "-c", config.string()});
    if (!process_) {
        why_ = "nginx could not be started";
        return false;
    }
    // nginx writes its pid file once its sockets listen.
    const auto deadline = std::chrono::steady_clock::now() + kListenLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A true result of Wait(0) ends the polling early, and the failure is reported with the
        // error log.
        if (process_->Wait(0))
            break;
        if (!ReadIfThere(work_ / "nginx.pid").empty()) {
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This text carries the error log, which the constructor searches for "Address already in
    // use".
    why_ = "nginx did not listen on 127.0.0.1:" + std::to_string(port) + ": " +
           ReadIfThere(work_ / "error.log");
    Stop();
    return false;
}

void NginxServer::Stop() {
    if (process_) {
        process_->Kill();
        process_->Wait(kStopWaitMs);
        process_.reset();
    }
    // port_ goes back to 0 even when no process was running.
    port_ = 0;
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::AccessLog() const {
    return ReadIfThere(work_ / "access.log");
}

}  // namespace testenv
