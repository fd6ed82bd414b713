/*
 * Tests the structure page through its public interface in a live widget application: each test
 * builds settings with MakeSettings, opens a fresh page, drives the structure list, the buttons,
 * the mouse or a drag, and then checks the tree's texts, the settings' tables and the curve
 * window's modified flag. Items are looked up by id: a sub-window's id is its index, and axes and
 * plots use kStructAxisIdBase and kStructPlotIdBase plus their table index. Drags go through
 * SetDragRunner: the runner delivers synthesised drag events while StartDrag's drag is running,
 * which matters because the page takes only a drop of its own running drag.
 */
#include "curvewnd/structure_page.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/structure_edit.h"
#include "tests/display_settings_fixtures.h"
#include "tests/widget_application.h"

#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QMouseEvent>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::test::MakeSettings;
using tvr::test::PlotSpec;

std::string Text(const QTreeWidgetItem* item) { return item->text(0).toStdString(); }

// Delivers enter, move and drop at the centre of the item to the tree's viewport; true when the drop
// was taken.
bool DropOn(CTVRTreeCtrl* tree, QTreeWidgetItem* target, const QMimeData* data,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* viewport = tree->viewport();
    const QPoint point = tree->visualItemRect(target).center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Enter and move come before the drop, as in a real drag, so the page has handled the pointer
    // over the target before the drop arrives.
    QDragEnterEvent enter(point, actions, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(point, actions, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

class StructPageTest : public ::testing::Test {
protected:
    // Each call makes a new page in the sheet's order: curve window and settings first, then
    // OnInitDialog, then showing it.
    void Open(const CTVRDisplaySettings& settings)
    {
        page = std::make_unique<CTVRStructPage>();
        page->SetCurveWnd(&wnd);
        page->SetSettings(settings);
        page->OnInitDialog();
        page->resize(600, 400);
        page->show();
        // Lets the layout give the tree its real width before anything measures or fits labels to
        // it.
        QCoreApplication::processEvents();
    }
    CTVRTreeCtrl* Tree() const { return page->GetTree(); }
    QTreeWidgetItem* Item(std::int32_t id) const { return page->FindItemById(id); }
    std::vector<std::string> Roots() const
    {
        std::vector<std::string> roots;
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i) roots.push_back(Text(Tree()->topLevelItem(i)));
        return roots;
    }
    std::vector<std::string> Children(std::int32_t id) const
    {
        std::vector<std::string> children;
        QTreeWidgetItem* item = Item(id);
        for (int i = 0; item != nullptr && i < item->childCount(); ++i)
            children.push_back(Text(item->child(i)));
        return children;
    }
    // Counts items at every depth, collapsed or not, because the iterator walks the whole tree.
    std::int32_t ItemCount() const
    {
        std::int32_t count = 0;
        for (QTreeWidgetItemIterator it(Tree()); *it != nullptr; ++it) ++count;
        return count;
    }
    // Each id is added to the selection and made the caret without clearing earlier ones, so one
    // call with several ids gives a multi-selection; the parents are expanded so the item is
    // visible.
    void Select(std::initializer_list<std::int32_t> ids)
    {
        for (const std::int32_t id : ids) {
            QTreeWidgetItem* item = Item(id);
            ASSERT_NE(item, nullptr) << id;
            for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
                up->setExpanded(true);
            Tree()->SetItemStateEx(item, TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
        }
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held)
    {
        // A move event carries no button of its own, only the buttons held, as Qt reports moves.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, Tree()->viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(Tree()->viewport(), &event);
    }
    const CTVRDisplaySettings& Settings() const { return *page->GetSettings(); }

    // Declared first so that the application exists before wnd, the first widget, because members
    // are built in declaration order.
    QApplication* app = tvr::test::EnsureWidgetApplication();  // before the first widget
    CTVRCurveWnd wnd;
    std::unique_ptr<CTVRStructPage> page;
};

TEST_F(StructPageTest, ListStructuresAndHiddenPlots)
{
    struct Case {
        std::int32_t structure;
        std::vector<std::string> roots;
        std::int32_t items;
    };
    // Three plots on one axis: structure 1 gives two sub-windows, two axes and three plots, 2 + 2
    // + 3 = 7 items; structure 4 gives one sub-window and one axis per plot, 3 + 3 + 3.
    const Case cases[] = {
        {1, {"u1, u2", "i"}, 2 + 2 + 3},
        {2, {"u1, u2, i"}, 1 + 2 + 3},
        {3, {"u1, u2, i"}, 1 + 3 + 3},
        {4, {"u1", "u2", "i"}, 3 + 3 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        // Cleared before each case, so the check after the choice shows that choosing a structure
        // itself marks the window modified.
        wnd.SetModified(false);
        Open(MakeSettings({{0, "V"}}, {{"u1", "V", 0}, {"u2", "V", 0}, {"i", "A", 0}}));
        auto* list = page->Controls().GetAs<QComboBox>(CTVRStructPage::kStructureListId);
        ASSERT_EQ(list->count(), 5);
        // Emitting activated stands in for the user picking that entry from the list.
        emit list->activated(c.structure);
        EXPECT_EQ(Roots(), c.roots);
        EXPECT_EQ(ItemCount(), c.items);
        EXPECT_TRUE(wnd.IsModified());
    }
    emit page->Controls().GetAs<QComboBox>(CTVRStructPage::kStructureListId)->activated(1);
    // An axis item reads "auto [unit]".
    EXPECT_EQ(Children(0), std::vector<std::string>{"auto [V]"});

    // Pane 0 holds only unticked plots; in pane 1 one axis has only unticked plots, one none at all.
    Open(MakeSettings({{0, "V"}, {1, "A"}, {1, "B"}, {1, "C"}},
                      {{"v1", "V", 0, 3}, {"v2", "V", 0, 4}, {"a1", "A", 1}, {"b1", "B", 2, 3}}));
    EXPECT_EQ(Roots(), std::vector<std::string>{"a1"});
    // Ids follow the settings' indexes, not the rows: sub-window 1 keeps id 1 although it is the
    // only root. Axis B, whose only plot is unticked, is left out, while C, which has no plots,
    // stays.
    EXPECT_EQ(Children(1), (std::vector<std::string>{"auto [A]", "auto [C]"}));
    // The unticked plot b1 gets no item at all.
    EXPECT_EQ(Item(kStructPlotIdBase + 3), nullptr);
}

TEST_F(StructPageTest, NewWindowAndNewYAxisFollowTheSelection)
{
    Open(MakeSettings({{0, "V"}, {1, "A"}}, {{"v1", "V", 0}, {"a1", "A", 1}}));
    auto* newWindow = page->Controls().GetAs<QPushButton>(CTVRStructPage::kNewWindowId);
    auto* newAxis = page->Controls().GetAs<QPushButton>(CTVRStructPage::kNewYAxisId);

    // Nothing selected: New Y-Axis does nothing.
    QTest::mouseClick(newAxis, Qt::LeftButton);
    // With nothing selected there is no place for an axis, so the table keeps both axes and
    // nothing is marked modified.
    EXPECT_EQ(Settings().YAxes.size(), 2u);
    EXPECT_FALSE(wnd.IsModified());

    Select({kStructAxisIdBase + 0});
    QTest::mouseClick(newWindow, Qt::LeftButton);
    // The new, empty sub-window goes in directly after the sub-window of the selected axis, so a1
    // moves from index 1 to 2 and its axis's SubIndex follows.
    EXPECT_EQ(Roots(), (std::vector<std::string>{"v1", "", "a1"}));
    EXPECT_EQ(page->GetExpandedFlags(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Settings().YAxes[1].SubIndex, 2);
    // The new sub-window becomes the caret and the only selected item.
    EXPECT_EQ(Tree()->currentItem(), Item(1));
    EXPECT_EQ(Tree()->GetSelectedCount(), 1);
    EXPECT_TRUE(wnd.IsModified());

    // The new, empty sub-window selected: its first axis.
    QTest::mouseClick(newAxis, Qt::LeftButton);
    // A new axis has no unit yet, so its label ends after "auto ".
    EXPECT_EQ(Children(1), std::vector<std::string>{"auto "});
    EXPECT_EQ(Tree()->currentItem(), Item(kStructAxisIdBase + 1));

    // A plot selected: a new axis directly after the plot's axis.
    Select({kStructPlotIdBase + 0});
    QTest::mouseClick(newAxis, Qt::LeftButton);
    EXPECT_EQ(Children(0), (std::vector<std::string>{"auto [V]", "auto "}));
    // The new axis takes index 1 in the axes table, right after the plot's axis 0.
    EXPECT_EQ(Tree()->currentItem(), Item(kStructAxisIdBase + 1));
}

TEST_F(StructPageTest, APaneDraggedWithItsOwnPlotMovesAlone)
{
    Open(MakeSettings({{0, "V"}, {1, "A"}, {2, "B"}},
                      {{"v1", "V", 0}, {"v2", "V", 0}, {"a1", "A", 1}, {"b1", "B", 2}}));
    // The plot v2 belongs to the selected sub-window 0, so the drag carries only id 0 and the plot
    // moves with its sub-window.
    Select({0, kStructPlotIdBase + 1});
    std::vector<std::int32_t> carried;
    page->SetDragRunner([&](QDrag& drag) {
        const QByteArray bytes = drag.mimeData()->data(kStructDragMimeType);
        EXPECT_EQ(bytes, CTVRStructPage::EncodeDragIds({0}));
        EXPECT_TRUE(DropOn(Tree(), Item(2), drag.mimeData()));
        return Qt::MoveAction;
    });
    EXPECT_EQ(page->StartDrag(), 0);
    // Dropped on sub-window 2, the V sub-window goes to the end, and its axis moves to index 2 of
    // the axes table.
    EXPECT_EQ(Roots(), (std::vector<std::string>{"a1", "b1", "v1, v2"}));
    EXPECT_EQ(Settings().YAxes[2].Unit, "V");
    EXPECT_EQ(Settings().YAxes[2].SubIndex, 2);
    EXPECT_TRUE(wnd.IsModified());

    // Nothing selected: no drag.
    for (QTreeWidgetItemIterator it(Tree()); *it != nullptr; ++it)
        Tree()->SetItemStateEx(*it, 0, TVIS_SELECTED);
    // With no item selected, StartDrag has nothing to carry and returns 1 without calling the
    // runner.
    EXPECT_EQ(page->StartDrag(), 1);
}

TEST_F(StructPageTest, APlotDraggedByMouseOntoAnEmptyAxisGivesItItsUnit)
{
    Open(MakeSettings({{0, "V"}, {0, ""}}, {{"v1", "V", 0}}));
    Item(0)->setExpanded(true);
    Item(kStructAxisIdBase + 0)->setExpanded(true);
    EXPECT_EQ(Children(0), (std::vector<std::string>{"auto [V]", "auto "}));
    bool ran = false;
    page->SetDragRunner([&](QDrag& drag) {
        ran = true;
        EXPECT_TRUE(DropOn(Tree(), Item(kStructAxisIdBase + 1), drag.mimeData()));
        return Qt::MoveAction;
    });
    // The press is on the plot's label, and the move while holding the button goes far enough for
    // the tree to start the drag through the page.
    const QPoint start = Tree()->GetLabelRect(Item(kStructPlotIdBase + 0)).center();
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    Mouse(QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, start + QPoint(0, 20), Qt::NoButton);
    ASSERT_TRUE(ran);
    EXPECT_EQ(Settings().Plots[0].YIndex, 1);
    // The empty axis takes the unit of the plot that was dropped onto it.
    EXPECT_EQ(Settings().YAxes[1].Unit, "V");
    EXPECT_EQ(Children(kStructAxisIdBase + 1), std::vector<std::string>{"v1"});
}

TEST_F(StructPageTest, TwoPlotsDraggedAtOnceMoveThemselves)
{
    Open(
        MakeSettings({{0, "V"}, {1, "A"}}, {{"v1", "V", 0}, {"v2", "V", 0}, {"v3", "V", 0}, {"a1", "A", 1}}));
    Select({kStructPlotIdBase + 0, kStructPlotIdBase + 1, kStructPlotIdBase + 3});
    // Plot 3 loses its selection but stays the caret, so the drag carries only plots 0 and 1.
    Tree()->SetItemStateEx(Item(kStructPlotIdBase + 3), 0, TVIS_SELECTED);
    page->SetDragRunner([&](QDrag& drag) {
        EXPECT_TRUE(DropOn(Tree(), Item(kStructPlotIdBase + 3), drag.mimeData()));
        return Qt::MoveAction;
    });
    page->StartDrag();
    // The dropped plots join a1's axis behind it, and the emptied sub-window keeps only v3.
    EXPECT_EQ(Roots(), (std::vector<std::string>{"v3", "a1, v2, v1"}));
}

TEST_F(StructPageTest, DropsNotOfThisPagesDragAreIgnored)
{
    const CTVRDisplaySettings settings =
        MakeSettings({{0, "V"}, {1, "A"}}, {{"v1", "V", 0}, {"v2", "V", 0}, {"a1", "A", 1}});
    const QByteArray good = CTVRStructPage::EncodeDragIds({kStructPlotIdBase + 0});
    QByteArray wrongMagic = good;
    // Changes the low byte of the little-endian magic, so the rest of the block stays well formed.
    wrongMagic[0] = 1;
    QByteArray noIds = CTVRStructPage::EncodeDragIds({});
    struct Case {
        const char* what;
        QByteArray bytes;
        bool otherObject = false;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    const Case cases[] = {
        {"short", good.left(7)},
        {"one byte too many", good + QByteArray(1, '\0')},
        {"count above the bytes", good.left(4) + QByteArray("\x02\0\0\0", 4) + good.mid(8)},
        {"wrong magic", wrongMagic},
        {"no ids", noIds},
        {"plot id beyond the table", CTVRStructPage::EncodeDragIds({kStructPlotIdBase + 3})},
        {"axis id beyond the table", CTVRStructPage::EncodeDragIds({kStructAxisIdBase + 2})},
        {"pane id beyond the flags", CTVRStructPage::EncodeDragIds({2})},
        {"negative id", CTVRStructPage::EncodeDragIds({-1})},
        {"data of another drag", good, true},
        {"Ctrl held", good, false, Qt::ControlModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd.SetModified(false);
        Open(settings);
        Select({kStructPlotIdBase + 0});
        bool dropped = true;
        page->SetDragRunner([&](QDrag& drag) {
            QMimeData other;
            QMimeData* data = c.otherObject ? &other : drag.mimeData();
            // Overwrites the data with the case's bytes, so apart from the other-object case the
            // page's own data object arrives with bad content.
            data->setData(kStructDragMimeType, c.bytes);
            dropped = DropOn(Tree(), Item(1), data, c.modifiers);
            return Qt::IgnoreAction;
        });
        page->StartDrag();
        EXPECT_FALSE(dropped);
        EXPECT_FALSE(wnd.IsModified());
        EXPECT_EQ(Roots(), (std::vector<std::string>{"v1, v2", "a1"}));
        // A refused drop leaves no drop highlight on the item under the pointer.
        EXPECT_EQ(Tree()->GetItemState(Item(1), TVIS_DROPHILITED), 0u);
    }

    // The same good block outside a running drag.
    QMimeData foreign;
    foreign.setData(kStructDragMimeType, good);
    // With no drag running, the page has no data object of its own, so even well-formed data is
    // refused.
    EXPECT_FALSE(DropOn(Tree(), Item(1), &foreign));
    EXPECT_EQ(Roots(), (std::vector<std::string>{"v1, v2", "a1"}));
}

TEST_F(StructPageTest, DraggingAtTheEdgesScrolls)
{
    std::vector<std::pair<std::int32_t, const char*>> axes;
    std::vector<PlotSpec> plots;
    // Forty sub-windows, one axis each, so the roots overflow a 200-pixel-high tree and the view
    // can scroll.
    for (std::int32_t i = 0; i < 40; ++i) axes.push_back({i, "V"});
    Open(MakeSettings(axes, {{"v", "V", 0}}));
    page->resize(600, 200);
    QCoreApplication::processEvents();
    Select({0});
    QMimeData data;
    data.setData(kStructDragMimeType, CTVRStructPage::EncodeDragIds({0}));
    QWidget* viewport = Tree()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    auto moveTo = [&](int y) {
        QDragMoveEvent move(QPoint(20, y), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        return move.isAccepted();
    };
    const int bottom = viewport->height() - 1;
    EXPECT_TRUE(moveTo(bottom));
    // A move on the bottom row scrolls one row down, and a move below the viewport scrolls one
    // more.
    EXPECT_EQ(Tree()->itemAt(QPoint(0, 0)), Item(1));
    EXPECT_TRUE(moveTo(bottom + 30));
    EXPECT_EQ(Tree()->itemAt(QPoint(0, 0)), Item(2));
    EXPECT_TRUE(moveTo(0));
    EXPECT_EQ(Tree()->itemAt(QPoint(0, 0)), Item(1));
    EXPECT_TRUE(moveTo(viewport->height() / 2));
    // A move in the middle leaves the view where it was.
    EXPECT_EQ(Tree()->itemAt(QPoint(0, 0)), Item(1));
    QDragMoveEvent ctrl(QPoint(20, 20), Qt::MoveAction, &data, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(viewport, &ctrl);
    // With Ctrl held the move is refused, as the drop is.
    EXPECT_FALSE(ctrl.isAccepted());
}

TEST_F(StructPageTest, PaneLabelsFitTheTreesWidth)
{
    Open(MakeSettings({{0, "V"}},
                      {{"channel_one", "V", 0}, {"channel_two", "V", 0}, {"channel_three", "V", 0}}));
    EXPECT_EQ(Roots(), std::vector<std::string>{"channel_one, channel_two, channel_three"});

    // A tree just too narrow for the second name.
    const QFontMetrics metrics = Tree()->fontMetrics();
    const int one = metrics.horizontalAdvance(QStringLiteral("channel_one"));
    const int two = metrics.horizontalAdvance(QStringLiteral("channel_one, channel_two"));
    // Halfway between the widths of one and of two names, plus 70 pixels, the label has room for
    // the first name but not for the second.
    const int wanted = 70 + (one + two) / 2;
    page->resize(page->width() + wanted - Tree()->viewport()->width(), page->height());
    QCoreApplication::processEvents();
    ASSERT_EQ(Tree()->viewport()->width(), wanted);
    // The names that do not fit are replaced by ", ...".
    EXPECT_EQ(Roots(), std::vector<std::string>{"channel_one, ..."});

    page->resize(page->width() + 1000, page->height());
    QCoreApplication::processEvents();
    // After widening, the tree is labelled again and shows every name.
    EXPECT_EQ(Roots(), std::vector<std::string>{"channel_one, channel_two, channel_three"});
}

}  // namespace
