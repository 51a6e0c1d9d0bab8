// An image button: its label is a picture per state cut from the "text" image, and it has no
// fonts and no text of its own.
#include "skin/button_common.h"

namespace {

class CSkinButton final : public CSkinButtonTextCommon {
public:
    using CSkinButtonTextCommon::CSkinButtonTextCommon;

    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override {
        LoadCommonAttributes(element);
        const ThemeAttributeSource source = ThemeSourceOf(element, profiles);
        if (!LoadImages(source))
            return false;
        LoadKeyboardAttributes(element, source);
        textFrames_ = LoadSourceFrames(context_, source, "text");
        return true;
    }
    // The label is a picture: window text does not change it, and the focus does not show but
    // for the focus cue.
    bool OnSetText(const std::wstring&) override { return false; }
    bool OnSetFocus() override { return false; }

    // The state's label picture at its natural size, centred; none when the image lacks it.
    void DrawLabel(ButtonState state, gfx::CPainter& painter, const RegionRect& rect) override {
        if (size_t(state) >= textFrames_.size())
            return;
        const CBitmap& frame = *textFrames_[size_t(state)];
        static_cast<void>(painter.BlendAt(rect.left + (rect.Width() - frame.Width()) / 2,
                                          rect.top + (rect.Height() - frame.Height()) / 2, frame,
                                          ImageBlend()));
    }

private:
    std::vector<BitmapPtr> textFrames_;
};

}  // namespace

SkinablePtr MakeSkinButton(const SkinContext& context) {
    return std::make_unique<CSkinButton>(context);
}
