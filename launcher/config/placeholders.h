#pragma once
// The placeholder slots a distributor fills in a finished launcher: each is a resource whose type
// is its name, holding an ASCII marker, a zero byte and a value area.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class ResourceFile;
}

struct PlaceholderSlot {
    std::string_view type;
    uint32_t id;
    std::string_view marker;
    uint32_t size;  // whole resource: marker, its zero and the value area
    // A value the server may set per copy it hands out, so the launcher checksum leaves it out.
    // The update keys are not: whoever could change them could sign the updates.
    bool perCopy = true;

    uint32_t ValueOffset() const { return uint32_t(marker.size()) + 1; }
    uint32_t ValueSize() const { return size - ValueOffset(); }
};

inline constexpr std::array<PlaceholderSlot, 7> kPlaceholderSlots = {{
    {"SERVER_URL", 133, "SERVER_URL_HERE:", 145},
    {"UPDATE_PATH", 134, "UPDATE_PATH_HERE:", 146},
    {"LANGUAGE", 135, "LANGUAGE_HERE:", 47},
    {"AFFILIATE_ID", 136, "AFFILIATE_ID_HERE:", 83},
    {"REFERRER_ID", 137, "REFERRER_ID_HERE:", 82},
    {"PROMOCODE", 138, "PROMOCODE_HERE:", 80},
    // The publisher's public keys (one, or two during a change of key), each one line of base64.
    {"UPDATE_KEYS", 139, "UPDATE_KEYS_HERE:", 128, false},
}};

// The most keys UPDATE_KEYS holds: the current one and the next during a change of key.
inline constexpr size_t kMaxUpdateKeys = 2;

// The slot with this type name, or nullptr.
const PlaceholderSlot* FindPlaceholderSlot(std::string_view type);

// An untouched slot: the marker, then only zero bytes.
std::vector<uint8_t> EmptyPlaceholder(const PlaceholderSlot& slot);

// The value area of a placeholder resource: the bytes after the marker's terminating zero.
// Empty when the resource is missing, has no terminated marker, or its value starts with zero.
std::span<const uint8_t> PlaceholderValue(const std::vector<uint8_t>* resource);

// ReadPlaceholder(type, id): the value area of the running launcher's placeholder resource, or an
// empty span (missing, damaged or unset).
std::span<const uint8_t> ReadPlaceholder(const std::string& type, uint32_t id);
std::span<const uint8_t> ReadPlaceholder(plat::ResourceFile& file, const std::string& type,
                                         uint32_t id);

// The value as one zero-terminated string (cut at the end of the area when unterminated).
std::string PlaceholderString(std::span<const uint8_t> value);
// The value as a list of zero-terminated strings ended by an empty one (or the area's end).
std::vector<std::string> PlaceholderStringList(std::span<const uint8_t> value);

// The value area for a fill: the strings, each zero-terminated, then an empty string when `list`
// is set, padded with zeros. Fails (false, with a reason) when they do not fit, a text holds a
// zero byte or any slot's marker text, or when a single-value slot gets more than one value.
bool EncodePlaceholderValue(const PlaceholderSlot& slot, const std::vector<std::string>& values,
                            std::vector<uint8_t>& area, std::string* error);

// true for the slots holding a list of strings (SERVER_URL, UPDATE_KEYS).
inline bool PlaceholderHoldsList(const PlaceholderSlot& slot) {
    return slot.id == 133 || slot.id == 139;
}
