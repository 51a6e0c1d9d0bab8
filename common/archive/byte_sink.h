#pragma once
// Where an archive reader hands an entry's bytes, piece by piece in order, so that an entry of any
// size passes through a small buffer. Returning false stops the extraction.
#include <cstddef>
#include <cstdint>
#include <functional>

using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;
