// The default theme's language combo box: the field and every list row show the badge of the
// language's icon index, whole and unchanged, with the name beside it and never over it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "skin/bitmap.h"
#include "skin/control_ids.h"
#include "skin/skin_combo_box.h"
#include "skin/texture_slices.h"
#include "tests/support/sandbox_environment.h"
#include "tests/support/test_env.h"
#include "tools/skin-screens/theme_window.h"
#include "window_system/message.h"
#include "window_system/offscreen/offscreen_backend.h"

namespace {

[[maybe_unused]] auto* const sandbox = testenv::SandboxEnvironment::Register();

// Clear space the theme keeps between a badge and the name after it.
constexpr int32_t kMinGap = 4;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

std::vector<BitmapPtr> LanguageIcons() {
    const auto bytes = testenv::ReadFileBytes(testenv::SourceDir() / "resources" / "archive" /
                                              "theme_plumo" / "images" / "language_icons.png");
    BitmapPtr sheet = LoadBitmapFromMemory(bytes.data(), bytes.size());
    return sheet ? SliceTexture(*sheet) : std::vector<BitmapPtr>{};
}

bool SamePixel(const CBitmap& a, int32_t ax, int32_t ay, const CBitmap& b, int32_t bx, int32_t by) {
    const uint8_t* p = a.Pixel(ax, ay);
    const uint8_t* q = b.Pixel(bx, by);
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2] && p[3] == q[3];
}

// Where the icon lies whole inside `area` of the frame: every opaque icon pixel shows unchanged
// there (opaque pixels cover what is below, so they must come through exactly).
std::optional<Point> FindIcon(const CBitmap& frame, const CBitmap& icon, const RegionRect& area) {
    for (int32_t y = area.top; y + icon.Height() <= area.bottom; ++y) {
        for (int32_t x = area.left; x + icon.Width() <= area.right; ++x) {
            bool match = true;
            for (int32_t iy = 0; match && iy < icon.Height(); ++iy) {
                for (int32_t ix = 0; match && ix < icon.Width(); ++ix) {
                    if (icon.Pixel(ix, iy)[3] == 255)
                        match = SamePixel(frame, x + ix, y + iy, icon, ix, iy);
                }
            }
            if (match)
                return Point{x, y};
        }
    }
    return std::nullopt;
}

// Columns inside `area` where the two frames differ.
std::set<int32_t> ChangedColumns(const CBitmap& before, const CBitmap& after,
                                 const RegionRect& area) {
    std::set<int32_t> columns;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            if (!SamePixel(before, x, y, after, x, y))
                columns.insert(x);
        }
    }
    return columns;
}

// The icon is found whole in `area`, and what else changed against the bare look (the name)
// starts to the right of it with a gap.
void ExpectIconThenName(const CBitmap& bare, const CBitmap& shown, const CBitmap& icon,
                        const RegionRect& area) {
    const std::optional<Point> at = FindIcon(shown, icon, area);
    ASSERT_TRUE(at) << "the badge is not shown whole";
    const int32_t iconRight = at->x + icon.Width();
    std::set<int32_t> name;
    for (int32_t x : ChangedColumns(bare, shown, area)) {
        if (x < at->x)
            ADD_FAILURE() << "something was drawn left of the badge at column " << x;
        else if (x >= iconRight)
            name.insert(x);
    }
    ASSERT_FALSE(name.empty()) << "no name beside the badge";
    EXPECT_GE(*name.begin(), iconRight + kMinGap) << "the name touches or covers the badge";
}

class ThemeLanguageIcons : public testing::Test {
protected:
    void SetUp() override {
        icons_ = LanguageIcons();
        ASSERT_GE(icons_.size(), 16u);
        std::string error;
        ASSERT_TRUE(window_.Create(testenv::BinaryDir() / "resources" / "archive", nullptr, &error))
            << error;
        ASSERT_TRUE(window_.Show(1));
        combo_ = dynamic_cast<CSkinComboBox*>(
            window_.Dialog().FindControl(ControlIdFromName("language")));
        ASSERT_NE(combo_, nullptr);
        // The configured languages come first with their own badges; the rest of kAll is added
        // the way a build with more languages would list them.
        for (const Language& language : kAll) {
            if (!Listed(language.name)) {
                ASSERT_NE(combo_->AddItem(language.name, {language.name, language.icon, 0}),
                          CB_ERR);
            }
        }
        for (size_t i = 0; i < std::size(kAll); ++i) {
            std::wstring text;
            (void)plat::SendMessage(*combo_->GetWindowHandle(), CB_GETLBTEXT, i,
                                    reinterpret_cast<intptr_t>(&text));
            ASSERT_EQ(text, kAll[i].name) << "configured languages out of the expected order";
        }
    }

    BitmapPtr Shot(plat::WindowHandle window) {
        (void)backend_.Update(window);
        const CBitmap* frame = backend_.Frame(window);
        if (!frame)
            return nullptr;
        std::vector<uint8_t> pixels(frame->Bits().begin(), frame->Bits().end());
        return CBitmap::Adopt(frame->Width(), frame->Height(), std::move(pixels));
    }
    bool Listed(const std::wstring& name) {
        const plat::WindowHandle combo = *combo_->GetWindowHandle();
        const intptr_t count = plat::SendMessage(combo, CB_GETCOUNT, 0, 0);
        for (intptr_t i = 0; i < count; ++i) {
            std::wstring text;
            (void)plat::SendMessage(combo, CB_GETLBTEXT, uintptr_t(i),
                                    reinterpret_cast<intptr_t>(&text));
            if (text == name)
                return true;
        }
        return false;
    }
    void Select(intptr_t index) {
        (void)plat::SendMessage(*combo_->GetWindowHandle(), CB_SETCURSEL, uintptr_t(index), 0);
    }

    struct Language {
        const wchar_t* name;
        int32_t icon;
    };
    // Items in list order: the configured English and German first.
    static constexpr Language kAll[] = {
        {L"English", 0}, {L"Deutsch", 1}, {L"Français", 2}, {L"Polski", 7}, {L"Čeština", 11}};

    plat::COffscreenBackend backend_;
    CThemeWindow window_;
    CSkinComboBox* combo_ = nullptr;
    std::vector<BitmapPtr> icons_;
};

TEST_F(ThemeLanguageIcons, TheFieldShowsTheChosenLanguagesBadgeBeforeItsName) {
    const ThemeRect r = combo_->GetRect();
    const RegionRect field{r.left, r.top, r.right, r.bottom};
    Select(-1);
    const BitmapPtr bare = Shot(window_.Dialog().Window());
    ASSERT_TRUE(bare);
    for (size_t i = 0; i < std::size(kAll); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        Select(intptr_t(i));
        const BitmapPtr shown = Shot(window_.Dialog().Window());
        ASSERT_TRUE(shown);
        ExpectIconThenName(*bare, *shown, *icons_[size_t(kAll[i].icon)], field);
    }
}

TEST_F(ThemeLanguageIcons, EveryListRowShowsItsLanguagesBadgeBeforeItsName) {
    (void)plat::SendMessage(*combo_->GetWindowHandle(), CB_SHOWDROPDOWN, 1, 0);
    const plat::WindowHandle list = combo_->ListWindow();
    ASSERT_TRUE(combo_->IsDropped());
    const BitmapPtr shown = Shot(list);
    // The same rows without looks: only the row frames.
    for (const Language& language : kAll)
        combo_->SetItemLook(language.name, {L"", -1, 0});
    ASSERT_TRUE(plat::InvalidateRect(list, nullptr));
    const BitmapPtr bare = Shot(list);
    ASSERT_TRUE(shown && bare);
    for (size_t i = 0; i < std::size(kAll); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        const RegionRect row = combo_->List().ItemRect(int32_t(i));
        ASSERT_LE(row.bottom, shown->Height()) << "the list shows every row";
        ExpectIconThenName(*bare, *shown, *icons_[size_t(kAll[i].icon)], row);
    }
}

// Badges tell languages apart only if no two are alike.
TEST(ThemeLanguageBadges, NoTwoAreAlike) {
    const std::vector<BitmapPtr> icons = LanguageIcons();
    ASSERT_GE(icons.size(), 16u);
    for (size_t a = 0; a < icons.size(); ++a) {
        for (size_t b = a + 1; b < icons.size(); ++b) {
            const CBitmap& x = *icons[a];
            const CBitmap& y = *icons[b];
            bool same = x.Width() == y.Width() && x.Height() == y.Height();
            for (int32_t py = 0; same && py < x.Height(); ++py) {
                for (int32_t px = 0; same && px < x.Width(); ++px)
                    same = SamePixel(x, px, py, y, px, py);
            }
            EXPECT_FALSE(same) << "badges " << a << " and " << b << " are the same picture";
        }
    }
}

}  // namespace
