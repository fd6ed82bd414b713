#include "model/display_settings_records.h"

#include <algorithm>
#include <limits>

namespace {

// A table index for a 16-bit index field; an index the field cannot hold becomes -1 (none) rather than
// wrapping round to some other entry.
int16_t ToRecordIndex16(int32_t index)
{
    if (index < -1 || index > std::numeric_limits<int16_t>::max()) return -1;
    return static_cast<int16_t>(index);
}

}  // namespace

bool CTVRMarkerSettings::operator==(const CTVRMarkerSettings& other) const
{
    return Text == other.Text && Type == other.Type && Value == other.Value && AtPoint == other.AtPoint &&
           Color == other.Color && Frame == other.Frame && Pointer == other.Pointer &&
           BackgroundColor == other.BackgroundColor && Rotation == other.Rotation && Font == other.Font;
}

void CTVRPlotSettings::ClearLimitsAndMarkers()
{
    ClearLimits();
    ClearMarkers();
}

void CTVRPlotSettings::AddLimit(const CTVRLimitSettings* limit)
{
    Limits.push_back(limit ? *limit : CTVRLimitSettings());
}

void CTVRPlotSettings::AddMarker(const CTVRMarkerSettings* marker, int32_t fontIndex)
{
    CTVRMarkerSettings added = marker ? *marker : CTVRMarkerSettings();
    added.Font = ToRecordIndex16(fontIndex);
    Markers.push_back(std::move(added));
}

int32_t CTVRPlotSettings::CountMarkersOfType(int32_t type) const
{
    return static_cast<int32_t>(std::count_if(
        Markers.begin(), Markers.end(), [type](const CTVRMarkerSettings& m) { return m.Type == type; }));
}

void CTVRPlotSettings::RemoveMarkersOfType(int32_t type)
{
    std::erase_if(Markers, [type](const CTVRMarkerSettings& m) { return m.Type == type; });
}

void CTVRPlotSettings::CropMarkers(double from, double to, double shift)
{
    // Written as "below or above" so that a marker at NaN is kept rather than deleted.
    std::erase_if(Markers,
                  [from, to](const CTVRMarkerSettings& m) { return m.Value < from || m.Value > to; });
    for (CTVRMarkerSettings& marker : Markers) marker.Value += shift;
}

void CTVRPlotSettings::ShiftMarkers(double d)
{
    for (CTVRMarkerSettings& marker : Markers) marker.Value += d;
}

void CTVRPlotSettings::MirrorMarkers(double first, double second)
{
    for (CTVRMarkerSettings& marker : Markers) marker.Value = second - first - marker.Value;
}
