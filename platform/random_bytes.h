#pragma once
// Random bytes from the operating system, for names that another user must not be able to guess
// or claim ahead of us.
#include <cstddef>

namespace plat {

// Fills the buffer from the system's random source (waiting for it to be seeded at boot). false
// when the source gave less than asked.
bool FillRandomBytes(void* buffer, size_t size);

}  // namespace plat
