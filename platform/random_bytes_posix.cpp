#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "platform/random_bytes.h"

namespace plat {

namespace {

constexpr int kMaxRounds = 16;

}  // namespace

bool FillRandomBytes(void* buffer, size_t size) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // A signal may cut a request short; a few rounds are plenty for the few bytes names need.
    for (int round = 0; round < kMaxRounds && done < size; ++round) {
        const ssize_t got = ::getrandom(out + done, size - done, 0);
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            done += size_t(got);
    }
    return done == size;
}

}  // namespace plat
