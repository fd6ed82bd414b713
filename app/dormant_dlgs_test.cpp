/*
 * Drives each dialog under a widget application whose message boxes are scripted. Each test shows
 * a dialog, which fills its controls as the checks right after show() confirm. It then changes
 * controls, clicks a button or calls accept(), and checks the members, the result code and any
 * recorded message. The cases cover the save flag, strict number parsing, the digit-only
 * validator, masked password matching and rebuilding the X axis start.
 */
#include "app/dormant_dlgs.h"

#include "app/kalmoran_app.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "tests/scripted_ui.h"
#include "tests/widget_application.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

// LeakSanitizer hook: leak reports from inside libfontconfig are suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class DormantDialogTest : public ::testing::Test {
protected:
    // Message boxes go to m_ui, which records them in boxes instead of showing them; language 1
    // selects the texts the expectations compare against.
    DormantDialogTest()
    {
        tvr::test::EnsureWidgetApplication();
        m_app.SetUiServices(&m_ui);
        m_app.m_language = 1;
    }
    QLineEdit* Edit(tvr::app::CAppDialog& dialog, std::int32_t id)
    {
        return dialog.Controls().GetAs<QLineEdit>(id);
    }

    CKalmoranApp m_app;
    tvr::test::ScriptedUi m_ui;
};

TEST_F(DormantDialogTest, CloseOnlineButtonsSetTheSaveFlagAndCancelLeavesIt)
{
    // Each row gives the button clicked, the expected m_save and the result; the Cancel row
    // expects the default 1 because Cancel does not touch the flag.
    const struct {
        std::int32_t button, save, result;
    } rows[] = {{1149, 1, QDialog::Accepted}, {1150, 0, QDialog::Accepted}, {2, 1, QDialog::Rejected}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        CCloseOnlineDlg dialog(&m_app, 1);
        dialog.show();
        // '&' marks the mnemonic and is removed before comparing.
        EXPECT_EQ(dialog.Controls().GetAs<QPushButton>(1150)->text().remove(QLatin1Char('&')),
                  QStringLiteral("Close without Saving"));
        dialog.Controls().GetAs<QPushButton>(row.button)->click();
        EXPECT_TRUE(dialog.IsEnded());
        EXPECT_EQ(dialog.m_save, row.save);
        EXPECT_EQ(dialog.result(), row.result);
    }
}

TEST_F(DormantDialogTest, CreateSignalDefaultsWaveformsAndRefusals)
{
    CCreateSignal dialog(&m_app, 1);
    // Set before show to prove OnInitDialog overwrites it with 1000.
    dialog.m_length = 5;  // replaced by the defaults
    dialog.show();
    EXPECT_EQ(Edit(dialog, 1021)->text(), QStringLiteral("V"));
    EXPECT_EQ(Edit(dialog, 1067)->text(), QStringLiteral("0.01"));
    EXPECT_EQ(Edit(dialog, 1069)->text(), QStringLiteral("1000"));
    auto* waveform = dialog.Controls().GetAs<QComboBox>(1159);
    EXPECT_EQ(waveform->currentText(), QStringLiteral("Sinus"));
    for (int index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        waveform->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, so the signal is raised by hand to run the
        // dialog's handler.
        emit waveform->activated(index);
        EXPECT_EQ(Edit(dialog, 1061)->isEnabled(), index <= 3);
        EXPECT_EQ(Edit(dialog, 1063)->isEnabled(), index <= 3);
    }

    // accept() reaches OnOK; with an empty name exactly one message is recorded and the dialog
    // stays open.
    dialog.accept();  // no name yet
    EXPECT_FALSE(dialog.IsEnded());
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].text, "Please enter a name.");

    Edit(dialog, 1055)->setText(QStringLiteral("wave"));
    // Each of these amplitudes is refused: empty, letters, trailing text, and the nan and inf that
    // from_chars itself would parse.
    for (const char* bad : {"", "abc", "1.5x", "nan", "inf"}) {
        SCOPED_TRACE(bad);
        Edit(dialog, 1059)->setText(QString::fromLatin1(bad));
        dialog.accept();
        EXPECT_FALSE(dialog.IsEnded());
    }
    Edit(dialog, 1059)->setText(QStringLiteral("2.5"));
    // A decimal length is refused even though the amplitude is now valid.
    Edit(dialog, 1069)->setText(QStringLiteral("12.5"));
    dialog.accept();
    EXPECT_FALSE(dialog.IsEnded());
    Edit(dialog, 1069)->setText(QStringLiteral("200"));
    dialog.accept();
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.m_name, "wave");
    // 5 is left over from the last pass of the waveform loop.
    EXPECT_EQ(dialog.m_waveform, 5);
    EXPECT_DOUBLE_EQ(dialog.m_amplitude, 2.5);
    EXPECT_EQ(dialog.m_length, 200);
}

TEST_F(DormantDialogTest, InterpolationListsTheChannelsWithFactor35)
{
    CTVRChannelList channels;
    for (const char* name : {"a", "b"}) channels.GetAt(channels.AddNew())->m_name = name;
    const CTVRChannelList* lists[] = {nullptr, &channels};
    for (const CTVRChannelList* list : lists) {
        CDialogInterpol dialog(&m_app, list);
        dialog.show();
        auto* combo = dialog.Controls().GetAs<QComboBox>(1144);
        EXPECT_EQ(combo->count(), list != nullptr ? 2 : 0);
        EXPECT_EQ(Edit(dialog, 1023)->text(), QStringLiteral("35"));
        // The validator drops '-' and 'x', so only 7 is appended to the prefilled 35.
        QTest::keyClicks(Edit(dialog, 1023), QStringLiteral("-x7"));
        EXPECT_EQ(Edit(dialog, 1023)->text(), QStringLiteral("357"));
        dialog.accept();
        EXPECT_EQ(dialog.m_factor, 357);
        // With no channels the empty combo reads back as -1.
        EXPECT_EQ(dialog.m_channel, list != nullptr ? 0 : -1);
    }
}

TEST_F(DormantDialogTest, PasswordsAreMaskedAndTheRepetitionMustMatchExactly)
{
    CFileLockDlg lock(&m_app);
    lock.show();
    EXPECT_EQ(Edit(lock, 1068)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit(lock, 1070)->echoMode(), QLineEdit::Password);
    Edit(lock, 1068)->setText(QStringLiteral("Secret"));
    // Differs only in case, which OnOK refuses.
    Edit(lock, 1070)->setText(QStringLiteral("secret"));
    lock.accept();
    EXPECT_FALSE(lock.IsEnded());
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].text, "The password was retyped incorrectly");
    // The message must not echo any part of the typed password.
    EXPECT_EQ(m_ui.boxes[0].text.find("ecret"), std::string::npos);
    Edit(lock, 1070)->setText(QStringLiteral("Secret"));
    lock.accept();
    EXPECT_TRUE(lock.IsEnded());
    EXPECT_EQ(lock.m_password, "Secret");

    // 1 is OK and 1074 is Cancel; both must leave the typed text in m_password.
    for (const std::int32_t button : {1, 1074}) {
        CPassDlg pass(&m_app);
        pass.m_caption = "file.kmd";
        pass.show();
        EXPECT_EQ(pass.windowTitle(), QStringLiteral("file.kmd"));
        EXPECT_EQ(Edit(pass, 1068)->echoMode(), QLineEdit::Password);
        Edit(pass, 1068)->setText(QStringLiteral("pw"));
        pass.Controls().GetAs<QPushButton>(button)->click();
        EXPECT_EQ(pass.result(), button == 1 ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(pass.m_password, "pw");
    }
}

TEST_F(DormantDialogTest, XAxisSetsTheSixPartsAndKeepsTheFraction)
{
    CXAxisDlg dialog(&m_app);
    // Starts on 31 January, so the move to 29 February of a leap year would pass an invalid day if
    // the parts were set one at a time.
    dialog.m_startTime = CTVRTime(2019, 1, 31, 1, 2, 3.0);
    dialog.m_startTime.frac = 0.375;
    dialog.show();
    dialog.Controls().GetAs<QDateEdit>(1076)->setDate(QDate(2020, 2, 29));
    dialog.Controls().GetAs<QTimeEdit>(1077)->setTime(QTime(13, 45, 10));
    dialog.accept();
    const CTVRTime& t = dialog.m_startTime;
    EXPECT_EQ(t.GetYear(), 2020);
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 29);
    EXPECT_EQ(t.GetHour(), 13);
    EXPECT_EQ(t.GetMinute(), 45);
    EXPECT_EQ(t.GetSecond(), 10);
    // frac is checked on its own because the six whole parts do not carry it.
    EXPECT_DOUBLE_EQ(t.frac, 0.375);
}

}  // namespace
