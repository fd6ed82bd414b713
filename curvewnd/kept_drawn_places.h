// The window's hit places kept while the chart is drawn for another target.
#pragma once

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace tvr::curvewnd {

// The window's hit places (label boxes, markers, meters) while the chart is drawn for another target, which
// moves them to the target's layout; given back when it ends, so a click finds what the screen shows.
class KeptDrawnPlaces {
public:
    explicit KeptDrawnPlaces(const CTVRCurveWnd& window) : m_window(window)
    {
        ForEachPlot([this](CTVRPlot& plot) { m_places.push_back(plot.GetDrawnPlaces()); });
    }
    ~KeptDrawnPlaces()
    {
        std::size_t i = 0;
        ForEachPlot([this, &i](CTVRPlot& plot) {
            if (i < m_places.size()) plot.SetDrawnPlaces(std::move(m_places[i++]));
        });
    }
    KeptDrawnPlaces(const KeptDrawnPlaces&) = delete;
    KeptDrawnPlaces& operator=(const KeptDrawnPlaces&) = delete;

private:
    template <typename F>
    void ForEachPlot(F&& f) const
    {
        for (std::int32_t p = 0; p < m_window.GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = m_window.GetPane(p);
            if (pane == nullptr) continue;
            for (std::int32_t k = 0; k < pane->GetPlotCount(); ++k)
                if (CTVRPlot* plot = pane->GetPlot(k)) f(*plot);
        }
    }
    const CTVRCurveWnd& m_window;
    std::vector<CTVRPlot::DrawnPlaces> m_places;
};

}  // namespace tvr::curvewnd
