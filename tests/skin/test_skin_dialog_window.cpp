// What the dialog asks of its top-level window besides the page: the big and small icons made
// from the launcher's icon, and staying in front of other windows.
#include <gtest/gtest.h>

#include "skin/window_icons.h"
#include "tests/skin/skin_dialog_fixture.h"

namespace skintest {
namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// 64 x 64: red left half, blue right half, and the bottom quarter transparent.
std::vector<uint8_t> QuarteredIcon() {
    return MakePng(64, 64, [](uint32_t x, uint32_t y) {
        if (y >= 48)
            return kClear;
        return x < 32 ? kRed : kBlue;
    });
}

void ExpectPixel(const CBitmap& icon, int32_t x, int32_t y, Rgba want) {
    const uint8_t* p = icon.Pixel(x, y);
    EXPECT_EQ(p[2], want.red) << icon.Width() << " at " << x << "," << y;
    EXPECT_EQ(p[1], want.green) << icon.Width() << " at " << x << "," << y;
    EXPECT_EQ(p[0], want.blue) << icon.Width() << " at " << x << "," << y;
    EXPECT_EQ(p[3], want.alpha) << icon.Width() << " at " << x << "," << y;
}

class SkinDialogWindow : public SkinDialogFixture {
protected:
    void SetUp() override { archive_.Put("theme\\p1.png", SolidPng(40, 30, {0, 90, 0, 255})); }
    const std::string theme_ = Theme(R"(<step num="1" img="p1.png"/>)");
};

TEST_F(SkinDialogWindow, TheIconIsScaledToTheBigAndTheSmallSize) {
    icon_ = QuarteredIcon();
    ASSERT_TRUE(Create(theme_));
    const std::vector<BitmapPtr>& icons = backend_.WindowIcons(Window());
    ASSERT_EQ(icons.size(), 2u);
    for (size_t i = 0; i < icons.size(); ++i) {
        const CBitmap& icon = *icons[i];
        const int32_t side = i == 0 ? kBigWindowIconSide : kSmallWindowIconSide;
        ASSERT_EQ(icon.Width(), side);
        ASSERT_EQ(icon.Height(), side);
        // The source's areas land scaled: away from the edges between them nothing blends.
        ExpectPixel(icon, 1, 1, kRed);
        ExpectPixel(icon, side / 2 - 2, side / 2, kRed);
        ExpectPixel(icon, side / 2 + 1, side / 2, kBlue);
        ExpectPixel(icon, side - 1, 1, kBlue);
        ExpectPixel(icon, side / 2, side - 1, kClear);
    }
}

TEST_F(SkinDialogWindow, AMissingOrBrokenIconLeavesTheWindowWithoutOne) {
    std::vector<uint8_t> truncated = QuarteredIcon();
    truncated.resize(truncated.size() / 2);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"missing", {}},
        {"not a picture", {'I', 'C', 'O', 'N', 0, 1, 2, 3}},
        {"truncated", truncated},
    };
    for (const auto& c : cases) {
        icon_ = c.bytes;
        std::string error;
        ASSERT_TRUE(Create(theme_, &error)) << c.name << ": " << error;
        EXPECT_TRUE(backend_.WindowIcons(Window()).empty()) << c.name;
        EXPECT_TRUE(dialog_->ShowForm(1, 0)) << c.name;
    }
}

TEST_F(SkinDialogWindow, TheWindowStaysInFrontOfOthers) {
    ASSERT_TRUE(Create(theme_));
    EXPECT_TRUE(backend_.IsTopmost(Window()));
    // Only the dialog: its drop-down lists and boxes decide for themselves.
    plat::WindowOptions options;
    options.topLevel = false;
    const plat::WindowHandle other =
        backend_.CreateTopLevel(options,
                                [](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                                    return plat::DefWindowProc(w, m, wp, lp);
                                },
                                {0, 0, 10, 10});
    EXPECT_FALSE(backend_.IsTopmost(other));
    plat::DestroyWindow(other);
}

}  // namespace
}  // namespace skintest
