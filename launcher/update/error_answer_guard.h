#pragma once
// Keeps an error answer's body (the maintenance text of a 503) to a sane size: a server that sends
// megabytes, or an endless body, with its error status has the transfer ended at the bound, and the
// status and the text kept so far stand as the answer.
#include <cstdint>

namespace NetEx {
class CRequestHttx;
}

inline constexpr uint32_t kMaxErrorAnswerBytes = 64 * 1024;

// Installs the guard on a request whose body is kept whole (not a file part).
void InstallErrorAnswerGuard(NetEx::CRequestHttx& request);
// The request ended because its error answer reached the bound.
bool ErrorAnswerWasCut(NetEx::CRequestHttx& request);
