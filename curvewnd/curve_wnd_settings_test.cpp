// The curve window's settings in and out, display kinds, window structures, setters, queries, host events
// and popup items.
#include "curvewnd/curve_wnd.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "platform/window.h"

#include "tests/widget_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Copies the characters out through View into a std::string, so gtest can compare and print the
// value, and the result stays valid after s is gone.
std::string Text(const CTVRString& s) { return std::string(s.View()); }

// A receiving window for posted host events. Its handle's callback records every message number in
// arrival order and keeps the wParam of the latest one, so a test can check which messages
// arrived, how many, and what they carried.
struct Host {
    Host()
        : handle([this](std::uint32_t message, WPARAM wParam, LPARAM) {
              messages.push_back(message);
              lastWParam = wParam;
              // Every message gets 0 back; the tests only look at what was recorded.
              return LRESULT{0};
          })
    {
    }
    // Message numbers in the order DispatchPostedMessages delivered them; nothing arrives between
    // posting and dispatching.
    std::vector<std::uint32_t> messages;
    // Only the last delivery's wParam is kept; earlier values are overwritten.
    WPARAM lastWParam = 0;
    // The handle whose Get() is passed to RegisterEvent and AddPopupItem as the event target.
    tvr::platform::WindowHandle handle;
};

class CurveWndSettingsTest : public ::testing::Test {
protected:
    // Runs before every test, because each one builds CTVRCurveWnd or CTVRPlot objects that need
    // the widget application in place.
    void SetUp() override { tvr::test::EnsureWidgetApplication(); }

    // Makes a channel owned by the fixture, so the raw pointer handed to a window stays valid for
    // the whole test. Each sample appends i, so the default of 11 samples gives values 0 through
    // 10, the X range 0 to 10 that later checks expect.
    CTVRChannel* Channel(const char* name, const char* group, const char* unit, int samples = 11)
    {
        // The channel is heap-allocated and held by unique_ptr, so its address does not change
        // when the vector grows.
        channels.push_back(std::make_unique<CTVRChannel>());
        CTVRChannel* c = channels.back().get();
        c->m_name = name;
        c->m_group = group;
        c->m_unit = unit;
        for (int i = 0; i < samples; ++i) c->AppendValue(i, false, 1);
        return c;
    }

    // Builds a window, and with created true also creates it at 400 by 300. That size is what the
    // orientation checks later compare the client rect against.
    std::unique_ptr<CTVRCurveWnd> Window(bool created)
    {
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetLayoutHeights(30, 0);
        // With created false, the || short-circuits and Create is never called, so made is true
        // and the window stays uncreated.
        const bool made =
            !created || w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 400, 300), nullptr);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void; a failed Create is reported and the window is still returned.
        EXPECT_TRUE(made);
        return w;
    }

    // Units per pane, each pane's units listed by its axes.
    static std::vector<std::vector<std::string>> Layout(const CTVRCurveWnd& w)
    {
        // Outer index: panes from top to bottom. Inner index: that pane's Y axes in order, each
        // given by its unit. For example, {{"V"}, {"A"}} means two panes with one axis each, and
        // {{"V", "A"}} means one pane with two axes.
        std::vector<std::vector<std::string>> panes;
        for (int p = 0; p < w.GetPaneCount(); ++p) {
            std::vector<std::string> axes;
            for (int a = 0; a < w.GetPane(p)->GetYAxisCount(); ++a)
                axes.push_back(Text(w.GetPane(p)->GetYAxis(a)->Unit));
            panes.push_back(axes);
        }
        return panes;
    }

    // Owns every channel made by Channel() for the lifetime of the fixture.
    std::vector<std::unique_ptr<CTVRChannel>> channels;
};

// ---------------------------------------------------------------------------------------------------
// settings in and out

TEST_F(CurveWndSettingsTest, GatheredSettingsRebuildTheSameWindow)
{
    auto w = Window(true);
    // Three adds with the same arguments end up as two panes of one axis each: u2 joins u1's V
    // axis. That is why two sub-window records and two Y-axis records are gathered below.
    w->AddChannel(Channel("u1", "g", "V"), 2, 2);
    w->AddChannel(Channel("i1", "g", "A"), 2, 2);
    w->AddChannel(Channel("u2", "g", "V"), 2, 2);
    w->FindPlotByName("i1")->SetColor(0x123456, false);
    w->FindPlotByName("u2")->SetPlotStyle(3, false);
    // The second pane is i1's A pane. The 2.5 must come back after the rebuild.
    w->GetPane(1)->RelativeHeight = 2.5;
    CTVRLimit limit;
    limit.Value = 3.5;
    // Plot 0 in running order is u1, so the limit should reappear on u1.
    w->GetPlot(0, true)->AddLimit(limit, false);
    // Zoomed X and zoomed Y: the gathered X range is the unzoomed one, Y keeps the zoom.
    w->ZoomXTo(2.0, 6.0);
    // Axis 0 of pane 0 is the V axis that both u1 and u2 use. Its fixed 1 to 4 range must survive
    // gathering while the X zoom does not.
    CTVRYAxis* y = w->GetPane(0)->GetYAxis(0);
    y->PushZoom(1);
    y->SetRange(1.0, 4.0, 0);  // a fixed range (AxisAuto 1 on a Y axis refits it from the data)

    CTVRDisplaySettings gathered;
    w->GetSettings(gathered, false);
    // The X record holds 0 to 10, the full span of the 11 samples, not the 2 to 6 zoom window.
    EXPECT_DOUBLE_EQ(gathered.XAxis.MinValue, 0.0);
    EXPECT_DOUBLE_EQ(gathered.XAxis.MaxValue, 10.0);
    ASSERT_EQ(gathered.SubWindows.size(), 2u);
    ASSERT_EQ(gathered.YAxes.size(), 2u);
    ASSERT_EQ(gathered.Plots.size(), 3u);
    EXPECT_DOUBLE_EQ(gathered.YAxes[0].MinValue, 1.0);
    EXPECT_DOUBLE_EQ(gathered.YAxes[0].MaxValue, 4.0);
    // Plots grouped by axis within each pane, panes top to bottom.
    EXPECT_EQ(Text(gathered.Plots[0].Name), "u1");
    EXPECT_EQ(Text(gathered.Plots[1].Name), "u2");
    EXPECT_EQ(Text(gathered.Plots[2].Name), "i1");
    // YIndex points into the gathered YAxes list. i1's axis is the first axis of pane 1, but it is
    // the second record overall, so the index is 1 and not 0.
    EXPECT_EQ(gathered.Plots[2].YIndex, 1);

    auto other = Window(true);
    for (int i = 0; i < 3; ++i) other->AddChannel(channels[i].get(), 1, 1);  // a pane each
    // other starts with three panes, so the two-pane result shows that SetSettings rebuilds the
    // layout from the records instead of keeping the window's own.
    other->SetSettings(gathered, false, false);
    EXPECT_EQ(Layout(*other), (std::vector<std::vector<std::string>>{{"V"}, {"A"}}));
    // Zoom level 0 follows from the unzoomed X range that was gathered; the 2 to 6 zoom is not
    // carried over.
    EXPECT_EQ(other->GetZoomLevel(), 0);
    EXPECT_DOUBLE_EQ(other->GetXAxis()->MinValue, 0.0);
    EXPECT_DOUBLE_EQ(other->GetXAxis()->MaxValue, 10.0);
    EXPECT_DOUBLE_EQ(other->GetPane(0)->GetYAxis(0)->MinValue, 1.0);
    EXPECT_DOUBLE_EQ(other->GetPane(0)->GetYAxis(0)->MaxValue, 4.0);
    EXPECT_DOUBLE_EQ(other->GetPane(1)->RelativeHeight, 2.5);
    EXPECT_EQ(other->FindPlotByName("i1")->Color, 0x123456);
    EXPECT_EQ(other->FindPlotByName("u2")->PlotStyle, 3);
    EXPECT_EQ(other->FindPlotByName("u1")->GetLimitCount(), 1);

    CTVRDisplaySettings again;
    // Gathering again from the rebuilt window must give the same plot order, axis links, colours,
    // styles and limit counts, so the round trip is stable.
    other->GetSettings(again, false);
    ASSERT_EQ(again.Plots.size(), gathered.Plots.size());
    for (std::size_t i = 0; i < again.Plots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(again.Plots[i].Name), Text(gathered.Plots[i].Name));
        EXPECT_EQ(again.Plots[i].YIndex, gathered.Plots[i].YIndex);
        EXPECT_EQ(again.Plots[i].Color, gathered.Plots[i].Color);
        EXPECT_EQ(again.Plots[i].PlotStyle, gathered.Plots[i].PlotStyle);
        EXPECT_EQ(again.Plots[i].Limits.size(), gathered.Plots[i].Limits.size());
    }
    ASSERT_EQ(again.YAxes.size(), gathered.YAxes.size());
    for (std::size_t i = 0; i < again.YAxes.size(); ++i) {
        EXPECT_EQ(again.YAxes[i].SubIndex, gathered.YAxes[i].SubIndex);
        EXPECT_EQ(Text(again.YAxes[i].Unit), Text(gathered.YAxes[i].Unit));
    }
}

TEST_F(CurveWndSettingsTest, PlotRecordsMatchInOrderAndUnclaimedPlotsReturnByUnit)
{
    auto w = Window(false);
    // Two channels share the name "a" and the group "g", so name and group alone cannot tell them
    // apart. The records below must be taken in order: the first record goes to the first plot.
    w->AddChannel(Channel("a", "g", "V"), 0, 0);
    w->AddChannel(Channel("a", "g", "V"), 0, 0);
    w->AddChannel(Channel("lost", "g", "Pa"), 0, 0);
    CTVRDisplaySettings s;
    s.AddSubWindow();
    CTVRYAxisSettings axis;
    axis.Unit = "V";
    s.AddYAxis(&axis, 0);
    CTVRPlotSettings p;
    p.Name = "a";
    p.Group = "g";
    p.Color = 0x0000FF;
    s.AddPlot(&p, 0);
    p.Color = 0x00FF00;
    s.AddPlot(&p, 0);
    p.Name = "lost";
    p.Color = 0xFF0000;
    // The record points at axis 7, and only one axis record exists. The "lost" plot must still
    // survive, placed by its own unit.
    s.AddPlot(&p, 7);  // an axis no record has
    w->SetSettings(s, false, false);
    // No plot is dropped: both "a" plots and "lost" are still there.
    ASSERT_EQ(w->GetPlotCount(), 3);
    EXPECT_EQ(w->GetPlot(0, true)->GetChannel(), channels[0].get());
    EXPECT_EQ(w->GetPlot(0, true)->Color, 0x0000FF);
    EXPECT_EQ(w->GetPlot(1, true)->GetChannel(), channels[1].get());
    EXPECT_EQ(w->GetPlot(1, true)->Color, 0x00FF00);
    const CTVRPlot* lost = w->FindPlotByName("lost");
    ASSERT_NE(lost, nullptr);
    // A colour of -1 shows that the record's red was not applied. The plot came back without its
    // record and got a new Pa pane.
    EXPECT_EQ(lost->Color, -1);
    EXPECT_EQ(Layout(*w), (std::vector<std::vector<std::string>>{{"V"}, {"Pa"}}));
}

TEST_F(CurveWndSettingsTest, PlotsMatchSettingsAndMarkersByName)
{
    CTVRCurveWnd empty;
    CTVRDisplaySettings none;
    // An empty window matches settings that have no plot records.
    EXPECT_TRUE(empty.PlotsMatchSettings(none));
    auto w = Window(false);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    w->AddChannel(Channel("b", "g", "V"), 2, 2);
    // Two plots against no records is a mismatch.
    EXPECT_FALSE(w->PlotsMatchSettings(none));
    CTVRDisplaySettings s;
    CTVRPlotSettings p;
    p.Name = "b";
    CTVRMarkerSettings marker;
    marker.Text = "here";
    marker.Font = 99;  // no such font: a default one
    p.AddMarker(&marker, marker.Font);
    p.Visible = 0;
    s.AddPlot(&p, 0);
    // One record for two plots does not match.
    EXPECT_FALSE(w->PlotsMatchSettings(s));
    p.Name = "a";
    s.AddPlot(&p, 0);
    // Records listed as b then a match plots added as a then b, so the order of the records does
    // not decide the match.
    EXPECT_TRUE(w->PlotsMatchSettings(s));

    // With false, each plot's markers are replaced by those of the records, so both plots end up
    // with one "here" marker. The font index 99 has no table entry.
    w->ApplyPlotSettings(s, false);
    EXPECT_EQ(w->FindPlotByName("a")->GetMarkerCount(), 1);
    EXPECT_EQ(w->FindPlotByName("b")->GetMarkerCount(), 1);
    EXPECT_EQ(Text(w->FindPlotByName("b")->GetMarker(0)->Text), "here");
    // With true, existing markers are kept and the record's marker is added, so "a" goes from 1 to
    // 2.
    w->ApplyPlotSettings(s, true);
    EXPECT_EQ(w->FindPlotByName("a")->GetMarkerCount(), 2);
    // ApplyPlotSettingsByName carries over the record's Visible of 0.
    w->ApplyPlotSettingsByName(s);
    EXPECT_EQ(w->FindPlotByName("a")->Visible, 0);
    // Settings without plot records keep every marker, or drop them all, as asked.
    w->ApplyPlotSettings(none, true);
    EXPECT_EQ(w->FindPlotByName("a")->GetMarkerCount(), 2);
    w->ApplyPlotSettings(none, false);
    EXPECT_EQ(w->FindPlotByName("a")->GetMarkerCount(), 0);
    EXPECT_EQ(w->FindPlotByName("b")->GetMarkerCount(), 0);
}

TEST_F(CurveWndSettingsTest, KeepPlotsAndKeepXAxis)
{
    auto w = Window(true);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    w->AddChannel(Channel("b", "g", "A"), 2, 2);
    // The X type is changed first, so the two SetSettings calls below can be told apart by whether
    // it survives.
    w->SetXAxisType(CTVRXAxis::kTypeRelativeTime, false);
    CTVRDisplaySettings s;
    s.XAxis.MinValue = 5.0;
    s.XAxis.MaxValue = 50.0;
    s.XAxis.AxisAuto = 1;
    s.XAxis.Unit = "min";
    s.Window.WindowStructure = 2;
    CTVRPlotSettings p;
    p.Name = "b";
    p.Visible = 0;
    s.AddPlot(&p, 0);
    // The third argument true leaves the X axis alone: the type stays relative time and the range
    // stays 0 to 10, even though the record says 5 to 50. The structure 2 record still regroups
    // the kept plots into one pane with an axis each.
    w->SetSettings(s, true, true);
    // Plots kept, rearranged by the structure, visibility by name; the X axis untouched.
    EXPECT_EQ(Layout(*w), (std::vector<std::vector<std::string>>{{"V", "A"}}));
    EXPECT_EQ(w->FindPlotByName("b")->Visible, 0);
    EXPECT_EQ(w->GetXAxis()->Type, CTVRXAxis::kTypeRelativeTime);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MinValue, 0.0);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MaxValue, 10.0);
    // With the third argument false, the X record is applied: the type is back to standard, and 5
    // to 50 is taken as given. Here AxisAuto 1 does not refit the range to the data.
    w->SetSettings(s, true, false);
    EXPECT_EQ(w->GetXAxis()->Type, CTVRXAxis::kTypeStandard);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MinValue, 5.0);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MaxValue, 50.0);
}

TEST_F(CurveWndSettingsTest, HostileTablesKeepEveryPlot)
{
    // NaN and infinity are fed into heights and axis ranges to check that none of them reaches a
    // pane height.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto w = Window(true);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    w->AddChannel(Channel("b", "g", "A"), 2, 2);
    w->AddChannel(Channel("c", "g", "W"), 2, 2);
    CTVRDisplaySettings s;
    // Four sub-window records whose heights can't serve as proportions: zero, negative, NaN and
    // infinite.
    for (double h : {0.0, -1.0, nan, inf}) {
        CTVRSubWindowSettings sub;
        sub.RelativeHeight = h;
        s.AddSubWindow(&sub);
    }
    CTVRYAxisSettings axis;
    axis.Unit = "V";
    axis.MinValue = nan;
    // Sub indices -1 and 2000000000 lie outside the four sub-window records, and the V axis also
    // gets a NaN minimum.
    s.AddYAxis(&axis, -1);
    axis.Unit = "A";
    axis.MinValue = 0.0;
    axis.MaxValue = inf;
    s.AddYAxis(&axis, 2000000000);
    axis.Unit = "W";
    axis.MaxValue = 1.0;
    s.AddYAxis(&axis, 1);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        CTVRPlotSettings p;
        p.Name = names[i];
        p.Group = "g";
        // An event template index, a marker font of 1000, window font indices 77 and -5, a bitmap
        // index and an orientation of 5, none of which fits anything the window has.
        p.EventTemplateIndex = 40;
        CTVRMarkerSettings marker;
        marker.Font = 1000;
        p.AddMarker(&marker, 1000);
        s.AddPlot(&p, i);
    }
    s.Window.AxesFont = 77;
    s.Window.LegendFont = -5;
    s.Window.BackgroundBitmap = 3;
    s.Window.WindowOrientation = 5;
    // Structure 7 and -1 are both outside the structures used in WindowStructures. Each is tried
    // with plots rebuilt and with plots kept.
    for (int structure : {7, -1}) {
        SCOPED_TRACE(structure);
        s.Window.WindowStructure = structure;
        w->SetSettings(s, false, false);
        EXPECT_EQ(w->GetPlotCount(), 3);
        // The out-of-range orientation 5 falls back to 0.
        EXPECT_EQ(w->GetOrientation(), 0);
        for (int p = 0; p < w->GetPaneCount(); ++p) {
            const double h = w->GetPane(p)->RelativeHeight;
            // Every pane height must be finite and positive, whatever the record said.
            EXPECT_TRUE(std::isfinite(h) && h > 0.0) << p;
        }
        // Four sub-window records, so no more than four panes.
        EXPECT_LE(w->GetPaneCount(), 4);
        w->SetSettings(s, true, false);
        EXPECT_EQ(w->GetPlotCount(), 3);
    }
    // Structure 9 is also out of range. The window must keep all three plots and still draw;
    // reaching the end of the test is the check.
    w->SetWindowStructure(9, true, true);
    EXPECT_EQ(w->GetPlotCount(), 3);
    w->Redraw();
}

// ---------------------------------------------------------------------------------------------------
// selection, display kinds and structures

TEST_F(CurveWndSettingsTest, ChannelSelectionExcludesAndIncludesOnce)
{
    auto w = Window(true);
    // The list creates and owns these channels. AddNew returns an index, which GetAt takes as
    // uint32.
    CTVRChannelList list;
    for (const char* name : {"a", "b", "x"}) {
        CTVRChannel* c = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        c->m_name = name;
        c->m_unit = "V";
        c->AppendValue(1.0, false, 1);
        w->AddChannel(c, 2, 2);
    }
    // Starting states: a is shown (1, as after AddChannel), b is hidden (0), and x is the X plot
    // (2).
    w->GetPlot(1, true)->Visible = 0;
    w->GetPlot(2, true)->Visible = 2;  // the X plot
    // Nothing is selected, so every listed channel is deselected.
    list.SetAllSelected(false);
    for (int round = 0; round < 2; ++round) {
        // Deselection turns 1 into 4 and 0 into 3, so the excluded state still remembers shown or
        // hidden, and the X plot's 2 is left alone. A second pass leaves 4 and 3 unchanged, so
        // excluding is not applied twice.
        w->ApplyChannelSelection(list);
        EXPECT_EQ(w->GetPlot(0, true)->Visible, 4);
        EXPECT_EQ(w->GetPlot(1, true)->Visible, 3);
        EXPECT_EQ(w->GetPlot(2, true)->Visible, 2);
    }
    // Excluded plots leave the running index that skips them.
    EXPECT_EQ(w->GetPlot(0, false), w->GetPlot(2, true));
    EXPECT_EQ(w->GetPlotIndex(w->GetPlot(2, true), false), 0);
    list.SetAllSelected(true);
    // Selecting again restores 4 to 1 and 3 to 0.
    w->ApplyChannelSelection(list);
    EXPECT_EQ(w->GetPlot(0, true)->Visible, 1);
    EXPECT_EQ(w->GetPlot(1, true)->Visible, 0);
}

// A selection list of other channel objects (a recording read again) reaches the plots by name and group
// together; the first channel of a name and group decides.
TEST_F(CurveWndSettingsTest, ChannelSelectionFindsPlotsByNameAndGroup)
{
    auto w = Window(true);
    struct Plot {
        const char* name;
        const char* group;
        std::int32_t visibleAfter;
    } const plots[] = {
        {"a", "g1", 1},  // selected
        {"a", "g2", 4},  // not selected
        {"a", "", 1},    // not listed: as it was
        {"ab", "c", 4},  // not selected
        {"a", "bc", 1},  // selected: another name and group than "ab" "c"
        {"", "", 4},     // not selected
    };
    for (const Plot& p : plots) w->AddChannel(Channel(p.name, p.group, "V"), 2, 2);
    struct Listed {
        const char* name;
        const char* group;
        bool selected;
    } const listed[] = {{"a", "g1", true}, {"a", "g2", false}, {"a", "g1", false}, {"ab", "c", false},
                        {"a", "bc", true}, {"", "", false},    {"a", "g2", true}};
    // "a"/"g1" appears twice, first selected and then not, and "a"/"g2" appears first not selected
    // and then selected. The first entry decides each time, which is why the plots expect 1 and 4.
    CTVRChannelList list;
    for (const Listed& l : listed) {
        CTVRChannel* c = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        c->m_name = l.name;
        c->m_group = l.group;
        // The entries carry no samples or unit; only name, group and selection flag reach the
        // plots.
        c->m_selected = l.selected ? 1 : 0;
    }
    // Matching uses name and group together, so "ab"/"c" and "a"/"bc" are told apart. The "a"/""
    // plot is not in the list and keeps its 1.
    w->ApplyChannelSelection(list);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(plots)); ++i) {
        SCOPED_TRACE(std::string(plots[i].name) + "/" + plots[i].group);
        EXPECT_EQ(w->GetPlot(i, true)->Visible, plots[i].visibleAfter);
    }
}

TEST_F(CurveWndSettingsTest, DisplayKinds)
{
    auto w = Window(true);
    CTVRChannel* first = Channel("a", "g", "V");
    w->AddChannel(first, 2, 2);
    // With only one plot there is nothing to plot against, so the request is ignored: the kind
    // stays curves and the plot stays shown.
    w->SetDisplayKind(CTVRCurveWnd::kKindXY, -1, CTVRString());
    EXPECT_EQ(w->GetDisplayKind(), CTVRCurveWnd::kKindCurves);  // one plot: no XY display
    EXPECT_EQ(w->GetPlot(0, true)->Visible, 1);

    CTVRChannel* second = Channel("b", "g", "A");
    w->AddChannel(second, 2, 2);
    Host host;
    // Event kEventDisplayKind is sent to host as WM_USER + 3. The message is only posted, and
    // DispatchPostedMessages below delivers it.
    w->RegisterEvent(CTVRCurveWnd::kEventDisplayKind, WM_USER + 3, host.handle.Get());
    w->SetDisplayKind(CTVRCurveWnd::kKindXY, -1, CTVRString());
    EXPECT_EQ(w->GetDisplayKind(), CTVRCurveWnd::kKindXY);
    // With -1 passed as the index, b, the second plot, becomes the X channel. Its Visible becomes
    // 2 and its name is reported as the X plot name.
    EXPECT_EQ(w->GetXChannel(), second);
    EXPECT_EQ(w->GetPlot(1, true)->Visible, 2);
    EXPECT_EQ(Text(w->GetXPlotName()), "b");
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(host.messages, std::vector<std::uint32_t>{WM_USER + 3});

    // Going back to curves clears the X channel and shows b again (Visible 1).
    w->SetDisplayKind(CTVRCurveWnd::kKindCurves, -1, CTVRString());
    EXPECT_EQ(w->GetXChannel(), nullptr);
    EXPECT_EQ(w->GetPlot(1, true)->Visible, 1);

    for (int kind : {CTVRCurveWnd::kKindBars, CTVRCurveWnd::kKindMeter}) {
        SCOPED_TRACE(kind);
        // Each round starts from curves with the grid on, so the switch to bars or meter can be
        // seen turning the grid off and removing the X axis.
        w->SetDisplayKind(CTVRCurveWnd::kKindCurves, -1, CTVRString());
        w->SetGridVisible(true, false);
        w->SetDisplayKind(kind, -1, CTVRString());
        EXPECT_EQ(w->GetDisplayKind(), kind);
        EXPECT_EQ(w->GetXAxis()->Type, CTVRXAxis::kTypeNone);
        EXPECT_FALSE(w->GetSettings().GridVisible);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(w->GetPlot(i, true)->PlotStyle, kind == CTVRCurveWnd::kKindBars ? 5 : 17);
    }
    // Event 17 goes out only with auto-redraw on.
    tvr::platform::DispatchPostedMessages();
    // The messages posted by the bar and meter switches are delivered and cleared first, so the
    // empty check below only sees what the equal-scale switch posts.
    host.messages.clear();
    w->SetAutoRedraw(false, false);
    w->SetDisplayKind(CTVRCurveWnd::kKindEqualScale, -1, CTVRString());
    tvr::platform::DispatchPostedMessages();
    EXPECT_TRUE(host.messages.empty());
    // Kind 99 is ignored, and the window stays on equal scale.
    w->SetDisplayKind(99, -1, CTVRString());
    EXPECT_EQ(w->GetDisplayKind(), CTVRCurveWnd::kKindEqualScale);
    w->UnregisterEvent(CTVRCurveWnd::kEventDisplayKind, host.handle.Get());
}

TEST_F(CurveWndSettingsTest, WindowStructures)
{
    struct Case {
        int structure;
        std::vector<std::vector<std::string>> layout;
    };
    // Three plots (V, A, V) under each structure. 1: one pane per unit. 2: one pane with an axis
    // per plot. 3: one pane per plot. 4: one pane with an axis per unit.
    const std::vector<Case> cases = {
        {1, {{"V"}, {"A"}}},
        {2, {{"V", "A", "V"}}},
        {3, {{"V"}, {"A"}, {"V"}}},
        {4, {{"V", "A"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        auto w = Window(true);
        w->AddChannel(Channel("u1", "g", "V"), 1, 1);
        w->AddChannel(Channel("i1", "g", "A"), 1, 1);
        w->AddChannel(Channel("u2", "g", "V"), 1, 1);
        w->SetWindowStructure(c.structure, true, false);
        EXPECT_EQ(Layout(*w), c.layout);
        EXPECT_EQ(w->GetPlotCount(), 3);
        EXPECT_EQ(w->GetWindowStructure(), c.structure);
        // The same structure again without force changes nothing.
        w->AddChannel(Channel("p", "g", "Pa"), 1, 1);
        const auto before = Layout(*w);
        w->SetWindowStructure(c.structure, true, false);
        EXPECT_EQ(Layout(*w), before);
    }
}

TEST_F(CurveWndSettingsTest, AddToPaneAxisRebuildsFromGatheredSettings)
{
    auto w = Window(true);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    // Pane 3 does not exist, since only pane 0 has been made, so -1 comes back. Pane -1 below is
    // rejected the same way.
    EXPECT_EQ(w->AddChannelToPaneAxis(Channel("b", "g", "A"), 3, 0), -1);
    EXPECT_EQ(w->AddChannelToPaneAxis(Channel("c", "g", "A"), -1, 0), -1);
    // Pane 0, axis 1 is a new axis next to the V one, so d's A axis joins pane 0.
    w->AddChannelToPaneAxis(Channel("d", "g", "A"), 0, 1);
    EXPECT_EQ(Layout(*w), (std::vector<std::vector<std::string>>{{"V", "A"}}));
    // A count of 2 shows that the rejected b and c were not added anywhere.
    EXPECT_EQ(w->GetPlotCount(), 2);
}

// ---------------------------------------------------------------------------------------------------
// setters, queries, events and popup items

TEST_F(CurveWndSettingsTest, SettersCompareStoreAndLayOutOnlyWhenAsked)
{
    // Every case changes the same window, so each counter is read just before its own step and
    // compared as a difference.
    auto w = Window(true);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    struct Case {
        const char* name;
        std::function<void(bool)> set;  // sets a value other than the default
        std::function<bool()> stored;
    };
    CTVRFont bold;
    bold.m_Weight = 700;
    const std::vector<Case> cases = {
        {"background", [&](bool r) { w->SetBackgroundColor(0x112233, r); },
         [&] { return w->GetSettings().BackgroundColor == 0x112233; }},
        {"grid colour", [&](bool r) { w->SetGridColor(0x445566, r); },
         [&] { return w->GetSettings().GridColor == 0x445566; }},
        {"grid", [&](bool r) { w->SetGridVisible(false, r); }, [&] { return !w->GetSettings().GridVisible; }},
        {"legend align", [&](bool r) { w->SetLegendAlign(1, r); },
         [&] { return w->GetSettings().LegendAlign == 1; }},
        {"pane height", [&](bool r) { w->SetMinPaneHeight(40, r); },
         [&] { return w->GetSettings().MinPaneHeight == 40; }},
        {"axes font", [&](bool r) { w->SetAxesFont(bold, r); },
         [&] { return w->GetSettings().AxesFontRecord == bold; }},
        {"picture mode", [&](bool r) { w->SetPictureMode(5, r); },
         [&] { return w->GetSettings().BitmapPosition == 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pending layout count before the change. With false, the value must be stored without
        // scheduling a layout pass.
        const auto layouts = w->GetPendingCalls().recalcLayout;
        c.set(false);
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(w->GetPendingCalls().recalcLayout, layouts);
        const auto invalidations = w->GetInvalidateCount();
        // The value equals what is stored, so even with true there must be no invalidation and no
        // layout pass.
        c.set(true);  // equal now: nothing at all
        EXPECT_EQ(w->GetInvalidateCount(), invalidations);
        EXPECT_EQ(w->GetPendingCalls().recalcLayout, layouts);
    }
    const auto layouts = w->GetPendingCalls().recalcLayout;
    const auto invalidations = w->GetInvalidateCount();
    // A value that differs, with true, must invalidate the window and schedule exactly one layout
    // pass.
    w->SetBackgroundColor(0x000001, true);
    EXPECT_GT(w->GetInvalidateCount(), invalidations);
    EXPECT_EQ(w->GetPendingCalls().recalcLayout, layouts + 1);

    w->SetOverlayText("no spectra", 0x0000FF, false);
    EXPECT_EQ(Text(w->GetOverlayText()), "no spectra");
    w->SetLanguage(1, false);
    EXPECT_EQ(w->GetLanguage(), 1);
    // Measure cursors are not hidden by default.
    EXPECT_FALSE(w->AreMeasureCursorsHidden());
    w->SetOrientation(1, true);
    // Orientation 1 swaps the client rect to 300 by 400, which is the 400 by 300 window turned.
    EXPECT_EQ(w->GetClientRect(), CTVRRect(0, 0, 300, 400));
    // Orientation 7 is out of range: the orientation falls back to 0 and the rect goes back to 400
    // by 300.
    w->SetOrientation(7, true);
    EXPECT_EQ(w->GetOrientation(), 0);
    EXPECT_EQ(w->GetClientRect(), CTVRRect(0, 0, 400, 300));
}

TEST_F(CurveWndSettingsTest, QueriesOverPanesAndPlots)
{
    // An uncreated window is enough here. Plots b and c share the A unit and end up in one pane,
    // where c is the second plot.
    auto w = Window(false);
    CTVRChannel* a = Channel("a", "g1", "V");
    CTVRChannel* b = Channel("b", "g2", "A");
    b->m_dx = 0.25;
    w->AddChannel(a, 2, 2);
    w->AddChannel(b, 2, 2);
    w->AddChannel(Channel("c", "g2", "A"), 2, 2);
    EXPECT_EQ(w->FindPlotByChannel(b), w->GetPlot(1, true));
    EXPECT_EQ(w->FindPlotByNameAndGroup("b", "g2"), w->GetPlot(1, true));
    // Name and group must both match. "b" in "g1" finds nothing.
    EXPECT_EQ(w->FindPlotByNameAndGroup("b", "g1"), nullptr);
    EXPECT_EQ(w->GetPlotIndexInPane(w->GetPlot(2, true)), 1);
    CTVRPlot stray(w.get());
    // A plot built for the window but never added is not in any pane, and the answer is the pane
    // count, one past the last pane.
    EXPECT_EQ(w->GetPaneIndexOfPlot(&stray), w->GetPaneCount());
    // b's step of 0.25 does not win: the value follows a, the first plot.
    EXPECT_DOUBLE_EQ(w->GetFirstXStep(), 1.0);
    EXPECT_TRUE(w->IsChannelCurveShown(*a));
    // With ValueList set to 2, a counts as a value list and not as a shown curve.
    w->GetPlot(0, true)->ValueList = 2;
    EXPECT_FALSE(w->IsChannelCurveShown(*a));
    EXPECT_TRUE(w->IsChannelValueListShown(*a));
    EXPECT_FALSE(w->IsZoomed());

    // Plots of one colour are told apart by one step per earlier plot.
    for (int i = 0; i < 3; ++i) w->GetPlot(i, true)->Color = 0x000000;
    EXPECT_EQ(w->GetUniquePlotColor(w->GetPlot(2, true)), 0x000101u);
    // Colours are reset to -1 before the meter kind is set, so the default colour rule for that
    // kind decides plot 0's colour.
    for (int i = 0; i < 3; ++i) w->GetPlot(i, true)->Color = -1;
    w->SetDisplayKindValue(CTVRCurveWnd::kKindMeter);
    EXPECT_EQ(w->GetDefaultPlotColor(w->GetPlot(0, true)), 0x0000FF);

    w->SetPlotChannel(1, a, false);
    EXPECT_EQ(w->GetPlot(1, true)->GetChannel(), a);
    // Plot 17 does not exist. The call must return without changing anything or crashing.
    w->SetPlotChannel(17, a, false);  // no such plot
}

// Asked about many channels at once (the export of the channels shown), the window answers from an index
// what looking through its curves answers: the first plot of a name and group in running order, also when
// two plots share them or a name and a group run together alike, and none for a name not shown.
TEST_F(CurveWndSettingsTest, ManyQuestionsAtOnceAnswerAsOneByOne)
{
    auto w = Window(false);
    CTVRChannel* ab = Channel("ab", "c", "V");
    CTVRChannel* a = Channel("a", "bc", "V");
    CTVRChannel* twiceLater = Channel("x", "g", "A");
    CTVRChannel* twiceFirst = Channel("x", "g", "bar");
    CTVRChannel* hidden = Channel("h", "g", "A");
    CTVRChannel* absent = Channel("a", "c", "V");
    // The second "x" in running order is added first, into a later pane.
    w->AddChannel(ab, 2, 2);
    w->AddChannel(twiceLater, 2, 2);
    // The 1 returned is twiceFirst's running index: pane 0 comes before the A pane, so twiceFirst
    // sorts ahead of twiceLater, which was added earlier.
    ASSERT_EQ(w->AddChannelToPane(twiceFirst, 0, 1), 1);
    w->AddChannel(a, 2, 2);
    w->AddChannel(hidden, 2, 2);
    ASSERT_EQ(w->GetPlot(1, true)->GetChannel(), twiceFirst);
    // The hidden plot and a's value-list plot check that the indexed answers also carry the curve
    // and value-list flags.
    w->FindPlotByChannel(hidden)->Visible = 0;
    w->FindPlotByChannel(a)->ValueList = 2;
    const std::vector<const CTVRChannel*> asked = {ab, a, twiceLater, twiceFirst, hidden, absent};
    struct Answer {
        const CTVRPlot* plot;
        bool curve, values;
        // The defaulted comparison checks the plot pointer and both flags.
        bool operator==(const Answer&) const = default;
    };
    const auto answers = [&] {
        std::vector<Answer> all;
        for (const CTVRChannel* c : asked)
            all.push_back({w->FindPlotByNameAndGroup(c->GetName(), c->GetGroup()), w->IsChannelCurveShown(*c),
                           w->IsChannelValueListShown(*c)});
        return all;
    };
    const std::vector<Answer> oneByOne = answers();
    std::vector<Answer> atOnce;
    // The questions are asked again while the window has its name index in place. Every answer
    // must equal the one found by walking the plots.
    w->WithPlotNameIndex([&] { atOnce = answers(); });
    ASSERT_EQ(atOnce.size(), oneByOne.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(std::string(asked[i]->GetName().View()) + " / " +
                     std::string(asked[i]->GetGroup().View()));
        EXPECT_TRUE(atOnce[i] == oneByOne[i]);
    }
    EXPECT_EQ(oneByOne[5].plot, nullptr);
    // "ab"/"c" and "a"/"bc" have the same letters run together, yet they find different plots.
    EXPECT_NE(oneByOne[0].plot, oneByOne[1].plot);
    // Both "x" questions get the first "x" in running order.
    EXPECT_EQ(oneByOne[2].plot, w->FindPlotByChannel(twiceFirst));
    EXPECT_EQ(oneByOne[3].plot, w->FindPlotByChannel(twiceFirst));
    // Afterwards the walk answers again: a plot removed is not found from a kept index.
    w->RemoveChannel(ab, false, false, true);
    EXPECT_EQ(w->FindPlotByNameAndGroup(ab->GetName(), ab->GetGroup()), nullptr);
}

TEST_F(CurveWndSettingsTest, LookupsByNameAndChannelCountAsGetPlot)
{
    // Pane 0: a (V). Pane 1: b, c and a second "b" of another group, each on an axis of its own.
    auto w = Window(false);
    CTVRChannel* a = Channel("a", "g1", "V");
    CTVRChannel* b = Channel("b", "g2", "A");
    CTVRChannel* c = Channel("c", "g2", "A");
    CTVRChannel* b3 = Channel("b", "g3", "A");
    w->AddChannel(a, 2, 2);
    w->AddChannel(b, 2, 2);
    // c and b3 are added with a last argument of 1, which puts them on extra axes in b's pane, as
    // the Layout check below confirms.
    w->AddChannel(c, 2, 1);
    w->AddChannel(b3, 2, 1);
    ASSERT_EQ(Layout(*w), (std::vector<std::vector<std::string>>{{"V"}, {"A", "A", "A"}}));
    w->FindPlotByChannel(b)->Visible = 3;  // excluded by a channel selection
    CTVRChannel* stray = Channel("zz", "g9", "V");

    struct Case {
        const char* name;
        std::int32_t got, want;
    };
    // Counting the excluded b, the plots are a, b, c, b3, so "b" is at 1. Skipping it, they are a,
    // c, b3, and the first "b" is b3 at 2. A name that is not found gives 0, as do the pane and
    // axis queries, so a miss looks the same as a first index.
    const std::vector<Case> cases = {
        {"listed index, excluded counted", w->GetListedIndexOfName("b", true), 1},
        {"listed index skips the excluded b", w->GetListedIndexOfName("b", false), 2},
        {"listed index of the first plot", w->GetListedIndexOfName("a", false), 0},
        {"listed index of no plot", w->GetListedIndexOfName("zz", true), 0},
        {"pane of a name", w->GetPaneIndexOfName("c", false), 1},
        {"pane of the first plot", w->GetPaneIndexOfName("a", true), 0},
        {"pane of no plot", w->GetPaneIndexOfName("zz", true), 0},
        {"pane of a channel", w->GetPaneIndexOfChannel(c, false), 1},
        {"pane of an excluded channel, counted", w->GetPaneIndexOfChannel(b, true), 1},
        {"pane of an excluded channel, not counted", w->GetPaneIndexOfChannel(b, false), 0},
        {"axis of a name, excluded counted", w->GetYAxisIndexOfName("b", true), 0},
        {"axis of a name, excluded skipped", w->GetYAxisIndexOfName("b", false), 2},
        {"axis of no plot", w->GetYAxisIndexOfName("zz", true), 0},
        {"axis of a channel", w->GetYAxisIndexOfChannel(c, false), 1},
        {"axis of a stray channel", w->GetYAxisIndexOfChannel(stray, true), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got, k.want);
    }
    // The listed index finds the plot again through GetPlot.
    EXPECT_EQ(w->GetPlot(w->GetListedIndexOfName("b", false), false), w->FindPlotByChannel(b3));

    // The group comes first and the name second. The excluded b is found only when excluded plots
    // count, and swapping the arguments finds nothing.
    EXPECT_EQ(w->FindPlotByGroupAndName("g2", "b", true), w->FindPlotByChannel(b));
    EXPECT_EQ(w->FindPlotByGroupAndName("g2", "b", false), nullptr);
    EXPECT_EQ(w->FindPlotByGroupAndName("g3", "b", false), w->FindPlotByChannel(b3));
    EXPECT_EQ(w->FindPlotByGroupAndName("b", "g3", true), nullptr);
    c->m_uniqueName = "Current";
    // The display name follows the channel's m_uniqueName, "Current", and the group must still
    // match.
    EXPECT_EQ(w->FindPlotByDisplayNameAndGroup("Current", "g2"), w->FindPlotByChannel(c));
    EXPECT_EQ(w->FindPlotByDisplayNameAndGroup("Current", "g3"), nullptr);

    const CTVRCurvePane* second = w->GetPane(1);
    // Axis 2 of pane 1 carries b3 alone, and axis 0 of pane 0 carries a. An axis that is not in
    // any pane gives null.
    EXPECT_EQ(w->GetPlotOnYAxis(second->GetYAxis(2)), w->FindPlotByChannel(b3));
    EXPECT_EQ(w->GetPlotOnYAxis(w->GetPane(0)->GetYAxis(0)), w->FindPlotByChannel(a));
    CTVRYAxis strayAxis(w.get(), false);
    EXPECT_EQ(w->GetPlotOnYAxis(&strayAxis), nullptr);
}

TEST_F(CurveWndSettingsTest, NextAndPreviousWrapAroundAndSkip)
{
    auto w = Window(false);
    // All four plots are V, and the last argument 1 gives each its own axis in pane 0. The ASSERT
    // below relies on this.
    for (const char* name : {"a", "b", "c", "d"}) w->AddChannel(Channel(name, "g", "V"), 2, 1);
    CTVRPlot* pa = w->GetPlot(0, true);
    CTVRPlot* pb = w->GetPlot(1, true);
    CTVRPlot* pc = w->GetPlot(2, true);
    CTVRPlot* pd = w->GetPlot(3, true);
    pb->Visible = 4;  // excluded
    const CTVRCurvePane* pane = w->GetPane(0);
    ASSERT_EQ(pane->GetYAxisCount(), 4);
    CTVRYAxis* y[4] = {pane->GetYAxis(0), pane->GetYAxis(1), pane->GetYAxis(2), pane->GetYAxis(3)};
    y[2]->Hidden = 1;
    CTVRPlot strayPlot(w.get());
    CTVRYAxis strayAxis(w.get(), false);

    struct PlotCase {
        const char* name;
        const CTVRPlot* got;
        const CTVRPlot* want;
    };
    // Neighbours are searched in running order and wrap at both ends. b, with Visible 4, is
    // skipped, and a plot not in the window has no neighbour.
    for (const PlotCase& k : std::vector<PlotCase>{
             {"next skips the excluded", w->GetNextPlot(pa), pc},
             {"next wraps", w->GetNextPlot(pd), pa},
             {"previous wraps", w->GetPreviousPlot(pa), pd},
             {"previous skips the excluded", w->GetPreviousPlot(pc), pa},
             {"next of an excluded plot", w->GetNextPlot(pb), pc},
             {"next of a stray plot", w->GetNextPlot(&strayPlot), nullptr},
         }) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got, k.want);
    }
    struct AxisCase {
        const char* name;
        const CTVRYAxis* got;
        const CTVRYAxis* want;
    };
    // Hidden axes are skipped unless the second argument is true. Wrapping works as for plots.
    for (const AxisCase& k : std::vector<AxisCase>{
             {"next skips the hidden", w->GetNextYAxis(y[1], false), y[3]},
             {"next with the hidden", w->GetNextYAxis(y[1], true), y[2]},
             {"next wraps", w->GetNextYAxis(y[3], false), y[0]},
             {"previous wraps", w->GetPreviousYAxis(y[0], false), y[3]},
             {"previous skips the hidden", w->GetPreviousYAxis(y[3], false), y[1]},
             {"next of a stray axis", w->GetNextYAxis(&strayAxis, true), nullptr},
         }) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got, k.want);
    }

    // A single listed plot (or shown axis) is its own neighbour; none listed gives none.
    pa->Visible = pc->Visible = 3;
    EXPECT_EQ(w->GetNextPlot(pd), pd);
    EXPECT_EQ(w->GetPreviousPlot(pa), pd);
    pd->Visible = 3;
    EXPECT_EQ(w->GetNextPlot(pa), nullptr);
    // Only y[3] is still shown, so it is its own next axis.
    y[0]->Hidden = y[1]->Hidden = 1;
    EXPECT_EQ(w->GetNextYAxis(y[3], false), y[3]);
}

TEST_F(CurveWndSettingsTest, MarkersOfAllPlotsAndTheirRecords)
{
    auto w = Window(false);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    w->AddChannel(Channel("b", "g", "A"), 2, 2);
    CTVRPlot* first = w->GetPlot(0, true);
    CTVRPlot* second = w->GetPlot(1, true);
    first->AddMarker()->SetPosition(1.0);
    second->AddMarker()->SetPosition(2.0);
    second->AddMarker()->SetPosition(3.0);
    // No marker is selected yet, so the answer is null.
    EXPECT_EQ(w->GetSelectedMarker(), nullptr);
    second->GetMarker(1)->Selected = true;
    second->GetMarker(0)->Selected = true;
    // The first selected marker in plot order and then marker order wins: marker 0 beats marker 1,
    // and after that the first plot's marker beats both.
    EXPECT_EQ(w->GetSelectedMarker(), second->GetMarker(0));
    first->GetMarker(0)->Selected = true;
    EXPECT_EQ(w->GetSelectedMarker(), first->GetMarker(0));
    // Clearing the selections keeps the markers themselves, which is why the count stays 2.
    // RemoveAllMarkers then empties every plot.
    w->ClearMarkerSelections();
    EXPECT_EQ(w->GetSelectedMarker(), nullptr);
    EXPECT_EQ(second->GetMarkerCount(), 2);
    w->RemoveAllMarkers();
    EXPECT_EQ(first->GetMarkerCount() + second->GetMarkerCount(), 0);

    // A record onto a marker and back: every field, the font from the window's table.
    CTVRFont bold;
    bold.m_Weight = 700;
    CTVRMarkerSettings record;
    record.Text = "peak";
    record.Type = 3;
    record.Value = 4.5;
    record.AtPoint = false;
    record.Color = 0x0000FF;
    record.Frame = false;
    record.Pointer = false;
    record.BackgroundColor = 0x00FFFF;
    record.Rotation = 90;
    // AddFont puts bold into the window's font table and returns its index, which the record holds
    // as int16.
    record.Font = static_cast<std::int16_t>(w->GetSettings().AddFont(bold));
    CTVRMarker* marker = first->AddMarker();
    // RecordToMarker looks the index up in the window's table, so the marker carries the bold font
    // itself.
    w->RecordToMarker(record, *marker);
    EXPECT_EQ(marker->Font, bold);
    CTVRMarkerSettings back;
    // MarkerToRecord is static and has no table, so Font comes back as -1. The index is copied
    // back before the whole record is compared.
    CTVRCurveWnd::MarkerToRecord(*marker, back);
    EXPECT_EQ(back.Font, -1);
    back.Font = record.Font;
    EXPECT_EQ(back, record);
    // An index the table lacks gives the default font.
    record.Font = 99;
    // Index 99 is not in the table, so the marker gets a default CTVRFont.
    w->RecordToMarker(record, *marker);
    EXPECT_EQ(marker->Font, CTVRFont());
}

TEST_F(CurveWndSettingsTest, PlotAreaCursorTimesAndPaneLegends)
{
    auto w = Window(true);
    w->AddChannel(Channel("a", "g", "V"), 2, 2);
    w->AddChannel(Channel("b", "g", "A"), 2, 2);
    const CTVRRect pane = w->GetPane(0)->GetRect();
    // While a pane is shown, the plot area's edges are pane 0's edges.
    EXPECT_EQ(w->GetPlotAreaLeft(), pane.left);
    EXPECT_EQ(w->GetPlotAreaRight(), pane.right);
    // No Y zoom bar is shown yet.
    EXPECT_EQ(w->GetFirstShownYZoomBar(), nullptr);
    // Once every pane is hidden, the edges fall back to the client rect. Redraw must still work in
    // that state.
    for (int p = 0; p < w->GetPaneCount(); ++p) w->GetPane(p)->SetShown(false);
    EXPECT_EQ(w->GetPlotAreaLeft(), w->GetClientRect().left);
    EXPECT_EQ(w->GetPlotAreaRight(), w->GetClientRect().right);
    w->Redraw();

    CTVRTime start;
    start.days = 46000.0;
    start.frac = 0.25;
    w->GetXAxis()->SetStartTime(start);
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    // The measure starts 5 pixels inside pane 0's clip rect. The left cursor must lie before the
    // right one, and each cursor time is the start time plus that cursor's X.
    w->StartDifferentialMeasure(CTVRPoint{clip.left + 5, clip.top + 5}, false);
    ASSERT_LT(w->GetLeftCursorX(), w->GetRightCursorX());
    EXPECT_EQ(w->GetLeftCursorTime(), start + w->GetLeftCursorX());
    EXPECT_EQ(w->GetRightCursorTime(), start + w->GetRightCursorX());
    // After EndMeasure the left cursor time is the start time alone.
    w->EndMeasure();
    EXPECT_EQ(w->GetLeftCursorTime(), start);

    // Leaving the pane legends behind gives them a fresh start; style 2 keeps them as they are.
    w->SetLegendStyle(2, true);
    // Style 2 set a second time keeps pane 0's collapsed legend, style 1 expands it again, and a
    // later switch to style 2 keeps pane 1's collapsed state.
    w->GetPane(0)->GetLegend()->SetExpanded(false, true);
    w->SetLegendStyle(2, true);
    EXPECT_FALSE(w->GetPane(0)->GetLegend()->IsExpanded());
    w->SetLegendStyle(1, true);
    EXPECT_TRUE(w->GetPane(0)->GetLegend()->IsExpanded());
    w->GetPane(1)->GetLegend()->SetExpanded(false, false);
    w->SetLegendStyle(2, true);
    EXPECT_FALSE(w->GetPane(1)->GetLegend()->IsExpanded());
}

TEST_F(CurveWndSettingsTest, HostEventsAndPopupItems)
{
    CTVRCurveWnd w;
    Host first, second;
    w.RegisterEvent(14, WM_USER + 1, first.handle.Get());
    // Registering event 14 twice for the same target replaces the first message: only WM_USER + 18
    // arrives. The second target gets its own message.
    w.RegisterEvent(14, WM_USER + 18, first.handle.Get());
    w.RegisterEvent(14, WM_USER + 2, second.handle.Get());
    // PostEvent only queues the message. Nothing arrives until DispatchPostedMessages runs.
    w.PostEvent(14);
    EXPECT_TRUE(first.messages.empty());
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(first.messages, std::vector<std::uint32_t>{WM_USER + 18});
    EXPECT_EQ(second.messages, std::vector<std::uint32_t>{WM_USER + 2});
    // The wParam carries the window's target handle.
    EXPECT_EQ(first.lastWParam, reinterpret_cast<WPARAM>(w.GetTargetHwnd()));

    // The default set covers events 0, 2, 4, 5, 8, 10 and 18 for this target, and
    // UnregisterDefaultEvents removes all of them again.
    w.RegisterDefaultEvents(first.handle.Get());
    for (int e : {0, 2, 4, 5, 8, 10, 18}) EXPECT_TRUE(w.IsEventRegistered(e)) << e;
    w.UnregisterDefaultEvents(first.handle.Get());
    for (int e : {0, 2, 4, 5, 8, 10, 18}) EXPECT_FALSE(w.IsEventRegistered(e)) << e;
    w.UnregisterEvent(14, first.handle.Get());
    w.UnregisterEvent(14, second.handle.Get());

    w.AddPopupItem("Export", 0x10001, first.handle.Get());
    w.AddPopupItem("Print", 2, first.handle.Get());
    w.AddPopupItem("Export all", 1, second.handle.Get());  // same low 16 bits: replaces "Export"
    w.AddPopupItem("Print", 3, second.handle.Get());       // same text: replaces
    // Of the four adds, two replace earlier items: "Export all" matches the low 16 bits of
    // 0x10001, and the second "Print" matches by text and takes id 3.
    ASSERT_EQ(w.GetPopupItems().size(), 2u);
    EXPECT_EQ(Text(w.GetPopupItems()[0].text), "Export all");
    EXPECT_EQ(w.GetPopupItems()[1].id, 3);
    // No item has the text "none", yet one of the two items is removed, so removal does not depend
    // on the text matching.
    w.RemovePopupItem("none", 1);
    EXPECT_EQ(w.GetPopupItems().size(), 1u);
}

}  // namespace
