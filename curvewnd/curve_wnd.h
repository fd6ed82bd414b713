// CTVRCurveWnd: the chart window. It owns the shared X axis and (later) the panes, plots, legend and
// interaction; this file holds what its parts read of it: the window's copy of the display settings,
// display kind, X channel, language, orientation, the newest data x, the drawing context used for
// measuring and painting, area invalidation and the turn of the vertical orientation.
#pragma once

#include "controls/draw_context.h"
#include "foundation/rect.h"
#include "model/display_settings.h"
#include "platform/qt/device_context.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class CTVRChannel;
class CTVRXAxis;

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
    CTVRRect m_ClientRect;
    std::unique_ptr<tvr::platform::DeviceContext> m_pMemoryDC;
    CTVRDrawContext m_DrawContext;
    std::unique_ptr<CTVRXAxis> m_pXAxis;
    std::int64_t m_InvalidateCount = 0;
    CTVRPoint m_LastMouseMove;
    std::int64_t m_MouseMoveCount = 0;
};
