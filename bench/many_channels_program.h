// What the benches over recordings of many channels share: the recording, built byte by byte as a large
// rig records it (N channels of 100 samples, one equidistant double block each, eight units, 64 channels to
// a group), and the program's windows as the main frame makes them (offscreen, 1280 x 800).
#pragma once

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "curvewnd/curve_wnd.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tvr::bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kManyChannelSamples = 100;
// A test bench records for seconds at a kilohertz: a state channel then changes its value about sixty times
// in view, each change a label.
inline constexpr std::uint32_t kUsersSamples = 1000;

// "<folder>/<name>.kmd" with N channels; made once. Each recording wants a folder of its own: the
// document lists the folder of the file it opens.
inline std::string ManyChannelRecording(const std::string& folder, std::uint32_t channels,
                                        const std::string& name = "rig")
{
    static const char* const kUnits[] = {"V", "mV", "bar", "N", "kN", "m/s2", "A", "mm"};
    const std::string path = folder + "/" + name + ".kmd";
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(folder);
    tvr::test::Bytes file = tvr::test::Bytes::File();
    for (std::uint32_t k = 0; k < channels; ++k) {
        const std::string channel = "Sensor " + std::to_string(k);
        const std::string group = "Rack " + std::to_string(k / 64);
        file.Raw(tvr::test::ChannelHeader(static_cast<std::uint16_t>(k), channel.c_str(), group.c_str(),
                                          kUnits[k % std::size(kUnits)], 0.001));
        tvr::test::Bytes values;
        for (std::uint32_t i = 0; i < kManyChannelSamples; ++i)
            values.F64(std::sin(0.01 * i * (1 + k % 50)) * (1 + k % 7));
        file.DataBlock(34, k, values);
    }
    if (!file.WriteTo(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

// "<folder>/<name>.kmd" with N channels as users bring them from a test bench: every channel in a unit of its
// own, values that differ from channel to channel and from sample to sample (so no cache of text widths or
// formatted numbers sees a value twice), 200 groups, and every tenth channel a state channel with value
// texts; 1 000 samples a channel. Made once.
inline std::string UsersRecording(const std::string& folder, std::uint32_t channels,
                                  const std::string& name = "bench")
{
    static const char* const kUnits[] = {"V",
                                         "mV",
                                         "bar",
                                         "N",
                                         "kN",
                                         "m/s\xB2",
                                         "A",
                                         "mm",
                                         "\xB0"
                                         "C",
                                         "\xB5V"};
    const std::string path = folder + "/" + name + ".kmd";
    if (std::filesystem::exists(path)) return path;
    std::filesystem::create_directories(folder);
    tvr::test::Bytes file = tvr::test::Bytes::File();
    std::uint64_t random = 0x9E3779B97F4A7C15ull;
    const auto next = [&random] {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(random >> 11) / 9007199254740992.0;
    };
    for (std::uint32_t k = 0; k < channels; ++k) {
        const bool state = k % 10 == 9;
        const std::string channel = (state ? "Ventil " : "Kanal ") + std::to_string(k);
        const std::string group =
            "Pr\xFC"
            "fstand " +
            std::to_string(k % 200);
        const std::string unit =
            state ? std::string() : kUnits[k % std::size(kUnits)] + std::string("/") + std::to_string(k);
        file.Raw(tvr::test::ChannelHeader(static_cast<std::uint16_t>(k), channel.c_str(), group.c_str(),
                                          unit.c_str(), 0.001));
        if (state) {
            for (std::uint32_t t = 0; t < 3; ++t) {
                const std::string text = (t == 0   ? "Zu "
                                          : t == 1 ? "Offen "
                                                   : "St\xF6rung ") +
                                         std::to_string(k);
                file.Block(107, tvr::test::Bytes()
                                    .U16(static_cast<std::uint16_t>(k))
                                    .U32(t + 1)
                                    .U8(static_cast<std::uint8_t>(text.size()))
                                    .Raw(text));
            }
        }
        tvr::test::Bytes values;
        const double scale = std::pow(10.0, static_cast<double>(k % 9) - 4.0) * (1.0 + next());
        const double phase = 6.283185307179586 * next();
        for (std::uint32_t i = 0; i < kUsersSamples; ++i)
            values.F64(state ? static_cast<double>(1 + (i / 17 + k) % 3)
                             : scale * (std::sin(0.05 * i + phase) + 0.1 * (next() - 0.5)));
        file.DataBlock(34, k, values);
    }
    if (!file.WriteTo(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

// The program's windows, as the main frame makes them.
struct ManyChannelProgram {
    ManyChannelProgram() : document(app)
    {
        app.m_showTitle = true;
        app.m_showChTree = true;
        app.m_showValues = true;
        app.m_showVariables = true;
        app.m_showComment = true;
        app.SetUiServices(&ui);
        frame = std::make_unique<CMainFrame>(app);
        created = frame->Create();
        frame->resize(1280, 800);
        // The menu bar is filled at start, before any file is opened; without it the first open would
        // bring the bar in and lay the curves out twice, which the program never does.
        app.LocalizeMenu();
        frame->show();
        // Until the frame's layout has settled, as it has when a user picks a file.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        view().OnDraw();
    }
    CKalmoranView& view() { return static_cast<CKalmoranView&>(frame->View()); }
    CTVRCurveWnd& curves() { return view().GetRecordWnd().GetCurvesWindow(); }
    // Opens the file and waits for the first picture; seconds. False when no picture was drawn.
    bool Open(const std::string& path, double& seconds)
    {
        const std::int64_t paints = curves().GetPendingCalls().paintBackBuffer;
        const auto start = Clock::now();
        ui.onBox = [this, start] {
            if (boxSeconds < 0.0) boxSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        };
        document.OnOpenDocument(path.c_str());
        QApplication::processEvents();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return curves().GetPendingCalls().paintBackBuffer != paints;
    }

    CKalmoranApp app;
    CKalmoranDoc document;
    tvr::test::ScriptedUi ui;
    std::unique_ptr<CMainFrame> frame;
    bool created = false;
    double boxSeconds = -1.0;
};

inline double Median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace tvr::bench
