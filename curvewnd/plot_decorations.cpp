// What surrounds a curve: the grid of a pane, a plot's value lines and its text markers, and the label
// boxes event texts borrow from markers.
#include "controls/draw_context.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "curvewnd/transparent.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Horizontal grid lines drawn at most (the axis labels at most as many ticks).
constexpr int kMaxGridRows = 101;

// Returns a normalized copy pulled in by one pixel on every side. For example, (0,0)-(100,50)
// becomes (1,1)-(99,49). Markers and event labels are clipped to this inner rectangle, so their
// drawing stays one pixel inside the pane's clip rectangle.
CTVRRect Shrunk(const CTVRRect& r)
{
    CTVRRect s = r.GetNormalized();
    s.Deflate(1, 1);
    return s;
}

// The product is taken in 64 bits, so two large sides cannot overflow. For example, 50000 × 50000
// would not fit in a 32-bit int. Placement scores compare these areas.
std::int64_t Area(const CTVRRect& r)
{
    const CTVRRect n = r.GetNormalized();
    return std::int64_t{n.Width()} * n.Height();
}

}  // namespace

// Fills the pixel columns of the X-axis ticks and the pixel rows of the Y-axis ticks, keeping only
// those that fall inside the normalized clip rectangle. Both vectors are cleared first, so a false
// result leaves them empty. `clip` is written only when the result is true. The result is false
// without an owner, without either axis, or when the X tick width is not positive.
bool CTVRPlot::GetGridLines(std::vector<std::int32_t>& columns, std::vector<std::int32_t>& rows,
                            CTVRRect& clip) const
{
    columns.clear();
    rows.clear();
    if (m_pOwner == nullptr || m_pXAxis == nullptr || m_pYAxis == nullptr) return false;
    // The negated comparison also rejects a NaN tick width, which `TickWidth <= 0.0` would let
    // through.
    if (!(m_pXAxis->TickWidth > 0.0)) return false;
    clip = ClipRect.GetNormalized();
    for (std::size_t i = 0; i < m_pXAxis->GetTickCount(); ++i) {
        const std::int32_t c = m_pXAxis->GetTickColumn(i);
        if (c >= clip.left && c <= clip.right) columns.push_back(c);
    }
    // A tick width of 0 (an axis too low to lay out) would never reach the mapped maximum.
    const double step = m_pYAxis->TickWidth;
    // Rows step upward from the first tick until the value passes the mapped maximum. For example,
    // a first tick of 0, a step of 10 and a mapped maximum of 35 give the values 0, 10, 20 and 30,
    // and then 40 stops the loop. The count cap and the finiteness test bound the loop for any
    // step.
    if (step > 0.0 && std::isfinite(step)) {
        for (int k = 0; k < kMaxGridRows; ++k) {
            const double v = m_pYAxis->GetFirstTick() + k * step;
            // Written as a negated `<=` so that a NaN value also ends the loop.
            if (!(v <= m_pYAxis->GetMappedMax())) break;
            const std::int32_t row = m_pYAxis->ValueToPixel(v);
            // A row outside the clip is skipped, but the loop continues, because later rows may
            // still fall inside.
            if (row >= clip.top && row <= clip.bottom) rows.push_back(row);
        }
    }
    return true;
}

// Draws each grid column as a full-height line and each row as a full-width line across the clip
// rectangle, using a one-pixel pen in the grid colour. The previously selected pen and brush are
// put back at the end.
void CTVRPlot::DrawGrid(CTVRDrawContext& dc)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> rows;
    CTVRRect clip;
    if (!GetGridLines(columns, rows, clip)) return;
    HBRUSH oldBrush = device->SelectObject(CreateSolidBrush(m_pOwner->Settings().PlotBackgroundColor));
    HPEN oldPen = device->SelectObject(CreatePen(PS_SOLID, 1, m_pOwner->Settings().GridColor));
    for (const std::int32_t c : columns) dc.DrawLine(c, clip.top, c, clip.bottom);
    for (const std::int32_t r : rows) dc.DrawLine(clip.left, r, clip.right, r);
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
}

// Draws one horizontal line for each limit whose value lies between the Y axis's MinValue and
// MaxValue. A limit colour of -1 means the plot's own draw colour. Either colour is passed through
// StandingOutOnPlotArea before use. The background mode is transparent while drawing, so gaps in
// dashed pens show the plot through them.
void CTVRPlot::DrawLimits(CTVRDrawContext& dc)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr || m_Limits.empty() || m_pOwner == nullptr || m_pXAxis == nullptr ||
        m_pYAxis == nullptr)
        return;
    if (!(m_pXAxis->TickWidth > 0.0)) return;
    const CTVRRect clip = ClipRect.GetNormalized();
    HBRUSH oldBrush = device->SelectObject(CreateSolidBrush(m_pOwner->Settings().PlotBackgroundColor));
    device->SetBkMode(TRANSPARENT);
    HPEN oldPen;
    for (const auto& limit : m_Limits) {
        if (limit->Value < m_pYAxis->MinValue || limit->Value > m_pYAxis->MaxValue) continue;
        const COLORREF colour =
            StandingOutOnPlotArea(limit->Color == -1 ? GetDrawColor() : static_cast<COLORREF>(limit->Color));
        // The style table is indexed by LineStyle. Values 1 to 4 pick a dashed or dotted style.
        // Values 5 to 9 pick table entries 0 to 4 drawn thick. Any other value, 0 included, falls
        // back to solid. For example, 7 becomes a thick PS_DOT line.
        static constexpr std::int32_t kStyles[5] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT};
        const std::int32_t ls = limit->LineStyle;
        const bool thick = ls >= 5 && ls <= 9;
        const std::int32_t style = ls >= 1 && ls <= 4 ? kStyles[ls] : (thick ? kStyles[ls - 5] : PS_SOLID);
        HPEN previous = device->SelectObject(CreatePen(style, 1, colour));
        if (!oldPen) oldPen = previous;
        const std::int32_t row = m_pYAxis->ValueToPixel(limit->Value);
        if (row >= clip.top && row <= clip.bottom) {
            dc.DrawLine(clip.left, row, clip.right, row);
            // A thick line is three adjacent rows. Each neighbour row is drawn only if it lies
            // inside the clip, so a limit on the clip's top edge loses only its upper row.
            if (thick) {
                if (row - 1 >= clip.top) dc.DrawLine(clip.left, row - 1, clip.right, row - 1);
                if (row + 1 <= clip.bottom) dc.DrawLine(clip.left, row + 1, clip.right, row + 1);
            }
        }
    }
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
    device->SetBkMode(OPAQUE);
}

// Clips drawing to the inner rectangle and snaps the markers marked AtPoint to their nearest
// sample. It then draws every marker in list order: types 0, 3, 4 and 5 as boxes, 1 and 2 as point
// markers. Any other type has its Box emptied, so overlap tests made by later markers ignore it.
void CTVRPlot::DrawMarkers(CTVRDrawContext& dc)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr || m_Markers.empty() || m_pChannel == nullptr || m_pXAxis == nullptr ||
        m_pYAxis == nullptr)
        return;
    if (!(m_pXAxis->TickWidth > 0.0)) return;
    device->SetBkMode(TRANSPARENT);
    const CTVRRect inner = Shrunk(ClipRect);
    device->IntersectClipRect(inner.left, inner.top, inner.right, inner.bottom);
    // The channel's X range is widened by half a sample step on each side. For example, with start
    // 0, end 10 and a step of 0.5, markers from -0.25 to 10.25 snap.
    const double half = m_pChannel->GetXDelta() * 0.5;
    const double lo = m_pChannel->GetXStart() - half;
    const double hi = m_pChannel->GetXEnd() + half;
    // Snapping re-sorts the list: all markers snap first, then the list is drawn in its final order.
    std::vector<CTVRMarker*> snapping;
    for (const auto& marker : m_Markers) {
        if (marker->AtPoint && lo <= marker->Value && marker->Value <= hi) snapping.push_back(marker.get());
    }
    // The markers to snap are gathered as raw pointers before any is moved. Because snapping
    // reorders m_Markers, iterating that list directly while snapping would skip or repeat
    // entries.
    for (CTVRMarker* marker : snapping)
        marker->SetPosition(m_pChannel->GetXAt(m_pChannel->FindNearestIndex(marker->Value)));
    for (std::size_t i = 0; i < m_Markers.size(); ++i) {
        CTVRMarker& marker = *m_Markers[i];
        switch (marker.Type) {
            case 0:
            case 3:
            case 4:
            case 5:
                DrawMarkerBox(dc, marker, inner);
                break;
            case 1:
            case 2:
                // The index is the marker's position in the final order. DrawPointMarker avoids
                // only the boxes of markers drawn before this one.
                DrawPointMarker(dc, marker, static_cast<std::int32_t>(i), inner);
                break;
            default:
                marker.Box = CTVRRect();
                break;
        }
    }
    device->RemoveClip();
    device->SetBkMode(OPAQUE);
}

// Seconds from the X axis's start time to the channel's start time, and 0 unless the axis type is
// absolute time. The marker drawing adds this to marker values. For example, with a channel
// starting 2.5 s after the axis, a marker at 1.0 is placed at 3.5 on the axis.
double CTVRPlot::MarkerOffset() const
{
    if (m_pXAxis == nullptr || m_pChannel == nullptr || m_pXAxis->Type != CTVRXAxis::kTypeAbsoluteTime)
        return 0.0;
    return (m_pChannel->GetStartTime() - m_pXAxis->GetStartTime()).GetTotalSeconds();
}

// Computes the marker's axis value `x` and its pixel column `px`. It splits the shown text into
// lines at CRLF and measures the widest line and the tallest line in the marker's font. It returns
// false, with Box emptied, when MarkerMode is 0, when x lies farther than half the axis span
// outside the axis, or when px lies more than 500 pixels outside the clip.
bool CTVRPlot::PrepareMarker(CTVRDrawContext& dc, CTVRMarker& marker, bool pointMarker, std::int32_t& px,
                             double& x, std::vector<CTVRString>& lines, std::int32_t& w, std::int32_t& lh)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    const CTVRRect clip = ClipRect.GetNormalized();
    x = marker.Value + MarkerOffset();
    // In an XY display, a point marker's value is looked up on the X channel, so the marker sits
    // where that channel's value is drawn.
    if (pointMarker && m_pOwner->View().displayKind == CTVRCurveHost::kKindXY &&
        m_pOwner->View().xChannel != nullptr)
        x = m_pOwner->View().xChannel->GetValueAtX(x);
    // r is half the axis span. For example, an axis from 0 to 100 accepts x from -50 to 150.
    const double r = (m_pXAxis->MaxValue - m_pXAxis->MinValue) * 0.5;
    px = m_pXAxis->ValueToPixel(x);
    if (MarkerMode == 0 || !(x >= m_pXAxis->MinValue - r && x <= m_pXAxis->MaxValue + r) ||
        px < std::int64_t{clip.left} - 500 || px > std::int64_t{clip.right} + 500) {
        marker.Box = CTVRRect();
        return false;
    }
    // Mode 2 shows only "!" in place of the text. An empty text becomes one space so that it still
    // has a line to measure.
    CTVRString text = MarkerMode == 2 ? CTVRString("!") : marker.Text;
    if (text.IsEmpty()) text = " ";
    lines.clear();
    std::int32_t from = 0;
    // Splitting "a\r\nb" gives "a" and "b". A trailing CRLF adds an empty last line, and text
    // without CRLF gives one line.
    for (;;) {
        const std::int32_t at = text.Find(CTVRString("\r\n"), from);
        lines.push_back(at < 0 ? text.Mid(from) : text.Mid(from, at - from));
        if (at < 0) break;
        from = at + 2;
    }
    HFONT previous = device->SelectObject(marker.Font.GetFont());
    w = 0;
    lh = 0;
    for (CTVRString& line : lines) {
        // Point markers give an empty line a space, so it is measured as a line with a height.
        if (pointMarker && line.IsEmpty()) line = " ";
        const QSize e = device->GetTextExtent(line.View());
        w = std::max(w, e.width());
        lh = std::max(lh, e.height());
    }
    if (previous) device->SelectObject(previous);
    return true;
}

namespace {

// Pen, brush and text colour of a marker's frame, put back when the scope ends.
class MarkerLook {
public:
    // The line pen has the marker colour. The frame pen is the same pen when Frame is set, and a
    // null pen otherwise, so no outline is drawn. The background colour -1 fills with the plot
    // background, or white when that background is transparent. The value -2 leaves the box
    // unfilled, and any other value is used as the fill colour.
    MarkerLook(tvr::platform::DeviceContext& device, COLORREF colour, const CTVRMarker& marker,
               COLORREF plotBackground)
        : m_device(device)
    {
        m_linePen = CreatePen(PS_SOLID, 1, colour);
        m_framePen = marker.Frame ? m_linePen : CreateNullPen();
        HBRUSH brush;
        if (marker.BackgroundColor == -1)
            brush = CreateSolidBrush(plotBackground == kTransparent ? RGB(255, 255, 255) : plotBackground);
        else if (marker.BackgroundColor == -2)
            brush = CreateNullBrush();
        else
            brush = CreateSolidBrush(static_cast<COLORREF>(marker.BackgroundColor));
        m_oldPen = device.SelectObject(m_linePen);
        m_oldBrush = device.SelectObject(brush);
        m_oldText = device.SetTextColor(colour);
    }
    // Restores the pen and brush only if the constructor got previous ones back. The text colour
    // is always restored.
    ~MarkerLook()
    {
        if (m_oldPen) m_device.SelectObject(m_oldPen);
        if (m_oldBrush) m_device.SelectObject(m_oldBrush);
        m_device.SetTextColor(m_oldText);
    }
    MarkerLook(const MarkerLook&) = delete;
    MarkerLook& operator=(const MarkerLook&) = delete;
    // The frame pen is selected only for the rounded rectangle (corner size 5). It is then swapped
    // back, so pointers and leader lines drawn afterwards use the line pen.
    void Frame(const CTVRRect& box)
    {
        m_device.SelectObject(m_framePen);
        m_device.RoundRect(box.left, box.top, box.right, box.bottom, 5, 5);
        m_device.SelectObject(m_linePen);
    }

private:
    tvr::platform::DeviceContext& m_device;
    HPEN m_linePen;
    HPEN m_framePen;
    HPEN m_oldPen;
    HBRUSH m_oldBrush;
    COLORREF m_oldText;
};

void Pointer(tvr::platform::DeviceContext& device, std::int32_t px, std::int32_t edge, int dir)
{
    // A small filled triangle, tip on the edge row, drawn line by line with the pen.
    const std::pair<int, int> pts[] = {{0, 1}, {-3, 4}, {3, 4}, {2, 3}, {-2, 3}, {-1, 2}, {1, 2}, {0, 1}};
    // The y offsets are multiplied by dir. With dir 1 the triangle hangs below a top edge, and
    // with -1 it mirrors upward. For example, the point (-3,4) against a bottom edge at 200 lands
    // at y 196.
    device.MoveTo(px + pts[0].first, edge + dir * pts[0].second);
    for (std::size_t i = 1; i < std::size(pts); ++i)
        device.LineTo(px + pts[i].first, edge + dir * pts[i].second);
}

}  // namespace

// The rotation becomes 0, 90 or 270, with -90 read as 270. A turned font gets its escapement and
// orientation in tenths of a degree, so 90 becomes 900. The Type picks the anchor: 5 is the plot's
// top, 4 its middle, and any other type its bottom. Pointer triangles add room to the anchor.
// EventLabels::BoxAt repeats this geometry, so the two must change together.
void CTVRPlot::DrawMarkerBox(CTVRDrawContext& dc, CTVRMarker& marker, const CTVRRect& clip)
{
    (void)clip;
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    std::int32_t px = 0;
    double x = 0.0;
    std::vector<CTVRString> lines;
    std::int32_t w = 0;
    std::int32_t lh = 0;
    if (!PrepareMarker(dc, marker, false, px, x, lines, w, lh)) return;
    const auto n = static_cast<std::int32_t>(lines.size());
    const COLORREF colour = MarkerColour(marker);
    MarkerLook look(*device, colour, marker, m_pOwner->Settings().PlotBackgroundColor);
    std::int32_t rotation = marker.Rotation == -90 ? 270 : marker.Rotation;
    if (rotation != 90 && rotation != 270) rotation = 0;
    CTVRFont font = marker.Font;
    if (rotation != 0) {
        font.m_Escapement = rotation * 10;
        font.m_Orientation = rotation * 10;
    }
    HFONT oldFont = device->SelectObject(font.GetFont());
    int dx = 0;
    int dy = 0;
    CTVRTools::GetRotatedTextBox(w, lh, dx, dy, rotation);
    const CTVRRect plot = PlotRect.GetNormalized();
    std::int32_t yb = 0;
    const bool rotated = rotation != 0;
    switch (marker.Type) {
        case 5:
            yb = plot.top + (marker.Pointer ? 9 : 4) + (rotated ? lh : n * lh);
            if (marker.Pointer) Pointer(*device, px, plot.top, 1);
            break;
        case 4:
            // The text's height is centred on the plot's vertical middle: yb lies half the text
            // height below the middle.
            yb = (plot.top + plot.bottom) / 2 + (rotated ? lh / 2 : (n * lh) / 2);
            if (marker.Pointer) {
                Pointer(*device, px, plot.top, 1);
                Pointer(*device, px, plot.bottom, -1);
            }
            break;
        default:  // 0 and 3: at the bottom
            yb = plot.bottom - (marker.Pointer ? 8 : 4);
            if (marker.Pointer) Pointer(*device, px, plot.bottom, -1);
            break;
    }
    std::int32_t x1 = px;
    if (rotated) {
        // Turned, each line becomes a column of width w. The n columns are centred on px, and the
        // box spans all of them plus 3 pixels of margin on each side.
        x1 = px - static_cast<std::int16_t>(n * 0.5 * w);
        const std::int32_t left = x1 - 3;
        const std::int32_t top = yb - lh - 3;
        marker.Box = CTVRRect(left, top, left + n * w + 6, top + lh + 6);
    } else {
        // Upright, yb moves up to the first line, so the last of the n lines ends at the anchor.
        yb -= static_cast<std::int16_t>((n - 1) * lh);
        const std::int32_t left = px - w / 2 - 3;
        const std::int32_t top = yb - lh - 3;
        marker.Box = CTVRRect(left, top, left + w + 6, top + n * lh + 6);
    }
    look.Frame(marker.Box);
    for (std::int32_t k = 0; k < n; ++k) {
        if (rotation == 90) {
            device->TextOut(x1 + w / 2 + k * w + dx, yb - lh / 2 - dy, lines[k].View());
        } else if (rotation == 270) {
            // At 270 the columns take the lines in reverse order, so the first line lands in the
            // rightmost column.
            device->TextOut(x1 + w / 2 + k * w + dx, yb - lh / 2 - dy, lines[n - 1 - k].View());
        } else {
            device->TextOut(px + dx, yb + k * lh - lh / 2 - dy, lines[k].View());
        }
    }
    if (oldFont) device->SelectObject(oldFont);
}

// A point marker sits on the curve (type 1), or on a fixed row below the Y axis rectangle (type 2,
// which also gets a vertical line). Its text box is placed at one of eight spots around the point,
// and a leader line joins the point to the box. The chosen box is stored in marker.Box for later
// markers to avoid.
void CTVRPlot::DrawPointMarker(CTVRDrawContext& dc, CTVRMarker& marker, std::int32_t index,
                               const CTVRRect& clipRect)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    std::int32_t px = 0;
    double x = 0.0;
    std::vector<CTVRString> lines;
    std::int32_t w = 0;
    std::int32_t lh = 0;
    if (!PrepareMarker(dc, marker, true, px, x, lines, w, lh)) return;
    const CTVRRect clip = clipRect.GetNormalized();
    const CTVRRect yRect = m_pYAxis->GetRect().GetNormalized();
    // The offset is removed again because the channel is queried in its own X coordinates.
    const double v = m_pChannel->GetValueAtX(x - MarkerOffset());
    const std::int32_t py = marker.Type == 1 ? m_pYAxis->ValueToPixel(m_pYAxis->TransformValue(v))
                                             : yRect.bottom + (12 - 4 * yRect.Height()) / 5;
    const CTVRRect area = ClipRect.GetNormalized();
    if (py < std::int64_t{area.top} - 500 || py > std::int64_t{area.bottom} + 500) {
        marker.Box = CTVRRect();
        return;
    }
    const auto n = static_cast<std::int32_t>(lines.size());
    const std::int32_t h = n * lh;
    struct Candidate {
        std::int32_t left;
        std::int32_t top;
        int leader;  // 0 right edge, 1 bottom edge, 2 top edge, 3 left edge
    };
    // The candidates are three spots left of the point (raised, lowered, level), one above, one
    // below, and three to the right, each 20 pixels away. The `leader` field names the box edge
    // the leader line meets.
    const Candidate candidates[8] = {
        {px - w - 20, py - 15 - h / 2, 0}, {px - w - 20, py + 15 - h / 2, 0}, {px - w - 20, py - h / 2, 0},
        {px - w / 2, py - h - 20, 1},      {px - w / 2, py + 20, 2},          {px + 20, py - 15 - h / 2, 3},
        {px + 20, py + 15 - h / 2, 3},     {px + 20, py - h / 2, 3},
    };
    const auto boxOf = [&](const Candidate& c) {
        return CTVRRect(c.left - 3, c.top - 3, c.left + w + 3, c.top + h + 3);
    };
    int chosen = -1;
    int best = 0;
    std::int64_t bestScore = 0;
    // A candidate that sticks out of the clip only records its visible area as a score. The first
    // candidate that is wholly visible wins at once when this is the first marker, or when it
    // meets no earlier box. Otherwise it scores its area plus its area left uncovered. For
    // example, a box of 1000 with 300 overlapped scores 1700, which beats any clipped candidate,
    // since a clipped candidate scores below 1000.
    for (int k = 0; k < 8 && chosen < 0; ++k) {
        const CTVRRect box = boxOf(candidates[k]);
        const std::int64_t a = Area(box);
        CTVRRect visible;
        visible.Intersect(box, clip);
        if (!visible.IsEqualNormalized(box)) {
            const std::int64_t score = Area(visible);
            if (score > bestScore) {
                bestScore = score;
                best = k;
            }
            continue;
        }
        // A fully visible first candidate seeds the best with its own area, so a later partial one
        // must show more than that to replace it.
        if (k == 0) {
            best = 0;
            bestScore = a;
        }
        if (index == 0) {
            chosen = k;
            break;
        }
        std::int64_t rem = -1;
        // Only the first earlier box that overlaps is counted. The bound on GetMarkerCount keeps j
        // inside m_Markers.
        for (std::int32_t j = 0; j < index && j < GetMarkerCount(); ++j) {
            CTVRRect overlap;
            if (overlap.Intersect(box, m_Markers[j]->Box)) {
                rem = a - Area(overlap);
                break;
            }
        }
        if (rem <= 0) {
            chosen = k;  // no earlier box overlaps, or this one lies wholly inside one
            break;
        }
        if (rem + a > bestScore) {
            bestScore = rem + a;
            best = k;
        }
    }
    // When no candidate was taken outright, the highest score wins. That is candidate 0 if none
    // scored anything.
    if (chosen < 0) chosen = best;
    const Candidate& c = candidates[chosen];
    const CTVRRect box = boxOf(c);
    const COLORREF colour = MarkerColour(marker);
    MarkerLook look(*device, colour, marker, m_pOwner->Settings().PlotBackgroundColor);
    HFONT oldFont = device->SelectObject(marker.Font.GetFont());
    // The vertical line runs from 2 pixels above the Y axis rectangle to 1 pixel below it.
    if (marker.Type == 2) dc.DrawLine(px, yRect.top - 2, px, yRect.bottom + 1);
    DrawSymbol(dc, ClipRect, CTVRPoint{px, py}, 1, colour);
    const std::int32_t middle = box.top + (box.bottom - box.top) / 2;
    // The leader goes to the middle of the right edge for boxes on the left, and to the bottom or
    // top edge for boxes above or below. For boxes on the right it goes to the middle of the left
    // edge.
    switch (c.leader) {
        case 0:
            dc.DrawLine(px, py, box.right - 1, middle);
            break;
        case 1:
            dc.DrawLine(px, py, px, box.bottom - 1);
            break;
        case 2:
            dc.DrawLine(px, py, px, box.top);
            break;
        default:
            dc.DrawLine(px, py, box.left, middle);
            break;
    }
    look.Frame(box);
    // Lines start at the candidate's corner, which lies 3 pixels inside the box.
    for (std::int32_t k = 0; k < n; ++k) device->TextOut(c.left, c.top + k * lh, lines[k].View());
    marker.Box = box;
    if (oldFont) device->SelectObject(oldFont);
}

// Draws one value text as a one-off marker built from EventTemplate, with the unit appended after
// a space. Types 0, 4 and 5 become boxes and 1 and 2 point markers, the latter with index 0 so no
// earlier marker is avoided. Any other type draws nothing. The clamped box is always appended to
// LabelBoxes.
void CTVRPlot::DrawEventText(CTVRDrawContext& dc, CTVRPoint point, double x, double value)
{
    (void)point;
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    device->SetBkMode(TRANSPARENT);
    CTVRString text;
    CTVRString unit;
    FormatValueText(value, text, unit);
    if (!unit.IsEmpty()) {
        text += " ";
        text += unit;
    }
    CTVRMarker label;
    label.Text = text;
    label.Type = EventTemplate.Type;
    label.Rotation = EventTemplate.Rotation;
    label.Frame = EventTemplate.Frame;
    label.Pointer = EventTemplate.Pointer;
    label.Color = EventTemplate.Color;
    label.BackgroundColor = EventTemplate.BackgroundColor;
    label.Font = EventTemplate.Font;
    // The marker drawing adds the axis offset again.
    label.Value = x - MarkerOffset();
    const CTVRRect inner = Shrunk(ClipRect);
    // SaveDC before clipping lets RestoreDC(-1) drop this clip and leave the caller's clip as it
    // was.
    device->SaveDC();
    device->IntersectClipRect(inner.left, inner.top, inner.right, inner.bottom);
    switch (label.Type) {
        case 0:
        case 4:
        case 5:
            DrawMarkerBox(dc, label, inner);
            break;
        case 1:
        case 2:
            DrawPointMarker(dc, label, 0, inner);
            break;
        default:
            break;
    }
    CTVRRect box;
    box.Intersect(label.Box, inner);  // clamped into the clip area (empty when not drawn)
    LabelBoxes.push_back(box);
    device->RestoreDC(-1);
    device->SetBkMode(OPAQUE);
}

// Returns whether the box overlaps no taken box, looking only at boxes listed in the bands the box
// spans. The overlap test is strict, so boxes that only touch at an edge are both free. On a
// conflict, the first overlapping box found is copied into `blocking` when one is given. An empty
// or inverted box is always free.
bool CTVRPlot::LabelRoom::IsFree(const CTVRRect& box, CTVRRect* blocking) const
{
    const CTVRRect b = box.GetNormalized();
    if (b.right <= b.left || b.bottom <= b.top) return true;
    for (std::int64_t band = Band(b.left); band <= Band(b.right - 1); ++band) {
        const auto found = m_Bands.find(band);
        if (found == m_Bands.end()) continue;
        for (const std::uint32_t k : found->second) {
            const CTVRRect& t = m_Taken[k];
            if (t.left < b.right && b.left < t.right && t.top < b.bottom && b.top < t.bottom) {
                if (blocking != nullptr) *blocking = t;
                return false;
            }
        }
    }
    return true;
}

// Stores the normalized box and lists its index in every band from its left edge to its last pixel
// column. A box spanning several bands is listed in each one and may be tested once per band.
// Empty boxes are not stored.
void CTVRPlot::LabelRoom::Take(const CTVRRect& box)
{
    const CTVRRect b = box.GetNormalized();
    if (b.right <= b.left || b.bottom <= b.top) return;
    const auto k = static_cast<std::uint32_t>(m_Taken.size());
    m_Taken.push_back(b);
    for (std::int64_t band = Band(b.left); band <= Band(b.right - 1); ++band) m_Bands[band].push_back(k);
}

// Uses the plot's label room when one is set, and otherwise a room owned by this object. Any
// labels taken into a shared room are avoided too. The rotation is normalized as in DrawMarkerBox.
CTVRPlot::EventLabels::EventLabels(CTVRPlot& plot, CTVRDrawContext& dc)
    : m_plot(plot),
      m_dc(dc),
      m_inner(Shrunk(plot.ClipRect)),
      m_plotRect(plot.PlotRect.GetNormalized()),
      m_room(plot.m_pLabelRoom != nullptr ? plot.m_pLabelRoom : &m_ownRoom),
      m_offset(plot.MarkerOffset())
{
    m_label.Type = plot.EventTemplate.Type;
    m_label.Rotation = plot.EventTemplate.Rotation;
    m_label.Frame = plot.EventTemplate.Frame;
    m_label.Pointer = plot.EventTemplate.Pointer;
    m_label.Color = plot.EventTemplate.Color;
    m_label.BackgroundColor = plot.EventTemplate.BackgroundColor;
    m_label.Font = plot.EventTemplate.Font;
    m_rotation = m_label.Rotation == -90 ? 270 : m_label.Rotation;
    if (m_rotation != 90 && m_rotation != 270) m_rotation = 0;
    // Boxes at the bottom, in the middle or at the top are placed by their column alone; point markers
    // look for a free place of their own and keep every label.
    m_boxed = plot.MarkerMode != 0 && (m_label.Type == 0 || m_label.Type == 4 || m_label.Type == 5) &&
              plot.m_pXAxis != nullptr;
    // The height of a single space is measured only for boxed labels at the bottom or top. Draw
    // uses it for a quick rejection before any text is formatted.
    if (m_boxed && m_label.Type != 4) {
        tvr::platform::DeviceContext* device = dc.GetDC();
        HFONT previous = device->SelectObject(m_label.Font.GetFont());
        m_lineHeight = device->GetTextExtent(" ").height();
        if (previous) device->SelectObject(previous);
    }
}

// Undoes Begin, dropping the pass's clip and background mode, only if a label was actually drawn.
CTVRPlot::EventLabels::~EventLabels()
{
    if (!m_begun) return;
    tvr::platform::DeviceContext* device = m_dc.GetDC();
    device->RestoreDC(-1);
    device->SetBkMode(OPAQUE);
}

void CTVRPlot::EventLabels::Begin()
{
    // Every label of the pass lies under the same clip: set once, not per label, which a printer or the
    // print preview would record again for each label.
    m_begun = true;
    tvr::platform::DeviceContext* device = m_dc.GetDC();
    device->SetBkMode(TRANSPARENT);
    device->SaveDC();
    device->IntersectClipRect(m_inner.left, m_inner.top, m_inner.right, m_inner.bottom);
}

// Returns the formatted, measured text for a value. Values are compared so that NaN matches NaN,
// which `==` alone would not. The reference points into m_texts: a later call can reallocate or
// overwrite that storage, so it must be used before TextOf is called again.
const CTVRPlot::EventLabels::Text& CTVRPlot::EventLabels::TextOf(double value)
{
    // A state channel repeats a few values sample after sample: each text is made and measured once.
    const auto same = [value](double v) { return v == value || (std::isnan(v) && std::isnan(value)); };
    for (const Text& t : m_texts)
        if (same(t.value)) return t;
    Text made;
    made.value = value;
    CTVRString unit;
    m_plot.FormatValueText(value, made.text, unit);
    if (!unit.IsEmpty()) {
        made.text += " ";
        made.text += unit;
    }
    // Measured as the marker drawing measures it.
    CTVRString shown = m_plot.MarkerMode == 2 ? CTVRString("!") : made.text;
    if (shown.IsEmpty()) shown = " ";
    tvr::platform::DeviceContext* device = m_dc.GetDC();
    HFONT previous = device->SelectObject(m_label.Font.GetFont());
    made.lines = 0;
    // The lines are measured exactly as PrepareMarker splits them at CRLF. The width is that of
    // the widest line, and the line height that of the tallest.
    for (std::int32_t from = 0;;) {
        const std::int32_t at = shown.Find(CTVRString("\r\n"), from);
        const QSize e = device->GetTextExtent((at < 0 ? shown.Mid(from) : shown.Mid(from, at - from)).View());
        made.width = std::max(made.width, e.width());
        made.lineHeight = std::max(made.lineHeight, e.height());
        ++made.lines;
        if (at < 0) break;
        from = at + 2;
    }
    if (previous) device->SelectObject(previous);
    // The rows of a box do not depend on its column.
    const auto cut = [this](const CTVRRect& box) {
        return box.top + 3 < m_inner.top || box.bottom - 3 > m_inner.bottom;
    };
    // Tested at column 0 because the rows of a box do not depend on its column.
    made.rowsCut = cut(BoxAt(0, made.lines, made.width, made.lineHeight, m_rotation));
    // A pane of many state channels is a few lines high: turned texts would never show there, upright
    // they can be read.
    if (m_boxed && made.rowsCut && m_rotation != 0 &&
        !cut(BoxAt(0, made.lines, made.width, made.lineHeight, 0))) {
        made.rowsCut = false;
        made.upright = true;
    }
    // At most 16 texts are kept, and after that the slots are reused in turn. For example, the
    // 17th new value replaces slot 0, and the 18th replaces slot 1.
    constexpr std::size_t kKept = 16;
    if (m_texts.size() < kKept) {
        m_texts.push_back(std::move(made));
        return m_texts.back();
    }
    Text& slot = m_texts[m_nextText];
    m_nextText = (m_nextText + 1) % kKept;
    slot = std::move(made);
    return slot;
}

CTVRRect CTVRPlot::EventLabels::BoxAt(std::int32_t px, std::int32_t n, std::int32_t w, std::int32_t lh,
                                      std::int32_t rotation) const
{
    // As CTVRPlot::DrawMarkerBox places it: a turned text swaps its width and height first.
    int dx = 0;
    int dy = 0;
    CTVRTools::GetRotatedTextBox(w, lh, dx, dy, rotation);
    const CTVRRect& plot = m_plotRect;
    const bool rotated = rotation != 0;
    std::int32_t yb = 0;
    switch (m_label.Type) {
        case 5:
            yb = plot.top + (m_label.Pointer ? 9 : 4) + (rotated ? lh : n * lh);
            break;
        case 4:
            yb = (plot.top + plot.bottom) / 2 + (rotated ? lh / 2 : (n * lh) / 2);
            break;
        default:
            yb = plot.bottom - (m_label.Pointer ? 8 : 4);
            break;
    }
    if (rotated) {
        const std::int32_t left = px - static_cast<std::int16_t>(n * 0.5 * w) - 3;
        const std::int32_t top = yb - lh - 3;
        return CTVRRect(left, top, left + n * w + 6, top + lh + 6);
    }
    yb -= static_cast<std::int16_t>((n - 1) * lh);
    const std::int32_t left = px - w / 2 - 3;
    const std::int32_t top = yb - lh - 3;
    return CTVRRect(left, top, left + w + 6, top + n * lh + 6);
}

// Vertically, the text rows must lie inside the inner clip. Horizontally, the box needs only some
// overlap with it. The box must then also be free in the label room.
bool CTVRPlot::EventLabels::Readable(const CTVRRect& box, CTVRRect* blocking) const
{
    // The text stands 3 pixels inside its frame: the frame may be cut, its rows not.
    if (box.top + 3 < m_inner.top || box.bottom - 3 > m_inner.bottom) return false;
    if (box.right <= m_inner.left || box.left >= m_inner.right) return false;
    return m_room->IsFree(box, blocking);
}

std::int32_t CTVRPlot::EventLabels::ColumnOf(double x) const
{
    // The offset is removed and added back, as Draw stores a label value and the marker drawing
    // restores it.
    return m_plot.m_pXAxis->ValueToPixel((x - m_offset) + m_offset);
}

// Boxed labels pass through range culls, a cheap test with the narrowest possible box, a test on
// the measured text, and a claim in the label room. Each refusal returns before anything is drawn.
// Point-marker labels are always drawn. The clip is set up only when the first label is actually
// drawn.
void CTVRPlot::EventLabels::Draw(double x, double value)
{
    // The marker drawing adds the axis offset again.
    m_label.Value = x - m_offset;
    // Reset on each call: the minimum means the caller gets no skip hint.
    m_freeFrom = std::numeric_limits<std::int32_t>::min();
    m_refusedForText = false;
    const Text* text = nullptr;
    if (m_boxed) {
        const CTVRXAxis& axis = *m_plot.m_pXAxis;
        const double at = m_label.Value + m_offset;
        const double r = (axis.MaxValue - axis.MinValue) * 0.5;
        const std::int32_t px = axis.ValueToPixel(at);
        // This is the same range test as in PrepareMarker, but against the inner clip widened by
        // one pixel.
        if (!(at >= axis.MinValue - r && at <= axis.MaxValue + r) ||
            px < std::int64_t{m_inner.left} - 1 - 500 || px > std::int64_t{m_inner.right} + 1 + 500)
            return;
        // The box of an empty text lies inside every box of a text there (at the bottom or the top, upright
        // or turned): when it cannot be read, no text there can, and none is made.
        if (m_lineHeight > 0) {
            // Turned, it lies inside the upright box of every text at least as wide as a line is high too.
            const CTVRRect narrowest = BoxAt(px, 1, 0, m_lineHeight, m_rotation);
            CTVRRect blocking(0, 0, 0, 0);
            if (!Readable(narrowest, &blocking)) {
                // Further right that box keeps its rows and its width: it is cut there as well, or it
                // meets the same label as long as its left edge stays left of that label's right.
                const bool rowsCut = narrowest.top + 3 < m_inner.top || narrowest.bottom - 3 > m_inner.bottom;
                // When the rows are cut, no column further right helps, so the hint becomes the
                // maximum.
                if (rowsCut)
                    m_freeFrom = std::numeric_limits<std::int32_t>::max();
                else if (blocking.right > blocking.left)
                    m_freeFrom = blocking.right + (px - narrowest.left);
                return;
            }
        }
        text = &TextOf(value);
        if (text->rowsCut) {
            m_refusedForText = true;
            return;
        }
        const CTVRRect box =
            BoxAt(px, text->lines, text->width, text->lineHeight, text->upright ? 0 : m_rotation);
        if (!Readable(box)) return;
        // The box is claimed before drawing, so the next label of the pass avoids it.
        m_room->Take(box);
    } else {
        text = &TextOf(value);
    }
    if (!m_begun) Begin();
    m_label.Text = text->text;
    // The template's rotation is put back for each label, because an earlier text may have
    // switched it to upright.
    m_label.Rotation = text->upright ? 0 : m_plot.EventTemplate.Rotation;
    tvr::platform::DeviceContext* device = m_dc.GetDC();
    // Each label starts from the pass's state, as if drawn on its own.
    const QPoint position = device->GetCurrentPosition();
    switch (m_label.Type) {
        case 0:
        case 4:
        case 5:
            m_plot.DrawMarkerBox(m_dc, m_label, m_inner);
            break;
        case 1:
        case 2:
            // Index 0 means the point label is placed against the clip only, not against earlier
            // marker boxes.
            m_plot.DrawPointMarker(m_dc, m_label, 0, m_inner);
            break;
        default:
            break;
    }
    // The marker drawing moves the current position with its lines and pointers; restoring it
    // keeps the caller's position across the call.
    device->MoveTo(position.x(), position.y());
    CTVRRect box;
    box.Intersect(m_label.Box, m_inner);  // clamped into the clip area (empty when not drawn)
    m_plot.LabelBoxes.push_back(box);
}
