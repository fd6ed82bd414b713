// CTVRTvdFile: the settings pass and the readers of the display-settings blocks.
//
// Every reader reads all fields of its block version into zeroed locals first and changes the settings
// only when the whole block was there, so a block cut short (or shorter than its layout) leaves the
// settings as they were instead of filling them with half a record.
#include "formats/tvd_file.h"

#include "formats/tvd_load_scope.h"

#include "model/display_settings.h"
#include "model/display_settings_records.h"
#include "foundation/font.h"
#include "foundation/pixmap.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Families of settings blocks as the pass dispatches them.
enum class SettingsFamily {
    None,
    Window,
    XAxis,
    YAxis,
    Plot,
    Limit,
    Marker,
    EventTemplate,
    Font,
    Bitmap,
    SubWindow,
};

SettingsFamily GetSettingsFamily(std::uint8_t id)
{
    switch (id) {
        case 2:
        case 62:
        case 69:
        case 76:
        case 77:
        case 87:
        case 92:
        case 105:
            return SettingsFamily::Window;
        case 3:
        case 6:
        case 63:
        case 78:
            return SettingsFamily::XAxis;
        case 4:
        case 7:
        case 64:
        case 71:
        case 90:
        case 102:
        case 104:
            return SettingsFamily::YAxis;
        case 5:
        case 65:
        case 70:
        case 84:
        case 94:
        case 99:
        case 103:
            return SettingsFamily::Plot;
        case 9:
            return SettingsFamily::Limit;
        case 10:
        case 66:
        case 85:
            return SettingsFamily::Marker;
        case 83:
            return SettingsFamily::EventTemplate;
        case 61:
            return SettingsFamily::Font;
        case 93:
            return SettingsFamily::Bitmap;
        case 68:
            return SettingsFamily::SubWindow;
        default:
            return SettingsFamily::None;
    }
}

// Whether the table may grow to entry `index`. Indexes come from 16-bit fields, so a table never grows
// past kMaxTableIndex + 1 entries; a few bytes can still name the last, and the default records up to
// it are charged to the load budget like the channels a channel number makes. A granted growth is
// charged at once, so it is made with GrownTo, never asked for again.
template <typename T>
bool HasRoom(CTVRTvdFile& file, const std::vector<T>& table, std::uint16_t index)
{
    static_assert(CTVRTvdFile::kMaxTableIndex == 0xFFFF);
    if (index > table.size()) file.NoteTableLeap(index);
    return file.AllowTableGrowth(table.size(), index, sizeof(T));
}

// The table entry `index` once HasRoom granted it, appending default records up to it.
template <typename T>
T& GrownTo(std::vector<T>& table, std::uint16_t index)
{
    if (table.size() <= index) table.resize(static_cast<std::size_t>(index) + 1);
    return table[index];
}

// The table entry `index`, appending default records up to it; null when the budget refuses them.
template <typename T>
T* GrowTo(CTVRTvdFile& file, std::vector<T>& table, std::uint16_t index)
{
    return HasRoom(file, table, index) ? &GrownTo(table, index) : nullptr;
}

// Old axis blocks carry two unit flags in place of the unit type.
std::int32_t UnitTypeFromFlags(std::uint8_t a, std::uint8_t b)
{
    if (a != 0) return 3;
    if (b != 0) return 1;
    return 0;
}

// Pixels are converted in pieces of this many, so a large picture needs no second full-size buffer.
constexpr std::uint32_t kPixelChunk = 16384;

}  // namespace

std::int32_t CTVRTvdFile::GetSettingsBlockVersion(std::uint8_t id)
{
    switch (id) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 10:
            return 1;
        case 62:
        case 6:
        case 7:
        case 65:
        case 66:
            return 2;
        case 69:
        case 63:
        case 64:
        case 70:
        case 85:
            return 3;
        case 76:
        case 78:
        case 71:
        case 84:
            return 4;
        case 77:
        case 90:
        case 94:
            return 5;
        case 87:
        case 102:
        case 99:
            return 6;
        case 92:
        case 104:
        case 103:
            return 7;
        case 105:
            return 8;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------------
// the pass

std::int32_t CTVRTvdFile::ReadSettings(CTVRDisplaySettings& settings, bool* unknownBlocks)
{
    return ReadSettingsBlocks(settings, false, unknownBlocks, false);
}

std::int32_t CTVRTvdFile::ReadSettingsNoMarkers(CTVRDisplaySettings& settings, bool* unknownBlocks)
{
    return ReadSettingsBlocks(settings, true, unknownBlocks, false);
}

std::int32_t CTVRTvdFile::ReadSettingsBlocks(CTVRDisplaySettings& settings, bool noMarkers,
                                             bool* unknownBlocks, bool insideSection)
{
    if (!insideSection) m_settingsDamaged = m_settingsBroken = false;
    const std::int32_t begun = BeginWalk(unknownBlocks, !insideSection);
    if (begun != 0) return begun;
    LoadScope load(*this);
    settings.ClearTables();
    if (insideSection) return WalkSettings(settings, noMarkers, unknownBlocks, true, false).Result;

    const CTVRDisplaySettings before = settings;
    const SettingsWalk whole = WalkSettings(settings, noMarkers, unknownBlocks, false, false);
    m_settingsDamaged = whole.Damaged;
    m_settingsBroken = whole.Broken;
    if (!whole.Damaged) return whole.Result;

    // The walk went out of step somewhere (it did for certain when a block behind the channels named a
    // table entry past the next one), and from there on any bytes may read as settings blocks:
    // a stray table index makes tens of thousands of panes, axes and plots, a stray X-axis block a
    // range no curve lies in. Every writer puts its settings blocks in front of the channels, each table
    // in index order, so only that leading run is taken, and only while no index in it passes over the
    // next entry of its table; otherwise the file counts as one without settings.
    const std::int64_t end = Tell();
    settings = before;
    MoveTo(kFirstBlockOffset);
    const SettingsWalk leading = WalkSettings(settings, noMarkers, nullptr, false, true);
    MoveTo(end);
    if (leading.Result != 0 || leading.Leaps != 0) {
        // Damage of the settings themselves, whatever became of the end of the data.
        if (leading.Leaps != 0 || leading.Result != kErrNoSettings) m_settingsBroken = true;
        settings = before;
        return kErrNoSettings;
    }
    return 0;
}

CTVRTvdFile::SettingsWalk CTVRTvdFile::WalkSettings(CTVRDisplaySettings& settings, bool noMarkers,
                                                    bool* unknownBlocks, bool insideSection,
                                                    bool leadingRunOnly)
{
    SettingsWalk walk;
    m_tableLeaps = 0;
    const std::int64_t dataSize = GetSize();
    bool found = false;
    bool afterRun = false;       // a block of another kind came between the settings blocks
    bool behindSamples = false;  // a data or value block came
    bool windowSeen = false;
    bool xAxisSeen = false;
    for (;;) {
        std::uint8_t id = 0;
        if (ReadBlockType(id) != 0) break;
        if (id == kIdSectionEnd) {
            // Inside a section its end is ours to stop at; its tag byte belongs to the caller.
            if (insideSection) {
                walk.Result = found ? 0 : kErrNoSettings;
                return walk;
            }
            walk.Result = kErrSection;
            return walk;
        }
        CTVRTvdBlock block;
        if (ReadFraming(id, block) != 0) {
            walk.Damaged = true;
            break;
        }
        // No block has id 0, and behind the samples a block of the leading kinds states its layout's
        // length: anything else is what a walk out of step reads (the channels pass says the same).
        if (!insideSection) {
            if (id == 0 || (behindSamples && CompareWithLayout(block) != 0)) {
                // A block cut off by the end of the data is the cut's to report.
                walk.Broken = id == 0 || block.PayloadEnd <= dataSize;
                walk.Damaged = true;
                break;
            }
            if (block.Framing == kFramingData || block.Framing == kFramingValue) behindSamples = true;
            // Another block's bytes under a damaged id are neither settings nor a newer writer's block; the
            // settings in front of them are the file's.
            if (IsDamagedId(block)) {
                walk.Damaged = walk.Broken = true;
                if (leadingRunOnly) break;
                SkipPayload(block, nullptr);
                continue;
            }
        }

        const SettingsFamily family = GetSettingsFamily(id);
        if (family == SettingsFamily::None) {
            if (leadingRunOnly) break;
            afterRun = true;
        }
        if (family == SettingsFamily::None || (family == SettingsFamily::Marker && noMarkers)) {
            SkipPayload(block, unknownBlocks);
            if (block.PayloadEnd > dataSize) walk.Damaged = true;
            if (id == kIdSectionStart && WasSectionUnended()) {
                walk.Damaged = walk.Broken = true;
                break;
            }
            continue;
        }

        // A recording holds one window and one X axis: another is a block of another kind under a damaged
        // id (a Y axis whose unit fits the window's layout), and the first stays.
        if (!insideSection && (family == SettingsFamily::Window || family == SettingsFamily::XAxis)) {
            bool& seen = family == SettingsFamily::Window ? windowSeen : xAxisSeen;
            if (seen) {
                walk.Damaged = walk.Broken = true;
                SkipPayload(block, nullptr);
                continue;
            }
            seen = true;
        }
        const std::int32_t version = GetSettingsBlockVersion(id);
        m_farthestLeap = 0;
        LimitToPayload(block);
        std::int32_t result = 0;
        switch (family) {
            case SettingsFamily::Window:
                result = ReadWindowBlock(settings, version);
                break;
            case SettingsFamily::XAxis:
                result = ReadXAxisBlock(settings, version);
                break;
            case SettingsFamily::YAxis:
                result = ReadYAxisBlock(settings, version);
                break;
            case SettingsFamily::Plot:
                result = ReadPlotBlock(settings, version);
                break;
            case SettingsFamily::Limit:
                result = ReadLimitBlock(settings);
                break;
            case SettingsFamily::Marker:
                result = ReadMarkerBlock(settings, version);
                break;
            case SettingsFamily::EventTemplate:
                result = ReadEventTemplateBlock(settings);
                break;
            case SettingsFamily::Font:
                result = ReadFontBlock(settings);
                break;
            case SettingsFamily::Bitmap:
                result = ReadBitmapBlock(settings);
                break;
            case SettingsFamily::SubWindow:
                result = ReadSubWindowBlock(settings);
                break;
            case SettingsFamily::None:
                break;
        }
        // Whatever the reader took, the walk goes on at the block's stated end (the end of the data
        // when the block was cut off there).
        FinishPayload(block);
        if (block.PayloadEnd > dataSize) {
            walk.Damaged = true;
        } else if (result == kErrEndOfData && !insideSection) {
            // Every writer states the length its fields take: a block whose own fields need more was
            // damaged (most often another block under a damaged id). It changed nothing, and it is said.
            MoveTo(block.PayloadStart);
            if (CompareWithLayout(block) < 0) walk.Damaged = walk.Broken = true;
            MoveTo(block.PayloadEnd);
        }
        // A writer may leave table entries out, behind the channels as well, and such indexes are taken as
        // they stand. But one naming more entries than the file has bytes was never written: it is what a
        // walk out of step reads in the samples, even when the walk then happens to end with the data.
        if (afterRun && m_farthestLeap > static_cast<std::uint64_t>(dataSize)) {
            walk.Damaged = walk.Broken = true;
            break;
        }
        if (result == 0) {
            found = true;
        } else if (result != kErrEndOfData) {
            walk.Result = result;
            return walk;
        }
    }
    walk.Result = found ? 0 : kErrNoSettings;
    walk.Leaps = m_tableLeaps;
    return walk;
}

// ---------------------------------------------------------------------------------------------------
// window and axes

std::int32_t CTVRTvdFile::ReadWindowBlock(CTVRDisplaySettings& settings, std::int32_t version)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();

    std::uint32_t colors[6] = {};
    for (std::uint32_t& color : colors) ReadValue(color);
    std::uint16_t borderWidth = 0, mainTick = 0, subTick = 0, tickDistX = 0, tickDistY = 0, xPlotIndex = 0;
    ReadValue(borderWidth);
    ReadValue(mainTick);
    ReadValue(subTick);
    ReadValue(tickDistX);
    ReadValue(tickDistY);
    if (version <= 5) ReadValue(xPlotIndex);
    std::uint8_t legendStyle = 0, legendAlign = 0, legendGroup = 0, windowStyle = 0, windowStructure = 0;
    std::uint8_t gridVisible = 0, gradient = 0, cursorCross = 0, cursorTextName = 0;
    ReadValue(legendStyle);
    if (version >= 4) ReadValue(legendAlign);
    if (version >= 2) ReadValue(legendGroup);
    ReadValue(windowStyle);
    if (version >= 3) ReadValue(windowStructure);
    ReadValue(gridVisible);
    if (version >= 4) ReadValue(gradient);
    if (version >= 5) {
        ReadValue(cursorCross);
        ReadValue(cursorTextName);
    }
    CTVRFont axesFontRecord = settings.AxesFontRecord;
    CTVRFont legendFontRecord = settings.LegendFontRecord;
    if (version == 1) {
        ReadFontRecord(axesFontRecord);
        ReadFontRecord(legendFontRecord);
    }
    std::uint16_t axesFont = 0, legendFont = 0, backgroundBitmap = 0;
    std::uint8_t bitmapPosition = 0, orientation = 0;
    if (version >= 2) {
        ReadValue(axesFont);
        ReadValue(legendFont);
    }
    if (version >= 7) {
        ReadValue(backgroundBitmap);
        ReadValue(bitmapPosition);
    }
    if (version >= 8) ReadValue(orientation);
    CTVRString xPlotName;
    if (version >= 6) ReadText8(xPlotName);
    if (EndFields(earlier)) return kErrEndOfData;

    settings.BackgroundColor = colors[0];
    settings.PlotBackgroundColor = colors[1];
    settings.XTextColor = colors[2];
    settings.YTextColor = colors[3];
    settings.LegendTextColor = colors[4];
    settings.GridColor = colors[5];
    settings.BorderWidth = static_cast<std::int16_t>(borderWidth);
    settings.MainTickLength = static_cast<std::int16_t>(mainTick);
    settings.SubTickLength = static_cast<std::int16_t>(subTick);
    settings.AutoTickDistX = static_cast<std::int16_t>(tickDistX);
    settings.AutoTickDistY = static_cast<std::int16_t>(tickDistY);
    // From version 6 on the X plot is found by its name.
    settings.Window.XPlotIndex = version <= 5 ? static_cast<std::int16_t>(xPlotIndex) : std::int16_t{-1};
    settings.LegendStyle = legendStyle;
    if (version >= 4) settings.LegendAlign = legendAlign;
    if (version >= 2) settings.LegendGroup = legendGroup != 0;
    settings.Window.WindowStyle = windowStyle;
    if (version >= 3) settings.Window.WindowStructure = windowStructure;
    settings.GridVisible = gridVisible != 0;
    if (version >= 4) {
        settings.BColorGradient = gradient != 0;
    } else {
        settings.BColorGradient = false;
    }
    if (version >= 5) {
        settings.CursorCross = cursorCross != 0;
        settings.CursorTextName = cursorTextName != 0;
    } else if (version <= 3) {
        settings.CursorCross = false;
        settings.CursorTextName = false;
    }
    if (version == 1) {
        settings.AxesFontRecord = axesFontRecord;
        settings.LegendFontRecord = legendFontRecord;
    } else {
        settings.Window.AxesFont = static_cast<std::int16_t>(axesFont);
        settings.Window.LegendFont = static_cast<std::int16_t>(legendFont);
    }
    if (version >= 7) {
        settings.Window.BackgroundBitmap = static_cast<std::int16_t>(backgroundBitmap);
        settings.BitmapPosition = bitmapPosition;
    } else {
        settings.BitmapPosition = 12;  // centre
    }
    settings.Window.WindowOrientation = version >= 8 ? orientation : 0;
    if (version >= 6) settings.Window.WindowXPlotName = xPlotName;
    return 0;
}

std::int32_t CTVRTvdFile::ReadXAxisBlock(CTVRDisplaySettings& settings, std::int32_t version)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();

    CTVRString unit;
    ReadText8(unit);
    std::uint8_t type = 0;
    ReadValue(type);
    double minValue = 0.0, maxValue = 0.0, rangeValue = 0.0, tickWidth = 0.0;
    ReadValue(minValue);
    ReadValue(maxValue);
    ReadValue(rangeValue);
    ReadValue(tickWidth);
    std::uint8_t tickAuto = 0, ticksAtPoints = 0, axisAuto = 0, unitA = 0, unitB = 0, unitType = 0,
                 onlyStandard = 0;
    std::uint16_t rotation = 0;
    ReadValue(tickAuto);
    if (version >= 4) ReadValue(ticksAtPoints);
    ReadValue(axisAuto);
    if (version == 1) {
        ReadValue(unitA);
        ReadValue(unitB);
    }
    if (version >= 3) {
        ReadValue(unitType);
        ReadValue(rotation);
    }
    if (version >= 2) ReadValue(onlyStandard);
    if (EndFields(earlier)) return kErrEndOfData;

    CTVRXAxisSettings& axis = settings.XAxis;
    axis.Unit = unit;
    axis.Type = type;
    axis.MinValue = minValue;
    axis.MaxValue = maxValue;
    axis.RangeValue = rangeValue;
    axis.TickWidth = tickWidth;
    axis.TickAuto = tickAuto != 0;
    if (version >= 4) axis.TicksAtPoints = ticksAtPoints != 0;
    axis.AxisAuto = axisAuto;
    if (version == 1) axis.UnitType = UnitTypeFromFlags(unitA, unitB);
    if (version >= 3) {
        axis.UnitType = unitType;
        axis.Rotation = static_cast<std::int16_t>(rotation);
    }
    if (version >= 2) axis.OnlyStandard = onlyStandard != 0;
    return 0;
}

std::int32_t CTVRTvdFile::ReadYAxisBlock(CTVRDisplaySettings& settings, std::int32_t version)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();

    CTVRString unit;
    ReadText8(unit);
    std::uint16_t index = 0;
    std::int16_t subIndex = 0;
    ReadValue(index);
    ReadValue(subIndex);
    std::uint8_t type = 0;
    if (version >= 4) ReadValue(type);
    double minValue = 0.0, maxValue = 0.0, tickWidth = 0.0, meterAngle = 0.0;
    ReadValue(minValue);
    ReadValue(maxValue);
    ReadValue(tickWidth);
    std::uint8_t tickAuto = 0, axisAuto = 0, unitA = 0, unitB = 0, unitType = 0;
    std::uint8_t reversed = 0, hidden = 0, zeroCentered = 0;
    std::uint32_t color = 0;
    std::uint16_t rotation = 0;
    ReadValue(tickAuto);
    ReadValue(axisAuto);
    if (version == 1) {
        ReadValue(unitA);
        ReadValue(unitB);
    } else {
        ReadValue(unitType);
    }
    ReadValue(color);
    if (version >= 3) ReadValue(reversed);
    if (version >= 5) {
        ReadValue(hidden);
        ReadValue(meterAngle);
    }
    if (version >= 6) ReadValue(zeroCentered);
    if (version >= 7) ReadValue(rotation);
    if (EndFields(earlier)) return kErrEndOfData;

    // -1 (or any negative number) names no pane and creates none.
    if (!HasRoom(*this, settings.YAxes, index) ||
        (subIndex >= 0 && !HasRoom(*this, settings.SubWindows, static_cast<std::uint16_t>(subIndex))))
        return kErrEndOfData;
    CTVRYAxisSettings& axis = GrownTo(settings.YAxes, index);
    if (subIndex >= 0) GrownTo(settings.SubWindows, static_cast<std::uint16_t>(subIndex));
    axis.SubIndex = subIndex;
    if (version >= 4) axis.Type = type;
    axis.MinValue = minValue;
    axis.MaxValue = maxValue;
    axis.TickWidth = tickWidth;
    axis.TickAuto = tickAuto != 0;
    axis.AxisAuto = axisAuto != 0;
    axis.UnitType = version == 1 ? UnitTypeFromFlags(unitA, unitB) : std::int32_t{unitType};
    axis.Color = color;
    if (version >= 3) axis.Reversed = reversed != 0;
    if (version >= 5) {
        axis.Hidden = hidden != 0;
        axis.MeterAngle = meterAngle;
    }
    if (version >= 6) axis.ZeroCentered = zeroCentered != 0;
    if (version >= 7) axis.Rotation = static_cast<std::int16_t>(rotation);
    axis.Unit = unit;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// plots, limits, markers, event templates

std::int32_t CTVRTvdFile::ReadPlotBlock(CTVRDisplaySettings& settings, std::int32_t version)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();

    CTVRString name, group;
    ReadText8(name);
    if (version >= 3) ReadText8(group);
    std::uint16_t index = 0, pane = 0, yIndex = 0;
    ReadValue(index);
    ReadValue(pane);  // the pane of the plot's axis, kept for other readers; the axis says it already
    ReadValue(yIndex);
    std::uint8_t plotStyle = 0, symbol = 0, valueList = 0, visible = 0, gapInterpol = 0, showValue = 0;
    std::uint8_t showInLegend = 0, showAtCursor = 0;
    std::uint32_t color = 0, color2 = 0;
    std::uint16_t eventTemplate = 0, precision = 0, barHeight = 0;
    ReadValue(plotStyle);
    ReadValue(symbol);
    if (version >= 5) ReadValue(valueList);
    ReadValue(color);
    ReadValue(visible);
    if (version >= 2) ReadValue(gapInterpol);
    if (version >= 5) ReadValue(showValue);
    if (version >= 4) ReadValue(eventTemplate);
    if (version >= 6) {
        ReadValue(showInLegend);
        ReadValue(showAtCursor);
        ReadValue(precision);
    }
    if (version >= 7) {
        ReadValue(color2);
        ReadValue(barHeight);
    }
    if (EndFields(earlier)) return kErrEndOfData;

    CTVRPlotSettings* grown = GrowTo(*this, settings.Plots, index);
    if (grown == nullptr) return kErrEndOfData;
    CTVRPlotSettings& plot = *grown;
    plot.YIndex = static_cast<std::int16_t>(yIndex);
    plot.PlotStyle = plotStyle;
    plot.Symbol = symbol;
    if (version >= 5) plot.ValueList = valueList;
    plot.Color = color;
    plot.Visible = visible;
    if (version >= 2) plot.GapInterpol = gapInterpol != 0;
    if (version >= 5) plot.ShowValue = showValue != 0;
    if (version >= 4) plot.EventTemplateIndex = static_cast<std::int16_t>(eventTemplate);
    if (version >= 6) {
        plot.ShowInLegend = showInLegend != 0;
        plot.ShowAtCursor = showAtCursor != 0;
        plot.Precision = static_cast<std::int16_t>(precision);
    }
    if (version >= 7) {
        plot.Color2 = color2;
        plot.BarHeight = static_cast<std::int16_t>(barHeight);
    }
    plot.Name = name;
    if (version >= 3) plot.Group = group;
    return 0;
}

std::int32_t CTVRTvdFile::ReadLimitBlock(CTVRDisplaySettings& settings)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint16_t plotIndex = 0;
    std::uint8_t lineStyle = 0;
    std::uint32_t color = 0;
    double value = 0.0;
    ReadValue(plotIndex);
    ReadValue(lineStyle);
    ReadValue(color);
    ReadValue(value);
    if (EndFields(earlier)) return kErrEndOfData;

    CTVRLimitSettings limit;
    limit.LineStyle = lineStyle;
    limit.Color = color;
    limit.Value = value;
    CTVRPlotSettings* plot = GrowTo(*this, settings.Plots, plotIndex);
    if (plot == nullptr) return kErrEndOfData;
    plot->Limits.push_back(limit);
    return 0;
}

std::int32_t CTVRTvdFile::ReadMarkerBlock(CTVRDisplaySettings& settings, std::int32_t version)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    CTVRString text;
    ReadTextEscaped(text);
    std::uint16_t plotIndex = 0, type = 0, rotation = 0, font = 0;
    double value = 0.0;
    std::uint32_t color = 0, background = 0;
    std::uint8_t frame = 0, atPoint = 0, pointer = 0;
    ReadValue(plotIndex);
    ReadValue(type);
    ReadValue(value);
    ReadValue(color);
    ReadValue(frame);
    ReadValue(background);
    ReadValue(rotation);
    if (version >= 2) {
        ReadValue(atPoint);
        ReadValue(font);
    }
    if (version >= 3) ReadValue(pointer);
    if (EndFields(earlier)) return kErrEndOfData;

    CTVRMarkerSettings marker;
    marker.Type = type;
    marker.Value = value;
    marker.Color = color;
    marker.Frame = frame != 0;
    marker.BackgroundColor = background;
    marker.Rotation = static_cast<std::int16_t>(rotation);
    if (version >= 2) {
        marker.AtPoint = atPoint != 0;
        marker.Font = static_cast<std::int16_t>(font);
    }
    if (version >= 3) marker.Pointer = pointer != 0;
    marker.Text = text;
    CTVRPlotSettings* plot = GrowTo(*this, settings.Plots, plotIndex);
    if (plot == nullptr) return kErrEndOfData;
    plot->Markers.push_back(marker);
    return 0;
}

std::int32_t CTVRTvdFile::ReadEventTemplateBlock(CTVRDisplaySettings& settings)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint16_t index = 0, type = 0, rotation = 0, font = 0;
    std::uint32_t color = 0, background = 0;
    std::uint8_t frame = 0, pointer = 0;
    ReadValue(index);
    ReadValue(type);
    ReadValue(color);
    ReadValue(frame);
    ReadValue(pointer);
    ReadValue(background);
    ReadValue(rotation);
    ReadValue(font);
    if (EndFields(earlier)) return kErrEndOfData;

    CTVRMarkerSettings* grown = GrowTo(*this, settings.EventTemplates, index);
    if (grown == nullptr) return kErrEndOfData;
    CTVRMarkerSettings& entry = *grown;
    entry.Type = type;
    entry.Color = color;
    entry.Frame = frame != 0;
    entry.Pointer = pointer != 0;
    entry.BackgroundColor = background;
    entry.Rotation = static_cast<std::int16_t>(rotation);
    entry.Font = static_cast<std::int16_t>(font);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// fonts, pictures, panes

std::int32_t CTVRTvdFile::ReadFontRecord(CTVRFont& font)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    CTVRString faceName;
    ReadText8(faceName);
    std::uint8_t charSet = 0, clipPrecision = 0, italic = 0, outPrecision = 0, pitchAndFamily = 0,
                 quality = 0;
    std::uint8_t strikeOut = 0, underline = 0;
    std::int32_t escapement = 0, height = 0, orientation = 0, weight = 0, width = 0;
    ReadValue(charSet);
    ReadValue(clipPrecision);
    ReadValue(escapement);
    ReadValue(height);
    ReadValue(italic);
    ReadValue(orientation);
    ReadValue(outPrecision);
    ReadValue(pitchAndFamily);
    ReadValue(quality);
    ReadValue(strikeOut);
    ReadValue(underline);
    ReadValue(weight);
    ReadValue(width);
    if (EndFields(earlier)) return kErrEndOfData;

    font.m_FaceName = faceName;
    font.m_CharSet = charSet;
    font.m_ClipPrecision = clipPrecision;
    font.m_Escapement = escapement;
    font.m_Height = height;
    font.m_Italic = italic;
    font.m_Orientation = orientation;
    font.m_OutPrecision = outPrecision;
    font.m_PitchAndFamily = pitchAndFamily;
    font.m_Quality = quality;
    font.m_StrikeOut = strikeOut;
    font.m_Underline = underline;
    font.m_Weight = weight;
    font.m_Width = width;
    return 0;
}

std::int32_t CTVRTvdFile::ReadIndexedFontBlock(std::vector<CTVRFont>& fonts)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint16_t index = 0;
    ReadValue(index);
    // The point size is not stored: an existing entry keeps its own.
    CTVRFont font = index < fonts.size() ? fonts[index] : CTVRFont();
    const std::int32_t result = ReadFontRecord(font);
    if (EndFields(earlier) || result != 0) return kErrEndOfData;
    CTVRFont* entry = GrowTo(*this, fonts, index);
    if (entry == nullptr) return kErrEndOfData;
    *entry = font;
    return 0;
}

std::int32_t CTVRTvdFile::ReadFontBlock(CTVRDisplaySettings& settings)
{
    return ReadIndexedFontBlock(settings.Fonts);
}

std::int32_t CTVRTvdFile::ReadPixmapRecord(CTVRPixmap& pixmap)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint32_t width = 0, height = 0;
    ReadValue(width);
    ReadValue(height);
    if (EndFields(earlier)) return kErrEndOfData;

    // The size comes from the file: the pixels must be exactly what the block holds, and no more than
    // a picture may have, before anything is allocated.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    const std::uint64_t bytes = pixels * 3;
    const std::uint64_t left = GetPayloadLeft();
    if (pixels > CTVRPixmap::kMaxPixels || (m_limited ? bytes != left : bytes > left)) {
        m_shortRead = true;
        return kErrEndOfData;
    }
    CTVRPixmap picture;
    if (!picture.Create(width, height)) {
        m_shortRead = true;
        return kErrEndOfData;
    }
    if (pixels > 0) {
        std::uint32_t* out = picture.GetPixels();
        std::vector<std::uint8_t> chunk(
            static_cast<std::size_t>(std::min<std::uint64_t>(pixels, kPixelChunk)) * 3);
        std::uint64_t done = 0;
        const bool earlierPixels = BeginFields();
        while (done < pixels) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(pixels - done, kPixelChunk));
            if (!ReadLimited(chunk.data(), count * 3)) break;
            // Each pixel's three bytes are its stored value, lowest byte first, as ReadRgb reads them.
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t* p = chunk.data() + static_cast<std::size_t>(i) * 3;
                out[done + i] = RGB(p[0], p[1], p[2]);
            }
            done += count;
        }
        if (EndFields(earlierPixels)) return kErrEndOfData;
    }
    pixmap = std::move(picture);
    return 0;
}

std::int32_t CTVRTvdFile::ReadIndexedBitmapBlock(std::vector<CTVRPixmap>& bitmaps)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint16_t index = 0;
    ReadValue(index);
    if (EndFields(earlier)) return kErrEndOfData;
    CTVRPixmap picture;
    const std::int32_t result = ReadPixmapRecord(picture);
    if (result != 0) return result;
    CTVRPixmap* entry = GrowTo(*this, bitmaps, index);
    if (entry == nullptr) return kErrEndOfData;
    *entry = std::move(picture);
    return 0;
}

std::int32_t CTVRTvdFile::ReadBitmapBlock(CTVRDisplaySettings& settings)
{
    return ReadIndexedBitmapBlock(settings.Bitmaps);
}

std::int32_t CTVRTvdFile::ReadSubWindowBlock(CTVRDisplaySettings& settings)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint16_t index = 0;
    double relativeHeight = 0.0;
    ReadValue(index);
    ReadValue(relativeHeight);
    if (EndFields(earlier)) return kErrEndOfData;
    CTVRSubWindowSettings* entry = GrowTo(*this, settings.SubWindows, index);
    if (entry == nullptr) return kErrEndOfData;
    entry->RelativeHeight = relativeHeight;
    return 0;
}
