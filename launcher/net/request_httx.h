#pragma once
// One HTTP exchange against a context: what is sent (method, URL, headers, body) and what comes
// back (status, Location, header blocks, body). Built by a client, run by the transport thread,
// handed back with OnRequestComplete.
#include <cstdint>
#include <functional>
#include <string>

#include "common/buffer.h"
#include "launcher/net/url_components.h"
#include "platform/http_engine.h"

namespace NetEx {

class CContextHttx;

enum eRequestMethod : uint32_t {
    eRequestMethod_Get = 0,
    eRequestMethod_Post = 1,
    eRequestMethod_Delete = 2,
    eRequestMethod_Head = 3,
};

enum eRequestState : uint32_t {
    eRequestState_Created = 0,
    eRequestState_Opened = 1,
    eRequestState_Sent = 2,
    eRequestState_Receiving = 3,
    eRequestState_Finished = 4,
};

// Open flag of a request: no cookie is stored from its answer or sent with it.
constexpr uint32_t kOpenFlagNoCookies = 0x00080000;

// The least a request must receive: 1 KiB per second, averaged over each 30 s. A slow but working
// link (even a 16 kbit/s mobile one) passes; a server that sends a byte every few seconds is cut
// off after one window instead of holding a run for ever.
constexpr uint32_t kMinReceiveBytesPerSecond = 1024;
constexpr uint32_t kReceiveRateWindowMs = 30000;

constexpr uint32_t kResultSuccess = 0;
constexpr uint32_t kResultFailure = 4;

// Receives the body in pieces instead of the response buffer (for bodies written to disk as they
// arrive). Returns 0 to go on, or an error number that ends the request with it. It runs inside
// the engine's receive step: it must not unregister its client (return an error instead).
using ResponsePieceHandler = std::function<uint32_t(const uint8_t* data, uint32_t size)>;

class IRequestHttx {
public:
    virtual ~IRequestHttx() = default;
    virtual uint32_t GetContextId() const = 0;
    virtual uint32_t GetRequestId() const = 0;
    virtual CUrlComponents& GetUrl() = 0;
    virtual CUrlComponents& GetInitialUrl() = 0;
    virtual uint32_t GetMethod() const = 0;
    virtual uint32_t GetTimeout() const = 0;
    virtual uint32_t GetOpenFlags() const = 0;
    virtual uint32_t GetSecurityFlags() const = 0;
    virtual uint32_t GetReceivedDelta() const = 0;
    virtual uint32_t GetReceivedSize() const = 0;
    virtual CBuffer& GetHeaders() = 0;
    virtual CBuffer& GetBody() = 0;
    virtual CBuffer& GetLocation() = 0;
    virtual CBuffer& GetRawRequestHeaders() = 0;
    virtual CBuffer& GetRawResponseHeaders() = 0;
    virtual CBuffer& GetResponse() = 0;
    virtual uint32_t GetResultClass() const = 0;
    virtual uint32_t GetStatusCode() const = 0;
    virtual uint32_t GetError() const = 0;
    virtual bool IsRedirect() const = 0;
    virtual uint32_t GetRedirectCount() const = 0;
    virtual uint32_t GetBlockSize() const = 0;
    virtual bool IsAdaptiveBlockSize() const = 0;
    virtual void* GetUserData() const = 0;
    virtual void SetIds(uint32_t contextId, uint32_t requestId) = 0;
    virtual bool SetInitialUrl(const std::string& text) = 0;
    virtual bool SetUrl(const std::string& text) = 0;
    virtual void Setup(uint32_t contextId, uint32_t requestId, const std::string& url,
                       bool mergeArgs, uint32_t method, uint32_t timeout, uint32_t openFlags,
                       uint32_t securityFlags, int32_t blockSize, bool wantRequestHeaders,
                       bool wantResponseHeaders, const char* logMaskPattern,
                       const char* logMaskReplacement) = 0;
    virtual void SetArgs(const std::string& text) = 0;
    virtual void SetUserData(void* data) = 0;
    virtual void AddHeaders(const char* text) = 0;
    virtual void AddRangeHeader(uint32_t offset, uint32_t length) = 0;
    virtual void AddContentLengthHeader(uint32_t length) = 0;
    virtual void BeginMultipart(const char* boundary) = 0;
    virtual void AppendBody(const void* data, uint32_t length) = 0;
    virtual void TakeBody(CBuffer& buffer) = 0;
    virtual bool AddFormPart(const char* name, const char* fileName, const char* contentType) = 0;
    virtual bool EndMultipart() = 0;
};

class CRequestHttx : public IRequestHttx, public plat::HttpTransferSink {
public:
    CRequestHttx() = default;
    // A copy of the template's settings and request data; nothing of its answer.
    CRequestHttx(const CRequestHttx& other);
    CRequestHttx& operator=(const CRequestHttx&) = delete;

    uint32_t GetContextId() const override { return contextId_; }
    uint32_t GetRequestId() const override { return requestId_; }
    CUrlComponents& GetUrl() override { return url_; }
    CUrlComponents& GetInitialUrl() override { return initialUrl_; }
    uint32_t GetMethod() const override { return method_; }
    uint32_t GetTimeout() const override { return timeout_; }
    uint32_t GetOpenFlags() const override { return openFlags_; }
    uint32_t GetSecurityFlags() const override { return securityFlags_; }
    uint32_t GetReceivedDelta() const override { return receivedDelta_; }
    uint32_t GetReceivedSize() const override { return response_.GetLength(); }
    CBuffer& GetHeaders() override { return headers_; }
    CBuffer& GetBody() override { return body_; }
    CBuffer& GetLocation() override { return location_; }
    CBuffer& GetRawRequestHeaders() override { return rawRequestHeaders_; }
    CBuffer& GetRawResponseHeaders() override { return rawResponseHeaders_; }
    CBuffer& GetResponse() override { return response_; }
    uint32_t GetResultClass() const override { return resultClass_; }
    uint32_t GetStatusCode() const override { return statusCode_; }
    uint32_t GetError() const override { return error_; }
    bool IsRedirect() const override { return statusCode_ >= 300 && statusCode_ <= 399; }
    uint32_t GetRedirectCount() const override { return redirectCount_; }
    uint32_t GetBlockSize() const override { return blockSize_; }
    bool IsAdaptiveBlockSize() const override { return adaptive_; }
    void* GetUserData() const override { return userData_; }
    void SetIds(uint32_t contextId, uint32_t requestId) override;
    bool SetInitialUrl(const std::string& text) override;
    bool SetUrl(const std::string& text) override;
    void Setup(uint32_t contextId, uint32_t requestId, const std::string& url, bool mergeArgs,
               uint32_t method, uint32_t timeout, uint32_t openFlags, uint32_t securityFlags,
               int32_t blockSize, bool wantRequestHeaders, bool wantResponseHeaders,
               const char* logMaskPattern, const char* logMaskReplacement) override;
    void SetArgs(const std::string& text) override;
    void SetUserData(void* data) override { userData_ = data; }
    void AddHeaders(const char* text) override;
    void AddRangeHeader(uint32_t offset, uint32_t length) override;
    void AddContentLengthHeader(uint32_t length) override;
    void BeginMultipart(const char* boundary) override;
    void AppendBody(const void* data, uint32_t length) override;
    void TakeBody(CBuffer& buffer) override;
    bool AddFormPart(const char* name, const char* fileName, const char* contentType) override;
    bool EndMultipart() override;

    // Sends the request to this absolute URL exactly as given (a resolved redirect target),
    // instead of completing the working URL from the context's base URL. Its scheme, host and port
    // must be the context's. Empty: the working URL as usual.
    bool SetTargetUrl(const std::string& absoluteUrl);
    const std::string& GetTargetUrl() const { return targetUrl_; }
    // Hands the body on in pieces instead of keeping it (set before sending).
    void SetResponsePieceHandler(ResponsePieceHandler handler) { pieces_ = std::move(handler); }
    // Bytes of the answer body received so far, kept or handed on.
    uint64_t GetBodyBytesReceived() const { return bodyBytes_; }
    // Bytes per second the transfer may receive at most; 0: no limit (set before sending).
    void SetReceiveSpeedLimit(uint64_t bytesPerSecond) { speedLimit_ = bytesPerSecond; }
    uint64_t GetReceiveSpeedLimit() const { return speedLimit_; }
    // The least receive speed and the window it is averaged over (set before sending; 0 in
    // either: none).
    void SetMinimumReceiveRate(uint32_t bytesPerSecond, uint32_t windowMs) {
        minRate_ = bytesPerSecond;
        rateWindowMs_ = windowMs;
    }
    // The answer's head as soon as its body starts (the status is then set too); empty before.
    const std::string& GetReceivedHead() const { return receivedHead_; }
    uint32_t GetState() const { return state_; }
    bool GetMergeArgs() const { return mergeArgs_; }
    const std::string& GetBoundary() const { return boundary_; }
    const std::string& GetLogMaskPattern() const { return maskPattern_; }
    const std::string& GetLogMaskReplacement() const { return maskReplacement_; }
    bool WantsRequestHeaders() const { return wantRequestHeaders_; }

private:
    friend class CContextHttx;
    friend class CHttxTransport;

    uint32_t OnHttpBody(const uint8_t* data, size_t size) override;
    void OnHttpHead(uint32_t status, const std::string& head) override;
    void OnHttpDone(const plat::HttpTransferResult& result) override;
    void AppendHeaderText(const std::string& text);

    CContextHttx* context_ = nullptr;
    plat::HttpTransferId handle_ = 0;
    uint32_t state_ = eRequestState_Created;
    uint32_t contextId_ = 0xFFFFFFFFu;
    uint32_t requestId_ = 0xFFFFFFFFu;
    CUrlComponents initialUrl_;
    CUrlComponents url_;
    std::string targetUrl_;
    bool mergeArgs_ = true;
    uint32_t method_ = eRequestMethod_Get;
    uint32_t timeout_ = 0;
    uint32_t openFlags_ = 0;
    uint32_t securityFlags_ = 0;
    uint32_t receivedDelta_ = 0;
    CBuffer headers_;
    CBuffer body_;
    CBuffer location_;
    bool wantRequestHeaders_ = false;
    bool wantResponseHeaders_ = false;
    CBuffer rawRequestHeaders_;
    CBuffer rawResponseHeaders_;
    CBuffer response_;
    uint32_t redirectCount_ = 0;
    void* userData_ = nullptr;
    std::string boundary_;
    std::string maskPattern_;
    std::string maskReplacement_;
    uint32_t blockSize_ = 0;
    bool adaptive_ = false;
    uint32_t resultClass_ = kResultSuccess;
    uint32_t statusCode_ = 0;
    uint32_t error_ = 0;
    ResponsePieceHandler pieces_;
    uint64_t bodyBytes_ = 0;
    uint64_t speedLimit_ = 0;
    uint32_t minRate_ = kMinReceiveBytesPerSecond;
    uint32_t rateWindowMs_ = kReceiveRateWindowMs;
    std::string receivedHead_;
};

// Makes room for `count` more bytes, growing the block geometrically so that receiving N bytes
// copies O(N) bytes in all; the growth step still rounds each size. False when memory runs out.
bool ReserveGeometric(CBuffer& buffer, uint32_t count);

}  // namespace NetEx
