// The program from the keyboard alone, as a user who does not use a mouse goes through it: Tab and
// Shift+Tab through the main window's panes and through the dialogs in the order they are read, and the
// tool bar reached, walked and left by keys.
#include "app/channel_edit_dlg.h"
#include "app/channel_sel_dialog.h"
#include "app/commands.h"
#include "app/report_dlg.h"
#include "app/save_selective_dlg.h"
#include "model/channel_list.h"
#include "platform/qt/access_keys.h"
#include "app/kalmoran_doc.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/comment_dialog.h"
#include "recordwnd/title_dialog.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"
#include "tests/block_builder.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/running_program.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace tvr::app;
using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;

namespace {

class KeyboardRoads : public tvr::test::RunningProgram {
protected:
    KeyboardRoads() : RunningProgram("keyboard_roads")
    {
        const std::string path = m_tmp.Path() + "/recording.kmd";
        Bytes::File()
            .Raw(ChannelHeader(0, "Temp", "Plant", "C", 1.0))
            .Raw(ChannelHeader(1, "Press", "Plant", "bar", 1.0))
            .Raw(Doubles(0, {1, 2, 3, 4, 5, 6, 7, 8}))
            .Raw(Doubles(1, {8, 7, 6, 5, 4, 3, 2, 1}))
            .WriteTo(path);
        EXPECT_TRUE(m_app.GetDocument()->OnOpenDocument(path.c_str()));
        m_frame->activateWindow();
        QApplication::setActiveWindow(m_frame.get());
        Settle();
    }
    CTVRRecordWnd& Record() { return m_app.m_pView->GetRecordWnd(); }
    // Every pane switched on, by its menu item.
    void ShowEveryPane()
    {
        struct Pane {
            std::uint32_t command;
            bool (CTVRRecordWnd::*shown)() const;
        };
        const Pane panes[] = {{ID_SHOW_TITLE, &CTVRRecordWnd::IsTitleShown},
                              {ID_SHOW_CHANNEL_TREE, &CTVRRecordWnd::IsChTreeShown},
                              {ID_SHOW_VALUES, &CTVRRecordWnd::IsValuesShown},
                              {ID_SHOW_VARIABLES, &CTVRRecordWnd::IsVariablesShown},
                              {ID_SHOW_COMMENT, &CTVRRecordWnd::IsCommentShown}};
        for (const Pane& pane : panes) {
            if (!(Record().*pane.shown)()) {
                ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, pane.command));
            }
        }
        Settle();
    }
    // The name a sighted user would give the window that has the keyboard.
    std::string Focused()
    {
        QWidget* focus = QApplication::focusWidget();
        CTVRRecordWnd& record = Record();
        const std::map<QWidget*, std::string> names = {
            {&record.GetTitleDialog(), "title"},
            {record.GetChannelTree().GetTreeCtrl(), "tree"},
            {record.GetChannelTree().GetFileViewButton(), "file structure"},
            {record.GetChannelTree().GetWindowViewButton(), "window structure"},
            {&record.GetCurvesWindow(), "curves"},
            {&record.GetValuesDialog().GetGrid(), "values"},
            {&record.GetVariableDialog().GetGrid(), "variables"},
            {record.GetCommentDialog().GetEdit(), "comment"}};
        if (focus == nullptr) return "nothing";
        if (auto found = names.find(focus); found != names.end()) return found->second;
        return typeid(*focus).name() + std::string(" ") + focus->objectName().toStdString();
    }
    // The stops met pressing key count times, starting where the keyboard is.
    std::vector<std::string> Walk(Qt::Key key, Qt::KeyboardModifiers modifiers, int count)
    {
        std::vector<std::string> met;
        for (int i = 0; i < count; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (focus == nullptr) break;
            QTest::keyClick(focus, key, modifiers);
            Settle();
            met.push_back(Focused());
        }
        return met;
    }
};

// Tab goes through the panes as a page is read, the title first, down the left column (the channel tree
// and its button), the curves, then the bottom row from left to right, and round again; Shift+Tab goes
// the same way back. A click into a pane puts the keyboard there, the comment's caption included.
TEST_F(KeyboardRoads, MainWindowTabFollowsReadingOrder)
{
    ShowEveryPane();
    Record().GetCurvesWindow().setFocus();
    Settle();
    ASSERT_EQ(Focused(), "curves");
    const std::vector<std::string> forward = {"values", "variables",        "comment", "title",
                                              "tree",   "window structure", "curves"};
    EXPECT_EQ(Walk(Qt::Key_Tab, Qt::NoModifier, 7), forward);
    std::vector<std::string> back(forward.rbegin() + 1, forward.rend());
    back.push_back(forward.back());
    EXPECT_EQ(Walk(Qt::Key_Backtab, Qt::ShiftModifier, 7), back);

    CTVRCommentDialog& comment = Record().GetCommentDialog();
    QTest::mouseClick(&comment, Qt::LeftButton, {}, QPoint(comment.width() / 2, 4));
    Settle();
    EXPECT_EQ(Focused(), "comment");
}

// F6 takes the keyboard into the tool bar, on its first button; the arrows, Home and End walk along it;
// Escape (and F6, Shift+F6) go back to the window the keyboard came from; Enter runs the button's command.
// The button with the keyboard shows it.
TEST_F(KeyboardRoads, ToolBarReachedWalkedAndLeftByKeys)
{
    CTVRCurveWnd& curves = Record().GetCurvesWindow();
    curves.setFocus();
    Settle();
    QToolBar* bar = m_frame->ToolBar();
    const auto button = [bar](std::uint32_t id) -> QWidget* {
        for (QAction* action : bar->actions())
            if (!action->isSeparator() && action->data().toUInt() == id) return bar->widgetForAction(action);
        return nullptr;
    };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        Settle();
    };
    const QImage plain = button(ID_FILE_OPEN)->grab().toImage();
    press(Qt::Key_F6);
    ASSERT_EQ(QApplication::focusWidget(), button(ID_FILE_OPEN));
    EXPECT_NE(button(ID_FILE_OPEN)->grab().toImage(), plain) << "the focus is seen";
    press(Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), button(ID_FILE_SAVE));
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), button(ID_APP_ABOUT)) << "round from the first to the last";
    press(Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), button(ID_FILE_OPEN));
    press(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), button(ID_APP_ABOUT));
    press(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), &curves);
    press(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), button(ID_FILE_OPEN));
    press(Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), &curves);

    const std::size_t asked = m_ui.requests.size();
    press(Qt::Key_F6);
    press(Qt::Key_Return);
    EXPECT_EQ(m_ui.requests.size(), asked + 1) << "Open asked for a file";
    EXPECT_EQ(QApplication::focusWidget(), &curves);
}

// Tab leaves the tool bar forward, to the window's first stop below it as the page is read, from any of
// its buttons; Shift+Tab backward, round to the window's last stop, as it goes round from the first.
TEST_F(KeyboardRoads, ToolBarLeftForwardByTabBackByShiftTab)
{
    ShowEveryPane();
    Record().GetCurvesWindow().setFocus();
    Settle();
    const std::vector<std::string> tab = Walk(Qt::Key_F6, Qt::NoModifier, 1);
    ASSERT_NE(tab.front().find("QToolButton"), std::string::npos) << tab.front();
    EXPECT_EQ(Walk(Qt::Key_Tab, Qt::NoModifier, 2), (std::vector<std::string>{"title", "tree"}));

    Walk(Qt::Key_F6, Qt::NoModifier, 1);
    Walk(Qt::Key_End, Qt::NoModifier, 1);
    EXPECT_EQ(Walk(Qt::Key_Backtab, Qt::ShiftModifier, 1), std::vector<std::string>{"comment"});

    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_TITLE));
    Settle();
    Walk(Qt::Key_F6, Qt::NoModifier, 1);
    Walk(Qt::Key_Right, Qt::NoModifier, 1);
    EXPECT_EQ(Walk(Qt::Key_Tab, Qt::NoModifier, 1), std::vector<std::string>{"tree"}) << "without the title";

    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_COMMENT));
    Settle();
    Walk(Qt::Key_F6, Qt::NoModifier, 1);
    EXPECT_EQ(Walk(Qt::Key_Backtab, Qt::ShiftModifier, 1), std::vector<std::string>{"variables"})
        << "without the comment";
}

// What a user who sees the dialog calls its field: the text of the label before it, of the button, or
// the name it carries; the access key marks are left out.
std::string StopName(QWidget* widget)
{
    if (widget == nullptr) return "nothing";
    QString name;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) name = button->text();
    if (name.isEmpty()) {
        for (QLabel* label : widget->window()->findChildren<QLabel*>())
            if (label->buddy() == widget) name = label->text();
    }
    if (name.isEmpty()) name = widget->accessibleName();
    if (name.isEmpty()) name = QString::fromLatin1(widget->metaObject()->className());
    name.remove(QLatin1Char('&'));
    return name.trimmed().toStdString();
}

// In each dialog Tab goes from field to field as the dialog is read: down each column, the buttons last,
// OK before Cancel; Shift+Tab the same way back.
TEST_F(KeyboardRoads, DialogsTabInReadingOrder)
{
    CTVRChannelList channels;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
        std::vector<std::string> order;
    };
    const std::int32_t language = m_app.m_language;
    const std::vector<Case> cases = {
        {"selective save",
         [&] { return std::make_unique<CSaveSelectiveDlg>(&m_app, language, m_frame.get()); },
         {"Standard", "Start Point", "End Point", "Keep X-Offset", "Save only displayed channels", "OK",
          "Cancel"}},
        {"report",
         [&] { return std::make_unique<CReportDlg>(&m_app, language, m_frame.get()); },
         {"Top Line", "X-Range per Page:", "Number of Pages:", "left:", "right:", "top:", "bottom:",
          "Total File", "Bottom Line", "OK", "Cancel"}},
        {"channel selection",
         [&] {
             auto dialog = std::make_unique<CTVRChannelSelDialog>(&m_app, language, m_frame.get());
             dialog->SetChannelList(&channels);
             return dialog;
         },
         // The keyboard starts in the list, the stops go round from there.
         {"Channels", "select all", "Save Current Selection as ...", "OK", "Cancel", "Recent Selections",
          "..."}},
        {"channels",
         [&] {
             return std::make_unique<CChannelEditDlg>(m_app, m_app.m_pDocument->GetRecord(), m_app.Host(),
                                                      m_frame.get());
         },
         {"Channels", "OK", "Cancel", "Apply"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog = c.make();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        Settle();
        std::vector<std::string> met;
        QWidget* first = QApplication::focusWidget();
        met.push_back(StopName(first));
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            Settle();
            if (QApplication::focusWidget() == first) break;
            met.push_back(StopName(QApplication::focusWidget()));
        }
        EXPECT_EQ(met, c.order);
        std::vector<std::string> back;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            Settle();
            back.push_back(StopName(QApplication::focusWidget()));
        }
        std::vector<std::string> reversed(c.order.rbegin(), c.order.rend());
        EXPECT_EQ(back, reversed);
        dialog->reject();
    }
}

}  // namespace

namespace {

// A stop as a user tells it: by its label or text, or else by what a screen reader reads for it.
std::string HeardStopName(QWidget* widget)
{
    if (qobject_cast<QTabBar*>(widget) != nullptr) return "tabs";
    std::string name = StopName(widget);
    if (widget != nullptr && name == widget->metaObject()->className()) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
            name = iface->text(QAccessible::Name).toStdString();
    }
    return name;
}

// The stops a key meets in the dialog that has the keyboard, from where the keyboard is until it comes round.
std::vector<std::string> KeyRound(QDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QApplication::setActiveWindow(&dialog);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<std::string> met;
    QWidget* first = QApplication::focusWidget();
    met.push_back(HeardStopName(first));
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        for (int k = 0; k < 5; ++k) QApplication::processEvents();
        if (QApplication::focusWidget() == first) break;
        met.push_back(HeardStopName(QApplication::focusWidget()));
    }
    return met;
}

}  // namespace

// The curve window's own dialogs, opened from its context menu and by a double click on a Y axis: Tab goes
// through each as it is read (the options sheet's tabs, then the shown page, then the buttons; a field's
// arrows after it; the fields a manual range shows after its choice), Shift+Tab the same way back.
TEST_F(KeyboardRoads, CurveWindowDialogsTabInReadingOrder)
{
    m_closer.stop();
    // Each round starts where the keyboard is and goes round once.
    std::map<std::string, std::vector<std::vector<std::string>>> forward;
    std::map<std::string, std::vector<std::vector<std::string>>> backward;
    tvr::test::ModalDialogWatch watch([&](QDialog& dialog) {
        const std::string title = dialog.windowTitle().toStdString();
        const auto round = [&] {
            forward[title].push_back(KeyRound(dialog, Qt::Key_Tab, Qt::NoModifier));
            backward[title].push_back(KeyRound(dialog, Qt::Key_Backtab, Qt::ShiftModifier));
        };
        if (auto* tabs = dialog.findChild<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                round();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
                Settle();
            }
        } else {
            round();
            // The Y axis: the arrow key on its range's choice takes the manual range.
            if (qobject_cast<QRadioButton*>(QApplication::focusWidget()) != nullptr) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
                Settle();
                round();
            }
        }
        dialog.reject();
    });
    tvr::test::OpenCurveWindowDialogs(Curves(), Settle);
    using Rounds = std::vector<std::vector<std::string>>;
    const std::map<std::string, Rounds> expected = {
        {"Clipboard",
         {{"Width (cm):", "Increase Width (cm)", "Decrease Width (cm)",
           "Height (cm):", "Increase Height (cm)", "Decrease Height (cm)", "OK", "Cancel"}}},
        {"Curve Window Options",
         {{"tabs", "Window Structure", "Window Structure:", "New Window", "New Y-Axis", "OK", "Cancel",
           "Apply"},
          {"tabs",
           "Legend:",
           "Show Group:",
           "Font:",
           "Color:",
           "Orientation:",
           "Show Grid:",
           "Color:",
           "Curve Background Color:",
           "Color Gradient:",
           "Axes Font:",
           "Axis Background Color:",
           "Show Name and Unit in Simple Cursor",
           "Background Image:",
           "Horizontal Position:",
           "Vertical Position:",
           "Load Image ...",
           "Delete Image ...",
           "OK",
           "Cancel",
           "Apply"}}},
        {"Y-Axis: Temp",
         {{"Auto", "Auto", "Zero Line Centered", "Reset", "OK", "Cancel"},
          {"Manual", "Y-Min:", "Y-Max:", "Auto", "Reset", "OK", "Cancel"}}},
    };
    for (const auto& [title, rounds] : expected) {
        SCOPED_TRACE(title);
        EXPECT_EQ(forward[title], rounds);
        Rounds back;
        for (const auto& round : rounds) {
            std::vector<std::string> reversed(round.rbegin(), round.rend() - 1);
            reversed.insert(reversed.begin(), round.front());
            back.push_back(reversed);
        }
        EXPECT_EQ(backward[title], back);
    }
}
