#pragma once
// The text of a single-line edit field with its caret and selection, apart from any window or
// drawing: what typing, deleting, moving and pasting do to it. Positions count characters (code
// points) from 0 to the text's length; the length limit counts UTF-16 units, as the field's
// users (the text is passed on as UTF-16) measure it.
#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

class CEditTextModel {
public:
    static constexpr size_t kDefaultLimit = 32767;
    // The limit that "no limit" (0) asks for.
    static constexpr size_t kMaxLimit = 0x7FFFFFFE;

    // Word moves (Ctrl+arrows) go to the start of the word before the caret and to the start of
    // the next word; words are separated by blanks.
    enum class Move { kLeft, kRight, kWordLeft, kWordRight, kHome, kEnd };

    const std::wstring& Text() const { return text_; }
    size_t Caret() const { return caret_; }
    // The other end of the selection; equal to the caret when nothing is selected.
    size_t Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::wstring SelectedText() const;

    // Text put by the program: kept as given (the limit governs what the user adds), caret at
    // the start, nothing selected. True when the text differs from before.
    bool SetText(std::wstring text);

    // At most this many UTF-16 units can be typed or pasted; 0 means kMaxLimit. Text already
    // there stays even when longer.
    void SetLimit(size_t units);
    size_t Limit() const { return limit_; }

    // Replaces the selection with as much of `text` as fits the limit: the text ends at its first
    // line break, control characters and code points that are no characters are left out. True
    // when the text changed.
    bool Insert(std::wstring_view text);
    // One typed character: control characters and non-characters are refused (false).
    bool Type(char32_t character);
    // Backspace and Delete: the selection, else the character before / after the caret. True
    // when the text changed.
    bool DeleteBackward();
    bool DeleteForward();
    // Removes the selection and gives it back (empty when nothing was selected).
    std::wstring CutSelection();

    // Arrow keys, Home and End; `extend` (Shift held) moves the caret and keeps the anchor.
    // Without it, Left and Right on a selection go to its start and end.
    void MoveCaret(Move move, bool extend);
    // Puts the caret at `position` (held within the text), keeping the anchor when extending.
    void PlaceCaret(size_t position, bool extend);
    // Selects from anchor to caret, both held within the text.
    void Select(size_t anchor, size_t caret);
    void SelectAll() { Select(0, text_.size()); }

private:
    size_t UnitsOf(std::wstring_view text) const;
    bool RemoveRange(size_t start, size_t end);

    std::wstring text_;
    size_t caret_ = 0;
    size_t anchor_ = 0;
    size_t limit_ = kDefaultLimit;
};

// Whether a code point may be typed into text: no control character (C0, DEL, C1), no surrogate,
// nothing beyond U+10FFFF.
bool IsTypeableCharacter(char32_t character);

}  // namespace plat
