#pragma once
// Keeps a ranged file-part answer honest while it streams in: a server that ignores the Range and
// sends the whole file (200) has its first `offset` bytes dropped, and a partial answer (206) that
// starts elsewhere than asked ends the request with an error instead of corrupting the part.
#include <cstdint>

namespace NetEx {
class CRequestHttx;
}

// Installs the guard on a file-part request (again on each redirected copy).
void InstallRangeGuard(NetEx::CRequestHttx& request, uint32_t offset);
// The request's bytes of this progress pass that belong to the part (dropped bytes left out).
// Transport thread.
uint32_t KeptBytesOfProgress(NetEx::CRequestHttx& request);
