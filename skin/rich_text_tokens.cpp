/*
 * Splits rich text into tokens by matching the fixed strings of kFixedTokens at the current
 * position. Next returns the longest fixed token there, a quoted word, a whole comment, or a word
 * reaching up to the next position where a fixed token matches. FindTagEnd only looks ahead; the
 * layout calls it when a tag opens, then reads tokens up to the returned position.
 * noCommentEndFrom_ remembers where a search for the comment end failed, so later unclosed
 * comments do not search the rest of the text again.
 */
#include "skin/rich_text_tokens.h"

#include <algorithm>
#include <array>

#include "platform/text/text.h"

namespace {

struct FixedToken {
    std::string_view match;
    RichTokenKind kind;
    // Set only for the entities, whose word is the decoded character instead of the matched bytes.
    std::string_view text;  // what the token stands for as a word; empty = its own bytes
};

// Longest first, so that the first hit is the longest match.
constexpr std::array kFixedTokens = {
    FixedToken{"<center>", RichTokenKind::kCenter, {}},
    FixedToken{"&quot;", RichTokenKind::kEntity, "\""},
    FixedToken{"start=", RichTokenKind::kAttrStart, {}},
    FixedToken{"value=", RichTokenKind::kAttrValue, {}},
    FixedToken{"style=", RichTokenKind::kAttrStyle, {}},
    FixedToken{"</ol>", RichTokenKind::kOrderedListEnd, {}},
    FixedToken{"</ul>", RichTokenKind::kUnorderedListEnd, {}},
    FixedToken{"</li>", RichTokenKind::kItemEnd, {}},
    FixedToken{"<br/>", RichTokenKind::kLineBreak, {}},
    FixedToken{"</h1>", RichTokenKind::kHeadingEnd, {}},
    FixedToken{"</h2>", RichTokenKind::kHeadingEnd, {}},
    FixedToken{"</h3>", RichTokenKind::kHeadingEnd, {}},
    FixedToken{"</h4>", RichTokenKind::kHeadingEnd, {}},
    FixedToken{"</h5>", RichTokenKind::kHeadingEnd, {}},
    FixedToken{"</h6>", RichTokenKind::kHeadingEnd, {}},
    FixedToken{"type=", RichTokenKind::kAttrType, {}},
    FixedToken{"</p>", RichTokenKind::kParagraphEnd, {}},
    FixedToken{"&lt;", RichTokenKind::kEntity, "<"},
    FixedToken{"&gt;", RichTokenKind::kEntity, ">"},
    FixedToken{"<!--", RichTokenKind::kComment, {}},
    FixedToken{"<br>", RichTokenKind::kLineBreak, {}},
    FixedToken{"<BR>", RichTokenKind::kLineBreak, {}},
    FixedToken{"<h1>", RichTokenKind::kHeading, {}},
    FixedToken{"<h2>", RichTokenKind::kHeading, {}},
    FixedToken{"<h3>", RichTokenKind::kHeading, {}},
    FixedToken{"<h4>", RichTokenKind::kHeading, {}},
    FixedToken{"<h5>", RichTokenKind::kHeading, {}},
    FixedToken{"<h6>", RichTokenKind::kHeading, {}},
    FixedToken{"<ol", RichTokenKind::kOrderedList, {}},
    FixedToken{"<ul", RichTokenKind::kUnorderedList, {}},
    FixedToken{"<li", RichTokenKind::kItem, {}},
    FixedToken{"-->", RichTokenKind::kWord, {}},  // outside a comment it is a word
    FixedToken{"<p", RichTokenKind::kParagraph, {}},
    FixedToken{"/>", RichTokenKind::kTagEnd, {}},
    FixedToken{"\"", RichTokenKind::kWord, {}},  // quote, handled apart
    FixedToken{" ", RichTokenKind::kBlank, {}},
    FixedToken{"<", RichTokenKind::kTagStart, {}},
    FixedToken{">", RichTokenKind::kTagEnd, {}},
    FixedToken{"\n", RichTokenKind::kNewline, {}},
};

constexpr std::string_view kCommentEnd = "-->";

// Bytes at which some token may start; every other byte only continues a word.
constexpr bool MayStartToken(char c) {
    // These are exactly the first bytes of the entries of kFixedTokens. A new token with another
    // first byte needs its byte here, or MatchAt never tries it.
    switch (c) {
        case '<':
        case '>':
        case '/':
        case '"':
        case ' ':
        case '\n':
        case '&':
        case '-':
        case 's':
        case 'v':
        case 't':
            return true;
        default:
            return false;
    }
}

const FixedToken* MatchAt(std::string_view rest) {
    // The first byte rejects most positions cheaply. The scan order then makes the first hit the
    // longest one, so "<ol start=1>" yields "<ol" rather than "<".
    if (rest.empty() || !MayStartToken(rest.front()))
        return nullptr;
    for (const FixedToken& token : kFixedTokens) {
        if (rest.starts_with(token.match))
            return &token;
    }
    return nullptr;
}

}  // namespace

RichToken RichTextTokenizer::Next(size_t quotedLimit) {
    if (AtEnd())
        return {};
    const size_t start = pos_;
    const FixedToken* token = MatchAt(text_.substr(start));
    if (!token) {
        // A word takes at least one byte, so every call moves forward. The word ends where any
        // fixed token matches, even inside a word: "mystyle=x" yields the word "my" and then the
        // token for "style=".
        size_t end = start + 1;
        while (end < text_.size() && !MatchAt(text_.substr(end)))
            ++end;
        pos_ = end;
        return {RichTokenKind::kWord, text_.substr(start, end - start)};
    }
    pos_ = start + token->match.size();
    if (token->match == "\"") {
        // The quoted word ends at the next quote, and the search stops early at "<", ">" or a line
        // feed. Its length includes both quotes, so "\"ab\"" counts 4 units.
        const size_t close = text_.find_first_of("\"<>\n", start + 1);
        if (close != std::string_view::npos && text_[close] == '"') {
            const std::string_view quoted = text_.substr(start, close + 1 - start);
            if (quotedLimit == kNoLimit ||
                plat::Utf16Length(plat::FromUtf8(std::string(quoted))) <= quotedLimit) {
                pos_ = close + 1;
                return {RichTokenKind::kWord, quoted};
            }
        }
        // Otherwise only the quote is returned as a word; pos_ already stands just after it.
        return {RichTokenKind::kWord, token->match};
    }
    if (token->kind == RichTokenKind::kComment) {
        const size_t close =
            pos_ < noCommentEndFrom_ ? text_.find(kCommentEnd, pos_) : std::string_view::npos;
        if (close == std::string_view::npos) {
            // The smallest failing position is kept, since it covers every later start.
            noCommentEndFrom_ = std::min(noCommentEndFrom_, pos_);
            return {RichTokenKind::kWord, token->match};
        }
        pos_ = close + kCommentEnd.size();
        // The comment token spans from "<!--" through "-->", so its inner text is never tokenized.
        return {RichTokenKind::kComment, text_.substr(start, pos_ - start)};
    }
    // "&lt;" yields the text "<"; any other token yields its own match.
    return {token->kind, token->text.empty() ? token->match : token->text};
}

size_t RichTextTokenizer::FindTagEnd() const {
    // For "ol start=2>..." this returns the position just after the ">". For "b <i>" it returns
    // kNoLimit, because a "<" comes first.
    const size_t at = text_.find_first_of("<>", pos_);
    if (at == std::string_view::npos || text_[at] == '<')
        return kNoLimit;
    return at + 1;
}

std::string_view RichAttributeText(std::string_view token) {
    // Both ends must be quotes and at least two bytes long: "\"x\"" gives x, while a lone "\""
    // stays as it is.
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
        return token.substr(1, token.size() - 2);
    return token;
}
