/*
 * Checks and keys game names. NameProblem scans a name from the start, refusing control characters
 * and backslashes and stepping over each UTF-8 sequence with Utf8SequenceLength. It returns an
 * empty string for an acceptable name, or a phrase naming the first problem. CaseFoldKey lowers
 * only the ASCII letters A to Z.
 */
#include "tools/publisher/game_names.h"

#include <cstdint>

namespace {

// Length of the UTF-8 sequence at `i`, or 0 when it is not a valid one (overlong forms,
// surrogates and code points above U+10FFFF included).
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint32_t code = 0;
    // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms. Leads from
    // 0xF5 upward are left out because they would give code points above U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0, which is below 0x800, so it is overlong. ED A0 80 decodes to 0xD800,
    // which is a surrogate.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace

std::string NameProblem(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // These bytes are tested before the sequence length so that a control character gets its
        // own message rather than passing as one-byte UTF-8.
        if (c < 0x20 || c == 0x7F)
            return "holds a control character";
        if (c == '\\')
            return "holds a backslash, which the launcher reads as a folder separator";
        const size_t length = Utf8SequenceLength(name, i);
        if (length == 0)
            return "is not valid UTF-8";
        i += length;
    }
    return std::string();
}

std::string CaseFoldKey(const std::string& name) {
    // Bytes outside 'A' to 'Z' are left unchanged, so "Éa" and "éa" give different keys.
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}
