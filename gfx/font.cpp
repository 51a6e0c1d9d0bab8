/*
 * Creates a CFont by resolving a family to a font file, opening it with a FreeType library
 * instance of its own, adding synthetic bold or slant where the resolved face lacks the requested
 * style, and sizing the em from the requested height. GlyphFor then renders each character once
 * and caches the result in the Face. Face owns both FreeType handles and releases the face before
 * the library, so every early return in Create frees whatever it had opened.
 */
#include "gfx/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "gfx/font_registry.h"

namespace gfx {

struct CFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool embolden = false;  // bold asked, the face is not bold
    bool oblique = false;   // italic asked, the face is upright
    // Nodes in an unordered_map keep their address when the map rehashes, so references returned
    // by GlyphFor stay valid as more glyphs are added.
    std::unordered_map<char32_t, Glyph> glyphs;

    ~Face() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

// Ascent and descent of the face in font units as the platform's text metrics take them: the
// OS/2 "win" values when present, else the horizontal header's.
void DesignMetrics(FT_Face face, int64_t* ascent, int64_t* descent) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // A table version of 0xFFFF, or win values that sum to zero, falls back to the horizontal
    // header.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
        return;
    }
    *ascent = face->ascender;
    *descent = -int64_t(face->descender);
}

int32_t RoundDiv(int64_t numerator, int64_t denominator) {
    // Rounds half up for positive values, so 7 / 2 gives 4.
    return int32_t((numerator + denominator / 2) / denominator);
}

}  // namespace

std::unique_ptr<CFont> CFont::Create(const FontDescription& description) {
    const int32_t height = description.height == 0 ? kDefaultHeight : description.height;
    if (height < -kMaxHeight || height > kMaxHeight)
        return nullptr;
    ResolvedFace resolved;
    if (!ResolveFace(description.family, description.weight, description.italic, &resolved))
        return nullptr;

    std::unique_ptr<CFont> font(new CFont());
    font->description_ = description;
    font->file_ = resolved.file;
    font->face_ = std::make_unique<Face>();
    Face& f = *font->face_;
    // The handles are reset on failure so that ~Face does not release something that was never
    // opened.
    if (FT_Init_FreeType(&f.library) != 0) {
        f.library = nullptr;
        return nullptr;
    }
    if (FT_New_Face(f.library, resolved.file.c_str(), resolved.index, &f.face) != 0) {
        f.face = nullptr;
        return nullptr;
    }
    FT_Face face = f.face;
    // Bitmap-only faces are refused, and so is a zero units_per_EM, because it is a divisor below.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    f.embolden = description.weight >= kBoldFromWeight && !resolved.bold;
    f.oblique = description.italic && !resolved.italic;

    int64_t ascent = 0, descent = 0;
    DesignMetrics(face, &ascent, &descent);
    if (ascent + descent <= 0)
        return nullptr;
    const int64_t units = face->units_per_EM;
    // The em in 26.6 pixels: the height itself, or the share of the cell the em takes.
    const int64_t em64 =
        height < 0 ? int64_t(-height) * 64
                   : (int64_t(height) * units * 64 + (ascent + descent) / 2) / (ascent + descent);
    // At 72 dpi one point equals one pixel, so em64 is taken directly in pixels.
    if (em64 <= 0 || FT_Set_Char_Size(face, 0, FT_F26Dot6(em64), 72, 72) != 0)
        return nullptr;
    if (height > 0) {
        // The ascent takes its rounded share of the cell and the descent takes the rest, so the
        // two always sum to height. With the numbers above, 20 * 1854 / 2288 rounds to 16, leaving
        // a descent of 4.
        font->ascent_ = RoundDiv(int64_t(height) * ascent, ascent + descent);
        font->descent_ = height - font->ascent_;
    } else {
        // These values are scaled from the em and rounded separately, so their sum can differ from
        // -height.
        font->ascent_ = RoundDiv(ascent * -height, units);
        font->descent_ = RoundDiv(descent * -height, units);
    }
    const int64_t emPixels64 = em64;
    // underline_position is negative below the baseline, so it is negated and then scaled by the
    // em (26.6 divided by 64). Both values are held at a minimum of 1.
    font->underlineOffset_ =
        std::max<int32_t>(1, RoundDiv(-int64_t(face->underline_position) * emPixels64, units * 64));
    font->underlineThickness_ =
        std::max<int32_t>(1, RoundDiv(int64_t(face->underline_thickness) * emPixels64, units * 64));
    return font;
}

CFont::~CFont() = default;

const CFont::Glyph& CFont::GlyphFor(char32_t character) {
    Face& f = *face_;
    auto found = f.glyphs.find(character);
    if (found != f.glyphs.end())
        return found->second;
    // The entry is inserted before loading, so a failed load or render is cached as an empty glyph
    // and is not tried again.
    Glyph& glyph = f.glyphs[character];
    FT_Face face = f.face;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(character));
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0)
        return glyph;  // nothing drawn, no advance
    if (f.embolden)
        FT_GlyphSlot_Embolden(face->glyph);
    if (f.oblique)
        FT_GlyphSlot_Oblique(face->glyph);
    // Rounds the 26.6 advance to the nearest pixel. For example, 600 becomes (600 + 32) >> 6 = 9.
    glyph.advance = int32_t((face->glyph->advance.x + 32) >> 6);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return glyph;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0)
        return glyph;  // advance only: no other layout comes from an outline render
    glyph.left = face->glyph->bitmap_left;
    glyph.top = face->glyph->bitmap_top;
    glyph.width = int32_t(bitmap.width);
    glyph.height = int32_t(bitmap.rows);
    // Rounds the width up to a multiple of 4; a width of 5 gives a stride of 8.
    glyph.stride = (glyph.width + 3) & ~3;
    glyph.coverage.assign(size_t(glyph.stride) * size_t(glyph.height), 0);
    for (int32_t y = 0; y < glyph.height; ++y) {
        // Rows are read top to bottom because the pitch was checked to be non-negative. Only width
        // bytes are copied, and the padding stays zero.
        const unsigned char* row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        std::memcpy(glyph.coverage.data() + size_t(y) * size_t(glyph.stride), row,
                    size_t(glyph.width));
    }
    return glyph;
}

}  // namespace gfx
