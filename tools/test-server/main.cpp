// test-server: a local HTTP/HTTPS server that serves a folder (ranges, keep-alive) and breaks its
// answers on request, so that the launcher's network code can be tried against every fault it must
// survive. Run with --help for the options and the fault arguments.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/replace_file.h"
#include "platform/process/process.h"
#include "tools/test-server/body_source.h"
#include "tools/test-server/fault_plan.h"
#include "tools/test-server/fault_rules.h"

namespace fs = std::filesystem;
using namespace testserver;

namespace {

// Defaults used when an option is absent; port 0 asks the system for a free port, and parent 0
// means no process is watched.
struct Options {
    std::string root = ".";
    std::string bind = "127.0.0.1";
    int port = 8080;
    std::string cert;
    std::string key;
    std::string portFile;
    std::string logFile;
    int parent = 0;
    std::vector<std::string> faultRules;
};

// Upper bound on the bytes one content-provider call reads and writes, and the size of the endless
// body's block of zeros.
constexpr size_t kSlice = 256 * 1024;
// Marks an answer broken by a --fault-rule, so that the request log shows it.
constexpr const char* kRuleHeader = "X-Fault-Rule";
// The body bytes a file answer carries, so that the request log can show them.
constexpr const char* kBodyHeader = "X-Body-Length";

void Usage(std::ostream& out) {
    out << "usage: test-server [--root DIR] [--bind ADDR] [--port N] [--cert PEM --key PEM]\n"
           "                   [--port-file FILE] [--log FILE] [--parent PID]\n"
           "                   [--fault-rule TEXT,COUNT,ARGS]...\n"
           "Serves the files below DIR (default: the current folder) over HTTP, or HTTPS when\n"
           "a certificate and key are given. --port 0 picks a free port; the chosen port is\n"
           "printed as \"listening on ADDR:PORT\" and written to --port-file when given.\n"
           "Each request is logged as one line on standard output and to --log FILE.\n"
           "With --parent the server stops by itself once process PID has ended (tests pass\n"
           "their own, so that a test that dies leaves no server behind).\n"
        << FaultRuleHelp() << "\n"
        << FaultHelp();
}

// Options are read in pairs; --help prints usage and exits at once, even when it comes after other
// options.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            std::exit(0);
        }
        // Every option takes a value, so an option with nothing after it, known or unknown, fails
        // here before its name is checked.
        if (i + 1 >= argc) {
            std::cerr << "test-server: " << arg << " needs a value (or is unknown)\n";
            return false;
        }
        // Taking the value advances i, so the loop's ++i moves on to the next option.
        const std::string value = argv[++i];
        if (arg == "--root")
            options.root = value;
        else if (arg == "--bind")
            options.bind = value;
        else if (arg == "--port") {
            // stoi throws on text that does not start with a number or is out of int range; the
            // catch maps that to -1 so the check below reports it. Trailing text after digits is
            // ignored, so "80x" is taken as 80.
            try {
                options.port = std::stoi(value);
            } catch (...) {
                options.port = -1;
            }
            if (options.port < 0 || options.port > 65535) {
                std::cerr << "test-server: bad port " << value << "\n";
                return false;
            }
        } else if (arg == "--cert")
            options.cert = value;
        else if (arg == "--key")
            options.key = value;
        else if (arg == "--port-file")
            options.portFile = value;
        else if (arg == "--log")
            options.logFile = value;
        else if (arg == "--fault-rule")
            options.faultRules.push_back(value);
        else if (arg == "--parent") {
            try {
                options.parent = std::stoi(value);
            } catch (...) {
                options.parent = 0;
            }
            // A stoi failure becomes 0, which this check refuses together with negative ids.
            if (options.parent <= 0) {
                std::cerr << "test-server: bad process id " << value << "\n";
                return false;
            }
        } else {
            std::cerr << "test-server: unknown option " << arg << "\n";
            return false;
        }
    }
    // Both or neither; one without the other is refused before any server is built.
    if (options.cert.empty() != options.key.empty()) {
        std::cerr << "test-server: --cert and --key go together\n";
        return false;
    }
    return true;
}

// Writes each request line to standard output and, when a path was given and opened, appends it to
// that file. The mutex keeps lines from different worker threads whole, and std::endl flushes
// after each line so a test can read the log while the server runs.
class RequestLog {
public:
    explicit RequestLog(const std::string& path) {
        if (!path.empty())
            file_.open(path, std::ios::app);
    }
    void Write(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::cout << line << std::endl;
        if (file_.is_open())
            file_ << line << std::endl;
    }

private:
    std::mutex mutex_;
    std::ofstream file_;
};

// The request path as a file below the root; empty when it would leave the root.
fs::path ResolveBelowRoot(const fs::path& root, const std::string& requestPath) {
    // relative_path drops the leading root, so "/a/b" becomes "a/b" under root; any ".." part is
    // refused before the file system is asked.
    fs::path relative = fs::path(requestPath).relative_path();
    for (const fs::path& part : relative) {
        if (part == "..")
            return {};
    }
    fs::path full = root / relative;
    std::error_code ec;
    // weakly_canonical resolves symbolic links and dot parts of the existing prefix, so a link
    // that leads outside the root is caught by the comparison below.
    fs::path canonical = fs::weakly_canonical(full, ec);
    if (ec)
        return {};
    // The root, made canonical in main, must be a leading run of the resolved path's parts; parts
    // are compared whole, so with root /srv, /srv/a passes and /srvx/a does not.
    auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), canonical.begin());
    (void)unused;
    return rootEnd == root.end() ? canonical : fs::path();
}

// The path of a request in absolute form ("GET http://host/path"), as a proxy receives it.
bool StripAbsoluteForm(std::string& path) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string prefix = scheme;
        if (path.compare(0, prefix.size(), prefix) == 0) {
            const size_t slash = path.find('/', prefix.size());
            path = slash == std::string::npos ? "/" : path.substr(slash);
            return true;
        }
    }
    return false;
}

void WaitMs(uint32_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Sends [start, start + length) of the source with the plan's faults applied.
void ProvideBody(httplib::Response& res, std::shared_ptr<BodySource> source, uint64_t start,
                 uint64_t length, const FaultPlan& plan, const std::string& type) {
    // httplib asks for bytes until `announced` are out, while the provider never goes past
    // `length`; when length=N announces more than there is, the provider returns false at `length`
    // and the connection ends short.
    const uint64_t announced = plan.announcedLength.value_or(length);
    // The start time and the one-time stall flag live outside the provider so that they persist
    // across its calls for this one answer.
    auto begun = std::make_shared<std::chrono::steady_clock::time_point>();
    auto stalled = std::make_shared<bool>(false);
    res.set_content_provider(
        announced, type,
        [source, start, length, plan, begun, stalled](size_t offset, size_t want,
                                                      httplib::DataSink& sink) {
            // Offset 0 is the first call, so the rate schedule is measured from the start of the
            // body, not from the request.
            if (offset == 0)
                *begun = std::chrono::steady_clock::now();
            // The stall happens once per answer, on the first call at or after stallAfter bytes.
            if (plan.stallMs > 0 && !*stalled && offset >= plan.stallAfter) {
                *stalled = true;
                WaitMs(plan.stallMs);
            }
            uint64_t limit = length;
            // closeAfter caps the body, so close=N sends at most N bytes and then ends the
            // connection; close=0 sends none.
            if (plan.closeAfter)
                limit = std::min(limit, *plan.closeAfter);
            // Until the stall has happened, each piece stops at stallAfter so the pause falls on
            // that byte: with after=1000, the first call sends at most 1000 bytes and the call at
            // offset 1000 stalls.
            if (plan.stallMs > 0 && !*stalled)
                limit = std::min(limit, std::max<uint64_t>(plan.stallAfter, offset + 1));
            if (offset >= limit)
                return false;  // ends the connection in the middle of the body
            // The least of what httplib asks for, kSlice, and what is left before the limit.
            size_t piece = static_cast<size_t>(std::min<uint64_t>({want, kSlice, limit - offset}));
            // Trickling sends one byte per call and waits before every byte but the first.
            if (plan.trickleMs > 0) {
                piece = 1;
                if (offset > 0)
                    WaitMs(plan.trickleMs);
            } else if (plan.bytesPerSecond > 0) {
                // At a set rate, a piece holds at most a twentieth of a second's bytes (at least
                // one), and each call sleeps until its offset is due: at 5000 bytes per second,
                // pieces are 250 bytes and the call at offset 10000 waits until 2 seconds after
                // the body began.
                piece = static_cast<size_t>(
                    std::min<uint64_t>(piece, std::max<uint64_t>(plan.bytesPerSecond / 20, 1)));
                const auto due =
                    *begun + std::chrono::microseconds(offset * 1000000 / plan.bytesPerSecond);
                std::this_thread::sleep_until(due);
            }
            const std::string bytes = source->Read(start + offset, piece);
            // No bytes at this offset (the file came up shorter than its size at open) ends the
            // connection.
            if (bytes.empty())
                return false;
            // Returning the write's result stops the provider once writing to the client fails.
            return sink.write(bytes.data(), bytes.size());
        });
}

// Zero bytes without end and without a length (sent chunked), one at a time when trickling.
void ProvideEndlessBody(httplib::Response& res, const FaultPlan& plan) {
    // The chunked provider sends no length and returns only the result of its write, so zeros go
    // out until writing fails; each call writes the whole block, or one byte when trickling.
    res.set_chunked_content_provider(
        "application/octet-stream", [plan](size_t offset, httplib::DataSink& sink) {
            // Static and never changed, so one block is shared by every endless answer.
            static const std::string zeros(kSlice, '\0');
            if (plan.trickleMs > 0 && offset > 0)
                WaitMs(plan.trickleMs);
            return sink.write(zeros.data(), plan.trickleMs > 0 ? 1 : zeros.size());
        });
}

// The answer's own additions: filler header lines and a cookie.
void AddPlannedHeaders(httplib::Response& res, const FaultPlan& plan) {
    // Each filler line gets its own numbered name, from X-Filler-0 to X-Filler-(N-1).
    for (uint32_t i = 0; i < plan.extraHeaders; ++i)
        res.set_header("X-Filler-" + std::to_string(i), "cdn-edge-" + std::to_string(i * 7919));
    // The cookie goes out as given with "; Path=/" appended.
    if (plan.setCookie)
        res.set_header("Set-Cookie", *plan.setCookie + "; Path=/");
}

void ServeFile(const httplib::Request& req, httplib::Response& res, const fs::path& file,
               const FaultPlan& plan) {
    // A file that cannot be opened or sized here, though the checks before ServeFile passed, still
    // gets 404.
    std::shared_ptr<BodySource> source = BodySource::FromFile(file.string());
    if (!source) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    // contentEncoding sends the file's bytes unchanged under the given header and wins when both
    // are set; gzip compresses the whole file in memory first, so the size below is the compressed
    // length.
    if (plan.contentEncoding) {
        res.set_header("Content-Encoding", *plan.contentEncoding);
    } else if (plan.gzip) {
        std::string all = source->Read(0, static_cast<size_t>(source->Size()));
        source = BodySource::FromText(GzipCompress(all));
        res.set_header("Content-Encoding", "gzip");
    }
    const uint64_t size = source->Size();
    uint64_t start = 0;
    uint64_t length = size;
    // A planned status replaces 200 and also turns off range handling below, so the whole body
    // goes out under that status.
    res.status = plan.status.value_or(200);
    // A range is honoured only when exactly one is asked for, and never for a recoded body or a
    // planned status.
    const bool useRange = req.ranges.size() == 1 && !plan.ignoreRange && !plan.gzip &&
                          !plan.contentEncoding && !plan.status;
    if (useRange) {
        auto [first, last] = req.ranges.front();
        // A suffix range arrives as first -1 and last N: with size 1000 and bytes=-200, start is
        // 800 and last becomes 999; an N larger than the size starts at 0.
        if (first < 0) {  // suffix range: the last N bytes
            start = size - std::min<uint64_t>(size, static_cast<uint64_t>(last));
            last = static_cast<ssize_t>(size) - 1;
        } else {
            start = static_cast<uint64_t>(first);
        }
        // last -1 marks an open range such as bytes=500- that runs to the end; a last past the end
        // is clamped to the size.
        uint64_t end = last < 0 ? size : std::min<uint64_t>(size, static_cast<uint64_t>(last) + 1);
        // A start at or past the end, or an empty range, gets 416 with the size and no body.
        if (start >= size || end <= start) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        length = end - start;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                            std::to_string(end - 1) + "/" + std::to_string(size));
        // The Content-Range above still names the bytes asked for, while the body comes from start
        // + shift, cut at the file's end: with size 1000, range 0-99 and shift 950, bytes 950 to
        // 999 (fifty) go out under "bytes 0-99/1000".
        if (plan.rangeShift != 0) {
            start = std::min(size, start + plan.rangeShift);
            length = std::min(length, size - start);
        }
    }
    res.set_header("Accept-Ranges", "bytes");
    // The real byte count, not an announced length; the logger reads it back.
    res.set_header(kBodyHeader, std::to_string(length));
    ProvideBody(res, source, start, length, plan, "application/octet-stream");
}

// httplib's parsed query parameters, copied into the multimap that ParseFaultPlan takes.
std::multimap<std::string, std::string> ArgsOf(const httplib::Request& req) {
    return {req.params.begin(), req.params.end()};
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage(std::cerr);
        return 2;
    }
    std::error_code ec;
    // Made canonical once, so ResolveBelowRoot can compare it part by part with resolved request
    // paths.
    const fs::path root = fs::canonical(options.root, ec);
    if (ec || !fs::is_directory(root)) {
        std::cerr << "test-server: no folder " << options.root << "\n";
        return 2;
    }
    std::unique_ptr<httplib::Server> server;
    if (options.cert.empty()) {
        server = std::make_unique<httplib::Server>();
    } else {
        auto secure =
            std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
        if (!secure->is_valid()) {
            std::cerr << "test-server: cannot use " << options.cert << " / " << options.key << "\n";
            return 2;
        }
        server = std::move(secure);
    }
    // Stalled and slow answers hold a worker each; keep plenty for parallel connections.
    server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // High keep-alive limits let one client connection carry a whole test's requests; POST bodies
    // of up to 64 MiB are accepted for the echo.
    server->set_keep_alive_max_count(100000);
    server->set_keep_alive_timeout(30);
    server->set_payload_max_length(64 * 1024 * 1024);

    FaultRules rules;
    // Every rule is checked before binding, so a malformed rule exits with 2 and no port is
    // opened.
    for (const std::string& rule : options.faultRules) {
        std::string error;
        if (!rules.Add(rule, error)) {
            std::cerr << "test-server: " << error << "\n";
            return 2;
        }
    }

    RequestLog log(options.logFile);
    // The logger runs with the finished response, so it can read back the kRuleHeader and
    // kBodyHeader markers the handler set.
    server->set_logger([&log](const httplib::Request& req, const httplib::Response& res) {
        std::string line = req.remote_addr + ":" + std::to_string(req.remote_port) + " " +
                           req.method + " " + req.target;
        if (req.has_header("Range"))
            line += " range=" + req.get_header_value("Range");
        std::string path = req.path;
        if (StripAbsoluteForm(path))
            line += " via-proxy";
        if (res.has_header(kRuleHeader))
            line += " rule=" + res.get_header_value(kRuleHeader);
        line += " -> " + std::to_string(res.status);
        // Cookies are the test's own, so the log may show them.
        if (req.has_header("Cookie"))
            line += " cookie=" + req.get_header_value("Cookie");
        if (req.has_header("Accept-Encoding"))
            line += " accept-encoding=" + req.get_header_value("Accept-Encoding");
        // A HEAD answer carries no body, so its planned length is left out.
        if (res.has_header(kBodyHeader) && req.method != "HEAD")
            line += " body=" + res.get_header_value(kBodyHeader);
        log.Write(line);
    });

    // A matching rule is counted as used before the merged arguments are parsed, so a request
    // whose own arguments are bad still uses up a rule. Each request then ends in a 400, a
    // redirect, an endless body, a 403 or 404, or ServeFile.
    auto handle = [&root, &rules](const httplib::Request& req, httplib::Response& res) {
        FaultPlan plan;
        std::string error;
        std::multimap<std::string, std::string> args = rules.Take(req.path);
        if (!args.empty())
            res.set_header(kRuleHeader, "applied");
        // The request's own arguments come after the rule's, so they win.
        for (const auto& arg : ArgsOf(req))
            args.insert(arg);
        // A bad argument gets 400 with the message, before any delay or planned header.
        if (!ParseFaultPlan(args, plan, error)) {
            res.status = 400;
            res.set_content(error + "\n", "text/plain");
            return;
        }
        // The delay applies to every answer after this point, redirects and endless bodies
        // included.
        WaitMs(plan.delayMs);
        AddPlannedHeaders(res, plan);
        if (plan.redirect) {
            res.status = plan.redirectCode;
            res.set_header("Location", *plan.redirect);
            // An endless redirect keeps its status and Location but sends zeros without end as its
            // body.
            if (plan.endless)
                ProvideEndlessBody(res, plan);
            else
                res.set_content("moved\n", "text/plain");
            return;
        }
        if (plan.endless) {
            res.status = plan.status.value_or(200);
            ProvideEndlessBody(res, plan);
            return;
        }
        // The absolute form is stripped so a proxy-form request is served from the same folder;
        // servedFrom then replaces the whole path.
        std::string path = req.path;
        StripAbsoluteForm(path);
        if (plan.servedFrom)
            path = "/" + *plan.servedFrom;
        const fs::path file = ResolveBelowRoot(root, path);
        if (file.empty() || !fs::is_regular_file(file)) {
            // An empty result means the path left the root (403); a path inside the root that is
            // missing or not a regular file gets 404.
            res.status = file.empty() ? 403 : 404;
            res.set_content(file.empty() ? "outside the root\n" : "not found\n", "text/plain");
            return;
        }
        // Range handling is ours, so that the faults can break it.
        ServeFile(req, res, file, plan);
        // The handler receives the request as const, hence the cast; with the ranges cleared,
        // httplib does not cut again the answer ServeFile already cut.
        const_cast<httplib::Request&>(req).ranges.clear();
    };
    server->Get(".*", handle);
    // Any POST path echoes its body; rules and fault arguments do not apply.
    server->Post(".*", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Received-Length", std::to_string(req.body.size()));
        res.set_content(req.body, "application/octet-stream");
    });

    int port = options.port;
    // Port 0 binds a free port and returns its number; 0 or less means binding failed.
    if (port == 0) {
        port = server->bind_to_any_port(options.bind);
        if (port <= 0) {
            std::cerr << "test-server: cannot bind " << options.bind << "\n";
            return 1;
        }
    } else if (!server->bind_to_port(options.bind, port)) {
        std::cerr << "test-server: cannot bind " << options.bind << ":" << port << "\n";
        return 1;
    }
    std::cout << "listening on " << options.bind << ":" << port << std::endl;
    if (!options.portFile.empty()) {
        // Replaced whole, so a reader never sees half a number.
        const std::string text = std::to_string(port) + "\n";
        std::string why;
        if (!plat::ReplaceFileAtomically(options.portFile,
                                         reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                         why)) {
            std::cerr << "test-server: " << why << "\n";
            return 1;
        }
    }
    std::thread watcher;
    // The parent must already be running; an id that cannot be opened exits with 2.
    if (options.parent != 0) {
        std::optional<plat::ProcessHandle> parent = plat::OpenProcess(options.parent);
        if (!parent) {
            std::cerr << "test-server: process " << options.parent << " is not running\n";
            return 2;
        }
        // The watcher holds the server by reference and owns the moved process handle; once the
        // parent ends it stops the server, which ends listen_after_bind.
        watcher = std::thread([&server, parent = std::move(*parent)]() mutable {
            parent.Wait(plat::kWaitInfinite);
            // A stop before the server runs would be lost: wait (briefly) until it runs.
            for (int i = 0; i < 500 && !server->is_running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            server->stop();
        });
    }
    // Serves requests until stop is called or listening fails.
    const bool listened = server->listen_after_bind();
    if (watcher.joinable()) {
        // A server that stopped for another reason does not wait for the parent.
        if (listened)
            watcher.join();
        else
            watcher.detach();
    }
    // 0 after a normal stop, 1 when listening failed.
    return listened ? 0 : 1;
}
