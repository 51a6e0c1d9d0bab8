#pragma once
// Keeps a ranged file-part answer honest while it streams in: a server that ignores the Range and
// sends the whole file (200) has its first `offset` bytes dropped, and a partial answer (206) that
// starts elsewhere than asked ends the request with an error instead of corrupting the part. No
// answer may hold more than the bytes asked for: a server that keeps sending past them (a lying
// length, a file larger than announced) is cut off there instead of filling memory. An error or
// redirect answer is held in memory whatever the part's size, so it is cut at kMaxErrorAnswerBytes.
//
// With a part sink, the kept bytes of a successful answer (2xx) do not pile up in the response:
// each time the response holds kPartPieceBytes, the sink takes them, so memory does not grow with
// the size of a part. Only the last, shorter piece reaches the owner in the response.
#include <cstdint>
#include <functional>

class CBuffer;

namespace NetEx {
class CRequestHttx;
}

// Takes a piece of a part (it may take over the buffer's block) on the transport thread; false
// refuses it, which ends the request.
using PartSink = std::function<bool(CBuffer& piece)>;
inline constexpr uint32_t kPartPieceBytes = 1u << 20;

// Installs the guard on a file-part request for the range asked with (offset, length); length 0
// asks for the rest of the file (again on each redirected copy).
void InstallRangeGuard(NetEx::CRequestHttx& request, uint32_t offset, uint32_t length,
                       PartSink sink = {});
// The request ended because its part sink refused a piece.
bool PartSinkRefused(NetEx::CRequestHttx& request);
// A request that finished without error but kept no byte of a bounded range: the server holds
// less than the part starts at, and an empty part would only be asked for again.
bool RangeAnswerIsEmpty(NetEx::CRequestHttx& request);
// The request's bytes of this progress pass that belong to the part (dropped bytes left out).
// Transport thread.
uint32_t KeptBytesOfProgress(NetEx::CRequestHttx& request);
