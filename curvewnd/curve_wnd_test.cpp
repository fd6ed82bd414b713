// The curve window: placing channels into panes, removing them, emptying and releasing the window, the
// pane-stack layout, the back buffer and its quarter turn, axis fitting, zoom levels, the clipboard
// picture and printing.
#include "curvewnd/curve_wnd.h"
#include "curvewnd/readable_colour.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings_records.h"
#include "platform/qt/device_context.h"
#include "platform/window.h"

#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QImage>
#include <QPrinter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr COLORREF kBackground = 0x00FF00;      // green
constexpr COLORREF kPlotBackground = 0xFFFFFF;  // white

std::unique_ptr<CTVRChannel> MakeChannel(const char* name, const char* unit, int samples = 11)
{
    auto c = std::make_unique<CTVRChannel>();
    c->m_name = name;
    c->m_unit = unit;
    for (int i = 0; i < samples; ++i) c->AppendValue(i % 3, false, 1);
    return c;
}

// Counts the messages a host window receives.
struct Host {
    Host()
        : handle([this](std::uint32_t message, WPARAM, LPARAM lParam) {
              messages.push_back(message);
              lastLParam = lParam;
              return LRESULT{0};
          })
    {
    }
    std::vector<std::uint32_t> messages;
    LPARAM lastLParam = 0;
    tvr::platform::WindowHandle handle;
};

class CurveWndTest : public ::testing::Test {
protected:
    void SetUp() override { tvr::test::EnsureWidgetApplication(); }

    // A created window of the given size with fixed X-axis and legend heights and plain colours.
    std::unique_ptr<CTVRCurveWnd> MakeWindow(int width, int height)
    {
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetScreenDpi(96, 96);
        w->SetLayoutHeights(30, 0);
        w->GetSettings().BackgroundColor = kBackground;
        w->GetSettings().PlotBackgroundColor = kPlotBackground;
        w->GetSettings().BColorGradient = false;  // a flat plot background, so pixels can be compared
        EXPECT_TRUE(w->Create("curves", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, width, height), nullptr));
        return w;
    }

    // One channel per unit: one pane each.
    void AddPanes(CTVRCurveWnd& w, int count)
    {
        static const char* const units[] = {"V", "A", "W", "Pa", "m"};
        for (int i = 0; i < count; ++i) {
            channels.push_back(MakeChannel("c", units[i]));
            w.AddChannel(channels.back().get(), 2, 2);
        }
    }

    static std::vector<std::uint32_t> Bytes(const QImage& image)
    {
        const auto* p = reinterpret_cast<const std::uint32_t*>(image.constBits());
        return std::vector<std::uint32_t>(p, p + image.sizeInBytes() / 4);
    }

    static COLORREF PixelOf(const QImage& image, int x, int y)
    {
        return tvr::platform::FromQRgb(image.pixel(x, y)) & 0xFFFFFF;
    }

    std::vector<std::unique_ptr<CTVRChannel>> channels;
};

// ---------------------------------------------------------------------------------------------------
// placement and removal

TEST_F(CurveWndTest, ChannelsArePlacedByUnitLinkFlagAndPaneMode)
{
    struct Case {
        const char* name;
        std::vector<std::string> units;  // "!" before a unit marks a link channel
        int paneMode;
        int axisMode;
        std::vector<int> plotsPerPane;
        std::vector<int> axesPerPane;
    };
    const std::vector<Case> cases = {
        {"same unit shares a pane and an axis", {"V", "V", "A"}, 2, 2, {2, 1}, {1, 1}},
        {"units compare with case", {"V", "v"}, 2, 2, {1, 1}, {1, 1}},
        {"link channel takes a new pane", {"V", "!V"}, 2, 2, {1, 1}, {1, 1}},
        {"link channel reuses an empty last pane", {"!V", "A"}, 2, 2, {1, 1}, {1, 1}},
        {"mode 0 and axis mode 0: last pane, last axis", {"V", "A", "W"}, 0, 0, {3}, {1}},
        {"mode 1: a pane per channel", {"V", "V"}, 1, 2, {1, 1}, {1, 1}},
        {"axis mode 1: a new axis per plot", {"V", "V"}, 0, 1, {2}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRCurveWnd w;
        std::vector<std::unique_ptr<CTVRChannel>> owned;
        for (const std::string& u : c.units) {
            const bool link = u[0] == '!';
            owned.push_back(MakeChannel("c", link ? u.c_str() + 1 : u.c_str()));
            owned.back()->m_linkFlag = link ? 1 : 0;
            w.AddChannel(owned.back().get(), c.paneMode, c.axisMode);
        }
        ASSERT_EQ(w.GetPaneCount(), static_cast<int>(c.plotsPerPane.size()));
        for (int p = 0; p < w.GetPaneCount(); ++p) {
            EXPECT_EQ(w.GetPane(p)->GetPlotCount(), c.plotsPerPane[p]) << "pane " << p;
            EXPECT_EQ(w.GetPane(p)->GetYAxisCount(), c.axesPerPane[p]) << "pane " << p;
        }
    }
}

// Large channels get their drawing summaries built side by side when added, and keep them when settings
// rebuild the plots; each plot must end up with its own channel's summary, and a changed channel's anew.
TEST_F(CurveWndTest, LargeChannelsKeepTheirOwnSummariesThroughAddingAndRebuilding)
{
    CTVRChannelList list;
    for (int k = 0; k < 4; ++k) {
        CTVRChannel* c = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        c->m_name = ("ch" + std::to_string(k)).c_str();
        c->m_unit = ("U" + std::to_string(k)).c_str();
        // The first is small: its plot builds its own summary while the others wait in the stash.
        const int samples = k == 0 ? 500 : 70000;
        for (int i = 0; i < samples; ++i) c->AppendValue(k * 100.0 + (i % 1000) * 0.05, false, 1);
    }
    list.AddPointer(list.GetAt(1));  // the same channel twice: two plots of it
    CTVRCurveWnd w;
    w.AddChannels(list);
    ASSERT_EQ(w.GetPlotCount(), 5);
    auto expectOwnSummaries = [&] {
        for (std::int32_t p = 0; p < w.GetPlotCount(); ++p) {
            CTVRPlot* plot = w.GetPlot(p, true);
            SCOPED_TRACE(plot->GetName().View());
            double lo = 0.0, hi = 0.0;
            plot->GetChannel()->GetValueRange(lo, hi, false);
            const CTVRChannelSummary::Extent& whole = plot->UpdateSummary().Whole();
            EXPECT_EQ(whole.min, lo);
            EXPECT_EQ(whole.max, hi);
        }
    };
    expectOwnSummaries();
    list.GetAt(2)->SetValueAt(5, -1000.0);
    CTVRDisplaySettings settings;
    w.GetSettings(settings, false);
    w.SetSettings(settings, false, false);
    ASSERT_EQ(w.GetPlotCount(), 5);
    expectOwnSummaries();
}

TEST_F(CurveWndTest, AddChannelsUsesUnitPlacementAndCopiesBelongToTheWindow)
{
    CTVRChannelList list;
    for (const char* unit : {"V", "V", "A"}) {
        CTVRChannel* c = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        c->m_unit = unit;
        c->AppendValue(1.0, false, 1);
    }
    CTVRCurveWnd w;
    EXPECT_EQ(w.AddChannels(list), 3);
    ASSERT_EQ(w.GetPaneCount(), 2);
    EXPECT_EQ(w.GetPane(0)->GetPlot(1)->GetYAxis(), w.GetPane(0)->GetYAxis(0));
    EXPECT_FALSE(w.IsOwnedChannel(list.GetAt(0)));

    auto source = MakeChannel("copied", "Pa", 5);
    EXPECT_EQ(w.AddChannelCopyToPane(*source, 7, 2), -1);
    EXPECT_EQ(w.AddChannelToPane(source.get(), -1, 2), -1);
    EXPECT_EQ(w.GetPlotCount(), 3);
    w.AddChannelCopy(*source, 2, 2);
    CTVRPlot* copy = w.GetPlot(3, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetChannel(), source.get());
    EXPECT_TRUE(w.IsOwnedChannel(copy->GetChannel()));
    EXPECT_EQ(copy->GetChannel()->GetCount(), 5u);
    // Removing the plot with the release flag frees the copy.
    w.RemovePlot(3, false, true, false);
    EXPECT_EQ(w.GetPlotCount(), 3);
    EXPECT_EQ(w.GetPaneCount(), 2);
}

// A host fills the window with auto-redraw off; each axis must end up fitted to all of its plots, as when
// the channels come one by one with auto-redraw on.
TEST_F(CurveWndTest, AxesFitAllTheirPlotsWhenChannelsComeInBulk)
{
    struct Input {
        const char* unit;
        std::vector<double> values;
    };
    const std::vector<Input> inputs = {
        {"V", {1.23, 5.0}}, {"A", {4.0, 4.0}}, {"V", {17.8, 3.0}}, {"bar", {-1.0}}};
    // Per pane: the unit of its axis and the range rounded outwards (1.23 .. 17.8 to steps of 0.5; a
    // constant widened by 5 each way).
    struct Expected {
        const char* unit;
        double min;
        double max;
    };
    const std::vector<Expected> expected = {{"V", 1.0, 18.0}, {"A", -1.0, 9.0}, {"bar", -6.0, 4.0}};
    for (const bool bulk : {true, false}) {
        SCOPED_TRACE(bulk ? "auto-redraw off, AddChannels" : "auto-redraw on, one by one");
        CTVRChannelList list;
        for (const Input& in : inputs) {
            CTVRChannel* c = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            c->m_unit = in.unit;
            for (double v : in.values) c->AppendValue(v, false, 1);
        }
        auto w = MakeWindow(400, 300);
        // The ranges must stand as soon as the channels are in: settings gathered before auto-redraw is
        // switched on again carry them.
        auto check = [&] {
            ASSERT_EQ(w->GetPaneCount(), static_cast<int>(expected.size()));
            for (int p = 0; p < w->GetPaneCount(); ++p) {
                SCOPED_TRACE(expected[p].unit);
                ASSERT_EQ(w->GetPane(p)->GetYAxisCount(), 1);
                const CTVRYAxis* axis = w->GetPane(p)->GetYAxis(0);
                EXPECT_EQ(std::string(axis->Unit.View()), expected[p].unit);
                EXPECT_DOUBLE_EQ(axis->MinValue, expected[p].min);
                EXPECT_DOUBLE_EQ(axis->MaxValue, expected[p].max);
            }
        };
        if (bulk) {
            w->SetAutoRedraw(false, true);
            w->AddChannels(list);
            check();
            w->SetAutoRedraw(true, true);
        } else {
            for (std::uint32_t i = 0; i < list.GetCount(); ++i) w->AddChannel(list.GetAt(i), 2, 2);
        }
        check();
    }
}

// Every axis of a pane is fitted to its own plots, whether the pane has a few axes or many.
TEST_F(CurveWndTest, EachAxisOfAPaneFitsItsOwnPlots)
{
    for (const int count : {3, 12}) {
        SCOPED_TRACE(count);
        auto w = MakeWindow(600, 300);
        const std::size_t first = channels.size();
        for (int i = 0; i < count; ++i) {
            channels.push_back(MakeChannel("c", "V", 0));
            channels.back()->AppendValue(-(i + 1), false, 1);
            channels.back()->AppendValue(i + 1, false, 1);
        }
        w->SetAutoRedraw(false, true);
        for (int i = 0; i < count; ++i) w->AddChannelToPaneAxis(channels[first + i].get(), 0, i);
        w->SetAutoRedraw(true, true);
        ASSERT_EQ(w->GetPane(0)->GetYAxisCount(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_DOUBLE_EQ(w->GetPane(0)->GetYAxis(i)->MinValue, -(i + 1)) << i;
            EXPECT_DOUBLE_EQ(w->GetPane(0)->GetYAxis(i)->MaxValue, i + 1) << i;
        }
    }
}

// A host's bracket ends with every axis that is not zoomed fitted to its data, so a rezoom inside it leaves
// its Y fit to that end: settings gathered before the end, and the axes after it, still carry the ranges of
// the data as they are, as from a rezoom with auto-redraw on.
TEST_F(CurveWndTest, ARezoomInsideAHostsBracketGivesTheRangesOfTheDataAsTheyAre)
{
    std::vector<double> ranges[2][2];  // [bracketed][gathered in it, axis after it]
    for (const bool bracketed : {false, true}) {
        SCOPED_TRACE(bracketed ? "rezoom inside a bracket" : "rezoom with auto-redraw on");
        CTVRChannel channel;
        channel.m_unit = "V";
        for (int i = 0; i <= 10; ++i) channel.AppendValue(i, false, 1);
        auto w = MakeWindow(400, 300);
        w->AddChannel(&channel, 2, 2);
        const CTVRYAxis* axis = w->GetPane(0)->GetYAxis(0);
        ASSERT_DOUBLE_EQ(axis->MaxValue, 10.0);
        // Samples come after the fit.
        channel.AppendValue(97.0, false, 1);
        if (bracketed) w->SetAutoRedraw(false, true);
        w->Rezoom(0);
        CTVRDisplaySettings settings;
        w->GetSettings(settings, false);
        ASSERT_EQ(settings.YAxes.size(), 1u);
        ranges[bracketed][0] = {settings.YAxes[0].MinValue, settings.YAxes[0].MaxValue};
        if (bracketed) w->SetAutoRedraw(true, true);
        ranges[bracketed][1] = {axis->MinValue, axis->MaxValue};
        EXPECT_GE(axis->MaxValue, 97.0);
        w->RemoveAll(false);
    }
    EXPECT_EQ(ranges[1][0], ranges[0][0]);
    EXPECT_EQ(ranges[1][1], ranges[0][1]);
}

// Channels added in bulk go to the pane and axis that adding them one by one gives (the first pane with an
// axis of the unit, else a new pane; a linked channel always to a new one), whatever the units: repeated,
// differing in case only, empty, thousands of distinct ones, and panes there before the bulk.
TEST_F(CurveWndTest, ChannelsInBulkFindThePanesOfTheirUnitsAsOneByOne)
{
    struct Row {
        const char* name;
        std::vector<std::string> before;  // added one by one before the bulk
        std::vector<std::string> units;   // "|" in front: a linked channel
    };
    std::vector<std::string> distinct;
    for (int k = 0; k < 3000; ++k) {
        distinct.push_back("U" + std::to_string(k));
        if (k % 7 == 0) distinct.push_back("U" + std::to_string(k / 2));
        if (k % 500 == 0) distinct.push_back("|U" + std::to_string(k));
    }
    const std::vector<Row> rows = {
        {"one unit twice", {}, {"V", "V"}},
        {"case", {}, {"mV", "MV", "mv", "V", "mV", "MV", "v"}},
        {"empty", {}, {"", "V", "", "bar", ""}},
        {"linked", {}, {"V", "|V", "V", "|A", "A", "", "|"}},
        {"panes before", {"bar", "V", "|A"}, {"A", "V", "mV", "bar", "", "A"}},
        {"thousands of units", {"U10", "U2999"}, distinct},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<CTVRChannel>> owned;
        const auto make = [&](const std::string& text) {
            const bool linked = !text.empty() && text[0] == '|';
            owned.push_back(MakeChannel(("c" + std::to_string(owned.size())).c_str(),
                                        text.c_str() + (linked ? 1 : 0), 3));
            owned.back()->m_linkFlag = linked ? 1 : 0;
            return owned.back().get();
        };
        std::vector<CTVRChannel*> before;
        for (const std::string& u : row.before) before.push_back(make(u));
        CTVRChannelList list;
        std::vector<CTVRChannel*> bulk;
        for (const std::string& u : row.units) {
            bulk.push_back(make(u));
            list.AddPointer(bulk.back());
        }
        auto inBulk = MakeWindow(400, 300);
        auto oneByOne = MakeWindow(400, 300);
        for (CTVRCurveWnd* w : {inBulk.get(), oneByOne.get()}) {
            w->SetAutoRedraw(false, true);
            for (CTVRChannel* c : before) w->AddChannel(c, 2, 2);
        }
        inBulk->AddChannels(list);
        for (CTVRChannel* c : bulk) oneByOne->AddChannel(c, 2, 2);

        ASSERT_EQ(inBulk->GetPaneCount(), oneByOne->GetPaneCount());
        for (int p = 0; p < oneByOne->GetPaneCount(); ++p) {
            const CTVRCurvePane& got = *inBulk->GetPane(p);
            const CTVRCurvePane& want = *oneByOne->GetPane(p);
            ASSERT_EQ(got.GetYAxisCount(), want.GetYAxisCount()) << "pane " << p;
            for (int a = 0; a < want.GetYAxisCount(); ++a)
                EXPECT_EQ(got.GetYAxis(a)->Unit, want.GetYAxis(a)->Unit) << "pane " << p << " axis " << a;
            ASSERT_EQ(got.GetPlotCount(), want.GetPlotCount()) << "pane " << p;
            for (int i = 0; i < want.GetPlotCount(); ++i) {
                EXPECT_EQ(got.GetPlot(i)->GetChannel(), want.GetPlot(i)->GetChannel()) << "pane " << p;
                EXPECT_EQ(got.GetYAxisIndex(got.GetPlot(i)->GetYAxis()),
                          want.GetYAxisIndex(want.GetPlot(i)->GetYAxis()))
                    << "pane " << p << " plot " << i;
            }
        }
    }
}

// Plots without a colour of their own take the default colour of their running index, which moves when
// plots before them go; plots of one colour are told apart in the picture by a nudge per earlier plot.
TEST_F(CurveWndTest, PlotColoursFollowTheRunningOrder)
{
    auto w = MakeWindow(400, 300);
    AddPanes(*w, 3);
    // The first two colours of the default table: blue, red.
    const COLORREF blue = RGB(0x00, 0x00, 0xFF);
    const COLORREF red = RGB(0xFF, 0x00, 0x00);
    CTVRPlot* second = w->GetPlot(1, true);
    CTVRPlot* third = w->GetPlot(2, true);
    EXPECT_EQ(second->GetDrawColor(), red);
    w->RemovePlot(0, false, false, false);
    EXPECT_EQ(second->GetDrawColor(), blue);
    EXPECT_EQ(third->GetDrawColor(), red);
    w->InsertPane(0);
    EXPECT_EQ(third->GetDrawColor(), red);
    EXPECT_EQ(w->GetPaneIndexOfPlot(third), 2);

    // Three plots of one colour: the second's red moves down one step, the third's also its green up.
    auto same = MakeWindow(400, 300);
    for (int k = 0; k < 3; ++k) {
        channels.push_back(MakeChannel("c", "V"));
        for (int i = 0; i < 11; ++i) channels.back()->SetValueAt(i, k + 1.0);
        same->AddChannel(channels.back().get(), 2, 2);
        same->GetPlot(k, true)->SetColor(static_cast<std::int32_t>(RGB(0xFF, 0x00, 0x00)), false);
    }
    same->Redraw();
    const COLORREF nudged[] = {RGB(0xFF, 0x00, 0x00), RGB(0xFE, 0x00, 0x00), RGB(0xFE, 0x01, 0x00)};
    const QImage& image = *same->GetBackBuffer();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(same->GetUniquePlotColor(same->GetPlot(k, true)), nudged[k]);
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = PixelOf(image, x, y) == nudged[k];
        }
        EXPECT_TRUE(drawn);
    }
}

// Hundreds of channels of one colour (a recording whose channels all say black): each curve is drawn within a
// few steps of its legend's colour, never drifting to grey, and the first 512 of a colour stay unique.
// An axis shared by no plot takes the colour of its plot when its pane has more than one axis. The axes
// keep their colours when the panes before them go, and when their own pane goes and comes back.
TEST_F(CurveWndTest, AxesTakeTheirPlotsColoursWhereverTheirPanesMove)
{
    auto w = MakeWindow(400, 600);
    for (const char* unit : {"V", "A", "W", "m"}) {
        channels.push_back(MakeChannel("c", unit));
        w->AddChannel(channels.back().get(), 2, 2);  // a pane of its unit
        channels.push_back(MakeChannel("d", unit));
        w->AddChannel(channels.back().get(), 0, 1);  // a second axis in that pane
    }
    const auto expectPlotColours = [&](const char* when) {
        SCOPED_TRACE(when);
        for (std::int32_t p = 0; p < w->GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = w->GetPane(p);
            ASSERT_EQ(pane->GetYAxisCount(), 2);
            for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
                const CTVRPlot* plot = pane->GetPlot(i);
                EXPECT_EQ(plot->GetYAxis()->GetDrawColor(), plot->GetDrawColor())
                    << "pane " << p << ", plot " << i;
            }
        }
    };
    expectPlotColours("as added");
    w->RemoveChannel(channels[0].get(), false, false, true);
    w->RemoveChannel(channels[1].get(), false, false, true);
    ASSERT_EQ(w->GetPaneCount(), 3);
    expectPlotColours("the first pane gone");
    w->RemoveChannel(channels[4].get(), false, false, true);
    w->RemoveChannel(channels[5].get(), false, false, true);
    ASSERT_EQ(w->GetPaneCount(), 2);
    expectPlotColours("a middle pane gone");
    w->AddChannel(channels[0].get(), 2, 2);
    w->AddChannel(channels[1].get(), 0, 1);
    expectPlotColours("a pane added again");
}

TEST_F(CurveWndTest, ManyPlotsOfOneColourStayNearItAndApart)
{
    constexpr int kPlots = 600;
    for (const COLORREF original : {RGB(0, 0, 0), RGB(0xFF, 0xFF, 0xFF), RGB(0x80, 0x7F, 0x00)}) {
        SCOPED_TRACE(original);
        auto w = MakeWindow(400, 300);
        w->SetAutoRedraw(false, false);
        for (int k = 0; k < kPlots; ++k) {
            channels.push_back(MakeChannel("c", "V"));
            w->AddChannel(channels.back().get(), 2, 2);
            w->GetPlot(k, true)->SetColor(static_cast<std::int32_t>(original), false);
        }
        std::set<COLORREF> seen;
        // White curves on the white panes would not be seen: they are drawn in a deeper shade, and their
        // plots stay near that one. The other colours stand out and are kept.
        const COLORREF base = w->GetUniquePlotColor(w->GetPlot(0, true));
        if (original == RGB(0xFF, 0xFF, 0xFF)) {
            EXPECT_GE(tvr::curvewnd::ContrastRatio(base, original), 3.0);
        } else {
            EXPECT_EQ(base, original);
        }
        for (int k = 0; k < kPlots; ++k) {
            const COLORREF c = w->GetUniquePlotColor(w->GetPlot(k, true));
            for (const int shift : {0, 8, 16}) {
                const int step = std::abs(static_cast<int>((c >> shift) & 0xFF) -
                                          static_cast<int>((base >> shift) & 0xFF));
                EXPECT_LE(step, 7) << "plot " << k;
            }
            if (k < 512) {
                EXPECT_TRUE(seen.insert(c).second) << "plot " << k;
            }
        }
    }
}

TEST_F(CurveWndTest, InsertedChannelsFindTheirPaneFromThePosition)
{
    CTVRCurveWnd w;
    std::vector<std::unique_ptr<CTVRChannel>> owned;
    auto add = [&](const char* name, const char* unit) {
        owned.push_back(MakeChannel(name, unit));
        return owned.back().get();
    };
    w.AddChannel(add("v1", "V"), 2, 2);
    w.AddChannel(add("a1", "A"), 2, 2);
    // Unit found in the pane above the holder: inserted there at the holder's in-pane place.
    w.InsertChannel(add("v2", "V"), 1, 2, 2);
    EXPECT_EQ(w.GetPaneCount(), 2);
    EXPECT_EQ(std::string(w.GetPlot(0, true)->GetName().View()), "v2");
    // A unit no pane has: a new pane before the holder.
    w.InsertChannel(add("w1", "W"), 2, 2, 2);
    ASSERT_EQ(w.GetPaneCount(), 3);
    EXPECT_EQ(std::string(w.GetPane(1)->GetPlot(0)->GetName().View()), "w1");
    // Appending, and a position no plot has.
    EXPECT_GE(w.InsertChannel(add("p1", "Pa"), -1, 2, 2), 0);
    EXPECT_EQ(w.InsertChannel(add("x", "V"), 99, 2, 2), -1);
    EXPECT_EQ(w.GetPlotCount(), 5);
}

TEST_F(CurveWndTest, RemovingTheOnlyPlotKeepsOrDropsThePane)
{
    for (bool keepPanes : {false, true}) {
        SCOPED_TRACE(keepPanes ? "keep panes" : "drop panes");
        auto w = MakeWindow(300, 200);
        auto c = MakeChannel("a", "V");
        w->AddChannel(c.get(), 2, 2);
        CTVRXAxis* before = w->GetXAxis();
        w->ZoomXTo(2.0, 4.0);
        w->RemovePlot(0, keepPanes, false, true);
        EXPECT_EQ(w->GetPaneCount(), keepPanes ? 0 : 1);
        if (!keepPanes) {
            EXPECT_NE(w->GetXAxis(), before);
            EXPECT_EQ(w->GetXAxis()->GetOlderState(), nullptr);
        }
        // Layout, painting, copying and printing cope with a window without panes.
        w->Redraw();
        QByteArray svg;
        QImage picture;
        w->RenderClipboardPicture(5.0, 5.0, 1.0, &svg, &picture);
        EXPECT_FALSE(svg.isEmpty());
        QImage page(400, 300, QImage::Format_RGB32);
        page.fill(Qt::white);
        tvr::platform::DeviceContext dc(&page);
        w->PrintTo(&dc, CTVRRect(10, 10, 390, 290));
        w->RemoveChannel(c.get(), false, false, true);  // no plot shows it: nothing happens
        // The next channel finds (or makes) a pane.
        w->AddChannel(c.get(), 2, 2);
        EXPECT_EQ(w->GetPaneCount(), 1);
        EXPECT_EQ(w->GetPlotCount(), 1);
    }
}

TEST_F(CurveWndTest, RemoveAllKeepsWhatOutlivesARecording)
{
    CTVRCurveWnd w;
    Host host;
    w.RegisterEvent(17, WM_USER + 3, host.handle.Get());
    w.SetOrientationValue(1);
    w.SetLanguageValue(0);
    w.SetOverlayTextValue("no data", 0x0000FF);
    w.SetDisplayKindValue(CTVRCurveWnd::kKindBars);
    w.SetModified(true);
    auto c = MakeChannel("a", "V");
    w.AddChannel(c.get(), 1, 2);
    w.AddChannel(c.get(), 1, 2);
    w.RemoveAll(true);
    EXPECT_EQ(w.GetPaneCount(), 1);
    EXPECT_EQ(w.GetPlotCount(), 0);
    EXPECT_EQ(w.GetDisplayKind(), CTVRCurveWnd::kKindCurves);
    EXPECT_FALSE(w.IsModified());
    EXPECT_EQ(w.GetOrientation(), 1);
    EXPECT_EQ(w.GetLanguage(), 0);
    EXPECT_EQ(std::string(w.GetOverlayText().View()), "no data");
    EXPECT_TRUE(w.IsEventRegistered(17));
}

TEST_F(CurveWndTest, ReleaseSendsEventElevenCreatedOrNot)
{
    Host host;
    {
        CTVRCurveWnd never;
        never.RegisterEvent(11, WM_USER + 11, host.handle.Get());
        never.Release();
        EXPECT_EQ(host.messages, std::vector<std::uint32_t>{WM_USER + 11});
        never.UnregisterEvent(11, host.handle.Get());
    }
    auto w = MakeWindow(200, 150);
    w->RegisterEvent(11, WM_USER + 11, host.handle.Get());
    const HWND handle = w->GetTargetHwnd();
    w->Release();
    EXPECT_FALSE(w->IsCreated());
    EXPECT_FALSE(tvr::platform::IsWindow(handle));
    EXPECT_EQ(host.messages.size(), 2u);
    w->UnregisterEvent(11, host.handle.Get());
}

TEST_F(CurveWndTest, PopupWindowsAreTopLevelAtTheirOwnOrTheDefaultSize)
{
    struct Case {
        const char* name;
        int width, height;  // 0, 0 with visible: CreatePopupVisible
        bool visible;
        QSize size;
    };
    const QSize standard(CTVRCurveWnd::kDefaultPopupWidth, CTVRCurveWnd::kDefaultPopupHeight);
    for (const Case& c :
         {Case{"own size", 300, 200, false, QSize(300, 200)}, Case{"default size", 0, -4, false, standard},
          Case{"default width only", -1, 250, false, QSize(standard.width(), 250)},
          Case{"visible", 0, 0, true, standard}}) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        auto* w = new CTVRCurveWnd(&owner);
        ASSERT_TRUE(c.visible ? w->CreatePopupVisible("popup") : w->CreatePopup("popup", c.width, c.height));
        EXPECT_TRUE(w->IsCreated());
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->isVisible(), c.visible);
        EXPECT_EQ(w->size(), c.size);
        EXPECT_EQ(w->GetBackBuffer()->size(), c.size);
        EXPECT_GT(w->GetPendingCalls().paintBackBuffer, 0);
        EXPECT_FALSE(w->CreatePopup("again", 100, 100));
        EXPECT_EQ(w->size(), c.size);
    }
}

TEST_F(CurveWndTest, DestroyWindowFreesTheWindowButKeepsThePlots)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 2);
    w->ZoomXTo(2.0, 5.0);
    w->GetPane(0)->GetYAxis(0)->PushZoom(1);
    w->Redraw();
    ASSERT_NE(w->GetXZoomBar(), nullptr);
    ASSERT_NE(w->GetPane(0)->GetYZoomBar(), nullptr);
    w->StartDifferentialMeasure(CTVRPoint{50, 50}, true);
    ASSERT_NE(w->GetCursorDialog(), nullptr);
    const HWND handle = w->GetTargetHwnd();

    EXPECT_TRUE(w->DestroyWindow());
    EXPECT_FALSE(w->IsCreated());
    EXPECT_FALSE(tvr::platform::IsWindow(handle));
    EXPECT_EQ(w->GetXZoomBar(), nullptr);
    EXPECT_EQ(w->GetPane(0)->GetYZoomBar(), nullptr);
    EXPECT_EQ(w->GetBackBuffer()->size(), QSize(1, 1));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->GetCursorDialog(), nullptr);
    EXPECT_EQ(w->GetPlotCount(), 2);
    EXPECT_FALSE(w->DestroyWindow());

    // The window can be made again.
    w->EndMeasure();
    EXPECT_TRUE(w->Create("again", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 300, 200), nullptr));
    EXPECT_EQ(w->GetBackBuffer()->size(), QSize(300, 200));
}

TEST_F(CurveWndTest, CreateBackBufferTakesTheResolutionOfTheContext)
{
    auto w = MakeWindow(320, 240);
    AddPanes(*w, 1);
    QImage page(10, 10, QImage::Format_RGB32);
    page.setDotsPerMeterX(7559);  // 192 dpi
    page.setDotsPerMeterY(7559);
    tvr::platform::DeviceContext dc(&page);
    const auto layouts = w->GetPendingCalls().recalcLayout;
    w->CreateBackBuffer(&dc);
    EXPECT_EQ(w->GetPendingCalls().recalcLayout, layouts + 1);
    EXPECT_EQ(w->GetBackBuffer()->size(), QSize(320, 240));
    EXPECT_EQ(w->GetBackBuffer()->logicalDpiX(), 192);
    EXPECT_EQ(w->GetBackBuffer()->logicalDpiY(), 192);
    EXPECT_EQ(PixelOf(*w->GetBackBuffer(), 2, 2), kBackground);  // painted, not a fresh white buffer
}

// ---------------------------------------------------------------------------------------------------
// layout

TEST_F(CurveWndTest, PanesShareTheHeightOrScroll)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 3);
    EXPECT_EQ(w->GetVisibleHeight(), 160);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(w->GetPane(p)->GetPaneRect().Height(), 53) << p;
    EXPECT_EQ(w->GetYScrollBar(), nullptr);

    w->resize(300, 100);
    EXPECT_EQ(w->GetVisibleHeight(), 60);
    EXPECT_EQ(w->GetTotalHeight(), 90);
    for (int p = 0; p < 2; ++p) EXPECT_EQ(w->GetPane(p)->GetPaneRect().Height(), 30) << p;
    ASSERT_NE(w->GetYScrollBar(), nullptr);
    EXPECT_EQ(w->GetYScrollBar()->GetBarRect().Width(), 16);
    EXPECT_TRUE(w->GetPane(1)->IsShown());
    EXPECT_FALSE(w->GetPane(2)->IsShown());

    // Scrolled to the end, the third pane comes in and the first goes.
    w->SetScrollOffset(30);
    w->RecalcLayout();
    EXPECT_FALSE(w->GetPane(0)->IsShown());
    EXPECT_TRUE(w->GetPane(2)->IsShown());

    // Grown again, the stack fits: the old offset must not cut off the top pane.
    w->resize(300, 400);
    EXPECT_EQ(w->GetScrollOffset(), 0);
    EXPECT_EQ(w->GetPane(0)->GetPaneRect().top, 5);
    EXPECT_TRUE(w->GetPane(0)->IsShown());
    EXPECT_EQ(w->GetYScrollBar(), nullptr);
}

TEST_F(CurveWndTest, SharesThatCannotDivideCountAsOne)
{
    for (double share :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(share);
        auto w = MakeWindow(300, 200);
        AddPanes(*w, 3);
        w->GetPane(1)->RelativeHeight = share;
        w->RecalcLayout();
        for (int p = 0; p < 3; ++p) EXPECT_EQ(w->GetPane(p)->GetPaneRect().Height(), 53) << p;
    }
}

TEST_F(CurveWndTest, HiddenPlotsLeaveTheFirstPaneInTheLayout)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 2);
    w->GetPane(0)->GetPlot(0)->Visible = 0;
    w->GetPane(1)->GetPlot(0)->Visible = 0;
    w->RecalcLayout();
    EXPECT_TRUE(w->GetPane(0)->IsShown());
    EXPECT_FALSE(w->GetPane(1)->IsShown());
    EXPECT_EQ(w->GetPane(0)->GetPaneRect().Height(), 160);
    // The X axis sits under the first pane.
    EXPECT_EQ(w->GetXAxis()->GetRect().top, w->GetPane(0)->GetClipRect().bottom);
}

// A stack of many panes whose values differ in size (so their axes differ in width), scrolled into the
// middle: what the window showed and did before must not change its picture.
TEST_F(CurveWndTest, AScrolledStackLooksTheSameWhateverCameBefore)
{
    for (int k = 0; k < 60; ++k) {
        auto c = std::make_unique<CTVRChannel>();
        c->m_name = "c";
        c->m_unit = ("u" + std::to_string(k)).c_str();
        const double size = std::pow(10.0, k % 6 - 2);
        for (int i = 0; i < 50; ++i) c->AppendValue(size * std::sin(0.2 * i + k), false, 1);
        channels.push_back(std::move(c));
    }
    // The font of the axes decides how many labels fit: a larger one takes fewer, wider steps.
    CTVRFont large;
    large.SetPointFont(180, "DejaVu Sans");
    const auto window = [this](const CTVRFont* font) {
        auto w = MakeWindow(400, 300);
        if (font != nullptr) w->GetSettings().AxesFontRecord = *font;
        for (const auto& c : channels) w->AddChannel(c.get(), 2, 2);
        EXPECT_EQ(w->GetPaneCount(), 60);
        return w;
    };
    const auto picture = [](CTVRCurveWnd& w) {
        w.SetScrollOffset(700);
        w.Redraw();
        EXPECT_EQ(w.GetScrollOffset(), 700);
        return Bytes(*w.GetBackBuffer());
    };
    auto fresh = window(nullptr);
    const std::vector<std::uint32_t> expected = picture(*fresh);
    auto freshLarge = window(&large);
    const std::vector<std::uint32_t> expectedLarge = picture(*freshLarge);
    ASSERT_FALSE(expected == expectedLarge);
    struct Road {
        const char* name;
        std::function<void(CTVRCurveWnd&)> before;
        const std::vector<std::uint32_t>& expected;
    } const roads[] = {
        {"scrolled to the end first",
         [](CTVRCurveWnd& w) {
             w.SetScrollOffset(100000);
             w.Redraw();
         },
         expected},
        {"pane legends shown and taken away",
         [](CTVRCurveWnd& w) {
             w.SetScrollOffset(300);
             w.SetLegendStyle(2, true);
             w.SetLegendStyle(0, true);
         },
         expected},
        {"shrunk and grown again",
         [](CTVRCurveWnd& w) {
             w.resize(250, 120);
             w.resize(400, 300);
         },
         expected},
        {"printed",
         [](CTVRCurveWnd& w) {
             QImage image;
             w.RenderClipboardPicture(10.0, 10.0, 1.0, nullptr, &image);
         },
         expected},
        {"zoomed and zoomed out",
         [](CTVRCurveWnd& w) {
             w.ZoomXTo(10.0, 20.0);
             w.Rezoom(0);
         },
         expected},
        {"axes font enlarged", [&large](CTVRCurveWnd& w) { w.SetAxesFont(large, true); }, expectedLarge}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto w = window(nullptr);
        road.before(*w);
        EXPECT_TRUE(picture(*w) == road.expected);
    }
}

TEST_F(CurveWndTest, ZoomedXAxisMakesRoomForItsBar)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 1);
    const int unzoomedBottom = w->GetPane(0)->GetClipRect().bottom;
    w->ZoomXTo(2.0, 5.0);
    ASSERT_NE(w->GetXZoomBar(), nullptr);
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    EXPECT_EQ(clip.bottom, unzoomedBottom - 16);
    EXPECT_EQ(w->GetXZoomBar()->GetBarRect(), CTVRRect(clip.left, clip.bottom, clip.right, clip.bottom + 16));
    EXPECT_EQ(w->GetXAxis()->GetRect().top, clip.bottom + 16);
    w->Rezoom(0);
    EXPECT_EQ(w->GetXZoomBar(), nullptr);
    EXPECT_EQ(w->GetPane(0)->GetClipRect().bottom, unzoomedBottom);
}

// ---------------------------------------------------------------------------------------------------
// back buffer and screen

TEST_F(CurveWndTest, BackBufferHoldsTheChartAndRepaintsOnlyCopy)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 1);
    const QImage* buffer = w->GetBackBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->size(), QSize(300, 200));
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    EXPECT_EQ(PixelOf(*buffer, 1, 1), kBackground);
    EXPECT_EQ(PixelOf(*buffer, 298, 100), kBackground);
    EXPECT_EQ(PixelOf(*buffer, (clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2), kPlotBackground);

    const auto paints = w->GetPendingCalls().paintBackBuffer;
    const QImage screen = w->grab().toImage();
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints);
    EXPECT_EQ(PixelOf(screen, 1, 1), kBackground);
    EXPECT_EQ(PixelOf(screen, (clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2), kPlotBackground);
}

TEST_F(CurveWndTest, EveryPixelOfTheBackBufferIsPaintedEachFrame)
{
    // The window background and the panes' own backgrounds between them cover the whole buffer, whatever
    // the plot background and however far the pane stack is scrolled: nothing of an older frame stays.
    struct Case {
        const char* name;
        bool gradient;
        COLORREF plotBackground;
        int height;
        int scroll;
    } cases[] = {{"flat", false, kPlotBackground, 200, 0},
                 {"gradient", true, 0x80C0FF, 200, 0},
                 {"transparent plot background", false, 0xFFFFFFFEu, 200, 0},
                 {"scrolled half a pane", true, 0x80C0FF, 100, 15}};
    constexpr COLORREF kStale = 0x123456;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = MakeWindow(300, c.height);
        w->GetSettings().BColorGradient = c.gradient;
        w->GetSettings().PlotBackgroundColor = c.plotBackground;
        AddPanes(*w, 3);
        w->SetScrollOffset(c.scroll);
        w->RecalcLayout();
        const QImage* buffer = w->GetBackBuffer();
        ASSERT_NE(buffer, nullptr);
        w->GetDrawContext().GetDC()->FillSolidRect(QRect(0, 0, 300, c.height), kStale);
        w->Redraw();
        int stale = 0;
        for (int y = 0; y < buffer->height(); ++y)
            for (int x = 0; x < buffer->width(); ++x) stale += PixelOf(*buffer, x, y) == kStale;
        EXPECT_EQ(stale, 0);
        EXPECT_EQ(PixelOf(*buffer, 1, 1), kBackground);
    }
}

// Dense noisy curves (enough samples for the column work to be shared among threads) and one short one.
std::vector<std::unique_ptr<CTVRChannel>> NoisyChannels()
{
    std::vector<std::unique_ptr<CTVRChannel>> data;
    static const char* const units[] = {"V", "A", "W", "W"};
    for (int k = 0; k < 4; ++k) {
        auto ch = std::make_unique<CTVRChannel>();
        ch->m_unit = units[k];
        const int samples = k == 3 ? 40 : 300000;
        std::uint32_t seed = 7u + k;
        for (int i = 0; i < samples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            ch->AppendValue(4.0 + std::sin(i * 2e-5 * (k + 1)) * 3.0 + (seed >> 8) * (1.0 / (1 << 24)), false,
                            1);
        }
        ch->m_dx = 1.0 / samples;
        data.push_back(std::move(ch));
    }
    return data;
}

// A window over the noisy curves with a shaded background and a grid, whose panes are filled before their
// curves or by them.
std::unique_ptr<CTVRCurveWnd> MakeFilledWindow(const std::vector<std::unique_ptr<CTVRChannel>>& data,
                                               bool deferred)
{
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetScreenDpi(96, 96);
    w->SetDeferredPaneFills(deferred);
    w->GetSettings().BColorGradient = true;
    w->GetSettings().PlotBackgroundColor = 0x80C0FF;
    w->GetSettings().GridVisible = true;
    w->GetSettings().GridColor = 0x404040;
    EXPECT_TRUE(w->Create("curves", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 900, 420), nullptr));
    for (const auto& ch : data) w->AddChannel(ch.get(), 2, 2);
    return w;
}

std::size_t CountDiffering(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    std::size_t differing = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) differing += a[i] != b[i];
    return differing;
}

TEST_F(CurveWndTest, PaneFillsLeftToTheCurvesGiveTheSamePicture)
{
    // A pane's fill and grid are written by the first curve's column runs (or at once when it draws
    // otherwise): the picture must be the one of filling first, byte for byte, whatever lies over the fill.
    struct Case {
        const char* name;
        void (*setUp)(CTVRCurveWnd&);
    } const cases[] = {
        {"gradient and grid", [](CTVRCurveWnd&) {}},
        {"flat fill", [](CTVRCurveWnd& w) { w.GetSettings().BColorGradient = false; }},
        {"no grid", [](CTVRCurveWnd& w) { w.GetSettings().GridVisible = false; }},
        {"scrolled stack",
         [](CTVRCurveWnd& w) {
             w.GetSettings().MinPaneHeight = 150;
             w.RecalcLayout();
             w.SetScrollOffset(70);
         }},
        {"curves beyond their panes", [](CTVRCurveWnd& w) { w.GetPane(0)->GetPlot(0)->SetYRange(4.0, 5.0); }},
        {"symbols first", [](CTVRCurveWnd& w) { w.GetPane(1)->GetPlot(0)->SetPlotStyle(3, false); }},
        {"value line", [](CTVRCurveWnd& w) { w.GetPane(1)->GetPlot(0)->AddLimitAt(4.5, 0x0000FF); }},
        {"pane legends", [](CTVRCurveWnd& w) { w.GetSettings().LegendStyle = 2; }},
        {"two plots, the first hidden",
         [](CTVRCurveWnd& w) {
             CTVRCurvePane* pane = w.GetPane(2);
             pane->GetPlot(0)->SetVisible(0, false);
         }},
        {"turned", [](CTVRCurveWnd& w) { w.SetOrientationValue(1); }},
    };
    const auto data = NoisyChannels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> pictures[2];
        for (const bool deferred : {false, true}) {
            auto w = MakeFilledWindow(data, deferred);
            c.setUp(*w);
            w->Redraw();
            const QImage* shown = w->GetOrientation() == 1 ? w->GetRotationBuffer() : w->GetBackBuffer();
            ASSERT_NE(shown, nullptr);
            pictures[deferred] = Bytes(*shown);
        }
        EXPECT_EQ(CountDiffering(pictures[0], pictures[1]), 0u);
    }
}

TEST_F(CurveWndTest, FramesThatRefillOnlyUnderOldCurvesGiveTheSamePicture)
{
    // A pane's fill is put back only under what the frame before drew over it. Through a run of changes
    // and frames, each picture must equal the one of a window that fills every pane whole.
    struct Step {
        const char* name;
        void (*change)(CTVRCurveWnd&);
    } const steps[] = {
        {"first frame", [](CTVRCurveWnd&) {}},
        {"same frame again", [](CTVRCurveWnd&) {}},
        {"curves drawn alone in between",
         [](CTVRCurveWnd& w) {
             for (int p = 0; p < w.GetPaneCount(); ++p) {
                 CTVRCurvePane* pane = w.GetPane(p);
                 for (int i = 0; i < pane->GetPlotCount(); ++i) pane->GetPlot(i)->Draw(w.GetDrawContext(), i);
             }
         }},
        {"zoomed in", [](CTVRCurveWnd& w) { w.ZoomXTo(0.2, 0.6); }},
        {"moved on", [](CTVRCurveWnd& w) { w.ZoomXTo(0.25, 0.65); }},
        {"curve shifted", [](CTVRCurveWnd& w) { w.GetPane(0)->GetPlot(0)->SetYRange(3.0, 9.0); }},
        {"cursor shown",
         [](CTVRCurveWnd& w) {
             w.StartSimpleMeasure(CTVRPoint{300, 60});
         }},
        {"cursor kept", [](CTVRCurveWnd&) {}},
        {"cursor gone", [](CTVRCurveWnd& w) { w.EndMeasure(); }},
        {"marker", [](CTVRCurveWnd& w) { w.GetPane(1)->GetPlot(0)->AddMarker(); }},
        {"value line", [](CTVRCurveWnd& w) { w.GetPane(1)->GetPlot(0)->AddLimitAt(4.5, 0x0000FF); }},
        {"value line gone",
         [](CTVRCurveWnd& w) {
             CTVRPlot* plot = w.GetPane(1)->GetPlot(0);
             plot->RemoveLimit(plot->GetLimit(0), false);
         }},
        {"curve hidden", [](CTVRCurveWnd& w) { w.GetPane(2)->GetPlot(0)->SetVisible(0, false); }},
        {"grid colour", [](CTVRCurveWnd& w) { w.GetSettings().GridColor = 0x00A000; }},
        {"no grid", [](CTVRCurveWnd& w) { w.GetSettings().GridVisible = false; }},
        {"zoomed out under no grid", [](CTVRCurveWnd& w) { w.ZoomXTo(0.0, 0.9); }},
        {"resized", [](CTVRCurveWnd& w) { w.OnSize(800, 380); }},
    };
    const auto data = NoisyChannels();
    std::unique_ptr<CTVRCurveWnd> windows[2] = {MakeFilledWindow(data, false), MakeFilledWindow(data, true)};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (auto& w : windows) {
            step.change(*w);
            w->Redraw();
        }
        EXPECT_EQ(CountDiffering(Bytes(*windows[0]->GetBackBuffer()), Bytes(*windows[1]->GetBackBuffer())),
                  0u);
    }
}

TEST_F(CurveWndTest, VerticalOrientationTurnsThePictureClockwise)
{
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetLayoutHeights(30, 0);
    w->GetSettings().BackgroundColor = kBackground;
    w->GetSettings().PlotBackgroundColor = kPlotBackground;
    w->GetSettings().BColorGradient = false;
    w->SetOrientationValue(1);
    ASSERT_TRUE(w->Create("turned", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 300, 200), nullptr));
    AddPanes(*w, 1);
    // Logical frame: 200 wide, 300 high.
    EXPECT_EQ(w->GetClientRect(), CTVRRect(0, 0, 200, 300));
    EXPECT_EQ(w->GetBackBuffer()->size(), QSize(200, 300));
    ASSERT_NE(w->GetRotationBuffer(), nullptr);
    EXPECT_EQ(w->GetRotationBuffer()->size(), QSize(300, 200));

    // A click at the top left of the screen is the logical bottom left.
    const CTVRPoint p = w->UnrotatePoint(CTVRPoint{0, 0});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 300);
    const CTVRPoint q = w->UnrotatePoint(CTVRPoint{40, 10});
    EXPECT_EQ(q.x, 10);
    EXPECT_EQ(q.y, 260);

    // Every logical pixel (x, y) shows at screen (H - 1 - y, x).
    const QImage screen = w->grab().toImage();
    const QImage logical = *w->GetBackBuffer();
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    const std::vector<std::pair<int, int>> points = {
        {1, 1}, {(clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2}, {199, 299}, {150, 20}};
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(PixelOf(screen, 300 - 1 - y, x), PixelOf(logical, x, y));
    }
    EXPECT_EQ(PixelOf(screen, 300 - 1 - (clip.top + clip.bottom) / 2, (clip.left + clip.right) / 2),
              kPlotBackground);
}

// ---------------------------------------------------------------------------------------------------
// axis fitting and zoom

TEST_F(CurveWndTest, FixedRangeShowsTheNewestData)
{
    auto w = MakeWindow(400, 200);
    w->GetXAxis()->AxisAuto = 2;
    w->GetXAxis()->RangeValue = 10.0;
    auto c = MakeChannel("a", "V", 101);  // x 0 .. 100
    w->AddChannel(c.get(), 2, 2);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MinValue, 90.0);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MaxValue, 100.0);
    EXPECT_EQ(w->GetZoomLevel(), 1);
    EXPECT_DOUBLE_EQ(w->GetDataMax(), 100.0);

    // AxisAuto 3 counts samples: 5 samples of 0.5 s.
    auto v = MakeWindow(400, 200);
    v->GetXAxis()->AxisAuto = 3;
    v->GetXAxis()->RangeValue = 5.0;
    auto d = MakeChannel("b", "V", 41);
    d->m_dx = 0.5;  // x 0 .. 20
    v->AddChannel(d.get(), 2, 2);
    EXPECT_DOUBLE_EQ(v->GetXAxis()->MinValue, 17.5);
    EXPECT_DOUBLE_EQ(v->GetXAxis()->MaxValue, 20.0);
}

TEST_F(CurveWndTest, NiceRangeRoundsOutwards)
{
    CTVRCurveWnd w;
    // Span 16.57: nice step 20 (mantissa 2), so the ends go to multiples of 0.5.
    w.SetNiceXRange(1.23, 17.8, 0);
    EXPECT_DOUBLE_EQ(w.GetXAxis()->MinValue, 1.0);
    EXPECT_DOUBLE_EQ(w.GetXAxis()->MaxValue, 18.0);
    EXPECT_EQ(w.GetXAxis()->AxisAuto, 0);
    // Ends that are multiples already stay.
    w.SetNiceXRange(-20.0, 40.0, 0);
    EXPECT_DOUBLE_EQ(w.GetXAxis()->MinValue, -20.0);
    EXPECT_DOUBLE_EQ(w.GetXAxis()->MaxValue, 40.0);
}

TEST_F(CurveWndTest, ZoomLevelsStepBackAndShowTheLimit)
{
    auto w = MakeWindow(400, 200);
    AddPanes(*w, 1);  // x 0 .. 10
    w->ZoomXTo(2.0, 8.0);
    w->ZoomXTo(3.0, 4.0);
    EXPECT_EQ(w->GetZoomLevel(), 2);
    w->Rezoom(2);
    EXPECT_EQ(w->GetZoomLevel(), 1);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MinValue, 2.0);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MaxValue, 8.0);
    w->Rezoom(0);
    EXPECT_EQ(w->GetZoomLevel(), 0);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MinValue, 0.0);
    EXPECT_DOUBLE_EQ(w->GetXAxis()->MaxValue, 10.0);

    std::vector<std::string> shown;
    const auto old =
        CTVRCurveWnd::SetMessageBoxHandler([&](const CTVRString& text, const CTVRString& caption) {
            shown.push_back(std::string(caption.View()) + "|" + std::string(text.View()));
        });
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 2.0}) {
        w->ZoomXTo(2.0, bad);
        EXPECT_EQ(w->GetZoomLevel(), 0);
    }
    EXPECT_TRUE(shown.empty());
    w->SetLanguageValue(1);
    w->ZoomXTo(1.0, 1.0 + 1e-12);
    w->SetLanguageValue(0);
    w->ZoomXTo(1.0, 1.0 + 1e-12);
    EXPECT_EQ(w->GetZoomLevel(), 0);
    CTVRCurveWnd::SetMessageBoxHandler(old);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Attention!|Maximum zoom resolution reached!");
    EXPECT_EQ(shown[1], "Achtung!|Maximale Zoom-Aufl\xF6sung erreicht!");
}

TEST_F(CurveWndTest, RefreshAndZoomTellTheHosts)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 1);
    Host host;
    w->RegisterEvent(23, WM_USER + 30, host.handle.Get());
    w->RegisterEvent(14, WM_USER + 18, host.handle.Get());
    tvr::platform::DispatchPostedMessages();
    w->Refresh();
    w->Rezoom(0);
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(host.messages, (std::vector<std::uint32_t>{WM_USER + 30, WM_USER + 18}));
    w->UnregisterEvent(23, host.handle.Get());
    w->UnregisterEvent(14, host.handle.Get());
}

// Event 14 tells the hosts of every new shown X range, once per operation, whichever way it was set; a
// range set again to what it was, or a zoom history state, tells nothing.
TEST_F(CurveWndTest, EveryNewShownXRangeTellsTheHostsOnce)
{
    struct Row {
        const char* name;
        std::function<void(CTVRCurveWnd&)> change;
        std::size_t events;
    };
    const Row rows[] = {
        {"zoom to an X range", [](CTVRCurveWnd& w) { w.ZoomXTo(2.0, 4.0); }, 1},
        {"fixed X range setter", [](CTVRCurveWnd& w) { w.SetXRange(1.0, 3.0, 1, true); }, 1},
        {"X range setter without redraw", [](CTVRCurveWnd& w) { w.SetXRange(1.0, 3.0, 1, false); }, 1},
        {"range value setter", [](CTVRCurveWnd& w) { w.SetXRangeValue(4.0, true); }, 1},
        {"two setters in a row",
         [](CTVRCurveWnd& w) {
             w.SetXRangeValue(4.0, false);
             w.SetXRange(0.0, 10.0, 2, true);
         },
         1},
        {"rezoom after a zoom, which posts it itself",
         [](CTVRCurveWnd& w) {
             w.ZoomXTo(2.0, 4.0);
             w.Rezoom(0);
         },
         1},
        {"the range it already shows",
         [](CTVRCurveWnd& w) {
             const CTVRXAxis& x = *w.GetXAxis();
             w.SetXRange(x.MinValue, x.MaxValue, x.AxisAuto, true);
         },
         0},
    };
    auto settle = [] {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            tvr::platform::DispatchPostedMessages();
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto w = MakeWindow(300, 200);
        AddPanes(*w, 1);
        Host host;
        w->RegisterEvent(CTVRCurveWnd::kEventZoom, WM_USER + 18, host.handle.Get());
        settle();
        host.messages.clear();
        row.change(*w);
        settle();
        EXPECT_EQ(host.messages.size(), row.events);
    }
}

TEST_F(CurveWndTest, HostsHearOfResizeAndCloseAndBarsHandOnMoves)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 1);
    Host host;
    w->RegisterEvent(8, WM_USER + 2, host.handle.Get());
    w->RegisterEvent(11, WM_USER + 11, host.handle.Get());
    w->resize(320, 210);
    // Sent at once, the new size in the two halves of lParam.
    ASSERT_EQ(host.messages, std::vector<std::uint32_t>{WM_USER + 2});
    EXPECT_EQ(GET_X_LPARAM(host.lastLParam), 320);
    EXPECT_EQ(GET_Y_LPARAM(host.lastLParam), 210);

    w->ZoomXTo(2.0, 4.0);
    CTVRXZoomBar* bar = w->GetXZoomBar();
    ASSERT_NE(bar, nullptr);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 3), bar->mapToGlobal(QPointF(5, 3)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    const CTVRRect r = bar->GetBarRect();
    EXPECT_EQ(w->GetLastMouseMove(), (CTVRPoint{r.left + 5, r.top + 3}));

    w->close();
    EXPECT_FALSE(w->IsCreated());
    EXPECT_EQ(host.messages.back(), WM_USER + 11);
    w->UnregisterEvent(8, host.handle.Get());
    w->UnregisterEvent(11, host.handle.Get());
}

TEST_F(CurveWndTest, AutoRedrawOffDefersTheLayout)
{
    auto w = MakeWindow(300, 200);
    w->SetAutoRedraw(false, true);
    EXPECT_TRUE(w->AreMeasureCursorsHidden());
    const auto paints = w->GetPendingCalls().paintBackBuffer;
    AddPanes(*w, 3);
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints);
    w->SetAutoRedraw(true, true);
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints + 1);
    EXPECT_FALSE(w->AreMeasureCursorsHidden());
    EXPECT_TRUE(w->GetPane(2)->IsShown());

    // Before creation the bracket stores the flag only.
    CTVRCurveWnd uncreated;
    uncreated.SetAutoRedraw(false, false);
    uncreated.SetAutoRedraw(true, false);
    EXPECT_TRUE(uncreated.GetAutoRedraw());
    EXPECT_EQ(uncreated.GetPendingCalls().paintBackBuffer, 0);
}

// Layouts made inside the bracket are painted once, when the bracket closes or when the picture is read
// first; either way it is the picture of the last layout, cursor lines included.
TEST_F(CurveWndTest, PictureOfALayoutMadeWhileAutoRedrawIsOffIsPaintedWhenRead)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 2);
    w->StartDifferentialMeasure(CTVRPoint{120, 60}, true);
    ASSERT_EQ(w->GetMeasureMode(), 2);
    w->SetAutoRedraw(false, false);
    const auto paints = w->GetPendingCalls().paintBackBuffer;
    w->resize(360, 240);
    w->resize(340, 230);
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints);

    const QImage read = w->GetBackBuffer()->copy();
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints + 1);
    EXPECT_EQ(read.size(), QSize(340, 230));
    w->PaintBackBuffer();
    EXPECT_EQ(Bytes(read), Bytes(*w->GetBackBuffer()));

    // The screen copies the same picture.
    w->resize(320, 220);
    const QImage screen = w->grab(QRect(0, 0, 320, 220)).toImage().convertToFormat(QImage::Format_RGB32);
    w->PaintBackBuffer();
    const QImage fresh = w->GetBackBuffer()->convertToFormat(QImage::Format_RGB32);
    const CTVRRect clip = w->GetPane(1)->GetClipRect();
    for (const int y : {clip.top + 2, (clip.top + clip.bottom) / 2, clip.bottom - 2}) {
        SCOPED_TRACE(y);
        for (int x = clip.left; x < clip.right; ++x) ASSERT_EQ(screen.pixel(x, y), fresh.pixel(x, y)) << x;
    }
}

// ---------------------------------------------------------------------------------------------------
// clipboard picture and printing

TEST_F(CurveWndTest, ClipboardCanvasFollowsCentimetresAndDpi)
{
    CTVRCurveWnd w;
    w.SetScreenDpi(96, 96);
    EXPECT_EQ(w.GetClipboardCanvasSize(15.0, 15.0, 1.0), QSize(567, 567));
    EXPECT_EQ(w.GetClipboardCanvasSize(20.0, 10.0, 1.0), QSize(756, 378));
    w.SetOrientationValue(1);
    EXPECT_EQ(w.GetClipboardCanvasSize(20.0, 10.0, 1.0), QSize(378, 378));
}

TEST_F(CurveWndTest, ClipboardPictureIsTurnedInVerticalOrientation)
{
    // The same square chart drawn upright (10 x 10 cm) and turned (20 x 10 cm becomes 10 x 10 cm).
    std::vector<QImage> pictures;
    for (int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetScreenDpi(96, 96);
        w->SetOrientationValue(orientation);
        ASSERT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 300, 200), nullptr));
        AddPanes(*w, 1);
        QByteArray svg;
        QImage image;
        w->RenderClipboardPicture(orientation == 1 ? 20.0 : 10.0, 10.0, 1.0, &svg, &image);
        EXPECT_TRUE(svg.contains("<svg"));
        EXPECT_TRUE(svg.contains("viewBox=\"0 0 378 378\"")) << svg.left(400).toStdString();
        ASSERT_EQ(image.size(), QSize(378, 378));
        EXPECT_EQ(qAlpha(image.pixel(200, 150)), 0);  // backgrounds are left unfilled
        pictures.push_back(image);
    }
    // Turning the upright picture a quarter clockwise gives the turned one. Lines stepped under the turn
    // may sit one pixel over, so a pixel counts as matched when the other picture has one next to it.
    const QImage turned = pictures[0].transformed(QTransform().rotate(90.0));
    ASSERT_EQ(turned.size(), pictures[1].size());
    auto opaqueNear = [](const QImage& image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                    qAlpha(image.pixel(px, py)) != 0)
                    return true;
            }
        }
        return false;
    };
    int opaque = 0, differ = 0;
    for (int y = 0; y < turned.height(); ++y) {
        for (int x = 0; x < turned.width(); ++x) {
            const bool a = qAlpha(turned.pixel(x, y)) != 0;
            const bool b = qAlpha(pictures[1].pixel(x, y)) != 0;
            opaque += a ? 1 : 0;
            if ((a && !opaqueNear(pictures[1], x, y)) || (b && !opaqueNear(turned, x, y))) ++differ;
        }
    }
    EXPECT_GT(opaque, 300);
    EXPECT_LT(differ, opaque / 50);
}

TEST_F(CurveWndTest, CopyToClipboardTakesCommaAndKeepsTheSize)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 1);
    std::vector<std::string> offered;
    bool accept = true;
    const auto old =
        CTVRCurveWnd::SetClipSizeAsker([&](CTVRCurveWnd&, CTVRString& width, CTVRString& height) {
            offered.push_back(std::string(width.View()) + "x" + std::string(height.View()));
            width = "12,5";
            height = "8";
            return accept;
        });
    EXPECT_EQ(w->CopyToClipboard(), 1);
    EXPECT_DOUBLE_EQ(w->GetClipboardWidth(), 12.5);
    EXPECT_DOUBLE_EQ(w->GetClipboardHeight(), 8.0);
    accept = false;
    EXPECT_EQ(w->CopyToClipboard(), 2);
    EXPECT_DOUBLE_EQ(w->GetClipboardWidth(), 12.5);
    CTVRCurveWnd::SetClipSizeAsker(old);
    EXPECT_EQ(offered, (std::vector<std::string>{"15.0x15.0", "12.5x8.0"}));
}

TEST_F(CurveWndTest, PrintingLeavesTheWindowAsItWas)
{
    auto w = MakeWindow(300, 100);
    AddPanes(*w, 3);
    w->SetScrollOffset(30);
    w->RecalcLayout();
    const std::vector<std::uint32_t> before = Bytes(*w->GetBackBuffer());
    const int offset = w->GetScrollOffset();
    ASSERT_GT(offset, 0);

    QImage page(1000, 800, QImage::Format_RGB32);
    page.setDotsPerMeterX(3780);  // 96 dpi
    page.setDotsPerMeterY(3780);
    page.fill(Qt::white);
    tvr::platform::DeviceContext dc(&page);
    const CTVRRect rect(100, 100, 600, 400);
    const QSize canvas = w->GetPrintCanvasSize(&dc, rect);
    EXPECT_NEAR(canvas.width(), 600, 6);
    EXPECT_NEAR(canvas.height(), 360, 4);
    w->PrintTo(&dc, rect);
    dc.Finish();
    // The chart lands inside the rectangle and nowhere else.
    EXPECT_EQ(page.pixel(50, 50), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(700, 500), qRgb(255, 255, 255));
    EXPECT_EQ(tvr::platform::FromQRgb(page.pixel(350, 250)) & 0xFFFFFF, kPlotBackground);

    tvr::test::TempDir dir;
    const std::string pdf = dir.Path() + "/page.pdf";
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        tvr::platform::DeviceContext pdc(&printer);
        w->PrintTo(&pdc, CTVRRect(0, 0, printer.width(), printer.height() / 2));
        EXPECT_TRUE(pdc.Finish());
    }
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);

    QByteArray svg;
    w->RenderClipboardPicture(10.0, 10.0, 1.0, &svg, nullptr);
    EXPECT_EQ(w->GetScrollOffset(), offset);
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), before);
    EXPECT_NE(w->GetYScrollBar(), nullptr);
}

// A click after a print or a copy must find the event texts and markers where the screen shows them, not
// where the printed or copied picture had them.
TEST_F(CurveWndTest, PrintingAndCopyingKeepWhereLabelsAreHit)
{
    auto w = MakeWindow(300, 200);
    AddPanes(*w, 1);
    CTVRPlot* plot = w->GetPane(0)->GetPlot(0);
    plot->PlotStyle = 6;
    CTVRMarkerSettings record;
    record.Type = 5;
    record.Value = 5.0;
    record.Text = "mark";
    CTVRMarker* marker = plot->AddMarkerFromSettings(record, CTVRFont());
    w->RecalcLayout();
    ASSERT_FALSE(plot->LabelBoxes.empty());
    const std::vector<CTVRRect> labels = plot->LabelBoxes;
    const CTVRRect box = marker->Box;
    ASSERT_FALSE(box.IsEmpty());
    const CTVRPoint onLabel{(labels.front().left + labels.front().right) / 2,
                            (labels.front().top + labels.front().bottom) / 2};
    ASSERT_TRUE(plot->HitTest(onLabel));

    struct Road {
        const char* name;
        std::function<void()> draw;
    };
    QImage page(2000, 1600, QImage::Format_RGB32);
    page.setDotsPerMeterX(3780);
    page.setDotsPerMeterY(3780);
    const std::vector<Road> roads = {
        {"print",
         [&] {
             tvr::platform::DeviceContext dc(&page);
             w->PrintTo(&dc, CTVRRect(700, 900, 1900, 1500));
             dc.Finish();
         }},
        {"clipboard", [&] { w->RenderClipboardPicture(30.0, 12.0, 1.0, nullptr, &page); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.draw();
        EXPECT_EQ(plot->LabelBoxes, labels);
        EXPECT_EQ(marker->Box, box);
        EXPECT_TRUE(plot->HitTest(onLabel));
        EXPECT_EQ(plot->FindMarkerAtPoint(CTVRPoint{(box.left + box.right) / 2, box.top + 2}), marker);
    }
}

}  // namespace
