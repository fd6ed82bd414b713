#include "curvewnd/y_axis.h"

#include "curvewnd/readable_colour.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/axis_labels.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/plot.h"
#include "curvewnd/store_changed.h"
#include "curvewnd/transparent.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr std::int32_t kAutomatic = -1;
// Rows a turned end label keeps clear of an edge another pane's axis continues beyond.
constexpr std::int32_t kPaneEdgeClearance = 2;
// Columns the unit label keeps blank before its axis' outer edge, beyond which the next axis draws its
// line and ticks: more than a blank of the font, so the unit does not read on into them.
constexpr std::int32_t kUnitEdgeClearance = 3;
}  // namespace

CTVRYAxis::CTVRYAxis(CTVRCurveHost* owner) : m_pOwner(owner) { Reset(); }

CTVRYAxis::CTVRYAxis(CTVRCurveHost* owner, bool hidden) : m_pOwner(owner)
{
    Reset();
    Hidden = hidden ? 1 : 0;
}

CTVRYAxis::~CTVRYAxis() = default;

void CTVRYAxis::Reset()
{
    ResetZoomHistory();
    Type = kLinear;
    Unit.Empty();
    m_AxisRect = CTVRRect();
    m_ClipRect = CTVRRect();
    MinValue = 0.0;
    MaxValue = 10.0;
    m_MappedMax = 10.0;
    m_FirstTick = 0.0;
    TickWidth = 0.0;
    TickAuto = true;
    m_PixelsPerStep = 0;
    m_AxisWidth = 0;
    AxisAuto = 1;
    Color = m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindMeter ? 0 : kAutomatic;
    Hidden = 0;
    UnitType = 3;
    m_bRightSide = false;
    m_bInnermost = true;
    m_bPaneAbove = false;
    m_bPaneBelow = false;
    Reversed = false;
    ZeroCentered = false;
    MeterAngle = 270.0;
    Rotation = 0;
    m_ZoomSpan = 0.0;
    ComputeTicks();
}

void CTVRYAxis::CopyFrom(const CTVRYAxis& other)
{
    if (&other == this) return;
    m_pOwner = other.m_pOwner;
    Type = other.Type;
    Unit = other.Unit;
    m_AxisRect = other.m_AxisRect;
    m_ClipRect = other.m_ClipRect;
    MinValue = other.MinValue;
    MaxValue = other.MaxValue;
    m_MappedMax = other.m_MappedMax;
    m_FirstTick = other.m_FirstTick;
    TickWidth = other.TickWidth;
    TickAuto = other.TickAuto;
    m_PixelsPerStep = other.m_PixelsPerStep;
    m_AxisWidth = other.m_AxisWidth;
    AxisAuto = other.AxisAuto;
    Color = other.Color;
    Hidden = other.Hidden;
    UnitType = other.UnitType;
    m_bRightSide = other.m_bRightSide;
    m_bInnermost = other.m_bInnermost;
    m_bPaneAbove = other.m_bPaneAbove;
    m_bPaneBelow = other.m_bPaneBelow;
    Reversed = other.Reversed;
    ZeroCentered = other.ZeroCentered;
    MeterAngle = other.MeterAngle;
    Rotation = other.Rotation;
    CopyZoomStateFrom(other);
}

// ---------------------------------------------------------------------------------------------------
// mapping

std::int32_t CTVRYAxis::Height() const { return m_AxisRect.GetNormalized().Height() - 3; }

CTVRAxisScale CTVRYAxis::GetScale() const
{
    CTVRAxisScale s;
    s.minValue = MinValue;
    s.mappedMax = m_MappedMax;
    s.firstTick = m_FirstTick;
    s.tickWidth = TickWidth;
    s.pixelsPerStep = m_PixelsPerStep;
    s.pixelWidth = Height();
    return s;
}

CTVRYAxis::RowMap CTVRYAxis::GetRowMap(std::int32_t fine) const
{
    return RowMap{Reversed ? m_MappedMax : MinValue, GetScale().Scale() * fine, Reversed,
                  (std::int64_t{m_AxisRect.GetNormalized().bottom} - 2) * fine};
}

std::int32_t CTVRYAxis::RowMap::operator()(double v) const
{
    const double t = reversed ? (v - origin) * scale : (origin - v) * scale;
    const std::int64_t row = base + CTVRAxisScale::ClampRound(t);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(row, INT32_MIN, INT32_MAX));
}

std::int32_t CTVRYAxis::ValueToPixel(double v) const { return GetRowMap()(v); }

double CTVRYAxis::PixelToValue(std::int32_t row) const
{
    const double scale = GetScale().Scale();
    const double bottom = m_AxisRect.GetNormalized().bottom;
    if (Reversed) return (row - bottom + 2) / scale + m_MappedMax;
    return (bottom - row - 2) / scale + MinValue;
}

double CTVRYAxis::TransformValue(double x) const
{
    if (Type == kLogarithmic) return x <= 0.0 ? MinValue - 1000.0 : std::log10(x);
    if (Type == kDecibel) return x <= 0.0 ? MinValue - 1000.0 : 20.0 * std::log10(x);
    return x;
}

int CTVRYAxis::GetUnitExponent() const
{
    if (UnitType == 0) return 0;
    if (Type == kLogarithmic)
        return GetEngineeringExponent(std::pow(10.0, MinValue), std::pow(10.0, MaxValue));
    return GetEngineeringExponent(MinValue, MaxValue);
}

CTVRString CTVRYAxis::BuildLabelFromPlots() const
{
    CTVRString label;
    if (m_pOwner == nullptr) return label;
    bool ellipsis = false;
    for (std::int32_t p = 0; p < m_pOwner->View().GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = m_pOwner->View().GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            if (plot->GetYAxis() != this) continue;
            if (label.GetLength() < 20) {
                if (!label.IsEmpty()) label += ", ";
                label += plot->GetName();
            } else if (!ellipsis) {
                label += ", ...";
                ellipsis = true;
            }
        }
    }
    return label;
}

bool CTVRYAxis::PtInRect(const CTVRPoint& point) const { return m_AxisRect.PtInRect(point); }

void CTVRYAxis::Invalidate()
{
    if (m_pOwner == nullptr || !m_pOwner->HasWindow()) return;
    m_pOwner->InvalidateArea(m_AxisRect.left, m_AxisRect.top, m_AxisRect.right, m_AxisRect.bottom, false);
}

// ---------------------------------------------------------------------------------------------------
// setters

bool CTVRYAxis::SetRange(double min, double max, std::int32_t axisAuto)
{
    // NaN never equals itself: without this a NaN range from a file would be stored again and again.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min)) return false;
    if (min == max && axisAuto == 0) return false;
    if (min == MinValue && max == MaxValue && axisAuto == AxisAuto) return true;
    if (min == max) {
        min -= 5.0;
        max += 5.0;
    }
    AxisAuto = axisAuto;
    MinValue = min;
    MaxValue = max;
    ComputeTicks();
    Invalidate();
    return true;
}

void CTVRYAxis::SetRects(const CTVRRect& axisRect, const CTVRRect& clipRect)
{
    if (axisRect.IsEqualNormalized(m_AxisRect) && clipRect.IsEqualNormalized(m_ClipRect)) return;
    Invalidate();
    m_AxisRect = axisRect;
    m_ClipRect = clipRect;
    ComputeTicks();
    Invalidate();
}

void CTVRYAxis::SetTickWidth(double step, bool autoTicks)
{
    TickWidth = step;
    TickAuto = autoTicks;
    ComputeTicks();
    Invalidate();
}

void CTVRYAxis::SetTickCount(int n, bool autoTicks) { SetTickWidth((MaxValue - MinValue) / n, autoTicks); }

void CTVRYAxis::SetType(std::int32_t type)
{
    if (!StoreChanged(Type, type)) return;
    ComputeTicks();
    Invalidate();
}

void CTVRYAxis::SetUnit(const char* unit)
{
    if (StoreChanged(Unit, unit)) Invalidate();
}

void CTVRYAxis::SetUnitType(std::int32_t unitType)
{
    if (StoreChanged(UnitType, unitType)) Invalidate();
}

void CTVRYAxis::SetColor(std::int32_t color)
{
    if (StoreChanged(Color, color)) Invalidate();
}

void CTVRYAxis::SetReversed(bool reversed)
{
    if (StoreChanged(Reversed, reversed)) Invalidate();
}

void CTVRYAxis::SetZeroCentered(bool zeroCentered)
{
    if (StoreChanged(ZeroCentered, zeroCentered)) Invalidate();
}

void CTVRYAxis::SetRotation(std::int16_t rotation)
{
    if (StoreChanged(Rotation, rotation)) Invalidate();
}

// ---------------------------------------------------------------------------------------------------
// zoom history

void CTVRYAxis::SetRangeSnapshot(const CTVRYAxis& source)
{
    std::unique_ptr<CTVRYAxis> copy = source.MakeCopy();
    copy->m_pSnapshot.reset();
    m_pSnapshot = std::move(copy);
}

// ---------------------------------------------------------------------------------------------------
// ticks

void CTVRYAxis::ComputeTicks()
{
    const std::int32_t height = Height();
    const double range = MaxValue - MinValue;
    double steps = 1.0;
    if (!TickAuto) {
        steps = range / TickWidth;
        if (!(steps > 0.0)) steps = 1.0;
        m_FirstTick = MinValue;
        // A manual step from a file may be 0, negative or NaN: as unusable as too many steps.
        if (steps > kMaxManualSteps || !std::isfinite(TickWidth) || TickWidth <= 0.0 ||
            !std::isfinite(steps)) {
            SetTickWidth(TickWidth, true);
            return;
        }
    } else {
        if (height <= 0) return;
        CTVRDrawContext* dc = m_pOwner != nullptr ? m_pOwner->View().measure : nullptr;
        std::optional<CTVRFont> ownerless;
        const CTVRFont& font =
            m_pOwner != nullptr ? m_pOwner->Settings().AxesFontRecord : ownerless.emplace();
        StepSearch key;
        const StepSearch* kept = nullptr;
        if (dc != nullptr && dc->GetDC() != nullptr) {
            // Looked up before a key is made: a layout of thousands of panes moves every axis, and copying
            // the unit and the font for each would cost more than the search they find.
            const std::int16_t mainTick = MainTick();
            for (const StepSearch& s : m_StepSearches) {
                if (s.valid && s.height == height && s.min == MinValue && s.max == MaxValue &&
                    s.mappedMax == m_MappedMax && s.type == Type && s.mainTick == mainTick &&
                    s.innermost == m_bInnermost && s.rightSide == m_bRightSide &&
                    s.measure.Matches(*dc, Unit, UnitType, Rotation, font))
                    kept = &s;
            }
            if (kept == nullptr && key.measure.Take(*dc, Unit, UnitType, Rotation, font)) {
                key.valid = true;
                key.height = height;
                key.min = MinValue;
                key.max = MaxValue;
                key.mappedMax = m_MappedMax;
                key.type = Type;
                key.mainTick = mainTick;
                key.innermost = m_bInnermost;
                key.rightSide = m_bRightSide;
            }
        }
        // Unturned labels are all one row of the font high, so only their count decides a step. Writing and
        // measuring them is needed only for the width they leave behind, and that is read without being
        // measured again only where the band is too low to measure (Draw): a layout of thousands of panes
        // tried each pane's steps with its labels written, most of them up to the range of the last step.
        const bool countOnly = Rotation == 0 && m_AxisRect.GetNormalized().Height() >= 4;
        std::optional<int> row;
        double best = 0.0;
        if (kept != nullptr) {
            best = kept->step;
            m_AxisWidth = kept->axisWidth;
        } else {
            best = FindAutoTickStep(range, std::int64_t{height} + 1, false, [&](double step, std::int64_t d) {
                TickWidth = step;
                // A nice step below range / d makes more than d steps, and the rows between two labels are
                // those the range is cut into by the step itself: measured at height / d, labels would
                // stand on each other.
                const double steps = std::max(static_cast<double>(d), std::ceil(range / step));
                const auto pixelsPerStep = static_cast<std::int32_t>(height / steps);
                if (dc == nullptr) return false;
                // The labels are measured at this step, so the first tick must follow it.
                m_FirstTick = std::ceil(MinValue / TickWidth) * TickWidth;
                const int h = countOnly ? CountedLabelHeight(*dc, font, row) : DrawLabels(*dc, font, true);
                return pixelsPerStep > static_cast<std::int32_t>(h * 1.5);
            });
            if (key.valid) {
                key.step = best;
                key.axisWidth = m_AxisWidth;
                m_StepSearches[m_NextStepSearch] = std::move(key);
                m_NextStepSearch = (m_NextStepSearch + 1) % std::size(m_StepSearches);
            }
        }
        TickWidth = best != 0.0 ? best : GetNiceStep(range);
        if (TickWidth == 0.0 || !std::isfinite(TickWidth)) return;
        steps = std::ceil(range / TickWidth);
        m_FirstTick = std::ceil(MinValue / TickWidth) * TickWidth;
    }
    if ((MaxValue - m_FirstTick) / TickWidth < 1.0) {
        // One step over the whole range (a manual step larger than the range ends here too).
        m_FirstTick = MinValue;
        TickWidth = MaxValue - MinValue;
        steps = 1.0;
    }
    CTVRAxisScale scale = GetScale();
    scale.FitSteps(MinValue, MaxValue, steps);
    m_PixelsPerStep = scale.pixelsPerStep;
    m_MappedMax = scale.mappedMax;
}

int CTVRYAxis::CountedLabelHeight(CTVRDrawContext& dc, const CTVRFont& font, std::optional<int>& row) const
{
    // The early answers of DrawLabels.
    if (!(TickWidth > 0.0) || MinValue == MaxValue) return 1;
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return 1;
    if (CountTicks() == 0) return 0;
    if (!row) {
        const CTVRFont labelFont = RotatedLabelFont(font, Rotation);
        HFONT previous = device->SelectObject(labelFont.GetFont());
        row = device->GetTextExtent(std::string_view()).height();
        if (previous) device->SelectObject(previous);
    }
    return *row;
}

int CTVRYAxis::LabelCount() const
{
    // Without a step or a range there are no labels (and counting the steps would run to the limit).
    return TickWidth > 0.0 && MinValue != MaxValue ? CountTicks() : 0;
}

int CTVRYAxis::CountTicks() const
{
    const double last = m_MappedMax + 1e-6 * TickWidth;
    int count = 0;
    while (count < kMaxTicks && m_FirstTick + count * TickWidth <= last) ++count;
    return count;
}

double CTVRYAxis::LabelValue(int i) const
{
    const double v = m_FirstTick + i * TickWidth;
    return Type == kLogarithmic ? std::pow(10.0, v) : v;
}

std::int16_t CTVRYAxis::LabelExponent() const
{
    return Type == kLogarithmic ? GetEngineeringExponent(std::pow(10.0, MinValue), std::pow(10.0, MaxValue))
                                : GetEngineeringExponent(MinValue, MaxValue);
}

void CTVRYAxis::FormatTickLabels(bool measuring, std::vector<CTVRString>& labels, CTVRString& unitLabel) const
{
    const TickTexts& texts = GetTickTexts(measuring);
    labels = texts.labels;
    unitLabel = texts.unitLabel;
}

const CTVRYAxis::TickTexts& CTVRYAxis::GetTickTexts(bool measuring) const
{
    if (!measuring && m_TickTexts[0].valid && m_TickTexts[0].inputs.Matches(*this)) return m_TickTexts[0];
    if (measuring) {
        for (std::size_t k = 1; k < std::size(m_TickTexts); ++k)
            if (m_TickTexts[k].valid && m_TickTexts[k].inputs.Matches(*this)) return m_TickTexts[k];
    }
    std::size_t slot = 0;
    if (measuring) {
        slot = m_NextMeasuringTexts;
        m_NextMeasuringTexts = slot + 1 < std::size(m_TickTexts) ? slot + 1 : 1;
    }
    TickTexts& t = m_TickTexts[slot];
    t.valid = true;
    t.inputs.Take(*this);
    t.unitLabel.Empty();
    if (!(TickWidth > 0.0) || MinValue == MaxValue) {
        t.labels.clear();
        return t;
    }
    const int count = CountTicks();
    const std::int16_t exponent = LabelExponent();
    std::int32_t unitType = UnitType;
    int unitMode = CTVRTools::GetValueUnitMode(Unit, unitType);
    // Six decimals in the unit shown, or as many as tell one tick from the next: ticks 100 apart on a
    // counter near 4.29e9 read alike in six decimals of giga. Never more than the 15 a double holds
    // beside three whole digits.
    const auto fineFor = [&](std::int32_t type) {
        if (Type == kLogarithmic) return 6;
        const bool scaled = exponent != 0 && CTVRTools::GetValueUnitMode(Unit, type) != 0;
        const double step = scaled ? TickWidth * std::pow(10.0, -exponent) : TickWidth;
        if (!(step > 0.0) || !std::isfinite(step)) return 6;
        return std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 6, 15);
    };
    int fine = fineFor(unitType);
    int p = 0;
    // Each label is written once, at the finest decimals, and then cut to the decimals the labels need: the
    // zeros cut are exactly what writing it again with fewer would leave out (thousands of axes are labelled
    // at every open, and writing each number twice was most of their layout).
    t.labels.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        CTVRString& text = t.labels[static_cast<std::size_t>(i)];
        CTVRTools::FormatNumber(LabelValue(i), fine, measuring, exponent, unitMode, text);
        p = std::max(p, CTVRTools::CountDecimals(text, false));
        if (unitType != kPowerOfTenUnitType && IsOverlongLabel(text)) {
            // Numbers too long for any axis: every label is written scaled, the unit carrying the power.
            unitType = kPowerOfTenUnitType;
            unitMode = CTVRTools::GetValueUnitMode(Unit, unitType);
            fine = fineFor(unitType);
            p = 0;
            i = -1;
        }
    }
    if (count > 0) CTVRTools::FormatUnit(Unit, exponent, static_cast<unsigned>(unitMode), t.unitLabel);
    // Unscaled numbers below 1 get the decimals of their exponent on top when measured.
    const int extra = exponent != 0 && unitMode != 0 ? 0 : (exponent < 0 && measuring ? -exponent : 0);
    for (int i = 0; i < count; ++i) {
        CTVRString& text = t.labels[static_cast<std::size_t>(i)];
        if (!CTVRTools::CutDecimals(text, p + extra))
            CTVRTools::FormatNumber(LabelValue(i), p, measuring, exponent, unitMode, text);
    }
    if (Type == kDecibel) t.unitLabel = "dB";
    return t;
}

bool CTVRYAxis::TickTextInputs::Matches(const CTVRYAxis& a) const
{
    return tickWidth == a.TickWidth && firstTick == a.m_FirstTick && count == a.LabelCount() &&
           min == a.MinValue && max == a.MaxValue && type == a.Type && unitType == a.UnitType &&
           unit == a.Unit;
}

void CTVRYAxis::TickTextInputs::Take(const CTVRYAxis& a)
{
    tickWidth = a.TickWidth;
    firstTick = a.m_FirstTick;
    count = a.LabelCount();
    min = a.MinValue;
    max = a.MaxValue;
    type = a.Type;
    unit = a.Unit;
    unitType = a.UnitType;
}

int CTVRYAxis::DrawLabels(CTVRDrawContext& dc, const CTVRFont& font, bool measureOnly)
{
    if (!(TickWidth > 0.0) || MinValue == MaxValue) return 1;
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return 1;
    const CTVRRect axis = m_AxisRect.GetNormalized();
    const CTVRRect clip = m_ClipRect.GetNormalized();
    const std::int32_t o = m_bInnermost ? 0 : 1;
    const std::int16_t mainTick = MainTick();
    const CTVRFont labelFont = RotatedLabelFont(font, Rotation);
    HFONT previous = device->SelectObject(labelFont.GetFont());
    const TickTexts& texts = GetTickTexts(measureOnly);
    const std::vector<CTVRString>& labels = texts.labels;
    const CTVRString& unitText = texts.unitLabel;
    const int count = static_cast<int>(labels.size());

    std::int32_t widest = 0;
    if (m_bRightSide) {
        for (const CTVRString& text : labels) {
            const QSize e = device->GetTextExtent(text.View());
            int cx = e.width();
            int cy = e.height();
            int ox = 0;
            int oy = 0;
            if (Rotation != 0) CTVRTools::GetRotatedTextBox(cx, cy, ox, oy, Rotation);
            widest = std::max(widest, cx);
        }
    }

    int tallest = 0;
    if (measureOnly) m_AxisWidth = 0;
    // Turned labels read along the columns: an end label flush with the edge that another pane's axis
    // continues beyond would run into that pane's end label ("0" over "50" reads "500"). Each side keeps
    // kPaneEdgeClearance rows clear, so two such labels stand more than a blank of the font apart.
    const bool turned = Rotation != 0;
    const std::int32_t top = axis.top + (turned && m_bPaneAbove ? kPaneEdgeClearance : 0);
    const std::int32_t bottom = axis.bottom - (turned && m_bPaneBelow ? kPaneEdgeClearance : 0);
    const auto shiftInside = [&](std::int32_t k, int cy) {
        if (k - cy / 2 < top) return k - cy / 2 - top;
        if (k + cy / 2 > bottom) return k + cy / 2 - bottom;
        return 0;
    };
    std::int32_t drawnTop = 0;  // the rows of the label written last
    std::int32_t drawnBottom = 0;
    for (int i = 0; i < count; ++i) {
        const CTVRString& text = labels[i];
        const QSize e = device->GetTextExtent(text.View());
        int cx = e.width();
        int cy = e.height();
        int ox = -cx / 2;
        int oy = cy / 2;
        if (Rotation != 0) CTVRTools::GetRotatedTextBox(cx, cy, ox, oy, Rotation);
        const std::int32_t k = ValueToPixel(m_FirstTick + i * TickWidth);
        tallest = std::max(tallest, cy);
        if (measureOnly) {
            m_AxisWidth = std::max(m_AxisWidth, mainTick + cx + 2);
        } else if (k >= clip.top && k < clip.bottom && axis.Height() >= static_cast<int>(cy * 1.5)) {
            // Only a row inside the clip is shifted: a tick far off the axis maps to the ends of the rows.
            const int s = shiftInside(k, cy);
            // In a pane too low for even one whole step the steps stand closer than the labels are high
            // (and labels pushed inside the axis can meet): a label that would cover the one written
            // before is left out.
            const std::int32_t rowTop = k - s - cy / 2;
            if (drawnBottom > drawnTop && rowTop < drawnBottom && rowTop + cy > drawnTop) continue;
            drawnTop = rowTop;
            drawnBottom = rowTop + cy;
            const std::int32_t x0 =
                m_bRightSide ? axis.left + mainTick + o + 2 + widest : axis.right - mainTick - o - 1;
            device->TextOut(x0 + ox - cx / 2, LabelOrigin(rowTop, cy, -oy), text.View());
        }
    }

    if (!unitText.IsEmpty()) {
        const QSize e = device->GetTextExtent(unitText.View());
        int cx = e.width();
        int cy = e.height();
        int ox = -cx / 2;
        int oy = cy / 2;
        if (Rotation != 0) CTVRTools::GetRotatedTextBox(cx, cy, ox, oy, Rotation);
        if (measureOnly) {
            // On the right the unit stands three columns after the labels (two on the left); the columns
            // kept blank before the outer edge, where the next axis' line and ticks start, come on top.
            m_AxisWidth += cx + 4 + o + (m_bRightSide ? kUnitEdgeClearance - 1 : 0);
        } else if (count > 0) {
            const std::int32_t r = ValueToPixel(m_FirstTick + (Reversed ? 0 : count - 1) * TickWidth);
            if (r >= clip.top && r < clip.bottom && axis.Height() >= cy) {
                const int s = shiftInside(r, cy);
                const std::int32_t boxLeft =
                    m_bRightSide ? axis.right - kUnitEdgeClearance - cx : axis.left + kUnitEdgeClearance;
                const std::int32_t x = boxLeft + cx / 2 + ox;
                device->TextOut(x, LabelOrigin(r - s - cy / 2, cy, -oy), unitText.View());
            }
        }
    }
    if (previous) device->SelectObject(previous);
    return tallest;
}

void CTVRYAxis::DrawTicks(CTVRDrawContext& dc, bool measureOnly)
{
    if (measureOnly || !(TickWidth > 0.0) || MinValue == MaxValue || dc.GetDC() == nullptr) return;
    const CTVRRect axis = m_AxisRect.GetNormalized();
    const CTVRRect clip = m_ClipRect.GetNormalized();
    const std::int32_t o = m_bInnermost ? 0 : 1;
    const std::int16_t mainTick = MainTick();
    const int count = CountTicks();
    for (int i = 0; i < count; ++i) {
        const std::int32_t k = ValueToPixel(m_FirstTick + i * TickWidth);
        if (k < clip.top || k >= clip.bottom) continue;
        if (m_bRightSide)
            dc.DrawLine(axis.left + o, k, axis.left + mainTick + o, k);
        else
            dc.DrawLine(axis.right - mainTick - o, k, axis.right - o, k);
    }
    if (!m_bInnermost) {
        const std::int32_t x = m_bRightSide ? clip.left : clip.right - 1;
        dc.DrawLine(x, clip.top, x, clip.bottom);
    }
}

COLORREF CTVRYAxis::GetDrawColor() const
{
    std::int32_t colour = Color;
    if (colour == kAutomatic && m_pOwner != nullptr) colour = m_pOwner->GetYAxisColorFromPlot(this);
    if (colour == kAutomatic) colour = m_pOwner != nullptr ? m_pOwner->Settings().YTextColor : 0xC00000;
    return static_cast<COLORREF>(colour);
}

std::int16_t CTVRYAxis::MainTick() const
{
    return m_pOwner != nullptr ? m_pOwner->Settings().MainTickLength : 4;
}

bool CTVRYAxis::MeasuresLabels() const { return TickWidth > 0.0 && MinValue != MaxValue; }

const CTVRYAxis::MeasuredWidth* CTVRYAxis::FindMeasuredWidth(CTVRDrawContext& dc, const CTVRFont& font) const
{
    if (!MeasuresLabels()) return nullptr;
    const std::int16_t mainTick = MainTick();
    for (const MeasuredWidth& m : m_MeasuredWidths) {
        if (m.valid && m.mainTick == mainTick && m.innermost == m_bInnermost && m.rightSide == m_bRightSide &&
            m.texts.Matches(*this) && m.measure.Matches(dc, Unit, UnitType, Rotation, font))
            return &m;
    }
    return nullptr;
}

void CTVRYAxis::KeepMeasuredWidth(CTVRDrawContext& dc, const CTVRFont& font)
{
    // Without a realised font the labels were measured in whatever font the device had.
    if (!MeasuresLabels() || !font.GetFont()) return;
    MeasuredWidth kept;
    if (!kept.measure.Take(dc, Unit, UnitType, Rotation, font)) return;
    kept.valid = true;
    kept.texts.Take(*this);
    kept.mainTick = MainTick();
    kept.innermost = m_bInnermost;
    kept.rightSide = m_bRightSide;
    kept.axisWidth = m_AxisWidth;
    m_MeasuredWidths[m_NextMeasuredWidth] = std::move(kept);
    m_NextMeasuredWidth = (m_NextMeasuredWidth + 1) % std::size(m_MeasuredWidths);
}

void CTVRYAxis::Draw(CTVRDrawContext& dc, bool measureOnly)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    const COLORREF background = m_pOwner != nullptr ? m_pOwner->Settings().BackgroundColor : 0xF0F0F0;
    // The axis, its ticks and labels in its colour, or in a deeper shade of it where that barely stands
    // out from the band it is drawn on (without a band: on white paper).
    const COLORREF colour = tvr::curvewnd::WithContrast(
        GetDrawColor(),
        background == kTransparent || background == static_cast<COLORREF>(-1) ? 0xFFFFFF : background);
    std::optional<CTVRFont> ownerless;
    const CTVRFont& font = m_pOwner != nullptr ? m_pOwner->Settings().AxesFontRecord : ownerless.emplace();
    // A band too low to hold a label is drawn rather than measured.
    const bool measure = measureOnly && m_AxisRect.GetNormalized().Height() >= 4;
    if (measure) {
        if (const MeasuredWidth* kept = FindMeasuredWidth(dc, font)) {
            m_AxisWidth = kept->axisWidth;
            // The device as a measuring pass leaves it; pen, brush and font it puts back.
            device->SetTextColor(colour);
            device->SetBkMode(OPAQUE);
            return;
        }
    }
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = background == kTransparent ? CreateNullBrush() : CreateSolidBrush(background);
    HPEN oldPen = device->SelectObject(pen);
    HBRUSH oldBrush = device->SelectObject(brush);
    HFONT oldFont = device->SelectObject(font.GetFont());
    if (!measure) dc.PatBltRect(m_ClipRect, PATCOPY);
    device->SetTextColor(colour);
    device->SetBkMode(TRANSPARENT);
    DrawTicks(dc, measure);
    DrawLabels(dc, font, measure);
    device->SetBkMode(OPAQUE);
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
    if (oldFont) device->SelectObject(oldFont);
    if (measure) KeepMeasuredWidth(dc, font);
}
