/*
 * Wraps a pixman_region32_t so that each constructor initialises it and the destructor finalises
 * it exactly once, while set operations work on it in place through pixman. FromRects and Scale
 * build a region anew from a list of rectangles, letting pixman sort and merge them into bands.
 */
#include "gfx/region.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

pixman_box32_t ToBox(const RegionRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

RegionRect Intersect(const RegionRect& a, const RegionRect& b) {
    const RegionRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom)};
    // Any non-meeting pair gives all zeros, so callers can compare the result with an empty
    // rectangle.
    return r.IsEmpty() ? RegionRect{} : r;
}

CRegion::CRegion() {
    pixman_region32_init(&region_);
}

CRegion::CRegion(const RegionRect& rect) {
    // An empty rectangle gives an empty region instead of a box with a zero or negative size.
    if (rect.IsEmpty())
        pixman_region32_init(&region_);
    else
        pixman_region32_init_rect(&region_, rect.left, rect.top, unsigned(rect.Width()),
                                  unsigned(rect.Height()));
}

CRegion::CRegion(const CRegion& other) {
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, &other.region_);
}

CRegion::CRegion(CRegion&& other) noexcept {
    // pixman regions point into their own storage only when they hold one rectangle, so a move
    // is a copy followed by emptying the source.
    pixman_region32_init(&region_);
    pixman_region32_copy(&region_, &other.region_);
    pixman_region32_clear(&other.region_);
}

CRegion& CRegion::operator=(const CRegion& other) {
    if (this != &other)
        pixman_region32_copy(&region_, &other.region_);
    return *this;
}

CRegion& CRegion::operator=(CRegion&& other) noexcept {
    if (this != &other) {
        // The target is already initialised, so copying into it is enough; the source is then
        // emptied but stays valid for its destructor.
        pixman_region32_copy(&region_, &other.region_);
        pixman_region32_clear(&other.region_);
    }
    return *this;
}

CRegion::~CRegion() {
    pixman_region32_fini(&region_);
}

CRegion CRegion::FromRects(const std::vector<RegionRect>& rects) {
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(rects.size());
    for (const RegionRect& r : rects)
        if (!r.IsEmpty())
            boxes.push_back(ToBox(r));
    CRegion region;
    if (boxes.empty())
        return region;
    // init_rects sorts, splits and merges any set of boxes into bands.
    pixman_region32_fini(&region.region_);
    if (!pixman_region32_init_rects(&region.region_, boxes.data(), int(boxes.size())))
        pixman_region32_init(&region.region_);
    return region;
}

void CRegion::Union(const CRegion& other) {
    pixman_region32_union(&region_, &region_, &other.region_);
}

void CRegion::Intersect(const CRegion& other) {
    pixman_region32_intersect(&region_, &region_, &other.region_);
}

void CRegion::Subtract(const CRegion& other) {
    pixman_region32_subtract(&region_, &region_, &other.region_);
}

void CRegion::Offset(int32_t dx, int32_t dy) {
    pixman_region32_translate(&region_, dx, dy);
}

bool CRegion::Scale(int32_t factor) {
    // Factors from 1 to kMaxScale pass; 1 and an empty region need no work.
    if (factor < 1 || factor > kMaxScale)
        return false;
    if (factor == 1 || IsEmpty())
        return true;
    const RegionRect b = Bounds();
    // Taking the smallest of left and top and the largest of right and bottom checks both axes at
    // once: a right edge of 300000000 times 8 is above INT32_MAX, so the call returns false and
    // the region is left unchanged.
    const int64_t low = int64_t(std::min(b.left, b.top)) * factor;
    const int64_t high = int64_t(std::max(b.right, b.bottom)) * factor;
    if (low < INT32_MIN || high > INT32_MAX)
        return false;
    std::vector<RegionRect> scaled = Rects();
    for (RegionRect& r : scaled)
        r = {r.left * factor, r.top * factor, r.right * factor, r.bottom * factor};
    *this = FromRects(scaled);
    return true;
}

bool CRegion::Contains(int32_t x, int32_t y) const {
    return pixman_region32_contains_point(&region_, x, y, nullptr);
}

bool CRegion::IsEmpty() const {
    return !pixman_region32_not_empty(&region_);
}

RegionRect CRegion::Bounds() const {
    // Empty regions give all zeros, never pixman's extents.
    if (IsEmpty())
        return {};
    const pixman_box32_t* e = pixman_region32_extents(&region_);
    return {e->x1, e->y1, e->x2, e->y2};
}

std::vector<RegionRect> CRegion::Rects() const {
    int count = 0;
    // boxes points into the region's own storage, so each one is copied out.
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region_, &count);
    std::vector<RegionRect> rects;
    rects.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        rects.push_back({boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    return rects;
}

bool CRegion::operator==(const CRegion& other) const {
    return pixman_region32_equal(&region_, &other.region_);
}
