// File > Open of recordings at the edges of what the machine gives: a recording cut off or still being
// written, one that another program truncates while it is being read. The program shows only samples the
// file gave, says what became of the file, and names it in the title like any other recording it shows.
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
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using tvr::test::Bytes;

std::string Lang(std::int32_t id, std::int32_t language)
{
    return std::string(CTVRTools::LoadLangString(id, language).View());
}

double Wave(std::uint32_t i) { return std::sin(i * 1e-3) * 10.0 + 20.0; }

Bytes Samples(std::uint32_t first, std::uint32_t n)
{
    Bytes p;
    for (std::uint32_t i = first; i < first + n; ++i) p.F64(Wave(i));
    return p;
}

class LoadEdges : public ::testing::Test {
protected:
    LoadEdges() : m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        tvr::platform::InstallMessagePump();
    }
    ~LoadEdges() override
    {
        tvr::app::CJobProgress::SetReportHook(nullptr);
        m_frame.reset();
        m_app.reset();
    }

    void Start()
    {
        m_ui = std::make_unique<tvr::test::ScriptedUi>();
        m_app = std::make_unique<CKalmoranApp>();
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        m_app->SetUiServices(m_ui.get());
        ASSERT_TRUE(tvr::test::StartProgramFrame(*m_app, m_frame, {}, QSize(900, 600)));
        m_app->m_dialogs.language = [](std::int32_t& chosen) { chosen = 1; };
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_LANGUAGE));
        QApplication::processEvents();
        m_ui->boxes.clear();
    }

    void OpenWithMenu(const std::string& path)
    {
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        m_ui->choices.push_back(choice);
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_OPEN));
        QApplication::processEvents();
    }

    const CTVRRecord* Shown() const { return m_app->m_pView->GetRecordWnd().GetRecord(); }
    std::string Title() const { return m_frame->windowTitle().toStdString(); }

    // The samples of a shown channel that are not the file's own (Wave).
    static std::uint32_t MadeUp(const CTVRChannel& ch)
    {
        std::uint32_t wrong = 0;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i)
            if (ch.GetYData()[i] != Wave(i)) ++wrong;
        return wrong;
    }

    tvr::test::TempDir m_tmp;
    tvr::test::PrivateEnvironment m_env;
    std::unique_ptr<CKalmoranApp> m_app;
    std::unique_ptr<tvr::test::ScriptedUi> m_ui;
    std::unique_ptr<CMainFrame> m_frame;
};

// Another program truncates the recording while the program fills its samples: the long channel ends
// where the bytes ended, with the file's own values, and the user is told the file changed while it was
// read.
TEST_F(LoadEdges, ARecordingTruncatedDuringTheOpenShowsOnlyWhatItGave)
{
    constexpr std::uint32_t kLong = 300000;
    const std::string path = m_tmp.Path() + "/shrinks.kmd";
    const Bytes head = Bytes::File()
                           .Raw(tvr::test::ChannelHeader(0, "Long", "", "V", 0.001, 5))
                           .Raw(tvr::test::ChannelHeader(1, "Later", "", "V", 0.001, 5));
    Bytes bytes = head;
    // Behind the long block, short ones the walk reads itself before the file changes.
    bytes.DataBlock(34, 0, Samples(0, kLong))
        .DataBlock(34, 1, Samples(0, 1000))
        .DataBlock(34, 1, Samples(1000, 1000));
    ASSERT_TRUE(bytes.WriteTo(path));
    // The long block's samples start behind its framing (id, channel, escaped 32-bit length); the cut lies
    // three quarters into them, in the middle of a sample.
    const std::int64_t at = static_cast<std::int64_t>(head.size()) + 8;
    const std::int64_t cut = at + std::int64_t{kLong} * 6 + 5;

    Start();
    // The walk leaves the long block to the fill; its reports stay near 0, the fill's first one comes
    // after a megabyte of samples, well before the cut.
    bool truncated = false;
    tvr::app::CJobProgress::SetReportHook([&](tvr::app::CJobProgress& progress) {
        if (truncated || progress.GetFraction() < 0.1) return;
        truncated = ::truncate(path.c_str(), cut) == 0;
    });
    OpenWithMenu(path);
    tvr::app::CJobProgress::SetReportHook(nullptr);
    ASSERT_TRUE(truncated);

    ASSERT_NE(Shown(), nullptr);
    const CTVRChannelList& channels = Shown()->GetChannels();
    ASSERT_EQ(channels.GetCount(), 2u);
    EXPECT_EQ(channels.GetAt(0)->GetCount(), static_cast<std::uint32_t>((cut - at) / 8));
    EXPECT_EQ(MadeUp(*channels.GetAt(0)), 0u);
    EXPECT_EQ(channels.GetAt(1)->GetCount(), 2000u);
    EXPECT_EQ(MadeUp(*channels.GetAt(1)), 0u);
    ASSERT_EQ(m_ui->boxes.size(), 1u);
    EXPECT_EQ(m_ui->boxes[0].text, Lang(CKalmoranDoc::kChangedWhileReadText, 1));
    EXPECT_EQ(std::string(m_app->m_currentPath.View()), path);
    EXPECT_NE(Title().find("shrinks.kmd"), std::string::npos) << Title();
}

// A logger still writing its recording: the file ends in the middle of a block. Every whole sample in
// front of the end is shown, and the user is told the recording ends early, not that an internal error
// happened.
TEST_F(LoadEdges, ARecordingStillBeingWrittenShowsItsWholeSamples)
{
    const std::string path = m_tmp.Path() + "/logging.kmd";
    Bytes bytes = Bytes::File()
                      .Raw(tvr::test::WindowBlock(0x00FFFFFF))
                      .Raw(tvr::test::ChannelHeader(0, "A", "", "V", 0.01, 5))
                      .Raw(tvr::test::ChannelHeader(1, "B", "", "V", 0.01, 5));
    for (std::uint32_t first = 0; first < 4000; first += 1000)
        bytes.DataBlock(34, 0, Samples(first, 1000)).DataBlock(34, 1, Samples(first, 1000));
    // The logger wrote half of the next block of A: 500 whole samples and half of one more.
    bytes.Raw(Bytes().DataBlock(34, 0, Samples(4000, 1000)).Truncated(4 + 500 * 8 + 4));
    ASSERT_TRUE(bytes.WriteTo(path));

    Start();
    OpenWithMenu(path);
    ASSERT_NE(Shown(), nullptr);
    const CTVRChannelList& channels = Shown()->GetChannels();
    ASSERT_EQ(channels.GetCount(), 2u);
    EXPECT_EQ(channels.GetAt(0)->GetCount(), 4500u);
    EXPECT_EQ(channels.GetAt(1)->GetCount(), 4000u);
    EXPECT_EQ(MadeUp(*channels.GetAt(0)), 0u);
    EXPECT_EQ(MadeUp(*channels.GetAt(1)), 0u);
    ASSERT_EQ(m_ui->boxes.size(), 1u);
    EXPECT_EQ(m_ui->boxes[0].text, Lang(CKalmoranDoc::kEndedEarlyText, 1));
    EXPECT_NE(Title().find("logging.kmd"), std::string::npos) << Title();
}

// A channel whose first block took a large array grows past it for the blocks behind, which hold more
// samples than bytes (a run of invalid samples, a constant block): memory is plenty, and the recording
// opens whole without a word.
TEST_F(LoadEdges, AChannelGrowingPastItsFirstLargeBlockOpensWhole)
{
    const std::string path = m_tmp.Path() + "/runs.kmd";
    constexpr std::uint32_t kFirst = 600000;
    constexpr std::uint32_t kRun = 3000000;
    constexpr std::uint32_t kConstant = 500000;
    const Bytes bytes = Bytes::File()
                            .Raw(tvr::test::WindowBlock(0x00FFFFFF))
                            .Raw(tvr::test::ChannelHeader(0, "A", "", "V", 0.01, 5))
                            .DataBlock(34, 0, Samples(0, kFirst))
                            .DataBlock(39, 0, Bytes().U32(kRun))
                            .DataBlock(38, 0, Bytes().U32(kConstant).F64(1.0).F64(7.0).U8(0));
    ASSERT_TRUE(bytes.WriteTo(path));

    Start();
    OpenWithMenu(path);
    EXPECT_TRUE(m_ui->boxes.empty()) << m_ui->boxes.front().text;
    ASSERT_NE(Shown(), nullptr);
    ASSERT_EQ(Shown()->GetChannels().GetCount(), 1u);
    const CTVRChannel& ch = *Shown()->GetChannels().GetAt(0);
    ASSERT_EQ(ch.GetCount(), kFirst + kRun + kConstant);
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
        const bool invalid = i >= kFirst && i < kFirst + kRun;
        if (ch.IsInvalidAt(i) != invalid || (i < kFirst && ch.GetYData()[i] != Wave(i)) ||
            (i >= kFirst + kRun && ch.GetYData()[i] != 7.0))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_NE(Title().find("runs.kmd"), std::string::npos) << Title();
}

}  // namespace
