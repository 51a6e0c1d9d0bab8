/*
 * Tests LayoutRichText, which turns HTML-like text into rows of wide text handed one by one to an
 * IRichTextRowSink, wrapping so that no row reaches the line length counted in UTF-16 units. A
 * table covers line filling, breaks, lists, entities, comments, quotes, malformed markup and
 * extreme lengths. Further tests check that rows stay short around a stray quote, that list indent
 * is capped and that the optional row callback sees the same rows as the sink.
 */
#include "skin/rich_text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace {

// Collects rows and checks that they arrive in index order from 0.
class RowList : public IRichTextRowSink {
public:
    // index must equal the number of rows so far, so a skipped, repeated or out-of-order index
    // fails the test.
    void InsertRow(int32_t index, const std::wstring& text) override {
        EXPECT_EQ(index, static_cast<int32_t>(rows.size())) << "rows must arrive in order";
        rows.push_back(text);
    }
    std::vector<std::wstring> rows;
};

// Runs the layout without a row callback and returns the rows in the order they arrived.
std::vector<std::wstring> Layout(const std::string& text, int32_t lineLength) {
    RowList list;
    LayoutRichText(list, text, lineLength);
    return list.rows;
}

struct LayoutCase {
    const char* name;
    const char* text;
    int32_t lineLength;
    std::vector<std::wstring> rows;
};

// The default bullet, which follows the two-space indent of an unordered item.
const std::wstring kBullet(kBulletDefault);

// Traced: at length 10, "abcd efgh" is 9 units and the blank would make 10, so it is dropped and
// ijkl starts the next row; with efghi the word cannot follow "abcd ", so that row keeps its
// blank. A word longer than the row first ends the current row, which is empty when the word comes
// first. Each list item gives an indented row and then a blank row; the counter starts at start or
// value and halts at INT32_MAX.
const LayoutCase kCases[] = {
    // Line filling: a line never reaches the line length.
    {"fills_below_length", "abcd efgh ijkl", 10, {L"abcd efgh", L"ijkl"}},
    {"blank_that_does_not_fit_is_dropped", "abcd efgh ij", 10, {L"abcd efgh", L"ij"}},
    {"blank_that_fits_stays_before_break", "abcd efghi jk", 10, {L"abcd ", L"efghi jk"}},
    {"long_word_stands_alone", "ab abcdefghijklmno cd", 10, {L"ab ", L"abcdefghijklmno", L"cd"}},
    {"long_word_on_empty_line_emits_empty_row", "abcdefghijklmno", 10, {L"", L"abcdefghijklmno"}},
    // UTF-16 units count: each of these faces takes two.
    {"units_not_code_points",
     "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 a",
     5,
     {L"\U0001F600\U0001F600", L"a"}},
    // Breaks.
    {"two_hard_breaks", "one<br><br>two", 57, {L"one", L"", L"two"}},
    {"hard_break_spellings", "a<br/>b<BR>c<Br>d", 57, {L"a", L"b", L"cd"}},
    {"two_newlines_are_one_break", "one\n\ntwo", 57, {L"one", L"two"}},
    {"paragraph_breaks_even_when_empty", "<p>a<p class=x>b</p>c", 57, {L"", L"a", L"b", L"c"}},
    {"pre_counts_as_paragraph", "a<pre>b", 57, {L"a", L"b"}},
    {"heading_then_text", "<h2>Title</h2>More text", 57, {L"Title", L"", L"More text"}},
    {"empty_heading_adds_nothing", "<h1></h1>x", 57, {L"x"}},
    {"center_adds_three_blanks", "<center>Title", 57, {L"   Title"}},
    // Lists.
    {"ordered_with_start",
     "<ol start=\"3\"><li>x</li><li>y</li></ol>",
     57,
     {L"  3. x", L"", L"  4. y", L""}},
    {"ordered_item_value", "<ol><li value=7>a<li>b</ol>", 57, {L"  7. a", L"", L"  8. b", L""}},
    {"negative_start", "<ol start=-2><li>a</ol>", 57, {L"  -2. a", L""}},
    {"malformed_start_is_zero", "<ol start=3x><li>a</ol>", 57, {L"  0. a", L""}},
    {"start_beyond_int32_is_zero", "<ol start=99999999999><li>a</ol>", 57, {L"  0. a", L""}},
    {"counter_stops_at_int32_max",
     "<ol start=2147483647><li>a<li>b</ol>",
     57,
     {L"  2147483647. a", L"", L"  2147483647. b", L""}},
    {"start_without_value_keeps_counter", "<ol start=><li>a</ol>", 57, {L"  1. a", L""}},
    {"unordered_default_bullet", "<ul><li>a</ul>", 57, {L"  " + kBullet + L"a", L""}},
    {"unordered_without_bullet",
     "<ul style=\"list-style: none\"><li>a</li><li>b</li></ul>",
     57,
     {L"  a", L"", L"  b", L""}},
    {"unordered_type_and_item_type",
     "<ul type=square><li>a<li type=\"circle\">b</ul>",
     57,
     {L"  " + std::wstring(kBulletSquare) + L"a", L"", L"  " + std::wstring(kBulletCircle) + L"b",
      L""}},
    {"break_right_after_bullet_adds_nothing",
     "<ul><li>\nText</ul>",
     57,
     {L"  " + kBullet + L"Text", L""}},
    {"nested_lists_indent",
     "<ol><li>a<ul><li>b</ul></ol>",
     57,
     {L"  1. a", L"    " + kBullet + L"b", L""}},
    {"item_outside_list_leaves_tag_end", "<li>x", 57, {L">x"}},
    // Entities, comments, other tags.
    {"entities", "a &lt; b &gt; c &quot;d&quot;", 57, {L"a < b > c \"d\""}},
    {"comment_dropped", "a<!-- hidden <b> text -->b", 57, {L"ab"}},
    {"other_tags_ignored", "<b>bold</b> and <i>it</i>", 57, {L"bold and it"}},
    {"token_text_inside_words", "restart=now a/>b x-->y", 57, {L"restart=now a/>b x-->y"}},
    // Quotes.
    {"quoted_phrase_not_split",
     "aaaa \"bb cc dd\" eeee",
     12,
     {L"aaaa ", L"\"bb cc dd\" ", L"eeee"}},
    {"stray_quote_stops_at_line_feed",
     "He said \"hi\nthen \"more\"",
     57,
     {L"He said \"hi", L"then \"more\""}},
    {"stray_quote_stops_at_tag", "a \"b<br>c\" d", 57, {L"a \"b", L"c\" d"}},
    // Malformed markup keeps the text.
    {"lone_less_than_is_text", "if a < b then c", 57, {L"if a < b then c"}},
    {"tag_without_end_before_next_tag", "x <y <b>z</b>", 57, {L"x <y z"}},
    {"unclosed_comment_is_text", "a <!-- b", 57, {L"a <!-- b"}},
    {"paragraph_without_end", "a<p b", 57, {L"a", L"b"}},
    // Line lengths that fit nothing.
    {"zero_length", "ab cd", 0, {L"", L"ab", L"", L"cd"}},
    {"negative_length", "ab", -5, {L"", L"ab"}},
    {"huge_length", "ab cd <br> ef", 2147483647, {L"ab cd ", L"ef"}},
};

TEST(RichTextLayout, Table) {
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Layout(c.text, c.lineLength), c.rows);
    }
}

// A stray quote in a long line of prose never puts what follows on one row.
TEST(RichTextLayout, StrayQuoteKeepsRowsShort) {
    // The 24" is a lone quote: the words after it must still wrap instead of running on to the
    // closing quote at the end.
    std::string text = "The screen is 24\" wide";
    for (int i = 0; i < 60; ++i)
        text += " word";
    text += " and \"quoted\" at the end.";
    const int32_t lineLength = 20;
    const std::vector<std::wstring> rows = Layout(text, lineLength);
    ASSERT_GT(rows.size(), 10u);
    for (const std::wstring& row : rows)
        EXPECT_LT(row.size(), size_t(lineLength)) << plat::ToUtf8(row);
}

// Deep nesting indents no further than the cap, so rows stay bounded.
TEST(RichTextLayout, DeepNestingIndentIsCapped) {
    std::string text;
    // kMaxIndentedLists + 20 lists opened inside each other and never closed; the last item is the
    // deepest.
    for (size_t i = 0; i < kMaxIndentedLists + 20; ++i)
        text += "<ul><li>x";
    const std::vector<std::wstring> rows = Layout(text, 1000);
    ASSERT_FALSE(rows.empty());
    const std::wstring deepest = L"x";
    // Two spaces per level, held at kMaxIndentedLists levels however deep the nesting goes.
    const std::wstring expected = std::wstring(2 * kMaxIndentedLists, L' ') + kBullet + deepest;
    EXPECT_EQ(rows.back(), expected);
}

// The log sees exactly the rows, the last line included.
TEST(RichTextLayout, LogSeesEveryRow) {
    RowList list;
    std::vector<std::wstring> logged;
    // The fourth argument is called once per row with that row's text.
    LayoutRichText(list, "first line<br>second<ul><li>item</ul>tail", 57,
                   [&](const std::wstring& row) { logged.push_back(row); });
    EXPECT_EQ(logged, list.rows);
    ASSERT_FALSE(logged.empty());
    // tail has no break after it, yet the final row still reaches the callback.
    EXPECT_EQ(logged.back(), L"tail");
}

}  // namespace

namespace {

// A word longer than a row first ends the current line, then stands alone and uncut.
TEST(RichTextLayout, OverlongWordStandsAlone) {
    // 70 units exceed 57, so "short " ends its row with the blank kept and the word gets a row to
    // itself.
    const std::string word(70, 'w');
    EXPECT_EQ(Layout("short " + word + " tail", 57),
              (std::vector<std::wstring>{L"short ", std::wstring(70, L'w'), L"tail"}));
}

}  // namespace
