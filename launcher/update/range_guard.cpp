#include "launcher/update/range_guard.h"

#include <algorithm>
#include <memory>
#include <string>

#include "launcher/net/request_httx.h"
#include "launcher/net/response_head.h"
#include "launcher/update/answer_limits.h"

namespace {

// 122: the buffer cannot hold the answer (as the request itself reports it).
constexpr uint32_t kNoMemory = 122;
// Ends the transfer when the sink refuses a piece (not "cancelled": that one vanishes unheard).
constexpr uint32_t kRefused = plat::kHttpErrorInternal;

struct RangeState {
    uint32_t offset = 0;
    // Most bytes the part may hold (0: no bound).
    uint64_t limit = 0;
    uint64_t kept = 0;
    bool decided = false;
    bool dropLeading = false;
    // Hand the kept bytes to the sink in pieces (a successful answer with a sink).
    bool streaming = false;
    bool refused = false;
    uint64_t seen = 0;
    // Dropped bytes not yet left out of a progress report.
    uint32_t droppedUnreported = 0;
};

// Appends the kept bytes to the response; a full piece goes to the sink.
uint32_t Keep(CBuffer& response, const uint8_t* data, uint32_t size, RangeState& state,
              const PartSink& sink) {
    if (state.streaming && response.GetCapacity() == 0 && !response.SetCapacity(kPartPieceBytes))
        return kNoMemory;
    if (!NetEx::ReserveGeometric(response, size))
        return kNoMemory;
    response.Append(data, size);
    state.kept += size;
    if (!state.streaming || response.GetLength() < kPartPieceBytes)
        return 0;
    if (!sink(response)) {
        state.refused = true;
        return kRefused;
    }
    // Whether the sink took the block over or copied it, the piece is gone from the answer.
    response.Clear();
    return 0;
}

}  // namespace

void InstallRangeGuard(NetEx::CRequestHttx& request, uint32_t offset, uint32_t length,
                       PartSink sink) {
    auto state = std::make_shared<RangeState>();
    state->offset = offset;
    // The range's end is inclusive: "bytes=OFFSET-(OFFSET+LENGTH)" asks for LENGTH + 1 bytes.
    state->limit = length == 0 ? 0 : uint64_t(length) + 1;
    request.SetUserData(state.get());
    NetEx::CRequestHttx* owner = &request;
    request.SetResponsePieceHandler([owner, state, sink = std::move(sink)](
                                        const uint8_t* data, uint32_t size) -> uint32_t {
        if (!state->decided) {
            state->decided = true;
            const uint32_t status = owner->GetStatusCode();
            if (status == 206 &&
                NetEx::ResponseContentRangeStart(owner->GetReceivedHead()) != state->offset)
                return plat::kHttpErrorInvalidServerResponse;
            state->dropLeading = status == 200 && state->offset != 0;
            // Only the bytes of the file itself: a redirect's or an error's body stays an answer.
            state->streaming = sink && status >= 200 && status <= 299;
            // Such an answer is held in memory, so the part's size is no bound for it: it is cut
            // where any error answer is (and a cut redirect page still redirects).
            if (status < 200 || status > 299)
                state->limit = kMaxErrorAnswerBytes;
        }
        uint32_t drop = 0;
        if (state->dropLeading && state->seen < state->offset)
            drop = static_cast<uint32_t>(std::min<uint64_t>(size, state->offset - state->seen));
        state->seen += size;
        uint32_t keep = size - drop;
        bool overflow = false;
        if (state->limit != 0 && state->kept + keep > state->limit) {
            keep = static_cast<uint32_t>(state->limit - state->kept);
            overflow = true;
        }
        state->droppedUnreported += size - keep;
        if (keep != 0) {
            if (const uint32_t error = Keep(owner->GetResponse(), data + drop, keep, *state, sink))
                return error;
        }
        // The bytes kept so far are right where they stand; the rest is not what was asked for.
        return overflow ? uint32_t{plat::kHttpErrorInvalidServerResponse} : 0u;
    });
}

bool PartSinkRefused(NetEx::CRequestHttx& request) {
    auto* state = static_cast<RangeState*>(request.GetUserData());
    return state && state->refused;
}

bool RangeAnswerIsEmpty(NetEx::CRequestHttx& request) {
    auto* state = static_cast<RangeState*>(request.GetUserData());
    return state && state->limit != 0 && state->kept == 0;
}

uint32_t KeptBytesOfProgress(NetEx::CRequestHttx& request) {
    const uint32_t delta = request.GetReceivedDelta();
    auto* state = static_cast<RangeState*>(request.GetUserData());
    if (!state)
        return delta;
    const uint32_t dropped = std::min(delta, state->droppedUnreported);
    state->droppedUnreported -= dropped;
    return delta - dropped;
}
