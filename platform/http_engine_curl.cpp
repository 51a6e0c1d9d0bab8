// The HTTP engine on libcurl's multi interface: one multi handle polled by the owner thread, woken
// by curl_multi_wakeup. Silence limits are kept here (not with curl's total time-outs), so that a
// long download that keeps moving is never cut.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/http_engine.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Large receive blocks keep the per-call cost low on fast links.
constexpr long kReceiveBufferBytes = 256 * 1024;
// Reads per second of a transfer under a speed limit (each read is limit / this, at least 1 KiB).
constexpr uint64_t kLimitedReadsPerSecond = 8;
constexpr long kMinReadBufferBytes = 1024;
// Largest answer head taken in, interim answers included: a server that keeps sending header
// lines (or endless "100 Continue" answers) is cut off here instead of filling memory or keeping
// the transfer alive for ever.
constexpr size_t kMaxHeadBytes = 256 * 1024;

struct Transfer {
    HttpTransferId id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    HttpTransferSink* sink = nullptr;
    uint32_t timeoutMs = 0;
    // Receive speed limit (bytes per second, 0: none) and the pacing state: bytes handed on
    // since the first body bytes, the burst allowed ahead of the average, and while paused by
    // the limit, when to go on (a pause is no silence of the server).
    uint64_t limit = 0;
    uint64_t burst = 0;
    uint64_t paced = 0;
    bool pacingStarted = false;
    Clock::time_point pacingStart;
    bool paused = false;
    Clock::time_point resumeAt;
    Clock::time_point lastActivity;
    // The receive floor (bytes per window, 0: none) and the current window.
    uint64_t floorBytes = 0;
    std::chrono::milliseconds rateWindow{0};
    Clock::time_point windowStart;
    uint64_t windowBytes = 0;
    // OnHttpHead was called.
    bool headReported = false;
    curl_off_t uploaded = 0;
    uint32_t sinkError = 0;
    size_t headBytes = 0;
    // The blank line that ends the answer's head has arrived.
    bool headEnded = false;
    // The answer's Content-Length value, to refuse a second, different one.
    std::string contentLength;
    bool wantRequestHead = false;
    HttpTransferResult result;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::char_traits<char>::length(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

std::string TrimLineEnd(const char* data, size_t size) {
    while (size > 0 && (data[size - 1] == '\n' || data[size - 1] == '\r'))
        --size;
    return std::string(data, size);
}

// True when one of the CR LF separated lines starts with `prefix` (lower case, compared ignoring
// case).
bool HasHeaderLine(const std::string& text, const char* prefix) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        if (StartsWithNoCase(text.substr(start, end - start), prefix))
            return true;
        start = end + 1;
    }
    return false;
}

std::string TrimBlanks(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

// The speed limit a transfer is paced at. While paused the socket is not read, so a dead server
// goes unnoticed until the pause ends: a limit so low that one smallest read waits longer than
// the silence limit (at 1 B/s, 17 minutes) is raised until it does not, which also keeps a limited
// transfer finishing.
uint64_t EffectiveLimit(uint64_t limit, uint32_t timeoutMs) {
    if (limit == 0 || timeoutMs == 0)
        return limit;
    const uint64_t floor = (uint64_t(kMinReadBufferBytes) * 1000 + timeoutMs - 1) / timeoutMs;
    return std::max(limit, floor);
}

// True when the limit lets `size` more bytes through now; otherwise sets when they may pass.
bool PaceBody(Transfer& transfer, size_t size) {
    const auto now = Clock::now();
    if (!transfer.pacingStarted) {
        transfer.pacingStarted = true;
        transfer.pacingStart = now;
    }
    const double elapsed = std::chrono::duration<double>(now - transfer.pacingStart).count();
    const double allowed =
        static_cast<double>(transfer.limit) * elapsed + static_cast<double>(transfer.burst);
    const uint64_t wanted = transfer.paced + size;
    if (static_cast<double>(wanted) <= allowed) {
        transfer.paced = wanted;
        return true;
    }
    const double due = static_cast<double>(wanted - std::min(wanted, transfer.burst)) /
                       static_cast<double>(transfer.limit);
    transfer.resumeAt = transfer.pacingStart + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(due));
    transfer.paused = true;
    return false;
}

size_t OnHeaderLine(char* data, size_t one, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    transfer->headBytes += one * count;
    transfer->windowBytes += one * count;
    if (transfer->headBytes > kMaxHeadBytes) {
        transfer->sinkError = kHttpErrorInvalidServerResponse;
        return 0;  // curl ends the transfer with a write error
    }
    const std::string line = TrimLineEnd(data, one * count);
    // A new status line starts the head of another answer (after 1xx answers).
    if (line.compare(0, 5, "HTTP/") == 0) {
        transfer->result.responseHead.clear();
        transfer->result.location.clear();
        transfer->headEnded = false;
        transfer->contentLength.clear();
    }
    if (line.empty()) {
        transfer->headEnded = true;
        return one * count;
    }
    // Two different lengths leave the body's end unknown (curl would take the last).
    if (StartsWithNoCase(line, "content-length:")) {
        const std::string value = TrimBlanks(line.substr(15));
        if (!transfer->contentLength.empty() && value != transfer->contentLength) {
            transfer->sinkError = kHttpErrorInvalidServerResponse;
            return 0;
        }
        transfer->contentLength = value;
    }
    transfer->result.responseHead += line + "\r\n";
    if (StartsWithNoCase(line, "location:")) {
        const size_t start = line.find_first_not_of(" \t", 9);
        transfer->result.location = start == std::string::npos ? "" : line.substr(start);
    }
    return one * count;
}

size_t OnBodyBytes(char* data, size_t one, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastActivity = Clock::now();
    if (!transfer->headReported) {
        transfer->headReported = true;
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        transfer->sink->OnHttpHead(static_cast<uint32_t>(status), transfer->result.responseHead);
    }
    // curl keeps the bytes of a paused call and offers them again after the pause.
    if (transfer->limit != 0 && !PaceBody(*transfer, one * count))
        return CURL_WRITEFUNC_PAUSE;
    transfer->windowBytes += one * count;
    const uint32_t error =
        transfer->sink->OnHttpBody(reinterpret_cast<const uint8_t*>(data), one * count);
    if (error != 0) {
        transfer->sinkError = error;
        return 0;  // curl ends the transfer with a write error
    }
    return one * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* transfer = static_cast<Transfer*>(user);
    if (uploaded > transfer->uploaded) {
        transfer->uploaded = uploaded;
        transfer->lastActivity = Clock::now();
    }
    return 0;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        std::string head(data, size);
        // Keep the lines, drop the closing blank line.
        while (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
            head.resize(head.size() - 2);
        transfer->result.requestHead = head;
    }
    return 0;
}

// Adds the distributor's certificate authorities to the system store curl has loaded.
CURLcode AddExtraAuthorities(CURL*, void* sslContext, void* user) {
    const auto* file = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store || X509_STORE_load_file(store, file->c_str()) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

uint32_t MapCertificateFailure(long verifyResult) {
    switch (verifyResult) {
        case X509_V_OK:
        case X509_V_ERR_UNSPECIFIED:
            // The chain was good and curl's own check of the host name failed (curl leaves the
            // unspecified result behind when it does).
            return kHttpErrorCertNameInvalid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return kHttpErrorCertNameInvalid;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return kHttpErrorCertDateInvalid;
        default:
            return kHttpErrorInvalidCertAuthority;
    }
}

uint32_t MapResult(CURLcode code, long verifyResult, uint32_t sinkError) {
    switch (code) {
        case CURLE_OK:
            return kHttpErrorNone;
        case CURLE_WRITE_ERROR:
            return sinkError != 0 ? sinkError : kHttpErrorInternal;
        case CURLE_OPERATION_TIMEDOUT:
            return kHttpErrorTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return kHttpErrorNameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return kHttpErrorCannotConnect;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return kHttpErrorConnectionReset;
        case CURLE_PEER_FAILED_VERIFICATION:
            return MapCertificateFailure(verifyResult);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return kHttpErrorSecurityChannel;
        case CURLE_URL_MALFORMAT:
            return kHttpErrorInvalidUrl;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return kHttpErrorUnrecognizedScheme;
        case CURLE_ABORTED_BY_CALLBACK:
            return kHttpErrorCancelled;
        case CURLE_BAD_CONTENT_ENCODING:
            return kHttpErrorDecodingFailed;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP_RETURNED_ERROR:
            return kHttpErrorInvalidServerResponse;
        case CURLE_OUT_OF_MEMORY:
            return kHttpErrorOutOfMemory;
        default:
            return kHttpErrorInternal;
    }
}

// The result of a transfer that reached the server.
uint32_t MapTransferResult(CURLcode code, long verifyResult, const Transfer& transfer) {
    // curl ends an answer whose connection closed in the middle of the head as if it were
    // complete, and reports a header line too long for it as lack of memory.
    if (!transfer.headEnded) {
        if (code == CURLE_OK)
            return kHttpErrorConnectionReset;
        if (code == CURLE_OUT_OF_MEMORY)
            return kHttpErrorInvalidServerResponse;
    }
    return MapResult(code, verifyResult, transfer.sinkError);
}

void GlobalInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlEngine final : public HttpEngine {
public:
    explicit CurlEngine(const HttpEngineSettings& settings) : settings_(settings) {}

    ~CurlEngine() override {
        for (auto& [id, transfer] : transfers_)
            curl_multi_remove_handle(multi_, transfer->easy);
        transfers_.clear();
        if (multi_)
            curl_multi_cleanup(multi_);
        for (CURLSH* share : {share_, cookieShare_}) {
            if (share)
                curl_share_cleanup(share);
        }
    }

    bool Init() {
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        cookieShare_ = curl_share_init();
        if (!multi_ || !share_ || !cookieShare_)
            return false;
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(settings_.maxConnectionsPerHost));
        curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
        // A share that holds cookies makes every transfer using it store and send them, so the
        // transfers that want none use a share without.
        for (CURLSH* share : {share_, cookieShare_}) {
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        }
        curl_share_setopt(cookieShare_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return true;
    }

    HttpTransferId Start(const HttpTransferOrder& order, HttpTransferSink* sink,
                         uint32_t* error) override {
        auto transfer = std::make_unique<Transfer>();
        transfer->easy = curl_easy_init();
        if (!transfer->easy || !sink) {
            if (error)
                *error = transfer->easy ? kHttpErrorInternal : kHttpErrorOutOfMemory;
            return 0;
        }
        transfer->id = ++lastId_;
        transfer->sink = sink;
        transfer->timeoutMs = order.timeoutMs;
        transfer->wantRequestHead = order.wantRequestHead;
        transfer->lastActivity = Clock::now();
        SetReceiveFloor(*transfer, order);
        const CURLcode code = Configure(*transfer, order);
        if (code != CURLE_OK) {
            if (error)
                *error = MapResult(code, 0, 0);
            return 0;
        }
        if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
            if (error)
                *error = kHttpErrorInternal;
            return 0;
        }
        const HttpTransferId id = transfer->id;
        transfers_[id] = std::move(transfer);
        return id;
    }

    void Abandon(HttpTransferId id) override {
        auto it = transfers_.find(id);
        if (it == transfers_.end())
            return;
        curl_multi_remove_handle(multi_, it->second->easy);
        transfers_.erase(it);
    }

    size_t RunningCount() const override { return transfers_.size(); }

    void SetSettings(const HttpEngineSettings& settings) override {
        settings_ = settings;
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(settings_.maxConnectionsPerHost));
    }

    void Wait(uint32_t milliseconds) override {
        int timeout = static_cast<int>(std::min<uint32_t>(milliseconds, INT_MAX));
        const auto now = Clock::now();
        for (const auto& [id, transfer] : transfers_) {
            if (transfer->timeoutMs == 0 && !transfer->paused)
                continue;
            const auto due = transfer->paused ? transfer->resumeAt
                                              : transfer->lastActivity +
                                                    std::chrono::milliseconds(transfer->timeoutMs);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1;
            timeout = static_cast<int>(std::clamp<int64_t>(left, 0, timeout));
        }
        for (const auto& [id, transfer] : transfers_) {
            if (transfer->floorBytes == 0)
                continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  transfer->windowStart + transfer->rateWindow - now)
                                  .count() +
                              1;
            timeout = static_cast<int>(std::clamp<int64_t>(left, 0, timeout));
        }
        curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
        ResumePaced();
        int running = 0;
        curl_multi_perform(multi_, &running);
        FinishDone();
        FinishSilent();
        FinishTooSlow();
    }

    void Wake() override { curl_multi_wakeup(multi_); }

private:
    CURLcode Configure(Transfer& transfer, const HttpTransferOrder& order) {
        CURL* easy = transfer.easy;
        CURLcode code = CURLE_OK;
        auto set = [&code](CURLcode result) {
            if (code == CURLE_OK)
                code = result;
        };
        set(curl_easy_setopt(easy, CURLOPT_URL, order.url.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer));
        set(curl_easy_setopt(easy, CURLOPT_SHARE, order.useCookies ? cookieShare_ : share_));
        if (order.useCookies)
            set(curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""));
        set(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1));
        set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
        set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
        set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
        long bufferBytes = kReceiveBufferBytes;
        if (order.maxReceiveBytesPerSecond != 0) {
            const uint64_t limit = EffectiveLimit(order.maxReceiveBytesPerSecond, order.timeoutMs);
            // Smaller reads keep a limited transfer flowing evenly instead of in bursts of a full
            // buffer followed by long pauses.
            const uint64_t share = limit / kLimitedReadsPerSecond;
            bufferBytes = static_cast<long>(
                std::clamp<uint64_t>(share, kMinReadBufferBytes, kReceiveBufferBytes));
            transfer.limit = limit;
            transfer.burst = static_cast<uint64_t>(bufferBytes);
        }
        set(curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, bufferBytes));
        set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText));
        if (!settings_.userAgent.empty())
            set(curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str()));
        // Without a proxy of our own, libcurl reads http_proxy, https_proxy and no_proxy.
        if (!settings_.proxy.empty())
            set(curl_easy_setopt(easy, CURLOPT_PROXY, settings_.proxy.c_str()));
        if (!settings_.proxyBypass.empty())
            set(curl_easy_setopt(easy, CURLOPT_NOPROXY, settings_.proxyBypass.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
        set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
        if (!settings_.extraCaFile.empty()) {
            set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, AddExtraAuthorities));
            set(curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &settings_.extraCaFile));
        }
        if (order.timeoutMs != 0)
            set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                                 static_cast<long>(order.timeoutMs)));
        if (order.decodeContent)
            set(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""));
        set(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeaderLine));
        set(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer));
        set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBodyBytes));
        set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
        set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
        set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress));
        set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer));
        if (order.wantRequestHead) {
            set(curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, OnDebug));
            set(curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &transfer));
            set(curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L));
        }
        SetMethodAndBody(easy, order, set);
        // Never wait for "100 Continue": the body goes with the head.
        transfer.headers = curl_slist_append(transfer.headers, "Expect:");
        // Decoding makes the library announce every encoding it knows; only an order that names
        // encodings itself asks for them (an empty header line removes the library's own).
        if (order.decodeContent && !HasHeaderLine(order.headerText, "accept-encoding:"))
            transfer.headers = curl_slist_append(transfer.headers, "Accept-Encoding:");
        size_t start = 0;
        while (start < order.headerText.size()) {
            size_t end = order.headerText.find('\n', start);
            if (end == std::string::npos)
                end = order.headerText.size();
            std::string line = TrimLineEnd(order.headerText.data() + start, end - start);
            if (!line.empty())
                transfer.headers = curl_slist_append(transfer.headers, line.c_str());
            start = end + 1;
        }
        set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers));
        return code;
    }

    template <typename Setter>
    static void SetMethodAndBody(CURL* easy, const HttpTransferOrder& order, Setter& set) {
        if (order.method == HttpMethod::Head) {
            set(curl_easy_setopt(easy, CURLOPT_NOBODY, 1L));
            return;
        }
        const bool hasBody = order.body && order.bodySize > 0;
        if (order.method == HttpMethod::Post || hasBody) {
            set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(hasBody ? order.bodySize : 0)));
            set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                                 hasBody ? order.body : (const uint8_t*)""));
        }
        if (order.method == HttpMethod::Delete)
            set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE"));
        else if (order.method == HttpMethod::Get && hasBody)
            set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "GET"));
    }

    void Finish(HttpTransferId id, CURLcode code, uint32_t forcedError) {
        auto it = transfers_.find(id);
        if (it == transfers_.end())
            return;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers_.erase(it);
        HttpTransferResult& result = transfer->result;
        long status = 0;
        long verifyResult = 0;
        curl_off_t uploaded = 0;
        long requestSize = 0;
        // Read while the connection is still attached: the certificate check lives with it.
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(transfer->easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        curl_easy_getinfo(transfer->easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        curl_easy_getinfo(transfer->easy, CURLINFO_REQUEST_SIZE, &requestSize);
        curl_multi_remove_handle(multi_, transfer->easy);
        result.status = static_cast<uint32_t>(status);
        result.bytesSent = static_cast<uint64_t>(uploaded) + static_cast<uint64_t>(requestSize);
        result.error =
            forcedError != 0 ? forcedError : MapTransferResult(code, verifyResult, *transfer);
        if (result.error != kHttpErrorNone)
            result.detail = transfer->errorText[0] ? transfer->errorText : curl_easy_strerror(code);
        transfer->sink->OnHttpDone(result);
    }

    void FinishDone() {
        std::vector<std::pair<HttpTransferId, CURLcode>> done;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (transfer)
                done.emplace_back(transfer->id, message->data.result);
        }
        // A sink may start or abandon transfers, so each one is looked up again.
        for (const auto& [id, code] : done)
            Finish(id, code, 0);
    }

    // Lets transfers held back by their speed limit go on once their time has come. Resuming may
    // hand the kept bytes to the sink at once (or pause again).
    void ResumePaced() {
        const auto now = Clock::now();
        std::vector<HttpTransferId> due;
        for (const auto& [id, transfer] : transfers_) {
            if (transfer->paused && transfer->resumeAt <= now)
                due.push_back(id);
        }
        for (HttpTransferId id : due) {
            auto it = transfers_.find(id);
            if (it == transfers_.end())
                continue;
            Transfer& transfer = *it->second;
            transfer.paused = false;
            transfer.lastActivity = now;
            curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
        }
    }

    static void SetReceiveFloor(Transfer& transfer, const HttpTransferOrder& order) {
        if (order.minReceiveBytesPerSecond == 0 || order.rateWindowMs == 0)
            return;
        uint64_t floor = order.minReceiveBytesPerSecond;
        // A transfer held back by its own speed limit must not be taken for a slow server.
        if (order.maxReceiveBytesPerSecond != 0)
            floor = std::min<uint64_t>(floor, order.maxReceiveBytesPerSecond / 2);
        transfer.floorBytes = std::max<uint64_t>(1, floor * order.rateWindowMs / 1000);
        transfer.rateWindow = std::chrono::milliseconds(order.rateWindowMs);
        transfer.windowStart = Clock::now();
    }

    // Ends the transfers that took in less than their floor over a whole window.
    void FinishTooSlow() {
        const auto now = Clock::now();
        std::vector<HttpTransferId> slow;
        for (auto& [id, transfer] : transfers_) {
            if (transfer->floorBytes == 0 || now - transfer->windowStart < transfer->rateWindow)
                continue;
            if (transfer->windowBytes < transfer->floorBytes) {
                slow.push_back(id);
                continue;
            }
            transfer->windowStart = now;
            transfer->windowBytes = 0;
        }
        for (HttpTransferId id : slow)
            Finish(id, CURLE_OPERATION_TIMEDOUT, kHttpErrorTimeout);
    }

    void FinishSilent() {
        const auto now = Clock::now();
        std::vector<HttpTransferId> silent;
        for (const auto& [id, transfer] : transfers_) {
            if (transfer->timeoutMs != 0 && !transfer->paused &&
                now - transfer->lastActivity >= std::chrono::milliseconds(transfer->timeoutMs))
                silent.push_back(id);
        }
        for (HttpTransferId id : silent)
            Finish(id, CURLE_OPERATION_TIMEDOUT, kHttpErrorTimeout);
    }

    HttpEngineSettings settings_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;
    CURLSH* cookieShare_ = nullptr;
    HttpTransferId lastId_ = 0;
    std::map<HttpTransferId, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace

std::unique_ptr<HttpEngine> HttpEngine::Create(const HttpEngineSettings& settings) {
    GlobalInitOnce();
    auto engine = std::make_unique<CurlEngine>(settings);
    if (!engine->Init())
        return nullptr;
    return engine;
}

}  // namespace plat
