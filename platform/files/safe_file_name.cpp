#include "platform/files/safe_file_name.h"

#include <cstdio>

namespace plat::detail {

uint64_t Fnv1a64(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string EscapeFileName(const std::string& utf8, bool (*keep)(unsigned char), size_t maxLength) {
    std::string out;
    for (unsigned char c : utf8) {
        if (keep(c)) {
            out.push_back(char(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    if (out.size() > maxLength) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(Fnv1a64(utf8.data(), utf8.size())));
        size_t cut = maxLength - 17;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out = out.substr(0, cut) + "~" + hash;
    }
    return out;
}

}  // namespace plat::detail
