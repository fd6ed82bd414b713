// CTVRDisplaySettings: how one curve window looks, as data. General colours, sizes and flags, the fonts
// and background picture in effect, the window part, the X axis and six tables (fonts, bitmaps, panes,
// Y axes, plots, event templates). Stored in recordings (settings blocks) and in settings trees under
// the same field names. Copies are deep; the tables hold their records by value.
//
// Cross-references between the tables are zero-based indexes with -1 for none (see the index fields
// of the records). They are read from files unchecked: every operation here that follows one checks it
// against its table and treats an index outside it as none, and the Get...At accessors give nullptr
// for such an index.
#pragma once

#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "foundation/string.h"
#include "model/display_settings_records.h"
#include "platform/types.h"

#include <cstdint>
#include <vector>

class CTVRChannel;

class CTVRDisplaySettings {
public:
    // Tables whose indexes live in 16-bit fields (fonts, bitmaps, Y axes, plots, event templates) and
    // the pane table never grow past this many entries through the Add... operations, so every index
    // handed out fits its field.
    static constexpr int32_t kMaxTableEntries = 32767;

    // Defaults (SetDefaults), default fonts, empty picture, default window and X-axis parts, no tables.
    CTVRDisplaySettings();
    // A full copy, MinPaneHeight included.
    CTVRDisplaySettings(const CTVRDisplaySettings& other);
    ~CTVRDisplaySettings() = default;

    // Deep copy of everything except MinPaneHeight: a curve window keeps its pane height when new
    // settings are applied to it.
    CTVRDisplaySettings& operator=(const CTVRDisplaySettings& other);

    // Compares the general fields only: LegendGroup, MinPaneHeight, the window part, the X-axis part
    // and the six tables take no part.
    bool operator==(const CTVRDisplaySettings& other) const;
    bool operator!=(const CTVRDisplaySettings& other) const { return !(*this == other); }

    // Defaults of the general colours, sizes and flags (BackgroundColor: the system menu colour now);
    // fonts, picture, window part, X-axis part and tables stay as they are.
    void SetDefaults();
    // Empties the six tables; every other field keeps its value.
    void ClearTables();

    // ---- appending ----

    // Index of the first equal font, else appends a copy; -1 when the table is full.
    int32_t AddFont(const CTVRFont& font);
    // -1 for a picture without pixels (width x height 0); index of the first equal picture, else
    // appends a copy; -1 when the table is full.
    int32_t AddBitmap(const CTVRPixmap& bitmap);
    // Index of the first equal template, else appends a copy; -1 when the table is full.
    int32_t AddEventTemplate(const CTVRMarkerSettings& eventTemplate);
    // Appends a copy (defaults for nullptr); returns its index, -1 when the table is full.
    int32_t AddSubWindow(const CTVRSubWindowSettings* subWindow = nullptr);
    // Appends a copy (defaults for nullptr) on pane subIndex; returns its index, -1 when full.
    int32_t AddYAxis(const CTVRYAxisSettings* yAxis, int32_t subIndex);
    // Appends a default Y axis on pane subIndex with that unit; returns its index, -1 when full.
    int32_t AddYAxisForUnit(int32_t subIndex, const CTVRString& unit);
    // A new axis for that unit on the first pane number not used yet (GetUsedSubWindowCount).
    int32_t AddYAxisForNewSubWindow(const CTVRString& unit);
    // Appends a deep copy (defaults for nullptr) whose YIndex becomes yIndex (-1 when an int16 cannot
    // hold it); returns its index, -1 when full.
    int32_t AddPlot(const CTVRPlotSettings* plot, int32_t yIndex);
    // A plot named after the channel on the first Y axis of the channel's unit (a new axis on a new
    // pane when there is none); returns its index, -1 when a table is full.
    int32_t AddPlotForChannel(const CTVRChannel& channel);
    // The same for a channel given by its name and Y unit.
    int32_t AddPlotForNameAndUnit(const CTVRString& name, const CTVRString& unit);

    // ---- lookups ----

    // Index of the first plot whose YIndex is yIndex, -1 when none.
    int32_t FindPlotByYIndex(int32_t yIndex) const;
    // Index of the first Y axis whose SubIndex is subIndex, -1 when none.
    int32_t FindYAxisBySubIndex(int32_t subIndex) const;
    // The first plot whose Name equals name (case-sensitive), nullptr when none.
    const CTVRPlotSettings* FindPlotByName(const CTVRString& name) const;
    CTVRPlotSettings* FindPlotByName(const CTVRString& name);
    // Largest SubIndex over the Y axes plus 1 (negative ones count as -1); 0 without axes.
    int32_t GetUsedSubWindowCount() const;
    // Number of markers over all plots.
    int32_t GetMarkerCount() const;
    // Number of markers of that Type over all plots.
    int32_t CountMarkersOfType(int32_t type) const;

    // Table entries by index; nullptr for an index outside the table (-1 included).
    const CTVRFont* GetFontAt(int32_t index) const;
    const CTVRPixmap* GetBitmapAt(int32_t index) const;
    const CTVRSubWindowSettings* GetSubWindowAt(int32_t index) const;
    const CTVRYAxisSettings* GetYAxisAt(int32_t index) const;
    const CTVRPlotSettings* GetPlotAt(int32_t index) const;
    const CTVRMarkerSettings* GetEventTemplateAt(int32_t index) const;
    CTVRFont* GetFontAt(int32_t index);
    CTVRPixmap* GetBitmapAt(int32_t index);
    CTVRSubWindowSettings* GetSubWindowAt(int32_t index);
    CTVRYAxisSettings* GetYAxisAt(int32_t index);
    CTVRPlotSettings* GetPlotAt(int32_t index);
    CTVRMarkerSettings* GetEventTemplateAt(int32_t index);

    // ---- renumbering and removal ----

    // Every Y axis on pane oldIndex moves to pane newIndex.
    void ReplaceYAxisSubIndex(int32_t oldIndex, int32_t newIndex);
    // Every plot on axis oldIndex moves to axis newIndex (-1 when an int16 cannot hold newIndex).
    void ReplacePlotYIndex(int32_t oldIndex, int32_t newIndex);
    // Deletes every Y axis; plots keep their YIndex.
    void ClearYAxes() { YAxes.clear(); }
    // Stable sort of the Y axes by SubIndex with every plot still naming the same axis record, then a
    // stable sort of the plots by their axis's SubIndex. Plots without a valid axis go last.
    void SortYAxesBySubIndex();
    // Renumbers the panes 0, 1, 2, ... without gaps in the order of their numbers (negative numbers and
    // numbers of 32000 and above stay), then RemoveUnusedFonts.
    void CompactSubIndexes();
    // Drops fonts that nothing names (AxesFont, LegendFont, markers, event templates): the last font
    // fills each gap and its references follow it. References outside the table become -1.
    void RemoveUnusedFonts();
    void ClearAllLimits();
    // Clears every plot's markers, then RemoveUnusedFonts.
    void ClearAllMarkers();
    // Deletes the markers of that Type from every plot, then RemoveUnusedFonts.
    void RemoveMarkersOfType(int32_t type);
    // CTVRPlotSettings::CropMarkers on every plot, then RemoveUnusedFonts.
    void CropMarkers(double from, double to, double shift);
    // Adds d to every marker Value of every plot.
    void ShiftMarkers(double d);
    // Appends copies of other's markers to the plots of the same Name (first match in other), adding
    // the markers' fonts to this font table. A marker whose font index is outside other's table gets
    // Font -1. Merging twice duplicates the markers; merging with itself copies each list once.
    void MergeMarkers(const CTVRDisplaySettings& other);

    // ---- general fields ----
    COLORREF BackgroundColor = 0;
    COLORREF PlotBackgroundColor = 0xFFFFFF;
    COLORREF XTextColor = 0;
    COLORREF YTextColor = 0xC00000;
    COLORREF LegendTextColor = 0;
    COLORREF GridColor = 0xC0C0C0;
    CTVRFont AxesFontRecord;     // the axes font in effect (filled in by the curve window)
    CTVRFont LegendFontRecord;   // the legend font in effect
    int16_t BorderWidth = 5;     // pixels, taken off both sides
    int16_t MinPaneHeight = 30;  // memory only: pixels per unit of RelativeHeight before panes scroll
    int16_t MainTickLength = 4;
    int16_t SubTickLength = 2;
    int16_t AutoTickDistX = 90;
    int16_t AutoTickDistY = 25;
    bool GridVisible = true;
    bool LegendGroup = false;
    bool BColorGradient = true;
    CTVRPixmap BackgroundPicture;  // the background picture in effect
    int32_t BitmapPosition = 12;   // 5..13: corners, edge middles and centre of the plot area
    bool CursorCross = false;
    bool CursorTextName = true;
    int32_t LegendStyle = 1;
    int32_t LegendAlign = 4;

    CTVRWindowSettings Window;
    CTVRXAxisSettings XAxis;

    // ---- tables ----
    std::vector<CTVRFont> Fonts;
    std::vector<CTVRPixmap> Bitmaps;
    std::vector<CTVRSubWindowSettings> SubWindows;  // one per pane, in pane order
    std::vector<CTVRYAxisSettings> YAxes;           // all Y axes of all panes
    std::vector<CTVRPlotSettings> Plots;
    std::vector<CTVRMarkerSettings> EventTemplates;

private:
    void CopyFrom(const CTVRDisplaySettings& other);
};
