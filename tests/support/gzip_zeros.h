#pragma once
// A gzip stream that unfolds into a run of zero bytes: a small file that decodes to a huge body.
#include <cstdint>
#include <string>

namespace testenv {

// The gzip stream (header, deflate, trailer) of `zeroBytes` zero bytes, made a piece at a time.
std::string GzipOfZeros(uint64_t zeroBytes);

}  // namespace testenv
