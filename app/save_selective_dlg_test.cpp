/*
 * Drives the range dialogs through their widgets by control id and checks what an opener reads
 * after OK. The tests cover how a preselection maps to a checked radio and a shown group of
 * controls, how relative seconds split into day, hour, minute and second texts, how the absolute
 * mode joins one picker's date with another's time, how out-of-range picker values stay marked
 * invalid, and how the fill and read helpers round-trip a request in both languages. Each test
 * builds its own dialog, reads controls only after show(), and ends it with accept() or a click on
 * button 1.
 */
#include "app/save_selective_dlg.h"

#include "app/dialog_entries.h"
#include "app/kalmoran_app.h"
#include "tests/widget_application.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

// Tells LeakSanitizer to ignore leaks reported inside libfontconfig.so, so that the font library
// pulled in by the widgets does not fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Uses isHidden, not isVisible, so the answer reflects the dialog's own show and hide calls for a
// control, not whether its window is on screen.
bool Shown(const CRangeDialog& dialog, std::int32_t id) { return !dialog.Controls().Get(id)->isHidden(); }

class RangeDialogTest : public ::testing::Test {
protected:
    RangeDialogTest() { tvr::test::EnsureWidgetApplication(); }
    CKalmoranApp m_app;
};

TEST_F(RangeDialogTest, PreselectionShowsTheMatchingControls)
{
    // Each row: the preselected mode, the radio expected checked (0 for none), and the first
    // control expected shown. Modes 0 and 4 check no radio, yet still show the standard edit 1083.
    const struct {
        std::int32_t preselected, radio, shown;
    } rows[] = {{1, 1082, 1083}, {2, 1080, 1076}, {3, 1081, 1087}, {0, 0, 1083}, {4, 0, 1083}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.preselected);
        CSaveSelectiveDlg dialog(&m_app, 1);
        dialog.m_preselectedMode = row.preselected;
        dialog.show();
        // Exactly one radio, or none, may be checked, since each is compared with the row's single
        // id.
        for (const std::int32_t radio : {1082, 1080, 1081})
            EXPECT_EQ(dialog.Controls().GetAs<QRadioButton>(radio)->isChecked(), radio == row.radio);
        for (const std::int32_t id : {1083, 1076, 1087}) EXPECT_EQ(Shown(dialog, id), id == row.shown);
    }
}

TEST_F(RangeDialogTest, RelativePreselectionReturnsModeTwoWithTheFractionShown)
{
    CSaveSelectiveDlg dialog(&m_app, 0);
    dialog.m_baseTime = CTVRTime(2024, 3, 1, 0, 0, 0.0);
    // 90061.5 = 86400 + 3600 + 60 + 1.5, so the texts read 1, 1, 1 and 1.5; the end, 172800 s, is
    // 2 days.
    dialog.m_startSeconds = 90061.5;  // 1 d 1 h 1 min 1.5 s
    dialog.m_endSeconds = 172800.0;
    dialog.m_preselectedMode = CRangeDialog::kPreselectRelative;
    dialog.show();
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1087)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1088)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1089)->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1090)->text(), QStringLiteral("1.5"));
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1091)->text(), QStringLiteral("2"));

    // Button 1 is OK; clicking it ends the dialog.
    QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
    ASSERT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.m_chosenMode, CRangeDialog::kChosenRelative);
    // Exact equality holds because the texts were left as shown, so the opener's own seconds come
    // back rather than a sum rebuilt from the texts.
    EXPECT_EQ(dialog.m_resultStartSeconds, 90061.5);
    EXPECT_DOUBLE_EQ((dialog.m_resultStart.time - dialog.m_baseTime).GetTotalSeconds(), 90061.5);
    EXPECT_DOUBLE_EQ((dialog.m_resultEnd.time - dialog.m_baseTime).GetTotalSeconds(), 172800.0);
    EXPECT_TRUE(dialog.m_keepXOffset);
    EXPECT_TRUE(dialog.GetDisplayedOnly());
}

TEST_F(RangeDialogTest, AbsoluteTakesTheDateOfOnePickerAndTheTimeOfTheOther)
{
    CSaveSelectiveDlg dialog(&m_app, 0);
    // The start carries 9.25 s but comes back as 9 s below, so the absolute result loses the
    // fraction of a second.
    dialog.m_startDate = dialog.m_startTime = CPickerDateTime::From(CTVRTime(2021, 5, 6, 7, 8, 9.25));
    dialog.m_endDate = dialog.m_endTime = CPickerDateTime::From(CTVRTime(2021, 5, 7, 0, 0, 0.0));
    dialog.m_preselectedMode = CRangeDialog::kPreselectAbsolute;
    dialog.show();
    // Only the end time picker 1079 changes; the end date still comes from 1078, giving 2021-05-07
    // 12:30:15.
    dialog.Controls().GetAs<QTimeEdit>(1079)->setTime(QTime(12, 30, 15));
    dialog.Controls().GetAs<QCheckBox>(1134)->setChecked(false);
    dialog.accept();
    EXPECT_EQ(dialog.m_chosenMode, CRangeDialog::kChosenAbsolute);
    ASSERT_TRUE(dialog.m_resultStart.valid);
    EXPECT_TRUE(dialog.m_resultStart.time == CTVRTime(2021, 5, 6, 7, 8, 9.0));
    EXPECT_TRUE(dialog.m_resultEnd.time == CTVRTime(2021, 5, 7, 12, 30, 15.0));
    EXPECT_FALSE(dialog.GetDisplayedOnly());
}

TEST_F(RangeDialogTest, OutOfRangeDateStaysInvalidAndNoChoiceGivesModeZero)
{
    CSaveSelectiveDlg dialog(&m_app, 0);
    // 3615898 days is one past kMaxDays, so it is invalid; -3615897 lies exactly at the limit and
    // stays valid.
    dialog.m_startDate = dialog.m_startTime = CPickerDateTime::From(CTVRTime(3615898.0));
    EXPECT_FALSE(dialog.m_startDate.valid);
    EXPECT_TRUE(CPickerDateTime::From(CTVRTime(-3615897.0)).valid);
    dialog.show();
    // Without a preselection no radio is checked, so OK returns mode 0.
    dialog.accept();
    EXPECT_EQ(dialog.m_chosenMode, CRangeDialog::kChosenNone);

    CSaveSelectiveDlg absolute(&m_app, 0);
    absolute.m_startDate = absolute.m_startTime = CPickerDateTime::From(CTVRTime(3615898.0));
    absolute.m_preselectedMode = CRangeDialog::kPreselectAbsolute;
    absolute.show();
    absolute.accept();
    EXPECT_EQ(absolute.m_chosenMode, CRangeDialog::kChosenAbsolute);
    // The absolute mode is still returned with an invalid start; only the flag tells the opener.
    EXPECT_FALSE(absolute.m_resultStart.valid);
    EXPECT_TRUE(absolute.m_resultEnd.valid);
}

TEST_F(RangeDialogTest, CutDialogHasNoDisplayedSwitchAndKeepsNoOffset)
{
    CCutCursorDlg dialog(&m_app, 1);
    dialog.m_preselectedMode = CRangeDialog::kPreselectStandard;
    dialog.m_standardStart = "1.5";
    dialog.show();
    // The cut dialog builds no control 1134, and its keep-offset box starts unchecked.
    EXPECT_EQ(dialog.Controls().Get(1134), nullptr);
    EXPECT_FALSE(dialog.Controls().GetAs<QCheckBox>(1133)->isChecked());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cut between Cursors"));
    // Choosing relative swaps the shown controls: 1095 appears and the standard edit 1083 hides.
    QTest::mouseClick(dialog.Controls().GetAs<QRadioButton>(1081), Qt::LeftButton);
    EXPECT_TRUE(Shown(dialog, 1095));
    EXPECT_FALSE(Shown(dialog, 1083));
    dialog.Controls().GetAs<QLineEdit>(1090)->setText(QStringLiteral("abc"));
    dialog.accept();
    // A text that is no number keeps the dialog open.
    EXPECT_FALSE(dialog.IsEnded());  // no number: refused, the text stays for mending
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1090)->text(), QStringLiteral("abc"));
    dialog.Controls().GetAs<QLineEdit>(1090)->setText(QStringLiteral("0"));
    // Start seconds 0 and end seconds 1 (1094 is the end's seconds field), so the start equals the
    // base time.
    dialog.Controls().GetAs<QLineEdit>(1094)->setText(QStringLiteral("1"));
    dialog.accept();
    ASSERT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.m_chosenMode, CRangeDialog::kChosenRelative);
    EXPECT_DOUBLE_EQ((dialog.m_resultStart.time - dialog.m_baseTime).GetTotalSeconds(), 0.0);
}

}  // namespace

namespace {

TEST_F(RangeDialogTest, SelectiveSaveRequestAndResult)
{
    tvr::app::SaveSelectiveRequest request;
    request.base = CTVRTime(2024, 1, 1, 0, 0, 0.0);
    request.minimum = 10.0;
    request.maximum = 70.0;
    request.xAxisType = 1;
    request.standardStart = 10.0;
    request.standardEnd = 70.0;
    request.unit = "s";
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        CSaveSelectiveDlg dialog(&m_app, language);
        tvr::app::FillSaveSelectiveDialog(dialog, request);
        dialog.show();
        EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(1083)->text(), QStringLiteral("10"));
        // Language 0 reads a decimal comma and language 1 a decimal point; both give 12.5.
        dialog.Controls().GetAs<QLineEdit>(1083)->setText(
            QString::fromLatin1(language == 0 ? "12,5" : "12.5"));
        dialog.accept();
        const tvr::app::SaveSelection result = tvr::app::ReadSaveSelectiveDialog(dialog, request);
        EXPECT_DOUBLE_EQ(result.from, 12.5);
        EXPECT_DOUBLE_EQ(result.to, 70.0);
        EXPECT_TRUE(result.keepXOffset);
        EXPECT_TRUE(result.onlyDisplayed);
    }

    // X axis type 2 fills the absolute form; accepted untouched, it reads back the same 10 to 70.
    request.xAxisType = 2;
    CSaveSelectiveDlg absolute(&m_app, 1);
    tvr::app::FillSaveSelectiveDialog(absolute, request);
    absolute.show();
    absolute.accept();
    const tvr::app::SaveSelection result = tvr::app::ReadSaveSelectiveDialog(absolute, request);
    EXPECT_DOUBLE_EQ(result.from, 10.0);
    EXPECT_DOUBLE_EQ(result.to, 70.0);
}

}  // namespace
