/*
 * Checks both rectangle types through their public calls: normalisation and the half-open point
 * test, intersection and its empty result, the four single-edge crossings, the first-crossing
 * search and two-point clipping. The double cases use a 100 by 50 rectangle, so bottom and right
 * crossings land at y = 49 and x = 99.
 */
#include "foundation/rect.h"

#include <gtest/gtest.h>

// (10, 10, 0, 0) normalises to (0, 0, 10, 10); (10, 10) and (9, 10) fall outside because 10 equals
// the exclusive right or bottom. GetTopLeft reads the stored corner, not the normalised one.
TEST(RectTest, NormalizeAndHalfOpenPointTest)
{
    CTVRRect r(10, 10, 0, 0);
    EXPECT_FALSE(r.PtInRect(10, 10));
    EXPECT_TRUE(r.PtInRect(0, 0));
    EXPECT_TRUE(r.PtInRect(CTVRPoint{9, 9}));
    EXPECT_FALSE(r.PtInRect(9, 10));
    EXPECT_EQ(r, CTVRRect(10, 10, 0, 0));  // the test does not change the stored values
    EXPECT_EQ(r.GetNormalized(), CTVRRect(0, 0, 10, 10));
    EXPECT_TRUE(r.IsEqualNormalized(CTVRRect(0, 10, 10, 0)));
    EXPECT_FALSE(r.IsEqualNormalized(CTVRRect(0, 0, 10, 11)));
    EXPECT_EQ(r.GetTopLeft(), (CTVRPoint{10, 10}));
    r.Normalize();
    EXPECT_EQ(r, CTVRRect(0, 0, 10, 10));
}

TEST(RectTest, IntersectNormalizesAndEmptiesWhenApart)
{
    struct Case {
        const char* name;
        CTVRRect a, b;
        bool result;
        CTVRRect expected;
    };
    // Touching edges share no pixel: a ends before x = 10, where b starts, so the result is empty
    // and zeroed.
    const Case cases[] = {
        {"overlap", {0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
        {"reversed inputs", {10, 10, 0, 0}, {20, 20, 5, 5}, true, {5, 5, 10, 10}},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}},
        {"apart", {0, 0, 1, 1}, {5, 5, 6, 6}, false, {0, 0, 0, 0}},
        {"inside", {0, 0, 100, 100}, {10, 20, 30, 40}, true, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from sevens shows that both a found and an empty intersection overwrite every
        // field.
        CTVRRect out(7, 7, 7, 7);
        EXPECT_EQ(out.Intersect(c.a, c.b), c.result);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(RectDTest, EdgeCrossings)
{
    const CTVRRectD rect(0, 0, 100, 50);
    struct Case {
        const char* name;
        CTVRSegmentD segment;
        bool top, bottom, left, right;
        CTVRPointD point;  // the crossing of the first edge that is crossed
    };
    // The diagonal meets top and left at the corner (0, 0), and FindEdgeCrossing reports the top
    // crossing because top is tried first. A segment that only reaches y = 0 still crosses the top
    // edge, while x = 150 meets y = 0 outside 0..100. The point is not read when no edge is
    // crossed.
    const Case cases[] = {
        {"down through top", {10, -10, 10, 10}, true, false, false, false, {10, 0}},
        {"up through bottom", {20, 60, 20, 40}, false, true, false, false, {20, 49}},
        {"right through left", {-10, 5, 10, 5}, false, false, true, false, {0, 5}},
        {"left through right", {110, 7, 90, 7}, false, false, false, true, {99, 7}},
        {"diagonal through top", {-10, -10, 10, 10}, true, false, true, false, {0, 0}},
        {"top crossing outside extent", {150, -10, 150, 10}, false, false, false, false, {0, 0}},
        {"ending on the top edge", {30, -5, 30, 0}, true, false, false, false, {30, 0}},
        {"inside", {10, 10, 20, 20}, false, false, false, false, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRPointD p;
        EXPECT_EQ(rect.CrossTopEdge(c.segment, p), c.top);
        EXPECT_EQ(rect.CrossBottomEdge(c.segment, p), c.bottom);
        EXPECT_EQ(rect.CrossLeftEdge(c.segment, p), c.left);
        EXPECT_EQ(rect.CrossRightEdge(c.segment, p), c.right);
        // The sentinel makes an untouched output visible; it is compared only when some edge is
        // crossed.
        CTVRPointD first{-1, -1};
        bool any = c.top || c.bottom || c.left || c.right;
        EXPECT_EQ(rect.FindEdgeCrossing(c.segment, first), any);
        if (any) {
            EXPECT_DOUBLE_EQ(first.x, c.point.x);
            EXPECT_DOUBLE_EQ(first.y, c.point.y);
        }
    }
}

TEST(RectDTest, ClipSegmentNeedsExactlyTwoCrossings)
{
    const CTVRRectD rect(0, 0, 100, 50);
    CTVRPointD a{-1, -1}, b{-1, -1};

    // Horizontal through the middle and beyond both sides: left crossing first, right at xmax - 1.
    EXPECT_TRUE(rect.ClipSegment(CTVRSegmentD(-50, 25, 150, 25), a, b));
    EXPECT_EQ(a, (CTVRPointD{0, 25}));
    EXPECT_EQ(b, (CTVRPointD{99, 25}));

    // Vertical through both horizontal edges: top first, bottom at ymax - 1.
    EXPECT_TRUE(rect.ClipSegment(CTVRSegmentD(40, 80, 40, -20), a, b));
    EXPECT_EQ(a, (CTVRPointD{40, 0}));
    EXPECT_EQ(b, (CTVRPointD{40, 49}));

    // The same segment the other way round gives the same edge order.
    EXPECT_TRUE(rect.ClipSegment(CTVRSegmentD(40, -20, 40, 80), a, b));
    EXPECT_EQ(a, (CTVRPointD{40, 0}));

    // Entering only: one crossing.
    a = b = CTVRPointD{-1, -1};
    EXPECT_FALSE(rect.ClipSegment(CTVRSegmentD(-10, 25, 50, 25), a, b));
    // The segment stops at x = 50, short of the right edge at 99, so only the left edge is crossed
    // and the second output keeps its sentinel.
    EXPECT_EQ(a, (CTVRPointD{0, 25}));
    EXPECT_EQ(b, (CTVRPointD{-1, -1}));

    // Entirely inside: no crossing, but the segment intersects the rectangle.
    const CTVRSegmentD inside(10, 10, 20, 20);
    EXPECT_FALSE(rect.ClipSegment(inside, a, b));
    // Both ends lie inside, so the end-point test alone makes this true.
    EXPECT_TRUE(rect.IntersectsSegment(inside));
    // Entirely outside and passing by.
    EXPECT_FALSE(rect.IntersectsSegment(CTVRSegmentD(-10, -10, 200, -5)));
    // Both ends outside, crossing a corner region.
    EXPECT_TRUE(rect.IntersectsSegment(CTVRSegmentD(-10, 10, 10, -10)));
}

TEST(RectDTest, PtInRectIsHalfOpenAfterNormalisation)
{
    // Reversed corners normalise to 0..10 on both axes; 9.999 is inside, and x or y equal to 10 is
    // on the exclusive side.
    const CTVRRectD rect(10, 10, 0, 0);
    EXPECT_TRUE(rect.PtInRect(0, 0));
    EXPECT_TRUE(rect.PtInRect(9.999, 9.999));
    EXPECT_FALSE(rect.PtInRect(10, 5));
    EXPECT_FALSE(rect.PtInRect(5, 10));
    const CTVRSegmentD s(1, 2, 3, 4);
    EXPECT_EQ(s.GetStart(), (CTVRPointD{1, 2}));
    EXPECT_EQ(s.GetEnd(), (CTVRPointD{3, 4}));
}
