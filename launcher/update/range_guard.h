#pragma once
// Keeps a ranged file-part answer honest while it streams in: a server that ignores the Range and
// sends the whole file (200) has its first `offset` bytes dropped, and a partial answer (206) that
// starts elsewhere than asked ends the request with an error instead of corrupting the part. No
// answer may hold more than the bytes asked for: a server that keeps sending past them (a lying
// length, a file larger than announced) is cut off there instead of filling memory.
#include <cstdint>

namespace NetEx {
class CRequestHttx;
}

// Installs the guard on a file-part request for the range asked with (offset, length); length 0
// asks for the rest of the file (again on each redirected copy).
void InstallRangeGuard(NetEx::CRequestHttx& request, uint32_t offset, uint32_t length);
// A request that finished without error but kept no byte of a bounded range: the server holds
// less than the part starts at, and an empty part would only be asked for again.
bool RangeAnswerIsEmpty(NetEx::CRequestHttx& request);
// The request's bytes of this progress pass that belong to the part (dropped bytes left out).
// Transport thread.
uint32_t KeptBytesOfProgress(NetEx::CRequestHttx& request);
