/*
 * Tests of the two CSV option dialogs, each built on a fresh application whose scripted UI records
 * message boxes instead of showing them. Most tests follow the dialogs' required order: SetOptions
 * fills the members, show runs OnInitDialog to move them into the controls, then UpdateData(true)
 * or accept reads the controls back, and GetOptions writes the members into a second record.
 * Checking both records proves each mapping works in both directions. The remaining tests drive
 * controls directly (activated signals, key clicks, mouse clicks) to exercise the handlers that
 * tie the marker to the separator and keep the average count at 2 or more.
 */
#include "app/ascii_options_dlg.h"

#include "app/kalmoran_app.h"
#include "tests/scripted_ui.h"
#include "tests/widget_application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

// LeakSanitizer reads this hook at start-up and does not report leaks whose stacks pass through
// libfontconfig.so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class AsciiDialogTest : public ::testing::Test {
protected:
    AsciiDialogTest()
    {
        // A widget application must exist before the fixture's members create any widgets.
        tvr::test::EnsureWidgetApplication();
        // Message boxes land in m_ui.boxes, so a test can count them and compare their text.
        m_app.SetUiServices(&m_ui);
    }
    CKalmoranApp m_app;
    tvr::test::ScriptedUi m_ui;
};

TEST_F(AsciiDialogTest, LoadOptionsMapBothWaysAsTheTableSays)
{
    struct Row {
        std::int32_t separator, separatorIndex, xAxis, xAxisIndex, dateFormat;
        std::int16_t headerLines;
        const char* headerText;
    };
    // For example, separator 3 gives list index 0 ("auto"), 1 gives 1, 0 gives 2 and 2 gives 3; X
    // axis 1 gives 0 and 0 gives 1; the date format passes through as the index; header lines -1
    // show as "auto".
    const Row rows[] = {
        {3, 0, 1, 0, 0, -1, "auto"}, {1, 1, 0, 1, 1, 0, "0"},     {0, 2, 1, 0, 2, 5, "5"},
        {2, 3, 0, 1, 4, 10, "10"},   {3, 0, 1, 0, 3, 250, "250"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.headerText);
        CAsciiOptions in;
        in.LoadSeparator = row.separator;
        in.LoadXAxis = row.xAxis;
        in.LoadDateFormat = row.dateFormat;
        in.HeaderLines = row.headerLines;
        // The two flags are set to opposite values, so a swapped check box mapping fails.
        in.RemoveEmpty = 0;
        in.SuppressGroup = 1;
        CLoadASCIIDlg dialog(&m_app, 1);
        dialog.SetOptions(in);
        EXPECT_EQ(dialog.m_separatorIndex, row.separatorIndex);
        EXPECT_EQ(dialog.m_xAxisIndex, row.xAxisIndex);
        EXPECT_EQ(dialog.m_dateFormatIndex, row.dateFormat);
        EXPECT_EQ(dialog.m_headerLinesText, row.headerText);
        EXPECT_FALSE(dialog.m_removeEmpty);
        EXPECT_TRUE(dialog.m_suppressGroup);
        // Through the controls and back.
        dialog.show();
        dialog.UpdateData(true);
        CAsciiOptions out;
        // Preset to 1 so that a GetOptions that skipped this field could not pass the check below.
        out.RemoveEmpty = 1;
        dialog.GetOptions(out);
        EXPECT_EQ(out.LoadSeparator, row.separator);
        EXPECT_EQ(out.LoadXAxis, row.xAxis);
        EXPECT_EQ(out.LoadDateFormat, row.dateFormat);
        EXPECT_EQ(out.HeaderLines, row.headerLines);
        EXPECT_EQ(out.RemoveEmpty, 0);
        EXPECT_EQ(out.SuppressGroup, 1);
    }
}

TEST_F(AsciiDialogTest, LoadHeaderLineTextsAndListsWithoutSelection)
{
    CLoadASCIIDlg dialog(&m_app, 0);
    CAsciiOptions options;
    options.LoadSeparator = 7;  // no list entry: nothing selected, the field stays
    options.HeaderLines = -1;
    dialog.SetOptions(options);
    dialog.show();
    auto* header = dialog.Controls().GetAs<QComboBox>(1161);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->currentText(), QStringLiteral("auto"));
    // Twelve entries in the header combo box.
    EXPECT_EQ(header->count(), 12);
    EXPECT_EQ(dialog.Controls().GetAs<QComboBox>(1037)->currentIndex(), -1);

    const struct {
        const char* typed;
        std::int16_t lines;
    } texts[] = {{"3", 3}, {"auto", -1}, {"Auto", 0}, {"many", 0}, {"99999", 32767}};
    for (const auto& text : texts) {
        SCOPED_TRACE(text.typed);
        header->setEditText(QString::fromLatin1(text.typed));
        dialog.UpdateData(true);
        CAsciiOptions out;
        // The separator list has no selection, so this preset value must come through GetOptions
        // untouched.
        out.LoadSeparator = 2;
        dialog.GetOptions(out);
        EXPECT_EQ(out.HeaderLines, text.lines);
        EXPECT_EQ(out.LoadSeparator, 2);
    }
}

TEST_F(AsciiDialogTest, SaveOptionsMapBothWaysAsTheTableSays)
{
    struct Row {
        std::int32_t format, layoutRadio, separator, separatorIndex, marker, markerIndex, averageCount;
        std::int32_t formatBack;
    };
    // Format 3 checks radio 1046 and returns as 7, like format 7 itself; an average count of 0
    // shows "2" and leaves edit 1047 disabled.
    const Row rows[] = {
        {1, 1045, 1, 0, 0, 1, 0, 1},
        {2, 1053, 0, 1, 1, 0, 4, 2},
        {7, 1046, 2, 2, 0, 1, 0, 7},
        {3, 1046, 2, 2, 1, 0, 10, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        CAsciiOptions in;
        in.Format = row.format;
        in.SaveSeparator = row.separator;
        in.SaveDecMarker = row.marker;
        // These fields are the same in every row and are checked only to confirm they pass through
        // unchanged.
        in.Fraction = 4;
        in.FractionTime = 2;
        in.bMissingValues = 1;
        in.AverageCount = row.averageCount;
        CSaveASCIIDlg dialog(&m_app, 0);
        dialog.SetOptions(in);
        EXPECT_EQ(dialog.m_separatorIndex, row.separatorIndex);
        EXPECT_EQ(dialog.m_averageCountText,
                  row.averageCount != 0 ? std::to_string(row.averageCount).c_str() : "2");
        dialog.show();
        EXPECT_TRUE(dialog.Controls().GetAs<QRadioButton>(row.layoutRadio)->isChecked());
        EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1047)->isEnabled(), row.averageCount != 0);
        dialog.UpdateData(true);
        CAsciiOptions out;
        dialog.GetOptions(out);
        EXPECT_EQ(out.Format, row.formatBack);
        EXPECT_EQ(out.SaveSeparator, row.separator);
        // The separator decides the marker unless it is TAB.
        EXPECT_EQ(out.SaveDecMarker, row.separator == 1 ? 0 : row.separator == 0 ? 1 : row.marker);
        EXPECT_EQ(out.Fraction, 4);
        EXPECT_EQ(out.FractionTime, 2);
        EXPECT_EQ(out.bMissingValues, 1);
        EXPECT_EQ(out.AverageCount, row.averageCount);
    }
}

TEST_F(AsciiDialogTest, SemicolonForcesTheCommaMarkerAndTabFreesIt)
{
    CAsciiOptions in;
    // TAB is separator 2, so the marker list starts enabled.
    in.SaveSeparator = 2;
    in.SaveDecMarker = 1;
    CSaveASCIIDlg dialog(&m_app, 1);
    dialog.SetOptions(in);
    dialog.show();
    auto* separator = dialog.Controls().GetAs<QComboBox>(1037);
    auto* marker = dialog.Controls().GetAs<QComboBox>(1040);
    EXPECT_TRUE(marker->isEnabled());

    separator->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the
    // dialog's handler.
    emit separator->activated(0);
    EXPECT_EQ(marker->currentText(), QStringLiteral(","));
    EXPECT_FALSE(marker->isEnabled());

    separator->setCurrentIndex(2);
    emit separator->activated(2);
    EXPECT_TRUE(marker->isEnabled());
    EXPECT_EQ(marker->currentText(), QStringLiteral(","));  // the last value stays
}

// Automatic time decimals show as "auto" and stay automatic through OK; a count typed by the user holds.
TEST_F(AsciiDialogTest, TimeDecimalsStayAutomaticUntilTheUserTypesACount)
{
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        CAsciiOptions in;
        in.FractionTime = CAsciiOptions::kTimeDecimalsAutomatic;
        CSaveASCIIDlg dialog(&m_app, language);
        dialog.SetOptions(in);
        dialog.show();
        auto* decimals = dialog.Controls().GetAs<QComboBox>(1041);
        EXPECT_EQ(decimals->currentText(), QStringLiteral("auto"));
        EXPECT_EQ(decimals->itemText(0), QStringLiteral("auto"));
        // accept runs the OK check; a count of "2" passes, so IsEnded must be true.
        dialog.accept();
        ASSERT_TRUE(dialog.IsEnded());
        CAsciiOptions out;
        dialog.GetOptions(out);
        EXPECT_EQ(out.FractionTime, CAsciiOptions::kTimeDecimalsAutomatic);

        CSaveASCIIDlg again(&m_app, language);
        again.SetOptions(in);
        again.show();
        QLineEdit* field = again.Controls().GetAs<QComboBox>(1041)->lineEdit();
        ASSERT_NE(field, nullptr);
        field->selectAll();
        // The keystrokes replace "auto" with "0", which must come back as zero decimals, not as
        // the automatic value.
        QTest::keyClicks(field, "0");
        again.accept();
        ASSERT_TRUE(again.IsEnded());
        again.GetOptions(out);
        EXPECT_EQ(out.FractionTime, 0);
    }
}

TEST_F(AsciiDialogTest, AverageCountBelowTwoIsRefusedEvenWithAveragingOff)
{
    CSaveASCIIDlg dialog(&m_app, 1);
    // A default record shows the count as "2" with edit 1047 disabled.
    dialog.SetOptions(CAsciiOptions());
    dialog.show();
    auto* average = dialog.Controls().GetAs<QCheckBox>(1043);
    auto* count = dialog.Controls().GetAs<QLineEdit>(1047);
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    EXPECT_FALSE(count->isEnabled());
    QTest::mouseClick(average, Qt::LeftButton);
    EXPECT_TRUE(count->isEnabled());
    count->setText(QStringLiteral("1"));
    // Averaging is turned off while "1" stays in the edit, so the refusal below cannot depend on
    // the check box.
    QTest::mouseClick(average, Qt::LeftButton);  // off again

    dialog.accept();
    // The first accept is refused with exactly one box showing message 4541, and the count is
    // reset to "2".
    EXPECT_FALSE(dialog.IsEnded());
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].text, std::string(m_app.LoadString(4541).View()));
    EXPECT_EQ(count->text(), QStringLiteral("2"));

    dialog.accept();
    // With "2" in place the second accept closes the dialog, and AverageCount is 0 because
    // averaging is off.
    EXPECT_TRUE(dialog.IsEnded());
    CAsciiOptions out;
    dialog.GetOptions(out);
    EXPECT_EQ(out.AverageCount, 0);
}

TEST_F(AsciiDialogTest, UpDownMovesTheCountNeverBelowTwo)
{
    CAsciiOptions in;
    in.AverageCount = 3;
    CSaveASCIIDlg dialog(&m_app, 0);
    dialog.SetOptions(in);
    dialog.show();
    auto* count = dialog.Controls().GetAs<QLineEdit>(1047);
    // Up-down control 1044 holds two tool buttons named "up" and "down".
    auto* up = dialog.Controls().Get(1044)->findChild<QToolButton*>(QStringLiteral("up"));
    auto* down = dialog.Controls().Get(1044)->findChild<QToolButton*>(QStringLiteral("down"));
    // One control with the edit: against its right edge, and no taller than the field it steps.
    const QRect edit = count->geometry();
    const QRect pair = dialog.Controls().Get(1044)->geometry();
    EXPECT_EQ(pair.left(), edit.right() + 1);
    EXPECT_LE(pair.height(), edit.height());
    EXPECT_GE(pair.top(), edit.top());
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(count->text(), QStringLiteral("4"));
    // Starting from 4, five steps down give 3 and then stop at 2.
    for (int i = 0; i < 5; ++i) QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    // Non-numeric text reads as 0, and one step up gives 1, which is below two, so the text stays.
    count->setText(QStringLiteral("x"));
    QTest::mouseClick(up, Qt::LeftButton);  // 0 + 1 is no count
    EXPECT_EQ(count->text(), QStringLiteral("x"));
}

}  // namespace
