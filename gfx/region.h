#pragma once
// A window shape or clip area as a list of disjoint rectangles, kept in bands: sorted by top, then
// left, with rectangles of one band sharing top and bottom and equal neighbouring bands merged
// (the form XShape takes directly).
#include <pixman.h>

#include <cstdint>
#include <vector>

struct RegionRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // exclusive
    int32_t bottom = 0;  // exclusive

    bool IsEmpty() const { return left >= right || top >= bottom; }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // Whether the point lies inside (right and bottom edges excluded).
    bool Contains(int32_t x, int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool operator==(const RegionRect&) const = default;
};

// The common part of two rectangles; an empty rectangle when they do not meet.
RegionRect Intersect(const RegionRect& a, const RegionRect& b);

class CRegion {
public:
    CRegion();
    // An empty rectangle gives an empty region.
    explicit CRegion(const RegionRect& rect);
    CRegion(const CRegion& other);
    CRegion(CRegion&& other) noexcept;
    CRegion& operator=(const CRegion& other);
    CRegion& operator=(CRegion&& other) noexcept;
    ~CRegion();

    // Takes rectangles that may overlap (empty ones are ignored) and normalises them into bands.
    static CRegion FromRects(const std::vector<RegionRect>& rects);

    void Union(const CRegion& other);
    void Intersect(const CRegion& other);
    void Subtract(const CRegion& other);
    void Offset(int32_t dx, int32_t dy);
    // Every rectangle's edges multiplied by factor (a whole number from 1 to kMaxScale); false and
    // unchanged for any other factor or when a coordinate would leave the 32-bit range.
    static constexpr int32_t kMaxScale = 8;
    [[nodiscard]] bool Scale(int32_t factor);

    bool Contains(int32_t x, int32_t y) const;
    bool IsEmpty() const;
    // The smallest rectangle holding the region; all zero when it is empty.
    RegionRect Bounds() const;
    std::vector<RegionRect> Rects() const;
    bool operator==(const CRegion& other) const;

    // For the compositor, which hands the region to pixman as a clip.
    const pixman_region32_t* Native() const { return &region_; }
    pixman_region32_t* Native() { return &region_; }

private:
    pixman_region32_t region_;
};
