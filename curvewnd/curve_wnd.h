// CTVRCurveWnd: the chart window. A vertical stack of panes over one shared X axis, laid out and painted
// into a back buffer after every change; the paint event only copies rectangles from it. One draw path
// (DrawTo) serves the back buffer, the clipboard picture (SVG and PNG), printers and report pages.
#pragma once

#include "controls/draw_context.h"
#include "curvewnd/curve_host.h"
#include "curvewnd/value_tip_overlay.h"
#include "curvewnd/value_tip_places.h"
#include "foundation/notify_registry.h"
#include "foundation/pixmap.h"
#include "foundation/rect.h"
#include "foundation/time.h"
#include "model/channel_summary.h"
#include "model/display_settings.h"
#include "platform/qt/device_context.h"
#include "platform/qt/popup_menu.h"
#include "platform/window.h"
#include "res/string_table.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CTVRChannel;
class CTVRChannelList;
class CTVRCurvePane;
class CTVRLegend;
class CTVRMarker;
class CTVRMarkerSettings;
class CTVRCurveScrollBar;
class CTVRXZoomBar;
class CTVRLegendScrollBar;
class CTVRYScrollBar;
class QDialog;
class QPrinter;
class QTimer;
class QUrl;
class CTVRPlot;
class CTVRXAxis;
class CTVRYAxis;
class CTVRYDialogReader;
class CTVRYZoomBar;

class CTVRCurveWnd : public QWidget, public CTVRCurveHost, private tvr::platform::MessageTarget {
public:
    // Window style bit that shows the window on creation.
    static constexpr std::uint32_t kStyleVisible = 0x10000000;
    // Styles of a top-level window with caption, frame and system buttons.
    static constexpr std::uint32_t kStyleOverlappedWindow = 0x00CF0000;
    static constexpr std::uint32_t kExStyleOverlappedWindow = 0x00000300;
    // Size of a top-level window made without one.
    static constexpr std::int32_t kDefaultPopupWidth = 640;
    static constexpr std::int32_t kDefaultPopupHeight = 480;
    // Host events raised by the window itself.
    static constexpr std::int32_t kEventSize = 8;
    static constexpr std::int32_t kEventRelease = 11;
    static constexpr std::int32_t kEventZoom = 14;
    static constexpr std::int32_t kEventDisplayKind = 17;
    static constexpr std::int32_t kEventRefresh = 23;

    explicit CTVRCurveWnd(QWidget* parent = nullptr);
    ~CTVRCurveWnd() override;
    CTVRCurveWnd(const CTVRCurveWnd&) = delete;
    CTVRCurveWnd& operator=(const CTVRCurveWnd&) = delete;

    // ---- the window's own state, kept in the view its parts read (curve_host.h) ----
    CTVRDisplaySettings& GetSettings() { return m_Settings; }
    const CTVRDisplaySettings& GetSettings() const { return m_Settings; }
    std::int32_t GetDisplayKind() const { return m_View.displayKind; }
    void SetDisplayKindValue(std::int32_t kind) { m_View.displayKind = kind; }
    // The channel whose values form the X coordinate in the XY kinds; not owned, null otherwise.
    CTVRChannel* GetXChannel() const { return m_View.xChannel; }
    void SetXChannel(CTVRChannel* channel) { m_View.xChannel = channel; }
    // 0 German, 1 English.
    std::int32_t GetLanguage() const { return m_View.language; }
    void SetLanguageValue(std::int32_t language) { m_View.language = language; }
    // 0 horizontal, 1 vertical (the chart turned by 90 degrees).
    std::int32_t GetOrientation() const { return m_View.orientation; }
    void SetOrientationValue(std::int32_t orientation) { m_View.orientation = orientation; }
    // The largest x of the data, kept by the X fit.
    double GetDataMax() const { return m_View.dataMax; }
    void SetDataMax(double x) { m_View.dataMax = x; }
    CTVRXAxis* GetXAxis() const override { return m_pXAxis.get(); }
    // The context every part measures and draws with: a memory device context at the window's
    // resolution (the back buffer once the window paints).
    CTVRDrawContext& GetDrawContext() { return m_DrawContext; }
    // The logical client rectangle (width and height exchanged in vertical orientation).
    CTVRRect GetClientRect() const { return m_View.client; }
    void SetClientRect(const CTVRRect& rect) { m_View.client = rect; }
    // Set by the user's edits of the plots and of the window structure; read by the record window.
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    // Online: the window shows a recording that is still growing (the spectra resample then).
    bool IsOnline() const { return m_bOnline; }
    void SetOnline(bool online) { m_bOnline = online; }

    // ---- window services ----
    // The window drawn into (this window's handle); null before creation or after release.
    HWND GetTargetHwnd() const override { return m_Handle.Get(); }
    QWidget* GetWindow() override { return this; }
    // Invalidates the normalised rectangle in the window; erase asks for the background first.
    void InvalidateArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                        bool erase) override;
    // RecalcLayout, then UpdateDisplay.
    void LayOutAndShow() override;
    // Invalidates the main legend; with redraw fits the Y axes, lays out and shows; posts event 15.
    void OnPlotVisibilityChanged(CTVRPlot* plot, bool redraw) override;
    // Vertical orientation only: logical (x, y) becomes (logical height - y, x) on the screen.
    CTVRPoint RotatePoint(const CTVRPoint& point) const { return m_View.RotatePoint(point); }
    // Vertical orientation only: screen (x, y) becomes logical (y, logical height - x).
    CTVRPoint UnrotatePoint(const CTVRPoint& point) const { return m_View.UnrotatePoint(point); }
    // Vertical orientation only: both corners through RotatePoint, then normalised.
    CTVRRect RotateRect(const CTVRRect& rect) const { return m_View.RotateRect(rect); }
    // Vertical orientation: logical height - y; else x.
    std::int32_t RotatedX(std::int32_t x, std::int32_t y) const { return m_View.RotatedX(x, y); }
    // a in vertical orientation, else b.
    std::int32_t ChooseByOrientation(std::int32_t a, std::int32_t b) const
    {
        return m_View.ChooseByOrientation(a, b);
    }

    // ---- creation and teardown ----
    // Creates the window as a child of `parent` (may be null) at `rect`; WS_VISIBLE in `style` shows it (a
    // report page's hidden window still lays out and prints). Makes the back buffer and lays out. False
    // when the window exists already.
    bool Create(const CTVRString& title, std::uint32_t style, const CTVRRect& rect, QWidget* parent);
    bool CreateEx(std::uint32_t exStyle, const CTVRString& title, std::uint32_t style, const CTVRRect& rect,
                  QWidget* parent, std::int32_t id);
    // A top-level window of its own, placed by the window system; a width or height below 1 takes the
    // default size. False when the window exists already.
    bool CreatePopup(const CTVRString& title, std::int32_t width, std::int32_t height);
    // CreatePopup at the default size, shown at once.
    bool CreatePopupVisible(const CTVRString& title);
    bool IsCreated() const { return m_bCreated; }
    // Destroys the cursor dialog, the bars and the panes' Y zoom bars and the back buffer, then the window
    // itself (created is cleared). False when there was no window.
    bool DestroyWindow();
    // Frees the back buffer, bars, read-outs and dialogs, hides the window and clears created (only when
    // created); then, in any case, sends event 11.
    void Release();
    // Empties the window: one empty pane, a fresh X axis, kind 0; keeps settings, orientation, language,
    // auto-redraw, overlay text, host registrations and popup items.
    void RemoveAll(bool redraw);

    // ---- channels and panes ----
    // AddChannel with pane mode 2 and axis mode 2 for every channel; returns the list's count.
    std::int32_t AddChannels(const CTVRChannelList& list);
    // While true (a bulk add with auto-redraw off), panes leave the ranges of the axes they add plots to
    // for the end of the add (CTVRCurvePane::FinishDeferredAxisFit).
    bool IsAxisFitDeferred() const { return m_View.axisFitDeferral > 0; }
    // A pane's plots were added, removed or reordered: running indexes are counted anew.
    void OnPaneContentChanged() override { m_PlotPlaces.clear(); }
    // Places the channel (not copied, owned by the caller) by the pane mode: 0 the last pane, 2 the first
    // pane with a Y axis of the channel's unit, other values a new pane unless the last one is empty.
    std::int32_t AddChannel(CTVRChannel* channel, std::int32_t paneMode, std::int32_t axisMode);
    // -1 for a pane index outside the stack; else the pane's plot index.
    std::int32_t AddChannelToPane(CTVRChannel* channel, std::int32_t paneIndex, std::int32_t axisMode);
    // Private copies, owned by the window (the source is copied under its data lock).
    std::int32_t AddChannelCopy(CTVRChannel& channel, std::int32_t paneMode, std::int32_t axisMode);
    std::int32_t AddChannelCopies(const CTVRChannelList& list);
    std::int32_t AddChannelCopyToPane(CTVRChannel& channel, std::int32_t paneIndex, std::int32_t axisMode);
    std::int32_t GetPaneCount() const { return static_cast<std::int32_t>(m_Panes.size()); }
    CTVRCurvePane* GetPane(std::int32_t index) const;
    // Appends an empty pane; returns its index. Lays out when auto-redraw is on.
    std::int32_t AddPane();
    // Inserts an empty pane before `position` (clamped into the stack); returns the position, -1 when
    // negative.
    std::int32_t InsertPane(std::int32_t position);
    // Inserts at a running plot position (-1 or the plot count appends): pane mode 2 looks from the pane
    // above the holder downwards for an axis of the unit, else a new pane before the holder; other non-zero
    // modes a new pane there; mode 0 the last pane at the same in-pane place. -1 for a position no plot has.
    std::int32_t InsertChannel(CTVRChannel* channel, std::int32_t position, std::int32_t paneMode,
                               std::int32_t axisMode);
    // Removes the plot of that running index (excluded plots counted); an index no pane holds changes
    // nothing.
    void RemovePlot(std::int32_t runningIndex, bool keepPanes, bool releaseCopy, bool redraw);
    void RemoveChannel(const CTVRChannel* channel, bool keepPanes, bool releaseCopy, bool redraw);
    void RemoveOwnedChannel(const CTVRChannel* channel) override;
    bool IsOwnedChannel(const CTVRChannel* channel) const;
    bool IsEmpty() const;
    // Plots of all panes, top pane first; the excluded ones (Visible 3 and 4) only when asked.
    std::int32_t GetPlotCount() const;
    CTVRPlot* GetPlot(std::int32_t runningIndex, bool includeExcluded) const;
    // The plots in running order, from one walk over the panes: GetPlot walks them from the first for each
    // index, which for every plot of thousands is a walk over thousands each time.
    std::vector<CTVRPlot*> GetPlotsInOrder(bool includeExcluded) const;
    // Running index of the plot; 0 when not found.
    std::int32_t GetPlotIndex(const CTVRPlot* plot, bool includeExcluded) const;
    // The pane holding the plot; the pane count when none.
    std::int32_t GetPaneIndexOfPlot(const CTVRPlot* plot) const override;
    // The pane is shown and one of its plots has a value tip whose rect meets the given one.
    bool PaneValueTipIntersects(std::int32_t paneIndex, const CTVRRect& rect) const override;
    // The tips of the pane as placed so far while the tips at the cursor are being placed; null outside
    // that pass and for panes of few plots, whose tips are walked.
    const CTVRValueTipPlaces* GetValueTipPlaces(std::int32_t paneIndex) const override;
    // The child that paints every plot's value tip; null once the window's children are gone.
    CTVRValueTipOverlay* GetValueTipOverlay() const { return m_pTipOverlay.data(); }
    // Hands the change to the overlay that paints the tips.
    void OnValueTipChanged(const CTVRRect* from, const CTVRRect* to) override;
    // Panes of at least this many plots get the map (24); tests set it out of reach to compare with the walk.
    static std::int32_t& MappedTipPanesFrom();
    // Smallest and largest x over all panes (0 and 0 without panes or data).
    void GetDataXRange(double& min, double& max) const;
    CTVRLegend* GetMainLegend() const { return m_pLegend.get(); }
    bool IsPaused() const { return m_View.paused; }
    const CTVRString& GetOverlayText() const { return m_OverlayText; }
    COLORREF GetOverlayColor() const { return m_OverlayColor; }
    void SetOverlayTextValue(const CTVRString& text, COLORREF colour)
    {
        m_OverlayText = text;
        m_OverlayColor = colour;
    }

    // ---- settings in and out ----
    // Copies the settings and rebuilds the window from them (keepPlots: only structure, visibility, fonts,
    // picture, X axis and pane heights are taken; keepXAxis: the X axis stays as it is). plotsAsAdded: the
    // window was emptied and then given its plots by AddChannels alone, nothing changed since.
    void SetSettings(const CTVRDisplaySettings& settings, bool keepPlots, bool keepXAxis,
                     bool plotsAsAdded = false);
    void ApplySettings(bool keepPlots, bool keepXAxis, bool plotsAsAdded = false);
    // Gathers the live state into the window's copy and assigns it to target; returns target.
    CTVRDisplaySettings& GetSettings(CTVRDisplaySettings& target, bool windowOnly);
    void GatherSettings(bool windowOnly);
    // The MARKER records of the plots matched by name (keepMarkers false: plots lose theirs first).
    void ApplyPlotSettings(const CTVRDisplaySettings& settings, bool keepMarkers);
    void ApplyPlotSettingsByName(const CTVRDisplaySettings& settings);
    bool PlotsMatchSettings(const CTVRDisplaySettings& settings) const;
    // Plots of unselected channels become excluded (Visible 3/4), of selected ones included again.
    void ApplyChannelSelection(const CTVRChannelList& list);
    // 0 curves, 1/3 XY (X plot by index, else by name, else the last plot), 2 bars, 4 meters, 5 equal scale.
    void SetDisplayKind(std::int32_t kind, std::int16_t xPlotIndex, const CTVRString& xPlotName);
    // 1 pane per unit, 2 one pane with an axis per plot, 3 pane per plot, 4 one pane with an axis per unit;
    // values outside 0..4 change nothing.
    void SetWindowStructure(std::int32_t structure, bool redraw, bool force);
    std::int32_t GetWindowStructure() const { return m_WindowStructure; }
    const CTVRString& GetXPlotName() const { return m_XPlotName; }
    std::int32_t GetSavedXPlotVisible() const { return m_SavedXPlotVisible; }
    // -1 for a pane index outside the stack; the pane creates missing axes up to axisIndex.
    std::int32_t AddChannelToPaneAxis(CTVRChannel* channel, std::int32_t paneIndex, std::int32_t axisIndex);
    std::int32_t AddChannelCopyToPaneAxis(CTVRChannel& channel, std::int32_t paneIndex,
                                          std::int32_t axisIndex);
    // A MARKER record from a marker, its font added to the window's font table.
    void MarkerToSettings(const CTVRMarker& marker, CTVRMarkerSettings& record);
    // The same without the font: the record's font index is -1.
    static void MarkerToRecord(const CTVRMarker& marker, CTVRMarkerSettings& record);
    // The record's values onto the marker through its setters, the font taken from the window's font
    // table (the default font for an index the table lacks); the position last.
    void RecordToMarker(const CTVRMarkerSettings& record, CTVRMarker& marker) const;

    // ---- setters: compare, store, invalidate; lay out only with redraw ----
    void SetBackgroundColor(COLORREF colour, bool redraw);
    void SetPlotBackgroundColor(COLORREF colour, bool redraw);
    void SetXTextColor(COLORREF colour, bool redraw);
    void SetLegendTextColor(COLORREF colour, bool redraw);
    void SetGridColor(COLORREF colour, bool redraw);
    void SetGridVisible(bool on, bool redraw);
    void SetLegendGroup(bool on, bool redraw);
    void SetBColorGradient(bool on, bool redraw);
    void SetCursorTextName(bool on, bool redraw);
    void SetLegendStyle(std::int32_t style, bool redraw);
    void SetLegendAlign(std::int32_t align, bool redraw);
    void SetMinPaneHeight(std::int16_t height, bool redraw);
    void SetAxesFont(const CTVRFont& font, bool redraw);
    void SetLegendFont(const CTVRFont& font, bool redraw);
    void SetBackgroundPicture(const CTVRPixmap& picture, std::int32_t mode, bool redraw);
    void SetPictureMode(std::int32_t mode, bool redraw);
    void SetOverlayText(const CTVRString& text, COLORREF colour, bool redraw);
    void SetLanguage(std::int32_t language, bool redraw);
    // 0 horizontal, 1 vertical; other values count as 0.
    void SetOrientation(std::int32_t orientation, bool redraw);
    void SetXChannel(CTVRChannel* channel, bool redraw);
    void SetXRange(double min, double max, std::int32_t axisAuto, bool redraw);
    void SetXRangeValue(double value, bool redraw);
    void SetXAxisRotation(std::int32_t rotation, bool redraw);
    void SetXTicks(double width, bool tickAuto, bool atPoints, bool redraw);
    void SetXAxisType(std::int32_t type, bool redraw);
    void SetXAxisUnitType(std::int32_t unitType, bool redraw);

    // ---- host events and popup items ----
    void RegisterDefaultEvents(HWND target);
    void UnregisterDefaultEvents(HWND target);
    struct PopupItem {
        CTVRString text;
        std::int32_t id = 0;  // only the low 16 bits are compared with menu commands
        HWND target = nullptr;
    };
    // Replaces every item of the same text or id.
    void AddPopupItem(const CTVRString& text, std::int32_t id, HWND target);
    void RemovePopupItem(const CTVRString& text, std::int32_t id);
    const std::vector<PopupItem>& GetPopupItems() const { return m_PopupItems; }

    // ---- queries ----
    CTVRPlot* FindPlotByChannel(const CTVRChannel* channel) const;
    CTVRPlot* FindPlotByName(const CTVRString& name) const;
    CTVRPlot* FindPlotByNameAndGroup(const CTVRString& name, const CTVRString& group) const;
    // Runs `ask` with the lookups by name and group answered from an index of the plots built at the first
    // of them: a question for each channel of thousands would look through every plot each time. The
    // plots and their names must not change meanwhile.
    void WithPlotNameIndex(const std::function<void()>& ask) const;
    // By the name the plot shows (its display name) and its group.
    CTVRPlot* FindPlotByDisplayNameAndGroup(const CTVRString& name, const CTVRString& group) const;
    // The first plot of that group and name, counting the excluded plots only when asked.
    CTVRPlot* FindPlotByGroupAndName(const CTVRString& group, const CTVRString& name,
                                     bool includeExcluded) const;
    // The listed plot after or before the plot in running order, wrapping around; null for a plot the
    // window does not hold or when no plot is listed.
    CTVRPlot* GetNextPlot(const CTVRPlot* plot) const;
    CTVRPlot* GetPreviousPlot(const CTVRPlot* plot) const;
    // The Y axis after or before the axis over all panes, wrapping around, hidden axes only when asked;
    // null for an axis the window does not hold.
    CTVRYAxis* GetNextYAxis(const CTVRYAxis* axis, bool includeHidden) const;
    CTVRYAxis* GetPreviousYAxis(const CTVRYAxis* axis, bool includeHidden) const;
    // The next five count plots as GetPlot does and answer 0 when no counted plot matches.
    // The running index of the first plot of that name.
    std::int32_t GetListedIndexOfName(const CTVRString& name, bool includeExcluded) const;
    // The pane holding the first plot of that name or channel.
    std::int32_t GetPaneIndexOfName(const CTVRString& name, bool includeExcluded) const;
    std::int32_t GetPaneIndexOfChannel(const CTVRChannel* channel, bool includeExcluded) const;
    // Index, inside its pane, of the Y axis of the first plot of that name or channel.
    std::int32_t GetYAxisIndexOfName(const CTVRString& name, bool includeExcluded) const;
    std::int32_t GetYAxisIndexOfChannel(const CTVRChannel* channel, bool includeExcluded) const;
    // The first plot, over all panes, drawn against the axis; null when none.
    CTVRPlot* GetPlotOnYAxis(const CTVRYAxis* axis) const;
    // Index inside its own pane; 0 when not found.
    std::int32_t GetPlotIndexInPane(const CTVRPlot* plot) const;
    CTVRCurvePane* GetFirstVisiblePane() const;
    CTVRCurvePane* GetLastVisiblePane() const;
    // The Y zoom bar of the first shown pane, or null.
    CTVRYZoomBar* GetFirstShownYZoomBar() const;
    // Left or right edge of the first shown pane, or of the client rectangle when no pane is shown.
    std::int32_t GetPlotAreaLeft() const;
    std::int32_t GetPlotAreaRight() const;
    // The first selected marker of any plot, or null.
    CTVRMarker* GetSelectedMarker() const;
    void ClearMarkerSelections();
    void RemoveAllMarkers();
    // The module the window's menus and strings come from (the program's own).
    HINSTANCE GetResourceInstance() const { return nullptr; }
    std::uint32_t GetXChannelSampleCount() const;
    // The step of the first equidistant channel in running order; 1.0 without one.
    double GetFirstXStep() const;
    bool IsChannelCurveShown(const CTVRChannel& channel) const;
    bool IsChannelValueListShown(const CTVRChannel& channel) const;
    bool IsXChannel(const CTVRChannel& channel) const;
    bool UsesXChannelScale() const;
    bool IsZoomed() const;
    bool IsSimpleMeasure() const { return m_MeasureMode == 1; }
    bool IsDifferentialMeasure() const { return m_MeasureMode == 2; }
    // Gives the plot another channel under the channel's lock; nothing without such a plot.
    void SetPlotChannel(std::int32_t runningIndex, CTVRChannel* channel, bool redraw);
    // The value list's entry to a plot's settings dialog; the window has none.
    void ShowCurveSettings(std::int32_t plotIndex);

    // ---- colours and fonts ----
    // For a plot whose own Color is -1: the default colour of its running index (red for the first plot
    // of a meter display); -1 for other plots.
    std::int32_t GetDefaultPlotColor(const CTVRPlot* plot) const override;
    // The colour the panes' curves are drawn on (their background, the window's, or white paper), as the
    // target being drawn on shows it: the screen of a dark desktop darkened (see ShownGround).
    COLORREF GetPlotAreaColor() const override;
    // Whether what is drawn now is for a screen that shows the window in a dark desktop's colours (never
    // while drawing for a printer, the clipboard or a file).
    bool ShowsDark() const override { return m_bShowsDark && !m_bForeignDrawing; }
    // A ground and a text colour of the settings as the screen shows them outside the chart's drawing (tips,
    // read-outs): on a dark desktop the ground darkened, the text at 4.5:1 against the ground; the colours
    // themselves on a light one and for every other target.
    COLORREF ShownGround(COLORREF stored) const override;
    COLORREF ShownText(COLORREF stored, COLORREF ground) const override;
    // The plot's draw colour (in a deeper shade where it barely stands out from the panes), nudged one
    // step per earlier plot of the same colour so that pixel hit tests can tell the plots apart.
    COLORREF GetUniquePlotColor(const CTVRPlot* plot) const override;
    // In a pane with more than one Y axis: the draw colour of the first listed plot on the axis; else -1.
    std::int32_t GetYAxisColorFromPlot(const CTVRYAxis* axis) const override;
    const CTVRFont& GetAxesFont() const { return m_Settings.AxesFontRecord; }
    const CTVRFont& GetLegendFont() const { return m_Settings.LegendFontRecord; }

    // ---- host events ----
    void RegisterEvent(std::int32_t event, std::uint32_t message, HWND target);
    void UnregisterEvent(std::int32_t event, HWND target);
    bool IsEventRegistered(std::int32_t event) const;
    void SendEvent(std::int32_t event);
    void PostEvent(std::int32_t event);
    void PostEvent(std::int32_t event, WPARAM wParam, LPARAM lParam);
    // The X axis reports here each time its range (minimum, maximum, RangeValue, AxisAuto) takes another
    // value. Whatever set it, hosts of event 14 hear of the new shown range once the operation is over;
    // an operation that posts event 14 itself is not announced twice.
    void OnXRangeChanged(const CTVRXAxis& axis) override;

    // ---- layout and repaint ----
    // Window mode: lays out for the client rectangle and repaints the back buffer. Nothing before the
    // window is created. While auto-redraw is off only the layout is made: the picture is painted once the
    // bracket closes, or when something reads or shows the back buffer first.
    void RecalcLayout();
    // As RecalcLayout, without repainting the back buffer: for restoring the window's layout after it was
    // laid out for another target, when its picture did not change. False before the window is created.
    bool LayOutWindow();
    // For another device context and rectangle (printing, clipboard picture): no bars, nothing painted,
    // and the window's own pane-stack scroll state stays as it is.
    void RecalcLayout(HDC dc, const CTVRRect& rect);
    void PaintBackBuffer();
    // Paints the chart into any device context; the layout for `rect` must have been made first.
    void DrawTo(HDC dc, const CTVRRect& rect, bool transparent);
    void Redraw();
    void UpdateDisplay();
    void InvalidateAllParts();
    void InvalidateLegend();
    void InvalidatePlotsOfXAxis(const CTVRXAxis* axis);
    void InvalidateAllPlots();
    void InvalidatePlotsOfYAxis(const CTVRYAxis* axis);
    // Fits the X axis to the data (whole range, or the last RangeValue x units or samples).
    void UpdateXAxis();
    void UpdateYAxes() override;
    // Rounds the range outwards to the nice unit and sets it on the X axis.
    void SetNiceXRange(double min, double max, std::int32_t axisAuto);
    // Off stores values only; on lays out and repaints once. `cursors` hides/shows the cursors around it.
    void SetAutoRedraw(bool on, bool cursors);
    bool GetAutoRedraw() const { return m_bAutoRedraw; }
    // Repaint after new data; posts event 23 in any case.
    void Refresh();
    // Copies the back buffer's pixels (0x00RRGGBB) into the image.
    void CopyBackBuffer(CTVRPixmap& image) const;
    // The screen copy of the paint event: the rectangle from the back buffer (rotation buffer when
    // vertical).
    void PaintFromBackBuffer(QPainter& painter, const QRect& rect) const;
    void CreateXZoomBar(const CTVRRect& barRect, const CTVRRect& bounds);
    // The bar shows the stack of the layout that places it: `total` and `visible` heights, scrolled by
    // `offset`.
    void CreateYScrollBar(const CTVRRect& barRect, const CTVRRect& bounds, std::int32_t total,
                          std::int32_t visible, std::int32_t offset);
    CTVRXZoomBar* GetXZoomBar() const { return m_pXZoomBar; }
    CTVRYScrollBar* GetYScrollBar() const { return m_pYScrollBar; }
    // The bar beside a main legend whose rows do not all fit its band (null otherwise).
    CTVRLegendScrollBar* GetLegendScrollBar() const { return m_pLegendScrollBar; }
    void CreateLegendScrollBar(const CTVRRect& barRect, const CTVRRect& bounds);
    // Vertical orientation only: both corners through UnrotatePoint, then normalised.
    CTVRRect UnrotateRect(const CTVRRect& rect) const;
    // Pane-stack scroll state of the last window layout.
    std::int32_t GetFirstShownPane() const { return m_FirstShownPane; }
    std::int32_t GetLastShownPane() const { return m_LastShownPane; }
    std::int32_t GetScrollOffset() const { return m_ScrollOffset; }
    void SetScrollOffset(std::int32_t offset) { m_ScrollOffset = offset < 0 ? 0 : offset; }
    std::int32_t GetTotalHeight() const { return m_TotalHeight; }
    std::int32_t GetVisibleHeight() const { return m_VisibleHeight; }
    // Whether a pane's fill and grid are written together with its first curve's pixels (the default) or
    // before the Y axes are drawn; both give the same picture.
    void SetDeferredPaneFills(bool on) { m_bDeferredPaneFills = on; }
    // How many threads draw the curves of the shown panes into the back buffer, side by side: 0 decides
    // from the number of curves, 1 draws them one pane after the other, more splits even a few curves.
    // Every choice gives the same picture.
    void SetPaneThreads(std::int32_t threads) { m_PaneThreads = threads; }
    // Test seam: fixed heights for the X axis and the main legend instead of measured ones (-1: measure).
    void SetLayoutHeights(std::int32_t xAxisHeight, std::int32_t legendHeight)
    {
        m_FixedXAxisHeight = xAxisHeight;
        m_FixedLegendHeight = legendHeight;
    }
    // Counters of the layout and repaint entry points (the parts' tests watch them).
    struct PendingCalls {
        std::int64_t recalcLayout = 0;
        std::int64_t layout = 0;  // passes of the layout itself, whoever asked for them
        std::int64_t updateDisplay = 0;
        std::int64_t updateYAxes = 0;
        std::int64_t invalidateLegend = 0;
        std::int64_t paintBackBuffer = 0;
    };
    const PendingCalls& GetPendingCalls() const { return m_PendingCalls; }
    // While settings rebuild the plots, the drawing summaries of the plots taken down wait here for the new
    // plots of the same channels (their samples are unchanged; each summary is checked against the
    // channel's data version when used). True when one was handed over.
    bool TakeStashedSummary(const CTVRChannel* channel, CTVRChannelSummary& summary) override;
    // Builds the summaries of the list's large channels side by side (one thread per channel, at most
    // eight) into the stash, for the plots AddChannels is about to make.
    void PrepareSummaries(const CTVRChannelList& list);

    // ---- zoom ----
    std::int32_t GetZoomLevel() const { return m_ZoomLevel; }
    // Makes [from, to] the X range as a new zoom level; nothing for an empty window, from >= to or an end
    // that is not finite; the zoom-limit message below 1e-9 of the data range.
    void ZoomXTo(double from, double to);
    // 0 total, 1 to the X range, 2 one step back.
    void Rezoom(std::int32_t mode);
    // One zoom step around a logical point (factor below 1 zooms in): over a pane's Y axis that pane's Y
    // axes change, anywhere else the X range, which never grows beyond the data's. A step of its own, so
    // one step back undoes it.
    void ZoomAtPoint(const CTVRPoint& point, double factor);
    // Drops a rubber band or splitter drag under way without zooming or resizing anything.
    void CancelDrag();
    // "Maximum zoom resolution reached!" in the window's language, through the message-box handler.
    void ShowZoomLimitMessage();
    using MessageBoxHandler = std::function<void(const CTVRString& text, const CTVRString& caption)>;
    // Replaces the message box (tests); an empty handler restores the real one. Returns the old one.
    static MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

    // ---- measurement cursors ----
    void StartSimpleMeasure(const CTVRPoint& point);
    // Cursors at one third and two thirds of the X axis rectangle.
    void StartDifferentialMeasure(const CTVRPoint& point, bool openDialog);
    void EndMeasure();
    void StopMeasure();
    void HideMeasureCursors();
    void ShowMeasureCursors();
    bool AreMeasureCursorsHidden() const { return m_bCursorsHidden; }
    std::int32_t GetMeasureMode() const { return m_MeasureMode; }
    void SetCursor1X(double x);
    void SetCursor2X(double x);
    void SetLeftCursorX(double x);
    void SetRightCursorX(double x);
    void SetCrossCursor(bool on);
    bool IsCrossCursor() const { return m_bCrossCursor; }
    void OpenCursorDialog();
    // Refreshes the open cursor dialog with both columns.
    void UpdateCursorDialog(bool rebuild, bool place);
    QDialog* GetCursorDialog() const { return m_pCursorDialog; }
    // The description assistive technology was last told of, and whether a look for a change is queued:
    // a screen reader keeps what it read and hears of a change only when it is told.
    QString m_AnnouncedDescription;
    bool m_bDescriptionCheckQueued = false;
    std::int32_t GetCursor1Column() const { return m_Cursor1X; }
    std::int32_t GetCursor2Column() const { return m_Cursor2X; }
    std::int32_t GetCursor1Row() const { return m_Cursor1Y; }
    std::int32_t GetCursor2Row() const { return m_Cursor2Y; }
    std::int32_t GetLeftCursorPixel() const;
    std::int32_t GetRightCursorPixel() const;
    double GetLeftCursorX() const;
    double GetRightCursorX() const;
    // The X axis start time plus the cursor's x value in seconds.
    CTVRTime GetLeftCursorTime() const;
    CTVRTime GetRightCursorTime() const;
    void SetFrozen(bool frozen) { m_bFrozen = frozen; }
    bool IsFrozen() const { return m_bFrozen; }

    // ---- interaction ----
    void OnLButtonDown(std::uint32_t flags, const CTVRPoint& point);
    void OnLButtonUp(std::uint32_t flags, const CTVRPoint& point);
    void OnLButtonDblClk(std::uint32_t flags, const CTVRPoint& point);
    void OnRButtonDown(std::uint32_t flags, const CTVRPoint& point);
    void OnRButtonUp(std::uint32_t flags, const CTVRPoint& point);
    void OnMouseMove(std::uint32_t flags, const CTVRPoint& point);
    // One X scroll step per full notch (120) of the summed deltas.
    void OnMouseWheel(std::int32_t delta);
    void OnKeyDown(std::uint32_t virtualKey, std::uint32_t repeat, std::uint32_t keyFlags);
    void OnTimer(std::uint32_t id);
    // A scroll action of one of the window's bars (codes as SB_LINEUP ... SB_RIGHT): a horizontal bar's
    // goes to OnHScroll, a vertical bar's to OnVScroll.
    void OnScrollBar(CTVRCurveScrollBar* bar, std::int32_t code) override;
    // Vertical orientation turns the bars: left/right codes swap and the vertical handler takes over.
    void OnHScroll(std::int32_t code, CTVRCurveScrollBar* bar);
    // The X zoom bar scrolls X, the Y scroll bar the pane stack, a pane's Y zoom bar that pane's Y axes.
    void OnVScroll(std::int32_t code, CTVRCurveScrollBar* bar);
    void ZoomToRect();
    void ZoomXAround(std::int32_t column, double factor);
    void ZoomYAxesAround(CTVRCurvePane& pane, std::int32_t row, double factor);
    void ZoomXAroundValue(double centre, double factor);
    // A zoom key's step of X: around the mouse when it is over the curves, else around the middle.
    void ZoomByKey(double factor);
    // Simple Measure: the cursor steps `pixels` columns, held inside the X axis.
    void StepSimpleCursor(std::int32_t pixels);
    void ScrollX(std::int32_t code, bool coarse);
    void ScrollStack(std::int32_t code);
    // Scroll codes of the main legend's bar (rows, a page of shown rows, thumb, ends).
    void ScrollLegend(std::int32_t code);
    // Moves the main legend's first shown row by `rows` (negative: up); true when it moved.
    bool ScrollLegendRows(std::int32_t rows);
    // Scrolls the Y axes of the pane that owns the bar (a pane's Y zoom bar); nothing for another bar.
    void ScrollPaneYAxes(std::int32_t code, CTVRCurveScrollBar* bar);
    // The pane whose Y zoom bar this is; null when none.
    CTVRCurvePane* FindPaneOfBar(const CTVRCurveScrollBar* bar) const;
    // The pane whose bottom border lies within 3 pixels of the point (a later pane shown); -1 when none.
    std::int32_t HitTestSplitter(const CTVRPoint& point) const;
    void ApplySplitterDrag(std::int32_t paneIndex, const CTVRPoint& point);
    void SendPaneEvent(const CTVRPoint& point, std::int32_t event);
    CTVRPlot* FindLinkPlotAt(const CTVRPoint& point) const;
    // What a click at the logical point hits in the legends of the current LegendStyle (1: the main
    // legend, 2: the shown panes' legends): a fold button or an entry's plot.
    struct LegendHit {
        CTVRLegend* legend = nullptr;
        CTVRPlot* plot = nullptr;  // an entry was hit
        bool toggle = false;       // the fold button was hit
    };
    LegendHit HitTestLegends(const CTVRPoint& point) const;
    // The hover highlight of the legends for the logical point; (-1, -1) clears it.
    void TrackLegendHover(const CTVRPoint& point);
    void OnMouseLeave();
    bool IsRubberBandActive() const { return m_bRubberBand; }
    QRect GetRubberBandRect() const { return m_BandRect.normalized(); }
    bool IsPopupActive() const { return m_bPopupActive; }
    void SetPopupActive(bool active) { m_bPopupActive = active; }
    // The Y axis a double click chose last (the Y-axis dialog opens on it).
    CTVRYAxis* GetDoubleClickedAxis() const { return m_pDoubleClickedAxis; }
    // The double-click time used for link clicks (the desktop's unless set).
    void SetDoubleClickInterval(std::int32_t ms);
    std::int32_t DoubleClickInterval() const;
    // Opens a link text: only an http(s) address or an existing, not executable, regular file ('\' read as
    // '/', also after "file:"); false when refused. The opener is replaceable (tests).
    using LinkOpener = std::function<bool(const QUrl& url)>;
    static LinkOpener SetLinkOpener(LinkOpener opener);
    static bool OpenLinkText(const CTVRString& text);

    // ---- clipboard picture and printing ----
    // Asks for the size in centimetres and copies; returns 1 (OK) or 2 (cancelled, nothing copied).
    int CopyToClipboard();
    // Records the chart as SVG (plus a PNG of the same picture) for the clipboard at widthCm x heightCm.
    void CopyMetafileToClipboard(double widthCm, double heightCm, double scale);
    // The picture CopyMetafileToClipboard places, without touching the clipboard: SVG bytes and the image.
    void RenderClipboardPicture(double widthCm, double heightCm, double scale, QByteArray* svg,
                                QImage* image);
    // Draws the chart into the target stretched to `rect` (target coordinates): the canvas is 1.2 times
    // the rectangle in screen pixels, so fonts and lines come out at 1/1.2 of their screen size.
    void PrintTo(HDC target, const CTVRRect& rect);
    // Canvas of CopyMetafileToClipboard and PrintTo in pixels (for callers and tests).
    QSize GetClipboardCanvasSize(double widthCm, double heightCm, double scale) const;
    // The chart as the window shows it at `size` (backgrounds filled, turned in vertical orientation), drawn
    // onto a vector or raster device of that many pixels: picture files written without a window.
    void RenderPicture(QPaintDevice& device, QSize size);
    QSize GetPrintCanvasSize(HDC target, const CTVRRect& rect) const;
    double GetClipboardWidth() const { return m_ClipWidthCm; }
    double GetClipboardHeight() const { return m_ClipHeightCm; }
    // The screen density used for the clipboard picture and printing (the widget's logical DPI by default).
    void SetScreenDpi(std::int32_t dpiX, std::int32_t dpiY)
    {
        m_ScreenDpiX = dpiX;
        m_ScreenDpiY = dpiY;
    }
    std::int32_t GetScreenDpiX() const;
    std::int32_t GetScreenDpiY() const;
    // Asks for the clipboard size: texts in and out; false when cancelled.
    using ClipSizeAsker = std::function<bool(CTVRCurveWnd& window, CTVRString& width, CTVRString& height)>;
    static ClipSizeAsker SetClipSizeAsker(ClipSizeAsker asker);

    // ---- back buffer ----
    // The logical picture of the chart (one buffer pixel per logical pixel), or nullptr.
    QImage* GetBackBuffer() const override;
    // The turned picture the screen shows in vertical orientation (null otherwise).
    const QImage* GetRotationBuffer() const
    {
        const_cast<CTVRCurveWnd*>(this)->BringPictureUpToDate();
        return m_RotationBuffer.isNull() ? nullptr : &m_RotationBuffer;
    }
    // Re-reads the client rectangle (when created) and re-creates the back buffer at the logical size.
    void ResizeBackBuffer();
    // Makes the back buffer at the logical client size, measuring text at the resolution of `dc` (as it
    // stands for null), and lays out.
    void CreateBackBuffer(HDC dc);

    // Number of InvalidateArea calls so far (counted for the parts' tests).
    std::int64_t GetInvalidateCount() const { return m_InvalidateCount; }
    // The last WM_MOUSEMOVE the window received (point in client coordinates) and how many came.
    CTVRPoint GetLastMouseMove() const { return m_LastMouseMove; }
    std::int64_t GetMouseMoveCount() const { return m_MouseMoveCount; }

    // ---- handlers ----
    void OnPaint(const QRect& rect);
    void OnSize(std::int32_t width, std::int32_t height);
    void OnClose();

    // ---- dialogs and context menu (yaxis_dlg.cpp, curve_wnd_menu.cpp) ----
    // Shows the Y axis dialog for one of the window's axes modally; 1 for OK, 2 for Cancel.
    int OpenYAxisDialog(CTVRYAxis* axis);
    // The dialog's OK: its values onto the axis, when the window still holds that axis.
    void ApplyYAxisDialog(CTVRYAxis* axis, CTVRYDialogReader* dialog);
    // Commands of the context menu.
    enum MenuCommand : std::uint32_t {
        kCmdRezoomTotal = 49001,
        kCmdSimpleMeasure = 49002,
        kCmdCopyToClipboard = 49003,
        kCmdDifferentialMeasure = 49004,
        kCmdRezoomStep = 49005,
        kCmdXAxisSettings = 49006,
        kCmdYAxisSettings = 49007,
        kCmdCurveSettings = 49008,
        kCmdWindowSettings = 49009,
        kCmdAllCurvesVisible = 49010,
        kCmdAllCurvesInvisible = 49011,
        kCmdCreateMarker = 49012,
        kCmdResizeYAxes = 49015,
        kCmdShowAsTable = 49019,
        kCmdAllMarkersVisible = 49042,
        kCmdAllMarkersInvisible = 49043,
        kCmdAllMarkersAsIcons = 49044,
        kCmdBarSettings = 49045,
        kCmdMeterSettings = 49054,
        kCmdCreateLimit = 49055,
        kCmdRezoomXRange = 49059,
    };
    // The context menu as data, from the window's current state (kind, measuring, zoom, host items).
    std::vector<tvr::platform::PopupMenuItem> BuildContextMenu() const;
    // The release of the right button without a host for event 6: marks the popup active and runs the menu
    // once the event is handled; the chosen command is dispatched synchronously, then the flag clears.
    void QueueContextMenu(const CTVRPoint& raw);
    void RunContextMenu(const CTVRPoint& raw);
    // Command routing: host items go to their windows (the cursors freeze); true when handled.
    bool OnCommand(WPARAM wParam, LPARAM lParam);
    void OnRezoomTotal();
    void OnRezoomStep();
    void OnRezoomXRange();
    void OnSimpleMeasure();
    void OnDifferentialMeasure();
    void OnCopyToClipboard();
    void OnShowAsTable();
    void OnAllCurvesVisible();
    void OnAllCurvesInvisible();
    void OnAllMarkersVisible();
    void OnAllMarkersAsIcons();
    void OnAllMarkersInvisible();
    void OnResizeYAxes();
    // The options sheet (options_sheet.cpp): the window's structure, legend, grid, colours, fonts, cursor
    // read-out and background picture, applied on OK or Apply; page 0 structure, 1 general. 1 for OK, 2
    // for Cancel (what Apply changed stays).
    int OpenOptionsSheet(std::int32_t page);
    QDialog* GetTableDialog() const { return m_pTableDialog; }
    // The keyboard's roads: the context menu (Menu, Shift+F10) at the cursor or the plot area's middle,
    // measuring (Ctrl+M, Ctrl+D), the value table (Ctrl+T) and the cursors (Ctrl+Left/Right the first,
    // Ctrl+Shift+Left/Right the second; ten pixels a step while the key repeats). True when handled.
    bool OnAccessKey(int key, Qt::KeyboardModifiers modifiers, bool repeat);
    void OpenContextMenuFromKeyboard();
    // Moves a measuring cursor by `pixels` along the X axis, inside it; false when it does not stand.
    bool MoveMeasureCursor(std::int32_t cursor, std::int32_t pixels);
    // ---- end of dialogs and context menu ----

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // The cursor lines inverted through `dc` (the back buffer's, or a picture of the screen's).
    void InvertCursorsOn(CTVRDrawContext& dc);
    void InvertCursors();
    // Paints the back buffer when a layout made while auto-redraw was off has not been painted yet.
    void BringPictureUpToDate();
    void ForEachTipPlot(const std::function<void(CTVRPlot&)>& action);
    void ShowValueTips();
    void HideValueTips();
    void MoveValueTips(std::int32_t column, std::int32_t row);
    // One placement pass over the tips: `place` shows or moves the plot's tip, with the map of its pane
    // kept up to date around it.
    void BeginTipPlacement();
    void PlaceTip(CTVRPlot& plot, const std::function<void()>& place);
    bool FollowMouse(const CTVRPoint& point);
    void InvertSplitterLine(std::int32_t y);
    // Thumb tracks change the ranges at once and render once per turn of the event loop, however many
    // track moves arrive in it.
    void RequestRedraw();
    void EndRubberBand(const CTVRPoint& point, bool threshold);
    CTVRPoint ClampToClient(const CTVRPoint& raw) const;
    void InitParts();
    void CreateHandle();
    bool CreateTopLevel(const CTVRString& title, std::uint32_t style, std::int32_t width,
                        std::int32_t height);
    // Creation after the geometry is set: title, handle, back buffer and layout; shown with WS_VISIBLE.
    bool FinishCreate(const CTVRString& title, std::uint32_t style);
    void DeleteBars();
    void RotateBackBuffer();
    // Vertical orientation: the logical rectangle of the back buffer turned into the rotation buffer and
    // invalidated there (for parts drawn into the buffer between renders).
    void RotateBackBufferRect(const CTVRRect& rect);
    struct StackState {
        std::int32_t firstShown = 0;
        std::int32_t lastShown = 0;
        std::int32_t offset = 0;
        std::int32_t total = 0;
        std::int32_t visible = 0;
    };
    // The layout of both modes; `window` creates bars and paints.
    void Layout(CTVRDrawContext& dc, const CTVRRect& client, StackState& stack, bool window);
    // The chart into the draw context; `foreign` for targets other than the back buffer.
    void DrawChart(CTVRDrawContext& dc, const CTVRRect& rect, bool foreign);
    // The curves of the shown panes, drawn by several threads when the back buffer is the target and
    // every pane's plots stay in their own rows; one pane after the other otherwise.
    void DrawShownPanesCurves(CTVRDrawContext& dc);
    // The canvas laid out and drawn (transparent) into `device` under `transform`; the window's own layout
    // is restored afterwards.
    void RenderCanvas(QPaintDevice& device, QSize canvas, const QTransform& transform);
    void RefitAxes();
    // Runs `add` with the axis fits of the panes left to its end, when auto-redraw is off.
    void WithDeferredAxisFit(const std::function<void()>& add);
    // Inside a host's bracket, with automatic redrawing off: Y ranges may wait for the bracket's end.
    bool InHostBracket() const { return m_bHostBracket && !m_bAutoRedraw; }
    // The Y ranges a host's bracket left for its end, fitted now for whoever reads or lays them out.
    void PayOwedYFit()
    {
        if (m_bYFitOwed) UpdateYAxes();
    }
    // Runs `add` (channels placed by their units) with the first pane of each unit kept in m_pUnitPanes.
    void WithUnitPanes(const std::function<void()>& add);
    // The first pane with a Y axis of the unit, or -1: what a walk over the panes and their axes finds.
    std::int32_t FindPaneOfUnit(const CTVRString& unit) const;
    // Pane p's axes may have gained or changed units: m_pUnitPanes learns them.
    void NoteUnitsOfPane(std::int32_t p);
    // Every plot's place in running order; built again after a change of the panes' plots.
    struct PlotPlace {
        std::int32_t pane;
        std::int32_t inPane;
        std::int32_t running;  // excluded plots counted
    };
    const PlotPlace* FindPlotPlace(const CTVRPlot* plot) const;
    // Every plot's GetUniquePlotColor, in one walk.
    std::unordered_map<const CTVRPlot*, COLORREF> ComputeUniquePlotColors() const;
    template <typename T>
    void SetProperty(T& field, const T& value, bool redraw);

    tvr::platform::WindowHandle m_Handle;
    CTVRString m_ClassName;
    CTVRRect m_PhysicalClientRect;
    std::unique_ptr<CTVRLegend> m_pLegend;
    CTVRXZoomBar* m_pXZoomBar = nullptr;                // child widget, deleted by DeleteBars
    CTVRYScrollBar* m_pYScrollBar = nullptr;            // child widget, deleted by DeleteBars
    CTVRLegendScrollBar* m_pLegendScrollBar = nullptr;  // child widget, deleted by DeleteBars
    QPointer<QDialog> m_pCursorDialog;
    QPointer<QDialog> m_pTableDialog;
    QPointer<QDialog> m_pYAxisDialog;
    std::vector<std::unique_ptr<CTVRChannel>> m_OwnedChannels;
    CTVRString m_XPlotName;
    std::int32_t m_SavedXPlotVisible = 1;
    std::int32_t m_WindowStructure = 0;
    bool m_bCreated = false;
    bool m_bAutoRedraw = true;
    // The back buffer shows an older layout than the window's (a layout made while auto-redraw was off).
    bool m_bPictureStale = false;
    // Resized inside a host's bracket: the layout, the shown cursors and the size event wait for the end
    // of the bracket (or for whoever reads the picture first).
    bool m_bLayoutStale = false;
    // Between SetAutoRedraw(false) and (true) on the created window: the end fits every Y axis that is
    // not zoomed, so fits on the way leave their ranges to it (m_bYFitOwed) unless somebody reads them
    // first (PayOwedYFit).
    bool m_bHostBracket = false;
    bool m_bYFitOwed = false;
    bool m_bCursorsOwed = false;
    bool m_bSizeEventOwed = false;
    std::int32_t m_PaneThreads = 0;
    CTVRString m_OverlayText;
    COLORREF m_OverlayColor = static_cast<COLORREF>(-1);
    std::int32_t m_ZoomLevel = 0;
    std::int32_t m_FirstShownPane = 0;
    std::int32_t m_LastShownPane = 0;
    std::int32_t m_ScrollOffset = 0;
    std::int32_t m_LegendFirstRow = 0;  // the main legend's first shown row when its band scrolls
    std::int32_t m_LegendWheelRest = 0;
    std::int32_t m_TotalHeight = 0;
    std::int32_t m_VisibleHeight = 0;
    std::int32_t m_SplitterIndex = -1;
    std::int32_t m_SplitterY = 0;
    std::int32_t m_MeasureMode = 0;
    bool m_bOpenCursorDialog = true;
    bool m_bCursorsHidden = false;
    QImage m_RotationBuffer;
    // On a screen of more device pixels than logical ones the chart is drawn a second time at the device's
    // pixels, without the inverted lines (measuring cursors, the dragged splitter): those go onto a copy,
    // which the screen shows. The upright chart is drawn as the back buffer is, then turned pixel for
    // pixel, so that curves keep one row to each of the screen's pixel columns.
    QImage m_SharpChart;
    QImage m_SharpTurned;
    QImage m_SharpScreen;
    bool m_bSharpStale = true;       // the chart is to be drawn again
    bool m_bSharpLinesStale = true;  // the lines on the copy moved
    bool m_bDrawingSharp = false;    // lines going onto the copy ask for no repaint
    // The image the screen is painted from at `ratio`, or null where the back buffer serves.
    const QImage* SharpPicture(qreal ratio);
    // On a dark desktop the screen shows the chart on dark grounds with light texts: while the window draws
    // for the screen the settings hold those colours (ShownColours); prints, pictures and the stored
    // settings keep the recording's own.
    class ShownColours;
    bool m_bShowsDark = false;
    bool m_bShownColoursIn = false;  // the settings hold the screen's colours now
    bool m_bForeignDrawing = false;  // drawing for a printer, the clipboard or a file
    bool DesktopIsDark() const;
    double m_ClipWidthCm = 15.0;
    double m_ClipHeightCm = 15.0;
    std::int32_t m_ScreenDpiX = 0;  // 0: the widget's logical DPI
    std::int32_t m_ScreenDpiY = 0;
    std::int32_t m_FixedXAxisHeight = -1;
    std::int32_t m_FixedLegendHeight = -1;
    bool m_bDeferredPaneFills = true;
    std::vector<PopupItem> m_PopupItems;
    std::int32_t m_Cursor1X = 0;
    std::int32_t m_Cursor2X = 0;
    std::int16_t m_Cursor1Y = 0;
    std::int16_t m_Cursor2Y = 0;
    bool m_bCursor1Dragged = false;
    bool m_bCursor2Dragged = false;
    bool m_bFrozen = false;
    bool m_bCrossCursor = false;
    bool m_bPopupActive = false;
    bool m_bLButtonDown = false;
    CTVRPoint m_DragOrigin{0, 0};
    bool m_bRubberBand = false;
    CTVRPoint m_BandStart{0, 0};
    CTVRPoint m_BandEnd{0, 0};
    CTVRPoint m_BandRawStart{0, 0};
    QRect m_BandRect;
    bool m_bLinkPending = false;
    CTVRPoint m_PendingPoint{0, 0};
    QTimer* m_pLinkTimer = nullptr;  // child object
    std::int32_t m_DoubleClickMs = 0;
    std::int32_t m_WheelRest = 0;
    std::int32_t m_ZoomWheelRest = 0;  // Ctrl+wheel: parts of a notch not yet turned into a zoom step
    bool m_bRedrawQueued = false;
    bool m_bXRangeUnannounced = false;
    bool m_bXRangeCheckQueued = false;
    CTVRYAxis* m_pDoubleClickedAxis = nullptr;
    CTVRDisplaySettings m_Settings;
    bool m_bModified = false;
    bool m_bOnline = false;
    std::unique_ptr<tvr::platform::DeviceContext> m_pMemoryDC;
    CTVRDrawContext m_DrawContext;
    std::unique_ptr<CTVRXAxis> m_pXAxis;
    std::vector<std::unique_ptr<CTVRCurvePane>> m_Panes;
    CTVRNotifyRegistry m_Events;
    PendingCalls m_PendingCalls;
    // Per channel, in the order they were left; `next` is the first not taken yet.
    struct StashedSummaries {
        std::vector<CTVRChannelSummary> summaries;
        std::size_t next = 0;
    };
    std::unordered_map<const CTVRChannel*, StashedSummaries> m_SummaryStash;
    // While channels come in bulk: per unit the first pane with an axis of it (see FindPaneOfUnit).
    std::unique_ptr<std::unordered_map<std::string, std::int32_t>> m_pUnitPanes;
    mutable std::unordered_map<const CTVRPlot*, PlotPlace> m_PlotPlaces;
    // Inside WithPlotNameIndex: the first plot in running order of each name and group ("name\0group"),
    // made at the first lookup.
    mutable bool m_bPlotNameIndexOn = false;
    mutable std::unique_ptr<std::unordered_map<std::string, CTVRPlot*>> m_pPlotNameIndex;
    std::vector<std::unique_ptr<CTVRValueTipPlaces>> m_TipPlaces;
    QPointer<CTVRValueTipOverlay> m_pTipOverlay;
    // Each Y axis' pane and index there, for the axis colours taken from the plots.
    std::int32_t FindPaneOfYAxis(const CTVRYAxis* axis) const;
    mutable std::unordered_map<const CTVRYAxis*, std::pair<std::int32_t, std::int32_t>> m_AxisPlaces;
    // While a picture is drawn (colours cannot change then): the plots' unique colours.
    const std::unordered_map<const CTVRPlot*, COLORREF>* m_pUniqueColors = nullptr;
    std::int64_t m_InvalidateCount = 0;
    // What has been marked for the next paint since the last one: its bounding rectangle and how many
    // strips it was marked in.
    QRect m_PendingPaint;
    std::int32_t m_PendingStrips = 0;
    CTVRPoint m_LastMouseMove;
    std::int64_t m_MouseMoveCount = 0;
};
