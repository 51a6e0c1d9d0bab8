#pragma once
// A determinate progress bar ("progress"): the left part of a bar image over a track image of
// the same size, as wide as the position's share of it.
#include "skin/skin_window_control.h"

class ISkinProgress : public ISkinable {};

// Columns of a bar `width` pixels wide shown at `percent` (held within 0..100).
int32_t ProgressBarColumns(int32_t percent, int32_t width);

class CSkinProgress final : public CSkinWindowControl<ISkinProgress> {
public:
    explicit CSkinProgress(const SkinContext& context);

    // Fails unless "imgBg" and "imgBar" both load and have the same size; the control takes it.
    bool Load(const tinyxml2::XMLElement& element, const tinyxml2::XMLElement* profiles) override;

    // Stores the position held within 0..100 and, while the control is visible, repaints it.
    void SetPosition(int32_t percent);
    int32_t Position() const { return position_; }

    void Paint(gfx::CPainter& painter) override;

private:
    BitmapPtr imgBg_;
    BitmapPtr imgBar_;
    int32_t position_ = 0;
};
