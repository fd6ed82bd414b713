/*
 * Integer and floating rectangle geometry. Integer sizes and moves widen to 64 bits and clamp back
 * through Saturate, and containment is half-open for both kinds. The floating side normalises
 * bounds on each call. Two helpers test a segment against one line and interpolate at a given row
 * or column, and the edge crossings, first-crossing search, intersection test and two-point
 * clipping are built on them.
 */
#include "foundation/rect.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Clamps a 64-bit result into int32: a width from left INT_MIN to right INT_MAX is 2^32 - 1 and
// becomes INT_MAX.
std::int32_t Saturate(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

struct Bounds {
    double xmin, ymin, xmax, ymax;
};

Bounds NormalizedBounds(const CTVRRectD& r)
{
    return Bounds{std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2)};
}

// True when the segment passes the horizontal line y = edge (one end above it, the other at or below);
// `x` receives the crossing's x at y = at.
bool CrossesHorizontal(const CTVRSegmentD& s, double edge, double at, double& x)
{
    // A segment lying on the line (both ends at edge) does not cross; a crossing needs two
    // different y values, so the division below never has a zero divisor.
    bool crosses = (s.start.y < edge && s.end.y >= edge) || (s.end.y < edge && s.start.y >= edge);
    if (!crosses) {
        return false;
    }
    x = s.start.x == s.end.x ? s.start.x
                             : s.start.x + (at - s.start.y) * (s.end.x - s.start.x) / (s.end.y - s.start.y);
    return true;
}

bool CrossesVertical(const CTVRSegmentD& s, double edge, double at, double& y)
{
    bool crosses = (s.start.x < edge && s.end.x >= edge) || (s.end.x < edge && s.start.x >= edge);
    if (!crosses) {
        return false;
    }
    y = s.start.y == s.end.y ? s.start.y
                             : s.start.y + (at - s.start.x) * (s.end.y - s.start.y) / (s.end.x - s.start.x);
    return true;
}

}  // namespace

void CTVRRect::Normalize()
{
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }
}

CTVRRect CTVRRect::GetNormalized() const
{
    CTVRRect r = *this;
    r.Normalize();
    return r;
}

bool CTVRRect::IsEqualNormalized(const CTVRRect& other) const
{
    return GetNormalized() == other.GetNormalized();
}

bool CTVRRect::PtInRect(const CTVRPoint& point) const { return PtInRect(point.x, point.y); }

bool CTVRRect::PtInRect(std::int32_t x, std::int32_t y) const
{
    CTVRRect r = GetNormalized();
    // Right and bottom are excluded: (0, 0, 10, 10) holds (9, 9) but not (10, 0).
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool CTVRRect::Intersect(const CTVRRect& a, const CTVRRect& b)
{
    CTVRRect na = a.GetNormalized();
    CTVRRect nb = b.GetNormalized();
    CTVRRect r(std::max(na.left, nb.left), std::max(na.top, nb.top), std::min(na.right, nb.right),
               std::min(na.bottom, nb.bottom));
    // Rectangles that only touch, such as a right of 5 against a left of 5, give an empty overlap
    // and leave a default-constructed rectangle.
    if (r.left >= r.right || r.top >= r.bottom) {
        *this = CTVRRect();
        return false;
    }
    *this = r;
    return true;
}

std::int32_t CTVRRect::Width() const { return Saturate(std::int64_t{right} - left); }

std::int32_t CTVRRect::Height() const { return Saturate(std::int64_t{bottom} - top); }

void CTVRRect::Deflate(std::int32_t dx, std::int32_t dy)
{
    // Positive amounts shrink every side and negative ones grow it; nothing is normalised, so
    // deflating by more than half the width leaves left > right.
    left = Saturate(std::int64_t{left} + dx);
    right = Saturate(std::int64_t{right} - dx);
    top = Saturate(std::int64_t{top} + dy);
    bottom = Saturate(std::int64_t{bottom} - dy);
}

void CTVRRect::Offset(std::int32_t dx, std::int32_t dy)
{
    left = Saturate(std::int64_t{left} + dx);
    right = Saturate(std::int64_t{right} + dx);
    top = Saturate(std::int64_t{top} + dy);
    bottom = Saturate(std::int64_t{bottom} + dy);
}

bool CTVRRectD::PtInRect(const CTVRPointD& point) const { return PtInRect(point.x, point.y); }

bool CTVRRectD::PtInRect(double x, double y) const
{
    Bounds b = NormalizedBounds(*this);
    return x >= b.xmin && x < b.xmax && y >= b.ymin && y < b.ymax;
}

bool CTVRRectD::CrossTopEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const
{
    Bounds b = NormalizedBounds(*this);
    double x = 0.0;
    if (!CrossesHorizontal(segment, b.ymin, b.ymin, x) || !(x >= b.xmin && x < b.xmax)) {
        return false;
    }
    crossing = CTVRPointD{x, b.ymin};
    return true;
}

bool CTVRRectD::CrossBottomEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const
{
    Bounds b = NormalizedBounds(*this);
    double x = 0.0;
    // The edge test uses ymax, but the crossing is placed on the last row inside, ymax - 1: for y
    // from 0 to 10 and a segment from (0, 5) to (10, 15), x = 0 + (9 - 5) * 10 / 10 = 4, giving
    // (4, 9).
    if (!CrossesHorizontal(segment, b.ymax, b.ymax - 1.0, x) || !(x >= b.xmin && x < b.xmax)) {
        return false;
    }
    crossing = CTVRPointD{x, b.ymax - 1.0};
    return true;
}

bool CTVRRectD::CrossLeftEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const
{
    Bounds b = NormalizedBounds(*this);
    double y = 0.0;
    if (!CrossesVertical(segment, b.xmin, b.xmin, y) || !(y >= b.ymin && y < b.ymax)) {
        return false;
    }
    crossing = CTVRPointD{b.xmin, y};
    return true;
}

bool CTVRRectD::CrossRightEdge(const CTVRSegmentD& segment, CTVRPointD& crossing) const
{
    Bounds b = NormalizedBounds(*this);
    double y = 0.0;
    // As for the bottom edge, the crossing sits on the last column inside, xmax - 1.
    if (!CrossesVertical(segment, b.xmax, b.xmax - 1.0, y) || !(y >= b.ymin && y < b.ymax)) {
        return false;
    }
    crossing = CTVRPointD{b.xmax - 1.0, y};
    return true;
}

bool CTVRRectD::FindEdgeCrossing(const CTVRSegmentD& segment, CTVRPointD& crossing) const
{
    // Stops at the first edge that reports a crossing, in the order top, bottom, left, right;
    // crossing is left unwritten when none does.
    return CrossTopEdge(segment, crossing) || CrossBottomEdge(segment, crossing) ||
           CrossLeftEdge(segment, crossing) || CrossRightEdge(segment, crossing);
}

bool CTVRRectD::IntersectsSegment(const CTVRSegmentD& segment) const
{
    // An end point inside is enough; a segment with both ends outside intersects only if it
    // crosses an edge.
    if (PtInRect(segment.start) || PtInRect(segment.end)) {
        return true;
    }
    CTVRPointD ignored;
    return FindEdgeCrossing(segment, ignored);
}

bool CTVRRectD::ClipSegment(const CTVRSegmentD& segment, CTVRPointD& first, CTVRPointD& second) const
{
    int found = 0;
    CTVRPointD p;
    bool (CTVRRectD::*const edges[4])(const CTVRSegmentD&, CTVRPointD&)
        const = {&CTVRRectD::CrossTopEdge, &CTVRRectD::CrossBottomEdge, &CTVRRectD::CrossLeftEdge,
                 &CTVRRectD::CrossRightEdge};
    for (auto edge : edges) {
        if ((this->*edge)(segment, p)) {
            (found == 0 ? first : second) = p;
            ++found;
        }
    }
    return found == 2;
}
