// Layout of the main legend, the pane stack, the X axis and the scroll bars; painting of the back buffer
// and of any other device context; fitting the axes to the data; the redraw bracket of the hosts.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/curve_wnd_accessible.h"
#include "curvewnd/kept_drawn_places.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/shown_colours.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/numeric.h"
#include "model/channel.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/quarter_turn.h"
#include "platform/worker_pool.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr COLORREF kNoFill = static_cast<COLORREF>(-2);
constexpr std::int32_t kBarSize = 16;

// A share that cannot divide the height (0, negative, NaN, infinite) counts as one unit.
double ShareOf(const CTVRCurvePane& pane)
{
    const double h = pane.RelativeHeight;
    return std::isfinite(h) && h > 0.0 ? h : 1.0;
}

bool LegendAbovePanes(const CTVRDisplaySettings& settings)
{
    return settings.LegendStyle == 1 || settings.LegendStyle == 3;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// layout

void CTVRCurveWnd::RecalcLayout()
{
    ++m_PendingCalls.recalcLayout;
    if (!LayOutWindow()) return;
    // Hosts bracket bulk changes (a rebuilt pane layout resizes the window several times): the picture
    // of each step in between would be thrown away unseen.
    if (!m_bAutoRedraw) {
        m_bPictureStale = true;
        return;
    }
    PaintBackBuffer();
}

bool CTVRCurveWnd::LayOutWindow()
{
    if (!m_bCreated || m_pMemoryDC == nullptr) return false;
    m_bLayoutStale = false;
    StackState stack{m_FirstShownPane, m_LastShownPane, m_ScrollOffset, m_TotalHeight, m_VisibleHeight};
    Layout(m_DrawContext, m_View.client, stack, true);
    m_FirstShownPane = stack.firstShown;
    m_LastShownPane = stack.lastShown;
    m_ScrollOffset = stack.offset;
    m_TotalHeight = stack.total;
    m_VisibleHeight = stack.visible;
    return true;
}

void CTVRCurveWnd::BringPictureUpToDate()
{
    if (m_bLayoutStale) LayOutWindow();
    if (m_bPictureStale && m_bCreated && m_pMemoryDC != nullptr) PaintBackBuffer();
}

void CTVRCurveWnd::RecalcLayout(HDC dc, const CTVRRect& rect)
{
    if (dc == nullptr) return;
    CTVRDrawContext context;
    context.SetDC(dc);
    // The target's stack state lives only here: the window keeps its own scroll position.
    StackState stack{0, 0, 0, 0, 0};
    Layout(context, rect, stack, false);
    context.SetDC(nullptr);
}

void CTVRCurveWnd::Layout(CTVRDrawContext& dc, const CTVRRect& client, StackState& stack, bool window)
{
    ++m_PendingCalls.layout;
    PayOwedYFit();
    const CTVRRect c = client.GetNormalized();
    const std::int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
    const std::int32_t b = m_Settings.BorderWidth;
    const std::int32_t m = m_Settings.MinPaneHeight;

    // 1. X axis, first placement.
    if (m_pXAxis->Type == CTVRXAxis::kTypeNone) {
        m_pXAxis->SetRect(CTVRRect(L + b, B - b, R - b, B - b));
    } else {
        const std::int32_t h = m_pXAxis->GetRect().GetNormalized().Height();
        m_pXAxis->SetRect(CTVRRect(L + b, B - b - h, R - b, B - b));
    }
    m_pXAxis->Draw(dc, true);
    const std::int32_t Hx = m_FixedXAxisHeight >= 0 ? m_FixedXAxisHeight : m_pXAxis->GetAxisHeight();

    // 3. Room for the X zoom bar (the legend's room depends on it).
    const bool xZoomed = m_pXAxis->GetOlderState() != nullptr;
    const std::int32_t Z = window && xZoomed ? kBarSize : 0;

    // 2. Main legend. It takes at most half of the room above the X axis: a legend of thousands of entries
    // would otherwise push every pane out of the window, and at half the curves keep at least the room the
    // names take. What does not fit is scrolled through with the legend's own bar (and the wheel over it).
    std::int32_t Hl = 0;
    if (m_pLegend != nullptr && LegendAbovePanes(m_Settings)) {
        const CTVRRect top(L + b, T + b, R - b, T + b);
        m_pLegend->SetRects(top, top);
        const std::int32_t room = (B - T) - 2 * b - Z - Hx;
        m_pLegend->SetRowLimit(std::max(0, room / 2), window ? m_LegendFirstRow : 0, window ? kBarSize : 0);
        m_pLegend->Draw(dc, true, true);
        if (window) m_LegendFirstRow = m_pLegend->GetFirstRow();
        const std::int32_t h = m_FixedLegendHeight >= 0 ? m_FixedLegendHeight : m_pLegend->GetHeight();
        const std::int32_t bottom = std::min(T + b + h, B);
        const CTVRRect band(L + b, T + b, R - b, bottom);
        m_pLegend->SetRects(band, band);
        Hl = std::max(0, bottom - (T + b));
    }

    // Panes that take part: those with a visible plot, else the first pane. A pane in view before this
    // layout gives its place back to the screen, wherever it goes now.
    std::vector<CTVRCurvePane*> parts;
    std::vector<std::int32_t> partIndex;
    for (std::int32_t i = 0; i < GetPaneCount(); ++i) {
        if (m_Panes[i]->IsShown()) m_Panes[i]->Invalidate();
        if (m_Panes[i]->HasVisiblePlot()) {
            parts.push_back(m_Panes[i].get());
            partIndex.push_back(i);
        } else {
            m_Panes[i]->SetShown(false);
        }
    }
    if (parts.empty() && !m_Panes.empty()) {
        parts.push_back(m_Panes[0].get());
        partIndex.push_back(0);
    }
    const std::int32_t n = static_cast<std::int32_t>(parts.size());

    // 4. Measuring passes over the panes from..to (they also fix each pane's legend height). Every pane is
    // laid out as high as its legend plus 10 pixels, stacked from the top of the band.
    const auto measure = [&](std::int32_t from, std::int32_t to, std::int32_t yFrom) {
        for (int pass = 0; pass < 2; ++pass) {
            std::int32_t WL = 0, WR = 0;
            for (std::int32_t i = from; i < to; ++i) {
                WL = std::max(WL, parts[i]->GetLeftAxesWidth(dc));
                WR = std::max(WR, parts[i]->GetRightAxesWidth(dc));
            }
            std::int32_t y = yFrom;
            for (std::int32_t i = from; i < to; ++i) {
                const std::int32_t h = parts[i]->GetLegendHeight() + 10;
                const std::int32_t left = L + b + WL;
                const CTVRRect r(left, y, std::max(R - WR - b, left), y + h);
                parts[i]->Layout(dc, r, r, L + b, R - b, 0);
                y += h;
            }
        }
    };
    // Only pane legends take a height that the pane's width decides. Without them every band is empty,
    // the heights are known before any pane is measured, and only the panes that come into view are
    // measured (as they were among all): a stack of thousands of panes is not walked through their axes.
    const bool paneLegends = m_Settings.LegendStyle == 2;
    if (paneLegends) {
        measure(0, n, T + b + Hl);
    } else {
        for (CTVRCurvePane* pane : parts) pane->DropLegendBand();
    }

    // 5.-7. Heights.
    const std::int32_t A = (B - T) - 2 * b - Z - Hl - Hx;
    double S = 0.0;
    std::int32_t G = 0;
    for (CTVRCurvePane* pane : parts) {
        S += ShareOf(*pane);
        G += pane->GetLegendHeight();
    }
    const double P = A >= G && S > 0.0 ? (A - G) / S : 0.0;
    stack.total = TruncateToInt(m * S) + G;
    stack.visible = A;
    if (stack.total > A && stack.offset > stack.total - A) stack.offset = stack.total - A;
    // A stack that fits has nothing to scroll: an old offset would cut off the top pane.
    if (stack.total <= A) stack.offset = 0;
    std::vector<std::int32_t> plotHeights(n, 0);
    const std::int32_t bandTop = T + b + Hl;
    const std::int32_t bandBottom = B - b - Z - Hx;
    stack.firstShown = 0;
    stack.lastShown = n - 1;
    if (m < TruncateToInt(P)) {
        for (std::int32_t i = 0; i < n; ++i) plotHeights[i] = TruncateToInt(ShareOf(*parts[i]) * P);
        stack.offset = 0;
    } else {
        std::int32_t y = bandTop - stack.offset;
        for (std::int32_t i = 0; i < n; ++i) {
            plotHeights[i] = TruncateToInt(m * ShareOf(*parts[i]));
            const std::int32_t top = y;
            const std::int32_t bottom = y + parts[i]->GetLegendHeight() + plotHeights[i];
            if (bottom <= bandTop) ++stack.firstShown;
            if (top >= bandBottom) --stack.lastShown;
            y = bottom;
        }
    }
    if (!paneLegends) {
        const std::int32_t from = std::max(stack.firstShown, 0);
        const std::int32_t to = std::min(stack.lastShown + 1, n);
        if (from < to) measure(from, to, T + b + Hl + 10 * from);
    }

    // 8. Bars.
    const std::int32_t V = window && stack.total > A ? kBarSize : 0;
    bool anyYZoom = false;
    for (CTVRCurvePane* pane : parts) anyYZoom = anyYZoom || pane->HasZoomedYAxis();
    const std::int32_t W = window && anyYZoom ? kBarSize : 0;

    // 9. Placing passes.
    for (int pass = 0; pass < 2; ++pass) {
        std::int32_t WL = 0, WR = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const bool shown = i >= stack.firstShown && i <= stack.lastShown;
            parts[i]->SetShown(shown);
            if (!shown) continue;
            WL = std::max(WL, parts[i]->GetLeftAxesWidth(dc));
            WR = std::max(WR, parts[i]->GetRightAxesWidth(dc));
        }
        std::int32_t y = bandTop - stack.offset;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t h = parts[i]->GetLegendHeight() + plotHeights[i];
            if (parts[i]->IsShown()) {
                // A pane legend's band keeps neighbouring panes' axes apart.
                const bool above = i > 0 && parts[i - 1]->IsShown() && parts[i]->GetLegendHeight() == 0;
                const bool below =
                    i + 1 < n && parts[i + 1]->IsShown() && parts[i + 1]->GetLegendHeight() == 0;
                parts[i]->SetAdjoiningPanes(above, below);
                const std::int32_t left = L + b + WL + V;
                const CTVRRect r(left, y, std::max(R - W - WR - b, left), y + h);
                CTVRRect clip = r;
                clip.top = std::clamp(clip.top, bandTop, std::max(bandTop, bandBottom));
                clip.bottom = std::clamp(clip.bottom, bandTop, std::max(bandTop, bandBottom));
                parts[i]->Layout(dc, r, clip, L + b + V, R - b, W);
            }
            y += h;
        }
    }

    // The last shown pane carries the X axis (and the X zoom bar).
    const CTVRCurvePane* lastShown = nullptr;
    for (std::int32_t i = 0; i < n; ++i) {
        if (parts[i]->IsShown()) lastShown = parts[i];
    }
    CTVRRect lastClip = lastShown != nullptr ? lastShown->GetClipRect().GetNormalized()
                                             : CTVRRect(L + b, bandTop, R - b, bandBottom);

    if (window) {
        // 10. X zoom bar.
        if (xZoomed && lastShown != nullptr) {
            CreateXZoomBar(
                CTVRRect(lastClip.left, lastClip.bottom, lastClip.right, lastClip.bottom + kBarSize), c);
        } else if (m_pXZoomBar != nullptr) {
            delete m_pXZoomBar;
            m_pXZoomBar = nullptr;
        }
        // 11. Y zoom bars.
        for (std::int32_t i = 0; i < n; ++i) {
            if (parts[i]->IsShown() && parts[i]->HasZoomedYAxis())
                parts[i]->CreateYZoomBar(1000 + partIndex[i], W, c);
            else
                parts[i]->DestroyYZoomBar();
        }
        for (const auto& pane : m_Panes) {
            if (!pane->IsShown()) pane->DestroyYZoomBar();
        }
        // The main legend's bar, below its fold button at the band's right edge.
        if (m_pLegend != nullptr && LegendAbovePanes(m_Settings) && m_pLegend->IsScrolled() && Hl > 0) {
            const CTVRRect band = m_pLegend->GetRect().GetNormalized();
            const std::int32_t barTop = std::min(band.top + 10, band.bottom);
            CreateLegendScrollBar(CTVRRect(band.right - kBarSize, barTop, band.right, band.bottom), c);
        } else if (m_pLegendScrollBar != nullptr) {
            delete m_pLegendScrollBar;
            m_pLegendScrollBar = nullptr;
        }
        // 12. Y scroll bar.
        if (V == kBarSize) {
            const std::int32_t x = L + b / 2 + 1;
            CreateYScrollBar(CTVRRect(x, bandTop, x + kBarSize, bandBottom), c, stack.total, stack.visible,
                             stack.offset);
        } else if (m_pYScrollBar != nullptr) {
            delete m_pYScrollBar;
            m_pYScrollBar = nullptr;
        }
    }

    // 13. X axis, final placement.
    const std::int32_t top = lastClip.bottom + Z;
    const std::int32_t bottom = std::max(top, std::min(top + Hx, B));
    m_pXAxis->SetRect(CTVRRect(lastClip.left, top, lastClip.right, bottom));
}

// ---------------------------------------------------------------------------------------------------
// painting

void CTVRCurveWnd::DrawChart(CTVRDrawContext& dc, const CTVRRect& rect, bool foreign)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    // Each plot asks for its unique colour, which counts the plots before it: taken from one walk.
    const std::unordered_map<const CTVRPlot*, COLORREF> uniqueColors = ComputeUniquePlotColors();
    struct Scope {
        const std::unordered_map<const CTVRPlot*, COLORREF>*& colors;
        ~Scope() { colors = nullptr; }
    } scope{m_pUniqueColors};
    m_pUniqueColors = &uniqueColors;
    const CTVRRect r = rect.GetNormalized();
    if (m_Settings.BackgroundColor != kNoFill) {
        // On pixels the window background goes only where no pane paints its own opaque one over it: the
        // panes cover most of the window, and filling it twice cost more than drawing the axes.
        QRegion area(QRect(r.left, r.top, r.Width(), r.Height()));
        if (device->HasPixels() && device->GetWorldTransform().isIdentity()) {
            for (const auto& pane : m_Panes) {
                if (!pane->IsShown()) continue;
                const CTVRRect o = pane->GetOpaqueBackgroundRect();
                if (o.right > o.left && o.bottom > o.top)
                    area -= QRegion(QRect(o.left, o.top, o.right - o.left, o.bottom - o.top));
            }
        }
        for (const QRect& part : area) device->FillSolidRect(part, m_Settings.BackgroundColor);
    }
    if (m_pLegend != nullptr && LegendAbovePanes(m_Settings)) m_pLegend->Draw(dc, !foreign, false);
    m_pXAxis->Draw(dc, false);
    for (const auto& pane : m_Panes) {
        if (pane->IsShown()) pane->DrawBackground(dc, foreign, !foreign && m_bDeferredPaneFills);
    }
    DrawShownPanesCurves(dc);
    CTVRCurvePane* last = nullptr;
    for (const auto& pane : m_Panes) {
        if (pane->IsShown()) last = pane.get();
    }
    if (last != nullptr) last->DrawPauseText(dc);
}

void CTVRCurveWnd::DrawShownPanesCurves(CTVRDrawContext& dc)
{
    std::vector<CTVRCurvePane*> shown;
    std::size_t plots = 0;
    for (const auto& pane : m_Panes) {
        if (!pane->IsShown()) continue;
        shown.push_back(pane.get());
        plots += static_cast<std::size_t>(pane->GetPlotCount());
    }
    // Below a few hundred curves a frame takes milliseconds: threads would cost more than they save.
    constexpr std::size_t kMinPlots = 256;
    std::size_t threads = m_PaneThreads > 0 ? static_cast<std::size_t>(m_PaneThreads) : 1;
    if (m_PaneThreads == 0 && plots >= kMinPlots) threads = tvr::platform::PoolThreads();
    tvr::platform::DeviceContext* device = dc.GetDC();
    QImage* image = device != nullptr ? device->Image() : nullptr;
    // The panes' plot areas lie in rows of their own and the Y axes beside them, so curves of different
    // panes never share a pixel: drawn on several threads they give the picture drawn one after the
    // other. Only on the window's own picture, of plain curves, and with no summaries waiting to be handed
    // over from rebuilt plots (the window keeps those).
    bool sideBySide = threads > 1 && shown.size() > 1 && device == m_pMemoryDC.get() && image != nullptr &&
                      device->HasPixels() && device->GetWorldTransform().isIdentity() &&
                      (m_View.displayKind == kKindCurves || m_View.displayKind == kKindEqualScale) &&
                      m_SummaryStash.empty();
    for (std::size_t i = 0; sideBySide && i < shown.size(); ++i) sideBySide = shown[i]->PlotsStayInside();
    // A channel shown in two panes would hand its summary from the read to two threads at once.
    if (sideBySide) {
        std::vector<std::pair<const CTVRChannel*, std::size_t>> channels;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            for (std::int32_t i = 0; i < shown[k]->GetPlotCount(); ++i) {
                const CTVRPlot* plot = shown[k]->GetPlot(i);
                if (CTVRCurvePane::IsListed(*plot)) channels.emplace_back(plot->GetChannel(), k);
            }
        }
        std::sort(channels.begin(), channels.end());
        for (std::size_t j = 1; sideBySide && j < channels.size(); ++j)
            sideBySide =
                channels[j].first != channels[j - 1].first || channels[j].second == channels[j - 1].second;
    }
    if (!sideBySide) {
        for (CTVRCurvePane* pane : shown) pane->DrawCurves(dc);
        return;
    }
    for (CTVRCurvePane* pane : shown) pane->DrawYAxes(dc);
    // Each thread paints through a view of its own on the same pixels: a painter is bound to one image.
    uchar* bits = image->bits();
    const int width = image->width(), height = image->height();
    const qsizetype stride = image->bytesPerLine();
    const QImage::Format format = image->format();
    const int dpmX = image->dotsPerMeterX(), dpmY = image->dotsPerMeterY();
    tvr::platform::RunParts(shown.size(), threads, [&](std::size_t k) {
        QImage view(bits, width, height, stride, format);
        view.setDotsPerMeterX(dpmX);
        view.setDotsPerMeterY(dpmY);
        tvr::platform::DeviceContext context(&view);
        CTVRDrawContext draw;
        draw.SetDC(&context);
        shown[k]->DrawPlots(draw);
        draw.SetDC(nullptr);
    });
}

void CTVRCurveWnd::PaintBackBuffer()
{
    ++m_PendingCalls.paintBackBuffer;
    if (m_pMemoryDC == nullptr) return;
    m_bPictureStale = false;
    m_pMemoryDC->SaveDC();
    {
        const ShownColours shown(*this);
        DrawChart(m_DrawContext, m_View.client, false);
    }
    m_pMemoryDC->RestoreDC(-1);
    m_bSharpStale = true;
    if (m_View.orientation == 1) RotateBackBuffer();
    // A fresh picture has no cursor lines: shown cursors go back in, so that hiding them later inverts
    // exactly what is there.
    if (m_MeasureMode != 0 && !m_bCursorsHidden && !IsEmpty()) InvertCursors();
}

void CTVRCurveWnd::DrawTo(HDC dc, const CTVRRect& rect, bool transparent)
{
    if (dc == nullptr) return;
    CTVRDrawContext context;
    context.SetDC(dc);
    const COLORREF background = m_Settings.BackgroundColor;
    const COLORREF plotBackground = m_Settings.PlotBackgroundColor;
    if (transparent) {
        m_Settings.BackgroundColor = kNoFill;
        m_Settings.PlotBackgroundColor = kNoFill;
    }
    dc->SaveDC();
    const bool foreign = std::exchange(m_bForeignDrawing, true);
    DrawChart(context, rect, true);
    m_bForeignDrawing = foreign;
    dc->RestoreDC(-1);
    m_Settings.BackgroundColor = background;
    m_Settings.PlotBackgroundColor = plotBackground;
    context.SetDC(nullptr);
}

void CTVRCurveWnd::RotateBackBuffer()
{
    const QImage* source = GetBackBuffer();
    if (source == nullptr) return;
    const int w = source->width(), h = source->height();
    if (m_RotationBuffer.width() != h || m_RotationBuffer.height() != w)
        m_RotationBuffer = tvr::platform::NewPixelImage(h, w);
    tvr::platform::TurnQuarterClockwise(*source, source->rect(), m_RotationBuffer);
    update();
}

const QImage* CTVRCurveWnd::SharpPicture(qreal ratio)
{
    if (ratio <= 1.0 || m_pMemoryDC == nullptr || m_pMemoryDC->Image() == nullptr) return nullptr;
    const bool upright = m_View.orientation == 1;
    const QImage& logical = *m_pMemoryDC->Image();
    // The chart as laid out (lying on its side when upright), and as the screen shows it.
    const QSize pixels(static_cast<int>(std::ceil(logical.width() * ratio)),
                       static_cast<int>(std::ceil(logical.height() * ratio)));
    const QSize shown = upright ? pixels.transposed() : pixels;
    if (m_bSharpStale || m_SharpChart.size() != pixels || m_SharpChart.devicePixelRatio() != ratio ||
        (upright && m_SharpTurned.size() != shown)) {
        if (m_SharpChart.size() != pixels) m_SharpChart = QImage(pixels, QImage::Format_RGB32);
        m_SharpChart.setDevicePixelRatio(ratio);
        m_SharpChart.setDotsPerMeterX(logical.dotsPerMeterX());
        m_SharpChart.setDotsPerMeterY(logical.dotsPerMeterY());
        m_SharpChart.fill(Qt::white);
        // Shapes and texts by the painter at the device's pixels, laid out as on the back buffer; the
        // places a click finds stay the back buffer's.
        {
            const tvr::curvewnd::KeptDrawnPlaces kept(*this);
            const ShownColours colours(*this);
            tvr::platform::DeviceContext sharp(&m_SharpChart, &m_SharpChart);
            CTVRDrawContext context;
            context.SetDC(&sharp);
            DrawChart(context, m_View.client, false);
            context.SetDC(nullptr);
        }
        if (upright) {
            if (m_SharpTurned.size() != shown) m_SharpTurned = QImage(shown, QImage::Format_RGB32);
            tvr::platform::TurnQuarterClockwise(m_SharpChart, m_SharpChart.rect(), m_SharpTurned);
            m_SharpTurned.setDevicePixelRatio(ratio);
        } else {
            m_SharpTurned = QImage();
        }
        m_bSharpStale = false;
        m_bSharpLinesStale = true;
    }
    const QImage& chart = upright ? m_SharpTurned : m_SharpChart;
    const bool cursors = m_MeasureMode != 0 && !m_bCursorsHidden && !IsEmpty();
    if (!cursors && m_SplitterIndex < 0) return &chart;
    if (m_bSharpLinesStale || m_SharpScreen.size() != shown) {
        // The lines inverted on a copy of the chart as the screen shows it, as on the back buffer (the plots
        // turn their lines themselves).
        m_SharpScreen = chart.copy();
        m_SharpScreen.setDevicePixelRatio(ratio);
        tvr::platform::DeviceContext sharp(&m_SharpScreen, &m_SharpScreen);
        CTVRDrawContext context;
        context.SetDC(&sharp);
        m_bDrawingSharp = true;
        if (cursors) InvertCursorsOn(context);
        if (m_SplitterIndex >= 0) {
            const CTVRRect c = m_View.client.GetNormalized();
            const CTVRRect line = RotateRect(CTVRRect(c.left, m_SplitterY, c.right, m_SplitterY + 1));
            sharp.InvertRect(QRect(line.left, line.top, line.Width(), line.Height()));
        }
        m_bDrawingSharp = false;
        context.SetDC(nullptr);
        m_bSharpLinesStale = false;
    }
    return &m_SharpScreen;
}

void CTVRCurveWnd::PaintFromBackBuffer(QPainter& painter, const QRect& rect) const
{
    const QImage* source = m_View.orientation == 1 ? GetRotationBuffer() : GetBackBuffer();
    if (source == nullptr) return;
    painter.drawImage(rect.topLeft(), *source, rect);
}

void CTVRCurveWnd::OnPaint(const QRect& rect)
{
    BringPictureUpToDate();
    QPainter painter(this);
    if (const QImage* sharp = SharpPicture(devicePixelRatioF())) {
        const qreal ratio = sharp->devicePixelRatio();
        const QRectF source(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio);
        painter.drawImage(QRectF(rect), *sharp, source);
    } else {
        PaintFromBackBuffer(painter, rect);
    }
    // The overlay text stands over an empty window only, on the screen: pictures and prints of the
    // window never carry it.
    if (!m_OverlayText.IsEmpty() && IsEmpty()) {
        const COLORREF c = ShownText(m_OverlayColor == static_cast<COLORREF>(-1) ? 0x404040 : m_OverlayColor,
                                     ShownGround(m_Settings.BackgroundColor));
        const QColor colour(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                            static_cast<int>((c >> 16) & 0xFF));
        painter.setPen(colour);
        painter.drawText(this->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                         tvr::platform::ToQString(m_OverlayText.View()));
    }
    // The rubber band is drawn over the copy on the screen, never in the back buffer: a light veil with
    // an edge, through which the curves it spans stay visible.
    const QRect band = m_BandRect.normalized();
    if (m_bRubberBand && !band.isEmpty() && band.intersects(rect)) {
        QColor edge = palette().color(QPalette::Highlight);
        QColor veil = edge;
        veil.setAlpha(48);
        painter.fillRect(band, veil);
        painter.setPen(edge);
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
    // Where the keyboard is, once it moves by keys: a frame on the screen only, never in the picture
    // copied or printed.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRect(QRectF(this->rect()).adjusted(1, 1, -1, -1));
    }
    // Whatever changed the picture (a zoom by mouse, a file, a channel switched off in the tree) may have
    // changed what a screen reader was told it shows.
    tvr::curvewnd::AnnounceCurveWindowChange(*this);
}

void CTVRCurveWnd::paintEvent(QPaintEvent* event)
{
    m_PendingPaint = QRect();
    m_PendingStrips = 0;
    OnPaint(event->rect());
}

void CTVRCurveWnd::CopyBackBuffer(CTVRPixmap& image) const
{
    const QImage* source = GetBackBuffer();
    if (source == nullptr) return;
    image.Create(source->width(), source->height());
    for (int y = 0; y < source->height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source->constScanLine(y));
        for (int x = 0; x < source->width(); ++x) image.SetPixel(x, y, in[x] & 0xFFFFFF);
    }
}

QImage* CTVRCurveWnd::GetBackBuffer() const
{
    // Whoever reads the picture reads the current layout's.
    const_cast<CTVRCurveWnd*>(this)->BringPictureUpToDate();
    return m_pMemoryDC ? m_pMemoryDC->Image() : nullptr;
}

void CTVRCurveWnd::ResizeBackBuffer()
{
    if (m_bCreated) {
        const QSize size = this->size();
        if (m_View.orientation == 1) {
            m_PhysicalClientRect = CTVRRect(0, 0, size.width(), size.height());
            m_View.client = CTVRRect(0, 0, size.height(), size.width());
        } else {
            m_View.client = CTVRRect(0, 0, size.width(), size.height());
        }
    }
    const CTVRRect client = m_View.client.GetNormalized();
    m_pMemoryDC->ResizeImage(std::max(1, client.Width()), std::max(1, client.Height()));
    m_DrawContext.SetDC(m_pMemoryDC.get());
}

void CTVRCurveWnd::CreateBackBuffer(HDC dc)
{
    ResizeBackBuffer();
    if (dc != nullptr) {
        // The buffer measures and draws text at the resolution of the context it is made for.
        if (QImage* image = m_pMemoryDC->Image()) {
            image->setDotsPerMeterX(static_cast<int>(std::lround(dc->LogicalDpiX() / 0.0254)));
            image->setDotsPerMeterY(static_cast<int>(std::lround(dc->LogicalDpiY() / 0.0254)));
            m_pMemoryDC->SelectImage(nullptr);
        }
    }
    RecalcLayout();
}

void CTVRCurveWnd::OnSize(std::int32_t width, std::int32_t height)
{
    if (!m_bCreated) return;
    HideMeasureCursors();
    ResizeBackBuffer();
    if (m_View.displayKind == kKindEqualScale && !m_Panes.empty()) {
        UpdateYAxes();
        UpdateXAxis();
        m_Panes[0]->EqualizeAxisScales(m_pXAxis.get());
    }
    // A host that switched auto-redraw off resizes the window several times while it rebuilds its
    // panes, and lays the window out when it switches auto-redraw on again: a layout of thousands of panes
    // for each size in between would never be seen. Equal scales are fitted to the layout made here.
    if (!m_bAutoRedraw && m_View.displayKind != kKindEqualScale) {
        m_bLayoutStale = true;
        m_bPictureStale = true;
        m_bCursorsOwed = true;
        m_bSizeEventOwed = m_bSizeEventOwed || IsEventRegistered(kEventSize);
        return;
    }
    RecalcLayout();
    update();
    UpdateDisplay();
    ShowMeasureCursors();
    if (IsEventRegistered(kEventSize))
        m_Events.SendToAll(kEventSize, reinterpret_cast<WPARAM>(GetTargetHwnd()), MAKELPARAM(width, height));
}

void CTVRCurveWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    if (!m_bCreated) {
        m_View.client = m_View.orientation == 1 ? CTVRRect(0, 0, size.height(), size.width())
                                                : CTVRRect(0, 0, size.width(), size.height());
        return;
    }
    OnSize(size.width(), size.height());
}

// ---------------------------------------------------------------------------------------------------
// repaint entry points

void CTVRCurveWnd::Redraw()
{
    RecalcLayout();
    UpdateDisplay();
}

void CTVRCurveWnd::UpdateDisplay()
{
    ++m_PendingCalls.updateDisplay;
    if (!m_bCreated || !m_bAutoRedraw) return;
    update();
}

void CTVRCurveWnd::InvalidateAllParts()
{
    for (const auto& pane : m_Panes) pane->InvalidateAll();
    if (m_pLegend != nullptr) m_pLegend->Invalidate();
    m_pXAxis->Invalidate();
    UpdateDisplay();
}

void CTVRCurveWnd::InvalidateLegend()
{
    ++m_PendingCalls.invalidateLegend;
    if (m_pLegend != nullptr && LegendAbovePanes(m_Settings)) m_pLegend->Invalidate();
}

void CTVRCurveWnd::InvalidatePlotsOfXAxis(const CTVRXAxis* axis)
{
    for (const auto& pane : m_Panes) pane->InvalidatePlotsOfXAxis(axis);
}

void CTVRCurveWnd::InvalidateAllPlots()
{
    for (const auto& pane : m_Panes) pane->InvalidatePlots();
}

void CTVRCurveWnd::InvalidatePlotsOfYAxis(const CTVRYAxis* axis)
{
    for (const auto& pane : m_Panes) pane->InvalidatePlotsOfYAxis(axis);
}

CTVRRect CTVRCurveWnd::UnrotateRect(const CTVRRect& rect) const
{
    if (m_View.orientation != 1) return rect;
    const CTVRPoint a = UnrotatePoint(CTVRPoint{rect.left, rect.top});
    const CTVRPoint b = UnrotatePoint(CTVRPoint{rect.right, rect.bottom});
    return CTVRRect(a.x, a.y, b.x, b.y).GetNormalized();
}

// ---------------------------------------------------------------------------------------------------
// bars

void CTVRCurveWnd::CreateXZoomBar(const CTVRRect& barRect, const CTVRRect& bounds)
{
    const bool vertical = m_View.orientation == 1;
    const CTVRRect bar = vertical ? RotateRect(barRect) : barRect;
    const CTVRRect area = vertical ? RotateRect(bounds) : bounds;
    if (m_pXZoomBar == nullptr) {
        m_pXZoomBar = new CTVRXZoomBar(this, vertical ? Qt::Vertical : Qt::Horizontal, bar);
    } else if (m_pXZoomBar->MoveTo(bar, vertical ? Qt::Vertical : Qt::Horizontal)) {
        InvalidateArea(area.left, area.top, area.right, area.bottom, true);
    }
    const double base = m_pXAxis->GetBaseMax() - m_pXAxis->GetBaseMin();
    if (!std::isfinite(base) || base <= 0.0) {
        m_pXZoomBar->SetDisabledInfo(0, 1000, 1000, 0);
        return;
    }
    const std::int32_t page =
        std::max(3, TruncateToInt(1000.0 * (m_pXAxis->MaxValue - m_pXAxis->MinValue) / base));
    const std::int32_t position =
        TruncateToInt(1000.0 * (m_pXAxis->MinValue - m_pXAxis->GetBaseMin()) / base);
    m_pXZoomBar->SetScrollInfo(0, 1000, page, position);
}

void CTVRCurveWnd::CreateYScrollBar(const CTVRRect& barRect, const CTVRRect& bounds, std::int32_t total,
                                    std::int32_t visible, std::int32_t offset)
{
    if (!m_bCreated) return;
    const bool vertical = m_View.orientation == 1;
    const CTVRRect bar = vertical ? RotateRect(barRect) : barRect;
    const CTVRRect area = vertical ? RotateRect(bounds) : bounds;
    if (m_pYScrollBar == nullptr) {
        m_pYScrollBar = new CTVRYScrollBar(this, vertical ? Qt::Horizontal : Qt::Vertical, bar);
    } else if (m_pYScrollBar->MoveTo(bar, vertical ? Qt::Horizontal : Qt::Vertical)) {
        InvalidateArea(area.left, area.top, area.right, area.bottom, true);
    }
    // The stack of this layout, not the window's stored one: that is the last layout's until this one
    // ends, and a window made lower than its stack showed a bar with nothing to scroll, whose clicks
    // went to the chart.
    const std::int32_t position = vertical ? total - offset - visible : offset;
    m_pYScrollBar->SetScrollInfo(0, total, visible, position);
}

void CTVRCurveWnd::CreateLegendScrollBar(const CTVRRect& barRect, const CTVRRect& bounds)
{
    if (!m_bCreated || m_pLegend == nullptr) return;
    const bool vertical = m_View.orientation == 1;
    const CTVRRect bar = vertical ? RotateRect(barRect) : barRect;
    const CTVRRect area = vertical ? RotateRect(bounds) : bounds;
    if (m_pLegendScrollBar == nullptr) {
        m_pLegendScrollBar = new CTVRLegendScrollBar(this, vertical ? Qt::Horizontal : Qt::Vertical, bar);
    } else if (m_pLegendScrollBar->MoveTo(bar, vertical ? Qt::Horizontal : Qt::Vertical)) {
        InvalidateArea(area.left, area.top, area.right, area.bottom, true);
    }
    const std::int32_t rows = m_pLegend->GetRowCount(), shown = m_pLegend->GetShownRows();
    const std::int32_t first = m_pLegend->GetFirstRow();
    m_pLegendScrollBar->SetScrollInfo(0, rows, shown, vertical ? rows - first - shown : first);
}

// ---------------------------------------------------------------------------------------------------
// fitting the axes to the data

void CTVRCurveWnd::RefitAxes()
{
    UpdateYAxes();
    UpdateXAxis();
}

void CTVRCurveWnd::UpdateYAxes()
{
    ++m_PendingCalls.updateYAxes;
    m_bYFitOwed = false;
    for (const auto& pane : m_Panes) pane->UpdateYAxisUnits();
}

void CTVRCurveWnd::SetNiceXRange(double min, double max, std::int32_t axisAuto)
{
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    const bool time = m_pXAxis->Type == CTVRXAxis::kTypeAbsoluteTime;
    const double s = time ? GetNiceTimeStep(max - min) : GetNiceStep(max - min);
    if (!time && s != 0.0 && std::isfinite(s)) {
        const std::int16_t e = GetDecimalExponent(s);
        const double f = GetMantissa(s);
        std::int16_t n = static_cast<std::int16_t>(e - 2);
        std::int16_t step = 1;
        if (f < 2.0) {
            step = 2;
        } else if (f < 5.0) {
            step = 5;
        } else {
            n = static_cast<std::int16_t>(e - 1);
        }
        // x0 + i x dx carries the rounding of the product (90 x 0.0001 s is 0.009000000000000001 s): an end
        // within that noise of a multiple of the unit is that multiple, written as its decimal. Rounded out
        // it would gain a unit, and the axis a step with a label, beyond the data.
        const double power = std::pow(10.0, std::abs(n));
        const auto snap = [&](double v, double (*outward)(double, std::int16_t, std::int16_t)) {
            const double units = n < 0 ? v * power / step : v / power / step;
            const double k = std::round(units);
            if (std::isfinite(units) && std::fabs(units - k) <= 1e-9 * std::max(1.0, std::fabs(k)))
                return n < 0 ? k * step / power : k * step * power;
            return outward(v, n, step);
        };
        min = snap(min, FloorToStep);
        max = snap(max, CeilToStep);
    }
    m_pXAxis->SetRange(min, max, axisAuto, true);
    InvalidatePlotsOfXAxis(m_pXAxis.get());
}

void CTVRCurveWnd::UpdateXAxis()
{
    if (IsEmpty()) return;
    CTVRXAxis& axis = *m_pXAxis;
    const bool zoomed = axis.GetOlderState() != nullptr;
    if (zoomed && !axis.IsAtLiveEnd()) return;
    if (m_Panes.empty()) return;

    // Unit and start time.
    CTVRString unit;
    if (m_View.displayKind == kKindXY) {
        if (m_View.xChannel != nullptr) unit = m_View.xChannel->GetUnit();
    } else {
        const CTVRPlot* first = m_Panes[0]->GetPlot(0);
        if (first != nullptr && first->GetChannel() != nullptr) unit = first->GetChannel()->GetXUnit();
    }
    if (!(axis.Unit == unit)) axis.SetUnit(unit);
    CTVRTime start;
    bool anyStart = false;
    for (const auto& pane : m_Panes) {
        if (pane->GetPlotCount() == 0) continue;
        const CTVRTime t = pane->GetFirstStartTime();
        if (!anyStart || t < start) start = t;
        anyStart = true;
    }
    if (anyStart && !(axis.GetStartTime() == start && axis.GetStartTime().frac == start.frac))
        axis.SetStartTime(start);

    // The data range.
    double lo = 1e300, hi = -1e300;
    if (m_View.displayKind == kKindXY) {
        if (m_View.xChannel == nullptr || m_View.xChannel->IsEmpty()) {
            lo = 0.0;
            hi = 10.0;
        } else {
            // The X channel's values are the positions here: an infinite one (a damaged reading) lies
            // where no axis reaches, and would squeeze every other sample into one column.
            const std::uint32_t n = m_View.xChannel->GetCount();
            const double* values = m_View.xChannel->GetYData();
            for (std::uint32_t i = 0; i < n; ++i) {
                if (!std::isfinite(values[i])) continue;
                lo = std::min(lo, values[i]);
                hi = std::max(hi, values[i]);
            }
            if (lo > hi) lo = hi = 0.0;
        }
    } else {
        const CTVRTime reference = axis.GetStartTime();
        const CTVRTime* ref = axis.Type == CTVRXAxis::kTypeAbsoluteTime ? &reference : nullptr;
        for (const auto& pane : m_Panes) {
            lo = std::min(lo, pane->GetXMin(ref));
            hi = std::max(hi, pane->GetXMax(ref));
        }
    }
    if (!(hi <= 1e300)) hi = 1e300;
    if (!(lo >= -1e300)) lo = -1e300;
    if (lo > hi) std::swap(lo, hi);
    if (lo == hi) hi = lo + 10.0;

    // The step of the first equidistant channel (windows counted in samples).
    double step = 1.0;
    for (const auto& pane : m_Panes) {
        bool found = false;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRChannel* ch = pane->GetPlot(i)->GetChannel();
            if (ch != nullptr && ch->GetXType() == CTVRChannel::kXT) {
                step = ch->GetXDelta();
                found = true;
                break;
            }
        }
        if (found) break;
    }
    if (!std::isfinite(step) || step <= 0.0) step = 1.0;

    if (axis.AxisAuto == 0) {
        if (!zoomed) {
            SetNiceXRange(lo, hi, 0);
        } else {
            // At the live end the oldest state takes the data range and the shown window follows the end.
            const std::int32_t baseAuto = axis.GetBaseAxisAuto();
            CTVRXAxis* oldest = &axis;
            while (oldest->GetOlderState() != nullptr)
                oldest = const_cast<CTVRXAxis*>(oldest->GetOlderState());
            oldest->SetRange(lo, hi, baseAuto, false);
            double width = axis.MaxValue - axis.MinValue;
            if (baseAuto == 2) width = axis.RangeValue;
            if (baseAuto == 3) width = axis.RangeValue * step;
            if (std::isfinite(width) && width > 0.0) axis.SetRange(hi - width, hi, 0, true);
        }
        m_View.dataMax = hi;
    } else if (axis.AxisAuto == 2 || axis.AxisAuto == 3) {
        m_View.dataMax = hi;
        const std::int32_t axisAuto = axis.AxisAuto;
        SetNiceXRange(lo, hi, axisAuto);
        const double width = axisAuto == 2 ? axis.RangeValue : axis.RangeValue * step;
        if (std::isfinite(width) && width > 0.0) {
            // The window shows the newest data: the last RangeValue units (or samples) before the end.
            double from = std::max(lo, hi - width);
            double to = from + width;
            if (to > hi) to = hi;
            if (from < to) {
                const std::int32_t level = m_ZoomLevel;
                ZoomXTo(from, to);
                if (m_ZoomLevel != level) axis.SetRangeSnapshot(axis, axisAuto);
            }
        }
    }
    InvalidatePlotsOfXAxis(m_pXAxis.get());
}

// ---------------------------------------------------------------------------------------------------
// the redraw bracket

void CTVRCurveWnd::SetAutoRedraw(bool on, bool cursors)
{
    m_bAutoRedraw = on;
    if (!m_bCreated) return;
    m_bHostBracket = !on;
    if (on) {
        InvalidateLegend();
        RefitAxes();
        if (m_View.displayKind == kKindEqualScale && !m_Panes.empty())
            m_Panes[0]->EqualizeAxisScales(m_pXAxis.get());
        RecalcLayout();
        update();
        UpdateDisplay();
        // The open value table lists the rows of the curves as they were; bulk changes end here.
        if (auto* table = dynamic_cast<CTVRCurveTableDialog*>(m_pTableDialog.data());
            table != nullptr && table->IsInitialised())
            table->Rebuild();
        if (cursors || m_bCursorsOwed) ShowMeasureCursors();
        m_bCursorsOwed = false;
        if (std::exchange(m_bSizeEventOwed, false) && IsEventRegistered(kEventSize)) {
            const CTVRRect client =
                (m_View.orientation == 1 ? m_PhysicalClientRect : m_View.client).GetNormalized();
            m_Events.SendToAll(kEventSize, reinterpret_cast<WPARAM>(GetTargetHwnd()),
                               MAKELPARAM(client.Width(), client.Height()));
        }
    } else if (cursors) {
        HideMeasureCursors();
    }
}

void CTVRCurveWnd::Refresh()
{
    const bool busy = m_SplitterIndex >= 0 || m_bRubberBand;
    if (!busy) {
        if (m_pXAxis->GetOlderState() == nullptr || m_pXAxis->IsAtLiveEnd()) RefitAxes();
        RecalcLayout();  // the picture takes the shown cursor lines again
        InvalidateAllPlots();
        if (!IsEmpty() && m_MeasureMode != 0 && !m_bCursorsHidden) {
            m_pXAxis->UpdateCursorReadout(1, m_Cursor1X);
            if (m_MeasureMode == 2) m_pXAxis->UpdateCursorReadout(2, m_Cursor2X);
            if (m_MeasureMode == 1) MoveValueTips(m_Cursor1X, m_Cursor1Y);
            if (m_MeasureMode == 2) UpdateCursorDialog(false, false);
        }
        UpdateDisplay();
    }
    if (IsEventRegistered(kEventRefresh)) PostEvent(kEventRefresh);
}
