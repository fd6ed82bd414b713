/*
 * Tests the channel dialog by calling its public handlers directly, with a recording host,
 * scripted message boxes and real key events. The two text tests check FormatNumber and
 * FormatTimeDelta on their own. The fixture builds a record with an XT channel, an XY channel and
 * a Z channel. Before each call to OnDoubleClick or OnRightClick, a helper points the list's
 * stored mouse position at a cell. Each edit is checked in three places: the channel fields, the
 * cell text, and the shifts, removals and refreshes the host recorded. Each refusal is checked
 * through the recorded message box texts and the application's modified flag.
 */
#include "app/channel_edit_dlg.h"

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/shell_host.h"
#include "controls/edit_ctrl.h"
#include "controls/list_ctrl.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"
#include "tests/scripted_ui.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Suppresses LeakSanitizer reports whose stack passes through libfontconfig.so, so leaks inside
// that library do not fail these widget tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Stands in for the record window: it answers the X axis type the test sets and records each
// marker shift, plot removal and refresh, so the tests can check what the dialog asked of the
// window.
class RecordingHost : public tvr::app::CShellHost {
public:
    std::int32_t GetXAxisType() const override { return axisType; }
    void ShiftChannelMarkers(const CTVRChannel& channel, double shift) override
    {
        shifts.push_back({std::string(channel.GetName().View()), shift});
    }
    void RemoveChannelPlots(const CTVRChannel& channel) override
    {
        removed.push_back(std::string(channel.GetName().View()));
    }
    void UpdateAll() override { ++updates; }

    // Decides how the X delta cell reads: with 1 it shows as a number, with 3 as a time span, and
    // with 2 a double click on it opens the delta dialog instead of the in-place editor.
    std::int32_t axisType = 1;
    std::vector<std::pair<std::string, double>> shifts;
    std::vector<std::string> removed;
    int updates = 0;
};

// 999999.9999999 lies inside the range, rounds at six decimals to 1000000.000000 and loses its
// zeros. 1e-6 and 1e6 lie on the exclusive bounds, so "%.16G" gives "1E-06" and "1000000". 0 also
// lies outside the range and reads "0".
TEST(ChannelEditTexts, NumberForm)
{
    const struct {
        double value;
        const char* text;
    } rows[] = {{2.5, "2.5"},       {3.0, "3"},
                {0.0, "0"},         {1e-7, "1E-07"},
                {2.5e6, "2500000"}, {1e6, "1000000"},
                {-0.5, "-0.5"},     {999999.9999999, "1000000"},
                {1e-6, "1E-06"},    {0.000002, "0.000002"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CChannelEditDlg::FormatNumber(row.value), row.text);
    }
}

// 90061.5 s is one day (86400 s) plus 3661.5 s, that is 1 h 1 m 1.5 s. 0.9999999 is shown as a
// whole second. NaN and 1e300 fit no time span and fall back to the number form.
TEST(ChannelEditTexts, TimeForm)
{
    const struct {
        double value;
        const char* text;
    } rows[] = {{90.0, "0 T 0 h 1 m 30 s"},
                {0.25, "0 T 0 h 0 m 0.25 s"},
                {0.9999999, "0 T 0 h 0 m 1 s"},
                {90061.5, "1 T 1 h 1 m 1.5 s"},
                {std::numeric_limits<double>::quiet_NaN(), "NAN"},
                {1e300, "1E+300"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CChannelEditDlg::FormatTimeDelta(row.value), row.text);
    }
}

class ChannelEditTest : public ::testing::Test {
protected:
    // Row 0 "volts" holds 10 samples 0..9, starting at x0 1 with a step of 0.5. Row 1 "amps" holds
    // nine XY points with x = i*i and y = 2. Row 2 "map" is a Z channel.
    ChannelEditTest()
    {
        tvr::test::EnsureWidgetApplication();
        // With the scripted services, message boxes are recorded in m_ui.boxes instead of being
        // shown, and questions are answered from m_ui.answers.
        m_app.SetUiServices(&m_ui);
        m_app.m_language = 1;
        CTVRChannelList& channels = m_doc.GetRecord().GetChannels();
        CTVRChannel* xt = channels.GetAt(channels.AddNew());  // row 0
        xt->m_name = "volts";
        xt->m_unit = "V";
        xt->m_dx = 0.5;
        xt->m_x0 = 1.0;
        for (int i = 0; i < 10; ++i) xt->AppendValue(i, false, 1);
        CTVRChannel* xy = channels.GetAt(channels.AddNew());  // row 1
        xy->m_name = "amps";
        for (int i = 0; i < 9; ++i) xy->AppendXY(i * i, 2.0);
        CTVRChannel* z = channels.GetAt(channels.AddNewOfType(CTVRChannel::kZ, 0));  // row 2
        z->m_name = "map";
    }

    // The language is set before the dialog is built, and each call replaces the previous dialog
    // with a new one that reads the channels afresh.
    void Open(std::int32_t language = 1)
    {
        m_app.m_language = language;
        m_dialog = std::make_unique<CChannelEditDlg>(m_app, m_doc.GetRecord(), m_host);
        m_dialog->show();
    }
    CTVRListCtrl& List() { return *m_dialog->GetList(); }
    std::string Cell(int row, int column)
    {
        return tvr::platform::FromQString(List().topLevelItem(row)->text(column));
    }
    // Because the handlers are called directly rather than through mouse events, the cell they act
    // on comes from the list's stored last mouse point: 3 px into the column and at the middle of
    // the row.
    void PointAt(int row, int column)
    {
        const QRect cell = List().visualItemRect(List().topLevelItem(row));
        List().SetLastMousePoint(List().header()->sectionViewportPosition(column) + 3, cell.center().y());
    }
    // Double-clicks the cell, types the text and ends the edit with Enter; false when no editor opened.
    bool Edit(int row, int column, const char* text)
    {
        PointAt(row, column);
        m_dialog->OnDoubleClick();
        CTVREditCtrl* editor = m_dialog->GetEditor();
        // An editor left over from an earlier edit is hidden.
        if (editor == nullptr || !editor->isVisible()) return false;
        editor->GetEditControl()->setText(QString::fromLatin1(text));
        QTest::keyClick(editor->GetEditControl(), Qt::Key_Return);
        return true;
    }
    CTVRChannel& Channel(std::uint32_t i) { return *m_doc.GetRecord().GetChannels().GetAt(i); }

    // Members are destroyed in reverse order, so the dialog goes first while the record, host and
    // application it refers to still exist; m_doc needs m_app, which is declared above it.
    CKalmoranApp m_app;
    CKalmoranDoc m_doc{m_app};
    tvr::test::ScriptedUi m_ui;
    RecordingHost m_host;
    std::unique_ptr<CChannelEditDlg> m_dialog;
};

TEST_F(ChannelEditTest, ListShowsTheColumnsOfEachChannelKind)
{
    // Flagging sample 3 invalid and setting m_hasInvalid makes the X delta cell end in " Nulls".
    Channel(0).GetInvalidDataForWrite()[3] = 1;
    Channel(0).m_hasInvalid = 1;
    Open();
    ASSERT_EQ(List().topLevelItemCount(), 3);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Channels"));
    const std::vector<std::string> volts = {"volts", "V", "0.5 Nulls", "1", "0", "1", "10"};
    for (int column = 0; column < 7; ++column) EXPECT_EQ(Cell(0, column), volts[column]) << column;
    // The XY and Z channels have no constant step, so their X delta reads "not constant"; the XY
    // channel counts 9 points.
    EXPECT_EQ(Cell(1, 2), "not constant");
    EXPECT_EQ(Cell(2, 2), "not constant");
    EXPECT_EQ(Cell(1, 6), "9");
    EXPECT_TRUE(m_dialog->Controls().Get(1075)->isHidden());

    // The dialog is reopened because it reads the axis type when it fills the list; with type 3
    // the 90 s step shows as a time span, still followed by " Nulls".
    m_host.axisType = 3;
    Channel(0).m_dx = 90.0;
    Open();
    EXPECT_EQ(Cell(0, 2), "0 T 0 h 1 m 30 s Nulls");
}

TEST_F(ChannelEditTest, SortingAlternatesAcrossColumnsAndIsTextual)
{
    Open();
    const auto names = [this] {
        std::vector<std::string> out;
        for (int r = 0; r < List().topLevelItemCount(); ++r) out.push_back(Cell(r, 0));
        return out;
    };
    // Every click flips the direction, whether or not the column changes: ascending, descending,
    // then ascending on column 6 and descending on column 4.
    m_dialog->OnColumnClick(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"amps", "map", "volts"}));
    m_dialog->OnColumnClick(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"volts", "map", "amps"}));
    m_dialog->OnColumnClick(6);  // ascending again, as text: "0" < "10" < "9"
    EXPECT_EQ(names(), (std::vector<std::string>{"map", "volts", "amps"}));
    m_dialog->OnColumnClick(4);  // descending; all equal: the order stays
    EXPECT_EQ(names(), (std::vector<std::string>{"map", "volts", "amps"}));

    // The rows keep their channels: an edit after sorting reaches the right one.
    ASSERT_TRUE(Edit(0, 0, "matrix"));
    // After the name sort, row 0 is "map", which is channel 2.
    EXPECT_EQ(Channel(2).GetName(), "matrix");

    CChannelEditDlg::RowRecord a;
    CChannelEditDlg::RowRecord b;
    a.texts[1] = "\xE4";  // signed bytes: above 0x7F sorts first
    b.texts[1] = "a";
    // 0xE4 as a signed char is negative and therefore sorts below 'a' (0x61); a row is never less
    // than itself, in either direction.
    EXPECT_TRUE(CChannelEditDlg::CompareRows(a, b, 1, false));
    EXPECT_FALSE(CChannelEditDlg::CompareRows(a, a, 1, true));
}

TEST_F(ChannelEditTest, EditsReachTheChannels)
{
    Open();
    // Moving x0 from 1 to 5 leaves the samples alone and reports a marker shift of 5 - 1 = 4 to
    // the host.
    ASSERT_TRUE(Edit(0, 3, "5"));  // XT: only the start moves
    EXPECT_EQ(Channel(0).m_x0, 5.0);
    EXPECT_EQ(Channel(0).GetValueAt(9), 9.0);
    ASSERT_EQ(m_host.shifts.size(), 1u);
    EXPECT_EQ(m_host.shifts[0].second, 4.0);
    EXPECT_EQ(Cell(0, 3), "5");

    // Every stored x moves: point 3 had x = 3*3 = 9 and now reads 9 + 2 = 11, and the host gets a
    // shift of 2.
    ASSERT_TRUE(Edit(1, 3, "2"));  // XY: every x moves
    EXPECT_EQ(Channel(1).m_xOffset, 2.0);
    EXPECT_EQ(Channel(1).GetXAt(3), 11.0);
    EXPECT_EQ(m_host.shifts[1].second, 2.0);

    ASSERT_TRUE(Edit(0, 0, "U1"));
    ASSERT_TRUE(Edit(0, 1, "mV"));
    ASSERT_TRUE(Edit(0, 2, "0.25"));
    // A Y factor of 2 on "amps" makes its first value read 2.0 * 2 = 4.
    ASSERT_TRUE(Edit(1, 5, "2"));
    EXPECT_EQ(Channel(0).GetName(), "U1");
    EXPECT_EQ(Channel(0).GetUnit(), "mV");
    EXPECT_EQ(Channel(0).m_dx, 0.25);
    EXPECT_EQ(Channel(1).GetValueAt(0), 4.0);
    EXPECT_TRUE(m_app.IsModified());
    // Accepted edits raise no message box and mark the application modified.
    EXPECT_TRUE(m_ui.boxes.empty());

    // Cells that open no editor: points, "not constant", below the rows, right of the columns.
    EXPECT_FALSE(Edit(0, 6, "1"));
    EXPECT_FALSE(Edit(1, 2, "1"));
    // A point 2 px above the viewport's bottom lies below the three rows.
    List().SetLastMousePoint(5, List().viewport()->height() - 2);
    m_dialog->OnDoubleClick();
    EXPECT_TRUE(m_dialog->GetEditor() == nullptr || !m_dialog->GetEditor()->isVisible());
}

TEST_F(ChannelEditTest, EditorOpensOverTheClickedCell)
{
    Open();
    // A fixed size and a round of event processing lay out the columns before any cell rectangle
    // is measured.
    m_dialog->resize(700, 300);
    QApplication::processEvents();
    const struct {
        int row, column;
    } cells[] = {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}};
    for (const auto& c : cells) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << ", column " << c.column);
        PointAt(c.row, c.column);
        m_dialog->OnDoubleClick();
        const CTVREditCtrl* editor = m_dialog->GetEditor();
        ASSERT_TRUE(editor != nullptr && editor->isVisible());
        const QRect item = List().visualItemRect(List().topLevelItem(c.row));
        // The cell's rectangle in global coordinates: the column's start and width from the
        // header, the top and height from the row.
        const QRect cell(List().viewport()->mapToGlobal(
                             QPoint(List().header()->sectionViewportPosition(c.column), item.top())),
                         QSize(List().columnWidth(c.column), item.height()));
        const QRect shown(editor->mapToGlobal(QPoint(0, 0)), editor->size());
        EXPECT_TRUE(cell.contains(shown))
            << "cell " << cell.x() << "," << cell.y() << " " << cell.width() << "x" << cell.height()
            << ", editor " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // The editor may be at most 4 px smaller than the cell in either direction.
        EXPECT_GE(shown.width(), cell.width() - 4);
        EXPECT_GE(shown.height(), cell.height() - 4);
        // Escape closes this editor before the next cell is tried.
        QTest::keyClick(editor->GetEditControl(), Qt::Key_Escape);
    }
}

TEST_F(ChannelEditTest, CommaIsADecimalMarkOnlyInGerman)
{
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        // The offset is reset to 0 each round, because the round with language 0 sets it to 0.5.
        Channel(0).SetYOffset(0.0);
        Open(language);
        ASSERT_TRUE(Edit(0, 4, "0,5"));
        // With language 0, "0,5" reads 0.5 and sample 1 becomes 1 + 0.5 = 1.5; with language 1 the
        // comma makes the text no number and nothing changes.
        EXPECT_EQ(Channel(0).m_yOffset, language == 0 ? 0.5 : 0.0);
        EXPECT_EQ(Channel(0).GetValueAt(1), language == 0 ? 1.5 : 1.0);
    }
}

TEST_F(ChannelEditTest, RefusedValuesKeepTheChannelAndTheCell)
{
    const struct {
        int column;
        const char* typed;
        const char* message;
    } rows[] = {{5, "0", "0.0 is an invalid value for Y-Factor"},
                {2, "0", "The X delta must be a positive number."},
                {2, "-1", "The X delta must be a positive number."},
                {2, "nan", "The value is not a valid number."},
                {4, "inf", "The value is not a valid number."},
                {3, "-nan", "The value is not a valid number."}};
    Open();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // The boxes are cleared each round, so only this row's message is compared.
        m_ui.boxes.clear();
        const std::string before = Cell(0, row.column);
        ASSERT_TRUE(Edit(0, row.column, row.typed));
        ASSERT_EQ(m_ui.Texts(), std::vector<std::string>{row.message});
        EXPECT_EQ(Cell(0, row.column), before);
    }
    EXPECT_EQ(Channel(0).m_dx, 0.5);
    EXPECT_EQ(Channel(0).m_yFactor, 1.0);
    EXPECT_EQ(Channel(0).m_yOffset, 0.0);
    EXPECT_EQ(Channel(0).m_x0, 1.0);
    EXPECT_FALSE(m_app.IsModified());

    // Typing the text the cell already holds changes nothing and leaves the application
    // unmodified.
    ASSERT_TRUE(Edit(0, 0, "volts"));  // unchanged
    EXPECT_FALSE(m_app.IsModified());
    ASSERT_TRUE(Edit(0, 4, "x"));  // no number: refused, not read as 0
    EXPECT_EQ(m_ui.Texts().back(), "The value is not a valid number.");
    EXPECT_FALSE(m_app.IsModified());
}

// Cell values typed as users write them, with the real keys and Enter, in both languages: the channel takes
// the double nearest to the decimal typed, or the edit is refused with a message and nothing changes.
TEST_F(ChannelEditTest, TypedCellsReachTheChannelAsTheDecimalsTyped)
{
    // The X unit "s" and the invalid sample make "12345.6 s" and "0.001 Nulls" texts the cells
    // accept. A different unit ("ms"), a doubled unit, or a space or point inside a German number
    // is refused.
    Channel(0).m_xUnit = "s";
    Channel(0).AppendValue(0.0, true, 1);  // an invalid sample: the X delta cell says " Nulls"
    Channel(0).m_hasInvalid = 1;
    const struct Row {
        int language;
        int column;
        const char* typed;
        const char* decimal;  // nullptr: refused
    } rows[] = {
        {1, 3, "-0.5", "-0.5"},
        {0, 3, "-0,5", "-0.5"},
        {0, 3, "12345,6", "12345.6"},
        {1, 3, "12345.6 s", "12345.6"},
        {1, 4, "0.333 V", "0.333"},
        {0, 4, " 0,1 ", "0.1"},
        {1, 5, "1e-3", "0.001"},
        {0, 5, "1,5e3", "1500"},
        {1, 2, "0.001 Nulls", "0.001"},
        {0, 2, "0,3", "0.3"},
        {1, 3, "0,3", nullptr},
        {0, 3, "1.234,5", nullptr},
        {1, 4, "", nullptr},
        {1, 3, "0.3 ms", nullptr},
        {1, 5, "1 000", nullptr},
        {0, 2, "0,1 s s", nullptr},
    };
    const auto field = [this](int column) -> double& {
        CTVRChannel& c = Channel(0);
        return column == 2 ? c.m_dx : column == 3 ? c.m_x0 : column == 4 ? c.m_yOffset : c.m_yFactor;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.language << " " << row.column << " '" << row.typed << "'");
        // A new dialog each row picks up the row's language; clearing the modified flag lets each
        // row be judged alone.
        Open(row.language);
        m_ui.boxes.clear();
        m_app.ClearModified();
        const double before = field(row.column);
        const std::string cellBefore = Cell(0, row.column);
        PointAt(0, row.column);
        m_dialog->OnDoubleClick();
        CTVREditCtrl* editor = m_dialog->GetEditor();
        ASSERT_TRUE(editor != nullptr && editor->isVisible());
        QLineEdit* edit = editor->GetEditControl();
        // Ctrl+A then Delete empty the editor before the typed keys, as a user replacing the text
        // would.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromUtf8(row.typed));
        QTest::keyClick(edit, Qt::Key_Return);
        if (row.decimal == nullptr) {
            EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{std::string(m_app.LoadString(80551).View())});
            EXPECT_EQ(field(row.column), before);
            EXPECT_EQ(Cell(0, row.column), cellBefore);
            EXPECT_FALSE(m_app.IsModified());
            continue;
        }
        EXPECT_TRUE(m_ui.boxes.empty());
        // strtod gives the double nearest to the decimal written, and the channel must hold
        // exactly that value.
        EXPECT_EQ(field(row.column), std::strtod(row.decimal, nullptr));
        EXPECT_TRUE(m_app.IsModified());
    }
}

TEST_F(ChannelEditTest, TimeDeltaGoesThroughTheDeltaDialog)
{
    // With axis type 2, a double click on the X delta goes to the delta dialog, so no in-place
    // editor opens.
    m_host.axisType = 2;
    Open();
    std::vector<std::string> opened;
    // The runner plays the user. It records the texts the dialog opened with, then tries 24 hours,
    // which OnOK refuses while leaving the dialog open. It then enters 0 h 1 m 30,5 s and accepts.
    m_dialog->m_runDeltaDialog = [&](CChannelDeltaDlg& dialog) {
        opened = {std::string(dialog.m_days.View()), std::string(dialog.m_hours.View()),
                  std::string(dialog.m_minutes.View()), std::string(dialog.m_seconds.View())};
        dialog.show();
        dialog.Controls().GetAs<QLineEdit>(1102)->setText(QStringLiteral("24"));
        dialog.accept();
        EXPECT_FALSE(dialog.IsEnded());
        dialog.Controls().GetAs<QLineEdit>(1102)->setText(QStringLiteral("0"));
        dialog.Controls().GetAs<QLineEdit>(1103)->setText(QStringLiteral("1"));
        dialog.Controls().GetAs<QLineEdit>(1104)->setText(QStringLiteral("30,5"));
        dialog.accept();
        return dialog.IsEnded();
    };
    PointAt(0, 2);
    m_dialog->OnDoubleClick();
    EXPECT_EQ(m_dialog->GetEditor(), nullptr);
    // The step of 0.5 opens as 0 days, 0 hours, 0 minutes and "0.5" seconds.
    EXPECT_EQ(opened, (std::vector<std::string>{"0", "0", "0", "0.5"}));
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{"Invalid Date/Time"});
    // 1 min 30.5 s gives 60 + 30.5 = 90.5 s; the delta dialog reads the comma as a point even in
    // language 1.
    EXPECT_EQ(Channel(0).m_dx, 90.5);
    EXPECT_EQ(Cell(0, 2), "0 T 0 h 1 m 30.5 s");
    EXPECT_TRUE(m_app.IsModified());

    // A delta of zero from the parts is refused.
    m_dialog->m_runDeltaDialog = [](CChannelDeltaDlg& dialog) {
        dialog.m_seconds = "0";
        dialog.m_minutes = "0";
        return false;
    };
    // The stored mouse point still lies on row 0's X delta. The runner answers false, yet the zero
    // span it leaves is read and refused, and the step stays 90.5.
    m_dialog->OnDoubleClick();
    EXPECT_EQ(Channel(0).m_dx, 90.5);
    EXPECT_EQ(m_ui.Texts().back(), "The X delta must be a positive number.");
}

// The X delta typed as days, hours, minutes and seconds, with the real keys and OK, in both languages: the
// channel takes the double nearest to the decimal span typed; a text that is no number or no whole part is
// refused and the dialog keeps it; a dialog left as opened, by OK or Cancel, keeps the step to the last bit.
TEST_F(ChannelEditTest, TypedDeltaTimesReachTheChannelAsTheDecimalsTyped)
{
    m_host.axisType = 2;
    const struct Row {
        int language;
        double step;           // the channel's step before
        const char* parts[4];  // days, hours, minutes, seconds typed (nullptr: left as opened)
        bool cancel;
        const char* decimal;  // the step after, in seconds; nullptr: refused
        int message;          // the refusal's message
    } rows[] = {
        {1, 0.5, {"0", "0", "1", "30.5"}, false, "90.5", 0},
        {0, 0.5, {"0", "0", "0", "0,001"}, false, "0.001", 0},
        {0, 0.5, {"1", "2", "3", "4,25"}, false, "93784.25", 0},
        {1, 0.5, {"0", "0", "1", ""}, false, "60", 0},
        {1, 1.0 / 600.0, {nullptr, nullptr, nullptr, nullptr}, false, nullptr, 0},
        {1, 1.0 / 600.0, {nullptr, nullptr, nullptr, nullptr}, true, nullptr, 0},
        {0, 1.0 / 44100.0, {nullptr, nullptr, nullptr, nullptr}, false, nullptr, 0},
        {0, 0.5, {"0", "0", "0", "1.234,5"}, false, nullptr, 80551},
        {1, 0.5, {"0", "0", "x", "1"}, false, nullptr, 80551},
        {1, 0.5, {"0", "0", "1,5", "0"}, false, nullptr, 4540},
    };
    // Row three adds up to 1*86400 + 2*3600 + 3*60 + 4.25 = 93784.25 s. An empty seconds text
    // counts as 0, so 1 minute alone gives 60.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.language << " " << (row.parts[3] ? row.parts[3] : "as opened"));
        // The step is set before opening, so the delta dialog opens with that step's texts.
        Channel(0).m_dx = row.step;
        Open(row.language);
        m_ui.boxes.clear();
        bool stayed = false;
        std::vector<QString> left;
        // The runner types the given parts and clicks button 1 for OK or 2 for Cancel; a dialog
        // still open afterwards has refused the texts.
        m_dialog->m_runDeltaDialog = [&](CChannelDeltaDlg& dialog) {
            dialog.show();
            for (int i = 0; i < 4; ++i) {
                if (row.parts[i] == nullptr) continue;
                auto* edit = dialog.Controls().GetAs<QLineEdit>(1101 + i);
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, QString::fromUtf8(row.parts[i]));
            }
            QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(row.cancel ? 2 : 1), Qt::LeftButton);
            stayed = !dialog.IsEnded();
            // The texts are captured before the runner resets them, so a refusal can be shown to
            // keep exactly what was typed.
            for (int i = 0; i < 4; ++i) left.push_back(dialog.Controls().GetAs<QLineEdit>(1101 + i)->text());
            if (stayed) {
                // The user gives up: Cancel puts the opening texts back.
                dialog.m_days = dialog.m_hours = dialog.m_minutes = "0";
                dialog.m_seconds = CTVRString::FormatFixed(row.step, 1, '.');
                return false;
            }
            return dialog.result() == QDialog::Accepted;
        };
        PointAt(0, 2);
        m_dialog->OnDoubleClick();
        if (row.message != 0) {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(m_ui.Texts(),
                      std::vector<std::string>{std::string(m_app.LoadString(row.message).View())});
            for (int i = 0; i < 4; ++i) EXPECT_EQ(left[i], QString::fromUtf8(row.parts[i]));
            EXPECT_EQ(Channel(0).m_dx, row.step);
            continue;
        }
        EXPECT_FALSE(stayed);
        EXPECT_TRUE(m_ui.boxes.empty());
        // 1/600 and 1/44100 have no finite decimal form, so a dialog left as opened must keep the
        // step as it was rather than take it from the texts.
        EXPECT_EQ(Channel(0).m_dx, row.decimal ? std::strtod(row.decimal, nullptr) : row.step);
    }
}

TEST_F(ChannelEditTest, LockedDocumentRefusesEditorAndMenu)
{
    // A locked document opens no editor and no context menu; the runner only counts menus and
    // never picks an item.
    m_doc.SetLocked(true, false);
    Open();
    int menus = 0;
    tvr::platform::ScopedPopupMenuRunner runner([&](QWidget*, const QPoint&, const auto&) {
        ++menus;
        return std::uint32_t(0);
    });
    EXPECT_FALSE(Edit(0, 0, "x"));
    PointAt(0, 0);
    m_dialog->OnRightClick();
    EXPECT_EQ(menus, 0);
}

TEST_F(ChannelEditTest, DeletingTakesTheChannelOutOfRecordAndCurves)
{
    Open();
    // Sorting by name puts "amps" (channel 1) in row 0, so the deletion must reach the row's
    // channel, not the channel at that position.
    m_dialog->OnColumnClick(0);  // amps, map, volts
    std::vector<std::string> menuTexts;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            for (const auto& item : items) menuTexts.push_back(item.text);
            return CChannelEditDlg::kDeleteCommand;
        });
    PointAt(0, 0);
    // The first answer declines: the question names the channel, and nothing is removed or marked
    // modified.
    m_ui.answers = {tvr::app::IDNO};
    m_dialog->OnRightClick();
    EXPECT_EQ(menuTexts, std::vector<std::string>{"&Delete Channel"});
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{"Do you really want to delete the channel <amps> ?"});
    EXPECT_EQ(m_doc.GetRecord().GetChannels().GetCount(), 3u);
    EXPECT_FALSE(m_app.IsModified());

    m_ui.answers = {tvr::app::IDYES};
    m_dialog->OnRightClick();
    // On yes, the host drops the channel's plots, the record closes the gap so "map" moves to
    // index 1, the list loses a row and the window is refreshed once.
    EXPECT_EQ(m_host.removed, std::vector<std::string>{"amps"});
    ASSERT_EQ(m_doc.GetRecord().GetChannels().GetCount(), 2u);
    EXPECT_EQ(Channel(1).GetName(), "map");
    EXPECT_EQ(List().topLevelItemCount(), 2);
    EXPECT_EQ(m_host.updates, 1);
    EXPECT_TRUE(m_app.IsModified());
    ASSERT_TRUE(Edit(0, 0, "grid"));  // row 0 is now "map", channel 1
    EXPECT_EQ(Channel(1).GetName(), "grid");
}

TEST_F(ChannelEditTest, ApplyAndOkRefreshTheRecordWindowCancelDoesNot)
{
    Open();
    // Button 50 refreshes the record window and leaves the dialog open; reject refreshes nothing;
    // accept refreshes and ends the dialog.
    m_dialog->Controls().GetAs<QPushButton>(50)->click();
    EXPECT_EQ(m_host.updates, 1);
    EXPECT_FALSE(m_dialog->IsEnded());
    m_dialog->reject();
    EXPECT_EQ(m_host.updates, 1);
    Open();
    m_dialog->accept();
    EXPECT_EQ(m_host.updates, 2);
    EXPECT_TRUE(m_dialog->IsEnded());
}

}  // namespace
