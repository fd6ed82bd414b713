// The Y axis and clipboard-size dialogs: values shown for an axis, values applied back to it, the
// reset to the state before the first change, the controls shown per mode, and the size limits.
#include "curvewnd/yaxis_dlg.h"

#include "curvewnd/clipsize_dlg.h"
#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"

#include "tests/widget_application.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// LeakSanitizer calls this hook at start-up and skips every leak whose stack passes through
// libfontconfig.so, so leaks reported from inside that library do not fail the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A control's text as the user reads it: the mark of its access key left out ("&&" is a plain '&').
std::string Text(const CTVRString& s)
{
    // An '&' with a character after it is dropped and that character kept, so "&Reset" reads
    // "Reset" and "&&" reads "&". A lone '&' at the very end stays, because i + 1 < size fails.
    std::string shown;
    const std::string_view text = s.View();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

// Stands in for the dialogs' user interface: save-file and yes/no questions always answer false,
// and each message shown is recorded so tests can count and compare them.
class FakeUi : public CTVRCurveDialogUi {
public:
    bool GetSaveFileName(QWidget*, const CTVRString&, CTVRString&) override { return false; }
    bool AskYesNo(QWidget*, const CTVRString&, const CTVRString&) override { return false; }
    void ShowMessage(QWidget*, const CTVRString& text, const CTVRString&) override
    {
        // Stored as read text, so access-key marks in a message do not affect comparisons.
        messages.push_back(Text(text));
    }
    std::vector<std::string> messages;
};

// Each test gets a fresh window and a fresh FakeUi. The destructor installs nullptr again, so the
// next test starts without this one's recorder.
class YAxisDialogTest : public ::testing::Test {
protected:
    YAxisDialogTest()
    {
        // Qt needs the application object before any widget exists, so this must come before
        // MakeWindow.
        tvr::test::EnsureWidgetApplication();
        MakeWindow();
        ui = std::make_shared<FakeUi>();
        // From here on, every message a dialog shows lands in ui->messages instead of a box.
        CTVRCurveDialogUi::Set(ui);
    }
    ~YAxisDialogTest() override { CTVRCurveDialogUi::Set(nullptr); }

    // A window with one pane, one axis 0..10 V (automatic) and one plot on it.
    void MakeWindow()
    {
        // MakeWindow is called again inside test loops. The next line destroys the old window and
        // the axis it owned, so the pointer is cleared first rather than left dangling.
        axis = nullptr;
        wnd = std::make_unique<CTVRCurveWnd>();
        wnd->resize(600, 400);
        // Language 0 is German, as the rows of the typed-range test state; expected German texts
        // such as "Y-Achse: " follow from it.
        wnd->SetLanguageValue(0);
        CTVRCurvePane* pane = wnd->GetPane(0);
        // The pane takes ownership of the axis. What AppendYAxis returns is handed to GetYAxis to
        // get a raw pointer back, and that pointer lives only as long as wnd.
        axis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        axis->SetRects(CTVRRect(0, 20, 50, 223), CTVRRect(0, 20, 50, 223));
        axis->SetUnit("V");
        // The third argument 1 leaves the range automatic; the cancel test checks that AxisAuto is
        // still 1 afterwards.
        axis->SetRange(0.0, 10.0, 1);
        // channel is a fixture member that outlives repeated MakeWindow calls, so the guard keeps
        // it at one value instead of appending one per call.
        if (channel.GetCount() == 0) channel.AppendValue(1.0, false, 1);
        channel.m_name = "U1";
        auto plot = std::make_unique<CTVRPlot>(wnd.get());
        // Attaching the plot to this axis gives it something to label: BuildLabelFromPlots later
        // contains "U1".
        plot->Attach(&channel, wnd->GetXAxis(), axis);
        pane->AppendPlot(std::move(plot));
    }

    std::unique_ptr<CTVRCurveWnd> wnd;
    // Not owned; it points into wnd and is replaced each time MakeWindow runs.
    CTVRYAxis* axis = nullptr;
    CTVRChannel channel;
    std::shared_ptr<FakeUi> ui;
};

// The milli row shows the unit factor at work: 0.001..0.005 with tick 0.001 is shown as 1..5 with
// tick 1 in "mV". The logarithmic row stores exponents 0..3, shown as 10^0..10^3 = 1..1000, and
// its tick of 1 is shown as the factor 10.
TEST_F(YAxisDialogTest, ShownValuesFollowTheAxisTypeAndUnitExponent)
{
    struct Row {
        const char* name;
        std::int32_t type;
        double min, max, tick;
        double shownMin, shownMax, shownTick;
        const char* unitText;
    };
    const Row rows[] = {
        {"linear", CTVRYAxis::kLinear, 0.0, 10.0, 2.0, 0.0, 10.0, 2.0, "V"},
        {"milli", CTVRYAxis::kLinear, 0.001, 0.005, 0.001, 1.0, 5.0, 1.0, "mV"},
        {"logarithmic", CTVRYAxis::kLogarithmic, 0.0, 3.0, 1.0, 1.0, 1000.0, 10.0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fields are written directly, so FillYDialogValues sees the row's numbers exactly as
        // given.
        axis->Type = row.type;
        axis->MinValue = row.min;
        axis->MaxValue = row.max;
        axis->TickWidth = row.tick;
        CTVRYDialogValues v;
        FillYDialogValues(*axis, v);
        EXPECT_NEAR(v.minimum, row.shownMin, 1e-9);
        EXPECT_NEAR(v.maximum, row.shownMax, 1e-9);
        EXPECT_NEAR(v.tickValue, row.shownTick, 1e-9);
        // The unit text is compared only on non-logarithmic axes; the logarithmic row's empty text
        // is never checked.
        if (row.type != CTVRYAxis::kLogarithmic) {
            EXPECT_EQ(Text(v.unitText), row.unitText);
        }
        // Every row leaves the range automatic, as MakeWindow set it, so the range mode always
        // reads 0.
        EXPECT_EQ(v.rangeMode, 0);
    }
}

TEST_F(YAxisDialogTest, AppliedValuesAreDividedBackByTheUnitFactor)
{
    // A range of 0.001..0.005 makes FillYDialogValues pick the milli factor, which the next
    // assertion pins to 1e-3.
    axis->SetRange(0.001, 0.005, 1);
    CTVRYDialogValues v;
    FillYDialogValues(*axis, v);
    ASSERT_NEAR(v.unitFactor, 1e-3, 1e-18);
    // Manual mode with shown values 2 and 4: 2 * 1e-3 = 0.002 and 4 * 1e-3 = 0.004 reach the axis,
    // and AxisAuto drops to 0.
    v.rangeMode = 1;
    v.minimum = 2.0;
    v.maximum = 4.0;
    EXPECT_TRUE(ApplyYDialogValues(*wnd, *axis, v));
    EXPECT_NEAR(axis->MinValue, 0.002, 1e-15);
    EXPECT_NEAR(axis->MaxValue, 0.004, 1e-15);
    EXPECT_EQ(axis->AxisAuto, 0);
}

// The row names tell the rule per field. With spacing 1, 0..100 is 100 steps and passes, while
// 0..101 is 101 steps: that spacing is refused and the spacing stays automatic, yet the range
// still applies. When max is below min, the range stays 0..20 while the spacing 2 applies. A
// logarithmic minimum of 0 has no exponent, so that range is refused. 10..1000 is stored as the
// exponents 1..3, and the factor 10 is stored as the spacing 1.
TEST_F(YAxisDialogTest, UndrawableRangesAndSpacingsAreIgnoredWhileTheRestApplies)
{
    struct Row {
        const char* name;
        std::int32_t type;
        double min, max;  // shown values
        std::int32_t tickMode;
        double tick;
        double wantMin, wantMax;  // stored range afterwards
        double wantTick;
        bool wantTickAuto;
    };
    const Row rows[] = {
        {"100 steps pass", CTVRYAxis::kLinear, 0.0, 100.0, 1, 1.0, 0.0, 100.0, 1.0, false},
        {"101 steps refused, range kept", CTVRYAxis::kLinear, 0.0, 101.0, 1, 1.0, 0.0, 101.0, 0.5, true},
        {"zero spacing refused", CTVRYAxis::kLinear, 0.0, 10.0, 1, 0.0, 0.0, 10.0, 0.5, true},
        {"max below min refused", CTVRYAxis::kLinear, 5.0, 1.0, 1, 2.0, 0.0, 20.0, 2.0, false},
        {"log minimum 0 refused", CTVRYAxis::kLogarithmic, 0.0, 100.0, 0, 10.0, 0.0, 20.0, 1.0, true},
        {"log range as exponents", CTVRYAxis::kLogarithmic, 10.0, 1000.0, 1, 10.0, 1.0, 3.0, 1.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        axis->Type = row.type;
        // Every row starts from the same state: range 0..20 automatic, spacing 0.5, or 1 on a
        // logarithmic axis.
        axis->SetRange(0.0, 20.0, 1);
        axis->SetTickWidth(0.5, true);
        axis->TickWidth = 0.5;
        if (row.type == CTVRYAxis::kLogarithmic) axis->TickWidth = 1.0;
        CTVRYDialogValues v;
        FillYDialogValues(*axis, v);
        // The factor is forced to 1, so the row's shown values are in the axis' own unit whatever
        // factor Fill chose for 0..20.
        v.unitFactor = 1.0;
        v.rangeMode = 1;
        v.minimum = row.min;
        v.maximum = row.max;
        v.tickMode = row.tickMode;
        v.tickValue = row.tick;
        // The return value is not checked here; only the axis fields afterwards are.
        ApplyYDialogValues(*wnd, *axis, v);
        EXPECT_NEAR(axis->MinValue, row.wantMin, 1e-12);
        EXPECT_NEAR(axis->MaxValue, row.wantMax, 1e-12);
        // Automatic spacing is computed by the axis itself.
        if (!row.wantTickAuto) {
            EXPECT_NEAR(axis->TickWidth, row.wantTick, 1e-12);
        }
        EXPECT_EQ(axis->TickAuto, row.wantTickAuto);
        // Even refused rows, such as a logarithmic minimum of 0, must leave a finite minimum.
        EXPECT_TRUE(std::isfinite(axis->MinValue));
    }
}

// Reset restores the axis as it was before the first applied change, and it works on the controls
// only.
TEST_F(YAxisDialogTest, ResetBringsBackTheStateBeforeTheFirstChange)
{
    CTVRYDialogReader dialog(wnd.get(), axis);
    dialog.FillFromAxis();
    dialog.show();
    // Without a snapshot the button does nothing.
    dialog.Controls().GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->setText(QStringLiteral("7"));
    QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(CTVRYDialogReader::kReset), Qt::LeftButton);
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->text(), QStringLiteral("7"));

    // Applies from outside the dialog, as an earlier OK would have done, to give the axis a
    // snapshot.
    CTVRYDialogValues v = dialog.m_Values;
    v.rangeMode = 1;
    v.minimum = 2.0;
    v.maximum = 8.0;
    ASSERT_TRUE(ApplyYDialogValues(*wnd, *axis, v));
    // A second change must not replace the snapshot: it still holds 10, not 8.
    v.maximum = 9.0;
    ApplyYDialogValues(*wnd, *axis, v);
    ASSERT_NE(axis->GetRangeSnapshot(), nullptr);
    EXPECT_EQ(axis->GetRangeSnapshot()->MaxValue, 10.0);

    // The dialog is refilled so that it learns of the snapshot the applies left, and the controls
    // are updated from the values.
    dialog.FillFromAxis();
    dialog.DoDataExchange(false);
    QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(CTVRYDialogReader::kReset), Qt::LeftButton);
    // The field returns to the snapshot's 10 and the range radio to automatic, yet the axis keeps
    // 9.
    EXPECT_EQ(dialog.Controls().GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->text(), QStringLiteral("10"));
    EXPECT_TRUE(dialog.Controls().GetAs<QRadioButton>(CTVRYDialogReader::kRangeAuto)->isChecked());
    EXPECT_EQ(axis->MaxValue, 9.0);  // nothing reaches the axis before OK
}

TEST_F(YAxisDialogTest, ControlsFollowTheModesAndTheAxisType)
{
    struct Row {
        const char* name;
        std::int32_t type;
        std::int32_t language;
        const char* spacingLabel;
        const char* unitLabel;
        const char* resetText;
    };
    // Each string is split after the hex escape, because a hex escape takes every hex digit that
    // follows and 'c' is one.
    const Row rows[] = {
        {"linear German", CTVRYAxis::kLinear, 0, "Abstand:", "V",
         "Zur\xFC"
         "cksetzen"},
        {"logarithmic German", CTVRYAxis::kLogarithmic, 0, "Faktor:", "",
         "Zur\xFC"
         "cksetzen"},
        {"decibel English", CTVRYAxis::kDecibel, 1, "Spacing:", "dB", "Reset"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wnd->SetLanguageValue(row.language);
        axis->Type = row.type;
        axis->MinValue = 1.0;
        axis->MaxValue = 2.0;
        CTVRYDialogReader dialog(wnd.get(), axis);
        dialog.FillFromAxis();
        dialog.show();
        auto& c = dialog.Controls();
        EXPECT_EQ(Text(c.GetText(9009)), row.spacingLabel);
        EXPECT_EQ(Text(c.GetText(CTVRYDialogReader::kReset)), row.resetText);
        if (row.type != CTVRYAxis::kLogarithmic) {
            EXPECT_EQ(Text(c.GetText(9034)), row.unitLabel);
        }
        // The automatic range hides the range fields and leaves zero-centring enabled. Manual
        // range shows the fields and disables zero-centring. The tick field appears only after
        // manual spacing is chosen.
        EXPECT_FALSE(c.Get(CTVRYDialogReader::kMinimum)->isVisible());
        EXPECT_TRUE(c.Get(CTVRYDialogReader::kZeroCentered)->isEnabled());
        QTest::mouseClick(c.GetAs<QRadioButton>(CTVRYDialogReader::kRangeManual), Qt::LeftButton);
        EXPECT_TRUE(c.Get(CTVRYDialogReader::kMinimum)->isVisible());
        EXPECT_TRUE(c.Get(CTVRYDialogReader::kMaximum)->isVisible());
        EXPECT_FALSE(c.Get(CTVRYDialogReader::kZeroCentered)->isEnabled());
        EXPECT_FALSE(c.Get(CTVRYDialogReader::kTick)->isVisible());
        QTest::mouseClick(c.GetAs<QRadioButton>(CTVRYDialogReader::kTickManual), Qt::LeftButton);
        EXPECT_TRUE(c.Get(CTVRYDialogReader::kTick)->isVisible());
    }
}

TEST_F(YAxisDialogTest, OkRefusesTextsThatAreNoNumbersAndAppliesNumbers)
{
    // OK shows one message per refused text and keeps the dialog open. After valid texts it closes
    // with result 1 and the range applied.
    int result = 0;
    std::string title;
    // OpenYAxisDialog blocks in the dialog's modal loop. A zero-delay timer fires inside that
    // loop, once the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CTVRYDialogReader*>(QApplication::activeModalWidget());
        // An ASSERT that fails here returns from the lambda only, not from the test.
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle().toStdString();
        auto& c = dialog->Controls();
        QTest::mouseClick(c.GetAs<QRadioButton>(CTVRYDialogReader::kRangeManual), Qt::LeftButton);
        // None of these is accepted, though "nan" and "inf" are names the C library would read:
        // 1e999 lies beyond the range of double.
        for (const char* bad : {"abc", "nan", "inf", "1e999"}) {
            c.GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->setText(QString::fromLatin1(bad));
            // Button 1 is OK, which ends with result 1; button 2 is Cancel, which ends with result
            // 2.
            QTest::mouseClick(c.GetAs<QPushButton>(1), Qt::LeftButton);
        }
        EXPECT_TRUE(dialog->isVisible());
        c.GetAs<QLineEdit>(CTVRYDialogReader::kMinimum)->setText(QStringLiteral("-2.5"));
        // Blanks around a number are accepted: " 7.5 " becomes 7.5.
        c.GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->setText(QStringLiteral(" 7.5 "));
        QTest::mouseClick(c.GetAs<QPushButton>(1), Qt::LeftButton);
    });
    result = wnd->OpenYAxisDialog(axis);
    // The title is the German prefix followed by the label built from the axis' plots.
    EXPECT_EQ(title, "Y-Achse: " + Text(axis->BuildLabelFromPlots()));
    EXPECT_NE(Text(axis->BuildLabelFromPlots()).find("U1"), std::string::npos);
    EXPECT_EQ(ui->messages.size(), 4u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(axis->MinValue, -2.5);
    EXPECT_EQ(axis->MaxValue, 7.5);
    EXPECT_EQ(axis->AxisAuto, 0);
}

TEST_F(YAxisDialogTest, CancelLeavesTheAxisAlone)
{
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CTVRYDialogReader*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto& c = dialog->Controls();
        QTest::mouseClick(c.GetAs<QRadioButton>(CTVRYDialogReader::kRangeManual), Qt::LeftButton);
        c.GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->setText(QStringLiteral("3"));
        QTest::mouseClick(c.GetAs<QPushButton>(2), Qt::LeftButton);
    });
    EXPECT_EQ(wnd->OpenYAxisDialog(axis), 2);
    EXPECT_EQ(axis->MaxValue, 10.0);
    EXPECT_EQ(axis->AxisAuto, 1);
    // Cancel changes nothing, so no snapshot is made either: the range is still 0..10 and
    // automatic.
    EXPECT_EQ(axis->GetRangeSnapshot(), nullptr);
}

// The dialog is as high as what it shows: switched back to automatic, by Reset or by the radio buttons,
// it is as high again as when it opened on an automatic axis, with no empty room in its group boxes.
TEST_F(YAxisDialogTest, TheDialogShrinksBackWithWhatItShows)
{
    // Each case first makes the dialog tall by switching to manual and pressing OK, which leaves a
    // snapshot. It then reopens the dialog and returns it to automatic.
    struct Case {
        const char* name;
        bool manualRange;  // what the first change through the dialog made manual
        bool manualTicks;
        bool byReset;  // back to automatic by Reset, else by the two Auto radio buttons
    };
    const Case cases[] = {
        {"range and ticks, Reset", true, true, true},
        {"range only, Reset", true, false, true},
        {"ticks only, Reset", false, true, true},
        {"range and ticks, Auto buttons", true, true, false},
        {"range only, Auto buttons", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per case, so the snapshot of an earlier case cannot be reset to.
        MakeWindow();
        // A modal dialog: the steps run once it is on screen.
        auto openAndDo = [this](const std::function<void(CTVRYDialogReader&)>& steps) {
            // steps is captured by reference. It lives until openAndDo returns, and the timer
            // fires inside OpenYAxisDialog's modal loop before that happens.
            QTimer::singleShot(0, [&steps] {
                auto* dialog = dynamic_cast<CTVRYDialogReader*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                // Lets pending layout work run before the height is read.
                QApplication::processEvents();
                steps(*dialog);
            });
            return wnd->OpenYAxisDialog(axis);
        };
        int automaticHeight = 0;
        int manualHeight = 0;
        int backHeight = 0;
        // First: the automatic axis as it opens; then the change that leaves the snapshot.
        openAndDo([&](CTVRYDialogReader& dialog) {
            automaticHeight = dialog.height();
            auto& controls = dialog.Controls();
            if (c.manualRange) {
                QTest::mouseClick(controls.GetAs<QRadioButton>(CTVRYDialogReader::kRangeManual),
                                  Qt::LeftButton);
                controls.GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->setText(QStringLiteral("8"));
            }
            if (c.manualTicks) {
                QTest::mouseClick(controls.GetAs<QRadioButton>(CTVRYDialogReader::kTickManual),
                                  Qt::LeftButton);
                controls.GetAs<QLineEdit>(CTVRYDialogReader::kTick)->setText(QStringLiteral("1"));
            }
            QTest::mouseClick(controls.GetAs<QPushButton>(1), Qt::LeftButton);
        });
        ASSERT_NE(axis->GetRangeSnapshot(), nullptr);
        openAndDo([&](CTVRYDialogReader& dialog) {
            manualHeight = dialog.height();
            auto& controls = dialog.Controls();
            if (c.byReset) {
                QTest::mouseClick(controls.GetAs<QPushButton>(CTVRYDialogReader::kReset), Qt::LeftButton);
            } else {
                QTest::mouseClick(controls.GetAs<QRadioButton>(CTVRYDialogReader::kRangeAuto),
                                  Qt::LeftButton);
                QTest::mouseClick(controls.GetAs<QRadioButton>(CTVRYDialogReader::kTickAuto), Qt::LeftButton);
            }
            // Again lets the layout settle after hiding fields, so backHeight is the size after
            // the shrink.
            QApplication::processEvents();
            EXPECT_FALSE(controls.Get(CTVRYDialogReader::kMinimum)->isVisible());
            EXPECT_FALSE(controls.Get(CTVRYDialogReader::kTick)->isVisible());
            backHeight = dialog.height();
            // Each of the two group boxes must be no taller than its size hint, or hidden fields
            // would still hold room.
            for (std::int32_t group : {9106, 9107}) {
                const QWidget* box = controls.Get(group);
                EXPECT_LE(box->height(), box->sizeHint().height())
                    << "group box " << group << " keeps empty room";
            }
            // Closed with Cancel, so the reset never reaches the axis and the next case starts
            // clean.
            QTest::mouseClick(controls.GetAs<QPushButton>(2), Qt::LeftButton);
        });
        EXPECT_GT(manualHeight, automaticHeight);
        // Shrinking must be exact: the height after the switch back must equal the height on first
        // opening.
        EXPECT_EQ(backHeight, automaticHeight);
    }
}

// ---- clipboard size ----

// A size is the whole field read as one number; a field that only begins with one is none.
TEST(ClipDialogTest, ASizeIsTheWholeFieldAsOneNumber)
{
    struct Row {
        const char* text;
        bool number;
        double cm;
    };
    // Both a comma and a point are read as the decimal mark, and blanks with "cm" around the
    // number are accepted. A point and a comma together, a trailing word, an empty field, "nan"
    // and "inf" are not numbers.
    const Row rows[] = {{"15.0", true, 15.0},  {"12,5", true, 12.5},     {" 20 cm ", true, 20.0},
                        {"1.234,5", false, 0}, {"1.01.234,5", false, 0}, {"12 x", false, 0},
                        {"", false, 0},        {"nan", false, 0},        {"inf", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Starts at -1 and is checked only when the text was accepted.
        double cm = -1.0;
        EXPECT_EQ(CTVRClipDialog::ReadSize(row.text, cm), row.number);
        if (row.number) {
            EXPECT_DOUBLE_EQ(cm, row.cm);
        }
    }
}

// The user types freely (a field may be emptied and typed again); the up-down steps keep their own field
// within 1.0 .. 50.0 and leave the other as typed.
TEST(ClipDialogTest, TypingIsFreeAndSteppingKeepsTheFieldInRange)
{
    tvr::test::EnsureWidgetApplication();
    // German readers see a decimal comma in the sizes the dialog writes.
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language);
        const auto size = [language](const char* text) {
            QString shown = QString::fromLatin1(text);
            if (language == 0) shown.replace(QLatin1Char('.'), QLatin1Char(','));
            return shown;
        };
        CTVRClipDialog dialog(language, nullptr);
        dialog.show();
        auto& c = dialog.Controls();
        EXPECT_EQ(dialog.windowTitle(),
                  language == 1 ? QStringLiteral("Clipboard") : QStringLiteral("Zwischenablage"));
        if (language == 1) {
            EXPECT_EQ(Text(c.GetText(CTVRClipDialog::kWidthLabel)), "Width (cm):");
        }
        auto* width = c.GetAs<QLineEdit>(CTVRClipDialog::kWidth);
        auto* height = c.GetAs<QLineEdit>(CTVRClipDialog::kHeight);
        EXPECT_EQ(width->text(), size("15.0"));

        auto button = [&](std::int32_t id, const char* which) {
            return c.Get(id)->findChild<QToolButton*>(QString::fromLatin1(which));
        };
        // Each arrow step is 0.1: the width goes from 15.0 to 15.1.
        QTest::mouseClick(button(CTVRClipDialog::kWidthUpDown, "up"), Qt::LeftButton);
        EXPECT_EQ(width->text(), size("15.1"));
        QTest::mouseClick(button(CTVRClipDialog::kHeightUpDown, "down"), Qt::LeftButton);
        EXPECT_EQ(height->text(), size("14.9"));

        width->setFocus();
        QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(width, Qt::Key_Backspace);
        EXPECT_EQ(width->text(), QString()) << "an emptied field stays empty";
        // Typing is not corrected: "0" and then "0,5" stay as typed, even in English.
        QTest::keyClicks(width, QStringLiteral("0"));
        EXPECT_EQ(width->text(), QStringLiteral("0"));
        QTest::keyClicks(width, QStringLiteral(",5"));
        EXPECT_EQ(width->text(), QStringLiteral("0,5"));
        height->selectAll();
        // 60 may be typed; only the arrow brings it to the limit of 50.0. The width's "0,5" is
        // left as typed.
        QTest::keyClicks(height, QStringLiteral("60"));
        EXPECT_EQ(height->text(), QStringLiteral("60"));
        QTest::mouseClick(button(CTVRClipDialog::kHeightUpDown, "up"), Qt::LeftButton);
        EXPECT_EQ(height->text(), size("50.0"));
        EXPECT_EQ(width->text(), QStringLiteral("0,5")) << "the other field as typed";
        // A step down from 0,5 goes to the lower limit of 1.0, not to 0.4.
        QTest::mouseClick(button(CTVRClipDialog::kWidthUpDown, "down"), Qt::LeftButton);
        EXPECT_EQ(width->text(), size("1.0"));
        width->clear();
        // A step from an empty field also gives 1.0.
        QTest::mouseClick(button(CTVRClipDialog::kWidthUpDown, "up"), Qt::LeftButton);
        EXPECT_EQ(width->text(), size("1.0")) << "a step from an empty field";
    }
}

// OK takes the dialog only when each field holds one size from 1 to 50 cm; otherwise it says why, puts the
// cursor into the field and leaves the text for the user to mend. The curve window then copies the picture
// at the size typed.
TEST(ClipDialogTest, OkRefusesAFieldThatIsNoSizeAndSaysWhy)
{
    tvr::test::EnsureWidgetApplication();
    auto ui = std::make_shared<FakeUi>();
    CTVRCurveDialogUi::Set(ui);
    struct Row {
        const char* name;
        int language;
        const char* width;
        const char* height;
        const char* message;  // nullptr: accepted
        const char* refused;  // the text of the field refused, which keeps the focus
    };
    const Row rows[] = {
        {"a point and a comma", 1, "1.234,5", "10", "The value is not a valid number.", "1.234,5"},
        {"a point and a comma, German", 0, "1.234,5", "10", "Der Wert ist keine g\xfcltige Zahl.", "1.234,5"},
        {"an empty height", 1, "12", "", "The value is not a valid number.", ""},
        {"below 1 cm", 1, "0,5", "10", "The size must lie between 1.0 and 50.0 cm.", "0,5"},
        {"above 50 cm", 0, "12", "60", "Die Gr\xf6\xdf\x65 muss zwischen 1,0 und 50,0 cm liegen.", "60"},
        {"a decimal comma", 0, "12,5", "8 cm", nullptr, nullptr},
        {"a decimal point", 1, "12.5", "8", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui->messages.clear();
        bool stayed = false;
        QString focusedText;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CTVRClipDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto& c = dialog->Controls();
            for (const auto& [id, text] : {std::pair{CTVRClipDialog::kWidth, row.width},
                                           std::pair{CTVRClipDialog::kHeight, row.height}}) {
                auto* edit = c.GetAs<QLineEdit>(id);
                edit->setFocus();
                // Ctrl+A and Backspace empty the field, so the typed text replaces the offered
                // one.
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_Backspace);
                QTest::keyClicks(edit, QString::fromLatin1(text));
            }
            QTest::mouseClick(c.GetAs<QPushButton>(1), Qt::LeftButton);
            stayed = dialog->isVisible();
            // The field that keeps the focus after a refusal, read through its text.
            if (auto* edit = qobject_cast<QLineEdit*>(dialog->focusWidget())) focusedText = edit->text();
            // Only a dialog still open needs closing; otherwise CopyToClipboard would never
            // return.
            if (stayed) QTest::mouseClick(c.GetAs<QPushButton>(2), Qt::LeftButton);
        });
        auto window = std::make_unique<CTVRCurveWnd>();
        window->SetLanguageValue(row.language);
        window->resize(300, 200);
        // Opens the size dialog modally; the timer above runs inside it.
        const int result = window->CopyToClipboard();
        if (row.message != nullptr) {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(ui->messages, std::vector<std::string>{row.message});
            EXPECT_EQ(focusedText, QString::fromLatin1(row.refused));
            EXPECT_EQ(result, 2);
            EXPECT_DOUBLE_EQ(window->GetClipboardWidth(), 15.0);
        } else {
            EXPECT_FALSE(stayed);
            EXPECT_TRUE(ui->messages.empty());
            EXPECT_EQ(result, 1);
            EXPECT_DOUBLE_EQ(window->GetClipboardWidth(), 12.5);
            EXPECT_DOUBLE_EQ(window->GetClipboardHeight(), 8.0);
        }
    }
    CTVRCurveDialogUi::Set(nullptr);
}

// Ask writes the typed width back only when OK was pressed. Cancel leaves both strings as they
// came, and the height was never touched.
TEST(ClipDialogTest, AskReturnsTheTextsOnlyAfterOk)
{
    tvr::test::EnsureWidgetApplication();
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QTimer::singleShot(0, [ok] {
            auto* dialog = dynamic_cast<CTVRClipDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* width = dialog->Controls().GetAs<QLineEdit>(CTVRClipDialog::kWidth);
            width->selectAll();
            QTest::keyClicks(width, QStringLiteral("20"));
            QTest::mouseClick(dialog->Controls().GetAs<QPushButton>(ok ? 1 : 2), Qt::LeftButton);
        });
        CTVRString width = "15.0";
        CTVRString height = "12.0";
        EXPECT_EQ(CTVRClipDialog::Ask(nullptr, 0, width, height), ok);
        EXPECT_EQ(Text(width), ok ? "20" : "15.0");
        EXPECT_EQ(Text(height), "12.0");
    }
}

}  // namespace

// Ranges typed into the dialog as users write them, in both languages, with the real keys and the real OK
// button: the axis takes the double nearest to the decimal typed (in the axis' own unit, read by the C
// library from the decimal as text), or the dialog refuses the field, says so and keeps the text.
TEST_F(YAxisDialogTest, TypedRangesReachTheAxisAsTheDecimalsTyped)
{
    struct Row {
        const char* name;
        int language;     // 0 German, 1 English
        double from, to;  // the axis' range before, in V (its size picks the unit prefix)
        const char* min;  // typed
        const char* max;
        const char* minV;  // the decimal it stands for in V; nullptr: refused
        const char* maxV;
    };
    const Row rows[] = {
        {"English tenths", 1, 0.0, 10.0, "0.3", "0.333", "0.3", "0.333"},
        {"German comma", 0, 0.0, 10.0, "0,3", "12345,6", "0.3", "12345.6"},
        {"German point as the fields show", 0, 0.0, 10.0, "-0.5", "0.1", "-0.5", "0.1"},
        {"German negative and exponents", 0, 0.0, 10.0, "-0,5", "1,5e3", "-0.5", "1500"},
        {"exponent", 1, 0.0, 10.0, "1e-3", "2.5E+2", "0.001", "250"},
        {"blanks around", 1, 0.0, 10.0, "  0.1 ", "\t7.25", "0.1", "7.25"},
        {"unit typed after it", 1, 0.0, 10.0, "0.3 V", "12V", "0.3", "12"},
        {"milli: typed mV reach V once rounded", 1, 0.001, 0.005, "0.3", "12345.6", "0.3e-3", "12345.6e-3"},
        {"milli German with unit", 0, 0.001, 0.005, "0,7 mV", "1.234", "0.7e-3", "1.234e-3"},
        {"German grouping is no number", 0, 0.0, 10.0, "0", "1.234,5", nullptr, nullptr},
        {"English comma is no number", 1, 0.0, 10.0, "0,3", "5", nullptr, nullptr},
        {"empty", 1, 0.0, 10.0, "", "5", nullptr, nullptr},
        {"blank inside", 1, 0.0, 10.0, "1 000", "5", nullptr, nullptr},
        {"another unit", 1, 0.001, 0.005, "0.3 V", "5", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh window per row, so a range applied by an earlier row cannot leave the axis
        // manual or give it a snapshot.
        MakeWindow();
        wnd->SetLanguageValue(row.language);
        // The range's size picks the unit prefix: 0..10 shows V, 0.001..0.005 shows mV.
        axis->SetRange(row.from, row.to, 1);
        ui->messages.clear();
        bool stayedOpen = false;
        QString minLeft;
        QString maxLeft;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CTVRYDialogReader*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto& c = dialog->Controls();
            // The range fields are shown only in manual mode.
            QTest::mouseClick(c.GetAs<QRadioButton>(CTVRYDialogReader::kRangeManual), Qt::LeftButton);
            for (auto [id, text] :
                 {std::pair{CTVRYDialogReader::kMinimum, row.min}, {CTVRYDialogReader::kMaximum, row.max}}) {
                auto* edit = c.GetAs<QLineEdit>(id);
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, QString::fromUtf8(text));
            }
            QTest::mouseClick(c.GetAs<QPushButton>(1), Qt::LeftButton);
            stayedOpen = dialog->isVisible();
            minLeft = c.GetAs<QLineEdit>(CTVRYDialogReader::kMinimum)->text();
            maxLeft = c.GetAs<QLineEdit>(CTVRYDialogReader::kMaximum)->text();
            if (stayedOpen) QTest::mouseClick(c.GetAs<QPushButton>(2), Qt::LeftButton);
        });
        const int result = wnd->OpenYAxisDialog(axis);
        // Refused: the axis keeps the range the row set up, and it is still automatic.
        if (row.minV == nullptr) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(ui->messages.size(), 1u);
            EXPECT_EQ(minLeft, QString::fromUtf8(row.min));
            EXPECT_EQ(maxLeft, QString::fromUtf8(row.max));
            EXPECT_EQ(axis->MinValue, row.from);
            EXPECT_EQ(axis->MaxValue, row.to);
            EXPECT_EQ(axis->AxisAuto, 1);
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(ui->messages.empty());
        // Exact equality, not a tolerance: the axis must hold the double nearest to the decimal
        // typed.
        EXPECT_EQ(axis->MinValue, std::strtod(row.minV, nullptr));
        EXPECT_EQ(axis->MaxValue, std::strtod(row.maxV, nullptr));
        EXPECT_EQ(axis->AxisAuto, 0);
    }
}

// Fields shown with 15 digits and left as they are change nothing: OK keeps the axis' own doubles, and
// the dialog leaves no state to reset to.
TEST_F(YAxisDialogTest, FieldsLeftAsOfferedKeepTheAxisToTheLastBit)
{
    struct Row {
        const char* name;
        double min, max, tick;
    };
    const Row rows[] = {
        {"sum of tenths", 0.1 + 0.2, 0.7 + 0.1, 0.1 * 3},
        {"large with 17 digits", 12345.678901234567, 98765.43210987654, 1234.5678901234567},
        {"milli", 0.1 * 0.003, 0.001 * 12345.6, 0.001 * 0.7},
        {"pretrigger", -0.5 - 1e-17, 1.0 / 3.0, 1.0 / 30.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MakeWindow();
        // The range is set manual (0) and the spacing manual below, so all three fields are shown
        // and read at OK.
        axis->SetRange(row.min, row.max, 0);
        axis->TickWidth = row.tick;
        axis->TickAuto = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CTVRYDialogReader*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Return in a line edit presses the dialog's default button; the expected result 1
            // shows it was OK.
            QTest::keyClick(dialog->Controls().GetAs<QLineEdit>(CTVRYDialogReader::kMinimum), Qt::Key_Return);
        });
        EXPECT_EQ(wnd->OpenYAxisDialog(axis), 1);
        EXPECT_EQ(axis->MinValue, row.min);
        EXPECT_EQ(axis->MaxValue, row.max);
        EXPECT_EQ(axis->TickWidth, row.tick);
        // No field changed, so no snapshot was taken.
        EXPECT_EQ(axis->GetRangeSnapshot(), nullptr);
    }
}
