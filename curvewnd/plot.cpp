/*
 * Implements a curve window's plot: one channel drawn against an X and a Y axis, together with
 * value lines (CTVRLimit) and markers (CTVRMarker) that the plot owns through unique_ptr and that
 * call back into it to repaint or to re-sort. Setters store a value only when it differs, then
 * invalidate the plot's rectangle through the host and, if asked, have it lay out again. A
 * read-out goes from a pixel column to an axis value, then to a channel value, then to a text in a
 * prefix taken from the axis or from the curve's own values, and finally to a label placed clear
 * of other tips; the value tip follows the same path. Hit tests use the places stored by the last
 * drawing, the host's back buffer or the channel's value ranges. A file-wide lending state, open
 * for the lifetime of a SummaryLending, lets a plot borrow the summary of another plot of the same
 * channel.
 */
#include "curvewnd/plot.h"
#include "curvewnd/readable_colour.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/value_tip_places.h"
#include "curvewnd/store_changed.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/display_settings_records.h"
#include "platform/qt/device_context.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The summary lending in force: who may lend, and which borrower holds which lender's summary.
struct LendingState {
    // Plots that may lend; a lender appears in loans at most once, because Offers and
    // BorrowSummary skip any lender that is already lent.
    std::vector<CTVRPlot*> lenders;
    std::vector<std::pair<CTVRPlot*, CTVRPlot*>> loans;  // borrower, lender
};
// Null outside a lending scope; the first SummaryLending creates it and the same object deletes
// it.
LendingState* g_lending = nullptr;

// A colour of -1 means automatic: GetDrawColor then falls back to the channel's colour, the host's
// default and finally the tools' default.
constexpr std::int32_t kAutomatic = -1;

// Half-open intersection of two rectangles (both normalised first).
bool Meets(const CTVRRect& a, const CTVRRect& b)
{
    CTVRRect common;
    return common.Intersect(a, b);
}

std::int32_t Saturate(std::int64_t v)
{
    // Keeps one value inside the int32 range at each end: 3e9 becomes 2147483646 and -3e9 becomes
    // -2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN + 1, INT32_MAX - 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// CTVRLimit

void CTVRLimit::Reset()
{
    // The owner link is kept, so a reset limit still belongs to its plot.
    Value = 0.0;
    LineStyle = 0;
    Color = kAutomatic;
}

// Copies the three settings only: the copy keeps its own owner, and nothing is repainted.
void CTVRLimit::CopyFrom(const CTVRLimit& other)
{
    Value = other.Value;
    LineStyle = other.LineStyle;
    Color = other.Color;
}

void CTVRLimit::InvalidateOwner()
{
    if (m_pOwner != nullptr) m_pOwner->Invalidate();
}

void CTVRLimit::SetValue(double value)
{
    // Only a value that actually changes repaints the owner's rectangle; the same holds for each
    // setter below.
    if (StoreChanged(Value, value)) InvalidateOwner();
}

void CTVRLimit::SetLineStyle(std::int32_t lineStyle)
{
    if (StoreChanged(LineStyle, lineStyle)) InvalidateOwner();
}

void CTVRLimit::SetColor(std::int32_t color)
{
    if (StoreChanged(Color, color)) InvalidateOwner();
}

// ---------------------------------------------------------------------------------------------------
// CTVRMarker

CTVRMarker::CTVRMarker(CTVRPlot* owner)
{
    // Reset clears m_pOwner, so the owner has to be set after it.
    Reset();
    m_pOwner = owner;
}

void CTVRMarker::Reset()
{
    // Unlike CTVRLimit::Reset, this one also drops the owner link.
    m_pOwner = nullptr;
    Box = CTVRRect();
    Text.Empty();
    Type = 1;
    Value = 0.0;
    AtPoint = true;
    Spare = false;
    Color = kAutomatic;
    Frame = true;
    BackgroundColor = kAutomatic;
    Rotation = 0;
    Selected = false;
    Pointer = true;
}

// The owner and Box are not copied: the box comes from the copy's own drawing.
void CTVRMarker::CopyFrom(const CTVRMarker& other)
{
    Text = other.Text;
    Type = other.Type;
    Value = other.Value;
    AtPoint = other.AtPoint;
    Spare = other.Spare;
    Color = other.Color;
    Frame = other.Frame;
    BackgroundColor = other.BackgroundColor;
    Rotation = other.Rotation;
    Font = other.Font;
    Selected = other.Selected;
    Pointer = other.Pointer;
}

bool CTVRMarker::operator==(const CTVRMarker& other) const
{
    // Compares the same fields CopyFrom copies, so Box and the owner play no part.
    return Text == other.Text && Type == other.Type && Value == other.Value && AtPoint == other.AtPoint &&
           Spare == other.Spare && Color == other.Color && Frame == other.Frame &&
           BackgroundColor == other.BackgroundColor && Rotation == other.Rotation && Font == other.Font &&
           Selected == other.Selected && Pointer == other.Pointer;
}

// Box is stored by the last drawing through SetDrawnPlaces; a marker that has not been drawn yet
// has a default box.
bool CTVRMarker::HitTest(const CTVRPoint& point) const { return Box.PtInRect(point); }

void CTVRMarker::InvalidateOwner()
{
    if (m_pOwner != nullptr) m_pOwner->Invalidate();
}

void CTVRMarker::SetText(const CTVRString& text)
{
    if (StoreChanged(Text, text)) InvalidateOwner();
}

void CTVRMarker::SetType(std::int32_t type)
{
    if (StoreChanged(Type, type)) InvalidateOwner();
}

void CTVRMarker::SetPosition(double value)
{
    // Sorting before storing (as once written) would leave this marker out of order.
    if (!StoreChanged(Value, value)) return;
    // Re-sorting keeps the owner's list ordered by Value, which insertion into the list and
    // FindMarkerNear rely on.
    if (m_pOwner != nullptr) m_pOwner->SortMarkers();
    InvalidateOwner();
}

void CTVRMarker::SetAtPoint(bool atPoint)
{
    if (StoreChanged(AtPoint, atPoint)) InvalidateOwner();
}

void CTVRMarker::SetColor(std::int32_t color)
{
    if (StoreChanged(Color, color)) InvalidateOwner();
}

void CTVRMarker::SetFrame(bool frame)
{
    if (StoreChanged(Frame, frame)) InvalidateOwner();
}

void CTVRMarker::SetPointer(bool pointer)
{
    if (StoreChanged(Pointer, pointer)) InvalidateOwner();
}

void CTVRMarker::SetBackgroundColor(std::int32_t color)
{
    if (StoreChanged(BackgroundColor, color)) InvalidateOwner();
}

void CTVRMarker::SetRotation(std::int32_t rotation)
{
    if (StoreChanged(Rotation, rotation)) InvalidateOwner();
}

void CTVRMarker::SetFont(const CTVRFont& font)
{
    if (StoreChanged(Font, font)) InvalidateOwner();
}

void CTVRMarker::SetSpare(bool spare)
{
    if (StoreChanged(Spare, spare)) InvalidateOwner();
}

void CTVRMarker::SetOwner(CTVRPlot* owner)
{
    // The old owner repaints, so the marker leaves its area; then the new owner repaints where it
    // appears. The new owner's list is not re-sorted here.
    InvalidateOwner();
    m_pOwner = owner;
    InvalidateOwner();
}

// ---------------------------------------------------------------------------------------------------
// CTVRPlot: life cycle

CTVRPlot::CTVRPlot(CTVRCurveHost* owner) : m_pOwner(owner) { ResetDefaults(); }

CTVRPlot::~CTVRPlot()
{
    // Hiding the tip lets the host restore its area; ReturnSummary ends any loan this plot takes
    // part in.
    HideValueTip();
    ReturnSummary();
}

void CTVRPlot::ResetDefaults()
{
    // Hidden first, because the tip was made from the settings about to be reset; limits and
    // markers are left as they are.
    HideValueTip();
    m_pChannel = nullptr;
    m_pXAxis = nullptr;
    m_pYAxis = nullptr;
    PlotStyle = 0;
    Symbol = 0;
    ValueList = 0;
    // These places stay as set here until drawing stores new ones through SetDrawnPlaces.
    LastPoint = CTVRPoint{-1, -1};
    Color = kAutomatic;
    Color2 = kAutomatic;
    GapInterpol = false;
    Visible = 1;
    MarkerMode = 1;
    ShowInLegend = true;
    ShowAtCursor = true;
    Precision = -1;
    BarTop = 0;
    ShowValue = false;
    MeterCentre = CTVRPoint{-1, -1};
    MeterRadius = 0;
    BarHeight = 10;
    // The template has no owner after Reset, so these setters repaint nothing.
    EventTemplate.Reset();
    EventTemplate.SetType(0);
    EventTemplate.SetRotation(90);
    EventTemplate.SetFrame(false);
    // A background below 0 makes MarkerColour contrast the marker with the plot area instead of
    // with a background.
    EventTemplate.SetBackgroundColor(-2);
}

void CTVRPlot::CopyFrom(const CTVRPlot& other)
{
    // Copying from itself returns early, so the shown tip is not hidden.
    if (&other == this) return;
    HideValueTip();
    // The owner is copied, so the copy repaints in the same host; the value tip and the summary
    // are not copied.
    m_pOwner = other.m_pOwner;
    m_pChannel = other.m_pChannel;
    m_pXAxis = other.m_pXAxis;
    m_pYAxis = other.m_pYAxis;
    PlotRect = other.PlotRect;
    ClipRect = other.ClipRect;
    PlotStyle = other.PlotStyle;
    Symbol = other.Symbol;
    ValueList = other.ValueList;
    LastPoint = other.LastPoint;
    Color = other.Color;
    Color2 = other.Color2;
    GapInterpol = other.GapInterpol;
    Visible = other.Visible;
    MarkerMode = other.MarkerMode;
    ShowInLegend = other.ShowInLegend;
    ShowAtCursor = other.ShowAtCursor;
    Precision = other.Precision;
    EventTemplate.CopyFrom(other.EventTemplate);
    BarTop = other.BarTop;
    ShowValue = other.ShowValue;
    MeterCentre = other.MeterCentre;
    MeterRadius = other.MeterRadius;
    BarHeight = other.BarHeight;
    // Limits and markers are rebuilt as new objects owned by this plot, never shared with other.
    CopyLimitsFrom(other);
    CopyMarkersFrom(other);
}

void CTVRPlot::Attach(CTVRChannel* channel, CTVRXAxis* xAxis, CTVRYAxis* yAxis)
{
    // Without a channel only the axes change: no lock is taken and no summary is borrowed.
    if (channel == nullptr) {
        m_pChannel = nullptr;
        m_pXAxis = xAxis;
        m_pYAxis = yAxis;
        return;
    }
    // After a time-out another party holds the lock: the guard releases only a lock it got.
    CTVRChannelLock lock(*channel);
    m_pChannel = channel;
    m_pXAxis = xAxis;
    m_pYAxis = yAxis;
    // Inside a lending scope, BorrowSummary first returns any earlier loan and then borrows a
    // summary for the new channel.
    if (g_lending != nullptr) BorrowSummary();
}

void CTVRPlot::Invalidate()
{
    // Without a host or its window there is nothing to repaint.
    if (m_pOwner == nullptr || !m_pOwner->HasWindow()) return;
    m_pOwner->InvalidateArea(PlotRect.left, PlotRect.top, PlotRect.right, PlotRect.bottom, false);
}

void CTVRPlot::InvalidateIfXAxis(const CTVRXAxis* axis)
{
    if (axis == m_pXAxis) Invalidate();
}

void CTVRPlot::InvalidateIfYAxis(const CTVRYAxis* axis)
{
    if (axis == m_pYAxis) Invalidate();
}

void CTVRPlot::SetRects(const CTVRRect& plotRect, const CTVRRect& clipRect)
{
    // Compared after normalising, so the same rectangles given with swapped corners do not
    // repaint.
    if (plotRect.IsEqualNormalized(PlotRect) && clipRect.IsEqualNormalized(ClipRect)) return;
    PlotRect = plotRect;
    ClipRect = clipRect;
    Invalidate();
}

// ---------------------------------------------------------------------------------------------------
// options

void CTVRPlot::Redraw()
{
    if (m_pOwner == nullptr) return;
    m_pOwner->LayOutAndShow();
}

template <typename T>
void CTVRPlot::SetOption(T& field, T value, bool redraw)
{
    // Shared by the option setters: an unchanged value does nothing; a change repaints the plot's
    // area and, if redraw is set, has the host lay out and show again.
    if (!StoreChanged(field, value)) return;
    Invalidate();
    if (redraw) Redraw();
}

void CTVRPlot::SetPlotStyle(std::int32_t value, bool redraw) { SetOption(PlotStyle, value, redraw); }
void CTVRPlot::SetSymbol(std::int32_t value, bool redraw) { SetOption(Symbol, value, redraw); }
void CTVRPlot::SetValueList(std::int32_t value, bool redraw) { SetOption(ValueList, value, redraw); }
void CTVRPlot::SetColor(std::int32_t value, bool redraw) { SetOption(Color, value, redraw); }
void CTVRPlot::SetColor2(std::int32_t value, bool redraw) { SetOption(Color2, value, redraw); }
void CTVRPlot::SetGapInterpol(bool value, bool redraw) { SetOption(GapInterpol, value, redraw); }
void CTVRPlot::SetMarkerMode(std::int32_t value, bool redraw) { SetOption(MarkerMode, value, redraw); }
void CTVRPlot::SetShowInLegend(bool value, bool redraw) { SetOption(ShowInLegend, value, redraw); }
void CTVRPlot::SetShowAtCursor(bool value, bool redraw) { SetOption(ShowAtCursor, value, redraw); }
void CTVRPlot::SetShowValue(bool value, bool redraw) { SetOption(ShowValue, value, redraw); }
void CTVRPlot::SetPrecision(std::int16_t value, bool redraw) { SetOption(Precision, value, redraw); }
void CTVRPlot::SetBarHeight(std::int16_t value, bool redraw) { SetOption(BarHeight, value, redraw); }

void CTVRPlot::SetVisible(std::int32_t value, bool redraw)
{
    // Kept apart from SetOption because the host is told of the change and handles redraw itself,
    // even when redraw is false.
    if (value == Visible) return;
    Visible = value;
    Invalidate();
    if (m_pOwner != nullptr) m_pOwner->OnPlotVisibilityChanged(this, redraw);
}

// ---------------------------------------------------------------------------------------------------
// axis forwarders

void CTVRPlot::SetYRange(double min, double max)
{
    // Each axis forwarder does nothing without its axis, and otherwise always repaints and lays
    // out again, whether or not the axis changed.
    if (m_pYAxis == nullptr) return;
    m_pYAxis->SetRange(min, max, 0);
    Invalidate();
    Redraw();
}

void CTVRPlot::SetYTickWidth(double width, bool autoTicks)
{
    if (m_pYAxis == nullptr) return;
    m_pYAxis->SetTickWidth(width, autoTicks);
    Invalidate();
    Redraw();
}

void CTVRPlot::SetXRange(double min, double max)
{
    if (m_pXAxis == nullptr) return;
    m_pXAxis->SetRange(min, max, 1, true);
    Invalidate();
    Redraw();
}

void CTVRPlot::SetYReversed(bool reversed)
{
    if (m_pYAxis == nullptr) return;
    m_pYAxis->SetReversed(reversed);
    Invalidate();
    Redraw();
}

void CTVRPlot::SetYTickCount(int n)
{
    if (m_pYAxis == nullptr) return;
    m_pYAxis->SetTickCount(n, false);
    Invalidate();
    Redraw();
}

void CTVRPlot::SetYType(std::int32_t type)
{
    if (m_pYAxis == nullptr) return;
    m_pYAxis->SetType(type);
    Invalidate();
    // The host updates its Y axes before the layout runs.
    if (m_pOwner != nullptr) m_pOwner->UpdateYAxes();
    Redraw();
}

void CTVRPlot::SetYUnitType(std::int32_t unitType)
{
    if (m_pYAxis == nullptr) return;
    m_pYAxis->SetUnitType(unitType);
    Invalidate();
    Redraw();
}

// Without a Y axis the range reads 0 to 0 and the unit type reads 3.
double CTVRPlot::GetYMax() const { return m_pYAxis != nullptr ? m_pYAxis->MaxValue : 0.0; }
double CTVRPlot::GetYMin() const { return m_pYAxis != nullptr ? m_pYAxis->MinValue : 0.0; }
std::int32_t CTVRPlot::GetYUnitType() const { return m_pYAxis != nullptr ? m_pYAxis->UnitType : 3; }

// ---------------------------------------------------------------------------------------------------
// value lines

void CTVRPlot::AddLimitFromSettings(const CTVRLimitSettings& record)
{
    // The settings are applied through the limit's setters; the limit already has this plot as
    // owner, so each change repaints the plot, but nothing lays out again.
    m_Limits.push_back(std::make_unique<CTVRLimit>(this));
    CTVRLimit& limit = *m_Limits.back();
    limit.SetLineStyle(record.LineStyle);
    limit.SetValue(record.Value);
    limit.SetColor(static_cast<std::int32_t>(record.Color));
}

void CTVRPlot::RemoveAllLimits() { m_Limits.clear(); }

CTVRLimit* CTVRPlot::GetLimit(std::int32_t index) const
{
    // An index out of range, including a negative one, gives null.
    return index >= 0 && index < GetLimitCount() ? m_Limits[index].get() : nullptr;
}

CTVRLimit* CTVRPlot::FindLimitAtPoint(const CTVRPoint& point) const
{
    if (m_pYAxis == nullptr) return nullptr;
    // The row the line is drawn on: its Value is an axis value, mapped without transformation.
    for (auto it = m_Limits.rbegin(); it != m_Limits.rend(); ++it) {
        const std::int32_t y = m_pYAxis->ValueToPixel((*it)->Value);
        // A line is hit when its row lies within 4 pixels: for point.y 100, rows 96 to 104. The
        // 64-bit sums cannot overflow near the int32 limits.
        if (std::int64_t{point.y} - 5 < y && y < std::int64_t{point.y} + 5) return it->get();
    }
    return nullptr;
}

CTVRLimit* CTVRPlot::AddLimit(const CTVRLimit& limit, bool redraw)
{
    // The plot stores a copy; the caller's limit stays theirs and unchanged.
    m_Limits.push_back(std::make_unique<CTVRLimit>(this));
    m_Limits.back()->CopyFrom(limit);
    Invalidate();
    if (redraw) Redraw();
    return m_Limits.back().get();
}

CTVRLimit* CTVRPlot::AddLimitAt(double value, std::int32_t color)
{
    m_Limits.push_back(std::make_unique<CTVRLimit>(this));
    // Fields are written directly: nothing is repainted or laid out.
    m_Limits.back()->Value = value;
    m_Limits.back()->Color = color;
    return m_Limits.back().get();
}

void CTVRPlot::RemoveLimit(const CTVRLimit* limit, bool redraw)
{
    // Found by address, so a limit of another plot is ignored.
    auto it =
        std::find_if(m_Limits.begin(), m_Limits.end(), [limit](const auto& l) { return l.get() == limit; });
    if (it == m_Limits.end()) return;
    m_Limits.erase(it);
    Invalidate();
    if (redraw) Redraw();
}

namespace {
// Steps through the list cyclically. For n 3 and the item at 0, direction -1 gives ((0 - 1) % 3 +
// 3) % 3 = 2, the last item. An item that is not in the list, null included, gives the first item
// going forward and the last going back; an empty list gives null.
template <typename Item>
Item* Neighbour(const std::vector<std::unique_ptr<Item>>& items, const Item* item, int direction)
{
    if (items.empty()) return nullptr;
    const auto n = static_cast<std::ptrdiff_t>(items.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (items[i].get() == item) return items[((i + direction) % n + n) % n].get();
    }
    return direction > 0 ? items.front().get() : items.back().get();
}
}  // namespace

CTVRLimit* CTVRPlot::GetNextLimit(const CTVRLimit* limit) const { return Neighbour(m_Limits, limit, 1); }
CTVRLimit* CTVRPlot::GetPreviousLimit(const CTVRLimit* limit) const { return Neighbour(m_Limits, limit, -1); }

void CTVRPlot::CopyLimitsFrom(const CTVRPlot& other)
{
    // The copies are made with this plot as owner and then replace the list as a whole; the old
    // limits are destroyed on assignment.
    std::vector<std::unique_ptr<CTVRLimit>> copies;
    for (const auto& limit : other.m_Limits) {
        copies.push_back(std::make_unique<CTVRLimit>(this));
        copies.back()->CopyFrom(*limit);
    }
    m_Limits = std::move(copies);
}

// ---------------------------------------------------------------------------------------------------
// markers

void CTVRPlot::ApplyMarkerRecord(CTVRMarker& marker, const CTVRMarkerSettings& record, const CTVRFont& font)
{
    // Each setter works through the marker's owner: SetPosition sorts the owner's list when the
    // value changes. For EventTemplate the owner is null, so nothing is sorted or repainted.
    marker.SetText(record.Text);
    marker.SetType(record.Type);
    marker.SetPosition(record.Value);
    marker.SetAtPoint(record.AtPoint);
    marker.SetColor(static_cast<std::int32_t>(record.Color));
    marker.SetFrame(record.Frame);
    marker.SetPointer(record.Pointer);
    marker.SetBackgroundColor(static_cast<std::int32_t>(record.BackgroundColor));
    marker.SetFont(font);
    marker.SetRotation(record.Rotation);
}

CTVRMarker* CTVRPlot::AddMarkerFromSettings(const CTVRMarkerSettings& record, const CTVRFont& font)
{
    // The marker starts from Reset's defaults. If the record's Value equals the default 0.0,
    // SetPosition stores nothing and sorts nothing, so the explicit sort below still places the
    // new marker.
    m_Markers.push_back(std::make_unique<CTVRMarker>(this));
    CTVRMarker* marker = m_Markers.back().get();
    ApplyMarkerRecord(*marker, record, font);
    SortMarkers();
    return marker;
}

void CTVRPlot::SetEventTemplate(const CTVRMarkerSettings& record, const CTVRFont& font)
{
    ApplyMarkerRecord(EventTemplate, record, font);
}

CTVRMarker* CTVRPlot::GetMarker(std::int32_t index) const
{
    return index >= 0 && index < GetMarkerCount() ? m_Markers[index].get() : nullptr;
}

CTVRMarker* CTVRPlot::GetSelectedMarker() const
{
    // The first selected marker in list order, that is in order of Value.
    for (const auto& marker : m_Markers) {
        if (marker->Selected) return marker.get();
    }
    return nullptr;
}

void CTVRPlot::ClearMarkerSelection()
{
    for (const auto& marker : m_Markers) marker->Selected = false;
}

std::int32_t CTVRPlot::RemoveMarkersInRange(double x0, double x1)
{
    // Both bounds 0 means every marker; otherwise the bounds are inclusive, e.g. 2 to 5 removes
    // markers at 2, 3.5 and 5. Returns the number left. Nothing is repainted.
    const bool all = x0 == 0.0 && x1 == 0.0;
    std::erase_if(m_Markers, [&](const auto& m) { return all || (x0 <= m->Value && m->Value <= x1); });
    return GetMarkerCount();
}

void CTVRPlot::ShiftMarkers(double dx)
{
    // The same shift keeps the order, so no sort is needed; nothing is repainted.
    for (const auto& marker : m_Markers) marker->Value += dx;
}

void CTVRPlot::CropMarkers(double x0, double x1, double dx)
{
    // Keeps only markers strictly inside the bounds: for 2 and 5 a marker at 3 stays and markers
    // at 2 and 5 go. The rest then move by dx.
    std::erase_if(m_Markers, [&](const auto& m) { return m->Value <= x0 || m->Value >= x1; });
    ShiftMarkers(dx);
}

void CTVRPlot::CropMarkersByTime(const CTVRTime& t0, const CTVRTime& t1, double dx)
{
    if (m_pChannel == nullptr) return;
    // The times are turned into the channel's X before cropping.
    CropMarkers(m_pChannel->GetXAtTime(t0), m_pChannel->GetXAtTime(t1), dx);
}

void CTVRPlot::SortMarkers()
{
    // Insertion sort: stable, and a list that is already in order costs one pass.
    for (std::size_t i = 1; i < m_Markers.size(); ++i) {
        // Swapping the unique_ptrs moves no marker, so pointers that callers hold stay valid.
        std::size_t j = i;
        while (j > 0 && m_Markers[j - 1]->Value > m_Markers[j]->Value) {
            std::swap(m_Markers[j - 1], m_Markers[j]);
            --j;
        }
    }
}

CTVRMarker* CTVRPlot::FindMarkerAtPoint(const CTVRPoint& point) const
{
    // Searched from the end, so where boxes overlap the marker later in the list, usually the one
    // drawn last, is found.
    for (auto it = m_Markers.rbegin(); it != m_Markers.rend(); ++it) {
        if ((*it)->HitTest(point)) return it->get();
    }
    return nullptr;
}

CTVRMarker* CTVRPlot::AddMarker()
{
    // The new marker keeps its defaults, Value 0.0 among them, and the list is not re-sorted.
    m_Markers.push_back(std::make_unique<CTVRMarker>(this));
    Invalidate();
    return m_Markers.back().get();
}

CTVRMarker* CTVRPlot::AddMarkerCopy(const CTVRMarker& marker, bool redraw)
{
    m_Markers.push_back(std::make_unique<CTVRMarker>(this));
    CTVRMarker* copy = m_Markers.back().get();
    copy->CopyFrom(marker);
    // The copied Value can fall anywhere, so the list is sorted again.
    SortMarkers();
    Invalidate();
    if (redraw) Redraw();
    return copy;
}

void CTVRPlot::RemoveMarker(const CTVRMarker* marker, bool redraw)
{
    auto it = std::find_if(m_Markers.begin(), m_Markers.end(),
                           [marker](const auto& m) { return m.get() == marker; });
    if (it == m_Markers.end()) return;
    m_Markers.erase(it);
    Invalidate();
    if (redraw) Redraw();
}

void CTVRPlot::RemoveMarkerAt(std::int32_t index, bool redraw)
{
    if (index < 0 || index >= GetMarkerCount()) return;
    // Goes through RemoveMarker, so the area is repainted as well.
    RemoveMarker(m_Markers[index].get(), redraw);
}

void CTVRPlot::RemoveMarkersOfType(std::int32_t type, double x0, double x1)
{
    // Both bounds 0 means any position; otherwise inclusive bounds, and only markers of the given
    // type are removed.
    const bool any = x0 == 0.0 && x1 == 0.0;
    std::erase_if(m_Markers, [&](const auto& m) {
        return m->Type == type && (any || (x0 <= m->Value && m->Value <= x1));
    });
}

void CTVRPlot::RemoveMarkersNotOfType(std::int32_t type, double x0, double x1)
{
    const bool any = x0 == 0.0 && x1 == 0.0;
    std::erase_if(m_Markers, [&](const auto& m) {
        return m->Type != type && (any || (x0 <= m->Value && m->Value <= x1));
    });
}

void CTVRPlot::RemoveMarkersWithText(const CTVRString& text)
{
    // Exact text match; nothing is repainted.
    std::erase_if(m_Markers, [&](const auto& m) { return m->Text == text; });
}

CTVRMarker* CTVRPlot::FindMarkerNear(double x, double tolerance) const
{
    for (const auto& marker : m_Markers) {
        // The first match in list order, that is the lowest Value within the tolerance, not the
        // closest one.
        if (std::fabs(x - marker->Value) <= tolerance) return marker.get();
    }
    return nullptr;
}

bool CTVRPlot::HasMarkerNear(const CTVRString& text, double x, double tolerance) const
{
    for (const auto& marker : m_Markers) {
        // An empty text matches a marker of any text.
        if (std::fabs(x - marker->Value) <= tolerance && (text.IsEmpty() || marker->Text == text))
            return true;
    }
    return false;
}

bool CTVRPlot::IsOnMarker(const CTVRPoint& point) const { return FindMarkerAtPoint(point) != nullptr; }

CTVRMarker* CTVRPlot::GetNextMarker(const CTVRMarker* marker) const
{
    return Neighbour(m_Markers, marker, 1);
}
CTVRMarker* CTVRPlot::GetPreviousMarker(const CTVRMarker* marker) const
{
    return Neighbour(m_Markers, marker, -1);
}

void CTVRPlot::CopyMarkersFrom(const CTVRPlot& other)
{
    std::vector<std::unique_ptr<CTVRMarker>> copies;
    for (const auto& marker : other.m_Markers) {
        copies.push_back(std::make_unique<CTVRMarker>(this));
        copies.back()->CopyFrom(*marker);
    }
    m_Markers = std::move(copies);
}

// ---------------------------------------------------------------------------------------------------
// names and colour

CTVRString CTVRPlot::GetName() const { return m_pChannel != nullptr ? m_pChannel->GetName() : CTVRString(); }
CTVRString CTVRPlot::GetGroup() const
{
    return m_pChannel != nullptr ? m_pChannel->GetGroup() : CTVRString();
}
CTVRString CTVRPlot::GetDisplayName() const
{
    return m_pChannel != nullptr ? m_pChannel->GetUniqueName() : CTVRString();
}

COLORREF CTVRPlot::StandingOutOnPlotArea(COLORREF colour) const
{
    // Without a host the colour is returned unchanged.
    return m_pOwner != nullptr ? tvr::curvewnd::WithContrast(colour, m_pOwner->GetPlotAreaColor()) : colour;
}

COLORREF CTVRPlot::MarkerColour(const CTVRMarker& marker) const
{
    // A marker colour of -1 uses the plot's draw colour. A background of 0 or more is the colour
    // the marker must stand out from; otherwise it is the plot area.
    const COLORREF colour = marker.Color == -1 ? GetDrawColor() : static_cast<COLORREF>(marker.Color);
    if (marker.BackgroundColor >= 0)
        return tvr::curvewnd::WithContrast(colour, static_cast<COLORREF>(marker.BackgroundColor));
    return StandingOutOnPlotArea(colour);
}

COLORREF CTVRPlot::GetDrawColor() const
{
    // Order of choice: the plot's own colour, the channel's, the host's default for this plot, and
    // finally the tools' first default.
    if (Color != kAutomatic) return static_cast<COLORREF>(Color);
    if (m_pChannel != nullptr && m_pChannel->m_colour != kAutomatic)
        return static_cast<COLORREF>(m_pChannel->m_colour);
    if (m_pOwner != nullptr) return static_cast<COLORREF>(m_pOwner->GetDefaultPlotColor(this));
    return CTVRTools::GetDefaultPlotColor(0);
}

bool CTVRPlot::IsMatrix() const { return m_pChannel != nullptr && m_pChannel->GetXType() == CTVRChannel::kZ; }

// ---------------------------------------------------------------------------------------------------
// values and texts

bool CTVRPlot::IsHeldStyle() const
{
    // Held styles read the sample at or before the column instead of a value between two samples;
    // GetValueAtPixel uses this to choose its lookup.
    return PlotStyle == 1 || PlotStyle == 2 || PlotStyle == 5 || (PlotStyle >= 12 && PlotStyle <= 16) ||
           (PlotStyle >= 18 && PlotStyle <= 20);
}

double CTVRPlot::GetXScale() const
{
    // 1e30 pixels per unit is returned when there is no axis or the span is under 1e-100.
    if (m_pXAxis == nullptr) return 1e30;
    const double span = m_pXAxis->GetMappedMax() - m_pXAxis->MinValue;
    if (std::fabs(span) < 1e-100) return 1e30;
    // Pixels per axis unit: a rectangle 101 wide over a span of 10 gives (101 - 1) / 10 = 10.
    return (PlotRect.GetNormalized().Width() - 1) / span;
}

void CTVRPlot::ValueToPoint(double x, double y, CTVRPoint& point, double scale) const
{
    const double a = (x - (m_pXAxis != nullptr ? m_pXAxis->MinValue : 0.0)) * scale;
    // The pixel offset is clamped before it is rounded and added to the left edge; the sum is
    // clamped again by Saturate.
    if (a > 2147483646.0)
        point.x = 2147483646;
    else if (a < -2147483647.0)
        point.x = -2147483647;
    else
        point.x = Saturate(std::int64_t{PlotRect.GetNormalized().left} + RoundToInt(a));
    // Y goes through the axis' transform and then the row map the axis gives for m_Fine; without a
    // Y axis the row is 0.
    point.y = m_pYAxis != nullptr ? m_pYAxis->GetRowMap(m_Fine)(m_pYAxis->TransformValue(y)) : 0;
}

bool CTVRPlot::GetValueAtPixel(std::int32_t column, double& x, double& y) const
{
    // Both outputs start at 0. Returning true means "no gap here"; only a column inside a gap of
    // the line returns false.
    x = 0.0;
    y = 0.0;
    if (m_pXAxis == nullptr) return true;
    x = m_pXAxis->PixelToValue(column);
    if (m_pChannel == nullptr || m_pYAxis == nullptr) return true;
    double lookup = x;
    bool columnValue = true;
    // In an XY view the column's value is a value of the X channel: the lookup becomes the x at
    // which that channel holds it, and no snapping or gap test follows.
    if (m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindXY &&
        m_pOwner->View().xChannel != nullptr) {
        lookup = m_pOwner->View().xChannel->FindXAtValue(x);
        x = lookup;
        columnValue = false;
    }
    // Between two texts there is no value: a channel with value texts reads the text it holds, whatever
    // its style, as the table and the export do.
    const bool texts = m_pChannel->GetValueTextCount() > 0;
    const bool held = IsHeldStyle() || texts;
    double value = 0.0;
    double offset = 0.0;  // from the axis' x to the channel's own
    if (m_pXAxis->Type == CTVRXAxis::kTypeAbsoluteTime) {
        // Asked by time: the channel's x of the axis time. The axis value's own rounding counts as noise
        // too, so that a column on a sample's time reads that sample.
        const CTVRTime t = m_pXAxis->GetStartTime() + lookup;
        lookup = m_pChannel->GetXAtTime(t, m_pXAxis->SampleMagnitude(lookup, *m_pChannel));
        offset = (m_pChannel->GetStartTime() - m_pXAxis->GetStartTime()).GetTotalSeconds();
        value = held ? m_pChannel->GetValueAt(m_pChannel->FindIndexAtOrBefore(lookup))
                     : m_pChannel->GetValueAtX(lookup, false, false);
    } else {
        // A column on a sample's position, within the rounding of the axis value, reads that sample.
        if (columnValue)
            lookup = m_pChannel->SnapToSample(lookup, m_pXAxis->SampleMagnitude(lookup, *m_pChannel));
        value = held ? m_pChannel->GetValueAt(m_pChannel->FindIndexAtOrBefore(lookup))
                     : m_pChannel->GetValueAtX(lookup);
    }
    // y is returned in the axis' transform, as ValueToPixel expects.
    y = m_pYAxis->TransformValue(value);
    // Where the line is broken (a lost sample, a pause of the logger) the curve has no value: the cursor
    // reads none rather than one made up between the two samples the drawing leaves apart. A column that
    // holds one of them reads that sample, as its point stands there. The same rule as the drawing's:
    // curves of lines, steps and bars over X in order; texts of states and events are held.
    double limit = 0.0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    // The gap test is skipped for XY lookups, channels with value texts, styles 3, 6 and 18 to 20,
    // channels without a gap limit and lookups without usable samples around them.
    if (!columnValue || texts || PlotStyle == 3 || PlotStyle == 6 || (PlotStyle >= 18 && PlotStyle <= 20) ||
        !GapLimit(*m_pChannel, limit) || !m_pChannel->FindUsableAround(lookup, a, b))
        return true;
    const double xa = m_pChannel->GetXAt(a);
    const double xb = m_pChannel->GetXAt(b);
    // Written as a negation, so a NaN distance counts as no gap.
    if (!((xb - xa) >= limit)) return true;
    const double scale = GetXScale();
    CTVRPoint pa;
    CTVRPoint pb;
    ValueToPoint(xa + offset, 0.0, pa, scale);
    ValueToPoint(xb + offset, 0.0, pb, scale);
    // Samples less than 2 pixels apart leave no visible gap, so the value stands.
    if (std::abs(std::int64_t{pb.x} - pa.x) < 2) return true;
    // With pa.x 40 and pb.x 60, column 40 reads sample a, column 60 reads sample b, and column 50
    // returns false.
    if (column == pa.x || column == pb.x) {
        y = m_pYAxis->TransformValue(m_pChannel->GetValueAt(column == pa.x ? a : b));
        return true;
    }
    return false;
}

double CTVRPlot::OwnValueSpan() const
{
    const CTVRChannel* channel = m_pChannel;
    // The cache is keyed on the channel pointer, its data version and its count, and is rebuilt
    // only when one of them changes. The channel must not be null: each caller checks this first.
    if (channel != m_pOwnSpanChannel || channel->GetDataVersion() != m_OwnSpanVersion ||
        channel->GetCount() != m_OwnSpanCount) {
        m_pOwnSpanChannel = channel;
        m_OwnSpanVersion = channel->GetDataVersion();
        m_OwnSpanCount = channel->GetCount();
        // Over the valid samples that have a place: one without a finite position is not there.
        double lo = HUGE_VAL;
        double hi = -HUGE_VAL;
        // For XY channels the x data is read so that samples without a finite x can be skipped.
        const double* xs = channel->GetXType() == CTVRChannel::kXY ? channel->GetXData() : nullptr;
        if (channel->IsCoded()) {
            // Coded samples are read as codes: a piece at a time decoded, never the whole channel.
            constexpr std::uint32_t kPiece = 4096;
            // Decoded into a stack buffer of 4096 doubles, 32 KiB, a piece at a time.
            double values[kPiece];
            const std::uint32_t n = channel->GetCount();
            for (std::uint32_t p = 0; p < n; p += kPiece) {
                // The last piece is shorter: 10000 samples are read as 4096, 4096 and 1808.
                const std::uint32_t m = std::min(kPiece, n - p);
                channel->ReadValues(p, m, values);
                for (std::uint32_t j = 0; j < m; ++j) {
                    if (channel->IsInvalidAt(p + j)) continue;
                    lo = std::min(lo, values[j]);
                    hi = std::max(hi, values[j]);
                }
            }
        } else if (const double* ys = channel->GetYData();
                   channel->GetXType() != CTVRChannel::kZ && ys != nullptr) {
            for (std::uint32_t i = 0; i < channel->GetCount(); ++i) {
                if ((xs != nullptr && !std::isfinite(xs[i])) || channel->IsInvalidAt(i)) continue;
                lo = std::min(lo, ys[i]);
                hi = std::max(hi, ys[i]);
            }
        }
        // All samples equal to 5 give a span of 0 and a largest value of 5; no valid sample leaves
        // hi below lo, so both are 0.
        m_OwnSpan = hi > lo && std::isfinite(hi - lo) ? hi - lo : 0.0;
        m_OwnLargest = hi >= lo ? std::max(std::fabs(lo), std::fabs(hi)) : 0.0;
    }
    return m_OwnSpan;
}

void CTVRPlot::FormatValueText(double y, CTVRString& text, CTVRString& unit) const
{
    // A value that names a text reads as that text whatever the curve looks like: the table, the export
    // and every read-out show one value with one text. A value that names none (0, whose entry is always
    // empty, a state the table has no text for, NaN) reads as the number it is, as in the table and the
    // export: an empty read-out would hide that a sample was recorded there at all.
    const int index = std::isnan(y) ? 0 : RoundToInt(y);
    if (m_pChannel != nullptr && index > 0 &&
        m_pChannel->FindTextTableEntry(static_cast<std::uint32_t>(index)) != nullptr) {
        text = m_pChannel->GetTextForValue(y);
        unit.Empty();
        return;
    }
    if (m_pYAxis == nullptr) {
        // Without a Y axis the value gets Precision decimals, or 3 when that is unset, and no
        // unit.
        CTVRTools::FormatValue(y, Precision >= 0 ? Precision : 3, true, "", 0, 0, text, unit);
        return;
    }
    std::int16_t e = 0;
    int decimals = 0;
    CTVRString unitText;
    ValueTextScale(e, decimals, unitText);
    // On a logarithmic axis y is an exponent: y 2 is shown as 100.
    const double number = m_pYAxis->Type == CTVRYAxis::kLogarithmic ? std::pow(10.0, y) : y;
    FormatScaledNumber(number, e, decimals, unitText, text, unit);
}

void CTVRPlot::FormatScaledNumber(double number, std::int16_t e, int decimals, const CTVRString& unitText,
                                  CTVRString& text, CTVRString& unit) const
{
    CTVRTools::FormatValue(number, decimals, true, unitText, e, m_pYAxis->UnitType, text, unit);
    // Written out, a value beyond what a double tells apart would fill the read-out with noise digits.
    const bool scaled = e != 0 && CTVRTools::GetValueUnitMode(unitText, m_pYAxis->UnitType) != 0;
    CTVRTools::FormatHugeNumber(scaled ? number * std::pow(10.0, -e) : number, text);
}

double CTVRPlot::GetOwnLargestValue() const
{
    if (m_pChannel == nullptr) return 0.0;
    // Refreshes the cache; m_OwnLargest is filled as part of it.
    OwnValueSpan();
    return m_OwnLargest;
}

bool CTVRPlot::GetOwnValueTextScale(std::int16_t& exponent, int& decimals) const
{
    // Only linear axes with a channel can change the prefix.
    if (m_pYAxis == nullptr || m_pYAxis->Type != CTVRYAxis::kLinear || m_pChannel == nullptr) return false;
    // The prefix follows the curve's values, not those under the cursors: a curve of amperes that crosses
    // zero reads its noise about zero as 0 A, never as picoamperes.
    OwnValueSpan();
    const double largest = m_OwnLargest;
    // Rejects 0, negative values, NaN and infinity.
    if (!(largest > 0.0) || !std::isfinite(largest)) return false;
    CTVRString unitText;
    ValueTextScale(exponent, decimals, unitText);
    if (unitText.IsEmpty() || CTVRTools::GetValueUnitMode(unitText, m_pYAxis->UnitType) == 0) return false;
    // Values far below the axis' prefix (20.6 mV on a kV axis) read in their own: the same digits of the
    // same resolution, "20.6" mV rather than "0.0000206" kV. Only where three zeros or more would follow
    // the point, and only prefixes the unit mode writes as such.
    if (!(largest * std::pow(10.0, -exponent) < 1e-3)) return false;
    const std::int16_t own = GetEngineeringExponent(largest);
    // An own exponent that is not smaller than the axis', or below -12, keeps the axis' prefix.
    if (own >= exponent || own < -12) return false;
    // Positive own exponents are used only for unit type 3.
    if (m_pYAxis->UnitType != 3 && own > 0) return false;
    // Fewer decimals by the difference of the exponents, but never below 0: axis decimals 5 with
    // exponent 3 and own exponent -3 give max(0, 5 - 6) = 0.
    decimals = std::max(0, decimals - (exponent - own));
    exponent = own;
    return true;
}

void CTVRPlot::FormatReadOutText(double y, CTVRString& text, CTVRString& unit) const
{
    // Texts of events and states, and values that name a text, keep their own reading.
    const bool plain = m_pChannel != nullptr && m_pChannel->GetValueTextCount() == 0 && PlotStyle != 6 &&
                       !(PlotStyle >= 18 && PlotStyle <= 20);
    std::int16_t exponent = 0;
    int decimals = 0;
    if (plain && GetOwnValueTextScale(exponent, decimals)) {
        FormatValueTextIn(y, exponent, decimals, text, unit);
        return;
    }
    FormatValueText(y, text, unit);
}

void CTVRPlot::FormatValueTextIn(double y, std::int16_t exponent, int decimals, CTVRString& text,
                                 CTVRString& unit) const
{
    // The Y axis exists here, because only a successful GetOwnValueTextScale leads to this call.
    const CTVRString unitText = m_pYAxis->Unit;
    FormatScaledNumber(y, exponent, decimals, unitText, text, unit);
}

void CTVRPlot::ValueTextScale(std::int16_t& e, int& decimals, CTVRString& unitText) const
{
    const CTVRRect r = m_pYAxis->GetRect().GetNormalized();
    // Value per pixel over the axis' height less 3: a range of 0 to 10 on an axis 203 high gives
    // 10 / 200 = 0.05.
    const double h = r.Height() - 3;
    const double resolution = (m_pYAxis->GetMappedMax() - m_pYAxis->MinValue) / h;
    e = 0;
    if (m_pYAxis->Type == CTVRYAxis::kLogarithmic) {
        e = GetEngineeringExponent(std::pow(10.0, m_pYAxis->MinValue), std::pow(10.0, m_pYAxis->MaxValue));
    } else {
        e = GetEngineeringExponent(m_pYAxis->MinValue, m_pYAxis->MaxValue);
    }
    // The decimals that resolve one pixel in the chosen prefix; automatic starts as -d.
    const int d = GetDecimalExponent(resolution) - e - 1;
    // A decibel axis always reads "dB", whatever unit the axis holds.
    unitText = m_pYAxis->Type == CTVRYAxis::kDecibel ? CTVRString("dB") : m_pYAxis->Unit;
    int automatic = -d;
    if (m_pYAxis->Type == CTVRYAxis::kLinear && m_pChannel != nullptr) {
        // A curve sharing its axis with far larger ones keeps the resolution its own values have on an
        // axis of their own, in the prefix the shared axis shows.
        const double own = OwnValueSpan() / h;
        if (own > 0.0 && std::isfinite(own)) {
            const int unitMode = CTVRTools::GetValueUnitMode(unitText, m_pYAxis->UnitType);
            // The decimals the curve's own per-pixel resolution would need on an axis of its own.
            const int ownDecimals = 1 - GetDecimalExponent(own);
            if (CTVRTools::PrefixHidesDecimals(ownDecimals, e, unitMode)) {
                // Under a prefix as large as one outlier makes it (10^150) the curve's own values would
                // read 0: they are written in their own unit instead.
                e = 0;
                automatic = ownDecimals;
            } else {
                automatic = std::max(automatic, CTVRTools::KeepDecimals(ownDecimals, e, unitMode));
            }
        }
    }
    // A constant axis makes the resolution 0 or infinite: the decimals stay within what a double holds.
    decimals = std::clamp(Precision >= 0 ? static_cast<int>(Precision) : automatic, 0, 15);
}

void CTVRPlot::PlaceLabel(std::int32_t px, std::int32_t py, const CTVRRect& area, const CTVRString& text,
                          CTVRRect& rect)
{
    // Without a measuring context the extent stays 0 x 0, so the box takes BoxWidth(0) and a
    // height of 2.
    QSize extent;
    if (m_pOwner != nullptr && m_pOwner->View().measure != nullptr) {
        tvr::platform::DeviceContext* device = m_pOwner->View().measure->GetDC();
        if (device != nullptr) {
            // The axes font is selected only for measuring; the previous font is selected back
            // afterwards.
            HFONT previous = device->SelectObject(m_pOwner->Settings().AxesFontRecord.GetFont());
            extent = device->GetTextExtent(text.View());
            if (previous) device->SelectObject(previous);
        }
    }
    const std::int32_t w = CTVRFlyingWnd::BoxWidth(extent.width());
    const std::int32_t h = extent.height() + 2;
    // py is the box's bottom edge: it is moved down until a box of height h fits below area.top,
    // and then kept at or above area.bottom.
    if (py - h < area.top) py = area.top + h;
    if (py > area.bottom) py = area.bottom;
    const std::int32_t paneIndex = m_pOwner != nullptr ? m_pOwner->GetPaneIndexOfPlot(this) : 0;
    // With the pane's tips mapped, each side's candidates are told free or taken from a count of the
    // covered rows in their columns; otherwise every candidate walks the pane's tips.
    const CTVRValueTipPlaces* places = m_pOwner != nullptr ? m_pOwner->GetValueTipPlaces(paneIndex) : nullptr;
    std::vector<std::int32_t> rowsRight;
    std::vector<std::int32_t> rowsLeft;
    if (places != nullptr) {
        // The columns match the candidate boxes in the loop: 3 pixels right of px, or w + 3 pixels
        // left of it.
        places->CountCoveredRows(px + 3, px + 3 + w, area.top, area.bottom, rowsRight);
        places->CountCoveredRows(px - w - 3, px - 3, area.top, area.bottom, rowsLeft);
    }
    const auto taken = [&](const CTVRRect& candidate, bool right) {
        if (m_pOwner == nullptr) return false;
        if (places == nullptr) return m_pOwner->PaneValueTipIntersects(paneIndex, candidate);
        const std::vector<std::int32_t>& rows = right ? rowsRight : rowsLeft;
        // Offsets from area.top. Only candidates inside the area reach this lambda, so both
        // offsets lie within the area's height. A taken row between top and bottom changes the
        // count, and MeetsAside covers any remaining case.
        const auto top = static_cast<std::size_t>(candidate.top - area.top);
        const auto bottom = static_cast<std::size_t>(candidate.bottom - area.top);
        return rows[bottom] != rows[top] || places->MeetsAside(candidate);
    };
    bool haveInside = false;
    CTVRRect firstInside;
    // Two candidates per row of the area, one on each side.
    const std::int64_t candidates = 2 * std::int64_t{area.Height()};
    for (std::int64_t k = 0; k < candidates; ++k) {
        // Even k places the box right of px, odd k places it left. k % 4 of 0 or 1 steps upward by
        // k / 4, while 2 or 3 steps below py: k 0 and 1 end at py, k 2 and 3 at py + 1, k 4 and 5
        // at py - 1.
        const std::int32_t left = k % 2 == 0 ? px + 3 : px - w - 3;
        const auto quarter = static_cast<std::int32_t>(k / 4);
        const std::int32_t yb = k % 4 <= 1 ? py - quarter : py + 1 + quarter;
        const CTVRRect candidate(left, yb - h, left + w, yb);
        const bool inside = candidate.left >= area.left && candidate.right <= area.right &&
                            candidate.top >= area.top && candidate.bottom <= area.bottom;
        if (!inside) continue;
        if (!haveInside) {
            firstInside = candidate;
            haveInside = true;
        }
        if (!taken(candidate, k % 2 == 0)) {
            rect = candidate;
            return;
        }
    }
    // If every candidate inside the area was taken, the first one inside is used anyway; with none
    // inside, the rect is empty.
    rect = haveInside ? firstInside : CTVRRect();
}

void CTVRPlot::GetCursorText(std::int32_t column, CTVRRect& rect, CTVRString& text, CTVRString& unit,
                             bool valueOnly, bool placeLabel)
{
    if (m_pXAxis == nullptr) return;
    const CTVRRect xRect = m_pXAxis->GetRect().GetNormalized();
    // The column is clamped into the X axis' rectangle; the max keeps the bounds in order for an
    // empty rectangle.
    const std::int32_t px = std::clamp(column, xRect.left, std::max(xRect.left, xRect.right));
    // A channel without a single sample has no value anywhere: the lookup below would answer 0, and the
    // value list, the cursor table and the tips would show a measured 0 that was never recorded. So has
    // one whose every sample the file marks invalid.
    if (m_pChannel != nullptr &&
        (m_pChannel->GetCount() == 0 ||
         (m_pChannel->m_hasInvalid != 0 && m_pChannel->GetXType() != CTVRChannel::kXY &&
          m_pChannel->NextValidIndex(0) >= m_pChannel->GetCount()))) {
        CTVRString ignored;
        // The unit is still filled, so a read-out can show its unit next to an empty value.
        FormatReadOutText(0.0, ignored, unit);
        text.Empty();
        rect = CTVRRect();
        return;
    }
    // Event texts (style 6) read only where the channel has data within 5 pixels of the column.
    if (PlotStyle == 6 && m_pChannel != nullptr &&
        !m_pChannel->HasDataInXRange(m_pXAxis->PixelToValue(px - 5), m_pXAxis->PixelToValue(px + 5))) {
        text.Empty();
        return;
    }
    double x = 0.0;
    double y = 0.0;
    text.Empty();
    if (!GetValueAtPixel(px, x, y)) {
        // Inside a gap of the line: no value, as where no sample is at all.
        CTVRString ignored;
        FormatReadOutText(0.0, ignored, unit);
        rect = CTVRRect();
        return;
    }
    // The group and name are added only when the settings ask for them and valueOnly is false; the
    // unit follows the value only in that case as well.
    const bool named = m_pOwner != nullptr && m_pOwner->Settings().CursorTextName && !valueOnly;
    if (named) {
        const CTVRString group = GetGroup();
        if (m_pOwner->Settings().LegendGroup && !group.IsEmpty()) {
            text += group;
            text += " ";
        }
        text += GetName();
        text += ": ";
    }
    CTVRString valueText;
    FormatReadOutText(y, valueText, unit);
    text += valueText;
    if (named && !unit.IsEmpty()) {
        text += " ";
        text += unit;
    }
    if (!placeLabel) {
        rect = CTVRRect();
        return;
    }
    std::int32_t ax = px;
    // The label's anchor is the row where the value is drawn.
    std::int32_t ay = m_pYAxis != nullptr ? m_pYAxis->ValueToPixel(y) : 0;
    CTVRRect area = ClipRect.GetNormalized();
    // In a vertical view the anchor and the area are rotated before the label is placed.
    if (m_pOwner != nullptr && m_pOwner->View().IsVertical()) {
        ax = m_pOwner->View().RotatedX(px, ay);
        ay = m_pOwner->View().ChooseByOrientation(px, ay);
        area = m_pOwner->View().RotateRect(area);
    }
    PlaceLabel(ax, ay, area, text, rect);
}

double CTVRPlot::GetMatrixValueAtPixel(std::int32_t column, std::int32_t row) const
{
    if (m_pXAxis == nullptr || m_pYAxis == nullptr || m_pChannel == nullptr) return 0.0;
    double x = m_pXAxis->PixelToValue(column);
    if (m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindXY &&
        m_pOwner->View().xChannel != nullptr)
        x = m_pOwner->View().xChannel->FindXAtValue(x);
    // The row's axis value goes through the axis transform before the matrix lookup.
    const double rowValue = m_pYAxis->TransformValue(m_pYAxis->PixelToValue(row));
    return m_pChannel->GetMatrixValueAt(x, rowValue);
}

void CTVRPlot::GetMatrixCursorText(std::int32_t column, std::int32_t row, CTVRRect& rect, CTVRString& text,
                                   CTVRString& unit)
{
    const CTVRRect plot = PlotRect.GetNormalized();
    column = std::clamp(column, plot.left, std::max(plot.left, plot.right));
    // bottom - 1 is the last row inside the plot; the max keeps the bounds in order for an empty
    // rectangle.
    row = std::clamp(row, plot.top, std::max(plot.top, plot.bottom - 1));
    const double value = GetMatrixValueAtPixel(column, row);
    if (m_pChannel != nullptr && m_pChannel->m_colourMatrix != 0) {
        // The colour bytes of a value that may be anything a file holds: converted with saturation.
        const auto bits = static_cast<std::uint32_t>(TruncateToInt(value));
        text = CTVRString::FormatInt(static_cast<std::int32_t>(bits & 0xFF));
        text += "/";
        text += CTVRString::FormatInt(static_cast<std::int32_t>((bits >> 8) & 0xFF));
        text += "/";
        text += CTVRString::FormatInt(static_cast<std::int32_t>((bits >> 16) & 0xFF));
        unit.Empty();
    } else {
        FormatValueText(value, text, unit);
    }
    std::int32_t ax = column;
    std::int32_t ay = row;
    // The label may use the clip's full width but only the plot's height.
    CTVRRect area(ClipRect.GetNormalized().left, plot.top, ClipRect.GetNormalized().right, plot.bottom);
    if (m_pOwner != nullptr && m_pOwner->View().IsVertical()) {
        ax = m_pOwner->View().RotatedX(column, row);
        ay = m_pOwner->View().ChooseByOrientation(column, row);
        area = m_pOwner->View().RotateRect(area);
    }
    PlaceLabel(ax, ay, area, text, rect);
}

CTVRString CTVRPlot::GetValueTextAt(const CTVRPoint& point) const
{
    if (m_pChannel == nullptr || !PlotRect.PtInRect(point)) return CTVRString();
    double x = 0.0;
    double y = 0.0;
    GetValueAtPixel(point.x, x, y);
    // Only the point's column is used; its row plays no part in the text.
    return m_pChannel->GetTextForValue(y);
}

CTVRString CTVRPlot::GetValueTextNear(const CTVRPoint& point) const
{
    if (m_pChannel == nullptr || m_pXAxis == nullptr) return CTVRString();
    // The same 5-pixel data window around the column as for event texts in GetCursorText.
    if (!m_pChannel->HasDataInXRange(m_pXAxis->PixelToValue(point.x - 5),
                                     m_pXAxis->PixelToValue(point.x + 5)))
        return CTVRString();
    return GetValueTextAt(point);
}

// ---------------------------------------------------------------------------------------------------
// value tip

void CTVRPlot::ShowValueTip(std::int32_t column, std::int32_t row)
{
    if (m_pOwner == nullptr) return;
    // A tip shown again replaces the old one instead of leaving it on the screen.
    HideValueTip();
    CTVRRect rect;
    CTVRString text;
    CTVRString unit;
    if (IsMatrix())
        GetMatrixCursorText(column, row, rect, text, unit);
    else
        GetCursorText(column, rect, text, unit, false);
    // The tip takes the placed rectangle, the axes font and the plot's draw colour.
    m_pValueTip =
        std::make_unique<CTVRValueTip>(rect, m_pOwner->Settings().AxesFontRecord, GetDrawColor(), text);
    m_ValueTipRect = rect;
    const CTVRRect shown = m_pValueTip->GetOwnerRect();
    // A new tip has no old area to restore, so only the shown one is passed.
    m_pOwner->OnValueTipChanged(nullptr, &shown);
}

void CTVRPlot::MoveValueTip(std::int32_t column, std::int32_t row)
{
    if (m_pValueTip == nullptr || m_pOwner == nullptr) return;
    CTVRRect rect;
    CTVRString text;
    CTVRString unit;
    if (IsMatrix())
        GetMatrixCursorText(column, row, rect, text, unit);
    else
        GetCursorText(column, rect, text, unit, false);
    // The old area is taken before Move changes it.
    const CTVRRect from = m_pValueTip->GetOwnerRect();
    m_pValueTip->Move(rect, text);
    m_ValueTipRect = rect;
    // The old place shows the window's picture again, the new one the tip.
    const CTVRRect to = m_pValueTip->GetOwnerRect();
    m_pOwner->OnValueTipChanged(&from, &to);
}

void CTVRPlot::HideValueTip()
{
    if (m_pValueTip == nullptr) return;
    // Taken before reset, since the tip's area cannot be read afterwards.
    const CTVRRect from = m_pValueTip->GetOwnerRect();
    m_pValueTip.reset();
    if (m_pOwner != nullptr) m_pOwner->OnValueTipChanged(&from, nullptr);
}

// Forgets only the rectangle; a shown tip stays shown, but ValueTipIntersects no longer meets
// anything.
void CTVRPlot::ClearValueTipRect() { m_ValueTipRect = CTVRRect(); }

bool CTVRPlot::ValueTipIntersects(const CTVRRect& rect) const
{
    return m_pValueTip != nullptr && Meets(m_ValueTipRect, rect);
}

// ---------------------------------------------------------------------------------------------------
// inverted feedback lines

void CTVRPlot::InvertRect(CTVRDrawContext& dc, const CTVRRect& logical)
{
    CTVRRect rect = logical;
    // Rotated in a vertical view before inverting and repainting.
    if (m_pOwner != nullptr && m_pOwner->View().IsVertical()) rect = m_pOwner->View().RotateRect(rect);
    if (dc.GetDC() != nullptr)
        dc.GetDC()->InvertRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
    if (m_pOwner != nullptr) m_pOwner->InvalidateArea(rect.left, rect.top, rect.right, rect.bottom, true);
}

void CTVRPlot::InvertHorizontalLine(CTVRDrawContext& dc, std::int32_t y)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    // Clamped to the clip's rows, bottom - 1 being the last row inside; the max keeps the bounds
    // in order for an empty clip.
    y = std::clamp(y, clip.top, std::max(clip.top, clip.bottom - 1));
    InvertRect(dc, CTVRRect(clip.left, y, clip.right, y + 1));
}

void CTVRPlot::InvertVerticalLine(CTVRDrawContext& dc, std::int32_t x)
{
    const CTVRRect clip = ClipRect.GetNormalized();
    // Columns are clamped up to clip.right itself, not clip.right - 1.
    x = std::clamp(x, clip.left, clip.right);
    InvertRect(dc, CTVRRect(x, clip.top, x + 1, clip.bottom));
}

void CTVRPlot::InvertCursorMarks(CTVRDrawContext& dc, std::int32_t x1, std::int32_t x2)
{
    InvertVerticalLine(dc, x1);
    // When both cursors are on one column, it is inverted only once.
    if (x2 != x1) InvertVerticalLine(dc, x2);
}

void CTVRPlot::InvertValueLine(CTVRDrawContext& dc, std::int32_t x)
{
    if (m_pYAxis == nullptr) return;
    double vx = 0.0;
    double vy = 0.0;
    if (!GetValueAtPixel(x, vx, vy)) return;  // no value, no line across the plot
    const CTVRRect clip = ClipRect.GetNormalized();
    const std::int32_t row =
        std::clamp(m_pYAxis->ValueToPixel(vy), clip.top, std::max(clip.top, clip.bottom - 1));
    InvertRect(dc, CTVRRect(clip.left, row, clip.right, row + 1));
}

// ---------------------------------------------------------------------------------------------------
// hit tests

CTVRPlot::DrawnPlaces CTVRPlot::GetDrawnPlaces() const
{
    // A snapshot of everything drawing stores, with the marker boxes in list order, so
    // SetDrawnPlaces can hand them back by index.
    DrawnPlaces places{LastPoint, BarTop, MeterCentre, MeterRadius, LabelBoxes, {}};
    places.markerBoxes.reserve(m_Markers.size());
    for (const auto& marker : m_Markers) places.markerBoxes.push_back(marker->Box);
    return places;
}

void CTVRPlot::SetDrawnPlaces(DrawnPlaces places)
{
    LastPoint = places.lastPoint;
    BarTop = places.barTop;
    MeterCentre = places.meterCentre;
    MeterRadius = places.meterRadius;
    LabelBoxes = std::move(places.labelBoxes);
    // Drawing adds and removes no marker; should the count differ all the same, the surplus keeps its box.
    const std::size_t n = std::min(places.markerBoxes.size(), m_Markers.size());
    for (std::size_t i = 0; i < n; ++i) m_Markers[i]->Box = places.markerBoxes[i];
}

namespace {

// The plots a window draws in the colour, in the order they are drawn (panes, then plots in a pane).
std::vector<const CTVRPlot*> DrawnInColour(const CTVRCurveHost& window, COLORREF colour)
{
    // Only shown panes and listed plots count; the order of this list decides which of two plots
    // of one colour drew last.
    std::vector<const CTVRPlot*> plots;
    for (std::int32_t p = 0; p < window.View().GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = window.View().GetPane(p);
        if (pane == nullptr || !pane->IsShown()) continue;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            if (CTVRCurvePane::IsListed(*plot) && window.GetUniquePlotColor(plot) == colour)
                plots.push_back(plot);
        }
    }
    return plots;
}

// Squared distance from the pixel's centre to the segment a-b.
double SquaredDistance(const CTVRPoint& pixel, const CTVRPoint& a, const CTVRPoint& b)
{
    // The pixel is projected onto the segment with t clamped to 0 to 1, and a segment of length 0
    // uses a. For a (0, 0), b (10, 0) and pixel (5, 3): t is 0.5 and the result is 9.
    const double px = pixel.x - static_cast<double>(a.x);
    const double py = pixel.y - static_cast<double>(a.y);
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double length = dx * dx + dy * dy;
    const double t = length > 0.0 ? std::clamp((px * dx + py * dy) / length, 0.0, 1.0) : 0.0;
    const double ex = px - t * dx;
    const double ey = py - t * dy;
    return ex * ex + ey * ey;
}

}  // namespace

bool CTVRPlot::DrawnOverPixel(const CTVRPoint& pixel) const
{
    // Every link must be present, as well as the host whose X channel places the samples.
    if (m_pChannel == nullptr || m_pXAxis == nullptr || m_pYAxis == nullptr || m_pOwner == nullptr)
        return false;
    const CTVRRect clip = ClipRect.GetNormalized();
    if (!clip.PtInRect(pixel)) return false;
    // The points as the drawing places them: each sample with a finite position, at the X channel's value
    // there.
    const CTVRChannel* xChannel = m_pOwner->View().xChannel;
    const double scale = GetXScale();
    // Lines are drawn a pixel wide, or three for the thick styles; a rasterised line keeps its pixels
    // within half a pixel of the true line beside that.
    const double reach = PlotStyle == 4 || PlotStyle == 12 ? 2.0 : 1.0;
    // Styles 3 and 6 draw no lines. Symbols count for style 3, and for any style but 6 that has a
    // Symbol.
    const bool lines = PlotStyle != 3 && PlotStyle != 6;
    const bool symbols = (Symbol != 0 && PlotStyle != 6) || PlotStyle == 3;
    bool haveQ = false;
    CTVRPoint q;
    for (std::uint32_t i = 0; i < m_pChannel->GetCount(); ++i) {
        double x;
        CTVRPoint p;
        if (!PlaceSample(i, xChannel, scale, x, p)) continue;
        // A symbol reaches four pixels around its point, with a pen up to three wide.
        if (symbols && !m_pChannel->IsInvalidAt(i) && std::abs(std::int64_t{p.x} - pixel.x) <= 5 &&
            std::abs(std::int64_t{p.y} - pixel.y) <= 5)
            return true;
        if (!lines) continue;
        // q is the last distinct point, so repeated points add no zero-length segments.
        if (haveQ && p != q) {
            // The segment's pieces as the curve style draws them: straight, or a step through the corner.
            const CTVRPoint corner{p.x, q.y};
            bool near = false;
            switch (PlotStyle) {
                case 1:
                case 5:
                    // For styles 1 and 5 the rise counts only while p.x is below q.x + 2.
                    near = SquaredDistance(pixel, q, corner) <= reach * reach ||
                           (p.x < q.x + 2 && SquaredDistance(pixel, corner, p) <= reach * reach);
                    break;
                case 2:
                case 12:
                case 13:
                case 14:
                case 15:
                case 16:
                    near = SquaredDistance(pixel, q, corner) <= reach * reach ||
                           SquaredDistance(pixel, corner, p) <= reach * reach;
                    break;
                default:
                    near = SquaredDistance(pixel, q, p) <= reach * reach;
                    break;
            }
            if (near) return true;
        }
        if (!haveQ || p != q) q = p;
        haveQ = true;
    }
    return false;
}

bool CTVRPlot::HitTest(const CTVRPoint& point) const
{
    if (!PlotRect.PtInRect(point)) return false;
    // Text styles are hit through the label boxes of the last drawing.
    if (PlotStyle == 6 || (PlotStyle >= 18 && PlotStyle <= 20)) {
        return std::any_of(LabelBoxes.begin(), LabelBoxes.end(),
                           [&](const CTVRRect& r) { return r.PtInRect(point); });
    }
    if (m_pChannel == nullptr || m_pXAxis == nullptr || m_pYAxis == nullptr) return false;
    // A matrix is hit anywhere inside the channel's X range and row range.
    if (IsMatrix()) {
        const double x = m_pXAxis->PixelToValue(point.x);
        const double r = m_pYAxis->PixelToValue(point.y);
        return x >= m_pChannel->GetXStart() && x <= m_pChannel->GetXEnd() &&
               r >= m_pChannel->GetMatrixRowStart() && r <= m_pChannel->GetMatrixRowEnd();
    }
    if (m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindXY) {
        // The drawn pixels of the logical back buffer decide; without pixels nothing is hit.
        const QImage* image = m_pOwner->GetBackBuffer();
        // Without a back buffer nothing is hit.
        if (image == nullptr) return false;
        const COLORREF colour = m_pOwner->GetUniquePlotColor(this);
        // More plots of one colour than the nudge keeps apart share their drawn colour: a pixel of it is
        // this plot's only where its curve runs and no curve of that colour drawn after it does.
        const std::vector<const CTVRPlot*> sharing = DrawnInColour(*m_pOwner, colour);
        const auto self = std::find(sharing.begin(), sharing.end(), this);
        // Shared only when more than one plot has the colour and this plot is among them;
        // otherwise any pixel of the colour is a hit.
        const bool shared = sharing.size() > 1 && self != sharing.end();
        // An 11 x 11 window around the point; pixels outside the image are skipped.
        for (std::int32_t y = point.y - 5; y <= point.y + 5; ++y) {
            for (std::int32_t x = point.x - 5; x <= point.x + 5; ++x) {
                if (!image->valid(x, y)) continue;
                if ((tvr::platform::FromQRgb(image->pixel(x, y)) & 0xFFFFFF) != colour) continue;
                if (!shared) return true;
                const CTVRPoint pixel{x, y};
                // The pixel belongs to this plot only if its curve runs there and no plot of the
                // colour drawn after it does, since a later curve would cover it.
                if (DrawnOverPixel(pixel) &&
                    std::none_of(self + 1, sharing.end(),
                                 [&](const CTVRPlot* later) { return later->DrawnOverPixel(pixel); }))
                    return true;
            }
        }
        return false;
    }
    double x0 = m_pXAxis->PixelToValue(point.x - 5);
    double x1 = m_pXAxis->PixelToValue(point.x + 5);
    if (m_pXAxis->Type == CTVRXAxis::kTypeAbsoluteTime) {
        // On a time axis the window is moved from the axis' x to the channel's own x.
        const double shift = (m_pChannel->GetStartTime() - m_pXAxis->GetStartTime()).GetTotalSeconds();
        x0 -= shift;
        x1 -= shift;
    }
    // Without ascending X, the value rectangle of the window is tested against the channel's
    // segments.
    if (!m_pChannel->IsXAscending()) {
        const CTVRRectD area(x0, m_pYAxis->PixelToValue(point.y - 5), x1,
                             m_pYAxis->PixelToValue(point.y + 5));
        return m_pChannel->HitTestSegments(area);
    }
    double lo = 0.0;
    double hi = 0.0;
    bool found = false;
    switch (PlotStyle) {
        case 7:
            // Style 7 is never hit here.
            return false;
        case 1:
        case 5:
            found = m_pChannel->GetValueRangeWithZero(x0, x1, lo, hi);
            break;
        case 2:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
            found = m_pChannel->GetValueRangeInXRange(x0, x1, lo, hi);
            break;
        default:
            found = m_pChannel->GetMinMaxInXWindow(x0, x1, lo, hi);
            break;
    }
    if (!found) return false;
    const std::int32_t yMin = m_pYAxis->ValueToPixel(m_pYAxis->TransformValue(lo));
    const std::int32_t yMax = m_pYAxis->ValueToPixel(m_pYAxis->TransformValue(hi));
    // Minimum and maximum on one row give a span one row high instead of an empty rectangle.
    const CTVRRect span = yMin == yMax
                              ? CTVRRect(point.x - 5, yMin, point.x + 5, Saturate(std::int64_t{yMin} + 1))
                              : CTVRRect(point.x - 5, yMin, point.x + 5, yMax);
    // A hit when the value span meets the 10 x 10 box around the point.
    return Meets(span, CTVRRect(point.x - 5, point.y - 5, point.x + 5, point.y + 5));
}

bool CTVRPlot::HitTestMeterScale(const CTVRPoint& point) const
{
    const double r = MeterRadius;
    const double dx = static_cast<double>(point.x) - MeterCentre.x;
    const double dy = static_cast<double>(point.y) - MeterCentre.y;
    const double d2 = dx * dx + dy * dy;
    // Only the ring up to 25 pixels inside the radius counts.
    if (d2 > r * r || d2 < (r - 25.0) * (r - 25.0)) return false;
    // Straight up becomes angle 0: for a point directly above the centre, atan2 gives -pi/2 and
    // adding pi/2 gives 0. The result is then brought into (-pi, pi].
    double a = std::atan2(dy, dx) + std::numbers::pi / 2.0;
    if (a > std::numbers::pi) a -= 2.0 * std::numbers::pi;
    double angle = m_pYAxis != nullptr ? m_pYAxis->MeterAngle : 270.0;
    // A sweep from a file outside (0, 360] acts as the default: 0 would divide by zero when drawn.
    if (!(angle > 0.0 && angle <= 360.0)) angle = 270.0;
    const double half = angle * 0.5 * std::numbers::pi / 180.0;
    // A sweep centred on straight up: 270 degrees allows up to 135 degrees to either side.
    return -half <= a && a <= half;
}

bool CTVRPlot::ExchangeSummary(CTVRPlot& other)
{
    // Only plots of the same channel, which must not be null, exchange summaries.
    if (&other == this || m_pChannel == nullptr || other.m_pChannel != m_pChannel) return false;
    SwapSummary(other);
    return true;
}

void CTVRPlot::SwapSummary(CTVRPlot& other)
{
    // The channel the summary was made for travels with it, so either side rebuilds what is not its own.
    std::swap(m_Summary, other.m_Summary);
    std::swap(m_pSummaryChannel, other.m_pSummaryChannel);
}

CTVRPlot::SummaryLending::SummaryLending(std::vector<CTVRPlot*> lenders)
{
    // A scope opened inside another stays inactive, and the outer one keeps the state.
    if (g_lending != nullptr) return;
    g_lending = new LendingState{std::move(lenders), {}};
    m_active = true;
}

CTVRPlot::SummaryLending::~SummaryLending()
{
    if (!m_active) return;
    // Every loan is swapped back before the state is freed, so each summary returns to its lender.
    for (auto& [borrower, lender] : g_lending->loans) borrower->SwapSummary(*lender);
    delete g_lending;
    g_lending = nullptr;
}

bool CTVRPlot::SummaryLending::Offers(const CTVRChannel* channel)
{
    if (g_lending == nullptr || channel == nullptr) return false;
    for (const CTVRPlot* lender : g_lending->lenders) {
        // A lender counts only if it shows this channel, holds a summary made for it and is not
        // yet lent.
        if (lender->m_pChannel != channel || lender->m_pSummaryChannel != channel) continue;
        const bool lent = std::any_of(g_lending->loans.begin(), g_lending->loans.end(),
                                      [lender](const auto& loan) { return loan.second == lender; });
        if (!lent) return true;
    }
    return false;
}

void CTVRPlot::BorrowSummary()
{
    // An earlier loan goes back first, so a plot holds at most one borrowed summary.
    ReturnSummary();
    if (g_lending == nullptr || m_pChannel == nullptr) return;
    for (CTVRPlot* lender : g_lending->lenders) {
        // The first lender of the same channel that is not yet lent.
        if (lender == this || lender->m_pChannel != m_pChannel) continue;
        const bool lent = std::any_of(g_lending->loans.begin(), g_lending->loans.end(),
                                      [lender](const auto& loan) { return loan.second == lender; });
        if (lent) continue;
        SwapSummary(*lender);
        g_lending->loans.emplace_back(this, lender);
        return;
    }
}

void CTVRPlot::GiveBackLoan()
{
    if (g_lending == nullptr) return;
    auto& loans = g_lending->loans;
    for (auto it = loans.begin(); it != loans.end(); ++it) {
        if (it->first != this) continue;
        // A second swap returns both summaries to their own plots.
        SwapSummary(*it->second);
        loans.erase(it);
        return;
    }
}

void CTVRPlot::ReturnSummary()
{
    if (g_lending == nullptr) return;
    GiveBackLoan();
    // A lender that goes away or takes another channel leaves its summary with its borrower and lends no
    // more.
    auto& loans = g_lending->loans;
    // Loans where this plot was the lender are dropped without a swap, so each borrower keeps what
    // it holds.
    loans.erase(
        std::remove_if(loans.begin(), loans.end(), [this](const auto& loan) { return loan.second == this; }),
        loans.end());
    auto& lenders = g_lending->lenders;
    // The plot is also removed from the lenders, so it is never offered again.
    lenders.erase(std::remove(lenders.begin(), lenders.end(), this), lenders.end());
}
