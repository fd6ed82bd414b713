#include "platform/qt/file_chooser.h"

#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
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

}  // namespace
