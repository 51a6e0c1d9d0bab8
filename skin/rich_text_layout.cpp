/*
 * Turns tokenized rich text into numbered rows for a sink. Run pulls one token at a time from
 * RichTextTokenizer and hands it to Handle. Handle grows the current line through AddWord and
 * Append, ends it through Emit and ResetLine, or reads a tag's attributes through ReadTag. List
 * tags push and pop ListContext entries. The current line is tracked three ways: its text, its
 * UTF-16 length, and its non-blank characters, which decide whether it holds anything. List items
 * set indent_ and itemMarker_, which keep wrapped lines indented and a lone marker unbroken.
 */
#include "skin/rich_text_layout.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "platform/text/text.h"
#include "skin/rich_text_tokens.h"

namespace {

// "circle" and "square" pick their own bullets; any other value, empty included, gets the default.
std::wstring_view BulletForType(std::string_view type) {
    if (type == "circle")
        return kBulletCircle;
    if (type == "square")
        return kBulletSquare;
    return kBulletDefault;
}

// An optional "-" and decimal digits; anything else, and a value outside int32, gives 0.
int32_t ReadListNumber(std::string_view token) {
    // Quotes are stripped first, so start="5" and start=5 both read 5, while "5x", an empty value
    // or 3000000000 read 0.
    const std::string_view text = RichAttributeText(token);
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end)
        return 0;
    return value;
}

// One open list: an ordered list numbers its items from counter; an unordered one prefixes bullet,
// which is empty when its style turns bullets off.
struct ListContext {
    bool ordered = false;
    int32_t counter = 1;
    std::wstring bullet;
};

class RichTextLayout {
public:
    RichTextLayout(IRichTextRowSink& rows, std::string_view text, int32_t lineLength,
                   const RichTextRowLog& log)
        : rows_(rows), tokens_(text), lineLength_(lineLength), log_(log) {}

    void Run() {
        while (!tokens_.AtEnd())
            Handle(tokens_.Next(QuotedLimit()));
        // The last line is emitted unless it is empty or holds only the indent of a list item,
        // such as "  " left after a closing tag.
        if (!line_.empty() && line_ != indent_)
            Emit(line_);
    }

private:
    // A quoted word may stand as one word only when it fits on a line.
    size_t QuotedLimit() const { return lineLength_ > 1 ? size_t(lineLength_) - 1 : 0; }

    void Handle(const RichToken& token) {
        // Attribute names and ">" met outside a tag are laid out as their own text, and entities
        // as the character they stand for.
        switch (token.kind) {
            case RichTokenKind::kWord:
            case RichTokenKind::kTagEnd:
            case RichTokenKind::kAttrStart:
            case RichTokenKind::kAttrValue:
            case RichTokenKind::kAttrType:
            case RichTokenKind::kAttrStyle:
            case RichTokenKind::kEntity:
                AddWord(plat::FromUtf8(std::string(token.text)));
                return;
            case RichTokenKind::kBlank:
                // A blank is dropped while the line has no visible character yet, so no row starts
                // with a space after its indent.
                if (!lineNonBlank_.empty())
                    AddWord(L" ");
                return;
            case RichTokenKind::kCenter:
                // <center> adds three spaces as one word; nothing is centered.
                AddWord(L"   ");
                return;
            case RichTokenKind::kNewline:
            // A line feed, </p> or an opening heading ends the line only when it holds text,
            // through SoftBreak; a closing heading also adds an empty row.
            case RichTokenKind::kParagraphEnd:
            case RichTokenKind::kHeading:
                SoftBreak(false);
                return;
            case RichTokenKind::kHeadingEnd:
                SoftBreak(true);
                return;
            case RichTokenKind::kLineBreak:
                // <br> always emits the line, even an empty one, so two breaks in a row give a
                // blank row.
                Emit(line_);
                ResetLine();
                return;
            case RichTokenKind::kParagraph:
                // The attributes of <p> are read and discarded, then the line ends as with <br>.
                ReadTag([](const RichToken&) {});
                Emit(line_);
                ResetLine();
                return;
            case RichTokenKind::kTagStart:
                // A "<" that no ">" closes before the next "<" is text, not the start of a tag
                // that would hide everything after it.
                if (tokens_.FindTagEnd() == RichTextTokenizer::kNoLimit)
                    AddWord(L"<");
                else
                    ReadTag([](const RichToken&) {});
                return;
            case RichTokenKind::kComment:
            // Comments arrive already whole and are dropped; </li> adds nothing because the next
            // item or list end breaks the line.
            case RichTokenKind::kItemEnd:
            case RichTokenKind::kEnd:
                return;
            case RichTokenKind::kOrderedList:
                OpenOrderedList();
                return;
            case RichTokenKind::kUnorderedList:
                OpenUnorderedList();
                return;
            case RichTokenKind::kOrderedListEnd:
            case RichTokenKind::kUnorderedListEnd:
                CloseList();
                return;
            case RichTokenKind::kItem:
                // Outside any list, <li> is ignored, and the tokens of its tag are then handled as
                // ordinary tokens.
                if (!lists_.empty())
                    StartItem();
                return;
        }
    }

    // Reads the rest of the tag just opened, calling `attribute` with each attribute token and
    // the token after it. A tag without an end reads nothing.
    template <typename OnAttribute>
    void ReadTag(OnAttribute attribute) {
        // The end is found once. Reading stops at it, or earlier at a ">" or "/>" token.
        const size_t end = tokens_.FindTagEnd();
        if (end == RichTextTokenizer::kNoLimit)
            return;
        while (tokens_.Position() < end) {
            const RichToken token = tokens_.Next(RichTextTokenizer::kNoLimit);
            if (token.kind == RichTokenKind::kTagEnd)
                return;
            const bool isAttribute = token.kind == RichTokenKind::kAttrStart ||
                                     token.kind == RichTokenKind::kAttrValue ||
                                     token.kind == RichTokenKind::kAttrType ||
                                     token.kind == RichTokenKind::kAttrStyle;
            // A token that is not an attribute name is skipped, and so is an attribute name that
            // reaches the tag's end.
            if (!isAttribute || tokens_.Position() >= end)
                continue;
            // Read without the quoted-word limit, so a quoted value of any length stays one token.
            const RichToken value = tokens_.Next(RichTextTokenizer::kNoLimit);
            if (value.kind == RichTokenKind::kTagEnd)
                return;  // an attribute without a value
            // The name's kind is paired with the value's text; for example start="3" gives
            // kAttrStart with the text "\"3\"", which ReadListNumber unquotes.
            attribute(RichToken{token.kind, value.text});
        }
    }

    void OpenOrderedList() {
        // Numbering starts at 1 unless start= is given. For example, <ol start="4"> numbers its
        // items from 4, and a start that is not a number gives 0.
        ListContext list{true, 1, {}};
        ReadTag([&](const RichToken& attribute) {
            if (attribute.kind == RichTokenKind::kAttrStart)
                list.counter = ReadListNumber(attribute.text);
        });
        lists_.push_back(std::move(list));
    }

    void OpenUnorderedList() {
        ListContext list{false, 1, std::wstring(kBulletDefault)};
        ReadTag([&](const RichToken& attribute) {
            if (attribute.kind == RichTokenKind::kAttrType) {
                list.bullet = BulletForType(RichAttributeText(attribute.text));
            } else if (attribute.kind == RichTokenKind::kAttrStyle) {
                const std::string_view style = RichAttributeText(attribute.text);
                // Only these two exact spellings remove the bullet; any other style keeps it.
                if (style == "list-style: none;" || style == "list-style: none")
                    list.bullet.clear();
            }
        });
        lists_.push_back(std::move(list));
    }

    void CloseList() {
        // The indent is cleared at every closing tag, even a nested one, so text after it has no
        // indent until the next item. Only closing the outermost list flushes the line and adds a
        // blank row.
        indent_.clear();
        if (lists_.empty())
            return;
        lists_.pop_back();
        if (!lists_.empty())
            return;
        Emit(line_);
        Emit(L"");
        ResetLine();
    }

    void StartItem() {
        // Text already on the line is emitted first; items of a top-level list are set apart by a
        // blank row.
        if (!lineNonBlank_.empty()) {
            Emit(line_);
            if (lists_.size() == 1)
                Emit(L"");
        }
        ResetLine();
        ListContext& list = lists_.back();
        // This is a copy, so an item's type= changes only that item's bullet. An item's value=
        // changes the list's counter, so the items after it continue from that number.
        std::wstring bullet = list.bullet;
        ReadTag([&](const RichToken& attribute) {
            if (list.ordered && attribute.kind == RichTokenKind::kAttrValue)
                list.counter = ReadListNumber(attribute.text);
            else if (!list.ordered && attribute.kind == RichTokenKind::kAttrType)
                bullet = BulletForType(RichAttributeText(attribute.text));
        });
        // Two spaces per level of nesting, capped: depth 3 gives 6 spaces, and depth 20 gives 32,
        // the same as depth 16.
        indent_.assign(2 * std::min(lists_.size(), kMaxIndentedLists), L' ');
        // Reset again so the line starts with the indent that was just set.
        ResetLine();
        if (list.ordered) {
            // A counter of 7 writes "7. " and moves to 8. At int32 max the counter stays put, so
            // the increment never overflows.
            Append(std::to_wstring(list.counter) + L". ");
            if (list.counter < std::numeric_limits<int32_t>::max())
                ++list.counter;
        } else {
            Append(bullet);
        }
        // Remembered so that a break right after the marker, as in <li><p>, does not leave the
        // marker alone on a row.
        itemMarker_ = lineNonBlank_;
    }

    void SoftBreak(bool headingEnd) {
        // Nothing is emitted for a line without text, or for one holding only the item marker.
        if (lineNonBlank_.empty() || lineNonBlank_ == itemMarker_)
            return;
        Emit(line_);
        ResetLine();
        if (headingEnd)
            Emit(L"");
    }

    void AddWord(const std::wstring& word) {
        const size_t units = plat::Utf16Length(word);
        // A word fits only if the line stays strictly under lineLength. With a length of 10 and 6
        // units used, a 3-unit word fits (9), but a 4-unit word (10) goes to the next row. A blank
        // that does not fit is dropped and does not start the next row.
        if (lineLength_ > 0 && lineUnits_ + units < size_t(lineLength_)) {
            Append(word);
            return;
        }
        Emit(line_);
        ResetLine();
        if (word != L" ")
            Append(word);
    }

    void Append(const std::wstring& text) {
        line_ += text;
        lineUnits_ += plat::Utf16Length(text);
        // lineNonBlank_ only ever grows here and is cleared in ResetLine, so it always matches
        // line_ minus its blanks.
        for (wchar_t c : text) {
            if (c != L' ')
                lineNonBlank_ += c;
        }
    }

    void ResetLine() {
        line_ = indent_;
        // The indent holds only spaces, so its length in characters is also its length in UTF-16
        // units.
        lineUnits_ = indent_.size();
        lineNonBlank_.clear();
    }

    void Emit(const std::wstring& row) {
        // Once the index reaches int32 max, later rows are dropped, so nextRow_ never overflows.
        if (nextRow_ == std::numeric_limits<int32_t>::max())
            return;
        rows_.InsertRow(nextRow_++, row);
        if (log_)
            log_(row);
    }

    IRichTextRowSink& rows_;
    RichTextTokenizer tokens_;
    const int32_t lineLength_;
    const RichTextRowLog& log_;

    std::wstring line_;
    size_t lineUnits_ = 0;
    std::wstring lineNonBlank_;  // line_ without its blanks
    std::wstring indent_;
    std::wstring itemMarker_;
    // Rows go to the sink at 0, 1, 2, and so on, in the order they are emitted.
    int32_t nextRow_ = 0;
    std::vector<ListContext> lists_;
};

}  // namespace

void LayoutRichText(IRichTextRowSink& rows, std::string_view text, int32_t lineLength,
                    const RichTextRowLog& log) {
    // Each call uses a new layout, so row indices start at 0 every time.
    RichTextLayout(rows, text, lineLength, log).Run();
}
