#include "curvewnd/curve_pane.h"

#include "curvewnd/plot.h"
#include "curvewnd/y_axis.h"

CTVRCurvePane::CTVRCurvePane(CTVRCurveWnd* owner) : m_pOwner(owner) {}

// Plots go before the axes they point to.
CTVRCurvePane::~CTVRCurvePane()
{
    m_Plots.clear();
    m_YAxes.clear();
}

CTVRPlot* CTVRCurvePane::GetPlot(std::int32_t index) const
{
    return index >= 0 && index < GetPlotCount() ? m_Plots[index].get() : nullptr;
}

std::int32_t CTVRCurvePane::GetPlotIndex(const CTVRPlot* plot) const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        if (m_Plots[i].get() == plot) return i;
    }
    return -1;
}

CTVRYAxis* CTVRCurvePane::GetYAxis(std::int32_t index) const
{
    return index >= 0 && index < GetYAxisCount() ? m_YAxes[index].get() : nullptr;
}

std::int32_t CTVRCurvePane::GetYAxisIndex(const CTVRYAxis* axis) const
{
    for (std::int32_t i = 0; i < GetYAxisCount(); ++i) {
        if (m_YAxes[i].get() == axis) return i;
    }
    return -1;
}

std::int32_t CTVRCurvePane::AppendYAxis(std::unique_ptr<CTVRYAxis> axis)
{
    m_YAxes.push_back(std::move(axis));
    return GetYAxisCount() - 1;
}

std::int32_t CTVRCurvePane::AppendPlot(std::unique_ptr<CTVRPlot> plot)
{
    m_Plots.push_back(std::move(plot));
    return GetPlotCount() - 1;
}
