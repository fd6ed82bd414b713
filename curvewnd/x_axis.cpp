#include "curvewnd/x_axis.h"

#include "controls/draw_context.h"
#include "curvewnd/axis_labels.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/store_changed.h"
#include "curvewnd/transparent.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Unlimited length of a time text in the decimals pass.
constexpr int kUnlimited = 1000;

int ClampDecimals(int decimals) { return std::clamp(decimals, 0, 15); }

}  // namespace

CTVRXAxis::CTVRXAxis(CTVRCurveHost* owner) : m_pOwner(owner) { Reset(); }

CTVRXAxis::~CTVRXAxis() { DestroyReadouts(); }

void CTVRXAxis::DestroyReadouts()
{
    for (CTVRFlyingWnd*& readout : m_pReadouts) {
        if (readout == nullptr) continue;
        readout->Destroy();
        delete readout;
        readout = nullptr;
    }
}

void CTVRXAxis::Reset()
{
    ResetZoomHistory();
    Type = kTypeStandard;
    Unit.Empty();
    m_Rect = CTVRRect();
    m_StartTime = CTVRTime::Now();
    m_StartTime.frac = 0.0;
    MinValue = 0.0;
    MaxValue = 10.0;
    m_MappedMax = 10.0;
    RangeValue = 10.0;
    m_FirstTick = 0.0;
    TickWidth = 0.0;
    TickAuto = true;
    m_PixelsPerStep = 0;
    TicksAtPoints = false;
    AxisAuto = 0;
    UnitType = 2;
    Rotation = 0;
    m_VisibleSpan = 0.0;
    m_XYValueSpan = 0.0;
    m_Layout = LaidOutLabels{};
    AutoTicks();
}

void CTVRXAxis::CopyFrom(const CTVRXAxis& other)
{
    if (&other == this) return;
    m_pOwner = other.m_pOwner;
    Type = other.Type;
    Unit = other.Unit;
    m_Rect = other.m_Rect;
    m_StartTime = other.m_StartTime;
    MinValue = other.MinValue;
    MaxValue = other.MaxValue;
    m_MappedMax = other.m_MappedMax;
    RangeValue = other.RangeValue;
    m_FirstTick = other.m_FirstTick;
    TickWidth = other.TickWidth;
    TickAuto = other.TickAuto;
    m_PixelsPerStep = other.m_PixelsPerStep;
    TicksAtPoints = other.TicksAtPoints;
    m_Layout.axisHeight = other.m_Layout.axisHeight;
    AxisAuto = other.AxisAuto;
    UnitType = other.UnitType;
    m_XYValueSpan = other.m_XYValueSpan;
    CopyZoomStateFrom(other);
    DestroyReadouts();
}

// ---------------------------------------------------------------------------------------------------
// mapping

CTVRXAxis::Bounds CTVRXAxis::GetBounds() const
{
    const CTVRRect r = m_Rect.GetNormalized();
    return Bounds{r.left, r.top, r.right, r.bottom};
}

std::int32_t CTVRXAxis::GetPixelWidth() const
{
    const std::int32_t width = m_Rect.GetNormalized().Width();
    return Type == kTypeMeter ? width : width - 3;
}

CTVRAxisScale CTVRXAxis::GetScale() const
{
    CTVRAxisScale s;
    s.minValue = MinValue;
    s.mappedMax = m_MappedMax;
    s.firstTick = m_FirstTick;
    s.tickWidth = TickWidth;
    s.pixelsPerStep = m_PixelsPerStep;
    s.pixelWidth = GetPixelWidth();
    return s;
}

std::int32_t CTVRXAxis::ValueToPixel(double x) const
{
    const std::int64_t px = std::int64_t{GetBounds().left} + 1 + GetScale().ValueToOffset(x);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(px, INT32_MIN, INT32_MAX));
}

double CTVRXAxis::PixelToValue(std::int32_t px) const
{
    return GetScale().OffsetToValue(std::int64_t{px} - GetBounds().left - 1);
}

std::int32_t CTVRXAxis::ClampToRange(std::int32_t px) const
{
    const std::int32_t first = GetBounds().left + 1;
    const std::int32_t last = first + std::max(0, GetPixelWidth());
    // Unzoomed, the columns mapped past the maximum (up to the mapped maximum) show no sample; zoomed in,
    // the curves go on there.
    if (GetOlderState() != nullptr) return std::clamp(px, first, last);
    const std::int32_t atMin = std::clamp(ValueToPixel(MinValue), first, last);
    const std::int32_t atMax = std::clamp(ValueToPixel(MaxValue), first, last);
    return std::clamp(px, std::min(atMin, atMax), std::max(atMin, atMax));
}

double CTVRXAxis::ValueMagnitude(double x) const
{
    // A column's value is reckoned from the axis minimum and its span (and, by time, from the time of
    // day): their rounding is in it as much as its own.
    const double day = Type == kTypeAbsoluteTime ? m_StartTime.GetSecondsOfDay() : 0.0;
    double magnitude = std::fabs(x) + (std::isfinite(day) ? std::fabs(day) : 0.0);
    for (const double part : {MinValue, m_MappedMax - MinValue})
        if (std::isfinite(part)) magnitude += std::fabs(part);
    return magnitude;
}

double CTVRXAxis::SampleMagnitude(double x, const CTVRChannel& channel) const
{
    const double start = channel.GetCount() > 0 ? channel.GetXStart() : 0.0;
    return ValueMagnitude(x) + (std::isfinite(start) ? std::fabs(start) : 0.0);
}

const CTVRChannel* CTVRXAxis::GetXChannel() const
{
    if (m_pOwner == nullptr) return nullptr;
    const CTVRChannel* channel = m_pOwner->View().xChannel;
    return channel != nullptr && channel->GetCount() > 0 ? channel : nullptr;
}

bool CTVRXAxis::IsXYDisplay() const
{
    return m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindXYChannel &&
           Type == kTypeStandard && GetXChannel() != nullptr;
}

bool CTVRXAxis::IsChannelAxis() const { return Type == kTypeChannel && GetXChannel() != nullptr; }

void CTVRXAxis::FormatValue(double x, CTVRString& text, CTVRString& unitText, int decimals) const
{
    const std::int32_t pixelWidth = GetPixelWidth();
    const double d = (m_MappedMax - MinValue) / pixelWidth;
    const bool automatic = decimals < 0;
    const int language = m_pOwner != nullptr ? m_pOwner->View().language : 0;
    unitText.Empty();
    // A constant axis makes one pixel worth 0 or infinity; the decimals stay within what a double holds.
    if (Type == kTypeAbsoluteTime) {
        if (automatic) decimals = ClampDecimals(1 - GetDecimalExponent(d));
        CTVRTools::FormatTimeLabel(m_StartTime + x, decimals, 100, MaxValue - MinValue, language == 1, text);
        return;
    }
    if (Type == kTypeRelativeTime) {
        if (automatic) decimals = ClampDecimals(1 - GetDecimalExponent(d));
        CTVRTools::FormatDurationLabel(x, decimals, 100, MinValue, MaxValue, language != 0, text);
        return;
    }
    if (IsXYDisplay()) {
        const CTVRChannel* channel = GetXChannel();
        if (automatic) decimals = ClampDecimals(1 - GetDecimalExponent(m_XYValueSpan / pixelWidth));
        CTVRString unused;
        CTVRTools::FormatValue(channel->GetValueAtX(x), decimals, false, channel->GetUnit(), 0, 0, text,
                               unused);
        unitText = channel->GetUnit();
        return;
    }
    if (IsChannelAxis()) x = GetXChannel()->GetValueAtX(x);
    const DurationUnit duration = GetDurationUnit();
    if (duration.seconds > 1.0) {
        if (automatic) decimals = ClampDecimals(1 - GetDecimalExponent(d / duration.seconds));
        CTVRTools::FormatValue(x / duration.seconds, decimals, false, duration.text, 0, 0, text, unitText);
        return;
    }
    const std::int16_t exponent = LabelExponent();
    if (automatic) decimals = ClampDecimals(exponent - GetDecimalExponent(d) + 1);
    CTVRTools::FormatValue(x, decimals, false, Unit, exponent, UnitType, text, unitText);
}

bool CTVRXAxis::IsSecondsAxis() const
{
    return Type == kTypeStandard && Unit == "s" && !IsXYDisplay() && !IsChannelAxis();
}

CTVRXAxis::DurationUnit CTVRXAxis::GetDurationUnit() const
{
    if (!IsSecondsAxis()) return {};
    const double step = std::fabs(TickWidth);
    if (step >= 3600.0) return {3600.0, "h"};
    if (step >= 60.0) return {60.0, "min"};
    return {1.0, "s"};
}

std::int16_t CTVRXAxis::LabelExponent() const
{
    const std::int16_t exponent = GetEngineeringExponent(std::max(std::fabs(MinValue), std::fabs(MaxValue)));
    // Seconds never become kiloseconds: a long recording counts in minutes and hours instead.
    return IsSecondsAxis() ? std::min<std::int16_t>(exponent, 0) : exponent;
}

void CTVRXAxis::FormatValueAtPixel(std::int32_t px, CTVRString& text, CTVRString& unitText) const
{
    const Bounds b = GetBounds();
    px = std::min(std::max(px, b.left + 1), b.right);
    FormatValue(PixelToValue(px), text, unitText, -1);
}

// ---------------------------------------------------------------------------------------------------
// setters

bool CTVRXAxis::SetRange(double min, double max, std::int32_t axisAuto, bool update)
{
    // A range from a file may be infinite or NaN: the tick search would never end on it.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(max - min)) return false;
    if (min == max && axisAuto == 1) return false;
    if (min == MinValue && max == MaxValue && axisAuto == AxisAuto) return true;
    AxisAuto = axisAuto;
    if (min == max) {
        min = 0.0;
        max = 10.0;
    }
    MinValue = min;
    MaxValue = max;
    if (update) {
        AutoTicks();
        Invalidate();
    }
    if (m_pOwner != nullptr) m_pOwner->OnXRangeChanged(*this);
    return true;
}

bool CTVRXAxis::SetRangeValue(double value, std::int32_t axisAuto, bool update)
{
    if (value == 0.0) return false;
    if (value == RangeValue && axisAuto == AxisAuto) return true;
    RangeValue = value;
    AxisAuto = axisAuto;
    if (update) {
        AutoTicks();
        Invalidate();
    }
    if (m_pOwner != nullptr) m_pOwner->OnXRangeChanged(*this);
    return true;
}

void CTVRXAxis::SetRect(const CTVRRect& rect)
{
    if (rect.IsEqualNormalized(m_Rect)) return;
    Invalidate();
    m_Rect = rect;
    AutoTicks();
    Invalidate();
}

void CTVRXAxis::SetStartTime(const CTVRTime& time)
{
    if (time == m_StartTime && time.frac == m_StartTime.frac) return;
    m_StartTime = time;
    AutoTicks();
    Invalidate();
}

void CTVRXAxis::SetTicks(double width, bool atPoints, bool autoTicks)
{
    if (width == TickWidth && atPoints == TicksAtPoints && autoTicks == TickAuto) return;
    TickWidth = width;
    TicksAtPoints = atPoints;
    TickAuto = autoTicks;
    AutoTicks();
    Invalidate();
}

void CTVRXAxis::SetType(std::int32_t type)
{
    if (!StoreChanged(Type, type)) return;
    AutoTicks();
    Invalidate();
}

void CTVRXAxis::SetUnit(const char* unit)
{
    if (StoreChanged(Unit, unit)) Invalidate();
}

void CTVRXAxis::SetUnitType(std::int32_t unitType)
{
    if (StoreChanged(UnitType, unitType)) Invalidate();
}

void CTVRXAxis::SetRotation(std::int16_t rotation)
{
    if (StoreChanged(Rotation, rotation)) Invalidate();
}

void CTVRXAxis::Invalidate()
{
    if (m_pOwner == nullptr || !m_pOwner->HasWindow()) return;
    const Bounds b = GetBounds();
    m_pOwner->InvalidateArea(m_pOwner->Settings().BorderWidth, b.top, b.right, b.bottom, false);
}

CTVRFlyingWnd* CTVRXAxis::GetCursorReadout(int index) const
{
    return index == 1 || index == 2 ? m_pReadouts[index - 1] : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// zoom history

std::int32_t CTVRXAxis::GetBaseAxisAuto() const { return GetBaseState().AxisAuto; }

void CTVRXAxis::SetRangeSnapshot(const CTVRXAxis& source, std::int32_t axisAuto)
{
    // Copied before the chain changes: the source may be one of its states.
    std::unique_ptr<CTVRXAxis> pattern = source.MakeCopy();
    pattern->m_pSnapshot.reset();
    pattern->AxisAuto = axisAuto;
    for (CTVRXAxis* s = this; s != nullptr; s = s->m_pOlder.get()) s->m_pSnapshot = pattern->MakeCopy();
}

bool CTVRXAxis::IsLiveRangeMode() const
{
    const std::int32_t baseAuto = GetBaseAxisAuto();
    return m_ZoomLevel == 1 && (baseAuto == 2 || baseAuto == 3);
}

bool CTVRXAxis::IsAtLiveEnd() const
{
    if (!IsLiveRangeMode() || m_pOwner == nullptr) return false;
    return m_pOwner->View().dataMax <= m_MappedMax + 1e-6 * std::fabs(m_MappedMax);
}

// ---------------------------------------------------------------------------------------------------
// ticks

void CTVRXAxis::ComputeTicks(bool spanToo)
{
    double steps = (MaxValue - MinValue) / TickWidth;
    if (!(steps > 0.0)) steps = 1.0;
    // A manual step from a file may be 0, negative or NaN: such a step is as unusable as too many.
    const bool unusable = !std::isfinite(TickWidth) || TickWidth <= 0.0 || !std::isfinite(steps);
    if (!TickAuto && (steps > kMaxManualSteps || unusable)) {
        SetTicks(TickWidth, TicksAtPoints, true);
        return;
    }
    if (unusable) return;
    if (IsXYDisplay()) {
        if (spanToo) {
            const CTVRChannel* channel = GetXChannel();
            std::uint32_t a = channel->FindNearestIndex(MinValue);
            std::uint32_t b = channel->FindNearestIndex(MaxValue);
            if (a > b) std::swap(a, b);
            double lo = 0.0;
            double hi = 0.0;
            channel->GetValueRange(lo, hi, false, a, b + 1);
            m_XYValueSpan = std::fabs(hi - lo);
        }
        m_FirstTick = std::ceil(MinValue / TickWidth) * TickWidth;
    } else if (Type == kTypeAbsoluteTime) {
        const double s = m_StartTime.GetSecondsOfDay();
        m_FirstTick = std::ceil((MinValue + s) / TickWidth) * TickWidth - s;
    } else {
        m_FirstTick = std::ceil(MinValue / TickWidth) * TickWidth;
    }
    CTVRAxisScale scale = GetScale();
    scale.FitSteps(MinValue, MaxValue, steps);
    m_PixelsPerStep = scale.pixelsPerStep;
    m_MappedMax = scale.mappedMax;
}

void CTVRXAxis::AutoTicks()
{
    const std::int32_t pixelWidth = GetPixelWidth();
    if (Type == kTypeNone || pixelWidth <= 2) return;
    CTVRDrawContext* dc = m_pOwner != nullptr ? m_pOwner->View().measure : nullptr;
    const CTVRFont font = m_pOwner != nullptr ? m_pOwner->Settings().AxesFontRecord : CTVRFont();
    m_Scanner.Reset();
    m_InAutoTicks = true;
    struct Done {
        CTVRXAxis& axis;
        ~Done()
        {
            axis.m_InAutoTicks = false;
            axis.m_Scanner.Reset();
        }
    } done{*this};
    if (!TickAuto) {
        ComputeTicks(true);
        if (TickAuto) return;  // too many manual steps: SetTicks switched over and recomputed
        if (dc != nullptr) LayoutLabels(*dc, font, true);
        return;
    }
    const double span = MaxValue - MinValue;
    const bool timeSteps = Type == kTypeAbsoluteTime || Type == kTypeRelativeTime || IsSecondsAxis();
    // Plain value labels depend only on what the key holds; time labels follow the locale and channel
    // labels the samples, so those axes search every time.
    StepSearch key;
    if (dc != nullptr && Type == kTypeStandard && !IsXYDisplay() && !IsChannelAxis() &&
        key.measure.Take(*dc, Unit, UnitType, Rotation, font)) {
        key.valid = true;
        key.rect = m_Rect.GetNormalized();
        key.min = MinValue;
        key.max = MaxValue;
        for (const StepSearch& s : m_StepSearches) {
            if (s.valid && s.rect == key.rect && s.min == key.min && s.max == key.max &&
                s.measure == key.measure) {
                TickWidth = s.step;
                ComputeTicks(true);
                LayoutLabels(*dc, font, true);
                return;
            }
        }
    }
    // A candidate is too fine as soon as one label is too wide for it, and the layout of the last one that
    // fitted is the final one: only XY labels are laid out otherwise in the final pass. A reversed range
    // may end without a final layout, which then leaves the last candidate's; it searches the long way.
    const bool shortcuts = MaxValue > MinValue && !IsXYDisplay();
    FittedLayout fitted;
    const double best =
        FindAutoTickStep(span, std::int64_t{pixelWidth} + 1, timeSteps, [&](double step, std::int64_t) {
            TickWidth = step;
            ComputeTicks(false);
            if (dc == nullptr) return false;
            // Ticks stand whole pixels apart, so the pixels a whole number of steps leaves over lengthen
            // the axis past the data's end: by up to a pixel a step, a step or more as soon as the steps
            // outnumber the pixels of one. Such a step shows a tick, and a label, where there are no data.
            if (m_MappedMax - MaxValue >= TickWidth) return false;
            const std::int32_t w = LayoutLabels(*dc, font, false, shortcuts, nullptr);
            if (!StepFitsLabels(m_PixelsPerStep, w)) return false;
            if (shortcuts) {
                fitted.valid = true;
                fitted.tickWidth = TickWidth;
                fitted.firstTick = m_FirstTick;
                fitted.mappedMax = m_MappedMax;
                fitted.pixelsPerStep = m_PixelsPerStep;
                fitted.widest = w;
                // The next candidate lays its labels out anew over whatever it finds; only the place of the
                // unit label stays where none is written, and goes on as it would have.
                std::swap(fitted.labels, m_Layout);
                m_Layout.unitLabelPosition = fitted.labels.unitLabelPosition;
            }
            return true;
        });
    if (key.valid) {
        key.step = best != 0.0 ? best : span;
        m_StepSearches[m_NextStepSearch] = std::move(key);
        m_NextStepSearch = (m_NextStepSearch + 1) % std::size(m_StepSearches);
    }
    TickWidth = best != 0.0 ? best : span;
    ComputeTicks(true);
    if (dc != nullptr) LayoutLabels(*dc, font, true, false, &fitted);
}

bool CTVRXAxis::StepFitsLabels(std::int32_t pixelsPerStep, std::int32_t widest)
{
    return pixelsPerStep > static_cast<std::int32_t>(widest * 1.5);
}

void CTVRXAxis::NumberTexts::Prepare(std::int16_t exponentValue, int unitModeValue, int fineValue,
                                     double divisorValue)
{
    if (exponentValue != exponent || unitModeValue != unitMode || fineValue != fine ||
        divisorValue != divisor || texts.size() >= 4096) {
        texts.clear();
        exponent = exponentValue;
        unitMode = unitModeValue;
        fine = fineValue;
        divisor = divisorValue;
    }
}

const CTVRXAxis::NumberTexts::Text& CTVRXAxis::NumberTexts::Get(double value)
{
    // By the bits: 0 and -0 are written differently.
    const auto [at, added] = texts.try_emplace(std::bit_cast<std::uint64_t>(value));
    if (added) {
        CTVRTools::FormatNumber(value / divisor, fine, false, exponent, unitMode, at->second.text);
        at->second.decimals = CTVRTools::CountDecimals(at->second.text, false);
    }
    return at->second;
}

bool CTVRXAxis::FittedLayout::IsFor(const CTVRXAxis& axis) const
{
    return valid && tickWidth == axis.TickWidth && firstTick == axis.m_FirstTick &&
           mappedMax == axis.m_MappedMax && pixelsPerStep == axis.m_PixelsPerStep;
}

std::uint32_t CTVRXAxis::FindChannelTick(const CTVRChannel& channel, double x, bool later, double step) const
{
    const std::uint32_t count = channel.GetCount();
    std::uint32_t k = channel.FindNearestIndex(x);
    if (later) ++k;
    // A NaN step reads as 1 (every integer is a multiple of it).
    const double m = std::trunc(std::max(1.0, step));
    const std::uint32_t found = m_Scanner.FindFrom(channel, k, m);
    if (found >= count) return channel.FindNearestIndex(x);
    return found;
}

bool CTVRXAxis::FindXYLabelPoint(const CTVRChannel& channel, double x, double& value,
                                 std::int32_t& column) const
{
    const std::int32_t w = m_PixelsPerStep / 10;
    const std::int32_t u = ValueToPixel(x);
    const double a = PixelToValue(u + 1 - w);
    const double b = PixelToValue(u + 1 + w);
    const double va = channel.GetValueAtX(a);
    const double vb = channel.GetValueAtX(b);
    const std::uint32_t ia = channel.FindIndexAtOrBefore(a);
    const std::uint32_t ib = channel.FindIndexAtOrBefore(b);
    value = va;
    column = ValueToPixel(x) + 1;
    // Past either end of the data the X channel holds its end value: the label point would be the end
    // sample for every such tick (the extra ticks past the axis end among them), all written on one spot.
    const double slack = 1e-6 * TickWidth;
    const double first = std::min(channel.GetXStart(), channel.GetXEnd());
    const double end = std::max(channel.GetXStart(), channel.GetXEnd());
    if (channel.GetCount() > 0 && (x < first - slack || x > end + slack)) return false;
    if (TicksAtPoints) {
        if (ia < ib) {
            double bestResolution = -1.0;
            std::int64_t chosen = -1;
            for (std::uint32_t i = ia; i < ib; ++i) {
                if (channel.IsInvalidAt(i)) continue;
                const double r = GetResolution(channel.GetValueAt(i));
                if (r > bestResolution) {
                    bestResolution = r;
                    chosen = i;
                }
            }
            if (chosen >= 0) {
                value = channel.GetValueAt(static_cast<std::uint32_t>(chosen));
                column = ValueToPixel(channel.GetXAt(static_cast<std::uint32_t>(chosen))) + 1;
            }
            return true;
        }
        std::uint32_t index = 0;
        return channel.IsSampleAtX(x, 1e-6, index);
    }
    double lo = va;
    double hi = vb;
    if (ib > ia + 1) channel.GetValueRange(lo, hi, false, ia, ib + 1);
    if (lo > hi) std::swap(lo, hi);
    double chosenValue = 0.0;
    int chosenN = 0;
    bool have = false;
    // The search ends with the first decade that finds nothing; decades are bounded by the exponent range.
    for (int n = GetDecimalExponent(hi - lo); n <= 300; ++n) {
        bool foundHere = false;
        const double candidates[2] = {CeilToStep(lo, static_cast<std::int16_t>(n), 1),
                                      FloorToStep(hi, static_cast<std::int16_t>(n), 1)};
        for (double c : candidates) {
            if (c < lo || c > hi || c == 0.0) continue;
            foundHere = true;
            if (!have || n > chosenN) {
                chosenValue = c;
                chosenN = n;
                have = true;
            }
        }
        if (!foundHere) break;
    }
    if (have) {
        value = chosenValue;
        const double cx = channel.FindXAtValueInRange(x, chosenValue, ia, ib + 1);
        column = ValueToPixel(cx) + 1;
    }
    return true;
}

std::int32_t CTVRXAxis::LayoutLabels(CTVRDrawContext& dc, const CTVRFont& font, bool final)
{
    return LayoutLabels(dc, font, final, false, nullptr);
}

std::int32_t CTVRXAxis::LayoutLabels(CTVRDrawContext& dc, const CTVRFont& font, bool final,
                                     bool stopWhenTooWide, FittedLayout* fitted)
{
    if (Type == kTypeNone) {
        m_Layout.axisHeight = 0;
        return 0;
    }
    if (!(TickWidth > 0.0) || MinValue == MaxValue) return 0;
    Bounds b = GetBounds();
    // A meter's scale spans its whole width and maps its maximum to the column after the last: the tick at
    // the scale's end is laid out with the others (a 0 .. 20 scale keeps its 20).
    if (Type == kTypeMeter) b.right += 2;
    const std::int16_t mainTick = m_pOwner != nullptr ? m_pOwner->Settings().MainTickLength : 4;
    const int language = m_pOwner != nullptr ? m_pOwner->View().language : 0;
    const CTVRChannel* xChannel = GetXChannel();
    const bool channelAxis = IsChannelAxis();
    const bool xyDisplay = IsXYDisplay();

    // Plain value labels depend only on what the key holds (time labels also on the locale and the start,
    // channel labels on the samples).
    LabelLayout key;
    if (final && Type == kTypeStandard && !channelAxis && !xyDisplay &&
        key.measure.Take(dc, Unit, UnitType, Rotation, font)) {
        key.valid = true;
        key.rect = m_Rect.GetNormalized();
        key.min = MinValue;
        key.max = MaxValue;
        key.tickWidth = TickWidth;
        key.firstTick = m_FirstTick;
        key.mappedMax = m_MappedMax;
        key.pixelsPerStep = m_PixelsPerStep;
        key.mainTick = mainTick;
        for (const LabelLayout& kept : m_LabelLayouts) {
            if (!kept.valid || !kept.SameInputs(key)) continue;
            m_Layout = kept.result;
            return kept.widest;
        }
    }
    std::int32_t widest = 0;
    if (fitted != nullptr && !xyDisplay && fitted->IsFor(*this)) {
        // A layout without a unit label leaves its place as it was, as laying it out anew would.
        const CTVRPoint unitPlace = m_Layout.unitLabelPosition;
        m_Layout = std::move(fitted->labels);
        if (Type != kTypeAbsoluteTime && m_Layout.unitLabel.IsEmpty()) m_Layout.unitLabelPosition = unitPlace;
        fitted->valid = false;
        widest = fitted->widest;
    } else {
        widest = LayoutLabelsAnew(dc, font, final, stopWhenTooWide, b, mainTick, language, xChannel,
                                  channelAxis, xyDisplay);
    }
    if (key.valid) {
        key.widest = widest;
        key.result = m_Layout;
        m_LabelLayouts[m_NextLabelLayout] = std::move(key);
        m_NextLabelLayout = (m_NextLabelLayout + 1) % std::size(m_LabelLayouts);
    }
    return widest;
}

bool CTVRXAxis::LabelLayout::SameInputs(const LabelLayout& o) const
{
    return rect == o.rect && min == o.min && max == o.max && tickWidth == o.tickWidth &&
           firstTick == o.firstTick && mappedMax == o.mappedMax && pixelsPerStep == o.pixelsPerStep &&
           mainTick == o.mainTick && measure == o.measure;
}

std::int32_t CTVRXAxis::LayoutLabelsAnew(CTVRDrawContext& dc, const CTVRFont& font, bool final,
                                         bool stopWhenTooWide, const Bounds& b, std::int16_t mainTick,
                                         int language, const CTVRChannel* xChannel, bool channelAxis,
                                         bool xyDisplay)
{
    const double range = MaxValue - MinValue;
    // What the channel scans found is kept for the whole step search of AutoTicks (the samples do not
    // change meanwhile), and for one layout otherwise.
    if (!m_InAutoTicks) m_Scanner.Reset();

    double last = m_MappedMax + 1e-6 * TickWidth;
    if (channelAxis || xyDisplay) last += 5 * TickWidth;
    // A stale mapped maximum can stand far from the range: at most one tick per pixel is laid out.
    const std::int64_t maxTicks = std::int64_t{GetPixelWidth()} + 2 + (channelAxis || xyDisplay ? 5 : 0);
    const DurationUnit duration = GetDurationUnit();
    const bool inMinutesOrHours = duration.seconds > 1.0;
    std::int16_t exponent = channelAxis ? 3 : inMinutesOrHours ? 0 : LabelExponent();
    // Plain numbers all carry the same unit text, written once; the texts the decimals pass writes are cut
    // to the decimals found rather than written again (a step search lays out hundreds of labels a frame).
    const bool plain = Type != kTypeAbsoluteTime && Type != kTypeRelativeTime && !channelAxis && !xyDisplay;
    int unitMode = plain && !inMinutesOrHours ? CTVRTools::GetValueUnitMode(Unit, UnitType) : 0;
    if (plain) {
        // Numbers too long for any axis are written scaled, the unit carrying the power.
        CTVRString largest;
        CTVRTools::FormatNumber(
            std::max({std::fabs(MinValue), std::fabs(MaxValue), std::fabs(m_MappedMax)}) / duration.seconds,
            0, false, exponent, unitMode, largest);
        if (IsOverlongLabel(largest)) {
            unitMode = kPowerOfTenUnitType;
            // Seconds, minutes and hours are written unscaled up to here: the power is that of the
            // numbers in the unit shown (10^12 s, 10^9 min).
            if (IsSecondsAxis())
                exponent = GetEngineeringExponent(std::max(std::fabs(MinValue), std::fabs(MaxValue)) /
                                                  duration.seconds);
        }
    }
    std::vector<const CTVRString*> numbers;
    if (plain) {
        // Six decimals in the unit shown, or as many as tell one tick from the next: a view of a few
        // samples at 44.1 kHz, 12345.6 s into a recording, has ticks 10 us apart that six decimals of
        // kilo-seconds write alike. Never more than the 15 a double holds beside three whole digits.
        const double step =
            (unitMode != 0 ? TickWidth * std::pow(10.0, -exponent) : TickWidth) / duration.seconds;
        int fine = 6;
        if (step > 0.0 && std::isfinite(step))
            fine = std::clamp(static_cast<int>(std::ceil(-std::log10(step))) + 1, 6, 15);
        m_NumberTexts.Prepare(exponent, unitMode, fine, duration.seconds);
    }
    // Times of day and durations the same way: six decimals, or as many as tell one tick from the next
    // (ticks 400 ns apart at 2.5 MHz), but no more than the time's double holds beside its whole seconds
    // (those of the day for a time of day), so that no label shows digits of its rounding.
    int timeDecimals = 6;
    if (Type == kTypeAbsoluteTime || Type == kTypeRelativeTime) {
        double whole = std::max({std::fabs(MinValue), std::fabs(MaxValue), std::fabs(m_MappedMax)});
        if (Type == kTypeAbsoluteTime) whole += 86400.0;
        const int wholeDigits =
            whole >= 1.0 && std::isfinite(whole) ? static_cast<int>(std::log10(whole)) + 1 : 1;
        const int most = std::max(6, 15 - wholeDigits);
        if (TickWidth > 0.0 && std::isfinite(TickWidth))
            timeDecimals = std::clamp(static_cast<int>(std::ceil(-std::log10(TickWidth))) + 1, 6, most);
    }

    // Decimals pass.
    int p = 0;
    {
        double x = MinValue;
        for (std::int64_t i = 0; i < maxTicks; ++i) {
            double v = m_FirstTick + i * TickWidth;
            if (!(v <= last)) break;
            CTVRString text;
            CTVRString unitText;
            if (Type == kTypeAbsoluteTime) {
                const int datePart = CTVRTools::FormatTimeLabel(m_StartTime + v, timeDecimals, kUnlimited,
                                                                range, language == 1, text);
                p = std::max({p, datePart, CTVRTools::GetSignificantLength(text)});
            } else if (Type == kTypeRelativeTime) {
                CTVRTools::FormatDurationLabel(v, timeDecimals, kUnlimited, MinValue, MaxValue, language != 0,
                                               text);
                p = std::max(p, CTVRTools::GetSignificantLength(text));
            } else if (channelAxis) {
                const std::uint32_t k = FindChannelTick(*xChannel, x, i > 0, TickWidth);
                x = xChannel->GetXAt(k);
                CTVRTools::FormatValue(xChannel->GetValueAt(k), 6, false, Unit, 3, UnitType, text, unitText);
                p = std::max(p, CTVRTools::CountDecimals(text, false));
            } else if (xyDisplay) {
                const std::int32_t u = ValueToPixel(v) + 1;
                if (u <= b.left || u > b.right) continue;
                double value = xChannel->GetValueAtX(v);
                if (final) {
                    std::int32_t column = 0;
                    if (!FindXYLabelPoint(*xChannel, v, value, column)) continue;
                }
                CTVRTools::FormatValue(value, 6, false, Unit, 0, 0, text, unitText);
                p = std::max(p, CTVRTools::CountDecimals(text, false));
            } else {
                const NumberTexts::Text& number = m_NumberTexts.Get(v);
                numbers.push_back(&number.text);
                p = std::max(p, number.decimals);
            }
        }
        if (channelAxis && p >= 1) p = 3;
    }

    const CTVRFont labelFont = RotatedLabelFont(font, Rotation);
    tvr::platform::DeviceContext* device = dc.GetDC();
    HFONT previousFont;
    if (device != nullptr) previousFont = device->SelectObject(labelFont.GetFont());
    m_Layout.positions.clear();
    m_Layout.tickColumns.clear();
    m_Layout.texts.clear();
    std::int32_t widest = 0;
    std::int32_t tallest = 0;
    std::int32_t previousColumn = -100;
    std::int32_t lastWidth = 0;
    std::int32_t lastHeight = 0;
    CTVRString lastUnitText;
    bool anyNumber = false;
    bool tooWide = false;

    double x = MinValue;
    for (std::int64_t i = 0; i < maxTicks; ++i) {
        const double v = m_FirstTick + i * TickWidth;
        if (!(v <= last)) break;
        CTVRString text;
        CTVRString unitText;
        std::int32_t u = ValueToPixel(v) + 1;
        bool show = true;
        if (Type == kTypeAbsoluteTime) {
            CTVRTools::FormatTimeLabel(m_StartTime + v, timeDecimals, p, range, language == 1, text);
            CTVRTools::RemoveLabelBlanks(text);
        } else if (Type == kTypeRelativeTime) {
            CTVRTools::FormatDurationLabel(v, timeDecimals, p, MinValue, MaxValue, language != 0, text);
        } else if (channelAxis) {
            const std::uint32_t k = FindChannelTick(*xChannel, x, i > 0, TickWidth);
            x = xChannel->GetXAt(k);
            u = ValueToPixel(x) + 1;
            CTVRTools::FormatValue(xChannel->GetValueAt(k), p, false, Unit, 3, UnitType, text, unitText);
        } else if (xyDisplay) {
            double value = xChannel->GetValueAtX(v);
            if (final) show = FindXYLabelPoint(*xChannel, v, value, u);
            // Unscaled, so the unit text is the X channel's unit as it stands: the axis names it.
            CTVRTools::FormatValue(value, p, false, xChannel->GetUnit(), 0, 0, text, unitText);
        } else {
            if (static_cast<std::size_t>(i) < numbers.size()) text = *numbers[i];
            if (!CTVRTools::CutDecimals(text, p))
                CTVRTools::FormatNumber(v / duration.seconds, p, false, exponent, unitMode, text);
            anyNumber = true;
        }
        if (!unitText.IsEmpty()) lastUnitText = unitText;
        if (!show) continue;

        std::int32_t cx = 0;
        std::int32_t cy = 0;
        if (device != nullptr) {
            const QSize extent = device->GetTextExtent(text.View());
            cx = extent.width();
            cy = extent.height();
        }
        std::int32_t offsetX = -cx / 2;
        std::int32_t offsetY = cy / 2;
        if (Rotation != 0) CTVRTools::GetRotatedTextBox(cx, cy, offsetX, offsetY, Rotation);
        lastWidth = cx;
        lastHeight = cy;

        bool suppressed = channelAxis && i >= 1 && u - previousColumn < (cx * 12) / 10;
        if (u <= b.left || u > b.right) continue;
        widest = std::max(widest, cx);
        tallest = std::max(tallest, cy);
        previousColumn = u;
        if (stopWhenTooWide && !StepFitsLabels(m_PixelsPerStep, widest)) {
            tooWide = true;
            break;
        }
        if (suppressed) continue;
        std::int32_t shift = cx / 2;
        if (u - cx / 2 < b.left)
            shift = u - b.left;
        else if (u + cx / 2 > b.right)
            shift = u - b.right + cx;
        m_Layout.tickColumns.push_back(u - 1);
        m_Layout.texts.push_back(text);
        m_Layout.positions.push_back(
            CTVRPoint{LabelOrigin(u - shift, cx, offsetX), LabelOrigin(b.top + mainTick + 1, cy, -offsetY)});
    }
    if (tooWide) {
        if (device != nullptr) {
            device->SelectObject(font.GetFont());
            if (previousFont) device->SelectObject(previousFont);
        }
        return widest;
    }
    // The extents above are those of the turned labels already: turning them again would size the band
    // by the labels' lengths across it, and write the unit label into them. With no label placed, the
    // band still makes room for one.
    if (widest == 0 || tallest == 0) {
        widest = lastWidth;
        tallest = lastHeight;
    }
    m_Layout.axisHeight = tallest + 2 + mainTick;
    // The steps keep turned labels as far apart as they are long, as they always have.
    std::int32_t stepWidth = widest;
    if (Rotation != 0) {
        std::int32_t stepHeight = tallest;
        std::int32_t ox = 0;
        std::int32_t oy = 0;
        CTVRTools::GetRotatedTextBox(stepWidth, stepHeight, ox, oy, Rotation);
    }
    if (anyNumber) {
        CTVRString unitText;
        CTVRTools::FormatUnit(inMinutesOrHours ? CTVRString(duration.text) : Unit, exponent,
                              static_cast<unsigned>(unitMode), unitText);
        if (!unitText.IsEmpty()) lastUnitText = unitText;
    }

    if (device != nullptr) device->SelectObject(font.GetFont());
    m_Layout.unitLabel.Empty();
    if (Type == kTypeAbsoluteTime) {
        // The labels carry no date of their own here, so a view across midnight (or the new year) names
        // both: a time after 00:00 under the first day's date alone would be read a day early.
        const CTVRTime left = m_StartTime + MinValue;
        const CTVRTime right = m_StartTime + MaxValue;
        if (range <= 43200.0) {
            m_Layout.unitLabel = left.FormatDate(language == 1);
            const CTVRString last = right.FormatDate(language == 1);
            if (last != m_Layout.unitLabel) m_Layout.unitLabel += " - " + last;
        } else if (range <= 15000000.0) {
            m_Layout.unitLabel = CTVRString::FormatInt(left.GetYear());
            if (right.GetYear() != left.GetYear())
                m_Layout.unitLabel += " - " + CTVRString::FormatInt(right.GetYear());
        }
        m_Layout.unitLabelPosition = CTVRPoint{b.left, b.top + mainTick + tallest + 1};
        std::int32_t h = 0;
        if (device != nullptr) h = device->GetTextExtent(m_Layout.unitLabel.View()).height();
        m_Layout.axisHeight += h;
    } else if (Type != kTypeRelativeTime && !lastUnitText.IsEmpty()) {
        m_Layout.unitLabel = lastUnitText;
        QSize extent;
        if (device != nullptr) extent = device->GetTextExtent(m_Layout.unitLabel.View());
        m_Layout.unitLabelPosition = CTVRPoint{b.right - extent.width() - 3, b.top + mainTick + tallest + 1};
        m_Layout.axisHeight += extent.height();
    }
    if (device != nullptr && previousFont) device->SelectObject(previousFont);
    return stepWidth;
}

void CTVRXAxis::Draw(CTVRDrawContext& dc, bool measureOnly)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    const CTVRDisplaySettings defaults;
    const CTVRDisplaySettings& settings = m_pOwner != nullptr ? m_pOwner->Settings() : defaults;
    HPEN pen = CreatePen(PS_SOLID, 1, settings.XTextColor);
    HBRUSH brush = settings.BackgroundColor == kTransparent ? CreateNullBrush()
                                                            : CreateSolidBrush(settings.BackgroundColor);
    HPEN oldPen = device->SelectObject(pen);
    HBRUSH oldBrush = device->SelectObject(brush);
    if (!measureOnly) dc.PatBltRect(m_Rect, PATCOPY);
    device->SetBkMode(TRANSPARENT);
    device->SetTextColor(settings.XTextColor);
    if (measureOnly && m_Rect.GetNormalized().Width() > 3) {
        LayoutLabels(dc, settings.AxesFontRecord, true);
    } else {
        DrawTicks(dc);
        DrawLabels(dc, settings.AxesFontRecord);
    }
    device->SetBkMode(OPAQUE);
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
}

void CTVRXAxis::DrawTicks(CTVRDrawContext& dc)
{
    if (Type == kTypeNone || !(TickWidth > 0.0) || MinValue == MaxValue || dc.GetDC() == nullptr) return;
    const Bounds b = GetBounds();
    const std::int16_t mainTick = m_pOwner != nullptr ? m_pOwner->Settings().MainTickLength : 4;
    for (std::int32_t c : m_Layout.tickColumns) {
        if (c <= b.left || c > b.right) continue;
        dc.DrawLine(c, b.top, c, b.top + mainTick);
    }
}

void CTVRXAxis::DrawLabels(CTVRDrawContext& dc, const CTVRFont& font)
{
    if (Type == kTypeNone || !(TickWidth > 0.0) || MinValue == MaxValue) return;
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return;
    HFONT previous = device->SelectObject(RotatedLabelFont(font, Rotation).GetFont());
    for (std::size_t i = 0; i < m_Layout.texts.size(); ++i)
        device->TextOut(m_Layout.positions[i].x, m_Layout.positions[i].y, m_Layout.texts[i].View());
    device->SelectObject(font.GetFont());
    if (!m_Layout.unitLabel.IsEmpty())
        device->TextOut(m_Layout.unitLabelPosition.x, m_Layout.unitLabelPosition.y,
                        m_Layout.unitLabel.View());
    if (previous) device->SelectObject(previous);
}

// ---------------------------------------------------------------------------------------------------
// cursor read-outs

void CTVRXAxis::GetCursorReadoutRect(std::int32_t px, CTVRRect& rect, CTVRString& text, CTVRString& unitText)
{
    FormatValueAtPixel(px, text, unitText);
    QSize extent;
    if (m_pOwner != nullptr && m_pOwner->View().measure != nullptr) {
        tvr::platform::DeviceContext* device = m_pOwner->View().measure->GetDC();
        if (device != nullptr) {
            HFONT previous = device->SelectObject(m_pOwner->Settings().AxesFontRecord.GetFont());
            extent = device->GetTextExtent(text.View());
            if (previous) device->SelectObject(previous);
        }
    }
    const Bounds b = GetBounds();
    std::int32_t left = px - extent.width() / 2;
    std::int32_t right = left + CTVRFlyingWnd::BoxWidth(extent.width());
    if (right > b.right) {
        left -= right - b.right;
        right = b.right;
    }
    if (left < b.left) {
        right += b.left - left;
        left = b.left;
    }
    rect = CTVRRect(left, b.bottom - extent.height() - 2, right, b.bottom);
    if (m_pOwner != nullptr && m_pOwner->View().IsVertical()) rect = m_pOwner->View().RotateRect(rect);
}

void CTVRXAxis::CreateCursorReadout(int index, std::int32_t px)
{
    if ((index != 1 && index != 2) || m_pOwner == nullptr || m_pOwner->GetWindow() == nullptr) return;
    CTVRFlyingWnd*& slot = m_pReadouts[index - 1];
    if (slot != nullptr) {
        slot->Destroy();
        delete slot;
        slot = nullptr;
    }
    CTVRRect rect;
    CTVRString text;
    CTVRString unitText;
    GetCursorReadoutRect(px, rect, text, unitText);
    CTVRFont font = m_pOwner->Settings().AxesFontRecord;
    if (m_pOwner->View().IsVertical()) {
        font.m_Escapement = -900;
        font.m_Orientation = -900;
    }
    auto* readout = new CTVRFlyingWnd();
    readout->Create(m_pOwner, rect, font, m_pOwner->Settings().XTextColor, text);
    slot = readout;
}

void CTVRXAxis::UpdateCursorReadout(int index, std::int32_t px)
{
    CTVRFlyingWnd* readout = GetCursorReadout(index);
    if (readout == nullptr) return;
    CTVRRect rect;
    CTVRString text;
    CTVRString unitText;
    GetCursorReadoutRect(px, rect, text, unitText);
    readout->Move(rect, text);
}

void CTVRXAxis::DestroyCursorReadout(int index)
{
    if (index != 1 && index != 2) return;
    CTVRFlyingWnd*& slot = m_pReadouts[index - 1];
    if (slot == nullptr) return;
    slot->Destroy();
    delete slot;
    slot = nullptr;
}
