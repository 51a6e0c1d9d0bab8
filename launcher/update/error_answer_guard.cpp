#include "launcher/update/error_answer_guard.h"

#include <algorithm>

#include "launcher/net/request_httx.h"

namespace {

// 122: the buffer cannot hold the answer (as the request itself reports it).
constexpr uint32_t kNoMemory = 122;
// Ends the transfer at the bound.
constexpr uint32_t kCutError = plat::kHttpErrorInvalidServerResponse;

}  // namespace

void InstallErrorAnswerGuard(NetEx::CRequestHttx& request) {
    NetEx::CRequestHttx* owner = &request;
    request.SetResponsePieceHandler([owner](const uint8_t* data, uint32_t size) -> uint32_t {
        CBuffer& response = owner->GetResponse();
        uint32_t keep = size;
        if (owner->GetStatusCode() >= 400)
            keep = std::min(
                size, kMaxErrorAnswerBytes - std::min(kMaxErrorAnswerBytes, response.GetLength()));
        if (keep != 0) {
            if (!NetEx::ReserveGeometric(response, keep))
                return kNoMemory;
            response.Append(data, keep);
        }
        return keep == size ? 0u : uint32_t{kCutError};
    });
}

bool ErrorAnswerWasCut(NetEx::CRequestHttx& request) {
    // Known from the request alone, so that its user data stays free for others.
    return request.GetStatusCode() >= 400 && request.GetError() == kCutError &&
           request.GetResponse().GetLength() == kMaxErrorAnswerBytes;
}
