#pragma once
// Bounds the body of an answer held in memory (every download but file parts). A successful
// answer that announces or sends more than its ceiling ends the request with kErrorAnswerTooLarge
// and keeps nothing. An error or redirect answer is kept to kMaxErrorAnswerBytes: a server that
// sends megabytes, or an endless body, with such a status has the transfer ended at that bound,
// and the status and the text kept so far stand as the answer.
#include <cstdint>

#include "launcher/update/answer_limits.h"

namespace NetEx {
class CRequestHttx;
}

// Installs the guard on a request whose body is kept whole; `maxAnswerBytes` bounds a successful
// answer (answer_limits.h).
void InstallErrorAnswerGuard(NetEx::CRequestHttx& request, uint32_t maxAnswerBytes);
// The request ended because its error or redirect answer reached kMaxErrorAnswerBytes (a file
// part's range guard cuts such answers at the same bound).
bool ErrorAnswerWasCut(NetEx::CRequestHttx& request);
