/*
 * Computes the message box geometry from the font, texts and work area. The text is wrapped first,
 * to a width and a line count that still fit the work area. The box width is then the widest of
 * the text, the button row, the capped caption and a minimum. The height is the fixed chrome plus
 * the text or icon. All parts below the bounds are placed in window coordinates, with the button
 * row aligned to the right edge.
 */
#include "plain_controls/dialogs/message_box_layout.h"

#include <algorithm>

#include "gfx/text.h"

namespace plat {

namespace {

using L = MessageBoxLayout;

int32_t CaptionHeight(const gfx::CFont& font) {
    // With a 16-pixel font the caption band is 30 pixels high. The close box is a square of the
    // same size.
    return font.Height() + 14;
}

int32_t FooterHeight() {
    return L::kButtonHeight + 2 * L::kFooterPadding;
}

}  // namespace

MessageBoxLayout LayOutMessageBox(gfx::CFont& font, const std::wstring& caption,
                                  const std::wstring& text, bool hasIcon,
                                  const std::vector<std::wstring>& buttonLabels,
                                  const RegionRect& workArea) {
    MessageBoxLayout layout;
    // At least 1, because it divides the free height when maxLines is counted.
    layout.lineHeight = std::max(font.Height(), 1);
    const int32_t captionHeight = CaptionHeight(font);
    const int32_t textLeft = L::kPadding + (hasIcon ? L::kIconSize + L::kIconGap : 0);
    const int32_t areaWidth = std::max(workArea.Width(), 1);
    const int32_t areaHeight = std::max(workArea.Height(), 1);

    // The widest text that still leaves the box inside the work area.
    const int32_t textMax =
        std::max(1, std::min(L::kMaxTextWidth, areaWidth - textLeft - L::kPadding));
    // For a 16-pixel font the chrome is 30 + 32 + 52 = 114. On a 1080-high area that leaves (1080
    // - 114) / 16 = 60 lines, so the text alone never pushes the box past the area.
    const int32_t chrome = captionHeight + 2 * L::kPadding + FooterHeight();
    const size_t maxLines = size_t(std::max(1, (areaHeight - chrome) / layout.lineHeight));
    layout.lines = WrapMessageText(font, text, textMax, maxLines);

    std::vector<int32_t> buttonWidths;
    int32_t buttonsWidth = 0;
    for (const std::wstring& label : buttonLabels) {
        const int32_t width =
            std::max(L::kButtonMinWidth, gfx::MeasureText(font, label, true).width + 24);
        buttonWidths.push_back(width);
        // The gap is added before every button after the first. Two 84-wide buttons sum to 176.
        buttonsWidth += width + (buttonWidths.size() > 1 ? L::kButtonGap : 0);
    }
    // The title, then the close mark (a square as high as the caption).
    const int32_t captionWidth =
        gfx::MeasureText(font, caption, true).width + 2 * L::kPadding + captionHeight;
    const int32_t widest = textLeft + textMax + L::kPadding;
    int32_t width =
        std::max({textLeft + layout.lines.width + L::kPadding, buttonsWidth + 2 * L::kPadding,
                  std::min(captionWidth, widest), L::kMinWidth});
    width = std::min(width, areaWidth);

    const int32_t textHeight = int32_t(layout.lines.lines.size()) * layout.lineHeight;
    const int32_t bodyHeight = std::max(textHeight, hasIcon ? L::kIconSize : 0);
    // When the height is cut to the work area, footer and text below keep the band from
    // overlapping the caption.
    const int32_t height = std::min(chrome + bodyHeight, areaHeight);

    layout.bounds.left = workArea.left + (areaWidth - width) / 2;
    layout.bounds.top = workArea.top + (areaHeight - height) / 2;
    layout.bounds.right = layout.bounds.left + width;
    layout.bounds.bottom = layout.bounds.top + height;

    layout.caption = {0, 0, width, captionHeight};
    layout.closeBox = {std::max(width - captionHeight, 0), 0, width, captionHeight};
    const int32_t bodyTop = captionHeight + L::kPadding;
    if (hasIcon)
        layout.icon = {L::kPadding, bodyTop, L::kPadding + L::kIconSize, bodyTop + L::kIconSize};
    // A short text sits level with the middle of the icon.
    const int32_t textTop = bodyTop + (bodyHeight - textHeight) / 2;
    layout.text = {textLeft, textTop, std::min(textLeft + layout.lines.width, width),
                   std::min(textTop + textHeight, height - FooterHeight())};
    // The max keeps the footer from rising above the caption when the height was capped.
    layout.footer = {0, std::max(height - FooterHeight(), captionHeight), width, height};

    // Buttons from the right edge, in the order given.
    int32_t x = width - L::kPadding - buttonsWidth;
    const int32_t buttonTop = layout.footer.top + L::kFooterPadding;
    for (int32_t buttonWidth : buttonWidths) {
        layout.buttons.push_back({x, buttonTop, x + buttonWidth, buttonTop + L::kButtonHeight});
        x += buttonWidth + L::kButtonGap;
    }
    return layout;
}

}  // namespace plat
