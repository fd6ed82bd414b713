#include "platform/qt/file_chooser.h"

#include "tests/scoped_env.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::platform::FileChooser;

// The replacement character a byte that is no UTF-8 is shown as.
const QString kBad = QString(QChar::ReplacementCharacter);

class ChooserFixture : public ::testing::Test {
protected:
    ChooserFixture()
    {
        tvr::test::EnsureWidgetApplication();
        for (const char* folder : {"sub", "w", "f\xFF"}) std::filesystem::create_directories(In(folder));
        for (const char* file : {"r\xFF\xFE.kmd", "plain.kmd", "w\\x.kmd", "w/x.kmd", "notes.txt",
                                 "sub/inner.kmd", "d\xFE.kmd", "d\xFF.kmd", ".hidden.kmd"})
            std::ofstream(In(file)) << "x";
    }
    std::string In(const std::string& name) const { return m_tmp.Path() + "/" + name; }

    static std::unique_ptr<FileChooser> Open(FileChooser::Mode mode, const std::string& folder)
    {
        auto chooser = std::make_unique<FileChooser>(mode, nullptr);
        chooser->SetTypes({QStringLiteral("Recordings (*.kmd *.KMD)"), QStringLiteral("All Files (*)")});
        chooser->SetDefaultSuffix(QStringLiteral("csv"));
        chooser->SetUnknownBytesText(QStringLiteral("unknown bytes in %1"));
        chooser->SetFolder(folder);
        chooser->show();
        return chooser;
    }
    // The rows of the list that read `shown`, top to bottom.
    static std::vector<QModelIndex> Rows(const FileChooser& chooser, const QString& shown)
    {
        std::vector<QModelIndex> rows;
        const QAbstractItemModel* model = chooser.List()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == shown) rows.push_back(model->index(row, 0));
        return rows;
    }
    static void Click(FileChooser& chooser, const QModelIndex& row)
    {
        QTreeView* view = chooser.List();
        view->scrollTo(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
    }
    static void Enter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }
    // Key presses that write the text, as a keyboard (or its input method) does for any character.
    static void Type(QWidget* widget, const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(widget, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    tvr::test::TempDir m_tmp{"chooser"};
};

// Every name the folder has is listed as the system shows it and comes back as its bytes, whichever way
// the user picks it: clicked, completed from its first letter, typed, or the one of two alike clicked.
TEST_F(ChooserFixture, APickedNameIsTheFileItNamesByteForByte)
{
    struct Row {
        const char* name;
        std::function<void(FileChooser&)> pick;
        std::string chosen;  // relative to the folder
    };
    const Row rows[] = {
        {"clicked, then Enter",
         [](FileChooser& c) {
             Click(c, Rows(c, "r" + kBad + kBad + ".kmd").at(0));
             Enter(c.NameField());
         },
         "r\xFF\xFE.kmd"},
        {"double-clicked",
         [](FileChooser& c) {
             const QModelIndex row = Rows(c, "r" + kBad + kBad + ".kmd").at(0);
             Click(c, row);
             QTest::mouseDClick(c.List()->viewport(), Qt::LeftButton, {}, c.List()->visualRect(row).center());
         },
         "r\xFF\xFE.kmd"},
        {"completed from its first letter",
         [](FileChooser& c) {
             Type(c.NameField(), QStringLiteral("r"));
             QAbstractItemView* popup = c.NameField()->completer()->popup();
             ASSERT_TRUE(popup->isVisible());
             QTest::keyClick(popup, Qt::Key_Down);
             Enter(popup);
             Enter(c.NameField());
         },
         "r\xFF\xFE.kmd"},
        {"typed as it reads",
         [](FileChooser& c) {
             Type(c.NameField(), "r" + kBad + kBad + ".kmd");
             Enter(c.NameField());
         },
         "r\xFF\xFE.kmd"},
        {"a backslash typed is part of the name",
         [](FileChooser& c) {
             Type(c.NameField(), QStringLiteral("w\\x.kmd"));
             Enter(c.NameField());
         },
         "w\\x.kmd"},
        {"a folder typed opens, then Enter on a row of it",
         [](FileChooser& c) {
             Type(c.NameField(), QStringLiteral("sub"));
             Enter(c.NameField());
             ASSERT_FALSE(c.isHidden());
             Click(c, Rows(c, QStringLiteral("inner.kmd")).at(0));
             Enter(c.List());
         },
         "sub/inner.kmd"},
        {"Enter on a folder's row opens it, Backspace goes back up",
         [](FileChooser& c) {
             Click(c, Rows(c, QStringLiteral("sub")).at(0));
             Enter(c.List());
             ASSERT_EQ(Rows(c, QStringLiteral("inner.kmd")).size(), 1u);
             QTest::keyClick(c.List(), Qt::Key_Backspace);
             Click(c, Rows(c, QStringLiteral("plain.kmd")).at(0));
             Enter(c.NameField());
         },
         "plain.kmd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto chooser = Open(FileChooser::Mode::Open, m_tmp.Path());
        // The type chosen shows recordings and folders; hidden files stay hidden.
        EXPECT_TRUE(Rows(*chooser, QStringLiteral("notes.txt")).empty());
        EXPECT_TRUE(Rows(*chooser, QStringLiteral(".hidden.kmd")).empty());
        row.pick(*chooser);
        EXPECT_EQ(chooser->result(), QDialog::Accepted);
        EXPECT_EQ(chooser->ChosenPath(), In(row.chosen));
    }

    // Two names that read alike: each row clicked is its own file.
    std::set<std::string> chosen;
    for (std::size_t n = 0; n < 2; ++n) {
        auto chooser = Open(FileChooser::Mode::Open, m_tmp.Path());
        const std::vector<QModelIndex> alike = Rows(*chooser, "d" + kBad + ".kmd");
        ASSERT_EQ(alike.size(), 2u);
        Click(*chooser, alike[n]);
        Enter(chooser->NameField());
        EXPECT_EQ(chooser->result(), QDialog::Accepted);
        chosen.insert(chooser->ChosenPath());
    }
    EXPECT_EQ(chosen, (std::set<std::string>{In("d\xFE.kmd"), In("d\xFF.kmd")}));
}

// A name whose bytes cannot be known from what was typed, or a file that is not there, is told and
// nothing is chosen; the chooser stays open for another name.
TEST_F(ChooserFixture, ANameThatNamesNoKnownFileIsToldAndNotChosen)
{
    struct Row {
        const char* name;
        FileChooser::Mode mode;
        QString typed;
        QString told;  // a part of the warning's text
    };
    const Row rows[] = {
        {"two names read alike", FileChooser::Mode::Open, "d" + kBad + ".kmd",
         QStringLiteral("unknown bytes in d") + kBad + QStringLiteral(".kmd")},
        {"a replacement character in a new name", FileChooser::Mode::Save, "new" + kBad,
         QStringLiteral("unknown bytes in new") + kBad},
        {"a missing file", FileChooser::Mode::Open, QStringLiteral("missing.kmd"),
         QStringLiteral("missing.kmd")},
        {"a missing folder", FileChooser::Mode::Save, QStringLiteral("nowhere/x.csv"),
         QStringLiteral("nowhere")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto chooser = Open(row.mode, m_tmp.Path());
        QString told;
        QTimer::singleShot(0, [&told] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = box->text();
                box->accept();
            }
        });
        Type(chooser->NameField(), row.typed);
        Enter(chooser->NameField());
        EXPECT_TRUE(told.contains(row.told)) << told.toStdString();
        EXPECT_TRUE(chooser->isVisible());
        EXPECT_TRUE(chooser->ChosenPath().empty());
    }
}

// In a folder as deep as one path reaches, a folder one level deeper is listed like any other, and
// opening it, or a name typed into it, is told as out of the system's reach instead of as missing.
TEST_F(ChooserFixture, AFolderDeeperThanOnePathIsListedAndToldOutOfReach)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(m_tmp.Path().c_str()), 0);
    const std::string level(250, 'd');
    std::string reachable = m_tmp.Path();
    int depth = 0;
    for (; reachable.size() + 1 + level.size() < PATH_MAX; reachable += "/" + level, ++depth) {
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(level.c_str()), 0);
    }
    ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);

    auto chooser = Open(FileChooser::Mode::Open, reachable);
    const std::vector<QModelIndex> rows = Rows(*chooser, QString::fromStdString(level));
    ASSERT_EQ(rows.size(), 1u);
    auto told = [&chooser](const std::function<void()>& step) {
        QString text;
        QTimer::singleShot(0, [&text] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        step();
        EXPECT_TRUE(chooser->isVisible());
        EXPECT_TRUE(chooser->ChosenPath().empty());
        return text.toStdString();
    };
    EXPECT_NE(told([&] {
                  Click(*chooser, rows[0]);
                  Enter(chooser->List());
              }).find("File name too long"),
              std::string::npos);
    // Still in the folder the user was in.
    EXPECT_EQ(Rows(*chooser, QString::fromStdString(level)).size(), 1u);
    EXPECT_NE(told([&] {
                  chooser->NameField()->setFocus();
                  Type(chooser->NameField(), QString::fromStdString(level + "/deep.kmd"));
                  Enter(chooser->NameField());
              }).find("File name too long"),
              std::string::npos);
    chooser.reset();

    // The folders go level by level: no path to them is short enough for the system.
    ::rmdir(level.c_str());
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(level.c_str());
    }
    std::filesystem::current_path(previous);
}

// A save chooser gives back the proposed name exactly as it was proposed, in a folder whose name is no
// UTF-8 as well, and adds the default extension only to a typed name without one.
TEST_F(ChooserFixture, ASaveChooserKeepsTheBytesOfWhatItProposes)
{
    struct Row {
        const char* name;
        std::string folder;
        std::string proposal;  // empty: none
        QString typed;
        std::string chosen;
    };
    const Row rows[] = {
        {"the proposal as it stands", "", In("r\xFF\xFE.csv"), {}, In("r\xFF\xFE.csv")},
        {"a proposed name in the folder", In("f\xFF"), "e\xE9.csv", {}, In("f\xFF/e\xE9.csv")},
        {"a typed name in that folder", In("f\xFF"), "", QStringLiteral("neu"), In("f\xFF/neu.csv")},
        {"an extension typed is kept", m_tmp.Path(), "", QStringLiteral("a.txt"), In("a.txt")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto chooser = Open(FileChooser::Mode::Save, m_tmp.Path());
        if (!row.folder.empty()) chooser->SetFolder(row.folder);
        if (!row.proposal.empty()) chooser->SetProposal(row.proposal);
        if (!row.typed.isEmpty()) Type(chooser->NameField(), row.typed);
        Enter(chooser->NameField());
        EXPECT_EQ(chooser->result(), QDialog::Accepted);
        EXPECT_EQ(chooser->ChosenPath(), row.chosen);
    }
}

// Presses Tab from the name field until `target` has the keyboard; false when the tab order never reaches it.
bool TabTo(FileChooser& chooser, QWidget* target)
{
    chooser.activateWindow();
    (void)QTest::qWaitForWindowActive(&chooser);
    chooser.NameField()->setFocus();
    for (int i = 0; i < 20 && chooser.focusWidget() != target; ++i)
        QTest::keyClick(chooser.focusWidget(), Qt::Key_Tab);
    return chooser.focusWidget() == target;
}

// The places beside the list: home, the recording's folder, the recent folders that still exist and the file
// system, each showing its folder when clicked or chosen with the keyboard, without choosing a file.
TEST_F(ChooserFixture, APlaceShowsItsFolderByMouseAndByKeyboard)
{
    for (const char* folder : {"home", "rec", "old"}) std::filesystem::create_directories(In(folder));
    std::ofstream(In("rec/a.kmd")) << "x";
    std::ofstream(In("old/b.kmd")) << "x";
    tvr::test::ScopedEnv home("HOME", In("home").c_str());
    auto chooser = Open(FileChooser::Mode::Open, m_tmp.Path());
    chooser->SetRecordingFolder(In("rec"));
    chooser->SetRecentFolders({In("old"), In("gone"), In("rec")});

    QListWidget* places = chooser->Places();
    EXPECT_EQ(places->accessibleName(), QStringLiteral("Places"));
    std::vector<std::pair<QString, std::string>> listed;
    for (int row = 0; row < places->count(); ++row) {
        const QListWidgetItem* item = places->item(row);
        listed.emplace_back(item->text(), item->toolTip().toStdString());
        // A screen reader tells the folder behind each name.
        EXPECT_EQ(item->data(Qt::AccessibleDescriptionRole).toString(), item->toolTip());
    }
    // The missing folder is left out, and a folder is offered once.
    const std::vector<std::pair<QString, std::string>> expected = {
        {QStringLiteral("Home"), In("home")},
        {QStringLiteral("Recording's folder"), In("rec")},
        {QStringLiteral("old"), In("old")},
        {QStringLiteral("File system"), "/"}};
    std::vector<std::pair<QString, std::string>> ours;
    for (const auto& place : listed)
        if (std::find(expected.begin(), expected.end(), place) != expected.end()) ours.push_back(place);
    EXPECT_EQ(ours, expected);
    for (const auto& place : listed) EXPECT_NE(place.second, In("gone"));

    auto find = [places](const QString& text) {
        for (int row = 0; row < places->count(); ++row)
            if (places->item(row)->text() == text) return places->item(row);
        return static_cast<QListWidgetItem*>(nullptr);
    };
    // Clicked.
    QListWidgetItem* recording = find(QStringLiteral("Recording's folder"));
    ASSERT_NE(recording, nullptr);
    QTest::mouseClick(places->viewport(), Qt::LeftButton, {}, places->visualItemRect(recording).center());
    EXPECT_EQ(chooser->Folder(), In("rec"));
    EXPECT_EQ(Rows(*chooser, QStringLiteral("a.kmd")).size(), 1u);
    // Reached with Tab, stepped to with the arrow keys, shown with Enter; the chooser stays open.
    ASSERT_TRUE(TabTo(*chooser, places));
    QListWidgetItem* old = find(QStringLiteral("old"));
    while (places->currentItem() != old && places->currentRow() + 1 < places->count())
        QTest::keyClick(places, Qt::Key_Down);
    ASSERT_EQ(places->currentItem(), old);
    Enter(places);
    EXPECT_EQ(chooser->Folder(), In("old"));
    EXPECT_EQ(Rows(*chooser, QStringLiteral("b.kmd")).size(), 1u);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_TRUE(chooser->ChosenPath().empty());
}

// In a small chooser the places keep names as long as the program's own longest ("Ordner der Aufzeichnung")
// whole; a name longer than the sidebar can hold is cut, and its tool tip tells it whole with its folder.
TEST_F(ChooserFixture, APlaceNameIsWholeOrToldWholeInItsTip)
{
    const std::string longName = "Messungen des Prüfstands drei aus dem Winter, alle Kanäle";
    for (const std::string& folder : {std::string("Ordner der Aufzeichnung"), longName})
        std::filesystem::create_directories(In(folder));
    FileChooser chooser(FileChooser::Mode::Open, nullptr);
    chooser.SetFolder(m_tmp.Path());
    chooser.SetRecentFolders({In("Ordner der Aufzeichnung"), In(longName)});
    chooser.resize(720, 520);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    QListWidget* places = chooser.Places();
    const int room = places->viewport()->width();
    bool sawShort = false;
    bool sawLong = false;
    for (int row = 0; row < places->count(); ++row) {
        const QListWidgetItem* item = places->item(row);
        const int needs = places->sizeHintForIndex(places->model()->index(row, 0)).width();
        const QString folder = item->data(Qt::AccessibleDescriptionRole).toString();
        if (item->text() == QStringLiteral("Ordner der Aufzeichnung")) {
            sawShort = true;
            EXPECT_LE(needs, room) << "cut";
            EXPECT_EQ(item->toolTip(), folder);
        } else if (item->text() == QString::fromStdString(longName)) {
            sawLong = true;
            EXPECT_GT(needs, room);
            EXPECT_EQ(item->toolTip(), QString::fromStdString(longName + "\n" + In(longName)));
        }
    }
    EXPECT_TRUE(sawShort);
    EXPECT_TRUE(sawLong);
    // The sidebar stays a side bar.
    EXPECT_LE(places->width(), chooser.width() / 3);
}

// "New Folder" makes a folder of the name given in the folder shown and picks it in the list; a name the
// folder already has is told with its reason and makes nothing.
TEST_F(ChooserFixture, NewFolderMakesTheFolderNamedAndToldWhenItCannot)
{
    auto chooser = Open(FileChooser::Mode::Save, m_tmp.Path());
    EXPECT_EQ(chooser->NewFolderButton()->accessibleName(), QStringLiteral("New Folder"));
    // Answers the name question with `name`, and the warning that may follow.
    QString proposed;
    QString told;
    auto answer = [&](const QString& name) {
        QTimer::singleShot(0, [&, name] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (ask == nullptr) return;
            auto* field = ask->findChild<QLineEdit*>();
            proposed = field->text();
            field->selectAll();
            QTimer::singleShot(0, [&told] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    told = box->text();
                    box->accept();
                }
            });
            Type(field, name);
            Enter(field);
        });
    };
    // By keyboard: Tab to the button, Space.
    ASSERT_TRUE(TabTo(*chooser, chooser->NewFolderButton()));
    answer(QStringLiteral("Messung 7"));
    QTest::keyClick(chooser->NewFolderButton(), Qt::Key_Space);
    EXPECT_EQ(proposed, QStringLiteral("New Folder"));
    EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(In("Messung 7")));
    EXPECT_EQ(chooser->List()->currentIndex().siblingAtColumn(0).data().toString(),
              QStringLiteral("Messung 7"));
    EXPECT_EQ(chooser->focusWidget(), chooser->List());
    EXPECT_TRUE(chooser->isVisible());

    // By mouse, a name the folder has.
    const auto before = std::distance(std::filesystem::directory_iterator(m_tmp.Path()), {});
    answer(QStringLiteral("Messung 7"));
    QTest::mouseClick(chooser->NewFolderButton(), Qt::LeftButton);
    EXPECT_TRUE(told.contains(QString::fromStdString(In("Messung 7")))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("File exists"))) << told.toStdString();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_tmp.Path()), {}), before);
    EXPECT_TRUE(chooser->isVisible());
}

// The mount points of volumes a user mounts, blanks and all, and nothing of the system's own mounts.
TEST(FileChooserPlaces, VolumesOfTheMountTable)
{
    const std::string table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/sdb1 /media/anna/USB\\040Stick vfat rw 0 0\n"
        "/dev/sdc1 /run/media/anna/Messdaten ext4 rw 0 0\n"
        "server:/x /mnt/archiv nfs rw 0 0\n"
        "tmpfs /mnt tmpfs rw 0 0\n"
        "/dev/sdb1 /media/anna/USB\\040Stick vfat rw 0 0";
    EXPECT_EQ(
        tvr::platform::VolumesFromMountTable(table),
        (std::vector<std::string>{"/media/anna/USB Stick", "/run/media/anna/Messdaten", "/mnt/archiv"}));
}

}  // namespace
