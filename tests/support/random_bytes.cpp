/*
 * Equal size and seed always give the same bytes, one byte cut from each mt19937 output.
 */
#include "tests/support/random_bytes.h"

#include <random>

namespace testenv {

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

}  // namespace testenv
