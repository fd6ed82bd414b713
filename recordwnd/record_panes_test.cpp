/*
 * Exercises the record window's panes as live Qt widgets under GoogleTest: the title strip, the
 * comment pane, the value list and the variable list. Value-list fixtures build a CTVRCurveWnd
 * whose plots sit on channels the fixture owns, then drive the list through its messages, through
 * drag-and-drop events, or through mouse events and menu commands on a shown window. Variable-list
 * fixtures back the grid with FakeDialogs, which records each yes/no question and returns a chosen
 * answer. Each fixture declares an Application first, so a widget application exists before any
 * widget member is constructed.
 */
#include "recordwnd/channel_drag.h"
#include "recordwnd/comment_dialog.h"
#include "recordwnd/title_dialog.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "foundation/variable.h"
#include "platform/locale_text.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/qstring_codec.h"
#include "platform/window.h"
#include "tests/program_menus.h"
#include "tests/widget_application.h"

#include <QCursor>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Copies the string's View() into a std::string, so EXPECT_EQ compares contents and prints
// readable text when a check fails.
std::string Text(const CTVRString& s) { return std::string(s.View()); }

struct Application {
    // Members are built in declaration order, so a fixture that declares this first has its widget
    // application ready before any widget member is constructed.
    Application() { tvr::test::EnsureWidgetApplication(); }
};

// Counts the messages a window receives.
struct MessageCounter {
    // Holds message numbers in the order they arrived, so a test can compare against an exact
    // sequence such as a single WM_USER + 1.
    std::vector<std::uint32_t> messages;
    // The callback captures this, so the counter must stay where it was built while the handle can
    // still deliver messages. Every message is answered with 0.
    tvr::platform::WindowHandle handle{[this](std::uint32_t message, WPARAM, LPARAM) {
        messages.push_back(message);
        return LRESULT(0);
    }};
};

// Text is smoothed: a pixel within a small distance of the colour counts.
bool HasColour(const QImage& image, const QRect& area, QRgb colour)
{
    // right() and bottom() are inclusive in QRect, so the loops cover exactly the area. A pixel
    // matches when its red, green and blue distances sum to at most 24: each channel off by 8
    // gives 24 and matches, each off by 9 gives 27 and does not.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour)) <=
                24)
                return true;
        }
    }
    // Also the result for an empty area.
    return false;
}

// ---- title strip ----

class TitleStripTest : public ::testing::Test {
protected:
    // A fixed 600 by 50 strip, so the pixel bands the paint tests probe lie at known places.
    TitleStripTest() { title.resize(600, 50); }
    Application application;
    CTVRTitleDialog title;
};

TEST_F(TitleStripTest, LinesInBothLanguages)
{
    struct Case {
        std::int32_t language;
        CTVRTime time;
        const char* name;
        const char* company;
        const char* dateLine;
        const char* creatorLine;
    };
    const CTVRTime may(2026, 5, 7, 14, 3, 9.0);
    // Language 0 gives the German labels and month name, language 1 the English ones.
    const Case cases[] = {
        {0, may, "Jane", "Acme", "Datum/Zeit: 07 Mai 2026 14:03:09", "Messung erzeugt von: Jane, Acme"},
        {1, may, "Jane", "Acme", "Date/Time: 07 May 2026 14:03:09", "Record created by: Jane, Acme"},
        // One creator text keeps the separator; a zero time gives no date line.
        {1, CTVRTime(), "Jane", "", "", "Record created by: Jane, "},
        {0, CTVRTime(), "", "Acme", "", "Messung erzeugt von: , Acme"},
        {1, may, "", "", "Date/Time: 07 May 2026 14:03:09", ""},
    };
    // One strip serves every case, so each case sets language, time and both creator texts, and
    // nothing carries over from the case before.
    for (const Case& c : cases) {
        // Labels failures by the expected date line; the cases without a date line share an empty
        // label.
        SCOPED_TRACE(c.dateLine);
        title.SetLanguage(c.language);
        title.SetTime(c.time);
        title.SetCreator(c.name, c.company);
        EXPECT_EQ(Text(title.GetDateLine()), c.dateLine);
        EXPECT_EQ(Text(title.GetCreatorLine()), c.creatorLine);
    }
    // The language chosen above also affects date formatting, as the month names show; resetting
    // the current time locale to User keeps that setting from reaching later tests.
    tvr::platform::SetCurrentTimeLocale(tvr::platform::TimeLocale::User);
}

TEST_F(TitleStripTest, PaintsTheTitleLeftAndTheLinesRight)
{
    title.SetLanguage(1);
    title.SetTitle("Test drive");
    // grab() renders the widget off screen; converting to RGB32 makes pixel() return plain RGB
    // values for HasColour.
    const QImage empty = title.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(HasColour(empty, QRect(10, 10, 200, 30), qRgb(0x11, 0x06, 0x56)));
    // With neither time nor creator set, the right half stays free of black text.
    EXPECT_FALSE(HasColour(empty, QRect(300, 0, 300, 50), qRgb(0, 0, 0))) << "no lines, nothing on the right";

    title.SetTime(CTVRTime(2026, 5, 7, 14, 3, 9.0));
    title.SetCreator("Jane", "Acme");
    const QImage full = title.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // In a 50-pixel strip the date line is looked for in rows 8 to 19, around a third of the
    // height, and the creator line in rows 28 to 39, around two thirds.
    EXPECT_TRUE(HasColour(full, QRect(300, 8, 290, 12), qRgb(0, 0, 0))) << "date line around a third";
    EXPECT_TRUE(HasColour(full, QRect(300, 28, 290, 12), qRgb(0, 0, 0))) << "creator line around two thirds";
    EXPECT_FALSE(HasColour(full, QRect(0, 0, 8, 50), qRgb(0x11, 0x06, 0x56))) << "the title starts at x 10";
    tvr::platform::SetCurrentTimeLocale(tvr::platform::TimeLocale::User);
}

TEST_F(TitleStripTest, ALongTitleStopsShortOfTheLines)
{
    title.SetLanguage(1);
    title.SetTime(CTVRTime(2026, 5, 7, 14, 3, 9.0));
    title.SetTitle("Endurance run of prototype B with a title far too long for the strip, number 12");
    const QImage image = title.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The right block's left edge with a 10-pixel gap: a 200-pixel block would give 600 - 200 - 10
    // = 390. Title colour must be absent from 370 onwards and present between 310 and 359.
    const int linesLeft = 600 - title.GetRightBlockWidth() - 10;
    ASSERT_GT(title.GetRightBlockWidth(), 0);
    EXPECT_FALSE(HasColour(image, QRect(linesLeft - 20, 0, 600 - linesLeft + 20, 50), qRgb(0x11, 0x06, 0x56)))
        << "no title under the date line";
    EXPECT_TRUE(HasColour(image, QRect(linesLeft - 80, 10, 50, 30), qRgb(0x11, 0x06, 0x56)))
        << "the title runs up to the room's end";
    tvr::platform::SetCurrentTimeLocale(tvr::platform::TimeLocale::User);
}

TEST_F(TitleStripTest, DoubleClickEditsTheTitleUnlessReadOnly)
{
    MessageCounter notify;
    // The strip reports title changes by sending this message to this handle, which the counter
    // records.
    title.m_hNotifyWnd = notify.handle.Get();
    title.m_nNotifyMessage = WM_USER + 1;
    title.show();

    title.m_bReadOnly = true;
    // A read-only strip ignores the double click and opens no editor.
    title.OnLButtonDblClk(QPoint(20, 25));
    EXPECT_EQ(title.GetEditor(), nullptr);

    title.m_bReadOnly = false;
    // x 5 lies left of where the title starts (x 10), so the click misses it.
    title.OnLButtonDblClk(QPoint(5, 25));
    EXPECT_EQ(title.GetEditor(), nullptr) << "left of the title";
    // An empty title is edited over the place "XXX" would take.
    title.OnLButtonDblClk(QPoint(20, 25));
    ASSERT_NE(title.GetEditor(), nullptr);
    QLineEdit* edit = title.GetEditor()->GetEditControl();

    // Return with the text left as it was closes the editor without storing anything or sending a
    // message.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(notify.messages.empty()) << "unchanged";
    EXPECT_FALSE(title.m_bModified);

    title.OnLButtonDblClk(QPoint(20, 25));
    // The editor is fetched again because this double click opened a new one.
    edit = title.GetEditor()->GetEditControl();
    edit->setText(QStringLiteral("Run 7"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Text(title.GetTitle()), "Run 7");
    EXPECT_TRUE(title.m_bModified);
    // Exactly one notification, carrying the configured message number.
    EXPECT_EQ(notify.messages, (std::vector<std::uint32_t>{WM_USER + 1}));
}

// ---- comment pane ----

TEST(CommentPaneTest, NotifiesOnFocusLossOnlyWhenChanged)
{
    Application application;
    // A comment pane with notifications going to the counter, checked in English.
    CTVRCommentDialog comment;
    MessageCounter notify;
    comment.m_hNotifyWnd = notify.handle.Get();
    comment.m_nNotifyMessage = WM_USER + 1;
    comment.SetLanguage(1);
    EXPECT_EQ(comment.GetLabel()->text(), QStringLiteral("Comment"));
    comment.SetText("first line");
    // "first line" has 10 characters, so position 10 is the end of the text.
    EXPECT_EQ(comment.GetEdit()->textCursor().position(), 10) << "caret at the end";

    // The FocusOut event is sent straight to the editor, so no real focus change is needed to
    // trigger the pane's check.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(comment.GetEdit(), &out);
    // Text equal to what was set: no report and no modified flag.
    EXPECT_TRUE(notify.messages.empty());
    EXPECT_FALSE(comment.m_bModified);

    comment.GetEdit()->setPlainText(QStringLiteral("first line\nsecond"));
    QApplication::sendEvent(comment.GetEdit(), &out);
    EXPECT_EQ(notify.messages.size(), 1u);
    EXPECT_TRUE(comment.m_bModified);
    EXPECT_EQ(Text(comment.GetText()), "first line\nsecond");
    // The text was stored by the first focus loss, so the same text leaves nothing new to report.
    QApplication::sendEvent(comment.GetEdit(), &out);
    EXPECT_EQ(notify.messages.size(), 1u) << "stored: no second report";

    comment.SetReadOnly(true);
    EXPECT_TRUE(comment.GetEdit()->isReadOnly());
    // Clear empties the editor, even while it is read-only.
    comment.Clear();
    EXPECT_TRUE(comment.GetEdit()->toPlainText().isEmpty());
}

// ---- both lists ----

// The grid keeps its distances to the pane's right and bottom edges through resizes.
template <class Pane>
void CheckGridFollowsThePane()
{
    // A local Application comes before the pane, so the widget application exists when the pane is
    // built.
    Application application;
    Pane pane;
    pane.resize(300, 200);
    pane.show();
    CTVRSpreadsheet& grid = pane.GetGrid();
    // Before any change the grid fills the whole pane.
    EXPECT_EQ(grid.geometry(), QRect(0, 0, 300, 200));
    // Leaves right and bottom margins of 300 - 280 = 20 and 200 - 180 = 20.
    grid.setGeometry(10, 5, 270, 175);
    pane.resize(400, 260);
    // Growing to 400 by 260 keeps both margins: width 400 - 10 - 20 = 370, height 260 - 5 - 20 =
    // 235.
    EXPECT_EQ(grid.geometry(), QRect(10, 5, 370, 235));
    pane.resize(350, 230);
    // Shrinking works the same way: 350 - 30 = 320 and 230 - 25 = 205.
    EXPECT_EQ(grid.geometry(), QRect(10, 5, 320, 205));
}

TEST(ListPanesTest, GridFollowsThePane)
{
    {
        SCOPED_TRACE("value list");
        // Both pane types expose GetGrid, so one template serves both.
        CheckGridFollowsThePane<CTVRValuesDialog>();
    }
    {
        SCOPED_TRACE("variable list");
        CheckGridFollowsThePane<CTVRVariableDialog>();
    }
}

// ---- value list ----

// A window with one pane of plots over channels of constant values 1, 2, ...; the X axis under columns
// 50..550 (x 0..10).
class ValueListTest : public ::testing::Test {
protected:
    ValueListTest()
    {
        curves.resize(600, 300);
        xAxis = curves.GetXAxis();
        // An X axis from column 50 to 551, ranging from 0 to 10.
        xAxis->SetRect(CTVRRect(50, 250, 551, 280));
        xAxis->SetRange(0.0, 10.0, 1, true);
        pane = curves.GetPane(0);
        // AppendYAxis gives the pane ownership of the axis and returns its index, which GetYAxis
        // turns back into a pointer.
        yAxis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(&curves)));
        yAxis->SetRange(0.0, 10.0, 1);
        list.resize(300, 200);
    }

    // Adds a plot on a new channel to pane 0 with the given visibility and value-list marks, and
    // returns the pane's own plot.
    CTVRPlot* AddPlot(const char* group, const char* name, std::int32_t visible, std::int32_t valueList)
    {
        auto channel = std::make_unique<CTVRChannel>();
        channel->m_group = group;
        channel->m_name = name;
        channel->m_uniqueName = name;
        // Each channel is constant at one more than the count before it: the first holds 1.0, the
        // seventh 7.0, which is how Rows can tell listed plots apart.
        const double value = static_cast<double>(channels.size() + 1);
        // Eleven equal samples, i running from 0 to 10.
        for (int i = 0; i <= 10; ++i) channel->AppendValue(value, false, 1);
        auto plot = std::make_unique<CTVRPlot>(&curves);
        plot->Attach(channel.get(), xAxis, yAxis);
        plot->SetRects(CTVRRect(50, 20, 551, 250), CTVRRect(50, 20, 551, 250));
        plot->Visible = visible;
        plot->ValueList = valueList;
        // The fixture keeps the channel; the plot was attached to it by raw pointer. channels is
        // declared before curves, so it is destroyed after the curve window.
        channels.push_back(std::move(channel));
        return pane->GetPlot(pane->AppendPlot(std::move(plot)));
    }

    // One string per grid row as "name=value#data", where data is column 0's cell data. In the
    // listing test "p7=7.0#6" shows the seventh plot, with data 6, its index in the pane.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        CTVRSpreadsheet& grid = list.GetGrid();
        for (std::int32_t r = 0; r < grid.GetRowCount(); ++r) {
            rows.push_back(Text(grid.GetCellText(0, r)) + "=" + Text(grid.GetCellText(1, r)) + "#" +
                           std::to_string(grid.GetCellData(0, r)));
        }
        return rows;
    }

    // Sends a drag-enter and then a drop, recording whether the enter was accepted. The drop is
    // sent even when the enter was refused, so the tests also check that the drop itself changes
    // nothing.
    void Drop(const QMimeData* data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&list, &enter);
        accepted = enter.isAccepted();
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&list, &drop);
    }

    Application application;
    std::vector<std::unique_ptr<CTVRChannel>> channels;
    // curves is declared before list, so the list, which was given a pointer to curves, is
    // destroyed first.
    CTVRCurveWnd curves;
    CTVRXAxis* xAxis = nullptr;
    CTVRCurvePane* pane = nullptr;
    CTVRYAxis* yAxis = nullptr;
    CTVRValuesDialog list;
    bool accepted = false;
};

TEST_F(ValueListTest, ListsShownCurvesMarkedForTheListWithTheirValuesAtTheLeftEnd)
{
    struct Case {
        const char* name;
        std::int32_t visible;
        std::int32_t valueList;
    };
    // Only Visible 1 with ValueList 1 or 2 is listed.
    const Case cases[] = {{"p1", 1, 0}, {"p2", 1, 1}, {"p3", 1, 2}, {"p4", 0, 1},
                          {"p5", 4, 1}, {"p6", 3, 2}, {"p7", 1, 1}};
    // Seven plots whose channels hold 1 to 7 in the order listed.
    for (const Case& c : cases) AddPlot("G", c.name, c.visible, c.valueList);
    list.SetLanguage(1);
    list.SetCurveWindow(&curves);
    // With no measure running, a cursor message puts the list at the axis' left end, column 50.
    list.SendMessageToList(CTVRValuesDialog::kCursorMessage, 0, 0);
    EXPECT_EQ(list.GetCursorColumn(), 50);
    // p2, p3 and p7 pass the filter; p4 is hidden, and p5 and p6 have Visible values other than 1.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"p2=2.0#1", "p3=3.0#2", "p7=7.0#6"}));
    EXPECT_EQ(Text(list.GetGrid().GetColumn(0)->title), "Channel");
    EXPECT_EQ(Text(list.GetGrid().GetColumn(1)->title), "Value");
    // The name column is exactly 25 pixels wider than the value column.
    EXPECT_EQ(list.GetGrid().GetColumn(0)->width - list.GetGrid().GetColumn(1)->width, 25);
    EXPECT_EQ(list.GetGrid().m_nSelectionMode, 1);
    EXPECT_TRUE(list.GetGrid().GetMenuItems().empty());

    // A visibility change names a plot that may be gone: the pointer is never read.
    curves.GetPane(0)->GetPlot(0)->Visible = 1;
    curves.GetPane(0)->GetPlot(0)->ValueList = 1;
    list.SendMessageToList(CTVRValuesDialog::kVisibilityMessage, static_cast<WPARAM>(0xDEADBEEF), 0);
    // Plot 0 (p1) now qualifies, so the rebuilt list holds four rows.
    EXPECT_EQ(Rows().size(), 4u);
    list.SendMessageToList(CTVRValuesDialog::kZoomMessage, 0, 0);
    EXPECT_EQ(list.GetCursorColumn(), 50) << "not online: the left end";
}

TEST_F(ValueListTest, DroppedChannelsJoinTheListOnlyFromThisProgram)
{
    // a1 has group A; r1 has no group; a2 is already listed with mark 2.
    CTVRPlot* a1 = AddPlot("A", "a1", 1, 0);
    CTVRPlot* r1 = AddPlot("", "r1", 1, 0);
    CTVRPlot* a2 = AddPlot("A", "a2", 1, 2);
    list.SetCurveWindow(&curves);
    // Only a2 is listed before any drop.
    EXPECT_EQ(list.GetGrid().GetRowCount(), 1);

    QMimeData foreign;
    // Plain text that looks like a channel list but was not made by MakeChannelDragMimeData: the
    // enter is refused and the drop changes nothing.
    foreign.setText(QStringLiteral("CTVRChannelTree|A|a1"));
    Drop(&foreign);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(a1->ValueList, 0);

    std::unique_ptr<QMimeData> own(
        tvr::recordwnd::MakeChannelDragMimeData("CTVRChannelTree|A|a1| |r1|A|a2|B|none"));
    Drop(own.get());
    EXPECT_TRUE(accepted);
    EXPECT_EQ(a1->ValueList, 1);
    EXPECT_EQ(r1->ValueList, 1);
    EXPECT_EQ(a2->ValueList, 2) << "already listed: left as it is";
    // a2 plus the two newly marked plots.
    EXPECT_EQ(list.GetGrid().GetRowCount(), 3);

    // Built by the program's own helper but with another head, so it is ignored.
    std::unique_ptr<QMimeData> wrongHead(tvr::recordwnd::MakeChannelDragMimeData("Other|A|a1"));
    a1->ValueList = 0;
    Drop(wrongHead.get());
    EXPECT_EQ(a1->ValueList, 0);
}

// ---- value list at the measure cursor ----

// A shown curve window over channels that change along x (0 .. 100 s): a rising pressure and a falling
// current, each in a pane of its own and both marked for the value list, which is registered with the
// window. The measure cursor is started from the window's own menu and moved by mouse events on it; what
// each row must show is read off the channel at the x of the cursor's column (the X axis' own mapping of
// the pixel the mouse stood on) and off the curve window's value tip.
class ValueListAtCursorTest : public ::testing::Test {
protected:
    ValueListAtCursorTest()
    {
        // Installs the platform message pump before the window is created.
        tvr::platform::InstallMessagePump();
        curves.SetLayoutHeights(30, 0);
        // The window is created visible at 640 by 380, so it can receive the mouse events sent
        // below.
        EXPECT_TRUE(curves.Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 380), nullptr));
        struct Ramp {
            const char* name;
            const char* unit;
            double start;
            double step;
        };
        // Pressure rises from 1.5 to 26.5 bar (1.5 + 0.25 · 100) and current falls from 80 to 30 A
        // over 101 samples.
        for (const Ramp& ramp : {Ramp{"Pressure", "bar", 1.5, 0.25}, Ramp{"Current", "A", 80.0, -0.5}}) {
            auto channel = std::make_unique<CTVRChannel>();
            channel->m_name = ramp.name;
            channel->m_uniqueName = ramp.name;
            channel->m_unit = ramp.unit;
            for (int i = 0; i <= 100; ++i) channel->AppendValue(ramp.start + ramp.step * i, false, 1);
            curves.AddChannel(channel.get(), 2, 2);
            channels.push_back(std::move(channel));
        }
        // Every plot is marked before the list is attached, so the list starts with both rows that
        // ExpectRowsAt requires.
        for (std::int32_t i = 0; i < curves.GetPlotCount(); ++i) curves.GetPlot(i, true)->ValueList = 1;
        list.resize(320, 120);
        list.show();
        list.SetCurveWindow(&curves);
        Settle();
    }
    // The destructor body runs before members are destroyed, so measuring ends while both window
    // and list still exist.
    ~ValueListAtCursorTest() override { curves.EndMeasure(); }

    static void Settle()
    {
        // Several rounds let events posted while other events were handled be delivered as well.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        // Deletions requested with deleteLater are not carried out by processEvents outside an
        // event loop, so they are delivered here explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The mouse moves over the window (no button held) or drags with the left button, as it delivers them.
    void MoveTo(const QPoint& at, bool leftDown = false)
    {
        // A move event carries no changing button, only the held buttons: LeftButton while
        // dragging, none otherwise.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), curves.mapToGlobal(QPointF(at)), Qt::NoButton,
                         leftDown ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&curves, &move);
        Settle();
    }
    void Drag(const QPoint& from, const QPoint& to)
    {
        QTest::mousePress(&curves, Qt::LeftButton, Qt::NoModifier, from);
        // Four steps, each a quarter of the way: from x 100 to x 60 the moves land at 90, 80, 70
        // and 60.
        for (int i = 1; i <= 4; ++i) MoveTo(from + (to - from) * i / 4, true);
        QTest::mouseRelease(&curves, Qt::LeftButton, Qt::NoModifier, to);
        Settle();
    }
    // The menu is opened by a right click in the middle of the window, where the pointer stands.
    void Measure(std::uint32_t command)
    {
        // The menu opens where the pointer stands, so the pointer is placed in the middle of the
        // window first.
        QCursor::setPos(curves.mapToGlobal(QPoint(curves.width() / 2, curves.height() / 2)));
        // The callback settles the event queue while the menu is open, so the command can be
        // chosen.
        EXPECT_TRUE(tvr::test::ChooseFromCurvesMenu(curves, command, [] { Settle(); }));
        Settle();
    }

    // Pane 0's normalized clip rectangle, where mouse positions over the plots are picked.
    CTVRRect PlotArea() const { return curves.GetPane(0)->GetClipRect().GetNormalized(); }

    // Each row of the list shows the value its channel has at x, to the decimals it shows, with its unit;
    // with a tip (simple measuring) the tip reads the same value.
    void ExpectRowsAt(double x)
    {
        CTVRSpreadsheet& grid = list.GetGrid();
        // Both ramps must be listed before their values are checked.
        ASSERT_EQ(grid.GetRowCount(), 2);
        for (std::int32_t r = 0; r < grid.GetRowCount(); ++r) {
            const std::string name = Text(grid.GetCellText(0, r));
            const std::string text = Text(grid.GetCellText(1, r));
            SCOPED_TRACE(name + " shows \"" + text + "\"");
            const CTVRChannel* channel = nullptr;
            CTVRPlot* plot = nullptr;
            // Finds the plot whose name matches the row; if more than one matches, the last one
            // wins.
            for (std::int32_t i = 0; i < curves.GetPlotCount(); ++i) {
                if (Text(curves.GetPlot(i, true)->GetName()) != name) continue;
                plot = curves.GetPlot(i, true);
                channel = plot->GetChannel();
            }
            ASSERT_NE(channel, nullptr);
            char* end = nullptr;
            // strtod reads the leading number; end must have moved, and the remainder must be a
            // space and the channel's unit.
            const double shown = std::strtod(text.c_str(), &end);
            ASSERT_NE(end, text.c_str()) << "no number";
            EXPECT_EQ(std::string(end), " " + Text(channel->m_unit));
            const std::size_t point = text.find('.');
            // Counts the digits between the point and the end of the number: "7.25 bar" has its
            // point at offset 1 and its number ending at offset 4, giving 2 decimals.
            const std::size_t decimals =
                point == std::string::npos ? 0 : static_cast<std::size_t>(end - text.c_str()) - point - 1;
            // Allows half a unit of the last shown digit: 0.005 for two decimals, 0.5 when no
            // point is shown.
            EXPECT_NEAR(shown, channel->GetValueAtX(x), 0.5 * std::pow(10.0, -static_cast<double>(decimals)))
                << "at x " << x;
            // Mode 1 is simple measuring, the only mode in which each plot's value tip is checked
            // here.
            if (curves.GetMeasureMode() == 1) {
                ASSERT_NE(plot->GetValueTip(), nullptr);
                EXPECT_EQ(Text(plot->GetValueTip()->GetText()), name + ": " + text);
            }
        }
    }

    Application application;
    std::vector<std::unique_ptr<CTVRChannel>> channels;
    CTVRCurveWnd curves;
    CTVRValuesDialog list;
};

TEST_F(ValueListAtCursorTest, SimpleMeasureShowsTheValuesUnderTheCursorWhereverTheMouseTakesIt)
{
    Measure(CTVRCurveWnd::kCmdSimpleMeasure);
    ASSERT_EQ(curves.GetMeasureMode(), 1);
    const CTVRRect area = PlotArea();
    const CTVRRect axis = curves.GetXAxis()->GetRect().GetNormalized();
    struct Stop {
        const char* name;
        std::int32_t column;
    };
    // Right after the start, before the mouse moved: wherever the cursor stands.
    {
        SCOPED_TRACE("measuring started");
        // x is derived from the cursor's column through the X axis' own mapping, so the check
        // holds wherever the cursor started.
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(curves.GetCursor1Column()));
    }
    // Positions inside the plot area and at both ends of the axis.
    const Stop stops[] = {
        {"a fifth in", area.left + area.Width() / 5},
        {"the middle", area.left + area.Width() / 2},
        {"the axis' first column", axis.left},
        {"the axis' last column", axis.right},
        {"back to four fifths", area.left + 4 * area.Width() / 5},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        MoveTo(QPoint(stop.column, area.top + area.Height() / 3));
        // Past the first or last sample the cursor stops on that sample's column: never beyond the axis.
        ASSERT_GE(curves.GetCursor1Column(), axis.left);
        ASSERT_LE(curves.GetCursor1Column(), axis.right);
        // The exact column is required only strictly inside the axis and more than 20 pixels from
        // its right end; nearer the ends the cursor may stop on a sample's column instead.
        if (stop.column > axis.left && stop.column < axis.right - 20) {
            ASSERT_EQ(curves.GetCursor1Column(), stop.column);
        }
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(curves.GetCursor1Column()));
    }

    // A zoom keeps the cursor's column and shows other x there: the values follow the new x.
    const std::int32_t column = curves.GetCursor1Column();
    const double before = curves.GetXAxis()->PixelToValue(column);
    // Drags a rectangle from a quarter to half the width, which zooms in.
    Drag(QPoint(area.left + area.Width() / 4, area.top + 5),
         QPoint(area.left + area.Width() / 2, area.bottom - 5));
    ASSERT_GT(curves.GetZoomLevel(), 0);
    ASSERT_EQ(curves.GetCursor1Column(), column);
    ASSERT_NE(curves.GetXAxis()->PixelToValue(column), before);
    {
        SCOPED_TRACE("zoomed in");
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(column));
    }
    MoveTo(QPoint(area.left + area.Width() / 3, area.top + 20));
    {
        SCOPED_TRACE("zoomed in, the mouse moved on");
        // After the zoom the cursor follows the mouse again, to the column it moved to.
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(area.left + area.Width() / 3));
    }

    // Measuring ended: back to the left end of the X axis.
    Measure(CTVRCurveWnd::kCmdSimpleMeasure);
    ASSERT_EQ(curves.GetMeasureMode(), 0);
    EXPECT_EQ(list.GetCursorColumn(), axis.left);
}

TEST_F(ValueListAtCursorTest, DifferentialMeasureShowsTheValuesUnderTheLeftCursor)
{
    Measure(CTVRCurveWnd::kCmdDifferentialMeasure);
    // Mode 2 is differential measuring with two cursors.
    ASSERT_EQ(curves.GetMeasureMode(), 2);
    const CTVRRect area = PlotArea();
    const CTVRRect axis = curves.GetXAxis()->GetRect().GetNormalized();
    {
        SCOPED_TRACE("the cursors as they start, at a third and two thirds");
        // The list follows the left cursor, which starts at a third of the axis.
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(axis.left + axis.Width() / 3));
    }
    const std::int32_t row = area.top + area.Height() / 2;
    const std::int32_t first = curves.GetCursor1Column();
    const std::int32_t second = curves.GetCursor2Column();
    // The grab point is 3 pixels right of cursor 1, so the drag picks that cursor up.
    Drag(QPoint(first + 3, row), QPoint(first - 60, row));
    ASSERT_EQ(curves.GetCursor1Column(), first - 60);
    {
        SCOPED_TRACE("cursor 1 dragged further left");
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(first - 60));
    }
    // Cursor 2 dragged past cursor 1: the left cursor is now cursor 2.
    Drag(QPoint(second - 2, row), QPoint(first - 100, row));
    ASSERT_EQ(curves.GetCursor2Column(), first - 100);
    {
        SCOPED_TRACE("cursor 2 dragged past cursor 1");
        ExpectRowsAt(curves.GetXAxis()->PixelToValue(first - 100));
    }
}

// A ripple of 20 mV drawn on the same axis as a mains voltage in kV: the value list and the cursor's tip
// read it in mV, to the digits of its own resolution, not as "0.00002" kV; the mains keep kV.
class ValueListOwnPrefixTest : public ValueListAtCursorTest {
protected:
    ValueListOwnPrefixTest()
    {
        // Mains runs from 5000 to 10000 V and Ripple from 0.020 to 0.040 V, both added to the
        // window that already holds pressure and current.
        for (const auto& [name, start, step] :
             {std::tuple{"Mains", 5000.0, 50.0}, std::tuple{"Ripple", 0.020, 0.0002}}) {
            auto channel = std::make_unique<CTVRChannel>();
            channel->m_name = name;
            channel->m_uniqueName = name;
            channel->m_unit = "V";
            for (int i = 0; i <= 100; ++i) channel->AppendValue(start + step * i, false, 1);
            curves.AddChannel(channel.get(), 2, 2);
            channels.push_back(std::move(channel));
        }
        // Marks all four plots, then attaches the list again so it lists the new ones too.
        for (std::int32_t i = 0; i < curves.GetPlotCount(); ++i) curves.GetPlot(i, true)->ValueList = 1;
        list.SetCurveWindow(&curves);
        Settle();
    }
};

TEST_F(ValueListOwnPrefixTest, ACurveFarBelowItsAxisPrefixReadsInItsOwn)
{
    Measure(CTVRCurveWnd::kCmdSimpleMeasure);
    ASSERT_EQ(curves.GetMeasureMode(), 1);
    const CTVRRect area = PlotArea();
    MoveTo(QPoint(area.left + area.Width() / 5, area.top + area.Height() / 3));
    const double x = curves.GetXAxis()->PixelToValue(curves.GetCursor1Column());
    CTVRSpreadsheet& grid = list.GetGrid();
    int seen = 0;
    for (std::int32_t r = 0; r < grid.GetRowCount(); ++r) {
        const std::string name = Text(grid.GetCellText(0, r));
        if (name != "Mains" && name != "Ripple") continue;
        ++seen;
        const std::string text = Text(grid.GetCellText(1, r));
        SCOPED_TRACE(name + " shows \"" + text + "\"");
        // The base fixture's ramps occupy slots 0 and 1, so Mains is channel 2 and Ripple channel
        // 3.
        const CTVRChannel& channel = *channels[name == "Mains" ? 2 : 3];
        char* end = nullptr;
        const double shown = std::strtod(text.c_str(), &end);
        EXPECT_EQ(std::string(end), name == "Mains" ? " kV" : " mV");
        // Shown values are scaled: 5000 V reads 5 kV (times 1e-3), 0.020 V reads 20 mV (times
        // 1e3).
        const double scale = name == "Mains" ? 1e-3 : 1e3;
        const std::size_t point = text.find('.');
        const std::size_t decimals =
            point == std::string::npos ? 0 : static_cast<std::size_t>(end - text.c_str()) - point - 1;
        EXPECT_NEAR(shown, channel.GetValueAtX(x) * scale,
                    0.5 * std::pow(10.0, -static_cast<double>(decimals)) + 1e-12);
        if (name == "Ripple") {
            // Ripple steps by 0.2 mV per sample; its value is shown with at most four decimals.
            EXPECT_LE(decimals, 4u);
        }
        for (std::int32_t i = 0; i < curves.GetPlotCount(); ++i) {
            CTVRPlot* plot = curves.GetPlot(i, true);
            if (Text(plot->GetName()) != name) continue;
            ASSERT_NE(plot->GetValueTip(), nullptr);
            EXPECT_EQ(Text(plot->GetValueTip()->GetText()), name + ": " + text);
        }
    }
    // Both new rows were found.
    EXPECT_EQ(seen, 2);
}

// ---- variable list ----

class FakeDialogs : public CTVRSpreadsheetDialogs {
public:
    // Always reports that no file was chosen.
    bool GetSaveFileName(QWidget*, const CTVRString&, const CTVRString&, CTVRString&) override
    {
        return false;
    }
    // Records each question as "text / caption" and answers with answer, which tests set before a
    // delete.
    bool AskYesNo(QWidget*, const CTVRString& text, const CTVRString& caption) override
    {
        questions.push_back(Text(text) + " / " + Text(caption));
        return answer;
    }
    void ShowError(QWidget*, const CTVRString&, const CTVRString&) override {}
    std::vector<std::string> questions;
    bool answer = true;
};

class VariableListTest : public ::testing::Test {
protected:
    VariableListTest()
    {
        // Title exists twice, once hidden and once shown; Secret is hidden. Shown rows are
        // therefore Title and Speed, and all four appear only with hidden variables shown.
        variables.SetString("Title", "hidden title", true);
        variables.SetString("Title", "Run", false);
        variables.SetDouble("Speed", 3.5);
        variables.SetString("Secret", "s", true);
        list.resize(400, 300);
        list.show();
        list.SetLanguage(0);
        // The fake dialogs are installed before SetList builds the rows.
        list.GetGrid().SetDialogs(dialogs);
        list.SetList(&variables);
    }

    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        CTVRSpreadsheet& grid = list.GetGrid();
        for (std::int32_t r = 0; r < grid.GetRowCount(); ++r) {
            rows.push_back(Text(grid.GetCellText(0, r)) + "=" + Text(grid.GetCellText(1, r)));
        }
        return rows;
    }

    // Edits a cell through the grid's own editor.
    void EditCell(std::int32_t row, std::int32_t column, const char* text)
    {
        CTVRSpreadsheet& grid = list.GetGrid();
        // StartEdit opens the grid's own editor on the cell, and Return commits the text through
        // the list.
        ASSERT_TRUE(grid.StartEdit(row, column));
        QLineEdit* edit = grid.GetEditor()->GetEditControl();
        edit->setText(tvr::platform::ToQString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    Application application;
    CTVRVariables variables;
    CTVRVariableDialog list;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
};

TEST_F(VariableListTest, ListsVisibleVariablesAndABlankRowWhileEditable)
{
    // The last row is the empty row for a new variable, while the list's own count covers only the
    // two variables.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Title=Run", "Speed=3.5", "="}));
    EXPECT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(Text(list.GetGrid().GetColumn(0)->title), "Variable");
    EXPECT_EQ(Text(list.GetGrid().GetColumn(1)->title), "Wert");
    EXPECT_EQ(list.GetGrid().GetColumn(0)->width - list.GetGrid().GetColumn(1)->width, 25);
    list.ShowHiddenVariables(true);
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"Title=hidden title", "Title=Run", "Speed=3.5", "Secret=s", "="}));
    list.m_bReadOnly = true;
    list.Rebuild();
    // Four variables with hidden ones shown, and no empty row.
    EXPECT_EQ(list.GetGrid().GetRowCount(), 4) << "no row for a new variable";
    EXPECT_FALSE(list.GetGrid().GetColumn(0)->editable);
    list.Clear();
    EXPECT_EQ(list.GetGrid().GetRowCount(), 0);
}

TEST_F(VariableListTest, EditsRenameAndTurnValuesIntoVisibleTexts)
{
    // Row 1 is Speed, which is renamed.
    EditCell(1, 0, "Velocity");
    EXPECT_NE(variables.Find("Velocity"), nullptr);
    EXPECT_TRUE(list.m_bModified);

    list.ShowHiddenVariables(true);
    // With hidden variables shown, row 3 is Secret, and grid rows line up with variables.GetAt
    // order.
    EditCell(3, 1, "open");
    const CTVRVariable* secret = variables.GetAt(3);
    EXPECT_EQ(Text(secret->GetName()), "Secret");
    // Giving the hidden variable a new value stores it as a visible text.
    EXPECT_FALSE(secret->IsHidden());
    EXPECT_EQ(Text(secret->AsString()), "open");
}

TEST_F(VariableListTest, NewVariablesNeverOverwriteAShownOne)
{
    // Each edit fills the current empty row and adds a variable: a value without a name gets "Neue
    // Variable", a second one gets "(1)" appended, and the name Speed becomes "Speed (1)" because
    // a shown Speed exists.
    EditCell(2, 1, "x");
    EditCell(3, 1, "y");
    EditCell(4, 0, "Speed");
    // Four original variables plus three new ones.
    ASSERT_EQ(variables.GetCount(), 7);
    EXPECT_EQ(Text(variables.GetAt(4)->GetName()), "Neue Variable");
    EXPECT_EQ(Text(variables.GetAt(4)->AsString()), "x");
    EXPECT_EQ(Text(variables.GetAt(5)->GetName()), "Neue Variable (1)");
    EXPECT_EQ(Text(variables.GetAt(6)->GetName()), "Speed (1)");
    EXPECT_EQ(Text(variables.Find("Speed")->AsString()), "3.5");
    // Title, Speed and the three new variables.
    EXPECT_EQ(list.GetRowCount(), 5);
}

TEST_F(VariableListTest, DeletingRowsAsksOnceAndKeepsAHiddenVariableOfTheSameName)
{
    // Selects rows 0 and 1 (Title and Speed), both columns.
    list.GetGrid().SetSelection(0, 1, 0, 1);
    dialogs->answer = false;
    list.GetGrid().OnCommand(CTVRVariableDialog::kCommandDelete);
    // Answering no deletes nothing.
    EXPECT_EQ(variables.GetCount(), 4);
    dialogs->answer = true;
    list.GetGrid().OnCommand(CTVRVariableDialog::kCommandDelete);
    ASSERT_EQ(dialogs->questions.size(), 2u);
    EXPECT_EQ(dialogs->questions[1], "Wollen sie die Variable <Title, Speed> wirklich l\xf6schen? / Achtung");
    // The shown Title and Speed are gone; the hidden Title and Secret remain.
    ASSERT_EQ(variables.GetCount(), 2);
    EXPECT_NE(variables.Find("Title", true), nullptr);
    EXPECT_NE(variables.Find("Secret", true), nullptr);
    EXPECT_TRUE(list.m_bModified);
}

// The record window lists the variables anew whenever the record changed (after the channel parameters
// were confirmed, for one): the variable the user chose stays chosen, also when the rows came back in
// another order than a sort by a header click had given them.
TEST_F(VariableListTest, TheChosenVariableStaysChosenWhenTheListIsBuiltAgain)
{
    CTVRSpreadsheet& grid = list.GetGrid();
    const CTVRGridGeometry g = grid.Geometry();
    // The middle of a body row: with a body top of 20 and a pitch of 18, row 1 lies at y 20 + 18 +
    // 9 = 47.
    const auto rowPoint = [&g](int row) {
        return QPoint(static_cast<int>(g.ColumnSlotLeft(0)) + 10,
                      static_cast<int>(g.BodyTop() + row * g.Pitch() + g.Pitch() / 2));
    };
    // A click on the name header sorts the rows; then the user clicks the row of "Title".
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      QPoint(static_cast<int>(g.ColumnSlotLeft(0)) + 10, static_cast<int>(g.BodyTop()) / 2));
    const std::vector<std::string> sorted = Rows();
    ASSERT_NE(sorted, (std::vector<std::string>{"Title=Run", "Speed=3.5", "="})) << "the header click sorts";
    const auto title = std::find(sorted.begin(), sorted.end(), "Title=Run");
    ASSERT_NE(title, sorted.end());
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                      rowPoint(static_cast<int>(title - sorted.begin())));

    // Reports the name of a single selected row, or "none" when the selection is not one valid
    // row.
    const auto chosen = [&grid] {
        std::int32_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
        grid.GetSelection(firstRow, lastRow, firstColumn, lastColumn);
        return firstRow == lastRow && firstRow >= 0 ? Text(grid.GetCellText(0, firstRow))
                                                    : std::string("none");
    };
    ASSERT_EQ(chosen(), "Title");
    // Building the list again from the same variables must keep Title selected in its new row.
    list.SetList(&variables);
    EXPECT_EQ(chosen(), "Title");
    // A chosen variable that is gone leaves no other one chosen.
    variables.RemoveAllNamed("Title");
    list.SetList(&variables);
    EXPECT_EQ(chosen(), "none");
}

// A read-only recording's variables stay: deleting is neither offered nor done when the command comes.
TEST_F(VariableListTest, AReadOnlyListOffersNoDeletionAndDeletesNothing)
{
    list.m_bReadOnly = true;
    list.Rebuild();
    // Read only: the context menu offers only Show.
    ASSERT_EQ(list.GetGrid().GetMenuItems().size(), 1u);
    EXPECT_EQ(list.GetGrid().GetMenuItems()[0].command,
              static_cast<std::int32_t>(CTVRVariableDialog::kCommandShow));
    list.GetGrid().SetSelection(0, 1, 0, 1);
    dialogs->answer = true;
    // The delete command arriving anyway asks nothing and changes nothing.
    list.GetGrid().OnCommand(CTVRVariableDialog::kCommandDelete);
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_EQ(variables.GetCount(), 4);
    EXPECT_FALSE(list.m_bModified);
}

TEST_F(VariableListTest, TheViewerShowsALongValueWhole)
{
    CTVRShowVariableDialog dialog(nullptr);
    dialog.m_Name = "Operator";
    dialog.m_Value = "A rather long value that a list column cuts off, which the viewer exists to show whole";
    // SetRunner replaces how DoModal runs the dialog and returns the runner it replaced, which is
    // restored afterwards.
    auto previous = CTVRShowVariableDialog::SetRunner([](CTVRShowVariableDialog& shown) {
        // The size the dialog opens at.
        shown.resize(shown.sizeHint());
        // Activating the layout gives the fields their geometry for that size.
        shown.layout()->activate();
        const QLineEdit* value = shown.GetValueEdit();
        const int textWidth = QFontMetrics(value->font()).horizontalAdvance(value->text());
        EXPECT_GT(value->width(), textWidth) << "the field cuts the value";
        EXPECT_EQ(value->cursorPosition(), 0) << "the value's beginning is in view";
        EXPECT_GE(shown.GetNameEdit()->width(), value->width());
        // Rejected, so nothing is stored.
        return static_cast<int>(QDialog::Rejected);
    });
    dialog.DoModal();
    CTVRShowVariableDialog::SetRunner(std::move(previous));
}

TEST_F(VariableListTest, ShowingAVariableStoresItsEditedTextsAndKeepsItHidden)
{
    list.ShowHiddenVariables(true);
    // Runs instead of a real modal loop: checks the fields, edits the value, confirms with OnOK
    // and reports Accepted.
    auto previous = CTVRShowVariableDialog::SetRunner([](CTVRShowVariableDialog& dialog) {
        EXPECT_EQ(dialog.GetNameEdit()->text(), QStringLiteral("Secret"));
        EXPECT_FALSE(dialog.GetNameEdit()->isReadOnly());
        EXPECT_EQ(dialog.GetCancelButton()->text(), QStringLiteral("Abbrechen"));
        dialog.GetValueEdit()->setText(QStringLiteral("changed"));
        dialog.OnOK();
        return static_cast<int>(QDialog::Accepted);
    });
    // With hidden variables shown, row 3 is Secret.
    list.GetGrid().SetSelection(3, 3, 0, 1);
    list.GetGrid().OnCommand(CTVRVariableDialog::kCommandShow);
    CTVRShowVariableDialog::SetRunner(std::move(previous));
    EXPECT_EQ(Text(variables.GetAt(3)->AsString()), "changed");
    // Changing the value through the viewer keeps the variable hidden, unlike an edit in the grid.
    EXPECT_TRUE(variables.GetAt(3)->IsHidden());
    // The grid cell shows the new value right away.
    EXPECT_EQ(Text(list.GetGrid().GetCellText(1, 3)), "changed");
    EXPECT_TRUE(list.m_bModified);
}

}  // namespace
