/*
 * Tests the channel selection dialog against a real channel list, real selection files and the
 * registry-backed recent list, with ScriptedUi answering choosers and message boxes from queued
 * choices and recording each request and box. The fixture builds ticked channels, writes selection
 * files through the same display-settings writer the dialog reads, and stores recent paths under
 * the dialog's key before opening a fresh dialog. Opening reads the recent list and applies its
 * first entry, so a test sets the starting ticks through what it stores before Open. Ticks() turns
 * the channels' selected flags into a string of 0 and 1 in list order, so each expectation is a
 * short pattern. Later tests drive the real tree with mouse clicks and keys and compare screen
 * grabs with fresh paintings.
 */
#include "app/channel_sel_dialog.h"

#include "app/kalmoran_app.h"
#include "formats/tvd_file.h"
#include "foundation/registry.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "controls/tree_ctrl.h"
#include "platform/qt/qstring_codec.h"
#include "recordwnd/channel_tree.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/tree_point.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Tells LeakSanitizer to ignore leaks whose stack passes through libfontconfig, so memory held by
// that library does not fail a run that shows widgets.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::app::FileChoice;

// As a plot entry, a visible of 1 ticks the matching channel, while 0, 2, 3 and 4 in the rows
// below leave it unticked; in the later tests' channel tables it is the starting selected flag.
struct Tick {
    const char* group;
    const char* name;
    std::int32_t visible;
};

class ChannelSelTest : public ::testing::Test {
protected:
    // m_tmp is declared before m_config, so the temporary folder exists when its path is used
    // here, and each test gets its own configuration folder inside it.
    ChannelSelTest() : m_config("XDG_CONFIG_HOME", (m_tmp.Path() + "/config").c_str())
    {
        tvr::test::EnsureWidgetApplication();
        m_app.SetUiServices(&m_ui);
        // The same language that Open passes to the dialog; the captions, title and message texts
        // compared below depend on it.
        m_app.m_language = 1;
        // Three ticked channels A/u, A/i and B/u; every three-character Ticks() pattern reads in
        // this order, so "101" means A/u and B/u are ticked.
        const Tick channels[] = {{"A", "u", 1}, {"A", "i", 1}, {"B", "u", 1}};
        for (const Tick& tick : channels) {
            CTVRChannel* channel = m_channels.GetAt(m_channels.AddNew());
            channel->m_group = tick.group;
            channel->m_name = tick.name;
            channel->m_selected = 1;
        }
    }

    std::string Path(const std::string& name) const { return m_tmp.Path() + "/" + name; }
    // A selection file with these plots (the writer's own settings form).
    std::string MakeSelection(const std::string& name, const std::vector<Tick>& ticks)
    {
        // One sub window and one y axis for unit 0 frame the plots, as in files the dialog saves
        // itself (the saving test finds one of each); the plots go in table order.
        CTVRDisplaySettings settings;
        settings.AddSubWindow(nullptr);
        settings.AddYAxisForUnit(0, CTVRString());
        for (const Tick& tick : ticks) {
            CTVRPlotSettings plot;
            plot.Group = tick.group;
            plot.Name = tick.name;
            plot.Visible = tick.visible;
            settings.AddPlot(&plot, 0);
        }
        CTVRTvdFile file;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void and this one returns the path; a failed write still reports, and the test
        // goes on.
        EXPECT_EQ(file.Create(Path(name).c_str()), 0);
        EXPECT_EQ(file.WriteSettingsNoMarkers(settings), 0);
        file.Close();
        return Path(name);
    }
    // Writes SettingsPath_1, SettingsPath_2 and so on, numbered from 1 (i = 0 gives
    // SettingsPath_1), under the dialog's key; Stored reads the same names back.
    static void StoreRecent(const std::vector<std::string>& paths)
    {
        CTVRVariables variables;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            CTVRString name("SettingsPath_");
            name += static_cast<std::int32_t>(i + 1);
            variables.SetString(name, paths[i].c_str());
        }
        ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, CTVRChannelSelDialog::kRecentKey, variables), 0);
    }
    // Reads SettingsPath_1 to SettingsPath_10 and keeps the non-empty ones in order; a missing
    // name is skipped, not an error.
    static std::vector<std::string> Stored()
    {
        CTVRVariables variables;
        ReadRegistryVariables(HKEY_CURRENT_USER, CTVRChannelSelDialog::kRecentKey, variables);
        std::vector<std::string> out;
        for (int n = 1; n <= 10; ++n) {
            CTVRString name("SettingsPath_");
            name += n;
            CTVRString value;
            if (variables.GetString(name, value, false) >= 0 && !value.IsEmpty())
                out.emplace_back(value.View());
        }
        return out;
    }
    std::vector<std::string> Recent() const
    {
        std::vector<std::string> out;
        for (const CTVRString& path : m_dialog->GetRecent()) out.emplace_back(path.View());
        return out;
    }
    // One character per channel in list order, '1' for a set selected flag; the flags are the
    // dialog's result, so they are checked rather than the tree.
    std::string Ticks() const
    {
        std::string out;
        for (std::uint32_t i = 0; i < m_channels.GetCount(); ++i)
            out += m_channels.GetAt(i)->m_selected ? '1' : '0';
        return out;
    }
    // Assigning to m_dialog destroys the previous dialog. Showing the new one reads the recent
    // list and applies its first entry, as the checks right after each Open require.
    void Open()
    {
        m_dialog = std::make_unique<CTVRChannelSelDialog>(&m_app, 1);
        m_dialog->SetChannelList(&m_channels);
        m_dialog->show();
    }
    static FileChoice Chosen(const std::string& path)
    {
        return FileChoice{FileChoice::Result::Chosen, path.c_str()};
    }

    tvr::test::TempDir m_tmp{"channelsel"};
    tvr::test::ScopedEnv m_config;
    CKalmoranApp m_app;
    tvr::test::ScriptedUi m_ui;
    CTVRChannelList m_channels;
    std::unique_ptr<CTVRChannelSelDialog> m_dialog;
};

TEST_F(ChannelSelTest, RecentListSkipsMissingFilesFoldersAndDuplicates)
{
    const std::string first = MakeSelection("first.kms", {{"A", "u", 1}, {"A", "i", 4}, {"B", "u", 4}});
    const std::string second = MakeSelection("second.kms", {});
    std::filesystem::create_directory(Path("folder"));
    // In "three" only first survives, and its A/i and B/u entries have visible 4, giving "100". In
    // "ten" the duplicates collapse to second, first, and second has no plots, so every channel
    // ends unticked. "none" applies nothing and keeps "111".
    const struct {
        const char* name;
        std::vector<std::string> stored;
        std::vector<std::string> shown;
        const char* ticks;
    } rows[] = {
        {"none", {}, {}, "111"},
        {"three", {Path("missing.kms"), first, Path("folder")}, {first}, "100"},
        {"ten",
         {second, first, second, Path("gone"), Path("folder"), first, second, first, first, second},
         {second, first},
         "000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's file changed the flags, so each row starts from all ticked.
        m_channels.SetAllSelected(true);
        StoreRecent(row.stored);
        Open();
        EXPECT_EQ(Recent(), row.shown);
        EXPECT_EQ(m_dialog->Controls().GetAs<QComboBox>(9390)->count(), static_cast<int>(row.shown.size()));
        EXPECT_EQ(Ticks(), row.ticks);
        // At opening the select-all box is checked exactly when every channel is ticked.
        EXPECT_EQ(m_dialog->Controls().GetAs<QCheckBox>(9282)->isChecked(), std::string(row.ticks) == "111");
    }
}

TEST_F(ChannelSelTest, AnEleventhFileDropsTheOldestAndOkStoresTheList)
{
    // Eleven empty selection files; the first ten fill the recent list to its limit.
    std::vector<std::string> paths;
    for (int i = 0; i < 11; ++i) paths.push_back(MakeSelection("s" + std::to_string(i) + ".kms", {}));
    StoreRecent(std::vector<std::string>(paths.begin(), paths.begin() + 10));
    Open();
    m_ui.choices = {Chosen(paths[10])};
    // The chooser opens in the temp folder where the recent files lie and must pick an existing
    // file; the pick goes in front and pushes out paths[9], the oldest.
    m_dialog->OnOpenSelection();
    ASSERT_EQ(m_ui.requests.size(), 1u);
    EXPECT_EQ(m_ui.requests[0].folder, m_tmp.Path().c_str());
    EXPECT_TRUE(m_ui.requests[0].mustExist);
    std::vector<std::string> expected = {paths[10]};
    expected.insert(expected.end(), paths.begin(), paths.begin() + 9);
    EXPECT_EQ(Recent(), expected);

    // Cancel leaves the registry as stored, still ten entries with paths[0] first; only OK writes
    // the new list.
    m_dialog->reject();
    EXPECT_EQ(Stored().size(), 10u);
    EXPECT_EQ(Stored().front(), paths[0]);
    m_dialog->accept();
    EXPECT_EQ(Stored(), expected);
}

TEST_F(ChannelSelTest, ChoosingTheFirstEntryAgainReappliesItInPlace)
{
    // a ticks A/u and A/i; b ticks only B/u. Open applies a, giving "110".
    const std::string a = MakeSelection("a.kms", {{"A", "u", 1}, {"A", "i", 1}, {"B", "u", 4}});
    const std::string b = MakeSelection("b.kms", {{"B", "u", 1}});
    StoreRecent({a, b});
    Open();
    EXPECT_EQ(Ticks(), "110");
    // Clearing the flags shows that choosing entry 0 applies the file again, even though it is
    // already first; the list order stays a, b.
    m_channels.SetAllSelected(false);
    auto* combo = m_dialog->Controls().GetAs<QComboBox>(9390);
    emit combo->activated(0);
    EXPECT_EQ(Ticks(), "110");
    EXPECT_EQ(Recent(), (std::vector<std::string>{a, b}));
    // Choosing entry 1 applies b ("001") and moves b to the front.
    emit combo->activated(1);
    EXPECT_EQ(Ticks(), "001");
    EXPECT_EQ(Recent(), (std::vector<std::string>{b, a}));
}

TEST_F(ChannelSelTest, SavedSelectionHoldsEveryChannelAndReadsBack)
{
    Open();
    m_channels.GetAt(1)->m_selected = 0;
    const std::string path = Path("new.kms");
    m_ui.choices = {Chosen(path)};
    // The save chooser accepts a new file, with kms as the default extension; the path becomes the
    // only recent entry, and no message shows because the file did not exist before.
    m_dialog->OnSaveSelection();
    ASSERT_EQ(m_ui.requests.size(), 1u);
    EXPECT_FALSE(m_ui.requests[0].mustExist);
    EXPECT_EQ(m_ui.requests[0].defaultExtension, "kms");
    EXPECT_EQ(Recent(), std::vector<std::string>{path});
    EXPECT_TRUE(m_ui.boxes.empty());

    CTVRTvdFile file;
    ASSERT_EQ(file.OpenRead(path.c_str()), 0);
    CTVRDisplaySettings settings;
    ASSERT_EQ(file.ReadSettingsNoMarkers(settings), 0);
    file.Close();
    // The file lists every channel, not only the ticked ones: ticked ones with visible 1 and the
    // unticked A/i with 4, in list order.
    ASSERT_EQ(settings.Plots.size(), 3u);
    const Tick expected[] = {{"A", "u", 1}, {"A", "i", 4}, {"B", "u", 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(settings.Plots[i].Group, expected[i].group);
        EXPECT_EQ(settings.Plots[i].Name, expected[i].name);
        EXPECT_EQ(settings.Plots[i].Visible, expected[i].visible);
    }
    EXPECT_EQ(settings.SubWindows.size(), 1u);
    EXPECT_EQ(settings.YAxes.size(), 1u);

    // Overwriting asks first; No keeps the file.
    m_channels.SetAllSelected(true);
    m_ui.choices = {Chosen(path)};
    m_ui.answers = {tvr::app::IDNO};
    m_dialog->OnSaveSelection();
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].caption, "Attention");
    // Answering No left the file as first saved, so applying it still gives "101", although every
    // flag was set just before.
    EXPECT_TRUE(m_dialog->ApplySelection(0));
    EXPECT_EQ(Ticks(), "101");
}

TEST_F(ChannelSelTest, SameNameInAnotherGroupEndsUnticked)
{
    // A/u has no entry: B/u is another group, and C/i is another group and name. A name matches
    // only together with its group, so only B/u is ticked.
    StoreRecent({MakeSelection("u.kms", {{"B", "u", 1}, {"C", "i", 1}})});
    Open();
    EXPECT_EQ(Ticks(), "001");
}

// A selection file ticks a channel by the first entry of the channel's group and name, compared byte for
// byte; the file is opened with the dialog's "..." button.
TEST_F(ChannelSelTest, EachChannelFollowsTheFirstEntryOfItsGroupAndName)
{
    // Four more channels at places 3 to 6: one differs from A/u only in case, one by a trailing
    // space and one by an empty group, plus one with spaces in both parts.
    const Tick more[] = {{"a", "u", 1}, {"A", "u ", 1}, {"", "u", 1}, {"Rack 7", "Sensor 451", 1}};
    for (const Tick& tick : more) {
        CTVRChannel* channel = m_channels.GetAt(m_channels.AddNew());
        channel->m_group = tick.group;
        channel->m_name = tick.name;
        channel->m_selected = 1;
    }
    // Channels: A/u, A/i, B/u, a/u, A/"u ", ""/u, Rack 7/Sensor 451.
    const struct {
        // Row 1: A/u's first entry has visible 4, so A/u stays unticked despite a later 1, and a/u
        // matches only its own entry. Row 3: "Rack 7"/"Sensor 45" and "Rack "/"7Sensor 451" match
        // nothing, so group and name are compared separately, not joined. Row 5: with no entries,
        // every channel ends unticked.
        std::vector<Tick> entries;
        const char* ticks;
    } rows[] = {
        {{{"A", "u", 4}, {"A", "u", 1}, {"a", "u", 1}}, "0001000"},
        {{{"A", "u", 1},
          {"A", "u", 4},
          {"B", "u", 3},
          {"", "u", 1},
          {"Rack 7", "Sensor 451", 1},
          {"A", "u ", 0}},
         "1000011"},
        {{{"A", "u ", 1},
          {"B", "u", 1},
          {"A", "i", 2},
          {"Rack 7", "Sensor 45", 1},
          {"Rack ", "7Sensor 451", 1}},
         "0010100"},
        {{{"Rack 7", "Sensor 451", 0}, {"Rack 7", "Sensor 451", 1}, {"A", "i", 1}, {"A", "i", 1}}, "0100000"},
        {{}, "0000000"},
    };
    Open();
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(r);
        const std::string path = MakeSelection("row" + std::to_string(r) + ".kms", rows[r].entries);
        m_channels.SetAllSelected(true);
        m_ui.choices = {Chosen(path)};
        // A real click on "..." runs the open command, which takes the scripted choice and applies
        // the file to the flags set just before.
        QTest::mouseClick(m_dialog->Controls().GetAs<QPushButton>(9392), Qt::LeftButton);
        EXPECT_EQ(Ticks(), rows[r].ticks);
    }
}

// Channels of one group and name (a recorder that numbers nothing writes them so) and names beyond ASCII:
// a selection ticked with the mouse, saved with the dialog's button and opened again with "..." ticks the
// channels it was saved from, each of the same name as it was.
TEST_F(ChannelSelTest, ASavedSelectionOfChannelsOfOneNameReadsBackAsSaved)
{
    // Replaces the fixture's three channels with six, including three of Motor/Temperatur and two
    // sharing the fifth channel's group and name.
    m_channels.Clear();
    const Tick channels[] = {{"Motor", "Temperatur", 1},
                             {"Motor", "Temperatur", 1},
                             {"Motor", "Temperatur", 1},
                             {"Getriebe", "Temperatur", 1},
                             {"Gr\xF6\xDF"
                              "e",
                              "\xD6ltemperatur \xB0"
                              "C",
                              1},
                             {"Gr\xF6\xDF"
                              "e",
                              "\xD6ltemperatur \xB0"
                              "C",
                              1}};
    for (const Tick& tick : channels) {
        CTVRChannel* channel = m_channels.GetAt(m_channels.AddNew());
        channel->m_group = tick.group;
        channel->m_name = tick.name;
        channel->m_selected = tick.visible;
    }
    // For these rows to pass, equal channels with different ticks must come back each as saved.
    // For example, "010111" keeps the middle Motor/Temperatur ticked between two unticked ones, so
    // equal entries are matched in order rather than all following the first.
    const struct {
        std::vector<int> untick;  // the channels' places in the list, clicked in this order
        const char* ticks;
    } rows[] = {
        {{1}, "101111"},
        {{0, 2}, "010111"},
        {{2, 3, 4}, "110001"},
        {{5}, "111110"},
        {{0, 1, 2, 3, 4, 5}, "000000"},
    };
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    CTVRTreeCtrl* tree = m_dialog->GetTree()->GetTreeCtrl();
    // The tree's items of a group in list order: the list's k-th channel of that group is its k-th item.
    auto itemOf = [&](int place) -> QTreeWidgetItem* {
        // Example: place 2 is the third Motor channel, with two Motor channels before it, so it is
        // child 2 of the Motor item; place 3 has no Getriebe before it and is child 0.
        const CTVRChannel* channel = m_channels.GetAt(static_cast<std::uint32_t>(place));
        int before = 0;
        for (int k = 0; k < place; ++k)
            before += m_channels.GetAt(static_cast<std::uint32_t>(k))->m_group == channel->m_group ? 1 : 0;
        // Groups are matched by their shown text; a group item with too few children is passed
        // over, and nullptr results when none fits.
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            if (tvr::platform::FromQString(group->text(0)) != channel->m_group.View()) continue;
            if (before < group->childCount()) return group->child(before);
        }
        return nullptr;
    };
    auto* all = m_dialog->Controls().GetAs<QCheckBox>(9282);
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(r);
        // Whatever state the box is in, these steps end with a click that checks it and ticks
        // every channel.
        if (all->isChecked()) all->click();
        all->click();
        ASSERT_EQ(Ticks(), "111111");
        for (const int place : rows[r].untick) {
            QTreeWidgetItem* item = itemOf(place);
            ASSERT_NE(item, nullptr) << place;
            // A click on a child's box needs the row to be visible, so a collapsed group is first
            // opened with a click on its button.
            if (!item->parent()->isExpanded())
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tvr::test::TreePoint(*tree, item->parent(), CTVRTreeCtrl::HitZone::Button));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tvr::test::TreePoint(*tree, item, CTVRTreeCtrl::HitZone::CheckBox));
        }
        ASSERT_EQ(Ticks(), rows[r].ticks);
        const std::string path = Path("Auswahl " + std::to_string(r) + ".kms");
        m_ui.choices = {Chosen(path)};
        // Real click on the save button; each row uses a new file name, so no overwrite question
        // comes up.
        QTest::mouseClick(m_dialog->Controls().GetAs<QPushButton>(9388), Qt::LeftButton);
        ASSERT_TRUE(std::filesystem::exists(path));
        // Ticks everything again from either state of the box, so the reload below must untick
        // exactly what the file says.
        all->click();
        if (!all->isChecked()) all->click();
        ASSERT_EQ(Ticks(), "111111");
        m_ui.choices = {Chosen(path)};
        QTest::mouseClick(m_dialog->Controls().GetAs<QPushButton>(9392), Qt::LeftButton);
        EXPECT_EQ(Ticks(), rows[r].ticks);
    }
}

TEST_F(ChannelSelTest, FailedSaveKeepsTheOldFileAndTheList)
{
    // old is the only recent entry, and Open applies it.
    const std::string old = MakeSelection("old.kms", {{"A", "u", 1}});
    StoreRecent({old});
    Open();
    // A folder with a .kms name, so a save to that path cannot create a file.
    std::filesystem::create_directory(Path("taken.kms"));
    const struct {
        const char* name;
        std::string path;
    } rows[] = {{"no folder", Path("nowhere/x.kms")}, {"a folder in the way", Path("taken.kms")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_ui.boxes.clear();
        m_ui.choices = {Chosen(row.path)};
        // Yes answers any overwrite question, so the save is also attempted for the existing
        // folder.
        m_ui.answers = {tvr::app::IDYES};
        m_dialog->OnSaveSelection();
        ASSERT_FALSE(m_ui.boxes.empty());
        // Each failure ends with this message, and the failed path is not added to the recent
        // list.
        EXPECT_EQ(m_ui.boxes.back().text, "The selection could not be saved. The previous file is kept.");
        EXPECT_EQ(Recent(), std::vector<std::string>{old});
    }
    // Neither failure removed the folder in the way or created the missing folder.
    EXPECT_TRUE(std::filesystem::is_directory(Path("taken.kms")));
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
}

TEST_F(ChannelSelTest, DamagedSelectionFileChangesNothing)
{
    std::ofstream(Path("text.kms")) << "not a recording";
    CTVRTvdFile empty;  // the container's magic and nothing else: no settings
    ASSERT_EQ(empty.Create(Path("empty.kms").c_str()), 0);
    empty.Close();
    // Each file is opened at once as the first recent entry; all flags stay ticked because a file
    // that cannot be read completely is not applied.
    for (const char* name : {"empty.kms", "text.kms"}) {
        SCOPED_TRACE(name);
        m_channels.SetAllSelected(true);
        StoreRecent({Path(name)});
        Open();
        EXPECT_EQ(Ticks(), "111");
    }
}

TEST_F(ChannelSelTest, SelectAllTicksAndUnticksEveryChannel)
{
    // With A/u unticked, the select-all box starts unchecked; the first click ticks every channel,
    // the second unticks them all.
    m_channels.GetAt(0)->m_selected = 0;
    Open();
    auto* box = m_dialog->Controls().GetAs<QCheckBox>(9282);
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_EQ(Ticks(), "111");
    box->click();
    EXPECT_EQ(Ticks(), "000");
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Channel Selection"));
    EXPECT_GE(m_dialog->minimumWidth(), 300);
}

// The dialog opens with the keyboard in the list and its caret on the first item. A click on a channel's box
// and then Space toggle that channel back and leave every other channel as it was: none is dropped from the
// load unseen.
TEST_F(ChannelSelTest, SpaceAfterABoxClickTogglesTheClickedChannelBack)
{
    // afterClick is the pattern once the named channel's box has been clicked off.
    struct Case {
        const char* name;
        const char* group;
        const char* channel;
        const char* afterClick;
    };
    const Case cases[] = {
        {"a channel of the second group", "B", "u", "110"},
        {"the second channel of the first group", "A", "i", "101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t i = 0; i < m_channels.GetCount(); ++i) m_channels.GetAt(i)->m_selected = 1;
        Open();
        m_dialog->activateWindow();
        // Keyboard focus needs an active window; without it the Space below would reach no widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
        CTVRTreeCtrl* tree = m_dialog->GetTree()->GetTreeCtrl();
        ASSERT_EQ(QApplication::focusWidget(), tree) << "the keyboard is in the list";
        // For Ticks to return to "111", the Space must act on the clicked channel rather than on
        // the item the caret started on.
        ASSERT_NE(tree->currentItem(), nullptr);
        QTreeWidgetItem* item = nullptr;
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = tree->topLevelItem(g);
            if (tvr::platform::FromQString(group->text(0)) != c.group) continue;
            for (int i = 0; i < group->childCount(); ++i)
                if (tvr::platform::FromQString(group->child(i)->text(0)) == c.channel) item = group->child(i);
        }
        ASSERT_NE(item, nullptr);
        if (!item->parent()->isExpanded())
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tvr::test::TreePoint(*tree, item->parent(), CTVRTreeCtrl::HitZone::Button));
        ASSERT_TRUE(item->parent()->isExpanded());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tvr::test::TreePoint(*tree, item, CTVRTreeCtrl::HitZone::CheckBox));
        EXPECT_EQ(Ticks(), c.afterClick);
        QTest::keyClick(tree, Qt::Key_Space);
        EXPECT_EQ(Ticks(), "111");
        EXPECT_EQ(item->checkState(0), Qt::Checked);
        // Destroys the dialog before the next case opens another, so two dialogs never compete for
        // focus.
        m_dialog.reset();
    }
}

// What the screen shows of the tree (the picture last painted and flushed) against the tree painted anew:
// a box whose state changed without a repaint shows its old state on the screen.
TEST_F(ChannelSelTest, GroupBoxesRedrawWhenAChannelTickChangesThem)
{
    // Five unticked channels in two groups, so each group box can be partly, fully or not checked.
    m_channels.Clear();
    const Tick channels[] = {{"Hydraulik", "Druck P1", 0},
                             {"Hydraulik", "Druck P2", 0},
                             {"Hydraulik", "Volumenstrom", 0},
                             {"Motor", "Drehzahl", 0},
                             {"Motor", "Drehmoment", 0}};
    for (const Tick& tick : channels) {
        CTVRChannel* channel = m_channels.GetAt(m_channels.AddNew());
        channel->m_group = tick.group;
        channel->m_name = tick.name;
        channel->m_selected = tick.visible;
    }
    Open();
    m_dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    CTVRTreeCtrl* tree = m_dialog->GetTree()->GetTreeCtrl();
    auto item = [tree](const char* text) -> QTreeWidgetItem* {
        // Takes the first item anywhere in the tree with this text; the names are ASCII, so the
        // Latin-1 conversion is exact.
        for (QTreeWidgetItem* found : tree->findItems(QString::fromLatin1(text), Qt::MatchRecursive))
            return found;
        ADD_FAILURE() << "no item " << text;
        return nullptr;
    };
    auto click = [&](QTreeWidgetItem* target, CTVRTreeCtrl::HitZone zone) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tvr::test::TreePoint(*tree, target, zone));
        // The pointer leaves the tree: no hover repaints what the click left stale.
        QTest::mouseMove(m_dialog.get(), QPoint(1, 1));
        // A second pass handles events posted during the first, before the screen is grabbed.
        QApplication::processEvents();
        QApplication::processEvents();
    };
    // The screen's picture of the tree's rows against a fresh painting, row by row.
    auto expectShownAsPainted = [&](const char* step) {
        SCOPED_TRACE(step);
        QWidget* viewport = tree->viewport();
        // grabWindow takes coordinates in the dialog's window, so the viewport's origin is mapped
        // there and the grab covers exactly the viewport.
        const QPoint at = viewport->mapTo(m_dialog.get(), QPoint(0, 0));
        const QImage shown =
            m_dialog->screen()
                ->grabWindow(m_dialog->winId(), at.x(), at.y(), viewport->width(), viewport->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage painted = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), painted.size());
        for (QTreeWidgetItem* row : {item("Hydraulik"), item("Motor")}) {
            // Only the two group rows are compared, clipped to the viewport; their boxes change
            // state without being clicked themselves.
            const QRect rect = tree->visualItemRect(row).intersected(painted.rect());
            EXPECT_EQ(shown.copy(rect), painted.copy(rect))
                << tvr::platform::FromQString(row->text(0)) << " shows a stale picture";
        }
    };
    QTreeWidgetItem* hydraulics = item("Hydraulik");
    QTreeWidgetItem* pressure = item("Druck P2");
    QTreeWidgetItem* motor = item("Motor");
    ASSERT_TRUE(hydraulics && pressure && motor);
    // Opens Hydraulik so that its channels' boxes can be clicked.
    click(hydraulics, CTVRTreeCtrl::HitZone::Button);
    ASSERT_TRUE(hydraulics->isExpanded());
    // Ticking Druck P2 leaves Hydraulik partly checked, and the screen must show that state.
    click(pressure, CTVRTreeCtrl::HitZone::CheckBox);
    EXPECT_EQ(hydraulics->checkState(0), Qt::PartiallyChecked) << "one of its channels ticked";
    expectShownAsPainted("a channel ticked");
    click(pressure, CTVRTreeCtrl::HitZone::CheckBox);
    EXPECT_EQ(hydraulics->checkState(0), Qt::Unchecked);
    expectShownAsPainted("the channel unticked");
    // Clicking the Motor group box ticks both of its channels.
    click(motor, CTVRTreeCtrl::HitZone::CheckBox);
    EXPECT_EQ(Ticks(), "00011");
    expectShownAsPainted("another group ticked");
    // Druck P2 is ticked again: Ticks shows it second, and both Motor channels are still ticked.
    click(pressure, CTVRTreeCtrl::HitZone::CheckBox);
    EXPECT_EQ(Ticks(), "01011");
    EXPECT_EQ(hydraulics->checkState(0), Qt::PartiallyChecked);
    expectShownAsPainted("the channel ticked again");
}

}  // namespace
