// The two plot displays that draw no curve: a matrix channel as a false-colour image, and a meter gauge
// showing the channel's last value with a needle over an arc scale.
#include "controls/draw_context.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "curvewnd/transparent.h"
#include "foundation/numeric.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <QImage>
#include <QLineF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace {

// The five-colour ramp from blue over cyan, green and yellow to red, as 0xAARRGGBB image pixels.
QRgb BandColour(int t)
{
    if (t < 256) return qRgb(0, t, 255);
    if (t < 512) return qRgb(0, 255, 511 - t);
    if (t < 768) return qRgb(t - 512, 255, 0);
    return qRgb(255, 1023 - t, 0);
}

std::int32_t Round0(double v) { return RoundToInt(RoundToDigit(v, 0)); }

// The room a meter keeps between a text and anything else drawn there: a blank's width, so that a tick
// or a number beside a number never reads as part of it (a tick before "0.99" reads "-0.99").
constexpr int kMeterClear = 3;

struct MeterTick {
    double angle;  // radians, 0 to the right, growing clockwise on screen
    CTVRString label;
};

struct MeterLayout {
    struct Line {
        std::int32_t x1, y1, x2, y2;
    };
    struct Text {
        CTVRString text;
        QRect box;
    };
    std::vector<Line> ticks;
    std::vector<Text> texts;
    // Both ends of the scale are written, with the unit they are read in.
    bool named = false;
};

// Whether the segment crosses the rectangle or lies in it (the segment clipped against its four edges).
bool SegmentMeetsRect(const QLineF& line, const QRectF& rect)
{
    double t0 = 0.0;
    double t1 = 1.0;
    const double p[4] = {-line.dx(), line.dx(), -line.dy(), line.dy()};
    const double q[4] = {line.x1() - rect.left(), rect.right() - line.x1(), line.y1() - rect.top(),
                         rect.bottom() - line.y1()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// Where a meter's ticks, tick labels and unit go. A label stands inside the ring where it finds room
// there, off the needle's hub and off every tick. The labels of the scale's two ends are always written:
// on a small meter, where the ring has no room for them, they stand outside it beside their end (within
// the plot area, off the ring and off each other); the labels between them give way to them and to the
// unit, which likewise stands outside when the ring has no room for it. `named` tells whether both ends
// and the unit found a place.
MeterLayout LayOutMeter(tvr::platform::DeviceContext& device, const std::vector<MeterTick>& ticks,
                        const CTVRString& unit, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                        const CTVRRect& plot, double sweep)
{
    const std::int32_t ri = radius - 5;
    MeterLayout layout;
    // Ticks are 10 px long; on a small meter a fifth of the radius, leaving the labels room inside them.
    const std::int32_t inner = ri - std::clamp(ri / 5, 1, 10);
    std::vector<QLineF> lines;
    for (const MeterTick& tick : ticks) {
        const double c = std::cos(tick.angle);
        const double s = std::sin(tick.angle);
        const MeterLayout::Line line{cx + Round0(c * ri), cy + Round0(s * ri), cx + Round0(c * inner),
                                     cy + Round0(s * inner)};
        layout.ticks.push_back(line);
        lines.emplace_back(line.x1, line.y1, line.x2, line.y2);
    }
    // The needle turns on its hub (a fifteenth of the radius across), its tail reaching a tenth of the
    // radius behind the centre.
    const double hubReach = 0.1 * ri + 1;
    const QRectF area(plot.left, plot.top, plot.Width(), plot.Height());
    // A text's room: a blank's width before and after it, a pixel above and below.
    const auto roomOf = [](const QRect& box) {
        return QRectF(box).adjusted(-kMeterClear, -1, kMeterClear, 1);
    };
    const auto isFree = [&](const QRect& box) {
        const QRectF room = roomOf(box);
        if (!area.contains(room)) return false;
        for (const QPointF& corner : {room.topLeft(), room.topRight(), room.bottomLeft(), room.bottomRight()})
            if (std::hypot(corner.x() - cx, corner.y() - cy) > ri - 1) return false;
        const double nx = std::clamp<double>(cx, room.left(), room.right());
        const double ny = std::clamp<double>(cy, room.top(), room.bottom());
        if (std::hypot(nx - cx, ny - cy) <= hubReach) return false;

        return std::none_of(lines.begin(), lines.end(),
                            [&](const QLineF& line) { return SegmentMeetsRect(line, room); });
    };
    const auto apart = [&](const QRect& a, const QRect& b) { return !roomOf(a).intersects(QRectF(b)); };
    // Whether the room reaches the scale band (the ring from ri to the radius over the sweep).
    const double half = sweep * std::numbers::pi / 360.0;
    std::vector<QPointF> bandPoints;
    const auto meetsBand = [&](const QRectF& text) {
        // A smoothed edge colours the pixel it passes through.
        const QRectF room = text.adjusted(-1, -1, 1, 1);
        const double nx = std::clamp<double>(cx, room.left(), room.right());
        const double ny = std::clamp<double>(cy, room.top(), room.bottom());
        double farthest = 0.0;
        for (const QPointF& corner : {room.topLeft(), room.topRight(), room.bottomLeft(), room.bottomRight()})
            farthest = std::max(farthest, std::hypot(corner.x() - cx, corner.y() - cy));
        if (std::hypot(nx - cx, ny - cy) > radius + 1 || farthest < ri - 1) return false;
        // The band is drawn smoothed: its edges and ends reach a pixel and a half further. Its points are
        // the same for every text the layout tries (thousands on a small meter): worked out once.
        if (bandPoints.empty()) {
            const double step = 0.5 / radius;
            const double over = 1.5 / radius;
            for (double a = -std::numbers::pi / 2 - half - over; a <= -std::numbers::pi / 2 + half + over;
                 a += step)
                for (const double r : {ri - 1.5, ri + 1.0, ri + 3.5, radius + 1.5})
                    bandPoints.emplace_back(cx + std::cos(a) * r, cy + std::sin(a) * r);
        }
        return std::any_of(bandPoints.begin(), bandPoints.end(),
                           [&](const QPointF& point) { return room.contains(point); });
    };
    // A text outside the ring: within the plot area, off the band, the hub and the ticks.
    const auto isFreeOutside = [&](const QRect& box) {
        const QRectF room = roomOf(box);
        if (!area.contains(room) || meetsBand(room)) return false;
        const double nx = std::clamp<double>(cx, room.left(), room.right());
        const double ny = std::clamp<double>(cy, room.top(), room.bottom());
        if (std::hypot(nx - cx, ny - cy) <= hubReach) return false;
        return std::none_of(lines.begin(), lines.end(),
                            [&](const QLineF& line) { return SegmentMeetsRect(line, room); });
    };
    // The place nearest to the end of the scale at `angle` just outside the ring: out along the end's ray,
    // or turned from it, whichever comes clear first.
    const auto outsideEnd = [&](double angle, const QSize& e, const std::optional<QRect>& other) {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const QPointF end(cx + c * (radius + 1), cy + s * (radius + 1));
        // A place counts only where the number, seen from the centre, still covers its end's direction:
        // beside the band elsewhere it would read as the value there.
        const auto reads = [&](const QRect& box) {
            const QRectF r(box);
            double from = HUGE_VAL;
            double to = -HUGE_VAL;
            for (const QPointF& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
                const double d = std::remainder(std::atan2(corner.y() - cy, corner.x() - cx) - angle,
                                                2 * std::numbers::pi);
                from = std::min(from, d);
                to = std::max(to, d);
            }
            const double tolerance = 3.0 * std::numbers::pi / 180.0;
            return from <= tolerance && to >= -tolerance;
        };
        // The ways out: the ray first, then turned from it by 15 degrees at a time up to a right angle.
        std::vector<QPointF> ways{{c, s}};
        for (int turn = 15; turn <= 90; turn += 15)
            for (const int side : {-1, 1}) {
                const double a = angle + side * turn * std::numbers::pi / 180.0;
                ways.emplace_back(std::cos(a), std::sin(a));
            }
        std::optional<QRect> best;
        std::int32_t nearest = std::max(radius + 1, 2 * e.height());
        for (const QPointF& way : ways) {
            const double reach = std::fabs(way.x()) * (e.width() / 2.0 + kMeterClear) +
                                 std::fabs(way.y()) * (e.height() / 2.0 + 1);
            for (std::int32_t d = 0; d < nearest; ++d) {
                const QRect box(Round0(end.x() + way.x() * (reach + d)) - e.width() / 2,
                                Round0(end.y() + way.y() * (reach + d)) - e.height() / 2, e.width(),
                                e.height());
                if (isFreeOutside(box) && reads(box) && (!other || apart(*other, box))) {
                    best = box;
                    nearest = d;
                    break;
                }
            }
        }
        return best;
    };

    // A label stands on a circle 10 px inside the ticks (20 px inside the ring); one whose room would reach
    // its tick there moves in along its ray until it keeps clear (the end labels of a half circle, wide
    // numbers at the sides).
    std::vector<std::optional<QRect>> boxes(ticks.size());
    const std::size_t last = ticks.empty() ? 0 : ticks.size() - 1;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const QSize e = device.GetTextExtent(ticks[i].label.View());
        // The box of the label centred `d` px from the centre at `angle`, and the part of `d` it takes up
        // along that ray.
        const auto boxAt = [&](double angle, double d) {
            return QRect(cx + Round0(std::cos(angle) * d) - e.width() / 2,
                         cy + Round0(std::sin(angle) * d) - e.height() / 2, e.width(), e.height());
        };
        const auto reachAt = [&](double angle) {
            return std::fabs(std::cos(angle)) * (e.width() / 2.0 + kMeterClear) +
                   std::fabs(std::sin(angle)) * (e.height() / 2.0 + 1);
        };
        const double reach = reachAt(ticks[i].angle);
        const double d = std::min<double>(inner - 10, inner - 1 - reach);
        if (d > 0.0 && isFree(boxAt(ticks[i].angle, d))) {
            boxes[i] = boxAt(ticks[i].angle, d);
            continue;
        }
        if (i != 0 && i != last) continue;
        // The ends tell what the scale spans: on a small meter they look for room nearer the centre, and
        // turned a little on beyond the scale's end (where no tick stands).
        const double away = i == 0 ? -1.0 : 1.0;
        // A few degrees at most: further on the number would read as another value's.
        const double turn = std::min(6.0, (360.0 - sweep) / 2);
        for (int degrees = 0; degrees <= turn && !boxes[i]; degrees += 2) {
            const double angle = ticks[i].angle + away * degrees * std::numbers::pi / 180.0;
            const double reachHere = reachAt(angle);
            for (double nearer = inner - 1 - reachHere; nearer > reachHere; nearer -= 1.0) {
                // Turned towards each other, the ends must not meet.
                if (isFree(boxAt(angle, nearer)) &&
                    (i == 0 || !boxes[0] || apart(*boxes[0], boxAt(angle, nearer)))) {
                    boxes[i] = boxAt(angle, nearer);
                    break;
                }
            }
        }
    }
    // Ends that would run into each other are apart but where a full circle makes them meet.
    if (sweep < 360.0 && last != 0 && boxes[0] && boxes[last] && !apart(*boxes[0], *boxes[last]))
        boxes[last].reset();
    // An end the ring has no room for stands outside it.
    for (const std::size_t i : {std::size_t{0}, last}) {
        if (i >= ticks.size() || boxes[i]) continue;
        const QSize e = device.GetTextExtent(ticks[i].label.View());
        boxes[i] = outsideEnd(ticks[i].angle, e, i == 0 ? std::nullopt : boxes[0]);
    }
    // The two ends are always written (once, where a full circle makes them meet); the labels between them
    // give way to them.
    std::vector<std::size_t> ends;
    for (const std::size_t i : {std::size_t{0}, last}) {
        if (i < ticks.size() && boxes[i] && std::all_of(ends.begin(), ends.end(), [&](std::size_t e) {
                return e != i && apart(*boxes[e], *boxes[i]);
            }))
            ends.push_back(i);
    }
    // Without both ends no number is written: a scale read from a number inside it seems to end there.
    const bool named = !ticks.empty() && boxes.front() && boxes.back();
    if (!named) ends.clear();
    // The unit stands above the centre, 40 px inside the ring, or as near there as it finds room: rows
    // are tried outward from there, by turns below and above.
    const QSize unitExtent = unit.IsEmpty() ? QSize() : device.GetTextExtent(unit.View());
    const std::int32_t home = cy - TruncateToInt(ri - 40.0);
    const auto placeUnit = [&](const std::vector<std::size_t>& labels) -> std::optional<QRect> {
        for (std::int32_t step = 0; step <= 4 * ri; ++step) {
            const std::int32_t row = home + (step % 2 == 0 ? step / 2 : -(step + 1) / 2);
            const QRect box(cx - unitExtent.width() / 2, row - unitExtent.height() / 2, unitExtent.width(),
                            unitExtent.height());
            if (isFree(box) && std::all_of(labels.begin(), labels.end(),
                                           [&](std::size_t i) { return apart(box, *boxes[i]); }))
                return box;
        }
        return std::nullopt;
    };
    // Without room inside the ring the unit takes the free place nearest to its own, outside the ring.
    const auto placeUnitAnywhere = [&](const std::vector<std::size_t>& labels) -> std::optional<QRect> {
        if (std::optional<QRect> inside = placeUnit(labels)) return inside;
        const auto freeAt = [&](std::int32_t dx, std::int32_t dy) {
            const QRect box(cx + dx - unitExtent.width() / 2, home + dy - unitExtent.height() / 2,
                            unitExtent.width(), unitExtent.height());
            return isFreeOutside(box) && std::all_of(labels.begin(), labels.end(),
                                                     [&](std::size_t i) { return apart(box, *boxes[i]); });
        };
        // Far enough to clear the ring with the whole text.
        const std::int32_t reach = 3 * radius + unitExtent.width();
        for (std::int32_t k = 0; k <= reach; k += 2)
            for (std::int32_t dy = -k; dy <= k; dy += 2) {
                const bool edge = dy == -k || dy == k;
                for (std::int32_t dx = -k; dx <= k; dx += edge ? 2 : 2 * std::max(k, 1))
                    if (freeAt(dx, dy))
                        return QRect(cx + dx - unitExtent.width() / 2, home + dy - unitExtent.height() / 2,
                                     unitExtent.width(), unitExtent.height());
            }
        return std::nullopt;
    };
    // Where the unit goes beside the ends alone: the labels between that it would cover are left out.
    // Numbers without the unit (and its prefix) they are read in would mislead: a unit without room beside
    // the ends stands alone.
    std::optional<QRect> unitBesideEnds = unit.IsEmpty() ? std::nullopt : placeUnitAnywhere(ends);
    if (!unit.IsEmpty() && !unitBesideEnds) {
        ends.clear();
        unitBesideEnds = placeUnitAnywhere(ends);
    }
    const bool numbered = named && !ends.empty();
    std::optional<QRect> unitBox = unitBesideEnds;
    // The steps are spaced for the arc at the ticks; the labels stand on a smaller circle, where they come
    // closer than they are wide on a small meter. Between the ends every second, third, ... label from the
    // first is written, whichever leaves the most of them clear of each other, of the ends and of the unit
    // they are read in.
    std::vector<std::size_t> chosen;
    const std::size_t inside = ticks.size() > 2 ? ticks.size() - 2 : 0;
    for (std::size_t k = 1; numbered && k <= inside; ++k) {
        if ((inside + k - 1) / k <= chosen.size()) break;  // no more to gain
        std::vector<std::size_t> set;
        for (std::size_t i = k; i < last; i += k)
            if (boxes[i] && std::all_of(ends.begin(), ends.end(),
                                        [&](std::size_t e) { return apart(*boxes[e], *boxes[i]); }))
                set.push_back(i);
        bool clear = true;
        for (std::size_t x = 0; x < set.size() && clear; ++x)
            for (std::size_t y = x + 1; y < set.size() && clear; ++y)
                clear = apart(*boxes[set[x]], *boxes[set[y]]);
        if (!clear) continue;
        std::optional<QRect> spot;
        if (!unit.IsEmpty()) {
            std::vector<std::size_t> all = ends;
            all.insert(all.end(), set.begin(), set.end());
            spot = placeUnit(all);
            if (!spot) {
                spot = unitBesideEnds;
                std::erase_if(set, [&](std::size_t i) { return spot && !apart(*spot, *boxes[i]); });
            }
        }
        if (set.size() <= chosen.size()) continue;
        chosen = std::move(set);
        unitBox = spot;
    }
    layout.named = numbered;
    chosen.insert(chosen.end(), ends.begin(), ends.end());
    std::sort(chosen.begin(), chosen.end());
    for (std::size_t i : chosen) layout.texts.push_back({ticks[i].label, *boxes[i]});
    if (unitBox) layout.texts.push_back({unit, *unitBox});
    return layout;
}

}  // namespace

void CTVRPlot::DrawMatrix(CTVRDrawContext& dc)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    const CTVRRect plot = PlotRect.GetNormalized();
    if (device == nullptr || plot.Width() <= 1 || plot.Height() <= 1 || m_pChannel == nullptr ||
        m_pChannel->GetCount() == 0)
        return;
    const double xSpan = m_pXAxis->GetMappedMax() - m_pXAxis->MinValue;
    const double ySpan = m_pYAxis->GetMappedMax() - m_pYAxis->MinValue;
    double sx = std::fabs(xSpan) < 1e-100 ? 1e30 : (plot.Width() - 1) / xSpan;
    double sy = std::fabs(ySpan) < 1e-100 ? 1e30 : (plot.Height() - 1) / ySpan;
    if (m_pChannel->m_matrixMode == 2) sx = sy = 1.0;
    const double offset = MarkerOffset();
    const double xs = m_pChannel->GetXStart();
    const double xe = m_pChannel->GetXEnd();
    const double rs = m_pChannel->GetMatrixRowStart();
    const double re = m_pChannel->GetMatrixRowEnd();
    const bool colourMatrix = m_pChannel->m_colourMatrix != 0;
    const double vmin =
        m_pChannel->GetMatrixMin(CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll);
    const double vmax =
        m_pChannel->GetMatrixMax(CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll);
    // All values equal: every cell takes the lowest band instead of dividing by zero.
    const double k = vmax > vmin ? 1023.0 / (vmax - vmin) : 0.0;
    const COLORREF background = m_pOwner->Settings().PlotBackgroundColor;
    const QRgb backgroundPixel =
        tvr::platform::ToQRgb(background == kTransparent ? RGB(255, 255, 255) : background);
    const CTVRRect clip = ClipRect.GetNormalized();
    // Only the part of the plot area inside the clip rect is painted: neighbouring areas stay untouched.
    CTVRRect area;
    if (!area.Intersect(plot, clip)) return;
    QImage image(area.Width(), area.Height(), QImage::Format_RGB32);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y - area.top));
        const double r0 = m_pYAxis->Reversed ? (y - plot.bottom + 1.5) / sy + m_pYAxis->GetMappedMax()
                                             : (plot.bottom - y - 2.5) / sy + m_pYAxis->MinValue;
        const double r1 = r0 + 1.0 / sy;
        const double rMid = r0 + 0.5 / sy;
        if ((r0 < rs && r1 < rs) || (r0 > re && r1 > re) || rMid < rs || rMid > re) {
            std::fill(line, line + area.Width(), backgroundPixel);
            continue;
        }
        std::uint32_t row1 = 0;
        std::uint32_t row2 = 0;
        const bool wholeRows = m_pChannel->YRangeToRows(r0, r1, row1, row2);
        int previousT = -1;
        QRgb colour = backgroundPixel;
        for (std::int32_t x = area.left; x < area.right; ++x) {
            const double x0 = (x - 0.5 - plot.left) / sx + m_pXAxis->MinValue - offset;
            const double x1 = x0 + 1.0 / sx;
            if ((x0 < xs && x1 < xs) || (x0 > xe && x1 > xe)) {
                line[x - area.left] = backgroundPixel;
                continue;
            }
            std::uint32_t col1 = 0;
            std::uint32_t col2 = 0;
            const bool wholeColumns = m_pChannel->XRangeToColumns(x0, x1, col1, col2);
            const double xMid = x0 + 0.5 / sx;
            double v;
            if (wholeColumns && wholeRows)
                v = m_pChannel->GetMatrixMax(col1, col2, row1, row2);
            else if (wholeRows)
                v = m_pChannel->GetMaxAlongColumn(xMid, row1, row2);
            else if (wholeColumns)
                v = m_pChannel->GetMaxAlongRow(col1, col2, rMid);
            else
                v = m_pChannel->GetMatrixValueAt(xMid, rMid);
            if (std::isnan(v)) {
                line[x - area.left] = backgroundPixel;
                previousT = -1;
                continue;
            }
            if (colourMatrix) {
                const auto bits = static_cast<std::uint32_t>(TruncateToInt(v));
                line[x - area.left] = qRgb(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
                continue;
            }
            const int t = std::clamp(TruncateToInt((v - vmin) * k), 0, 1023);
            if (t != previousT) {
                colour = BandColour(t);
                previousT = t;
            }
            line[x - area.left] = colour;
        }
    }
    device->DrawImage(area.left, area.top, image);
}

void CTVRPlot::DrawMeter(CTVRDrawContext& dc)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr || m_pChannel == nullptr || m_pYAxis == nullptr) return;
    const CTVRRect plot = PlotRect.GetNormalized();
    double angle = m_pYAxis->MeterAngle;
    // A sweep from a file outside (0, 360] acts as the default: 0 would divide by zero below.
    if (!(angle > 0.0 && angle <= 360.0)) angle = 270.0;
    const double h = angle / 2.0;
    const double hr = h * std::numbers::pi / 180.0;
    const double wf = hr <= std::numbers::pi / 2 ? std::sin(hr) : 1.0;
    const double vf = hr <= std::numbers::pi / 2 ? 0.5 : 0.5 + 0.5 * std::sin(hr - std::numbers::pi / 2);
    const std::int32_t fitted =
        std::min(TruncateToInt((plot.Height() - 20) / vf) / 2, TruncateToInt((plot.Width() - 20) / wf) / 2);
    if (fitted <= 5) {
        // Too small to hold a ring: nothing to draw and nothing to hit.
        MeterRadius = 0;
        return;
    }
    const std::int32_t cx = (plot.left + plot.right) / 2;
    // A ring too small to name the ends of its scale, inside or beside it, gives up a few pixels (at most
    // a third of its radius) for room to write them. It keeps its centre: what it gives up is room all
    // around it.
    const std::int32_t cy = plot.top + 10 + fitted;
    const COLORREF scale =
        m_pYAxis->Color == -1 ? m_pOwner->Settings().YTextColor : static_cast<COLORREF>(m_pYAxis->Color);

    // The scale of a ring: ticks from a temporary X axis as long as the arc at the ticks' inner radius.
    const auto makeScale = [&](CTVRXAxis& ticks, std::int32_t ri) {
        // The scale labels its ticks like the Y axis it stands for, and writes the unit with the prefix its
        // numbers were scaled by: a 0 .. 4900 V scale reads 0 .. 4.5 kV, never 0 .. 4.5 V.
        ticks.Unit = m_pYAxis->Unit;
        ticks.UnitType = m_pYAxis->UnitType;
        ticks.SetType(CTVRXAxis::kTypeMeter);
        ticks.SetRange(m_pYAxis->MinValue, m_pYAxis->MaxValue, m_pYAxis->AxisAuto != 0 ? 0 : 1, true);
        ticks.SetRect(CTVRRect(0, 0, TruncateToInt(ri * 2 * hr), 30));
        ticks.SetTicks(m_pYAxis->TickWidth, false, m_pYAxis->TickAuto);
    };
    const auto angleOn = [hr](const CTVRXAxis& ticks, std::int32_t column) {
        const CTVRRect tickRect = ticks.GetRect().GetNormalized();
        const double kr = tickRect.Width() > 0 ? 2.0 * hr / tickRect.Width() : 0.0;
        return (column - tickRect.left) * kr - hr - std::numbers::pi / 2;
    };
    const auto layOut = [&](const CTVRXAxis& ticks, std::int32_t radius) {
        std::vector<MeterTick> marks;
        for (std::size_t i = 0; i < ticks.GetTickCount(); ++i)
            marks.push_back({angleOn(ticks, ticks.GetTickColumn(i)), ticks.GetTickLabel(i)});
        const CTVRString unit = ticks.GetUnitLabel().IsEmpty() ? m_pYAxis->Unit : ticks.GetUnitLabel();
        return LayOutMeter(*device, marks, unit, cx, cy, radius, plot, angle);
    };

    HFONT oldFont = device->SelectObject(m_pOwner->Settings().AxesFontRecord.GetFont());
    std::int32_t radius = fitted;
    for (std::int32_t r = fitted; r > 5 && r >= fitted - fitted / 3; --r) {
        CTVRXAxis trial(m_pOwner);
        makeScale(trial, r - 5);
        if (layOut(trial, r).named) {
            radius = r;
            break;
        }
    }
    MeterRadius = radius;
    const std::int32_t ri = radius - 5;
    MeterCentre = CTVRPoint{cx, cy};
    dc.DrawArcRingAA(cx - radius, cy - radius, cx + radius, cy + radius, 270.0 - h, 270.0 + h, scale, 5);

    CTVRXAxis ticks(m_pOwner);
    makeScale(ticks, ri);
    device->SetTextColor(scale);
    device->SetBkMode(TRANSPARENT);
    const auto angleOf = [&](std::int32_t column) { return angleOn(ticks, column); };
    const MeterLayout layout = layOut(ticks, radius);
    for (const MeterLayout::Line& tick : layout.ticks)
        dc.FillWideLine(tick.x1, tick.y1, tick.x2, tick.y2, scale, 1);
    for (const MeterLayout::Text& text : layout.texts)
        device->TextOut(text.box.x(), text.box.y(), text.text.View());
    device->SetBkMode(OPAQUE);
    if (oldFont) device->SelectObject(oldFont);

    const double v = std::clamp(LastPlacedValue(), m_pYAxis->MinValue, m_pYAxis->MaxValue);
    const double a = angleOf(ticks.ValueToPixel(v));
    const double c = std::cos(a);
    const double s = std::sin(a);
    CTVRPoint tail{cx - Round0(c * 0.1 * ri), cy - Round0(s * 0.1 * ri)};
    const CTVRPoint tip{cx + Round0(c * 0.9 * ri), cy + Round0(s * 0.9 * ri)};
    if (!plot.PtInRect(tail)) {
        CTVRPointD crossing;
        if (CTVRRectD(plot).FindEdgeCrossing(CTVRSegmentD(tail.x, tail.y, tip.x, tip.y), crossing))
            tail = CTVRPoint{RoundToInt(crossing.x), RoundToInt(crossing.y)};
    }
    const COLORREF needle = StandingOutOnPlotArea(GetDrawColor());
    if (PlotStyle == 7) {
        dc.FillWideLine(tail.x, tail.y, tip.x, tip.y, needle, 1);
        return;
    }
    const std::int32_t m = ri / 15;
    const CTVRPoint b1{TruncateToInt(cx - m * double(tip.y - cy) / ri),
                       TruncateToInt(cy + m * double(tip.x - cx) / ri)};
    const CTVRPoint b2{2 * cx - b1.x, 2 * cy - b1.y};
    const CTVRPoint arrow[3] = {b1, b2, tip};
    dc.FillPolygon(arrow, 3, needle, 1, true);
    HBRUSH oldBrush = device->SelectObject(CreateSolidBrush(scale));
    dc.DrawCircle(cx - m, cy - m, cx + m, cy + m, scale);
    if (oldBrush) device->SelectObject(oldBrush);
}
