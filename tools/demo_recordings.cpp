// Writes the demo recordings that `make run` opens: three block container files in the given folder, each
// with eight channels (sines, a ramp, RANMAR noise, a noisy sine, slow temperature and pressure curves and
// a two-state channel with value texts), title, comment, date and time variables and display settings with
// five panes in set colours. The output is the same on every run.
#include "formats/tvd_file.h"
#include "foundation/ranmar.h"
#include "foundation/time.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "model/display_settings.h"
#include "model/record.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kSamples = 20000;
constexpr double kStep = 0.001;  // seconds

struct ChannelSpec {
    const char* name;
    const char* group;
    const char* unit;
    int pane;
    COLORREF colour;  // 0x00BBGGRR
};

constexpr ChannelSpec kChannels[] = {
    {"Sinus 250 mHz", "Signale", "V", 0, 0x0000C0},
    {"Sinus 700 mHz", "Signale", "V", 0, 0x008000},
    {"Rampe", "Signale", "%", 1, 0xC00000},
    {"Rauschen", "Signale", "mV", 2, 0x808080},
    {"Sinus + Rauschen", "Signale", "V", 0, 0xC000C0},
    {"Temperatur", "Umgebung",
     "\xB0"
     "C",
     3, 0x0080FF},
    {"Druck", "Umgebung", "bar", 3, 0x808000},
    {"Ventil", "Zustand", "", 4, 0x000080},
};

// The first picture a newcomer sees shows every curve on its own: noise, which fills whatever band it has,
// in a pane of its own, so that it covers no other curve, and the two-state valve in a low band.
constexpr double kPaneHeights[] = {2.0, 1.2, 1.0, 1.4, 0.5};

double Sample(std::size_t channel, std::uint32_t i, int file, CTVRRanmar& noise)
{
    const double t = i * kStep;
    const double shift = 0.25 * file;
    switch (channel) {
        // Slow enough that every period stands apart over the whole recording.
        case 0:
            return std::sin(2 * kPi * 0.25 * t + shift);
        case 1:
            return 0.5 * std::sin(2 * kPi * 0.7 * t + shift);
        case 2:
            return 100.0 * static_cast<double>(i % 5000) / 5000.0;
        case 3:
            return 200.0 * (noise.Uniform() - 0.5);
        case 4:
            return 0.8 * std::sin(2 * kPi * 0.1 * t) + 0.2 * (noise.Uniform() - 0.5);
        case 5:
            return 21.0 + 3.0 * std::sin(2 * kPi * t / 20.0 + shift) + file;
        case 6:
            return 1.013 + 0.05 * std::cos(2 * kPi * t / 15.0);
        default:
            // The valve's states are value-text indexes: 1 closed, 2 open.
            return ((i / 2500) + file) % 2 == 0 ? 1.0 : 2.0;
    }
}

bool WriteDemo(const std::string& path, int file)
{
    CTVRRecord record;
    CTVRRanmar noise;
    noise.Init(1802 + file, 9373);
    const CTVRTime start(2024, 3, 14, 9 + file, 30, 0.0);
    record.SetStartTime(start);
    CTVRDisplaySettings settings;
    for (const double height : kPaneHeights) {
        CTVRSubWindowSettings pane;
        pane.RelativeHeight = height;
        settings.AddSubWindow(&pane);
    }
    CTVRChannelList& channels = record.GetChannels();
    for (std::size_t k = 0; k < std::size(kChannels); ++k) {
        const ChannelSpec& spec = kChannels[k];
        CTVRChannel& channel = *channels.GetAt(static_cast<std::uint32_t>(channels.AddNew()));
        channel.m_name = spec.name;
        channel.m_group = spec.group;
        channel.m_unit = spec.unit;
        channel.m_dx = kStep;
        channel.m_startTime = start;
        channel.m_colour = static_cast<std::int32_t>(spec.colour);
        channel.SetCapacity(kSamples);
        for (std::uint32_t i = 0; i < kSamples; ++i) channel.AppendValue(Sample(k, i, file, noise), false, 1);
        if (k == 7) {
            // A recording keeps value texts from index 1 on; index 0 never has a text.
            channel.SetValueText(1, "Geschlossen");
            channel.SetValueText(2, "Offen");
        }
        const std::int32_t axis = settings.AddYAxisForUnit(spec.pane, spec.unit);
        CTVRPlotSettings plot;
        plot.Name = spec.name;
        plot.Group = spec.group;
        plot.Unit = spec.unit;
        plot.Color = spec.colour;
        // The valve as state bars: a style that reads its state texts at the cursor, where steps read
        // the bare index.
        if (k == 7) {
            plot.PlotStyle = 18;
            plot.Color2 = 0x00A000;  // open: green, closed: the channel's dark red
        }
        plot.ValueList = 1;  // curve and value list
        settings.AddPlot(&plot, axis);
    }
    record.SetDisplaySettings(settings);
    record.SetTitle(("Demo-Messung " + std::to_string(file + 1)).c_str());
    record.SetComment("Erzeugt mit dem Demo-Generator: Sinus, Rampe, Rauschen und ein Ventilzustand.");
    record.GetVariables().SetString("Datum", ("14.03.2024"));
    record.GetVariables().SetString("Zeit", (std::to_string(9 + file) + ":30:00").c_str());

    CTVRTvdFile out;
    if (out.CreateAtomic(path.c_str()) != 0) return false;
    if (out.WriteRecord(record) != 0) {
        out.Close();
        return false;
    }
    return out.CommitAtomic() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argc > 0 ? argv[0] : "tvr_demo_recordings");
        return 2;
    }
    const std::string folder = argv[1];
    for (int file = 0; file < 3; ++file) {
        const std::string path = folder + "/demo-" + std::to_string(file + 1) + ".kmd";
        if (!WriteDemo(path, file)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
