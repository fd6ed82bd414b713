// Drawing of a plot's curve: lines, steps, bars, symbols, event texts and state bars, and the one bar of a
// bar display. Path B reduces any number of samples to at most four points per pixel column from the
// channel's min/max summary, so a frame costs what the plot's width costs.
#include "controls/draw_context.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/plot.h"
#include "curvewnd/readable_colour.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/rect.h"
#include "model/channel.h"
#include "model/channel_read_lock.h"
#include "platform/qt/device_context.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

namespace {

std::int32_t SaturateCoordinate(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -2147483647, 2147483646));
}

bool IsStepStyle(std::int32_t s) { return s == 2 || (s >= 12 && s <= 16); }
bool IsBarStyle(std::int32_t s) { return s == 1 || s == 5; }
bool IsStateStyle(std::int32_t s) { return s >= 18 && s <= 20; }

struct PenSpec {
    std::int32_t style;
    std::int32_t width;
};

PenSpec CurvePen(std::int32_t plotStyle)
{
    switch (plotStyle) {
        case 4:
        case 12:
            return {PS_SOLID, 3};
        case 8:
        case 13:
            return {PS_DASH, 1};
        case 9:
        case 14:
            return {PS_DOT, 1};
        case 10:
        case 15:
            return {PS_DASHDOT, 1};
        case 11:
        case 16:
            return {PS_DASHDOTDOT, 1};
        default:
            return {PS_SOLID, 1};
    }
}

COLORREF Scaled(COLORREF c, double factor)
{
    return RGB(static_cast<std::uint8_t>(GetRValue(c) * factor),
               static_cast<std::uint8_t>(GetGValue(c) * factor),
               static_cast<std::uint8_t>(GetBValue(c) * factor));
}

// The first index in [0, n) whose x exceeds v (n when none), searched by galloping from a hint: the columns
// of a pass ask in ascending order, so each search starts where the last one ended.
std::int64_t UpperBoundFrom(const double* x, std::int64_t n, std::int64_t hint, double v)
{
    hint = std::clamp<std::int64_t>(hint, 0, n);
    if (hint > 0 && x[hint - 1] > v) {
        // Back from a hint past the answer, in growing steps: hi is always an index whose x exceeds v.
        std::int64_t hi = hint - 1;
        std::int64_t step = 1;
        for (;;) {
            const std::int64_t probe = hi - step;
            if (probe < 0) return std::upper_bound(x, x + hi, v) - x;
            if (!(x[probe] > v)) return std::upper_bound(x + probe + 1, x + hi, v) - x;
            hi = probe;
            step *= 2;
        }
    }
    std::int64_t lo = hint;  // x[lo - 1] <= v (or lo = 0)
    std::int64_t step = 1;
    while (lo + step - 1 < n && !(x[lo + step - 1] > v)) {
        lo += step;
        step *= 2;
    }
    const std::int64_t hi = std::min(n, lo + step);
    return std::upper_bound(x + lo, x + hi, v) - x;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// pen runs

// The curve's lines of one pass on the finer grid of a picture finer than its coordinates: the rects and
// rows of the plot scaled for the pass, given back at its end.
class CTVRPlot::FineGrid {
public:
    FineGrid(CTVRPlot& plot, std::int32_t fine) : m_plot(plot), m_clip(plot.ClipRect), m_rect(plot.PlotRect)
    {
        if (fine <= 1) return;
        const auto scaled = [fine](const CTVRRect& r) {
            return CTVRRect(r.left * fine, r.top * fine, r.right * fine, r.bottom * fine);
        };
        plot.m_Fine = fine;
        plot.ClipRect = scaled(m_clip);
        plot.PlotRect = scaled(m_rect);
        plot.LastPoint = CTVRPoint{-1, -1};
    }
    ~FineGrid()
    {
        if (m_plot.m_Fine <= 1) return;
        const std::int32_t fine = m_plot.m_Fine;
        const auto coarse = [fine](std::int32_t v) { return v < 0 ? -((-v + fine - 1) / fine) : v / fine; };
        m_plot.LastPoint = CTVRPoint{coarse(m_plot.LastPoint.x), coarse(m_plot.LastPoint.y)};
        m_plot.ClipRect = m_clip;
        m_plot.PlotRect = m_rect;
        m_plot.m_Fine = 1;
    }
    FineGrid(const FineGrid&) = delete;
    FineGrid& operator=(const FineGrid&) = delete;

private:
    CTVRPlot& m_plot;
    CTVRRect m_clip;
    CTVRRect m_rect;
};

void CTVRPlot::FlushPolyline(CTVRDrawContext& dc)
{
    if (m_Fine > 1) {
        if (m_Polyline.size() >= 2 && dc.GetDC() != nullptr) {
            std::vector<QPointF> line;
            line.reserve(m_Polyline.size());
            const double step = 1.0 / m_Fine;
            for (const QPoint& p : m_Polyline) line.emplace_back(p.x() * step, p.y() * step);
            dc.GetDC()->PolylineF(line.data(), static_cast<std::int32_t>(line.size()));
        }
        if (!m_Polyline.empty()) m_FinePosition = CTVRPoint{m_Polyline.back().x(), m_Polyline.back().y()};
        m_Polyline.clear();
        return;
    }
    if (m_Polyline.size() >= 2 && dc.GetDC() != nullptr)
        dc.GetDC()->Polyline(m_Polyline.data(), static_cast<std::int32_t>(m_Polyline.size()));
    if (!m_Polyline.empty() && dc.GetDC() != nullptr)
        dc.GetDC()->MoveTo(m_Polyline.back().x(), m_Polyline.back().y());
    m_Polyline.clear();
}

void CTVRPlot::PenMoveTo(CTVRDrawContext& dc, CTVRPoint p)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    if (!device->HasPixels()) {
        FlushPolyline(dc);
        m_Polyline.push_back(QPoint(p.x, p.y));
    }
    if (m_Fine > 1) {
        m_FinePosition = p;
        return;
    }
    device->MoveTo(p.x, p.y);
}

void CTVRPlot::PenLineTo(CTVRDrawContext& dc, CTVRPoint q, COLORREF colour)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    if (device->HasPixels()) {
        device->LineTo(q.x, q.y);
        device->SetPixel(q.x, q.y, colour);  // LineTo leaves the end pixel out
        return;
    }
    // A vector target draws the whole line; runs of lines become one polyline (far smaller pictures).
    if (m_Polyline.empty()) {
        const QPoint from =
            m_Fine > 1 ? QPoint(m_FinePosition.x, m_FinePosition.y) : device->GetCurrentPosition();
        m_Polyline.push_back(from);
    }
    m_Polyline.push_back(QPoint(q.x, q.y));
}

// ---------------------------------------------------------------------------------------------------
// the pass

double CTVRPlot::SampleX(std::uint32_t i) const
{
    if (m_pChannel->GetXType() == CTVRChannel::kXY && m_pChannel->GetXData() != nullptr)
        return m_pChannel->GetXData()[i] + m_Offset;
    return m_pChannel->m_x0 + i * m_pChannel->m_dx + m_Offset;
}

bool CTVRPlot::PlaceSample(std::uint32_t i, const CTVRChannel* xChannel, double scale, double& x,
                           CTVRPoint& p) const
{
    x = SampleX(i);
    if (!std::isfinite(x)) return false;
    if (xChannel != nullptr) x = xChannel->GetValueAtX(x);
    if (!std::isfinite(x)) return false;
    ValueToPoint(x, m_pChannel->StoredValueAt(i), p, scale);
    return true;
}

double CTVRPlot::LastPlacedValue() const
{
    // A newest sample whose time stamp was lost or damaged (not a finite number) has no place on the
    // curve, which ends at the sample before it; the bar and the needle show what the curve ends with.
    const double* xs = m_pChannel->GetXType() == CTVRChannel::kXY ? m_pChannel->GetXData() : nullptr;
    std::uint32_t n = m_pChannel->GetCount();
    if (xs == nullptr || n == 0) return m_pChannel->GetLastValue();
    while (n > 0 && !std::isfinite(xs[n - 1])) --n;
    return n == 0 ? 0.0 : m_pChannel->GetYData()[n - 1];
}

const CTVRChannelSummary& CTVRPlot::UpdateSummary()
{
    if (m_pSummaryChannel != m_pChannel) {
        m_Summary = CTVRChannelSummary();
        m_pSummaryChannel = m_pChannel;
        // A plot of this channel that the window just took down may leave its summary behind; else the
        // reader may have left the one it built while decoding the samples.
        if (m_pChannel != nullptr &&
            (m_pOwner == nullptr || !m_pOwner->TakeStashedSummary(m_pChannel, m_Summary))) {
            if (std::unique_ptr<CTVRChannelSummary> read = m_pChannel->TakeReadSummary())
                m_Summary = std::move(*read);
        }
    }
    if (m_pChannel != nullptr) m_Summary.Update(*m_pChannel);
    return m_Summary;
}

bool CTVRPlot::ReleaseSummary(const CTVRChannel*& channel, CTVRChannelSummary& summary)
{
    // A borrowed summary goes back to its lender, not to whoever asks here.
    GiveBackLoan();
    if (m_pSummaryChannel == nullptr || m_pSummaryChannel != m_pChannel) return false;
    channel = m_pSummaryChannel;
    summary = std::move(m_Summary);
    m_Summary = CTVRChannelSummary();
    m_pSummaryChannel = nullptr;
    return true;
}

void CTVRPlot::WritePendingFill(CTVRDrawContext& dc)
{
    if (m_pPendingFill != nullptr && dc.GetDC() != nullptr) dc.GetDC()->FillRows(*m_pPendingFill);
    m_pPendingFill = nullptr;
}

void CTVRPlot::WritePendingFillUnder(CTVRDrawContext& dc, std::int32_t a, std::int32_t b)
{
    if (m_pPendingFill == nullptr || dc.GetDC() == nullptr) return;
    const std::int32_t first = std::min(a, b);
    const std::int32_t last = std::max(a, b) == INT32_MAX ? INT32_MAX : std::max(a, b) + 1;
    dc.GetDC()->FillRowsColumns(*m_pPendingFill, first, last);
}

void CTVRPlot::Draw(CTVRDrawContext& dc, std::int32_t indexInPane, tvr::platform::RowFill* fill)
{
    (void)indexInPane;
    // Whatever this draws lies over the pane's background: it is written first, by the column runs of a
    // dense curve when they come before anything else, otherwise here.
    m_pPendingFill = fill;
    struct WriteAtEnd {
        CTVRPlot& plot;
        CTVRDrawContext& dc;
        ~WriteAtEnd() { plot.WritePendingFill(dc); }
    } writeAtEnd{*this, dc};
    tvr::platform::DeviceContext* device = dc.GetDC();
    const CTVRRect clip = ClipRect.GetNormalized();
    if (device == nullptr || m_pOwner == nullptr || m_pXAxis == nullptr || m_pYAxis == nullptr) return;
    if (clip.Width() < 2 || clip.Height() < 2 || m_pChannel == nullptr || m_pChannel->GetCount() == 0) return;
    if (m_pOwner->View().displayKind == CTVRCurveHost::kKindMeter) {
        WritePendingFill(dc);
        DrawMeter(dc);
        return;
    }
    if (IsMatrix()) {
        WritePendingFill(dc);
        DrawMatrix(dc);
        return;
    }
    const COLORREF c = m_pOwner->GetUniquePlotColor(this);
    const PenSpec spec = CurvePen(PlotStyle);
    HPEN curvePen = CreatePen(spec.style, spec.width, c);
    HPEN symbolPen = CreatePen(PS_SOLID, (PlotStyle == 4 || PlotStyle == 12) ? 3 : 1, c);
    HBRUSH brush = CreateSolidBrush(IsBarStyle(PlotStyle) ? c : m_pOwner->Settings().PlotBackgroundColor);
    HPEN oldPen = device->SelectObject(curvePen);
    HBRUSH oldBrush = device->SelectObject(brush);
    device->SetBkMode(TRANSPARENT);
    m_Polyline.clear();

    if (m_pOwner->View().displayKind == CTVRCurveHost::kKindBars) {
        WritePendingFill(dc);
        // The bar and its label stand at the transformed value, like every other value on a log axis.
        const double v = LastPlacedValue();
        const std::int32_t y = m_pYAxis->ValueToPixel(m_pYAxis->TransformValue(v));
        LastPoint = CTVRPoint{-1, -1};
        const CTVRPoint from{clip.left, y};
        if (IsBarStyle(PlotStyle)) {
            DrawStyledSegment(dc, from, CTVRPoint{clip.right, y}, c);
        } else if (y >= clip.top && y < clip.bottom) {
            // A plot kept at a curve style draws its value as a line across the pane: from the pane's
            // left edge, not from wherever the pen was left, and no further than the pane reaches.
            PenMoveTo(dc, from);
            LastPoint = from;
            DrawStyledSegment(dc, from, CTVRPoint{clip.right - 1, y}, c);
        }
        if (ShowValue) DrawValueLabel(dc, v, c);
    } else {
        const double scale = GetXScale();
        m_Offset = 0.0;
        if (m_pXAxis->Type == CTVRXAxis::kTypeAbsoluteTime)
            m_Offset = (m_pChannel->GetStartTime() - m_pXAxis->GetStartTime()).GetTotalSeconds();
        // Drawing reads the samples: it shares the lock with other readers (a long export writing them),
        // so the window is drawn while they work. After a time-out a writer holds the lock: the guard
        // releases only a lock it got.
        CTVRChannelReadLock lock(*m_pChannel);
        // Drawn from the samples that have a finite position, when some position is infinite.
        struct ChannelSwap {
            CTVRChannel*& slot;
            CTVRChannel* saved;
            ~ChannelSwap() { slot = saved; }
        } swap{m_pChannel, m_pChannel};
        m_pChannel = PlacedSamples();
        m_Dx = m_pChannel->GetXType() == CTVRChannel::kXY ? 0.0 : m_pChannel->GetXDelta();
        const std::uint32_t count = m_pChannel->GetCount();
        std::uint32_t start = 0;
        std::uint32_t end = count;
        const bool xyKind = m_pOwner->View().displayKind == CTVRCurveHost::kKindXY;
        const bool ascending = m_pChannel->IsXAscending();
        const double xb = m_pXAxis->PixelToValue(clip.right + 1) - m_Offset;
        if (!xyKind && ascending) {
            const double xa = m_pXAxis->PixelToValue(clip.left) - m_Offset;
            start = m_pChannel->FindIndexAtOrBefore(xa);
            end = std::min(m_pChannel->FindIndexAtOrBefore(xb) + 1, count);
        }
        LastPoint = CTVRPoint{-1, -1};
        if (PlotStyle != 3 && PlotStyle != 6) {
            // Lines only: bars are rectangles of whole coordinates, and so are the columns of the fill.
            const std::int32_t fine = IsBarStyle(PlotStyle) ? 1 : device->FineSteps();
            if (fine > 1) WritePendingFill(dc);
            const FineGrid grid(*this, fine);
            if (xyKind || !ascending) {
                WritePendingFill(dc);
                DrawPathA(dc, start, end, c, scale * m_Fine);
            } else {
                DrawPathB(dc, start, xb, c, scale * m_Fine);  // writes the fill with its first pixels
            }
            FlushPolyline(dc);
        }
        WritePendingFill(dc);
        FlushPolyline(dc);
        device->SelectObject(symbolPen);
        if ((Symbol != 0 && PlotStyle != 6) || PlotStyle == 3) DrawSymbols(dc, start, end, c, scale);
        if (PlotStyle == 6) DrawEventTexts(dc, start, end, scale);
        if (IsStateStyle(PlotStyle)) DrawStateBars(dc, start, end, scale);
    }
    FlushPolyline(dc);
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
    device->SetBkMode(OPAQUE);
}

CTVRChannel* CTVRPlot::PlacedSamples()
{
    CTVRChannel* channel = m_pChannel;
    const double* xs = channel->GetXData();
    if (channel->GetXType() != CTVRChannel::kXY || xs == nullptr) return channel;
    const std::uint32_t count = channel->GetCount();
    // Samples appended to a channel without infinite positions need only their own look.
    if (m_pPlacedSource == channel && m_PlacedVersion == channel->GetDataVersion() && !m_HavePlaced &&
        m_PlacedCount < count &&
        std::none_of(xs + m_PlacedCount, xs + count, [](double x) { return std::isinf(x); }))
        m_PlacedCount = count;
    if (m_pPlacedSource != channel || m_PlacedVersion != channel->GetDataVersion() ||
        m_PlacedCount != count) {
        m_pPlacedSource = channel;
        m_PlacedVersion = channel->GetDataVersion();
        m_PlacedCount = count;
        m_HavePlaced = false;
        m_pPlaced.reset();
        const bool infinite = std::any_of(xs, xs + count, [](double x) { return std::isinf(x); });
        if (infinite) {
            auto placed = std::make_unique<CTVRChannel>();
            placed->CopyHeader(*channel);
            const double* ys = channel->GetYData();
            const std::uint8_t* flags = channel->GetInvalidData();
            // The placed samples go over run by run, straight into an array of their final size: a
            // channel of millions copied through growing lists cost seconds a frame while it changed.
            const auto kept = static_cast<std::uint32_t>(
                std::count_if(xs, xs + count, [](double x) { return std::isfinite(x); }));
            placed->SetCapacity(std::max<std::uint32_t>(kept, 1));
            const bool anyInvalid =
                flags != nullptr && std::any_of(flags, flags + count, [](std::uint8_t f) { return f != 0; });
            for (std::uint32_t i = 0; i < count;) {
                if (!std::isfinite(xs[i])) {
                    ++i;
                    continue;
                }
                std::uint32_t end = i + 1;
                while (end < count && std::isfinite(xs[end])) ++end;
                const std::uint32_t at = placed->GetCount();
                // The first sample makes the copy a channel of its own stamps; the rest go in as blocks.
                std::uint32_t from = i;
                if (at == 0) {
                    placed->AppendXY(xs[from], ys[from]);
                    ++from;
                }
                if (end > from) placed->AppendXYDoubles(xs + from, ys + from, end - from);
                if (anyInvalid) std::copy(flags + i, flags + end, placed->GetInvalidDataForWrite() + at);
                i = end;
            }
            if (anyInvalid) {
                placed->m_hasInvalid = 1;
                placed->InvalidateValidCache();
            }
            placed->CopyTextsFrom(*channel);
            m_pPlaced = std::move(placed);
            m_HavePlaced = true;
        }
    }
    return m_HavePlaced ? m_pPlaced.get() : channel;
}

void CTVRPlot::DrawPathA(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, COLORREF colour,
                         double scale)
{
    const CTVRChannel* xChannel =
        m_pOwner->View().displayKind == CTVRCurveHost::kKindXY ? m_pOwner->View().xChannel : nullptr;
    bool haveQ = false;
    CTVRPoint q;
    for (std::uint32_t i = start; i < end; ++i) {
        // A sample without a finite position (or, in an XY display, without a finite X value there) lies
        // where no axis reaches: the line runs from the sample before it to the one after it.
        double x;
        CTVRPoint p;
        if (!PlaceSample(i, xChannel, scale, x, p)) continue;
        if (!haveQ) {
            q = p;
            haveQ = true;
            continue;
        }
        if (p == q) continue;
        DrawSegment(dc, q, p, colour);
        q = p;
    }
}

bool CTVRPlot::AddColumnPoints(std::int32_t column, double xl, double xh,
                               std::vector<ColumnPoint>& points) const
{
    ColumnPoint out[4];
    std::int32_t n = 0;
    if (!ColumnPointsAt(column, xl, xh, m_XYSearch, out, n)) return false;
    points.insert(points.end(), out, out + n);
    return true;
}

bool CTVRPlot::ColumnPointsAt(std::int32_t column, double xl, double xh, XYSearch& search, ColumnPoint* out,
                              std::int32_t& count) const
{
    count = 0;
    const bool transformed =
        m_pYAxis->Type == CTVRYAxis::kLogarithmic || m_pYAxis->Type == CTVRYAxis::kDecibel;
    std::uint32_t i0 = 0;
    std::uint32_t i1 = 0;
    bool found;
    const double* xs = m_pChannel->GetXData();
    const std::int64_t n = m_pChannel->GetCount();
    // The same answer as FindIndexRangeExact, by galloping from the previous column instead of halving the
    // whole array (cache misses dominated dense explicit-x frames). Positions that are not numbers break the
    // order the gallop relies on: its answer stands only where a number on each side confirms each end, else
    // the channel's search, which passes over such positions, gives it.
    bool galloped = false;
    if (m_pChannel->GetXType() == CTVRChannel::kXY && xs != nullptr && n > 0 && !std::isnan(xs[0]) &&
        !std::isnan(xs[n - 1])) {
        const auto confirmed = [&](std::int64_t upper, double v) {
            return upper > 0 && upper < n && xs[upper - 1] <= v && xs[upper] > v;
        };
        std::int64_t f = 0;
        std::int64_t l = n - 1;
        galloped = true;
        found = !(xl >= xs[n - 1]) && !(xh <= xs[0]);
        if (found && !(xl <= xs[0])) {
            f = UpperBoundFrom(xs, n, search.cursor, xl);
            galloped = confirmed(f, xl);
        }
        // The column's end is looked for where the samples per column so far put it.
        if (galloped && found && !(xh >= xs[n - 1])) {
            const std::int64_t upper =
                UpperBoundFrom(xs, n, std::max<std::int64_t>(f, search.cursor) + search.span, xh);
            galloped = confirmed(upper, xh);
            l = upper - 1;
        }
        if (galloped && found && f <= l) {
            i0 = static_cast<std::uint32_t>(f);
            i1 = static_cast<std::uint32_t>(l);
        } else if (galloped) {
            found = false;
        }
    }
    if (!galloped) found = m_pChannel->FindIndexRangeExact(xl, xh, i0, i1);
    if (found && xs != nullptr && m_pChannel->GetXType() == CTVRChannel::kXY) {
        search.cursor = i1;
        search.span = std::int64_t{i1} - i0 + 1;
    }
    if (!found) {
        if (!transformed || xl > m_pChannel->GetXEnd()) return false;
        const double x = (xl + xh) * 0.5;
        out[count++] = ColumnPoint{
            CTVRPoint{column,
                      m_pYAxis->GetRowMap(m_Fine)(m_pYAxis->TransformValue(m_pChannel->GetValueAtX(x)))},
            x};
        return true;
    }
    // First and last are the first and last valid samples: a flagged one would draw its stored spike.
    const CTVRChannelSummary::Extent e =
        transformed ? m_Summary.Query(*m_pChannel, i0, i1) : m_Summary.QueryRange(*m_pChannel, i0, i1);
    if (!e.any) return false;
    const auto y = [channel = m_pChannel](std::uint32_t i) { return channel->StoredValueAt(i); };
    const double x0 = SampleX(e.firstValid) - m_Offset;
    double low = e.min;
    double high = e.max;
    if (transformed) {
        // Values at or below 0 lie 1000 below the axis minimum; positive ones map monotonically.
        const double floor = m_pYAxis->MinValue - 1000.0;
        low = e.anyPositive ? m_pYAxis->TransformValue(e.minPositive) : floor;
        if (e.anyNonPositive) low = std::min(low, floor);
        high = e.anyPositive ? m_pYAxis->TransformValue(e.max) : floor;
        if (e.anyNonPositive) high = std::max(high, floor);
    }
    const CTVRYAxis::RowMap row = m_pYAxis->GetRowMap(m_Fine);
    std::int32_t lastRow = row(m_pYAxis->TransformValue(y(e.firstValid)));
    out[count++] = ColumnPoint{CTVRPoint{column, lastRow}, x0};
    for (const double v : {low, high, m_pYAxis->TransformValue(y(e.lastValid))}) {
        const std::int32_t r = row(v);
        if (r == lastRow) continue;
        out[count++] = ColumnPoint{CTVRPoint{column, r}, x0};
        lastRow = r;
    }
    return true;
}

bool CTVRPlot::GapLimit(const CTVRChannel& channel, double& limit) const
{
    limit = 0.0;
    if (GapInterpol) return false;
    // The typical step reads the x of an explicit-x channel: kept per data version. A gap is where a
    // sample is missing, half a step beyond the usual one; the first or most frequent step would put the
    // limit inside the spread of a jittered time base and cut the line where nothing is missing.
    if (m_pStepChannel != &channel || m_StepVersion != channel.GetDataVersion() ||
        m_StepCount != channel.GetCount()) {
        m_HaveStep = channel.GetTypicalXStep(m_TypicalStep);
        m_pStepChannel = &channel;
        m_StepVersion = channel.GetDataVersion();
        m_StepCount = channel.GetCount();
    }
    limit = 1.5 * m_TypicalStep;
    return m_HaveStep;
}

void CTVRPlot::DrawPathB(CTVRDrawContext& dc, std::uint32_t start, double xb, COLORREF colour, double scale)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    const std::uint32_t count = m_pChannel->GetCount();
    UpdateSummary();
    double gapLimit = 0.0;
    const bool gapOn = GapLimit(*m_pChannel, gapLimit);
    const auto apart = [&](const ColumnPoint& a, const ColumnPoint& b) {
        return gapOn && std::abs(std::int64_t{b.point.x} - a.point.x) >= 2 * m_Fine &&
               (b.x - a.x) >= gapLimit;
    };
    // The start point: the first valid sample from the start of the visible range.
    const CTVRChannelSummary::Extent head = m_Summary.Query(*m_pChannel, start, count - 1);
    if (!head.any) return;
    const auto y = [channel = m_pChannel](std::uint32_t i) { return channel->StoredValueAt(i); };
    ColumnPoint last;
    ValueToPoint(SampleX(head.firstValid), y(head.firstValid), last.point, scale);
    last.x = SampleX(head.firstValid) - m_Offset;
    const double xMin = m_pXAxis->MinValue;
    const std::int32_t plotLeft = PlotRect.GetNormalized().left;
    const std::int32_t columns = clip.right - clip.left;
    // Every column's points are worked out first, in ranges of columns that may run on several threads:
    // a range reads only the channel, its summary and the axes, and writes only its own slots.
    // The slots serve one pass only: one buffer on this thread serves every curve, since a screen's width of
    // slots kept by each of thousands of curves filled gigabytes and cost more to clear than to draw.
    // Ranges running on other threads reach it through this reference, not through its name (which names
    // their own thread's buffer there).
    static thread_local std::vector<ColumnSlot> threadSlots;
    std::vector<ColumnSlot>& columnSlots = threadSlots;
    if (columnSlots.size() < static_cast<std::size_t>(std::max(columns, 0)))
        columnSlots.resize(static_cast<std::size_t>(columns));
    // The summary blocks and samples a column reads lie far apart in memory: they are asked for a few
    // columns ahead. Equidistant x gives the sample at a column end directly; explicit x guesses it from
    // the samples per column so far.
    constexpr std::int32_t kAhead = 3;
    const bool equidistant = m_pChannel->GetXType() != CTVRChannel::kXY || m_pChannel->GetXData() == nullptr;
    const double x0 = m_pChannel->m_x0;
    const double dx = m_pChannel->m_dx;
    const auto prefetch = [&](std::int32_t column, std::int32_t from, std::int64_t base,
                              const XYSearch& search) {
        const double x = ((column + 0.5) - plotLeft) / scale + xMin - m_Offset;
        double index = 0.0;
        if (equidistant) {
            if (!(dx != 0.0)) return;
            index = (x - x0) / dx;
        } else {
            const std::int32_t done = column - kAhead - from;
            if (done <= 0) return;
            index = base + double(search.cursor - base) * (done + kAhead) / done;
        }
        if (!(index >= 0.0 && index < count)) return;
        const auto i = static_cast<std::uint32_t>(index);
        m_Summary.Prefetch(*m_pChannel, i);
#if defined(__GNUC__)
        // The x values the search for that column's end reads first.
        if (!equidistant) {
            const double* xs = m_pChannel->GetXData();
            __builtin_prefetch(xs + i);
            __builtin_prefetch(xs + std::min(i + 8, count - 1));
        }
#endif
    };
    // Columns without a sample add no point unless a log or dB axis interpolates one into them.
    const bool transformedY =
        m_pYAxis->Type == CTVRYAxis::kLogarithmic || m_pYAxis->Type == CTVRYAxis::kDecibel;
    const bool sparseGrid = equidistant && !transformedY && dx > 0.0 && std::isfinite(dx) &&
                            std::isfinite(x0) && dx * scale > 1.5;
    const bool directSamples = sparseGrid && m_DirectRoads;
    const auto yData = [channel = m_pChannel](std::uint32_t i) { return channel->StoredValueAt(i); };
    const std::uint8_t* flags = m_pChannel->GetInvalidData();
    const CTVRYAxis::RowMap rowOf = m_pYAxis->GetRowMap(m_Fine);
    const auto columnRange = [&](std::int32_t from, std::int32_t to) {
        // The search starts where the range starts; where it starts changes only its speed, not its answer.
        XYSearch search{start, 0};
        if (!equidistant && from > clip.left)
            search.cursor =
                m_pChannel->FindIndexAtOrBefore(((from - 0.5) - plotLeft) / scale + xMin - m_Offset);
        const std::int64_t base = search.cursor;
        for (std::int32_t col = from; col < from + kAhead && col < to; ++col)
            prefetch(col, from, base, search);
        // Where samples lie columns apart (thousands of short channels on a wide window), the columns up to
        // the next sample hold no point: they are passed over without a search. The next sample's position is
        // computed as the grid search computes it, so a column is passed over only where the search would
        // find nothing in it either.
        const auto columnEnd = [&](std::int32_t col) {
            return ((col + 0.5) - plotLeft) / scale + xMin - m_Offset;
        };
        // The last sample at or before the column's start, once a column before has told it.
        std::int64_t before = -1;
        // Without the direct roads every column up to the next sample is looked at and passed over.
        double walkTo = -std::numeric_limits<double>::infinity();
        for (std::int32_t col = from; col < to; ++col) {
            const double xh = columnEnd(col);
            ColumnSlot& slot = columnSlots[static_cast<std::size_t>(col - clip.left)];
            slot.next = 0;  // the buffer holds another pass's skips
            if (xh < walkTo) {
                slot.n = 0;
                continue;
            }
            if (col + kAhead < to) prefetch(col + kAhead, from, base, search);
            std::int64_t k = -1;
            bool done = false;
            if (directSamples && before >= 0) {
                // One valid sample of a finite value in the column: its point is its row, as the search
                // over the column and its summary would find.
                k = GridIndexAtOrBefore(xh, x0, dx, count);
                const auto i = static_cast<std::uint32_t>(k);
                if (k == before + 1 && (flags == nullptr || flags[i] == 0) && std::isfinite(yData(i))) {
                    const double v = yData(i);
                    const double t = m_pYAxis->TransformValue(v);
                    std::int32_t lastRow = rowOf(t);
                    slot.n = 0;
                    slot.points[slot.n++] = ColumnPoint{CTVRPoint{col, lastRow}, SampleX(i) - m_Offset};
                    // The minimum, the maximum and the last are this value: on a linear axis the same row.
                    for (const double w : {v, v, t}) {
                        if (w == t) continue;
                        const std::int32_t r = rowOf(w);
                        if (r == lastRow) continue;
                        slot.points[slot.n++] = ColumnPoint{CTVRPoint{col, r}, slot.points[0].x};
                        lastRow = r;
                    }
                    done = true;
                }
            }
            if (!done) {
                const double xl = ((col - 0.5) - plotLeft) / scale + xMin - m_Offset;
                if (!ColumnPointsAt(col, xl, xh, search, slot.points, slot.n)) slot.n = 0;
            }
            if (!sparseGrid || col + 1 >= to) continue;
            if (k < 0) k = GridIndexAtOrBefore(xh, x0, dx, count);
            before = k;
            if (k + 1 >= std::int64_t{count} && !directSamples) {
                walkTo = std::numeric_limits<double>::infinity();
                continue;
            }
            if (k + 1 >= std::int64_t{count}) {
                // No sample after this column: the rest of the range holds nothing.
                ColumnSlot& empty = columnSlots[static_cast<std::size_t>(col + 1 - clip.left)];
                empty.n = 0;
                empty.next = to;
                break;
            }
            const double nextX = x0 + static_cast<std::uint32_t>(k + 1) * dx;
            if (!directSamples) {
                walkTo = nextX;
                continue;
            }
            // The first column whose end reaches the next sample, straight from the mapping: the column
            // ends grow with the column (each step of their computation keeps the order), so stepping to
            // it from an estimate gives the column a walk over every column would stop at.
            const double estimate = std::ceil((nextX + m_Offset - xMin) * scale + plotLeft - 0.5);
            std::int32_t reach = col + 1;
            if (estimate > col + 1 && estimate < to)
                reach = static_cast<std::int32_t>(estimate);
            else if (estimate >= to)
                reach = to;
            while (reach > col + 1 && !(columnEnd(reach - 1) < nextX)) --reach;
            while (reach < to && columnEnd(reach) < nextX) ++reach;
            if (reach > col + 1) {
                ColumnSlot& empty = columnSlots[static_cast<std::size_t>(col + 1 - clip.left)];
                empty.n = 0;
                empty.next = reach;
                col = reach - 1;
            }
        }
    };
    // Threads pay off only over many samples per column; a few thousand samples take microseconds.
    std::size_t threads = m_ColumnThreads > 0 ? static_cast<std::size_t>(m_ColumnThreads) : 1;
    {
        constexpr std::int32_t kRange = 128;
        constexpr std::uint32_t kMinSamples = 1u << 18;
        const std::int64_t visible =
            std::int64_t{std::min(m_pChannel->FindIndexAtOrBefore(xb) + 1, count)} - std::int64_t{start};
        if (m_ColumnThreads == 0 && visible >= kMinSamples && columns >= 2 * kRange)
            threads = tvr::platform::PoolThreads();
        // A forced split cuts even small plots into several ranges.
        const std::int32_t range =
            m_ColumnThreads > 1 ? std::max(1, columns / (2 * m_ColumnThreads)) : kRange;
        const std::size_t ranges = columns > 0 ? static_cast<std::size_t>((columns + range - 1) / range) : 0;
        // The channel's record of valid samples is brought up to date here, so the ranges only read it.
        m_pChannel->PrepareSearches();
        tvr::platform::RunParts(ranges, threads, [&](std::size_t k) {
            const std::int32_t from = clip.left + static_cast<std::int32_t>(k) * range;
            columnRange(from, std::min(clip.right, from + range));
        });
    }
    std::span<const ColumnPoint> points;
    // Plain and stepped lines of a dense curve: the lines from the last point of the column before through
    // a column's points draw one run of rows in each of the two columns. While every point lies inside the
    // clip rect (nothing to clip) the runs of consecutive columns are gathered and written together: the
    // same pixels in the same colour, in far fewer memory accesses. Any other column first writes them and
    // is drawn line by line.
    tvr::platform::DeviceContext* device = dc.GetDC();
    const bool stepped = IsStepStyle(PlotStyle);
    const bool runs =
        m_ColumnRuns && (PlotStyle == 0 || stepped) && device != nullptr && device->CanDrawColumnRuns(colour);
    if (!runs) WritePendingFill(dc);
    std::vector<std::int32_t> tops;
    std::vector<std::int32_t> bottoms;
    std::int32_t runStart = 0;
    const auto inside = [&](const CTVRPoint& a) {
        return a.x >= clip.left && a.x < clip.right && a.y >= clip.top && a.y < clip.bottom;
    };
    const auto writeRuns = [&]() {
        if (tops.empty()) return;
        device->ColumnRuns(runStart, static_cast<std::int32_t>(tops.size()), tops.data(), bottoms.data(),
                           threads, m_pPendingFill);
        m_pPendingFill = nullptr;
        tops.clear();
        bottoms.clear();
        device->MoveTo(last.point.x, last.point.y);
        LastPoint = last.point;
    };
    // Gathers the runs of column col (points) and of the column before it; false when the column must be
    // drawn line by line.
    const auto gather = [&](std::int32_t col) {
        if (!runs || last.point.x != col - 1 || !inside(last.point)) return false;
        for (const ColumnPoint& p : points) {
            if (!inside(p.point)) return false;
        }
        // The rows the line from the last point (y0) to the first (y1) sets in each column: a stepped line
        // goes across first, then up or down; a plain one is stepped in y, half of it in each column.
        const std::int32_t y0 = last.point.y;
        const std::int32_t y1 = points.front().point.y;
        std::int32_t before0 = y0;
        std::int32_t before1 = y0;
        std::int32_t lo = std::min(y0, y1);
        std::int32_t hi = std::max(y0, y1);
        if (!stepped && y1 != y0) {
            const std::int32_t sy = y1 > y0 ? 1 : -1;
            const std::int32_t half = std::abs(y1 - y0) / 2;
            before1 = y0 + sy * half;
            lo = std::min(y0 + sy * (half + 1), y1);
            hi = std::max(y0 + sy * (half + 1), y1);
        }
        for (const ColumnPoint& p : points) {
            lo = std::min(lo, p.point.y);
            hi = std::max(hi, p.point.y);
        }
        if (tops.empty()) {
            runStart = col - 1;
            tops.push_back(std::min(before0, before1));
            bottoms.push_back(std::max(before0, before1));
        } else {
            tops.back() = std::min({tops.back(), before0, before1});
            bottoms.back() = std::max({bottoms.back(), before0, before1});
        }
        tops.push_back(lo);
        bottoms.push_back(hi);
        last = points.back();
        return true;
    };
    // Plain and stepped one-pixel lines between points inside the clip rect go straight into the pixels,
    // as DrawClippedLine would draw them there: most lines of a window of thousands of short curves.
    const QRect clipArea(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    const bool direct = (PlotStyle == 0 || PlotStyle == 2) && device != nullptr && m_DirectRoads &&
                        device->CanDrawInsideLines(clipArea, colour);
    const auto directLine = [&](CTVRPoint a, CTVRPoint b) {
        if (!(a == LastPoint)) {
            device->MoveTo(a.x, a.y);
            LastPoint = a;
        }
        if (a == b) {
            device->SetPixel(a.x, a.y, colour);
            return;
        }
        device->InsideLine(b.x, b.y);
        LastPoint = b;
    };
    const auto drawLine = [&](const ColumnPoint& from, const ColumnPoint& to) {
        if (direct && inside(from.point) && inside(to.point)) {
            if (PlotStyle == 2) {
                const CTVRPoint corner{to.point.x, from.point.y};
                directLine(from.point, corner);
                directLine(corner, to.point);
            } else {
                directLine(from.point, to.point);
            }
            return;
        }
        DrawSegment(dc, from.point, to.point, colour);
    };
    for (std::int32_t col = clip.left; col < clip.right; ++col) {
        const ColumnSlot& slot = columnSlots[static_cast<std::size_t>(col - clip.left)];
        if (slot.n == 0) {
            if (slot.next > col + 1) col = slot.next - 1;
            continue;
        }
        points = std::span<const ColumnPoint>(slot.points, static_cast<std::size_t>(slot.n));
        if (gather(col)) continue;
        writeRuns();
        // Lines of one pixel stay within the columns of their ends: only those of the fill go first.
        for (const ColumnPoint& next : points) {
            if (apart(last, next)) {
                WritePendingFillUnder(dc, next.point.x, next.point.x);
                DrawSegment(dc, next.point, next.point, colour);
            } else {
                WritePendingFillUnder(dc, last.point.x, next.point.x);
                drawLine(last, next);
            }
            last = next;
        }
    }
    writeRuns();
    WritePendingFill(dc);
    // The tail: the first valid sample after the visible range.
    std::uint32_t k = std::min(m_pChannel->FindIndexAtOrBefore(xb) + 1, count - 1);
    const CTVRChannelSummary::Extent after = m_Summary.Query(*m_pChannel, k, count - 1);
    if (after.any) {
        k = after.firstValid;
    } else {
        const CTVRChannelSummary::Extent before = m_Summary.Query(*m_pChannel, 0, k);
        if (!before.any) return;
        k = before.lastValid;
    }
    ColumnPoint tail;
    ValueToPoint(SampleX(k), y(k), tail.point, scale);
    tail.x = SampleX(k) - m_Offset;
    if (!apart(last, tail)) DrawSegment(dc, last.point, tail.point, colour);
    if (IsBarStyle(PlotStyle) || IsStepStyle(PlotStyle)) {
        const CTVRPoint end{
            SaturateCoordinate(std::int64_t{tail.point.x} +
                               static_cast<std::int64_t>(std::clamp(m_Dx * scale, -4e9, 4e9))),
            tail.point.y};
        DrawSegment(dc, tail.point, end, colour);
    }
}

// ---------------------------------------------------------------------------------------------------
// segments

void CTVRPlot::DrawSegment(CTVRDrawContext& dc, CTVRPoint p, CTVRPoint q, COLORREF colour)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    if (!IsBarStyle(PlotStyle)) {
        if ((p.x < clip.left && q.x < clip.left) || (p.x >= clip.right && q.x >= clip.right) ||
            (p.y < clip.top && q.y < clip.top) || (p.y >= clip.bottom && q.y >= clip.bottom))
            return;
    }
    switch (PlotStyle) {
        case 0:
        case 3:
        case 4:
        case 8:
        case 9:
        case 10:
        case 11:
            DrawClippedLine(dc, p, q, colour);
            break;
        case 1:
        case 5: {
            const CTVRPoint m{q.x, p.y};
            DrawClippedLine(dc, p, m, colour);
            if (q.x < p.x + 2) DrawClippedLine(dc, m, q, colour);
            break;
        }
        case 2:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16: {
            const CTVRPoint m{q.x, p.y};
            DrawClippedLine(dc, p, m, colour);
            DrawClippedLine(dc, m, q, colour);
            break;
        }
        default:
            break;
    }
}

void CTVRPlot::DrawClippedLine(CTVRDrawContext& dc, CTVRPoint p, CTVRPoint q, COLORREF colour)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    const auto inside = [&](const CTVRPoint& a) {
        return a.x >= clip.left && a.x < clip.right && a.y >= clip.top && a.y < clip.bottom;
    };
    const auto round = [](const CTVRPointD& a) { return CTVRPoint{RoundToInt(a.x), RoundToInt(a.y)}; };
    const bool pIn = inside(p);
    const bool qIn = inside(q);
    if (!(p == LastPoint) && pIn) {
        PenMoveTo(dc, p);
        LastPoint = p;
    }
    // Only lines leaving the clip rect need its edges: most lines of a dense curve lie inside.
    const CTVRRectD area = pIn && qIn ? CTVRRectD() : CTVRRectD(clip);
    const CTVRSegmentD segment(p.x, p.y, q.x, q.y);
    if (pIn && qIn) {
        if (p == q) {
            FlushPolyline(dc);
            if (dc.GetDC() != nullptr && m_Fine > 1) {
                const QPointF dot(static_cast<double>(p.x) / m_Fine, static_cast<double>(p.y) / m_Fine);
                dc.GetDC()->PolylineF(&dot, 1);
            } else if (dc.GetDC() != nullptr) {
                dc.GetDC()->SetPixel(p.x, p.y, colour);
            }
            return;
        }
    } else if (pIn) {
        CTVRPointD crossing;
        if (!area.FindEdgeCrossing(segment, crossing)) return;
        q = round(crossing);
    } else if (qIn) {
        CTVRPointD crossing;
        if (!area.FindEdgeCrossing(segment, crossing)) return;
        p = round(crossing);
        PenMoveTo(dc, p);
    } else if (!IsBarStyle(PlotStyle)) {
        CTVRPointD first;
        CTVRPointD second;
        if (!area.ClipSegment(segment, first, second)) return;
        p = round(first);
        q = round(second);
        PenMoveTo(dc, p);
    }
    DrawStyledSegment(dc, p, q, colour);
}

void CTVRPlot::DrawStyledSegment(CTVRDrawContext& dc, CTVRPoint p, CTVRPoint q, COLORREF colour)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    switch (PlotStyle) {
        case 0:
        case 2:
        case 4:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            PenLineTo(dc, q, colour);
            LastPoint = q;
            break;
        case 1:
        case 5: {
            // A bar that starts right of the clip rect has nothing inside it (its rect would run backwards
            // to the right edge and leave a sliver there).
            if (p.x >= clip.right) break;
            std::int32_t r = std::min(q.x, clip.right - 1);
            if (std::int64_t{r} - p.x > 3) r -= 2;
            const std::int32_t z = m_pYAxis->ValueToPixel(0.0);
            const CTVRRect bar(p.x, std::min(z, p.y), r, std::max(z, p.y));
            FlushPolyline(dc);
            if (PlotStyle == 1)
                DrawFlatBar(dc, bar, colour);
            else
                Draw3DBar(dc, bar, colour, z >= p.y);
            break;
        }
        case 3:
            PenMoveTo(dc, q);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------------
// bars

void CTVRPlot::DrawFlatBar(CTVRDrawContext& dc, const CTVRRect& rect, COLORREF colour)
{
    (void)colour;
    const CTVRRect clip = ClipRect.GetNormalized();
    const CTVRRect r = rect.GetNormalized();
    const std::int32_t x1 = std::max(r.left, clip.left);
    const std::int32_t x2 = std::min(r.right, clip.right - 1);
    const std::int32_t y1 = std::max(r.top, clip.top);
    const std::int32_t y2 = std::min(r.bottom, clip.bottom - 1);
    if (x2 < x1 || y2 < y1) return;
    BarTop = y1;
    dc.PatBltRect(CTVRRect(x1, y1, x2 + 1, y2 + 1), PATCOPY);
}

void CTVRPlot::Draw3DBar(CTVRDrawContext& dc, const CTVRRect& rect, COLORREF colour, bool rising)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    const CTVRRect clip = ClipRect.GetNormalized();
    const CTVRRect r = rect.GetNormalized();
    const std::int32_t x1 = std::max(r.left, clip.left);
    const std::int32_t x2 = std::min(r.right, clip.right - 1);
    const std::int32_t y1 = std::max(r.top, clip.top);
    const std::int32_t y2 = std::min(r.bottom, clip.bottom - 1);
    if (x2 < x1 || y2 < y1) return;
    const std::int32_t depth = (x2 - x1) / 5;
    const std::int32_t front = x2 - x1 - depth;
    // The faces turned from the light are darker shades of the front. On a dark desktop's screen a darker
    // face sinks into the dark ground: there they are lighter shades instead, and every face stands out
    // from the ground by 3:1. Prints and pictures keep the recording's shades.
    const bool dark = m_pOwner != nullptr && m_pOwner->ShowsDark();
    const COLORREF ground = dark ? m_pOwner->GetPlotAreaColor() : 0;
    if (dark) colour = tvr::curvewnd::WithContrast(colour, ground);
    const auto shaded = [&](double factor) {
        if (!dark) return Scaled(colour, factor);
        const auto lighter = [factor](std::uint8_t v) {
            return static_cast<std::uint8_t>(std::lround(v + (255 - v) * (1.0 - factor)));
        };
        return tvr::curvewnd::WithContrast(
            RGB(lighter(GetRValue(colour)), lighter(GetGValue(colour)), lighter(GetBValue(colour))), ground);
    };
    HBRUSH frontBrush = device->SelectObject(CreateSolidBrush(colour));
    dc.PatBltRect(CTVRRect(x1, y1, x1 + front + 1, y2 + 1), PATCOPY);
    if (frontBrush) device->SelectObject(frontBrush);
    const std::int32_t ya = std::max(y1 - depth - 1, clip.top);
    const std::int32_t yb = std::max(y2 - depth - 1, clip.top + (y2 - y1));
    const COLORREF side = shaded(0.6);
    HPEN sidePen = CreatePen(PS_SOLID, 1, side);
    HBRUSH sideBrush = CreateSolidBrush(side);
    HPEN oldPen = device->SelectObject(sidePen);
    HBRUSH oldBrush = device->SelectObject(sideBrush);
    const CTVRPoint sideFace[4] = {{x1 + front, y2}, {x1 + front, y1}, {x2 + 1, ya}, {x2 + 1, yb}};
    dc.Polygon(sideFace, 4);
    const COLORREF top = shaded(rising ? 0.8 : 0.4);
    device->SelectObject(CreatePen(PS_SOLID, 1, top));
    device->SelectObject(CreateSolidBrush(top));
    const CTVRPoint topFace[4] = {{x1, y1}, {x1 + front, y1}, {x2 + 1, ya}, {x1 + depth + 1, ya}};
    dc.Polygon(topFace, 4);
    BarTop = ya;
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
}

void CTVRPlot::DrawValueLabel(CTVRDrawContext& dc, double value, COLORREF colour)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    CTVRString text;
    CTVRString unit;
    FormatValueText(m_pYAxis->TransformValue(value), text, unit);
    HFONT previous = device->SelectObject(m_pOwner->Settings().LegendFontRecord.GetFont());
    device->SetTextColor(colour);
    const QSize extent = device->GetTextExtent(text.View());
    const CTVRRect clip = ClipRect.GetNormalized();
    const std::int32_t x = (clip.left + clip.right - extent.width()) / 2;
    std::int32_t y = BarTop - (extent.height() + 4);
    const bool inside = y < clip.top;  // no room above the bar: the label goes into it
    if (inside) y = BarTop + 4;
    // The bar's colour, unless that would hide the label in what it is written on: the bar itself, or a
    // light bar's light background.
    COLORREF under = device->GetPixel(x + extent.width() / 2, y + extent.height() / 2);
    if (under == CLR_INVALID) under = inside ? colour : m_pOwner->Settings().PlotBackgroundColor;
    under &= 0xFFFFFF;
    if (tvr::curvewnd::ContrastRatio(colour, under) < tvr::curvewnd::kReadableContrast)
        device->SetTextColor(tvr::curvewnd::ReadableOn(under));
    device->SetBkMode(TRANSPARENT);
    device->TextOut(x, y, text.View());
    if (previous) device->SelectObject(previous);
}

// ---------------------------------------------------------------------------------------------------
// symbols, event texts, state bars

void CTVRPlot::DrawSymbol(CTVRDrawContext& dc, const CTVRRect& clipRect, CTVRPoint point, std::int32_t symbol,
                          COLORREF colour)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    const CTVRRect clip = clipRect.GetNormalized();
    const auto at = [&](int dx, int dy) {
        return QPoint(std::clamp<std::int64_t>(std::int64_t{point.x} + dx, clip.left, clip.right - 1),
                      std::clamp<std::int64_t>(std::int64_t{point.y} + dy, clip.top, clip.bottom - 1));
    };
    const auto polyline = [&](std::initializer_list<std::pair<int, int>> offsets) {
        bool first = true;
        for (auto [dx, dy] : offsets) {
            const QPoint p = at(dx, dy);
            if (first)
                device->MoveTo(p.x(), p.y());
            else
                device->LineTo(p.x(), p.y());
            first = false;
        }
    };
    const auto lineWithEnd = [&](int ax, int ay, int bx, int by) {
        const QPoint a = at(ax, ay);
        const QPoint b = at(bx, by);
        device->MoveTo(a.x(), a.y());
        device->LineTo(b.x(), b.y());
        device->SetPixel(b.x(), b.y(), colour);
    };
    switch (symbol) {
        case 1:
            polyline({{-1, -3},
                      {1, -3},
                      {2, -2},
                      {-2, -2},
                      {-3, -1},
                      {3, -1},
                      {3, 0},
                      {-3, 0},
                      {-3, 1},
                      {3, 1},
                      {2, 2},
                      {-2, 2},
                      {-1, 3},
                      {1, 3},
                      {0, 0}});
            break;
        case 2:
            polyline({{-1, -3}, {1, -3}, {3, -1}, {3, 1}, {1, 3}, {-1, 3}, {-3, 1}, {-3, -1}, {-1, -3}});
            break;
        case 3:
            polyline({{-3, -3}, {3, -3}, {3, 3}, {-3, 3}, {-3, -3}});
            break;
        case 4:
            polyline({{0, -3}, {3, 2}, {-3, 2}, {0, -3}});
            break;
        case 5:
            polyline({{0, -3}, {3, 0}, {0, 3}, {-3, 0}, {0, -3}});
            break;
        case 6:
        case 8:
            lineWithEnd(-3, -3, 3, 3);
            lineWithEnd(-3, 3, 3, -3);
            if (symbol == 6) break;
            [[fallthrough]];
        case 7:
            lineWithEnd(-3, 0, 3, 0);
            lineWithEnd(0, -3, 0, 3);
            break;
        default:
            if (point.x >= clip.left && point.x < clip.right && point.y >= clip.top && point.y < clip.bottom)
                device->SetPixel(point.x, point.y, colour);
            break;
    }
    const QPoint home = at(0, 0);
    device->MoveTo(home.x(), home.y());
}

void CTVRPlot::DrawSymbols(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, COLORREF colour,
                           double scale)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    const CTVRChannel* xChannel =
        m_pOwner->View().displayKind == CTVRCurveHost::kKindXY ? m_pOwner->View().xChannel : nullptr;
    LastPoint = CTVRPoint{-1, -1};
    for (std::uint32_t i = start; i < end; ++i) {
        if (m_pChannel->IsInvalidAt(i)) continue;
        double x;
        CTVRPoint p;
        if (!PlaceSample(i, xChannel, scale, x, p)) continue;
        if (p == LastPoint) continue;
        if (p.x < clip.left || p.x >= clip.right || p.y < clip.top || p.y >= clip.bottom) continue;
        DrawSymbol(dc, clip, p, Symbol, colour);
        LastPoint = p;
    }
}

void CTVRPlot::DrawEventTexts(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, double scale)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    const CTVRChannel* xChannel =
        m_pOwner->View().displayKind == CTVRCurveHost::kKindXY ? m_pOwner->View().xChannel : nullptr;
    const double* y = m_pChannel->GetYData();
    LastPoint = CTVRPoint{-1, -1};
    LabelBoxes.clear();
    if (dc.GetDC() == nullptr) return;
    EventLabels labels(*this, dc);
    // Along equidistant samples that go from left to right the labels refused before a column can be
    // passed over in one search (stamped samples may hold stamps that have no place, which no search
    // can pass).
    const bool ascending = xChannel == nullptr && m_pChannel->GetXType() != CTVRChannel::kXY &&
                           m_pChannel->IsXAscending() && end > start &&
                           labels.ColumnOf(SampleX(start)) <= labels.ColumnOf(SampleX(end - 1));
    for (std::uint32_t i = start; i < end; ++i) {
        if (m_pChannel->IsInvalidAt(i)) continue;
        double x;
        CTVRPoint p;
        if (!PlaceSample(i, xChannel, scale, x, p)) continue;
        if (p == LastPoint || p.x < clip.left || p.x >= clip.right) continue;
        labels.Draw(x, y[i]);
        LastPoint = p;
        if (labels.RefusedForText()) {
            // A state channel holds its value for runs of samples: the rest of the run is refused too.
            const double v = y[i];
            while (i + 1 < end && (y[i + 1] == v || (std::isnan(v) && std::isnan(y[i + 1])))) ++i;
            continue;
        }
        const std::int32_t freeFrom = labels.FreeFrom();
        if (!ascending || freeFrom <= p.x) continue;
        // The first sample after i at or right of that column; the loop's step goes to it.
        std::uint32_t lo = i + 1;
        std::uint32_t hi = end;
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (labels.ColumnOf(SampleX(mid)) < freeFrom)
                lo = mid + 1;
            else
                hi = mid;
        }
        i = lo - 1;
    }
}

void CTVRPlot::DrawStateBars(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, double scale)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    const std::uint32_t count = m_pChannel->GetCount();
    LastPoint = CTVRPoint{-1, -1};
    LabelBoxes.clear();
    // Samples without a finite position lie where no axis reaches: the bars and their run numbers are
    // those of the others alone.
    const auto placed = [&](std::uint32_t i) { return std::isfinite(SampleX(i)); };
    // The run numbers are the whole channel's: kept per data version instead of copied per redraw.
    if (!m_pRunIndex || m_RunVersion != m_pChannel->GetDataVersion() || m_RunCount != count) {
        if (!m_pRunIndex) m_pRunIndex = std::make_unique<CTVRChannel>();
        m_pRunIndex->SetRunIndexFrom(*m_pChannel);
        std::uint32_t unplaced = 0;
        for (std::uint32_t i = 0; i < count; ++i) unplaced += placed(i) ? 0 : 1;
        if (unplaced != 0) {
            CTVRChannel kept;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (placed(i)) kept.AppendValue(m_pChannel->GetYData()[i], m_pChannel->IsInvalidAt(i), 1);
            }
            CTVRChannel keptRuns;
            keptRuns.SetRunIndexFrom(kept);
            double* runs = m_pRunIndex->GetYDataForWrite();
            for (std::uint32_t i = 0, k = 0; i < count; ++i) {
                if (placed(i)) runs[i] = keptRuns.GetYData()[k++];
            }
        }
        m_RunVersion = m_pChannel->GetDataVersion();
        m_RunCount = count;
    }
    const double* runs = m_pRunIndex->GetYData();
    const double* y = m_pChannel->GetYData();
    const CTVRChannel* xChannel =
        m_pOwner->View().displayKind == CTVRCurveHost::kKindXY ? m_pOwner->View().xChannel : nullptr;
    // The open bar closes at the first placed sample from `end` on, or past the last placed sample.
    std::uint32_t closing = end;
    while (closing < count && !placed(closing)) ++closing;
    std::uint32_t last = count - 1;
    while (last > 0 && !placed(last)) --last;
    double pv = 0.0;
    std::int32_t s = clip.left;
    std::uint32_t r = 0;
    for (std::uint32_t step = start; step <= end; ++step) {
        if (step < end && !placed(step)) continue;
        const std::uint32_t i = step == end ? closing : step;
        // The closing index may lie one past the data: it closes the open bar with value 0 and the last run.
        const bool virtualEnd = i >= count;
        const bool flagged = !virtualEnd && m_pChannel->IsInvalidAt(i);
        double v = virtualEnd || flagged ? 0.0 : y[i];
        if (step == end) v = 0.0;
        // Only a state above 0 has a bar. A state below 0 or not a number ends the bar as 0 does: else the
        // next bar would start where the last one started and cover the states in between.
        if (!(v > 0.0)) v = 0.0;
        if (virtualEnd)
            r = static_cast<std::uint32_t>(runs[last]);
        else if (!flagged)
            r = static_cast<std::uint32_t>(std::max(0.0, runs[i]));
        double x;
        double sampleValue;
        if (virtualEnd) {
            x = m_pChannel->GetXType() == CTVRChannel::kXY
                    ? SampleX(last)
                    : m_pChannel->m_x0 + double(count) * m_pChannel->m_dx + m_Offset;
            sampleValue = 0.0;
        } else {
            x = SampleX(i);
            sampleValue = y[i];
        }
        if (xChannel != nullptr) x = xChannel->GetValueAtX(x);
        CTVRPoint p;
        ValueToPoint(x, sampleValue, p, scale);
        if (v != pv) {
            if (v > 0.0 && pv == 0.0) {
                s = p.x;
            } else if (v > 0.0) {
                DrawStateBar(dc, s, p.x, r);
                s = p.x;
            } else if (v == 0.0) {
                DrawStateBar(dc, s, p.x, r);
            }
            pv = v;
        }
        if (!(p == LastPoint) && p.x >= clip.left && p.x < clip.right) LastPoint = p;
        if (step == end) break;
    }
}

void CTVRPlot::DrawStateBar(CTVRDrawContext& dc, std::int32_t x1, std::int32_t x2, std::uint32_t runNumber)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr || !(m_pXAxis->TickWidth > 0.0)) return;
    const CTVRRect clip = ClipRect.GetNormalized();
    const CTVRRect plot = PlotRect.GetNormalized();
    x1 = std::max(x1, clip.left);
    x2 = std::min(x2, clip.right - 1);
    const std::int32_t height = plot.Height();
    std::int32_t row1 = 0;
    std::int32_t row2 = 0;
    switch (PlotStyle) {
        case 18:
            row1 = plot.bottom - BarHeight;
            row2 = plot.bottom;
            break;
        case 19:
            row1 = plot.top + (height - BarHeight) / 2;
            row2 = plot.top + (height + BarHeight) / 2;
            break;
        case 20:
            row1 = plot.top;
            row2 = plot.top + BarHeight;
            break;
        default:
            return;
    }
    row1 = std::clamp(row1, clip.top, clip.bottom);
    row2 = std::clamp(row2, clip.top, clip.bottom);
    if (x2 < x1 || row2 < row1) return;
    const CTVRRect bar(x1, row1, x2, row2);
    LabelBoxes.push_back(bar);
    const bool odd = runNumber % 2 == 1;
    const COLORREF stored = odd ? (Color == -1 ? RGB(0, 255, 0) : static_cast<COLORREF>(Color))
                                : (Color2 == -1 ? RGB(0, 128, 0) : static_cast<COLORREF>(Color2));
    // A dark bar stands out from a dark desktop's plot area in a lighter shade of it; on the light
    // ground a bar keeps its colour as it is.
    const COLORREF colour = m_pOwner != nullptr && m_pOwner->ShowsDark()
                                ? tvr::curvewnd::WithContrast(stored, m_pOwner->GetPlotAreaColor())
                                : stored;
    HBRUSH brush = CreateSolidBrush(colour);
    HBRUSH old = device->SelectObject(brush);
    device->PatBlt(x1, row1, x2 - x1, row2 - row1, PATCOPY);
    if (old) device->SelectObject(old);
}
