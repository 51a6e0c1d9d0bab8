#pragma once
// Where everything of the folder chooser goes: a caption band with the title, the caller's
// prompt, the path field, the list of subfolders, a status line, and a band of buttons (Up and
// New folder on the left, OK and Cancel on the right). The window keeps one size, shrunk to fit
// the work area, and is centred on it.
#include <array>
#include <cstdint>

#include "gfx/region.h"

namespace plat {

struct FolderChooserLayout {
    static constexpr int32_t kWidth = 520;
    static constexpr int32_t kHeight = 460;
    static constexpr int32_t kMinWidth = 360;
    static constexpr int32_t kMinHeight = 300;
    static constexpr int32_t kPadding = 14;
    static constexpr int32_t kCaptionHeight = 30;
    static constexpr int32_t kButtonHeight = 28;
    static constexpr int32_t kButtonGap = 8;

    RegionRect bounds;  // on the screen
    // The rest in window coordinates.
    RegionRect caption;
    RegionRect prompt;
    RegionRect pathLabel;
    RegionRect path;
    RegionRect list;
    RegionRect status;
    RegionRect footer;
    // Up, New folder, OK, Cancel.
    std::array<RegionRect, 4> buttons;
};

// `lineHeight` is the font's; `buttonWidths` the width each button's label asks for.
FolderChooserLayout LayOutFolderChooser(int32_t lineHeight,
                                        const std::array<int32_t, 4>& buttonWidths,
                                        int32_t pathLabelWidth, const RegionRect& workArea);

}  // namespace plat
