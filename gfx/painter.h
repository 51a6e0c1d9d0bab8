#pragma once
// Drawing on a target bitmap in local coordinates: a translation and a clip that a caller narrows
// for a child and restores afterwards, so that a child paints at its own origin and can never
// draw outside the area it was given.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gfx/compose.h"
#include "gfx/text.h"

namespace gfx {

// Widths of the fixed borders of a nine-slice.
struct Insets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The nine cells of rect in row order (top-left, top, top-right, left, centre, right,
// bottom-left, bottom, bottom-right): columns at left, left + insets.left, right - insets.right
// and right; rows alike. When rect is narrower (or lower) than its two borders, the middle
// cells have a negative side (they draw nothing) and the borders overlap.
std::array<RegionRect, 9> NineSliceCells(const RegionRect& rect, const Insets& insets);

class CPainter {
public:
    // Starts untranslated, clipped to the target.
    explicit CPainter(CBitmap& target);

    CBitmap& Target() { return target_; }

    // Saves translation and clip; Restore brings back the last saved state (a Restore without
    // Save does nothing).
    void Save();
    void Restore();
    // Moves the local origin by (dx, dy).
    void Translate(int32_t dx, int32_t dy);
    // Narrows the clip to its intersection with a rectangle or region in local coordinates.
    void ClipTo(const RegionRect& rect);
    void ClipTo(const CRegion& region);
    // The clip's bounding box in local coordinates (empty when nothing can be drawn).
    RegionRect ClipBounds() const;

    // The operations of compose.h and text.h in local coordinates, limited to the clip.
    [[nodiscard]] bool Blend(const RegionRect& dst, const CBitmap& src, const RegionRect& srcRect,
                             const BlendOptions& options = {});
    // The whole source at its natural size with its top-left at (x, y).
    [[nodiscard]] bool BlendAt(int32_t x, int32_t y, const CBitmap& src,
                               const BlendOptions& options = {});
    [[nodiscard]] bool Copy(const RegionRect& dst, const CBitmap& src, const RegionRect& srcRect,
                            Filter filter = Filter::kNearest);
    void Fill(const RegionRect& rect, Color color);
    // srcRect cut by insets into nine cells, each blended into the matching cell of dst: corners
    // at their size, edges stretched along one side, the centre along both. False, with nothing
    // drawn, when srcRect is not inside src or the insets do not fit inside it.
    [[nodiscard]] bool BlendNineSlice(const RegionRect& dst, const CBitmap& src,
                                      const RegionRect& srcRect, const Insets& insets,
                                      const BlendOptions& options = {});
    // Nine separate images (row order as in NineSliceCells), each stretched to its cell; columns
    // and rows come from the top-left and bottom-right images' sizes. A missing image leaves its
    // cell empty. False when a cell could not be drawn.
    [[nodiscard]] bool BlendNineFrames(const RegionRect& dst,
                                       std::span<const CBitmap* const, 9> frames,
                                       const BlendOptions& options = {});
    void DrawText(CFont& font, std::wstring_view text, const RegionRect& rect, Color color,
                  const TextFormat& format);

private:
    struct State {
        int32_t dx = 0;
        int32_t dy = 0;
        RegionRect clip;                // in target coordinates
        std::optional<CRegion> region;  // further limit, in target coordinates
    };

    RegionRect ToTarget(const RegionRect& rect) const;
    Clip TargetClip() const;

    CBitmap& target_;
    State state_;
    std::vector<State> saved_;
};

// Saves the painter's state for a scope.
class CPainterStateSaver {
public:
    explicit CPainterStateSaver(CPainter& painter) : painter_(painter) { painter_.Save(); }
    ~CPainterStateSaver() { painter_.Restore(); }
    CPainterStateSaver(const CPainterStateSaver&) = delete;
    CPainterStateSaver& operator=(const CPainterStateSaver&) = delete;

private:
    CPainter& painter_;
};

}  // namespace gfx
