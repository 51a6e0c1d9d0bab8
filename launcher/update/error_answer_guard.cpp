#include "launcher/update/error_answer_guard.h"

#include <algorithm>
#include <memory>

#include "launcher/net/request_httx.h"

namespace {

// 122: the buffer cannot hold the answer (as the request itself reports it).
constexpr uint32_t kNoMemory = 122;

struct ErrorAnswerState {
    bool cut = false;
};

}  // namespace

void InstallErrorAnswerGuard(NetEx::CRequestHttx& request) {
    auto state = std::make_shared<ErrorAnswerState>();
    request.SetUserData(state.get());
    NetEx::CRequestHttx* owner = &request;
    request.SetResponsePieceHandler([owner, state](const uint8_t* data, uint32_t size) -> uint32_t {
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
        if (keep == size)
            return 0;
        state->cut = true;
        return plat::kHttpErrorInvalidServerResponse;
    });
}

bool ErrorAnswerWasCut(const NetEx::CRequestHttx& request) {
    const auto* state = static_cast<const ErrorAnswerState*>(request.GetUserData());
    return state && state->cut;
}
