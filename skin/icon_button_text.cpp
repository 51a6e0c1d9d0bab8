// A button with an icon (one frame per state from "textureIcon") and a label, laid out side by
// side or each along the whole width.
#include <algorithm>

#include "gfx/text.h"
#include "skin/button_common.h"

namespace {

// Keeps the layout arithmetic far from overflow whatever the theme says.
constexpr int32_t kMaxIconBorder = 4096;

// Adds a per-state icon and places it against the label by iconAlign and textAlign; loading of the
// label's text and fonts comes from CSkinButtonTextCommon.
class CSkinIconButtonText final : public CSkinButtonTextCommon {
public:
    using CSkinButtonTextCommon::CSkinButtonTextCommon;

    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override {
        // A failed common load fails the whole control before any icon is read.
        if (!CSkinButtonTextCommon::Load(element, profiles))
            return false;
        const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
        icons_ = LoadSourceFrames(context_, source, "textureIcon");
        // A missing or negative border becomes 0, and a border of 5000 becomes 4096.
        iconBorder_ = std::clamp(ThemeInteger(source, "iconBorder").value_or(0), 0, kMaxIconBorder);
        const char* textAlign = ThemeAttribute(source, "textAlign");
        const char* iconAlign = ThemeAttribute(source, "iconAlign");
        textAlign_ = ParseSideAlign(textAlign ? textAlign : "");
        iconAlign_ = ParseSideAlign(iconAlign ? iconAlign : "");
        return true;
    }

    void DrawLabel(ButtonState state, gfx::CPainter& painter, const RegionRect& rect) override {
        const ButtonLabelFont label = SelectStateFont(state);
        const int32_t textWidth =
            label.font && !text_.empty() ? gfx::MeasureText(*label.font, text_, true).width : 0;
        // Icons are indexed by the state's number; a state past the list's end draws no icon, and
        // its width counts as 0.
        const CBitmap* icon = size_t(state) < icons_.size() ? icons_[size_t(state)].get() : nullptr;
        const int32_t iconWidth = icon ? icon->Width() : 0;
        const int32_t width = rect.Width();

        int32_t iconX = 0;
        int32_t textLeft = 0;
        int32_t textRight = width;
        // With the icon at the left or right, the label keeps the whole width from 0 to width, so
        // it may run under the icon.
        if (iconAlign_ != ThemeSideAlign::kCenter) {
            iconX =
                iconAlign_ == ThemeSideAlign::kLeft ? iconBorder_ : width - iconBorder_ - iconWidth;
        } else {
            const int32_t group = iconWidth + iconBorder_ + textWidth;
            // Centres the group of icon, border and text, never starting before one border.
            // Example: width 100, border 4, icon 16, text 40 gives a group of 60 and a start of
            // max(4, 18) = 18.
            const int32_t start = std::max(iconBorder_, (width - iconBorder_ - group) / 2);
            // Icon first: in the example the icon is at 18 and the text spans 38 to min(78, 96) =
            // 78.
            if (textAlign_ == ThemeSideAlign::kRight) {
                iconX = start;
                textLeft = start + iconWidth + iconBorder_;
                textRight = std::min(textLeft + textWidth, width - iconBorder_);
            } else {
                // Text first: in the example the text spans 18 to 58 and the icon sits at 18 + 60
                // - 16 = 62.
                textLeft = start;
                iconX = start + group - iconWidth;
                textRight = iconX - iconBorder_;
            }
        }
        // The pressed look moves icon and text one pixel right and down.
        const int32_t push = state == ButtonState::kPressed ? 1 : 0;
        if (icon) {
            static_cast<void>(painter.BlendAt(
                rect.left + iconX + push, rect.top + (rect.Height() - icon->Height()) / 2 + push,
                *icon, ImageBlend()));
        }
        // The label is centred inside the box the layout computed, shifted by the same push as the
        // icon.
        DrawTextLabel(state, painter,
                      {rect.left + textLeft + push, rect.top + push, rect.left + textRight + push,
                       rect.bottom + push},
                      gfx::HAlign::kCenter);
    }

private:
    std::vector<BitmapPtr> icons_;
    int32_t iconBorder_ = 0;
    ThemeSideAlign textAlign_ = ThemeSideAlign::kCenter;
    ThemeSideAlign iconAlign_ = ThemeSideAlign::kCenter;
};

}  // namespace

SkinablePtr MakeSkinIconButtonText(const SkinContext& context) {
    return std::make_unique<CSkinIconButtonText>(context);
}
