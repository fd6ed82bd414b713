// The roads a user takes after opening a recording of many channels (built as many_channels_bench builds
// them: kind 0 the rig's, 100 samples each, eight units, 64 channels to a group; kind 1 as users bring them,
// 1 000 samples, a unit per channel, 200 groups, every tenth channel a state channel with value texts), with
// the real main frame, view, channel tree, value list and record window offscreen at 1280 x 800. On the
// users' recordings the pane of the state channels is scrolled into view first, as a user looking at them
// has it, so that every road draws their labels. Each case times one step of the user and
// what it sets off (the window drawn again, the queued events done) and reports the time per channel, for
// 4 000 and 16 000 channels: a road that grows with the channels and not with their square keeps its time
// per channel when the recording grows four times.
// Roads: zoom in and out, total rezoom from the context menu, the wheel and scroll of the X axis; a
// measurement cursor dragged and moved by the cursor dialog's table (value list beside it); the pointer over
// the legend's entries; the value table opened and scrolled; the CSV export of every channel and of those
// shown; the channel selection dialog opened, a group ticked, OK; a selection saved and loaded; the channel
// tree's group expanded, a channel ticked, the first group unticked and ticked again; a channel and a pane
// removed; the channel list and the value list switched off and on through the View menu; Ctrl+End in the
// value table; the print's page count and its preview; the document closed, the next and the previous one
// opened, and ten file steps in a process of their own (its first step and its memory counted). Every road
// reports its first run beside the median (first_s), its processor time and the machine's load. The options
// and the recent-file list go to a private configuration folder.
#include "app/channel_sel_dialog.h"
#include "app/commands.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/report_settings.h"
#include "bench/bench_app.h"
#include "bench/many_channels_program.h"
#include "bench/proc_bytes.h"
#include "controls/spreadsheet.h"
#include "controls/tree_ctrl.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "formats/tvd_file.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/qt/print_preview.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/record_wnd.h"
#include "tests/program_menus.h"

#include <QApplication>
#include <QCheckBox>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

namespace {

using tvr::bench::Clock;

const std::string& TempFolder() { return tvr::bench::TempFolder("many-channels-roads-bench"); }

QApplication& App() { return tvr::bench::App("many_channels_roads_bench"); }

// Kind 0: the rig's recording (eight units, values repeating from channel to channel); kind 1: as users
// bring them (a unit per channel, values that differ, 200 groups, state channels with value texts).
std::string Folder(std::uint32_t channels, int kind)
{
    return TempFolder() + "/n" + std::to_string(channels) + (kind == 1 ? "-users" : "");
}

std::string Recording(std::uint32_t channels, int kind, const std::string& name)
{
    return kind == 1 ? tvr::bench::UsersRecording(Folder(channels, kind), channels, name)
                     : tvr::bench::ManyChannelRecording(Folder(channels, kind), channels, name);
}

// The pane of the state channels (all of them share one, below the first units' panes) scrolled into view
// as a user scrolls: a page of the stack's bar at a time.
void ShowStatePane(tvr::bench::ManyChannelProgram& program)
{
    CTVRCurveWnd& curves = program.curves();
    const auto statePane = [&curves]() -> const CTVRCurvePane* {
        for (std::int32_t i = 0; i < curves.GetPaneCount(); ++i) {
            const CTVRCurvePane* pane = curves.GetPane(i);
            for (std::int32_t k = 0; k < pane->GetPlotCount(); ++k)
                if (pane->GetPlot(k)->PlotStyle == 6 && pane->GetPlot(k)->Visible == 1) return pane;
        }
        return nullptr;
    };
    for (int page = 0; page < 100; ++page) {
        const CTVRCurvePane* pane = statePane();
        if (pane == nullptr || pane->IsShown()) return;
        CTVRYScrollBar* bar = curves.GetYScrollBar();
        if (bar == nullptr || !bar->isEnabled()) break;
        const int before = bar->value();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QApplication::processEvents();
        if (bar->value() == before) break;
    }
    const CTVRCurvePane* pane = statePane();
    if (pane != nullptr && !pane->IsShown())
        std::fprintf(stderr, "the state channels' pane is not in view\n");
}

// The program with the recording of that many channels open (and a second one beside it in the folder, for
// the next-file road); one program at a time.
tvr::bench::ManyChannelProgram& Opened(std::uint32_t channels, int kind)
{
    // Never destroyed at exit, as the application object.
    static tvr::bench::ManyChannelProgram* program = nullptr;
    static std::uint32_t openedChannels = 0;
    static int openedKind = -1;
    if (program == nullptr || openedChannels != channels || openedKind != kind ||
        program->document.GetRecord().GetChannels().GetCount() == 0 ||
        program->document.GetPathName().View().find(Folder(channels, kind)) == std::string_view::npos) {
        delete program;
        program = new tvr::bench::ManyChannelProgram();
        Recording(channels, kind, "rig-2");
        double seconds = 0.0;
        program->Open(Recording(channels, kind, "rig"), seconds);
        openedChannels = channels;
        openedKind = kind;
    }
    if (kind == 1) ShowStatePane(*program);
    return *program;
}

// Seconds of the process's processors, every thread's: on a machine busy with other work the wall time
// of a step grows with the load, its processor time far less.
double ProcessorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The machine's load over the last minute: wall times on a shared machine are read against it.
double LoadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// Wall seconds of the step; `processor` receives its processor seconds.
double Seconds(const std::function<void()>& step, double& processor)
{
    const double processorStart = ProcessorSeconds();
    const auto start = Clock::now();
    step();
    QApplication::processEvents();
    processor = ProcessorSeconds() - processorStart;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds per channel of each road's 1 000-channel run, by road and kind, for the ratio of the larger runs.
std::map<std::pair<std::string, int>, double>& PerChannelAt1000()
{
    static std::map<std::pair<std::string, int>, double> perChannel;
    return perChannel;
}

// Times the road `step` (after `prepare`, untimed) once per iteration; `reset` (untimed) puts the program
// back. Reports seconds (and the processor seconds of all threads), microseconds per channel and, beyond
// 1 000 channels, the time per channel over the 1 000-channel run's of the same road and kind (the goal:
// at most 2).
void Road(benchmark::State& state, const char* road,
          const std::function<void(tvr::bench::ManyChannelProgram&)>& prepare,
          const std::function<void(tvr::bench::ManyChannelProgram&)>& step,
          const std::function<void(tvr::bench::ManyChannelProgram&)>& reset = {})
{
    App();
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const auto kind = static_cast<int>(state.range(1));
    std::vector<double> times;
    std::vector<double> processorTimes;
    std::vector<double> layouts;
    std::vector<double> paints;
    for (auto _ : state) {
        state.PauseTiming();
        tvr::bench::ManyChannelProgram& program = Opened(channels, kind);
        if (prepare) prepare(program);
        QApplication::processEvents();
        state.ResumeTiming();
        double processor = 0.0;
        const CTVRCurveWnd::PendingCalls before = program.curves().GetPendingCalls();
        times.push_back(Seconds([&] { step(program); }, processor));
        processorTimes.push_back(processor);
        const CTVRCurveWnd::PendingCalls& after = program.curves().GetPendingCalls();
        layouts.push_back(static_cast<double>(after.layout - before.layout));
        paints.push_back(static_cast<double>(after.paintBackBuffer - before.paintBackBuffer));
        state.PauseTiming();
        if (reset) reset(program);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    const double seconds = tvr::bench::Median(times);
    const double perChannel = seconds / channels;
    state.counters["s"] = seconds;
    state.counters["cpu_s"] = tvr::bench::Median(processorTimes);
    // The first run pays for what the later ones find ready (a grown heap, measured texts): a user's first
    // step is one of them.
    if (!times.empty()) {
        state.counters["first_s"] = times.front();
        state.counters["first_cpu_s"] = processorTimes.front();
        state.counters["max_s"] = *std::max_element(times.begin(), times.end());
    }
    // Passes of the curve window's layout and paints of its picture the step set off: a step that lays
    // out more than once for one change walks every pane and plot again.
    state.counters["layouts"] = tvr::bench::Median(layouts);
    state.counters["paints"] = tvr::bench::Median(paints);
    state.counters["load"] = LoadAverage();
    state.counters["us_per_channel"] = perChannel * 1e6;
    const auto key = std::make_pair(std::string(road), kind);
    if (channels == 1000)
        PerChannelAt1000()[key] = perChannel;
    else if (const auto found = PerChannelAt1000().find(key);
             found != PerChannelAt1000().end() && found->second > 0)
        state.counters["x_1000"] = perChannel / found->second;
}

CTVRCurveWnd& Curves(tvr::bench::ManyChannelProgram& p) { return p.curves(); }

// The curves window drawn into its back buffer now, as the screen would ask.
void Draw(tvr::bench::ManyChannelProgram& p) { Curves(p).repaint(); }

void BM_ZoomIn(benchmark::State& state)
{
    Road(
        state, __func__, nullptr,
        [](auto& p) {
            Curves(p).ZoomXTo(0.02, 0.05);
            Draw(p);
        },
        [](auto& p) { Curves(p).Rezoom(0); });
}

void BM_ZoomOut(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { Curves(p).ZoomXTo(0.02, 0.05); },
        [](auto& p) {
            Curves(p).Rezoom(0);
            Draw(p);
        });
}

void BM_ScrollX(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { Curves(p).ZoomXTo(0.02, 0.05); },
        [](auto& p) {
            const double before = Curves(p).GetXAxis()->GetMappedMax();
            Curves(p).OnKeyDown(0x27, 1, 0);  // the right arrow key
            Draw(p);
            if (Curves(p).GetXAxis()->GetMappedMax() == before) std::fprintf(stderr, "not scrolled\n");
        },
        [](auto& p) { Curves(p).Rezoom(0); });
}

// A point on the cursor line of that column, a third down the window.
QPoint CursorPoint(CTVRCurveWnd& curves, std::int32_t column) { return QPoint(column, curves.height() / 3); }

void StartCursors(tvr::bench::ManyChannelProgram& p)
{
    Curves(p).StartDifferentialMeasure(CTVRPoint{100, Curves(p).height() / 3}, true);
}

void BM_CursorStart(benchmark::State& state)
{
    Road(
        state, __func__, nullptr, [](auto& p) { StartCursors(p); }, [](auto& p) { Curves(p).EndMeasure(); });
}

void BM_CursorDrag(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { StartCursors(p); },
        [](auto& p) {
            CTVRCurveWnd& curves = Curves(p);
            const std::int32_t from = curves.GetCursor1Column();
            QTest::mousePress(&curves, Qt::LeftButton, {}, CursorPoint(curves, from));
            for (int step = 1; step <= 10; ++step) {
                QMouseEvent move(QEvent::MouseMove, CursorPoint(curves, from + 5 * step),
                                 curves.mapToGlobal(CursorPoint(curves, from + 5 * step)), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&curves, &move);
                QApplication::processEvents();
            }
            QTest::mouseRelease(&curves, Qt::LeftButton, {}, CursorPoint(curves, from + 50));
        },
        [](auto& p) { Curves(p).EndMeasure(); });
}

// Simple Measure: a cursor with a value tip for every channel, moved by the mouse.
void StartSimple(tvr::bench::ManyChannelProgram& p)
{
    Curves(p).StartSimpleMeasure(CTVRPoint{300, Curves(p).height() / 3});
}

void BM_SimpleMeasureStart(benchmark::State& state)
{
    Road(
        state, __func__, nullptr, [](auto& p) { StartSimple(p); }, [](auto& p) { Curves(p).EndMeasure(); });
}

void BM_SimpleMeasureMoves(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { StartSimple(p); },
        [](auto& p) {
            CTVRCurveWnd& curves = Curves(p);
            for (int step = 1; step <= 10; ++step) {
                QTest::mouseMove(&curves, QPoint(300 + 7 * step, curves.height() / 3));
                QApplication::processEvents();
            }
        },
        [](auto& p) { Curves(p).EndMeasure(); });
}

void BM_SimpleMeasureStop(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { StartSimple(p); }, [](auto& p) { Curves(p).EndMeasure(); });
}

// One notch of the wheel over the curves of a zoomed X axis (unzoomed, the wheel has nothing to scroll),
// drawn.
void BM_WheelNotch(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { Curves(p).ZoomXTo(0.02, 0.05); },
        [](auto& p) {
            CTVRCurveWnd& curves = Curves(p);
            const QPoint at(curves.width() / 2, curves.height() - 60);
            QWheelEvent wheel(at, curves.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            const double before = curves.GetXAxis()->GetMappedMax();
            QApplication::sendEvent(&curves, &wheel);
            Draw(p);
            if (curves.GetXAxis()->GetMappedMax() == before) std::fprintf(stderr, "not scrolled\n");
        },
        [](auto& p) { Curves(p).Rezoom(0); });
}

// Two zoom levels deep, the context menu's total rezoom, drawn.
void BM_TotalRezoom(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            Curves(p).ZoomXTo(0.01, 0.08);
            Curves(p).ZoomXTo(0.02, 0.05);
        },
        [](auto& p) {
            if (!tvr::test::ChooseFromCurvesMenu(Curves(p), CTVRCurveWnd::kCmdRezoomTotal,
                                                 [] { QApplication::processEvents(); }))
                std::fprintf(stderr, "no total rezoom offered\n");
            Draw(p);
            if (Curves(p).GetXAxis()->GetOlderState() != nullptr) std::fprintf(stderr, "still zoomed\n");
        },
        [](auto& p) { Curves(p).Rezoom(0); });
}

void BM_ResizeWindow(benchmark::State& state)
{
    Road(
        state, __func__, nullptr,
        [](auto& p) {
            p.frame->resize(1200, 760);
            QApplication::processEvents();
            Draw(p);
        },
        [](auto& p) { p.frame->resize(1280, 800); });
}

void BM_MouseMove(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        CTVRCurveWnd& curves = Curves(p);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(&curves, QPoint(200 + 20 * step, curves.height() / 2));
            QApplication::processEvents();
        }
    });
}

// The pointer walks over the main legend's shown entries, one entry a step, and within one entry.
void BM_LegendHover(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        CTVRCurveWnd& curves = Curves(p);
        const CTVRLegend* legend = curves.GetMainLegend();
        if (legend == nullptr || legend->GetEntryCount() == 0) return;
        for (std::size_t i = 0; i < 10; ++i) {
            const CTVRRect e = legend->GetEntryRect(i % legend->GetEntryCount());
            for (const int dx : {0, 3}) {
                QTest::mouseMove(&curves, QPoint((e.left + e.right) / 2 + dx, (e.top + e.bottom) / 2));
                QApplication::processEvents();
            }
        }
    });
}

void BM_ValueTableOpen(benchmark::State& state)
{
    Road(
        state, __func__, nullptr,
        [](auto& p) {
            Curves(p).OnShowAsTable();
            QApplication::processEvents();
        },
        [](auto&) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* table = dynamic_cast<CTVRCurveTableDialog*>(w)) table->OnCancel();
        });
}

CTVRCurveTableDialog* Table()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* table = dynamic_cast<CTVRCurveTableDialog*>(w); table != nullptr && table->isVisible())
            return table;
    return nullptr;
}

void BM_ValueTableScroll(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { Curves(p).OnShowAsTable(); },
        [](auto&) {
            CTVRCurveTableDialog* table = Table();
            if (table == nullptr) return;
            QScrollBar* bar = table->Grid().horizontalScrollBar();
            for (int step = 1; step <= 10; ++step) {
                bar->setValue(bar->maximum() * step / 10);
                table->Grid().viewport()->repaint();
            }
            QScrollBar* rows = table->Grid().verticalScrollBar();
            rows->setValue(rows->maximum());
            table->Grid().viewport()->repaint();
        },
        [](auto&) {
            if (CTVRCurveTableDialog* table = Table()) table->OnCancel();
        });
}

void BM_CsvExportAll(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        const CTVRString path((TempFolder() + "/export.csv").c_str());
        p.document.SaveAscii(path, 0.0, 0.0, true, false);
    });
}

// The CSV export of the channels shown only, as the export's choice of displayed channels asks for each
// channel of the recording whether the window shows it.
void BM_CsvExportShown(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        const CTVRString path((TempFolder() + "/export-shown.csv").c_str());
        if (!p.document.SaveAscii(path, 0.0, 0.0, true, true)) std::fprintf(stderr, "nothing was exported\n");
    });
}

std::unique_ptr<CTVRChannelSelDialog> g_selection;
CTVRChannelList g_selectionList;

void OpenSelectionDialog(tvr::bench::ManyChannelProgram& p)
{
    g_selectionList.Clear();
    p.document.ReadChannelList(p.document.GetPathName(), g_selectionList);
    g_selection = std::make_unique<CTVRChannelSelDialog>(&p.app, 1);
    g_selection->SetChannelList(&g_selectionList);
    g_selection->show();
}

QTreeWidgetItem* FirstGroupItem(CTVRTreeCtrl& tree)
{
    return tree.topLevelItem(tree.topLevelItemCount() / 2);
}

void ClickOn(CTVRTreeCtrl& tree, QTreeWidgetItem* item, CTVRTreeCtrl::HitZone zone)
{
    tree.scrollToItem(item);
    const int y = tree.visualItemRect(item).center().y();
    for (int x = 0; x < tree.viewport()->width(); ++x) {
        const CTVRTreeCtrl::HitResult hit = tree.HitTest(QPoint(x, y));
        if (hit.item == item && hit.zone == zone) {
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(x, y));
            return;
        }
    }
}

void BM_SelectionDialogOpen(benchmark::State& state)
{
    Road(
        state, __func__, nullptr, [](auto& p) { OpenSelectionDialog(p); },
        [](auto&) { g_selection.reset(); });
}

void BM_SelectionDialogTickGroup(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { OpenSelectionDialog(p); },
        [](auto&) {
            CTVRTreeCtrl& tree = *g_selection->GetTree()->GetTreeCtrl();
            ClickOn(tree, FirstGroupItem(tree), CTVRTreeCtrl::HitZone::CheckBox);
        },
        [](auto&) { g_selection.reset(); });
}

// The user ticks every channel with "select all" and takes one group back, then OK: the program loads the
// channels chosen, as File > Open selective does after its dialog. Afterwards the whole recording is opened
// again (untimed) for the roads that follow.
void BM_SelectionDialogOk(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            OpenSelectionDialog(p);
            g_selection->Controls().GetAs<QCheckBox>(9282)->click();
            CTVRTreeCtrl& tree = *g_selection->GetTree()->GetTreeCtrl();
            ClickOn(tree, FirstGroupItem(tree), CTVRTreeCtrl::HitZone::CheckBox);
        },
        [](auto& p) {
            g_selection->Controls().GetAs<QPushButton>(1)->click();
            // The dialog is gone before the load begins, as when it ran modally.
            g_selection.reset();
            const CTVRString path = p.document.GetPathName();
            if (!p.app.OpenChosenChannels(path, g_selectionList))
                std::fprintf(stderr, "nothing was loaded\n");
        },
        [](auto& p) {
            // Every channel but one group's.
            const std::uint32_t loaded = p.document.GetRecord().GetChannels().GetCount();
            const std::uint32_t all = p.document.GetSelectionList().GetCount();
            if (loaded == 0 || loaded >= all) std::fprintf(stderr, "%u of %u channels loaded\n", loaded, all);
            const CTVRString path = p.document.GetPathName();
            p.document.OnOpenDocument(path);
        });
}

void BM_SelectionSave(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            OpenSelectionDialog(p);
            std::filesystem::remove(TempFolder() + "/selection.kms");
            p.ui.choices.push_back(
                {tvr::app::FileChoice::Result::Chosen, (TempFolder() + "/selection.kms").c_str()});
        },
        [](auto&) { g_selection->Controls().GetAs<QPushButton>(9388)->click(); },
        [](auto&) { g_selection.reset(); });
}

void BM_SelectionLoad(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            OpenSelectionDialog(p);
            if (!std::filesystem::exists(TempFolder() + "/selection.kms")) {
                p.ui.choices.push_back(
                    {tvr::app::FileChoice::Result::Chosen, (TempFolder() + "/selection.kms").c_str()});
                g_selection->Controls().GetAs<QPushButton>(9388)->click();
            }
            p.ui.choices.push_back(
                {tvr::app::FileChoice::Result::Chosen, (TempFolder() + "/selection.kms").c_str()});
        },
        [](auto&) { g_selection->Controls().GetAs<QPushButton>(9392)->click(); },
        [](auto&) { g_selection.reset(); });
}

CTVRChannelTree& Tree(tvr::bench::ManyChannelProgram& p) { return p.view().GetRecordWnd().GetChannelTree(); }

void BM_TreeExpandGroup(benchmark::State& state)
{
    Road(
        state, __func__, nullptr,
        [](auto& p) {
            CTVRTreeCtrl& tree = *Tree(p).GetTreeCtrl();
            ClickOn(tree, FirstGroupItem(tree), CTVRTreeCtrl::HitZone::Button);
        },
        [](auto& p) { Tree(p).FillTree(); });
}

void BM_TreeTickChannel(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            CTVRTreeCtrl& tree = *Tree(p).GetTreeCtrl();
            FirstGroupItem(tree)->setExpanded(true);
        },
        [](auto& p) {
            CTVRTreeCtrl& tree = *Tree(p).GetTreeCtrl();
            QTreeWidgetItem* group = FirstGroupItem(tree);
            if (group->childCount() > 0) ClickOn(tree, group->child(3), CTVRTreeCtrl::HitZone::CheckBox);
        });
}

void BM_TreeTickGroup(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        CTVRTreeCtrl& tree = *Tree(p).GetTreeCtrl();
        ClickOn(tree, FirstGroupItem(tree), CTVRTreeCtrl::HitZone::CheckBox);
    });
}

// The tree's first group unticked (its channels leave the panes, and the panes below move up into view),
// then ticked again.
void ClickFirstGroup(tvr::bench::ManyChannelProgram& p)
{
    CTVRTreeCtrl& tree = *Tree(p).GetTreeCtrl();
    if (tree.topLevelItemCount() > 0) ClickOn(tree, tree.topLevelItem(0), CTVRTreeCtrl::HitZone::CheckBox);
}

void BM_TreeUntickFirstGroup(benchmark::State& state)
{
    Road(
        state, __func__, nullptr, [](auto& p) { ClickFirstGroup(p); }, [](auto& p) { ClickFirstGroup(p); });
}

void BM_TreeRetickFirstGroup(benchmark::State& state)
{
    Road(
        state, __func__, [](auto& p) { ClickFirstGroup(p); }, [](auto& p) { ClickFirstGroup(p); });
}

void BM_RemoveChannel(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        CTVRCurveWnd& curves = Curves(p);
        if (CTVRPlot* plot = curves.GetPlot(curves.GetPlotCount() / 2, true))
            curves.RemoveChannel(plot->GetChannel(), true, false, true);
        Draw(p);
    });
}

// View > Channel List (or Value List) chosen in the menu: the pane goes, the curves and the legend take its
// room; chosen again (untimed), it comes back.
void TogglePane(benchmark::State& state, const char* road, std::uint32_t command)
{
    const auto toggle = [command](auto& p) {
        if (!tvr::test::PickMenuItem(*p.frame, command)) std::fprintf(stderr, "no menu item %u\n", command);
        QApplication::processEvents();
    };
    Road(state, road, nullptr, toggle, toggle);
}

void BM_ToggleChannelList(benchmark::State& state)
{
    TogglePane(state, __func__, tvr::app::ID_SHOW_CHANNEL_TREE);
}
void BM_ToggleValueList(benchmark::State& state) { TogglePane(state, __func__, tvr::app::ID_SHOW_VALUES); }

// Ctrl+End in the value table: the last row and the last column in view.
void BM_ValueTableCtrlEnd(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            Curves(p).OnShowAsTable();
            if (CTVRCurveTableDialog* table = Table()) table->Grid().setFocus();
        },
        [](auto&) {
            CTVRCurveTableDialog* table = Table();
            if (table == nullptr) return;
            QTest::keyClick(&table->Grid(), Qt::Key_End, Qt::ControlModifier);
            const QScrollBar* rows = table->Grid().verticalScrollBar();
            const QScrollBar* columns = table->Grid().horizontalScrollBar();
            if (rows->isVisible() && rows->value() != rows->maximum())
                std::fprintf(stderr, "not at the last row\n");
            if (columns->isVisible() && columns->value() != columns->maximum())
                std::fprintf(stderr, "not at the last column\n");
        },
        [](auto&) {
            if (CTVRCurveTableDialog* table = Table()) table->OnCancel();
        });
}

void BM_RecordWindowPanes(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        CTVRRecordWnd& record = p.view().GetRecordWnd();
        record.ShowValues(!record.IsValuesShown());
        record.ShowChTree(!record.IsChTreeShown());
        QApplication::processEvents();
        record.ShowValues(!record.IsValuesShown());
        record.ShowChTree(!record.IsChTreeShown());
        QApplication::processEvents();
        p.frame->resize(1200, 760);
        QApplication::processEvents();
        p.frame->resize(1280, 800);
    });
}

void BM_PrintPageCount(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) {
        std::int32_t first = 0, last = 0;
        p.view().OnPreparePrinting(first, last);
        benchmark::DoNotOptimize(last);
    });
}

void BM_CloseDocument(benchmark::State& state)
{
    Road(state, __func__, nullptr, [](auto& p) { p.document.OnNewDocument(); });
}

// The next (or previous) file of the folder; from the last (first) one the question whether to go on
// with the first (last) one is answered Yes.
void StepFile(benchmark::State& state, const char* road, bool next)
{
    Road(
        state, road,
        [](auto& p) {
            p.app.m_associations[0] = true;
            p.document.ScanFolder(p.document.GetPathName());
            p.ui.answers = {tvr::app::IDYES};
        },
        [next, road](auto& p) {
            const std::int32_t index = p.document.GetCurrentIndex();
            if (next)
                p.document.OpenNextFile();
            else
                p.document.OpenPreviousFile();
            if (p.document.GetCurrentIndex() == index) std::fprintf(stderr, "%s: no file was opened\n", road);
        },
        [](auto& p) { p.ui.answers.clear(); });
}

void BM_OpenNextFile(benchmark::State& state) { StepFile(state, __func__, true); }
void BM_OpenPreviousFile(benchmark::State& state) { StepFile(state, __func__, false); }

// Ten steps through a folder of three recordings (Space: the next file, going round with Yes) in a process
// of their own, as a user starts the program, opens a file and steps: the first step pays for the heap the
// process has not grown yet, and the memory after the steps is read against that after the open. The
// process is this program again, told by the environment to run only the steps and write its figures.
constexpr const char* kFreshStepsOut = "TVR_FRESH_STEPS_OUT";

void FreshStepsChild(const char* out, std::uint32_t channels, int kind)
{
    App();
    const char* folder = std::getenv("TVR_FRESH_STEPS_FOLDER");
    const std::string base = folder != nullptr ? folder : Folder(channels, kind);
    const auto recording = [&](const char* name) {
        return kind == 1 ? tvr::bench::UsersRecording(base, channels, name)
                         : tvr::bench::ManyChannelRecording(base, channels, name);
    };
    // Run on its own (for a profiler) it makes the folder's recordings first, untimed.
    for (const char* name : {"rig-2", "rig-3"}) recording(name);
    auto* program = new tvr::bench::ManyChannelProgram();
    double openSeconds = 0.0;
    program->Open(recording("rig"), openSeconds);
    if (kind == 1) ShowStatePane(*program);
    QApplication::processEvents();
    const double rssOpen = static_cast<double>(tvr::bench::ProcBytes("/proc/self/status", "VmRSS:"));
    program->app.m_associations[0] = true;
    program->document.ScanFolder(program->document.GetPathName());
    std::vector<double> steps;
    std::vector<double> processor;
    const CTVRCurveWnd::PendingCalls callsBefore = program->curves().GetPendingCalls();
    for (int step = 0; step < 10; ++step) {
        program->ui.answers = {tvr::app::IDYES};
        double cpu = 0.0;
        const std::int32_t index = program->document.GetCurrentIndex();
        steps.push_back(Seconds([&] { program->document.OpenNextFile(); }, cpu));
        processor.push_back(cpu);
        if (program->document.GetCurrentIndex() == index) std::fprintf(stderr, "no file was opened\n");
    }
    const double rssSteps = static_cast<double>(tvr::bench::ProcBytes("/proc/self/status", "VmRSS:"));
    // How often a step lays the curve window out, fits its Y axes and paints its picture: each pass beyond
    // the one a change needs walks every pane and plot again.
    const CTVRCurveWnd::PendingCalls& callsAfter = program->curves().GetPendingCalls();
    const double layouts = static_cast<double>(callsAfter.layout - callsBefore.layout) / 10.0;
    const double fits = static_cast<double>(callsAfter.updateYAxes - callsBefore.updateYAxes) / 10.0;
    const double paints =
        static_cast<double>(callsAfter.paintBackBuffer - callsBefore.paintBackBuffer) / 10.0;
    // The bound a step is read against, in the same process and the same state of its memory: the bare
    // read of the next file into a record of its own while the recording shown lives on, as a step reads
    // it. A step cannot take less; what it takes beyond is the window's work.
    std::vector<double> reads;
    for (int read = 0; read < 3; ++read) {
        double cpu = 0.0;
        const CTVRDirEntry* entry =
            program->document.GetFolderList().GetAt((program->document.GetCurrentIndex() + 1 + read) % 3);
        const std::string path = entry != nullptr ? std::string(entry->GetPath().GetString()) : std::string();
        auto record = std::make_unique<CTVRRecord>();
        Seconds(
            [&] {
                CTVRTvdFile file;
                // A recording without display settings is read whole all the same (the window takes its
                // defaults), as the program reads it.
                const std::int32_t opened = file.OpenRead(path.c_str());
                const std::int32_t read = opened < 0 ? opened : file.ReadRecord(*record);
                if (read < 0 && read != CTVRTvdFile::kErrNoSettings)
                    std::fprintf(stderr, "the bare read of %s failed (%d)\n", path.c_str(), read);
                file.Close();
            },
            cpu);
        record.reset();
        reads.push_back(cpu);
    }
    if (FILE* f = std::fopen(out, "w")) {
        std::fprintf(f, "%.6f %.6f %.6f %.6f %.6f %.6f %.0f %.0f %.6f %.2f %.2f %.2f\n", openSeconds,
                     steps.front(), processor.front(), tvr::bench::Median(steps),
                     *std::max_element(steps.begin(), steps.end()), tvr::bench::Median(processor), rssOpen,
                     rssSteps, tvr::bench::Median(reads), layouts, fits, paints);
        std::fclose(f);
    }
    std::fflush(nullptr);
    // Left without the exit handlers (the program's windows would outlive the platform's devices), so its
    // own folder is taken away here.
    std::error_code ignored;
    std::filesystem::remove_all(TempFolder(), ignored);
    std::_Exit(0);
}

void BM_FileStepsFreshProcess(benchmark::State& state)
{
    const auto channels = static_cast<std::uint32_t>(state.range(0));
    const auto kind = static_cast<int>(state.range(1));
    if (const char* out = std::getenv(kFreshStepsOut)) FreshStepsChild(out, channels, kind);
    // The three recordings are made here, not in the timed process.
    for (const char* name : {"rig", "rig-2", "rig-3"}) Recording(channels, kind, name);
    const std::string out = TempFolder() + "/fresh-steps.txt";
    double open = 0, first = 0, firstCpu = 0, median = 0, worst = 0, medianCpu = 0, rssOpen = 0, rssSteps = 0,
           readCpu = 0, layouts = 0, fits = 0, paints = 0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        const std::string command =
            "TVR_FRESH_STEPS_FOLDER='" + Folder(channels, kind) + "' " + kFreshStepsOut + "='" + out +
            "' /proc/" + std::to_string(::getpid()) + "/exe --benchmark_filter='^BM_FileStepsFreshProcess/" +
            std::to_string(channels) + "/" + std::to_string(kind) + "/' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) state.SkipWithError("the stepping process failed");
        FILE* f = std::fopen(out.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &open, &first,
                                        &firstCpu, &median, &worst, &medianCpu, &rssOpen, &rssSteps, &readCpu,
                                        &layouts, &fits, &paints) != 12)
            state.SkipWithError("the stepping process wrote no figures");
        if (f != nullptr) std::fclose(f);
    }
    state.counters["open_s"] = open;
    state.counters["first_s"] = first;
    state.counters["first_cpu_s"] = firstCpu;
    state.counters["s"] = median;
    state.counters["cpu_s"] = medianCpu;
    state.counters["max_s"] = worst;
    state.counters["rss_open_mb"] = rssOpen / 1048576.0;
    state.counters["rss_x_open"] = rssOpen > 0 ? rssSteps / rssOpen : 0.0;
    // The goal: each step's processor time under a second, whatever the bare read takes; cpu_x_read says
    // how much of the step is the read's and how much the window's.
    state.counters["read_cpu_s"] = readCpu;
    state.counters["cpu_x_read"] = readCpu > 0 ? medianCpu / readCpu : 0.0;
    state.counters["first_cpu_x_read"] = readCpu > 0 ? firstCpu / readCpu : 0.0;
    state.counters["layouts_per_step"] = layouts;
    state.counters["y_fits_per_step"] = fits;
    state.counters["paints_per_step"] = paints;
    state.counters["load"] = LoadAverage();
}

// The print preview of the single page, painted as the preview dialog paints it: into a preview of the
// printer.
void BM_PrintPreview(benchmark::State& state)
{
    Road(
        state, __func__,
        [](auto& p) {
            // The preview as the user gets it, the size of the main window, up to its first page on the
            // screen.
            p.ui.onPreviewPages = [](QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                                     const tvr::app::PreviewPages& pages) {
                tvr::platform::PrintPreview preview(
                    printer, pages.count, pages.draw, [&paint, &printer] { return paint(&printer), true; },
                    [] { return false; }, {});
                preview.resize(1280, 800);
                preview.show();
                (void)preview.grab();
                if (preview.ShownPage().isNull()) std::fprintf(stderr, "the preview showed no page\n");
            };
        },
        [](auto& p) {
            CReportSettings settings = p.view().GetPrintSettings();
            settings.PrintMode = CReportSettings::kModeSinglePage;
            p.view().PrintWithSettings(settings, true);
        },
        [](auto& p) { p.ui.onPreviewPages = nullptr; });
}

// Per kind the 1 000-channel run first: the larger runs report their ratio to it.
#define ROAD(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->ArgsProduct({{1000, 4000, 16000}, {0, 1}})->Iterations(3)
ROAD(BM_ZoomIn);
ROAD(BM_ZoomOut);
ROAD(BM_ScrollX);
ROAD(BM_CursorStart);
ROAD(BM_CursorDrag);
ROAD(BM_SimpleMeasureStart);
ROAD(BM_SimpleMeasureMoves);
ROAD(BM_SimpleMeasureStop);
ROAD(BM_WheelNotch);
ROAD(BM_TotalRezoom);
ROAD(BM_ResizeWindow);
ROAD(BM_MouseMove);
ROAD(BM_LegendHover);
ROAD(BM_ValueTableOpen);
ROAD(BM_ValueTableScroll);
ROAD(BM_ValueTableCtrlEnd);
ROAD(BM_CsvExportAll);
ROAD(BM_CsvExportShown);
ROAD(BM_SelectionDialogOpen);
ROAD(BM_SelectionDialogTickGroup);
ROAD(BM_SelectionDialogOk);
ROAD(BM_SelectionSave);
ROAD(BM_SelectionLoad);
ROAD(BM_TreeExpandGroup);
ROAD(BM_TreeTickChannel);
ROAD(BM_TreeTickGroup);
ROAD(BM_TreeUntickFirstGroup);
ROAD(BM_TreeRetickFirstGroup);
ROAD(BM_RemoveChannel);
ROAD(BM_RecordWindowPanes);
ROAD(BM_ToggleChannelList);
ROAD(BM_ToggleValueList);
ROAD(BM_PrintPageCount);
ROAD(BM_CloseDocument);
ROAD(BM_OpenNextFile);
ROAD(BM_OpenPreviousFile);
BENCHMARK(BM_FileStepsFreshProcess)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1}})
    ->Iterations(1);
ROAD(BM_PrintPreview);

// The largest recording a file holds, on the user's roads with the state channels' pane in view: their time
// per channel against that of 1 000 channels (x_1000, the goal at most 2). Run once each: the recording
// takes a gigabyte or two.
#define ROAD_65535(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Args({65535, 1})->Iterations(1)
ROAD_65535(BM_ZoomIn);
ROAD_65535(BM_WheelNotch);
ROAD_65535(BM_TotalRezoom);
ROAD_65535(BM_ResizeWindow);
ROAD_65535(BM_TreeUntickFirstGroup);
ROAD_65535(BM_TreeRetickFirstGroup);
ROAD_65535(BM_ToggleChannelList);
ROAD_65535(BM_ToggleValueList);
ROAD_65535(BM_ValueTableCtrlEnd);
ROAD_65535(BM_PrintPreview);
ROAD_65535(BM_OpenNextFile);
ROAD_65535(BM_FileStepsFreshProcess);

}  // namespace
