// Text labels, pictures, progress and busy bars, and the skinned edit field: loading from theme
// elements and what they draw on a page of the offscreen backend.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "gfx/text.h"
#include "skin/archive_helper.h"
#include "skin/skin_edit.h"
#include "skin/skin_factory.h"
#include "skin/skin_progress.h"
#include "skin/skin_sprite.h"
#include "skin/skin_sprite_range_control.h"
#include "skin/skin_text.h"
#include "tests/skin/test_png_writer.h"
#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"
#include "window_system/window_input.h"

namespace {

// Registering at static initialization installs the sandbox environment before any test in this
// file runs; the pointer is kept only so that the call happens.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using testenv::OffscreenPage;

// HasFont checks this file, and every test that draws or measures text skips when it is absent, so
// no pixel comparison runs without the face.
const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr gfx::Color kRed{255, 0, 0, 255};
constexpr gfx::Color kGreen{0, 255, 0, 255};
constexpr gfx::Color kBlue{0, 0, 255, 255};
constexpr gfx::Color kWhite{255, 255, 255, 255};
// The colour the tests expect wherever no control has painted; comparing a pixel against it tells
// whether anything was drawn there.
const gfx::Color kPage = testenv::LetterColor('.');

// Each of the width * height pixels appends its four RGBA bytes in row order, so a 100x20 image
// holds 8000 bytes of one colour before encoding.
std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, gfx::Color c) {
    pngtest::PngShape shape;
    shape.width = width;
    shape.height = height;
    for (uint32_t i = 0; i < width * height; ++i)
        shape.rows.insert(shape.rows.end(), {c.r, c.g, c.b, c.a});
    return pngtest::Encode(shape);
}

class TextFamily : public testing::Test {
protected:
    // The image names carry each image's colour and size, so a test can check a control's geometry
    // by counting coloured pixels on the page.
    void SetUp() override {
        archive_.Put("theme\\red100x20.png", SolidPng(100, 20, kRed));
        archive_.Put("theme\\green200x10.png", SolidPng(200, 10, kGreen));
        archive_.Put("theme\\red200x10.png", SolidPng(200, 10, kRed));
        archive_.Put("theme\\red199x10.png", SolidPng(199, 10, kRed));
        archive_.Put("theme\\green100x6.png", SolidPng(100, 6, kGreen));
        archive_.Put("theme\\red20x6.png", SolidPng(20, 6, kRed));
        archive_.Put("theme\\red100x6.png", SolidPng(100, 6, kRed));
        archive_.Put("theme\\pic.png", SolidPng(8, 5, kBlue));
        archive_.Put("theme\\de_pic.png", SolidPng(6, 4, kGreen));
        archive_.Put("theme\\field.png", SolidPng(30, 12, kRed));
        // Images are looked up in the theme folder of this in-memory archive; the sprite test
        // later sets the prefix so that pic.png resolves to de_pic.png.
        context_.images = {"theme\\", ""};
        context_.archive = &archive_;
        // A 240x40 page; tests that loop over cases make a new one each time, so no earlier
        // label's pixels remain.
        page_ = std::make_unique<OffscreenPage>(RegionRect{0, 0, 240, 40});
    }

    // Makes the control of `name` from `element` (XML text) with `profiles` (XML children of
    // the profiles element) and gives it a window on the page when it loads.
    template <class Control>
    std::unique_ptr<Control> Make(const char* name, const std::string& element,
                                  const std::string& profiles = "") {
        // Each parsed document is stored in documents_ rather than on the stack, so it lives as
        // long as the fixture and outlives the control loaded from it.
        documents_.push_back(std::make_unique<tinyxml2::XMLDocument>());
        tinyxml2::XMLDocument& document = *documents_.back();
        const std::string xml =
            "<config><profiles>" + profiles + "</profiles>" + element + "</config>";
        EXPECT_EQ(document.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        const tinyxml2::XMLElement* root = document.RootElement();
        // A name the factory does not know, or a control of another type than Control, records a
        // failure and returns nullptr below.
        SkinablePtr made = CreateSkinControl(name, context_);
        EXPECT_TRUE(made) << name;
        auto* control = dynamic_cast<Control*>(made.get());
        if (!control)
            return nullptr;
        // The factory's pointer gives up ownership before the typed unique_ptr takes it, so the
        // control is deleted once, by owned.
        made.release();
        std::unique_ptr<Control> owned(control);
        // Load reads the element of the same name and the profiles element; when it fails no
        // window is made and nullptr comes back, which the tests use to check that a theme is
        // rejected.
        if (!owned->Load(*root->FirstChildElement(name), root->FirstChildElement("profiles")))
            return nullptr;
        // documents_ has already grown by one, so the first control gets window id 101, the next
        // 102, and each control made in one test gets an id of its own.
        EXPECT_TRUE(owned->CreateControlWindow(page_->Top(), 100 + int32_t(documents_.size())));
        return owned;
    }

    // Each call renders the page again, so reading pixels after a change of state sees the new
    // state.
    const CBitmap& Frame() {
        page_->Frame();
        return *page_->Backend().Frame(page_->Top());
    }
    bool HasFont() const { return std::filesystem::exists(kDejaVu); }

    CArchiveHelperRar archive_;
    SkinContext context_;
    std::vector<std::unique_ptr<tinyxml2::XMLDocument>> documents_;
    std::unique_ptr<OffscreenPage> page_;
};

// The spaces on both sides let this be spliced between other attributes of an element.
constexpr const char* kFont = R"( fontName="DejaVu Sans" fontSize="-12" )";

// Names are matched exactly: "Text" differs from "text" only by case and makes nothing, and
// neither do names of other control kinds or the empty name.
TEST_F(TextFamily, FactoryMakesEachElementOfTheFamily) {
    const struct {
        const char* name;
        SkinKind kind;
    } cases[] = {{"text", SkinKind::kText},
                 {"sprite", SkinKind::kSprite},
                 {"spriteRange", SkinKind::kSpriteRange},
                 {"progress", SkinKind::kProgress},
                 {"edit", SkinKind::kEdit}};
    for (const auto& c : cases) {
        SkinablePtr control = CreateTextFamilyControl(c.name, context_);
        ASSERT_TRUE(control) << c.name;
        EXPECT_EQ(control->GetType(), c.kind) << c.name;
    }
    for (const char* other : {"Text", "button", "combobox", "listbox", ""})
        EXPECT_FALSE(CreateTextFamilyControl(other, context_)) << other;
}

TEST_F(TextFamily, TextIsPlacedByAlignmentAndMargins) {
    if (!HasFont())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    gfx::FontPtr font = gfx::CFont::Create({"DejaVu Sans", -12});
    ASSERT_TRUE(font);
    const int32_t textWidth = gfx::MeasureText(*font, L"Hi", true).width;
    const int32_t textHeight = font->Height();
    // Expected top-left of the text inside a 100x20 label with 10-pixel margins on both sides. An
    // unknown align value acts as left, centring uses the full width, and vertical centring lands
    // one pixel above the middle: a 14-pixel-high font gives (20 - 14) / 2 - 1 = 2.
    const struct {
        const char* align;
        const char* vertical;
        int32_t x, y;
    } cases[] = {
        {"left", "top", 10, 0},
        {"whatever", "center", 10, (20 - textHeight) / 2 - 1},
        {"center", "top", 50 - textWidth / 2, 0},
        // Flush with the right edge: the right margin does not apply.
        {"right", "center", 100 - textWidth, (20 - textHeight) / 2 - 1},
    };
    for (const auto& c : cases) {
        page_ = std::make_unique<OffscreenPage>(RegionRect{0, 0, 240, 40});
        // The label sits at (5,5), so its pixel (x,y) is compared with page pixel (5 + x, 5 + y)
        // below.
        const std::string xml = std::string("<text pt=\"5,5\" size=\"100,20\"") + kFont +
                                "fontColor=\"255,255,255\" transparentBg=\"1\" borderLR=\"10,10\" "
                                "text=\"Hi\" align=\"" +
                                c.align + "\" alignVertical=\"" + c.vertical + "\"/>";
        auto text = Make<CSkinText>("text", xml);
        ASSERT_TRUE(text) << c.align;
        const CBitmap& frame = Frame();

        // What the label must show: the page with the text at the expected place.
        BitmapPtr expected = CBitmap::Create(100, 20);
        gfx::Fill(*expected, expected->Bounds(), kPage);
        gfx::TextFormat format;
        format.singleLine = true;
        format.clipToRect = false;
        gfx::DrawText(*expected, *font, L"Hi", {c.x, c.y, c.x + textWidth, c.y + textHeight},
                      kWhite, format);
        int differing = 0;
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 100; ++x)
                differing +=
                    testenv::ColorAt(frame, 5 + x, 5 + y) != testenv::ColorAt(*expected, x, y);
        EXPECT_EQ(differing, 0) << c.align << "/" << c.vertical;
    }
}

TEST_F(TextFamily, BackgroundIsFilledClippedOrLeftTransparent) {
    if (!HasFont())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    gfx::FontPtr font = gfx::CFont::Create({"DejaVu Sans", -12});
    ASSERT_TRUE(font);
    const int32_t textWidth = gfx::MeasureText(*font, L"Hi", true).width;
    // Row 19 of a 20-pixel label lies below the 12-pixel text: only the background shows there.
    const auto row19 = [&](int32_t x) { return testenv::ColorAt(Frame(), x, 19); };

    const std::string common = std::string("pt=\"0,0\" size=\"100,20\"") + kFont + "text=\"Hi\" ";
    auto filled = Make<CSkinText>("text", "<text " + common + "bgColor=\"0,0,255\"/>");
    ASSERT_TRUE(filled);
    EXPECT_EQ(row19(0), kBlue);
    EXPECT_EQ(row19(99), kBlue);
    // The label spans columns 0 to 99, so column 100 is the first one outside it.
    EXPECT_EQ(row19(100), kPage) << "nothing outside the label";
    filled.reset();

    auto clear = Make<CSkinText>("text", "<text " + common + "transparentBg=\"1\"/>");
    ASSERT_TRUE(clear);
    EXPECT_EQ(row19(50), kPage);
    clear.reset();

    // The image sets the size; with bgClip only the part under the text plus margins shows.
    auto clipped = Make<CSkinText>(
        "text", "<text pt=\"0,0\" size=\"50,10\"" + std::string(kFont) +
                    "text=\"Hi\" transparentBg=\"1\" imgBg=\"red100x20.png\" bgClip=\"1\" "
                    "borderLR=\"3,4\"/>");
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->GetRect(), (ThemeRect{0, 0, 100, 20}));
    EXPECT_EQ(row19(0), kRed);
    EXPECT_EQ(row19(7 + textWidth - 1), kRed);
    EXPECT_EQ(row19(7 + textWidth), kPage);
    EXPECT_EQ(row19(99), kPage);
    clipped.reset();

    // Without bgClip and without size, the whole image is drawn and sets the rect, so the last
    // column 99 is red too.
    auto whole = Make<CSkinText>(
        "text", "<text pt=\"0,0\"" + std::string(kFont) +
                    "text=\"Hi\" transparentBg=\"1\" imgBg=\"red100x20.png\" borderLR=\"3,4\"/>");
    ASSERT_TRUE(whole);
    EXPECT_EQ(row19(99), kRed);
}

TEST_F(TextFamily, HugeMarginsAndSizesStayInsideTheLabel) {
    if (!HasFont())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const struct {
        const char* attributes;
        gfx::Color row19;  // what the bottom row shows at x = 60
    } cases[] = {
        // The margins' sum passes 2^31: the clipped background still covers the whole image.
        {R"(borderLR="2147483647,2147483647" bgClip="1" imgBg="red100x20.png")", kRed},
        {R"(borderLR="-2147483648,-2147483648" bgClip="1" imgBg="red100x20.png")", kPage},
        {R"(size="100,20" borderLR="2147483647,0")", kPage},
        {R"(size="2147483647,2147483647" align="center" alignVertical="center")", kPage},
        {R"(size="2147483647,2147483647" align="right")", kPage},
    };
    // Every case must draw without wrapping or overflow; at (60,19), below the text, the image
    // shows where there is one and the page otherwise, including when the summed margins exceed
    // 2^31 or the label is far larger than the page.
    for (const auto& c : cases) {
        page_ = std::make_unique<OffscreenPage>(RegionRect{0, 0, 240, 40});
        auto text =
            Make<CSkinText>("text", std::string("<text pt=\"0,0\" ") + kFont +
                                        "transparentBg=\"1\" text=\"Hi\" " + c.attributes + "/>");
        ASSERT_TRUE(text) << c.attributes;
        EXPECT_EQ(testenv::ColorAt(Frame(), 60, 19), c.row19) << c.attributes;
    }
}

TEST_F(TextFamily, WindowTextTakesTheCaseModeAndRepaints) {
    if (!HasFont())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto text = Make<CSkinText>(
        "text", "<text pt=\"0,0\" size=\"100,20\" profile=\"label\" text=\"ready\"/>",
        std::string("<label") + kFont + "fontUpCase=\"upper\"/>");
    // The element names no font; the label loads only because the profile supplies it.
    ASSERT_TRUE(text) << "font attributes come from the profile";
    EXPECT_EQ(text->Text(), L"READY");
    const plat::WindowHandle window = *text->GetWindowHandle();
    const CBitmap before = Frame();
    // WM_SETTEXT carries the wide string's address; the new text is upper-cased like the loaded
    // one, ü becoming Ü while ß stays a single unchanged character.
    plat::SendMessage(window, plat::WM_SETTEXT, 0, reinterpret_cast<intptr_t>(L"gr\u00fc\u00df e"));
    EXPECT_EQ(text->Text(), L"GR\u00dc\u00df E");
    EXPECT_GT(page_->Backend().RepaintRequests(page_->Top()), 0);
    std::wstring got;
    // Here WM_GETTEXT writes into the std::wstring whose address it is given.
    plat::SendMessage(window, plat::WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&got));
    EXPECT_EQ(got, L"GR\u00dc\u00df E");
    const CBitmap& after = Frame();
    // The copy taken before SetText is compared with the new frame byte by byte; any difference
    // shows that the new text was drawn.
    EXPECT_FALSE(std::equal(before.Bits().begin(), before.Bits().end(), after.Bits().begin()))
        << "the new text is drawn";

    // A label lets the mouse through to the page (which drags the window).
    EXPECT_EQ(plat::WindowFromPoint(page_->Top(), 10, 10), page_->Top());
    // Neither the element nor a profile gives a font here, so Load fails and Make returns nullptr.
    EXPECT_FALSE(Make<CSkinText>("text", "<text pt=\"0,0\" size=\"10,10\" text=\"x\"/>"))
        << "no font";
}

TEST_F(TextFamily, LabelDrawsWithTheFaceOfTheLanguagesFontIndex) {
    if (!HasFont() || !std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // fontName lists one face per font index, separated by '|'; context_.fontIndex picks the face
    // at draw time.
    auto text = Make<CSkinText>(
        "text", R"(<text pt="0,0" size="100,20" fontName="DejaVu Sans|DejaVu Serif" )"
                R"(fontSize="-14" transparentBg="1" text="Mag"/>)");
    ASSERT_TRUE(text);
    // Invalidating forces a repaint with the changed index, and the bits are copied because the
    // next Frame call draws over the same frame.
    const auto drawnWith = [&](int32_t fontIndex) {
        context_.fontIndex = fontIndex;
        plat::InvalidateRect(*text->GetWindowHandle(), nullptr);
        const CBitmap& frame = Frame();
        return std::vector<uint8_t>(frame.Bits().begin(), frame.Bits().end());
    };
    const std::vector<uint8_t> sans = drawnWith(0);
    const std::vector<uint8_t> serif = drawnWith(1);
    EXPECT_NE(sans, serif);
    EXPECT_EQ(drawnWith(5), sans) << "an index without a face of its own takes the first";
}

TEST_F(TextFamily, ProgressShowsItsShareOfTheBarHeldWithin0To100) {
    auto progress = Make<CSkinProgress>(
        "progress", R"(<progress pt="0,0" imgBg="green200x10.png" imgBar="red200x10.png"/>)");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->GetRect(), (ThemeRect{0, 0, 200, 10}));
    // Position is held to 0..100 and the bar covers position * 200 / 100 of the 200 columns: 50
    // gives 100 columns, 1 gives 2, 150 is held at 100 and gives all 200, and the int32 extremes
    // land on 0 or 100.
    const struct {
        int32_t position;
        int32_t held;
        int32_t barColumns;
    } cases[] = {{50, 50, 100},
                 {150, 100, 200},
                 {-5, 0, 0},
                 {1, 1, 2},
                 {100, 100, 200},
                 {std::numeric_limits<int32_t>::max(), 100, 200},
                 {std::numeric_limits<int32_t>::min(), 0, 0}};
    for (const auto& c : cases) {
        progress->SetPosition(c.position);
        EXPECT_EQ(progress->Position(), c.held) << c.position;
        const CBitmap& frame = Frame();
        int red = 0;
        for (int32_t x = 0; x < 200; ++x)
            red += testenv::ColorAt(frame, x, 5) == kRed;
        EXPECT_EQ(red, c.barColumns) << c.position;
        if (c.barColumns > 0) {
            // The last red column is barColumns - 1, so the red run starts at column 0.
            EXPECT_EQ(testenv::ColorAt(frame, c.barColumns - 1, 5), kRed)
                << "the bar starts at the left";
        }
    }
    // A zero-wide bar gives no columns, and 100 percent of the largest bitmap side still gives
    // that whole side.
    EXPECT_EQ(ProgressBarColumns(50, 0), 0);
    EXPECT_EQ(ProgressBarColumns(100, CBitmap::kMaxSide), CBitmap::kMaxSide);

    // Hidden by its flag, it asks for no repaint.
    page_->Frame();
    progress->SetVisible(false);
    progress->SetPosition(30);
    EXPECT_EQ(page_->Backend().RepaintRequests(page_->Top()), 0);
    progress->SetVisible(true);
    progress->SetPosition(40);
    EXPECT_GT(page_->Backend().RepaintRequests(page_->Top()), 0);
}

TEST_F(TextFamily, ProgressNeedsTwoImagesOfOneSize) {
    // The bar must match the background's size (199 against 200), both images must be given, and
    // images named in a profile are not used.
    EXPECT_FALSE(Make<CSkinProgress>(
        "progress", R"(<progress imgBg="green200x10.png" imgBar="red199x10.png"/>)"));
    EXPECT_FALSE(Make<CSkinProgress>("progress", R"(<progress imgBg="green200x10.png"/>)"));
    EXPECT_FALSE(Make<CSkinProgress>("progress", R"(<progress imgBar="red200x10.png"/>)"));
    EXPECT_FALSE(Make<CSkinProgress>("progress", R"(<progress profile="p"/>)",
                                     R"(<p imgBg="green200x10.png" imgBar="red200x10.png"/>)"))
        << "images come from the element only";
}

TEST_F(TextFamily, SpriteRangeBouncesTheBarAcrossTheTrack) {
    // Track 100 wide, bar 20: travel 80.
    const struct {
        int32_t counter;
        int32_t x;
    } steps[] = {
        {0, 0},    {8, 8},    {72, 72},
        {80, 80},  {88, 72},  {152, 8},
        {160, 0},  {168, 8},  {-8, 8},
        {-80, 80}, {-88, 72}, {std::numeric_limits<int32_t>::max(), 33}};  // 2^31 - 1 = 127 mod 160
    // A triangle wave of period 2 * travel: with travel 80 the counter is taken mod 160 and values
    // past 80 fold back, so 88 gives 160 - 88 = 72, -8 gives 8 and 2^31 - 1, which is 127 mod 160,
    // gives 160 - 127 = 33. A travel of zero or less always gives 0.
    for (const auto& s : steps)
        EXPECT_EQ(SpriteRangeBarX(s.counter, 80), s.x) << s.counter;
    for (int32_t travel : {0, -5, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(SpriteRangeBarX(12345, travel), 0) << travel;
    EXPECT_EQ(
        SpriteRangeBarX(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
        std::numeric_limits<int32_t>::max() - 1)
        << "-(2^31) is 2^31 - 2 into a period of 2^32 - 2";

    // The 100x6 background sets the rect and the 20-wide bar travels 100 - 20 = 80 columns.
    auto range = Make<CSkinSpriteRange>(
        "spriteRange", R"(<spriteRange pt="0,0" imgBg="green100x6.png" imgBar="red20x6.png"/>)");
    ASSERT_TRUE(range);
    EXPECT_TRUE(range->HasFrames());
    EXPECT_EQ(range->GetRect(), (ThemeRect{0, 0, 100, 6}));
    // The dialog's animation tick: counter += 8, then a repaint.
    for (int32_t counter = 0; counter <= 240; counter += 8) {
        // Setting the counter alone is followed by an explicit invalidate, so the frame read next
        // shows the new bar position.
        range->SetAnimationCounter(counter);
        plat::InvalidateRect(*range->GetWindowHandle(), nullptr);
        const CBitmap& frame = Frame();
        const int32_t x = SpriteRangeBarX(counter, 80);
        std::string row;
        for (int32_t i = 0; i < 100; ++i)
            row += testenv::ColorAt(frame, i, 3) == kRed     ? 'r'
                   : testenv::ColorAt(frame, i, 3) == kGreen ? 'g'
                                                             : '?';
        // x green columns, the 20 red bar, then 80 - x green: counter 88 gives x = 72, so 72 g, 20
        // r and 8 g.
        EXPECT_EQ(row, std::string(size_t(x), 'g') + std::string(20, 'r') +
                           std::string(size_t(80 - x), 'g'))
            << counter;
    }
}

TEST_F(TextFamily, SpriteRangeWithoutTravelDrawsNoBar) {
    // A bar as wide as the track leaves no travel, so only the green background shows at any
    // counter.
    auto range = Make<CSkinSpriteRange>(
        "spriteRange", R"(<spriteRange pt="0,0" imgBg="green100x6.png" imgBar="red100x6.png"/>)");
    ASSERT_TRUE(range);
    range->SetAnimationCounter(40);
    const CBitmap& frame = Frame();
    for (int32_t x = 0; x < 100; ++x)
        ASSERT_EQ(testenv::ColorAt(frame, x, 3), kGreen) << x;
    // Without imgBar the range does not load.
    EXPECT_FALSE(Make<CSkinSpriteRange>("spriteRange", R"(<spriteRange imgBg="green100x6.png"/>)"));
}

TEST_F(TextFamily, SpriteTakesItsPictureSizeAndReloadsTheLanguagesPicture) {
    // The 8x5 picture sets the rect and overrides size="50,10", so the rect ends at (3 + 8, 4 + 5)
    // and (10,8) is its last pixel.
    auto sprite = Make<CSkinSprite>("sprite", R"(<sprite pt="3,4" size="50,50" img="pic.png"/>)");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetRect(), (ThemeRect{3, 4, 11, 9}));
    EXPECT_EQ(testenv::ColorAt(Frame(), 10, 8), kBlue);

    // With the prefix the reload reads de_pic.png, 6x4, shrinking the rect to end at (9,8).
    context_.images.imagePrefix = "de_";
    sprite->SetVisible(false);  // the reload keeps what changed since the load
    EXPECT_TRUE(sprite->ReloadImages());
    EXPECT_FALSE(sprite->IsVisible());
    EXPECT_EQ(sprite->GetRect(), (ThemeRect{3, 4, 9, 8}));
    const CBitmap& frame = Frame();
    EXPECT_EQ(testenv::ColorAt(frame, 8, 7), kGreen);
    // (10,8) was inside the old picture but lies outside the new one, so it must show the page
    // again.
    EXPECT_EQ(testenv::ColorAt(frame, 10, 8), kPage) << "the old picture's area is redrawn";

    // With the archive emptied the reload fails, and the control keeps the picture and rect it
    // had.
    archive_.Clear();
    EXPECT_FALSE(sprite->ReloadImages());
    EXPECT_EQ(sprite->GetRect(), (ThemeRect{3, 4, 9, 8})) << "a failed reload keeps the picture";
    EXPECT_FALSE(Make<CSkinSprite>("sprite", R"(<sprite img="missing.png"/>)"));
}

TEST_F(TextFamily, EditIsSizedByTextureOrSizeAndDrawnInItsColours) {
    if (!HasFont())
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const struct {
        const char* element;
        const char* profiles;
        bool loads;
        ThemeRect rect;
    } cases[] = {
        {R"(<edit pt="2,3" size="80,20" texture="field.png"/>)", "", true, {2, 3, 32, 15}},
        {R"(<edit pt="2,3" size="80,20"/>)", "", true, {2, 3, 82, 23}},
        {R"(<edit pt="2,3" profile="p"/>)", R"(<p size="40,16"/>)", true, {2, 3, 42, 19}},
        {R"(<edit pt="2,3" profile="p"/>)", R"(<p texture="field.png"/>)", false, {}},
        {R"(<edit pt="2,3" size="0,20"/>)", "", false, {}},
        {R"(<edit pt="2,3" size="-4,20"/>)", "", false, {}},
        {R"(<edit pt="2,3"/>)", "", false, {}},
    };
    for (const auto& c : cases) {
        auto edit = Make<CSkinEdit>("edit", c.element, c.profiles);
        EXPECT_EQ(bool(edit), c.loads) << c.element;
        if (edit) {
            EXPECT_EQ(edit->GetRect(), c.rect) << c.element;
        }
    }

    // A field as large as the theme's numbers allow draws what shows of it.
    auto huge = Make<CSkinEdit>("edit", R"(<edit pt="5,5" size="2147483647,2147483647"/>)");
    ASSERT_TRUE(huge);
    ASSERT_TRUE(plat::SetFocus(*huge->GetWindowHandle()));
    // Text is sent to the window that SetFocus just focused, so it reaches this field.
    ASSERT_TRUE(page_->Backend().Text(page_->Top(), "abc"));
    EXPECT_EQ(testenv::ColorAt(Frame(), 239, 39), kWhite);
    huge.reset();

    auto edit = Make<CSkinEdit>(
        "edit", R"(<edit pt="0,0" size="80,20" bgColor="0,0,255" fontColor="255,0,0"/>)");
    ASSERT_TRUE(edit);
    // bgColor fills the field from its first pixel.
    EXPECT_EQ(testenv::ColorAt(Frame(), 0, 0), kBlue);
    const plat::WindowHandle window = *edit->GetWindowHandle();
    ASSERT_TRUE(plat::SetFocus(window));
    ASSERT_TRUE(page_->Backend().Text(page_->Top(), "abc"));
    // The typed characters reach the field's model in the order typed.
    EXPECT_EQ(edit->Field().Model().Text(), L"abc");
    const CBitmap& frame = Frame();
    int red = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 80; ++x)
            red += testenv::ColorAt(frame, x, y) == kRed;
    EXPECT_GT(red, 0) << "text and caret in fontColor";
}

}  // namespace
