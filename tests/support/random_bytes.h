#pragma once
// Reproducible random content for files and bodies that tests compare byte for byte.
#include <cstddef>
#include <string>

namespace testenv {

std::string RandomBytes(size_t size, unsigned seed);

}  // namespace testenv
