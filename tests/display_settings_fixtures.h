// Display settings built from a short description of their Y axes and plots, for the tests of the
// structure editing and the structure page.
#pragma once

#include "model/display_settings.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tvr::test {

struct PlotSpec {
    const char* name;
    const char* unit;
    std::int32_t axis;
    std::int32_t visible = 1;
};

// Settings with axes on the given sub-windows (units from the list) and plots on the given axes.
inline CTVRDisplaySettings MakeSettings(const std::vector<std::pair<std::int32_t, const char*>>& axes,
                                        const std::vector<PlotSpec>& plots)
{
    CTVRDisplaySettings settings;
    for (const auto& [window, unit] : axes) settings.AddYAxisForUnit(window, unit);
    for (const PlotSpec& spec : plots) {
        CTVRPlotSettings plot;
        plot.Name = spec.name;
        plot.Unit = spec.unit;
        plot.Visible = spec.visible;
        settings.AddPlot(&plot, spec.axis);
    }
    return settings;
}

}  // namespace tvr::test
