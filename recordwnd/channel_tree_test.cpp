/*
 * Google Test cases that drive the channel tree widget against a real channel list, a curves
 * window and a spectra window, then check the rendered rows, the curves' visibility codes and the
 * channels' flags and groups. The fixture builds five channels and both windows; each test fills
 * the tree with SetSources (file or window view) or SetSelectionList (selection mode) before
 * expanding or reading rows, because filling rebuilds every item. Input reaches the tree as real
 * mouse clicks and key presses, found through the tree's own hit test, or as OnCommand and
 * OnTreeNotify calls. Drags swap in a drag runner through SetDragRunner, so a drop can be
 * delivered synchronously while the tree still counts the drag as running.
 */
#include "recordwnd/channel_tree.h"

#include "recordwnd/channel_drag.h"
#include "recordwnd/curve_wnd_adapter.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/y_axis.h"
#include "controls/edit_ctrl.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "foundation/tools.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"
#include "tests/widget_application.h"

#include <QDrag>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

// Copies exactly GetLength characters into a std::string, so comparisons see the string's stored
// length.
std::string Text(const CTVRString& s) { return std::string(s, static_cast<std::size_t>(s.GetLength())); }

// Reads column 0, the only column these tests inspect, through the platform's QString codec.
std::string ItemText(QTreeWidgetItem* item) { return tvr::platform::FromQString(item->text(0)); }

// Channels {A: a1, a2; B: b1; "": r1, r2}; a curves window whose pane 0 shows a1 and a2 and pane 1 b1, r1
// and r2; a spectra window with one plot of a1.
class ChannelTreeTest : public ::testing::Test {
protected:
    // Channel indexes 0 to 4 are a1, a2, b1, r1 and r2; tests reach channels by these indexes, for
    // example GetAt(2) for b1.
    ChannelTreeTest()
    {
        tvr::test::EnsureWidgetApplication();
        // An empty group name puts the channel at the root of the file view.
        const std::pair<const char*, const char*> names[] = {
            {"A", "a1"}, {"A", "a2"}, {"B", "b1"}, {"", "r1"}, {"", "r2"}};
        for (const auto& [group, name] : names) {
            CTVRChannel* channel = channels.GetAt(static_cast<std::uint32_t>(channels.AddNew()));
            channel->m_group = group;
            channel->m_name = name;
            channel->m_uniqueName = name;
            channel->m_unit = "V";
            // Every channel starts with its selected flag set, so selection mode starts fully
            // ticked.
            channel->m_selected = 1;
        }
        // The window already has pane 0, so this makes pane 1; the later pane-count assert of 2
        // relies on this.
        curves.AddPane();
        AddCurve(curves, 0, 0);
        AddCurve(curves, 0, 1);
        // Channels 2, 3 and 4 (b1, r1, r2) go to pane 1 as plots 0, 1 and 2.
        for (std::uint32_t c = 2; c < 5; ++c) AddCurve(curves, 1, c);
        // The spectra plot is attached to this separate channel object, which carries a1's group
        // and names, not to the list's a1 entry.
        spectrumChannel.m_group = "A";
        spectrumChannel.m_name = "a1";
        spectrumChannel.m_uniqueName = "a1";
        spectrumPlot = AddCurve(spectra, 0, 0, &spectrumChannel);
        // Sizing and showing the tree gives items real geometry, which visualItemRect, HitTest and
        // the synthesised clicks depend on.
        tree.resize(300, 400);
        tree.show();
    }

    // Appends a plot of a list channel, or of `own` if given, to the pane and returns the plot as
    // stored in the pane, which owns it.
    CTVRPlot* AddCurve(CTVRCurveWnd& window, std::int32_t pane, std::uint32_t channel,
                       CTVRChannel* own = nullptr)
    {
        CTVRCurvePane* p = window.GetPane(pane);
        // A pane gets its Y axis with its first curve, since every plot here attaches to axis 0.
        if (p->GetYAxisCount() == 0) p->AppendYAxis(std::make_unique<CTVRYAxis>(&window));
        auto plot = std::make_unique<CTVRPlot>(&window);
        plot->Attach(own != nullptr ? own : channels.GetAt(channel), window.GetXAxis(), p->GetYAxis(0));
        return p->GetPlot(p->AppendPlot(std::move(plot)));
    }

    // The plot at `index` within `pane` of the curves window.
    CTVRPlot* Curve(std::int32_t pane, std::int32_t index) { return curves.GetPane(pane)->GetPlot(index); }

    QTreeWidgetItem* Find(const std::string& text)
    {
        // The iterator also visits children of collapsed groups, so Find works before ExpandAll;
        // with duplicate texts the first in tree order wins.
        for (QTreeWidgetItemIterator it(tree.GetTreeCtrl()); *it != nullptr; ++it) {
            if (ItemText(*it) == text) return *it;
        }
        return nullptr;
    }

    // The tree as lines: "text" for roots, "  text" for children, with [x] or [ ] for the box.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* root = t->topLevelItem(i);
            // A partially checked box prints as "[ ]", because only Qt::Checked gives "[x]".
            lines.push_back((root->checkState(0) == Qt::Checked ? "[x] " : "[ ] ") + ItemText(root));
            // Only two levels are printed; the tree here has no deeper items.
            for (int c = 0; c < root->childCount(); ++c) {
                QTreeWidgetItem* child = root->child(c);
                lines.push_back((child->checkState(0) == Qt::Checked ? "  [x] " : "  [ ] ") +
                                ItemText(child));
            }
        }
        return lines;
    }

    // A point on the item's check box, found through the tree's own hit test.
    QPoint CheckBoxPoint(QTreeWidgetItem* item)
    {
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        // Scrolling first keeps the row inside the viewport, so the scanned points land on it.
        t->scrollToItem(item);
        const QRect row = t->visualItemRect(item);
        // Scans the row's vertical centre from the left edge and stops at the first x the tree
        // reports as this item's check box.
        for (int x = 0; x < t->viewport()->width(); ++x) {
            const QPoint point(x, row.center().y());
            const CTVRTreeCtrl::HitResult hit = t->HitTest(point);
            if (hit.item == item && hit.zone == CTVRTreeCtrl::HitZone::CheckBox) return point;
        }
        ADD_FAILURE() << "no check box on " << ItemText(item);
        // The failure is already recorded; the returned origin only lets the caller continue.
        return QPoint();
    }

    void ClickBox(QTreeWidgetItem* item)
    {
        QTest::mouseClick(tree.GetTreeCtrl()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          CheckBoxPoint(item));
    }

    void ClickLabel(QTreeWidgetItem* item)
    {
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        t->scrollToItem(item);
        // The label rect's centre avoids the box and the expand button, so this click moves the
        // caret without toggling anything.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, t->GetLabelRect(item).center());
    }

    // A click on the item's expand button, found through the tree's own hit test.
    void ClickExpandButton(QTreeWidgetItem* item)
    {
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        t->scrollToItem(item);
        const QRect row = t->visualItemRect(item);
        // Same scan as CheckBoxPoint, but clicks the first point reported as this item's expand
        // button.
        for (int x = 0; x < t->viewport()->width(); ++x) {
            const QPoint point(x, row.center().y());
            const CTVRTreeCtrl::HitResult hit = t->HitTest(point);
            if (hit.item != item || hit.zone != CTVRTreeCtrl::HitZone::Button) continue;
            QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, point);
            return;
        }
        ADD_FAILURE() << "no expand button on " << ItemText(item);
    }

    void Select(std::initializer_list<QTreeWidgetItem*> items)
    {
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        // Clears the previous selection so only the given items stay selected; at least one item
        // is required, because the first becomes the selection mark.
        t->SelectAll(false);
        for (QTreeWidgetItem* item : items) t->SetItemStateEx(item, TVIS_SELECTED, TVIS_SELECTED);
        t->SetSelectionMark(*items.begin());
    }

    void ExpandAll()
    {
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        // Expands only top-level items, which is enough for the two-level tree.
        for (int i = 0; i < t->topLevelItemCount(); ++i) t->topLevelItem(i)->setExpanded(true);
    }

    // Starts a drag of the selected items; while it runs, `during` gets the chance to drop.
    void Drag(const std::function<void(QDrag&)>& during)
    {
        // The replacement runner calls `during` in place of a real drag loop and reports a move;
        // the previous runner comes back afterwards.
        auto previous = CTVRChannelTree::SetDragRunner([&](QDrag& drag) {
            during(drag);
            return Qt::MoveAction;
        });
        // Starts the drag the way the tree control notifies it, from the first selected item.
        TVRTreeNotify notify;
        notify.code = TVN_BEGINDRAG;
        notify.itemNew = tree.GetTreeCtrl()->GetFirstSelectedItem();
        // The tests expect 0 here when a drag ran and 1 when read-only mode refused it.
        dragResult = tree.OnTreeNotify(*tree.GetTreeCtrl(), notify);
        CTVRChannelTree::SetDragRunner(std::move(previous));
    }

    // Synthesised drag-over and drop at the item's row (or at a point) on the tree's viewport.
    void DropAt(const QMimeData* data, QTreeWidgetItem* target,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sends enter, move and drop in the order a real drag delivers them, all at the target
        // row's centre and offering both copy and move.
        QWidget* viewport = tree.GetTreeCtrl()->viewport();
        const QPoint point = tree.GetTreeCtrl()->visualItemRect(target).center();
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &drop);
    }

    // Declared first, so the widget application exists before the channel list, the windows and
    // the tree are built; members are constructed in declaration order.
    struct Application {
        Application() { tvr::test::EnsureWidgetApplication(); }
    } application;
    CTVRChannelList channels;
    CTVRCurveWnd curves;
    CTVRCurveWnd spectra;
    CTVRChannel spectrumChannel;
    // Points into the spectra window, which owns the plot.
    CTVRPlot* spectrumPlot = nullptr;
    CTVRChannelTree tree;
    // Stays -1 until Drag has run.
    LRESULT dragResult = -1;
};

TEST_F(ChannelTreeTest, FileViewListsGroupsThenRootChannelsAndButtonsFollowTheMode)
{
    // Language 1 yields the button text checked below; language 0, used elsewhere, yields "leer"
    // and "Neue Gruppe".
    tree.SetLanguage(1);
    tree.SetSources(&channels, &curves, &spectra);
    ExpandAll();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[x] A", "  [x] a1", "  [x] a2", "[x] B", "  [x] b1",
                                                 "[x] r1", "[x] r2"}));
    // The button of the current mode is disabled and the other enabled.
    EXPECT_FALSE(tree.GetFileViewButton()->isEnabled());
    EXPECT_TRUE(tree.GetWindowViewButton()->isEnabled());
    EXPECT_EQ(tree.GetFileViewButton()->text(), QStringLiteral("File Structure"));
    // GetItems follows the tree's order, group members first and root channels after: item 2 is b1
    // in group 1 (B), item 3 is r1 with no group, item 4 is r2, plot 2 of pane 1.
    EXPECT_EQ(tree.GetItems()[2].group, 1);
    EXPECT_EQ(tree.GetItems()[3].group, CTVRChannelTree::kNoGroup);
    EXPECT_EQ(tree.GetItems()[4].pane, 1);
    EXPECT_EQ(tree.GetItems()[4].plot, 2);

    // In window view each pane is a root row labelled with its first and last curve's names, "a1
    // .. a2" for pane 0.
    tree.OnCommand(CTVRChannelTree::kWindowViewButtonId);
    EXPECT_EQ(tree.GetMode(), CTVRChannelTree::kModeWindow);
    EXPECT_TRUE(tree.GetFileViewButton()->isEnabled());
    EXPECT_FALSE(tree.GetWindowViewButton()->isEnabled());
    ExpandAll();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[x] a1 .. a2", "  [x] a1", "  [x] a2", "[x] b1 .. r2",
                                                 "  [x] b1", "  [x] r1", "  [x] r2"}));

    // Selection mode hides both view buttons and gives their space to the tree control.
    tree.SetSelectionList(&channels);
    EXPECT_TRUE(tree.GetFileViewButton()->isHidden());
    EXPECT_TRUE(tree.GetWindowViewButton()->isHidden());
    EXPECT_EQ(tree.GetTreeCtrl()->height(), tree.height());
}

// In file view each channel's box and record follow its first curve in the window (a channel shown
// twice, the second curve left out of the count), and a channel the window does not show is ticked.
TEST_F(ChannelTreeTest, FileViewBoxesFollowEachChannelsFirstCurve)
{
    CTVRChannel* c1 = channels.GetAt(static_cast<std::uint32_t>(channels.AddNew()));
    c1->m_group = "B";
    c1->m_name = "c1";
    c1->m_uniqueName = "c1";
    // Puts a1 in pane 1 as well, as plot 3 after r2, so a1 has two curves.
    CTVRPlot* second = AddCurve(curves, 1, 0);  // a1 again, after r2
    struct Case {
        std::int32_t first;   // code of a1's curve in pane 0
        std::int32_t second;  // code of a1's curve in pane 1
        std::int32_t b1;
        bool a1Ticked;
        bool b1Ticked;
    };
    // Codes 0, 1 and 2 count as ticked and 3 and 4 as unticked; case {3, 0, 4} leaves a1 unticked
    // although its second curve is ticked, because only the first curve counts.
    const Case cases[] = {
        {0, 3, 0, true, true},  {3, 0, 4, false, false}, {4, 1, 2, false, true},
        {1, 4, 3, true, false}, {2, 3, 1, true, true},
    };
    // A group with a channel left out shows a box that is not a plain tick.
    const auto box = [](bool ticked) { return std::string(ticked ? "[x] " : "[ ] "); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Curve(0, 0)->Visible = c.first;
        second->Visible = c.second;
        Curve(1, 0)->Visible = c.b1;
        // Each case refills the tree, which rereads the codes just set.
        tree.SetSources(&channels, &curves, nullptr);
        ExpandAll();
        EXPECT_EQ(Lines(),
                  (std::vector<std::string>{box(c.a1Ticked) + "A", "  " + box(c.a1Ticked) + "a1", "  [x] a2",
                                            box(c.b1Ticked) + "B", "  " + box(c.b1Ticked) + "b1", "  [x] c1",
                                            "[x] r1", "[x] r2"}));
        EXPECT_EQ(tree.GetItems()[0].pane, 0);
        EXPECT_EQ(tree.GetItems()[0].plot, 0);
        // c1 has no curve: its entry has no pane, and its row is ticked in every case.
        EXPECT_EQ(tree.GetItems()[3].pane, -1) << "c1 has no curve";
        EXPECT_EQ(tree.GetItems()[5].pane, 1);
        // Entry 5 is r2, plot 2 in pane 1; the second a1 curve, plot 3, does not shift it.
        EXPECT_EQ(tree.GetItems()[5].plot, 2);
    }
}

TEST_F(ChannelTreeTest, ChannelsWithoutGroupsAllStandAtTheRoot)
{
    // With every group emptied there are no group rows; all channels stand at the root in list
    // order.
    for (std::uint32_t c = 0; c < channels.GetCount(); ++c) channels.GetAt(c)->m_group.Empty();
    tree.SetSources(&channels, &curves, nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[x] a1", "[x] a2", "[x] b1", "[x] r1", "[x] r2"}));
}

TEST_F(ChannelTreeTest, WindowViewShowsGroupNamesWhenTheWindowDoesAndNamesEmptyPanes)
{
    // With LegendGroup set, grouped curves read "group: name"; root channels r1 and r2 stay
    // without prefix.
    curves.GetSettings().LegendGroup = true;
    // The third pane holds no curve and shows as the unticked row "leer".
    curves.AddPane();
    tree.SetLanguage(0);
    tree.SetSources(&channels, &curves, nullptr);
    tree.OnCommand(CTVRChannelTree::kWindowViewButtonId);
    ExpandAll();
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"[x] A: a1 .. A: a2", "  [x] A: a1", "  [x] A: a2", "[x] B: b1 .. r2",
                                        "  [x] B: b1", "  [x] r1", "  [x] r2", "[ ] leer"}));
}

TEST_F(ChannelTreeTest, TickingMapsTheVisibilityCodesAndMirrorsTheSpectraPlot)
{
    struct Case {
        std::int32_t code;
        std::int32_t afterToggle;
    };
    // Ticked codes 0 and 1 become 3 and 4 and back; 2 is left alone but its box still toggles.
    const Case cases[] = {{0, 3}, {1, 4}, {3, 0}, {4, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Curve(0, 0)->Visible = c.code;
        spectrumPlot->Visible = c.code;
        tree.SetSources(&channels, &curves, &spectra);
        ExpandAll();
        QTreeWidgetItem* a1 = Find("a1");
        // Space acts on the selection, so a1 is selected before the key press.
        Select({a1});
        QTest::keyClick(tree.GetTreeCtrl(), Qt::Key_Space);
        EXPECT_EQ(Curve(0, 0)->Visible, c.afterToggle);
        // The spectra plot showing a1 follows the same code as a1's curve.
        EXPECT_EQ(spectrumPlot->Visible, c.afterToggle);
        EXPECT_EQ(Curve(0, 1)->Visible, 1) << "the other curve of the group stays";
    }
}

TEST_F(ChannelTreeTest, ClickingBoxesKeepsAChildUntickedBeforeItsGroupExcluded)
{
    tree.SetSources(&channels, &curves, &spectra);
    ExpandAll();
    // a1's code goes from 1 to 4; with a2 still ticked, group A shows partially checked.
    ClickBox(Find("a1"));
    EXPECT_EQ(Curve(0, 0)->Visible, 4);
    EXPECT_EQ(spectrumPlot->Visible, 4);
    EXPECT_EQ(Find("a1")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Find("A")->checkState(0), Qt::PartiallyChecked) << "a2 is still ticked, a1 no longer";

    // A partially checked group unticks fully: a2 also goes to 4.
    ClickBox(Find("A"));
    EXPECT_EQ(Curve(0, 0)->Visible, 4);
    EXPECT_EQ(Curve(0, 1)->Visible, 4);
    EXPECT_EQ(Find("A")->checkState(0), Qt::Unchecked);

    // Re-ticking the group restores only a2 (code 1); a1 was unticked before the group was, so it
    // stays at 4 and the group stays partial.
    ClickBox(Find("A"));
    EXPECT_EQ(Find("A")->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Find("a2")->checkState(0), Qt::Checked);
    EXPECT_EQ(Curve(0, 1)->Visible, 1);
    EXPECT_EQ(Find("a1")->checkState(0), Qt::Unchecked) << "unticked before the group was";
    EXPECT_EQ(Curve(0, 0)->Visible, 4);

    // Unticking the last ticked child unticks its group.
    ClickBox(Find("a2"));
    EXPECT_EQ(Find("A")->checkState(0), Qt::Unchecked);
}

TEST_F(ChannelTreeTest, ClickingABoxChangesEverySelectedItemAndTheClickedOne)
{
    tree.SetSources(&channels, &curves, nullptr);
    ExpandAll();
    // b1 and r1 are selected, then a1's box is clicked, outside the selection.
    Select({Find("b1"), Find("r1")});
    ClickBox(Find("a1"));
    EXPECT_EQ(Curve(0, 0)->Visible, 4);
    EXPECT_EQ(Curve(1, 0)->Visible, 4);
    EXPECT_EQ(Curve(1, 1)->Visible, 4);
    // r2, neither selected nor clicked, keeps code 1.
    EXPECT_EQ(Curve(1, 2)->Visible, 1);
    for (const char* name : {"a1", "b1", "r1"}) EXPECT_EQ(Find(name)->checkState(0), Qt::Unchecked) << name;
    // B's only channel b1 is now unticked, so B is unticked too.
    EXPECT_EQ(Find("B")->checkState(0), Qt::Unchecked);
}

TEST_F(ChannelTreeTest, SelectionModeTicksTheSelectedFlags)
{
    tree.SetSelectionList(&channels);
    ExpandAll();
    // In selection mode a box stands for the channel's selected flag; b1 is channel 2.
    ClickBox(Find("b1"));
    EXPECT_EQ(channels.GetAt(2)->m_selected, 0);
    EXPECT_EQ(Find("B")->checkState(0), Qt::Unchecked);
    // Clicking a group clears the flag of each of its channels, a1 and a2.
    ClickBox(Find("A"));
    EXPECT_EQ(channels.GetAt(0)->m_selected, 0);
    EXPECT_EQ(channels.GetAt(1)->m_selected, 0);
    EXPECT_EQ(Curve(0, 0)->Visible, 1) << "no curve is touched in selection mode";
}

// Space toggles the caret's box and what it stands for together, and a second Space undoes the first; in
// selection mode the box is the channel's selected flag.
TEST_F(ChannelTreeTest, SpaceKeepsBoxAndStateTogetherBothWays)
{
    for (const bool selectionMode : {false, true}) {
        SCOPED_TRACE(selectionMode ? "selection mode" : "curves");
        if (selectionMode) {
            // Each mode refills the tree and all boxes, so the two passes do not depend on each
            // other.
            tree.SetSelectionList(&channels);
        } else {
            tree.SetSources(&channels, &curves, nullptr);
        }
        ExpandAll();
        Select({Find("b1")});
        // Space acts on the current item, so b1 is made current as well as selected.
        tree.GetTreeCtrl()->setCurrentItem(Find("b1"));
        // b1 is channel 2 in selection mode and plot 0 of pane 1 otherwise.
        auto state = [&] { return selectionMode ? channels.GetAt(2)->m_selected : Curve(1, 0)->Visible; };
        const std::int32_t shown = state();
        QTest::keyClick(tree.GetTreeCtrl(), Qt::Key_Space);
        EXPECT_EQ(Find("b1")->checkState(0), Qt::Unchecked);
        EXPECT_NE(state(), shown);
        QTest::keyClick(tree.GetTreeCtrl(), Qt::Key_Space);
        EXPECT_EQ(Find("b1")->checkState(0), Qt::Checked);
        EXPECT_EQ(state(), shown);
    }
}

// Space right after a box click toggles the clicked box back, whichever item held the keyboard caret
// before: the clicked item takes it. Clicks and keys reach the tree as mouse and keyboard deliver them.
TEST_F(ChannelTreeTest, SpaceRightAfterABoxClickActsOnTheClickedItem)
{
    struct Case {
        const char* name;
        bool selectionMode;
        const char* labelClicked;  // the item whose label is clicked first (the caret), null: none
        const char* boxClicked;
    };
    const Case cases[] = {
        {"curves: a group's label, then one of its curves' box", false, "A", "a1"},
        {"curves: a root channel's label, then another group's curve", false, "r2", "b1"},
        {"curves: a curve's label, then another group's box", false, "a2", "B"},
        {"selection mode: a group's label, then one of its channels", true, "A", "a2"},
        {"selection mode: the caret where the list left it, then a channel", true, nullptr, "b1"},
        {"selection mode: a channel's label, then a root channel", true, "a1", "r1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every flag and code is reset to ticked, because the previous case left one box unticked.
        for (std::uint32_t i = 0; i < channels.GetCount(); ++i) channels.GetAt(i)->m_selected = 1;
        for (std::int32_t i = 0; i < curves.GetPlotCount(); ++i) curves.GetPlot(i, true)->Visible = 1;
        spectrumPlot->Visible = 1;
        if (c.selectionMode) {
            tree.SetSelectionList(&channels);
        } else {
            tree.SetSources(&channels, &curves, &spectra);
        }
        // Collapsing every group first makes each expand below a real button click.
        for (int i = 0; i < tree.GetTreeCtrl()->topLevelItemCount(); ++i)
            tree.GetTreeCtrl()->topLevelItem(i)->setExpanded(false);
        if (c.labelClicked != nullptr) {
            QTreeWidgetItem* label = Find(c.labelClicked);
            // A label inside a group needs the group open before it can be clicked.
            if (label->parent() != nullptr) ClickExpandButton(label->parent());
            ClickLabel(label);
        }
        QTreeWidgetItem* box = Find(c.boxClicked);
        // The box's group may already be open from the label click, and a second click would close
        // it.
        if (box->parent() != nullptr && !box->parent()->isExpanded()) ClickExpandButton(box->parent());
        ASSERT_TRUE(box->parent() == nullptr || box->parent()->isExpanded());

        // Collects channel flags, curve codes and the spectra code in a fixed order for before and
        // after comparison.
        auto states = [&] {
            std::vector<std::int32_t> out;
            for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
                out.push_back(channels.GetAt(i)->m_selected);
            for (std::int32_t i = 0; i < curves.GetPlotCount(); ++i)
                out.push_back(curves.GetPlot(i, true)->Visible);
            out.push_back(spectrumPlot->Visible);
            return out;
        };
        const std::vector<std::string> lines = Lines();
        const std::vector<std::int32_t> before = states();

        ClickBox(box);
        EXPECT_EQ(box->checkState(0), Qt::Unchecked);
        EXPECT_NE(states(), before) << "the click changed what the box stands for";
        // Space after the click must undo it on the clicked item, not on the earlier caret.
        QTest::keyClick(tree.GetTreeCtrl(), Qt::Key_Space);
        EXPECT_EQ(box->checkState(0), Qt::Checked) << "Space ticks the clicked box again";
        EXPECT_EQ(Lines(), lines) << "no other box changed";
        EXPECT_EQ(states(), before) << "the channels and curves are as before the click";
    }
}

// A box click on a selection with mixed ticks gives every selected channel the clicked box's new state,
// box and selected flag alike: a channel shown unticked is never loaded.
TEST_F(ChannelTreeTest, SelectionModeBoxClickOnMixedSelectionGivesAllTheNewState)
{
    // Channel 3 (r1) starts unselected, so the selection below mixes ticked and unticked channels.
    channels.GetAt(3)->m_selected = 0;
    tree.SetSelectionList(&channels);
    ExpandAll();
    ASSERT_EQ(Find("r1")->checkState(0), Qt::Unchecked);
    Select({Find("b1"), Find("r1"), Find("r2")});
    // b1 was ticked, so the click's new state is unticked, and every selected channel takes it,
    // including r1, which was already unticked.
    ClickBox(Find("b1"));
    for (const auto& [name, index] : {std::pair{"b1", 2u}, std::pair{"r1", 3u}, std::pair{"r2", 4u}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Find(name)->checkState(0), Qt::Unchecked);
        EXPECT_EQ(channels.GetAt(index)->m_selected, 0);
    }
}

TEST_F(ChannelTreeTest, ChannelSelectionCarriesNamesGroupsAndTicks)
{
    // r1's curve code 3 counts as unticked, so r1 comes out with m_selected 0.
    Curve(1, 1)->Visible = 3;
    tree.SetSources(&channels, &curves, nullptr);
    CTVRChannelList out;
    tree.GetChannelSelection(out);
    ASSERT_EQ(out.GetCount(), 5u);
    std::vector<std::string> got;
    for (std::uint32_t i = 0; i < out.GetCount(); ++i) {
        got.push_back(Text(out.GetAt(i)->m_group) + "/" + Text(out.GetAt(i)->m_name) + "=" +
                      std::to_string(out.GetAt(i)->m_selected));
    }
    // Each entry carries group, name and tick; a root channel has an empty group, shown here as
    // "/r1".
    EXPECT_EQ(got, (std::vector<std::string>{"A/a1=1", "A/a2=1", "B/b1=1", "/r1=0", "/r2=1"}));

    tree.SetSelectionList(&channels);
    // In selection mode there is no curve window to read, and the output list comes back empty.
    tree.GetChannelSelection(out);
    EXPECT_EQ(out.GetCount(), 0u);
}

TEST_F(ChannelTreeTest, UniqueGroupNamesReplaceATrailingNumber)
{
    struct Case {
        std::vector<const char*> taken;
        const char* candidate;
        const char* expected;
    };
    // Cases traced: "G9" drops its digit to "G", which is taken, so "G2"; "G19" drops "19" to "G",
    // and with "G2" taken the result is "G3"; "G100" drops one "0" to "G10" and appends 2, giving
    // "G102".
    const Case cases[] = {
        {{}, "G", "G"},
        {{"G"}, "G", "G2"},
        {{"G", "G2"}, "G", "G3"},
        {{"G9"}, "G9", "G2"},
        {{"G19", "G2"}, "G19", "G3"},
        // "00" is not a two-digit number starting with 1 to 9: only one digit goes.
        {{"G100"}, "G100", "G102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        // Every group is cleared first, so only the case's names are taken.
        for (std::uint32_t i = 0; i < channels.GetCount(); ++i) channels.GetAt(i)->m_group.Empty();
        for (std::size_t i = 0; i < c.taken.size(); ++i)
            channels.GetAt(static_cast<std::uint32_t>(i))->m_group = c.taken[i];
        // No windows are needed; the taken names come from the channel list.
        tree.SetSources(&channels, nullptr, nullptr);
        EXPECT_EQ(Text(tree.MakeUniqueGroupName(c.candidate)), c.expected);
    }
}

TEST_F(ChannelTreeTest, ThreeNewGroupsAreNumberedAndOpenTheRenameEditor)
{
    tree.SetLanguage(0);
    tree.SetSources(&channels, &curves, nullptr);
    // Each command adds a group; the first takes the base name and later ones take suffixes 2 and
    // 3.
    for (int i = 0; i < 3; ++i) tree.OnCommand(CTVRChannelTree::kCommandCreateGroup);
    const auto& groups = tree.GetGroups();
    // Two existing groups, A and B, plus the three new ones.
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(Text(groups[2].name), "Neue Gruppe");
    EXPECT_EQ(Text(groups[3].name), "Neue Gruppe2");
    EXPECT_EQ(Text(groups[4].name), "Neue Gruppe3");
    // The newest group is open, and the rename editor starts on its name.
    EXPECT_TRUE(groups[4].expanded);
    ASSERT_NE(tree.GetEditor(), nullptr);
    EXPECT_EQ(Text(tree.GetEditor()->m_Text), "Neue Gruppe3");
    // New groups stand after the others and before the channels at the root.
    EXPECT_EQ(ItemText(tree.GetTreeCtrl()->topLevelItem(4)), "Neue Gruppe3");
    EXPECT_EQ(ItemText(tree.GetTreeCtrl()->topLevelItem(5)), "r1");
}

TEST_F(ChannelTreeTest, RenamingToAnExistingNameJoinsTheGroups)
{
    tree.SetSources(&channels, &curves, nullptr);
    Select({Find("B")});
    // Rename acts on the selected group, B.
    tree.OnCommand(CTVRChannelTree::kCommandRenameGroup);
    ASSERT_NE(tree.GetEditor(), nullptr);
    QLineEdit* edit = tree.GetEditor()->GetEditControl();
    edit->setText(QStringLiteral("A"));
    // Return commits the editor's text; the name "A" is already taken, so B's channels join A and
    // no second A appears.
    QTest::keyClick(edit, Qt::Key_Return);
    ExpandAll();
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"[x] A", "  [x] a1", "  [x] a2", "  [x] b1", "[x] r1", "[x] r2"}));
    EXPECT_EQ(Text(channels.GetAt(2)->m_group), "A");
    // The regrouping also marks the curves window as modified.
    EXPECT_TRUE(tvr::recordwnd::IsCurvesModified(&curves));
}

TEST_F(ChannelTreeTest, DeletingAGroupMovesItsChannelsToTheRootAndReadOnlyBlocksIt)
{
    tree.SetSources(&channels, &curves, nullptr);
    Select({Find("A")});
    tree.m_bReadOnly = true;
    // In read-only mode the delete command leaves both groups in place.
    tree.OnCommand(CTVRChannelTree::kCommandDeleteGroup);
    EXPECT_EQ(tree.GetGroups().size(), 2u);
    tree.m_bReadOnly = false;
    tree.OnCommand(CTVRChannelTree::kCommandDeleteGroup);
    // After the delete, a1 and a2 stand at the root after the remaining group, in list order
    // before r1 and r2.
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"[x] B", "  [x] b1", "[x] a1", "[x] a2", "[x] r1", "[x] r2"}));
    EXPECT_TRUE(channels.GetAt(0)->m_group.IsEmpty());
}

TEST_F(ChannelTreeTest, ContextMenuOffersRenameAndDeleteOnlyOnAFileViewGroup)
{
    tree.SetSources(&channels, &curves, nullptr);
    std::vector<std::uint32_t> offered;
    // The runner records the offered command ids in place of showing a menu and returns 0, so no
    // command runs.
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&,
            const std::vector<tvr::platform::PopupMenuItem>& items) -> std::uint32_t {
            offered.clear();
            for (const auto& item : items) offered.push_back(item.command);
            return 0;
        });
    auto rightClick = [&](QTreeWidgetItem* item) {
        TVRTreeNotify notify;
        notify.code = NM_RCLICK;
        notify.point = tree.GetTreeCtrl()->visualItemRect(item).center();
        tree.OnTreeNotify(*tree.GetTreeCtrl(), notify);
    };
    rightClick(Find("A"));
    // Three commands on a file-view group; a root channel gets only the first.
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{49017, 49016, 49018}));
    rightClick(Find("r1"));
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{49017}));
    // Cleared by hand because in read-only mode no menu is shown and the runner is not called.
    offered.clear();
    tree.m_bReadOnly = true;
    rightClick(Find("A"));
    EXPECT_TRUE(offered.empty());
}

TEST_F(ChannelTreeTest, DragTextCarriesTheSelectionWithABlankForTheEmptyGroup)
{
    tree.SetSources(&channels, &curves, nullptr);
    ExpandAll();
    // Selecting group A drags each of its channels; r1 comes out with a single blank as its empty
    // group.
    Select({Find("A"), Find("r1")});
    std::string text;
    Drag([&](QDrag& drag) { text = tvr::platform::FromQString(drag.mimeData()->text()); });
    EXPECT_EQ(dragResult, 0);
    // The text is a prefix followed by a group and a name per channel.
    EXPECT_EQ(text, "CTVRChannelTree|A|a1|A|a2| |r1");

    // Read-only mode refuses the drag: the notify returns 1 and the runner is never called.
    tree.m_bReadOnly = true;
    text.clear();
    Drag([&](QDrag& drag) { text = tvr::platform::FromQString(drag.mimeData()->text()); });
    EXPECT_EQ(dragResult, 1);
    EXPECT_TRUE(text.empty());
}

TEST_F(ChannelTreeTest, SelfDropsMoveChannelsBetweenGroupsAndToTheRoot)
{
    struct Case {
        const char* dragged;
        const char* target;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> groups;  // of a1, a2, b1, r1, r2 afterwards
    };
    // a1 on b1 joins B; a1 on r2, a root channel, goes to the root; r1 on group A joins A; with
    // Control, nothing moves; dragging group B moves nothing.
    const Case cases[] = {
        {"a1", "b1", Qt::NoModifier, {"B", "A", "B", "", ""}},
        {"a1", "r2", Qt::NoModifier, {"", "A", "B", "", ""}},
        {"r1", "A", Qt::NoModifier, {"A", "A", "B", "A", ""}},
        {"a1", "b1", Qt::ControlModifier, {"A", "A", "B", "", ""}},
        // A group item is not moved itself.
        {"B", "a1", Qt::NoModifier, {"A", "A", "B", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " on " + c.target);
        // Groups are restored at the start of each case because the previous drop changed them.
        const char* groups[] = {"A", "A", "B", "", ""};
        for (std::uint32_t i = 0; i < 5; ++i) channels.GetAt(i)->m_group = groups[i];
        tree.SetSources(&channels, &curves, nullptr);
        ExpandAll();
        Select({Find(c.dragged)});
        Drag([&](QDrag& drag) {
            // The drop happens while the tree still counts its drag as running.
            EXPECT_TRUE(tree.IsDragRunning());
            DropAt(drag.mimeData(), Find(c.target), c.modifiers);
        });
        std::vector<std::string> got;
        for (std::uint32_t i = 0; i < 5; ++i) got.push_back(Text(channels.GetAt(i)->m_group));
        EXPECT_EQ(got, c.groups);
        // Once the runner returns, the drag has ended and no dragged items remain.
        EXPECT_FALSE(tree.IsDragRunning());
        EXPECT_EQ(tree.GetDraggedItemCount(), 0u);
    }
}

TEST_F(ChannelTreeTest, StaleAndForeignDropsMoveNothing)
{
    tree.SetSources(&channels, &curves, nullptr);
    ExpandAll();
    Select({Find("a1")});
    std::unique_ptr<QMimeData> kept;
    // The drag ends somewhere else: its data dropped later must not move a1.
    Drag([&](QDrag& drag) {
        // Keeps a copy of the drag's data, built from its text, for a drop after the drag ends.
        kept.reset(
            tvr::recordwnd::MakeChannelDragMimeData(tvr::platform::FromQString(drag.mimeData()->text())));
    });
    // The drop comes after the drag ended, so a1 stays in A.
    DropAt(kept.get(), Find("b1"));
    EXPECT_EQ(Text(channels.GetAt(0)->m_group), "A");

    // While a drag runs, text from another program or another copy of this one is refused.
    Select({Find("a1")});
    Drag([&](QDrag&) {
        QMimeData plain;
        // Plain text with the same content but without the channel drag mime type.
        plain.setText(QStringLiteral("CTVRChannelTree|A|a1"));
        DropAt(&plain, Find("b1"));
        // Data under the channel drag mime type that did not come from this tree's running drag.
        QMimeData foreign;
        foreign.setData(QString::fromLatin1(tvr::recordwnd::kChannelDragMimeType),
                        QByteArray("feedfacefeedface\nCTVRChannelTree|A|a1"));
        DropAt(&foreign, Find("b1"));
    });
    EXPECT_EQ(Text(channels.GetAt(0)->m_group), "A");
}

TEST_F(ChannelTreeTest, WindowViewMovesCurvesToTheTargetPaneAndFollowsAVanishedPane)
{
    struct Case {
        std::vector<const char*> dragged;
        const char* target;
        std::vector<std::string> panes;  // names of each pane's curves afterwards
    };
    // a1 on b1 goes to the end of pane 1; r2 on pane 0's row goes to the end of pane 0; a1 and a2
    // leave pane 0 empty, it goes, and pane 1 becomes pane 0; a1 on a2 in its own pane goes after
    // a2.
    const Case cases[] = {
        {{"a1"}, "b1", {"a2", "b1 r1 r2 a1"}},
        {{"r2"}, "a1 .. a2", {"a1 a2 r2", "b1 r1"}},
        // Pane 0 empties and goes: the target pane moves up by one.
        {{"a1", "a2"}, "r1", {"b1 r1 r2 a1 a2"}},
        // Within one pane a curve goes to the end.
        {{"a1"}, "a2", {"a2 a1", "b1 r1 r2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Removing the last plot leaves one empty pane.
        while (curves.GetPlotCount() > 0) curves.RemovePlot(0, false, false, false);
        curves.AddPane();
        AddCurve(curves, 0, 0);
        AddCurve(curves, 0, 1);
        for (std::uint32_t ch = 2; ch < 5; ++ch) AddCurve(curves, 1, ch);
        ASSERT_EQ(curves.GetPaneCount(), 2);
        tree.SetSources(&channels, &curves, nullptr);
        tree.OnCommand(CTVRChannelTree::kWindowViewButtonId);
        ExpandAll();
        QTreeWidgetItem* target = Find(c.target);
        ASSERT_NE(target, nullptr);
        CTVRTreeCtrl* t = tree.GetTreeCtrl();
        t->SelectAll(false);
        // Selects without a selection mark, since Drag starts from the first selected item.
        for (const char* name : c.dragged) t->SetItemStateEx(Find(name), TVIS_SELECTED, TVIS_SELECTED);
        Drag([&](QDrag& drag) { DropAt(drag.mimeData(), target); });
        std::vector<std::string> panes;
        for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p) {
            std::string names;
            for (std::int32_t i = 0; i < curves.GetPane(p)->GetPlotCount(); ++i) {
                names += (i > 0 ? " " : "") + Text(curves.GetPane(p)->GetPlot(i)->GetName());
            }
            panes.push_back(names);
        }
        EXPECT_EQ(panes, c.panes);
        // After the move the tree is filled again and lists all five curves.
        EXPECT_EQ(tree.GetItems().size(), 5u) << "the tree is filled from the new panes";
    }
}

TEST_F(ChannelTreeTest, WindowViewKeepsAPaneOnlyCurveDroppedOnItsOwnPane)
{
    // Pane 2 holds one curve.
    curves.AddPane();
    // The new third pane shows only r2, channel 4.
    AddCurve(curves, 2, 4);
    tree.SetSources(&channels, &curves, nullptr);
    tree.OnCommand(CTVRChannelTree::kWindowViewButtonId);
    ExpandAll();
    QTreeWidgetItem* only = tree.GetTreeCtrl()->topLevelItem(2)->child(0);
    Select({only});
    // r2 is dropped on its own pane's row.
    Drag([&](QDrag& drag) { DropAt(drag.mimeData(), tree.GetTreeCtrl()->topLevelItem(2)); });
    ASSERT_EQ(curves.GetPaneCount(), 3);
    // The pane is kept and still holds r2's curve.
    EXPECT_EQ(curves.GetPane(2)->GetPlotCount(), 1);
    EXPECT_EQ(curves.GetPane(2)->GetPlot(0)->GetChannel(), channels.GetAt(4));
}

TEST_F(ChannelTreeTest, WindowViewWithoutPlotsAddressesNoPaneBeyondTheCount)
{
    CTVRCurveWnd empty;
    // This window has panes but no plots.
    empty.AddPane();
    tree.SetSources(&channels, &curves, nullptr);
    tree.OnCommand(CTVRChannelTree::kWindowViewButtonId);
    ASSERT_EQ(tree.GetGroups().size(), 2u);
    // Entries of the old window are kept while the new one has no plots; filling must not read its panes.
    tree.SetSources(&channels, &empty, nullptr);
    tree.OnCommand(CTVRChannelTree::kWindowViewButtonId);
    EXPECT_TRUE(tree.GetItems().empty());
    tree.OnCommand(CTVRChannelTree::kCommandCreateGroup);
    // Creating a group in window view added a pane to the empty window, taking its count to 3.
    EXPECT_EQ(empty.GetPaneCount(), 3);
}

TEST_F(ChannelTreeTest, ThousandsOfGroupsKeepTheirItemsApart)
{
    // More groups than a numeric item code could tell from channel items.
    CTVRChannelList many;
    // Each of the 10050 channels gets its own group, so the root shows 10050 group rows in channel
    // order.
    for (int i = 0; i < 10050; ++i) {
        CTVRChannel* channel = many.GetAt(static_cast<std::uint32_t>(many.AddNew()));
        channel->m_group = CTVRString(std::string_view("G" + std::to_string(i)));
        channel->m_name = "c";
        channel->m_selected = 1;
    }
    tree.SetSelectionList(&many);
    QTreeWidgetItem* group = tree.GetTreeCtrl()->topLevelItem(10020);
    EXPECT_EQ(CTVRChannelTree::GetItemKind(group), CTVRChannelTree::ItemKind::Group);
    // The group row keeps its kind and its own index 10020.
    EXPECT_EQ(CTVRChannelTree::GetItemIndex(group), 10020);
    Select({group});
    QTest::keyClick(tree.GetTreeCtrl(), Qt::Key_Space);
    EXPECT_EQ(many.GetAt(10020)->m_selected, 0);
    // Channels 20 and 10019 stay ticked: Space on group 10020 touches neither a neighbour nor an
    // index 10000 lower.
    EXPECT_EQ(many.GetAt(20)->m_selected, 1);
    EXPECT_EQ(many.GetAt(10019)->m_selected, 1);
}

TEST_F(ChannelTreeTest, RefillKeepsTheFirstItemOnScreen)
{
    CTVRChannelList many;
    // 200 ungrouped channels make the tree scroll.
    for (int i = 0; i < 200; ++i) {
        CTVRChannel* channel = many.GetAt(static_cast<std::uint32_t>(many.AddNew()));
        channel->m_name = CTVRString(std::string_view("c" + std::to_string(i)));
    }
    tree.SetSources(&many, nullptr, nullptr);
    CTVRTreeCtrl* t = tree.GetTreeCtrl();
    // Scrolls so that c50 is the top row.
    t->scrollToItem(t->topLevelItem(50), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(ItemText(t->itemAt(0, 0)), "c50");
    // Refresh refills the tree, and c50 must stay at the viewport's top.
    tree.Refresh();
    EXPECT_EQ(ItemText(t->itemAt(0, 0)), "c50");
}

}  // namespace
