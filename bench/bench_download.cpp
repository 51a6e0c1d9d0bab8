// Loopback download throughput and peak memory: the transport (body handed on in pieces) side by
// side with the curl command-line tool, fetching the same file from the same test server in the
// same run. Each download runs in its own process; its peak resident size (VmHWM) is sampled from
// /proc while it runs.
//   bench_download [MIB]   file size in MiB (default 1024)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "launcher/net/httx_transport.h"
#include "launcher/net/net_client.h"
#include "platform/process/process.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pid of 0 reads this process's own status; any other value reads that child's. rfind at
// position 0 is a prefix test. stol skips the spaces after the 6-character label and stops at the
// unit, so "VmHWM:   123456 kB" gives 123456 KiB. The function returns -1 when the status file
// cannot be read, for example after the process is gone, or when the line is absent.
long PeakKib(int pid) {
    std::ifstream status("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) +
                         "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// These defaults mean a failed run with no memory sample.
struct Run {
    double seconds = 0;
    long peakKib = -1;
    bool ok = false;
};

// The time includes spawning and reaping the process. While Wait(5) reports the child still
// running, the largest VmHWM seen is kept. VmHWM is itself a high-water mark, so the last sample
// is the best one. A child that exits before the first sample keeps -1. If the spawn fails, the
// run is returned as it was initialised, with ok still false.
Run Measure(const std::vector<std::string>& argv) {
    Run run;
    const auto start = Clock::now();
    std::optional<plat::ProcessHandle> process = plat::SpawnProcess(argv);
    if (!process)
        return run;
    while (!process->Wait(5)) {
        const long peak = PeakKib(process->Pid());
        if (peak > run.peakKib)
            run.peakKib = peak;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = process->ExitCode() == 0;
    return run;
}

// Counts the body as it arrives and keeps none of it.
class CountingClient : public NetEx::CNetClient {
public:
    ~CountingClient() override { Unregister(plat::kInfinite); }
    void OnRequestComplete(NetEx::CRequestHttx* request) override {
        // A download counts only when the result class is success and the HTTP status is 200. The
        // request is deleted here, and only then is done set, which wakes the waiting child.
        ok = request->GetResultClass() == NetEx::kResultSuccess && request->GetStatusCode() == 200;
        delete request;
        done.Set();
    }
    plat::Event done{true, false};
    bool ok = false;
};

// The child: one download through the transport.
int TransportDownload(const std::string& url) {
    auto transport = std::make_shared<NetEx::CNetTransport>();
    if (!transport->Start(5000) || !transport->Open(NetEx::COpenSettings{}))
        return 2;
    CountingClient client;
    client.SetTransport(transport.get());
    std::unique_ptr<NetEx::CContextHttx> context = transport->CreateContext();
    context->Init(1, "bench", url.substr(0, url.find('/', 8)), 30000, 1024 * 1024);
    client.AddContext(std::move(context));
    std::unique_ptr<NetEx::CRequestHttx> request;
    client.CreateRequest(request);
    request->Setup(1, 1, url.substr(url.find('/', 8)), false, NetEx::eRequestMethod_Get, 0, 0, 0, 0,
                   false, false, nullptr, nullptr);
    uint64_t bytes = 0;
    // The body is counted piece by piece and never stored, so the peak memory reflects the
    // transport and not a copy of the file.
    request->SetResponsePieceHandler([&bytes](const uint8_t*, uint32_t size) {
        bytes += size;
        return 0u;
    });
    client.SendRequest(std::move(request));
    // The wait is bounded, so a stalled download ends the child instead of hanging the benchmark.
    // The client is unregistered before the transport is quit and stopped.
    const bool finished = client.done.Wait(600000);
    client.Unregister(5000);
    transport->Quit();
    transport->Stop(5000);
    std::fprintf(stderr, "transport child: %llu bytes\n", static_cast<unsigned long long>(bytes));
    // The exit code is 0 only when the request finished in time and succeeded, and 1 otherwise.
    // Code 2 (the transport failed to start) also counts as a failure, because Measure accepts
    // only 0.
    return finished && client.ok ? 0 : 1;
}

void Report(const char* name, const Run& run, uint64_t size) {
    // Throughput is size / 1048576 / seconds. For example, 1024 MiB in 2.0 s prints 512.0 MiB/s. A
    // failed run keeps seconds at 0 and peak at -1, so its figures are meaningless; the FAILED
    // mark flags this.
    std::printf("%-10s %8.1f MiB/s  %7.2f s  peak %7.1f MiB  %s\n", name,
                size / 1048576.0 / run.seconds, run.seconds, run.peakKib / 1024.0,
                run.ok ? "ok" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    // This is the child mode: main re-executes this same binary with --transport-download URL, so
    // the transport's memory is sampled in a process of its own.
    if (argc == 3 && std::string(argv[1]) == "--transport-download")
        return TransportDownload(argv[2]);
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    testenv::TempDir root;
    {
        std::ofstream out(root / "file.bin", std::ios::binary);
        std::vector<char> block(1024 * 1024);
        // A single random 1 MiB block, seeded the same way each time, is written mib times, so the
        // file holds exactly mib MiB.
        std::mt19937 random(1);
        for (char& c : block)
            c = static_cast<char>(random());
        for (uint64_t i = 0; i < mib; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    testenv::TestServer server(root.path());
    if (!server.Started()) {
        std::cerr << "the test server did not start\n";
        return 1;
    }
    const std::string url = server.Url("/file.bin");
    const uint64_t size = mib * 1024 * 1024;
    std::printf("loopback download of %llu MiB (best of 3)\n",
                static_cast<unsigned long long>(mib));
    Run bestCurl, bestTransport;
    for (int round = 0; round < 3; ++round) {
        // Each round runs curl first and then the transport, so both see similar conditions across
        // the three rounds.
        const Run curl = Measure({"curl", "-s", "-o", "/dev/null", url});
        const Run transport =
            Measure({plat::OwnExecutablePath().string(), "--transport-download", url});
        // The fastest successful run is kept. A failed run never replaces a best run, so a best
        // run stays failed only when all three rounds failed.
        if (curl.ok && (!bestCurl.ok || curl.seconds < bestCurl.seconds))
            bestCurl = curl;
        if (transport.ok && (!bestTransport.ok || transport.seconds < bestTransport.seconds))
            bestTransport = transport;
    }
    Report("curl", bestCurl, size);
    Report("transport", bestTransport, size);
    if (bestCurl.ok && bestTransport.ok)
        std::printf("transport / curl throughput: %.2f\n",
                    bestCurl.seconds / bestTransport.seconds);
    return bestCurl.ok && bestTransport.ok ? 0 : 1;
}
