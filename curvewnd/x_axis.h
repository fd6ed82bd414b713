// CTVRXAxis: the horizontal axis all panes of a curve window share. It holds the visible x range, maps
// x values to pixel columns and back on whole-pixel tick steps (CTVRAxisScale), chooses the step, lays
// out and draws ticks and labels under the plot area, keeps the zoom history and owns the two cursor
// read-out windows. Labels are plain numbers with a unit, times of day, durations or values of an X
// channel. The owner (the curve window, through the view of curve_host.h) supplies colours, fonts, display
// kind, X channel, language, orientation and the drawing context used for measuring.
#pragma once

#include "curvewnd/axis_labels.h"
#include "curvewnd/axis_scale.h"
#include "curvewnd/axis_zoom_history.h"
#include "curvewnd/multiple_scanner.h"
#include "foundation/font.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "foundation/time.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CTVRChannel;
class CTVRCurveHost;
class CTVRDrawContext;
class CTVRFlyingWnd;

class CTVRXAxis : public CTVRAxisZoomHistory<CTVRXAxis> {
public:
    // Types: 0 none, 1 standard, 2 absolute time, 3 relative time, 4 channel as axis, 5 meter scale.
    static constexpr std::int32_t kTypeNone = 0;
    static constexpr std::int32_t kTypeStandard = 1;
    static constexpr std::int32_t kTypeAbsoluteTime = 2;
    static constexpr std::int32_t kTypeRelativeTime = 3;
    static constexpr std::int32_t kTypeChannel = 4;
    static constexpr std::int32_t kTypeMeter = 5;
    // Manual steps beyond this count switch to automatic steps.
    static constexpr double kMaxManualSteps = 100.0;

    // owner may be null (no labels are measured then).
    explicit CTVRXAxis(CTVRCurveHost* owner);
    // Deletes the zoom history and the snapshot, destroys the read-outs.
    ~CTVRXAxis();
    CTVRXAxis(const CTVRXAxis&) = delete;
    CTVRXAxis& operator=(const CTVRXAxis&) = delete;

    // Every field to its default (the zoom history is dropped), then AutoTicks.
    void Reset();
    // Copies the values of another axis and a deep copy of its snapshot; never its zoom history (the
    // older state stays this axis' own), its rotation, visible span, layout or read-outs.
    void CopyFrom(const CTVRXAxis& other);

    // ---- mapping ----
    // width - 3 (the full width for Type 5) of the normalised rect.
    std::int32_t GetPixelWidth() const;
    // MinValue at left + 1, the mapped maximum at left + 1 + pixel width; saturated to int32.
    std::int32_t ValueToPixel(double x) const;
    // The linear value of the column, or the exact value of a tick on that column.
    double PixelToValue(std::int32_t px) const;
    // The column held within those of the plots (left + 1 .. left + 1 + pixel width) and, unzoomed, of
    // MinValue .. MaxValue.
    std::int32_t ClampToRange(std::int32_t px) const;
    // The size of the numbers an axis value x was computed from, whose rounding it carries: the axis
    // minimum and span a column's value is reckoned from, and on an absolute-time axis the start's seconds
    // of the day, since the ticks stand at times of day.
    double ValueMagnitude(double x) const;
    // The same with the size of the channel's first position counted in: a channel's positions, explicit
    // stamps as much as those of a grid, were reckoned by its writer from the start on and carry the
    // rounding of that size. A column on a sample's time reads that sample on both kinds alike.
    double SampleMagnitude(double x, const CTVRChannel& channel) const;
    // Owner kind 3, Type 1, X channel with samples: the labels are the X channel's values in its own unit.
    bool IsXYDisplay() const;
    // Label text of any x with its unit text; decimals < 0 chooses them from one pixel's value.
    void FormatValue(double x, CTVRString& text, CTVRString& unitText, int decimals) const;
    // FormatValue of the column, limited to the rect first, with automatic decimals.
    void FormatValueAtPixel(std::int32_t px, CTVRString& text, CTVRString& unitText) const;
    // A plain axis in seconds writes its labels, read-outs and table in the unit its tick step counts
    // in: seconds below a minute's step, minutes below an hour's, hours from there on. Every other axis
    // keeps its own unit (seconds 1, text empty).
    struct DurationUnit {
        double seconds = 1.0;
        const char* text = "";
    };
    DurationUnit GetDurationUnit() const;
    bool IsSecondsAxis() const;
    // The engineering exponent plain labels and read-outs are scaled by (never above 0 on an axis in
    // seconds).
    std::int16_t LabelExponent() const;
    // The scale of the current state (value type shared with the Y axis).
    CTVRAxisScale GetScale() const;

    // ---- setters (compare, store, recompute; none redraws) ----
    // Refuses (false) non-finite ends or span, and equal ends with axisAuto 1; equal ends otherwise
    // give 0 .. 10.
    bool SetRange(double min, double max, std::int32_t axisAuto, bool update);
    bool SetRangeValue(double value, std::int32_t axisAuto, bool update);
    void SetRect(const CTVRRect& rect);
    void SetStartTime(const CTVRTime& time);
    void SetTicks(double width, bool atPoints, bool autoTicks);
    void SetType(std::int32_t type);
    void SetUnit(const char* unit);
    void SetUnitType(std::int32_t unitType);
    void SetRotation(std::int16_t rotation);
    // Invalidates the axis band (from the owner's border to the right edge) in the owner window.
    void Invalidate();

    // ---- accessors ----
    CTVRRect GetRect() const { return m_Rect; }
    CTVRString GetUnit() const { return Unit; }
    CTVRTime GetStartTime() const { return m_StartTime; }
    double GetMappedMax() const { return m_MappedMax; }
    double GetFirstTick() const { return m_FirstTick; }
    std::int32_t GetPixelsPerStep() const { return m_PixelsPerStep; }
    std::int32_t GetAxisHeight() const { return m_Layout.axisHeight; }
    std::size_t GetTickCount() const { return m_Layout.tickColumns.size(); }
    std::int32_t GetTickColumn(std::size_t i) const { return m_Layout.tickColumns[i]; }
    CTVRPoint GetLabelPosition(std::size_t i) const { return m_Layout.positions[i]; }
    CTVRString GetTickLabel(std::size_t i) const { return m_Layout.texts[i]; }
    CTVRString GetUnitLabel() const { return m_Layout.unitLabel; }
    CTVRPoint GetUnitLabelPosition() const { return m_Layout.unitLabelPosition; }
    CTVRCurveHost* GetOwner() const { return m_pOwner; }
    CTVRFlyingWnd* GetCursorReadout(int index) const;

    // ---- zoom history (the chain itself: CTVRAxisZoomHistory) ----
    std::int32_t GetBaseAxisAuto() const;
    // Every state of the chain gets its own copy of `source` (no history, no snapshot) with axisAuto.
    void SetRangeSnapshot(const CTVRXAxis& source, std::int32_t axisAuto);
    bool IsLiveRangeMode() const;
    bool IsAtLiveEnd() const;

    // ---- ticks, layout, drawing ----
    void AutoTicks();
    void ComputeTicks(bool spanToo);
    // Lays out every label; returns the widest label width.
    std::int32_t LayoutLabels(CTVRDrawContext& dc, const CTVRFont& font, bool final);
    void Draw(CTVRDrawContext& dc, bool measureOnly);
    void DrawTicks(CTVRDrawContext& dc);
    void DrawLabels(CTVRDrawContext& dc, const CTVRFont& font);

    // ---- cursor read-outs (index 1 or 2) ----
    void GetCursorReadoutRect(std::int32_t px, CTVRRect& rect, CTVRString& text, CTVRString& unitText);
    void CreateCursorReadout(int index, std::int32_t px);
    void UpdateCursorReadout(int index, std::int32_t px);
    void DestroyCursorReadout(int index);

    // ---- fields under the keys of the XAXIS settings record ----
    std::int32_t Type = kTypeStandard;
    CTVRString Unit;
    double MinValue = 0.0;
    double MaxValue = 10.0;
    double RangeValue = 10.0;
    double TickWidth = 0.0;
    bool TickAuto = true;
    bool TicksAtPoints = false;
    std::int32_t AxisAuto = 0;
    std::int32_t UnitType = 2;
    std::int16_t Rotation = 0;

    // Width of the shown range as the zoom operations set it; not copied by CopyFrom.
    double m_VisibleSpan = 0.0;
    // XY display: spread of the X channel's values inside the visible range.
    double m_XYValueSpan = 0.0;

private:
    struct Bounds {
        std::int32_t left, top, right, bottom;
    };
    Bounds GetBounds() const;
    // The label layout a step search made for the last step that fitted, with the ticks it was made on.
    struct FittedLayout;
    // stopWhenTooWide: a step search gives up on its candidate at the first label too wide for it (the
    // layout stays unfinished then). A fitted layout made on the current ticks is taken as it is.
    std::int32_t LayoutLabels(CTVRDrawContext& dc, const CTVRFont& font, bool final, bool stopWhenTooWide,
                              FittedLayout* fitted);
    static bool StepFitsLabels(std::int32_t pixelsPerStep, std::int32_t widest);
    std::int32_t LayoutLabelsAnew(CTVRDrawContext& dc, const CTVRFont& font, bool final, bool stopWhenTooWide,
                                  const Bounds& b, std::int16_t mainTick, int language,
                                  const CTVRChannel* xChannel, bool channelAxis, bool xyDisplay);
    const CTVRChannel* GetXChannel() const;  // the owner's X channel when it has samples
    bool IsChannelAxis() const;              // Type 4 with an X channel
    void InvalidateBand(const Bounds& b);
    // Moves a tick to a sample of the X channel: returns the sample index for the tick that starts at x.
    std::uint32_t FindChannelTick(const CTVRChannel& channel, double x, bool later, double step) const;
    // Final XY layout: the label point of the tick at x (value and column); false hides the label.
    bool FindXYLabelPoint(const CTVRChannel& channel, double x, double& value, std::int32_t& column) const;
    void DestroyReadouts();

    CTVRCurveHost* m_pOwner = nullptr;
    CTVRRect m_Rect;
    CTVRTime m_StartTime;
    double m_MappedMax = 10.0;
    double m_FirstTick = 0.0;
    std::int32_t m_PixelsPerStep = 0;
    // What the label layout produced.
    struct LaidOutLabels {
        std::int32_t axisHeight = 0;
        std::vector<CTVRPoint> positions;
        std::vector<std::int32_t> tickColumns;
        std::vector<CTVRString> texts;
        CTVRString unitLabel;
        CTVRPoint unitLabelPosition;
    };
    LaidOutLabels m_Layout;
    struct FittedLayout {
        bool valid = false;
        double tickWidth = 0.0;
        double firstTick = 0.0;
        double mappedMax = 0.0;
        std::int32_t pixelsPerStep = 0;
        std::int32_t widest = 0;
        LaidOutLabels labels;
        bool IsFor(const CTVRXAxis& axis) const;
    };
    CTVRFlyingWnd* m_pReadouts[2] = {nullptr, nullptr};
    // Channel-as-axis scans of the current layout or step search.
    mutable CTVRMultipleScanner m_Scanner;
    bool m_InAutoTicks = false;
    // The steps the automatic search found for plain value axes, with everything the labels it measured
    // depend on. A window lays its axis out at two widths each time (first across the whole window, then
    // beside the Y axes): the last two searches are kept.
    struct StepSearch {
        bool valid = false;
        CTVRRect rect;
        double min = 0.0;
        double max = 0.0;
        CTVRLabelMeasure measure;
        double step = 0.0;
    };
    StepSearch m_StepSearches[2];
    std::size_t m_NextStepSearch = 0;
    // The final label layouts of plain value axes, with everything the texts, their places and sizes
    // depend on: the window lays its axis out at both widths again each frame, and usually nothing changed.
    struct LabelLayout {
        bool valid = false;
        CTVRRect rect;
        double min = 0.0;
        double max = 0.0;
        double tickWidth = 0.0;
        double firstTick = 0.0;
        double mappedMax = 0.0;
        std::int32_t pixelsPerStep = 0;
        std::int16_t mainTick = 0;
        CTVRLabelMeasure measure;
        bool SameInputs(const LabelLayout& other) const;
        std::int32_t widest = 0;
        LaidOutLabels result;
    };
    LabelLayout m_LabelLayouts[2];
    std::size_t m_NextLabelLayout = 0;
    // The fine texts of plain tick values and their decimals: each frame's two step searches try the same
    // steps over nearly the same range, and a moving view keeps most ticks of the frame before. They
    // follow from the value, the exponent, the unit mode and the decimals written alone.
    struct NumberTexts {
        struct Text {
            CTVRString text;
            int decimals = 0;
        };
        std::int16_t exponent = 0;
        int unitMode = 0;
        int fine = 6;
        double divisor = 1.0;  // the values are written in units of this many
        std::unordered_map<std::uint64_t, Text> texts;
        // Starts over for another exponent, unit mode, decimals or divisor, and when it has grown large.
        void Prepare(std::int16_t exponentValue, int unitModeValue, int fineValue, double divisorValue);
        const Text& Get(double value);
    };
    NumberTexts m_NumberTexts;
};
