// CTVRCurveWnd: the chart window. It owns the shared X axis and (later) the panes, plots, legend and
// interaction; this file holds what its parts read of it: the window's copy of the display settings,
// display kind, X channel, language, orientation, the newest data x, the drawing context used for
// measuring and painting, area invalidation and the turn of the vertical orientation.
#pragma once

#include "controls/draw_context.h"
#include "foundation/notify_registry.h"
#include "foundation/rect.h"
#include "model/display_settings.h"
#include "platform/qt/device_context.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class CTVRChannel;
class CTVRCurvePane;
class CTVRPlot;
class CTVRXAxis;
class CTVRYAxis;

class CTVRCurveWnd : public QWidget, private tvr::platform::MessageTarget {
public:
    // Display kinds.
    static constexpr std::int32_t kKindCurves = 0;
    static constexpr std::int32_t kKindXY = 1;
    static constexpr std::int32_t kKindBars = 2;
    static constexpr std::int32_t kKindXYChannel = 3;
    static constexpr std::int32_t kKindMeter = 4;
    static constexpr std::int32_t kKindEqualScale = 5;

    explicit CTVRCurveWnd(QWidget* parent = nullptr);
    ~CTVRCurveWnd() override;
    CTVRCurveWnd(const CTVRCurveWnd&) = delete;
    CTVRCurveWnd& operator=(const CTVRCurveWnd&) = delete;

    // ---- what the parts read ----
    CTVRDisplaySettings& GetSettings() { return m_Settings; }
    const CTVRDisplaySettings& GetSettings() const { return m_Settings; }
    std::int32_t GetDisplayKind() const { return m_DisplayKind; }
    void SetDisplayKindValue(std::int32_t kind) { m_DisplayKind = kind; }
    // The channel whose values form the X coordinate in the XY kinds; not owned, null otherwise.
    CTVRChannel* GetXChannel() const { return m_pXChannel; }
    void SetXChannel(CTVRChannel* channel) { m_pXChannel = channel; }
    // 0 German, 1 English.
    std::int32_t GetLanguage() const { return m_Language; }
    void SetLanguageValue(std::int32_t language) { m_Language = language; }
    // 0 horizontal, 1 vertical (the chart turned by 90 degrees).
    std::int32_t GetOrientation() const { return m_Orientation; }
    void SetOrientationValue(std::int32_t orientation) { m_Orientation = orientation; }
    // The largest x of the data, kept by the X fit.
    double GetDataMax() const { return m_DataMax; }
    void SetDataMax(double x) { m_DataMax = x; }
    CTVRXAxis* GetXAxis() const { return m_pXAxis.get(); }
    // The context every part measures and draws with: a memory device context at the window's
    // resolution (the back buffer once the window paints).
    CTVRDrawContext& GetDrawContext() { return m_DrawContext; }
    // The logical client rectangle (width and height exchanged in vertical orientation).
    CTVRRect GetClientRect() const { return m_ClientRect; }
    void SetClientRect(const CTVRRect& rect) { m_ClientRect = rect; }
    // Set by the user's edits of the plots and of the window structure; read by the record window.
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }

    // ---- window services ----
    // The window drawn into (this window's handle); null before creation or after release.
    HWND GetTargetHwnd() const { return m_Handle.Get(); }
    // Invalidates the normalised rectangle in the window; erase asks for the background first.
    void InvalidateArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool erase);
    // Vertical orientation only: logical (x, y) becomes (logical height - y, x) on the screen.
    CTVRPoint RotatePoint(const CTVRPoint& point) const;
    // Vertical orientation only: screen (x, y) becomes logical (y, logical height - x).
    CTVRPoint UnrotatePoint(const CTVRPoint& point) const;
    // Vertical orientation only: both corners through RotatePoint, then normalised.
    CTVRRect RotateRect(const CTVRRect& rect) const;

    // Vertical orientation: logical height - y; else x.
    std::int32_t RotatedX(std::int32_t x, std::int32_t y) const;
    // a in vertical orientation, else b.
    std::int32_t ChooseByOrientation(std::int32_t a, std::int32_t b) const
    {
        return m_Orientation == 1 ? a : b;
    }

    // ---- panes and plots ----
    std::int32_t GetPaneCount() const { return static_cast<std::int32_t>(m_Panes.size()); }
    CTVRCurvePane* GetPane(std::int32_t index) const;
    // Appends an empty pane; returns its index.
    std::int32_t AddPane();
    // Plots of all panes, top pane first; the excluded ones (Visible 3 and 4) only when asked.
    std::int32_t GetPlotCount() const;
    CTVRPlot* GetPlot(std::int32_t runningIndex, bool includeExcluded) const;
    // Running index of the plot; 0 when not found.
    std::int32_t GetPlotIndex(const CTVRPlot* plot, bool includeExcluded) const;
    // The pane holding the plot; the pane count when none.
    std::int32_t GetPaneIndexOfPlot(const CTVRPlot* plot) const;
    // The pane is shown and one of its plots has a value tip whose rect meets the given one.
    bool PaneValueTipIntersects(std::int32_t paneIndex, const CTVRRect& rect) const;

    // ---- colours and fonts ----
    // For a plot whose own Color is -1: the default colour of its running index (red for the first plot
    // of a meter display); -1 for other plots.
    std::int32_t GetDefaultPlotColor(const CTVRPlot* plot) const;
    // The plot's draw colour, nudged one step per earlier plot of the same colour so that pixel hit
    // tests can tell the plots apart.
    COLORREF GetUniquePlotColor(const CTVRPlot* plot) const;
    // In a pane with more than one Y axis: the draw colour of the first listed plot on the axis; else -1.
    std::int32_t GetYAxisColorFromPlot(const CTVRYAxis* axis) const;
    const CTVRFont& GetAxesFont() const { return m_Settings.AxesFontRecord; }
    const CTVRFont& GetLegendFont() const { return m_Settings.LegendFontRecord; }

    // ---- host events ----
    void RegisterEvent(std::int32_t event, std::uint32_t message, HWND target);
    void UnregisterEvent(std::int32_t event, HWND target);
    bool IsEventRegistered(std::int32_t event) const;
    void SendEvent(std::int32_t event);
    void PostEvent(std::int32_t event);
    void PostEvent(std::int32_t event, WPARAM wParam, LPARAM lParam);

    // ---- layout and repaint (completed with the window's layout; these count their calls) ----
    void RecalcLayout();
    void UpdateDisplay();
    void UpdateYAxes();
    void InvalidateLegend();
    struct PendingCalls {
        std::int64_t recalcLayout = 0;
        std::int64_t updateDisplay = 0;
        std::int64_t updateYAxes = 0;
        std::int64_t invalidateLegend = 0;
    };
    const PendingCalls& GetPendingCalls() const { return m_PendingCalls; }

    // ---- back buffer ----
    // The logical picture of the chart (one buffer pixel per logical pixel), or nullptr.
    QImage* GetBackBuffer() const;
    // Re-creates the back buffer at the logical client size.
    void ResizeBackBuffer();

    // Number of InvalidateArea calls so far (counted for the parts' tests).
    std::int64_t GetInvalidateCount() const { return m_InvalidateCount; }
    // The last WM_MOUSEMOVE the window received (point in client coordinates) and how many came.
    CTVRPoint GetLastMouseMove() const { return m_LastMouseMove; }
    std::int64_t GetMouseMoveCount() const { return m_MouseMoveCount; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    // Mouse handling of the interaction layer; for now it records the point.
    void OnMouseMove(std::uint32_t flags, const CTVRPoint& point);

    tvr::platform::WindowHandle m_Handle;
    CTVRDisplaySettings m_Settings;
    std::int32_t m_DisplayKind = kKindCurves;
    CTVRChannel* m_pXChannel = nullptr;
    std::int32_t m_Language = 0;
    std::int32_t m_Orientation = 0;
    double m_DataMax = 0.0;
    bool m_bModified = false;
    CTVRRect m_ClientRect;
    std::unique_ptr<tvr::platform::DeviceContext> m_pMemoryDC;
    CTVRDrawContext m_DrawContext;
    std::unique_ptr<CTVRXAxis> m_pXAxis;
    std::vector<std::unique_ptr<CTVRCurvePane>> m_Panes;
    CTVRNotifyRegistry m_Events;
    PendingCalls m_PendingCalls;
    std::int64_t m_InvalidateCount = 0;
    CTVRPoint m_LastMouseMove;
    std::int64_t m_MouseMoveCount = 0;
};
