#pragma once
// Asynchronous HTTP/1.1 and HTTPS transfers driven from one thread. The owner thread starts
// transfers and calls Wait in its loop; Wait blocks until a socket is ready, a limit is due or Wake
// is called (from any thread), moves the transfers on and reports to their sinks on the owner
// thread. Redirects are never followed: a 3xx answer is reported with its Location.
//
// Failures carry the error numbers of the system's internet service, so that the transport above
// reports the codes its clients know (see HttpError).
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// Error numbers a transfer ends with (0: an answer arrived, whatever its status).
enum HttpError : uint32_t {
    kHttpErrorNone = 0,
    kHttpErrorOutOfMemory = 8,
    kHttpErrorTimeout = 12002,
    kHttpErrorInternal = 12004,
    kHttpErrorInvalidUrl = 12005,
    kHttpErrorUnrecognizedScheme = 12006,
    kHttpErrorNameNotResolved = 12007,
    kHttpErrorCancelled = 12017,
    kHttpErrorCannotConnect = 12029,
    kHttpErrorConnectionReset = 12031,
    kHttpErrorCertDateInvalid = 12037,
    kHttpErrorCertNameInvalid = 12038,
    kHttpErrorInvalidCertAuthority = 12045,
    kHttpErrorInvalidServerResponse = 12152,
    kHttpErrorSecurityChannel = 12157,
    kHttpErrorDecodingFailed = 12175,
};

// Engine-wide settings; the proxy and bypass list are empty to use the standard environment
// variables (http_proxy, https_proxy, no_proxy), as the user configured them.
struct HttpEngineSettings {
    std::string userAgent;
    std::string proxy;
    std::string proxyBypass;
    // PEM file with certificate authorities trusted in addition to the system's store.
    std::string extraCaFile;
    // Parallel connections to one host.
    uint32_t maxConnectionsPerHost = 32;
};

enum class HttpMethod { Get, Post, Delete, Head };

struct HttpTransferOrder {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Extra request header lines, each ending in CR LF.
    std::string headerText;
    // Sent as the request body; must stay valid until the transfer ends or is abandoned.
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    // Longest wait for the connection, and longest silence while waiting for or receiving the
    // answer; a transfer that keeps moving is never cut. 0: no limit.
    uint32_t timeoutMs = 0;
    // Hand a compressed answer's body on decoded. Compressed answers are asked for ("Accept-
    // Encoding") only when headerText carries that line itself.
    bool decodeContent = false;
    // Keep the cookies servers set and send them back (one store for all such transfers). Without
    // it no cookie is stored or sent.
    bool useCookies = false;
    // Keep the request head as sent (for logs).
    bool wantRequestHead = false;
    // Largest average receive speed in bytes per second; 0: no limit. A transfer held back by it
    // still counts as moving for timeoutMs. A limit under 1 KiB per timeoutMs is raised to that,
    // so that a dead server is still found within about twice timeoutMs.
    uint64_t maxReceiveBytesPerSecond = 0;
    // Least receive speed, for links that move but too slowly to ever finish (one byte every few
    // seconds never trips timeoutMs): a transfer that takes in fewer than
    // minReceiveBytesPerSecond * rateWindowMs / 1000 bytes (head and body) in any window of
    // rateWindowMs ends with kHttpErrorTimeout. Under a speed limit the floor is at most half the
    // limit. 0 in either: no floor.
    uint32_t minReceiveBytesPerSecond = 0;
    uint32_t rateWindowMs = 0;
};

struct HttpTransferResult {
    uint32_t error = kHttpErrorNone;
    uint32_t status = 0;
    // Location header of the answer, as the server wrote it.
    std::string location;
    // Head of the final answer and of the request as sent, CR LF separated, no final blank line.
    std::string responseHead;
    std::string requestHead;
    uint64_t bytesSent = 0;
    // The library's own words on a failure (for logs).
    std::string detail;
};

class HttpTransferSink {
public:
    virtual ~HttpTransferSink() = default;
    // Body bytes as they arrive. Returns 0 to go on, or an error number that ends the transfer
    // with it. Must not start, abandon or wait on transfers.
    virtual uint32_t OnHttpBody(const uint8_t* data, size_t size) = 0;
    // The final answer's status and head (CR LF separated lines), once, before its first body
    // bytes.
    virtual void OnHttpHead(uint32_t /*status*/, const std::string& /*head*/) {}
    // The transfer ended; nothing more is said about it. May start or abandon other transfers.
    virtual void OnHttpDone(const HttpTransferResult& result) = 0;
};

using HttpTransferId = uint64_t;

class HttpEngine {
public:
    // Null when the library cannot be set up.
    static std::unique_ptr<HttpEngine> Create(const HttpEngineSettings& settings);
    // Drops the running transfers without telling their sinks.
    virtual ~HttpEngine() = default;

    // Starts a transfer (owner thread). Returns its id, or 0 with *error set when it cannot start.
    virtual HttpTransferId Start(const HttpTransferOrder& order, HttpTransferSink* sink,
                                 uint32_t* error) = 0;
    // Ends a transfer at once; its sink hears nothing more. Unknown ids are ignored.
    virtual void Abandon(HttpTransferId id) = 0;
    virtual size_t RunningCount() const = 0;
    // Settings for the transfers started from now on.
    virtual void SetSettings(const HttpEngineSettings& settings) = 0;
    // Waits up to `milliseconds` (0xFFFFFFFF: until something happens), then moves every transfer
    // on and calls the sinks.
    virtual void Wait(uint32_t milliseconds) = 0;
    // Ends a Wait early. Any thread; safe while the engine lives.
    virtual void Wake() = 0;
};

}  // namespace plat
