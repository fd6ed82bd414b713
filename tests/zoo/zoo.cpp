#include "tests/zoo/zoo.h"

#include "tests/block_builder.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

using tvr::test::Bytes;

namespace tvr::zoo {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kAutoColour = 0xFFFFFFFFu;

// Block ids of the container as the files written today use them.
constexpr std::uint8_t kIdXData = 33;    // doubles
constexpr std::uint8_t kIdYData = 34;    // doubles
constexpr std::uint8_t kIdYByte = 18;    // factor, offset, unsigned bytes
constexpr std::uint8_t kIdYUShort = 22;  // factor, offset, unsigned 16-bit codes
constexpr std::uint8_t kIdYULong = 26;   // factor, offset, unsigned 32-bit codes
constexpr std::uint8_t kIdInvalidRun = 39;
constexpr std::uint8_t kIdWindow = 105;
constexpr std::uint8_t kIdXAxis = 78;
constexpr std::uint8_t kIdYAxis = 104;
constexpr std::uint8_t kIdPlot = 103;
constexpr std::uint8_t kIdChannelHeader = 106;
constexpr std::uint8_t kIdValueText = 107;
constexpr std::uint8_t kStorageDouble = 5;

// One channel of a recording. Texts are Windows-1252 bytes, as the files store them.
struct Channel {
    std::string name{};
    std::string group{};
    std::string unit{};
    double startDay = kFirstDay;
    double dx = 1.0;  // equidistant and matrix channels
    double x0 = 0.0;
    std::vector<double> x{};  // explicit stamps: the channel holds its own time axis
    std::vector<double> y{};
    std::vector<std::pair<std::uint32_t, std::string>> texts{};  // value index -> text
    std::uint32_t colour = kAutoColour;
    // A value matrix: y holds rows of `columns` values each, row after row.
    bool matrix = false;
    std::string rowUnit{};
    std::uint32_t columns = 0;
    double rowStep = 1.0;
    double rowStart = 0.0;
    // Integer codes in place of the doubles: `codeWidth` bytes each (1, 2 or 4), a value being code x
    // factor + offset. Empty: y holds the samples.
    int codeWidth = 0;
    std::vector<std::uint32_t> codes{};
    double factor = 1.0;
    double offset = 0.0;
    std::uint32_t invalidAfter = 0;  // a run of invalid samples after the values
    // Runs of invalid samples among the values: (values before the run, samples in the run), in order.
    std::vector<std::pair<std::size_t, std::uint32_t>> invalidRuns{};
};

struct Axis {
    std::string unit{};
    int pane = 0;
    int type = 0;  // 0 linear, 1 logarithmic, 2 decibel
    double min = 0.0;
    double max = 10.0;
    double tick = 1.0;
    bool fixed = false;  // a set range and tick spacing instead of the data's
    double meterAngle = 270.0;
};

struct Plot {
    std::string name{};
    int axis = 0;
    int style = 0;
    std::uint32_t colour = kAutoColour;
    std::uint32_t colour2 = kAutoColour;
    bool visible = true;  // false: unticked in the channel tree
};

// Display settings: the window kind (0 curves, 2 bars, 4 meters), the X axis type (1 standard, 2 date and
// time), the Y axes and the plots.
struct Display {
    int windowStyle = 0;
    int xType = 1;
    std::vector<Axis> axes{};
    std::vector<Plot> plots{};
};

Bytes HeaderBlock(std::uint16_t number, const Channel& c)
{
    const bool explicitX = !c.x.empty();
    const std::uint8_t xType = c.matrix ? 2 : explicitX ? 1 : 0;
    Bytes p;
    // The stamps of an explicit channel are the X blocks of its own number.
    p.U16(number).U16(number).Str8(c.name).Str8(c.group).Str8("").Str8("s").Str8(c.unit).Str8("");
    p.U32(c.colour).U8(xType).U8(kStorageDouble).U8(0).F64(c.startDay);
    if (!explicitX) p.F64(c.dx).F64(c.x0);
    if (c.matrix) p.Str8(c.rowUnit).U32(c.columns).F64(c.rowStep).F64(c.rowStart).U8(0);
    return Bytes().Block(kIdChannelHeader, p);
}

Bytes Doubles(const std::vector<double>& values)
{
    Bytes p;
    for (const double v : values) p.F64(v);
    return p;
}

Bytes WindowBlock(int windowStyle)
{
    Bytes p;
    // Background, plot background, X text, Y text, legend text and grid colours (0x00BBGGRR).
    p.U32(0xF0F0F0).U32(0xFFFFFF).U32(0).U32(0xC00000).U32(0).U32(0xC0C0C0);
    p.U16(5).U16(4).U16(2).U16(90).U16(25);               // border, main and sub tick, tick distances X and Y
    p.U8(1).U8(4).U8(0);                                  // legend style, alignment, grouping
    p.U8(static_cast<std::uint32_t>(windowStyle)).U8(0);  // display kind, pane structure free
    p.U8(1).U8(1).U8(0).U8(0);                            // grid, gradient, cross cursor, name at cursor
    p.I16(-1).I16(-1).I16(-1).U8(0).U8(0);  // axes font, legend font, bitmap, its position, orientation
    p.Str8("");                             // X channel name
    return Bytes().Block(kIdWindow, p);
}

Bytes XAxisBlock(int type)
{
    Bytes p;
    p.Str8("s").U8(static_cast<std::uint32_t>(type)).F64(0.0).F64(10.0).F64(10.0).F64(1.0);
    p.U8(1).U8(0).U8(0);   // automatic ticks, not at the points, the whole data range
    p.U8(3).I16(0).U8(0);  // unit type, rotation, not only standard
    return Bytes().Block(kIdXAxis, p);
}

Bytes YAxisBlock(std::uint16_t index, const Axis& a)
{
    Bytes p;
    p.Str8(a.unit).U16(index).I16(static_cast<std::int32_t>(a.pane)).U8(static_cast<std::uint32_t>(a.type));
    p.F64(a.min).F64(a.max).F64(a.tick).U8(a.fixed ? 0 : 1).U8(a.fixed ? 0 : 1).U8(3);
    p.U32(kAutoColour).U8(0).U8(0).F64(a.meterAngle).U8(0).I16(0);
    return Bytes().Block(kIdYAxis, p);
}

Bytes PlotBlock(std::uint16_t index, const Plot& plot, const Display& display, const Channel& channel)
{
    Bytes p;
    p.Str8(plot.name).Str8(channel.group).U16(index);
    p.U16(static_cast<std::uint32_t>(display.axes[static_cast<std::size_t>(plot.axis)].pane));
    p.U16(static_cast<std::uint32_t>(plot.axis)).U8(static_cast<std::uint32_t>(plot.style)).U8(0).U8(1);
    p.U32(plot.colour).U8(plot.visible ? 1 : 0).U8(0).U8(0).U16(0xFFFF);  // no gap bridging, no value shown
    p.U8(1).U8(1).I16(-1);  // in the legend, at the cursor, own precision
    p.U32(plot.colour2).U16(10);
    return Bytes().Block(kIdPlot, p);
}

// The file: channel headers, value texts, samples (stamps first), then the display settings if any.
std::string Build(const std::vector<Channel>& channels, const Display* display = nullptr)
{
    Bytes file = Bytes::File();
    for (std::size_t k = 0; k < channels.size(); ++k)
        file.Raw(HeaderBlock(static_cast<std::uint16_t>(k), channels[k]));
    for (std::size_t k = 0; k < channels.size(); ++k)
        for (const auto& [index, text] : channels[k].texts)
            file.Block(kIdValueText, Bytes().U16(static_cast<std::uint32_t>(k)).U32(index).Str8(text));
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const auto number = static_cast<std::uint32_t>(k);
        const Channel& c = channels[k];
        if (!c.x.empty()) file.DataBlock(kIdXData, number, Doubles(c.x));
        if (c.codeWidth != 0) {
            Bytes p;
            p.F64(c.factor).F64(c.offset);
            for (const std::uint32_t code : c.codes)
                c.codeWidth == 1 ? p.U8(code) : c.codeWidth == 2 ? p.U16(code) : p.U32(code);
            file.DataBlock(c.codeWidth == 1   ? kIdYByte
                           : c.codeWidth == 2 ? kIdYUShort
                                              : kIdYULong,
                           number, p);
        } else if (!c.y.empty()) {
            std::size_t from = 0;
            for (const auto& [before, run] : c.invalidRuns) {
                file.DataBlock(
                    kIdYData, number,
                    Doubles(std::vector<double>(c.y.begin() + static_cast<std::ptrdiff_t>(from),
                                                c.y.begin() + static_cast<std::ptrdiff_t>(before))));
                file.DataBlock(kIdInvalidRun, number, Bytes().U32(run));
                from = before;
            }
            file.DataBlock(
                kIdYData, number,
                Doubles(std::vector<double>(c.y.begin() + static_cast<std::ptrdiff_t>(from), c.y.end())));
        }
        if (c.invalidAfter != 0) file.DataBlock(kIdInvalidRun, number, Bytes().U32(c.invalidAfter));
    }
    if (display != nullptr) {
        file.Raw(WindowBlock(display->windowStyle)).Raw(XAxisBlock(display->xType));
        for (std::size_t a = 0; a < display->axes.size(); ++a)
            file.Raw(YAxisBlock(static_cast<std::uint16_t>(a), display->axes[a]));
        for (std::size_t i = 0; i < display->plots.size(); ++i) {
            const Plot& plot = display->plots[i];
            const Channel* channel = &channels.front();
            for (const Channel& c : channels)
                if (c.name == plot.name) channel = &c;
            file.Raw(PlotBlock(static_cast<std::uint16_t>(i), plot, *display, *channel));
        }
    }
    return file.str();
}

// One axis per unit in the order of first use, one pane per axis, a plot per channel.
Display OnePanePerUnit(const std::vector<Channel>& channels, int windowStyle = 0, int xType = 1)
{
    Display d;
    d.windowStyle = windowStyle;
    d.xType = xType;
    for (const Channel& c : channels) {
        int axis = -1;
        for (std::size_t a = 0; a < d.axes.size(); ++a)
            if (d.axes[a].unit == c.unit) axis = static_cast<int>(a);
        if (axis < 0) {
            axis = static_cast<int>(d.axes.size());
            d.axes.push_back({.unit = c.unit, .pane = axis});
        }
        d.plots.push_back({.name = c.name, .axis = axis});
    }
    return d;
}

// Sample i's value on the curves whose values the checks compare: whole numbers below 100, exact in
// every text and below every prefix of an axis.
double Ramp(std::size_t i) { return static_cast<double>(i % 100); }

std::vector<double> RampOf(std::size_t n)
{
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = Ramp(i);
    return y;
}

std::vector<double> Sine(std::size_t n, double cycles, double amplitude, double offset = 0.0)
{
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i)
        y[i] = offset +
               amplitude * std::sin(2.0 * kPi * cycles * static_cast<double>(i) / static_cast<double>(n));
    return y;
}

// An explicit channel and its equidistant twin over one second from x0 -0.5 at `rate`: stamps -0.5 + i /
// rate as a recorder computes them. Only the last stamp stands a step and a half after the one before,
// so that the reader keeps the stamps instead of finding a grid in them. The twin's values lie 200 above,
// so that neither curve hides the other.
std::string Pretrigger(int rate)
{
    const auto n = static_cast<std::size_t>(rate);
    Channel stamped{.name = "Explizit", .group = "Trigger", .unit = "V"};
    for (std::size_t i = 0; i < n; ++i) stamped.x.push_back(-0.5 + static_cast<double>(i) / rate);
    stamped.x.back() = stamped.x[n - 2] + 1.5 / rate;
    stamped.y = RampOf(n);
    Channel twin{.name = "Gleichabstand", .group = "Trigger", .unit = "V", .dx = 1.0 / rate, .x0 = -0.5};
    twin.y = RampOf(n);
    for (double& v : twin.y) v += 200.0;
    return Build({stamped, twin});
}

// One second of sound at 44.1 kHz beside a 1 kHz vibration, both starting at x0 seconds.
std::string LongSound(double x0)
{
    Channel mic{.name = "Mikrofon", .group = "Akustik", .unit = "Pa", .dx = 1.0 / 44100, .x0 = x0};
    mic.y = RampOf(44100);
    Channel vib{.name = "Vibration", .group = "Akustik", .unit = "Pa", .dx = 1.0 / 1000, .x0 = x0};
    vib.y = RampOf(1000);
    return Build({mic, vib});
}

std::string HourlyLogger()
{
    // Three days of hourly readings from 15.03.2023 00:00.
    Channel t{.name =
                  "Temperatur au\xDF"
                  "en",
              .group = "Wetter",
              .unit =
                  "\xB0"
                  "C",
              .dx = 3600.0};
    t.y = Sine(72, 3.0, 6.0, 8.0);
    for (double& v : t.y) v = std::round(v * 10.0) / 10.0;
    Channel p{.name = "Luftdruck", .group = "Wetter", .unit = "hPa", .dx = 3600.0};
    p.y = Sine(72, 1.0, 12.0, 1013.0);
    for (double& v : p.y) v = std::round(v);
    const std::vector<Channel> channels{t, p};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

std::string DailyLogger()
{
    // Readings at 10:00 and 20:00 on ten days from 15.03.2023: the stamps count seconds from 10:00.
    Channel level{.name = "Pegel", .group = "Beh\xE4lter", .unit = "m", .startDay = kFirstDay + 10.0 / 24.0};
    for (int day = 0; day < 10; ++day)
        for (const double hour : {0.0, 10.0}) {
            level.x.push_back(day * 86400.0 + hour * 3600.0);
            level.y.push_back(2.0 + 0.25 * static_cast<double>(level.y.size() % 7));
        }
    const std::vector<Channel> channels{level};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

std::string StartAtQuarterSecond()
{
    // 100 Hz for ten seconds from 07:08:09.25 on 15.03.2023.
    const double day = kFirstDay + (7 * 3600 + 8 * 60 + 9.25) / 86400.0;
    Channel c{.name = "Drehzahl", .group = "Motor", .unit = "1/min", .startDay = day, .dx = 0.01};
    c.y = RampOf(1000);
    const std::vector<Channel> channels{c};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

std::string StatesAndEvents()
{
    // The valve switches every 1.25 s (1 closed, 2 open); events stand at their own times.
    Channel valve{.name = "Ventil", .group = "Zustand", .unit = "", .dx = 0.001};
    for (std::size_t i = 0; i < 5000; ++i) valve.y.push_back((i / 1250) % 2 == 0 ? 1.0 : 2.0);
    valve.texts = {{1, "Geschlossen"}, {2, "Offen"}};
    Channel events{.name = "Ereignis", .group = "Zustand", .unit = ""};
    events.x = {0.5, 1.25, 2.0, 3.1, 3.15, 4.6};
    events.y = {1, 2, 3, 1, 3, 2};
    events.texts = {{1, "Start"}, {2, "Stopp"}, {3, "Alarm"}};
    Channel pressure{.name = "Druck", .group = "Hydraulik", .unit = "bar", .dx = 0.001};
    pressure.y = Sine(5000, 2.0, 0.5, 1.0);
    const std::vector<Channel> channels{valve, events, pressure};
    Display d;
    d.axes = {{.unit = "", .pane = 0}, {.unit = "", .pane = 1}, {.unit = "bar", .pane = 2}};
    d.plots = {{.name = "Ventil", .axis = 0, .style = 18, .colour = 0x000080, .colour2 = 0x00A000},
               {.name = "Ereignis", .axis = 1, .style = 6, .colour = 0x800000},
               {.name = "Druck", .axis = 2, .colour = 0x0000C0}};
    return Build(channels, &d);
}

std::string TextsInCurveStyles()
{
    // The valve of the state display drawn as a plain line, and an operating mode (three states, a change
    // every 0.4 s) drawn as steps: channels with value texts that keep a curve style.
    Channel valve{.name = "Ventil", .group = "Zustand", .unit = "", .dx = 0.001};
    for (std::size_t i = 0; i < 5000; ++i) valve.y.push_back((i / 1250) % 2 == 0 ? 1.0 : 2.0);
    valve.texts = {{1, "Geschlossen"}, {2, "Offen"}};
    Channel mode{.name = "Betriebsart", .group = "Zustand", .unit = "", .dx = 0.01};
    for (std::size_t i = 0; i < 500; ++i) mode.y.push_back(static_cast<double>(1 + (i / 40) % 3));
    mode.texts = {{1, "Aus"}, {2, "Handbetrieb"}, {3, "Automatik"}};
    Channel pressure{.name = "Druck", .group = "Hydraulik", .unit = "bar", .dx = 0.001};
    pressure.y = Sine(5000, 2.0, 0.5, 1.0);
    const std::vector<Channel> channels{valve, mode, pressure};
    Display d;
    d.axes = {{.unit = "", .pane = 0}, {.unit = "", .pane = 1}, {.unit = "bar", .pane = 2}};
    d.plots = {{.name = "Ventil", .axis = 0, .style = 0, .colour = 0x000080},
               {.name = "Betriebsart", .axis = 1, .style = 2, .colour = 0x800000},
               {.name = "Druck", .axis = 2, .colour = 0x0000C0}};
    return Build(channels, &d);
}

using Damage = std::vector<std::pair<std::pair<int, int>, double>>;  // [first, end) of a run, its stamp

// A 100 Hz logger over 20 s on explicit stamps (sample i at i / 100 s) whose stamps were damaged, beside
// an undamaged 10 Hz channel.
std::string LostStamps(const Damage& damage)
{
    Channel p{.name = "Druck", .group = "Hydraulik", .unit = "bar"};
    for (int i = 0; i < 2000; ++i) {
        double stamp = i / 100.0;
        for (const auto& [run, value] : damage)
            if (i >= run.first && i < run.second) stamp = value;
        p.x.push_back(stamp);
        p.y.push_back(Ramp(static_cast<std::size_t>(i)));
    }
    Channel t{.name = "Temperatur",
              .group = "Hydraulik",
              .unit =
                  "\xB0"
                  "C",
              .dx = 0.1};
    t.y = RampOf(200);
    return Build({p, t});
}

std::string HugeOutlier()
{
    // Three microphones at 44.1 kHz in panes of their own; one sample of the second reads 1e150.
    std::vector<Channel> channels;
    for (int k = 1; k <= 3; ++k) {
        Channel mic{
            .name = "Mikrofon " + std::to_string(k), .group = "Akustik", .unit = "Pa", .dx = 1.0 / 44100};
        mic.y = Sine(4410, 20.0 + k, 0.2 * k);
        channels.push_back(std::move(mic));
    }
    channels[1].y[2000] = 1e150;
    Display d;
    for (int k = 0; k < 3; ++k) {
        d.axes.push_back({.unit = "Pa", .pane = k});
        d.plots.push_back({.name = channels[static_cast<std::size_t>(k)].name, .axis = k});
    }
    return Build(channels, &d);
}

std::string VoltsOnKilovoltAxis()
{
    // A 6 kV supply beside two 1 V signals held to a tenth of a millivolt, all on one axis.
    Channel hv{.name = "Hochspannung", .group = "Netz", .unit = "V", .dx = 0.001};
    hv.y = Sine(1000, 2.0, 6000.0);
    std::vector<Channel> channels{hv};
    for (int k = 1; k <= 2; ++k) {
        Channel u{.name = "U" + std::to_string(k), .group = "Signal", .unit = "V", .dx = 0.001};
        u.y = Sine(1000, 3.0 * k, 1.0);
        for (double& v : u.y) v = std::round(v * 1e4) / 1e4;
        channels.push_back(std::move(u));
    }
    Display d;
    d.axes = {{.unit = "V", .pane = 0}};
    for (const Channel& c : channels) d.plots.push_back({.name = c.name, .axis = 0});
    return Build(channels, &d);
}

// Three channels of which the display settings show two: the third is unticked in the channel tree, and an
// export of the displayed channels leaves it out.
std::string TwoOfThreeShown()
{
    std::vector<Channel> channels{{.name = "Temperatur", .group = "Motor", .unit = "K", .dx = 0.1},
                                  {.name = "Druck", .group = "Motor", .unit = "bar", .dx = 0.1},
                                  {.name = "Drehzahl", .group = "Motor", .unit = "1/min", .dx = 0.1}};
    channels[0].y = Sine(60, 1.0, 5.0, 350.0);
    channels[1].y = RampOf(60);
    channels[2].y = Sine(60, 2.0, 100.0, 1500.0);
    Display d;
    d.axes = {{.unit = "K", .pane = 0}, {.unit = "bar", .pane = 1}, {.unit = "1/min", .pane = 2}};
    d.plots = {{.name = "Temperatur", .axis = 0},
               {.name = "Druck", .axis = 1},
               {.name = "Drehzahl", .axis = 2, .visible = false}};
    return Build(channels, &d);
}

// A supply current of 2 A at 100 Hz that drops a hair below zero (-40 uA) at samples 25, 75, 125 and 175.
std::string CurrentHairBelowZero()
{
    Channel c{.name = "Strom", .group = "Versorgung", .unit = "A", .dx = 0.01};
    for (int i = 0; i < 200; ++i) c.y.push_back(i % 50 == 25 ? -0.00004 : 2.0);
    return Build({c});
}

// Stamps `step` apart from `first`, computed as a recorder adds them.
std::string FineStamps(double first, double step, const char* name)
{
    Channel c{.name = name, .group = "Zeitstempel", .unit = "V"};
    for (int i = 0; i < 2000; ++i) {
        c.x.push_back(first + i * step);
        c.y.push_back(Ramp(static_cast<std::size_t>(i)));
    }
    return Build({c});
}

std::string NamesAndUnits()
{
    const char* celsius =
        "\xB0"
        "C";
    const char* micro =
        "\xB5"
        "V";
    const char* accel = "m/s\xB2";
    struct Spec {
        const char* name;
        const char* group;
        const char* unit;
    };
    const Spec specs[] = {
        {"\xD6ltemperatur", "Motor", celsius},       {"Schwingung Lager", "Motor", micro},
        {"Beschleunigung Fahrzeug", "Motor", accel}, {"Oil temperature", "Engine", celsius},
        {"Bearing vibration", "Engine", micro},      {"Vehicle acceleration", "Engine", accel}};
    std::vector<Channel> channels;
    int k = 0;
    for (const Spec& s : specs) {
        Channel c{.name = s.name, .group = s.group, .unit = s.unit, .dx = 0.01};
        c.y = Sine(500, 1.0 + k % 3, 10.0 + k, 50.0 * (k % 3));
        channels.push_back(std::move(c));
        ++k;
    }
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

std::string Meters()
{
    // Four meters, one per pane; the first a 0..20 scale with a tick every 5.
    struct Spec {
        const char* name;
        const char* unit;
        double min, max, tick;
        double last;
    };
    const Spec specs[] = {{"Druck", "bar", 0, 20, 5, 12.5},
                          {"Drehzahl", "1/min", 0, 6000, 1000, 2450},
                          {"Temperatur",
                           "\xB0"
                           "C",
                           -10, 10, 2, 3.5},
                          {"Last", "%", 0, 100, 10, 77}};
    std::vector<Channel> channels;
    Display d;
    d.windowStyle = 4;
    int k = 0;
    for (const Spec& s : specs) {
        Channel c{.name = s.name, .group = "Anzeige", .unit = s.unit, .dx = 0.1};
        for (int i = 0; i < 50; ++i) c.y.push_back(s.min + (s.last - s.min) * i / 49.0);
        channels.push_back(std::move(c));
        d.axes.push_back(
            {.unit = s.unit, .pane = k, .min = s.min, .max = s.max, .tick = s.tick, .fixed = true});
        d.plots.push_back({.name = s.name, .axis = k, .style = 17});
        ++k;
    }
    return Build(channels, &d);
}

std::string ValueMatrix()
{
    // A spectrogram: 200 columns 50 ms apart, rows from 0 to 70 Hz one Hz apart, values in dB; beside it
    // the signal it came from.
    Channel m{.name = "Spektrogramm",
              .group = "Analyse",
              .unit = "dB",
              .dx = 0.05,
              .matrix = true,
              .rowUnit = "Hz",
              .columns = 200,
              .rowStep = 1.0,
              .rowStart = 0.0};
    for (int r = 0; r <= 70; ++r)
        for (int c = 0; c < 200; ++c) {
            const double peak = 20.0 + 30.0 * c / 199.0;
            m.y.push_back(std::round(-60.0 + 50.0 * std::exp(-(r - peak) * (r - peak) / 8.0)));
        }
    Channel s{.name = "Signal", .group = "Analyse", .unit = "V", .dx = 0.001};
    s.y = Sine(10000, 40.0, 1.0);
    const std::vector<Channel> channels{m, s};
    Display d;
    d.axes = {{.unit = "Hz", .pane = 0}, {.unit = "V", .pane = 1}};
    d.plots = {{.name = "Spektrogramm", .axis = 0}, {.name = "Signal", .axis = 1}};
    return Build(channels, &d);
}

std::string BarDisplay()
{
    // The bar display with plots that keep the curve style of the curve display.
    std::vector<Channel> channels;
    Display d;
    d.windowStyle = 2;
    const char* names[] = {
        "F\xFC"
        "llstand 1",
        "F\xFC"
        "llstand 2",
        "F\xFC"
        "llstand 3"};
    for (int k = 0; k < 3; ++k) {
        Channel c{.name = names[k], .group = "Tank", .unit = "%", .dx = 1.0};
        for (int i = 0; i < 20; ++i) c.y.push_back(10.0 * (k + 1) + i);
        channels.push_back(std::move(c));
    }
    d.axes = {{.unit = "%", .pane = 0, .min = 0, .max = 100, .tick = 10, .fixed = true}};
    for (const Channel& c : channels) d.plots.push_back({.name = c.name, .axis = 0, .style = 0});
    return Build(channels, &d);
}

Recording Lost(const char* name, const char* description, const Damage& damage)
{
    return {name, kExplicitX | kLostStamps | kUnitTexts, description,
            [damage] { return LostStamps(damage); }};
}

std::string UnscaledOutlier(double huge)
{
    // Microphones in Pa, a level in % and a hydrophone in mV, a pane each: % and mV keep their numbers
    // unscaled on an axis, and one sample of the level reads `huge` (a flipped byte of a stored double, or a
    // sound file holding 1e300).
    std::vector<Channel> channels{{.name = "Mikrofon", .group = "Akustik", .unit = "Pa", .dx = 1.0 / 44100},
                                  {.name = "Pegel", .group = "Akustik", .unit = "%", .dx = 1.0 / 44100},
                                  {.name = "Hydrofon", .group = "Akustik", .unit = "mV", .dx = 1.0 / 44100}};
    channels[0].y = Sine(4410, 20.0, 0.2);
    channels[1].y = Sine(4410, 21.0, 40.0, 50.0);
    channels[2].y = Sine(4410, 22.0, 600.0);
    channels[1].y[2000] = huge;
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

std::string PulseEndingAt9ms()
{
    // 91 samples 0.1 ms apart: the last stands at 90 x 0.0001 s, which a double holds a hair above 9 ms.
    Channel c{.name = "Puls", .group = "Signal", .unit = "V", .dx = 1e-4};
    c.y = Sine(91, 2.0, 1.0);
    return Build({c});
}

// ---------------------------------------------------------------------------------------------------
// reading and showing

// One reading taken by hand beside a full channel of the same unit.
std::string SingleSampleBesideFull()
{
    Channel one{.name = "Einzelwert",
                .group =
                    "Pr\xFC"
                    "fstand",
                .unit = "V",
                .dx = 0.001,
                .x0 = 0.5};
    one.y = {42.0};
    Channel full{.name = "Spannung",
                 .group =
                     "Pr\xFC"
                     "fstand",
                 .unit = "V",
                 .dx = 0.001};
    full.y = RampOf(1000);
    return Build({one, full});
}

// A channel the recorder announced but never filled, between two full ones.
std::string EmptyChannelBesideFull()
{
    Channel u{.name = "Spannung", .group = "Versorgung", .unit = "V", .dx = 0.001};
    u.y = RampOf(1000);
    Channel empty{.name = "Leer", .group = "Versorgung", .unit = "V", .dx = 0.001};
    Channel i{.name = "Strom", .group = "Versorgung", .unit = "A", .dx = 0.001};
    i.y = RampOf(1000);
    return Build({u, empty, i});
}

// A sensor that never answered: every value not a number; a channel stored as one run of invalid
// samples; beside them a channel that did.
std::string NoValueToShow()
{
    Channel nan{.name = "Alle NaN", .group = "Sensor", .unit = "V", .dx = 0.002};
    nan.y.assign(500, kNaN);
    Channel invalid{.name =
                        "Ung\xFC"
                        "ltig",
                    .group = "Sensor",
                    .unit = "V",
                    .dx = 0.002,
                    .invalidAfter = 500};
    Channel good{.name = "Spannung", .group = "Sensor", .unit = "V", .dx = 0.001};
    good.y = RampOf(1000);
    return Build({nan, invalid, good});
}

// Channels that never move: a pressure held at 5 bar, a value of 1e-300 and one of -0.0, a pane each.
std::string FlatChannels()
{
    Channel held{.name = "Konstant", .group = "Flach", .unit = "bar", .dx = 0.01};
    held.y.assign(1000, 5.0);
    Channel tiny{.name = "Winzig", .group = "Flach", .unit = "Pa", .dx = 0.01};
    tiny.y.assign(1000, 1e-300);
    Channel minusZero{.name = "Minus Null", .group = "Flach", .unit = "V", .dx = 0.01};
    minusZero.y.assign(1000, -0.0);
    const std::vector<Channel> channels{held, tiny, minusZero};
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

// Integer codes with a factor and an offset up to the limits of their type: a byte of 0.5 % from -64,
// a 16-bit displacement in um from -32.768 mm, a 32-bit pulse counter near its end and a 32-bit voltage
// in nanovolts from -2.147483648 V.
std::string CodedValuesAtTypeLimits()
{
    Channel byte{.name = "Stellung",
                 .group = "Kodiert",
                 .unit = "%",
                 .dx = 0.01,
                 .codeWidth = 1,
                 .factor = 0.5,
                 .offset = -64.0};
    for (std::uint32_t i = 0; i < 512; ++i) byte.codes.push_back(i < 256 ? i : 511 - i);
    Channel word{.name = "Weg",
                 .group = "Kodiert",
                 .unit = "mm",
                 .dx = 0.01,
                 .codeWidth = 2,
                 .factor = 0.001,
                 .offset = -32.768};
    for (std::uint32_t i = 0; i < 512; ++i) word.codes.push_back(i < 256 ? i * 257 : (511 - i) * 257);
    Channel counter{.name = "Z\xE4hler", .group = "Kodiert", .unit = "Imp", .dx = 0.01, .codeWidth = 4};
    for (std::uint32_t i = 0; i < 512; ++i) counter.codes.push_back(0xFFFFFFFFu - 511u + i);
    Channel fine{.name = "Feinspannung",
                 .group = "Kodiert",
                 .unit = "V",
                 .dx = 0.01,
                 .codeWidth = 4,
                 .factor = 1e-9,
                 .offset = -2.147483648};
    for (std::uint32_t i = 0; i < 512; ++i)
        fine.codes.push_back(i < 256 ? i * 16843009u : (511 - i) * 16843009u);
    const std::vector<Channel> channels{byte, word, counter, fine};
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

// A groundwater level read once every 10^6 s (about 11.6 days) for a year, on the given X axis.
std::string VerySlow(int xType)
{
    Channel level{.name = "Grundwasser", .group = "Messstelle", .unit = "m", .dx = 1e6};
    for (std::size_t i = 0; i < 32; ++i) level.y.push_back(12.0 + 0.25 * static_cast<double>(i % 8));
    const std::vector<Channel> channels{level};
    const Display d = OnePanePerUnit(channels, 0, xType);
    return Build(channels, &d);
}

// 10 ms of a transient recorder at 10 MHz.
std::string VeryFast()
{
    Channel c{.name = "Transient", .group = "Puls", .unit = "V", .dx = 1e-7};
    c.y = RampOf(100000);
    return Build({c});
}

// A few thousand samples at a rate of megahertz from a day's offset: the times of adjacent samples differ
// below the microsecond only.
std::string FastFromADay(double dx, std::size_t count)
{
    Channel c{.name = "Strom", .group = "Umrichter", .unit = "A", .dx = dx, .x0 = 86399.9};
    c.y = RampOf(count);
    return Build({c});
}

// Hourly readings on a date and time axis from `startDay`, the first `x0` seconds from it.
std::string HourlyFrom(double startDay, double x0, std::size_t hours)
{
    Channel t{
        .name = "Temperatur", .group = "Wetter", .unit = "K", .startDay = startDay, .dx = 3600.0, .x0 = x0};
    t.y = RampOf(hours);
    const std::vector<Channel> channels{t};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

// A 100 Hz logger on explicit stamps whose clock was set back by half a second after ten seconds.
std::string StampsStepBackOnce()
{
    Channel p{.name = "Druck", .group = "Logger", .unit = "bar"};
    for (int i = 0; i < 2000; ++i) {
        p.x.push_back(i / 100.0 - (i >= 1000 ? 0.5 : 0.0));
        p.y.push_back(Ramp(static_cast<std::size_t>(i)));
    }
    return Build({p});
}

// Three signals of different rates and starts on one axis in one pane.
std::string RatesAndStartsInOnePane()
{
    Channel fast{.name = "Schnell", .group = "Mix", .unit = "V", .dx = 0.001};
    fast.y = RampOf(1000);
    Channel mid{.name = "Mittel", .group = "Mix", .unit = "V", .dx = 1.0 / 30, .x0 = -0.2};
    for (std::size_t i = 0; i < 45; ++i) mid.y.push_back(Ramp(i) + 0.5);
    Channel slow{.name = "Langsam", .group = "Mix", .unit = "V", .dx = 1.0 / 7, .x0 = 0.35};
    for (std::size_t i = 0; i < 10; ++i) slow.y.push_back(Ramp(i * 9));
    const std::vector<Channel> channels{fast, mid, slow};
    Display d;
    d.axes = {{.unit = "V", .pane = 0}};
    for (const Channel& c : channels) d.plots.push_back({.name = c.name, .axis = 0});
    return Build(channels, &d);
}

// Names as long as a name may be and units beyond ASCII: um/s^2, degree C, kg/m^3 and per mille.
std::string LongNamesAndUnits()
{
    std::string longName =
        "K\xFChlwassertemperatur am Austritt des W\xE4rmetauschers hinter der Pumpe im Pr\xFC"
        "fstand";
    while (longName.size() < 255) longName += " \xC4\xD6\xDC";
    longName.resize(255);
    const std::string units[] = {"\xB5m/s\xB2",
                                 "\xB0"
                                 "C",
                                 "kg/m\xB3", "\x89"};
    std::vector<Channel> channels;
    int k = 0;
    for (const std::string& unit : units) {
        Channel c{.name = k == 0 ? longName : longName.substr(0, 254) + static_cast<char>('1' + k),
                  .group =
                      "Gro\xDF"
                      "e Namen",
                  .unit = unit,
                  .dx = 0.01};
        c.y = RampOf(500);
        channels.push_back(std::move(c));
        ++k;
    }
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

// Channels of one name: three in one group, as a recorder numbering nothing writes them, and one more in
// another group.
std::string DuplicateNames()
{
    std::vector<Channel> channels;
    for (int k = 0; k < 4; ++k) {
        Channel c{.name = "Temperatur", .group = k < 3 ? "Motor" : "Getriebe", .unit = "K", .dx = 0.01};
        for (std::size_t i = 0; i < 300; ++i) c.y.push_back(Ramp(i) + 100.0 * k);
        channels.push_back(std::move(c));
    }
    return Build(channels);
}

// ---------------------------------------------------------------------------------------------------
// reading and showing, second round

// Units that carry a prefix or a compound form, each in a pane of its own, with values large enough for
// an axis to want a prefix of its own: 6000 mV, 250 000 kPa, 250 km/h, 6000 1/min, 100 %, -60..0 dB,
// two hours in s, 20 000 um/s^2 and 6000 uV.
std::string UnitsCarryingPrefixes()
{
    struct Spec {
        const char* name;
        const char* unit;
        double scale;
        double offset;
    };
    const Spec specs[] = {{"Spannung", "mV", 60.0, 0.0},
                          {"Druck", "kPa", 2500.0, 0.0},
                          {"Geschwindigkeit", "km/h", 2.5, 0.0},
                          {"Drehzahl", "1/min", 60.0, 0.0},
                          {"Last", "%", 1.0, 0.0},
                          {"Pegel", "dB", 0.5, -60.0},
                          {"Laufzeit", "s", 72.0, 0.0},
                          {"Beschleunigung", "\xB5m/s\xB2", 200.0, 0.0},
                          {"Schwingung", "\xB5V", 60.0, 0.0}};
    std::vector<Channel> channels;
    for (const Spec& s : specs) {
        Channel c{.name = s.name, .group = "Einheiten", .unit = s.unit, .dx = 0.01};
        for (std::size_t i = 0; i < 300; ++i) c.y.push_back(s.offset + s.scale * Ramp(i));
        channels.push_back(std::move(c));
    }
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

// A valve with the texts of states 1 and 2 that also records states it has no text for: 7, -1, 0, 2.6 and
// NaN, as a state bar (style 18), as a line, and as events (style 6), beside a pressure.
std::string StatesOutsideTheirTexts()
{
    const double states[] = {1.0, 2.0, 7.0, 2.0, -1.0, 1.0, 2.6, 0.0, kNaN, 1.0};
    std::vector<Channel> channels;
    for (const char* name : {"Ventil", "Ventil Linie", "Ventil Ereignis"}) {
        Channel v{.name = name, .group = "Zustand", .unit = "", .dx = 0.1};
        for (std::size_t i = 0; i < 200; ++i) v.y.push_back(states[(i / 10) % 10]);
        v.texts = {{1, "Zu"}, {2, "Offen"}};
        channels.push_back(std::move(v));
    }
    Channel p{.name = "Druck", .group = "Zustand", .unit = "bar", .dx = 0.1};
    p.y = RampOf(200);
    channels.push_back(p);
    Display d;
    d.axes = {{.unit = "", .pane = 0}, {.unit = "", .pane = 1}, {.unit = "bar", .pane = 2}};
    d.plots = {{.name = "Ventil", .axis = 0, .style = 18, .colour = 0x000080, .colour2 = 0x00A000},
               {.name = "Ventil Linie", .axis = 0, .style = 0, .colour = 0x800000},
               {.name = "Ventil Ereignis", .axis = 1, .style = 6, .colour = 0x008080},
               {.name = "Druck", .axis = 2, .colour = 0x0000C0}};
    return Build(channels, &d);
}

// A current over four decades on a logarithmic axis and a level on a decibel axis, both with samples at
// and below zero (a sensor off, a reading below its offset).
std::string LogarithmicAtAndBelowZero()
{
    Channel current{.name = "Leckstrom", .group = "Isolation", .unit = "A", .dx = 0.01};
    Channel level{.name = "Amplitude", .group = "Isolation", .unit = "V", .dx = 0.01};
    for (std::size_t i = 0; i < 400; ++i) {
        const double decade = std::pow(10.0, -6.0 + 4.0 * static_cast<double>(i % 100) / 100.0);
        current.y.push_back(i % 50 == 10 ? 0.0 : i % 50 == 30 ? -decade : decade);
        level.y.push_back(i % 40 == 5 ? 0.0 : i % 40 == 25 ? -0.5 : 0.001 * static_cast<double>(1 + i % 100));
    }
    const std::vector<Channel> channels{current, level};
    Display d;
    d.axes = {{.unit = "A", .pane = 0, .type = 1}, {.unit = "V", .pane = 1, .type = 2}};
    d.plots = {{.name = "Leckstrom", .axis = 0}, {.name = "Amplitude", .axis = 1}};
    return Build(channels, &d);
}

// The curve styles that join or fill between samples, each drawing a 100 Hz channel with two runs of
// invalid samples (a sensor unplugged, a lost radio link).
std::string InvalidRunsInCurveStyles()
{
    const int styles[] = {0, 1, 2, 3, 5, 12, 18};
    std::vector<Channel> channels;
    Display d;
    int k = 0;
    for (const int style : styles) {
        Channel c{.name = "Stil " + std::to_string(style),
                  .group =
                      "L\xFC"
                      "cken",
                  .unit = "V",
                  .dx = 0.01};
        for (std::size_t i = 0; i < 300; ++i) c.y.push_back(Ramp(i) + 10.0 * k);
        // Invalid samples 100..139 and 220..229: the values before and after each run stay valid.
        c.invalidRuns = {{100, 40}, {180, 10}};
        channels.push_back(std::move(c));
        d.axes.push_back({.unit = "V", .pane = k});
        // State bars take the plot's two colours; the other styles its first.
        d.plots.push_back({.name = channels.back().name,
                           .axis = k,
                           .style = style,
                           .colour = 0x000080,
                           .colour2 = 0x00A000});
        ++k;
    }
    return Build(channels, &d);
}

// A 1 GHz digitiser triggered 1000 s into a run, and a 1 Hz counter at x0 1e12 s.
std::string GigahertzAt1000s()
{
    Channel c{.name = "Puls", .group = "Digitalisierer", .unit = "V", .dx = 1e-9, .x0 = 1000.0};
    c.y = RampOf(5000);
    return Build({c});
}

std::string FarStart1e12s()
{
    Channel c{.name = "Z\xE4hler", .group = "Langzeit", .unit = "Imp", .dx = 1.0, .x0 = 1e12};
    c.y = RampOf(2000);
    return Build({c});
}

// A logger writing once a minute for 30 days on a date and time axis.
std::string MinuteLogger30Days()
{
    Channel t{.name =
                  "Au\xDF"
                  "entemperatur",
              .group = "Wetter",
              .unit =
                  "\xB0"
                  "C",
              .dx = 60.0};
    t.y = RampOf(30 * 24 * 60);
    const std::vector<Channel> channels{t};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

// ---------------------------------------------------------------------------------------------------
// writing and keeping

std::string SeparatorsInTexts()
{
    // Names, a group and value texts holding the separators of both CSV forms, quotes and a unit beyond
    // ASCII, as a rig's channel list names them.
    Channel p{.name = "Druck; vorne, links", .group = "Kessel \"A\"", .unit = "bar", .dx = 0.01};
    p.y = RampOf(300);
    Channel m{.name = "Drehmoment, Welle", .group = "Kessel \"A\"", .unit = "N\xB7m", .dx = 0.01};
    m.y = RampOf(300);
    for (double& v : m.y) v += 200.0;
    Channel valve{.name = "Ventil", .group = "Zustand", .unit = "", .dx = 0.01};
    for (std::size_t i = 0; i < 300; ++i) valve.y.push_back((i / 75) % 2 == 0 ? 1.0 : 2.0);
    valve.texts = {{1, "offen, halb"}, {2, "zu; \"fest\""}};
    const std::vector<Channel> channels{p, m, valve};
    const Display d = OnePanePerUnit(channels);
    return Build(channels, &d);
}

std::string NewYear()
{
    // 10 Hz from 31.12.2023 23:59:58.95 for four seconds on a date and time axis: the rows cross the day
    // and the year, and each stamp lies half a step off the whole second.
    constexpr double kNewYearsEve = 45291.0;
    const double day = kNewYearsEve + (23 * 3600 + 59 * 60 + 58.95) / 86400.0;
    Channel c{.name = "Spannung", .group = "Netz", .unit = "V", .startDay = day, .dx = 0.1};
    c.y = RampOf(40);
    const std::vector<Channel> channels{c};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

// A bus logger that stamps each frame on arrival: k ms plus a jitter of up to +-0.2 ms (from a fixed
// pseudo-random sequence), the first step the shortest possible, and one frame lost at 4.5 s.
std::string BusJitter()
{
    Channel c{.name = "Drehzahl", .group = "CAN", .unit = "1/min"};
    std::uint64_t state = 20231115;
    for (int k = 0; k < 10000; ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
        const double jitter = k == 0 ? 0.2 : k == 1 ? -0.2 : 0.4 * unit - 0.2;
        if (k == 4500) continue;
        c.x.push_back((k + jitter) / 1000.0);
        c.y.push_back(1500.0 + 300.0 * std::sin(2 * kPi * k / 2000.0));
    }
    return Build({c});
}

// 15 s at 1 kHz of 1 + 0.5 sin with a run of three samples of `marker` from 5 s: an overflow mark of a
// logger (9.9e37) or values at the end of the doubles (1e308).
std::string MarkerRun(double marker)
{
    Channel c{.name = "Kraft", .group = "Pruefstand", .unit = "kN", .dx = 0.001};
    for (int i = 0; i < 15000; ++i)
        c.y.push_back(i >= 5000 && i < 5003 ? marker : 1.0 + 0.5 * std::sin(i * 0.01));
    return Build({c});
}

// 2 ms at 2.5 MHz from 23:59:59.999 on a date and time axis: ticks 400 ns apart across midnight.
std::string MegahertzOnADateAxis()
{
    const double day = kFirstDay + (86400.0 - 0.001) / 86400.0;
    Channel c{.name = "Strom", .group = "Umrichter", .unit = "A", .startDay = day, .dx = 4e-7};
    c.y = RampOf(5000);
    const std::vector<Channel> channels{c};
    const Display d = OnePanePerUnit(channels, 0, 2);
    return Build(channels, &d);
}

std::vector<Recording> MakeTable()
{
    return {
        {"explicit-x-pretrigger-600hz", kExplicitX | kPretrigger,
         "stamps from -0.5 s at 600 Hz beside their equidistant twin", [] { return Pretrigger(600); }},
        {"explicit-x-pretrigger-1khz", kExplicitX | kPretrigger,
         "stamps from -0.5 s at 1 kHz beside their equidistant twin", [] { return Pretrigger(1000); }},
        {"explicit-x-pretrigger-44khz", kExplicitX | kPretrigger,
         "stamps from -0.5 s at 44.1 kHz beside their equidistant twin", [] { return Pretrigger(44100); }},
        {"sound-44khz-x0-12345.6s", kFarFromZero, "one second at 44.1 kHz and 1 kHz from x0 12345.6 s",
         [] { return LongSound(12345.6); }},
        {"sound-44khz-x0-a-day-later", kFarFromZero, "one second at 44.1 kHz and 1 kHz from x0 98745.6 s",
         [] { return LongSound(12345.6 + 86400.0); }},
        {"logger-hourly-absolute-time", kAbsoluteTime | kSettings | kUnitTexts,
         "three days of hourly readings on a date and time axis", HourlyLogger},
        {"logger-daily-10h-20h-absolute-time", kExplicitX | kAbsoluteTime | kSettings,
         "readings at 10:00 and 20:00 on ten days on a date and time axis", DailyLogger},
        {"start-07-08-09.25-absolute-time", kAbsoluteTime | kSettings,
         "100 Hz from 07:08:09.25 on a date and time axis", StartAtQuarterSecond},
        {"state-style18-event-style6", kExplicitX | kValueTexts | kSettings,
         "a valve as state bars and events as texts, both with value texts, beside a pressure",
         StatesAndEvents},
        {"value-texts-curve-styles", kValueTexts | kSettings,
         "a valve as a line and an operating mode as steps, both with value texts, beside a pressure",
         TextsInCurveStyles},
        Lost("stamps-nan-first", "the first stamp not a number", {{{0, 1}, kNaN}}),
        Lost("stamps-minus-inf-first", "the first stamp -inf", {{{0, 1}, -kInf}}),
        Lost("stamps-nan-last", "the last stamp not a number", {{{1999, 2000}, kNaN}}),
        Lost("stamps-plus-inf-last", "the last stamp +inf", {{{1999, 2000}, kInf}}),
        Lost("stamps-plus-inf-middle", "one stamp +inf in the middle", {{{1000, 1001}, kInf}}),
        Lost("stamps-nan-run-middle", "forty stamps in a row not a number", {{{600, 640}, kNaN}}),
        Lost("stamps-nan-inf-runs", "runs of NaN, +inf and -inf stamps, the first and last among them",
             {{{0, 3}, kNaN},
              {{300, 320}, kInf},
              {{1000, 1001}, kNaN},
              {{1500, 1510}, -kInf},
              {{1995, 2000}, kInf}}),
        {"sound-outlier-1e150", kHugeValue | kSettings, "three microphones, one sample of one of them 1e150",
         HugeOutlier},
        {"volts-on-kilovolt-axis", kSharedAxis | kSettings, "two 1 V signals and a 6 kV supply on one axis",
         VoltsOnKilovoltAxis},
        {"two-of-three-channels-shown", kSettings | kUnticked,
         "three channels, one of them unticked in the display settings", TwoOfThreeShown},
        {"stamps-epoch-seconds-1mhz", kExplicitX | kFineStamps, "stamps from 1.7e9 s one microsecond apart",
         [] { return FineStamps(1.7e9, 1e-6, "Epoche"); }},
        {"stamps-1e5s-1ns", kExplicitX | kFineStamps, "stamps from 1e5 s one nanosecond apart",
         [] { return FineStamps(1e5, 1e-9, "Nano"); }},
        {"current-hair-below-zero", kNearZero, "a 2 A current dropping to -40 uA now and then",
         CurrentHairBelowZero},
        {"names-german-english-units", kUnitTexts | kSettings,
         "German and English names with the units degree C, microvolt and m/s^2", NamesAndUnits},
        {"meters-four-panes", kMeters | kSettings | kUnitTexts,
         "four meters, one of them 0..20 with a tick every 5", Meters},
        {"value-matrix-row-unit", kMatrix | kSettings,
         "a spectrogram in dB over rows in Hz beside its signal", ValueMatrix},
        {"bar-display-curve-style", kBars | kSettings | kUnitTexts,
         "the bar display with plots of the curve style", BarDisplay},
        {"outlier-7.78e150-in-percent", kHugeValue | kSettings,
         "Pa, % and mV in panes of their own, one % sample 7.78e150 (a flipped byte)",
         [] { return UnscaledOutlier(7.783719058036796e150); }},
        {"outlier-1e300-in-percent", kHugeValue | kSettings,
         "Pa, % and mV in panes of their own, one % sample 1e300", [] { return UnscaledOutlier(1e300); }},
        {"pulse-10khz-ending-at-9.0ms", 0, "91 samples 0.1 ms apart, the last a hair above 9 ms as computed",
         PulseEndingAt9ms},
        // reading and showing
        {"single-sample-beside-full", 0, "one reading of one sample beside 1000 at 1 kHz",
         SingleSampleBesideFull},
        {"empty-channel-beside-full", kNoSamples, "a channel without samples between two full ones",
         EmptyChannelBesideFull},
        {"values-all-nan-or-invalid", kNoValues | kUnitTexts,
         "a channel of NaN values and one of invalid samples beside a full one", NoValueToShow},
        {"flat-5bar-1e-300-minus-zero", kSettings,
         "channels that never move: 5 bar, 1e-300 Pa and -0.0 V, a pane each", FlatChannels},
        {"coded-values-type-limits", kCoded | kSettings | kUnitTexts,
         "byte, 16-bit and 32-bit codes with factor and offset up to the type's limits",
         CodedValuesAtTypeLimits},
        {"rate-1e-6hz-standard", kSettings, "one sample every 10^6 s for a year on the standard axis",
         [] { return VerySlow(1); }},
        {"rate-1e-6hz-absolute-time", kAbsoluteTime | kSettings,
         "one sample every 10^6 s for a year on a date and time axis", [] { return VerySlow(2); }},
        {"rate-10mhz", 0, "10 ms at 10 MHz", VeryFast},
        {"rate-2.5mhz-x0-86399.9s", kFarFromZero, "2 ms at 2.5 MHz from x0 86399.9 s",
         [] { return FastFromADay(4e-7, 5000); }},
        {"rate-10mhz-x0-86399.9s", kFarFromZero, "0.3 ms at 10 MHz from x0 86399.9 s",
         [] { return FastFromADay(1e-7, 3000); }},
        {"absolute-time-day-zero", kAbsoluteTime | kSettings, "three days hourly from day 0 (30.12.1899)",
         [] { return HourlyFrom(0.0, 0.0, 72); }},
        {"absolute-time-before-1970", kAbsoluteTime | kSettings,
         "hourly from two days before 1.1.1970, x0 -172800 s from it",
         [] { return HourlyFrom(25569.0, -172800.0, 96); }},
        {"absolute-time-leap-day", kAbsoluteTime | kSettings, "hourly over 29.02.2024",
         [] { return HourlyFrom(45350.0, 0.0, 72); }},
        {"absolute-time-year-change", kAbsoluteTime | kSettings, "hourly over the turn of 2023 to 2024",
         [] { return HourlyFrom(45291.0, 0.0, 48); }},
        {"absolute-time-summer-time-change", kAbsoluteTime | kSettings,
         "hourly over the change to summer time on 26.03.2023", [] { return HourlyFrom(45010.0, 0.0, 72); }},
        {"stamps-step-back-once", kExplicitX | kStampsBack,
         "100 Hz stamps set back by half a second after ten seconds", StampsStepBackOnce},
        {"rates-and-starts-one-pane", kSettings,
         "1 kHz from 0, 30 Hz from -0.2 s and 7 Hz from 0.35 s on one axis", RatesAndStartsInOnePane},
        {"long-names-units", kUnitTexts | kSettings,
         "names of 255 characters with umlauts, units um/s^2, degree C, kg/m^3 and per mille",
         LongNamesAndUnits},
        {"duplicate-names", 0, "four channels named Temperatur, three of one group", DuplicateNames},
        // reading and showing, second round
        {"units-carrying-prefixes", kUnitTexts | kSettings,
         "mV, kPa, km/h, 1/min, %, dB, s, um/s^2 and uV with values that ask for a prefix",
         UnitsCarryingPrefixes},
        {"states-outside-their-texts", kValueTexts | kSettings,
         "a valve with texts for 1 and 2 recording 7, -1, 0, 2.6 and NaN as state bars, a line and events",
         StatesOutsideTheirTexts},
        {"log-and-db-axes-at-and-below-zero", kSettings,
         "a logarithmic and a decibel axis over samples at and below zero", LogarithmicAtAndBelowZero},
        {"invalid-runs-curve-styles", kSettings | kInvalidRuns,
         "100 Hz with two runs of invalid samples in seven curve styles", InvalidRunsInCurveStyles},
        {"rate-1ghz-x0-1000s", kFarFromZero, "5 us at 1 GHz from x0 1000 s", GigahertzAt1000s},
        {"rate-1hz-x0-1e12s", kFarFromZero | kUnitTexts, "2000 s at 1 Hz from x0 1e12 s", FarStart1e12s},
        {"logger-1-per-minute-30-days-absolute-time", kAbsoluteTime | kSettings | kUnitTexts,
         "a reading a minute for 30 days on a date and time axis", MinuteLogger30Days},
        // writing and keeping
        {"names-with-separators-and-quotes", kValueTexts | kSettings | kUnitTexts,
         "names, a group and value texts holding commas, semicolons and quotes", SeparatorsInTexts},
        {"new-year-absolute-time", kAbsoluteTime | kSettings,
         "10 Hz from 31.12.2023 23:59:58.95 across midnight and the year on a date and time axis", NewYear},
        // numbers a scientist trusts
        {"stamps-bus-jitter-1khz", kExplicitX,
         "1 kHz stamps jittered by up to 0.2 ms, one frame lost at 4.5 s", BusJitter},
        {"overflow-marks-9.9e37", 0, "1 kHz of 1 + 0.5 sin with three samples of 9.9e37 at 5 s",
         [] { return MarkerRun(9.9e37); }},
        {"values-1e308-run", kHugeValue, "1 kHz of 1 + 0.5 sin with three samples of 1e308 at 5 s",
         [] { return MarkerRun(1e308); }},
        {"rate-2.5mhz-absolute-time-midnight", kAbsoluteTime | kSettings,
         "2 ms at 2.5 MHz from 23:59:59.999 on a date and time axis", MegahertzOnADateAxis},
    };
}

}  // namespace

const std::vector<Recording>& Recordings()
{
    static const std::vector<Recording> table = MakeTable();
    return table;
}

const Recording* Find(std::string_view name)
{
    for (const Recording& r : Recordings())
        if (r.name == name) return &r;
    return nullptr;
}

bool WriteAll(const std::string& folder, std::string& error)
{
    for (const Recording& r : Recordings()) {
        const std::string path = folder + "/" + r.name + ".kmd";
        Bytes bytes;
        bytes.Raw(r.make());
        if (!bytes.WriteTo(path)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace tvr::zoo
