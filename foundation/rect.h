// Integer and double rectangles, read as half-open after normalisation, and the double line segment
// whose clipping against a rectangle sits on the curve-drawing hot path (no allocation anywhere here).
#pragma once

#include <cstdint>

// A device point in pixels.
struct CTVRPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    constexpr bool operator==(const CTVRPoint&) const = default;
};

// A point in double coordinates (pixels with fractions).
struct CTVRPointD {
    double x = 0.0;
    double y = 0.0;

    constexpr bool operator==(const CTVRPointD&) const = default;
};

// Integer rectangle. Stored as given; every test normalises a copy first and then reads it as
// x in [left, right), y in [top, bottom).
class CTVRRect {
public:
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr CTVRRect() = default;
    constexpr CTVRRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
        : left(l), top(t), right(r), bottom(b)
    {
    }

    // Field-wise equality of the stored values (no normalisation).
    constexpr bool operator==(const CTVRRect&) const = default;

    // Swaps left/right and top/bottom in place so that left <= right and top <= bottom.
    void Normalize();
    CTVRRect GetNormalized() const;
    // True when the normalised copies of both rectangles are equal.
    bool IsEqualNormalized(const CTVRRect& other) const;

    // Half-open point test on the normalised rectangle.
    bool PtInRect(const CTVRPoint& point) const;
    bool PtInRect(std::int32_t x, std::int32_t y) const;

    // This = the intersection of the normalised copies of a and b. When it is empty the rectangle becomes
    // (0, 0, 0, 0) and the result is false.
    bool Intersect(const CTVRRect& a, const CTVRRect& b);

    // (left, top) as stored.
    CTVRPoint GetTopLeft() const { return CTVRPoint{left, top}; }

    // Signed extents of the stored values (right - left, bottom - top), computed in 64 bits and saturated.
    std::int32_t Width() const;
    std::int32_t Height() const;
    // True when the normalised rectangle holds no pixel.
    bool IsEmpty() const { return left == right || top == bottom; }
    // Moves the stored edges inwards by dx and dy (negative values enlarge).
    void Deflate(std::int32_t dx, std::int32_t dy);
    void Offset(std::int32_t dx, std::int32_t dy);
};

// A line segment between two double points.
class CTVRSegmentD {
public:
    CTVRPointD start;
    CTVRPointD end;

    constexpr CTVRSegmentD() = default;
    constexpr CTVRSegmentD(double sx, double sy, double ex, double ey) : start{sx, sy}, end{ex, ey} {}
    constexpr CTVRSegmentD(const CTVRPointD& s, const CTVRPointD& e) : start(s), end(e) {}

    CTVRPointD GetStart() const { return start; }
    CTVRPointD GetEnd() const { return end; }
};

// Double rectangle with the same half-open reading as CTVRRect. The edge crossings treat the bottom and
// right edges as lying one unit inside (the last pixel row and column of a half-open pixel rectangle).
class CTVRRectD {
public:
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 0.0;
    double y2 = 0.0;

    constexpr CTVRRectD() = default;
    constexpr CTVRRectD(double left, double top, double right, double bottom)
        : x1(left), y1(top), x2(right), y2(bottom)
    {
    }
    explicit CTVRRectD(const CTVRRect& r) : x1(r.left), y1(r.top), x2(r.right), y2(r.bottom) {}

    constexpr bool operator==(const CTVRRectD&) const = default;

    // Half-open point test on the normalised rectangle.
    bool PtInRect(const CTVRPointD& point) const;
    bool PtInRect(double x, double y) const;

    // True when either end lies inside, or the segment crosses one of the four edges.
    bool IntersectsSegment(const CTVRSegmentD& segment) const;
    // The first crossing with the edges in the order top, bottom, left, right; true when one was found.
    bool FindEdgeCrossing(const CTVRSegmentD& segment, CTVRPointD& crossing) const;
    // Tests the edges in the order top, bottom, left, right: the first crossing goes to `first`, every later
    // one to `second`. True when exactly two edges are crossed.
    bool ClipSegment(const CTVRSegmentD& segment, CTVRPointD& first, CTVRPointD& second) const;

    // One edge each; true when the segment crosses that edge inside the rectangle's extent.
    bool CrossTopEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const;
    bool CrossBottomEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const;
    bool CrossLeftEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const;
    bool CrossRightEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const;
};
