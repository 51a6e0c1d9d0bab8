#pragma once
// The tokens of the small HTML subset that long texts (terms, message boxes) may carry. The
// tokenizer matches fixed byte strings, case-sensitive, longest match first; every maximal run of
// bytes where no token starts is a word.
#include <cstddef>
#include <string_view>

enum class RichTokenKind {
    kWord,  // a plain word, a quoted word, or any token shown as its own text
    kBlank,
    kTagStart,  // "<" opening a tag that is not recognized
    kTagEnd,    // ">" or "/>"
    kOrderedList,
    kOrderedListEnd,
    kCenter,
    kParagraph,
    kParagraphEnd,
    kUnorderedList,
    kUnorderedListEnd,
    kItem,
    kItemEnd,
    kAttrStart,
    kAttrValue,
    kAttrType,
    kAttrStyle,
    kEntity,   // text holds the decoded character
    kComment,  // a whole comment, dropped by the layout
    kLineBreak,
    kNewline,
    kHeading,
    kHeadingEnd,
    kEnd,
};

struct RichToken {
    RichTokenKind kind = RichTokenKind::kEnd;
    // The text the token stands for when it is laid out as a word.
    std::string_view text;
};

class RichTextTokenizer {
public:
    static constexpr size_t kNoLimit = static_cast<size_t>(-1);

    explicit RichTextTokenizer(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    size_t Position() const { return pos_; }

    // The next token. A quote opens a quoted word only when its closing quote comes before any
    // line feed, "<" or ">" and the word is at most quotedLimit UTF-16 units long; otherwise the
    // quote is a word of its own, so that a stray quote never pulls the rest of the text into one
    // row. A comment without its end is the word "<!--" and the text after it stays.
    RichToken Next(size_t quotedLimit);

    // Where the tag being read ends: the position just after the first ">" that comes before the
    // next "<", or kNoLimit when the tag has no end there (the text then goes on as text).
    size_t FindTagEnd() const;

private:
    std::string_view text_;
    size_t pos_ = 0;
    // Once a search for "-->" has failed from some position, every later one fails too.
    size_t noCommentEndFrom_ = kNoLimit;
};

// The text of an attribute value: a quoted word without its quotes, any other token as it is.
std::string_view RichAttributeText(std::string_view token);
