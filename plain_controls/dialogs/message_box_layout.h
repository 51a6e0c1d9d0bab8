#pragma once
// Where everything of a plain message box goes: a caption band with the title, the icon and the
// wrapped text below it, and a band of buttons at the bottom. The box grows with its text up to
// a readable width and never beyond the work area; text that does not fit is cut (see
// message_box_text.h).
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/region.h"
#include "plain_controls/dialogs/message_box_text.h"

namespace plat {

struct MessageBoxLayout {
    static constexpr int32_t kPadding = 16;
    static constexpr int32_t kIconSize = 32;
    static constexpr int32_t kIconGap = 12;  // between the icon and the text
    static constexpr int32_t kMaxTextWidth = 440;
    static constexpr int32_t kMinWidth = 240;
    static constexpr int32_t kButtonHeight = 28;
    static constexpr int32_t kButtonMinWidth = 84;
    static constexpr int32_t kButtonGap = 8;
    static constexpr int32_t kFooterPadding = 12;

    RegionRect bounds;  // on the screen
    // The rest in window coordinates.
    RegionRect caption;
    RegionRect closeBox;  // the close mark at the caption's right end
    RegionRect icon;      // empty without an icon
    RegionRect text;
    RegionRect footer;
    std::vector<RegionRect> buttons;  // in the order of the labels given
    WrappedText lines;
    int32_t lineHeight = 1;
};

// Lays out a box with the font's lines, an icon or none, and one button per label, centred on
// `workArea`.
MessageBoxLayout LayOutMessageBox(gfx::CFont& font, const std::wstring& caption,
                                  const std::wstring& text, bool hasIcon,
                                  const std::vector<std::wstring>& buttonLabels,
                                  const RegionRect& workArea);

}  // namespace plat
