// Random bytes from the system.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/random_bytes.h"

namespace {

// Every byte of the buffer is written, and two draws differ (a chance of 2^-256 that they do not).
TEST(RandomBytes, FillsTheWholeBufferWithFreshBytes) {
    std::array<uint8_t, 32> first{}, second{};
    ASSERT_TRUE(plat::FillRandomBytes(first.data(), first.size()));
    ASSERT_TRUE(plat::FillRandomBytes(second.data(), second.size()));
    EXPECT_NE(first, second);
    // A zero tail would mean a short fill: 8 zero bytes in a row come by chance once in 2^64.
    EXPECT_NE((std::array<uint8_t, 8>{first[24], first[25], first[26], first[27], first[28],
                                      first[29], first[30], first[31]}),
              (std::array<uint8_t, 8>{}));
}

}  // namespace
