// CTVRCurvePane: one pane of the curve window's stack. It owns its plots and its Y axes; the layout,
// background, legend and zoom bar of a pane are built on this.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CTVRCurveWnd;
class CTVRPlot;
class CTVRYAxis;

class CTVRCurvePane {
public:
    explicit CTVRCurvePane(CTVRCurveWnd* owner);
    ~CTVRCurvePane();
    CTVRCurvePane(const CTVRCurvePane&) = delete;
    CTVRCurvePane& operator=(const CTVRCurvePane&) = delete;

    CTVRCurveWnd* GetOwner() const { return m_pOwner; }
    std::int32_t GetPlotCount() const { return static_cast<std::int32_t>(m_Plots.size()); }
    CTVRPlot* GetPlot(std::int32_t index) const;
    std::int32_t GetPlotIndex(const CTVRPlot* plot) const;  // -1 when not in the pane
    std::int32_t GetYAxisCount() const { return static_cast<std::int32_t>(m_YAxes.size()); }
    CTVRYAxis* GetYAxis(std::int32_t index) const;
    std::int32_t GetYAxisIndex(const CTVRYAxis* axis) const;  // -1 when not in the pane
    // Takes ownership; returns the new index.
    std::int32_t AppendYAxis(std::unique_ptr<CTVRYAxis> axis);
    std::int32_t AppendPlot(std::unique_ptr<CTVRPlot> plot);
    bool IsShown() const { return m_bShown; }
    void SetShown(bool shown) { m_bShown = shown; }

private:
    CTVRCurveWnd* m_pOwner = nullptr;
    std::vector<std::unique_ptr<CTVRPlot>> m_Plots;
    std::vector<std::unique_ptr<CTVRYAxis>> m_YAxes;
    bool m_bShown = true;
};
