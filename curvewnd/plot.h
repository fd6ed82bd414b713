// CTVRPlot: one curve of a pane. It binds a channel (the window's copy) to the window's X axis and one of
// the pane's Y axes, holds the curve's display options, owns its value lines (CTVRLimit) and text markers
// (CTVRMarker), and answers what cursors, value tips, legends and the value list ask: the value at a pixel
// column, its text, and whether a point lies on the curve, a marker or a value line. The drawing of a plot
// lives in plot_draw.cpp.
#pragma once

#include "foundation/font.h"
#include "model/channel_summary.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "curvewnd/value_tip.h"
#include "platform/types.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CTVRChannel;
class CTVRCurveHost;
class CTVRDrawContext;
namespace tvr::platform {
struct RowFill;
class DeviceContext;
}  // namespace tvr::platform
class CTVRLimitSettings;
class CTVRMarkerSettings;
class CTVRPlot;
class CTVRXAxis;
class CTVRYAxis;

// A horizontal value line of a plot at an axis value.
class CTVRLimit {
public:
    explicit CTVRLimit(CTVRPlot* owner = nullptr) : m_pOwner(owner) {}
    void Reset();
    // Value, LineStyle and Color; not the owner.
    void CopyFrom(const CTVRLimit& other);
    void SetValue(double value);
    void SetLineStyle(std::int32_t lineStyle);
    void SetColor(std::int32_t color);
    CTVRPlot* GetOwner() const { return m_pOwner; }

    double Value = 0.0;
    // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5..9 the same three pixels thick.
    std::int32_t LineStyle = 0;
    std::int32_t Color = -1;  // -1: the plot's draw colour

private:
    void InvalidateOwner();
    CTVRPlot* m_pOwner = nullptr;
};

// A text marker of a plot (also the look of a plot's event labels, without owner).
class CTVRMarker {
public:
    explicit CTVRMarker(CTVRPlot* owner = nullptr);
    void Reset();
    // Every field but the owner and Box.
    void CopyFrom(const CTVRMarker& other);
    bool operator==(const CTVRMarker& other) const;
    bool operator!=(const CTVRMarker& other) const { return !(*this == other); }
    CTVRString GetText() const { return Text; }
    CTVRRect GetBox() const { return Box; }
    // The normalised Box holds the point (right and bottom edges excluded).
    bool HitTest(const CTVRPoint& point) const;

    // Each stores a differing value and invalidates the owner plot.
    void SetText(const CTVRString& text);
    void SetType(std::int32_t type);
    // Stores the value, then keeps the owner's markers ascending.
    void SetPosition(double value);
    void SetAtPoint(bool atPoint);
    void SetColor(std::int32_t color);
    void SetFrame(bool frame);
    void SetPointer(bool pointer);
    void SetBackgroundColor(std::int32_t color);
    void SetRotation(std::int32_t rotation);
    void SetFont(const CTVRFont& font);
    void SetSpare(bool spare);
    void SetOwner(CTVRPlot* owner);
    CTVRPlot* GetOwner() const { return m_pOwner; }

    CTVRRect Box;  // screen rect as drawn last; all 0 when not drawn
    CTVRString Text;
    std::int32_t Type = 1;
    double Value = 0.0;
    bool AtPoint = true;
    bool Spare = false;
    std::int32_t Color = -1;
    bool Frame = true;
    std::int32_t BackgroundColor = -1;
    std::int32_t Rotation = 0;
    CTVRFont Font;
    bool Selected = false;
    bool Pointer = true;

private:
    void InvalidateOwner();
    CTVRPlot* m_pOwner = nullptr;
};

class CTVRPlot {
public:
    explicit CTVRPlot(CTVRCurveHost* owner);
    ~CTVRPlot();
    CTVRPlot(const CTVRPlot&) = delete;
    CTVRPlot& operator=(const CTVRPlot&) = delete;

    void ResetDefaults();
    // Options, rects, axes, channel and template; limits and markers as owned copies; no value tip.
    void CopyFrom(const CTVRPlot& other);
    // Stores the three pointers under the new channel's data lock (taken and released only when got).
    void Attach(CTVRChannel* channel, CTVRXAxis* xAxis, CTVRYAxis* yAxis);
    void Invalidate();
    void InvalidateIfXAxis(const CTVRXAxis* axis);
    void InvalidateIfYAxis(const CTVRYAxis* axis);
    void SetRects(const CTVRRect& plotRect, const CTVRRect& clipRect);

    // ---- options (compare, store, invalidate; redraw lays out and updates the window) ----
    void SetPlotStyle(std::int32_t value, bool redraw);
    void SetSymbol(std::int32_t value, bool redraw);
    void SetValueList(std::int32_t value, bool redraw);
    void SetColor(std::int32_t value, bool redraw);
    void SetColor2(std::int32_t value, bool redraw);
    void SetGapInterpol(bool value, bool redraw);
    void SetMarkerMode(std::int32_t value, bool redraw);
    void SetShowInLegend(bool value, bool redraw);
    void SetShowAtCursor(bool value, bool redraw);
    void SetShowValue(bool value, bool redraw);
    void SetPrecision(std::int16_t value, bool redraw);
    void SetBarHeight(std::int16_t value, bool redraw);
    // Also invalidates the legend, refits the Y axes with redraw, and posts event 15 (plot pointer as a
    // number that no receiver dereferences: the plot may be gone when it arrives) when it changed.
    void SetVisible(std::int32_t value, bool redraw);

    // ---- axis forwarders (redraw always) ----
    void SetYRange(double min, double max);
    void SetYTickWidth(double width, bool autoTicks);
    void SetXRange(double min, double max);
    void SetYReversed(bool reversed);
    void SetYTickCount(int n);
    void SetYType(std::int32_t type);
    void SetYUnitType(std::int32_t unitType);
    double GetYMax() const;
    double GetYMin() const;
    std::int32_t GetYUnitType() const;

    // ---- value lines ----
    void AddLimitFromSettings(const CTVRLimitSettings& record);
    void RemoveAllLimits();
    CTVRLimit* GetLimit(std::int32_t index) const;
    std::int32_t GetLimitCount() const { return static_cast<std::int32_t>(m_Limits.size()); }
    // The last limit whose drawn row lies within 5 rows of the point.
    CTVRLimit* FindLimitAtPoint(const CTVRPoint& point) const;
    CTVRLimit* AddLimit(const CTVRLimit& limit, bool redraw);
    CTVRLimit* AddLimitAt(double value, std::int32_t color);
    void RemoveLimit(const CTVRLimit* limit, bool redraw);
    CTVRLimit* GetNextLimit(const CTVRLimit* limit) const;
    CTVRLimit* GetPreviousLimit(const CTVRLimit* limit) const;
    void CopyLimitsFrom(const CTVRPlot& other);

    // ---- markers (kept ascending by Value) ----
    CTVRMarker* AddMarkerFromSettings(const CTVRMarkerSettings& record, const CTVRFont& font);
    void SetEventTemplate(const CTVRMarkerSettings& record, const CTVRFont& font);
    CTVRMarker* GetMarker(std::int32_t index) const;
    std::int32_t GetMarkerCount() const { return static_cast<std::int32_t>(m_Markers.size()); }
    CTVRMarker* GetSelectedMarker() const;
    void ClearMarkerSelection();
    // Deletes markers with x0 <= Value <= x1 (all when both are 0); returns how many are left.
    std::int32_t RemoveMarkersInRange(double x0, double x1);
    void ShiftMarkers(double dx);
    // Deletes markers at or outside x0 and x1, then shifts the rest by dx.
    void CropMarkers(double x0, double x1, double dx);
    void CropMarkersByTime(const class CTVRTime& t0, const CTVRTime& t1, double dx);
    // Stable insertion sort by Value.
    void SortMarkers();
    CTVRMarker* FindMarkerAtPoint(const CTVRPoint& point) const;
    CTVRMarker* AddMarker();
    CTVRMarker* AddMarkerCopy(const CTVRMarker& marker, bool redraw);
    void RemoveMarker(const CTVRMarker* marker, bool redraw);
    void RemoveMarkerAt(std::int32_t index, bool redraw);
    void RemoveMarkersOfType(std::int32_t type, double x0, double x1);
    void RemoveMarkersNotOfType(std::int32_t type, double x0, double x1);
    void RemoveMarkersWithText(const CTVRString& text);
    CTVRMarker* FindMarkerNear(double x, double tolerance) const;
    bool HasMarkerNear(const CTVRString& text, double x, double tolerance) const;
    bool IsOnMarker(const CTVRPoint& point) const;
    CTVRMarker* GetNextMarker(const CTVRMarker* marker) const;
    CTVRMarker* GetPreviousMarker(const CTVRMarker* marker) const;
    void CopyMarkersFrom(const CTVRPlot& other);

    // ---- names and colour ----
    CTVRString GetName() const;
    CTVRString GetGroup() const;
    CTVRString GetDisplayName() const;
    // Color, else the channel's colour, else the window's default colour for the plot.
    COLORREF GetDrawColor() const;
    // `colour` as drawn on the plot area: shaded until it stands out from it by 3 to 1, as curves are.
    COLORREF StandingOutOnPlotArea(COLORREF colour) const;
    // A marker's colour as drawn: standing out from its own fill, or from the plot area where it has none.
    COLORREF MarkerColour(const CTVRMarker& marker) const;
    bool IsMatrix() const;

    // ---- values and texts ----
    // Pixels per x unit over PlotRect: (width - 1) / (mapped maximum - minimum), 1e30 for an empty range.
    double GetXScale() const;
    void ValueToPoint(double x, double y, CTVRPoint& point, double scale) const;
    // False where the curve has no point at the column: between two samples its line leaves unjoined (a
    // gap, see GapLimit), in a column that holds neither; y is then what the samples around would give.
    bool GetValueAtPixel(std::int32_t column, double& x, double& y) const;
    void FormatValueText(double y, CTVRString& text, CTVRString& unit) const;
    // The power of ten and the decimals for the curve's values where all of them lie far below the
    // prefix FormatValueText writes (false elsewhere, and off a linear axis or for a unit that carries a
    // prefix already); FormatValueTextIn then writes a value so.
    bool GetOwnValueTextScale(std::int16_t& exponent, int& decimals) const;
    // The largest magnitude of the curve's valid values; 0 without any.
    double GetOwnLargestValue() const;
    void FormatValueTextIn(double y, std::int16_t exponent, int decimals, CTVRString& text,
                           CTVRString& unit) const;
    // Without placeLabel the rect comes back empty: tables that only show the text spare the search for
    // a free place among the other plots' tips, a walk over the pane for each candidate place.
    void GetCursorText(std::int32_t column, CTVRRect& rect, CTVRString& text, CTVRString& unit,
                       bool valueOnly, bool placeLabel = true);
    double GetMatrixValueAtPixel(std::int32_t column, std::int32_t row) const;
    void GetMatrixCursorText(std::int32_t column, std::int32_t row, CTVRRect& rect, CTVRString& text,
                             CTVRString& unit);
    CTVRString GetValueTextAt(const CTVRPoint& point) const;
    CTVRString GetValueTextNear(const CTVRPoint& point) const;
    // Whether the style reads the held value (the last sample at or before x).
    bool IsHeldStyle() const;

    // ---- value tip ----
    void ShowValueTip(std::int32_t column, std::int32_t row);
    void MoveValueTip(std::int32_t column, std::int32_t row);
    void HideValueTip();
    void ClearValueTipRect();
    bool ValueTipIntersects(const CTVRRect& rect) const;
    bool HasValueTip() const { return m_pValueTip != nullptr; }
    const CTVRValueTip* GetValueTip() const { return m_pValueTip.get(); }
    const CTVRRect& GetValueTipRect() const { return m_ValueTipRect; }

    // ---- inverted feedback lines (twice restores) ----
    void InvertHorizontalLine(CTVRDrawContext& dc, std::int32_t y);
    void InvertVerticalLine(CTVRDrawContext& dc, std::int32_t x);
    void InvertCursorMarks(CTVRDrawContext& dc, std::int32_t x1, std::int32_t x2);
    void InvertValueLine(CTVRDrawContext& dc, std::int32_t x);

    // ---- hit tests ----
    bool HitTest(const CTVRPoint& point) const;
    bool HitTestMeterScale(const CTVRPoint& point) const;
    // Where the last pass put the plot's labels, bar, meter and marker boxes: the hit tests read them.
    // A picture drawn for another target (printer, clipboard) must hand the window's back.
    struct DrawnPlaces {
        CTVRPoint lastPoint;
        std::int32_t barTop = 0;
        CTVRPoint meterCentre;
        std::int32_t meterRadius = 0;
        std::vector<CTVRRect> labelBoxes;
        std::vector<CTVRRect> markerBoxes;
    };
    DrawnPlaces GetDrawnPlaces() const;
    void SetDrawnPlaces(DrawnPlaces places);

    // ---- drawing (plot_draw.cpp, plot_decorations.cpp) ----
    // Paints the plot into the context (a back buffer, printer or SVG page).
    // fill: the pane's background when it is left to this plot's first pixels (written before them, or at
    // once when the plot draws otherwise).
    void Draw(CTVRDrawContext& dc, std::int32_t indexInPane, tvr::platform::RowFill* fill = nullptr);
    void DrawSegment(CTVRDrawContext& dc, CTVRPoint p, CTVRPoint q, COLORREF colour);
    void DrawClippedLine(CTVRDrawContext& dc, CTVRPoint p, CTVRPoint q, COLORREF colour);
    void DrawStyledSegment(CTVRDrawContext& dc, CTVRPoint p, CTVRPoint q, COLORREF colour);
    void DrawFlatBar(CTVRDrawContext& dc, const CTVRRect& rect, COLORREF colour);
    void Draw3DBar(CTVRDrawContext& dc, const CTVRRect& rect, COLORREF colour, bool rising);
    void DrawValueLabel(CTVRDrawContext& dc, double value, COLORREF colour);
    void DrawEventText(CTVRDrawContext& dc, CTVRPoint point, double x, double value);
    void DrawStateBar(CTVRDrawContext& dc, std::int32_t x1, std::int32_t x2, std::uint32_t runNumber);
    // One point symbol (also for the legend and point markers), limited to the clip rect.
    static void DrawSymbol(CTVRDrawContext& dc, const CTVRRect& clip, CTVRPoint point, std::int32_t symbol,
                           COLORREF colour);
    void DrawMatrix(CTVRDrawContext& dc);
    void DrawMeter(CTVRDrawContext& dc);
    void DrawGrid(CTVRDrawContext& dc);
    // The grid DrawGrid draws: lines from (c, clip.top) to (c, clip.bottom) for each of columns and from
    // (clip.left, r) to (clip.right, r) for each of rows, the end pixels left out. False: no grid.
    bool GetGridLines(std::vector<std::int32_t>& columns, std::vector<std::int32_t>& rows,
                      CTVRRect& clip) const;
    void DrawLimits(CTVRDrawContext& dc);
    void DrawMarkers(CTVRDrawContext& dc);
    void DrawMarkerBox(CTVRDrawContext& dc, CTVRMarker& marker, const CTVRRect& clip);
    void DrawPointMarker(CTVRDrawContext& dc, CTVRMarker& marker, std::int32_t index, const CTVRRect& clip);

    // One point of a pixel column with the x of the sample it came from.
    struct ColumnPoint {
        CTVRPoint point;
        double x = 0.0;
    };
    // The points of one pixel column over the samples with x in [xl, xh): first, minimum, maximum and last
    // (each only when its row differs from the row before); false for an empty column. The channel's
    // summary must be up to date.
    bool AddColumnPoints(std::int32_t column, double xl, double xh, std::vector<ColumnPoint>& points) const;
    // Whether dense plain and stepped curves on raster targets are written as runs of pixels per column
    // (the default) or line by line; both draw the same pixels.
    void SetColumnRuns(bool on) { m_ColumnRuns = on; }
    // Whether the samples of a sparse curve (columns apart) give their points straight, and plain and
    // stepped lines between points inside the clip rect go straight into the pixels of a raster target
    // (the default), or every column is searched and every line clipped; both draw the same pixels.
    void SetDirectRoads(bool on) { m_DirectRoads = on; }
    // Where the event labels of one drawing pass stand. A label that would fall on one drawn before it
    // would be covered or cover it, and one whose text rows the plot's height cannot hold would be cut:
    // neither can be read, so neither is laid out nor drawn. A pane hands one room to all its plots, so
    // that a pane of thousands of state channels shows the labels that can be read at the cost of
    // those few, not of every label piled under them.
    class LabelRoom {
    public:
        // True when the box shares no pixel with a box taken in this room; otherwise `blocking` (when
        // given) receives a box it meets.
        bool IsFree(const CTVRRect& box, CTVRRect* blocking = nullptr) const;
        void Take(const CTVRRect& box);

    private:
        static std::int64_t Band(std::int32_t x)
        {
            return x >= 0 ? x / kBandWidth : (x + 1) / kBandWidth - 1;
        }
        static constexpr std::int32_t kBandWidth = 64;
        std::vector<CTVRRect> m_Taken;
        // The taken boxes by the bands of columns they reach: a label is checked against its neighbours.
        std::unordered_map<std::int64_t, std::vector<std::uint32_t>> m_Bands;
    };
    // Set by the pane around the drawing of its plots; nullptr (the default): each pass of the plot keeps
    // a room of its own.
    void SetLabelRoom(LabelRoom* room) { m_pLabelRoom = room; }
    // How many threads work out a dense curve's pixel columns and write its runs: 0 chooses by the amount
    // of data (the default), 1 keeps the work on the drawing thread, n > 1 splits every pass among up to n
    // threads. Every choice draws the same pixels.
    void SetColumnThreads(std::int32_t threads) { m_ColumnThreads = threads; }
    // The min/max summary of the plot's channel, brought up to date (call under the channel's lock).
    const CTVRChannelSummary& UpdateSummary();
    // Moves the drawing summary out (false when the plot has none), for a new plot of the same channel.
    bool ReleaseSummary(const CTVRChannel*& channel, CTVRChannelSummary& summary);

    // ---- accessors ----
    CTVRCurveHost* GetOwner() const { return m_pOwner; }
    CTVRChannel* GetChannel() const { return m_pChannel; }
    CTVRXAxis* GetXAxis() const { return m_pXAxis; }
    CTVRYAxis* GetYAxis() const { return m_pYAxis; }
    CTVRRect GetPlotRect() const { return PlotRect; }
    CTVRRect GetClipRect() const { return ClipRect; }
    // Exchanges the min/max summaries of two plots of the same channel; a second exchange gives them back.
    // False, and nothing exchanged, for plots of different channels.
    bool ExchangeSummary(CTVRPlot& other);
    // While a lending lives, a plot that attaches a channel takes the min/max summary of the first not yet
    // lent lender plot of the same channel, so a short-lived window (a report page) draws from the summary
    // a live window already holds instead of reading every sample again. Every summary goes back to its
    // lender when the lending ends, or earlier when the borrower attaches another channel or is destroyed.
    // Main thread only; one lending at a time (a second one lends nothing). The lenders must outlive it.
    class SummaryLending {
    public:
        explicit SummaryLending(std::vector<CTVRPlot*> lenders);
        ~SummaryLending();
        // Whether the lending in force has a lender of the channel, not yet lent, whose summary was made
        // for it: a new plot of the channel needs no summary of its own.
        static bool Offers(const CTVRChannel* channel);
        SummaryLending(const SummaryLending&) = delete;
        SummaryLending& operator=(const SummaryLending&) = delete;

    private:
        bool m_active = false;
    };

    // ---- fields under the keys of the PLOT settings record ----
    CTVRRect PlotRect;
    CTVRRect ClipRect;
    std::int32_t PlotStyle = 0;
    std::int32_t Symbol = 0;
    std::int32_t ValueList = 0;
    CTVRPoint LastPoint{-1, -1};
    std::int32_t Color = -1;
    std::int32_t Color2 = -1;
    bool GapInterpol = false;
    std::int32_t Visible = 1;
    std::int32_t MarkerMode = 1;
    bool ShowInLegend = true;
    bool ShowAtCursor = true;
    std::int16_t Precision = -1;
    CTVRMarker EventTemplate;
    std::int32_t BarTop = 0;
    bool ShowValue = false;
    CTVRPoint MeterCentre{-1, -1};
    std::int32_t MeterRadius = 0;
    std::int16_t BarHeight = 10;
    std::vector<CTVRRect> LabelBoxes;

private:
    template <typename T>
    void SetOption(T& field, T value, bool redraw);
    void Redraw();
    // Text and label rect of a cursor read-out at the anchor, searched within the rows top..bottom.
    void PlaceLabel(std::int32_t px, std::int32_t py, const CTVRRect& area, const CTVRString& text,
                    CTVRRect& rect);
    void InvertRect(CTVRDrawContext& dc, const CTVRRect& rect);
    void ApplyMarkerRecord(CTVRMarker& marker, const CTVRMarkerSettings& record, const CTVRFont& font);

    CTVRCurveHost* m_pOwner = nullptr;
    std::unique_ptr<CTVRValueTip> m_pValueTip;
    CTVRRect m_ValueTipRect;
    CTVRChannel* m_pChannel = nullptr;
    CTVRXAxis* m_pXAxis = nullptr;
    CTVRYAxis* m_pYAxis = nullptr;
    std::vector<std::unique_ptr<CTVRLimit>> m_Limits;
    std::vector<std::unique_ptr<CTVRMarker>> m_Markers;

    // ---- drawing state of one pass ----
    // Connected lines: on targets without pixels a run of LineTo goes out as one polyline.
    void PenMoveTo(CTVRDrawContext& dc, CTVRPoint p);
    void PenLineTo(CTVRDrawContext& dc, CTVRPoint q, COLORREF colour);
    void FlushPolyline(CTVRDrawContext& dc);
    double SampleX(std::uint32_t i) const;
    // Where sample i is drawn, with `x` its place on the X axis; false for a sample without a finite
    // position (or, in an XY display, without a finite X value there), which lies where no axis reaches.
    bool PlaceSample(std::uint32_t i, const CTVRChannel* xChannel, double scale, double& x,
                     CTVRPoint& p) const;
    // In an XY display: whether the curve as drawn (its lines and symbols) covers the pixel.
    bool DrawnOverPixel(const CTVRPoint& pixel) const;
    // The value the bar display and the meter show: that of the newest sample with a place on the X axis.
    double LastPlacedValue() const;
    void DrawPathA(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, COLORREF colour,
                   double scale);
    void DrawPathB(CTVRDrawContext& dc, std::uint32_t start, double xb, COLORREF colour, double scale);
    void DrawSymbols(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, COLORREF colour,
                     double scale);
    void DrawEventTexts(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, double scale);
    // The event texts of one pass: the clip and the text mode set once for all of them (when the first
    // label is drawn), each text made and measured once per value, and only the labels that can be read
    // (see LabelRoom) laid out and drawn.
    class EventLabels {
    public:
        EventLabels(CTVRPlot& plot, CTVRDrawContext& dc);
        ~EventLabels();
        EventLabels(const EventLabels&) = delete;
        EventLabels& operator=(const EventLabels&) = delete;
        void Draw(double x, double value);
        // After a label was refused before its text was made: the first column at which a label of the
        // pass may be readable again (every label at a column before it is refused the same way), or
        // the smallest column when there is none such.
        std::int32_t FreeFrom() const { return m_freeFrom; }
        // The column a label at axis x stands at.
        std::int32_t ColumnOf(double x) const;
        // After a label was refused because the plot is too low for its text: a label of the same value
        // is refused wherever it stands.
        bool RefusedForText() const { return m_refusedForText; }

    private:
        struct Text {
            double value = 0.0;
            CTVRString text;
            std::int32_t lines = 1;
            std::int32_t width = 0;
            std::int32_t lineHeight = 0;
            bool rowsCut = false;  // the plot is too low for the text's rows
            // Turned, the text is longer than the plot is high; upright its rows fit, and it stands so.
            bool upright = false;
        };
        const Text& TextOf(double value);
        // The frame the marker box drawing gives a text of that many lines and that size at column px,
        // turned by `rotation` (0, 90 or 270).
        CTVRRect BoxAt(std::int32_t px, std::int32_t lines, std::int32_t width, std::int32_t lineHeight,
                       std::int32_t rotation) const;
        bool Readable(const CTVRRect& box, CTVRRect* blocking = nullptr) const;
        void Begin();
        CTVRPlot& m_plot;
        CTVRDrawContext& m_dc;
        CTVRRect m_inner;
        CTVRRect m_plotRect;
        CTVRMarker m_label;
        LabelRoom m_ownRoom;
        LabelRoom* m_room = nullptr;
        std::vector<Text> m_texts;
        std::size_t m_nextText = 0;
        double m_offset = 0.0;
        std::int32_t m_rotation = 0;
        // The height of one line of the label font; with it a label that cannot be read is known before
        // its text is made (0: not known, every label goes the whole way).
        std::int32_t m_lineHeight = 0;
        std::int32_t m_freeFrom = 0;
        bool m_refusedForText = false;
        bool m_boxed = false;
        bool m_begun = false;
    };
    void DrawStateBars(CTVRDrawContext& dc, std::uint32_t start, std::uint32_t end, double scale);
    // Common start of both marker drawings: false (Box emptied) when the marker does not show.
    bool PrepareMarker(CTVRDrawContext& dc, CTVRMarker& marker, bool pointMarker, std::int32_t& px, double& x,
                       std::vector<CTVRString>& lines, std::int32_t& w, std::int32_t& lh);
    double MarkerOffset() const;

    // Summary lending (see SummaryLending).
    void SwapSummary(CTVRPlot& other);
    void BorrowSummary();
    void ReturnSummary();
    // A borrower gives its summary back to the lender (before the summary would leave the plot).
    void GiveBackLoan();

    std::vector<QPoint> m_Polyline;
    // The curve's lines on a picture finer than its coordinates (the sharp copy of a high-density screen):
    // worked out on a grid m_Fine times finer (ClipRect, PlotRect and the rows scaled for the pass) and
    // drawn between the coordinates' pixels. 1: whole coordinates.
    std::int32_t m_Fine = 1;
    CTVRPoint m_FinePosition;  // the pen's place on the finer grid
    class FineGrid;
    // Where the last column's search of an explicit-x channel ended and how many samples that column had:
    // the next column's search starts from there.
    struct XYSearch {
        std::int64_t cursor = 0;
        std::int64_t span = 0;
    };
    // AddColumnPoints with the search state passed in (at most four points written to out, their number
    // returned in n): columns of one pass may be worked out side by side, each range with its own state.
    bool ColumnPointsAt(std::int32_t column, double xl, double xh, XYSearch& search, ColumnPoint* out,
                        std::int32_t& n) const;
    struct ColumnSlot {
        std::int32_t n = 0;
        std::int32_t next = 0;  // with n = 0: the next column that may hold points
        ColumnPoint points[4];
    };
    mutable XYSearch m_XYSearch;
    std::int32_t m_ColumnThreads = 0;
    bool m_ColumnRuns = true;
    bool m_DirectRoads = true;
    LabelRoom* m_pLabelRoom = nullptr;
    tvr::platform::RowFill* m_pPendingFill = nullptr;  // during Draw: the pane background still to write
    void WritePendingFill(CTVRDrawContext& dc);
    // Before a line of one pixel between columns a and b is drawn over the pending fill.
    void WritePendingFillUnder(CTVRDrawContext& dc, std::int32_t a, std::int32_t b);
    bool m_PolylineOpen = false;
    double m_Offset = 0.0;
    double m_Dx = 0.0;
    // Per data version of the channel: the min/max summary, the typical x step and the run numbers.
    CTVRChannelSummary m_Summary;
    const CTVRChannel* m_pSummaryChannel = nullptr;
    // The least step between two samples that the line leaves unjoined (false without a gap rule: the plot
    // bridges gaps, or the channel has no typical step). The drawing and the cursors' values share it.
    bool GapLimit(const CTVRChannel& channel, double& limit) const;
    // The power of ten, decimals and unit text of FormatValueText (Y axis present).
    void ValueTextScale(std::int16_t& e, int& decimals, CTVRString& unitText) const;
    void FormatScaledNumber(double number, std::int16_t e, int decimals, const CTVRString& unitText,
                            CTVRString& text, CTVRString& unit) const;
    // FormatValueText for the read-outs at a cursor (tips, value list, cursor table): a curve whose values
    // all lie far below its axis' prefix reads in its own (GetOwnValueTextScale).
    void FormatReadOutText(double y, CTVRString& text, CTVRString& unit) const;
    mutable const CTVRChannel* m_pStepChannel = nullptr;
    mutable std::uint64_t m_StepVersion = ~std::uint64_t{0};
    mutable std::uint32_t m_StepCount = 0;
    mutable bool m_HaveStep = false;
    mutable double m_TypicalStep = 0.0;
    std::unique_ptr<CTVRChannel> m_pRunIndex;
    std::uint64_t m_RunVersion = ~std::uint64_t{0};
    std::uint32_t m_RunCount = 0;
    // An infinite position makes the positions of an explicit-x channel look out of order, yet its sample
    // lies where no axis reaches: the drawing takes the samples that have a finite position instead, so
    // that the rest draws as without those samples (per data version of the channel).
    CTVRChannel* PlacedSamples();
    // The span of the channel's valid values (0 when they do not differ), per data version: the
    // resolution a value read-out keeps whatever axis the curve shares.
    double OwnValueSpan() const;
    mutable const CTVRChannel* m_pOwnSpanChannel = nullptr;
    mutable std::uint64_t m_OwnSpanVersion = ~std::uint64_t{0};
    mutable std::uint32_t m_OwnSpanCount = 0;
    mutable double m_OwnSpan = 0.0;
    mutable double m_OwnLargest = 0.0;  // the largest magnitude of those values
    std::unique_ptr<CTVRChannel> m_pPlaced;
    const CTVRChannel* m_pPlacedSource = nullptr;
    std::uint64_t m_PlacedVersion = ~std::uint64_t{0};
    std::uint32_t m_PlacedCount = 0;
    bool m_HavePlaced = false;
};
