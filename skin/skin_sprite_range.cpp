/*
 * Paints the busy bar: the background at the origin, then the bar at an x that bounces with the
 * counter.
 */
#include "skin/skin_sprite_range_control.h"

int32_t SpriteRangeBarX(int32_t counter, int32_t travel) {
    if (travel <= 0)
        return 0;
    // One out-and-back sweep takes 2×travel counts, kept in 64 bits so the doubling cannot
    // overflow. With travel 10, counter 13 gives t 13, which is past travel, so x = 20 − 13 = 7.
    const int64_t period = 2 * int64_t(travel);
    int64_t t = int64_t(counter) % period;
    // The % keeps the counter's sign, so this step moves t into [0, period).
    if (t < 0)
        t += period;
    return int32_t(t < travel ? t : period - t);
}

CSkinSpriteRange::CSkinSpriteRange(const SkinContext& context)
    : CSkinWindowControl<ISkinSpriteRange>(SkinKind::kSpriteRange, context) {}

bool CSkinSpriteRange::Load(
    const tinyxml2::XMLElement& element,
    const tinyxml2::XMLElement* /*profiles: images come from the element*/) {
    LoadCommonAttributes(element);
    if (!LoadContextImage(context_, &element, "imgBg", imgBg_) ||
        !LoadContextImage(context_, &element, "imgBar", imgBar_) || !imgBg_ || !imgBar_)
        return false;
    travel_ = imgBg_->Width() - imgBar_->Width();
    SizeToImage(*imgBg_);
    return true;
}

void CSkinSpriteRange::Paint(gfx::CPainter& painter) {
    if (!visible || !HasFrames())
        return;
    (void)painter.BlendAt(0, 0, *imgBg_);
    if (travel_ > 0)
        (void)painter.BlendAt(SpriteRangeBarX(counter_, travel_), 0, *imgBar_);
}
