// Lifecycle, copies, title and variables, and merging of CTVRRecord.
#include "model/record.h"

#include "model/channel.h"
#include "model/display_settings.h"

#include <gtest/gtest.h>

namespace {

// Appends a new channel to the record and fills it with the given y values; the returned pointer
// stays owned by the record.
CTVRChannel* AddChannel(CTVRRecord& rec, const char* name, std::initializer_list<double> ys)
{
    CTVRChannel* ch = rec.m_channels.GetAt(static_cast<std::uint32_t>(rec.m_channels.AddNew()));
    ch->m_name = CTVRString(name);
    for (double y : ys) ch->AppendValue(y, false, 1);
    return ch;
}

TEST(Record, TitleFromVariablesOrFileName)
{
    struct Case {
        const char* name;
        const char* title;
    };
    // Covers a backslash path, a slash path, a bare name without directory or extension, and a dot
    // inside a directory name.
    const Case cases[] = {
        {"C:\\data\\run7.tvd", "run7"},
        {"/data/run7.tvd", "run7"},
        {"run7", "run7"},
        {"/data/v1.2/run", "run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRRecord rec;
        rec.SetName(CTVRString(c.name));
        EXPECT_EQ(rec.GetTitle(), CTVRString(c.title));
    }
    CTVRRecord rec;
    rec.SetName(CTVRString("/data/run7.tvd"));
    rec.SetTitle(CTVRString("Bench"));
    EXPECT_TRUE(rec.HasTitle());
    EXPECT_EQ(rec.GetTitle(true), CTVRString("Bench"));
}

TEST(Record, CommentDateAndTimeVariables)
{
    CTVRRecord rec;
    EXPECT_EQ(rec.GetComment(), CTVRString());
    EXPECT_EQ(rec.FindDateVariable(), -1);
    EXPECT_EQ(rec.FindTimeVariable(), -1);
    rec.SetComment(CTVRString("note"), true);
    EXPECT_TRUE(rec.HasComment());
    EXPECT_EQ(rec.GetComment(), CTVRString("note"));

    // "Date" is added before "Datum", yet FindDateVariable returns the index of "Datum", so the
    // lookup order decides, not the insertion order.
    rec.m_variables.SetString(CTVRString("Date"), CTVRString("1.1.2020"));
    rec.m_variables.SetString(CTVRString("Datum"), CTVRString("1.1.2020"));
    rec.m_variables.SetString(CTVRString("Time"), CTVRString("10:00"));
    EXPECT_EQ(rec.FindDateVariable(), rec.m_variables.FindAnyIndex(CTVRString("Datum")));
    EXPECT_EQ(rec.FindTimeVariable(), rec.m_variables.FindAnyIndex(CTVRString("Time")));
}

TEST(Record, StartTimeAndReset)
{
    const CTVRTime t0(45000.0);
    CTVRRecord rec;
    rec.m_startTime = t0;
    EXPECT_EQ(rec.GetStartTime(), t0);
    CTVRChannel* ch = AddChannel(rec, "a", {1});
    ch->m_startTime = t0 + 60.0;
    // With channels the earliest channel start counts, even when the record's own is earlier.
    EXPECT_EQ(rec.GetStartTime(), ch->m_startTime);
    rec.SetStartTime(t0);
    EXPECT_EQ(ch->m_startTime, t0);

    // For both values of keep, everything except the display settings must be cleared; the
    // settings survive only when keep is true.
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        CTVRRecord r;
        r.SetName(CTVRString("/x.tvd"));
        r.m_startTime = t0;
        AddChannel(r, "a", {1, 2});
        r.SetTitle(CTVRString("T"));
        r.SetDisplaySettings(CTVRDisplaySettings());
        r.Reset(keep);
        EXPECT_TRUE(r.GetName().IsEmpty());
        EXPECT_EQ(r.m_startTime, CTVRTime());
        EXPECT_EQ(r.m_channels.GetCount(), 0u);
        EXPECT_EQ(r.m_variables.GetCount(), 0);
        EXPECT_EQ(r.HasDisplaySettings(), keep);
    }
}

TEST(Record, CopyFromTakesHeaderAndChannelsOnly)
{
    CTVRRecord src;
    src.SetName(CTVRString("/src.tvd"));
    src.SetTitle(CTVRString("Source"));
    AddChannel(src, "a", {1, 2, 3});
    CTVRDisplaySettings settings;
    settings.BorderWidth = 9;
    src.SetDisplaySettings(settings);

    CTVRRecord dst;
    dst.SetName(CTVRString("/dst.tvd"));
    dst.m_startTime = CTVRTime(40000.0);
    dst.m_fftParams.m_window = 2;
    dst.CopyFrom(src);
    EXPECT_EQ(dst.GetName(), CTVRString("/dst.tvd"));
    EXPECT_EQ(dst.m_startTime, CTVRTime(40000.0));
    EXPECT_EQ(dst.m_fftParams.m_window, 2u);
    EXPECT_EQ(dst.GetTitle(), CTVRString("Source"));
    ASSERT_EQ(dst.m_channels.GetCount(), 1u);
    // Distinct pointers show that the channel was copied deeply rather than shared.
    EXPECT_NE(dst.m_channels.GetAt(0), src.m_channels.GetAt(0));
    ASSERT_TRUE(dst.HasDisplaySettings());
    EXPECT_EQ(dst.GetDisplaySettingsPtr()->BorderWidth, 9);

    CTVRRecord none;
    // The source has no display settings, so CopyHeader deletes the destination's settings.
    dst.CopyHeader(none);
    EXPECT_FALSE(dst.HasDisplaySettings());
    CTVRDisplaySettings out;
    // The output is pre-filled with 77, which shows that GetDisplaySettings overwrites it with the
    // defaults when the record has none.
    out.BorderWidth = 77;
    dst.GetDisplaySettings(out);
    EXPECT_EQ(out.BorderWidth, CTVRDisplaySettings().BorderWidth);
}

// A ranged copy keeps what the samples mean: the value texts and the link pattern, also when the range
// holds no sample.
TEST(Record, CopyTimeRangeFromKeepsValueTexts)
{
    CTVRRecord src;
    CTVRChannel* valve = AddChannel(src, "valve", {0, 1, 2, 1, 0});
    valve->m_startTime = CTVRTime(40000.0);
    valve->SetValueText(1, CTVRString("Offen"));
    valve->SetValueText(2, CTVRString("Zu"));
    valve->m_linkPattern = CTVRString("Ventil {}");
    const struct {
        const char* label;
        double from;
        double to;
        std::uint32_t count;
    } cases[] = {
        {"samples 1 to 3", 1.0, 3.0, 2},
        {"a range past the end", 10.0, 12.0, 0},
    };
    // A range past the end copies no samples, yet the channel is still created and keeps its value
    // texts and link pattern.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRRecord dst;
        dst.CopyTimeRangeFrom(src, valve->m_startTime + c.from, valve->m_startTime + c.to, false);
        ASSERT_EQ(dst.m_channels.GetCount(), 1u);
        const CTVRChannel& copy = *dst.m_channels.GetAt(0);
        EXPECT_EQ(copy.GetCount(), c.count);
        EXPECT_EQ(copy.m_name, CTVRString("valve"));
        EXPECT_EQ(copy.GetValueTextCount(), valve->GetValueTextCount());
        EXPECT_EQ(copy.GetStoredValueTexts(), valve->GetStoredValueTexts());
        EXPECT_EQ(copy.m_linkPattern, CTVRString("Ventil {}"));
        // The link pattern is applied to the stored text, so value 1 reads "Ventil Offen".
        EXPECT_EQ(copy.GetValueText(1), CTVRString("Ventil Offen"));
    }
}

TEST(Record, FftParamsDefaults)
{
    const CTVRFftParams p;
    EXPECT_EQ(p.m_removeMean, 1);
    EXPECT_EQ(p.m_resampleXY, 1);
    EXPECT_EQ(p.m_power, 0);
    EXPECT_EQ(p.m_smoothingPoints, 0u);
    EXPECT_EQ(p.m_padMode, 0u);
    EXPECT_EQ(p.m_window, 0u);
    EXPECT_EQ(p.m_lastSamples, -1);
}

TEST(Record, MergeFromMatchesChannelsAndAddsPlots)
{
    const CTVRTime t0(45000.0);
    CTVRRecord rec;
    CTVRChannel* a = AddChannel(rec, "a", {1, 2});
    a->m_startTime = t0;
    rec.SetDisplaySettings(CTVRDisplaySettings());
    rec.GetDisplaySettingsPtr()->AddPlotForChannel(*a);

    CTVRRecord other;
    CTVRChannel* more = AddChannel(other, "a", {3});
    more->m_startTime = t0 + 2.0;
    // Same name and group as "a" but unit "V", so it matches nothing and is appended as a second
    // channel.
    CTVRChannel* unit = AddChannel(other, "a", {7});
    unit->m_unit = CTVRString("V");  // another unit: no match
    CTVRDisplaySettings otherSettings;
    const std::int32_t plot = otherSettings.AddPlotForChannel(*more);
    CTVRMarkerSettings marker;
    marker.Value = 0.5;
    otherSettings.GetPlotAt(plot)->AddMarker(&marker, -1);
    other.SetDisplaySettings(otherSettings);

    rec.MergeFrom(other, false, false);
    ASSERT_EQ(rec.m_channels.GetCount(), 2u);
    // Channel "a" had 2 samples and takes the 1 sample of its match, giving 3.
    EXPECT_EQ(a->GetCount(), 3u);
    EXPECT_EQ(rec.m_channels.GetAt(1)->m_unit, CTVRString("V"));
    const CTVRDisplaySettings* mine = rec.GetDisplaySettingsPtr();
    // One plot is the original plot of "a"; the other is added for the appended "V" channel.
    ASSERT_EQ(mine->Plots.size(), 2u);
    // other's marker moved with its channel (shift 2 s) and was taken over; other itself is unchanged.
    ASSERT_EQ(mine->Plots[0].Markers.size(), 1u);
    EXPECT_DOUBLE_EQ(mine->Plots[0].Markers[0].Value, 2.5);
    EXPECT_DOUBLE_EQ(other.GetDisplaySettingsPtr()->Plots[0].Markers[0].Value, 0.5);
}

TEST(Record, MakeChannelNamesUnique)
{
    CTVRRecord rec;
    AddChannel(rec, "A", {});
    // With "A_2" already taken, the renaming must skip to 3.
    AddChannel(rec, "A_2", {});
    AddChannel(rec, "B", {})->m_group = CTVRString("g");
    CTVRRecord other;
    AddChannel(other, "A", {});
    // This "B" has the default group while the record's "B" is in group "g", so it keeps its name.
    AddChannel(other, "B", {});  // other group: no clash
    CTVRDisplaySettings settings;
    settings.AddPlotForNameAndUnit(CTVRString("A"), CTVRString());
    other.SetDisplaySettings(settings);

    rec.MakeChannelNamesUnique(other);
    EXPECT_EQ(other.m_channels.GetAt(0)->m_name, CTVRString("A_3"));
    EXPECT_EQ(other.m_channels.GetAt(1)->m_name, CTVRString("B"));
    // The plot that was named after the old channel name follows the rename.
    EXPECT_EQ(other.GetDisplaySettingsPtr()->Plots[0].Name, CTVRString("A_3"));
}

}  // namespace
