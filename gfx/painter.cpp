/*
 * Draws on one target bitmap through a current state of translation, clip rectangle and optional
 * clip region, with a stack of saved states behind it. Each drawing call moves its local rectangle
 * into target coordinates with ToTarget and passes the current clip to the matching free function
 * of compose.h or text.h. Clips are stored in target coordinates, so a later Translate does not
 * move them, and ClipTo can only narrow them until a Restore.
 */
#include "gfx/painter.h"

#include <utility>

namespace gfx {

// Columns for a 100-wide rect at left 0 with insets left 10 and right 20 are 0, 10, 80 and 100;
// cell row*3+column spans column to column+1 and row to row+1.
std::array<RegionRect, 9> NineSliceCells(const RegionRect& rect, const Insets& insets) {
    const int32_t xs[4] = {rect.left, rect.left + insets.left, rect.right - insets.right,
                           rect.right};
    const int32_t ys[4] = {rect.top, rect.top + insets.top, rect.bottom - insets.bottom,
                           rect.bottom};
    std::array<RegionRect, 9> cells;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            cells[size_t(row * 3 + column)] = {xs[column], ys[row], xs[column + 1], ys[row + 1]};
    return cells;
}

CPainter::CPainter(CBitmap& target) : target_(target) {
    // No region at first: the clip is the whole bitmap.
    state_.clip = target.Bounds();
}

void CPainter::Save() {
    saved_.push_back(state_);
}

// Restore pops the last saved state, and an unmatched Restore leaves the state as it is.
void CPainter::Restore() {
    if (saved_.empty())
        return;
    state_ = std::move(saved_.back());
    saved_.pop_back();
}

void CPainter::Translate(int32_t dx, int32_t dy) {
    // Translations add up, so a child's Translate is relative to its parent's origin.
    state_.dx += dx;
    state_.dy += dy;
}

void CPainter::ClipTo(const RegionRect& rect) {
    state_.clip = Intersect(state_.clip, ToTarget(rect));
}

// The region is moved into target coordinates and intersected with any region already set; the
// first call simply stores it.
void CPainter::ClipTo(const CRegion& region) {
    CRegion moved = region;
    moved.Offset(state_.dx, state_.dy);
    if (state_.region)
        state_.region->Intersect(moved);
    else
        state_.region = std::move(moved);
}

// With the clip at target x 10..50 and dx 10, the local bounds are 0..40; an empty intersection
// returns all zeros rather than a shifted empty box.
RegionRect CPainter::ClipBounds() const {
    RegionRect bounds = state_.clip;
    if (state_.region)
        bounds = Intersect(bounds, state_.region->Bounds());
    if (bounds.IsEmpty())
        return {};
    return {bounds.left - state_.dx, bounds.top - state_.dy, bounds.right - state_.dx,
            bounds.bottom - state_.dy};
}

RegionRect CPainter::ToTarget(const RegionRect& rect) const {
    return {rect.left + state_.dx, rect.top + state_.dy, rect.right + state_.dx,
            rect.bottom + state_.dy};
}

Clip CPainter::TargetClip() const {
    // The region pointer refers into state_, so the clip must be used before the state changes
    // again, as each caller here does.
    return {state_.clip, state_.region ? &*state_.region : nullptr};
}

bool CPainter::Blend(const RegionRect& dst, const CBitmap& src, const RegionRect& srcRect,
                     const BlendOptions& options) {
    return gfx::Blend(target_, ToTarget(dst), src, srcRect, options, TargetClip());
}

bool CPainter::BlendAt(int32_t x, int32_t y, const CBitmap& src, const BlendOptions& options) {
    return Blend({x, y, x + src.Width(), y + src.Height()}, src, src.Bounds(), options);
}

bool CPainter::Copy(const RegionRect& dst, const CBitmap& src, const RegionRect& srcRect,
                    Filter filter) {
    return gfx::Copy(target_, ToTarget(dst), src, srcRect, filter, TargetClip());
}

void CPainter::Fill(const RegionRect& rect, Color color) {
    gfx::Fill(target_, ToTarget(rect), color, TargetClip());
}

bool CPainter::BlendNineSlice(const RegionRect& dst, const CBitmap& src, const RegionRect& srcRect,
                              const Insets& insets, const BlendOptions& options) {
    // Everything is checked before anything is drawn, so a failure leaves the target untouched;
    // insets summing exactly to the width leave an empty centre column, which the loop skips.
    if (srcRect.IsEmpty() || Intersect(srcRect, src.Bounds()) != srcRect || insets.left < 0 ||
        insets.top < 0 || insets.right < 0 || insets.bottom < 0 ||
        insets.left + insets.right > srcRect.Width() ||
        insets.top + insets.bottom > srcRect.Height())
        return false;
    const std::array<RegionRect, 9> from = NineSliceCells(srcRect, insets);
    // The same insets cut dst, so corners keep their size and only edges and centre stretch.
    const std::array<RegionRect, 9> to = NineSliceCells(dst, insets);
    bool drawn = true;
    for (size_t i = 0; i < 9; ++i)
        if (!from[i].IsEmpty() && !to[i].IsEmpty())
            drawn = Blend(to[i], src, from[i], options) && drawn;
    return drawn;
}

bool CPainter::BlendNineFrames(const RegionRect& dst, std::span<const CBitmap* const, 9> frames,
                               const BlendOptions& options) {
    const CBitmap* topLeft = frames[0];
    const CBitmap* bottomRight = frames[8];
    // A missing corner image gives a zero inset on its side.
    const Insets insets{topLeft ? topLeft->Width() : 0, topLeft ? topLeft->Height() : 0,
                        bottomRight ? bottomRight->Width() : 0,
                        bottomRight ? bottomRight->Height() : 0};
    const std::array<RegionRect, 9> to = NineSliceCells(dst, insets);
    bool drawn = true;
    for (size_t i = 0; i < 9; ++i)
        if (frames[i] && !to[i].IsEmpty())
            drawn = Blend(to[i], *frames[i], frames[i]->Bounds(), options) && drawn;
    return drawn;
}

void CPainter::DrawText(CFont& font, std::wstring_view text, const RegionRect& rect, Color color,
                        const TextFormat& format) {
    gfx::DrawText(target_, font, text, ToTarget(rect), color, format, TargetClip());
}

}  // namespace gfx
