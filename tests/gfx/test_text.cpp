/*
 * Tests text measuring and drawing against the DejaVu Sans file on disk, and every test is skipped
 * when that file is missing. Measured widths are checked against summed glyph advances. Drawn
 * results are checked through InkBox, the box of pixels that differ from the background. A
 * negative font height asks for the em size and a positive one for the full cell. Further tests
 * cover alignment in a rectangle, multi-line layout, clipping, colour, underline, face fallback,
 * the face registry and drawing through a translated painter.
 */
#include "gfx/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "gfx/font_registry.h"
#include "gfx/painter.h"
#include "tests/gfx/pixel_fixtures.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using gfx::CFont;
using gfx::Color;
using gfx::FontDescription;
using gfx::HAlign;
using gfx::TextFormat;
using gfx::VAlign;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Design facts of DejaVu Sans: capital letters are 1493 of 2048 units high, and the platform
// cell (ascent 1901 + descent 483) is 2384 units.
constexpr double kCapPerEm = 1493.0 / 2048.0;
constexpr double kEmPerCell = 2048.0 / 2384.0;

// Bounding box of the pixels that differ from the background; empty when none does.
RegionRect InkBox(const CBitmap& bitmap, const gfxtest::Pixel& background) {
    // The box starts inverted, so the first differing pixel sets all four edges. If no pixel
    // differs, the box stays inverted, counts as empty, and the default rectangle is returned.
    RegionRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (gfxtest::At(bitmap, x, y) != background) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.IsEmpty() ? RegionRect{} : box;
}

class Text : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the whole test body.
        if (!fs::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    static gfx::FontPtr Font(int32_t height, int32_t weight = 400, bool underline = false) {
        // The arguments are family, height, weight, a flag left false, and underline. A failed
        // creation is recorded, but the null pointer is still returned, so callers assert on it
        // before use.
        gfx::FontPtr font = CFont::Create({"DejaVu Sans", height, weight, false, underline});
        EXPECT_TRUE(font);
        return font;
    }
};

TEST_F(Text, WidthIsTheSumOfAdvancesPerLine) {
    gfx::FontPtr font = Font(-16);
    ASSERT_TRUE(font);
    const struct {
        std::wstring text;
        bool singleLine;
        std::vector<std::wstring> lines;  // what each line holds for the advance sum
    } cases[] = {
        {L"Install", false, {L"Install"}},
        {L"WiW .,", false, {L"WiW .,"}},
        {L"", false, {L""}},
        {L"ab\ncdefg", false, {L"ab", L"cdefg"}},
        {L"ab\r\ncd\n", false, {L"ab", L"cd", L""}},
        {L"ab\ncd", true, {L"abcd"}},
        {L"\u00e9t\u00e9 \u20ac", false, {L"\u00e9t\u00e9 \u20ac"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const gfx::TextExtent extent = gfx::MeasureText(*font, c.text, c.singleLine);
        // There is one width per line. A break starts a new entry, \r\n counts as a single break,
        // and a trailing break leaves an empty last line. In single-line mode the break adds
        // nothing and the parts join.
        ASSERT_EQ(extent.lineWidths.size(), c.lines.size());
        int32_t widest = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            int32_t sum = 0;
            for (wchar_t ch : c.lines[i])
                sum += font->GlyphFor(char32_t(ch)).advance;
            EXPECT_EQ(extent.lineWidths[i], sum) << "line " << i;
            widest = std::max(widest, sum);
        }
        EXPECT_EQ(extent.width, widest);
        // Height is the line count times the font height, even for empty text, which still counts
        // as one line.
        EXPECT_EQ(extent.height, int32_t(c.lines.size()) * font->Height());
    }
    EXPECT_GT(gfx::MeasureText(*font, L"Install").width, gfx::MeasureText(*font, L"Inst").width);
}

TEST_F(Text, NegativeHeightIsTheEmAndPositiveTheCell) {
    for (int32_t height : {-10, -12, -20, -33, 10, 14, 24, 40}) {
        SCOPED_TRACE(height);
        gfx::FontPtr font = Font(height);
        ASSERT_TRUE(font);
        // The em size is 20 for height -20. For height 24 it is 24 * 2048 / 2384, about 20.6.
        const double em = height < 0 ? -height : height * kEmPerCell;
        if (height > 0)
            EXPECT_EQ(font->Height(), height);
        else
            EXPECT_NEAR(font->Height(), -height / kEmPerCell, 1.0);

        BitmapPtr canvas = gfxtest::Solid(200, 100, {0, 0, 0, 0});
        gfx::DrawText(*canvas, *font, L"H", canvas->Bounds(), {255, 255, 255, 255}, {});
        const RegionRect ink = InkBox(*canvas, {0, 0, 0, 0});
        // At an em of 20 the capital H is about 1493 / 2048 * 20, near 14.6 pixels tall.
        EXPECT_NEAR(ink.Height(), kCapPerEm * em, 1.0);
        // The capital stands on the baseline.
        EXPECT_EQ(ink.bottom, font->Ascent());
    }
    // kMaxHeight limits the height for both signs.
    EXPECT_FALSE(CFont::Create({"DejaVu Sans", CFont::kMaxHeight + 1, 400, false, false}));
    EXPECT_FALSE(CFont::Create({"DejaVu Sans", -CFont::kMaxHeight - 1, 400, false, false}));
}

TEST_F(Text, AlignmentPlacesTheInk) {
    gfx::FontPtr font = Font(-14);
    ASSERT_TRUE(font);
    const std::wstring text = L"Hello";
    const RegionRect rect{10, 5, 130, 45};
    const gfx::TextExtent extent = gfx::MeasureText(*font, text);

    // Draws the text in blue with the given alignment and returns its ink box. The last flag is
    // the one the clipping test names clipToRect.
    auto inkFor = [&](HAlign h, VAlign v) {
        BitmapPtr canvas = gfxtest::Solid(140, 50, {0, 0, 0, 0});
        gfx::DrawText(*canvas, *font, text, rect, {0, 0, 255, 255}, {h, v, true, true});
        return InkBox(*canvas, {0, 0, 0, 0});
    };
    const RegionRect origin = inkFor(HAlign::kLeft, VAlign::kTop);
    ASSERT_FALSE(origin.IsEmpty());
    // Left and top: the ink starts near the rectangle's corner, inside the measured extent.
    EXPECT_GE(origin.left, rect.left);
    EXPECT_LE(origin.left, rect.left + 3);
    EXPECT_LE(origin.right, rect.left + extent.width + 1);
    EXPECT_GE(origin.top, rect.top);
    EXPECT_LE(origin.bottom, rect.top + font->Height());

    // This is the space left over in the rectangle: 120 minus the text width across, and 40 minus
    // one line height down.
    const int32_t freeX = rect.Width() - extent.width;
    const int32_t freeY = rect.Height() - extent.height;
    const struct {
        HAlign h;
        VAlign v;
        int32_t dx, dy;
    } cases[] = {
        {HAlign::kCenter, VAlign::kTop, freeX / 2, 0},
        {HAlign::kRight, VAlign::kTop, freeX, 0},
        {HAlign::kLeft, VAlign::kMiddle, 0, freeY / 2},
        {HAlign::kCenter, VAlign::kMiddle, freeX / 2, freeY / 2},
        {HAlign::kRight, VAlign::kBottom, freeX, freeY},
        {HAlign::kLeft, VAlign::kBottom, 0, freeY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.h) << "/" << int(c.v));
        const RegionRect ink = inkFor(c.h, c.v);
        // Each alignment must shift the whole ink box by whole pixels. Centring moves it by half
        // the free space, rounded down by integer division, and right or bottom alignment moves it
        // by all of it.
        EXPECT_EQ(ink, (RegionRect{origin.left + c.dx, origin.top + c.dy, origin.right + c.dx,
                                   origin.bottom + c.dy}));
    }
}

TEST_F(Text, LinesStackAndAlignEachOnItsOwn) {
    gfx::FontPtr font = Font(-14);
    ASSERT_TRUE(font);
    BitmapPtr canvas = gfxtest::Solid(200, 100, {0, 0, 0, 0});
    const RegionRect rect{0, 0, 200, 100};
    gfx::DrawText(*canvas, *font, L"I\nIIIIII", rect, {255, 255, 255, 255},
                  {HAlign::kRight, VAlign::kTop, false, true});
    // Each line ends at the right edge: the first line's ink is only at the right.
    BitmapPtr firstLine = CBitmap::Create(200, font->Height());
    // The top font->Height() rows hold only the first line, so copying them into their own bitmap
    // lets InkBox measure that line alone.
    ASSERT_TRUE(gfx::Copy(*firstLine, firstLine->Bounds(), *canvas, {0, 0, 200, font->Height()}));
    const RegionRect first = InkBox(*firstLine, {0, 0, 0, 0});
    const RegionRect all = InkBox(*canvas, {0, 0, 0, 0});
    // Right-aligned, the one-letter first line starts further right than the six-letter second
    // line.
    EXPECT_GT(first.left, all.left);
    EXPECT_NEAR(first.right, all.right, 1);
    // The ink goes below the first cell but not past the second, so the second line sits one cell
    // lower.
    EXPECT_GE(all.bottom, font->Height() + 1);
    EXPECT_LE(all.bottom, 2 * font->Height());
}

TEST_F(Text, ClippingLeavesEverythingOutsideUntouched) {
    gfx::FontPtr font = Font(-30);
    ASSERT_TRUE(font);
    const std::wstring text = L"WWWWWWWW";
    const RegionRect rect{20, 10, 60, 25};  // much smaller than the text
    // The allowed area is the rectangle alone, or the rectangle cut by the clip, where
    // (30,0,100,18) ∩ (20,10,60,25) = (30,10,60,18). With clipping to the rectangle off, it is the
    // clip alone.
    const struct {
        const char* name;
        gfx::Clip clip;
        bool clipToRect;
        std::vector<RegionRect> allowed;
    } cases[] = {
        {"rectangle", {}, true, {rect}},
        {"rectangle and clip", {{30, 0, 100, 18}, nullptr}, true, {{30, 10, 60, 18}}},
        {"only the clip", {{0, 0, 50, 40}, nullptr}, false, {{0, 0, 50, 40}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both bitmaps come from the same pattern seed, so any difference was made by the drawing.
        const BitmapPtr before = gfxtest::Pattern(100, 40, 9);
        BitmapPtr canvas = gfxtest::Pattern(100, 40, 9);
        gfx::DrawText(*canvas, *font, text, rect, {255, 0, 0, 255},
                      {HAlign::kCenter, VAlign::kMiddle, true, c.clipToRect}, c.clip);
        int changedInside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) {
                const bool allowed = gfxtest::InAny(c.allowed, x, y);
                const bool changed = gfxtest::At(*canvas, x, y) != gfxtest::At(*before, x, y);
                if (!allowed) {
                    // The assertion stops at the first stray pixel rather than reporting every
                    // one.
                    ASSERT_FALSE(changed) << "(" << x << ", " << y << ")";
                }
                changedInside += changed;
            }
        // By this point every changed pixel lies in the allowed area. This count shows that the
        // clipping did not remove all of the text.
        EXPECT_GT(changedInside, 20) << "the text must show inside";
    }
}

TEST_F(Text, InkTakesTheColourAndUnderlineSpansTheLine) {
    gfx::FontPtr plain = Font(-20);
    gfx::FontPtr underlined = Font(-20, 400, true);
    ASSERT_TRUE(plain && underlined);
    BitmapPtr a = gfxtest::Solid(120, 40, {0, 0, 0, 0});
    BitmapPtr b = gfxtest::Solid(120, 40, {0, 0, 0, 0});
    const Color colour{200, 100, 50, 255};
    gfx::DrawText(*a, *plain, L"Hi", a->Bounds(), colour, {});
    gfx::DrawText(*b, *underlined, L"Hi", b->Bounds(), colour, {});
    // A fully covered pixel holds exactly the colour.
    int solid = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (gfxtest::At(*a, x, y)[3] == 255) {
                ++solid;
                // The pixel holds Color's fields in reverse order, so {200, 100, 50} is stored as
                // bytes 50, 100, 200.
                EXPECT_EQ(gfxtest::At(*a, x, y), (gfxtest::Pixel{50, 100, 200, 255}));
            }
    EXPECT_GT(solid, 10);
    // The underline runs below the baseline from the pen start to the advance sum.
    const int32_t width = gfx::MeasureText(*plain, L"Hi").width;
    const RegionRect inkA = InkBox(*a, {0, 0, 0, 0});
    const RegionRect inkB = InkBox(*b, {0, 0, 0, 0});
    // Without an underline, the lowest ink is the baseline under the capitals, at Ascent from the
    // top.
    EXPECT_EQ(inkA.bottom, plain->Ascent());
    EXPECT_GT(inkB.bottom, plain->Ascent());
    EXPECT_EQ(inkB.left, 0);
    // The underline starts at the pen origin, x = 0, and ends at the advance sum, so it spans
    // exactly the measured width.
    EXPECT_EQ(inkB.right, width);
}

TEST_F(Text, MissingFaceFallsBackAndRegisteredFaceWins) {
    // A family that no face provides still yields a font, backed by some file, that measures and
    // draws.
    gfx::FontPtr fallback = CFont::Create({"No Such Family 7Q", -16, 400, false, false});
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->File().empty());
    EXPECT_GT(gfx::MeasureText(*fallback, L"Install").width, 20);
    BitmapPtr canvas = gfxtest::Solid(100, 30, {0, 0, 0, 0});
    gfx::DrawText(*canvas, *fallback, L"Install", canvas->Bounds(), {255, 255, 255, 255}, {});
    EXPECT_FALSE(InkBox(*canvas, {0, 0, 0, 0}).IsEmpty());

    // A private copy registered under its family is drawn instead of the system's file; asked
    // for bold, the regular face is emboldened.
    testenv::TempDir temp;
    const fs::path copy = temp.path() / "Private.ttf";
    fs::copy_file(kDejaVu, copy);
    // Add must report a positive result before the registered copy is relied on.
    ASSERT_GT(CFontFaceRegistry::Instance().Add(copy.string()), 0);
    gfx::FontPtr registered = CFont::Create({"DejaVu Sans", -16, 400, false, false});
    gfx::FontPtr bold = CFont::Create({"DejaVu Sans", -16, 700, false, false});
    // The copy is removed before the assertions, so an early return cannot leave it registered.
    // Fonts already created keep reporting the copy's file.
    CFontFaceRegistry::Instance().Remove(copy.string());
    ASSERT_TRUE(registered && bold);
    EXPECT_EQ(registered->File(), copy.string());
    EXPECT_EQ(bold->File(), copy.string());
    // Emboldening the regular face widens the advances, so the bold text measures wider.
    EXPECT_GT(gfx::MeasureText(*bold, L"Install").width,
              gfx::MeasureText(*registered, L"Install").width);

    // Without the private copy, bold comes from the system's bold face.
    gfx::FontPtr systemBold = CFont::Create({"DejaVu Sans", -16, 700, false, false});
    ASSERT_TRUE(systemBold);
    EXPECT_NE(systemBold->File(), copy.string());
    // After removal, the bold request resolves to a system file whose name contains Bold.
    EXPECT_NE(systemBold->File().find("Bold"), std::string::npos);
}

TEST_F(Text, PainterDrawsTextInLocalCoordinates) {
    gfx::FontPtr font = Font(-14);
    ASSERT_TRUE(font);
    BitmapPtr direct = gfxtest::Solid(100, 40, {0, 0, 0, 0});
    BitmapPtr painted = gfxtest::Solid(100, 40, {0, 0, 0, 0});
    const TextFormat format{HAlign::kCenter, VAlign::kMiddle, true, true};
    gfx::DrawText(*direct, *font, L"Skip", {30, 10, 90, 30}, {255, 255, 255, 255}, format);
    gfx::CPainter painter(*painted);
    // Translating by (30, 10) turns the local rectangle (0, 0, 60, 20) into the direct call's (30,
    // 10, 90, 30), so the two bitmaps must match exactly.
    painter.Translate(30, 10);
    painter.DrawText(*font, L"Skip", {0, 0, 60, 20}, {255, 255, 255, 255}, format);
    gfxtest::ExpectPixelsNear(*painted, *direct, 0);
    // This rules out both drawings producing nothing and still matching.
    EXPECT_FALSE(InkBox(*painted, {0, 0, 0, 0}).IsEmpty());
}

}  // namespace
