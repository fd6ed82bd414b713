// CTVRCurvePane: one pane of the curve window's stack. It owns its plots and its Y axes (even indices
// left of the plot area, odd ones right), places the axes around its plot area, rescales the axes from
// the data of its plots, and paints its background, frame, picture, grid, value lines, axes, curves and
// markers.
#pragma once

#include "foundation/rect.h"
#include "foundation/string.h"
#include "foundation/time.h"

#include <QFont>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CTVRChannel;
class CTVRCurvePane;
namespace tvr::platform {
class DeviceContext;
struct RowFill;
}  // namespace tvr::platform
class CTVRCurveHost;
class CTVRDrawContext;
class CTVRPlot;
class CTVRXAxis;
class CTVRYAxis;
class CTVRYZoomBar;

// The list of plots (line, symbol and name per plot): once for the whole window above the panes (the main
// legend) or per pane, with a button that folds it up to 12 pixels.
class CTVRLegend {
public:
    explicit CTVRLegend(CTVRCurveHost* owner) : m_pOwner(owner) {}
    void SetOwner(CTVRCurveHost* owner) { m_pOwner = owner; }
    // Takes over the text widths `other` measured (with their font and resolution), as a legend made for
    // the next recording does: a rig's next file has the same names, and thousands of them measured again
    // and their old measures freed cost more than the rest of emptying the window.
    void TakeTextWidthsFrom(CTVRLegend& other);
    // Stored, and invalidated when either changed.
    void SetRects(const CTVRRect& legendRect, const CTVRRect& boundsRect);
    void Invalidate();
    // The main legend (all panes' plots). Measuring lays the entries out and sets the height only.
    void Draw(CTVRDrawContext& dc, bool withButton, bool measureOnly);
    // One pane's legend.
    void DrawForPane(CTVRDrawContext& dc, CTVRCurvePane* pane, bool withButton, bool measureOnly);
    // The group (with LegendGroup) followed by ": ", then the plot's name.
    CTVRString GetEntryText(const CTVRPlot& plot) const;
    // The same written into `text`, whose room is kept: a legend of thousands lays out with no string made
    // for each entry.
    std::string_view EntryText(const CTVRPlot& plot, std::string& text) const;
    // The plot whose entry (of the last layout) holds the point; null when none.
    CTVRPlot* HitTest(const CTVRPoint& point) const;
    CTVRPlot* HitTestPane(const CTVRCurvePane* pane, const CTVRPoint& point) const;
    bool PtInLegend(const CTVRPoint& point) const { return m_Rect.PtInRect(point); }
    bool PtInToggleButton(const CTVRPoint& point) const { return m_ToggleRect.PtInRect(point); }
    // Folds or unfolds; with redraw the window lays out and updates.
    void SetExpanded(bool expanded, bool redraw);
    bool IsExpanded() const { return m_bExpanded; }
    // Mouse over the main legend (or a pane legend): redraws the hover frame when something changed.
    // True when the legend was drawn again (its rect changed in the picture).
    bool TrackHover(CTVRDrawContext& dc, bool hovering, const CTVRPoint& point);
    bool TrackHoverPane(CTVRDrawContext& dc, CTVRCurvePane* pane, bool hovering, const CTVRPoint& point);
    bool IsHovered() const { return m_bHover; }
    std::int32_t GetHeight() const { return m_Height; }
    CTVRRect GetRect() const { return m_Rect; }
    CTVRRect GetToggleRect() const { return m_ToggleRect; }
    std::size_t GetEntryCount() const { return m_Entries.size(); }
    CTVRRect GetEntryRect(std::size_t i) const { return m_Entries[i].rect; }
    CTVRPlot* GetEntryPlot(std::size_t i) const { return m_Entries[i].plot; }

    // The main legend's band may grow to at most maxHeight pixels (negative: no limit). A legend that needs
    // more shows as many whole rows as fit, from firstRow on, and leaves barWidth pixels at its right for
    // the bar that scrolls it; only the rows it shows have entries (and hits). Used by the next layout.
    void SetRowLimit(std::int32_t maxHeight, std::int32_t firstRow, std::int32_t barWidth);
    // Another first row under the same limit (the band keeps its height).
    void SetFirstRow(std::int32_t firstRow) { m_AskedRow = firstRow; }
    // Results of the last layout: whether rows were left out, the number of rows, the first shown row (the
    // asked one moved into range) and how many are shown.
    bool IsScrolled() const { return m_bScrolled; }
    std::int32_t GetRowCount() const { return m_RowCount; }
    std::int32_t GetFirstRow() const { return m_FirstRow; }
    std::int32_t GetShownRows() const { return m_ShownRows; }

private:
    struct Entry {
        CTVRRect rect;
        CTVRPlot* plot;
        const CTVRCurvePane* pane;
    };
    void DrawEntries(CTVRDrawContext& dc,
                     const std::vector<std::pair<CTVRPlot*, const CTVRCurvePane*>>& plots, bool paneLegend,
                     bool withButton, bool measureOnly);
    // Starts the widths again when the selected font or the resolution is not the one they were taken in.
    void CheckWidthFont(tvr::platform::DeviceContext& device);
    // Width of an entry text in the selected font, remembered for that font and resolution (checked first).
    std::int32_t TextWidth(tvr::platform::DeviceContext& device, std::string_view text);
    // The entry of the last layout that holds the point; -1 when none.
    std::int32_t EntryAt(const CTVRPoint& point) const;

    std::vector<Entry> m_Entries;
    // Text widths of the last font and resolution: a legend of tens of thousands of entries is laid out
    // and drawn several times a picture, and measuring its texts again each time cost more than the rest.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> m_Widths;
    std::string m_TextBuffer;
    QFont m_WidthFont;
    std::int32_t m_WidthDpiX = 0;
    std::int32_t m_WidthDpiY = 0;
    bool m_bWidthPixels = false;
    std::int32_t m_TextHeight = 0;
    bool m_bWidthsKnown = false;
    std::int32_t m_MaxHeight = -1;
    std::int32_t m_AskedRow = 0;
    std::int32_t m_BarWidth = 0;
    bool m_bScrolled = false;
    std::int32_t m_RowCount = 0;
    std::int32_t m_FirstRow = 0;
    std::int32_t m_ShownRows = 0;
    CTVRCurveHost* m_pOwner = nullptr;
    CTVRRect m_Rect;
    CTVRRect m_Bounds;
    CTVRRect m_ToggleRect;
    std::int32_t m_Height = 0;
    bool m_bHover = false;
    CTVRPoint m_HoverPoint;
    bool m_bExpanded = true;
};

class CTVRCurvePane {
public:
    // Axis indexes above this are refused (a -1 from a caller would otherwise append 4e9 axes).
    static constexpr std::int32_t kMaxAxisIndex = 32767;

    explicit CTVRCurvePane(CTVRCurveHost* owner);
    ~CTVRCurvePane();
    CTVRCurvePane(const CTVRCurvePane&) = delete;
    CTVRCurvePane& operator=(const CTVRCurvePane&) = delete;

    // ---- content ----
    // Attaches a new plot to the channel, the X axis and Y axis axisIndex (appending axes up to it), fits
    // the axis to the data and applies the style rules. Returns the plot index, -1 for an axis index above
    // kMaxAxisIndex.
    std::int32_t AddPlot(CTVRChannel* channel, CTVRXAxis* xAxis, std::int64_t axisIndex, bool redraw);
    // Mode 0 the last axis, 1 a new axis, 2 the first axis of the channel's unit (else a new one).
    std::int32_t AddPlotAuto(CTVRChannel* channel, CTVRXAxis* xAxis, int mode, bool redraw);
    std::int32_t AddPlotCopy(const CTVRPlot& plotTemplate, const CTVRYAxis* axisTemplate, int mode);
    std::int32_t InsertPlot(CTVRChannel* channel, std::int32_t position, CTVRXAxis* xAxis, int mode);
    void RemovePlot(CTVRPlot* plot, bool dropChannel);
    void RemoveYAxis(CTVRYAxis* axis);
    // Takes ownership; returns the new index (for building a pane piece by piece).
    std::int32_t AppendYAxis(std::unique_ptr<CTVRYAxis> axis);
    std::int32_t AppendPlot(std::unique_ptr<CTVRPlot> plot);

    // ---- lookups ----
    CTVRCurveHost* GetOwner() const { return m_pOwner; }
    std::int32_t GetPlotCount() const { return static_cast<std::int32_t>(m_Plots.size()); }
    CTVRPlot* GetPlot(std::int32_t index) const;
    CTVRPlot* GetFirstPlot() const { return GetPlot(0); }
    CTVRPlot* GetLastPlot() const { return GetPlot(GetPlotCount() - 1); }
    std::int32_t GetPlotIndex(const CTVRPlot* plot) const;  // -1 when not in the pane
    bool ContainsPlot(const CTVRPlot* plot) const { return GetPlotIndex(plot) >= 0; }
    CTVRPlot* FindPlotByChannel(const CTVRChannel* channel) const;
    CTVRPlot* FindPlotByName(const char* name) const;
    CTVRPlot* FindPlotByNameAndGroup(const char* group, const char* name) const;
    CTVRPlot* FindPlotByDisplayNameAndGroup(const char* group, const char* name) const;
    CTVRPlot* FindPlotOnAxis(const CTVRYAxis* axis) const;
    std::int32_t CountPlotsOnAxis(const CTVRYAxis* axis) const;
    std::int32_t GetYAxisCount() const { return static_cast<std::int32_t>(m_YAxes.size()); }
    CTVRYAxis* GetYAxis(std::int32_t index) const;
    // -1 when the axis is not in the pane.
    std::int32_t GetYAxisIndex(const CTVRYAxis* axis) const { return FindYAxisIndex(axis); }
    std::int32_t FindYAxisIndex(const CTVRYAxis* axis) const;
    // A listed plot (Visible 1, ValueList not 2) is drawn against the axis.
    bool IsAxisInUse(const CTVRYAxis* axis) const;
    bool IsFirstVisiblePlotOnAxis(std::int32_t plotIndex) const;
    // Every plot on the axis is excluded by a channel selection (Visible 3 or 4).
    bool CheckAxisPlotVisibility(const CTVRYAxis* axis) const;
    bool HasZoomedYAxis() const;
    std::int32_t GetFirstShownAxisIndex() const;
    bool HasVisiblePlot() const;
    CTVRYAxis* FindYAxisAtPoint(const CTVRPoint& point) const;
    bool SpanTouchesPane(std::int32_t y1, std::int32_t y2) const;
    static bool IsListed(const CTVRPlot& plot);

    // ---- data ranges ----
    CTVRTime GetFirstStartTime() const;
    double GetXMin(const CTVRTime* reference) const;
    double GetXMax(const CTVRTime* reference) const;
    // Smallest and largest valid value over the listed plots on the axis (all its plots when none is
    // listed), from each channel's min/max summary.
    void GetDataRangeOfAxis(const CTVRYAxis* axis, double& min, double& max);

    // ---- Y axes ----
    CTVRYAxis* UpdateYAxisUnits();
    void UpdateYAxis(CTVRYAxis* axis);
    // While the window adds channels in bulk (CTVRCurveWnd::IsAxisFitDeferred), AddPlot takes the unit of
    // an axis at once (the placement of the next channels looks at it) and leaves its range to this call,
    // which fits every axis so left in one walk over the plots.
    void FinishDeferredAxisFit();
    void SetNiceYRange(CTVRYAxis* axis, double min, double max);
    std::int32_t GetLeftAxesWidth(CTVRDrawContext& dc);
    std::int32_t GetRightAxesWidth(CTVRDrawContext& dc);
    void RezoomYAxes(std::int32_t level);
    void EqualizeAxisScales(CTVRXAxis* xAxis);

    // ---- layout and drawing ----
    void Layout(CTVRDrawContext& dc, const CTVRRect& paneRect, const CTVRRect& clipRect,
                std::int32_t leftLimit, std::int32_t rightLimit, std::int32_t zoomBarWidth);
    // foreign: painting into a printer or SVG context rather than the back buffer.
    // deferFill: the fill and grid may be left to DrawCurves, which must follow.
    void DrawBackground(CTVRDrawContext& dc, bool foreign, bool deferFill = false);
    // The rectangle DrawBackground covers with opaque colour (empty when it leaves the background as is).
    CTVRRect GetOpaqueBackgroundRect() const;
    // DrawYAxes, then DrawPlots.
    void DrawCurves(CTVRDrawContext& dc);
    // The Y axes, beside the plot area.
    void DrawYAxes(CTVRDrawContext& dc);
    // The listed plots (with the fill and grid DrawBackground left to them) and their markers.
    void DrawPlots(CTVRDrawContext& dc);
    // True when DrawPlots writes only inside the plots' clip rectangles and reaches nothing shared with
    // other panes: plain lines and steps without symbols, texts or markers.
    bool PlotsStayInside() const;
    void DrawPauseText(CTVRDrawContext& dc);
    // The pane's Y zoom bar, right of the clip rect and `width` wide (turned with the chart in vertical
    // orientation), made or moved, with the scroll information of the first shown axis. bounds: the area
    // (window client coordinates, logical) whose bar column is repainted when the bar moves.
    void CreateYZoomBar(int id, int width, const CTVRRect& bounds);
    void DestroyYZoomBar();
    // The bar while a Y axis of the pane is zoomed; null otherwise. Owned by the pane.
    CTVRYZoomBar* GetYZoomBar() const { return m_pYZoomBar; }
    void Invalidate();
    void InvalidateAll();
    void InvalidateLegend();
    void InvalidatePlots();
    void InvalidatePlotsOfXAxis(const CTVRXAxis* axis);
    void InvalidatePlotsOfYAxis(const CTVRYAxis* axis);

    CTVRRect GetRect() const { return m_PaneRect; }
    CTVRRect GetPaneRect() const { return m_PaneRect; }
    CTVRRect GetClipRect() const { return m_ClipRect; }
    bool IsShown() const { return m_bShown; }
    // Whether another shown pane's axes stand directly above (below) this pane's axes, with no legend band
    // between: set by the window before it places the pane; Layout hands it to the axes.
    void SetAdjoiningPanes(bool above, bool below)
    {
        m_bPaneAbove = above;
        m_bPaneBelow = below;
    }
    void SetShown(bool shown) { m_bShown = shown; }
    // Height of the pane legend's band (0 without a pane legend), measured by the last layout.
    std::int32_t GetLegendHeight() const { return m_LegendHeight; }
    // Without pane legends the window lays out only the panes in view: the others lose their band here.
    void DropLegendBand() { m_LegendHeight = 0; }
    // The pane legend (shown with LegendStyle 2); owned by the pane, never null.
    CTVRLegend* GetLegend() const { return m_pLegend.get(); }
    void RecreateLegend();

    double RelativeHeight = 1.0;

private:
    std::unique_ptr<CTVRYAxis> NewAxis() const;
    // Tells the window that the plots changed (their running indexes).
    void ContentChanged() const;
    void ApplyStyleRules(CTVRPlot& plot, bool redraw) const;
    std::int32_t ChooseAxis(const char* unit, int mode, const CTVRYAxis* axisTemplate);
    // UpdateYAxis for each of the axes (in the given order), with one walk over the plots for all of them.
    void FitAxes(const std::vector<CTVRYAxis*>& axes);
    void TakeUnitOfFirstPlot(CTVRYAxis& axis, const CTVRPlot* first);
    // SetNiceYRange without invalidating the plots.
    void SetNiceRange(CTVRYAxis& axis, double min, double max);

    void DrawPicture(CTVRDrawContext& dc, const CTVRRect& fill);
    // Leaves the opaque fill and the grid inside it to the first plot's pixels when nothing else is drawn
    // between them; false when they must be drawn now.
    bool DeferFillAndGrid(CTVRDrawContext& dc);
    // The grid of a deferred fill: inside it with the fill, the rest drawn now.
    void DeferGrid(CTVRDrawContext& dc, const CTVRPlot& plot);

    CTVRCurveHost* m_pOwner = nullptr;
    std::unique_ptr<CTVRLegend> m_pLegend;
    CTVRYZoomBar* m_pYZoomBar = nullptr;  // child widget of the window
    CTVRRect m_PaneRect;
    CTVRRect m_ClipRect;
    bool m_bShown = true;
    bool m_bPaneAbove = false;
    bool m_bPaneBelow = false;
    std::int32_t m_LegendHeight = 0;
    std::vector<std::unique_ptr<CTVRPlot>> m_Plots;
    std::vector<std::unique_ptr<CTVRYAxis>> m_YAxes;
    // Axes whose range waits for FinishDeferredAxisFit.
    std::unordered_set<const CTVRYAxis*> m_DeferredFit;
    // Between DrawBackground and DrawCurves of a frame on the window's own picture: the fill and grid left
    // to the curves.
    std::unique_ptr<tvr::platform::RowFill> m_pPendingFill;
};
