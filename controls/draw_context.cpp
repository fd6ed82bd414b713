/*
 * Draws lines, polygons, arcs, rings, ellipses and circles for CTVRDrawContext onto the device
 * object in m_pDC, which the context owns and frees in DeleteDC. Each figure method first asks
 * whether the target has pixels: if so, hand-written anti-aliased walks split each step's coverage
 * between two neighbouring pixels and blend them in through BlendPixel, with end points and solid
 * parts written by SetPixelRaw; if not, the figure becomes a QPainterPath that the target's
 * painter strokes or fills with Qt's own antialiasing. Wide lines, polygons and rings are built
 * from the one-pixel primitives: a filled region or solid passes first, then anti-aliased
 * outlines. The methods that draw through m_pDC do nothing while it is null.
 */
#include "controls/draw_context.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using tvr::platform::ToQColor;

constexpr double kDegreesToRadians = 0.017453292519943295;
// The background assumed where a pixel cannot be read back: all three colour bytes at 255.
constexpr COLORREF kWhite = 0xFFFFFF;

// Anti-aliased loops step from one end of a figure to the other; parts of a line that lie further than
// this outside the target are skipped in one jump instead of being walked pixel by pixel.
constexpr std::int64_t kLineSlack = 4096;

// A real coordinate as a pixel index: false for NaN and for values outside the 32-bit range, which must
// never be converted.
bool ToPixel(double v, std::int32_t* out)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well; converting an out-of-range double to an integer is undefined behaviour.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
    *out = static_cast<std::int32_t>(v);
    return true;
}

// Rounds half away from zero through std::round (2.5 gives 3, -2.5 gives -3); a NaN or
// out-of-range value leaves out at 0, so such coordinates land on 0 instead of being converted.
std::int32_t RoundAway(double v)
{
    std::int32_t out = 0;
    ToPixel(std::round(v), &out);
    return out;
}

// Gives -1, 0 or 1 from two comparisons.
int Sign(std::int64_t v) { return (v > 0) - (v < 0); }

// On targets without pixels the figures are drawn by the painter with its own antialiasing.
void SmoothStroke(HDC dc, const QPainterPath& path, COLORREF colour, double width, Qt::PenCapStyle cap)
{
    // save and restore keep the caller's pen, brush and render hints; a null target, or one
    // without a painter, draws nothing.
    QPainter* painter = dc ? dc->Painter() : nullptr;
    if (!painter) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(ToQColor(colour), width, Qt::SolidLine, cap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

void SmoothFill(HDC dc, const QPainterPath& path, const QBrush& brush)
{
    QPainter* painter = dc ? dc->Painter() : nullptr;
    if (!painter) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(path, brush);
    painter->restore();
}

// Pixel (x, y) covers the square from (x, y) to (x + 1, y + 1): figures run through pixel centres.
QPointF Centre(double x, double y) { return QPointF(x + 0.5, y + 0.5); }

// Both ends go through Centre, so the painter's stroke lies where the pixel walk of the same line
// would.
QPainterPath LinePath(double x1, double y1, double x2, double y2)
{
    QPainterPath path(Centre(x1, y1));
    path.lineTo(Centre(x2, y2));
    return path;
}

// An arc in this program's angles (degrees, clockwise on the screen) in Qt's (counter-clockwise).
QPainterPath ArcPath(const QRectF& box, double start, double end)
{
    // Qt counts from three o'clock counter-clockwise while the screen's y runs down, so both
    // angles are negated: start 0 and end 90 become a sweep of -90 from three o'clock, which ends
    // at six o'clock.
    QPainterPath path;
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -(end - start));
    return path;
}

bool HasPixels(HDC dc) { return dc && dc->HasPixels(); }

// The pixels strictly between the two end pixels of an anti-aliased line, stepped along its major axis a;
// each step splits the coverage between the two pixels around the exact minor coordinate b. Parts far
// outside the target (more than kLineSlack beyond it) are skipped in one jump.
template <typename Blend>
void BlendLineInterior(std::int64_t a1, std::int64_t b1, std::int64_t a2, std::int64_t b2,
                       std::int64_t extent, Blend blend)
{
    // The walk always runs from the smaller major coordinate to the larger, whatever order the
    // caller gave; callers guarantee a1 != a2, so the slope never divides by zero.
    const bool forward = a1 < a2;
    const std::int64_t sa = forward ? a1 : a2, sb = forward ? b1 : b2;
    const std::int64_t fa = forward ? a2 : a1, fb = forward ? b2 : b1;
    const double slope = static_cast<double>(fb - sb) / static_cast<double>(fa - sa);
    // b starts one step in because the caller draws both end pixels. Example: (0,0) to (4,1) gives
    // slope 0.25 and steps at a = 1, 2, 3 with b = 0.25, 0.5, 0.75; the first step puts 0.75 on
    // row 0 and 0.25 on row 1.
    double b = static_cast<double>(sb) + slope;
    std::int64_t from = sa + 1;
    // Steps beyond extent + kLineSlack are never walked.
    const std::int64_t to = std::min(fa - 1, extent + kLineSlack);
    if (from < -kLineSlack) {
        // A start far before the target jumps straight to -kLineSlack, and b is advanced to the
        // line's position there: from a = -100000 the walk begins at -4096 with b = sb + slope *
        // 95904.
        b = static_cast<double>(sb) + slope * static_cast<double>(-kLineSlack - sa);
        from = -kLineSlack;
    }
    for (std::int64_t a = from; a <= to; ++a) {
        const double t = std::trunc(b), f = b - t;
        const auto pa = static_cast<std::int32_t>(a), pb = static_cast<std::int32_t>(t);
        blend(pa, pb, 1.0 - f);
        // The guard keeps pb + 1 from overflowing at the top of the 32-bit range.
        if (pb < INT32_MAX) blend(pa, pb + 1, f);
        b += slope;
    }
}

}  // namespace

CTVRDrawContext::CTVRDrawContext() = default;
CTVRDrawContext::~CTVRDrawContext() = default;

// ---- management ----

bool CTVRDrawContext::DeleteDC()
{
    // Without a device the call reports success. Otherwise Finish's result is returned after the
    // object is deleted, and the pointer is cleared so later calls become no-ops.
    if (!m_pDC) return true;
    const bool ok = m_pDC->Finish();
    delete m_pDC;
    m_pDC = nullptr;
    return ok;
}

// Each overload returns what the device had selected before, or an empty handle when there is no
// device.
HPEN CTVRDrawContext::SelectObject(HPEN pen) { return m_pDC ? m_pDC->SelectObject(std::move(pen)) : HPEN{}; }

HBRUSH CTVRDrawContext::SelectObject(HBRUSH brush)
{
    return m_pDC ? m_pDC->SelectObject(std::move(brush)) : HBRUSH{};
}

HFONT CTVRDrawContext::SelectObject(HFONT font)
{
    return m_pDC ? m_pDC->SelectObject(std::move(font)) : HFONT{};
}

QImage* CTVRDrawContext::SelectObject(QImage* bitmap)
{
    // In bitmap mode the image only sizes m_Pixmap (negative sizes clamped to 0); nothing is
    // selected into the device, so nullptr comes back.
    if (m_bBitmapMode) {
        if (bitmap)
            m_Pixmap.Create(static_cast<std::uint32_t>(std::max(bitmap->width(), 0)),
                            static_cast<std::uint32_t>(std::max(bitmap->height(), 0)));
        return nullptr;
    }
    return m_pDC ? m_pDC->SelectImage(bitmap) : nullptr;
}

HFONT CTVRDrawContext::SelectFont(const CTVRFont& font, bool remember)
{
    // m_Font is recorded even without a device.
    m_Font = font;
    if (!m_pDC) return {};
    HFONT replaced = m_pDC->SelectObject(font.GetFont());
    // Only a non-empty replaced font is remembered, so RestoreObject always has a real font to put
    // back.
    if (remember && replaced) m_pPrevFont = replaced;
    return replaced;
}

void CTVRDrawContext::RestoreObject()
{
    if (!m_pDC || !m_pPrevFont) return;
    // Selecting the remembered font returns the current one, which is stored in its place: a
    // second RestoreObject swaps back again.
    m_pPrevFont = m_pDC->SelectObject(m_pPrevFont);
}

// ---- plain drawing ----

void CTVRDrawContext::PatBltRect(const CTVRRect& rect, std::uint32_t rop)
{
    if (!m_pDC) return;
    // Inverted rectangles are normalised; the spans are taken in 64 bits because right - left can
    // exceed the 32-bit range, then clamped to INT32_MAX. Example: left 10, right 2 gives left 2
    // and width 8.
    const std::int32_t left = std::min(rect.left, rect.right), top = std::min(rect.top, rect.bottom);
    const std::int64_t width = std::abs(std::int64_t{rect.right} - rect.left);
    const std::int64_t height = std::abs(std::int64_t{rect.bottom} - rect.top);
    m_pDC->PatBlt(left, top, static_cast<std::int32_t>(std::min<std::int64_t>(width, INT32_MAX)),
                  static_cast<std::int32_t>(std::min<std::int64_t>(height, INT32_MAX)), rop);
}

void CTVRDrawContext::TextOut(std::int32_t x, std::int32_t y, const CTVRString& text)
{
    if (m_pDC) m_pDC->TextOut(x, y, text.View());
}

void CTVRDrawContext::DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    if (!m_pDC) return;
    m_pDC->MoveTo(x1, y1);
    m_pDC->LineTo(x2, y2);
}

void CTVRDrawContext::Polygon(const CTVRPoint* points, std::int32_t count)
{
    // Null points, or a count of zero or less, draw nothing.
    if (!m_pDC || !points || count <= 0) return;
    std::vector<QPoint> copy(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        copy[static_cast<std::size_t>(i)] = QPoint(points[i].x, points[i].y);
    m_pDC->Polygon(copy.data(), count);
}

// ---- pixels ----

double CTVRDrawContext::FracPart(double x) { return x - std::floor(x); }
// FracPart is floor-based, so FracPart(-1.25) is 0.75 and InvFracPart(-1.25) is 0.25;
// RoundHalfUp(-2.5) is -2, where RoundAway gives -3.
double CTVRDrawContext::InvFracPart(double x) { return 1.0 - FracPart(x); }
double CTVRDrawContext::RoundHalfUp(double x) { return std::floor(x + 0.5); }

COLORREF CTVRDrawContext::BlendColour(COLORREF background, COLORREF colour, double weight)
{
    // The weight is clamped to 0..1, so out-of-range coverage never overshoots either colour.
    weight = std::clamp(weight, 0.0, 1.0);
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double bg = static_cast<double>((background >> shift) & 0xFF);
        const double c = static_cast<double>((colour >> shift) & 0xFF);
        // Each byte is mixed on its own, each term truncated before the sum, which is capped at
        // 255: background 200 and colour 100 at weight 0.3 give 140 + 30 = 170. Only the low three
        // bytes are carried into the result.
        const auto byte =
            static_cast<std::uint32_t>(std::trunc(bg * (1.0 - weight)) + std::trunc(c * weight));
        out |= std::min<std::uint32_t>(byte, 255) << shift;
    }
    return out;
}

void CTVRDrawContext::BlendPixel(HDC dc, std::int32_t x, std::int32_t y, double weight, COLORREF colour)
{
    // A NaN weight draws nothing.
    if (!dc || std::isnan(weight)) return;
    // The scan-line path applies only with an identity world transform, because it indexes device
    // pixels directly.
    if (dc->HasPixels() && dc->GetWorldTransform().isIdentity()) {
        // Straight on the scan line: the same bounds and clip test as a pixel read and write.
        if (!dc->IsPixelVisible(x, y)) return;
        std::uint32_t* line = dc->ScanLine(y);
        const COLORREF bg = tvr::platform::FromQRgb(line[x]);
        line[x] = tvr::platform::ToQRgb(BlendColour(bg, colour, weight));
        return;
    }
    COLORREF bg = dc->GetPixel(x, y);
    if (bg == CLR_INVALID) bg = kWhite;  // nothing to read: blend as over paper
    // The colour's top byte is masked off before blending.
    dc->SetPixel(x, y, BlendColour(bg, colour & 0xFFFFFFu, weight));
}

void CTVRDrawContext::SetPixelRaw(HDC dc, std::int32_t x, std::int32_t y, COLORREF colour)
{
    // Written as is, without blending; only the low three bytes are kept.
    if (dc) dc->SetPixel(x, y, colour & 0xFFFFFFu);
}

void CTVRDrawContext::SetPixelAlpha(std::int32_t x, std::int32_t y, double intensity, COLORREF colour)
{
    if (!m_pDC || std::isnan(intensity)) return;
    // Unlike BlendPixel, this fades the colour towards black instead of mixing it with the
    // background: intensity 0.5 turns a byte of 255 into 127.
    const double scale = std::clamp(intensity, 0.0, 1.0);
    COLORREF out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= static_cast<COLORREF>(std::trunc(static_cast<double>((colour >> shift) & 0xFF) * scale))
               << shift;
    m_pDC->SetPixel(x, y, out);
}

// ---- lines ----

void CTVRDrawContext::DrawLineAA(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 COLORREF colour)
{
    if (!m_pDC) return;
    // Without pixels a zero-length line is one raw pixel, and anything longer is a one-pixel
    // painter stroke with square caps.
    if (!HasPixels(m_pDC)) {
        if (x1 == x2 && y1 == y2)
            SetPixelRaw(m_pDC, x1, y1, colour);
        else
            SmoothStroke(m_pDC, LinePath(x1, y1, x2, y2), colour, 1.0, Qt::SquareCap);
        return;
    }
    // Both end pixels get the full colour; only the pixels between them are blended.
    SetPixelRaw(m_pDC, x1, y1, colour);
    const std::int64_t dx = std::int64_t{x2} - x1, dy = std::int64_t{y2} - y1;
    const QSize size = m_pDC->Size();
    // The larger side of the target, together with kLineSlack, bounds how far the walk goes.
    const std::int64_t extent = std::max(size.width(), size.height());
    const auto blend = [&](std::int32_t x, std::int32_t y, double weight) {
        BlendPixel(m_pDC, x, y, weight, colour);
    };
    // Strictly x-major lines walk x; exact diagonals and steeper lines walk y. A zero-length line
    // takes neither branch and only sets its end pixel twice.
    if (std::abs(dx) > std::abs(dy)) {
        BlendLineInterior(x1, y1, x2, y2, extent, blend);
    } else if (dy != 0) {
        // The same walk with the axes exchanged: y is the axis the line advances in.
        BlendLineInterior(y1, x1, y2, x2, extent,
                          [&](std::int32_t y, std::int32_t x, double weight) { blend(x, y, weight); });
    }
    SetPixelRaw(m_pDC, x2, y2, colour);
}

void CTVRDrawContext::WideSegment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                  COLORREF colour, std::int32_t width)
{
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A zero-length segment becomes the single pixel of DrawLineAA.
    if (length == 0.0) {
        DrawLineAA(x1, y1, x2, y2, colour);
        return;
    }
    if (!HasPixels(m_pDC)) {
        SmoothStroke(m_pDC, LinePath(x1, y1, x2, y2), colour, width, Qt::FlatCap);
        return;
    }
    // The rectangle around the segment: corners half the width away on either side, filled through a
    // polygon region and outlined with one-pixel anti-aliased lines.
    const double nx = -dy / length * width * 0.5, ny = dx / length * width * 0.5;
    // (nx, ny) is perpendicular to the segment with length width / 2: from (0,0) to (10,0) at
    // width 4 it is (0, 2), giving corners (0,2), (10,2), (10,-2) and (0,-2).
    const QPoint corners[4] = {
        QPoint(RoundAway(x1 + nx), RoundAway(y1 + ny)),
        QPoint(RoundAway(x2 + nx), RoundAway(y2 + ny)),
        QPoint(RoundAway(x2 - nx), RoundAway(y2 - ny)),
        QPoint(RoundAway(x1 - nx), RoundAway(y1 - ny)),
    };
    m_pDC->FillPolygonRegion(corners, 4, CreateSolidBrush(colour));
    // The outline runs around the four corners in order, closing from the last back to the first.
    for (int i = 0; i < 4; ++i) {
        const QPoint& a = corners[i];
        const QPoint& b = corners[(i + 1) % 4];
        DrawLineAA(a.x(), a.y(), b.x(), b.y(), colour);
    }
}

void CTVRDrawContext::DrawSegmentAA(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                    COLORREF colour, std::int32_t width)
{
    if (!m_pDC) return;
    const double dx = static_cast<double>(x1) - x2, dy = static_cast<double>(y1) - y2;
    // Unlike FillWideLine, a zero-length segment or a width below 1 draws nothing here.
    if (std::sqrt(dx * dx + dy * dy) == 0.0 || width < 1) return;
    if (width == 1)
        DrawLineAA(x1, y1, x2, y2, colour);
    else
        WideSegment(x1, y1, x2, y2, colour, width);
}

void CTVRDrawContext::FillWideLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                   COLORREF colour, std::int32_t width)
{
    if (!m_pDC) return;
    // Any width of 1 or less, including 0 and negative widths, draws the one-pixel anti-aliased
    // line.
    if (width <= 1)
        DrawLineAA(x1, y1, x2, y2, colour);
    else
        WideSegment(x1, y1, x2, y2, colour, width);
}

void CTVRDrawContext::DrawLineTwoPixels(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                        COLORREF colour)
{
    if (!m_pDC) return;
    const std::int64_t dx = std::int64_t{x2} - x1, dy = std::int64_t{y2} - y1;
    // steps is the longer of the two spans; steps + 1 points are sampled along the line and each
    // one is rounded to a pixel.
    const std::int64_t steps = std::max(std::abs(dx), std::abs(dy));
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const QSize size = m_pDC->Size();
    // A line longer than four times the target's width plus height, plus kLineSlack, is not drawn
    // at all rather than clipped: on 1920 by 1080 that is beyond 16096 steps.
    if (steps > 4 * (std::int64_t{size.width()} + size.height()) + kLineSlack) return;  // far outside
    for (std::int64_t i = 0; i <= steps; ++i) {
        const double t = steps == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(steps);
        const std::int32_t x = RoundAway(x1 + dx * t), y = RoundAway(y1 + dy * t);
        SetPixelRaw(m_pDC, x, y, colour);
        // The second pixel sits across the major axis (below for x-major lines, to the right
        // otherwise), which makes the line two pixels thick.
        if (xMajor)
            SetPixelRaw(m_pDC, x, y + 1, colour);
        else
            SetPixelRaw(m_pDC, x + 1, y, colour);
    }
}

void CTVRDrawContext::DrawWideLineAA(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                     COLORREF colour, std::int32_t width, bool fill)
{
    if (!m_pDC) return;
    const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
    const double length = std::sqrt(dx * dx + dy * dy);
    // A zero-length line, or a width of 1 or less, falls back to DrawLineAA.
    if (length == 0.0 || width <= 1) {
        DrawLineAA(x1, y1, x2, y2, colour);
        return;
    }
    if (!HasPixels(m_pDC)) {
        SmoothStroke(m_pDC, LinePath(x1, y1, x2, y2), colour, width, Qt::FlatCap);
        return;
    }
    // (ux, uy) is the unit normal; the corners lie half the width out on either side, as in
    // WideSegment.
    const double ux = -dy / length, uy = dx / length;
    const double half = width * 0.5;
    const QPoint corners[4] = {
        QPoint(RoundAway(x1 + ux * half), RoundAway(y1 + uy * half)),
        QPoint(RoundAway(x2 + ux * half), RoundAway(y2 + uy * half)),
        QPoint(RoundAway(x2 - ux * half), RoundAway(y2 - uy * half)),
        QPoint(RoundAway(x1 - ux * half), RoundAway(y1 - uy * half)),
    };
    // Offsets run from -half + 1 while they stay below half - 0.5: width 4 gives offsets -1, 0 and
    // 1, each line two pixels thick, so the inside is covered without a filled region.
    if (fill) {
        // Two-pixel lines parallel to the segment, one pixel apart across its width.
        for (double o = -half + 1.0; o < half - 0.5; o += 1.0)
            DrawLineTwoPixels(RoundAway(x1 + ux * o), RoundAway(y1 + uy * o), RoundAway(x2 + ux * o),
                              RoundAway(y2 + uy * o), colour);
    }
    for (int i = 0; i < 4; ++i) {
        const QPoint& a = corners[i];
        const QPoint& b = corners[(i + 1) % 4];
        DrawLineAA(a.x(), a.y(), b.x(), b.y(), colour);
    }
}

void CTVRDrawContext::DrawPolylineAA(const CTVRPoint* points, std::int32_t count, COLORREF colour,
                                     std::int32_t width)
{
    // A count below 2 draws nothing; the device check is left to DrawSegmentAA.
    if (!points) return;
    for (std::int32_t i = 0; i + 1 < count; ++i)
        DrawSegmentAA(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, colour, width);
}

void CTVRDrawContext::FillPolygon(const CTVRPoint* points, std::int32_t count, COLORREF colour,
                                  std::int32_t outlineWidth, bool fill)
{
    if (!m_pDC || !points || count <= 0) return;
    if (fill) {
        std::vector<QPoint> corners(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i)
            corners[static_cast<std::size_t>(i)] = QPoint(points[i].x, points[i].y);
        if (HasPixels(m_pDC)) {
            // The brush is a shared handle: it is freed on every path, also when an exception leaves.
            m_pDC->FillPolygonRegion(corners.data(), count, CreateSolidBrush(colour));
        } else {
            // Without pixels the corners go through Centre into an odd-even path, so the doubly
            // covered parts of a self-crossing polygon stay unfilled.
            QPolygonF polygon;
            for (const QPoint& p : corners) polygon.append(Centre(p.x(), p.y()));
            QPainterPath path;
            path.setFillRule(Qt::OddEvenFill);
            path.addPolygon(polygon);
            path.closeSubpath();
            SmoothFill(m_pDC, path, QBrush(ToQColor(colour)));
        }
    }
    // The outline is drawn whether or not the inside is filled; the closing segment from the last
    // point back to the first is added separately. A single point closes on itself with a
    // zero-length segment, which DrawSegmentAA skips.
    DrawPolylineAA(points, count, colour, outlineWidth);
    DrawSegmentAA(points[0].x, points[0].y, points[count - 1].x, points[count - 1].y, colour, outlineWidth);
}

// ---- arcs and ellipses ----

void CTVRDrawContext::DrawArcPiece(std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry,
                                   double a, double e, COLORREF colour, bool solid)
{
    const double rxd = rx, ryd = ry;
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // One piece spans at most one quadrant, from angle a to angle e. Its start point is rounded
    // and its end point truncated, relative to the centre; if any of them falls outside the 32-bit
    // range, the piece is dropped.
    if (!ToPixel(std::round(std::cos(a * kDegreesToRadians) * rxd), &x1) ||
        !ToPixel(std::trunc(std::cos(e * kDegreesToRadians) * rxd), &x2) ||
        !ToPixel(std::round(std::sin(a * kDegreesToRadians) * ryd), &y1) ||
        !ToPixel(std::trunc(std::sin(e * kDegreesToRadians) * ryd), &y2))
        return;
    // sx and sy give the direction the piece moves in x and in y; a piece that does not move along
    // an axis skips that axis's pass.
    const int sx = Sign(std::int64_t{x2} - x1), sy = Sign(std::int64_t{y2} - y1);
    // Solid pieces write both pixels of each step in the full colour; the other pieces blend each
    // pixel with its share of coverage.
    auto plot = [&](std::int32_t x, std::int32_t y, double w) {
        if (solid)
            SetPixelRaw(m_pDC, x, y, colour);
        else
            BlendPixel(m_pDC, x, y, w, colour);
    };
    // The square-root step; the solid arc works in single precision.
    auto depth = [solid](double k, double r, double other) {
        if (solid) {
            const float q = static_cast<float>(k) * static_cast<float>(k) /
                            (static_cast<float>(r) * static_cast<float>(r));
            return static_cast<double>(static_cast<float>(other) * std::sqrt(std::max(1.0f - q, 0.0f)));
        }
        // The clamp at 0 keeps rounding near the radius from taking the square root of a small
        // negative number.
        return other * std::sqrt(std::max(1.0 - k * k / (r * r), 0.0));
    };
    // Column pass: the flat part. A radius of 0 has no steps here (x1 == x2), so k / rx is never 0 / 0.
    if (sx != 0 && rx != 0) {
        std::int64_t previous = y1;
        // For each column k, depth gives the row distance from the centre, ry * sqrt(1 - k*k /
        // (rx*rx)); the end column x2 itself is not stepped.
        for (std::int64_t k = x1; k != x2; k += sx) {
            const double v = depth(static_cast<double>(k), rxd, ryd);
            const double n = std::trunc(v), f = v - n;
            const auto ni = static_cast<std::int64_t>(n);
            // A column whose row jumps by 2 or more from the previous one lies on the steep part;
            // it is left to the row pass, which draws it without gaps.
            if (std::abs(ni - previous) < 2) {
                const std::int64_t x = cx + k;
                // Moving left (sx < 0) covers 0 to 180 degrees in this program's clockwise angles,
                // where the outline lies below the centre; moving right it lies above. The outer
                // pixel is one row further from the centre and gets the fractional share f.
                const std::int64_t inner = sx < 0 ? cy + ni : cy - ni;
                const std::int64_t outer = sx < 0 ? inner + 1 : inner - 1;
                plot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(inner), 1.0 - f);
                plot(static_cast<std::int32_t>(x), static_cast<std::int32_t>(outer), f);
            }
            previous = ni;
        }
    }
    // Row pass: the steep part.
    if (sy != 0 && ry != 0) {
        std::int64_t previous = x1;
        for (std::int64_t g = y1; g != y2; g += sy) {
            const double v = depth(static_cast<double>(g), ryd, rxd);
            const double m = std::trunc(v), f = v - m;
            const auto mi = static_cast<std::int64_t>(m);
            if (std::abs(mi - previous) < 2) {
                const std::int64_t y = cy + g;
                // Moving down (sy > 0) covers 270 through 0 to 90 degrees, where the outline lies
                // right of the centre; moving up it lies left.
                const std::int64_t inner = sy > 0 ? cx + mi : cx - mi;
                const std::int64_t outer = sy > 0 ? inner + 1 : inner - 1;
                plot(static_cast<std::int32_t>(inner), static_cast<std::int32_t>(y), 1.0 - f);
                plot(static_cast<std::int32_t>(outer), static_cast<std::int32_t>(y), f);
            }
            previous = mi;
        }
    }
}

void CTVRDrawContext::DrawArcPieces(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, double start, double end, COLORREF colour,
                                    bool solid)
{
    // NaN angles draw nothing.
    if (!m_pDC || std::isnan(start) || std::isnan(end)) return;
    // Coordinates and radii beyond what a screen can show are not drawn (no overflow in the halving).
    const std::int64_t l = left, t = top, r = right, b = bottom;
    // A box of odd width centres on the lower pixel: left 0 and right 5 give centre 2 and radius
    // 2.
    const auto cx = static_cast<std::int32_t>((l + r) / 2), cy = static_cast<std::int32_t>((t + b) / 2);
    const std::int64_t rx64 = std::abs(r - l) / 2, ry64 = std::abs(b - t) / 2;
    if (rx64 > INT32_MAX / 4 || ry64 > INT32_MAX / 4) return;
    const auto rx = static_cast<std::int32_t>(rx64), ry = static_cast<std::int32_t>(ry64);
    if (!HasPixels(m_pDC)) {
        const QRectF box(cx - rx + 0.5, cy - ry + 0.5, 2.0 * rx, 2.0 * ry);
        // Without pixels the sweep is cut at two turns and stroked once, one pixel wide.
        SmoothStroke(m_pDC, ArcPath(box, start, std::min(end, start + 720.0)), colour, 1.0, Qt::FlatCap);
        return;
    }
    if (rx == 0 && ry == 0) {
        // A box narrower and lower than two pixels: the whole ellipse is its centre pixel.
        if (end > start) SetPixelRaw(m_pDC, cx, cy, colour);
        return;
    }
    // Pieces of at most one quadrant each: the first boundary is the multiple of 90 below the start
    // (0 for starts from 0 to 90).
    double q = 0.0;
    // Example: start 135 and end 300 make q start at 90, and the loop draws 135 to 180, 180 to 270
    // and 270 to 300, then stops once q reaches 360.
    if (start > 90.0)
        q = 90.0 * (std::ceil(start / 90.0) - 1.0);
    else if (start < 0.0)
        q = 90.0 * std::floor(start / 90.0);
    double a = start;
    // Eight quadrants cover two turns; longer requests would only draw the same pixels again.
    for (int pieces = 0; end > q && pieces < 9; ++pieces) {
        if (a >= q) DrawArcPiece(cx, cy, rx, ry, a, std::min(end, q + 90.0), colour, solid);
        q += 90.0;
        a = q;
    }
}

void CTVRDrawContext::DrawArcAA(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                double start, double end, COLORREF colour)
{
    DrawArcPieces(left, top, right, bottom, start, end, colour, false);
}

void CTVRDrawContext::DrawArcSolid(std::int32_t left, std::int32_t top, std::int32_t right,
                                   std::int32_t bottom, double start, double end, COLORREF colour)
{
    DrawArcPieces(left, top, right, bottom, start, end, colour, true);
}

void CTVRDrawContext::DrawArcBandAA(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, double start, double end, COLORREF colour,
                                    std::int32_t count)
{
    // Each step shrinks the box by one pixel on every side, up to 4096 arcs.
    for (std::int32_t i = 0; i < count && i < 4096; ++i)
        DrawArcAA(left + i, top + i, right - i, bottom - i, start, end, colour);
}

void CTVRDrawContext::DrawArcRingAA(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, double start, double end, COLORREF colour,
                                    std::int32_t width)
{
    if (!m_pDC || std::isnan(start) || std::isnan(end)) return;
    const double cx = (static_cast<double>(left) + right) * 0.5,
                 cy = (static_cast<double>(top) + bottom) * 0.5;
    // The ring is circular: its outer radius is half the box's shorter side, even when the box is
    // not square.
    const double outer = std::min(static_cast<double>(right) - left, static_cast<double>(bottom) - top) * 0.5;
    const double inner = outer - width;
    if (!HasPixels(m_pDC)) {
        // One band of the ring's width, centred between its edges.
        const double mid = outer - std::max(width, 1) * 0.5;
        const QRectF box(cx - mid + 0.5, cy - mid + 0.5, 2.0 * mid, 2.0 * mid);
        // A middle radius of 0 or less draws nothing.
        if (mid > 0.0)
            SmoothStroke(m_pDC, ArcPath(box, start, std::min(end, start + 720.0)), colour, std::max(width, 1),
                         Qt::FlatCap);
        return;
    }
    // With pixels the ring is an anti-aliased outer edge, solid arcs for each pixel step inside
    // it, and an anti-aliased inner edge width pixels in; a width below 2 leaves only the outer
    // edge.
    DrawArcAA(left, top, right, bottom, start, end, colour);
    if (width >= 2) {
        for (std::int32_t i = 1; i < width && i < 4096; ++i)
            DrawArcSolid(left + i, top + i, right - i, bottom - i, start, end, colour);
        DrawArcAA(left + width, top + width, right - width, bottom - width, start, end, colour);
    }

    // End caps: the points at the inner and outer radius on the ray of the angle.
    struct Cap {
        double ix, iy, ox, oy;
    };
    auto cap = [&](double angle, bool isStart) {
        double theta = angle;
        // Angles outside 0..450 are brought into 0..360 by a double fmod that also maps negatives:
        // -30 becomes 330.
        if (!(theta >= 0.0 && theta <= 450.0)) theta = std::fmod(std::fmod(theta, 360.0) + 360.0, 360.0);
        const double tangentAngle = theta > 360.0 ? theta - 360.0 : theta;
        const double tn = std::fabs(std::tan(tangentAngle * kDegreesToRadians));
        // k is |cos| and k * tn is |sin| of the angle, with signs taken from the quadrant below,
        // so each end lies on the ray at distance inner or outer from the centre: at 0 degrees the
        // inner point is (cx + inner, cy).
        const double k = 1.0 / std::sqrt(tn * tn + 1.0);
        double sx = 1.0, sy = 1.0;
        if ((theta >= 0.0 && theta <= 90.0) || (theta >= 360.0 && theta <= 450.0))
            sx = 1.0, sy = 1.0;
        else if (theta <= 180.0)
            sx = -1.0, sy = 1.0;
        else if (theta <= 270.0)
            sx = -1.0, sy = -1.0;
        else
            sx = 1.0, sy = -1.0;
        Cap c{cx + sx * inner * k, cy + sy * inner * k * tn, cx + sx * outer * k, cy + sy * outer * k * tn};
        // Start caps between 90 and 180 degrees are moved down by one pixel.
        if (isStart && theta > 90.0 && theta <= 180.0) {
            c.iy += 1.0;
            c.oy += 1.0;
        }
        return c;
    };
    const Cap s = cap(start, true);
    const std::int32_t six = RoundAway(s.ix), siy = RoundAway(s.iy), sox = RoundAway(s.ox),
                       soy = RoundAway(s.oy);
    // The start cap is drawn three times, with its inner end shifted one pixel each way and its
    // outer end one pixel to the right, so it comes out wider than the single end cap.
    for (int d : {1, 0, -1}) DrawLineAA(six + d, siy, sox + 1, soy, colour);
    const Cap e = cap(end, false);
    DrawLineAA(RoundAway(e.ix), RoundAway(e.iy), RoundAway(e.ox), RoundAway(e.oy), colour);
}

// Radii are half the box's spans, truncated; radii above INT32_MAX / 4 draw nothing. Real sets the
// precision of the square-root steps.
template <typename Real>
void CTVRDrawContext::EllipseOutline(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right,
                                     std::int32_t bottom, COLORREF colour)
{
    if (!dc) return;
    const std::int64_t l = left, t = top, r = right, b = bottom;
    const auto rx64 = static_cast<std::int64_t>(std::trunc(static_cast<double>(std::abs(r - l)) * 0.5));
    const auto ry64 = static_cast<std::int64_t>(std::trunc(static_cast<double>(std::abs(b - t)) * 0.5));
    if (rx64 > INT32_MAX / 4 || ry64 > INT32_MAX / 4) return;
    const std::int64_t cx = (l + r) / 2, cy = (t + b) / 2;
    const std::int64_t rx = rx64, ry = ry64;
    if (!dc->HasPixels()) {
        QPainterPath path;
        path.addEllipse(QRectF(cx - rx + 0.5, cy - ry + 0.5, 2.0 * rx, 2.0 * ry));
        SmoothStroke(dc, path, colour, 1.0, Qt::FlatCap);
        return;
    }
    auto at = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    // A box under two pixels in both directions is just its centre pixel.
    if (rx == 0 && ry == 0) {
        SetPixelRaw(dc, at(cx), at(cy), colour);
        return;
    }
    const Real rxr = static_cast<Real>(rx), ryr = static_cast<Real>(ry);
    // Column pass over the whole width; with a horizontal radius of 0 it would divide 0 by 0 and is left
    // to the row pass, which then draws the vertical line.
    if (rx != 0) {
        // Every column of the full width is stepped; the pixel at (cx + i, cy + ni) is mirrored
        // through the centre to (cx - i, cy - ni), so one pass draws both halves.
        for (std::int64_t i = -rx; i <= rx; ++i) {
            const Real ir = static_cast<Real>(i);
            const Real v = ryr * std::sqrt(std::max(Real(1) - ir * ir / (rxr * rxr), Real(0)));
            const Real n = std::trunc(v), f = v - n;
            const auto ni = static_cast<std::int64_t>(n);
            BlendPixel(dc, at(cx + i), at(cy + ni), 1.0 - f, colour);
            BlendPixel(dc, at(cx + i), at(cy + ni + 1), f, colour);
            BlendPixel(dc, at(cx - i), at(cy - ni), 1.0 - f, colour);
            BlendPixel(dc, at(cx - i), at(cy - ni - 1), f, colour);
        }
    }
    // Row pass over the steep part; with a vertical radius of 0 the column pass has drawn the line.
    if (ry != 0) {
        // h = ry*ry / sqrt(rx*rx + ry*ry) is the row distance at which the outline runs at 45
        // degrees; rows within it form the steep part near the ends of the horizontal axis, where
        // the column pass leaves gaps. For a circle of radius 10, h is 7.
        const auto h = static_cast<std::int64_t>(std::trunc(ryr * ryr / std::sqrt(rxr * rxr + ryr * ryr)));
        for (std::int64_t j = -h; j <= h; ++j) {
            const Real jr = static_cast<Real>(j);
            const Real v = rxr * std::sqrt(std::max(Real(1) - jr * jr / (ryr * ryr), Real(0)));
            const Real m = std::trunc(v), f = v - m;
            const auto mi = static_cast<std::int64_t>(m);
            BlendPixel(dc, at(cx + mi), at(cy + j), 1.0 - f, colour);
            BlendPixel(dc, at(cx + mi + 1), at(cy + j), f, colour);
            BlendPixel(dc, at(cx - mi), at(cy - j), 1.0 - f, colour);
            BlendPixel(dc, at(cx - mi - 1), at(cy - j), f, colour);
        }
    }
}

void CTVRDrawContext::DrawEllipseAAOnDC(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right,
                                        std::int32_t bottom, COLORREF colour)
{
    // This one computes in double; DrawEllipseAA computes in float.
    EllipseOutline<double>(dc, left, top, right, bottom, colour);
}

void CTVRDrawContext::DrawEllipseAA(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, COLORREF colour)
{
    EllipseOutline<float>(m_pDC, left, top, right, bottom, colour);
}

void CTVRDrawContext::DrawCircle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                 COLORREF colour)
{
    if (!m_pDC) return;
    // The right and bottom edges are widened by one pixel, unless already at INT32_MAX, for both
    // the device's Ellipse and the anti-aliased outline.
    const std::int32_t r = right < INT32_MAX ? right + 1 : right,
                       b = bottom < INT32_MAX ? bottom + 1 : bottom;
    // A one-pixel pen in the colour is swapped in for the device's Ellipse, and the previous pen
    // is put back afterwards.
    HPEN previous = m_pDC->SelectObject(CreatePen(PS_SOLID, 1, colour));
    m_pDC->Ellipse(left, top, r, b);
    DrawEllipseAAOnDC(m_pDC, left, top, r, b, colour);
    m_pDC->SelectObject(previous);
}

void CTVRDrawContext::FillEllipseAA(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom, COLORREF colour, bool fill, std::int32_t count)
{
    if (!m_pDC) return;
    if (fill) {
        HBRUSH previous = m_pDC->SelectObject(CreateSolidBrush(colour));
        m_pDC->Ellipse(left, top, right, bottom);
        m_pDC->SelectObject(previous);
    }
    // The outline goes one pixel outside the box on each side where that coordinate is positive
    // and below INT32_MAX; then count further outlines step inwards one pixel at a time, up to
    // 4096.
    DrawEllipseAA(left > 0 ? left - 1 : left, top > 0 ? top - 1 : top,
                  right > 0 && right < INT32_MAX ? right + 1 : right,
                  bottom > 0 && bottom < INT32_MAX ? bottom + 1 : bottom, colour);
    for (std::int32_t i = 0; i < count && i < 4096; ++i)
        DrawEllipseAA(left + i, top + i, right - i, bottom - i, colour);
}

CTVRString FitTextToWidth(HDC dc, const CTVRString& text, std::int32_t room)
{
    // A text that fits, or a null device, comes back unchanged.
    if (dc == nullptr || dc->GetTextExtent(text.View()).width() <= room) return text;
    CTVRString shown;
    // Characters are dropped from the end one at a time, with "..." appended, until the result
    // fits; if even "..." alone does not fit, that is what is returned. An empty text reaches the
    // loop only with a negative room and comes back empty.
    for (std::int32_t keep = text.GetLength() - 1; keep >= 0; --keep) {
        shown = text.Left(keep);
        shown += "...";
        if (dc->GetTextExtent(shown.View()).width() <= room) break;
    }
    return shown;
}
