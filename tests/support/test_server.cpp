/*
 * Starts the project's test-server program as a child process for one test and learns which port
 * it chose, and makes a throwaway CA and server certificate with the openssl command. The
 * constructor asks for port 0 and a port file, then polls that file until a positive number
 * appears, the child exits or ten seconds pass; Started() reports whether a port was read. A
 * private work folder holds the port file and the request log, which RequestLog and WaitForLogLine
 * reread from disk on every call. The destructor kills the child before it removes that folder.
 */
#include "tests/support/test_server.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/test_env.h"

namespace testenv {

namespace fs = std::filesystem;

namespace {

// Success needs the command to end within 30 seconds with exit code 0; a failed spawn or a timeout
// gives false.
bool RunQuietly(const std::vector<std::string>& argv) {
    std::optional<plat::ProcessHandle> process = plat::SpawnProcess(argv);
    if (!process || !process->Wait(30000))
        return false;
    return process->ExitCode() == 0;
}

// Two random_device draws follow the stem, so concurrent runs are unlikely to share a folder;
// create_directories throws when it cannot make it.
fs::path FreshFolder(const std::string& stem) {
    std::random_device random;
    fs::path folder = fs::temp_directory_path() /
                      (stem + "-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(folder);
    return folder;
}

}  // namespace

// The && chain runs CA key, server key, self-signed CA, request for CN=localhost, then signing,
// and stops at the first failing command. The CA always lasts 2 days, while serverDays sets only
// the server certificate. The key, request and extension files stay in `folder` beside the
// results.
std::optional<TestCertificates> MakeTestCertificates(const fs::path& folder, int serverDays) {
    TestCertificates out{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const std::string caKey = (folder / "ca.key").string();
    const std::string csr = (folder / "server.csr").string();
    const std::string extensions = (folder / "server.ext").string();
    // Written before any command runs because the signing step reads it; the name list holds only
    // localhost, which is why Url uses that host for HTTPS.
    std::ofstream(extensions) << "subjectAltName=DNS:localhost\n"
                                 "basicConstraints=CA:FALSE\n"
                                 "keyUsage=digitalSignature,keyEncipherment\n"
                                 "extendedKeyUsage=serverAuth\n";
    const bool made =
        RunQuietly({"openssl", "genpkey", "-quiet", "-algorithm", "EC", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-out", caKey}) &&
        RunQuietly({"openssl", "genpkey", "-quiet", "-algorithm", "EC", "-pkeyopt",
                    "ec_paramgen_curve:P-256", "-out", out.serverKey.string()}) &&
        RunQuietly({"openssl", "req", "-x509", "-new", "-key", caKey, "-days", "2", "-subj",
                    "/CN=Launcher Test CA", "-out", out.caCert.string()}) &&
        RunQuietly({"openssl", "req", "-new", "-key", out.serverKey.string(), "-subj",
                    "/CN=localhost", "-out", csr}) &&
        RunQuietly({"openssl", "x509", "-req", "-in", csr, "-CA", out.caCert.string(), "-CAkey",
                    caKey, "-CAcreateserial", "-days", std::to_string(serverDays), "-extfile",
                    extensions, "-out", out.serverCert.string()});
    if (!made)
        return std::nullopt;
    return out;
}

TestServer::TestServer(const fs::path& root, const TestCertificates* certificates,
                       const std::vector<std::string>& faultRules)
    : work_(FreshFolder("test-server")), secure_(certificates != nullptr) {
    const fs::path portFile = work_ / "port";
    // Port 0 leaves the choice of a free port to the server, which reports it through the port
    // file.
    std::vector<std::string> argv = {BuiltProgram("test-server").string(),
                                     "--root",
                                     root.string(),
                                     "--port",
                                     "0",
                                     "--port-file",
                                     portFile.string(),
                                     "--log",
                                     (work_ / "requests.log").string(),
                                     "--parent",
                                     std::to_string(plat::OwnProcessId())};
    if (certificates) {
        // Only the server's certificate and key are passed; the CA stays with the test for its
        // client side.
        argv.insert(argv.end(), {"--cert", certificates->serverCert.string(), "--key",
                                 certificates->serverKey.string()});
    }
    for (const std::string& rule : faultRules)
        argv.insert(argv.end(), {"--fault-rule", rule});
    process_ = plat::SpawnProcess(argv);
    if (!process_)
        return;
    // The server writes the file whole once it listens; wait a bounded time for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Wait(0) turning true means the child already ended, so the loop gives up with port_ still 0.
    // An absent or empty file fails the read and is retried after 10 ms.
    while (std::chrono::steady_clock::now() < deadline && !process_->Wait(0)) {
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0) {
            port_ = port;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TestServer::~TestServer() {
    if (process_) {
        // Killed and waited for, so the child is collected before its work folder goes.
        process_->Kill();
        process_->Wait(5000);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(work_, ec);
}

std::string TestServer::Url(const std::string& path) const {
    return (secure_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::string TestServer::RequestLog() const {
    std::ifstream in(work_ / "requests.log");
    // A log not yet written gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testenv

namespace testenv {

// Counts lines containing `text` anywhere, one per line however often it occurs, rereading the
// whole log every 10 ms; a count of 0 succeeds at once.
bool TestServer::WaitForLogLine(const std::string& text, size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::istringstream lines(RequestLog());
        size_t found = 0;
        for (std::string line; std::getline(lines, line);)
            found += line.find(text) != std::string::npos ? 1 : 0;
        if (found >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testenv
