// File > Open selective on a rig's recording, as the user works it: the channel selection dialog opens on
// the file's channels, the user ticks a group's box, takes one channel of it back and ticks one channel of
// another group, with the mouse on the tree, and clicks OK. The channels loaded are the ones ticked, and
// each holds exactly what the whole open of the same file gives it (names, units, samples, value texts),
// its unique name counted among the channels loaded. Channel names repeat from group to group, so a choice
// found by name alone loads the wrong channels.
#include "app/channel_sel_dialog.h"
#include "app/commands.h"
#include "app/kalmoran_doc.h"
#include "controls/tree_ctrl.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/qt/qstring_codec.h"
#include "recordwnd/channel_tree.h"
#include "tests/block_builder.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/running_program.h"
#include "tests/tree_point.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using tvr::test::Bytes;

constexpr int kGroups = 4;
constexpr int kPerGroup = 6;

std::string GroupName(int g) { return "Rack " + std::to_string(g); }
// Every group holds "Kanal 0" to "Kanal 5": the names repeat from group to group.
std::string ChannelName(int i) { return "Kanal " + std::to_string(i); }

// Channel k: group k / 6, a unit of its own, 10 + k samples that no other channel has; every sixth a state
// channel with value texts.
Bytes Recording()
{
    Bytes file = Bytes::File();
    for (int k = 0; k < kGroups * kPerGroup; ++k) {
        const auto number = static_cast<std::uint16_t>(k);
        const std::string unit = "V/" + std::to_string(k);
        file.Raw(tvr::test::ChannelHeader(number, ChannelName(k % kPerGroup).c_str(),
                                          GroupName(k / kPerGroup).c_str(), unit.c_str(),
                                          0.01 * (1 + k % 3)));
        if (k % kPerGroup == 5) {
            for (std::uint32_t t = 1; t <= 2; ++t) {
                const std::string text = (t == 1 ? "Zu " : "Offen ") + std::to_string(k);
                file.Block(107,
                           Bytes().U16(number).U32(t).U8(static_cast<std::uint8_t>(text.size())).Raw(text));
            }
        }
        Bytes values;
        for (int i = 0; i < 10 + k; ++i) values.F64(k * 1000.0 + i * 0.5);
        file.DataBlock(34, number, values);
    }
    return file;
}

// What a channel holds, as the user can come to see it.
struct Held {
    std::string group, name, unit;
    double dx = 0.0;
    std::vector<double> values;
    std::map<std::uint32_t, std::string> texts;
    bool operator==(const Held&) const = default;
    friend void PrintTo(const Held& h, std::ostream* out)
    {
        *out << h.group << "|" << h.name << " [" << h.unit << "] " << h.values.size() << " samples";
    }
};

std::vector<Held> HeldBy(const CTVRChannelList& list)
{
    std::vector<Held> held;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CTVRChannel& ch = *list.GetAt(i);
        Held h{std::string(ch.m_group.View()),
               std::string(ch.m_name.View()),
               std::string(ch.m_unit.View()),
               ch.m_dx,
               {},
               {}};
        for (std::uint32_t s = 0; s < ch.GetCount(); ++s) h.values.push_back(ch.GetValueAt(s));
        for (const auto& [index, text] : ch.GetStoredValueTexts()) h.texts[index] = std::string(text.View());
        held.push_back(std::move(h));
    }
    return held;
}

QTreeWidgetItem* Child(QTreeWidgetItem* group, const std::string& name)
{
    for (int c = 0; group != nullptr && c < group->childCount(); ++c)
        if (tvr::platform::FromQString(group->child(c)->text(0)) == name) return group->child(c);
    ADD_FAILURE() << "no channel " << name;
    return nullptr;
}

QTreeWidgetItem* Group(CTVRTreeCtrl& tree, const std::string& name)
{
    for (int g = 0; g < tree.topLevelItemCount(); ++g)
        if (tvr::platform::FromQString(tree.topLevelItem(g)->text(0)) == name) return tree.topLevelItem(g);
    ADD_FAILURE() << "no group " << name;
    return nullptr;
}

void Click(CTVRTreeCtrl& tree, QTreeWidgetItem* item, CTVRTreeCtrl::HitZone zone)
{
    if (item == nullptr) return;
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tvr::test::TreePoint(tree, item, zone));
    QApplication::processEvents();
}

void Expand(CTVRTreeCtrl& tree, QTreeWidgetItem* group)
{
    if (group != nullptr && !group->isExpanded()) Click(tree, group, CTVRTreeCtrl::HitZone::Button);
}

class SelectiveOpen : public tvr::test::RunningProgram {
protected:
    SelectiveOpen() : RunningProgram("selective-open") {}
};

TEST_F(SelectiveOpen, TheChannelsTickedLoadAsTheWholeOpenLoadsThem)
{
    const std::string path = m_tmp.Path() + "/rig.kmd";
    ASSERT_TRUE(Recording().WriteTo(path));
    CKalmoranDoc& document = *m_app.GetDocument();

    // The oracle: the whole file opened.
    ASSERT_TRUE(document.OnOpenDocument(path.c_str()));
    Settle();
    const std::vector<Held> whole = HeldBy(document.GetRecord().GetChannels());
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(kGroups * kPerGroup));

    // Rack 1 ticked but its Kanal 2, and Kanal 2 of Rack 2: the same name ticked in one group and not in
    // the other.
    const std::set<std::pair<std::string, std::string>> ticked = [] {
        std::set<std::pair<std::string, std::string>> chosen;
        for (int i = 0; i < kPerGroup; ++i)
            if (i != 2) chosen.emplace(GroupName(1), ChannelName(i));
        chosen.emplace(GroupName(2), ChannelName(2));
        return chosen;
    }();
    bool played = false;
    m_closer.stop();
    QTimer player;
    QObject::connect(&player, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CTVRChannelSelDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || played) return;
        played = true;
        CTVRTreeCtrl& tree = *dialog->GetTree()->GetTreeCtrl();
        Click(tree, Group(tree, GroupName(1)), CTVRTreeCtrl::HitZone::CheckBox);
        Expand(tree, Group(tree, GroupName(1)));
        Click(tree, Child(Group(tree, GroupName(1)), ChannelName(2)), CTVRTreeCtrl::HitZone::CheckBox);
        Expand(tree, Group(tree, GroupName(2)));
        Click(tree, Child(Group(tree, GroupName(2)), ChannelName(2)), CTVRTreeCtrl::HitZone::CheckBox);
        // The boxes show the choice the user made.
        std::set<std::pair<std::string, std::string>> shown;
        for (int g = 0; g < tree.topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree.topLevelItem(g);
            for (int c = 0; c < group->childCount(); ++c)
                if (group->child(c)->checkState(0) == Qt::Checked)
                    shown.emplace(tvr::platform::FromQString(group->text(0)),
                                  tvr::platform::FromQString(group->child(c)->text(0)));
        }
        EXPECT_EQ(shown, ticked);
        QPushButton* ok = dialog->Controls().GetAs<QPushButton>(1);
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    player.start(10);
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, path.c_str()});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_OPEN_SELECTIVE));
    Settle();
    player.stop();
    m_closer.start(10);
    ASSERT_TRUE(played) << "no channel selection";

    std::vector<Held> expected;
    for (const Held& h : whole)
        if (ticked.count({h.group, h.name}) != 0) expected.push_back(h);
    const CTVRChannelList& loaded = document.GetRecord().GetChannels();
    EXPECT_EQ(HeldBy(loaded), expected);
    // Unique names count the earlier channels of the same name among the channels loaded.
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < loaded.GetCount(); ++i) {
        const std::string name(loaded.GetAt(i)->m_name.View());
        const auto earlier = std::count(names.begin(), names.end(), name);
        names.push_back(name);
        EXPECT_EQ(std::string(loaded.GetAt(i)->m_uniqueName.View()),
                  earlier == 0 ? name : name + "@" + std::to_string(earlier));
    }
    // The curves show the channels loaded.
    EXPECT_EQ(Curves().GetPlotCount(), static_cast<std::int32_t>(expected.size()));
}

}  // namespace
