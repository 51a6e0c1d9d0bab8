#include "launcher/update/error_answer_guard.h"

#include <algorithm>

#include "launcher/net/request_httx.h"
#include "launcher/net/response_head.h"

namespace {

// 122: the buffer cannot hold the answer (as the request itself reports it).
constexpr uint32_t kNoMemory = 122;
// Ends the transfer at the bound.
constexpr uint32_t kCutError = plat::kHttpErrorInvalidServerResponse;

bool KeptToErrorBound(uint32_t status) {
    return status >= 300;
}

// Makes room for `count` more bytes, growing geometrically but never past `ceiling`.
bool ReserveWithin(CBuffer& buffer, uint32_t count, uint32_t ceiling) {
    if (buffer.GetFree() >= count)
        return true;
    const uint64_t needed = uint64_t(buffer.GetLength()) + count;
    const uint64_t doubled = uint64_t(buffer.GetCapacity()) * 2;
    const uint64_t target = std::min<uint64_t>(std::max(needed, doubled), ceiling);
    return buffer.SetCapacity(static_cast<uint32_t>(target)) || buffer.EnsureFree(count);
}

// The length a successful answer announces for its body as handed on (an encoded body's length
// says nothing of its decoded size).
std::optional<uint64_t> AnnouncedBodyLength(const std::string& head) {
    if (NetEx::FindResponseHeader(head, "Content-Encoding"))
        return std::nullopt;
    return NetEx::ResponseContentLength(head);
}

}  // namespace

void InstallErrorAnswerGuard(NetEx::CRequestHttx& request, uint32_t maxAnswerBytes) {
    NetEx::CRequestHttx* owner = &request;
    request.SetResponsePieceHandler([owner, maxAnswerBytes](const uint8_t* data,
                                                            uint32_t size) -> uint32_t {
        CBuffer& response = owner->GetResponse();
        const uint32_t status = owner->GetStatusCode();
        const uint32_t ceiling = KeptToErrorBound(status) ? kMaxErrorAnswerBytes : maxAnswerBytes;
        uint32_t keep = std::min(size, ceiling - std::min(ceiling, response.GetLength()));
        if (!KeptToErrorBound(status)) {
            const std::optional<uint64_t> announced = AnnouncedBodyLength(owner->GetReceivedHead());
            if (keep != size || (announced && *announced > maxAnswerBytes)) {
                // Nothing of an answer too large to be used is worth keeping.
                response.Release();
                return kErrorAnswerTooLarge;
            }
        }
        if (keep != 0) {
            if (!ReserveWithin(response, keep, ceiling))
                return kNoMemory;
            response.Append(data, keep);
        }
        return keep == size ? 0u : uint32_t{kCutError};
    });
}

bool ErrorAnswerWasCut(NetEx::CRequestHttx& request) {
    // Known from the request alone, so that its user data stays free for others.
    return KeptToErrorBound(request.GetStatusCode()) && request.GetError() == kCutError &&
           request.GetResponse().GetLength() == kMaxErrorAnswerBytes;
}
