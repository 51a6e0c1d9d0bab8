#pragma once
// A window shape as a list of disjoint rectangles, kept in bands: sorted by top, then left, with
// rectangles of one band sharing top and bottom and equal neighbouring bands merged.
#include <cstdint>
#include <vector>

struct RegionRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // exclusive
    int32_t bottom = 0;  // exclusive
    bool operator==(const RegionRect&) const = default;
};

class CRegion {
public:
    CRegion() = default;
    explicit CRegion(const RegionRect& rect);
    // Takes rectangles that may overlap and normalises them into bands.
    static CRegion FromRects(const std::vector<RegionRect>& rects);

    void Union(const CRegion& other);
    bool Contains(int32_t x, int32_t y) const;
    bool IsEmpty() const { return rects_.empty(); }
    RegionRect Bounds() const;
    const std::vector<RegionRect>& Rects() const { return rects_; }
    bool operator==(const CRegion&) const = default;

private:
    std::vector<RegionRect> rects_;
};
