// Text, caret and selection of the single-line edit field, without a window.
#include "plain_controls/edit_text_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::CEditTextModel;
using Move = CEditTextModel::Move;

// A model holding `text` with the selection anchor..caret.
CEditTextModel Holding(const std::wstring& text, size_t anchor, size_t caret) {
    // Exercises CEditTextModel without any window. Holding builds a model with a given text and
    // selection, and each table-driven test applies one operation and checks the text, the anchor
    // and the caret. The operations are caret and word moves, deletion, insertion, typing single
    // characters, the length limit and cutting. The anchor is the fixed end of a selection and the
    // caret the moving end, so (1, 4) and (4, 1) both select "ell" of "hello". Positions count
    // wchar_t elements, but the limit counts UTF-16 units, so one character beyond the basic plane
    // is a single element here yet uses two units of the limit.
    CEditTextModel model;
    model.SetText(text);
    // Select follows SetText because SetText puts the caret back at 0.
    model.Select(anchor, caret);
    return model;
}

TEST(EditTextModel, CaretMovesAndShiftSelection) {
    struct Case {
        const char* name;
        size_t anchor, caret;
        Move move;
        bool extend;
        size_t wantAnchor, wantCaret;
    };
    // All cases run on "hello", so positions range from 0 to 5. An unextended Left or Right on a
    // selection collapses it to its lower or higher end whichever way it was made, as the cases
    // (1, 4) and (4, 1) show.
    const Case cases[] = {
        {"left steps back", 3, 3, Move::kLeft, false, 2, 2},
        {"left stops at the start", 0, 0, Move::kLeft, false, 0, 0},
        {"right stops at the end", 5, 5, Move::kRight, false, 5, 5},
        {"shift+left extends", 3, 3, Move::kLeft, true, 3, 2},
        {"shift+right extends", 1, 2, Move::kRight, true, 1, 3},
        {"left on a selection goes to its start", 1, 4, Move::kLeft, false, 1, 1},
        {"right on a selection goes to its end", 4, 1, Move::kRight, false, 4, 4},
        {"home", 3, 3, Move::kHome, false, 0, 0},
        {"shift+end selects to the end", 2, 2, Move::kEnd, true, 2, 5},
        {"shift+home from a selection keeps its anchor", 2, 4, Move::kHome, true, 2, 0},
    };
    for (const Case& c : cases) {
        CEditTextModel model = Holding(L"hello", c.anchor, c.caret);
        model.MoveCaret(c.move, c.extend);
        EXPECT_EQ(model.Anchor(), c.wantAnchor) << c.name;
        EXPECT_EQ(model.Caret(), c.wantCaret) << c.name;
        EXPECT_EQ(model.Text(), L"hello") << c.name;
    }
}

TEST(EditTextModel, WordMovesStopAtTheStartsOfWords) {
    // "ab  cd ef": words start at 0, 4 and 7.
    const struct Case {
        size_t from;
        Move move;
        size_t to;
    } cases[] = {
        {9, Move::kWordLeft, 7},  {7, Move::kWordLeft, 4},  {5, Move::kWordLeft, 4},
        {4, Move::kWordLeft, 0},  {3, Move::kWordLeft, 0},  {0, Move::kWordLeft, 0},
        {0, Move::kWordRight, 4}, {2, Move::kWordRight, 4}, {4, Move::kWordRight, 7},
        {8, Move::kWordRight, 9}, {9, Move::kWordRight, 9},
    };
    // Word-left goes to the previous word start, even from inside a word (5 goes to 4). Word-right
    // from the last word has no later start and goes to the text end, so 8 goes to 9.
    for (const Case& c : cases) {
        CEditTextModel model = Holding(L"ab  cd ef", c.from, c.from);
        model.MoveCaret(c.move, false);
        EXPECT_EQ(model.Caret(), c.to) << c.from;
    }
}

TEST(EditTextModel, BackspaceAndDeleteAtTheEndsAndOnSelections) {
    struct Case {
        const char* name;
        size_t anchor, caret;
        bool backward;
        bool changed;
        const wchar_t* text;
        size_t caretAfter;
    };
    const Case cases[] = {
        {"backspace at the start does nothing", 0, 0, true, false, L"hello", 0},
        {"delete at the end does nothing", 5, 5, false, false, L"hello", 5},
        {"backspace at the end", 5, 5, true, true, L"hell", 4},
        {"delete at the start", 0, 0, false, true, L"ello", 0},
        {"backspace removes the selection only", 1, 4, true, true, L"ho", 1},
        {"delete removes the selection only", 4, 1, false, true, L"ho", 1},
    };
    for (const Case& c : cases) {
        CEditTextModel model = Holding(L"hello", c.anchor, c.caret);
        // The result reports whether the text changed. With a selection, only the selection is
        // removed, so on "hello" with 1..4 selected both keys give "ho" with the caret at 1.
        EXPECT_EQ(c.backward ? model.DeleteBackward() : model.DeleteForward(), c.changed) << c.name;
        EXPECT_EQ(model.Text(), c.text) << c.name;
        EXPECT_EQ(model.Caret(), c.caretAfter) << c.name;
        EXPECT_FALSE(model.HasSelection()) << c.name;
    }
}

TEST(EditTextModel, InsertReplacesTheSelectionAndFiltersWhatIsNoText) {
    struct Case {
        const char* name;
        std::wstring inserted;
        bool changed;
        std::wstring text;
    };
    // "hello" with "ell" selected.
    const std::vector<Case> cases = {
        {"plain text", L"ipp", true, L"hippo"},
        {"a line break ends the text", L"a\r\nb", true, L"hao"},
        {"a leading line break inserts nothing", L"\nxyz", false, L"hello"},
        {"control characters are left out",
         L"a\tb\x7f\x85"
         L"c",
         true, L"habco"},
        {"surrogates and code points beyond Unicode are left out",
         std::wstring(L"a") + wchar_t(0xD800) + wchar_t(0x110000) + L"b", true, L"habo"},
        {"characters beyond the basic plane are kept", std::wstring(1, wchar_t(0x1F600)), true,
         std::wstring(L"h") + wchar_t(0x1F600) + L"o"},
        {"nothing typeable keeps the selection", L"\x01\x02", false, L"hello"},
    };
    for (const Case& c : cases) {
        // The selection 1..4 is "ell", so each insertion replaces it. For example, "a\r\nb" keeps
        // only the "a" before the break, which gives "hao".
        CEditTextModel model = Holding(L"hello", 1, 4);
        EXPECT_EQ(model.Insert(c.inserted), c.changed) << c.name;
        EXPECT_EQ(model.Text(), c.text) << c.name;
        // When nothing was inserted, the selection must survive untouched.
        if (!c.changed) {
            EXPECT_EQ(model.SelectedText(), L"ell") << c.name;
        }
    }
}

TEST(EditTextModel, TypeRefusesControlCharactersAndNonCharacters) {
    for (char32_t c : {char32_t(0), char32_t(0x08), char32_t(0x0D), char32_t(0x1B), char32_t(0x7F),
                       char32_t(0x9F), char32_t(0xDC00), char32_t(0x110000)}) {
        CEditTextModel model = Holding(L"ab", 1, 1);
        EXPECT_FALSE(model.Type(c)) << uint32_t(c);
        EXPECT_EQ(model.Text(), L"ab") << uint32_t(c);
    }
    CEditTextModel model = Holding(L"ab", 1, 1);
    // The accepted character lands at the caret, position 1, and the caret advances past it to 2.
    EXPECT_TRUE(model.Type(U'\u00e9'));
    EXPECT_EQ(model.Text(), L"a\u00e9b");
    EXPECT_EQ(model.Caret(), 2u);
}

TEST(EditTextModel, LimitCountsUtf16UnitsAndKeepsWhatFits) {
    CEditTextModel model;
    EXPECT_EQ(model.Limit(), 32767u);
    model.SetLimit(5);
    // Insert returns true even when only part of the text fits.
    EXPECT_TRUE(model.Insert(L"abcdefg"));
    EXPECT_EQ(model.Text(), L"abcde");
    EXPECT_FALSE(model.Type(U'x')) << "full";

    // A character beyond the basic plane takes two units and does not fit in one.
    model.SetLimit(4);
    model.SetText(L"ab");
    model.PlaceCaret(2, false);
    // "ab" plus "c" uses 3 of the 4 units; the emoji needs 2 units, so it is dropped whole rather
    // than split.
    EXPECT_TRUE(model.Insert(std::wstring(L"c") + wchar_t(0x1F600)));
    EXPECT_EQ(model.Text(), L"abc");
    model.Select(0, 1);
    // Replacing the 1-unit "a" leaves 2 units, so 2 - 1 + 2 = 3 units... more precisely, "bc" uses
    // 2 units, and with the emoji's 2 the total is exactly 4, which fits.
    EXPECT_TRUE(model.Insert(std::wstring(1, wchar_t(0x1F600))))
        << "replacing a selection frees its units";
    EXPECT_EQ(model.Text(), std::wstring(1, wchar_t(0x1F600)) + L"bc");

    // Text set by the program is kept whole; the limit governs what is added.
    model.SetLimit(2);
    // SetText ignores the limit, but typing at the end of the now-longer text is refused.
    EXPECT_TRUE(model.SetText(L"longer"));
    EXPECT_EQ(model.Text(), L"longer");
    model.PlaceCaret(6, false);
    EXPECT_FALSE(model.Type(U'!'));
    // A limit of 0 selects kMaxLimit.
    model.SetLimit(0);
    EXPECT_EQ(model.Limit(), CEditTextModel::kMaxLimit);
}

TEST(EditTextModel, CutGivesBackTheSelectionAndSetTextResetsTheCaret) {
    CEditTextModel model = Holding(L"hello world", 6, 11);
    EXPECT_EQ(model.CutSelection(), L"world");
    EXPECT_EQ(model.Text(), L"hello ");
    EXPECT_EQ(model.CutSelection(), L"") << "nothing selected";
    // SetText returns false when the text is the same, but it still resets the caret from 6 to 0.
    EXPECT_FALSE(model.SetText(L"hello ")) << "same text";
    EXPECT_EQ(model.Caret(), 0u);
    // Select clamps both ends to the text length, which is 6.
    model.Select(100, 200);
    EXPECT_EQ(model.Anchor(), 6u) << "held within the text";
    EXPECT_EQ(model.Caret(), 6u);
}

}  // namespace
