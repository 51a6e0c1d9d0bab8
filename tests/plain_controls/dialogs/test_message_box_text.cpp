// Wrapping the text of the plain message box: breaks, kept line ends, visible control characters
// and the bound on lines, checked against widths measured with a real font.
#include "plain_controls/dialogs/message_box_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gfx/text.h"

namespace {

using plat::WrapMessageText;

// Checks WrapMessageText against a table of cases, each giving the text, a reference string whose
// measured width becomes the wrap width, a line bound and the expected lines. The loop compares
// every line but the last exactly, checks the last one according to whether the case expects a
// cut, and then measures each returned line to confirm it fits and that the reported width equals
// the widest one. Widths come from real glyph metrics, so the fixture skips every test when the
// font file is absent. A second test checks that a glyph wider than the whole box still yields one
// character per line.
const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class MessageText : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        font_ = gfx::CFont::Create({"DejaVu Sans", -12});
        ASSERT_TRUE(font_);
    }
    // The single measure that both the wrap widths and the fit checks below use, so the two always
    // agree.
    int32_t Width(const std::wstring& text) { return gfx::MeasureText(*font_, text, true).width; }

    gfx::FontPtr font_;
};

struct WrapCase {
    const char* name;
    std::wstring text;
    std::wstring widthOf;  // the widest line allowed is this text's width
    size_t maxLines;
    // When cut, the last line only starts with the last one given here (before its ellipsis):
    // the ellipsis takes the place of as many characters as its width needs.
    std::vector<std::wstring> lines;
    // The expected value of WrappedText::cut, which also selects how the last line is compared.
    bool cut;
};

TEST_F(MessageText, BreaksKeepsLineEndsShowsControlsAndCuts) {
    const std::wstring ten(10, L'x');
    const std::vector<WrapCase> cases = {
        {"empty text", L"", ten, 5, {L""}, false},
        {"fits on one line", L"a b", ten, 5, {L"a b"}, false},
        {"line ends of every kind",
         L"one\ntwo\r\nthree\rfour",
         ten,
         9,
         {L"one", L"two", L"three", L"four"},
         false},
        {"blank lines inside are kept", L"a\n\nb", ten, 9, {L"a", L"", L"b"}, false},
        {"line ends at the end are dropped", L"abc\n\r\n\n", ten, 1, {L"abc"}, false},
        {"broken at the last space that fits",
         L"aaa bbb ccc",
         L"aaa bbb",
         9,
         {L"aaa bbb", L"ccc"},
         false},
        {"spaces at a break vanish", L"aaa    bbb", L"bbb", 9, {L"aaa", L"bbb"}, false},
        {"a long word is broken",
         std::wstring(25, L'x'),
         ten,
         9,
         {ten, ten, std::wstring(5, L'x')},
         false},
        {"a long word moves down, then breaks",
         L"a " + std::wstring(15, L'x'),
         ten,
         9,
         {L"a", ten, std::wstring(5, L'x')},
         false},
        {"control characters are shown",
         L"a\x01"
         L"b\tc\x7f"
         L"d\x85",
         ten + ten,
         9,
         {L"a\u2401b c\u2421d\uFFFD"},
         false},
        {"more lines than allowed end in an ellipsis",
         L"1\n2\n3\n4\n5",
         ten,
         3,
         {L"1", L"2", L"3\u2026"},
         true},
        {"a cut long word", std::wstring(1000000, L'x'), ten, 2, {ten, L"\u2026"}, true},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deriving the width from text keeps the cases independent of the font's metrics: with the
        // width of "aaa bbb", the text "aaa bbb ccc" has to break before "ccc" because " ccc" does
        // not fit.
        const int32_t maxWidth = Width(c.widthOf);
        const plat::WrappedText wrapped = WrapMessageText(*font_, c.text, maxWidth, c.maxLines);
        // An assert rather than an expect, so the indexing and back() below stay in range; even
        // empty text is expected as one empty line.
        ASSERT_EQ(wrapped.lines.size(), c.lines.size());
        // The last line is left out here because a cut last line may hold fewer characters than
        // the case lists.
        for (size_t i = 0; i + 1 < c.lines.size(); ++i)
            EXPECT_EQ(wrapped.lines[i], c.lines[i]) << "line " << i;
        const std::wstring& last = wrapped.lines.back();
        if (c.cut) {
            // Drops the expected ellipsis. "3…" gives the start "3", while the million-character
            // case expects only "…", which gives an empty start, so for that case only the
            // trailing ellipsis is checked.
            const std::wstring start = c.lines.back().substr(0, c.lines.back().size() - 1);
            EXPECT_EQ(last.substr(0, start.size()), start);
            EXPECT_EQ(last.back(), L'\u2026');
        } else {
            EXPECT_EQ(last, c.lines.back());
        }
        EXPECT_EQ(wrapped.cut, c.cut);
        int32_t widest = 0;
        for (const std::wstring& line : wrapped.lines) {
            EXPECT_LE(Width(line), maxWidth) << "line too wide";
            widest = std::max(widest, Width(line));
        }
        // The reported width must be the widest line actually produced, not the allowed maximum.
        EXPECT_EQ(wrapped.width, widest);
    }
}

TEST_F(MessageText, ACharacterWiderThanTheBoxStillAdvances) {
    // A width of one pixel is narrower than any glyph, yet the expected result has exactly one "W"
    // per line rather than empty lines.
    const plat::WrappedText wrapped = WrapMessageText(*font_, L"WWW", 1, 10);
    EXPECT_EQ(wrapped.lines, (std::vector<std::wstring>{L"W", L"W", L"W"}));
}

}  // namespace
