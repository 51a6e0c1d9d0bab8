#pragma once
// The text of a plain message box laid out in lines no wider than the box: broken at spaces,
// long words broken between characters, the text's own line ends kept, control characters
// shown as visible marks. The number of lines is bounded; a text that needs more is cut and its
// last line ends with an ellipsis, so a huge text costs no more than what can be shown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/font.h"

namespace plat {

struct WrappedText {
    std::vector<std::wstring> lines;  // at least one
    int32_t width = 0;                // the widest line, in pixels
    bool cut = false;                 // more text than lines
};

// What a character of the text shows as: a tab a space, other control characters their visible
// symbol (C0 and DEL) or the replacement mark (C1). Line ends are handled by the wrapping.
char32_t ShownCharacter(char32_t character);

// Lines of at most `maxWidth` pixels (a single character wider than that gets a line of its
// own) and at most `maxLines` lines (at least one). Line ends at the end of the text are dropped.
WrappedText WrapMessageText(gfx::CFont& font, std::wstring_view text, int32_t maxWidth,
                            size_t maxLines);

}  // namespace plat
