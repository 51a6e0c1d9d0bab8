#pragma once
// A font face at one size and style, rasterized with FreeType, with its glyphs cached. A font is
// used by one thread at a time (the window's).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

// What a font is asked for: family, height, weight and style.
struct FontDescription {
    std::string family;
    // Negative: character height (the em) in pixels. Positive: cell height (ascent + descent) in
    // pixels. Zero: kDefaultHeight.
    int32_t height = 0;
    int32_t weight = 400;  // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
};

class CFont {
public:
    static constexpr int32_t kDefaultHeight = -12;
    // Policy cap on either kind of height: far above any label, far below what would make one
    // glyph a large allocation.
    static constexpr int32_t kMaxHeight = 512;

    struct Glyph {
        int32_t advance = 0;  // whole pixels the pen moves
        int32_t left = 0;     // ink origin relative to the pen
        int32_t top = 0;      // ink top above the baseline
        int32_t width = 0;
        int32_t height = 0;
        int32_t stride = 0;             // bytes per row, a multiple of 4
        std::vector<uint8_t> coverage;  // 8-bit ink coverage, rows top to bottom
    };

    // Null when the height is beyond kMaxHeight or no font file can be found or read (a family
    // that is not installed falls back to the system's default face).
    [[nodiscard]] static std::unique_ptr<CFont> Create(const FontDescription& description);
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    const FontDescription& Description() const { return description_; }
    const std::string& File() const { return file_; }
    int32_t Ascent() const { return ascent_; }
    int32_t Descent() const { return descent_; }
    // Height of one line: ascent + descent.
    int32_t Height() const { return ascent_ + descent_; }
    // Below the baseline (positive downwards) and thickness of the underline.
    int32_t UnderlineOffset() const { return underlineOffset_; }
    int32_t UnderlineThickness() const { return underlineThickness_; }

    // The glyph for a character, rendered on first use. A character the face lacks gets the
    // face's missing-glyph mark.
    const Glyph& GlyphFor(char32_t character);

private:
    struct Face;
    CFont() = default;

    FontDescription description_;
    std::string file_;
    std::unique_ptr<Face> face_;
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    int32_t underlineOffset_ = 0;
    int32_t underlineThickness_ = 1;
};

using FontPtr = std::unique_ptr<CFont>;

}  // namespace gfx
