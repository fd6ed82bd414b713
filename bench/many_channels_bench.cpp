// Opening recordings of many channels as the user sees it: CKalmoranDoc::OnOpenDocument with the real main
// frame, view, channel tree, value list and record window (offscreen, 1280 x 800), until the curves
// window's back buffer holds the new picture and the queued events (the widgets' own painting) are done.
// The files are built here byte by byte (tests/block_builder.h): N channels of 100 samples, one
// equidistant double block each, as a large rig records them: eight units (a pane each), 64 channels to a
// group. N is 1 000, 4 000, 16 000 and 65 535 (the most a file can number).
// Goals: the time per channel of 65 535 channels at most 2x that of 1 000 channels, and 16 000 channels to
// the first picture in under 2 s.
// A damaged file: the second demo recording with the bytes 0xFF 0xFF at offset 12, which the reader turns
// into thousands of nameless channels; its error box must stand within 2 s of the open, and the window must
// draw again after it (goal also checked here: error_box_s < 2).
// The reader alone on the recording as users bring it, every channel and the channels a selective open
// chooses, per channel against the 1 000-channel run.
// The options and the recent-file list go to a private configuration folder.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "bench/bench_app.h"
#include "bench/many_channels_program.h"
#include "curvewnd/curve_wnd.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kGoalRatio = 2.0;
constexpr double kGoalSeconds = 2.0;

const std::string& TempFolder() { return tvr::bench::TempFolder("many-channels-bench"); }

QApplication& App() { return tvr::bench::App("many_channels_bench"); }

std::string RecordingFile(std::uint32_t channels)
{
    return tvr::bench::ManyChannelRecording(TempFolder() + "/n" + std::to_string(channels), channels);
}

// The second demo recording with 0xFF 0xFF written at offset 12.
std::string DamagedFile()
{
    const std::string folder = TempFolder() + "/damaged";
    const std::string path = folder + "/demo-2.kmd";
    if (std::filesystem::exists(path)) return path;
    const std::string demos = TempFolder() + "/demos";
    std::filesystem::create_directories(demos);
    std::filesystem::create_directories(folder);
    const std::string command = std::string(TVR_DEMO_TOOL) + " '" + demos + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    std::ifstream in(demos + "/demo-2.kmd", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 14) return std::string();
    bytes[12] = '\xFF';
    bytes[13] = '\xFF';
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

using Program = tvr::bench::ManyChannelProgram;
using tvr::bench::Median;

// Opens the file once per iteration and reports the first picture's time; `perChannel1k` keeps the time
// per channel of the 1 000-channel run for the ratios of the larger ones.
double OpenRoad(benchmark::State& state, const std::string& path, double& perChannel1k)
{
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    Program program;
    if (!program.created) state.SkipWithError("the frame could not be made");
    std::vector<double> opens;
    for (auto _ : state) {
        double seconds = 0.0;
        if (!program.Open(path, seconds)) state.SkipWithError("the back buffer was not drawn");
        opens.push_back(seconds);
        state.PauseTiming();
        program.document.OnNewDocument();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    const double perChannel = Median(opens) / channels;
    if (channels == 1000) perChannel1k = perChannel;
    state.counters["first_picture_s"] = Median(opens);
    state.counters["us_per_channel"] = perChannel * 1e6;
    return perChannel;
}

// Median seconds per channel of the 1 000-channel run, for the ratio of the 65 535-channel run.
double g_perChannel1k = 0.0;

void BM_OpenManyChannels(benchmark::State& state)
{
    App();
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const std::string path = RecordingFile(channels);
    const double perChannel = OpenRoad(state, path, g_perChannel1k);
    const double seconds = state.counters["first_picture_s"];
    char label[160] = "";
    if (channels == 65535 && g_perChannel1k > 0.0)
        std::snprintf(label, sizeof label, "%.2fx the time per channel of 1 000 channels (goal <= %.1fx)",
                      perChannel / g_perChannel1k, kGoalRatio);
    else if (channels == 16000)
        std::snprintf(label, sizeof label, "%.2f s to the first picture (goal < %.1f s)", seconds,
                      kGoalSeconds);
    state.SetLabel(label);
}
BENCHMARK(BM_OpenManyChannels)->Unit(benchmark::kMillisecond)->Arg(1000)->Iterations(5);
BENCHMARK(BM_OpenManyChannels)->Unit(benchmark::kMillisecond)->Arg(4000)->Iterations(3);
BENCHMARK(BM_OpenManyChannels)->Unit(benchmark::kMillisecond)->Arg(16000)->Iterations(3);
BENCHMARK(BM_OpenManyChannels)->Unit(benchmark::kMillisecond)->Arg(65535)->Iterations(1);

// The recording as users bring it (a unit per channel, values that differ, 200 groups, state channels):
// a pane or an axis of its own for each unit.
double g_usersPerChannel1k = 0.0;

void BM_OpenUsersChannels(benchmark::State& state)
{
    App();
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const std::string path =
        tvr::bench::UsersRecording(TempFolder() + "/users" + std::to_string(channels), channels);
    const double perChannel = OpenRoad(state, path, g_usersPerChannel1k);
    const double seconds = state.counters["first_picture_s"];
    char label[160] = "";
    if (channels > 1000 && g_usersPerChannel1k > 0.0)
        std::snprintf(label, sizeof label, "%.2fx the time per channel of 1 000 channels (goal <= %.1fx)",
                      perChannel / g_usersPerChannel1k, kGoalRatio);
    if (channels == 16000)
        std::snprintf(label + std::strlen(label), sizeof label - std::strlen(label),
                      "; %.2f s to the first picture (goal < %.1f s)", seconds, kGoalSeconds);
    state.SetLabel(label);
}
BENCHMARK(BM_OpenUsersChannels)->Unit(benchmark::kMillisecond)->Arg(1000)->Iterations(5);
BENCHMARK(BM_OpenUsersChannels)->Unit(benchmark::kMillisecond)->Arg(4000)->Iterations(3);
BENCHMARK(BM_OpenUsersChannels)->Unit(benchmark::kMillisecond)->Arg(16000)->Iterations(3);

// The reader alone on the recording as users bring it: the whole record read from the disk file, every
// channel (kind 0) or, as the selective open reads it, the channels of every group but one (kind 1: the
// selection is the file's own headers, flagged). Reports the time per channel and, beyond 1 000 channels,
// its ratio to the 1 000-channel run of the same kind.
std::map<int, double>& ReadPerChannelAt1000()
{
    static std::map<int, double> perChannel;
    return perChannel;
}

void BM_ReadUsersRecord(benchmark::State& state)
{
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const auto kind = static_cast<int>(state.range(1));
    const std::string path =
        tvr::bench::UsersRecording(TempFolder() + "/users" + std::to_string(channels), channels);
    CTVRChannelList selection;
    if (kind == 1) {
        CTVRTvdFile headers;
        if (headers.OpenRead(path.c_str()) != 0 || headers.ReadChannelHeaders(selection) != 0)
            state.SkipWithError("the headers could not be read");
        const CTVRString left = selection.IsEmpty() ? CTVRString() : selection.GetAt(0)->m_group;
        for (std::uint32_t i = 0; i < selection.GetCount(); ++i)
            selection.GetAt(i)->m_selected = selection.GetAt(i)->m_group == left ? 0 : 1;
    }
    std::vector<double> reads;
    std::uint32_t read = 0;
    for (auto _ : state) {
        const auto start = tvr::bench::Clock::now();
        {
            CTVRTvdFile file;
            CTVRRecord record;
            if (file.OpenRead(path.c_str()) != 0 ||
                file.ReadRecord(record, kind == 1 ? &selection : nullptr) != CTVRTvdFile::kErrNoSettings)
                state.SkipWithError("the recording could not be read");
            read = record.GetChannels().GetCount();
        }
        reads.push_back(std::chrono::duration<double>(tvr::bench::Clock::now() - start).count());
    }
    const double perChannel = Median(reads) / channels;
    state.counters["channels_read"] = read;
    state.counters["us_per_channel"] = perChannel * 1e6;
    if (channels == 1000)
        ReadPerChannelAt1000()[kind] = perChannel;
    else if (ReadPerChannelAt1000()[kind] > 0.0)
        state.counters["x_1000"] = perChannel / ReadPerChannelAt1000()[kind];
}
BENCHMARK(BM_ReadUsersRecord)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{1000, 16000}, {0, 1}})
    ->Iterations(7);

void BM_OpenDamagedFile(benchmark::State& state)
{
    App();
    const std::string path = DamagedFile();
    if (path.empty()) state.SkipWithError("the demo recordings could not be made");
    Program program;
    std::vector<double> boxes;
    std::int64_t plots = 0;
    std::int64_t channels = 0;
    for (auto _ : state) {
        program.boxSeconds = -1.0;
        double seconds = 0.0;
        program.Open(path, seconds);
        if (program.boxSeconds < 0.0) state.SkipWithError("no error box");
        boxes.push_back(program.boxSeconds);
        state.PauseTiming();
        plots = program.curves().GetPlotCount();
        channels = program.document.GetRecord().GetChannels().GetCount();
        // Usable after the box: the window draws again.
        const std::int64_t paints = program.curves().GetPendingCalls().paintBackBuffer;
        program.curves().Redraw();
        if (program.curves().GetPendingCalls().paintBackBuffer == paints)
            state.SkipWithError("the window does not draw after the box");
        program.document.OnNewDocument();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["error_box_s"] = Median(boxes);
    state.counters["channels"] = static_cast<double>(channels);
    state.counters["plots"] = static_cast<double>(plots);
    char label[120];
    std::snprintf(label, sizeof label, "%.2f s to the error box (goal < %.1f s)", Median(boxes),
                  kGoalSeconds);
    state.SetLabel(label);
}
BENCHMARK(BM_OpenDamagedFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
