// File > Open of a recording too large for the memory the program may take, in a child process whose
// address space is limited for real. Known ahead, the open is refused with both figures and the offer of
// the selective open; met only while reading, it is told as memory running out. Either way the recording
// shown before stays as it was. The program runs in a child of its own, created before any window exists.
// Under a memory limit of a control group (which, unlike the address space, counts only the memory
// really held) a recording larger than the limit opens with its samples paged to the disk.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/long_job.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/value_table_dlg.h"
#include "app/main_frame.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/qt/message_pump.h"
#include "platform/sample_storage.h"
#include "recordwnd/record_wnd.h"
#include "tests/child_process.h"
#include "tests/csv_cells.h"
#include "tests/memory_group.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/program_start.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tvr::test::Bytes;
using tvr::test::MemoryGroup;

#if defined(TVR_ADDRESS_SANITIZER)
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

// ---- a recording larger than a control group's memory limit ----

// Two channels of 16-bit codes, 32 Mi samples each in alternating blocks of 1 Mi: 128 MiB in the file,
// 512 MiB as the program's samples, twice the limit the program is given. Pressure is sampled every
// millisecond, Speed every other: the rows of a table of both are the union of their times, 48 Mi.
constexpr std::uint32_t kPagedBlock = 1u << 20;
constexpr std::uint32_t kPagedBlocks = 32;
constexpr std::uint32_t kPagedSamples = kPagedBlock * kPagedBlocks;
constexpr double kPagedFactor[2] = {0.001, 0.25};
constexpr double kPagedOffset[2] = {-3.0, 100.0};
constexpr double kPagedDx = 0.001;

std::uint16_t PagedCode(int channel, std::uint32_t i)
{
    return static_cast<std::uint16_t>(i * 7u + (i >> 16) + static_cast<std::uint32_t>(channel) * 13u);
}
double PagedSample(int channel, std::uint32_t i)
{
    return PagedCode(channel, i) * kPagedFactor[channel] + kPagedOffset[channel];
}

bool WritePagedRecording(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const Bytes head = Bytes::File()
                           .Raw(tvr::test::ChannelHeader(0, "Pressure", "", "bar", kPagedDx, 5))
                           .Raw(tvr::test::ChannelHeader(1, "Speed", "", "rpm", 2 * kPagedDx, 5));
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    static_assert(std::endian::native == std::endian::little, "the codes are written as they lie in memory");
    std::vector<std::uint16_t> codes(kPagedBlock);
    for (std::uint32_t b = 0; b < kPagedBlocks; ++b) {
        for (int channel = 0; channel < 2; ++channel) {
            // The block's head, then its codes as they lie in memory.
            const Bytes block = Bytes()
                                    .U8(22)
                                    .ChannelNumber(static_cast<std::uint32_t>(channel))
                                    .Length(16 + 2 * kPagedBlock)
                                    .F64(kPagedFactor[channel])
                                    .F64(kPagedOffset[channel]);
            for (std::uint32_t i = 0; i < kPagedBlock; ++i)
                codes[i] = PagedCode(channel, b * kPagedBlock + i);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            out.write(reinterpret_cast<const char*>(codes.data()), 2 * kPagedBlock);
        }
    }
    return static_cast<bool>(out);
}

// Python's csv module reading a file: its rows of cells.
std::vector<std::vector<std::string>> PythonCsvRows(const std::string& path)
{
    const std::string command =
        "python3 -c \"import csv,sys\n"
        "for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8')): "
        "print('\\x1f'.join(r))\" '" +
        path + "'";
    std::vector<std::vector<std::string>> rows;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return rows;
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    if (::pclose(pipe) != 0) return {};
    return tvr::test::UnitSeparatedRows(text);
}

// Where two files first differ; empty when they hold the same bytes.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::ifstream in[2] = {std::ifstream(a, std::ios::binary), std::ifstream(b, std::ios::binary)};
    std::vector<char> chunk[2] = {std::vector<char>(1 << 20), std::vector<char>(1 << 20)};
    for (std::uint64_t at = 0;;) {
        std::streamsize got[2];
        for (int k = 0; k < 2; ++k) {
            in[k].read(chunk[k].data(), static_cast<std::streamsize>(chunk[k].size()));
            got[k] = in[k].gcount();
        }
        const auto n = static_cast<std::size_t>(std::min(got[0], got[1]));
        const auto [p, q] = std::mismatch(chunk[0].begin(), chunk[0].begin() + static_cast<std::ptrdiff_t>(n),
                                          chunk[1].begin());
        if (p != chunk[0].begin() + static_cast<std::ptrdiff_t>(n))
            return "byte " + std::to_string(at + static_cast<std::uint64_t>(p - chunk[0].begin()));
        if (got[0] != got[1]) return "one ends at " + std::to_string(at + n);
        if (got[0] == 0) return "";
        at += n;
    }
}

// The last samples the CSV export writes.
constexpr std::uint32_t kTail = 2000;

// File > Save As of the whole recording to stem.kmd (unless saveAs is false), File > Save Selective of
// the last kTail of its `samples` samples of `dx` seconds to stem.csv; the boxes shown on the way.
std::string WriteCopies(Program& program, const std::string& stem, bool saveAs = true,
                        std::uint32_t samples = kPagedSamples, double dx = kPagedDx)
{
    std::ostringstream out;
    program.ui->boxes.clear();
    tvr::app::FileChoice choice;
    choice.result = tvr::app::FileChoice::Result::Chosen;
    choice.path = CTVRString((stem + ".kmd").c_str());
    if (saveAs) {
        program.ui->choices.push_back(choice);
        if (!tvr::test::PickMenuItem(*program.frame, tvr::app::ID_FILE_SAVE_AS)) out << "no Save As; ";
    }
    program.app->m_dialogs.saveSelective = [samples, dx](tvr::app::SaveSelection& selection) {
        // Half a step either side keeps the rounding of the times out of the choice of rows.
        selection.from = (samples - kTail - 0.5) * dx;
        selection.to = (samples - 0.5) * dx;
        return true;
    };
    choice.path = CTVRString((stem + ".csv").c_str());
    program.ui->choices.push_back(choice);
    if (!tvr::test::PickMenuItem(*program.frame, tvr::app::ID_FILE_SAVE_SELECTIVE))
        out << "no Save Selective; ";
    for (const auto& box : program.ui->boxes) out << "[" << box.text << "] ";
    return out.str();
}

// The program is given 256 MiB by its control group and opens a recording whose samples take 512 MiB:
// the samples go to a nameless file on the disk, the open says so, and every sample reads as the bytes of
// the file say. What it writes of the recording is what it writes of the same recording held in memory
// (no limit, paging off), to the byte: Save As of the whole, and a CSV of the last samples, which Python's
// csv reads back as the file's codes say. The value table of both channels lists all their rows, the last
// as the file's last code says. Without the paged storage the same open is refused (or the
// process killed): the limit really bites.
TEST_F(MemoryLimitOpen, ARecordingLargerThanTheGroupsMemoryOpensPaged)
{
    TVR_MEMORY_GROUP_OR_SKIP(probe, std::uint64_t{256} << 20);
    const std::string big = m_tmp.Path() + "/paged.kmd";
    ASSERT_TRUE(WritePagedRecording(big));
    const std::string inPages = m_tmp.Path() + "/in-pages";
    const std::string inMemory = m_tmp.Path() + "/in-memory";

    for (const bool paging : {true, false}) {
        SCOPED_TRACE(paging ? "paged" : "not paged");
        const MemoryGroup group(std::uint64_t{256} << 20);
        ASSERT_TRUE(group.Ready()) << group.Reason();
        const std::string found = tvr::test::RunInChild([&]() -> std::string {
            Program program;
            if (!program.Start(m_small)) return "the program did not start with the small recording";
            // The samples as doubles, decoded from the codes as they come: what is paged here.
            CTVRChannel::SetKeepCodes(false);
            tvr::platform::SetSamplePaging(paging);
            if (!group.Enter()) return "could not enter the control group";
            program.Open(big);

            std::ostringstream out;
            const auto& boxes = program.ui->boxes;
            const CTVRRecord* shown = program.Shown();
            if (!paging) {
                // Refused with the figures of 81002, the small recording still shown.
                out << program.SmallStillShown(m_small, program.Title());
                if (boxes.size() != 1 || boxes[0].text.find("The file is not opened") == std::string::npos)
                    out << boxes.size() << " boxes, no refusal; ";
                return out.str();
            }
            if (boxes.size() != 1 ||
                boxes[0].text.rfind("The samples of this file need 512 MB of memory, more than", 0) != 0) {
                out << boxes.size() << " boxes";
                for (const auto& box : boxes) out << " [" << box.text << "]";
                out << "; ";
            }
            if (shown == nullptr || shown->GetChannels().GetCount() != 2) return out.str() + "not shown";
            for (int c = 0; c < 2; ++c) {
                const CTVRChannel& ch = *shown->GetChannels().GetAt(static_cast<std::uint32_t>(c));
                if (ch.GetCount() != kPagedSamples) {
                    out << "channel " << c << " has " << ch.GetCount() << " samples; ";
                    continue;
                }
                if (!tvr::platform::IsPagedSamples(ch.GetYData())) out << "channel " << c << " not paged; ";
                for (const std::uint32_t i : {0u, 1u, kPagedSamples / 2 + 5, kPagedSamples - 1})
                    if (ch.GetValueAt(i) != PagedSample(c, i))
                        out << "channel " << c << " sample " << i << " is " << ch.GetValueAt(i) << "; ";
            }
            out << WriteCopies(program, inPages);
            // The value table (a right click, "Show as Table"): its last row is Speed's last sample alone.
            CTVRCurveWnd& curves = program.app->m_pView->GetRecordWnd().GetCurvesWindow();
            if (!tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdShowAsTable,
                                                 [] { QApplication::processEvents(); }))
                return out.str() + "no table offered";
            auto* table = dynamic_cast<CTVRCurveTableDialog*>(curves.GetTableDialog());
            if (table == nullptr) return out.str() + "no table";
            const std::int64_t rows = table->GetRowCount();
            if (rows != std::int64_t{kPagedSamples} * 3 / 2) out << rows << " rows in the table; ";
            table->FillCells(0, -1, rows - 1, rows - 1);
            // In hours (18.6 of them) and kilo-rpm, as the axes show them, each to half its last digit.
            CTVRSpreadsheet& grid = table->Grid();
            const auto cell = [&grid](int column) { return std::string(grid.GetCellText(column, 0).View()); };
            if (grid.GetColumnCount() != 3 || std::string(grid.GetColumn(0)->title.View()) != "X [h]" ||
                std::string(grid.GetColumn(2)->title.View()) != "Speed [krpm]")
                return out.str() + "not the columns of X in hours, Pressure and Speed in krpm: " +
                       std::string(grid.GetColumn(0)->title.View()) + ", " +
                       std::string(grid.GetColumn(2)->title.View());
            const std::size_t point = cell(0).find('.');
            const int decimals =
                point == std::string::npos ? 0 : static_cast<int>(cell(0).size() - point - 1);
            if (std::abs(std::stod("0" + cell(0)) - (kPagedSamples - 1) * 2 * kPagedDx / 3600) >
                    0.50001 * std::pow(10.0, -decimals) ||
                !cell(1).empty() ||
                std::abs(std::stod("0" + cell(2)) - PagedSample(1, kPagedSamples - 1) / 1000) > 1e-9)
                out << "the last row reads " << cell(0) << " | " << cell(1) << " | " << cell(2) << "; ";
            return out.str();
        });
        if (!paging) {
            // Killed by the limit is the other way the open fails without paging.
            if (found.find("[child ended with status") == std::string::npos) {
                EXPECT_EQ(found, "");
            }
            continue;
        }
        ASSERT_EQ(found, "");
    }
    ASSERT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  Program program;
                  if (!program.Start(m_small)) return "the program did not start with the small recording";
                  CTVRChannel::SetKeepCodes(false);
                  tvr::platform::SetSamplePaging(false);
                  program.Open(big);
                  const CTVRRecord* shown = program.Shown();
                  if (shown == nullptr || shown->GetChannels().GetCount() != 2) return "not shown in memory";
                  return WriteCopies(program, inMemory);
              }),
              "");

    for (const char* type : {".kmd", ".csv"}) {
        EXPECT_GT(std::filesystem::file_size(inMemory + type), 1000u) << type;
        EXPECT_EQ(FirstDifference(inPages + type, inMemory + type), "") << type;
        std::filesystem::remove(inMemory + type);
    }
    // A row for each of Pressure's last samples, the last sample last, its time and values as the codes
    // of the file give them, with three decimals.
    std::vector<std::vector<std::string>> data;
    const std::regex date(R"(\d\d/\d\d/\d{4})");
    for (const auto& row : PythonCsvRows(inPages + ".csv"))
        if (row.size() == 4 && std::regex_match(row[0], date)) data.push_back(row);
    ASSERT_EQ(data.size(), kTail);
    char expected[32];
    for (std::uint32_t r = 0; r < kTail; ++r) {
        const std::uint32_t i = kPagedSamples - kTail + r;
        // The recording starts at 12:00:00.000.
        const std::uint32_t ms = i;  // one millisecond a sample
        std::snprintf(expected, sizeof expected, "%02u:%02u:%06.3f", 12 + ms / 3600000, ms / 60000 % 60,
                      (ms % 60000) / 1000.0);
        ASSERT_EQ(data[r][1], expected) << "sample " << i;
        std::snprintf(expected, sizeof expected, "%.3f", PagedSample(0, i));
        ASSERT_EQ(data[r][2], expected) << "sample " << i;
        // Speed's samples stand on every other row.
        if (i % 2 == 0)
            std::snprintf(expected, sizeof expected, "%.3f", PagedSample(1, i / 2));
        else
            expected[0] = 0;
        ASSERT_EQ(data[r][3], expected) << "Speed at sample " << i << " of Pressure";
    }
}

// ---- doubles used from the file where they lie ----

// Two channels of 32 Mi doubles each, one block each, every double on an 8-byte boundary of the file:
// 512 MiB, four times the memory the program is given. The values are exact in binary and in three
// decimals.
double ViewedSample(int channel, std::uint32_t i) { return (i % 100003) * 0.125 - 3.0 + channel * 1000.0; }

bool WriteViewedRecording(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string name = "Left";
    Bytes head;
    // The name's length puts the first double on a boundary (a block head takes 8 bytes).
    for (;; name += '_') {
        head = Bytes::File()
                   .Raw(tvr::test::ChannelHeader(0, name.c_str(), "", "V", kPagedDx, 5))
                   .Raw(tvr::test::ChannelHeader(1, "Right", "", "V", kPagedDx, 5));
        if (head.size() % 8 == 0) break;
    }
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::vector<double> values(kPagedBlock);
    for (int channel = 0; channel < 2; ++channel) {
        const Bytes block =
            Bytes().U8(34).ChannelNumber(static_cast<std::uint32_t>(channel)).Length(8 * kPagedSamples);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        for (std::uint32_t b = 0; b < kPagedBlocks; ++b) {
            for (std::uint32_t i = 0; i < kPagedBlock; ++i)
                values[i] = ViewedSample(channel, b * kPagedBlock + i);
            out.write(reinterpret_cast<const char*>(values.data()), 8 * kPagedBlock);
        }
    }
    return static_cast<bool>(out);
}

// The program is given 128 MiB by its control group and opens a recording of 512 MiB of doubles: they are
// used from the file (no temporary file, no word of one), every sample reads as the file's bytes, the value
// table's last row is the last samples, and a CSV of the last samples reads back in Python as the bytes
// say. Then another program cuts the file short: the program tells the user, and goes on.
// A suite of its own, which shares its process with no other (see app/CMakeLists.txt).
class MemoryLimitViews : public MemoryLimitOpen {};

TEST_F(MemoryLimitViews, DoublesLargerThanTheGroupsMemoryAreUsedFromTheFile)
{
    TVR_MEMORY_GROUP_OR_SKIP(group, std::uint64_t{128} << 20);
    const std::string big = m_tmp.Path() + "/doubles.kmd";
    ASSERT_TRUE(WriteViewedRecording(big));
    const std::string stem = m_tmp.Path() + "/viewed";
    EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  Program program;
                  if (!program.Start(m_small)) return "the program did not start with the small recording";
                  if (!group.Enter()) return "could not enter the control group";
                  const std::uint64_t pagedBefore = tvr::platform::PagedSampleBytes();
                  program.Open(big);
                  std::ostringstream out;
                  for (const auto& box : program.ui->boxes) out << "[" << box.text << "] ";
                  const CTVRRecord* shown = program.Shown();
                  if (shown == nullptr || shown->GetChannels().GetCount() != 2)
                      return out.str() + "not shown";
                  if (tvr::platform::PagedSampleBytes() != pagedBefore) out << "samples went to a file; ";
                  for (int c = 0; c < 2; ++c) {
                      const CTVRChannel& ch = *shown->GetChannels().GetAt(static_cast<std::uint32_t>(c));
                      if (ch.GetCount() != kPagedSamples) {
                          out << "channel " << c << " has " << ch.GetCount() << " samples; ";
                          continue;
                      }
                      if (!tvr::platform::IsFileViewSamples(ch.GetYData()))
                          out << "channel " << c << " copied; ";
                      for (const std::uint32_t i : {0u, 1u, kPagedSamples / 2 + 5, kPagedSamples - 1})
                          if (ch.GetValueAt(i) != ViewedSample(c, i))
                              out << "channel " << c << " sample " << i << " is " << ch.GetValueAt(i) << "; ";
                  }
                  out << WriteCopies(program, stem, false);
                  CTVRCurveWnd& curves = program.app->m_pView->GetRecordWnd().GetCurvesWindow();
                  if (!tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdShowAsTable,
                                                       [] { QApplication::processEvents(); }))
                      return out.str() + "no table offered";
                  auto* table = dynamic_cast<CTVRCurveTableDialog*>(curves.GetTableDialog());
                  if (table == nullptr) return out.str() + "no table";
                  const std::int64_t rows = table->GetRowCount();
                  if (rows != kPagedSamples) out << rows << " rows in the table; ";
                  table->FillCells(0, -1, rows - 1, rows - 1);
                  CTVRSpreadsheet& grid = table->Grid();
                  for (int c = 1; c <= 2; ++c) {
                      const std::string cell(grid.GetCellText(c, 0).View());
                      const std::string title(grid.GetColumn(c)->title.View());
                      // Volts or kilovolts, as the axis shows them.
                      const double unit = title.find("[kV]") != std::string::npos ? 1000.0 : 1.0;
                      if (cell.empty() || std::abs(std::stod(cell) * unit -
                                                   ViewedSample(c - 1, kPagedSamples - 1)) > 1e-6 * unit)
                          out << "the last row's " << title << " reads " << cell << "; ";
                  }
                  table->close();
                  QApplication::processEvents();

                  // Cut to half of the first channel's samples: the program tells the user within its idle
                  // time, and goes on.
                  program.ui->boxes.clear();
                  if (::truncate(big.c_str(), static_cast<off_t>(std::uint64_t{4} * kPagedSamples)) != 0)
                      return out.str() + "no truncate";
                  for (int wait = 0; wait < 200 && program.ui->boxes.empty(); ++wait) {
                      QTest::qWait(10);
                  }
                  if (program.ui->boxes.size() != 1 ||
                      program.ui->boxes[0].text.find("was changed by another program while it is open") ==
                          std::string::npos) {
                      out << program.ui->boxes.size() << " boxes after the cut";
                      for (const auto& box : program.ui->boxes) out << " [" << box.text << "]";
                      out << "; ";
                  }
                  const CTVRChannel& right = *shown->GetChannels().GetAt(1);
                  if (right.GetValueAt(kPagedSamples - 1) != 0.0) out << "the cut sample is not 0; ";
                  return out.str();
              }),
              "");
    // The CSV's last rows: the times and both channels' samples as the file's bytes give them.
    std::vector<std::vector<std::string>> data;
    const std::regex date(R"(\d\d/\d\d/\d{4})");
    for (const auto& row : PythonCsvRows(stem + ".csv"))
        if (row.size() == 4 && std::regex_match(row[0], date)) data.push_back(row);
    ASSERT_EQ(data.size(), kTail);
    char expected[32];
    for (std::uint32_t r = 0; r < kTail; ++r) {
        const std::uint32_t i = kPagedSamples - kTail + r;
        std::snprintf(expected, sizeof expected, "%02u:%02u:%06.3f", 12 + i / 3600000, i / 60000 % 60,
                      (i % 60000) / 1000.0);
        ASSERT_EQ(data[r][1], expected) << "sample " << i;
        for (int c = 0; c < 2; ++c) {
            std::snprintf(expected, sizeof expected, "%.3f", ViewedSample(c, i));
            ASSERT_EQ(data[r][2 + c], expected) << "channel " << c << " sample " << i;
        }
    }
}

// ---- 16-bit codes kept as codes ----

// Two channels of 64 Mi 16-bit codes at one rate: Level in one block on a 2-byte boundary of the file,
// which the program uses from the file where it lies, Flow in blocks of 1 Mi, which it keeps in memory of
// its own: 256 MiB in the file, twice the memory the program is given, and 1 GiB as doubles.
constexpr std::uint32_t kCodedSamples = 64u << 20;
constexpr double kCodedFactor[2] = {0.0005, -0.002};
constexpr double kCodedOffset[2] = {-10.0, 60.0};

std::uint16_t CodedCode(int channel, std::uint32_t i)
{
    return static_cast<std::uint16_t>(i * 40503u + (i >> 12) + static_cast<std::uint32_t>(channel) * 7u);
}
double CodedSample(int channel, std::uint32_t i)
{
    return CodedCode(channel, i) * kCodedFactor[channel] + kCodedOffset[channel];
}

Bytes CodedBlockHead(int channel, std::uint32_t n)
{
    return Bytes()
        .U8(22)
        .ChannelNumber(static_cast<std::uint32_t>(channel))
        .Length(16 + 2 * n)
        .F64(kCodedFactor[channel])
        .F64(kCodedOffset[channel]);
}

bool WriteCodedRecording(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string name = "Level";
    Bytes head;
    // The name's length puts Level's first code on a 2-byte boundary.
    for (;; name += '_') {
        head = Bytes::File()
                   .Raw(tvr::test::ChannelHeader(0, name.c_str(), "", "V", kPagedDx, 5))
                   .Raw(tvr::test::ChannelHeader(1, "Flow", "", "V", kPagedDx, 5));
        if ((head.size() + CodedBlockHead(0, kCodedSamples).size()) % 2 == 0) break;
    }
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    static_assert(std::endian::native == std::endian::little, "the codes are written as they lie in memory");
    std::vector<std::uint16_t> codes(kPagedBlock);
    for (int channel = 0; channel < 2; ++channel) {
        for (std::uint32_t b = 0; b < kCodedSamples / kPagedBlock; ++b) {
            if (channel == 1 || b == 0) {
                const Bytes block = CodedBlockHead(channel, channel == 0 ? kCodedSamples : kPagedBlock);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
            for (std::uint32_t i = 0; i < kPagedBlock; ++i)
                codes[i] = CodedCode(channel, b * kPagedBlock + i);
            out.write(reinterpret_cast<const char*>(codes.data()), 2 * kPagedBlock);
        }
    }
    return static_cast<bool>(out);
}

// The program is given 128 MiB by its control group and opens a recording of 256 MiB of 16-bit codes: the
// channels keep their codes (Level's in the file), every sample reads as its code says, the value table's
// last row is the last samples, and a CSV of the last samples reads back in Python as the codes say. No
// road on the way decodes a channel into doubles.
class MemoryLimitCodes : public MemoryLimitOpen {};

TEST_F(MemoryLimitCodes, CodesLargerThanTheGroupsMemoryStayCoded)
{
    TVR_MEMORY_GROUP_OR_SKIP(group, std::uint64_t{128} << 20);
    const std::string big = m_tmp.Path() + "/codes.kmd";
    ASSERT_TRUE(WriteCodedRecording(big));
    const std::string stem = m_tmp.Path() + "/coded";
    EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  Program program;
                  if (!program.Start(m_small)) return "the program did not start with the small recording";
                  if (!group.Enter()) return "could not enter the control group";
                  const std::uint64_t decoded = CTVRChannel::CodedChannelsDecoded();
                  program.Open(big);
                  std::ostringstream out;
                  const CTVRRecord* shown = program.Shown();
                  if (shown == nullptr || shown->GetChannels().GetCount() != 2) {
                      for (const auto& box : program.ui->boxes) out << "[" << box.text << "] ";
                      return out.str() + "not shown";
                  }
                  for (int c = 0; c < 2; ++c) {
                      const CTVRChannel& ch = *shown->GetChannels().GetAt(static_cast<std::uint32_t>(c));
                      if (ch.GetCount() != kCodedSamples) {
                          out << "channel " << c << " has " << ch.GetCount() << " samples; ";
                          continue;
                      }
                      if (!ch.IsCoded()) out << "channel " << c << " not coded; ";
                      if (tvr::platform::IsFileViewSamples(ch.GetCodes()) != (c == 0))
                          out << "channel " << c << (c == 0 ? " not" : "") << " used from the file; ";
                      for (const std::uint32_t i : {0u, 1u, kCodedSamples / 2 + 5, kCodedSamples - 1})
                          if (ch.GetValueAt(i) != CodedSample(c, i))
                              out << "channel " << c << " sample " << i << " is " << ch.GetValueAt(i) << "; ";
                  }
                  program.ui->boxes.clear();
                  out << WriteCopies(program, stem, false, kCodedSamples, kPagedDx);
                  CTVRCurveWnd& curves = program.app->m_pView->GetRecordWnd().GetCurvesWindow();
                  if (!tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdShowAsTable,
                                                       [] { QApplication::processEvents(); }))
                      return out.str() + "no table offered";
                  auto* table = dynamic_cast<CTVRCurveTableDialog*>(curves.GetTableDialog());
                  if (table == nullptr) return out.str() + "no table";
                  const std::int64_t rows = table->GetRowCount();
                  if (rows != kCodedSamples) out << rows << " rows in the table; ";
                  table->FillCells(0, -1, rows - 1, rows - 1);
                  CTVRSpreadsheet& grid = table->Grid();
                  for (int c = 1; c <= 2; ++c) {
                      const std::string cell(grid.GetCellText(c, 0).View());
                      const std::string title(grid.GetColumn(c)->title.View());
                      // Each to half its last digit, as the axis shows it.
                      const std::size_t point = cell.find('.');
                      const int decimals =
                          point == std::string::npos ? 0 : static_cast<int>(cell.size() - point - 1);
                      if (title.find("[V]") == std::string::npos || cell.empty() ||
                          std::abs(std::stod(cell) - CodedSample(c - 1, kCodedSamples - 1)) >
                              0.50001 * std::pow(10.0, -decimals))
                          out << "the last row's " << title << " reads " << cell << "; ";
                  }
                  table->close();
                  QApplication::processEvents();
                  if (CTVRChannel::CodedChannelsDecoded() != decoded) out << "a channel was decoded whole; ";
                  return out.str();
              }),
              "");
    // The CSV's last rows: both channels' samples as the codes give them.
    std::vector<std::vector<std::string>> data;
    const std::regex date(R"(\d\d/\d\d/\d{4})");
    for (const auto& row : PythonCsvRows(stem + ".csv"))
        if (row.size() == 4 && std::regex_match(row[0], date)) data.push_back(row);
    ASSERT_EQ(data.size(), kTail);
    char expected[32];
    for (std::uint32_t r = 0; r < kTail; ++r) {
        const std::uint32_t i = kCodedSamples - kTail + r;
        // The recording starts at 12:00:00.000, one millisecond a sample, and runs over midnight.
        std::snprintf(expected, sizeof expected, "%02u:%02u:%06.3f", (12 + i / 3600000) % 24, i / 60000 % 60,
                      (i % 60000) / 1000.0);
        ASSERT_EQ(data[r][1], expected) << "sample " << i;
        for (int c = 0; c < 2; ++c) {
            std::snprintf(expected, sizeof expected, "%.3f", CodedSample(c, i));
            ASSERT_EQ(data[r][2 + c], expected) << "channel " << c << " sample " << i;
        }
    }
}

// ---- an XY channel whose positions are stored out of order ----

// 16 Mi samples whose positions (0, 1, 2, ... milliseconds) come in a scrambled order: 256 MiB of
// positions and values in the program, sixteen bytes more a sample to read them in order.
constexpr std::uint32_t kScrambledSamples = 1u << 24;
constexpr double kScrambledDx = 0.001;

bool WriteScrambledRecording(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Bytes head = Bytes::File();
    Bytes p;
    p.U16(0).U16(0).Str8("Stroke").Str8("").Str8("").Str8("s").Str8("mm").Str8("");
    p.U32(0).U8(1).U8(5).U8(0).F64(45000.5);
    head.Block(106, p).U8(33).ChannelNumber(0).Length(8 * kScrambledSamples);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::vector<double> x(kScrambledSamples);
    // Every position once, in a scrambled order (an odd step through a power of two).
    for (std::uint32_t i = 0; i < kScrambledSamples; ++i)
        x[i] = (i * 2654435761u % kScrambledSamples) * kScrambledDx;
    out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(8 * x.size()));
    const Bytes y = Bytes().DataBlock(38, 0, Bytes().U32(kScrambledSamples).F64(1.0).F64(7.0).U8(0));
    out.write(y.data(), static_cast<std::streamsize>(y.size()));
    return static_cast<bool>(out);
}

// A suite of its own, which shares its process only with the one above (see app/CMakeLists.txt).
class MemoryLimitOrder : public MemoryLimitOpen {};

// The program is given 96 MiB by its control group and opens an XY channel of 256 MiB whose positions
// are not in order: the value table (a right click, "Show as Table") reads the samples through their order
// by position, which is paged with them and sorted in runs that fit, and lists a row for each sample, the
// last at the last position. (The order on the heap got the program killed; sorted over the whole paged
// array, it ran for many minutes.)
TEST_F(MemoryLimitOrder, TheTableOfPositionsOutOfOrderLargerThanTheGroupsMemoryOpens)
{
    TVR_MEMORY_GROUP_OR_SKIP(group, std::uint64_t{96} << 20);
    const std::string big = m_tmp.Path() + "/scrambled.kmd";
    ASSERT_TRUE(WriteScrambledRecording(big));
    EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  Program program;
                  if (!program.Start(m_small)) return "the program did not start with the small recording";
                  if (!group.Enter()) return "could not enter the control group";
                  program.Open(big);
                  const CTVRRecord* shown = program.Shown();
                  if (shown == nullptr || shown->GetChannels().GetCount() != 1) return "not shown";
                  const CTVRChannel& ch = *shown->GetChannels().GetAt(0);
                  if (ch.GetCount() != kScrambledSamples || ch.GetXType() != CTVRChannel::kXY)
                      return "not the XY channel of all samples";
                  std::ostringstream out;
                  CTVRCurveWnd& curves = program.app->m_pView->GetRecordWnd().GetCurvesWindow();
                  if (!tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdShowAsTable,
                                                       [] { QApplication::processEvents(); }))
                      return "no table offered";
                  auto* table = dynamic_cast<CTVRCurveTableDialog*>(curves.GetTableDialog());
                  if (table == nullptr) return "no table";
                  const std::int64_t rows = table->GetRowCount();
                  if (rows != kScrambledSamples) out << rows << " rows in the table; ";
                  table->FillCells(0, -1, rows - 1, rows - 1);
                  CTVRSpreadsheet& grid = table->Grid();
                  const auto cell = [&grid](int column) {
                      return std::string(grid.GetCellText(column, 0).View());
                  };
                  // In minutes, as the axis shows them, to half the last digit shown; the samples' one value.
                  const std::size_t point = cell(0).find('.');
                  const int decimals =
                      point == std::string::npos ? 0 : static_cast<int>(cell(0).size() - point - 1);
                  if (std::string(grid.GetColumn(0)->title.View()) != "X [min]" ||
                      std::abs(std::stod("0" + cell(0)) - (kScrambledSamples - 1) * kScrambledDx / 60) >
                          0.50001 * std::pow(10.0, -decimals) ||
                      cell(1) != "7")
                      out << "the last row reads " << std::string(grid.GetColumn(0)->title.View()) << " | "
                          << cell(0) << " | " << cell(1) << "; ";
                  return out.str();
              }),
              "");
}

}  // namespace
