#include "app/report_dlg.h"

#include "app/kalmoran_app.h"
#include "curvewnd/curve_wnd.h"
#include "model/channel.h"
#include "model/record.h"
#include "tests/scripted_ui.h"
#include "tests/widget_application.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::app::RunReportDialog;

QString Text(const CReportDlg& dialog, std::int32_t id)
{
    if (const auto* edit = dialog.Controls().GetAs<QLineEdit>(id)) return edit->text();
    return dialog.Controls().GetAs<QPlainTextEdit>(id)->toPlainText();
}

// Radio buttons take clicks on their circle and text only.
void Click(const CReportDlg& dialog, std::int32_t id)
{
    auto* radio = dialog.Controls().GetAs<QRadioButton>(id);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

bool Shown(const CReportDlg& dialog, std::int32_t id) { return !dialog.Controls().Get(id)->isHidden(); }

// A record whose channels run from x 0 to 100 (the second starts later), shown in a live curves window.
class ReportDialogTest : public ::testing::Test {
protected:
    ReportDialogTest()
    {
        tvr::test::EnsureWidgetApplication();
        AddChannel("U", 0.0, 1.0, 51, [](int i) { return i * 0.5; });
        AddChannel("I", 20.0, 2.0, 41, [](int i) { return 3.0 * i; });
        m_curves = std::make_unique<CTVRCurveWnd>();
        m_curves->Create("Kurvenfenster", 0, CTVRRect(0, 0, 600, 400), nullptr);
        m_curves->AddChannels(m_record.GetChannels());
        m_app.SetUiServices(&m_ui);
        m_app.m_language = 1;
    }

    template <typename F>
    CTVRChannel& AddChannel(const char* name, double x0, double dx, int count, F value)
    {
        CTVRChannel& channel =
            *m_record.GetChannels().GetAt(static_cast<std::uint32_t>(m_record.GetChannels().AddNew()));
        channel.m_name = name;
        channel.m_unit = "V";
        channel.m_x0 = x0;
        channel.m_dx = dx;
        for (int i = 0; i < count; ++i) channel.AppendValue(value(i), false, 1);
        return channel;
    }

    // Runs the road with a script that plays the user; the settings it leaves.
    bool Run(const std::function<int(CReportDlg&)>& user)
    {
        m_ui.onDialog = [&user](QDialog& dialog) {
            auto& report = dynamic_cast<CReportDlg&>(dialog);
            report.show();
            const int result = user(report);
            report.hide();
            return result;
        };
        return RunReportDialog(m_app, &m_record, m_curves.get(), m_settings, nullptr);
    }

    CKalmoranApp m_app;
    tvr::test::ScriptedUi m_ui;
    CTVRRecord m_record;
    std::unique_ptr<CTVRCurveWnd> m_curves;
    CReportSettings m_settings;
};

TEST_F(ReportDialogTest, OkMakesAReportOfTheWholeFileAndKeepsTemplatesAndMargins)
{
    m_app.m_reportTopLine = "";
    m_app.m_reportMarginLeft = 25.0;
    ASSERT_TRUE(Run([](CReportDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print Report"));
        // Width 100: 10 per page, 10 pages; the English defaults for the empty templates.
        EXPECT_EQ(Text(dialog, 1176), QStringLiteral("10"));
        EXPECT_EQ(Text(dialog, 1178), QStringLiteral("10"));
        EXPECT_EQ(Text(dialog, 1171), QStringLiteral("0"));
        EXPECT_EQ(Text(dialog, 1172), QStringLiteral("100"));
        EXPECT_EQ(Text(dialog, 1183), QStringLiteral("&[Title];;&[Date] &[Time]"));
        EXPECT_EQ(Text(dialog, 1185), QStringLiteral("Page &[Page] of &[Pages]"));
        EXPECT_EQ(Text(dialog, 1191), QStringLiteral("25"));
        EXPECT_TRUE(dialog.Controls().GetAs<QRadioButton>(1165)->isChecked());
        dialog.Controls().GetAs<QLineEdit>(1192)->setText(QStringLiteral("12,5"));
        QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
        return dialog.result();
    }));
    EXPECT_EQ(m_settings.PrintMode, CReportSettings::kModeReport);
    EXPECT_EQ(m_settings.PageCount, 10);
    EXPECT_DOUBLE_EQ(m_settings.From, 0.0);
    EXPECT_DOUBLE_EQ(m_settings.To, 100.0);
    EXPECT_DOUBLE_EQ(m_settings.XRangePerPage, 10.0);
    EXPECT_DOUBLE_EQ(m_settings.MarginRight, 12.5);
    EXPECT_EQ(m_settings.HeaderTemplate, CTVRString("&[Title];;&[Date] &[Time]"));
    // The default left as offered is not kept: the next report offers the default of its language.
    EXPECT_TRUE(m_app.m_reportTopLine.IsEmpty()) << m_app.m_reportTopLine.View();
    EXPECT_DOUBLE_EQ(m_app.m_reportMarginLeft, 25.0);
    EXPECT_DOUBLE_EQ(m_app.m_reportMarginRight, 12.5);
}

TEST_F(ReportDialogTest, CancelChangesNothing)
{
    m_app.m_language = 0;
    m_app.m_reportBottomLine = "mine";
    const CReportSettings before = m_settings;
    EXPECT_FALSE(Run([](CReportDlg& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bericht drucken"));
        EXPECT_EQ(Text(dialog, 1183), QStringLiteral("&[Titel];;&[Datum] &[Zeit]"));
        EXPECT_EQ(Text(dialog, 1185), QStringLiteral("mine"));
        dialog.Controls().GetAs<QPlainTextEdit>(1185)->setPlainText(QStringLiteral("changed"));
        dialog.Controls().GetAs<QLineEdit>(1191)->setText(QStringLiteral("99"));
        QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(2), Qt::LeftButton);
        return dialog.result();
    }));
    EXPECT_EQ(m_settings.PrintMode, before.PrintMode);
    EXPECT_EQ(m_settings.PageCount, before.PageCount);
    EXPECT_EQ(m_app.m_reportBottomLine, CTVRString("mine"));
    EXPECT_DOUBLE_EQ(m_app.m_reportMarginLeft, 20.0);
}

TEST_F(ReportDialogTest, TypingAndChoosingUpdateTheCountWithoutRewritingTheEdit)
{
    m_curves->SetXRange(10.0, 40.0, 1, false);
    ASSERT_TRUE(Run([](CReportDlg& dialog) {
        auto* perPage = dialog.Controls().GetAs<QLineEdit>(1176);
        // Only the typed X range shows its limits.
        for (const std::int32_t id : {1169, 1170, 1171, 1172, 1179, 1180}) EXPECT_FALSE(Shown(dialog, id));

        struct Step {
            const char* typed;   // into the X range per page (null: leave it)
            std::int32_t radio;  // clicked first (0: none)
            const char* count;
        } steps[] = {
            {"7", 0, "15"},        {"7,5", 0, "14"}, {"2,", 0, "50"},   {"0", 0, "0"},     {"nan", 0, "0"},
            {"1e-300", 0, "1000"}, {"-5", 0, "0"},   {"3", 1166, "10"}, {"4", 1168, "25"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.typed);
            if (step.radio != 0) Click(dialog, step.radio);
            perPage->selectAll();
            QTest::keyClicks(perPage, QString::fromLatin1(step.typed));
            EXPECT_EQ(perPage->text(), QString::fromLatin1(step.typed));
            EXPECT_EQ(Text(dialog, 1178), QString::fromLatin1(step.count));
        }
        // The X range choice shows its limits; typing them counts the pages of the typed range.
        for (const std::int32_t id : {1169, 1170, 1171, 1172, 1179, 1180}) EXPECT_TRUE(Shown(dialog, id));
        dialog.Controls().GetAs<QLineEdit>(1171)->setText(QStringLiteral("30"));
        dialog.Controls().GetAs<QLineEdit>(1172)->setText(QStringLiteral("10,5"));
        EXPECT_EQ(Text(dialog, 1178), QStringLiteral("5"));
        Click(dialog, 1167);
        for (const std::int32_t id : {1169, 1170, 1171, 1172, 1179, 1180}) EXPECT_FALSE(Shown(dialog, id));
        Click(dialog, 1168);
        dialog.accept();
        return dialog.result();
    }));
    // From greater than to stays as typed: the pages slice downwards from 30.
    EXPECT_DOUBLE_EQ(m_settings.From, 30.0);
    EXPECT_DOUBLE_EQ(m_settings.To, 10.5);
    EXPECT_DOUBLE_EQ(m_settings.XRangePerPage, 4.0);
    EXPECT_EQ(m_settings.PageCount, 5);
}

TEST_F(ReportDialogTest, XChannelDisplaysConvertThroughTheirFactor)
{
    struct Row {
        const char* name;
        double slope;  // X channel value = slope * x
        std::int32_t pages;
        double rangePerPage;
    } rows[] = {
        // Values 0..50 over x 0..100: 5 per page in values is 10 in x, 10 pages.
        {"rising", 0.5, 10, 10.0},
        // A constant X channel has no width and no factor: no pages, no division by zero; a report
        // without a page is refused with a word, and the user cancels.
        {"constant", 0.0, 0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRChannel& xChannel = AddChannel("X", 0.0, 1.0, 101, [&row](int i) { return row.slope * i; });
        m_curves->RemoveAll(false);
        m_curves->AddChannels(m_record.GetChannels());
        m_curves->SetDisplayKind(CTVRCurveWnd::kKindXY, -1, "X");
        ASSERT_EQ(m_curves->GetXChannel(), &xChannel);
        m_ui.boxes.clear();
        const bool accepted = Run([](CReportDlg& dialog) {
            dialog.accept();
            if (!dialog.IsEnded()) dialog.reject();
            return dialog.result();
        });
        if (row.pages == 0) {
            EXPECT_FALSE(accepted);
            EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{std::string(m_app.LoadString(80903).View())});
        } else {
            ASSERT_TRUE(accepted);
            EXPECT_TRUE(m_ui.boxes.empty());
            EXPECT_EQ(m_settings.PageCount, row.pages);
            EXPECT_DOUBLE_EQ(m_settings.XRangePerPage, row.rangePerPage);
            EXPECT_DOUBLE_EQ(m_settings.From, 0.0);
            EXPECT_DOUBLE_EQ(m_settings.To, 100.0);
        }
        m_curves->RemoveAll(false);
        m_record.GetChannels().RemoveAt(m_record.GetChannels().GetCount() - 1);
    }
}

}  // namespace

namespace {

// Numbers typed into the report dialog as users write them, in both languages, with the real keys and
// the real OK button: the report takes the decimals typed and as many pages as the typed range needs at
// the typed width per page (counted in whole thousandths), or the dialog refuses, says why and keeps the
// text.
TEST_F(ReportDialogTest, TypedRangesMakeThePagesTheDecimalsNeed)
{
    constexpr long kNotANumber = -1;
    constexpr long kNoPage = -2;
    struct Row {
        const char* name;
        int language;
        const char* min;  // X min, X max, X range per page, left margin as typed
        const char* max;
        const char* perPage;
        const char* margin;
        long minM, maxM, perPageM;  // the decimals in thousandths, or kNotANumber / kNoPage in minM
        const char* marginDecimal;
    };
    const Row rows[] = {
        {"English tenths", 1, "0", "2.1", "0.7", "12.5", 0, 2100, 700, "12.5"},
        {"German commas", 0, "0", "2,1", "0,3", "7,5", 0, 2100, 300, "7.5"},
        {"late start", 1, "12345.6", "12346.2", "0.3", "20", 12345600, 12346200, 300, "20"},
        {"German pretrigger and exponent", 0, "-0,5", "1,5e1", "1,55", "0,5", -500, 15000, 1550, "0.5"},
        {"English pretrigger", 1, "-0.5", "0.333", "0.1", " 10 ", -500, 333, 100, "10"},
        {"downwards", 1, "0.9", "0", "0.3", "10", 900, 0, 300, "10"},
        {"English grouping", 1, "0", "2000", "1,234.5", "10", kNotANumber, 0, 0, nullptr},
        {"German grouping", 0, "0", "1.234,5", "100", "10", kNotANumber, 0, 0, nullptr},
        {"empty margin", 1, "0", "10", "1", "", kNotANumber, 0, 0, nullptr},
        {"no number", 1, "0", "10", "abc", "10", kNotANumber, 0, 0, nullptr},
        {"nothing per page", 1, "0", "10", "0", "10", kNoPage, 0, 0, nullptr},
        {"empty range", 0, "0,5", "0,5", "1", "10", kNoPage, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_app.m_language = row.language;
        m_ui.boxes.clear();
        m_settings = CReportSettings();
        const bool refused = row.minM == kNotANumber || row.minM == kNoPage;
        const bool accepted = Run([&row, refused](CReportDlg& dialog) {
            Click(dialog, 1168);
            for (auto [id, text] :
                 {std::pair{1171, row.min}, {1172, row.max}, {1176, row.perPage}, {1191, row.margin}}) {
                auto* edit = dialog.Controls().GetAs<QLineEdit>(id);
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_Delete);
                QTest::keyClicks(edit, QString::fromUtf8(text));
            }
            QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
            if (refused) {
                EXPECT_FALSE(dialog.IsEnded());
                for (auto [id, text] :
                     {std::pair{1171, row.min}, {1172, row.max}, {1176, row.perPage}, {1191, row.margin}})
                    EXPECT_EQ(Text(dialog, id), QString::fromUtf8(text));
                if (!dialog.IsEnded())
                    QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(2), Qt::LeftButton);
            }
            return dialog.result();
        });
        if (refused) {
            EXPECT_FALSE(accepted);
            const std::string why(m_app.LoadString(row.minM == kNoPage ? 80903 : 80900).View());
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{why});
            continue;
        }
        ASSERT_TRUE(accepted);
        EXPECT_TRUE(m_ui.boxes.empty());
        EXPECT_EQ(m_settings.From, row.minM / 1000.0);
        EXPECT_EQ(m_settings.To, row.maxM / 1000.0);
        EXPECT_EQ(m_settings.XRangePerPage, row.perPageM / 1000.0);
        EXPECT_EQ(m_settings.MarginLeft, std::strtod(row.marginDecimal, nullptr));
        const long width = std::labs(row.maxM - row.minM);
        EXPECT_EQ(m_settings.PageCount, (width + row.perPageM - 1) / row.perPageM);
    }
}

}  // namespace
