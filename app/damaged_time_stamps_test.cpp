// Recordings whose explicit time stamps were lost or damaged (not a number, or infinite) open on an X axis
// that spans the samples that have a place: the first fit, the scroll bar's whole range, zoom total from
// the curve window's context menu, the report dialog's range and the record's range that the selective
// save offers without a curve window. The files are built as bytes
// by the test and opened through the document in the running program.
#include "app/commands.h"
#include "app/dialog_entries.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "app/report_dlg.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/x_axis.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// "Druck" in bar on the explicit time stamps "Zeitstempel" of a 100 Hz logger over 20 s (sample i at
// i/100 s), the stamps of some samples replaced; beside it "Temperatur" in C at 10 Hz from 1 s to 12.9 s.
struct Damage {
    const char* name;
    std::vector<std::pair<int, double>> stamps;  // sample, its stamp
    int first;                                   // the first and last sample keeping its stamp
    int last;
};

Bytes RecordingBytes(const Damage& damage)
{
    constexpr int kSamples = 2000;
    Bytes x;
    Bytes y;
    for (int i = 0; i < kSamples; ++i) {
        double stamp = i / 100.0;
        for (const auto& [at, value] : damage.stamps)
            if (at == i) stamp = value;
        x.F64(stamp);
        y.F64(5.0 + 2.0 * std::sin(i / 100.0));
    }
    Bytes temperature;
    for (int i = 0; i < 120; ++i) temperature.F64(20.0 + 0.01 * i);
    const auto header = [](unsigned number, const char* name, const char* unit, unsigned xType) {
        Bytes p;
        p.U16(number).U16(0).Str8(name).Str8("Hydraulik").Str8("").Str8("s").Str8(unit).Str8("");
        p.U32(0x00C00000).U8(xType).U8(5).U8(0).F64(45000.5);
        if (xType == 0) p.F64(0.1).F64(1.0);
        return Bytes().Block(106, p);
    };
    Bytes file = Bytes::File();
    file.Raw(header(0, "Druck", "bar", 1)).Raw(header(1, "Temperatur", "C", 0));
    file.DataBlock(33, 0, x).DataBlock(34, 0, y).DataBlock(34, 1, temperature);
    return file;
}

class DamagedTimeStamps : public tvr::test::RunningProgram {
protected:
    DamagedTimeStamps() : RunningProgram("damaged_stamps") {}

    // The report dialog's From and To as it offers them for the whole recording (File > Print Report,
    // then Cancel).
    std::pair<std::string, std::string> ReportRange()
    {
        std::pair<std::string, std::string> offered;
        m_ui.onDialog = [&offered](QDialog& dialog) {
            auto& report = dynamic_cast<CReportDlg&>(dialog);
            report.show();
            offered.first = report.Controls().GetAs<QLineEdit>(1171)->text().toStdString();
            offered.second = report.Controls().GetAs<QLineEdit>(1172)->text().toStdString();
            QTest::mouseClick(report.Controls().GetAs<QPushButton>(2), Qt::LeftButton);
            report.hide();
            return report.result();
        };
        QAction* action = tvr::test::FindMenuAction(*m_frame, tvr::app::ID_PRINT_REPORT);
        EXPECT_NE(action, nullptr);
        if (action != nullptr) action->trigger();
        Settle();
        m_ui.onDialog = nullptr;
        return offered;
    }
};

TEST_F(DamagedTimeStamps, TheXAxisSpansTheSamplesThatHaveAPlace)
{
    const Damage damages[] = {
        {"+inf at the last sample", {{1999, kInf}}, 0, 1998},
        {"-inf at the first sample", {{0, -kInf}}, 1, 1999},
        {"+inf in the middle", {{1200, kInf}}, 0, 1999},
        {"-inf in the middle", {{700, -kInf}}, 0, 1999},
        {"both ends infinite, lost stamps among them",
         {{0, -kInf}, {1, kNaN}, {500, kNaN}, {1200, kInf}, {1998, kNaN}, {1999, kInf}},
         2,
         1997},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string file = m_tmp.Path() + "/Pruefstand.kmd";
        ASSERT_TRUE(RecordingBytes(damage).WriteTo(file));
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
        Settle();
        ASSERT_EQ(Curves().GetPlotCount(), 2);
        // The samples with a place run from damage.first / 100 s to damage.last / 100 s (the temperature
        // lies inside): the axis covers them, rounded out to its steps, and not much more.
        const double from = damage.first / 100.0;
        const double to = damage.last / 100.0;
        const auto covers = [&](double lo, double hi, const char* road) {
            SCOPED_TRACE(road);
            EXPECT_LE(lo, from);
            EXPECT_GE(hi, to);
            EXPECT_LT(hi - lo, 1.25 * (to - from)) << lo << " .. " << hi;
        };
        const CTVRXAxis& axis = *Curves().GetXAxis();
        covers(axis.MinValue, axis.MaxValue, "first fit");
        const double fitLo = axis.MinValue;
        const double fitHi = axis.MaxValue;
        covers(axis.GetBaseMin(), axis.GetBaseMax(), "the scroll bar's whole range");
        // Zoomed into two seconds, then zoom total from the context menu.
        Curves().ZoomXTo(3.0, 5.0);
        Settle();
        ASSERT_EQ(axis.MinValue, 3.0);
        ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), CTVRCurveWnd::kCmdRezoomTotal, Settle));
        EXPECT_EQ(axis.MinValue, fitLo);
        EXPECT_EQ(axis.MaxValue, fitHi);
        const auto [reportFrom, reportTo] = ReportRange();
        covers(std::stod(reportFrom), std::stod(reportTo), "report dialog");
        EXPECT_EQ(std::stod(reportFrom), from);
        EXPECT_EQ(std::stod(reportTo), to);
        const tvr::app::SaveSelectiveRequest request = tvr::app::SaveSelectiveRequestFromRecord(m_app);
        EXPECT_EQ(request.minimum, from);
        EXPECT_EQ(request.maximum, to);
    }
}

}  // namespace
