/*
 * Holds one HTTP exchange. The client fills in the URL, headers and body through Setup and the
 * header and multipart helpers; the engine then calls OnHttpHead, OnHttpBody and OnHttpDone, and
 * OnHttpDone hands the request to its context. The body goes into response_, grown by
 * ReserveGeometric, or to a piece handler. AddFormPart and EndMultipart need the boundary that
 * BeginMultipart sets.
 */
#include "launcher/net/request_httx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "launcher/net/context_httx.h"

namespace NetEx {

namespace {

// Spreads the bits of a rand() value with multiply and shift-xor steps, wrapping modulo 2^32.
uint32_t MixBoundaryNumber(uint32_t x) {
    x *= 1025;
    x ^= x >> 6;
    x *= 9;
    x ^= x >> 11;
    x *= 32769;
    return x;
}

void AppendText(CBuffer& buffer, const std::string& text) {
    if (!text.empty())
        buffer.Append(text.data(), static_cast<uint32_t>(text.size()));
}

void CopyBuffer(CBuffer& to, const CBuffer& from) {
    to.SetGrowthStep(from.GetGrowthStep());
    if (from.GetLength() != 0)
        to.Append(from.GetData(), from.GetLength());
}

}  // namespace

bool ReserveGeometric(CBuffer& buffer, uint32_t count) {
    if (buffer.GetFree() >= count)
        return true;
    const uint64_t needed = uint64_t(buffer.GetLength()) + count;
    // The new length must fit in the buffer's 32-bit size.
    if (needed > UINT32_MAX)
        return false;
    // Length 1000, capacity 1024 and 100 more bytes need 1100 and doubling gives 2048, so the
    // capacity becomes 2048; if that fails, EnsureFree asks only for the missing room.
    const uint64_t doubled = uint64_t(buffer.GetCapacity()) * 2;
    const uint64_t target = std::min<uint64_t>(std::max(needed, doubled), UINT32_MAX);
    return buffer.SetCapacity(static_cast<uint32_t>(target)) || buffer.EnsureFree(count);
}

CRequestHttx::CRequestHttx(const CRequestHttx& other)
    : IRequestHttx(),
      plat::HttpTransferSink(),
      contextId_(other.contextId_),
      requestId_(other.requestId_),
      initialUrl_(other.initialUrl_),
      url_(other.url_),
      targetUrl_(other.targetUrl_),
      mergeArgs_(other.mergeArgs_),
      method_(other.method_),
      timeout_(other.timeout_),
      openFlags_(other.openFlags_),
      securityFlags_(other.securityFlags_),
      wantRequestHeaders_(other.wantRequestHeaders_),
      wantResponseHeaders_(other.wantResponseHeaders_),
      redirectCount_(other.redirectCount_),
      userData_(other.userData_),
      maskPattern_(other.maskPattern_),
      maskReplacement_(other.maskReplacement_),
      blockSize_(other.blockSize_),
      adaptive_(other.adaptive_),
      speedLimit_(other.speedLimit_),
      minRate_(other.minRate_),
      rateWindowMs_(other.rateWindowMs_) {
    // State, status, answer buffers, piece handler and byte counters keep their defaults in the
    // copy.
    CopyBuffer(headers_, other.headers_);
    CopyBuffer(body_, other.body_);
}

void CRequestHttx::SetIds(uint32_t contextId, uint32_t requestId) {
    contextId_ = contextId;
    requestId_ = requestId;
}

bool CRequestHttx::SetInitialUrl(const std::string& text) {
    return initialUrl_.SetUrl(text);
}

bool CRequestHttx::SetUrl(const std::string& text) {
    if (!url_.SetUrl(text))
        return false;
    // The first URL set also becomes the initial URL unless a full one is already there.
    if (!initialUrl_.HasFullUrl())
        initialUrl_.SetUrl(text);
    return true;
}

bool CRequestHttx::SetTargetUrl(const std::string& absoluteUrl) {
    CUrlComponents parsed;
    // On rejection, url_ and targetUrl_ keep their values.
    if (!parsed.SetUrl(absoluteUrl) || parsed.GetScheme() < eUrlScheme_Unknown ||
        parsed.GetHost().empty())
        return false;
    url_ = parsed;
    targetUrl_ = absoluteUrl;
    return true;
}

void CRequestHttx::Setup(uint32_t contextId, uint32_t requestId, const std::string& url,
                         bool mergeArgs, uint32_t method, uint32_t timeout, uint32_t openFlags,
                         uint32_t securityFlags, int32_t blockSize, bool wantRequestHeaders,
                         bool wantResponseHeaders, const char* logMaskPattern,
                         const char* logMaskReplacement) {
    SetIds(contextId, requestId);
    SetUrl(url);
    mergeArgs_ = mergeArgs;
    method_ = method;
    timeout_ = timeout;
    openFlags_ = openFlags;
    securityFlags_ = securityFlags;
    // A block size of -1 selects adaptive sizing starting at 0x2000 bytes; other values are used
    // as given.
    adaptive_ = blockSize == -1;
    blockSize_ = adaptive_ ? 0x2000 : static_cast<uint32_t>(blockSize);
    wantRequestHeaders_ = wantRequestHeaders;
    wantResponseHeaders_ = wantResponseHeaders;
    // A null or empty pattern keeps the current one, but a non-null replacement is taken even when
    // it is empty.
    if (logMaskPattern && *logMaskPattern)
        maskPattern_ = logMaskPattern;
    if (logMaskReplacement)
        maskReplacement_ = logMaskReplacement;
}

void CRequestHttx::SetArgs(const std::string& text) {
    url_.SetArgs(text);
}

void CRequestHttx::AppendHeaderText(const std::string& text) {
    AppendText(headers_, text);
}

void CRequestHttx::AddHeaders(const char* text) {
    if (text && *text)
        AppendHeaderText(text);
}

void CRequestHttx::AddRangeHeader(uint32_t offset, uint32_t length) {
    char line[128];
    // With a length, the end is offset plus length, so offset 100 and length 50 give
    // "bytes=100-150"; length 0 asks for everything from the offset.
    if (length != 0)
        std::snprintf(line, sizeof line, "Range: bytes=%u-%u\r\n", offset, offset + length);
    else
        std::snprintf(line, sizeof line, "Range: bytes=%u-\r\n", offset);
    AppendHeaderText(line);
}

void CRequestHttx::AddContentLengthHeader(uint32_t length) {
    AppendHeaderText("Content-Length: " + std::to_string(length) + "\r\n");
}

void CRequestHttx::BeginMultipart(const char* boundary) {
    if (boundary && *boundary) {
        boundary_ = std::string(boundary).substr(0, 64);
    } else {
        // The generator is reseeded from the current second and two mixed values are written in
        // decimal after "block", so two calls in the same second give the same boundary.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        const uint32_t first = MixBoundaryNumber(static_cast<uint32_t>(std::rand()));
        const uint32_t second = MixBoundaryNumber(static_cast<uint32_t>(std::rand()));
        boundary_ = "block" + std::to_string(first) + std::to_string(second);
    }
    AppendHeaderText("Content-Type: multipart/form-data; boundary=" + boundary_ + "\r\n");
}

void CRequestHttx::AppendBody(const void* data, uint32_t length) {
    if (data && length != 0)
        body_.Append(data, length);
}

void CRequestHttx::TakeBody(CBuffer& buffer) {
    body_.TakeOver(buffer);
}

bool CRequestHttx::AddFormPart(const char* name, const char* fileName, const char* contentType) {
    // Fails without a boundary from BeginMultipart or without a name and content type; a null file
    // name leaves the filename attribute out.
    if (boundary_.empty() || !name || !*name || !contentType || !*contentType)
        return false;
    std::string part =
        "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    if (fileName)
        part += std::string("; filename=\"") + fileName + "\"";
    part += std::string("\r\nContent-Type: ") + contentType + "\r\n\r\n";
    // A part header over 1024 bytes is rejected before anything is appended.
    if (part.size() > 1024)
        return false;
    AppendText(body_, part);
    return true;
}

bool CRequestHttx::EndMultipart() {
    if (boundary_.empty())
        return false;
    AppendText(body_, "--" + boundary_ + "--\r\n\r\n");
    return true;
}

uint32_t CRequestHttx::OnHttpBody(const uint8_t* data, size_t size) {
    state_ = eRequestState_Receiving;
    const auto count = static_cast<uint32_t>(size);
    // Both counters include every piece, whether it is kept or handed on.
    bodyBytes_ += count;
    receivedDelta_ += count;
    if (pieces_)
        return pieces_(data, count);
    if (!ReserveGeometric(response_, count))
        return 122;  // the buffer cannot hold the answer
    response_.Append(data, count);
    return 0;
}

void CRequestHttx::OnHttpHead(uint32_t status, const std::string& head) {
    statusCode_ = status;
    receivedHead_ = head;
}

void CRequestHttx::OnHttpDone(const plat::HttpTransferResult& result) {
    // A request with no context drops its result.
    if (context_)
        context_->FinishRequest(this, result);
}

}  // namespace NetEx
