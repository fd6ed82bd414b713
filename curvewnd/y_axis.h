// CTVRYAxis: one vertical value axis of a pane. It maps values to pixel rows and back (linear,
// logarithmic or in decibels), chooses its tick step on whole pixels like the X axis, measures and draws
// its ticks, labels and unit, and keeps a zoom history of its range. Axes with an even index stand left of
// the plot area, odd ones right of it; the pane places them and rescales them from its plots' data.
#pragma once

#include "curvewnd/axis_labels.h"
#include "curvewnd/axis_scale.h"
#include "curvewnd/axis_zoom_history.h"
#include "foundation/font.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CTVRCurveHost;
class CTVRDrawContext;

class CTVRYAxis : public CTVRAxisZoomHistory<CTVRYAxis> {
public:
    static constexpr std::int32_t kLinear = 0;
    static constexpr std::int32_t kLogarithmic = 1;
    static constexpr std::int32_t kDecibel = 2;
    // Labels drawn at most; more manual steps than kMaxManualSteps switch to automatic steps.
    static constexpr int kMaxTicks = 101;
    static constexpr double kMaxManualSteps = 100.0;

    // owner may be null (nothing is measured then).
    explicit CTVRYAxis(CTVRCurveHost* owner);
    CTVRYAxis(CTVRCurveHost* owner, bool hidden);
    ~CTVRYAxis();
    CTVRYAxis(const CTVRYAxis&) = delete;
    CTVRYAxis& operator=(const CTVRYAxis&) = delete;

    // Defaults (the zoom history and the snapshot are dropped), then ComputeTicks.
    void Reset();
    // Copies every value but the zoom span, and a deep copy of the other's snapshot; never its zoom
    // history, which stays this axis' own (two owners of one chain would free it twice).
    void CopyFrom(const CTVRYAxis& other);

    // ---- mapping ----
    // MinValue at bottom - 2, the mapped maximum at top + 1 (the other way round when Reversed).
    std::int32_t ValueToPixel(double v) const;
    // ValueToPixel's map, taken once for many values (a curve maps four per pixel column): the same rows.
    struct RowMap {
        double origin;
        double scale;
        bool reversed;
        std::int64_t base;
        std::int32_t operator()(double v) const;
    };
    // `fine` > 1: the rows of a grid that many times finer (row r of the axis is rows r x fine onwards).
    RowMap GetRowMap(std::int32_t fine = 1) const;
    double PixelToValue(std::int32_t row) const;
    // log10 (Type 1) or 20 log10 (Type 2) of the data; x <= 0 gives MinValue - 1000 there. Any other Type
    // is linear.
    double TransformValue(double x) const;
    int GetUnitExponent() const;
    // The names of the window's plots on this axis, ", "-joined while shorter than 20 characters.
    CTVRString BuildLabelFromPlots() const;
    bool PtInRect(const CTVRPoint& point) const;
    void Invalidate();

    // ---- setters ----
    // Refused (false) for non-finite ends or span, and for min == max with axisAuto 0; min == max
    // otherwise gives min - 5 .. max + 5.
    bool SetRange(double min, double max, std::int32_t axisAuto);
    void SetRects(const CTVRRect& axisRect, const CTVRRect& clipRect);
    void SetTickWidth(double step, bool autoTicks);
    void SetTickCount(int n, bool autoTicks);
    void SetType(std::int32_t type);
    void SetUnit(const char* unit);
    void SetUnitType(std::int32_t unitType);
    void SetColor(std::int32_t color);
    void SetReversed(bool reversed);
    void SetZeroCentered(bool zeroCentered);
    void SetRotation(std::int16_t rotation);

    // ---- ticks and drawing ----
    void ComputeTicks();
    void Draw(CTVRDrawContext& dc, bool measureOnly);
    void DrawTicks(CTVRDrawContext& dc, bool measureOnly);
    // The texts of the tick labels (bottom tick first) and of the unit label, as DrawLabels writes them.
    void FormatTickLabels(bool measuring, std::vector<CTVRString>& labels, CTVRString& unitLabel) const;
    // Returns the tallest label height (1 when there is nothing to label).
    int DrawLabels(CTVRDrawContext& dc, const CTVRFont& font, bool measureOnly);

    // ---- zoom history (the chain itself: CTVRAxisZoomHistory) ----
    // The Y axis dialog keeps a copy of the axis as it was before its first change.
    void SetRangeSnapshot(const CTVRYAxis& source);

    // ---- accessors ----
    CTVRCurveHost* GetOwner() const { return m_pOwner; }
    CTVRRect GetRect() const { return m_AxisRect; }
    CTVRRect GetClipRect() const { return m_ClipRect; }
    double GetMappedMax() const { return m_MappedMax; }
    double GetFirstTick() const { return m_FirstTick; }
    std::int32_t GetPixelsPerStep() const { return m_PixelsPerStep; }
    std::int32_t GetAxisWidth() const { return m_AxisWidth; }
    bool IsZoomed() const { return m_ZoomLevel > 0; }
    CTVRAxisScale GetScale() const;
    // The colour drawn with: Color, else the colour of the axis' plots, else the window's YTextColor.
    COLORREF GetDrawColor() const;

    // ---- fields under the keys of the YAXIS settings record ----
    std::int32_t Type = kLinear;
    CTVRString Unit;
    double MinValue = 0.0;
    double MaxValue = 10.0;
    double TickWidth = 0.0;
    bool TickAuto = true;
    std::int32_t AxisAuto = 1;
    std::int32_t Color = -1;
    std::int32_t Hidden = 0;
    std::int32_t UnitType = 3;
    bool Reversed = false;
    bool ZeroCentered = false;
    double MeterAngle = 270.0;
    std::int16_t Rotation = 0;
    // Set by the pane layout.
    bool m_bRightSide = false;
    bool m_bInnermost = true;
    // Set by the pane layout: another pane's axes stand directly above (below) this one, so that turned end
    // labels keep clear of that edge.
    bool m_bPaneAbove = false;
    bool m_bPaneBelow = false;
    // MaxValue - MinValue of the zoomed range (page of the pane's Y zoom bar); not copied.
    double m_ZoomSpan = 0.0;
    // Where the window found this axis last (pane, index among the pane's axes): a guess it checks, so
    // that a layout of thousands of panes does not look each axis up in a table. Not copied.
    mutable std::pair<std::int32_t, std::int32_t> m_PlaceSeen{-1, -1};

private:
    std::int32_t Height() const;  // axis rect height - 3
    int CountTicks() const;
    int LabelCount() const;
    // The height DrawLabels returns when it measures unturned labels, from their count alone (every such
    // label is one row of the font high); `row` keeps the font's row height once it was asked.
    int CountedLabelHeight(CTVRDrawContext& dc, const CTVRFont& font, std::optional<int>& row) const;
    double LabelValue(int i) const;
    std::int16_t LabelExponent() const;
    std::int16_t MainTick() const;  // the window's main tick length

    CTVRCurveHost* m_pOwner = nullptr;
    CTVRRect m_AxisRect;
    CTVRRect m_ClipRect;
    double m_MappedMax = 10.0;
    double m_FirstTick = 0.0;
    std::int32_t m_PixelsPerStep = 0;
    std::int32_t m_AxisWidth = 0;
    // The automatic step searches with everything the labels they measure depend on. The window lays each
    // axis out at two heights every frame (measuring, then placing), at each height once more when the axes
    // beside it changed their width; the label count, and so the key, follows the mapped maximum the layout
    // before left, which can take two values at each height: the last four are kept.
    struct StepSearch {
        bool valid = false;
        std::int32_t height = 0;
        double min = 0.0;
        double max = 0.0;
        double mappedMax = 0.0;  // the label count during the search follows the previous layout
        std::int32_t type = 0;
        std::int16_t mainTick = 0;
        bool innermost = false;
        bool rightSide = false;
        CTVRLabelMeasure measure;
        double step = 0.0;
        std::int32_t axisWidth = 0;  // what the last measurement of the search left
    };
    StepSearch m_StepSearches[4];
    std::size_t m_NextStepSearch = 0;
    // What the tick label texts are made from.
    struct TickTextInputs {
        double tickWidth = 0.0;
        double firstTick = 0.0;
        // The labels run to the mapped maximum, which each layout moves a little: only their count counts.
        int count = 0;
        double min = 0.0;
        double max = 0.0;
        std::int32_t type = 0;
        CTVRString unit;
        std::int32_t unitType = 0;
        bool Matches(const CTVRYAxis& axis) const;
        void Take(const CTVRYAxis& axis);
    };
    // The tick label texts of the last layout, for measuring and for drawing: each frame formats the same
    // ones several times.
    struct TickTexts {
        bool valid = false;
        TickTextInputs inputs;
        std::vector<CTVRString> labels;
        CTVRString unitLabel;
    };
    const TickTexts& GetTickTexts(bool measuring) const;
    // Drawing, then two for measuring: a layout measures each axis as the last one left it and then at
    // each step its search tries.
    mutable TickTexts m_TickTexts[3];
    mutable std::size_t m_NextMeasuringTexts = 1;
    // The widths the measuring passes gave, with everything they follow from. The window measures every
    // axis four times a frame, at the two heights it lays the panes out at: the last two are kept.
    struct MeasuredWidth {
        bool valid = false;
        TickTextInputs texts;
        CTVRLabelMeasure measure;
        std::int16_t mainTick = 0;
        bool innermost = false;
        bool rightSide = false;
        std::int32_t axisWidth = 0;
    };
    // Whether a measuring pass measures labels at all: one that does not leaves the width as it was, which
    // is nothing to remember.
    bool MeasuresLabels() const;
    const MeasuredWidth* FindMeasuredWidth(CTVRDrawContext& dc, const CTVRFont& font) const;
    void KeepMeasuredWidth(CTVRDrawContext& dc, const CTVRFont& font);
    MeasuredWidth m_MeasuredWidths[2];
    std::size_t m_NextMeasuredWidth = 0;
};
