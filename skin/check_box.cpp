// A check box: a box picture of eight frames (state by checked) at the left, its label after it,
// the whole width of "size" clickable.
#include <algorithm>

#include "skin/button_common.h"

namespace {

// First frame of each state (normal, hover, pressed, disabled); the checked picture follows it.
constexpr int32_t kStateBase[kButtonStateCount] = {0, 4, 2, 6};
// Gap between the box and the label.
constexpr int32_t kLabelGap = 3;

class CSkinCheckBox final : public CSkinButtonTextCommon {
public:
    using CSkinButtonTextCommon::CSkinButtonTextCommon;

    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override {
        LoadCommonAttributes(element);
        const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
        if (!LoadFonts(source))
            return false;
        LoadKeyboardAttributes(element, source);
        const std::optional<ThemePair> size = ThemePairValue(source, "size");
        if (!size || size->x <= 0 || size->y <= 0)
            return false;
        checked_ = ThemeBoolean(source, "checked").value_or(false);
        LoadText(source);
        static_cast<void>(LoadImages(source));
        width_ = size->x;
        height_ = size->y;
        FitToText();
        return true;
    }
    // Only a texture: a check box has no separate state images.
    bool LoadImages(const ThemeAttributeSource& source) override {
        BitmapPtr texture;
        return LoadSourceImage(context_, source, "texture", texture) && texture &&
               LoadTextureMode(*texture, source);
    }
    // A new label gives the control a new width.
    bool OnSetText(const std::wstring& text) override {
        CSkinButtonTextCommon::OnSetText(text);
        FitToText();
        return true;
    }

    void DrawState(int32_t frame, gfx::CPainter& painter, const RegionRect& rect,
                   bool skipLabel) override {
        int32_t boxWidth = 0;
        if (const CBitmap* box = textOnly_ ? nullptr : images_.Frame(frame)) {
            boxWidth = box->Width();
            static_cast<void>(painter.BlendAt(
                rect.left, rect.top + (rect.Height() - box->Height()) / 2, *box, ImageBlend()));
        }
        if (skipLabel || ignoreText_)
            return;
        const RegionRect label{rect.left + boxWidth + kLabelGap, rect.top,
                               rect.right - kLabelGap - boxWidth, rect.bottom};
        DrawLabel(StateOfFrame(frame), painter, label);
    }
    // The label's font tells checked from unchecked: normal draws with P when checked and D
    // when not; pressed uses H, hover P, disabled D.
    void DrawLabel(ButtonState state, gfx::CPainter& painter, const RegionRect& rect) override {
        ButtonState font = ButtonState::kDisabled;
        switch (state) {
            case ButtonState::kNormal:
                font = checked_ ? ButtonState::kPressed : ButtonState::kDisabled;
                break;
            case ButtonState::kPressed:
                font = ButtonState::kHover;
                break;
            case ButtonState::kHover:
                font = ButtonState::kPressed;
                break;
            case ButtonState::kDisabled:
                font = ButtonState::kDisabled;
                break;
        }
        DrawTextLabel(font, painter, rect, gfx::HAlign::kLeft);
    }

protected:
    // Space ticks the focused box; Enter is the page's, as in every form.
    intptr_t DialogCode() const override { return 0; }
    int32_t FrameForState(ButtonState state) const override {
        return kStateBase[size_t(state)] + (checked_ ? 1 : 0);
    }

private:
    // Frames come in pairs per state in the order normal, pressed, hover, disabled.
    static ButtonState StateOfFrame(int32_t frame) {
        static constexpr ButtonState kByPair[] = {ButtonState::kNormal, ButtonState::kPressed,
                                                  ButtonState::kHover, ButtonState::kDisabled};
        return kByPair[std::clamp(frame / 2, 0, 3)];
    }
};

}  // namespace

SkinablePtr MakeSkinCheckBox(const SkinContext& context) {
    return std::make_unique<CSkinCheckBox>(context);
}
