#include "plain_controls/dialogs/message_box_text.h"

#include <algorithm>

namespace plat {

namespace {

constexpr wchar_t kEllipsis = L'\u2026';

class CLineBuilder {
public:
    CLineBuilder(gfx::CFont& font, int32_t maxWidth, size_t maxLines)
        : font_(font), maxWidth_(maxWidth), maxLines_(std::max<size_t>(maxLines, 1)) {}

    int32_t Advance(wchar_t c) { return font_.GlyphFor(char32_t(c)).advance; }

    // False once the lines are full and more text came: the text is cut.
    bool Add(wchar_t c) {
        // Spaces where the text was wrapped would only indent the next line.
        if (c == L' ' && line_.empty() && wrapped_)
            return true;
        const int32_t advance = Advance(c);
        while (lineWidth_ + advance > maxWidth_ && !line_.empty()) {
            if (c == L' ') {
                wrapped_ = true;
                return Break(line_.size(), true);  // the space that overflows ends the line
            }
            // Break after the line's last space, so that the word moves down whole; a word
            // longer than a line is broken before the character that does not fit.
            const size_t at = lastSpace_ != std::wstring::npos ? lastSpace_ + 1 : line_.size();
            if (!Break(at, false))
                return false;
            wrapped_ = true;
        }
        line_ += c;
        lineWidth_ += advance;
        if (c == L' ')
            lastSpace_ = line_.size() - 1;
        return true;
    }

    // A line end of the text.
    bool EndLine() {
        wrapped_ = false;
        return Break(line_.size(), false);
    }

    WrappedText Finish(bool cut) {
        if (!cut)
            result_.lines.push_back(line_);
        if (result_.lines.empty())
            result_.lines.emplace_back();
        result_.cut = cut;
        if (cut)
            EndWithEllipsis(result_.lines.back());
        for (const std::wstring& line : result_.lines)
            result_.width = std::max(result_.width, Width(line));
        return std::move(result_);
    }

private:
    int32_t Width(std::wstring_view text) {
        int32_t width = 0;
        for (wchar_t c : text)
            width += Advance(c);
        return width;
    }

    // Ends the line before `at`; what follows it starts the next line (`dropOne` drops the
    // character at `at`, a space).
    bool Break(size_t at, bool dropOne) {
        if (result_.lines.size() >= maxLines_)
            return false;
        std::wstring rest = line_.substr(std::min(at + (dropOne ? 1 : 0), line_.size()));
        line_.resize(at);
        while (!line_.empty() && line_.back() == L' ')
            line_.pop_back();
        result_.lines.push_back(std::move(line_));
        line_ = std::move(rest);
        lineWidth_ = Width(line_);
        lastSpace_ = line_.rfind(L' ');
        return true;
    }

    void EndWithEllipsis(std::wstring& line) {
        const int32_t ellipsis = Advance(kEllipsis);
        while (!line.empty() && Width(line) + ellipsis > maxWidth_)
            line.pop_back();
        line += kEllipsis;
    }

    gfx::CFont& font_;
    const int32_t maxWidth_;
    const size_t maxLines_;
    WrappedText result_;
    std::wstring line_;
    int32_t lineWidth_ = 0;
    size_t lastSpace_ = std::wstring::npos;
    bool wrapped_ = false;  // the current line began where the text was wrapped
};

}  // namespace

char32_t ShownCharacter(char32_t character) {
    if (character == U'\t')
        return U' ';
    if (character < 0x20)
        return U'\u2400' + character;
    if (character == 0x7F)
        return U'\u2421';
    if (character >= 0x80 && character <= 0x9F)
        return U'\uFFFD';
    return character;
}

WrappedText WrapMessageText(gfx::CFont& font, std::wstring_view text, int32_t maxWidth,
                            size_t maxLines) {
    // Line ends at the very end would only add blank lines (or cut a text that fits).
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.remove_suffix(1);
    CLineBuilder builder(font, maxWidth, maxLines);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        bool kept = true;
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;  // CR LF is one line end
            kept = builder.EndLine();
        } else {
            kept = builder.Add(wchar_t(ShownCharacter(char32_t(c))));
        }
        if (!kept)
            return builder.Finish(true);
    }
    return builder.Finish(false);
}

}  // namespace plat
