// The zoo's recordings read back as what their traits say they hold: every file opens without damage,
// every channel has samples unless the recording is said to hold an empty one, the stamps of an explicit
// channel stay its own, the settings name the display and the X axis asked for, and the names survive
// with their letters.
#include "tests/zoo/zoo.h"

#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/filter_design.h"
#include "model/display_settings.h"
#include "model/record.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace {

TEST(Zoo, EveryRecordingReadsBackAsItsTraitsSay)
{
    tvr::test::TempDir folder("zoo");
    std::string error;
    ASSERT_TRUE(tvr::zoo::WriteAll(folder.Path(), error)) << error;
    std::set<std::string> names;
    for (const tvr::zoo::Recording& entry : tvr::zoo::Recordings()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second) << "a name used twice";
        EXPECT_EQ(entry.make(), entry.make()) << "bytes that differ between calls";
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString((folder.Path() + "/" + entry.name + ".kmd").c_str())), 0);
        CTVRRecord record;
        // A file without display settings says so; the program lays the window out itself then.
        const bool settingsAsked = (entry.traits & tvr::zoo::kSettings) != 0;
        ASSERT_EQ(file.ReadRecord(record), settingsAsked ? 0 : CTVRTvdFile::kErrNoSettings);
        file.Close();

        const CTVRChannelList& channels = record.GetChannels();
        ASSERT_GT(channels.GetCount(), 0u);
        bool explicitX = false, lost = false, texts = false, matrix = false, huge = false, wide = false;
        bool empty = false, runs = false;
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
            const CTVRChannel& ch = *channels.GetAt(c);
            empty = empty || ch.GetCount() == 0;
            explicitX = explicitX || ch.GetXType() == CTVRChannel::kXY;
            matrix = matrix || ch.GetXType() == CTVRChannel::kZ;
            texts = texts || !ch.GetStoredValueTexts().empty();
            for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
                if (ch.GetXType() == CTVRChannel::kXY) lost = lost || !std::isfinite(ch.GetXAt(i));
                huge = huge || std::fabs(ch.GetValueAt(i)) > 1e100;
                // Valid samples after invalid ones: a run among the values, not at their end.
                runs = runs || (i > 0 && ch.IsInvalidAt(i - 1) && !ch.IsInvalidAt(i));
            }
            for (const char b : std::string(ch.GetName().View()) + std::string(ch.GetUnit().View()))
                wide = wide || static_cast<unsigned char>(b) >= 0x80;
        }
        const std::uint32_t t = entry.traits;
        EXPECT_EQ(explicitX, (t & tvr::zoo::kExplicitX) != 0);
        EXPECT_EQ(lost, (t & tvr::zoo::kLostStamps) != 0);
        EXPECT_EQ(texts, (t & tvr::zoo::kValueTexts) != 0);
        EXPECT_EQ(matrix, (t & tvr::zoo::kMatrix) != 0);
        EXPECT_EQ(huge, (t & tvr::zoo::kHugeValue) != 0);
        EXPECT_EQ(wide, (t & tvr::zoo::kUnitTexts) != 0);
        EXPECT_EQ(empty, (t & tvr::zoo::kNoSamples) != 0);
        EXPECT_EQ(runs, (t & tvr::zoo::kInvalidRuns) != 0);

        ASSERT_EQ(record.HasDisplaySettings(), (t & tvr::zoo::kSettings) != 0);
        if (!record.HasDisplaySettings()) continue;
        const CTVRDisplaySettings& settings = *record.GetDisplaySettingsPtr();
        EXPECT_EQ(settings.XAxis.Type == 2, (t & tvr::zoo::kAbsoluteTime) != 0);
        const int style = settings.Window.WindowStyle;
        EXPECT_EQ(style == 4, (t & tvr::zoo::kMeters) != 0);
        EXPECT_EQ(style == 2, (t & tvr::zoo::kBars) != 0);
        // Every plot names a channel of the file and an axis of the settings.
        bool unticked = false;
        for (const CTVRPlotSettings& plot : settings.Plots) {
            unticked = unticked || plot.Visible == 0;
            bool found = false;
            for (std::uint32_t c = 0; c < channels.GetCount(); ++c)
                found = found || channels.GetAt(c)->GetName() == plot.Name;
            EXPECT_TRUE(found) << plot.Name.View();
            EXPECT_NE(settings.GetYAxisAt(plot.YIndex), nullptr) << plot.Name.View();
        }
        EXPECT_EQ(unticked, (t & tvr::zoo::kUnticked) != 0);
    }
    EXPECT_EQ(tvr::zoo::Find("logger-daily-10h-20h-absolute-time")->name,
              "logger-daily-10h-20h-absolute-time");
    EXPECT_EQ(tvr::zoo::Find("no such recording"), nullptr);
}

// Runs of three huge valid values (a logger's overflow mark 9.9e37, values at the end of the doubles):
// moving windows and a filter lose only the samples near the run. Beyond a window's reach, and a filter's
// memory, every output is that of the same signal without the run.
TEST(Zoo, RunsOfHugeValuesLoseOnlyTheirNeighbourhood)
{
    tvr::test::TempDir folder("zoo_marks");
    const struct Step {
        const char* name;
        std::function<void(CTVRChannel&)> apply;
        std::uint32_t reach;  // outputs this far from the run may differ
        double tolerance;
    } steps[] = {
        {"moving mean", [](CTVRChannel& c) { c.MovingMean(50, 1); }, 60, 1e-12},
        {"moving RMS", [](CTVRChannel& c) { c.MovingRms(50, 1); }, 60, 1e-12},
        {"moving mean removed", [](CTVRChannel& c) { c.RemoveMovingMean(0.051); }, 60, 1e-12},
        {"low pass", [](CTVRChannel& c) { c.LowPass(100.0, CTVRFilterParams::kButterworth, 4, -3.0, true); },
         5000, 1e-9},
    };
    for (const char* name : {"overflow-marks-9.9e37", "values-1e308-run"}) {
        const tvr::zoo::Recording* entry = tvr::zoo::Find(name);
        ASSERT_NE(entry, nullptr) << name;
        const std::string path = folder.Path() + "/" + entry->name + ".kmd";
        std::ofstream(path, std::ios::binary) << entry->make();
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
        CTVRRecord record;
        file.ReadRecord(record);
        file.Close();
        ASSERT_EQ(record.GetChannels().GetCount(), 1u);
        const CTVRChannel& read = *record.GetChannels().GetAt(0);
        ASSERT_EQ(read.GetCount(), 15000u);
        CTVRChannel clean;  // the signal as it would be without the run
        clean.CopyFrom(read);
        for (std::uint32_t i = 5000; i < 5003; ++i)
            clean.GetYDataForWrite()[i] = 1.0 + 0.5 * std::sin(i * 0.01);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(name) + ", " + step.name);
            CTVRChannel marked, plain;
            marked.CopyFrom(read);
            plain.CopyFrom(clean);
            step.apply(marked);
            step.apply(plain);
            ASSERT_EQ(marked.GetCount(), plain.GetCount());
            std::uint32_t differing = 0;
            std::uint32_t first = 0;
            for (std::uint32_t i = 0; i < marked.GetCount(); ++i) {
                const bool near = i + step.reach >= 5000 && i <= 5002 + step.reach;
                if (near) continue;
                if (!(std::fabs(marked.GetYData()[i] - plain.GetYData()[i]) <= step.tolerance) &&
                    differing++ == 0)
                    first = i;
            }
            EXPECT_EQ(differing, 0u) << "first at " << first << ": " << marked.GetYData()[first]
                                     << " against " << plain.GetYData()[first];
        }
    }
}

}  // namespace
