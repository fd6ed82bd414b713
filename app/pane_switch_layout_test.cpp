// Switching the record window's panes from the menu resizes the curves window several times while the
// window rebuilds its panes; the window lays itself out once, when the rebuild ends. Whatever the user
// sees afterwards (picture, axes, tick labels, legend, the read-outs of a running measurement) must be
// what a fresh layout of the same window gives.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/y_axis.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

// Channels of units of their own and ranges that differ: a pane each, more than the window shows, so
// that the stack scrolls and each axis has labels of its own.
Bytes Recording(int channels)
{
    Bytes file = Bytes::File();
    for (int k = 0; k < channels; ++k) {
        const std::string name = "Kanal " + std::to_string(k);
        const std::string unit = "V/" + std::to_string(k);
        Bytes p;
        p.U16(static_cast<std::uint16_t>(k)).U16(0).Str8(name.c_str()).Str8("Gruppe").Str8("").Str8("s");
        p.Str8(unit.c_str()).Str8("").U32(0).U8(0).U8(5).U8(0).F64(45000.5).F64(0.01).F64(0.0);
        file.Block(106, p);
    }
    for (int k = 0; k < channels; ++k) {
        Bytes p;
        for (int i = 0; i < 200; ++i)
            p.F64(k * 3.7 + (k + 1) * 1.37 * std::sin(2 * std::numbers::pi * (k % 5 + 1) * i / 200.0));
        file.DataBlock(34, static_cast<std::uint32_t>(k), p);
    }
    return file;
}

// What the user sees of the curves window.
struct Seen {
    QImage picture;
    std::vector<std::string> axes;  // per shown pane and axis: its place, width and tick labels
    std::vector<std::string> legend;
    std::vector<std::string> readouts;  // shown flying windows: place and text

    bool operator==(const Seen&) const = default;
};

class PaneSwitch : public tvr::test::RunningProgram {
protected:
    PaneSwitch() : RunningProgram("pane_switch") {}

    // Picks the menu item as the user does: the menu opens (its items are updated), the item is chosen.
    void Menu(std::uint32_t id)
    {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, id)) << "menu item " << id << " missing or greyed";
        Settle();
    }

    Seen Look()
    {
        CTVRCurveWnd& curves = Curves();
        Seen seen;
        seen.picture = curves.GetBackBuffer()->copy();
        for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = curves.GetPane(p);
            if (!pane->IsShown()) continue;
            for (std::int32_t a = 0; a < pane->GetYAxisCount(); ++a) {
                const CTVRYAxis* axis = pane->GetYAxis(a);
                const CTVRRect r = axis->GetRect().GetNormalized();
                std::vector<CTVRString> labels;
                CTVRString unit;
                axis->FormatTickLabels(false, labels, unit);
                std::string text =
                    std::to_string(p) + "/" + std::to_string(a) + ": " + std::to_string(r.left) + "," +
                    std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom) +
                    " w" + std::to_string(axis->GetAxisWidth()) + " [" + std::string(unit.View()) + "]";
                for (const CTVRString& label : labels) text += " " + std::string(label.View());
                seen.axes.push_back(text);
            }
        }
        if (const CTVRLegend* legend = curves.GetMainLegend()) {
            for (std::size_t i = 0; i < legend->GetEntryCount(); ++i) {
                const CTVRRect r = legend->GetEntryRect(i);
                seen.legend.push_back(std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                      std::to_string(r.right) + "," + std::to_string(r.bottom));
            }
        }
        for (const QWidget* child : curves.findChildren<QWidget*>()) {
            const auto* tip = dynamic_cast<const CTVRFlyingWnd*>(child);
            if (tip == nullptr || !tip->isVisible()) continue;
            const QRect g = tip->geometry();
            seen.readouts.push_back(std::to_string(g.x()) + "," + std::to_string(g.y()) + "," +
                                    std::to_string(g.width()) + "," + std::to_string(g.height()) + " " +
                                    std::string(tip->GetText().View()));
        }
        std::sort(seen.readouts.begin(), seen.readouts.end());
        return seen;
    }

    // The same window laid out and painted anew, its read-outs placed anew.
    Seen LookLaidOutAnew()
    {
        Curves().HideMeasureCursors();
        Curves().Redraw();
        Curves().ShowMeasureCursors();
        Settle();
        return Look();
    }
};

void ExpectSame(const Seen& seen, const Seen& expected)
{
    EXPECT_EQ(seen.axes, expected.axes);
    EXPECT_EQ(seen.legend, expected.legend);
    EXPECT_EQ(seen.readouts, expected.readouts);
    ASSERT_EQ(seen.picture.size(), expected.picture.size());
    EXPECT_TRUE(seen.picture == expected.picture) << "the picture differs from a fresh layout's";
}

TEST_F(PaneSwitch, PanesSwitchedFromTheMenuLeaveTheCurvesAsAFreshLayoutDoes)
{
    const std::string file = m_tmp.Path() + "/switch.kmd";
    ASSERT_TRUE(Recording(40).WriteTo(file));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    // A running measurement: its line and read-outs follow every layout.
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), CTVRCurveWnd::kCmdSimpleMeasure, Settle));
    QTest::mouseClick(&Curves(), Qt::LeftButton, {}, QPoint(Curves().width() / 3, Curves().height() / 3));
    Settle();
    const Seen before = Look();
    ASSERT_FALSE(before.readouts.empty());
    ASSERT_GT(before.axes.size(), 2u);

    // The user's steps: menu items, and the window dragged smaller and back.
    const QSize size = m_frame->size();
    const struct {
        const char* name;
        std::function<void()> take;
    } steps[] = {{"channel tree shown", [&] { Menu(tvr::app::ID_SHOW_CHANNEL_TREE); }},
                 {"value list shown", [&] { Menu(tvr::app::ID_SHOW_VALUES); }},
                 {"window made smaller", [&] { m_frame->resize(size - QSize(90, 70)); }},
                 {"channel tree hidden", [&] { Menu(tvr::app::ID_SHOW_CHANNEL_TREE); }},
                 {"window as large as before", [&] { m_frame->resize(size); }},
                 {"value list hidden", [&] { Menu(tvr::app::ID_SHOW_VALUES); }}};
    CTVRRecordWnd& record = m_app.m_pView->GetRecordWnd();
    const bool tree = record.IsChTreeShown();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.take();
        Settle();
        const Seen seen = Look();
        ExpectSame(seen, LookLaidOutAnew());
    }
    EXPECT_EQ(record.IsChTreeShown(), tree);
    SCOPED_TRACE("back where it started");
    ExpectSame(Look(), before);
}

}  // namespace
