/*
 * Exercises the tree control through hand-built Qt mouse and key events, checking the
 * multi-selection, caret, notifications and drag picture that result. The fixture builds a
 * two-level tree of ten visible items, each tagged with item data 100 plus its creation index. It
 * also attaches a recording parent that logs every notification, can veto selection changes for
 * one item's text, and captures drag data and the check state at click time. Mouse events go to
 * the viewport and key events to the widget; Selected walks the control's own selected-item
 * iteration and Caret reads the current item. A separate test builds three thousand top-level
 * items without the fixture.
 */
#include "controls/tree_ctrl.h"

#include "platform/window.h"

#include "tests/widget_application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// One logged notification: its code and the name of the item it concerns.
struct Seen {
    std::int32_t code;
    std::string item;  // the new item's text, or "-" + the old item's text
};

// The tree's parent: records every notification and vetoes selection changes of one item.
class RecordingParent : public CTVRTreeNotifyTarget {
public:
    // The recorded name prefers the new item, falls back to "-" plus the old item's text, and is
    // empty when neither is given. Returning 1 for a TVN_SELCHANGING whose subject's text equals
    // veto is what blocks the change in the veto test; every other notification returns 0.
    LRESULT OnTreeNotify(CTVRTreeCtrl& tree, const TVRTreeNotify& notify) override
    {
        // Every notification must arrive while the tree reports that it is notifying; the veto
        // test checks that the flag is off again afterwards.
        EXPECT_TRUE(tree.IsNotifying());
        std::string name = notify.itemNew != nullptr   ? notify.itemNew->text(0).toStdString()
                           : notify.itemOld != nullptr ? "-" + notify.itemOld->text(0).toStdString()
                                                       : "";
        seen.push_back({notify.code, name});
        if (notify.code == TVN_BEGINDRAG) dragData = notify.dataNew;
        // The veto looks at the new item when there is one, otherwise at the old one, so a
        // deselection can be refused too.
        const HTREEITEM subject = notify.itemNew != nullptr ? notify.itemNew : notify.itemOld;
        if (notify.code == TVN_SELCHANGING && subject != nullptr && subject->text(0) == veto) return 1;
        // The check state is read as the click is reported, so the check-box test can tell whether
        // the parent heard the click before the box toggled.
        if (notify.code == NM_CLICK && notify.itemNew != nullptr) {
            checkAtClick = notify.itemNew->checkState(0);
        }
        return 0;
    }
    // Number of recorded notifications with the given code.
    int Count(std::int32_t code) const
    {
        int n = 0;
        for (const Seen& s : seen) n += s.code == code ? 1 : 0;
        return n;
    }

    std::vector<Seen> seen;
    QString veto;
    quintptr dragData = 0;
    // Starts at a state the check-box test never sets, so an unchanged value means no NM_CLICK
    // with an item arrived.
    Qt::CheckState checkAtClick = Qt::PartiallyChecked;
};

// A, B (expanded, with children), then C, D, E: ten visible items on two levels.
class TreeCtrlTest : public ::testing::Test {
protected:
    // Item data is items.size() + 100, read before the new item is stored: A gets 100, A1 101, A2
    // 102, and so on up to E at 109.
    void SetUp() override
    {
        // The application object must exist before any widget is created.
        tvr::test::EnsureWidgetApplication();
        tree = std::make_unique<CTVRTreeCtrl>();
        tree->SetNotifyTarget(&parent);
        auto add = [&](QTreeWidgetItem* parentItem, const char* name) {
            auto* item =
                parentItem != nullptr ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree.get());
            item->setText(0, QString::fromLatin1(name));
            CTVRTreeCtrl::SetItemData(item, static_cast<quintptr>(items.size() + 100));
            items[name] = item;
            return item;
        };
        auto* a = add(nullptr, "A");
        for (const char* name : {"A1", "A2", "A3"}) add(a, name);
        auto* b = add(nullptr, "B");
        for (const char* name : {"B1", "B2"}) add(b, name);
        for (const char* name : {"C", "D", "E"}) add(nullptr, name);
        // All ten items must be visible for the Shift ranges and rubber-band rows the tests
        // expect.
        tree->expandAll();
        tree->resize(300, 400);
        tree->show();
        // An active window lets the view paint with the Active colour group that the painting
        // check compares against.
        QApplication::setActiveWindow(tree.get());
        QApplication::processEvents();
        // Clears whatever the construction and first layout reported, so each test counts only its
        // own notifications.
        parent.seen.clear();
    }

    // The label's centre, so clicks land on the text rather than on indentation or a check box.
    QPoint LabelPoint(const char* name) const { return tree->GetLabelRect(items.at(name)).center(); }
    // A press or move reports the button as held and a release reports none held; a move names no
    // changed button. The global position is mapped from the viewport, which is the widget that
    // receives the event.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, tree->viewport()->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    // Press and release at the same label point, with the same modifiers and button.
    void Click(const char* name, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton)
    {
        Mouse(QEvent::MouseButtonPress, button, LabelPoint(name), modifiers);
        Mouse(QEvent::MouseButtonRelease, button, LabelPoint(name), modifiers);
    }
    // Sent to the tree widget itself; callers can pass a release type instead of a press.
    void Key(int key, Qt::KeyboardModifiers modifiers = {}, QEvent::Type type = QEvent::KeyPress)
    {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(tree.get(), &event);
    }
    // Reads the selection through the control's own first/next iteration, so the tests check what
    // the control reports rather than Qt's selection model.
    std::set<std::string> Selected() const
    {
        std::set<std::string> names;
        for (HTREEITEM item = tree->GetFirstSelectedItem(); item != nullptr;
             item = tree->GetNextSelectedItem(item)) {
            names.insert(item->text(0).toStdString());
        }
        return names;
    }
    // Empty when there is no current item, which the collapsing test expects.
    std::string Caret() const
    {
        return tree->currentItem() != nullptr ? tree->currentItem()->text(0).toStdString() : "";
    }

    RecordingParent parent;
    std::unique_ptr<CTVRTreeCtrl> tree;
    std::map<std::string, QTreeWidgetItem*> items;
};

using Names = std::set<std::string>;

TEST_F(TreeCtrlTest, ClicksWithShiftAndCtrlBuildTheSelection)
{
    tree->SetSelectionMark(items["A1"]);  // caret without selection, no anchor yet
    // Shift extends from the mark A1 to B1 in visible order: A1, A2, A3, B, B1.
    Click("B1", Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Names{"A1", "A2", "A3", "B", "B1"}));
    EXPECT_EQ(Caret(), "B1");

    // Ctrl adds D to the range and moves the caret there.
    Click("D", Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{"A1", "A2", "A3", "B", "B1", "D"}));
    EXPECT_EQ(Caret(), "D");

    // Ctrl on a selected item: the press alone changes nothing, the release deselects it.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, LabelPoint("A2"), Qt::ControlModifier);
    EXPECT_EQ(tree->GetSelectedCount(), 6);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, LabelPoint("A2"), Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{"A1", "A3", "B", "B1", "D"}));

    // A plain click replaces the whole selection.
    Click("E");
    EXPECT_EQ(Selected(), Names{"E"});
    // Four clicks: Shift on B1, Ctrl on D, Ctrl on A2 and the plain click on E.
    EXPECT_EQ(parent.Count(NM_CLICK), 4);

    // The selection is painted across the row (the style shades it slightly); other rows keep the base
    // colour.
    const QImage picture = tree->viewport()->grab().toImage();
    // A column near the right edge lies far from any label, so it tests the row's paint rather
    // than the label's.
    const int x = tree->viewport()->width() - 3;
    const QPalette palette = tree->palette();
    // Each channel may differ by less than 8 because the style shades the highlight.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
               std::abs(a.blue() - b.blue()) < 8;
    };
    EXPECT_TRUE(near(picture.pixelColor(x, LabelPoint("E").y()),
                     palette.color(QPalette::Active, QPalette::Highlight)));
    EXPECT_TRUE(
        near(picture.pixelColor(x, LabelPoint("D").y()), palette.color(QPalette::Active, QPalette::Base)));
}

TEST_F(TreeCtrlTest, PressOnASelectedItemDragsTheWholeSelectionOrReducesItOnRelease)
{
    Click("A1");
    Click("A3", Qt::ShiftModifier);
    ASSERT_EQ(tree->GetSelectedCount(), 3);

    // A press on an already selected item keeps the three-item selection, so a drag can carry all
    // of it.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, LabelPoint("A2"));
    // Five pixels past the drag distance, so the move starts a drag.
    const QPoint far = LabelPoint("A2") + QPoint(0, QApplication::startDragDistance() + 5);
    Mouse(QEvent::MouseMove, Qt::LeftButton, far);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, far);
    EXPECT_EQ(Selected(), (Names{"A1", "A2", "A3"}));
    EXPECT_EQ(parent.Count(TVN_BEGINDRAG), 1);
    // The drag reports the pressed item's data, A2's 102.
    EXPECT_EQ(parent.dragData, CTVRTreeCtrl::GetItemData(items["A2"]));

    // Moves within the drag distance are no drag: the click leaves A2 alone.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, LabelPoint("A2"));
    Mouse(QEvent::MouseMove, Qt::LeftButton, LabelPoint("A2") + QPoint(1, 1));
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, LabelPoint("A2"));
    // Without a drag, the release reduces the selection to the pressed item.
    EXPECT_EQ(Selected(), Names{"A2"});
    EXPECT_EQ(parent.Count(TVN_BEGINDRAG), 1);

    // The right button reports its own drag.
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, LabelPoint("C"));
    Mouse(QEvent::MouseMove, Qt::RightButton, LabelPoint("C") + QPoint(40, 0));
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, LabelPoint("C") + QPoint(40, 0));
    EXPECT_EQ(parent.Count(TVN_BEGINRDRAG), 1);
}

TEST_F(TreeCtrlTest, RubberBandSelectsTouchedRowsAndEscapeClearsEverything)
{
    Click("E");
    // From empty space below the last item up into B2's row.
    const QPoint start(150, tree->visualItemRect(items["E"]).bottom() + 30);
    // The band starts in empty space below E at x 150 and is dragged up to x 20 in B2's row,
    // touching B2, C, D and E.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, start);
    Mouse(QEvent::MouseMove, Qt::LeftButton, QPoint(20, LabelPoint("B2").y()));
    EXPECT_EQ(Selected(), (Names{"B2", "C", "D", "E"}));
    // Back down: rows the band leaves are deselected.
    Mouse(QEvent::MouseMove, Qt::LeftButton, QPoint(20, LabelPoint("D").y()));
    EXPECT_EQ(Selected(), (Names{"D", "E"}));
    // Escape during the band clears the selection, and the release that follows selects nothing
    // again.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(Selected().empty());
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(20, LabelPoint("D").y()));
    EXPECT_TRUE(Selected().empty());

    // A click on empty space without keys clears the selection; with Ctrl the band adds to it.
    Click("A");
    // With Ctrl the band from the same start to E's row adds E and keeps A.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, start, Qt::ControlModifier);
    Mouse(QEvent::MouseMove, Qt::LeftButton, QPoint(20, LabelPoint("E").y()), Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(20, LabelPoint("E").y()), Qt::ControlModifier);
    EXPECT_EQ(Selected(), (Names{"A", "E"}));
    // A plain press and release on empty space clears everything.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, start);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, start);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(TreeCtrlTest, VetoedSelectionChangeLeavesEverythingAsItWas)
{
    Click("A");
    parent.veto = QStringLiteral("C");
    parent.seen.clear();
    // The vetoed change returns false, and only TVN_SELCHANGING is sent, with no TVN_SELCHANGED
    // after it.
    EXPECT_FALSE(tree->SetItemStateEx(items["C"], TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_EQ(Selected(), Names{"A"});
    ASSERT_EQ(parent.seen.size(), 1u);
    EXPECT_EQ(parent.seen[0].code, TVN_SELCHANGING);

    parent.seen.clear();
    // An allowed change sends TVN_SELCHANGING, then TVN_SELCHANGED naming D.
    EXPECT_TRUE(tree->SetItemStateEx(items["D"], TVIS_SELECTED, TVIS_SELECTED));
    ASSERT_EQ(parent.seen.size(), 2u);
    EXPECT_EQ(parent.seen[0].code, TVN_SELCHANGING);
    EXPECT_EQ(parent.seen[1].code, TVN_SELCHANGED);
    EXPECT_EQ(parent.seen[1].item, "D");
    // A deselection names only the old item, recorded as "-D".
    EXPECT_TRUE(tree->SetItemStateEx(items["D"], 0, TVIS_SELECTED));
    EXPECT_EQ(parent.seen.back().item, "-D");
    EXPECT_FALSE(tree->IsNotifying());
}

TEST_F(TreeCtrlTest, KeysSelectAndSpaceNotifiesRegisteredWindows)
{
    std::vector<std::tuple<std::uint32_t, WPARAM, LPARAM>> messages;
    // A platform window whose callback records every message it receives.
    tvr::platform::WindowHandle window([&](std::uint32_t message, WPARAM w, LPARAM l) {
        messages.emplace_back(message, w, l);
        return LRESULT(0);
    });
    tree->RegisterSelectionNotify(window.Get());

    Click("A2");
    Key(Qt::Key_Down);  // plain arrows select the new caret item only
    EXPECT_EQ(Selected(), Names{"A3"});
    // Two Shift+Down presses from A3 extend the range to B and B1 while the anchor stays on A3.
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (Names{"A3", "B", "B1"}));
    EXPECT_EQ(Caret(), "B1");
    // A plain arrow drops the range and selects only the new caret item.
    Key(Qt::Key_Up);
    EXPECT_EQ(Selected(), Names{"B"});

    Key(Qt::Key_Space, Qt::ControlModifier);  // toggles the caret item off
    EXPECT_TRUE(Selected().empty());
    // The arrow and click changes sent no message; only the Ctrl+Space toggle did.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_tuple(kTreeSelectionMessage, WPARAM(32), LPARAM(0)));
    EXPECT_EQ(kTreeSelectionMessage, 1040u);
}

TEST_F(TreeCtrlTest, CtrlASelectsVisibleItemsOnlyAndNeedsCtrlOnTheKeyItself)
{
    // Collapsing B hides B1 and B2, leaving eight visible items.
    items["B"]->setExpanded(false);
    // Ctrl went down, then the focus left before it came up: a later plain A selects nothing.
    Key(Qt::Key_Control, Qt::ControlModifier);
    tree->clearFocus();
    // The key event itself carries no Ctrl, so A alone selects nothing even though Ctrl was
    // pressed earlier.
    Key(Qt::Key_A);
    EXPECT_TRUE(Selected().empty());

    Key(Qt::Key_A, Qt::ControlModifier);
    // Eight: the ten items minus the hidden B1 and B2.
    EXPECT_EQ(tree->GetSelectedCount(), 8);
    EXPECT_FALSE(tree->GetItemState(items["B1"], TVIS_SELECTED));
}

TEST_F(TreeCtrlTest, CollapsingMovesTheCaretOffHiddenChildren)
{
    struct Case {
        bool parentSelected;
        std::string caretAfter;
    };
    // Without A selected the caret ends on no item; with A selected it moves to A.
    for (const Case& c : {Case{false, ""}, Case{true, "A"}}) {
        SCOPED_TRACE(c.parentSelected);
        // Re-expanded each round because the previous round collapsed A.
        items["A"]->setExpanded(true);
        Click("A2");
        if (c.parentSelected) Click("A", Qt::ControlModifier);
        tree->SetSelectionMark(items["A2"]);
        items["A"]->setExpanded(false);
        EXPECT_EQ(Caret(), c.caretAfter);
        // In both cases the hidden A2 is deselected.
        EXPECT_FALSE(tree->GetItemState(items["A2"], TVIS_SELECTED));
    }
}

TEST_F(TreeCtrlTest, CheckBoxClickReachesTheParentBeforeTheBoxToggles)
{
    QTreeWidgetItem* item = items["C"];
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // Events are processed so the layout includes the check box before it is hit-tested.
    QApplication::processEvents();
    QPoint box;
    // Scans the row's centre line left of the label for the first pixel the control's hit test
    // calls the check box.
    for (int x = 0; x < tree->GetLabelRect(item).left(); ++x) {
        const QPoint p(x, tree->GetLabelRect(item).center().y());
        if (tree->HitTest(p).zone == CTVRTreeCtrl::HitZone::CheckBox) {
            box = p;
            break;
        }
    }
    ASSERT_FALSE(box.isNull());
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, box);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, box);
    // The parent still saw Unchecked, so it was told before the box toggled; the box then ends up
    // Checked.
    EXPECT_EQ(parent.checkAtClick, Qt::Unchecked);
    EXPECT_EQ(item->checkState(0), Qt::Checked);
    // A click on the box selects nothing.
    EXPECT_TRUE(Selected().empty());
}

TEST_F(TreeCtrlTest, DragPictureShowsOnlySelectedLabelsOnWhiteTransparency)
{
    QPixmap empty;
    // No item is selected yet, so there is no picture.
    EXPECT_FALSE(tree->CreateDragBitmap(empty));
    Click("A1");
    Click("C", Qt::ControlModifier);
    QPixmap picture;
    ASSERT_TRUE(tree->CreateDragBitmap(picture));
    const QImage image = picture.toImage();
    const QRect a1 = tree->GetLabelRect(items["A1"]);
    const QRect c = tree->GetLabelRect(items["C"]);
    const int right = std::max(a1.right(), c.right());
    // The picture's right edge lies on the rightmost label edge, so its left edge follows from its
    // width.
    const int left = right + 1 - image.width();
    const int top = a1.top();
    // The picture runs from A1's top to C's bottom, covering the rows between them.
    EXPECT_EQ(image.height(), c.bottom() + 1 - top);
    // Each label's picture ends at its label's right edge: blue background there, transparent elsewhere.
    EXPECT_EQ(image.pixelColor(c.right() - left, c.center().y() - top), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(a1.right() - left, a1.center().y() - top), QColor(0, 0, 255));
    EXPECT_EQ(qAlpha(image.pixel(0, a1.center().y() - top)), 0);
    // Column 0 is transparent both on A1's row and on the unselected B's row.
    EXPECT_EQ(qAlpha(image.pixel(0, LabelPoint("B").y() - top)), 0);  // B lies between, unselected
}

TEST(TreeCtrlLargeTest, DragPictureOfThousandsOfSelectedItemsCoversTheViewportOnly)
{
    tvr::test::EnsureWidgetApplication();
    CTVRTreeCtrl tree;
    // Each item is created with the tree as its parent.
    for (int i = 0; i < 3000; ++i)
        new QTreeWidgetItem(&tree, QStringList(QStringLiteral("Channel %1").arg(i)));
    tree.resize(200, 300);
    tree.show();
    QApplication::processEvents();
    tree.SelectAll(true);
    EXPECT_EQ(tree.GetSelectedCount(), 3000);
    QPixmap picture;
    ASSERT_TRUE(tree.CreateDragBitmap(picture));
    // Even with every item selected, the picture is at most the viewport plus one row high.
    EXPECT_LE(picture.height(),
              tree.viewport()->height() + tree.visualItemRect(tree.topLevelItem(0)).height());
}

}  // namespace
