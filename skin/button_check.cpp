// A two-state picture button: four state frames, the pressed one standing for "checked".
#include "skin/button_common.h"

namespace {

// While checked_ is set, this frame is drawn whatever state is passed in.
constexpr int32_t kCheckedFrame = 2;

class CSkinButtonCheck final : public CSkinButtonTextCommon {
public:
    using CSkinButtonTextCommon::CSkinButtonTextCommon;

    void DrawState(int32_t frame, gfx::CPainter& painter, const RegionRect& rect, bool) override {
        // Only a four-frame texture is drawn. Text-only and nine-slice buttons of this kind show
        // no picture.
        if (textOnly_ || images_.frames.size() != 4)
            return;
        if (const CBitmap* image = images_.Frame(checked_ ? kCheckedFrame : frame))
            BlendButtonImage(painter, rect, *image, ImageBlend());
    }
    // Empty on purpose: this button never draws its text.
    void DrawLabel(ButtonState, gfx::CPainter&, const RegionRect&) override {}
};

}  // namespace

SkinablePtr MakeSkinButtonCheck(const SkinContext& context) {
    return std::make_unique<CSkinButtonCheck>(context);
}
