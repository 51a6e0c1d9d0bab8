#pragma once
// Lays out a UTF-8 text with a small subset of HTML as rows of plain text for a list box: words
// fill lines up to a fixed number of UTF-16 units, line breaks, paragraphs and headings start new
// lines, ordered and unordered lists get numbers or bullets and indentation, three entities are
// decoded, comments are dropped and every other tag is ignored. There is no font change.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Receives the rows in order, from index 0 upward.
class IRichTextRowSink {
public:
    virtual ~IRichTextRowSink() = default;
    virtual void InsertRow(int32_t index, const std::wstring& text) = 0;
};

// Called with every row as it is emitted (message boxes write their text to the launcher log).
using RichTextRowLog = std::function<void(const std::wstring& row)>;

// Appends the rows of `text` to `rows`. A line never reaches `lineLength` units unless one word
// alone is longer; a line length of 0 or less puts every word on a row of its own. `log`, when
// set, sees each row too.
void LayoutRichText(IRichTextRowSink& rows, std::string_view text, int32_t lineLength,
                    const RichTextRowLog& log = {});

// The bullets of unordered lists, by the value of "type": "circle", "square", anything else.
inline constexpr std::wstring_view kBulletCircle = L"\u25E6 ";
inline constexpr std::wstring_view kBulletSquare = L"\u25AA ";
inline constexpr std::wstring_view kBulletDefault = L"\u2022 ";
// Deeper lists are indented like this one, so that nesting cannot grow rows without bound.
inline constexpr size_t kMaxIndentedLists = 16;
