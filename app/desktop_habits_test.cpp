// The habits users bring from the desktop programs they use every day, on the running program: tool tips
// and keys, F1 and Escape, a window that comes back as it was left, a status bar that says only what is
// true, a cursor dialog that never hides a cursor, a folder that steps through every recording.
#include "app/commands.h"
#include "app/kalmoran_doc.h"
#include "app/install_dialogs.h"
#include "app/main_frame.h"
#include "app/ui_services.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/value_table_dlg.h"
#include "foundation/tools.h"
#include "platform/qt/file_chooser.h"
#include "platform/qt/qstring_codec.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace tvr::app;
using tvr::test::Bytes;

namespace {

Bytes Recording(double offset = 0.0)
{
    Bytes file = Bytes::File();
    for (int k = 0; k < 2; ++k) {
        const std::string name = "Kanal " + std::to_string(k);
        Bytes p;
        p.U16(static_cast<std::uint16_t>(k)).U16(0).Str8(name.c_str()).Str8("Gruppe").Str8("").Str8("s");
        p.Str8(k == 0 ? "V" : "A").Str8("").U32(0).U8(0).U8(5).U8(0).F64(45000.5).F64(0.01).F64(0.0);
        file.Block(106, p);
    }
    for (int k = 0; k < 2; ++k) {
        Bytes p;
        for (int i = 0; i < 200; ++i) p.F64(offset + k + 0.01 * (i % 37));
        file.DataBlock(34, static_cast<std::uint32_t>(k), p);
    }
    return file;
}

QString Q(const CTVRString& text) { return tvr::platform::ToQString(text.View()); }

class DesktopHabits : public tvr::test::RunningProgram {
protected:
    DesktopHabits() : RunningProgram("desktop_habits") {}

    std::string Write(const std::string& name, double offset = 0.0)
    {
        const std::string path = m_tmp.Path() + "/" + name;
        EXPECT_TRUE(Recording(offset).WriteTo(path));
        return path;
    }
    void Open(const std::string& path)
    {
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(path.c_str()));
        Settle();
    }
    // The main window active, as it is under the user's hands: its shortcuts answer.
    void Activate()
    {
        m_frame->activateWindow();
        QApplication::setActiveWindow(m_frame.get());
        Settle();
    }
    static void Wait(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i) QTest::qWait(5);
    }
};

// Every tool bar button names its command in a tool tip, its menu item's text with the key beside it, and
// under the same name for screen readers; the menus show the keys that work.
TEST_F(DesktopHabits, ToolTipsAndMenusNameTheCommandsAndTheirKeys)
{
    QToolBar* bar = m_frame->ToolBar();
    int buttons = 0;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) continue;
        ++buttons;
        const std::uint32_t id = action->data().toUInt();
        SCOPED_TRACE(id);
        // The oracle is the menu: its item for the same command, without the access mark and the dots.
        QAction* item = tvr::test::FindMenuAction(*m_frame, id == ID_FILE_SAVE ? ID_FILE_SAVE_AS : id);
        ASSERT_NE(item, nullptr);
        QString name = item->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        if (name.endsWith(QStringLiteral("..."))) name.chop(3);
        const QString key = item->text().section(QLatin1Char('\t'), 1);
        const QString tip = action->toolTip();
        EXPECT_EQ(tip, key.isEmpty() ? name : name + QStringLiteral(" (") + key + QLatin1Char(')'));
        EXPECT_EQ(bar->widgetForAction(action)->accessibleName(), tip);
    }
    EXPECT_EQ(buttons, 8);
    EXPECT_EQ(bar->widgetForAction(bar->actions().front())->toolTip(), QStringLiteral("Open (Ctrl+O)"));

    struct Key {
        std::uint32_t command;
        const char* shown;
    };
    for (const Key& key :
         {Key{ID_FILE_OPEN, "Ctrl+O"}, Key{ID_FILE_SAVE_AS, "Ctrl+S"}, Key{ID_PRINT_PAGE, "Ctrl+P"},
          Key{ID_APP_EXIT, "Ctrl+Q"}, Key{ID_HELP_INDEX, "F1"}}) {
        QAction* item = tvr::test::FindMenuAction(*m_frame, key.command);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text().section(QLatin1Char('\t'), 1), QString::fromLatin1(key.shown)) << key.command;
    }

    // The tips follow the language, key names included: a German keyboard says "Strg".
    m_app.m_language = 0;
    m_app.LocalizeMenu();
    m_frame->SetLanguage(0);
    EXPECT_EQ(bar->actions().front()->toolTip(),
              Q(CTVRTools::LoadLangString(4105, 0)).remove(QLatin1Char('&')).chopped(3) +
                  QStringLiteral(" (Strg+O)"));
}

// F1 opens the help, which fits the screen; Escape closes it again. Ctrl+Q ends the program.
TEST_F(DesktopHabits, F1OpensTheHelpEscapeClosesItCtrlQQuits)
{
    Activate();
    QTest::keyClick(m_frame.get(), Qt::Key_F1);
    QTextBrowser* help = m_frame->HelpWindow();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    const QRect screen = m_frame->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(help->frameGeometry())) << screen.width() << "x" << screen.height();
    help->activateWindow();
    QApplication::setActiveWindow(help);
    QTest::keyClick(help, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(m_frame->HelpWindow() == nullptr || !m_frame->HelpWindow()->isVisible());

    Activate();
    QTest::keyClick(m_frame.get(), Qt::Key_Q, Qt::ControlModifier);
    Settle();
    EXPECT_FALSE(m_frame->isVisible());
}

// The grid of the value table and of the cursor dialog takes the keys it uses; Escape belongs to the
// dialog, which closes.
TEST_F(DesktopHabits, EscapeClosesTheValueTableAndTheCursorDialog)
{
    Open(Write("one.kmd"));
    CTVRCurveWnd& curves = Curves();
    const auto settle = [] { Settle(); };
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdShowAsTable, settle));
    Wait([&] { return curves.GetTableDialog() != nullptr; });
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(curves.GetTableDialog());
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    table->Grid().setFocus();
    QTest::keyClick(&table->Grid(), Qt::Key_Down);
    EXPECT_TRUE(table->isVisible()) << "keys of the grid stay with it";
    QTest::keyClick(&table->Grid(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(curves.GetTableDialog() == nullptr || !curves.GetTableDialog()->isVisible());

    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdDifferentialMeasure, settle));
    Wait([&] { return curves.GetCursorDialog() != nullptr && curves.GetCursorDialog()->isVisible(); });
    auto* cursors = dynamic_cast<CTVRCursorDialog*>(curves.GetCursorDialog());
    ASSERT_NE(cursors, nullptr);
    cursors->Grid().setFocus();
    QTest::keyClick(&cursors->Grid(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(curves.GetCursorDialog() == nullptr || !curves.GetCursorDialog()->isVisible());
}

// At every window size the cursor dialog stands where it hides neither cursor line.
TEST_F(DesktopHabits, TheCursorDialogNeverCoversACursor)
{
    Open(Write("one.kmd"));
    CTVRCurveWnd& curves = Curves();
    const QRect screen = m_frame->screen()->availableGeometry();
    for (const QSize size : {QSize(800, 600), QSize(640, 480), QSize(1000, 700), screen.size()}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        m_frame->move(screen.topLeft());
        m_frame->resize(size.boundedTo(screen.size()));
        Settle();
        ASSERT_TRUE(
            tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdDifferentialMeasure, [] { Settle(); }));
        Wait([&] { return curves.GetCursorDialog() != nullptr && curves.GetCursorDialog()->isVisible(); });
        QDialog* dialog = curves.GetCursorDialog();
        ASSERT_NE(dialog, nullptr);
        Settle();
        const QRect window(curves.mapToGlobal(QPoint(0, 0)), curves.size());
        for (const int column : {curves.GetCursor1Column(), curves.GetCursor2Column()}) {
            const QRect line(window.left() + column, window.top(), 1, window.height());
            EXPECT_FALSE(dialog->frameGeometry().intersects(line)) << "cursor at column " << column;
        }
        // The measurement ends as it began, from the menu.
        ASSERT_TRUE(
            tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdDifferentialMeasure, [] { Settle(); }));
    }
}

// Without a recording the status bar shows no figures; with one, its memory alone.
TEST_F(DesktopHabits, TheStatusBarShowsOnlyWhatIsTrue)
{
    CTVRStatusBar* status = m_frame->StatusBar();
    EXPECT_TRUE(status->GetPaneText(2).IsEmpty()) << status->GetPaneText(2).View();
    EXPECT_TRUE(status->GetPaneText(3).IsEmpty()) << status->GetPaneText(3).View();
    // The empty window tells how a recording comes in.
    EXPECT_EQ(Curves().GetOverlayText(), CTVRTools::LoadLangString(80703, m_app.m_language));
    EXPECT_NE(Curves().grab().toImage().convertToFormat(QImage::Format_RGB32),
              Curves().GetBackBuffer()->convertToFormat(QImage::Format_RGB32));

    Open(Write("one.kmd"));
    EXPECT_TRUE(status->GetPaneText(2).IsEmpty());
    EXPECT_EQ(std::string(status->GetPaneText(3).View()).rfind("Mem: ", 0), 0u);
}

// The desktop was told nothing about the file types (the first start's question declined): Space and
// Backspace still step through every recording the program reads.
TEST_F(DesktopHabits, SpaceAndBackspaceStepThroughEveryTypeTheProgramReads)
{
    ASSERT_FALSE(m_app.m_associations[0]);
    ASSERT_FALSE(m_app.m_associations[1]);
    const std::string a = Write("a.kmd"), b = Write("b.tvd", 1.0), c = Write("c.qyr", 2.0);
    Write("d.txt");
    Open(a);
    CTVRCurveWnd& curves = Curves();
    struct Step {
        Qt::Key key;
        std::string path;
    };
    for (const Step& step : {Step{Qt::Key_Space, b}, Step{Qt::Key_Space, c}, Step{Qt::Key_Backspace, b},
                             Step{Qt::Key_Backspace, a}}) {
        curves.setFocus();
        QTest::keyClick(&curves, step.key);
        Settle();
        tvr::platform::DispatchPostedMessages();
        Settle();
        EXPECT_EQ(std::string(m_app.m_currentPath.View()), step.path);
    }
}

// File > Open starts where the user works, as the desktop's programs do: in the folder of the recording
// shown, however it came in, else in the folder the last file was chosen from.
TEST_F(DesktopHabits, FileOpenStartsInTheFolderOfTheRecordingShown)
{
    m_closer.stop();  // the chooser is played here
    tvr::app::CQtUiServices real(m_frame.get());
    m_app.SetUiServices(&real);
    struct Scripted {
        CKalmoranApp& app;
        tvr::test::ScriptedUi& ui;
        ~Scripted() { app.SetUiServices(&ui); }
    } scriptedAgain{m_app, m_ui};
    std::filesystem::create_directories(m_tmp.Path() + "/chosen");
    std::filesystem::create_directories(m_tmp.Path() + "/dropped");
    const std::string chosen = Write("chosen/a.kmd"), dropped = Write("dropped/b.kmd");
    // Ctrl+O; the chooser it shows tells the folder it opens in, then takes `pick` typed into its name
    // field, or is cancelled.
    const auto fileOpen = [&](const std::string& pick) {
        std::string opensIn = "(no chooser)";
        tvr::test::ModalDialogWatch watch([&](QDialog& dialog) {
            auto* chooser = dynamic_cast<tvr::platform::FileChooser*>(&dialog);
            if (chooser == nullptr) return dialog.reject();
            opensIn = chooser->Folder();
            if (pick.empty()) return chooser->reject();
            chooser->NameField()->setText(QString::fromStdString(pick));
            QTest::keyClick(chooser->NameField(), Qt::Key_Return);
        });
        Activate();
        QTest::keyClick(m_frame.get(), Qt::Key_O, Qt::ControlModifier);
        Settle();
        return opensIn;
    };
    fileOpen(chosen);
    ASSERT_EQ(std::string(m_app.m_currentPath.View()), chosen);
    EXPECT_EQ(fileOpen(""), m_tmp.Path() + "/chosen");

    // Another recording dropped on the window, as the desktop delivers it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frame.get(), &enter);
    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_frame.get(), &drop);
    Settle();
    ASSERT_EQ(std::string(m_app.m_currentPath.View()), dropped);
    EXPECT_EQ(fileOpen(""), m_tmp.Path() + "/dropped");

    // The recording's folder moved away meanwhile: the folder chosen from last.
    std::filesystem::rename(m_tmp.Path() + "/dropped", m_tmp.Path() + "/moved");
    EXPECT_EQ(fileOpen(""), m_tmp.Path() + "/chosen");
}

// The window, its maximised state and its panes come back as the user left them; a place off every
// screen comes back onto it.
TEST_F(DesktopHabits, TheWindowComesBackAsItWasLeft)
{
    Open(Write("one.kmd"));
    const QRect screen = m_frame->screen()->availableGeometry();
    const QRect wanted(screen.left() + 50, screen.top() + 40, 700, 500);
    m_frame->setGeometry(wanted);
    Settle();
    CTVRRecordWnd& record = m_app.m_pView->GetRecordWnd();
    if (!record.IsChTreeShown()) {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_CHANNEL_TREE));
        Settle();
    }
    // The user drags the tree's border 60 pixels to the right.
    QSplitter* columns = record.GetSplitterB();
    ASSERT_NE(columns, nullptr);
    const int treeWidth = record.GetTreeColumnWidth();
    QSplitterHandle* handle = columns->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(60, 0)),
                     handle->mapToGlobal(QPointF(grip + QPoint(60, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(60, 0));
    Settle();
    const int dragged = record.GetTreeColumnWidth();
    ASSERT_NEAR(dragged, treeWidth + 60, 2);
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_VALUES));
    Settle();
    const QRect left = m_frame->geometry();
    m_frame->close();
    m_frame.reset();

    // The program starts again as main() starts it.
    const auto start = [this](CKalmoranApp& app, std::unique_ptr<CMainFrame>& frame) {
        app.SetUiServices(&m_ui);
        tvr::app::InstallApplicationDialogs(app, [&frame]() -> QWidget* { return frame.get(); });
        app.m_dialogs.splash = nullptr;
        CKalmoranApp::Startup startup;
        startup.createWindows = [&app, &frame] {
            frame = std::make_unique<CMainFrame>(app);
            if (!frame->Create()) return false;
            if (!frame->IsPlacementRestored()) frame->resize(CMainFrame::kFirstSize);
            frame->FitToScreen();
            return true;
        };
        startup.showMainWindow = [&frame] {
            frame->ShowFitted();
            frame->View().CreateBeforeFirstPaint();
        };
        return app.InitInstance(startup);
    };
    {
        CKalmoranApp app;
        std::unique_ptr<CMainFrame> frame;
        ASSERT_TRUE(start(app, frame));
        Settle();
        EXPECT_EQ(frame->geometry(), left);
        CTVRRecordWnd& again = app.m_pView->GetRecordWnd();
        EXPECT_TRUE(again.IsValuesShown());
        EXPECT_NEAR(again.GetTreeColumnWidth(), dragged, 2);
        // Maximised, and then placed off the screen before the end.
        frame->showMaximized();
        Settle();
        frame->close();
    }
    {
        CKalmoranApp app;
        std::unique_ptr<CMainFrame> frame;
        ASSERT_TRUE(start(app, frame));
        Settle();
        EXPECT_TRUE(frame->isMaximized());
        frame->showNormal();
        frame->move(screen.right() + 3000, screen.bottom() + 2000);
        Settle();
        frame->close();
    }
    CKalmoranApp app;
    std::unique_ptr<CMainFrame> frame;
    ASSERT_TRUE(start(app, frame));
    Settle();
    EXPECT_TRUE(screen.intersects(frame->frameGeometry()));
    EXPECT_TRUE(screen.contains(frame->geometry().topLeft()))
        << frame->geometry().x() << "," << frame->geometry().y();
    frame->close();
}

}  // namespace
