// The two plot displays that draw no curve: a matrix channel as a false-colour image, and a meter gauge
// showing the channel's last value with a needle over an arc scale.
#include "controls/draw_context.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/numeric.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr COLORREF kTransparent = 0xFFFFFFFEu;

// The five-colour ramp from blue over cyan, green and yellow to red, as 0xAARRGGBB image pixels.
QRgb BandColour(int t)
{
    if (t < 256) return qRgb(0, t, 255);
    if (t < 512) return qRgb(0, 255, 511 - t);
    if (t < 768) return qRgb(t - 512, 255, 0);
    return qRgb(255, 1023 - t, 0);
}

std::int32_t Round0(double v) { return RoundToInt(RoundToDigit(v, 0)); }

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
    const COLORREF background = m_pOwner->GetSettings().PlotBackgroundColor;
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
    const std::int32_t radius =
        std::min(TruncateToInt((plot.Height() - 20) / vf) / 2, TruncateToInt((plot.Width() - 20) / wf) / 2);
    if (radius <= 5) {
        // Too small to hold a ring: nothing to draw and nothing to hit.
        MeterRadius = 0;
        return;
    }
    MeterRadius = radius;
    const std::int32_t ri = radius - 5;
    const std::int32_t cx = (plot.left + plot.right) / 2;
    const std::int32_t cy = plot.top + 10 + radius;
    MeterCentre = CTVRPoint{cx, cy};
    const COLORREF scale =
        m_pYAxis->Color == -1 ? m_pOwner->GetSettings().YTextColor : static_cast<COLORREF>(m_pYAxis->Color);
    dc.DrawArcRingAA(cx - radius, cy - radius, cx + radius, cy + radius, 270.0 - h, 270.0 + h, scale, 5);

    CTVRXAxis ticks(m_pOwner);
    // The scale labels its ticks like the Y axis it stands for, and writes the unit with the prefix its
    // numbers were scaled by: a 0 .. 4900 V scale reads 0 .. 4.5 kV, never 0 .. 4.5 V.
    ticks.Unit = m_pYAxis->Unit;
    ticks.UnitType = m_pYAxis->UnitType;
    ticks.SetType(CTVRXAxis::kTypeMeter);
    ticks.SetRange(m_pYAxis->MinValue, m_pYAxis->MaxValue, m_pYAxis->AxisAuto != 0 ? 0 : 1, true);
    ticks.SetRect(CTVRRect(0, 0, TruncateToInt(ri * 2 * hr), 30));
    ticks.SetTicks(m_pYAxis->TickWidth, false, m_pYAxis->TickAuto);
    HFONT oldFont = device->SelectObject(m_pOwner->GetAxesFont().GetFont());
    device->SetTextColor(scale);
    device->SetBkMode(TRANSPARENT);
    const CTVRRect tickRect = ticks.GetRect().GetNormalized();
    const double kr = tickRect.Width() > 0 ? 2.0 * hr / tickRect.Width() : 0.0;
    const auto angleOf = [&](std::int32_t column) {
        return (column - tickRect.left) * kr - hr - std::numbers::pi / 2;
    };
    std::vector<QRect> written;
    for (std::size_t i = 0; i < ticks.GetTickCount(); ++i) {
        const double a = angleOf(ticks.GetTickColumn(i));
        const double c = std::cos(a);
        const double s = std::sin(a);
        dc.FillWideLine(cx + Round0(c * ri), cy + Round0(s * ri), cx + Round0(c * (ri - 10)),
                        cy + Round0(s * (ri - 10)), scale, 1);
        const CTVRString label = ticks.GetTickLabel(i);
        const QSize e = device->GetTextExtent(label.View());
        const QRect cell(cx + Round0(c * (ri - 20)) - e.width() / 2,
                         cy + Round0(s * (ri - 20)) - e.height() / 2, e.width(), e.height());
        // The steps are spaced for the arc at the ticks; the labels stand on a smaller circle inside it,
        // where on a small meter they come closer than they are wide: one that would cover a label
        // written before is left out.
        if (std::any_of(written.begin(), written.end(), [&](const QRect& r) { return r.intersects(cell); }))
            continue;
        written.push_back(cell);
        device->TextOut(cell.x(), cell.y(), label.View());
    }
    const CTVRString unit = ticks.GetUnitLabel().IsEmpty() ? m_pYAxis->Unit : ticks.GetUnitLabel();
    const QSize unitExtent = device->GetTextExtent(unit.View());
    device->TextOut(cx - unitExtent.width() / 2, cy - TruncateToInt(ri - 40.0) - unitExtent.height() / 2,
                    unit.View());
    device->SetBkMode(OPAQUE);
    if (oldFont) device->SelectObject(oldFont);

    const double v = std::clamp(m_pChannel->GetLastValue(), m_pYAxis->MinValue, m_pYAxis->MaxValue);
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
    const COLORREF needle = GetDrawColor();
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
