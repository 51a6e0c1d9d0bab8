#pragma once
// A PNG held in memory, decoded with libpng into BGRA rows (top to bottom, not premultiplied).
#include <cstddef>
#include <cstdint>
#include <vector>

class PngImage {
public:
    // Images beyond this many pixels on a side are refused before anything is allocated.
    static constexpr uint32_t kMaxSide = 16384;

    PngImage() = default;
    virtual ~PngImage() = default;

    // Replaces any earlier image. False (and no image) for anything that is not a complete,
    // well-formed PNG, or whose header claims a side beyond `maxSide` (at most kMaxSide).
    bool Decode(const uint8_t* data, size_t size, uint32_t maxSide = kMaxSide);
    bool Decode(const std::vector<uint8_t>& data) { return Decode(data.data(), data.size()); }

    bool loaded = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4: blue, green, red, alpha

private:
    friend struct PngReadAccess;
    bool DecodeRows();

    // The read cursor that libpng's callback advances.
    const uint8_t* input_ = nullptr;
    size_t inputSize_ = 0;
    size_t inputPosition_ = 0;
    uint32_t maxSide_ = kMaxSide;
    // Rows as libpng hands them out, before conversion to BGRA.
    std::vector<uint8_t> rows_;
    std::vector<uint8_t*> rowPointers_;
};
