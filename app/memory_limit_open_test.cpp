// File > Open of a recording too large for the memory the program may take, in a child process whose
// address space is limited for real. Known ahead, the open is refused with both figures and the offer of
// the selective open; met only while reading, it is told as memory running out. Either way the recording
// shown before stays as it was. The program runs in a child of its own, created before any window exists.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/long_job.h"
#include "app/main_frame.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/qt/message_pump.h"
#include "recordwnd/record_wnd.h"
#include "tests/child_process.h"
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

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tvr::test::Bytes;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's shadow memory needs an address space without limit
#else
constexpr bool kSanitized = false;
#endif

// Fifty million samples of one value: 400 000 000 bytes of doubles from a block of 21 bytes.
constexpr std::uint32_t kConstantSamples = 50000000;

Bytes ConstantBlock(std::uint16_t channel)
{
    return Bytes().DataBlock(38, channel, Bytes().U32(kConstantSamples).F64(1.0).F64(7.0).U8(0));
}

// Address space the process uses now.
std::uint64_t AddressSpaceUsed()
{
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    in >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool LimitAddressSpace(std::uint64_t more)
{
    struct rlimit r {};
    if (::getrlimit(RLIMIT_AS, &r) != 0) return false;
    r.rlim_cur = static_cast<rlim_t>(AddressSpaceUsed() + more);
    return ::setrlimit(RLIMIT_AS, &r) == 0;
}

// The program in the child: started, the small recording open.
struct Program {
    std::unique_ptr<tvr::test::ScriptedUi> ui = std::make_unique<tvr::test::ScriptedUi>();
    std::unique_ptr<CKalmoranApp> app = std::make_unique<CKalmoranApp>();
    std::unique_ptr<CMainFrame> frame;

    bool Start(const std::string& small)
    {
        tvr::test::EnsureWidgetApplication();
        tvr::platform::InstallMessagePump();
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        app->SetUiServices(ui.get());
        if (!tvr::test::StartProgramFrame(*app, frame, {}, QSize(900, 600))) return false;
        app->m_dialogs.language = [](std::int32_t& chosen) { chosen = 1; };
        if (!tvr::test::PickMenuItem(*frame, tvr::app::ID_LANGUAGE)) return false;
        Open(small);
        ui->boxes.clear();
        return Shown() != nullptr && Shown()->GetChannels().GetCount() == 1;
    }
    void Open(const std::string& path)
    {
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        ui->choices.push_back(choice);
        tvr::test::PickMenuItem(*frame, tvr::app::ID_FILE_OPEN);
        QApplication::processEvents();
    }
    const CTVRRecord* Shown() const { return app->m_pView->GetRecordWnd().GetRecord(); }
    std::string Title() const { return frame->windowTitle().toStdString(); }

    // What differs from the small recording still being shown under its name and title.
    std::string SmallStillShown(const std::string& small, const std::string& title) const
    {
        std::ostringstream out;
        const CTVRRecord* shown = Shown();
        if (shown == nullptr || shown->GetChannels().GetCount() != 1 ||
            shown->GetChannels().GetAt(0)->GetCount() != 3 ||
            std::string(shown->GetChannels().GetAt(0)->m_name.View()) != "Temp")
            out << "the recording shown before is gone; ";
        if (std::string(app->m_currentPath.View()) != small)
            out << "the current file is " << app->m_currentPath.View() << "; ";
        if (Title() != title) out << "the title is " << Title() << "; ";
        return out.str();
    }
};

class MemoryLimitOpen : public ::testing::Test {
protected:
    MemoryLimitOpen() : m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        m_small = m_tmp.Path() + "/small.kmd";
        EXPECT_TRUE(tvr::test::TempRecording().WriteTo(m_small));
    }

    tvr::test::TempDir m_tmp;
    tvr::test::PrivateEnvironment m_env;
    std::string m_small;
};

// The samples need 400 000 000 bytes (382 MB), the address space leaves the program about 256 MB: the
// open is refused before a sample is made, with both figures, and Yes offers the file's channels to choose
// from.
TEST_F(MemoryLimitOpen, ARecordingTooLargeIsRefusedInTimeWithBothFigures)
{
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizer";
    const std::string big = m_tmp.Path() + "/big.kmd";
    ASSERT_TRUE(Bytes::File()
                    .Raw(tvr::test::ChannelHeader(0, "Level", "", "m", 0.001, 5))
                    .Raw(tvr::test::ChannelHeader(1, "Flow", "", "l", 0.001, 5))
                    .Raw(ConstantBlock(0))
                    .WriteTo(big));
    const std::string found = tvr::test::RunInChild([&]() -> std::string {
        Program program;
        if (!program.Start(m_small)) return "the program did not start with the small recording";
        const std::string title = program.Title();
        std::vector<std::string> offered;
        program.app->m_dialogs.channelSelection = [&offered](CTVRChannelList& channels) {
            for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
                offered.emplace_back(channels.GetAt(i)->m_name.View());
            return false;
        };
        program.ui->answers.push_back(tvr::app::IDYES);
        if (!LimitAddressSpace(std::uint64_t{256} << 20)) return "no address-space limit";
        program.Open(big);

        std::ostringstream out;
        out << program.SmallStillShown(m_small, title);
        const auto& boxes = program.ui->boxes;
        if (boxes.size() != 1) {
            out << boxes.size() << " boxes";
            for (const auto& box : boxes) out << " [" << box.text << "]";
            return out.str();
        }
        // The need rounded up, what is left rounded down, and the question.
        std::smatch figures;
        if (!std::regex_search(boxes[0].text, figures, std::regex(R"(need (\d+) MB .* only (\d+) MB more)")))
            return out.str() + "no figures in: " + boxes[0].text;
        if (figures[1] != "382") out << "need " << figures[1] << " MB; ";
        if (std::stoull(figures[2]) > 256) out << "left " << figures[2] << " MB; ";
        if ((boxes[0].type & 0x0Fu) != tvr::app::MB_YESNO) out << "no question; ";
        if (offered != std::vector<std::string>{"Level", "Flow"})
            out << offered.size() << " channels offered; ";
        return out.str();
    });
    EXPECT_EQ(found, "");
}

// The limit comes down while the recording is read (another program took the memory): making the samples
// fails, and the user is told that memory ran out, not that an internal error happened; the recording
// shown before stays, nothing of the large one replaces it.
TEST_F(MemoryLimitOpen, MemoryRunningOutDuringTheReadKeepsTheRecordingShownBefore)
{
    if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizer";
    const std::string big = m_tmp.Path() + "/grows.kmd";
    Bytes samples;
    for (int i = 0; i < 150000; ++i) samples.F64(i * 0.5);
    // The first block passes a megabyte of the file: the read reports its progress there, and the test
    // takes the memory away.
    ASSERT_TRUE(Bytes::File()
                    .Raw(tvr::test::ChannelHeader(0, "Ramp", "", "m", 0.001, 5))
                    .Raw(tvr::test::ChannelHeader(1, "Flat", "", "l", 0.001, 5))
                    .DataBlock(34, 0, samples)
                    .Raw(ConstantBlock(1))
                    .WriteTo(big));
    const std::string found = tvr::test::RunInChild([&]() -> std::string {
        Program program;
        if (!program.Start(m_small)) return "the program did not start with the small recording";
        const std::string title = program.Title();
        bool limited = false;
        tvr::app::CJobProgress::SetReportHook([&limited](tvr::app::CJobProgress&) {
            if (!limited) limited = LimitAddressSpace(std::uint64_t{64} << 20);
        });
        program.Open(big);
        tvr::app::CJobProgress::SetReportHook(nullptr);
        if (!limited) return "the read never reported its progress";

        std::ostringstream out;
        out << program.SmallStillShown(m_small, title);
        const std::vector<std::string> texts = program.ui->Texts();
        if (texts != std::vector<std::string>{std::string(CTVRTools::LoadLangString(4560, 1).View())}) {
            out << texts.size() << " boxes";
            for (const auto& text : texts) out << " [" << text << "]";
        }
        return out.str();
    });
    EXPECT_EQ(found, "");
}

}  // namespace
