/*
 * Implements the edit field's text model as a wide string plus caret and anchor indices. Every
 * edit goes through either Insert or RemoveRange, and both collapse the selection onto the edit
 * point. Insert filters its input and trims it to the unit limit, counting the text that stays
 * outside the selection. Movement works out a target index and hands it to PlaceCaret, which
 * clamps it to the text length and moves the anchor only when not extending.
 */
#include "plain_controls/edit_text_model.h"

#include <algorithm>

namespace plat {

namespace {

// Counts values above 0xFFFF as two units and everything else as one.
size_t Utf16Units(char32_t c) {
    return c > 0xFFFF ? 2 : 1;
}

// Word moves treat these as separators: space, U+00A0 (no-break space) and U+3000 (ideographic
// space).
bool IsBlank(wchar_t c) {
    return c == L' ' || c == 0xA0 || c == 0x3000;
}

}  // namespace

bool IsTypeableCharacter(char32_t c) {
    // Refuses C0 codes below 0x20 and DEL through the C1 block (0x7F–0x9F). For example, a tab
    // (0x09) is refused and U+00A0 is accepted.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c <= 0x10FFFF;
}

size_t CEditTextModel::UnitsOf(std::wstring_view text) const {
    size_t units = 0;
    for (wchar_t c : text)
        units += Utf16Units(char32_t(c));
    return units;
}

std::wstring CEditTextModel::SelectedText() const {
    return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

bool CEditTextModel::SetText(std::wstring text) {
    const bool changed = text != text_;
    text_ = std::move(text);
    caret_ = anchor_ = 0;
    return changed;
}

void CEditTextModel::SetLimit(size_t units) {
    limit_ = units == 0 ? kMaxLimit : std::min(units, kMaxLimit);
}

bool CEditTextModel::Insert(std::wstring_view text) {
    const size_t start = SelectionStart();
    const size_t end = SelectionEnd();
    // The selection is about to be replaced, so only the units outside it count against the limit.
    // Example: limit 10 and text "abcdef" with "cd" selected gives kept 4 and room 6.
    const size_t kept =
        UnitsOf(text_) - UnitsOf(std::wstring_view(text_).substr(start, end - start));
    size_t room = limit_ > kept ? limit_ - kept : 0;
    std::wstring added;
    for (wchar_t c : text) {
        // A line break ends the input and everything after it is dropped. Refused characters are
        // only skipped.
        if (c == L'\r' || c == L'\n')
            break;
        if (!IsTypeableCharacter(char32_t(c)))
            continue;
        const size_t units = Utf16Units(char32_t(c));
        // The first character that does not fit stops the loop; later, smaller ones are not tried.
        if (units > room)
            break;
        room -= units;
        added.push_back(c);
    }
    // A selection is replaced only when something takes its place or it is removed on purpose;
    // input that adds nothing (all refused, or no room) leaves the text as it was.
    if (added.empty())
        return false;
    text_.replace(start, end - start, added);
    // The caret lands after the inserted text with nothing selected. For example, start 2 with 3
    // characters added puts the caret at 5.
    caret_ = anchor_ = start + added.size();
    return true;
}

bool CEditTextModel::Type(char32_t character) {
    if (!IsTypeableCharacter(character))
        return false;
    const wchar_t c = wchar_t(character);
    return Insert(std::wstring_view(&c, 1));
}

bool CEditTextModel::RemoveRange(size_t start, size_t end) {
    // An empty range changes nothing and returns false, so callers report no change.
    if (start >= end)
        return false;
    text_.erase(start, end - start);
    caret_ = anchor_ = start;
    return true;
}

bool CEditTextModel::DeleteBackward() {
    if (HasSelection())
        return RemoveRange(SelectionStart(), SelectionEnd());
    // The short-circuit keeps caret_ - 1 from wrapping when the caret is at 0.
    return caret_ > 0 && RemoveRange(caret_ - 1, caret_);
}

bool CEditTextModel::DeleteForward() {
    if (HasSelection())
        return RemoveRange(SelectionStart(), SelectionEnd());
    return caret_ < text_.size() && RemoveRange(caret_, caret_ + 1);
}

std::wstring CEditTextModel::CutSelection() {
    std::wstring taken = SelectedText();
    // With no selection the bounds are equal, so nothing is removed and the empty string is
    // returned.
    RemoveRange(SelectionStart(), SelectionEnd());
    return taken;
}

void CEditTextModel::MoveCaret(Move move, bool extend) {
    size_t target = caret_;
    switch (move) {
        case Move::kLeft:
            // Without Shift, Left on a selection collapses it to its start instead of stepping
            // once.
            if (HasSelection() && !extend)
                target = SelectionStart();
            else if (target > 0)
                --target;
            break;
        case Move::kRight:
            if (HasSelection() && !extend)
                target = SelectionEnd();
            else if (target < text_.size())
                ++target;
            break;
        case Move::kWordLeft:
            // First skips the blanks before the caret, then the word. In "ab cd" with the caret at
            // 3, the target goes to 2 and then to 0.
            while (target > 0 && IsBlank(text_[target - 1]))
                --target;
            while (target > 0 && !IsBlank(text_[target - 1]))
                --target;
            break;
        case Move::kWordRight:
            // Passes the rest of the current word, then the blanks after it. From 0 in "ab cd"
            // this lands on 3.
            while (target < text_.size() && !IsBlank(text_[target]))
                ++target;
            while (target < text_.size() && IsBlank(text_[target]))
                ++target;
            break;
        case Move::kHome:
            target = 0;
            break;
        case Move::kEnd:
            target = text_.size();
            break;
    }
    PlaceCaret(target, extend);
}

void CEditTextModel::PlaceCaret(size_t position, bool extend) {
    caret_ = std::min(position, text_.size());
    if (!extend)
        anchor_ = caret_;
}

void CEditTextModel::Select(size_t anchor, size_t caret) {
    anchor_ = std::min(anchor, text_.size());
    caret_ = std::min(caret, text_.size());
}

}  // namespace plat
