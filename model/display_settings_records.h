// The records that make up the display settings of a curve window: the window part, the X axis, one
// pane (sub-window), one Y axis, one plot with its limit lines and text markers. Plain values: copying
// one copies everything it holds. Field names are the settings keys under which the settings tree and
// the block container store them. Colours are COLORREF (0x00BBGGRR); kNoColor (-1) means "no colour of
// its own" (the curve window chooses). Indexes into the tables of CTVRDisplaySettings are zero-based
// with -1 for none; they come from files unchecked, so whoever follows one checks it against its table.
#pragma once

#include "foundation/string.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

// "No colour of its own" in every colour field of the display settings.
constexpr COLORREF kNoColor = 0xFFFFFFFFu;

// The window part: display kind, pane structure, orientation and the font and picture references.
class CTVRWindowSettings {
public:
    CTVRWindowSettings() = default;

    int32_t WindowStyle = 0;      // 0 curves, 1/3 XY, 2 bars, 4 meters, 5 equal scale
    int32_t WindowStructure = 0;  // 0 free, 1 pane per unit, 2 one pane/axis per plot, 3 pane per plot, 4 ...
    int32_t WindowOrientation = 0;  // 0 horizontal, 1 vertical
    int16_t XPlotIndex = -1;        // plot-table index of the X channel; -1: found by WindowXPlotName
    CTVRString WindowXPlotName;
    int16_t AxesFont = -1;          // font-table index
    int16_t LegendFont = -1;        // font-table index
    int16_t BackgroundBitmap = -1;  // bitmap-table index
};

// The shared X axis.
class CTVRXAxisSettings {
public:
    CTVRXAxisSettings() = default;

    CTVRString GetUnit() const { return Unit; }

    int32_t Type = 1;  // 2 date and time, 3 duration, 4 through an X channel, others numeric
    CTVRString Unit;
    double MinValue = 0.0;
    double MaxValue = 10.0;
    double RangeValue = 10.0;  // live window width in live modes
    double TickWidth = 1.0;
    bool TickAuto = true;
    bool TicksAtPoints = false;
    // 0 the whole data range, 1 the fixed range MinValue..MaxValue, 2 the last RangeValue x units of the
    // data, 3 its last RangeValue samples (the opposite sense of a Y axis' AxisAuto).
    int32_t AxisAuto = 0;
    int32_t UnitType = 3;
    int16_t Rotation = 0;
    bool OnlyStandard = false;
};

// One pane of the curve window.
class CTVRSubWindowSettings {
public:
    CTVRSubWindowSettings() = default;

    double RelativeHeight = 1.0;  // share of the window height relative to the other panes
};

// One Y axis.
class CTVRYAxisSettings {
public:
    CTVRYAxisSettings() = default;

    CTVRString GetUnit() const { return Unit; }

    int32_t SubIndex = -1;  // pane (sub-window) number
    int32_t Type = 0;       // 0 linear, 1 logarithmic, 2 decibel
    CTVRString Unit;        // plots are matched to axes by it
    double MinValue = 0.0;
    double MaxValue = 10.0;
    double TickWidth = 1.0;
    bool TickAuto = true;
    bool AxisAuto = true;
    int32_t UnitType = 3;
    COLORREF Color = kNoColor;  // kNoColor: the colour of its plot
    bool Expanded = false;      // memory only: expanded in the structure editor's tree
    bool Reversed = false;
    bool ZeroCentered = false;
    bool Hidden = false;
    double MeterAngle = 0.0;  // degrees, meter display
    int16_t Rotation = 0;
};

// One horizontal value line of a plot.
class CTVRLimitSettings {
public:
    CTVRLimitSettings() = default;

    double Value = 0.0;
    int32_t LineStyle = 0;      // 1..4 pen styles, 5..9 the same three pixels thick
    COLORREF Color = kNoColor;  // kNoColor: the curve colour
};

// One text marker of a plot; the same record serves as event template.
class CTVRMarkerSettings {
public:
    CTVRMarkerSettings() = default;

    // Every field equal; Text case-sensitive, Value exact.
    bool operator==(const CTVRMarkerSettings& other) const;
    bool operator!=(const CTVRMarkerSettings& other) const { return !(*this == other); }

    CTVRString Text;
    int32_t Type = 1;
    double Value = 0.0;   // X position
    bool AtPoint = true;  // snaps to the nearest data point
    COLORREF Color = kNoColor;
    bool Frame = true;
    bool Pointer = true;
    COLORREF BackgroundColor = kNoColor;
    int16_t Rotation = 0;
    int16_t Font = -1;  // font-table index
};

// One curve with its limit lines and text markers (owned, in order).
class CTVRPlotSettings {
public:
    CTVRPlotSettings() = default;

    CTVRString GetName() const { return Name; }
    CTVRString GetGroup() const { return Group; }

    void ClearLimits() { Limits.clear(); }
    void ClearMarkers() { Markers.clear(); }
    void ClearLimitsAndMarkers();

    // Appends a copy of limit (a default limit for nullptr).
    void AddLimit(const CTVRLimitSettings* limit = nullptr);
    // Appends a copy of marker (a default marker for nullptr) whose Font becomes fontIndex; an index
    // that an int16 field cannot hold is stored as -1 (none).
    void AddMarker(const CTVRMarkerSettings* marker, int32_t fontIndex);

    int32_t CountMarkersOfType(int32_t type) const;
    // Deletes the markers of that Type; the others keep their order.
    void RemoveMarkersOfType(int32_t type);
    // Deletes markers whose Value lies below from or above to (bounds inclusive) and adds shift to the
    // others. A marker whose Value is not a number stays untouched.
    void CropMarkers(double from, double to, double shift);
    // Adds d to every marker's Value.
    void ShiftMarkers(double d);
    // Every marker Value v becomes second - first - v.
    void MirrorMarkers(double first, double second);

    int16_t YIndex = -1;  // Y-axis-table index
    CTVRString Name;      // channel name
    CTVRString Group;     // channel group
    int32_t PlotStyle = 0;
    int32_t Symbol = 0;
    int32_t ValueList = 0;  // 0 curve only, 1 curve and value list, 2 value list only
    COLORREF Color = kNoColor;
    COLORREF Color2 = kNoColor;
    int32_t Visible = 1;  // 1 shown, 0 hidden, 2 X channel of an XY display, 3/4 excluded by a selection
    bool ShowValue = false;
    bool ShowInLegend = true;
    bool ShowAtCursor = true;
    int32_t MarkerMode = 1;  // memory only: markers 0 hidden, 1 visible, 2 as icons
    CTVRString Unit;         // memory only: Y unit of the channel the plot was built from
    bool GapInterpol = false;
    int16_t Precision = -1;  // decimals of value texts, -1 automatic
    int16_t BarHeight = 10;
    int16_t EventTemplateIndex = -1;  // event-template-table index

    std::vector<CTVRLimitSettings> Limits;
    std::vector<CTVRMarkerSettings> Markers;
};
