/*
 * Shows a progress control as a track image with the left part of a bar image drawn over it. Load
 * requires both images with the same size and sizes the control to them. SetPosition keeps a
 * percentage in 0..100, and Paint draws the track and then the share of the bar's columns that the
 * percentage gives.
 */
#include "skin/skin_progress.h"

#include <algorithm>

int32_t ProgressBarColumns(int32_t percent, int32_t width) {
    // Held in 64 bits so that the product cannot overflow. Example: 45 with width 200 gives 9000 /
    // 100 = 90 columns; 150 counts as 100, and a negative width gives 0.
    const int64_t held = std::clamp(percent, 0, 100);
    return int32_t(held * std::max(width, 0) / 100);
}

CSkinProgress::CSkinProgress(const SkinContext& context)
    : CSkinWindowControl<ISkinProgress>(SkinKind::kProgress, context) {}

bool CSkinProgress::Load(const tinyxml2::XMLElement& element,
                         const tinyxml2::XMLElement* /*profiles: images come from the element*/) {
    LoadCommonAttributes(element);
    if (!LoadContextImage(context_, &element, "imgBg", imgBg_) ||
        !LoadContextImage(context_, &element, "imgBar", imgBar_) || !imgBg_ || !imgBar_)
        return false;
    if (imgBg_->Width() != imgBar_->Width() || imgBg_->Height() != imgBar_->Height())
        return false;
    SizeToImage(*imgBg_);
    return true;
}

void CSkinProgress::SetPosition(int32_t percent) {
    position_ = std::clamp(percent, 0, 100);
    if (visible)
        Repaint();
}

void CSkinProgress::Paint(gfx::CPainter& painter) {
    if (!visible || !imgBg_ || !imgBar_)
        return;
    (void)painter.BlendAt(0, 0, *imgBg_);
    const int32_t columns = ProgressBarColumns(position_, imgBar_->Width());
    const RegionRect bar{0, 0, columns, imgBar_->Height()};
    // At 0 percent the bar rectangle is empty, so only the track shows.
    if (!bar.IsEmpty())
        (void)painter.Blend(bar, *imgBar_, bar);
}
