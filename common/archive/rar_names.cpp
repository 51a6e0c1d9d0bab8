/*
 * Turns the name field of a RAR file block into UTF-8. An 8-bit name goes byte by byte: ASCII
 * passes unchanged, and each high byte goes through a 128-entry table into AppendUtf8. A
 * Unicode-flagged field is split at its first zero byte. Without one, the field is taken as UTF-8
 * when IsValidUtf8 accepts it, and otherwise as an 8-bit name. With one, the bytes before it are
 * the 8-bit name and those after it feed DecodeCompactUtf16, whose UTF-16 units Utf16ToUtf8 writes
 * out.
 */
#include "common/archive/rar_names.h"

#include <cstring>
#include <vector>

namespace {

// Code page 437, bytes 0x80..0xFF.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Accepts only well-formed sequences of one to four bytes. The lead byte gives the count of
// continuation bytes, and each continuation byte must look like 10xxxxxx. The decoded value must
// not be overlong, a surrogate or above 0x10FFFF. Empty input counts as valid.
bool IsValidUtf8(const uint8_t* text, size_t size) {
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = text[i];
        size_t extra = 0;
        uint32_t cp = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // Makes sure every continuation byte lies inside the buffer. With size 5, i at 3 and a
        // three-byte lead (extra 2), 5 - 3 = 2 is not more than 2, so the cut-short sequence is
        // rejected.
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (text[i + k] & 0x3F);
        }
        // Smallest value each length may encode: C0 80 decodes to 0, which is below 0x80, so it is
        // refused as overlong.
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp == 0)
            break;  // a name ends at its first zero
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is passed on as it is, and
        // AppendUtf8 writes it as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// RAR's encoding: a high byte shared by runs, then 2-bit opcodes packed four to a flag byte.
bool DecodeCompactUtf16(const uint8_t* plain, size_t plainSize, const uint8_t* enc, size_t encSize,
                        std::vector<uint16_t>& out) {
    // The first byte is the high byte that opcode 1 and the corrected runs put above their low
    // bytes, so an empty encoded part cannot be decoded at all.
    if (encSize == 0)
        return false;
    // Caps the output at 65536 units, so a long encoded part cannot grow the vector without end.
    const size_t maxUnits = 0x10000;
    size_t pos = 0;
    const uint8_t highByte = enc[pos++];
    unsigned flags = 0;
    int flagBits = 0;
    while (pos < encSize && out.size() < maxUnits) {
        // Each flag byte holds four 2-bit opcodes, read from its top bits down. Opcode 0 takes one
        // byte with a zero high byte, 1 takes one byte under the shared high byte, 2 takes a full
        // little-endian unit, and 3 copies a run from the 8-bit name.
        if (flagBits == 0) {
            flags = enc[pos++];
            flagBits = 8;
            // A flag byte with nothing after it ends decoding with the units made so far.
            if (pos >= encSize)
                break;
        }
        switch ((flags >> 6) & 3) {
            case 0:
                out.push_back(enc[pos++]);
                break;
            case 1:
                out.push_back(static_cast<uint16_t>(enc[pos++] | (highByte << 8)));
                break;
            case 2:
                if (pos + 1 >= encSize)
                    return false;
                out.push_back(static_cast<uint16_t>(enc[pos] | (enc[pos + 1] << 8)));
                pos += 2;
                break;
            case 3: {
                // Run lengths are stored minus two. With the top bit set, a correction byte is
                // added (mod 256) to each copied byte and the high byte is put above it. Example:
                // length byte 0x81 with correction 0x20 gives (0x81 & 0x7F) + 2 = 3 units.
                size_t length = enc[pos++];
                if (length & 0x80) {
                    if (pos >= encSize)
                        return false;
                    const uint8_t correction = enc[pos++];
                    for (length = (length & 0x7F) + 2; length > 0; --length) {
                        const size_t at = out.size();
                        // A run copies the 8-bit name at the index of the unit being produced. A
                        // run that reaches past the 8-bit name makes the whole encoded part
                        // unusable.
                        if (at >= plainSize)
                            return false;
                        out.push_back(static_cast<uint16_t>(((plain[at] + correction) & 0xFF) |
                                                            (highByte << 8)));
                    }
                } else {
                    for (length += 2; length > 0; --length) {
                        const size_t at = out.size();
                        if (at >= plainSize)
                            return false;
                        out.push_back(plain[at]);
                    }
                }
                break;
            }
        }
        // Moves the next opcode into the top two bits.
        flags <<= 2;
        flagBits -= 2;
    }
    // Producing no unit counts as failure, so the caller falls back to the 8-bit name.
    return !out.empty();
}

}  // namespace

// Writes one, two, three or four bytes according to whether the value is below 0x80, 0x800,
// 0x10000 or above. Example: 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string RarOemNameToUtf8(const uint8_t* name, size_t size) {
    std::string out;
    // Only a lower bound, since a high byte grows to two or three bytes of UTF-8.
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = name[i];
        if (byte == 0)
            break;  // a name ends at its first zero
        if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            AppendUtf8(out, kCp437High[byte - 0x80]);
        }
    }
    return out;
}

std::string RarUnicodeNameToUtf8(const uint8_t* field, size_t size) {
    const void* zero = std::memchr(field, 0, size);
    if (!zero) {
        if (IsValidUtf8(field, size))
            return std::string(reinterpret_cast<const char*>(field), size);
        return RarOemNameToUtf8(field, size);
    }
    // plainSize counts the bytes before the zero. The encoded part starts one byte past the zero
    // and may be empty, which DecodeCompactUtf16 refuses.
    const size_t plainSize = static_cast<const uint8_t*>(zero) - field;
    std::vector<uint16_t> units;
    if (!DecodeCompactUtf16(field, plainSize, field + plainSize + 1, size - plainSize - 1, units)) {
        return RarOemNameToUtf8(field, plainSize);
    }
    return Utf16ToUtf8(units);
}
