#pragma once
// The launcher's one client of the network transport: it keeps a context open to the current
// server, issues the six kinds of download, follows redirects itself and hands every answer to
// its owner on the owner's thread. The transport's notifications only post 0xA9A (progress) and
// 0xA9B (a finished request, which then belongs to the owner) to the logic window; the owner calls
// HandleProgress and HandleRequestComplete with them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "launcher/net/net_client.h"
#include "launcher/update/range_guard.h"
#include "launcher/update/speed_meter.h"
#include "window_system/window.h"

class CLogImplW;
class IDownloaderNotify;

enum eDownloadKind : uint32_t {
    eDownloadKind_None = 0,
    eDownloadKind_Cud = 1,
    eDownloadKind_Kb = 2,
    eDownloadKind_License = 3,
    eDownloadKind_UpdateXml = 4,
    eDownloadKind_FilePart = 5,
    eDownloadKind_Affiliate = 6,
};

// The kind reported with an error: 1..6 stay, anything else is 0.
uint32_t MapDownloadKind(uint32_t kind);

// The user's download speed limit in bytes per second (0: none): HKEY_CURRENT_USER\<regPath>,
// REG_DWORD "DownloadSpeedLimit". 0 when the value is missing or of another type.
uint32_t ReadDownloadSpeedLimit(const std::wstring& regPath);
inline constexpr const wchar_t* kDownloadSpeedLimitValue = L"DownloadSpeedLimit";

class CDownloader : public NetEx::CNetClient {
public:
    static constexpr uint32_t kContextTimeoutMs = 15000;
    static constexpr uint32_t kBufferGrowSize = 0x400000;
    static constexpr int32_t kKbBlockSize = 102400;
    // Reload from the server, no automatic redirect, no cookies. The certificate-error flags of
    // the old service are left out: certificates are always verified.
    static constexpr uint32_t kOpenFlags = 0x80280000u;
    static constexpr uint32_t kSecurityFlags = 0;
    // A finished request whose 0xA9B could not be posted is reported with this error code.
    static constexpr uint32_t kLostCompletionError = 12004;

    CDownloader();
    // Unregisters from the transport without time limit, and destroys the finished requests whose
    // 0xA9B was never handled (dropped with a destroyed window).
    ~CDownloader() override;

    void SetName(std::string name) { name_ = std::move(name); }
    void SetLog(CLogImplW* log) { log_ = log; }
    void SetNotify(IDownloaderNotify* notify) { notify_ = notify; }
    void SetLogicWindow(plat::WindowHandle window) { logicWindow_ = window; }
    void SetVersionTag(std::string tag) { versionTag_ = std::move(tag); }
    const std::string& GetVersionTag() const { return versionTag_; }
    void SetLanguage(std::string language) { language_ = std::move(language); }
    // Bytes per second for the transfers started from now on; 0: no limit.
    void SetSpeedLimit(uint32_t bytesPerSecond) { speedLimit_ = bytesPerSecond; }
    uint32_t GetSpeedLimit() const { return speedLimit_; }
    // The least receive speed of the transfers started from now on, averaged over `windowMs`
    // (defaults: kMinReceiveBytesPerSecond over kReceiveRateWindowMs).
    void SetMinimumReceiveRate(uint32_t bytesPerSecond, uint32_t windowMs) {
        minRate_ = bytesPerSecond;
        rateWindowMs_ = windowMs;
    }

    // Makes `url` (scheme, host and port; "http://" or "https://" required) the server of the
    // following downloads and the base of the downloader's context. The same URL again changes
    // nothing.
    bool SetServerUrl(const std::string& url);

    // Each starts one request; true when it was handed to the transport.
    bool DownloadCUDFile(const std::string& url);
    bool DownloadKB(const std::string& url);
    bool DownloadLicense(const std::string& path);
    bool DownloadUpdateXml(const std::string& path);
    // With a sink, the part's bytes go to it in pieces as they arrive (see range_guard.h) and
    // fireFilePartReceived gets only the last piece; a refused piece ends the request, which is
    // then handed on as received (without error) so that the owner reports its own refusal.
    bool DownloadUpdate(const std::string& path, uint32_t offset, uint32_t length,
                        PartSink sink = {});

    // The owner's handling of 0xA9B: takes ownership of the request (null: a transport error
    // record is waiting). A pointer this downloader did not post, or posted and already took
    // back, is ignored.
    void HandleRequestComplete(NetEx::CRequestHttx* request);
    // The owner's handling of 0xA9A: reports every byte received since the last call. One 0xA9A
    // at most waits in the owner's queue; the bytes that arrive meanwhile join it, so a busy
    // owner is woken once per batch instead of once per read.
    void HandleProgress();
    // A finished request was lost because its 0xA9B could not be posted: reports it through
    // fireNetError (kind, kLostCompletionError, 0) and returns true. Every Download operation and
    // HandleProgress call it first; the owner may also call it from a timer.
    bool TakeLostCompletion();
    // A lost completion waits to be reported.
    bool HasLostCompletion() const { return lostKind_ != eDownloadKind_None; }
    // Removes the context and every request; false when the transport did not answer in time.
    bool Shutdown(uint32_t milliseconds);

    // Bytes per second of the recent progress (files and the system package).
    double GetSpeed() { return meter_.GetSpeed(); }
    // Seconds for `bytesQueued` at that speed; -1 when unknown.
    int64_t GetTimeLeft(uint64_t bytesQueued) { return meter_.GetTimeLeft(bytesQueued); }
    CSpeedMeter& GetSpeedMeter() { return meter_; }

    uint32_t GetCurrentKind() const { return currentKind_; }
    const std::string& GetServerUrl() const { return serverUrl_; }
    const std::string& GetContextUrl() const { return contextUrl_; }
    // The address of the last request sent, as a person may be shown it: server and path, without
    // user, password or arguments.
    const std::string& GetRequestShownUrl() const { return requestShownUrl_; }
    int64_t GetPackageSize() const { return packageSize_; }

    // Transport thread.
    void OnRequestProgress(NetEx::CRequestHttx* request) override;
    void OnRequestComplete(NetEx::CRequestHttx* request) override;
    void OnNetError(NetEx::CNetError* error) override;

private:
    using RequestPtr = std::unique_ptr<NetEx::CRequestHttx>;

    // Opens the context on `url` (a redirect's server does not become the server of later
    // downloads).
    bool OpenContext(const std::string& url);
    // Reports a lost completion, then makes `kind` the current kind when `ready`.
    bool Begin(uint32_t kind, bool ready);
    bool NotStarted();
    RequestPtr NewRequest(uint32_t kind, const std::string& object, uint32_t method,
                          int32_t blockSize, bool wantResponseHeaders);
    bool Send(RequestPtr request);
    void HandleFailure(NetEx::CRequestHttx& request);
    void FollowRedirect(NetEx::CRequestHttx& request);
    void HandlePackageSize(NetEx::CRequestHttx& request);
    void ReportError(uint32_t kind, uint32_t error, uint32_t status, const std::string& text);
    void Log(const std::string& line);

    std::string name_;
    IDownloaderNotify* notify_ = nullptr;
    CLogImplW* log_ = nullptr;
    std::string versionTag_;
    std::string serverUrl_;
    std::string contextUrl_;
    std::string requestShownUrl_;
    std::string language_;
    uint32_t contextId_ = 0;
    uint32_t timeout_ = kContextTimeoutMs;
    uint32_t bufferGrowSize_ = kBufferGrowSize;
    // Read by the transport thread to decide what to post.
    std::atomic<uint32_t> currentKind_{eDownloadKind_None};
    int64_t packageReceived_ = 0;
    int64_t packageSize_ = 0;
    std::atomic<plat::WindowHandle> logicWindow_{plat::kNoWindow};
    uint32_t speedLimit_ = 0;
    uint32_t minRate_ = NetEx::kMinReceiveBytesPerSecond;
    uint32_t rateWindowMs_ = NetEx::kReceiveRateWindowMs;
    // Offset asked for by the running file-part request.
    uint32_t partOffset_ = 0;
    // Length asked for by the running file-part request (0: the rest of the file).
    uint32_t partLength_ = 0;
    // Where the running file-part request's bytes go (empty: into its response).
    PartSink partSink_;
    // Bytes received and not yet taken by HandleProgress, and whether a 0xA9A is on its way.
    std::atomic<uint64_t> unreportedBytes_{0};
    std::atomic<bool> progressPosted_{false};
    // Kind of a finished request whose 0xA9B could not be posted (0: none).
    std::atomic<uint32_t> lostKind_{eDownloadKind_None};
    // Kind of a transport error record waiting for the owner (0: none).
    std::atomic<uint32_t> errorKind_{eDownloadKind_None};
    // Requests posted with 0xA9B and not yet handled.
    std::mutex postedMutex_;
    std::unordered_set<NetEx::CRequestHttx*> posted_;
    // Time argument of the last manifest request.
    int64_t lastManifestStamp_ = 0;
    CSpeedMeter meter_;
};
