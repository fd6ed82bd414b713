// File > Open of a recording whose read takes a while: from half a second on the program's progress dialog
// says how far the read has come, with a Cancel button, while the window goes on painting, and the status
// bar says that the recording is being opened; a quick read shows nothing of it. Cancel stops the read and
// leaves the recording shown before as it was. The read is stretched by holding it until the test has seen
// what the user sees.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/long_job.h"
#include "app/main_frame.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/record.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/qstring_codec.h"
#include "recordwnd/record_wnd.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/program_start.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string Lang(std::int32_t id, std::int32_t language)
{
    return std::string(CTVRTools::LoadLangString(id, language).View());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
    int paints = 0;
};

// What the test saw while the read was held.
struct Seen {
    bool dialog = false;
    std::string label;
    std::string button;
    int value = -1;
    bool painted = false;
    std::string status;  // the status bar's message pane
};

QDialog* ProgressDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->objectName() == "longJobDialog" ? dialog : nullptr;
}

// Holds every progress report of a job until the user cancels it (a minute at most), and counts the
// reports that come after the cancel: a read that heard it makes none.
class HoldReportsUntilCancelled {
public:
    // holdNow: whether a report is held (every one when empty).
    explicit HoldReportsUntilCancelled(std::function<bool()> holdNow = {})
    {
        tvr::app::CJobProgress::SetReportHook([this, holdNow](tvr::app::CJobProgress& progress) {
            if (holdNow && !holdNow()) return;
            if (progress.IsCancelled()) ++afterCancel;
            holding = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!progress.IsCancelled() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    ~HoldReportsUntilCancelled() { tvr::app::CJobProgress::SetReportHook(nullptr); }
    std::atomic<int> afterCancel{0};
    // A report waits for the cancel: what the program does after it is what is seen.
    std::atomic<bool> holding{false};
};

class LoadProgress : public ::testing::Test {
protected:
    LoadProgress() : m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        tvr::platform::InstallMessagePump();
        m_file = m_tmp.Path() + "/long.kmd";
        EXPECT_TRUE(tvr::test::TempRecording().WriteTo(m_file));
    }
    ~LoadProgress() override
    {
        CKalmoranDoc::SetReadHook(nullptr);
        m_frame.reset();
        m_app.reset();
    }

    // Starts the program and chooses the language in its menu.
    void Start(std::int32_t language)
    {
        m_frame.reset();
        m_app.reset();
        m_ui = std::make_unique<tvr::test::ScriptedUi>();
        m_app = std::make_unique<CKalmoranApp>();
        // The first start's questions are dismissed as they come.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        m_app->SetUiServices(m_ui.get());
        ASSERT_TRUE(tvr::test::StartProgramFrame(*m_app, m_frame, {}, QSize(900, 600)));
        m_app->m_dialogs.language = [language](std::int32_t& chosen) { chosen = language; };
        Menu(tvr::app::ID_LANGUAGE);
    }

    // File > Open, the chooser answered with the path.
    void OpenWithMenu(const std::string& path)
    {
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        m_ui->choices.push_back(choice);
        Menu(tvr::app::ID_FILE_OPEN);
    }

    void Menu(std::uint32_t id)
    {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, id)) << "menu item " << id << " missing or greyed";
        QApplication::processEvents();
    }

    std::string StatusText() const { return std::string(m_frame->StatusBar()->GetPaneText(0).View()); }
    const CTVRRecord* Shown() const { return m_app->m_pView->GetRecordWnd().GetRecord(); }
    QImage Picture() const { return m_app->m_pView->GetRecordWnd().grab().toImage(); }

    // Opens the recording through File > Open with the read held for `hold` or, when watch is set, until
    // the progress dialog was seen and the window painted under it.
    Seen OpenHeld(std::int32_t language, bool watch, std::chrono::milliseconds hold)
    {
        Start(language);
        std::atomic<bool> release{false};
        CKalmoranDoc::SetReadHook([&release, watch, hold] {
            const auto until = std::chrono::steady_clock::now() + (watch ? std::chrono::seconds(30) : hold);
            while (!release.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        Seen seen;
        PaintCounter counter;
        m_frame->installEventFilter(&counter);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QDialog* dialog = ProgressDialog();
            if (dialog == nullptr) return;
            if (!seen.dialog) {
                seen.dialog = true;
                seen.label = tvr::platform::FromQString(dialog->findChild<QLabel*>()->text());
                seen.button =
                    tvr::platform::FromQString(dialog->findChild<QPushButton*>("cancelButton")->text());
                seen.value = dialog->findChild<QProgressBar*>()->value();
                seen.status = StatusText();
                counter.paints = 0;
                m_frame->update();
                return;
            }
            if (counter.paints > 0) {
                seen.painted = true;
                release = true;
            }
        });
        look.start(10);
        OpenWithMenu(m_file);
        look.stop();
        release = true;
        CKalmoranDoc::SetReadHook(nullptr);
        m_frame->removeEventFilter(&counter);

        // The read was whole and is shown; the progress dialog is gone.
        EXPECT_TRUE(Shown() != nullptr && Shown()->GetChannels().GetCount() == 1);
        EXPECT_NE(std::string(m_app->m_currentPath.View()).find("long.kmd"), std::string::npos);
        EXPECT_EQ(ProgressDialog(), nullptr);
        EXPECT_TRUE(m_ui->boxes.empty()) << m_ui->boxes.front().text;
        // Once the recording stands the program is ready again.
        EXPECT_EQ(StatusText(), Lang(4401, language));
        return seen;
    }

    tvr::test::TempDir m_tmp;
    tvr::test::PrivateEnvironment m_env;
    std::string m_file;
    std::unique_ptr<CKalmoranApp> m_app;
    std::unique_ptr<tvr::test::ScriptedUi> m_ui;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(LoadProgress, ALongReadShowsHowFarItHasComeInEitherLanguage)
{
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language == 0 ? "German" : "English");
        const Seen seen = OpenHeld(language, true, {});
        ASSERT_TRUE(seen.dialog) << "nothing said while the read went on";
        EXPECT_EQ(seen.label, Lang(CKalmoranDoc::kLoadProgressText, language));
        EXPECT_FALSE(seen.label.empty());
        EXPECT_EQ(seen.button, Lang(4004, language));
        // Held before it began, the read has come nowhere yet.
        EXPECT_EQ(seen.value, 0);
        // The status bar says the same as the dialog, not that the program is ready.
        EXPECT_EQ(seen.status, Lang(CKalmoranDoc::kLoadProgressText, language));
        EXPECT_TRUE(seen.painted) << "the window was not painted while the read went on";
    }
}

TEST_F(LoadProgress, AQuickReadShowsNoProgress)
{
    const Seen seen = OpenHeld(1, false, std::chrono::milliseconds(0));
    EXPECT_FALSE(seen.dialog);
}

// A click on Cancel while a long recording or a long text file is read (or a text file is first passed
// over, before its layout is known): the read stops where it is, the
// recording shown before stays as it was (the record, its name, its picture), nothing is said, and the
// next open of the long file reads it.
TEST_F(LoadProgress, CancelKeepsTheRecordingShownBefore)
{
    // Two megabytes of samples, and a text file of five (as a spreadsheet writes it: ';' and decimal
    // commas): each read reports its progress (and hears the cancel) on its way.
    const std::string longRecording = m_tmp.Path() + "/big.kmd";
    {
        tvr::test::Bytes samples;
        for (int i = 0; i < 250000; ++i) samples.F64(std::sin(i * 1e-3) * 10.0);
        ASSERT_TRUE(tvr::test::Bytes::File()
                        .Raw(tvr::test::ChannelHeader(0, "Lang", "", "V", 0.001))
                        .DataBlock(34, 0, samples)
                        .WriteTo(longRecording));
    }
    const std::string longText = m_tmp.Path() + "/big.csv";
    {
        std::string text = "Zeit [s];Lang [V]\r\n";
        char line[64];
        for (int i = 0; i < 250000; ++i) {
            std::snprintf(line, sizeof line, "%.4f;%.6f\r\n", i * 1e-3, std::sin(i * 1e-3) * 10.0);
            text += line;
        }
        for (char& c : text)
            if (c == '.') c = ',';
        std::ofstream(longText, std::ios::binary) << text;
    }
    // The read hook runs as the read of the file begins; before it a text file is passed over once
    // (its lines and characters counted), which a cancel stops as well.
    std::atomic<int> reads{0};
    CKalmoranDoc::SetReadHook([&reads] { ++reads; });
    struct Stop {
        std::string file;
        bool firstPass;
    };
    const Stop stops[] = {{longRecording, false}, {longText, false}, {longText, true}};
    for (const auto& [longFile, firstPass] : stops) {
        for (const std::int32_t language : {0, 1}) {
            SCOPED_TRACE(longFile + (language == 0 ? " German" : " English") +
                         (firstPass ? ", first pass" : ""));
            Start(language);
            OpenWithMenu(m_file);
            const CTVRRecord* before = Shown();
            ASSERT_TRUE(before != nullptr && before->GetChannels().GetCount() == 1);
            const std::string title = m_frame->windowTitle().toStdString();
            const std::string path(m_app->m_currentPath.View());
            const QImage picture = Picture();

            bool clicked = false;
            std::string button;
            int afterCancel = -1;
            reads = 0;
            {
                const bool inFirstPass =
                    firstPass;  // a lambda cannot name a structured binding under clang 14
                HoldReportsUntilCancelled hold([&] { return inFirstPass || reads > 0; });
                QTimer look;
                QObject::connect(&look, &QTimer::timeout, [&] {
                    QDialog* dialog = ProgressDialog();
                    // On a busy machine the dialog may come up while the text is still passed over, or
                    // before the work has told anything: the cancel waits for a report of the work meant
                    // to be stopped, so that whatever is told after it is work that went on.
                    if (dialog == nullptr || clicked || !hold.holding) return;
                    auto* cancel = dialog->findChild<QPushButton*>("cancelButton");
                    button = tvr::platform::FromQString(cancel->text());
                    QTest::mouseClick(cancel, Qt::LeftButton);
                    clicked = true;
                });
                look.start(10);
                OpenWithMenu(longFile);
                afterCancel = hold.afterCancel;
            }
            ASSERT_TRUE(clicked) << "no progress dialog to cancel";
            EXPECT_EQ(reads, firstPass ? 0 : 1);
            EXPECT_EQ(button, Lang(4004, language));
            EXPECT_EQ(afterCancel, 0) << "the read went on after the cancel";
            EXPECT_EQ(ProgressDialog(), nullptr);
            EXPECT_TRUE(m_ui->boxes.empty()) << m_ui->boxes.front().text;
            ASSERT_EQ(Shown(), before);
            ASSERT_EQ(before->GetChannels().GetCount(), 1u);
            EXPECT_STREQ(before->GetChannels().GetAt(0)->m_name.GetString(), "Temp");
            EXPECT_EQ(before->GetChannels().GetAt(0)->GetCount(), 3u);
            EXPECT_EQ(std::string(m_app->m_currentPath.View()), path);
            EXPECT_EQ(m_frame->windowTitle().toStdString(), title);
            EXPECT_TRUE(Picture() == picture) << "the picture changed";

            // The same open again, not cancelled, shows the long file.
            OpenWithMenu(longFile);
            ASSERT_NE(Shown(), nullptr);
            ASSERT_EQ(Shown()->GetChannels().GetCount(), 1u);
            EXPECT_STREQ(Shown()->GetChannels().GetAt(0)->m_name.GetString(), "Lang");
            EXPECT_EQ(Shown()->GetChannels().GetAt(0)->GetCount(), 250000u);
            EXPECT_EQ(std::string(m_app->m_currentPath.View()), longFile);
            EXPECT_TRUE(m_ui->boxes.empty()) << m_ui->boxes.front().text;
        }
    }
}

}  // namespace
