// Save As CSV from the main frame with the user's keys: a long export shows its progress over a window
// that keeps painting, Cancel leaves the old file as it was and nothing beside it, and the file written
// without a cancel is the one-thread export's, byte for byte.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/long_job.h"
#include "app/main_frame.h"
#include "formats/ascii_file.h"
#include "foundation/tools.h"
#include "tests/block_builder.h"
#include "tests/child_process.h"
#include "tests/frame_fixture.h"
#include "tests/private_environment.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::test::Bytes;
using tvr::test::NamesIn;

std::string Lang(std::int32_t id) { return std::string(CTVRTools::LoadLangString(id, 1).View()); }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs `act` with the progress dialog once it is open (from the window's thread).
// The looking ends with `scope`, whose end also ends a test that never saw the dialog.
void WhenProgressOpens(QObject& scope, const std::function<void(QDialog&)>& act)
{
    QTimer::singleShot(10, &scope, [&scope, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->objectName() != "longJobDialog") {
            WhenProgressOpens(scope, act);
            return;
        }
        act(*dialog);
    });
}

// Holds every job at its reports until the user cancels it (a minute at most), so that the dialog is
// sure to appear however fast the machine writes.
class HoldJobsUntilCancelled {
public:
    explicit HoldJobsUntilCancelled(int seconds = 60)
    {
        tvr::app::CJobProgress::SetReportHook([seconds](tvr::app::CJobProgress& progress) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!progress.IsCancelled() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    ~HoldJobsUntilCancelled() { tvr::app::CJobProgress::SetReportHook(nullptr); }
};

class CsvExportProgress : public tvr::test::FrameTest {
protected:
    CsvExportProgress() : FrameTest("csvprogress", {"out"}) {}

    // Ctrl+S on the frame, the chooser answered with the target, the question to replace it with Yes.
    void SaveAsWithKeys(const std::string& target)
    {
        m_ui.choices = {tvr::app::FileChoice{tvr::app::FileChoice::Result::Chosen, target.c_str()}};
        m_ui.answers = {tvr::app::IDYES};
        m_ui.boxes.clear();
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
        QTest::keyClick(m_frame.get(), Qt::Key_S, Qt::ControlModifier);
    }
};

TEST_F(CsvExportProgress, CancelKeepsTheOldFileAndTheWindowPaints)
{
    // Two channels of different rates, a unit outside ASCII and a sample that is not a number.
    const Bytes recording = Bytes::File()
                                .Raw(tvr::test::ChannelHeader(0, "Temp", "",
                                                              "\xB0"
                                                              "C",
                                                              0.5))
                                .Raw(tvr::test::Doubles(0, {1.0, 2.5, std::nan(""), 4.0, 5.0, 6.0}))
                                .Raw(tvr::test::ChannelHeader(1, "Druck", "", "bar", 1.0))
                                .Raw(tvr::test::Doubles(1, {10.0, 20.0, 30.0}));
    ASSERT_TRUE(recording.WriteTo(Path("rec.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("rec.kmd").c_str()));

    const std::string target = Path("out/rec.csv");
    WriteFile(target, "old contents");
    {
        HoldJobsUntilCancelled hold;
        bool seen = false;
        std::string text;
        std::set<std::string> during;
        bool painted = false;
        QObject scope;
        WhenProgressOpens(scope, [&](QDialog& dialog) {
            text = dialog.findChild<QLabel*>()->text().toStdString();
            during = NamesIn(m_tmp.Path() + "/out");
            // The window paints while the rows are written: its picture comes from its own buffers.
            painted = !m_frame->grab().isNull();
            QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
            seen = true;
        });
        SaveAsWithKeys(target);
        ASSERT_TRUE(seen);
        EXPECT_EQ(text, "Writing the CSV file...");
        EXPECT_TRUE(painted);
        EXPECT_EQ(during, std::set<std::string>{"rec.csv"});
        EXPECT_EQ(m_ui.Texts(), std::vector<std::string>({Lang(4502), Lang(80972)}));
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_EQ(NamesIn(m_tmp.Path() + "/out"), std::set<std::string>{"rec.csv"});
    }

    // Not cancelled, the same keys write the file: the bytes of the export in one pass on this thread.
    SaveAsWithKeys(target);
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>({Lang(4502)}));
    CAsciiFile reference;
    ASSERT_EQ(reference.OpenMemory(), 0);
    reference.SetRowWork(1);
    ASSERT_EQ(reference.WriteRecord(m_app.GetDocument()->GetRecord(), m_app.m_asciiOptions), 0);
    CTVRByteBuffer buffer;
    reference.GetBuffer(buffer);
    const std::string expected(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    EXPECT_EQ(ReadFile(target), expected);
    EXPECT_NE(expected.find("\xC2\xB0"
                            "C"),
              std::string::npos);
    EXPECT_EQ(NamesIn(m_tmp.Path() + "/out"), std::set<std::string>{"rec.csv"});
}

// While the rows are written the status bar says so, and the window redraws its curves from the samples
// the export reads: a resize is drawn at once, and Cancel can still be clicked before the export would
// have ended by itself. Afterwards the bar says "Ready" again.
TEST_F(CsvExportProgress, TheStatusBarSaysItAndTheWindowRedrawsMeanwhile)
{
    const Bytes recording = Bytes::File()
                                .Raw(tvr::test::ChannelHeader(0, "Temp", "", "C", 0.5))
                                .Raw(tvr::test::Doubles(0, {1.0, 2.5, 3.0, 4.0, 5.0, 6.0}));
    ASSERT_TRUE(recording.WriteTo(Path("rec.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("rec.kmd").c_str()));
    const std::string target = Path("out/rec.csv");
    WriteFile(target, "old contents");
    const std::string ready = Lang(4401);
    EXPECT_EQ(std::string(m_frame->StatusBar()->GetPaneText(0).View()), ready);

    // The export ends by itself after ten seconds: a window that waits for it cannot cancel it.
    HoldJobsUntilCancelled hold(10);
    bool seen = false;
    std::string during;
    QSize drawn;
    QObject scope;
    WhenProgressOpens(scope, [&](QDialog& dialog) {
        during = std::string(m_frame->StatusBar()->GetPaneText(0).View());
        m_frame->resize(m_frame->size() + QSize(80, 60));
        QApplication::processEvents();
        drawn = m_frame->grab().size();
        QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        seen = true;
    });
    SaveAsWithKeys(target);
    ASSERT_TRUE(seen);
    EXPECT_EQ(during, "Writing the CSV file...");
    EXPECT_EQ(drawn, m_frame->size());
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>({Lang(4502), Lang(80972)}));
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(std::string(m_frame->StatusBar()->GetPaneText(0).View()), ready);
}

// With the time decimals left to the export, every row is walked once before the first is written; on a
// long recording that is a good part of the export, and the bar shows it instead of standing at 0.
TEST_F(CsvExportProgress, TheBarMovesWhileTheExportPreparesItsRows)
{
    ASSERT_EQ(m_app.m_asciiOptions.FractionTime, CAsciiOptions::kTimeDecimalsAutomatic);
    Bytes samples;
    for (int i = 0; i < 300000; ++i) samples.F64(std::sin(i * 1e-3) * 10.0);
    ASSERT_TRUE(Bytes::File()
                    .Raw(tvr::test::ChannelHeader(0, "Lang", "", "V", 0.001))
                    .DataBlock(34, 0, samples)
                    .WriteTo(Path("long.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("long.kmd").c_str()));
    const std::string target = Path("out/long.csv");
    WriteFile(target, "old contents");

    // Held at its first report, the export shows how far it has come then.
    HoldJobsUntilCancelled hold;
    bool seen = false;
    int value = -1;
    QObject scope;
    WhenProgressOpens(scope, [&](QDialog& dialog) {
        value = dialog.findChild<QProgressBar*>()->value();
        QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        seen = true;
    });
    SaveAsWithKeys(target);
    ASSERT_TRUE(seen);
    EXPECT_GT(value, 0) << "the bar stood at 0 while the rows were walked";
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>({Lang(4502), Lang(80972)}));
    EXPECT_EQ(ReadFile(target), "old contents");
}

// Channels of different rates share rows: the bar counts the samples the rows took, not the rows against
// the sum of the channels' counts, so it ends full and never steps back.
TEST_F(CsvExportProgress, TheBarEndsFullWithChannelsOfDifferentRates)
{
    Bytes fast, slow;
    for (int i = 0; i < 400000; ++i) fast.F64(std::sin(i * 1e-3));
    for (int i = 0; i < 200000; ++i) slow.F64(std::cos(i * 1e-3));
    ASSERT_TRUE(Bytes::File()
                    .Raw(tvr::test::ChannelHeader(0, "Schnell", "", "V", 0.001))
                    .Raw(tvr::test::ChannelHeader(1, "Langsam", "", "V", 0.002))
                    .DataBlock(34, 0, fast)
                    .DataBlock(34, 1, slow)
                    .WriteTo(Path("rates.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("rates.kmd").c_str()));
    const std::string target = Path("out/rates.csv");

    std::vector<double> shown;
    tvr::app::CJobProgress::SetReportHook(
        [&shown](tvr::app::CJobProgress& progress) { shown.push_back(progress.GetFraction()); });
    SaveAsWithKeys(target);
    tvr::app::CJobProgress::SetReportHook(nullptr);
    EXPECT_TRUE(m_ui.Texts().empty());
    // Every row of the faster channel was written.
    const std::string text = ReadFile(target);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 400000);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GE(shown.back(), 0.95) << "the bar ended short of the end";
}

}  // namespace
