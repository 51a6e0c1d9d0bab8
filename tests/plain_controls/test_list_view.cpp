// The list of rows in a window on the offscreen backend: keys, typed letters, wheel, clicks and
// double clicks, and what the highlighted row looks like.
#include "plain_controls/list_view.h"
#include "window_system/window_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/offscreen_page.h"
#include "tests/support/sandbox_environment.h"
#include "window_system/message.h"
#include "window_system/window_focus.h"

namespace {

// The variable exists only so Register runs during static initialisation, before any test here
// starts.
[[maybe_unused]] auto* const g_sandbox = testenv::SandboxEnvironment::Register();

using plat::CListView;
using testenv::OffscreenPage;

// The path is only checked for existence to decide on skipping; the font itself is created by
// family name and size.
const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kLeft = 10;
constexpr int32_t kTop = 10;
constexpr int32_t kWidth = 200;
constexpr int32_t kRows = 30;

class ListView : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font_ = gfx::CFont::Create({"DejaVu Sans", -12});
        ASSERT_TRUE(font_);
        list_.SetFont(font_.get());
        // Ten whole rows and a part of the next.
        const int32_t height = 10 * list_.RowHeight() + 2 * CListView::kBorder + 5;
        page_ = std::make_unique<OffscreenPage>(RegionRect{0, 0, kWidth + 2 * kLeft, height + 20});
        std::vector<std::wstring> rows;
        for (int32_t i = 0; i < kRows; ++i)
            rows.push_back((i % 3 == 0   ? L"apple "
                            : i % 3 == 1 ? L"Banana "
                                         : L"cherry ") +
                           std::to_wstring(i));
        // Rows cycle apple, Banana, cherry by index modulo 3: rows 0, 3 and 6 start with a, rows
        // 1, 4 and 7 with B, and rows 2, 5 and 8 with c. The letter test relies on this.
        list_.SetRows(std::move(rows), L"Nothing here");
        // The handlers only record the indexes the list reports, for the tests to compare.
        list_.SetHighlightHandler([this](int32_t index) { highlights_.push_back(index); });
        list_.SetOpenHandler([this](int32_t index) { opened_.push_back(index); });
        plat::ChildWindowOptions options;
        options.className = L"ListView";
        options.id = 5;
        options.rect = {kLeft, kTop, kLeft + kWidth, kTop + height};
        options.tabStop = true;
        options.doubleClicks = true;
        window_ = plat::CreateChildWindow(
            page_->Top(), options,
            [this](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                return list_.HandleMessage(w, m, wp, lp);
            });
        ASSERT_NE(window_, plat::kNoWindow);
        // Painting goes through the list, so composed frames show its rows and highlight.
        plat::SetWindowPaintHandler(window_, [this](gfx::CPainter& p) { list_.Paint(p); });
        // The list takes the focus so keys and text sent to the top window reach it. The events of
        // setup are then cleared so each test sees only its own.
        ASSERT_TRUE(plat::SetFocus(window_));
        page_->ClearEvents();
    }
    void TearDown() override { page_.reset(); }

    plat::COffscreenBackend& Backend() { return page_->Backend(); }
    void Key(uint32_t key) { Backend().Key(page_->Top(), key); }
    // The middle of a row on the page, while the list shows it.
    int32_t RowY(int32_t index) const {
        // RowRect is relative to the list window, so the list's top kTop is added to give page y.
        const RegionRect row = list_.RowRect(index);
        return kTop + (row.top + row.bottom) / 2;
    }
    void Click(int32_t index) {
        Backend().MouseDown(page_->Top(), kLeft + 50, RowY(index));
        Backend().MouseUp(page_->Top(), kLeft + 50, RowY(index));
    }

    gfx::FontPtr font_;
    CListView list_;
    std::unique_ptr<OffscreenPage> page_;
    plat::WindowHandle window_ = plat::kNoWindow;
    std::vector<int32_t> highlights_;
    std::vector<int32_t> opened_;
};

TEST_F(ListView, KeysMoveTheHighlightAndKeepItInView) {
    struct Step {
        uint32_t key;
        int32_t highlighted;
        int32_t first;
    } const steps[] = {
        {plat::VK_DOWN, 0, 0},   {plat::VK_DOWN, 1, 0},    {plat::VK_UP, 0, 0},
        {plat::VK_UP, 0, 0},     {plat::VK_NEXT, 9, 0},    {plat::VK_DOWN, 10, 1},
        {plat::VK_NEXT, 19, 10}, {plat::VK_END, 29, 20},   {plat::VK_DOWN, 29, 20},
        {plat::VK_NEXT, 29, 20}, {plat::VK_PRIOR, 20, 20}, {plat::VK_PRIOR, 11, 11},
        {plat::VK_HOME, 0, 0},   {plat::VK_PRIOR, 0, 0},
    };
    // Traced with 10 visible rows of 30, Page Down first goes to the page's bottom row (9), then a
    // page less one row further (19, scrolling to 10). Page Up likewise goes to the top row (20)
    // before stepping to 20 - 9 = 11. Down to 10 scrolls by one row. Up at 0, and Down or Page
    // Down at 29, change nothing.
    ASSERT_EQ(list_.VisibleRows(), 10);
    for (size_t i = 0; i < std::size(steps); ++i) {
        Key(steps[i].key);
        EXPECT_EQ(list_.Highlighted(), steps[i].highlighted) << "step " << i;
        EXPECT_EQ(list_.FirstVisible(), steps[i].first) << "step " << i;
    }
    // The last reported highlight is the one Home made.
    EXPECT_EQ(highlights_.back(), 0);
    EXPECT_TRUE(opened_.empty());
}

TEST_F(ListView, TypedLettersJumpToTheNextRowStartingWithThem) {
    struct Step {
        const char* typed;
        int32_t highlighted;
    } const steps[] = {
        {"b", 1}, {"B", 4}, {"c", 5}, {"a", 6}, {"x", 6}, {"7", 6},
    };
    // Matching ignores case and starts after the current row. From none, b finds Banana 1 and B
    // then skips to Banana 4. c and a find 5 and 6. x and 7 start no row and leave 6.
    for (const auto& step : steps) {
        Backend().Text(page_->Top(), step.typed);
        EXPECT_EQ(list_.Highlighted(), step.highlighted) << step.typed;
    }
    Key(plat::VK_END);
    Backend().Text(page_->Top(), "a");  // wraps around to the top
    EXPECT_EQ(list_.Highlighted(), 0);
    // Wrapping to row 0 also scrolls back from the End position, where 20 was first.
    EXPECT_EQ(list_.FirstVisible(), 0);
}

TEST_F(ListView, WheelScrollsWithinTheRows) {
    struct Step {
        int32_t notches;
        int32_t first;
    } const steps[] = {{-1, 3}, {-2, 9}, {-10, 20}, {1, 17}, {10, 0}};
    // Each notch moves three rows, toward the end for negative counts. The first row goes 0, 3, 9,
    // then ten notches clamp at 30 - 10 = 20, one notch back gives 17 and ten give 0.
    for (const auto& step : steps) {
        Backend().Wheel(page_->Top(), kLeft + 20, kTop + 20, step.notches);
        EXPECT_EQ(list_.FirstVisible(), step.first) << step.notches;
    }
    EXPECT_EQ(list_.Highlighted(), -1) << "scrolling chooses nothing";
}

TEST_F(ListView, ClickHighlightsAndADoubleClickOpens) {
    Click(3);
    EXPECT_EQ(list_.Highlighted(), 3);
    EXPECT_TRUE(opened_.empty());
    // The second click comes 100 ms inside the double-click time on the same row, so it opens row
    // 3.
    ASSERT_TRUE(Backend().AdvanceClock(plat::kDoubleClickTimeMs - 100));
    Click(3);
    EXPECT_EQ(opened_, std::vector<int32_t>{3});
    // A third quick click starts over.
    Click(3);
    EXPECT_EQ(opened_, std::vector<int32_t>{3});

    // Too slow, or on another row: only highlights.
    opened_.clear();
    // Waiting past the double-click time splits the two clicks on row 4, and the quick click that
    // follows is on another row, so nothing opens.
    ASSERT_TRUE(Backend().AdvanceClock(plat::kDoubleClickTimeMs + 10));
    Click(4);
    ASSERT_TRUE(Backend().AdvanceClock(plat::kDoubleClickTimeMs + 10));
    Click(4);
    Click(5);
    EXPECT_TRUE(opened_.empty());
    EXPECT_EQ(list_.Highlighted(), 5);
    // A click below the last row changes nothing.
    list_.SetRows({L"one"}, L"");
    // The clock moves on so this press can't pair with the last click on row 5.
    ASSERT_TRUE(Backend().AdvanceClock(plat::kDoubleClickTimeMs + 10));
    // With one row, RowY(5) lies below it. Since the click changes nothing, the expected -1 also
    // shows that SetRows dropped the old highlight of 5.
    Backend().MouseDown(page_->Top(), kLeft + 50, RowY(5));
    EXPECT_EQ(list_.Highlighted(), -1);
}

TEST_F(ListView, EnterOpensTheHighlightedRowElseGoesToTheDialog) {
    Key(plat::VK_RETURN);
    EXPECT_TRUE(opened_.empty());
    // With no row highlighted, Enter goes to the dialog as a WM_COMMAND whose low word of wParam
    // is IDOK.
    const auto commands = page_->EventsOf({plat::WM_COMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam & 0xFFFF, plat::IDOK);

    page_->ClearEvents();
    Key(plat::VK_DOWN);
    Key(plat::VK_DOWN);
    // The first Down lands on 0 and the second on 1, which Enter then opens instead of reaching
    // the dialog.
    Key(plat::VK_RETURN);
    EXPECT_EQ(opened_, std::vector<int32_t>{1});
    EXPECT_TRUE(page_->EventsOf({plat::WM_COMMAND}).empty());
    // Escape still cancels the dialog.
    Key(plat::VK_ESCAPE);
    // The ClearEvents above leaves only the cancel among the commands.
    const auto cancels = page_->EventsOf({plat::WM_COMMAND});
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].wParam & 0xFFFF, plat::IDCANCEL);
}

TEST_F(ListView, HighlightedRowIsDrawnInTheHighlightColour) {
    Key(plat::VK_DOWN);
    Key(plat::VK_DOWN);
    page_->Frame();
    const CBitmap& frame = *Backend().Frame(page_->Top());
    const int32_t x = kLeft + kWidth - 20;  // right of the text, left of the scroll mark
    // Rows 0 and 1 are sampled at their middles in the same column, so only the highlight tells
    // them apart.
    const gfx::Color lit = testenv::ColorAt(frame, x, RowY(1));
    const gfx::Color plain = testenv::ColorAt(frame, x, RowY(0));
    EXPECT_EQ(plain, (gfx::Color{255, 255, 255, 255}));
    EXPECT_NE(lit, plain);
    EXPECT_LT(int(lit.r), int(lit.b)) << "the focused highlight is blue";
    // Without the focus it turns pale but stays visible.
    ASSERT_TRUE(plat::SetFocus(plat::kNoWindow));
    page_->Frame();
    const gfx::Color idle = testenv::ColorAt(*Backend().Frame(page_->Top()), x, RowY(1));
    EXPECT_NE(idle, lit);
    EXPECT_NE(idle, plain);
}

}  // namespace
