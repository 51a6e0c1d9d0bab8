/*
 * Normalises overlapping rectangles into horizontal bands. FromRects cuts the plane at each
 * distinct top and bottom edge of the non-empty inputs. For every strip between two neighbouring
 * edges it gathers the x-runs of the rectangles covering that strip and merges any that overlap or
 * touch. AppendBand then either adds the strip's runs as rectangles or stretches the previous band
 * when both bands hold the same runs and meet edge to edge. Union rebuilds from both lists through
 * FromRects, while Contains and Bounds scan the list linearly.
 */
#include "skin/bitmap_region.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace {

using Runs = std::vector<std::pair<int32_t, int32_t>>;

// Appends a band's runs, stretching the previous band instead when it ends where this one starts
// and holds exactly the same runs.
void AppendBand(std::vector<RegionRect>& out, size_t& previousStart, int32_t top, int32_t bottom,
                const Runs& runs) {
    if (runs.empty())
        return;
    // previousStart indexes the first rectangle of the last band added. While out is still empty
    // the count is zero, so the first band is never merged.
    const size_t previousCount = out.size() - previousStart;
    bool same =
        previousCount == runs.size() && previousCount > 0 && out[previousStart].bottom == top;
    for (size_t i = 0; same && i < runs.size(); ++i)
        same = out[previousStart + i].left == runs[i].first &&
               out[previousStart + i].right == runs[i].second;
    if (same) {
        for (size_t i = previousStart; i < out.size(); ++i)
            out[i].bottom = bottom;
        return;
    }
    previousStart = out.size();
    for (const auto& run : runs)
        out.push_back({run.first, top, run.second, bottom});
}

}  // namespace

CRegion::CRegion(const RegionRect& rect) {
    if (rect.left < rect.right && rect.top < rect.bottom)
        rects_.push_back(rect);
}

CRegion CRegion::FromRects(const std::vector<RegionRect>& rects) {
    std::vector<int32_t> edges;
    for (const RegionRect& r : rects) {
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    CRegion region;
    size_t previousStart = 0;
    // Example: {0,0,10,10} and {5,5,15,15} give the edges 0, 5, 10 and 15. Strip 0–5 holds (0,10),
    // strip 5–10 merges (0,10) and (5,15) into (0,15), and strip 10–15 holds (5,15), which makes
    // three rectangles.
    for (size_t e = 0; e + 1 < edges.size(); ++e) {
        const int32_t top = edges[e], bottom = edges[e + 1];
        Runs runs;
        for (const RegionRect& r : rects)
            if (r.left < r.right && r.top <= top && r.bottom >= bottom)
                runs.emplace_back(r.left, r.right);
        std::sort(runs.begin(), runs.end());
        Runs merged;
        for (const auto& run : runs) {
            // Using <= also joins runs that only touch, so (0,5) and (5,9) become (0,9).
            if (!merged.empty() && run.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, run.second);
            else
                merged.push_back(run);
        }
        AppendBand(region.rects_, previousStart, top, bottom, merged);
    }
    return region;
}

void CRegion::Union(const CRegion& other) {
    if (other.rects_.empty())
        return;
    // The other region is already normalised, so a plain copy needs no rebuild.
    if (rects_.empty()) {
        rects_ = other.rects_;
        return;
    }
    std::vector<RegionRect> all = rects_;
    all.insert(all.end(), other.rects_.begin(), other.rects_.end());
    *this = FromRects(all);
}

bool CRegion::Contains(int32_t x, int32_t y) const {
    for (const RegionRect& r : rects_)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

RegionRect CRegion::Bounds() const {
    // An empty region reports the all-zero rectangle.
    if (rects_.empty())
        return {};
    RegionRect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const RegionRect& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}
