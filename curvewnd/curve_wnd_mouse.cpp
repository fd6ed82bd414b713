// Mouse, wheel, keys and scroll bars: rubber-band zoom, cursor and splitter drags, scrolling of the X
// range, the pane stack and the panes' Y axes, link curves that open their document, host events.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/shown_colours.h"
#include "curvewnd/curve_wnd_accessible.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/quarter_turn.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Bit set in the flags that OnMouseMove and OnLButtonDown receive while the left button is held;
// FlagsOf reports it.
constexpr std::uint32_t kMkLButton = 0x0001;

// One opener shared by every window in the process, empty until SetLinkOpener fills it; while it
// is empty, OpenLinkText falls back to the desktop service.
CTVRCurveWnd::LinkOpener& OpenerSlot()
{
    static CTVRCurveWnd::LinkOpener opener;
    return opener;
}

// A plot counts as a link only with PlotStyle 18, 19 or 20 and a Visible value other than 3 or 4.
// FindLinkPlotAt uses this test, and through it so do the pointer shape, presses and the link
// timer.
bool IsLinkPlot(const CTVRPlot& plot)
{
    return (plot.PlotStyle == 18 || plot.PlotStyle == 19 || plot.PlotStyle == 20) && plot.Visible != 3 &&
           plot.Visible != 4;
}

}  // namespace

// Puts in the new opener and hands back the one it replaces, so a caller can install its own and
// later restore the old one. Passing an empty opener brings back the desktop fallback.
CTVRCurveWnd::LinkOpener CTVRCurveWnd::SetLinkOpener(LinkOpener opener)
{
    LinkOpener old = std::move(OpenerSlot());
    OpenerSlot() = std::move(opener);
    return old;
}

// Returns false without opening anything when the text is neither a well-formed web address nor a
// usable document path. Otherwise it returns what the opener or the desktop service reports.
bool CTVRCurveWnd::OpenLinkText(const CTVRString& text)
{
    // The text is decoded by its own length, not up to a terminator, and then stripped of
    // surrounding white space.
    QString target = tvr::platform::ToQString(std::string_view(text, text.GetLength())).trimmed();
    QUrl url;
    // Web links are matched without regard to case and parsed in strict mode; one that has no host
    // is refused.
    if (target.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        target.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        url = QUrl(target, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) return false;
    } else {
        // A file URL becomes a local path first, so it passes the same checks as a bare path.
        if (target.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
            target = QUrl(target).toLocalFile();
        // Backslash separators are turned into forward ones before QFileInfo looks at the path.
        target.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Only an existing document: never a program, a folder or a scheme the desktop would run.
        const QFileInfo info(target);
        if (target.isEmpty() || !info.isAbsolute() || !info.exists() || !info.isFile() || info.isExecutable())
            return false;
        // The opener always receives a file URL built from the absolute path, never the text as
        // typed.
        url = QUrl::fromLocalFile(info.absoluteFilePath());
    }
    // A registered opener takes precedence, and the desktop service is not tried even when the
    // opener returns false.
    if (OpenerSlot()) return OpenerSlot()(url);
    return QDesktopServices::openUrl(url);
}

// Zero or a negative value hands the interval back to the platform setting; see
// DoubleClickInterval.
void CTVRCurveWnd::SetDoubleClickInterval(std::int32_t ms) { m_DoubleClickMs = ms; }

std::int32_t CTVRCurveWnd::DoubleClickInterval() const
{
    // Example: after SetDoubleClickInterval(300) a link waits 300 ms; after
    // SetDoubleClickInterval(0) it waits the platform's double-click interval.
    return m_DoubleClickMs > 0 ? m_DoubleClickMs : QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// ---------------------------------------------------------------------------------------------------
// hit tests

CTVRPlot* CTVRCurveWnd::FindLinkPlotAt(const CTVRPoint& point) const
{
    // Returns the first link plot hit, searching shown panes in order and each pane's plots by
    // index; panes scrolled out of view are skipped.
    for (const auto& pane : m_Panes) {
        if (!pane->IsShown()) continue;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (IsLinkPlot(*plot) && plot->HitTest(point)) return plot;
        }
    }
    return nullptr;
}

// Looks in the legends of the active LegendStyle. Style 1 tests the one main legend, style 2 tests
// each shown pane's own legend until one reports a hit, and any other style returns an empty hit.
CTVRCurveWnd::LegendHit CTVRCurveWnd::HitTestLegends(const CTVRPoint& point) const
{
    LegendHit hit;
    auto test = [&](CTVRLegend* legend, const CTVRCurvePane* pane) {
        if (legend == nullptr) return false;
        // The expand toggle is tested before the entries, so a press on it never reaches a plot
        // entry underneath.
        if (legend->PtInToggleButton(point)) {
            hit.legend = legend;
            hit.toggle = true;
            return true;
        }
        CTVRPlot* plot = nullptr;
        // A pane legend hit-tests against its own pane; the main legend first checks that it holds
        // the point at all.
        if (pane != nullptr)
            plot = legend->HitTestPane(pane, point);
        else if (legend->PtInLegend(point))
            plot = legend->HitTest(point);
        if (plot == nullptr) return false;
        hit.legend = legend;
        hit.plot = plot;
        return true;
    };
    if (m_Settings.LegendStyle == 1) {
        test(m_pLegend.get(), nullptr);
    } else if (m_Settings.LegendStyle == 2) {
        for (const auto& pane : m_Panes) {
            if (pane->IsShown() && test(pane->GetLegend(), pane.get())) break;
        }
    }
    return hit;
}

void CTVRCurveWnd::TrackLegendHover(const CTVRPoint& point)
{
    // Nothing is redrawn before creation, without a memory surface, or in the bars and meter
    // displays.
    if (!m_bCreated || m_pMemoryDC == nullptr || m_View.displayKind == kKindBars ||
        m_View.displayKind == kKindMeter)
        return;
    // The inverted splitter line may run through a legend: a redraw there would leave half of it behind.
    if (m_SplitterIndex >= 0) return;
    const ShownColours shown(*this);
    if (m_Settings.LegendStyle == 1 && m_pLegend != nullptr) {
        // During a rubber-band drag no legend counts as hovered, so highlights drop while the band
        // is drawn.
        const bool hovering = !m_bRubberBand && m_pLegend->PtInLegend(point);
        // The legend's area is copied into the turned buffer only when TrackHover returns true.
        if (m_pLegend->TrackHover(m_DrawContext, hovering, point)) {
            // The sharp picture of a high-density screen has no legend of its own to draw again.
            m_bSharpStale = true;
            RotateBackBufferRect(m_pLegend->GetRect());
        }
    } else if (m_Settings.LegendStyle == 2) {
        for (const auto& pane : m_Panes) {
            if (!pane->IsShown()) continue;
            CTVRLegend* legend = pane->GetLegend();
            const bool hovering = !m_bRubberBand && legend->PtInLegend(point);
            if (legend->TrackHoverPane(m_DrawContext, pane.get(), hovering, point)) {
                m_bSharpStale = true;
                RotateBackBufferRect(legend->GetRect());
            }
        }
    }
}

// Copies one area of the back buffer into the turned buffer, so a partial redraw shows up in a
// turned chart without turning the whole picture. It acts only when orientation is 1 and the
// turned buffer has the back buffer's width and height swapped.
void CTVRCurveWnd::RotateBackBufferRect(const CTVRRect& rect)
{
    if (m_View.orientation != 1 || m_RotationBuffer.isNull()) return;
    const QImage* source = GetBackBuffer();
    if (source == nullptr) return;
    const int w = source->width(), h = source->height();
    if (m_RotationBuffer.width() != h || m_RotationBuffer.height() != w) return;
    const CTVRRect r = rect.GetNormalized();
    // The area is clipped to the back buffer; an area wholly outside it, or empty after clipping,
    // is dropped.
    const int left = std::clamp(r.left, 0, w), right = std::clamp(r.right, 0, w);
    const int top = std::clamp(r.top, 0, h), bottom = std::clamp(r.bottom, 0, h);
    if (left >= right || top >= bottom) return;
    tvr::platform::TurnQuarterClockwise(*source, QRect(left, top, right - left, bottom - top),
                                        m_RotationBuffer);
    // The invalidated rectangle is the clipped area in turned coordinates, since that is where it
    // appears on screen.
    const CTVRRect turned = RotateRect(CTVRRect(left, top, right, bottom));
    InvalidateArea(turned.left, turned.top, turned.right, turned.bottom, true);
}

// Passes a point above and to the left of the window, so the hover pass runs as if the pointer had
// left every legend.
void CTVRCurveWnd::OnMouseLeave() { TrackLegendHover(CTVRPoint{-1, -1}); }

// Returns the index of the shown pane whose bottom edge lies within 3 pixels of the point and
// whose width holds it, else -1. The last shown pane is never returned, because no splitter sits
// under it. Example: a pane spanning rows 0 to 200 answers for y from 197 to 203.
std::int32_t CTVRCurveWnd::HitTestSplitter(const CTVRPoint& point) const
{
    std::int32_t lastShown = -1;
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        if (m_Panes[p]->IsShown()) lastShown = p;
    }
    for (std::int32_t p = 0; p < lastShown; ++p) {
        if (!m_Panes[p]->IsShown()) continue;
        const CTVRRect r = m_Panes[p]->GetPaneRect().GetNormalized();
        if (point.x >= r.left && point.x <= r.right && point.y >= r.bottom - 3 && point.y <= r.bottom + 3)
            return p;
    }
    return -1;
}

void CTVRCurveWnd::SendPaneEvent(const CTVRPoint& point, std::int32_t event)
{
    // Panes are matched by row only. A point in no shown pane's rows goes out with index 0, even
    // when pane 0 is not shown.
    std::int32_t index = 0;
    // Only panes in view have a place on the screen: those scrolled away keep whatever they had last.
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        if (!m_Panes[p]->IsShown()) continue;
        const CTVRRect r = m_Panes[p]->GetPaneRect().GetNormalized();
        if (point.y >= r.top && point.y < r.bottom) {
            index = p;
            break;
        }
    }
    // xy lives on this call's stack, so receivers can use the pointer only while SendToAll runs.
    std::int32_t xy[2] = {point.x, point.y};
    m_Events.SendToAll(event, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(xy));
}

// ---------------------------------------------------------------------------------------------------
// splitter

void CTVRCurveWnd::InvertSplitterLine(std::int32_t y)
{
    // Inverting undoes itself: a second call with the same y restores the picture. The drag erases
    // its old line this way before drawing the new one, and CancelDrag and the button release call
    // it once more with m_SplitterY for the same reason.
    const CTVRRect c = m_View.client.GetNormalized();
    CTVRRect line(c.left, y, c.right, y + 1);
    // Pending drawing is flushed first, so the inversion lands on the picture that is shown and is
    // not painted over.
    BringPictureUpToDate();
    QImage* previous = nullptr;
    const bool vertical = m_View.orientation == 1 && !m_RotationBuffer.isNull();
    if (vertical) {
        line = RotateRect(line);
        // In a turned chart the line is inverted in the turned buffer, in turned coordinates, and
        // the previous image is selected back afterwards.
        previous = m_pMemoryDC->SelectImage(&m_RotationBuffer);
    }
    m_pMemoryDC->InvertRect(QRect(line.left, line.top, line.Width(), line.Height()));
    if (vertical) m_pMemoryDC->SelectImage(previous);
    m_bSharpLinesStale = true;
    InvalidateArea(line.left, line.top, line.right, line.bottom, true);
}

// Turns a released splitter drag into new RelativeHeight values, which act as relative weights. S
// sums the shares of shown panes and A those of shown panes above the dragged one. Example: three
// panes of share 1, pane 0 drawn 100 pixels high, released 150 below its top, minimum 20. hNew is
// 1.5, the two panes below scale by (3-1.5)/2 = 0.75, and dividing by the smallest share gives 2,
// 1, 1.
void CTVRCurveWnd::ApplySplitterDrag(std::int32_t paneIndex, const CTVRPoint& point)
{
    if (GetPaneCount() < 2 || GetPane(paneIndex) == nullptr) return;
    auto share = [](const CTVRCurvePane& p) {
        // A missing, zero, negative or non-finite height counts as share 1.
        return std::isfinite(p.RelativeHeight) && p.RelativeHeight > 0.0 ? p.RelativeHeight : 1.0;
    };
    double S = 0.0, A = 0.0;
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        if (!m_Panes[p]->IsShown()) continue;
        S += share(*m_Panes[p]);
        if (p < paneIndex) A += share(*m_Panes[p]);
    }
    CTVRCurvePane& pane = *m_Panes[paneIndex];
    const double h = share(pane);
    const CTVRRect r = pane.GetPaneRect().GetNormalized();
    // Only the part under the pane's legend is sized, and the new height is measured below the
    // legend as well.
    const std::int32_t H = r.Height() - pane.GetLegendHeight();
    if (H <= 0) return;
    const std::int32_t minHeight = m_Settings.MinPaneHeight;
    const std::int32_t newHeight =
        std::max<std::int32_t>(point.y - r.top - pane.GetLegendHeight(), minHeight);
    // A release at the pane's present height changes nothing and skips the redraw.
    if (newHeight == H) return;
    double hNew = newHeight * h / H;
    // Every following pane keeps at least the minimum share, however far below the release was.
    std::int32_t following = 0;
    for (std::int32_t p = paneIndex + 1; p < GetPaneCount(); ++p) following += m_Panes[p]->IsShown() ? 1 : 0;
    const double rest = S - A - h;
    if (following > 0 && rest > 0.0) {
        // Shares per pixel, taken from the pane's present size, turn the minimum pane height into
        // a share. The dragged pane is capped so each pane below keeps that much, and it is itself
        // floored at that share.
        const double perPixel = h / H;
        const double minShare = minHeight * perPixel;
        hNew = std::min(hNew, S - A - following * minShare);
        hNew = std::max(hNew, minShare);
        // The panes below are scaled together, so the total S stays the same and their proportions
        // among themselves are kept.
        const double factor = (S - A - hNew) / rest;
        for (std::int32_t p = paneIndex + 1; p < GetPaneCount(); ++p) {
            if (m_Panes[p]->IsShown()) m_Panes[p]->RelativeHeight = share(*m_Panes[p]) * factor;
        }
    }
    pane.RelativeHeight = hNew;
    // Dividing by the smallest shown share keeps every shown share at 1 or more, so the values
    // cannot drift toward zero over many drags.
    double smallest = 0.0;
    for (const auto& p : m_Panes) {
        if (!p->IsShown()) continue;
        if (smallest == 0.0 || p->RelativeHeight < smallest) smallest = p->RelativeHeight;
    }
    if (smallest > 0.0 && std::isfinite(smallest)) {
        for (const auto& p : m_Panes) {
            if (p->IsShown()) p->RelativeHeight /= smallest;
        }
    }
    Redraw();
}

// ---------------------------------------------------------------------------------------------------
// zoom by rectangle

void CTVRCurveWnd::ZoomToRect()
{
    // A band with no width or no height does nothing, not even a redraw.
    if (IsEmpty() || m_Panes.empty() || m_BandStart.x == m_BandEnd.x || m_BandStart.y == m_BandEnd.y) return;
    const std::int32_t left = std::min(m_BandStart.x, m_BandEnd.x),
                       right = std::max(m_BandStart.x, m_BandEnd.x);
    const std::int32_t top = std::min(m_BandStart.y, m_BandEnd.y),
                       bottom = std::max(m_BandStart.y, m_BandEnd.y);

    // Counts the panes that have a visible plot, whether or not they are scrolled into view, for
    // the single-pane rule below.
    std::int32_t visiblePanes = 0;
    for (const auto& pane : m_Panes) visiblePanes += pane->HasVisiblePlot() ? 1 : 0;
    CTVRCurvePane* chosen = nullptr;
    for (const auto& pane : m_Panes) {
        // A pane scrolled out of view has no place under the band.
        if (!pane->HasVisiblePlot() || !pane->IsShown()) continue;
        const CTVRRect r = pane->GetPaneRect().GetNormalized();
        auto inside = [&](std::int32_t y) { return y >= r.top && y < r.bottom; };
        // When only one pane has a visible plot, the band needs just its top or bottom inside that
        // pane. Otherwise the band must start inside a pane and end no more than 5 pixels below
        // it, or end inside a pane and start no more than 5 pixels above it. The first matching
        // pane in order wins.
        const bool single = visiblePanes == 1 && (inside(top) || inside(bottom));
        const bool touches = (inside(m_BandStart.y) && m_BandEnd.y <= r.bottom + 5) ||
                             (inside(m_BandEnd.y) && m_BandStart.y >= r.top - 5);
        if (single || touches) {
            chosen = pane.get();
            break;
        }
    }

    // Every step is checked before anything changes: a step stopped by the limit changes nothing.
    struct YStep {
        CTVRYAxis* axis;
        double lo, hi;
    };
    std::vector<YStep> ySteps;
    if (chosen != nullptr) {
        for (std::int32_t a = 0; a < chosen->GetYAxisCount(); ++a) {
            CTVRYAxis* axis = chosen->GetYAxis(a);
            const CTVRRect ar = axis->GetRect().GetNormalized();
            // A band edge beyond the axis area keeps that end of the current range, with Reversed
            // taken into account; an edge inside the area is converted to a value.
            const double vTop =
                top > ar.top ? axis->PixelToValue(top) : (axis->Reversed ? axis->MinValue : axis->MaxValue);
            const double vBottom = bottom < ar.bottom ? axis->PixelToValue(bottom)
                                                      : (axis->Reversed ? axis->MaxValue : axis->MinValue);
            const double lo = std::min(vTop, vBottom), hi = std::max(vTop, vBottom);
            double dmin = 0.0, dmax = 0.0;
            chosen->GetDataRangeOfAxis(axis, dmin, dmax);
            double span = dmax - dmin;
            // The limit is judged against the data range of the axis' plots, or against the axis'
            // base range when that range is empty or not finite. Example: data 0 to 1000 and a
            // band 1e-7 high give 1e-10, which is refused and stops the whole zoom.
            if (!std::isfinite(span) || span <= 0.0) span = axis->GetBaseMax() - axis->GetBaseMin();
            // An axis whose new range is empty or infinite is left out rather than stopping the
            // zoom.
            if (!(hi > lo) || !std::isfinite(hi - lo)) continue;
            if (std::isfinite(span) && span > 0.0 && (hi - lo) / span < 1e-9) {
                ShowZoomLimitMessage();
                return;
            }
            ySteps.push_back({axis, lo, hi});
        }
    }
    const CTVRRect xr = m_pXAxis->GetRect().GetNormalized();
    const std::int32_t L = xr.left, R = xr.right;
    // X changes when the band cuts into the axis from at least one side and does not lie wholly to
    // its right. A band reaching over both ends leaves the X range alone.
    const bool xChanges = (left > L || (L < right && right < R)) && (right < R || left < R);
    double xl = 0.0, xh = 0.0;
    if (xChanges) {
        // As for Y, an edge beyond the axis keeps the current end of the range.
        xl = left > L ? m_pXAxis->PixelToValue(left) : m_pXAxis->MinValue;
        xh = right < R ? m_pXAxis->PixelToValue(right) : m_pXAxis->MaxValue;
        double dmin = 0.0, dmax = 0.0;
        GetDataXRange(dmin, dmax);
        double span = dmax - dmin;
        if (!std::isfinite(span) || span <= 0.0) span = m_pXAxis->GetBaseMax() - m_pXAxis->GetBaseMin();
        if (std::isfinite(span) && span > 0.0 && (xh - xl) / span < 1e-9) {
            ShowZoomLimitMessage();
            return;
        }
    }
    for (const YStep& step : ySteps) {
        // Each axis records its state under m_ZoomLevel + 1, the level the counter moves to below.
        step.axis->PushZoom(m_ZoomLevel + 1);
        step.axis->SetRange(step.lo, step.hi, 1);
        // m_ZoomSpan keeps the zoomed height that ScrollPaneYAxes scrolls with.
        step.axis->m_ZoomSpan = step.hi - step.lo;
        step.axis->SetTickCount(1, true);
    }
    const bool xChanged = xChanges && xh > xl;
    if (xChanged) {
        m_pXAxis->PushZoom(m_ZoomLevel + 1);
        // m_VisibleSpan keeps the zoomed width that ScrollX scrolls with.
        m_pXAxis->m_VisibleSpan = xh - xl;
        m_pXAxis->SetRange(xl, xh, 0, true);
        InvalidatePlotsOfXAxis(m_pXAxis.get());
    }
    // A band that changes no axis only redraws and adds no zoom level.
    if (!xChanged && ySteps.empty()) {
        Redraw();
        return;
    }
    ++m_ZoomLevel;
    if (m_View.displayKind == kKindEqualScale) m_Panes[0]->EqualizeAxisScales(m_pXAxis.get());
    Redraw();
}

void CTVRCurveWnd::ZoomAtPoint(const CTVRPoint& point, double factor)
{
    // A factor above 1 zooms out and one below 1 zooms in; zero, a negative value, NaN and exactly
    // 1 do nothing.
    if (!m_bCreated || IsEmpty() || m_Panes.empty() || !(factor > 0.0) || factor == 1.0) return;
    if (m_View.displayKind == kKindBars || m_View.displayKind == kKindMeter) return;
    // A point over a shown pane's Y axis zooms that pane's Y axes; anywhere else the X axis is
    // zoomed.
    for (const auto& pane : m_Panes) {
        if (!pane->IsShown() || pane->FindYAxisAtPoint(point) == nullptr) continue;
        ZoomYAxesAround(*pane, point.y, factor);
        return;
    }
    ZoomXAround(point.x, factor);
}

void CTVRCurveWnd::ZoomXAround(std::int32_t column, double factor)
{
    const CTVRRect xr = m_pXAxis->GetRect().GetNormalized();
    const double m = m_pXAxis->MinValue, M = m_pXAxis->MaxValue;
    // A column strictly inside the X axis is the fixed point; a column on or beyond its edges
    // zooms around the middle of the range.
    ZoomXAroundValue(column > xr.left && column < xr.right ? m_pXAxis->PixelToValue(column) : (m + M) / 2.0,
                     factor);
}

// Keeps value c at its place on the screen by multiplying each end's distance to c by factor.
// Example: range 0 to 10, c 4, factor 0.5 gives 2 to 7.
void CTVRCurveWnd::ZoomXAroundValue(double c, double factor)
{
    const double m = m_pXAxis->MinValue, M = m_pXAxis->MaxValue;
    if (!(M > m) || !std::isfinite(c)) return;
    double from = c - (c - m) * factor, to = c + (M - c) * factor;
    if (factor > 1.0) {
        // Zooming out ends at the whole recording; it never shows room beyond its ends.
        const double b0 = std::min(m, m_pXAxis->GetBaseMin()), b1 = std::max(M, m_pXAxis->GetBaseMax());
        // Example with base 0 to 100 and range 0 to 10, c 4, factor 2: from -4 and to 16 shift to
        // 0 and 20. With base 0 to 10 the span of 20 exceeds the base, so the whole base is shown.
        if (to - from >= b1 - b0) {
            from = b0;
            to = b1;
        } else if (from < b0) {
            to += b0 - from;
            from = b0;
        } else if (to > b1) {
            from -= to - b1;
            to = b1;
        }
    }
    // No change means no zoom step and no zoom event, as when zooming out while the whole base is
    // already shown.
    if (from == m && to == M) return;
    ZoomXTo(from, to);
    if (IsEventRegistered(kEventZoom)) PostEvent(kEventZoom);
}

// Zooms every Y axis of the pane around the value at the given row, by the same rule as
// ZoomXAroundValue but without holding the ends to the base. All axes are checked before any
// changes, so one axis at the limit leaves the others unzoomed too.
void CTVRCurveWnd::ZoomYAxesAround(CTVRCurvePane& pane, std::int32_t row, double factor)
{
    struct Step {
        CTVRYAxis* axis;
        double lo, hi;
    };
    std::vector<Step> steps;
    for (std::int32_t a = 0; a < pane.GetYAxisCount(); ++a) {
        CTVRYAxis* axis = pane.GetYAxis(a);
        const double m = axis->MinValue, M = axis->MaxValue;
        // Axes whose range is empty or inverted are skipped.
        if (!(M > m)) continue;
        const double c = axis->PixelToValue(row);
        const double lo = c - (c - m) * factor, hi = c + (M - c) * factor;
        if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) continue;
        double dmin = 0.0, dmax = 0.0;
        pane.GetDataRangeOfAxis(axis, dmin, dmax);
        double span = dmax - dmin;
        if (!std::isfinite(span) || span <= 0.0) span = axis->GetBaseMax() - axis->GetBaseMin();
        if (std::isfinite(span) && span > 0.0 && (hi - lo) / span < 1e-9) {
            ShowZoomLimitMessage();
            return;
        }
        steps.push_back({axis, lo, hi});
    }
    if (steps.empty()) return;
    // The cursors are hidden only if they were showing, and shown again only then, so the call
    // leaves the state it found.
    const bool hidden = m_bCursorsHidden;
    if (!hidden) HideMeasureCursors();
    for (const Step& step : steps) {
        step.axis->PushZoom(m_ZoomLevel + 1);
        step.axis->SetRange(step.lo, step.hi, 1);
        step.axis->m_ZoomSpan = step.hi - step.lo;
        step.axis->SetTickCount(1, true);
    }
    ++m_ZoomLevel;
    if (m_pYScrollBar != nullptr) m_pYScrollBar->update();
    Redraw();
    if (!hidden) ShowMeasureCursors();
    if (IsEventRegistered(kEventZoom)) PostEvent(kEventZoom);
}

void CTVRCurveWnd::ZoomByKey(double factor)
{
    // Keys zoom the X axis only, never Y.
    if (!m_bCreated || IsEmpty() || m_View.displayKind == kKindBars || m_View.displayKind == kKindMeter)
        return;
    // Around the mouse when it is over the curves, else around the middle of the range shown.
    const QPoint mouse = mapFromGlobal(QCursor::pos());
    const CTVRRect xr = m_pXAxis->GetRect().GetNormalized();
    if (rect().contains(mouse)) {
        // The mouse position is in window coordinates, so it is turned back into chart coordinates
        // before it is compared with the X axis.
        const CTVRPoint logical = UnrotatePoint(CTVRPoint{mouse.x(), mouse.y()});
        if (logical.x > xr.left && logical.x < xr.right) {
            ZoomXAround(logical.x, factor);
            return;
        }
    }
    ZoomXAroundValue((m_pXAxis->MinValue + m_pXAxis->MaxValue) / 2.0, factor);
}

// Drops a band or splitter drag without applying it. The band's area is repainted one pixel wider
// and higher so its outline is erased.
void CTVRCurveWnd::CancelDrag()
{
    if (m_bRubberBand) {
        update(m_BandRect.normalized().adjusted(0, 0, 1, 1));
        m_BandRect = QRect();
        m_bRubberBand = false;
        ShowMeasureCursors();
    }
    if (m_SplitterIndex >= 0) {
        // Inverting the line once more restores the picture under it.
        InvertSplitterLine(m_SplitterY);
        unsetCursor();
        m_SplitterIndex = -1;
        ShowMeasureCursors();
    }
}

// Acts only in measure mode 1 and when not frozen. The column is clamped to the X axis with
// right-1 as the last column, and an axis one pixel wide or empty pins it to the left edge.
void CTVRCurveWnd::StepSimpleCursor(std::int32_t pixels)
{
    if (m_MeasureMode != 1 || m_bFrozen) return;
    const CTVRRect xr = m_pXAxis->GetRect().GetNormalized();
    const std::int32_t column = std::clamp(m_Cursor1X + pixels, xr.left, std::max(xr.left, xr.right - 1));
    if (FollowMouse(CTVRPoint{column, m_Cursor1Y}) && IsEventRegistered(13)) PostEvent(13);
}

// ---------------------------------------------------------------------------------------------------
// scrolling

void CTVRCurveWnd::ScrollX(std::int32_t code, bool coarse)
{
    // Codes 0 to 3 step back or forward, 5 follows the thumb, and 6 and 7 go to the start and the
    // end. Code 4, anything outside 0 to 7, and a window without an X zoom bar are ignored.
    if (m_pXZoomBar == nullptr || code < 0 || code > 7 || code == 4) return;
    const double b0 = m_pXAxis->GetBaseMin(), b1 = m_pXAxis->GetBaseMax();
    const double m = m_pXAxis->MinValue;
    // The width kept is the stored zoomed width when there is one, else the width of the range
    // shown.
    const double w =
        m_pXAxis->m_VisibleSpan > 0.0 ? m_pXAxis->m_VisibleSpan : m_pXAxis->MaxValue - m_pXAxis->MinValue;
    double s = m;
    const std::int32_t track = m_pXZoomBar->sliderPosition();
    switch (code) {
        case 0:
            // Small steps are a fiftieth of the width, or a tenth when coarse; page steps are the
            // whole width, and each stays inside the base. Example: base 0 to 200, width 40, start
            // 170, a page forward gives min(160, 210) = 160.
            s = std::max(b0, m - w / (coarse ? 10.0 : 50.0));
            break;
        case 1:
            s = std::min(b1 - w, m + w / (coarse ? 10.0 : 50.0));
            break;
        case 2:
            s = std::max(b0, m - w);
            break;
        case 3:
            s = std::min(b1 - w, m + w);
            break;
        case 5:
            // The bar position is in thousandths of the base span, so base 0 to 200 with the thumb
            // at 250 starts at 50. A thumb within one page of the end pins the range to the end of
            // the base, so the last page always ends there.
            s = m_pXZoomBar->GetScrollMax() - track < m_pXZoomBar->GetScrollPage()
                    ? b1 - w
                    : b0 + (b1 - b0) * track / 1000.0;
            break;
        case 6:
            s = b0;
            break;
        case 7:
            s = b1 - w;
            break;
        default:
            break;
    }
    if (!std::isfinite(s)) return;
    // Thumb moves only queue a redraw, so a fast drag draws once per pass of the event loop. Other
    // codes redraw at once, with the measure cursors hidden.
    if (code == 5) {
        m_pXAxis->SetRange(s, s + w, 0, true);
        m_pXAxis->m_VisibleSpan = w;
        InvalidatePlotsOfXAxis(m_pXAxis.get());
        RequestRedraw();
    } else {
        HideMeasureCursors();
        m_pXAxis->SetRange(s, s + w, 0, true);
        m_pXAxis->m_VisibleSpan = w;
        InvalidatePlotsOfXAxis(m_pXAxis.get());
        Redraw();
        ShowMeasureCursors();
    }
    if (m_pXZoomBar != nullptr) {
        const double span = b1 - b0;
        // After a thumb move the bar keeps the thumb where the user holds it; otherwise the
        // position is worked back from the new start, in the same thousandths.
        const std::int32_t pos =
            code == 5 ? track : (span > 0.0 ? TruncateToInt((s - b0) * 1000.0 / span) : 0);
        m_pXZoomBar->ImposePosition(pos);
    }
    setFocus();
    if (IsEventRegistered(kEventZoom)) PostEvent(kEventZoom);
}

void CTVRCurveWnd::ScrollStack(std::int32_t code)
{
    if (m_pYScrollBar == nullptr) return;
    // o is the stack's scroll offset, T its full height, V the height shown and P the minimum pane
    // height, all in pixels.
    const std::int32_t o = m_ScrollOffset, T = m_TotalHeight, V = m_VisibleHeight,
                       P = m_Settings.MinPaneHeight;
    const bool vertical = m_View.orientation == 1;
    std::int32_t offset = o;
    switch (code) {
        case 0:
            // Small steps move 3 pixels and page steps one minimum pane height, clamped to 0 and
            // T-V.
            offset = std::max(0, o - 3);
            break;
        case 1:
            offset = std::min(T - V, o + 3);
            break;
        case 2:
            offset = std::max(0, o - P);
            break;
        case 3:
            offset = std::min(T - V, o + P);
            break;
        case 5: {
            const std::int32_t t = m_pYScrollBar->GetTrackPos();
            // In a turned chart the bar runs from the other end, so the offset is counted back
            // from T-V.
            offset = std::clamp(vertical ? T - V - t : t, 0, std::max(0, T - V));
            if (offset == o) return;
            m_ScrollOffset = offset;
            RequestRedraw();
            m_pYScrollBar->ImposePosition(t);
            return;
        }
        default:
            return;
    }
    // When the whole stack fits, T-V is zero or negative and the offset ends at 0.
    offset = std::max(0, offset);
    if (offset != o) {
        m_ScrollOffset = offset;
        HideMeasureCursors();
        Redraw();
        ShowMeasureCursors();
    }
    // The bar is set to the offset actually reached, counted from the other end in a turned chart.
    if (m_pYScrollBar != nullptr)
        m_pYScrollBar->ImposePosition(vertical ? T - V - m_ScrollOffset : m_ScrollOffset);
}

// Moves the main legend by rows, clamped so the last page stays full. Returns false when the
// legend does not scroll or did not move. Example: 20 rows with 5 shown let the first row run from
// 0 to 15.
bool CTVRCurveWnd::ScrollLegendRows(std::int32_t rows)
{
    if (m_pLegend == nullptr || !m_pLegend->IsScrolled()) return false;
    const std::int32_t last = std::max(0, m_pLegend->GetRowCount() - m_pLegend->GetShownRows());
    const std::int32_t first = std::clamp(m_pLegend->GetFirstRow() + rows, 0, last);
    if (first == m_pLegend->GetFirstRow()) return false;
    m_LegendFirstRow = first;
    // The band keeps its place and height: only the legend is drawn again, not the curves under it.
    m_pLegend->SetFirstRow(first);
    if (m_bCreated && m_pMemoryDC != nullptr) {
        const ShownColours shown(*this);
        // Only the legend is drawn again; its band is invalidated, copied for a turned chart, and
        // shown.
        m_pLegend->Draw(m_DrawContext, true, false);
        m_bSharpStale = true;
        const CTVRRect band = m_pLegend->GetRect().GetNormalized();
        InvalidateArea(band.left, band.top, band.right, band.bottom, false);
        RotateBackBufferRect(band);
        UpdateDisplay();
    }
    if (m_pLegendScrollBar != nullptr) {
        const std::int32_t shown = m_pLegend->GetShownRows();
        // In a turned chart the bar's position counts rows from the end.
        m_pLegendScrollBar->ImposePosition(m_View.orientation == 1 ? m_pLegend->GetRowCount() - first - shown
                                                                   : first);
    }
    return true;
}

void CTVRCurveWnd::ScrollLegend(std::int32_t code)
{
    if (m_pLegendScrollBar == nullptr || m_pLegend == nullptr) return;
    const bool vertical = m_View.orientation == 1;
    const std::int32_t rows = m_pLegend->GetRowCount(), shown = m_pLegend->GetShownRows();
    // A turned chart has its legend on the right: its bar runs the other way.
    const std::int32_t sign = vertical ? -1 : 1;
    switch (code) {
        case 0:
            // sign reverses every step for a turned chart, and page steps move by the number of
            // rows shown.
            ScrollLegendRows(-sign);
            break;
        case 1:
            ScrollLegendRows(sign);
            break;
        case 2:
            ScrollLegendRows(-sign * shown);
            break;
        case 3:
            ScrollLegendRows(sign * shown);
            break;
        case 5: {
            const std::int32_t t = m_pLegendScrollBar->GetTrackPos();
            // The thumb gives the wanted first row, counted from the end when turned; the step is
            // its difference from the present first row.
            ScrollLegendRows((vertical ? rows - shown - t : t) - m_pLegend->GetFirstRow());
            break;
        }
        case 6:
            // Moving by the full row count reaches the first or the last row, because
            // ScrollLegendRows clamps.
            ScrollLegendRows(vertical ? rows : -rows);
            break;
        case 7:
            ScrollLegendRows(vertical ? -rows : rows);
            break;
        default:
            return;
    }
    // The thumb stays where the user holds it.
    if (code == 5) m_pLegendScrollBar->ImposePosition(m_pLegendScrollBar->GetTrackPos());
}

// Matches the bar against each pane's Y zoom bar; a null or unknown bar gives null.
CTVRCurvePane* CTVRCurveWnd::FindPaneOfBar(const CTVRCurveScrollBar* bar) const
{
    if (bar == nullptr) return nullptr;
    for (const auto& pane : m_Panes) {
        if (pane->GetYZoomBar() == bar) return pane.get();
    }
    return nullptr;
}

// Scrolls every Y axis of the pane that owns the bar, keeping each axis' zoomed height. Codes 0 to
// 3 step and 5 follows the thumb; code 4 and codes outside 0 to 5 do nothing.
void CTVRCurveWnd::ScrollPaneYAxes(std::int32_t code, CTVRCurveScrollBar* bar)
{
    CTVRCurvePane* pane = FindPaneOfBar(bar);
    if (pane == nullptr || pane->GetYAxisCount() == 0 || code < 0 || code > 5 || code == 4) return;
    const bool vertical = m_View.orientation == 1;
    const std::int32_t track = bar->GetTrackPos();
    if (code != 5) HideMeasureCursors();
    std::int32_t position = 0;
    for (std::int32_t a = 0; a < pane->GetYAxisCount(); ++a) {
        CTVRYAxis* axis = pane->GetYAxis(a);
        const double b0 = axis->GetBaseMin(), b1 = axis->GetBaseMax();
        const double base = b1 - b0;
        const double m = axis->MinValue;
        // The height kept is m_ZoomSpan when it is set, else the height shown.
        const double w = axis->m_ZoomSpan > 0.0 ? axis->m_ZoomSpan : axis->MaxValue - axis->MinValue;
        // Exactly one of Reversed and the turned chart puts the minimum at the bar's start.
        const bool fromBottom = axis->Reversed != vertical;
        // An axis without a finite, positive base is left unmoved and resets the position handed
        // to the bar.
        if (!std::isfinite(base) || !(base > 0.0) || !std::isfinite(w)) {
            position = 0;
            continue;
        }
        double s = m;
        if (code == 5) {
            // Example: base 0 to 100, height 20, thumb at 300 thousandths. Counted from the
            // minimum end the range starts at 30; counted from the other end it starts at 100 - 30
            // - 20 = 50.
            const double g = base * track / 1000.0;
            s = fromBottom ? b0 + g : b1 - g - w;
            // The visible span stays as it is at both ends of the bar.
            s = std::clamp(s, b0, std::max(b0, b1 - w));
        } else {
            std::int32_t c = code;
            // XOR swaps 0 with 1 and 2 with 3, so on a reversed axis each code moves the value
            // range the other way.
            if (axis->Reversed) c ^= 1;
            switch (c) {
                case 0:
                    // Codes 0 and 2 raise the range by a fiftieth of its height or by a whole
                    // height, and 1 and 3 lower it by the same amounts, each held inside the base.
                    s = std::min(b1 - w, m + w / 50.0);
                    break;
                case 1:
                    s = std::max(b0, m - w / 50.0);
                    break;
                case 2:
                    s = std::min(b1 - w, m + w);
                    break;
                default:
                    s = std::max(b0, m - w);
                    break;
            }
            // position is the thumb value in thousandths; with several axes, the last axis
            // scrolled decides it.
            position = fromBottom ? TruncateToInt((s - b0) * 1000.0 / base)
                                  : TruncateToInt((b1 - (s + w)) * 1000.0 / base);
        }
        axis->SetRange(s, s + w, 1);
        pane->InvalidatePlotsOfYAxis(axis);
    }
    if (code == 5) {
        RequestRedraw();
        position = track;
    } else {
        Redraw();
        ShowMeasureCursors();
    }
    // The render may have replaced the pane's bar information: the thumb goes where the scroll put it.
    if (CTVRYZoomBar* own = pane->GetYZoomBar(); own != nullptr) own->ImposePosition(position);
}

// At most one redraw is queued at a time, and requests made before it runs are dropped. The flag
// is cleared before drawing, so a request made during the redraw queues another.
void CTVRCurveWnd::RequestRedraw()
{
    if (m_bRedrawQueued) return;
    m_bRedrawQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bRedrawQueued = false;
            const bool hidden = m_bCursorsHidden;
            if (!hidden) HideMeasureCursors();
            Redraw();
            if (!hidden) ShowMeasureCursors();
        },
        Qt::QueuedConnection);
}

void CTVRCurveWnd::OnScrollBar(CTVRCurveScrollBar* bar, std::int32_t code)
{
    if (bar == nullptr) return;
    // Horizontal bars go to OnHScroll and all others to OnVScroll.
    if (bar->orientation() == Qt::Horizontal)
        OnHScroll(code, bar);
    else
        OnVScroll(code, bar);
}

void CTVRCurveWnd::OnHScroll(std::int32_t code, CTVRCurveScrollBar* bar)
{
    // In a turned chart a horizontal bar plays the part of a vertical one and runs the other way,
    // so codes 0 to 3 swap in pairs.
    if (m_View.orientation == 1) {
        if (code >= 0 && code <= 3) code ^= 1;
        OnVScroll(code, bar);
        return;
    }
    ScrollX(code, false);
}

void CTVRCurveWnd::OnVScroll(std::int32_t code, CTVRCurveScrollBar* bar)
{
    if (bar == nullptr) return;
    if (bar == m_pXZoomBar) {
        // The X zoom bar acts here only in a turned chart; otherwise a vertical scroll call for it
        // is ignored.
        if (m_View.orientation == 1) ScrollX(code, false);
        return;
    }
    if (bar == m_pYScrollBar) {
        ScrollStack(code);
        return;
    }
    if (bar == m_pLegendScrollBar) {
        ScrollLegend(code);
        return;
    }
    // Any other bar is taken for a pane's Y zoom bar; one that no pane owns is ignored by
    // ScrollPaneYAxes.
    ScrollPaneYAxes(code, bar);
}

// ---------------------------------------------------------------------------------------------------
// mouse

void CTVRCurveWnd::OnLButtonDown(std::uint32_t flags, const CTVRPoint& raw)
{
    (void)flags;
    // Set before the popup check, so OnMouseMove sees the button down even while a popup is
    // active.
    m_bLButtonDown = true;
    const CTVRPoint point = UnrotatePoint(raw);
    if (m_bPopupActive) return;
    setFocus();
    // A host that registered event 0 or 1 takes the press, and the chart does nothing else with
    // it. Event 1 gets the window coordinates and the index of the pane under them.
    if (IsEventRegistered(0)) {
        SendEvent(0);
        return;
    }
    if (IsEventRegistered(1)) {
        SendPaneEvent(raw, 1);
        return;
    }
    // The bars and meter displays have no cursors, legends, splitters or band.
    if (m_View.displayKind == kKindBars || m_View.displayKind == kKindMeter) return;
    if (m_MeasureMode == 2 && !m_bFrozen) {
        // The nearer cursor is grabbed: cursors a few pixels apart must each stay within reach of a press
        // right on them. Cursor 1 takes a press as near to both.
        const std::int32_t to1 = std::abs(point.x - m_Cursor1X);
        const std::int32_t to2 = std::abs(point.x - m_Cursor2X);
        // Example: cursors at 100 and 106 and a press at 104 give distances 4 and 2, so cursor 2
        // is grabbed.
        if (to1 <= 10 || to2 <= 10) {
            (to1 <= to2 ? m_bCursor1Dragged : m_bCursor2Dragged) = true;
            return;
        }
    }
    const LegendHit legend = HitTestLegends(point);
    // A press on a legend or a link plot starts nothing here; the action happens on release.
    if (legend.legend != nullptr || FindLinkPlotAt(point) != nullptr) {
        m_bRubberBand = false;
        return;
    }
    const std::int32_t splitter = HitTestSplitter(point);
    if (splitter >= 0) {
        HideMeasureCursors();
        m_SplitterIndex = splitter;
        m_SplitterY = point.y;
        InvertSplitterLine(m_SplitterY);
        return;
    }
    HideMeasureCursors();
    m_bRubberBand = true;
    m_BandStart = point;
    m_BandEnd = point;
    // Both starts are kept: the chart-coordinate one feeds ZoomToRect, and the window-coordinate
    // one draws the band on screen.
    m_BandRawStart = raw;
    m_BandRect = QRect(raw.x, raw.y, 0, 0);
}

// Ends the band and zooms to it. With threshold set, a band under 10 pixels in both directions
// counts as a click and zooms nothing.
void CTVRCurveWnd::EndRubberBand(const CTVRPoint& point, bool threshold)
{
    update(m_BandRect.normalized().adjusted(0, 0, 1, 1));
    m_BandRect = QRect();
    m_BandEnd = point;
    m_bRubberBand = false;
    if (threshold && std::abs(m_BandStart.x - m_BandEnd.x) < 10 &&
        std::abs(m_BandStart.y - m_BandEnd.y) < 10) {
        ShowMeasureCursors();
        return;
    }
    ZoomToRect();
    ShowMeasureCursors();
    if (IsEventRegistered(kEventZoom)) PostEvent(kEventZoom);
}

CTVRPoint CTVRCurveWnd::ClampToClient(const CTVRPoint& raw) const
{
    // The pointer cannot be confined to the window here: the band's corner is held inside instead.
    return CTVRPoint{std::clamp(raw.x, 0, std::max(0, width() - 1)),
                     std::clamp(raw.y, 0, std::max(0, height() - 1))};
}

// A release ends, in this order, a host-handled drag, a measure cursor drag, a splitter drag or a
// band; only a plain click goes on to legends and links.
void CTVRCurveWnd::OnLButtonUp(std::uint32_t flags, const CTVRPoint& rawPoint)
{
    (void)flags;
    // While a band is drawn, the release point is held inside the window, as OnMouseMove does.
    const CTVRPoint raw = m_bRubberBand ? ClampToClient(rawPoint) : rawPoint;
    const CTVRPoint point = UnrotatePoint(raw);
    m_bLButtonDown = false;
    if (m_bPopupActive) return;
    if (IsEventRegistered(2)) {
        // Clears the origin used for event 4, so the next drag records a new one.
        m_DragOrigin = CTVRPoint{0, 0};
        SendEvent(2);
        return;
    }
    if (m_MeasureMode == 2 && (m_bCursor1Dragged || m_bCursor2Dragged)) {
        // OnLButtonDown sets only one of the two flags, so clearing one ends the drag.
        if (m_bCursor1Dragged)
            m_bCursor1Dragged = false;
        else
            m_bCursor2Dragged = false;
        return;
    }
    if (m_SplitterIndex >= 0) {
        InvertSplitterLine(m_SplitterY);
        unsetCursor();
        // The drag state is cleared, and its line already erased, before ApplySplitterDrag
        // redraws.
        const std::int32_t pane = m_SplitterIndex;
        m_SplitterIndex = -1;
        ApplySplitterDrag(pane, point);
        ShowMeasureCursors();
        return;
    }
    if (m_bRubberBand) {
        EndRubberBand(point, false);
        return;
    }
    if (m_View.displayKind != kKindBars && m_View.displayKind != kKindMeter) {
        const LegendHit legend = HitTestLegends(point);
        if (legend.legend != nullptr) {
            HideMeasureCursors();
            // The toggle expands or collapses the legend. An entry switches its plot's Visible
            // from 1 to 0, and any other value becomes 1.
            if (legend.toggle)
                legend.legend->SetExpanded(!legend.legend->IsExpanded(), true);
            else
                legend.plot->SetVisible(legend.plot->Visible == 1 ? 0 : 1, true);
            ShowMeasureCursors();
        }
    }
    if (FindLinkPlotAt(point) != nullptr) {
        // A link opens only after the double-click interval passes without another release. A
        // second release within the interval cancels the first, so a double click opens nothing.
        if (m_bLinkPending) {
            m_bLinkPending = false;
            m_PendingPoint = CTVRPoint{0, 0};
            if (m_pLinkTimer != nullptr) m_pLinkTimer->stop();
        } else {
            if (m_pLinkTimer == nullptr) {
                // The timer is made once, with the window as its Qt parent, and its timeout calls
                // OnTimer(1).
                m_pLinkTimer = new QTimer(this);
                m_pLinkTimer->setSingleShot(true);
                connect(m_pLinkTimer, &QTimer::timeout, this, [this] { OnTimer(1); });
            }
            m_pLinkTimer->start(DoubleClickInterval());
            m_bLinkPending = true;
            m_PendingPoint = point;
        }
    }
}

void CTVRCurveWnd::OnTimer(std::uint32_t id)
{
    // Only timer 1, the link timer, is handled.
    if (id != 1) return;
    if (m_pLinkTimer != nullptr) m_pLinkTimer->stop();
    if (!m_bLinkPending) return;
    m_bLinkPending = false;
    const CTVRPoint at = m_PendingPoint;
    m_PendingPoint = CTVRPoint{0, 0};
    // The plot is looked up again at the stored point, so a plot that is no longer there opens
    // nothing.
    CTVRPlot* plot = FindLinkPlotAt(at);
    if (plot == nullptr) return;
    HideMeasureCursors();
    OpenLinkText(plot->GetValueTextAt(at));
    ShowMeasureCursors();
}

void CTVRCurveWnd::OnLButtonDblClk(std::uint32_t flags, const CTVRPoint& raw)
{
    (void)flags;
    setFocus();
    const CTVRPoint point = UnrotatePoint(raw);
    // With no visible plot in any pane, a double click does nothing.
    bool anyVisible = false;
    for (const auto& pane : m_Panes) anyVisible = anyVisible || pane->HasVisiblePlot();
    if (!anyVisible) return;
    for (const auto& pane : m_Panes) {
        if (!pane->IsShown()) continue;
        // In the meter display the axis whose plot's scale holds the point.
        CTVRYAxis* axis = pane->FindYAxisAtPoint(point);
        // The first shown pane with a Y axis under the point ends the search, whether or not that
        // axis is in use.
        if (axis == nullptr) continue;
        if (pane->IsAxisInUse(axis)) {
            HideMeasureCursors();
            m_pDoubleClickedAxis = axis;
            OpenYAxisDialog(axis);
            ShowMeasureCursors();
        }
        return;
    }
}

void CTVRCurveWnd::OnRButtonDown(std::uint32_t flags, const CTVRPoint& raw)
{
    (void)flags;
    // Event 5 gets the target window handle, with the press point packed into the low and high
    // 16-bit words.
    if (IsEventRegistered(5))
        m_Events.SendToAll(5, reinterpret_cast<WPARAM>(GetTargetHwnd()), MAKELPARAM(raw.x, raw.y));
}

void CTVRCurveWnd::OnRButtonUp(std::uint32_t flags, const CTVRPoint& raw)
{
    (void)flags;
    // A host that registered event 6 takes the release in place of the context menu.
    if (IsEventRegistered(6)) {
        SendEvent(6);
        return;
    }
    QueueContextMenu(raw);
}

void CTVRCurveWnd::OnMouseMove(std::uint32_t flags, const CTVRPoint& rawPoint)
{
    // Recorded before any filtering, including moves that change nothing else.
    m_LastMouseMove = rawPoint;
    ++m_MouseMoveCount;
    // During a band the pointer may leave the window, so the band corner is held at the window's
    // edge.
    const CTVRPoint raw = m_bRubberBand ? ClampToClient(rawPoint) : rawPoint;
    const CTVRPoint point = UnrotatePoint(raw);
    if (m_bPopupActive) return;
    // A host that registered event 4 gets drag distances while the left button is held. The first
    // move records the origin and later moves send the offset from it. Example: origin 100,50 and
    // a move to 130,40 send 30 and -10. An origin of exactly 0,0 reads as unset, so a first move
    // there is recorded again on the next move.
    if (m_bLButtonDown && (flags & kMkLButton) != 0 && IsEventRegistered(4)) {
        if (m_DragOrigin.x == 0 && m_DragOrigin.y == 0) {
            m_DragOrigin = raw;
        } else {
            m_Events.SendToAll(4, reinterpret_cast<WPARAM>(GetTargetHwnd()),
                               MAKELPARAM(raw.x - m_DragOrigin.x, raw.y - m_DragOrigin.y));
        }
        return;
    }
    // Hover runs on every move, during a band too, where it clears the highlights.
    TrackLegendHover(point);
    if (m_SplitterIndex >= 0) {
        // The old line is erased and the new one drawn; only the row follows the pointer.
        InvertSplitterLine(m_SplitterY);
        m_SplitterY = point.y;
        InvertSplitterLine(m_SplitterY);
        return;
    }
    if (!m_bRubberBand) {
        // The pointer shape shows what a press would start. In a turned chart splitter lines run
        // up and down, so the cursor resizes sideways.
        if (HitTestSplitter(point) >= 0)
            setCursor(m_View.orientation == 1 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        else if (FindLinkPlotAt(point) != nullptr)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }
    const CTVRRect client = m_View.client.GetNormalized();
    // Leaving the chart's client area ends any measure cursor drag, even with the button held.
    if (point.x < client.left || point.x > client.right || point.y < client.top || point.y > client.bottom) {
        m_bCursor1Dragged = m_bCursor2Dragged = false;
        return;
    }
    if (m_bRubberBand) {
        // A band moved without the left button held is ended with the click threshold, as if
        // released at this point.
        if ((flags & kMkLButton) != 0) {
            const QRect old = m_BandRect.normalized();
            m_BandRect = QRect(QPoint(m_BandRawStart.x, m_BandRawStart.y), QPoint(raw.x, raw.y));
            // The union of the old and new band is repainted, so the previous outline is erased.
            update(old.united(m_BandRect.normalized()).adjusted(0, 0, 1, 1));
        } else {
            EndRubberBand(point, true);
        }
        return;
    }
    // Event 13 is posted only when FollowMouse reports a move.
    if (FollowMouse(point) && IsEventRegistered(13)) PostEvent(13);
}

void CTVRCurveWnd::OnMouseWheel(std::int32_t delta)
{
    // Wheel scrolling needs the X zoom bar; without it the wheel does nothing.
    if (m_pXZoomBar == nullptr) return;
    // Fine wheels report parts of a notch: one step per full notch.
    m_WheelRest += delta;
    // A backward notch (negative delta) scrolls forward by a tenth of the width, and a forward
    // notch scrolls back. Example: deltas of 60 and 60 give one step after the second, while a
    // rest of -40 waits for more.
    while (m_WheelRest <= -120) {
        m_WheelRest += 120;
        ScrollX(1, true);
    }
    while (m_WheelRest >= 120) {
        m_WheelRest -= 120;
        ScrollX(0, true);
    }
}

void CTVRCurveWnd::OnKeyDown(std::uint32_t virtualKey, std::uint32_t repeat, std::uint32_t keyFlags)
{
    // Windows virtual-key codes of the navigation keys.
    constexpr std::uint32_t kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26,
                            kRight = 0x27, kDown = 0x28;
    // Up, Down, Page Up and Page Down scroll through the bar GetFirstShownYZoomBar returns;
    // without one they do nothing and are not passed on.
    CTVRYZoomBar* yBar = GetFirstShownYZoomBar();
    switch (virtualKey) {
        case kPrior:
            if (yBar) ScrollPaneYAxes(2, yBar);
            return;
        case kNext:
            if (yBar) ScrollPaneYAxes(3, yBar);
            return;
        case kUp:
            if (yBar) ScrollPaneYAxes(0, yBar);
            return;
        case kDown:
            if (yBar) ScrollPaneYAxes(1, yBar);
            return;
        case kHome:
            // Home, End, Left and Right scroll X through OnHScroll, so a turned chart maps them as
            // it maps its horizontal bar.
            if (m_pXZoomBar) OnHScroll(6, m_pXZoomBar);
            return;
        case kEnd:
            if (m_pXZoomBar) OnHScroll(7, m_pXZoomBar);
            return;
        case kLeft:
            if (m_pXZoomBar) OnHScroll(0, m_pXZoomBar);
            return;
        case kRight:
            if (m_pXZoomBar) OnHScroll(1, m_pXZoomBar);
            return;
        default:
            break;
    }
    // Every other key goes to hosts that registered event 7, with the key flags and the repeat
    // count packed into one parameter.
    if (IsEventRegistered(7))
        m_Events.PostToAll(
            7, static_cast<WPARAM>(virtualKey),
            MAKELPARAM(static_cast<std::int32_t>(keyFlags), static_cast<std::int32_t>(repeat)));
}

// ---------------------------------------------------------------------------------------------------
// Qt events

namespace {
CTVRPoint PointOf(const QMouseEvent* event)
{
    // Position in widget pixels, rounded to whole points.
    const QPoint p = event->position().toPoint();
    return CTVRPoint{p.x(), p.y()};
}
std::uint32_t FlagsOf(const QMouseEvent* event)
{
    // Only the left button is reported; other held buttons give no flag.
    return (event->buttons() & Qt::LeftButton) ? kMkLButton : 0;
}

// Windows virtual-key codes for the keys the hosts listen to.
std::uint32_t VirtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    // Letters map to upper-case ASCII and digits to their characters, and F1 to F24 run from 0x70
    // on.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint32_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<std::uint32_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70u + static_cast<std::uint32_t>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Space:
            return 0x20;
        case Qt::Key_Backspace:
            return 0x08;
        case Qt::Key_Tab:
            return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 0x0D;
        case Qt::Key_Escape:
            return 0x1B;
        case Qt::Key_PageUp:
            return 0x21;
        case Qt::Key_PageDown:
            return 0x22;
        case Qt::Key_End:
            return 0x23;
        case Qt::Key_Home:
            return 0x24;
        case Qt::Key_Left:
            return 0x25;
        case Qt::Key_Up:
            return 0x26;
        case Qt::Key_Right:
            return 0x27;
        case Qt::Key_Down:
            return 0x28;
        case Qt::Key_Insert:
            return 0x2D;
        case Qt::Key_Delete:
            return 0x2E;
        default:
            // Keys without a code here give 0, and keyPressEvent hands them to the base class.
            return 0;
    }
}
}  // namespace

void CTVRCurveWnd::mousePressEvent(QMouseEvent* event)
{
    // Right presses pass no flags; only the left press reports held buttons.
    if (event->button() == Qt::LeftButton) OnLButtonDown(FlagsOf(event), PointOf(event));
    if (event->button() == Qt::RightButton) OnRButtonDown(0, PointOf(event));
    event->accept();
}

void CTVRCurveWnd::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonUp(0, PointOf(event));
    if (event->button() == Qt::RightButton) OnRButtonUp(0, PointOf(event));
    event->accept();
}

// The base would turn the double click into a second press.
void CTVRCurveWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left button has a double-click action; other buttons' double clicks are accepted
    // and ignored.
    if (event->button() == Qt::LeftButton) OnLButtonDblClk(0, PointOf(event));
    event->accept();
}

void CTVRCurveWnd::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(FlagsOf(event), PointOf(event));
    event->accept();
}

void CTVRCurveWnd::wheelEvent(QWheelEvent* event)
{
    // Over a main legend too long for its band the wheel goes through its rows, three a notch.
    const QPoint at = event->position().toPoint();
    // The point is turned into chart coordinates, in which the legend is tested.
    const CTVRPoint point = UnrotatePoint(CTVRPoint{at.x(), at.y()});
    if (m_pLegendScrollBar != nullptr && m_pLegend != nullptr && m_pLegend->PtInLegend(point)) {
        // The sign flips in a turned chart to match its legend bar. A forward notch takes 3 rows
        // off the first row, and a backward notch adds 3.
        m_LegendWheelRest += event->angleDelta().y() * (m_View.orientation == 1 ? -1 : 1);
        std::int32_t rows = 0;
        for (; m_LegendWheelRest <= -120; m_LegendWheelRest += 120) rows += 3;
        for (; m_LegendWheelRest >= 120; m_LegendWheelRest -= 120) rows -= 3;
        if (rows != 0) ScrollLegendRows(rows);
        event->accept();
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        // Ctrl+wheel zooms around the mouse: forward in, backward out, one step a notch.
        m_ZoomWheelRest += event->angleDelta().y();
        // 0.8 and 1.25 are reciprocal, so one notch in and one notch out around the same point
        // return the same span.
        for (; m_ZoomWheelRest >= 120; m_ZoomWheelRest -= 120) ZoomAtPoint(point, 0.8);
        for (; m_ZoomWheelRest <= -120; m_ZoomWheelRest += 120) ZoomAtPoint(point, 1.25);
        event->accept();
        return;
    }
    // A plain wheel scrolls X.
    OnMouseWheel(event->angleDelta().y());
    event->accept();
}

// Hover highlights end when the pointer leaves the window.
void CTVRCurveWnd::leaveEvent(QEvent* event)
{
    OnMouseLeave();
    QWidget::leaveEvent(event);
}

// Moves measure cursor 1 or 2 by pixels along the X axis, clamped to its edges. Returns false only
// when the mode, frozen or hidden cursors, or a request for cursor 2 in mode 1 rule the move out.
// Otherwise the key counts as used even if the cursor did not move.
bool CTVRCurveWnd::MoveMeasureCursor(std::int32_t cursor, std::int32_t pixels)
{
    if (m_MeasureMode != 1 && m_MeasureMode != 2) return false;
    if (m_bFrozen || m_bCursorsHidden || (m_MeasureMode == 1 && cursor != 1)) return false;
    const CTVRRect axis = m_pXAxis->GetRect().GetNormalized();
    const bool first = cursor == 1;
    const std::int32_t from = first ? m_Cursor1X : m_Cursor2X;
    const std::int16_t row = first ? m_Cursor1Y : m_Cursor2Y;
    const CTVRPoint to{std::clamp(from + pixels, axis.left, std::max(axis.left, axis.right)), row};
    bool moved = false;
    if (m_MeasureMode == 1) {
        moved = FollowMouse(to);
    } else {
        // The same road as a drag of that cursor.
        (first ? m_bCursor1Dragged : m_bCursor2Dragged) = true;
        moved = FollowMouse(to);
        m_bCursor1Dragged = m_bCursor2Dragged = false;
    }
    if (moved && IsEventRegistered(13)) PostEvent(13);
    // The change is announced only when the cursor actually moved.
    if (moved) tvr::curvewnd::AnnounceCurveWindowChange(*this);
    return true;
}

void CTVRCurveWnd::OpenContextMenuFromKeyboard()
{
    // At the standing cursor, else in the middle of the plot area: where the menu's commands act.
    const CTVRRect axis = m_pXAxis->GetRect().GetNormalized();
    // The default point is the middle of the X axis at half the window height, or at half the
    // width in a turned chart.
    CTVRPoint logical{(axis.left + axis.right) / 2, height() / 2};
    if (m_View.orientation == 1) logical.y = width() / 2;
    // With measure cursors on, the menu opens at cursor 1.
    if (m_MeasureMode == 1 || m_MeasureMode == 2) logical = CTVRPoint{m_Cursor1X, m_Cursor1Y};
    CTVRPoint raw = logical;
    // A turned window: its middle.
    if (m_View.orientation == 1) raw = CTVRPoint{width() / 2, height() / 2};
    // The point is held inside the window, as a real click would be.
    raw.x = std::clamp(raw.x, 0, std::max(0, width() - 1));
    raw.y = std::clamp(raw.y, 0, std::max(0, height() - 1));
    // Takes the same path as a right-button release, so a host holding event 6 gets the key in
    // place of the menu.
    OnRButtonUp(0, raw);
}

bool CTVRCurveWnd::OnAccessKey(int key, Qt::KeyboardModifiers modifiers, bool repeat)
{
    // The keypad flag is dropped so that keypad keys match their main-key counterparts.
    modifiers &= ~Qt::KeypadModifier;
    if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        // The Menu key and Shift+F10 are consumed even while a popup is active, without opening a
        // second menu.
        if (!m_bPopupActive) OpenContextMenuFromKeyboard();
        return true;
    }
    // Other keys are not handled in the bars and meter displays or while a popup is active.
    if (m_View.displayKind == kKindBars || m_View.displayKind == kKindMeter || m_bPopupActive) return false;
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_M:
                OnCommand(kCmdSimpleMeasure, 0);
                // Only the two measure commands announce a change; Ctrl+T does not.
                tvr::curvewnd::AnnounceCurveWindowChange(*this);
                return true;
            case Qt::Key_D:
                OnCommand(kCmdDifferentialMeasure, 0);
                tvr::curvewnd::AnnounceCurveWindowChange(*this);
                return true;
            case Qt::Key_T:
                OnCommand(kCmdShowAsTable, 0);
                return true;
            default:
                break;
        }
    }
    const bool shift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if ((modifiers == Qt::ControlModifier || shift) && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        // Ctrl moves cursor 1 and Ctrl+Shift moves cursor 2; an auto-repeated key moves 10 pixels
        // at a time instead of 1.
        const std::int32_t step = (repeat ? 10 : 1) * (key == Qt::Key_Left ? -1 : 1);
        return MoveMeasureCursor(shift ? 2 : 1, step);
    }
    return false;
}

void CTVRCurveWnd::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The whole widget is repainted both on gaining and on losing focus.
    update();
}

void CTVRCurveWnd::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void CTVRCurveWnd::keyPressEvent(QKeyEvent* event)
{
    // Zoom keys as plotting programs have them: + and - (main keys and keypad) zoom around the mouse or
    // the middle, Ctrl+Z takes one zoom step back and Ctrl+0 shows everything. Backspace stays the previous
    // file. Escape drops a drag under way.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const int key = event->key();
    // During a band or splitter drag every key is swallowed; only Escape acts, and it cancels the
    // drag.
    if (m_bRubberBand || m_SplitterIndex >= 0) {
        if (key == Qt::Key_Escape) CancelDrag();
        event->accept();
        return;
    }
    // Modifiers are not checked, so these keys zoom with Ctrl or Shift held too. A factor of 0.5
    // halves the range shown and 2 doubles it.
    if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
        ZoomByKey(key == Qt::Key_Minus ? 2.0 : 0.5);
        event->accept();
        return;
    }
    if (ctrl && key == Qt::Key_Z) {
        // Ctrl+Z does nothing at zoom level 0.
        if (m_ZoomLevel > 0) Rezoom(2);
        event->accept();
        return;
    }
    if (ctrl && key == Qt::Key_0) {
        Rezoom(0);
        event->accept();
        return;
    }
    // In measure mode 1 the arrows step the cursor whatever the modifiers, 10 pixels with Shift
    // held. Ctrl+arrows therefore reach OnAccessKey only outside mode 1 or when frozen.
    if (m_MeasureMode == 1 && !m_bFrozen && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        const std::int32_t step = (modifiers & Qt::ShiftModifier) != 0 ? 10 : 1;
        StepSimpleCursor(key == Qt::Key_Left ? -step : step);
        event->accept();
        return;
    }
    // OnAccessKey gets the unfiltered modifiers and drops the keypad flag itself.
    if (OnAccessKey(event->key(), event->modifiers(), event->isAutoRepeat())) {
        event->accept();
        return;
    }
    const std::uint32_t vk = VirtualKeyOf(event);
    if (vk == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // OnKeyDown gets a repeat count of 2 for an auto-repeated key and 1 otherwise, with no key
    // flags.
    OnKeyDown(vk, event->isAutoRepeat() ? 2u : 1u, 0);
    event->accept();
}
