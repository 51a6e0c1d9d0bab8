// Peak memory of the downloader while it refuses answers too large to hold: a 1 GiB manifest
// announced with its length, an endless manifest without one, a 1 MB gzip license that unfolds to
// 1 GiB, and an endless server list. Each runs in a process of its own, which reads its peak
// resident size (VmHWM) just before the request (the baseline, transport and window running) and
// after the refusal, and prints both with the growth. Not a test: it only prints figures.
//   bench_refused_answers
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/buffer.h"
#include "launcher/core/private_messages.h"
#include "launcher/net/httx_transport.h"
#include "launcher/update/answer_limits.h"
#include "launcher/update/downloader.h"
#include "launcher/update/downloader_notify.h"
#include "platform/process/process.h"
#include "tests/support/gzip_zeros.h"
#include "tests/support/test_env.h"
#include "tests/support/test_server.h"
#include "window_system/message.h"

namespace {

namespace fs = std::filesystem;
// 1ull << 30 is 1073741824 bytes.
constexpr uint64_t kGiB = 1ull << 30;

long PeakKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Records how the download ended.
class EndNotify : public IDownloaderNotify {
public:
    // Every callback that delivers a whole answer, as well as fireEndRequest, ends the download
    // with error 0. The progress and file-part callbacks let the download go on. All of them
    // return true.
    bool fireCudReceived(CBuffer&) override { return End(0); }
    bool fireKbProgress(int64_t, int64_t) override { return true; }
    bool fireKbReceived(CBuffer&) override { return End(0); }
    bool fireLicenseReceived(CBuffer&) override { return End(0); }
    bool fireUpdateXmlReceived(CBuffer&) override { return End(0); }
    bool fireFilePartReceived(CBuffer&, bool) override { return true; }
    bool fireLauncherReceived(CBuffer&) override { return End(0); }
    bool fireDownloadProgress(uint32_t, bool) override { return true; }
    bool fireEndRequest() override { return End(0); }
    bool fireNetError(uint32_t, uint32_t error, uint32_t, const std::string&) override {
        // A network error ends the download with its error code. The child's success depends on
        // this code being kErrorAnswerTooLarge.
        return End(error);
    }
    bool ended = false;
    uint32_t error = 0;

private:
    // Each call overwrites the code, so the last ending reported wins.
    bool End(uint32_t code) {
        ended = true;
        error = code;
        return true;
    }
};

// The child: one download through the downloader, as the launcher runs it.
int RefusedDownload(const std::string& kind, const std::string& server, const std::string& path,
                    const std::string& figures) {
    auto transport = std::make_unique<NetEx::CNetTransport>();
    if (!transport->Start(5000) || !transport->Open(NetEx::COpenSettings{}))
        return 2;
    EndNotify notify;
    CDownloader downloader;
    plat::WindowOptions options;
    options.topLevel = false;
    // The hidden window is where the downloader's messages arrive. DownloadData goes to
    // HandleProgress, and DownloadDone goes to HandleRequestComplete with the request pointer
    // carried in lParam. Anything else gets default handling, so the downloader's work happens on
    // this thread inside the message loop below.
    const plat::WindowHandle window = plat::CreateWindow(
        options,
        [&downloader](plat::WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == eWindowsMessage_DownloadData) {
                downloader.HandleProgress();
                return intptr_t{0};
            }
            if (message == eWindowsMessage_DownloadDone) {
                downloader.HandleRequestComplete(reinterpret_cast<NetEx::CRequestHttx*>(lParam));
                return intptr_t{0};
            }
            return plat::DefWindowProc(w, message, wParam, lParam);
        });
    // Name, notify target, window, transport and server are all set before any download starts. A
    // server URL that is refused exits with 2, apart from the refusal result of 1.
    downloader.SetName("CLogic thread");
    downloader.SetNotify(&notify);
    downloader.SetLogicWindow(window);
    downloader.SetTransport(transport.get());
    if (!downloader.SetServerUrl(server))
        return 2;
    // The baseline is sampled after the transport and window exist but before the request, so the
    // printed growth counts only what the answer cost.
    const long baseline = PeakKib();
    // "manifest" and "license" pass the path alone. Any other kind, here "cud", passes the full
    // URL built from server and path.
    const bool started = kind == "manifest"  ? downloader.DownloadUpdateXml(path)
                         : kind == "license" ? downloader.DownloadLicense(path)
                                             : downloader.DownloadCUDFile(server + path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    // The loop pumps messages until the notify records an ending, the five-minute deadline passes,
    // or the download failed to start. The 50 timeout lets the deadline be checked even when no
    // message arrives.
    while (started && !notify.ended && std::chrono::steady_clock::now() < deadline) {
        plat::Message message;
        if (plat::GetMessageTimeout(message, 50))
            plat::DispatchMessage(message);
    }
    // Because VmHWM is a high-water mark, this peak covers the whole download even if the refused
    // data was already freed.
    const long peak = PeakKib();
    // The figures are written as three space-separated numbers, the order main reads them back in.
    // Writing them before teardown keeps the shutdown out of the figures.
    std::ofstream(figures) << baseline << " " << peak << " " << notify.error << "\n";
    downloader.Shutdown(5000);
    transport->Quit();
    transport->Stop(5000);
    plat::DestroyWindow(window);
    // Only a refusal counts as success. An answer delivered whole, another error, or a timeout
    // makes the exit code 1.
    return notify.ended && notify.error == kErrorAnswerTooLarge ? 0 : 1;
}

struct Case {
    const char* name;
    const char* kind;
    const char* path;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--child")
        return RefusedDownload(argv[2], argv[3], argv[4], argv[5]);
    testenv::TempDir root;
    // A 1 GiB manifest (sparse: read as zeros) and a 1 MB gzip stream of 1 GiB of zeros.
    {
        // The temporary stream creates the empty file and is closed before resize_file sets its
        // length.
        std::ofstream(root / "update.rxml").close();
        fs::resize_file(root / "update.rxml", kGiB);
        std::ofstream bomb(root / "license.gz", std::ios::binary);
        const std::string gzip = testenv::GzipOfZeros(kGiB);
        bomb.write(gzip.data(), static_cast<std::streamsize>(gzip.size()));
        std::printf("license.gz: %zu bytes, 1 GiB decoded\n", gzip.size());
        std::ofstream(root / "cud.xml") << "<cud/>";
    }
    testenv::TestServer server(root.path());
    if (!server.Started()) {
        std::cerr << "the test server did not start\n";
        return 1;
    }
    const Case cases[] = {
        {"1 GiB manifest with its length", "manifest", "/update.rxml"},
        {"endless manifest", "manifest", "/update.rxml?endless=1"},
        {"1 MB gzip license of 1 GiB", "license", "/license.gz?encoded=gzip"},
        {"endless server list", "cud", "/cud.xml?endless=1"},
    };
    bool allRefused = true;
    std::printf("%-32s %12s %12s %12s  %s\n", "answer", "baseline", "peak", "growth", "result");
    for (const Case& c : cases) {
        // One output file serves every case; each child truncates it and writes its own figures.
        const std::string output = (root / "child.txt").string();
        std::optional<plat::ProcessHandle> child = plat::SpawnProcess(std::vector<std::string>{
            plat::OwnExecutablePath().string(), "--child", c.kind, server.Url(""), c.path, output});
        // This is false when the spawn failed or the child outlived the wait.
        const bool ended = child && child->Wait(600000);
        long baseline = -1, peak = -1;
        unsigned error = 0;
        std::ifstream(output) >> baseline >> peak >> error;
        // An exit code of 0 means the child ended with kErrorAnswerTooLarge.
        const bool refused = ended && child->ExitCode() == 0;
        allRefused = allRefused && refused;
        // Growth is peak minus baseline, converted from KiB to MiB. For example, a baseline of
        // 40960 and a peak of 47104 print 40.0, 46.0 and 6.0 MiB.
        std::printf("%-32s %8.1f MiB %8.1f MiB %8.1f MiB  %s (error %u)\n", c.name,
                    baseline / 1024.0, peak / 1024.0, (peak - baseline) / 1024.0,
                    refused ? "refused" : "NOT REFUSED", error);
    }
    return allRefused ? 0 : 1;
}
