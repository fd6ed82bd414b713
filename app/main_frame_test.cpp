// The main frame on the offscreen platform: title, memory read-out, lock icons and enabling, drops, close,
// help, prompts and the tool bar.
#include "app/main_frame.h"
#include "foundation/file.h"

#include "app/about_dlg.h"
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "foundation/registry.h"
#include "foundation/tools.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "platform/qt/qstring_codec.h"
#include "tests/block_builder.h"
#include "tests/frame_fixture.h"
#include "tests/private_environment.h"
#include "tests/recording_blocks.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using tvr::test::Bytes;
using tvr::test::ScopedEnv;
using tvr::test::ScriptedUi;
namespace fs = std::filesystem;

namespace {

Bytes Recording(const char* lockPassword = nullptr)
{
    Bytes b = Bytes::File();
    if (lockPassword != nullptr) b.Raw(tvr::test::HiddenText("LockPass", lockPassword));
    return b.Raw(tvr::test::TempChannelBlocks());
}

class FrameFixture : public tvr::test::FrameTest {
protected:
    std::string Title() const { return m_frame->windowTitle().toStdString(); }
    // A drop of the URLs onto the frame, as the desktop delivers it.
    void Drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_frame.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_frame.get(), &drop);
    }
    QAction* ToolBarAction(std::uint32_t id) const
    {
        for (QAction* action : m_frame->ToolBar()->actions())
            if (!action->isSeparator() && action->data().toUInt() == id) return action;
        return nullptr;
    }
};

TEST_F(FrameFixture, TitleFollowsTheDocument)
{
    EXPECT_EQ(Title(), "Kalmoran - Reader 2.77");
    ASSERT_TRUE(Recording().WriteTo(Path("first.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("first.kmd").c_str()));
    EXPECT_EQ(Title(), "first.kmd - Kalmoran - Reader 2.77");
    m_app.GetDocument()->OnNewDocument();
    EXPECT_EQ(Title(), "Kalmoran - Reader 2.77");

    // The title names the file as the system names it: a backslash is part of a name here, another script
    // shows as it is, and a byte that is no UTF-8 shows as the replacement character, never as a guess.
    fs::create_directories(Path("w"));
    struct Row {
        const char* name;  // the file's bytes
        QString shown;
    };
    const Row rows[] = {
        {"w\\x.kmd", QStringLiteral("w\\x.kmd")},
        {"\xD0\x94\xD0\xB0.kmd", QStringLiteral("\u0414\u0430.kmd")},
        {"a\xFF.kmd", QStringLiteral("a\uFFFD.kmd")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Recording().WriteTo(Path(row.name)));
        ASSERT_TRUE(m_app.GetDocument()->OnOpenSystemPath(Path(row.name)));
        EXPECT_EQ(m_frame->windowTitle(), row.shown + QStringLiteral(" - Kalmoran - Reader 2.77"));
    }
}

TEST_F(FrameFixture, MemoryTexts)
{
    struct Row {
        std::uint64_t bytes;
        const char* text;
    };
    const Row rows[] = {{1023, "Mem: 1023 Bytes"},     {1536, "Mem: 1 kB"},
                        {5ull << 20, "Mem: 5.00 MB"},  {(101ull << 20) / 2, "Mem: 50.5 MB"},
                        {200ull << 20, "Mem: 200 MB"}, {5ull << 40, "Mem: 5242880 MB"}};
    {
        ScopedEnv german("LC_NUMERIC", "de_AT.UTF-8");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.bytes);
            EXPECT_EQ(std::string(CMainFrame::FormatMemoryText(row.bytes).View()), row.text);
        }
    }
    // No channel: the pane is disabled and keeps its text.
    CTVRStatusBar* bar = m_frame->StatusBar();
    const CTVRString before = bar->GetPaneText(3);
    m_frame->UpdateMemoryStatus();
    EXPECT_EQ(bar->GetPaneText(3), before);
    ASSERT_TRUE(Recording().WriteTo(Path("mem.kmd")));
    m_app.GetDocument()->OnOpenDocument(Path("mem.kmd").c_str());
    EXPECT_EQ(bar->GetPaneText(3).View().substr(0, 5), "Mem: ");
    EXPECT_EQ(bar->GetPaneText(3), m_frame->GetMemoryText());
}

TEST_F(FrameFixture, LockIconsAndSavingWhileLocked)
{
    EXPECT_EQ(m_frame->GetLockIcon(), CMainFrame::kIconNoPassword);
    ASSERT_TRUE(Recording("secret").WriteTo(Path("locked.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("locked.kmd").c_str()));
    ASSERT_TRUE(m_app.GetDocument()->IsLocked());
    EXPECT_EQ(m_frame->GetLockIcon(), CMainFrame::kIconLocked);
    for (std::uint32_t id :
         {tvr::app::ID_FILE_SAVE, tvr::app::ID_FILE_SAVE_AS, tvr::app::ID_FILE_SAVE_SELECTIVE})
        EXPECT_FALSE(m_frame->IsCommandEnabled(id)) << id;
    EXPECT_TRUE(m_frame->IsCommandEnabled(tvr::app::ID_FILE_OPEN));
    m_frame->UpdateToolBar();
    EXPECT_FALSE(ToolBarAction(tvr::app::ID_FILE_SAVE)->isEnabled());

    m_app.GetDocument()->SetLocked(false, true);
    EXPECT_EQ(m_frame->GetLockIcon(), CMainFrame::kIconUnlocked);
    ASSERT_TRUE(Recording().WriteTo(Path("open.kmd")));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(Path("open.kmd").c_str()));
    EXPECT_EQ(m_frame->GetLockIcon(), CMainFrame::kIconNoPassword);
    EXPECT_TRUE(m_frame->IsCommandEnabled(tvr::app::ID_FILE_SAVE_AS));
    m_frame->UpdateToolBar();
    EXPECT_TRUE(ToolBarAction(tvr::app::ID_FILE_SAVE)->isEnabled());
}

TEST_F(FrameFixture, DropsOpenTheFirstLocalFileUnlessItIsTheDocument)
{
    for (const char* name : {"a.kmd", "b.kmd", "c.kmd"}) ASSERT_TRUE(Recording().WriteTo(Path(name)));
    Drop({QUrl(QStringLiteral("https://example.com/x.kmd")),
          QUrl::fromLocalFile(QString::fromStdString(Path("b.kmd"))),
          QUrl::fromLocalFile(QString::fromStdString(Path("a.kmd"))),
          QUrl::fromLocalFile(QString::fromStdString(Path("c.kmd")))});
    EXPECT_EQ(std::string(m_app.m_currentPath.View()), Path("b.kmd"));
    EXPECT_TRUE(m_ui.boxes.empty());

    // The same file again (by another spelling of its path) is not loaded again.
    m_app.GetDocument()->GetRecord().GetChannels().GetAt(0)->m_name = "edited";
    Drop({QUrl::fromLocalFile(QString::fromStdString(m_tmp.Path() + "/./b.kmd"))});
    EXPECT_EQ(std::string(m_app.GetDocument()->GetRecord().GetChannels().GetAt(0)->GetName().View()),
              "edited");

    // A name with characters Windows-1252 lacks opens as the file it names.
    const std::string odd = Path("\xE2\x82\xAC\xE2\x80\xA0\xE4\xB8\xAD.kmd");
    ASSERT_TRUE(Recording().WriteTo(odd));
    Drop({QUrl::fromLocalFile(QString::fromStdString(odd))});
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_EQ(tvr::foundation::ToSystemPath(m_app.m_currentPath), odd);
}

// A text file dropped opens as a recording does; the rows it holds without their time are told of.
TEST_F(FrameFixture, DropsOpenTextFilesAndTellOfRowsWithoutTheirTime)
{
    const std::string path = Path("logger.csv");
    ASSERT_TRUE(Bytes()
                    .Raw("Zeit;Wert\r\n15.03.2023 10:00:00;1\r\n;2\r\n15.03.2023 10:00:02;3\r\n"
                         "15.03.2023 10:00:03;4\r\n")
                    .WriteTo(path));
    m_ui.boxes.clear();
    Drop({QUrl::fromLocalFile(QString::fromStdString(path))});
    EXPECT_EQ(std::string(m_app.m_currentPath.View()), path);
    ASSERT_EQ(m_app.GetDocument()->GetRecord().GetChannels().GetCount(), 1u);
    // The values of the rows with a time, each at its own (a grid of seconds, the second without one a gap).
    const CTVRChannel& ch = *m_app.GetDocument()->GetRecord().GetChannels().GetAt(0);
    std::vector<std::pair<double, double>> samples;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i)
        if (!ch.IsInvalidAt(i)) samples.emplace_back(ch.GetXAt(i), ch.GetValueAt(i));
    EXPECT_EQ(samples, (std::vector<std::pair<double, double>>{{0, 1}, {2, 3}, {3, 4}}));
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{
                                std::string(m_app.LoadString(CKalmoranDoc::kRowWithoutTimeText).View())});
}

// What the desktop drops is the system's bytes: a name that is no UTF-8 opens as the file it names, and a
// file in a folder deeper than the system takes in one path is said to be out of reach, not missing.
TEST_F(FrameFixture, DropsOfNamesTheSystemHasOpenOrSayWhyNot)
{
    const std::string odd = Path("r\xFF\xFE.kmd");
    ASSERT_TRUE(Recording().WriteTo(odd));
    Drop({QUrl::fromEncoded(QByteArray("file://") + QByteArray::fromStdString(odd).toPercentEncoding("/"))});
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{});
    EXPECT_EQ(tvr::foundation::ToSystemPath(m_app.m_currentPath), odd);

    const fs::path previous = fs::current_path();
    ASSERT_EQ(::chdir(m_tmp.Path().c_str()), 0);
    const std::string level(250, 'd');
    std::string deep = m_tmp.Path();
    int depth = 0;
    for (; deep.size() < PATH_MAX + 300; deep += "/" + level, ++depth) {
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(level.c_str()), 0);
    }
    ASSERT_TRUE(Recording().WriteTo("deep.kmd"));
    deep += "/deep.kmd";
    Drop({QUrl::fromLocalFile(QString::fromStdString(deep))});
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_NE(m_ui.boxes[0].text.find("is longer than the system accepts a path"), std::string::npos)
        << m_ui.boxes[0].text;
    EXPECT_EQ(tvr::foundation::ToSystemPath(m_app.m_currentPath), odd);
    // The folders go level by level: no path to them is short enough for the system.
    ::unlink("deep.kmd");
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(level.c_str());
    }
    fs::current_path(previous);
}

TEST_F(FrameFixture, CloseAsksAboutChangesAndWritesTheOptions)
{
    m_app.m_language = 1;
    m_app.m_showValues = true;
    m_app.SetModified();
    m_frame->close();
    // The question comes (No here) and the options reach the registry.
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].text, "Do you want to save your changes?");
    CTVRVariables list;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kSettingsKey, list), 0);
    CTVRString language;
    list.GetText("Language", language);
    EXPECT_EQ(language, "English");
    bool values = false;
    list.GetBool("ShowValues", values);
    EXPECT_TRUE(values);
}

TEST_F(FrameFixture, HelpShowsThePagesOfTheLanguageAndWritesNoFile)
{
    m_app.m_language = 0;
    m_frame->OnCommand(tvr::app::ID_HELP_INDEX);
    ASSERT_NE(m_frame->HelpWindow(), nullptr);
    EXPECT_TRUE(m_frame->HelpWindow()->toPlainText().contains(QStringLiteral("Aufzeichnungen öffnen")));
    m_app.m_language = 1;
    m_frame->OnCommand(tvr::app::ID_HELP_INDEX);
    EXPECT_TRUE(m_frame->HelpWindow()->toPlainText().contains(QStringLiteral("Opening recordings")));
    EXPECT_EQ(m_frame->HelpWindow()->windowTitle().toStdString(), "Kalmoran - Reader Help");
    EXPECT_TRUE(fs::is_empty(Path("tmp")));
}

// Space and Backspace step through every type the program reads; the help says so where it names the
// keys, and names every mouse action and key in its tables.
TEST_F(FrameFixture, HelpTellsTheStepsThroughAFolderAndEveryKey)
{
    struct Row {
        std::int32_t language;
        const char* keys;
        std::vector<const char*> named;  // keys and actions the help must name
    };
    const Row rows[] = {
        {0,
         "Leertaste",
         {"Strg+Z", "Strg+0", "Strg+Q", "Strg+O", "F1", "Esc", "Strg + Mausrad", "Doppelklick",
          "Legendeneintrag", "Messen differentiell", "Rezoom"}},
        {1,
         "Space",
         {"Ctrl+Z", "Ctrl+0", "Ctrl+Q", "Ctrl+O", "F1", "Escape", "Ctrl + wheel", "Double click",
          "Legend entry", "Differential Measure", "Rezoom"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        m_app.m_language = row.language;
        m_frame->OnCommand(tvr::app::ID_HELP_INDEX);
        ASSERT_NE(m_frame->HelpWindow(), nullptr);
        const QString text = m_frame->HelpWindow()->toPlainText();
        QString stepping;
        for (const QString& block : text.split(QLatin1Char('\n')))
            if (block.contains(QString::fromLatin1(row.keys)) && block.contains(QStringLiteral(".kmd")))
                stepping = block;
        ASSERT_FALSE(stepping.isEmpty()) << "the help names no stepping keys";
        for (const char* type : {".kmd", ".tvd", ".qyr"})
            EXPECT_TRUE(stepping.contains(QString::fromLatin1(type))) << stepping.toStdString();
        for (const char* named : row.named) EXPECT_TRUE(text.contains(QString::fromUtf8(named))) << named;
    }
    m_frame->HelpWindow()->close();
}

TEST_F(FrameFixture, AnOpenHelpWindowFollowsTheLanguageAndOpensOverTheMainWindow)
{
    m_frame->setGeometry(60, 80, 700, 600);
    m_app.m_language = 1;
    m_frame->OnCommand(tvr::app::ID_HELP_INDEX);
    QTextBrowser* help = m_frame->HelpWindow();
    ASSERT_NE(help, nullptr);
    // Window frames may differ by a few pixels.
    EXPECT_LE((help->geometry().center() - m_frame->geometry().center()).manhattanLength(), 8)
        << "not over the menus at the corner";

    m_app.m_dialogs.language = [](std::int32_t& language) { language = 0; };
    m_frame->OnCommand(tvr::app::ID_LANGUAGE);
    EXPECT_TRUE(help->toPlainText().contains(QStringLiteral("Aufzeichnungen öffnen")));
    EXPECT_EQ(help->windowTitle(), tvr::platform::ToQString(CTVRTools::LoadLangString(80450, 0).View()));
    help->close();
}

TEST_F(FrameFixture, LanguageSwitchShowsThePromptAgainAndRelabels)
{
    CTVRStatusBar* bar = m_frame->StatusBar();
    EXPECT_EQ(std::string(bar->GetPaneText(0).View()), "Ready");
    bar->OnSetText("2");
    EXPECT_EQ(std::string(bar->GetPaneText(0).View()), "Opens an existing document");
    m_app.m_dialogs.language = [](std::int32_t& language) { language = 0; };
    m_frame->OnCommand(tvr::app::ID_LANGUAGE);
    EXPECT_EQ(std::string(bar->GetPaneText(0).View()),
              "\xD6"
              "ffnet ein bestehendes Dokument");
    EXPECT_EQ(m_frame->menuBar()->actions().at(0)->text().toStdString(), "&Datei");
    EXPECT_EQ(m_frame->menuBar()->actions().at(3)->text().toStdString(), "&?");
    // Rebuilt menus replace the old ones: a long session of switches and opened files keeps four menus
    // (beside the bar's own untitled overflow menu).
    for (int i = 0; i < 3; ++i) m_frame->OnCommand(tvr::app::ID_LANGUAGE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qsizetype menus = 0;
    for (QMenu* menu : m_frame->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        menus += menu->title().isEmpty() ? 0 : 1;
    EXPECT_EQ(menus, m_frame->menuBar()->actions().size());
}

// The mouse on an item of the open View menu: the status bar says what that very item shows or hides,
// in its own words (the prompt names what the item's label names), in both languages.
TEST_F(FrameFixture, TheViewMenuPromptsNameTheBarsTheirItemsSwitch)
{
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    // Letters only, lower case: "&Status Bar" and "the status bar" both read "statusbar".
    const auto letters = [](const QString& text) {
        QString out;
        for (const QChar c : text)
            if (c.isLetter()) out += c.toLower();
        return out;
    };
    for (const std::int32_t language : {1, 0}) {
        m_app.m_dialogs.language = [language](std::int32_t& chosen) { chosen = language; };
        m_frame->OnCommand(tvr::app::ID_LANGUAGE);
        QAction* viewItem = m_frame->menuBar()->actions().at(1);
        QMenu* view = viewItem->menu();
        ASSERT_NE(view, nullptr);
        QTest::mouseClick(m_frame->menuBar(), Qt::LeftButton, {},
                          m_frame->menuBar()->actionGeometry(viewItem).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        for (const std::uint32_t id : {tvr::app::ID_VIEW_TOOLBAR, tvr::app::ID_VIEW_STATUS_BAR}) {
            QAction* item = nullptr;
            for (QAction* action : view->actions())
                if (action->data().toUInt() == id) item = action;
            ASSERT_NE(item, nullptr) << id;
            QTest::mouseMove(view, view->actionGeometry(item).center());
            QApplication::processEvents();
            const QString prompt =
                tvr::platform::ToQString(std::string_view(m_frame->StatusBar()->GetPaneText(0).View()));
            SCOPED_TRACE(testing::Message()
                         << language << ": " << item->text().toStdString() << " / " << prompt.toStdString());
            EXPECT_TRUE(letters(prompt).contains(letters(item->text().section('\t', 0, 0))));
        }
        view->close();
    }
}

TEST_F(FrameFixture, ControlKeysReachTheFileCommandsAndCopyStaysWithTheFocus)
{
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    QTest::keyClick(m_frame.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(m_ui.requests.size(), 1u);
    EXPECT_EQ(std::string(m_ui.requests[0].title.View()), "Open");
    QTest::keyClick(m_frame.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(m_ui.requests.size(), 2u);
    EXPECT_EQ(std::string(m_ui.requests[1].title.View()), "Save As");
    // Ctrl+N has no handler, Ctrl+C belongs to whatever window has the focus: no chooser, no box.
    QTest::keyClick(m_frame.get(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(m_frame.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_ui.requests.size(), 2u);
    EXPECT_TRUE(m_ui.boxes.empty());
}

TEST_F(FrameFixture, ToolBarInOrderWithTipsAndPaneSwitchMarks)
{
    std::vector<std::uint32_t> ids;
    for (QAction* action : m_frame->ToolBar()->actions()) {
        ids.push_back(action->isSeparator() ? 0 : action->data().toUInt());
        EXPECT_TRUE(!action->toolTip().isEmpty() || action->isSeparator()) << action->data().toUInt();
    }
    EXPECT_EQ(ids, std::vector<std::uint32_t>(std::begin(tvr::app::kToolBarButtons),
                                              std::end(tvr::app::kToolBarButtons)));

    // The View menu's pane switch: its mark follows the record window.
    QMenu* view = m_frame->menuBar()->actions().at(1)->menu();
    auto mark = [&](std::uint32_t id) {
        for (QAction* action : m_frame->menuBar()->actions().at(1)->menu()->actions())
            if (action->data().toUInt() == id) return action->isChecked();
        ADD_FAILURE() << "no item " << id;
        return false;
    };
    ASSERT_NE(view, nullptr);
    const bool before = mark(tvr::app::ID_SHOW_COMMENT);
    EXPECT_EQ(before, m_app.m_showComment);
    m_frame->OnCommand(tvr::app::ID_SHOW_COMMENT);
    EXPECT_EQ(mark(tvr::app::ID_SHOW_COMMENT), !before);
    EXPECT_EQ(m_frame->View().IsPaneShown(tvr::app::ID_SHOW_COMMENT), !before);
}

// Catches the links the about box hands to the desktop.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(FrameFixture, AboutBoxTextsAndOnlyWebLinksOpen)
{
    CAboutDlg dialog(1);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Kalmoran - Reader 2.77");
    EXPECT_EQ(dialog.Control(CAboutDlg::kVersion)->text().toStdString(), "Kalmoran - Reader 2.77");
    EXPECT_EQ(dialog.Control(CAboutDlg::kMaker)->text().toStdString(), "Kalmoran is developed by:");

    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    struct Row {
        const char* url;
        bool opens;
    };
    for (const Row& row : {Row{"https://example.com/updates", true}, Row{"http://example.com", true},
                           Row{"file:///usr/bin/xterm", false}, Row{"javascript:alert(1)", false},
                           Row{"https:///no-host", false}, Row{"mailto:a@example.com", false}}) {
        SCOPED_TRACE(row.url);
        catcher.opened.clear();
        EXPECT_EQ(CAboutDlg::OpenLink(QUrl(QString::fromLatin1(row.url))), row.opens);
        EXPECT_EQ(catcher.opened.size(), row.opens ? 1 : 0);
    }
    // The label's link goes the same road.
    catcher.opened.clear();
    emit dialog.Control(CAboutDlg::kWebsiteLink)->linkActivated(QStringLiteral("https://example.com/"));
    EXPECT_EQ(catcher.opened.size(), 1);
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The first size on screens of every size: 1280 x 800 where it fits with the window's borders, otherwise
// as much as the screen's free area holds; a shown window is moved into that area.
TEST(FrameFirstSize, TheWindowFitsTheScreensFreeArea)
{
    struct Case {
        const char* name;
        QRect available;  // the screen less its panels
        QMargins frame;   // the window system's borders around the client
        QPoint at;        // where the client stands
        bool shown;
        QRect expected;
    };
    const QMargins none;
    const QMargins borders(4, 28, 4, 4);
    const QPoint origin(0, 0);
    const Case cases[] = {
        {"full HD with a panel", {0, 0, 1920, 1040}, borders, {100, 80}, true, {100, 80, 1280, 800}},
        {"exactly 1280 x 800, no borders", {0, 0, 1280, 800}, none, origin, true, {0, 0, 1280, 800}},
        {"1024 x 700, no borders", {0, 0, 1024, 700}, none, origin, true, {0, 0, 1024, 700}},
        {"800 x 560, no borders", {0, 0, 800, 560}, none, origin, true, {0, 0, 800, 560}},
        {"1366 x 768 less a top panel, with borders",
         {0, 32, 1366, 736},
         borders,
         origin,
         true,
         {4, 60, 1280, 736 - 32}},
        {"1024 x 700 before the window is shown", {0, 0, 1024, 700}, none, origin, false, {0, 0, 1024, 700}},
        {"a window left over the right edge is moved in",
         {0, 0, 1600, 900},
         borders,
         {500, 50},
         true,
         {1600 - 4 - 1280, 50, 1280, 800}},
        {"a second screen right of the first",
         {1920, 0, 1024, 740},
         borders,
         {1930, 10},
         true,
         {1924, 28, 1024 - 8, 740 - 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect client(c.at, CMainFrame::kFirstSize);
        const QRect fitted = CMainFrame::FitClientToArea(client, c.frame, c.available, c.shown);
        EXPECT_EQ(fitted, c.expected);
        EXPECT_LE(fitted.width(), CMainFrame::kFirstSize.width());
        EXPECT_LE(fitted.height(), CMainFrame::kFirstSize.height());
        if (c.shown) {
            EXPECT_TRUE(c.available.contains(fitted.marginsAdded(c.frame)));
        }
    }
}

// The offscreen screen is smaller than the first size: the frame made as the program makes it fits it.
TEST_F(FrameFixture, TheFirstSizeFitsTheScreen)
{
    const QRect available = m_frame->screen()->availableGeometry();
    ASSERT_LT(available.width(), CMainFrame::kFirstSize.width());
    m_frame->resize(CMainFrame::kFirstSize);
    m_frame->FitToScreen();
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(m_frame->frameGeometry()))
        << m_frame->frameGeometry().width() << "x" << m_frame->frameGeometry().height() << " on "
        << available.width() << "x" << available.height();
}

}  // namespace

#include "main_frame_test.moc"
