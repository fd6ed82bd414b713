// File > Open of a recording whose read takes a while: from half a second on the window says how far the
// read has come and goes on painting; a quick read shows nothing of it. The read is stretched by holding
// the reading thread until the test has seen what the user sees.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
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
#include <QProgressDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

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
    int value = -1;
    bool painted = false;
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
    ~LoadProgress() override { CKalmoranDoc::SetReadHook(nullptr); }

    // Starts the program in `language`, then opens the recording through File > Open with the read held
    // for `hold` or, when watch is set, until the progress display was seen and the window painted under it.
    Seen Open(std::int32_t language, bool watch, std::chrono::milliseconds hold)
    {
        // The first start's questions are dismissed as they come.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        CKalmoranApp app;
        tvr::test::ScriptedUi ui;
        app.SetUiServices(&ui);
        std::unique_ptr<CMainFrame> frame;
        EXPECT_TRUE(tvr::test::StartProgramFrame(app, frame, {}, QSize(900, 600)));
        app.m_dialogs.language = [language](std::int32_t& chosen) { chosen = language; };
        Menu(*frame, tvr::app::ID_LANGUAGE);

        std::atomic<bool> release{false};
        CKalmoranDoc::SetReadHook([&release, watch, hold] {
            const auto until = std::chrono::steady_clock::now() + (watch ? std::chrono::seconds(30) : hold);
            while (!release.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        Seen seen;
        PaintCounter counter;
        frame->installEventFilter(&counter);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* dialog = frame->findChild<QProgressDialog*>("loadProgress");
            if (dialog == nullptr || !dialog->isVisible()) return;
            if (!seen.dialog) {
                seen.dialog = true;
                seen.label = tvr::platform::FromQString(dialog->labelText());
                seen.value = dialog->value();
                counter.paints = 0;
                frame->update();
                return;
            }
            if (counter.paints > 0) {
                seen.painted = true;
                release = true;
            }
        });
        look.start(10);

        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(m_file.c_str());
        ui.choices.push_back(choice);
        Menu(*frame, tvr::app::ID_FILE_OPEN);
        look.stop();
        release = true;
        CKalmoranDoc::SetReadHook(nullptr);

        // The read was whole and is shown; the progress display is gone.
        const CTVRRecord* shown = app.m_pView->GetRecordWnd().GetRecord();
        EXPECT_TRUE(shown != nullptr && shown->GetChannels().GetCount() == 1);
        EXPECT_NE(std::string(app.m_currentPath.View()).find("long.kmd"), std::string::npos);
        auto* left = frame->findChild<QProgressDialog*>("loadProgress");
        EXPECT_TRUE(left == nullptr || !left->isVisible());
        EXPECT_TRUE(ui.boxes.empty()) << ui.boxes.front().text;
        frame->removeEventFilter(&counter);
        frame.reset();
        return seen;
    }

    static void Menu(CMainFrame& frame, std::uint32_t id)
    {
        QAction* action = tvr::test::FindMenuAction(frame, id);
        ASSERT_NE(action, nullptr) << "no menu item " << id;
        for (QAction* top : frame.menuBar()->actions())
            if (top->menu() != nullptr && top->menu()->actions().contains(action))
                QMetaObject::invokeMethod(top->menu(), "aboutToShow");
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        QApplication::processEvents();
    }

    tvr::test::TempDir m_tmp;
    tvr::test::PrivateEnvironment m_env;
    std::string m_file;
};

TEST_F(LoadProgress, ALongReadShowsHowFarItHasComeInEitherLanguage)
{
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language == 0 ? "German" : "English");
        const Seen seen = Open(language, true, {});
        ASSERT_TRUE(seen.dialog) << "nothing said while the read went on";
        EXPECT_EQ(seen.label,
                  std::string(CTVRTools::LoadLangString(CKalmoranDoc::kLoadProgressText, language).View()));
        EXPECT_FALSE(seen.label.empty());
        // Held before it began, the read has come nowhere yet.
        EXPECT_EQ(seen.value, 0);
        EXPECT_TRUE(seen.painted) << "the window was not painted while the read went on";
    }
}

TEST_F(LoadProgress, AQuickReadShowsNoProgress)
{
    const Seen seen = Open(1, false, std::chrono::milliseconds(0));
    EXPECT_FALSE(seen.dialog);
}

}  // namespace
