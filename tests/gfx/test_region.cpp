/*
 * Tests region set algebra, offsetting, scaling, bounds and value semantics. Each result's pixel
 * membership is compared with a brute-force check over the input rectangles. Every result also
 * goes through ExpectWellFormed, which checks the banded shape a region must keep after each
 * operation. Rectangles are given as left, top, right, bottom, and the right and bottom edges are
 * excluded.
 */
#include "gfx/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/gfx/pixel_fixtures.h"

namespace {

using Rects = std::vector<RegionRect>;
using gfxtest::InAny;

// The shape invariants every region keeps: non-empty, pairwise disjoint rectangles in bands
// (sorted by top then left; one band shares top and bottom), inside the bounds.
void ExpectWellFormed(const CRegion& region) {
    const Rects rects = region.Rects();
    const RegionRect bounds = region.Bounds();
    for (size_t i = 0; i < rects.size(); ++i) {
        const RegionRect& r = rects[i];
        EXPECT_FALSE(r.IsEmpty());
        // A rectangle that equals its intersection with the bounds lies wholly inside them.
        EXPECT_EQ(Intersect(r, bounds), r) << "rectangle " << i << " outside the bounds";
        for (size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_TRUE(Intersect(r, rects[j]).IsEmpty()) << i << " overlaps " << j;
        if (i > 0) {
            const RegionRect& p = rects[i - 1];
            // Either the previous rectangle sits in an earlier band, or it shares this band's top
            // and bottom and ends at or before this one's left edge.
            EXPECT_TRUE(p.top < r.top ||
                        (p.top == r.top && p.bottom == r.bottom && p.right <= r.left))
                << "rectangle " << i << " out of band order";
        }
    }
}

struct SetCase {
    const char* name;
    Rects a;
    Rects b;
};

// The inputs cover disjoint and overlapping pairs, rectangles that only touch and may merge, one
// rectangle inside another, and a ring whose hole the other operand covers. They also cover
// negative coordinates and an empty second operand.
const SetCase kSetCases[] = {
    {"disjoint", {{0, 0, 3, 3}}, {{5, 5, 8, 9}}},
    {"overlapping", {{0, 0, 6, 4}}, {{3, 2, 9, 8}}},
    {"one inside the other", {{0, 0, 10, 10}}, {{2, 3, 5, 4}}},
    {"touching edges", {{0, 0, 4, 4}}, {{4, 0, 8, 4}, {0, 4, 4, 8}}},
    {"ring and hole", {{0, 0, 9, 2}, {0, 2, 2, 7}, {7, 2, 9, 7}, {0, 7, 9, 9}}, {{1, 1, 8, 8}}},
    {"negative coordinates", {{-6, -4, 1, 2}}, {{-2, -8, 3, -1}}},
    {"empty operand", {{1, 1, 4, 4}}, {}},
};

TEST(Region, SetOperationsMatchPixelMembership) {
    using Op = std::function<void(CRegion&, const CRegion&)>;
    using Rule = std::function<bool(bool, bool)>;
    const struct {
        const char* name;
        Op op;
        Rule rule;
    } ops[] = {
        {"union", [](CRegion& r, const CRegion& o) { r.Union(o); },
         [](bool a, bool b) { return a || b; }},
        {"intersect", [](CRegion& r, const CRegion& o) { r.Intersect(o); },
         [](bool a, bool b) { return a && b; }},
        {"subtract", [](CRegion& r, const CRegion& o) { r.Subtract(o); },
         [](bool a, bool b) { return a && !b; }},
    };
    for (const SetCase& c : kSetCases)
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(c.name) + ", " + op.name);
            CRegion region = CRegion::FromRects(c.a);
            op.op(region, CRegion::FromRects(c.b));
            ExpectWellFormed(region);
            // The grid from -10 to 11 covers every coordinate the cases use, with empty pixels
            // around them.
            for (int y = -10; y < 12; ++y)
                for (int x = -10; x < 12; ++x)
                    ASSERT_EQ(region.Contains(x, y), op.rule(InAny(c.a, x, y), InAny(c.b, x, y)))
                        << "at (" << x << ", " << y << ")";
        }
}

TEST(Region, OffsetAndScaleMoveEveryPixel) {
    const Rects shape{{0, 0, 3, 1}, {1, 1, 2, 3}, {-2, 4, 0, 5}};
    struct Case {
        int dx, dy, factor;
    };
    for (const Case& c : {Case{0, 0, 2}, Case{3, -2, 1}, Case{-1, 4, 3}, Case{2, 2, 8}}) {
        SCOPED_TRACE(::testing::Message()
                     << "offset " << c.dx << "," << c.dy << " scale " << c.factor);
        CRegion region = CRegion::FromRects(shape);
        region.Offset(c.dx, c.dy);
        ASSERT_TRUE(region.Scale(c.factor));
        ExpectWellFormed(region);
        // The farthest case, offset 2,2 with factor 8, reaches (5 + 2) * 8 = 56 on y, which is
        // inside this grid.
        for (int y = -40; y < 60; ++y)
            for (int x = -40; x < 60; ++x) {
                // Floor division: the source pixel this one was scaled from.
                const int sx = (x < 0 ? x - c.factor + 1 : x) / c.factor - c.dx;
                const int sy = (y < 0 ? y - c.factor + 1 : y) / c.factor - c.dy;
                ASSERT_EQ(region.Contains(x, y), InAny(shape, sx, sy)) << x << "," << y;
            }
    }
}

TEST(Region, RefusedScaleLeavesTheRegion) {
    const CRegion before = CRegion::FromRects({{1, 1, 5, 2}, {0, 2, 3, 4}});
    // Zero, negative and over-limit factors are refused, and the region must still equal its copy
    // afterwards.
    for (int factor : {0, -2, CRegion::kMaxScale + 1}) {
        CRegion region = before;
        EXPECT_FALSE(region.Scale(factor)) << factor;
        EXPECT_EQ(region, before);
    }
    // Three times INT32_MAX / 2 lies beyond the int32 range, so scaling this rectangle by 3 must
    // be refused and must leave the region unmoved.
    CRegion far(RegionRect{INT32_MAX / 2, 0, INT32_MAX / 2 + 10, 1});
    const CRegion farBefore = far;
    EXPECT_FALSE(far.Scale(3));
    EXPECT_EQ(far, farBefore);
}

TEST(Region, BoundsContainsAndEmptiness) {
    CRegion empty;
    EXPECT_TRUE(empty.IsEmpty());
    // An empty region reports default-constructed bounds.
    EXPECT_EQ(empty.Bounds(), RegionRect{});
    EXPECT_FALSE(empty.Contains(0, 0));
    // A zero-width rectangle and one whose right edge lies left of its left edge both give an
    // empty region.
    EXPECT_TRUE(CRegion(RegionRect{3, 3, 3, 9}).IsEmpty());
    EXPECT_TRUE(CRegion(RegionRect{5, 1, 2, 4}).IsEmpty());

    const CRegion region = CRegion::FromRects({{2, 1, 4, 3}, {6, 5, 9, 7}});
    EXPECT_EQ(region.Bounds(), (RegionRect{2, 1, 9, 7}));
    // Edges: left and top inside, right and bottom outside.
    EXPECT_TRUE(region.Contains(2, 1));
    EXPECT_TRUE(region.Contains(8, 6));
    EXPECT_FALSE(region.Contains(4, 1));
    EXPECT_FALSE(region.Contains(2, 3));
    EXPECT_FALSE(region.Contains(5, 4));  // inside the bounds, outside both rectangles
}

TEST(Region, CopiesAreIndependentAndMovesEmptyTheSource) {
    CRegion original = CRegion::FromRects({{0, 0, 2, 2}, {4, 0, 6, 2}});
    CRegion copy = original;
    // Offsetting the copy must not move the original, so a copy holds its own rectangles.
    copy.Offset(10, 0);
    EXPECT_TRUE(original.Contains(0, 0));
    EXPECT_FALSE(copy.Contains(0, 0));
    EXPECT_TRUE(copy.Contains(14, 1));

    CRegion moved = std::move(original);
    EXPECT_TRUE(moved.Contains(5, 1));
    EXPECT_TRUE(original.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from is defined
    // Assigning into the moved-from region must work and give a region equal to its source.
    original = moved;
    EXPECT_EQ(original, moved);
    CRegion assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Rects(), (Rects{{0, 0, 2, 2}, {4, 0, 6, 2}}));
}

}  // namespace
