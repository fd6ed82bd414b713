// Filling the channel tree in file view: 10,000 channels in 1,000 groups (ten each), the tree shown in a
// 300 x 800 pane. The bound, measured in the same run: the same 11,000 items (1,000 group items with
// ten children each, texts and check boxes) built and inserted into a plain QTreeWidget in one pass.
// Counters: "ratio" = fill time / bound time, "goal" the ratio to stay under.
#include "recordwnd/channel_tree.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr int kGroups = 1000;
constexpr int kPerGroup = 10;
constexpr double kRatioGoal = 2.0;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "channel_tree_bench";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

void MakeChannels(CTVRChannelList& list)
{
    for (int g = 0; g < kGroups; ++g) {
        const std::string group = "Group " + std::to_string(g);
        for (int c = 0; c < kPerGroup; ++c) {
            CTVRChannel* channel = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            channel->m_group = CTVRString(std::string_view(group));
            channel->m_name = CTVRString(std::string_view("Channel " + std::to_string(g * kPerGroup + c)));
        }
    }
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The bound: the same items straight into a tree widget.
double InsertPlain(QTreeWidget& tree)
{
    const auto t0 = std::chrono::steady_clock::now();
    tree.setUpdatesEnabled(false);
    tree.clear();
    QList<QTreeWidgetItem*> roots;
    for (int g = 0; g < kGroups; ++g) {
        auto* root = new QTreeWidgetItem;
        root->setText(0, QStringLiteral("Group %1").arg(g));
        root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        root->setCheckState(0, Qt::Checked);
        QList<QTreeWidgetItem*> children;
        for (int c = 0; c < kPerGroup; ++c) {
            auto* child = new QTreeWidgetItem;
            child->setText(0, QStringLiteral("Channel %1").arg(g * kPerGroup + c));
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            child->setCheckState(0, Qt::Checked);
            children.push_back(child);
        }
        root->addChildren(children);
        roots.push_back(root);
    }
    tree.addTopLevelItems(roots);
    tree.setUpdatesEnabled(true);
    QApplication::processEvents();
    return Seconds(t0);
}

void BM_ChannelTreeFillFileView(benchmark::State& state)
{
    App();
    CTVRChannelList channels;
    MakeChannels(channels);
    CTVRChannelTree pane;
    pane.resize(300, 800);
    pane.show();
    pane.SetSources(&channels, nullptr, nullptr);
    QTreeWidget plain;
    plain.resize(300, 760);
    plain.show();

    double fillTotal = 0.0;
    double boundTotal = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pane.FillTree();
        QApplication::processEvents();
        const double seconds = Seconds(t0);
        state.SetIterationTime(seconds);
        fillTotal += seconds;
        boundTotal += InsertPlain(plain);
    }
    state.counters["items"] = static_cast<double>(pane.GetTreeCtrl()->topLevelItemCount()) +
                              static_cast<double>(pane.GetItems().size());
    state.counters["bound_ms"] = 1000.0 * boundTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = boundTotal > 0 ? fillTotal / boundTotal : 0.0;
    state.counters["goal"] = kRatioGoal;
}
BENCHMARK(BM_ChannelTreeFillFileView)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
