/*
 * Builds, reads and fills the placeholder resources described by kPlaceholderSlots. A slot's bytes
 * are its marker, a zero and a value area. EmptyPlaceholder makes the untouched form, and
 * PlaceholderValue and ReadPlaceholder return the area. PlaceholderString and
 * PlaceholderStringList decode that area, and EncodePlaceholderValue builds a new one of exactly
 * ValueSize bytes.
 */
#include "launcher/config/placeholders.h"

#include <algorithm>

#include "common/update_signature.h"
#include "launcher/config/launcher_config.h"
#include "platform/resources.h"

const PlaceholderSlot* FindPlaceholderSlot(std::string_view type) {
    for (const PlaceholderSlot& slot : kPlaceholderSlots) {
        if (slot.type == type)
            return &slot;
    }
    return nullptr;
}

std::vector<uint8_t> EmptyPlaceholder(const PlaceholderSlot& slot) {
    // The byte after the marker stays zero and ends the marker. For SERVER_URL, the 16-character
    // marker leaves a value area of 145 - 17 = 128 bytes.
    std::vector<uint8_t> bytes(slot.size, 0);
    std::copy(slot.marker.begin(), slot.marker.end(), bytes.begin());
    return bytes;
}

std::span<const uint8_t> PlaceholderValue(const std::vector<uint8_t>* resource) {
    if (!resource)
        return {};
    auto zero = std::find(resource->begin(), resource->end(), uint8_t(0));
    // With no zero, or with a zero as the last byte, there is no value area.
    if (zero == resource->end() || zero + 1 == resource->end())
        return {};
    // The span views the resource's own storage and stays valid only as long as that vector does.
    std::span<const uint8_t> value(&*(zero + 1), size_t(resource->end() - (zero + 1)));
    // A zero first byte marks a slot that was never filled.
    if (value.front() == 0)
        return {};
    return value;
}

std::span<const uint8_t> ReadPlaceholder(plat::ResourceFile& file, const std::string& type,
                                         uint32_t id) {
    return PlaceholderValue(file.Find(type, id));
}

std::span<const uint8_t> ReadPlaceholder(const std::string& type, uint32_t id) {
    return ReadPlaceholder(plat::OwnResources(), type, id);
}

std::string PlaceholderString(std::span<const uint8_t> value) {
    auto zero = std::find(value.begin(), value.end(), uint8_t(0));
    return std::string(value.begin(), zero);
}

std::vector<std::string> PlaceholderStringList(std::span<const uint8_t> value) {
    std::vector<std::string> list;
    auto pos = value.begin();
    // The loop stops at an empty string or at the area's end. "a\0b\0\0" gives "a" and "b", and a
    // last string without its zero is still taken.
    while (pos != value.end() && *pos != 0) {
        auto zero = std::find(pos, value.end(), uint8_t(0));
        list.emplace_back(pos, zero);
        pos = zero == value.end() ? zero : zero + 1;
    }
    return list;
}

bool EncodePlaceholderValue(const PlaceholderSlot& slot, const std::vector<std::string>& values,
                            std::vector<uint8_t>& area, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    const bool list = PlaceholderHoldsList(slot);
    if (!list && values.size() > 1)
        return fail(std::string(slot.type) + " holds one value, got " +
                    std::to_string(values.size()));
    if (slot.id == 139 && values.size() > kMaxUpdateKeys)
        return fail("UPDATE_KEYS holds at most " + std::to_string(kMaxUpdateKeys) + " keys, got " +
                    std::to_string(values.size()));
    // The launcher names the manifest and the packages by appending to this path.
    if (slot.type == "UPDATE_PATH" && !values.empty() && !values[0].empty()) {
        // Only a non-empty path is checked, so an empty value can still be written.
        if (const std::string problem = UpdatePathProblem(values[0]); !problem.empty())
            return fail("UPDATE_PATH " + values[0] + ": " + problem);
    }
    std::vector<uint8_t> bytes;
    for (const std::string& value : values) {
        if (value.find('\0') != std::string::npos)
            return fail("a value holds a zero byte");
        // The launcher checksum finds each slot by the last occurrence of its marker text, so a
        // value holding one would move that slot's region and change the checksum.
        for (const PlaceholderSlot& other : kPlaceholderSlots) {
            if (value.find(other.marker) != std::string::npos)
                return fail("a value may not contain the text \"" + std::string(other.marker) +
                            "\" (the marker of the " + std::string(other.type) + " slot)");
        }
        // An empty text would end the list early and hide the values after it.
        if (list && value.empty())
            return fail("an empty value would end the list");
        // A key that cannot be read would refuse every update.
        if (slot.id == 139 && !ParsePublicKeyText(value))
            return fail("\"" + value +
                        "\" is no public key (the line publisher --generate-key prints)");
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
    }
    // The extra zero is the empty string that ends the list. Two 60-character URLs need 61 + 61 +
    // 1 = 123 of SERVER_URL's 128 bytes, and 5 zeros are padded.
    if (list)
        bytes.push_back(0);
    if (bytes.size() > slot.ValueSize())
        return fail("the value needs " + std::to_string(bytes.size()) + " bytes, " +
                    std::string(slot.type) + " holds " + std::to_string(slot.ValueSize()));
    // With no values the area is all zeros, which PlaceholderValue reads as unset.
    bytes.resize(slot.ValueSize(), 0);
    // area is written only here, so a failure leaves it unchanged.
    area = std::move(bytes);
    return true;
}
