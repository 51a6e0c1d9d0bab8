/*
 * Lays out the whole folder chooser from the font's line height, the width each button label needs
 * and the label width. The window is clamped between its minimum and normal size and centred on
 * the work area. The rows are placed top down, the footer and status line bottom up, and the list
 * fills the height left between them.
 */
#include "plain_controls/dialogs/folder_chooser_layout.h"

#include <algorithm>

namespace plat {

FolderChooserLayout LayOutFolderChooser(int32_t lineHeight,
                                        const std::array<int32_t, 4>& buttonWidths,
                                        int32_t pathLabelWidth, const RegionRect& workArea) {
    using L = FolderChooserLayout;
    FolderChooserLayout layout;
    // Clamping may make the window wider than a small work area. A 300-pixel-wide area still gets
    // 360 pixels, and left becomes area.left - 30.
    const int32_t width = std::clamp(workArea.Width(), L::kMinWidth, L::kWidth);
    const int32_t height = std::clamp(workArea.Height(), L::kMinHeight, L::kHeight);
    const int32_t left = workArea.left + (workArea.Width() - width) / 2;
    // Example: on a 1920x1080 work area at the origin, the window is 520x460 at (700, 310).
    const int32_t top = workArea.top + (workArea.Height() - height) / 2;
    layout.bounds = {left, top, left + width, top + height};

    const int32_t p = L::kPadding;
    // With line = 16: the prompt spans y 37 to 53, the field 60 to 84, the footer starts at 408,
    // the status spans 386 to 404, and the list spans 92 to 382.
    const int32_t line = std::max(lineHeight, 1);
    layout.caption = {0, 0, width, L::kCaptionHeight};
    layout.prompt = {p, L::kCaptionHeight + p / 2, width - p, L::kCaptionHeight + p / 2 + line};
    const int32_t fieldTop = layout.prompt.bottom + p / 2;
    const int32_t fieldHeight = line + 8;
    // The label column is capped at a third of the width. The 6-pixel gap before the field appears
    // only when there is a label.
    const int32_t labelRight = p + std::clamp(pathLabelWidth, 0, width / 3);
    layout.pathLabel = {p, fieldTop, labelRight, fieldTop + fieldHeight};
    layout.path = {labelRight + (pathLabelWidth > 0 ? 6 : 0), fieldTop, width - p,
                   fieldTop + fieldHeight};
    layout.footer = {0, height - L::kButtonHeight - 2 * 12, width, height};
    layout.status = {p, layout.footer.top - line - 6, width - p, layout.footer.top - 4};
    layout.list = {p, layout.path.bottom + 8, width - p, layout.status.top - 4};

    const int32_t buttonTop = layout.footer.top + 12;
    auto button = [&](int32_t x, int32_t index) {
        // Every button is at least 72 pixels wide, whatever its label measures.
        const int32_t w = std::max(buttonWidths[size_t(index)], 72);
        return RegionRect{x, buttonTop, x + w, buttonTop + L::kButtonHeight};
    };
    layout.buttons[0] = button(p, 0);
    layout.buttons[1] = button(layout.buttons[0].right + L::kButtonGap, 1);
    const int32_t cancelWidth = std::max(buttonWidths[3], 72);
    // Cancel is placed first against the right padding, so OK can be placed to its left.
    layout.buttons[3] = button(width - p - cancelWidth, 3);
    const int32_t okWidth = std::max(buttonWidths[2], 72);
    layout.buttons[2] = button(layout.buttons[3].left - L::kButtonGap - okWidth, 2);
    return layout;
}

}  // namespace plat
