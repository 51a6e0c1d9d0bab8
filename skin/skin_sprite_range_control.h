#pragma once
// The indeterminate "busy" bar ("spriteRange"): a bar image bouncing across a track image as the
// dialog's animation counter grows.
#include "skin/skin_sprite_range.h"
#include "skin/skin_window_control.h"

// Where the bar starts for an animation counter: it moves one pixel per count and bounces
// between 0 and `travel`. 0 when travel is not positive; any counter, negative or huge, is fine.
int32_t SpriteRangeBarX(int32_t counter, int32_t travel);

class CSkinSpriteRange final : public CSkinWindowControl<ISkinSpriteRange> {
public:
    explicit CSkinSpriteRange(const SkinContext& context);

    // Fails unless both "imgBg" and "imgBar" load; the control takes imgBg's size.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;
    // Stores the counter only; the dialog repaints the control.
    void SetAnimationCounter(int32_t counter) override { counter_ = counter; }
    bool HasFrames() const override { return imgBg_ && imgBar_; }

    void Paint(gfx::CPainter& painter) override;

private:
    BitmapPtr imgBg_;
    BitmapPtr imgBar_;
    int32_t counter_ = 0;
    int32_t travel_ = 0;  // imgBg width - imgBar width; no bar is drawn unless positive
};
