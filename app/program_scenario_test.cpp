// The program as a user drives it: the real main frame, view and record window (offscreen) on the demo
// recordings, stepped through menus, keys, mouse and answered file choosers. After every step the test
// looks at what the user would see: the value list and the variable list hold the rows of what is shown,
// no shown pane is a flat colour, the menus follow the state, and the whole window looks exactly like a
// newly made main window put straight into the same state (which catches text drawn over old text, rows
// left from the last recording and any picture that outlives its data).
#include "app/channel_edit_dlg.h"
#include "app/channel_sel_dialog.h"
#include "app/commands.h"
#include "app/file_types_dlg.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "app/report_dlg.h"
#include "app/save_selective_dlg.h"
#include "controls/list_ctrl.h"
#include "controls/spreadsheet.h"
#include "controls/tree_ctrl.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "foundation/registry.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "model/record.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/record_wnd.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"
#include "tests/private_environment.h"
#include "tests/program_start.h"
#include "tests/program_menus.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/tree_point.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPrinter>
#include <QStandardPaths>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <set>
#include <iterator>
#include <string>
#include <vector>

using tvr::test::ScriptedUi;
using namespace tvr::app;
namespace fs = std::filesystem;

namespace {

void Settle()
{
    for (int i = 0; i < 8; ++i) QApplication::processEvents();
}

std::string Text(const CTVRString& s) { return std::string(s.View()); }

std::string BaseName(const std::string& path) { return fs::path(path).filename().string(); }

// Rejects every modal dialog but a long job's progress as soon as it is the active one (the first start's
// file-types question), unless `play` takes it: then the user works the dialog (once; play returns false for
// another dialog).
class ModalCloser {
public:
    ModalCloser()
    {
        tvr::test::EnsureWidgetApplication();
        // Posted messages reach their windows as in the program, whose main() installs the pump.
        tvr::platform::InstallMessagePump();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The progress of a long job is the user's to cancel: on a busy machine an export showed it
            // after half a second, and declining it left no file.
            if (dialog == nullptr || dialog->objectName() == QStringLiteral("longJobDialog")) return;
            if (play) {
                const std::function<bool(QDialog&)> player = play;
                if (player(*dialog)) {
                    play = nullptr;
                    return;
                }
            }
            dialog->reject();
        });
        m_timer.start(10);
    }

    std::function<bool(QDialog&)> play;

private:
    QTimer m_timer;
};

// The scripted dialogs; the print dialog, when a PDF name is set, prints into that file.
class ProgramUi : public ScriptedUi {
public:
    bool RunPrintDialog(QPrinter& printer, std::int32_t firstPage, std::int32_t lastPage) override
    {
        ScriptedUi::RunPrintDialog(printer, firstPage, lastPage);
        if (pdf.empty()) return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    }
    std::string pdf;
};

// One running program: application object, main frame with its view and record window, on a recording
// opened from the command line, its dialogs answered by a script.
class Program {
public:
    // `beforeStart` sets the program up before it starts (its answers to the command line's file).
    explicit Program(const std::string& file, const std::function<void(Program&)>& beforeStart = nullptr)
    {
        m_app.SetUiServices(&ui);
        if (beforeStart) beforeStart(*this);
        std::vector<std::string> arguments;
        if (!file.empty()) arguments.push_back(file);
        EXPECT_TRUE(tvr::test::StartProgramFrame(m_app, m_frame, arguments, QSize(1100, 760)));
        m_app.m_dialogs.language = [this](std::int32_t& language) { language = m_chosenLanguage; };
        Settle();
    }
    ~Program() { m_frame.reset(); }

    CKalmoranApp& App() { return m_app; }
    CMainFrame& Frame() { return *m_frame; }
    CTVRRecordWnd& Record() { return m_app.m_pView->GetRecordWnd(); }
    CTVRCurveWnd& Curves() { return Record().GetCurvesWindow(); }

    QAction* MenuAction(std::uint32_t id) const { return tvr::test::FindMenuAction(*m_frame, id); }
    // Picks the menu item as the user does: the menu opens (its items are updated), the item is chosen.
    void Menu(std::uint32_t id)
    {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, id)) << "menu item " << id << " missing or greyed";
        Settle();
    }
    void ChooseFile(const std::string& path)
    {
        FileChoice choice;
        choice.result = FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        ui.choices.push_back(choice);
    }
    void Key(Qt::Key key)
    {
        QTest::keyClick(&Curves(), key);
        Settle();
    }
    // A right click in the middle of the curves window, answering its context menu with `command`.
    void CurvesMenu(std::uint32_t command)
    {
        EXPECT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), command, Settle))
            << "the curve menu offers no item " << command << " to choose";
    }
    // A left-button drag over the curves window as the mouse delivers it: press, moves with the button
    // held, release.
    void CurvesDrag(const QPoint& from, const QPoint& to)
    {
        CTVRCurveWnd& curves = Curves();
        auto send = [&curves](QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                              Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), QPointF(curves.mapToGlobal(at)), button, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(&curves, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        Settle();
    }

    void ChooseLanguage(std::int32_t language)
    {
        m_chosenLanguage = language;
        Menu(ID_LANGUAGE);
    }

    // The window as the user sees it, from the top of the menu bar down to the status bar (which shows
    // the memory in use, different from one program to the next).
    QImage Picture()
    {
        Settle();
        const QImage whole = QApplication::primaryScreen()
                                 ->grabWindow(m_frame->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        return whole.copy(0, 0, whole.width(), m_frame->statusBar()->y());
    }
    // The part of Picture() that a child widget covers.
    QImage PictureOf(QWidget& widget)
    {
        const QImage whole = Picture();
        return whole.copy(QRect(widget.mapTo(m_frame.get(), QPoint(0, 0)), widget.size()));
    }

    ProgramUi ui;

private:
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
    std::int32_t m_chosenLanguage = 0;
};

bool IsOneColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    return true;
}

// The plots the value list lists, in its order: shown and marked for the list.
std::vector<std::string> ListedCurves(CTVRCurveWnd& curves)
{
    std::vector<std::string> names;
    for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = curves.GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            if (plot->Visible == 1 && (plot->ValueList == 1 || plot->ValueList == 2))
                names.push_back(Text(plot->GetName()));
        }
    }
    return names;
}

std::vector<std::string> GridColumn(CTVRSpreadsheet& grid, std::int32_t rows)
{
    std::vector<std::string> texts;
    for (std::int32_t r = 0; r < rows; ++r) texts.push_back(Text(grid.GetCellText(0, r)));
    return texts;
}

// Expands the first group of the channel tree and selects its first channel, focused and current, as a
// click on it leaves the tree. Null (with a failure) when the tree has none.
QTreeWidgetItem* SelectFirstChannel(Program& p)
{
    CTVRTreeCtrl* tree = p.Record().GetChannelTree().GetTreeCtrl();
    QTreeWidgetItem* group = tree != nullptr ? tree->topLevelItem(0) : nullptr;
    if (group != nullptr) group->setExpanded(true);
    QTreeWidgetItem* item = group != nullptr ? group->child(0) : nullptr;
    if (item == nullptr) {
        ADD_FAILURE() << "the channel tree has no first channel";
        return nullptr;
    }
    tree->setFocus();
    tree->SelectAll(false);
    tree->SetItemStateEx(item, TVIS_SELECTED, TVIS_SELECTED);
    tree->setCurrentItem(item);
    return item;
}

class ProgramScenario : public ::testing::Test {
protected:
    ProgramScenario() : m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        fs::create_directories(m_tmp.Path() + "/tmp");
        fs::create_directories(Folder());
        const std::string command = std::string("\"") + TVR_DEMO_TOOL + "\" \"" + Folder() + "\"";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string Folder() const { return m_tmp.Path() + "/demo"; }
    std::string Demo(int n) const { return Folder() + "/demo-" + std::to_string(n) + ".kmd"; }

    // Everything the user can see after a step, checked against the program's state.
    void CheckWhatTheUserSees(Program& program)
    {
        CKalmoranApp& app = program.App();
        CTVRRecordWnd& record = program.Record();
        const CTVRRecord* shown = record.GetRecord();
        ASSERT_NE(shown, nullptr);

        // The title names the file whose recording is shown.
        const std::string title = tvr::platform::FromQString(program.Frame().windowTitle());
        const std::string current = Text(app.m_currentPath);
        EXPECT_NE(title.find(BaseName(current)), std::string::npos) << title << " / " << current;
        if (record.IsTitleShown()) {
            EXPECT_EQ(Text(record.GetTitleDialog().GetTitle()), Text(shown->GetTitle()));
        }

        // The value list: one row per listed curve, with its name.
        if (record.IsValuesShown()) {
            CTVRSpreadsheet& grid = record.GetValuesDialog().GetGrid();
            const std::vector<std::string> listed = ListedCurves(program.Curves());
            EXPECT_FALSE(listed.empty()) << "the demo recordings list their curves";
            ASSERT_EQ(grid.GetRowCount(), static_cast<std::int32_t>(listed.size()));
            EXPECT_EQ(GridColumn(grid, grid.GetRowCount()), listed);
            for (std::int32_t r = 0; r < grid.GetRowCount(); ++r)
                EXPECT_FALSE(grid.GetCellText(1, r).IsEmpty());
        }
        // The variable list: the visible variables.
        if (record.IsVariablesShown()) {
            std::vector<std::string> visible;
            const CTVRVariables& variables = shown->GetVariables();
            for (std::int32_t i = 0; i < variables.GetCount(); ++i)
                if (!variables.GetAt(i)->IsHidden()) visible.push_back(Text(variables.GetAt(i)->Name()));
            EXPECT_FALSE(visible.empty());
            ASSERT_EQ(record.GetVariableDialog().GetRowCount(), static_cast<std::int32_t>(visible.size()));
            EXPECT_EQ(
                GridColumn(record.GetVariableDialog().GetGrid(), static_cast<std::int32_t>(visible.size())),
                visible);
        }
        // The comment pane: the recording's comment.
        if (record.IsCommentShown()) {
            EXPECT_FALSE(shown->GetComment().IsEmpty()) << "the demo recordings have a comment";
            EXPECT_EQ(Text(record.GetCommentDialog().GetText()), Text(shown->GetComment()));
        }

        // No shown pane with content is a single flat colour.
        struct Pane {
            const char* name;
            bool shown;
            QWidget* widget;
        };
        const Pane panes[] = {
            {"title strip", record.IsTitleShown(), &record.GetTitleDialog()},
            {"curves", true, &program.Curves()},
            {"value list", record.IsValuesShown(), record.GetValuesDialog().GetGrid().viewport()},
            {"variable list", record.IsVariablesShown(), record.GetVariableDialog().GetGrid().viewport()},
            {"comment", record.IsCommentShown(), &record.GetCommentDialog()},
            {"channel tree", record.IsChTreeShown(), &record.GetChannelTree()},
        };
        for (const Pane& pane : panes) {
            if (!pane.shown) continue;
            SCOPED_TRACE(pane.name);
            ASSERT_TRUE(pane.widget->isVisible());
            EXPECT_FALSE(IsOneColour(program.PictureOf(*pane.widget))) << "a flat colour";
        }

        // The menus: the recent files as the list holds them, the pane switches checked as shown.
        const std::vector<CTVRString>& recent = app.GetRecentFiles();
        for (std::size_t i = 0; i < static_cast<std::size_t>(kRecentFileCount); ++i) {
            QAction* action = program.MenuAction(ID_FILE_MRU_FIRST + static_cast<std::uint32_t>(i));
            if (i >= recent.size()) {
                EXPECT_EQ(action, nullptr);
                continue;
            }
            ASSERT_NE(action, nullptr);
            EXPECT_NE(tvr::platform::FromQString(action->text()).find(Text(recent[i])), std::string::npos)
                << "recent entry " << i + 1 << " shows " << tvr::platform::FromQString(action->text());
        }
        ASSERT_FALSE(recent.empty());
        EXPECT_EQ(Text(recent.front()), current);
        for (std::uint32_t id : kPaneSwitches) {
            QAction* action = program.MenuAction(id);
            if (action == nullptr) continue;
            EXPECT_EQ(action->isChecked(), app.Host().IsPaneShown(id)) << "pane switch " << id;
        }
    }

    // The stale-state oracle: a new program put straight into the stepped program's state (its settings,
    // its recording) must look exactly the same.
    void CheckLooksAsIfNew(Program& program,
                           const std::function<void(Program&, Program&)>& sameState = nullptr)
    {
        program.App().SaveSettings();
        const QImage stepped = program.Picture();
        Program fresh(Text(program.App().m_currentPath));
        if (sameState) sameState(fresh, program);
        const QImage expected = fresh.Picture();
        ASSERT_EQ(stepped.size(), expected.size());
        if (stepped != expected) {
            QRect differing;
            for (int y = 0; y < stepped.height(); ++y)
                for (int x = 0; x < stepped.width(); ++x)
                    if (stepped.pixel(x, y) != expected.pixel(x, y)) differing |= QRect(x, y, 1, 1);
            // TVR_SCENARIO_PICTURES names a folder that keeps both pictures for a look.
            if (const char* folder = std::getenv("TVR_SCENARIO_PICTURES")) {
                const QString stem =
                    QString::fromStdString(std::string(folder) + "/" + std::to_string(++m_saved));
                stepped.save(stem + "-stepped.png");
                expected.save(stem + "-fresh.png");
            }
            ADD_FAILURE() << "the window differs from a new one in the same state at (" << differing.x()
                          << ", " << differing.y() << ") " << differing.width() << " x "
                          << differing.height();
        }
        EXPECT_EQ(tvr::platform::FromQString(program.Frame().windowTitle()),
                  tvr::platform::FromQString(fresh.Frame().windowTitle()));
    }

    struct Step {
        const char* name;
        std::function<void(Program&)> run;
        // Puts the new program straight into what the step left beyond settings and recording (cursors,
        // zoom); the stepped program is passed second.
        std::function<void(Program&, Program&)> sameState = nullptr;
    };

    void RunSteps(Program& program, const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.run(program);
            CheckWhatTheUserSees(program);
            CheckLooksAsIfNew(program, step.sameState);
            if (HasFatalFailure()) return;
        }
    }

    tvr::test::TempDir m_tmp{"scenario"};
    tvr::test::PrivateEnvironment m_env;
    ModalCloser m_closer;
    int m_saved = 0;
};

TEST_F(ProgramScenario, OpeningStepsPanesAndLanguage)
{
    Program program(Demo(1));
    const std::vector<Step> steps = {
        {"opened from the command line", [](Program&) {}},
        {"View: value list on", [](Program& p) { p.Menu(ID_SHOW_VALUES); }},
        {"File > Open another recording",
         [this](Program& p) {
             p.ChooseFile(Demo(2));
             p.Menu(ID_FILE_OPEN);
         }},
        {"Space: next file in the folder", [](Program& p) { p.Key(Qt::Key_Space); }},
        {"Backspace: previous file", [](Program& p) { p.Key(Qt::Key_Backspace); }},
        {"reload: the first recent file", [](Program& p) { p.Menu(ID_FILE_MRU_FIRST); }},
        {"recent file 2", [](Program& p) { p.Menu(ID_FILE_MRU_FIRST + 1); }},
        {"language: English", [](Program& p) { p.ChooseLanguage(1); }},
        {"language: German", [](Program& p) { p.ChooseLanguage(0); }},
        {"View: channel tree off", [](Program& p) { p.Menu(ID_SHOW_CHANNEL_TREE); }},
        {"View: title off", [](Program& p) { p.Menu(ID_SHOW_TITLE); }},
        {"View: title on", [](Program& p) { p.Menu(ID_SHOW_TITLE); }},
        {"View: variables off", [](Program& p) { p.Menu(ID_SHOW_VARIABLES); }},
        {"View: comment off", [](Program& p) { p.Menu(ID_SHOW_COMMENT); }},
        {"View: comment and variables on",
         [](Program& p) {
             p.Menu(ID_SHOW_COMMENT);
             p.Menu(ID_SHOW_VARIABLES);
         }},
        {"View: channel tree on", [](Program& p) { p.Menu(ID_SHOW_CHANNEL_TREE); }},
        {"View: value list off", [](Program& p) { p.Menu(ID_SHOW_VALUES); }},
    };
    RunSteps(program, steps);
}

TEST_F(ProgramScenario, MeasureTableAndExport)
{
    Program program(Demo(1));
    program.Menu(ID_SHOW_VALUES);
    const std::vector<Step> steps = {
        {"simple measure", [](Program& p) { p.CurvesMenu(CTVRCurveWnd::kCmdSimpleMeasure); },
         [](Program& fresh, Program&) { fresh.CurvesMenu(CTVRCurveWnd::kCmdSimpleMeasure); }},
        {"differential measure", [](Program& p) { p.CurvesMenu(CTVRCurveWnd::kCmdDifferentialMeasure); },
         [](Program& fresh, Program&) { fresh.CurvesMenu(CTVRCurveWnd::kCmdDifferentialMeasure); }},
        {"show as table",
         [](Program& p) {
             p.CurvesMenu(CTVRCurveWnd::kCmdShowAsTable);
             ASSERT_NE(p.Curves().GetTableDialog(), nullptr);
             EXPECT_TRUE(p.Curves().GetTableDialog()->isVisible());
         },
         [](Program& fresh, Program&) { fresh.CurvesMenu(CTVRCurveWnd::kCmdDifferentialMeasure); }},
    };
    RunSteps(program, steps);

    // The CSV file becomes the document's name; it cannot be opened as a recording, so no new program
    // is compared here.
    const std::string csv = m_tmp.Path() + "/export.csv";
    program.ChooseFile(csv);
    program.Menu(ID_FILE_SAVE_AS);
    std::error_code error;
    EXPECT_GT(fs::file_size(csv, error), 0u) << error.message();
    CheckWhatTheUserSees(program);
}

// File > Save As with a CSV name and the export options never touched: the file is UTF-8 that any
// reader takes, and the 1 kHz demo's rows show their milliseconds, each row its own time.
TEST_F(ProgramScenario, SaveAsCsvWritesUtf8WithTheTimesOfEveryRow)
{
    Program program(Demo(1));
    const std::string csv = m_tmp.Path() + "/export.csv";
    program.ChooseFile(csv);
    program.Menu(ID_FILE_SAVE_AS);
    std::ifstream in(csv, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    EXPECT_FALSE(utf8.hasError());
    EXPECT_FALSE(text.startsWith(QChar(0xFEFF))) << "no byte order mark";
    EXPECT_TRUE(text.contains(QString::fromUtf8("[\u00B0C]")));

    // Rows: date, time of day, values; the demo has 20000 samples per channel, one per millisecond.
    std::set<std::string> times;
    std::size_t rows = 0;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, millisecond = -1;
        if (std::sscanf(line.c_str(), "%d/%d/%d,%d:%d:%d.%3d,", &month, &day, &year, &hour, &minute, &second,
                        &millisecond) != 7)
            continue;
        ++rows;
        times.insert(line.substr(0, line.find(',', line.find(',') + 1)));
    }
    EXPECT_EQ(rows, 20000u);
    EXPECT_EQ(times.size(), rows);
}

// The mouse moved over the curves window with no button held.
void MoveOverCurves(Program& program, const QPoint& at)
{
    CTVRCurveWnd& curves = program.Curves();
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(curves.mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&curves, &move);
    Settle();
}

// The row texts of the value list, in its order.
std::vector<std::string> ValueTexts(Program& program)
{
    CTVRSpreadsheet& grid = program.Record().GetValuesDialog().GetGrid();
    std::vector<std::string> texts;
    for (std::int32_t r = 0; r < grid.GetRowCount(); ++r) texts.push_back(Text(grid.GetCellText(1, r)));
    return texts;
}

// The text shows the number the channel has at x, to the decimals shown, in the channel's unit or with a
// prefix the axis chose (mV for a few hundredths of a V).
void ExpectNumberAt(const CTVRChannel& channel, const std::string& text, double x)
{
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    ASSERT_NE(end, text.c_str()) << "no number";
    const std::string unit = Text(channel.m_unit);
    const std::string shownUnit(end);
    double scale = 0.0;
    if (shownUnit == (unit.empty() ? "" : " " + unit)) {
        scale = 1.0;
    } else if (!unit.empty() && shownUnit.size() == unit.size() + 2 && shownUnit.ends_with(unit)) {
        const struct {
            char prefix;
            double scale;
        } prefixes[] = {{'m', 1e-3}, {'\xB5', 1e-6}, {'k', 1e3}, {'M', 1e6}};
        for (const auto& p : prefixes)
            if (shownUnit[1] == p.prefix) scale = p.scale;
    }
    ASSERT_NE(scale, 0.0) << "not in the channel's unit " << unit;
    const std::size_t point = text.find('.');
    const int decimals = point == std::string::npos || text.c_str() + point > end
                             ? 0
                             : static_cast<int>(end - text.c_str()) - static_cast<int>(point) - 1;
    EXPECT_NEAR(number * scale, channel.GetValueAtX(x), 0.5001 * std::pow(10.0, -decimals) * scale);
}

// The value list shows, for each curve it lists, the value at the measure cursor's column: the number
// its channel has at that column's x (to the decimals shown, with the channel's unit) or the text of the
// state it holds there, and the very text
// of the cursor's own read-out: the curve's value tip in simple measuring, the left column of the cursor
// table in differential measuring.
void ExpectValuesAtColumn(Program& program, std::int32_t column)
{
    CTVRCurveWnd& curves = program.Curves();
    std::vector<CTVRPlot*> plots;
    for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p)
        for (std::int32_t i = 0; i < curves.GetPane(p)->GetPlotCount(); ++i) {
            CTVRPlot* plot = curves.GetPane(p)->GetPlot(i);
            if (plot->Visible == 1 && (plot->ValueList == 1 || plot->ValueList == 2)) plots.push_back(plot);
        }
    const std::vector<std::string> texts = ValueTexts(program);
    ASSERT_EQ(texts.size(), plots.size());
    ASSERT_FALSE(plots.empty());
    const double x = curves.GetXAxis()->PixelToValue(column);
    auto* table = dynamic_cast<CTVRCursorDialog*>(curves.GetCursorDialog());
    for (std::size_t r = 0; r < plots.size(); ++r) {
        const CTVRPlot& plot = *plots[r];
        const std::string& text = texts[r];
        SCOPED_TRACE(Text(plot.GetName()) + " shows \"" + text + "\" at x " + std::to_string(x));
        const CTVRChannel* channel = plot.GetChannel();
        ASSERT_NE(channel, nullptr);
        if (!channel->GetStoredValueTexts().empty()) {
            // A channel whose states have texts (the demo's valve) reads as the text of the state it holds
            // at x, never as the state's number.
            const CTVRString state = channel->GetTextForValue(channel->GetValueAtX(x, true));
            ASSERT_FALSE(state.IsEmpty()) << "no state at x";
            EXPECT_EQ(text, Text(state));
        } else {
            ExpectNumberAt(*channel, text, x);
        }
        if (curves.GetMeasureMode() == 1) {
            ASSERT_NE(plot.GetValueTip(), nullptr);
            const std::string tip = Text(plot.GetValueTip()->GetText());
            EXPECT_TRUE(tip.ends_with(": " + text)) << "the tip reads " << tip;
        } else if (table != nullptr) {
            ASSERT_EQ(table->Grid().GetRowCount(), static_cast<std::int32_t>(plots.size()) + 1);
            const auto row = static_cast<std::int32_t>(r);
            std::string left = Text(table->Grid().GetCellText(1, row));
            const std::string unit = Text(table->Grid().GetCellText(table->IsStatistics() ? 8 : 4, row));
            if (!unit.empty() && !left.empty()) left += " " + unit;
            EXPECT_EQ(text, left) << "the cursor table's left value";
        }
    }
}

// Measuring, with the cursors moved by the mouse and a zoom between: the value list reads the values at the
// (left) cursor, as the cursor's own read-outs do, wherever it stands.
TEST_F(ProgramScenario, ValueListReadsTheValuesAtTheMeasureCursor)
{
    Program program(Demo(1));
    program.Menu(ID_SHOW_VALUES);
    const CTVRRect axis = program.Curves().GetXAxis()->GetRect().GetNormalized();
    const CTVRRect area = program.Curves().GetPane(0)->GetClipRect().GetNormalized();
    const std::int32_t row = area.top + area.Height() / 2;
    auto column = [&axis](int part, int parts) {
        return axis.left + (axis.right - axis.left) * part / parts;
    };
    // The steps as a user takes them; each new program for the picture comparison takes them all again up
    // to the step, so both stand in the same state.
    std::vector<std::function<void(Program&)>> done;
    // The pointer stands where the menu is opened, in the middle of the window.
    auto simple = [](Program& p) {
        QCursor::setPos(p.Curves().mapToGlobal(QPoint(p.Curves().width() / 2, p.Curves().height() / 2)));
        p.CurvesMenu(CTVRCurveWnd::kCmdSimpleMeasure);
    };
    auto moveTo = [row](std::int32_t x) {
        return [row, x](Program& p) { MoveOverCurves(p, QPoint(x, row)); };
    };
    auto zoom = [&axis, &column](Program& p) {
        p.CurvesDrag(QPoint(column(1, 5), axis.top + 2), QPoint(column(3, 5), axis.bottom - 2));
        EXPECT_GT(p.Curves().GetZoomLevel(), 0);
    };
    auto differential = [](Program& p) { p.CurvesMenu(CTVRCurveWnd::kCmdDifferentialMeasure); };
    auto dragCursor = [row](bool first, std::int32_t to) {
        return [row, first, to](Program& p) {
            const std::int32_t from = first ? p.Curves().GetCursor1Column() : p.Curves().GetCursor2Column();
            p.CurvesDrag(QPoint(from + 2, row), QPoint(to, row));
            EXPECT_EQ(first ? p.Curves().GetCursor1Column() : p.Curves().GetCursor2Column(), to);
        };
    };
    struct Row {
        const char* name;
        std::function<void(Program&)> run;
        // The column the values are read at, after the step.
        std::function<std::int32_t(Program&)> column;
    };
    const auto cursor1 = [](Program& p) { return p.Curves().GetCursor1Column(); };
    const Row rows[] = {
        {"simple measure: the cursor where the menu was opened", simple, cursor1},
        {"the mouse a fifth into the X axis", moveTo(column(1, 5)), [&](Program&) { return column(1, 5); }},
        {"the mouse at seven tenths", moveTo(column(7, 10)), [&](Program&) { return column(7, 10); }},
        {"the mouse on the X axis' last column", moveTo(axis.right), [&](Program&) { return axis.right; }},
        {"a drag over the X axis zooms in; the cursor keeps its column", zoom, cursor1},
        {"the mouse at two fifths of the zoomed axis", moveTo(column(2, 5)),
         [&](Program&) { return column(2, 5); }},
        {"differential measure: the cursors at a third and two thirds", differential,
         [](Program& p) {
             // The axis as it stands now: the zoom may have widened the Y axes' labels.
             const CTVRRect now = p.Curves().GetXAxis()->GetRect().GetNormalized();
             return now.left + now.Width() / 3;
         }},
        {"cursor 1 dragged to a tenth", dragCursor(true, column(1, 10)),
         [&](Program&) { return column(1, 10); }},
        {"cursor 2 dragged left of cursor 1", dragCursor(false, column(1, 20)),
         [&](Program&) { return column(1, 20); }},
    };
    std::vector<Step> steps;
    for (const Row& r : rows) {
        done.push_back(r.run);
        const std::vector<std::function<void(Program&)>> upToHere = done;
        steps.push_back({r.name,
                         [r](Program& p) {
                             r.run(p);
                             ExpectValuesAtColumn(p, r.column(p));
                         },
                         [upToHere](Program& fresh, Program&) {
                             for (const auto& step : upToHere) step(fresh);
                         }});
    }
    RunSteps(program, steps);
}

// A curve hidden and shown again through the channel tree's box, put straight into the new program.
void SameCurveVisibility(Program& fresh, Program& stepped)
{
    for (std::int32_t i = 0; i < stepped.Curves().GetPlotCount(); ++i) {
        CTVRPlot* plot = fresh.Curves().GetPlot(i, true);
        if (plot != nullptr) plot->SetVisible(stepped.Curves().GetPlot(i, true)->Visible, true);
    }
    fresh.Record().GetChannelTree().Refresh();
    fresh.Record().GetValuesDialog().Rebuild();
}

TEST_F(ProgramScenario, ChannelTreeAndPrinting)
{
    Program program(Demo(1));
    program.Menu(ID_SHOW_VALUES);
    program.Menu(ID_SHOW_CHANNEL_TREE);
    const std::string pdf = m_tmp.Path() + "/printed.pdf";
    auto spaceOnFirstChannel = [](Program& p) {
        QTreeWidgetItem* item = SelectFirstChannel(p);
        ASSERT_NE(item, nullptr);
        CTVRTreeCtrl* tree = p.Record().GetChannelTree().GetTreeCtrl();
        QTreeWidgetItem* group = item->parent();
        QTest::keyClick(tree, Qt::Key_Space);
        Settle();
        group->setExpanded(false);
        tree->SelectAll(false);
        tree->setCurrentItem(nullptr);
        Settle();
    };
    auto clickOnSecondGroupBox = [](Program& p) {
        CTVRTreeCtrl* tree = p.Record().GetChannelTree().GetTreeCtrl();
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* group = tree->topLevelItem(1);
        ASSERT_NE(group, nullptr);
        const QRect row = tree->visualItemRect(group);
        QPoint box(-1, -1);
        for (int x = 0; x < tree->viewport()->width() && box.x() < 0; ++x) {
            const CTVRTreeCtrl::HitResult hit = tree->HitTest(QPoint(x, row.center().y()));
            if (hit.item == group && hit.zone == CTVRTreeCtrl::HitZone::CheckBox)
                box = QPoint(x, row.center().y());
        }
        ASSERT_GE(box.x(), 0) << "no box on the group";
        const bool ticked = group->checkState(0) == Qt::Checked;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, box);
        Settle();
        EXPECT_EQ(group->checkState(0) == Qt::Checked, !ticked);
        tree->SelectAll(false);
        tree->setCurrentItem(nullptr);
        Settle();
    };
    const std::vector<Step> steps = {
        {"channel tree: Space hides the first curve", spaceOnFirstChannel, SameCurveVisibility},
        {"channel tree: Space shows it again", spaceOnFirstChannel, SameCurveVisibility},
        {"channel tree: a click on a group's box hides its curves", clickOnSecondGroupBox,
         SameCurveVisibility},
        {"channel tree: a second click shows them again", clickOnSecondGroupBox, SameCurveVisibility},
        {"File > Print page into a PDF file",
         [&](Program& p) {
             p.ui.pdf = pdf;
             p.Menu(ID_PRINT_PAGE);
             std::error_code error;
             EXPECT_GT(fs::file_size(pdf, error), 0u) << error.message();
         }},
        {"File > Page preview", [](Program& p) { p.Menu(ID_PRINT_PAGE_PREVIEW); }},
        {"File > Report", [](Program& p) { p.Menu(ID_PRINT_REPORT); }},
        {"File > Printer Setup", [](Program& p) { p.Menu(ID_FILE_PRINT_SETUP); }},
    };
    RunSteps(program, steps);
}

using tvr::test::TreePoint;

void ClickTree(CTVRTreeCtrl& tree, const QPoint& at)
{
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
}

// Space right after a click on a curve's box in the channel tree ticks that box again and shows the curve
// again, whichever item the user clicked before: nothing else changes.
TEST_F(ProgramScenario, ChannelTreeSpaceAfterABoxClickActsOnTheClickedCurve)
{
    Program program(Demo(1));
    if (!program.Record().IsValuesShown()) program.Menu(ID_SHOW_VALUES);
    if (!program.Record().IsChTreeShown()) program.Menu(ID_SHOW_CHANNEL_TREE);
    struct Row {
        const char* name;
        int labelGroup, labelChild;  // the item whose label is clicked first (child -1: the group itself)
        int boxGroup, boxChild;
    };
    const Row rows[] = {
        {"a group's label, expand it, one of its curves' box, Space", 0, -1, 0, 1},
        {"a curve's label in one group, another group's curve's box, Space", 1, 0, 0, 3},
    };
    std::vector<Step> steps;
    for (const Row& row : rows) {
        steps.push_back(
            {row.name, [row](Program& p) {
                 CTVRTreeCtrl* tree = p.Record().GetChannelTree().GetTreeCtrl();
                 ASSERT_NE(tree, nullptr);
                 ASSERT_GT(tree->topLevelItemCount(), std::max(row.labelGroup, row.boxGroup));
                 auto expand = [tree](QTreeWidgetItem* group) {
                     if (!group->isExpanded())
                         ClickTree(*tree, TreePoint(*tree, group, CTVRTreeCtrl::HitZone::Button));
                     ASSERT_TRUE(group->isExpanded());
                 };
                 QTreeWidgetItem* labelGroup = tree->topLevelItem(row.labelGroup);
                 if (row.labelChild < 0) {
                     ClickTree(*tree, tree->GetLabelRect(labelGroup).center());
                 } else {
                     expand(labelGroup);
                     ClickTree(*tree, tree->GetLabelRect(labelGroup->child(row.labelChild)).center());
                 }
                 QTreeWidgetItem* group = tree->topLevelItem(row.boxGroup);
                 expand(group);
                 QTreeWidgetItem* curve = group->child(row.boxChild);
                 ASSERT_NE(curve, nullptr);
                 const std::string name = tvr::platform::FromQString(curve->text(0));
                 const std::vector<std::string> listed = ListedCurves(p.Curves());
                 ASSERT_NE(std::find(listed.begin(), listed.end(), name), listed.end());

                 ClickTree(*tree, TreePoint(*tree, curve, CTVRTreeCtrl::HitZone::CheckBox));
                 EXPECT_EQ(curve->checkState(0), Qt::Unchecked);
                 std::vector<std::string> hidden = listed;
                 hidden.erase(std::find(hidden.begin(), hidden.end(), name));
                 EXPECT_EQ(ListedCurves(p.Curves()), hidden) << "the click hides the curve";

                 QTest::keyClick(tree, Qt::Key_Space);
                 Settle();
                 EXPECT_EQ(curve->checkState(0), Qt::Checked) << "Space ticks the box again";
                 EXPECT_EQ(ListedCurves(p.Curves()), listed) << "and shows every curve again";
                 for (int g = 0; g < tree->topLevelItemCount(); ++g) {
                     QTreeWidgetItem* item = tree->topLevelItem(g);
                     EXPECT_EQ(item->checkState(0), Qt::Checked) << "group " << g;
                     for (int c = 0; c < item->childCount(); ++c)
                         EXPECT_EQ(item->child(c)->checkState(0), Qt::Checked) << "group " << g << " " << c;
                 }
                 // Back to a tree as a new program shows it.
                 for (int g = 0; g < tree->topLevelItemCount(); ++g)
                     tree->topLevelItem(g)->setExpanded(false);
                 tree->SelectAll(false);
                 tree->setCurrentItem(nullptr);
                 Settle();
             }});
    }
    RunSteps(program, steps);
}

// File > Open selective: the channel selection opens with the keyboard in its list and every channel of
// the demo recording unticked. The user ticks two channels' boxes and takes the second back with Space:
// only the first is loaded, as the boxes show when OK is clicked.
TEST_F(ProgramScenario, ChannelSelectionSpaceAfterABoxClickActsOnTheClickedChannel)
{
    Program program(Demo(1));
    bool played = false;
    std::vector<std::string> ticked;
    m_closer.play = [&](QDialog& dialog) {
        auto* selection = dynamic_cast<CTVRChannelSelDialog*>(&dialog);
        if (selection == nullptr) return false;
        played = true;
        CTVRTreeCtrl* tree = selection->GetTree()->GetTreeCtrl();
        // The two channels of the second group ("Umgebung": "Temperatur", "Druck").
        QTreeWidgetItem* group = tree->topLevelItemCount() > 1 ? tree->topLevelItem(1) : nullptr;
        if (group == nullptr || group->childCount() < 2) {
            ADD_FAILURE() << "no second group of two channels";
        } else {
            if (!group->isExpanded())
                ClickTree(*tree, TreePoint(*tree, group, CTVRTreeCtrl::HitZone::Button));
            QTreeWidgetItem* first = group->child(0);
            QTreeWidgetItem* second = group->child(1);
            EXPECT_EQ(first->checkState(0), Qt::Unchecked);
            EXPECT_EQ(second->checkState(0), Qt::Unchecked);
            ClickTree(*tree, TreePoint(*tree, first, CTVRTreeCtrl::HitZone::CheckBox));
            ClickTree(*tree, TreePoint(*tree, second, CTVRTreeCtrl::HitZone::CheckBox));
            EXPECT_EQ(second->checkState(0), Qt::Checked);
            QTest::keyClick(tree, Qt::Key_Space);
            Settle();
            EXPECT_EQ(first->checkState(0), Qt::Checked);
            EXPECT_EQ(second->checkState(0), Qt::Unchecked) << "Space takes the second tick back";
        }
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* item = tree->topLevelItem(g);
            for (int c = 0; c < item->childCount(); ++c)
                if (item->child(c)->checkState(0) == Qt::Checked)
                    ticked.push_back(tvr::platform::FromQString(item->child(c)->text(0)));
            if (item->childCount() == 0 && item->checkState(0) == Qt::Checked)
                ticked.push_back(tvr::platform::FromQString(item->text(0)));
        }
        selection->Controls().GetAs<QPushButton>(1)->click();
        return true;
    };
    program.ChooseFile(Demo(2));
    program.Menu(ID_FILE_OPEN_SELECTIVE);
    m_closer.play = nullptr;
    ASSERT_TRUE(played) << "no channel selection";
    ASSERT_EQ(Text(program.App().m_currentPath), Demo(2));
    const CTVRChannelList& loaded = program.Record().GetRecord()->GetChannels();
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < loaded.GetCount(); ++i) names.push_back(Text(loaded.GetAt(i)->m_name));
    EXPECT_EQ(names, ticked) << "the channels loaded are the ones ticked";
    EXPECT_EQ(names, std::vector<std::string>{"Temperatur"});
    CheckWhatTheUserSees(program);
}

// The X range the curves window shows.
struct XRange {
    double min = 0.0;
    double max = 0.0;
};
XRange ShownXRange(Program& program)
{
    const CTVRXAxis* axis = program.Curves().GetXAxis();
    return {axis->MinValue, axis->MaxValue};
}
void ExpectXRange(Program& program, const XRange& expected)
{
    const XRange shown = ShownXRange(program);
    const double tolerance = 1e-9 * (std::abs(expected.max - expected.min) + 1.0);
    EXPECT_NEAR(shown.min, expected.min, tolerance);
    EXPECT_NEAR(shown.max, expected.max, tolerance);
}
// A new program shows the stepped one's X range as one zoom step.
void SameXRange(Program& fresh, Program& stepped)
{
    const XRange range = ShownXRange(stepped);
    fresh.Curves().ZoomXTo(range.min, range.max);
    Settle();
}

// The X axis set as its settings page sets it to show the last `seconds` of the data.
void LastSeconds(Program& program, const XRange& whole, double seconds)
{
    program.Curves().SetXRangeValue(seconds, false);
    program.Curves().SetXRange(whole.min, whole.max, 2, true);
    Settle();
}

TEST_F(ProgramScenario, CurveZoomByDragAndRezoomFromTheCurveMenu)
{
    Program program(Demo(1));
    program.Menu(ID_SHOW_VALUES);
    const XRange whole = ShownXRange(program);
    std::vector<XRange> asked;
    // A band over the X axis strip, below the panes, from a quarter to half of its width: only X zooms
    // (a band must have a height as well to zoom at all).
    auto dragZoom = [&asked](Program& p) {
        const CTVRRect axis = p.Curves().GetXAxis()->GetRect().GetNormalized();
        const int from = axis.left + (axis.right - axis.left) / 4;
        const int to = axis.left + (axis.right - axis.left) / 2;
        asked.push_back({p.Curves().GetXAxis()->PixelToValue(from), p.Curves().GetXAxis()->PixelToValue(to)});
        p.CurvesDrag(QPoint(from, axis.top + 2), QPoint(to, axis.bottom - 2));
        ExpectXRange(p, asked.back());
    };
    const std::vector<Step> steps = {
        {"a drag zooms in", dragZoom, SameXRange},
        {"a second drag zooms further in", dragZoom, SameXRange},
        {"curve menu: 1 Step Rezoom",
         [&asked](Program& p) {
             p.CurvesMenu(CTVRCurveWnd::kCmdRezoomStep);
             ExpectXRange(p, asked.front());
             EXPECT_EQ(p.Curves().GetZoomLevel(), 1);
         },
         SameXRange},
        {"curve menu: Total Rezoom",
         [&whole](Program& p) {
             p.CurvesMenu(CTVRCurveWnd::kCmdRezoomTotal);
             ExpectXRange(p, whole);
             EXPECT_EQ(p.Curves().GetZoomLevel(), 0);
         }},
        // The X axis settings' "last 4 s", which the curve menu's X range entry returns to.
        {"X axis: the last 4 s", [&whole](Program& p) { LastSeconds(p, whole, 4.0); },
         [&whole](Program& fresh, Program&) { LastSeconds(fresh, whole, 4.0); }},
        {"a drag zooms into the last 4 s", dragZoom,
         [&whole](Program& fresh, Program& stepped) {
             LastSeconds(fresh, whole, 4.0);
             SameXRange(fresh, stepped);
         }},
        {"curve menu: Rezoom to X-Range",
         [](Program& p) {
             p.CurvesMenu(CTVRCurveWnd::kCmdRezoomXRange);
             // The last 4 s before the last sample of the recording's channels (none of the demo's
             // curves is drawn as bars or steps, which would add a sample's width).
             double end = -1e300;
             for (std::int32_t i = 0; i < p.Curves().GetPlotCount(); ++i)
                 end = std::max(end, p.Curves().GetPlot(i, true)->GetChannel()->GetXEnd());
             ExpectXRange(p, {end - 4.0, end});
         },
         [&whole](Program& fresh, Program&) { LastSeconds(fresh, whole, 4.0); }},
    };
    RunSteps(program, steps);
}

TEST_F(ProgramScenario, SaveSelectiveWritesTheShownRange)
{
    Program program(Demo(1));
    const CTVRRect axis = program.Curves().GetXAxis()->GetRect().GetNormalized();
    program.CurvesDrag(QPoint(axis.left + (axis.right - axis.left) / 4, axis.top + 2),
                       QPoint(axis.left + (axis.right - axis.left) / 2, axis.bottom - 2));
    const XRange shown = ShownXRange(program);
    ASSERT_GT(program.Curves().GetZoomLevel(), 0);

    // The dialog offers the shown range; the user takes it with OK.
    bool offered = false;
    m_closer.play = [&offered](QDialog& dialog) {
        auto* range = dynamic_cast<CSaveSelectiveDlg*>(&dialog);
        if (range == nullptr) return false;
        offered = true;
        range->Controls().GetAs<QPushButton>(1)->click();
        return true;
    };
    const std::string csv = m_tmp.Path() + "/selective.csv";
    program.ChooseFile(csv);
    program.Menu(ID_FILE_SAVE_SELECTIVE);
    m_closer.play = nullptr;
    ASSERT_TRUE(offered) << "no range dialog";
    EXPECT_TRUE(program.ui.boxes.empty()) << program.ui.boxes.front().text;

    // The rows carry date and time to the second: each must lie within the shown range from the axis's
    // start time (a whole recording runs from its start to 20 s on).
    const double base = program.Curves().GetXAxis()->GetStartTime().GetSecondsOfDay();
    const double first = std::floor(base + shown.min), last = base + shown.max;
    std::ifstream in(csv);
    ASSERT_TRUE(in.good());
    std::string line;
    bool anyRow = false;
    while (std::getline(in, line)) {
        int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
        if (std::sscanf(line.c_str(), "%d/%d/%d,%d:%d:%d,", &month, &day, &year, &hour, &minute, &second) !=
            6)
            continue;
        anyRow = true;
        const double at = hour * 3600.0 + minute * 60.0 + second;
        if (at < first || at > last) {
            ADD_FAILURE() << "a row outside " << shown.min << " .. " << shown.max << " s: " << line;
            break;
        }
    }
    EXPECT_TRUE(anyRow) << "no rows written";
    CheckWhatTheUserSees(program);
}

TEST_F(ProgramScenario, DeletingADrawnChannel)
{
    Program program(Demo(1));
    program.Menu(ID_SHOW_VALUES);
    const std::vector<std::string> listed = ListedCurves(program.Curves());
    ASSERT_FALSE(listed.empty());
    const std::string name = listed.front();
    // Settings > Channel parameters: a right click on the channel's row, Delete, Yes, then OK.
    auto deleteChannel = [this, name](Program& p) {
        bool found = false;
        m_closer.play = [&found, name](QDialog& dialog) {
            auto* edit = dynamic_cast<CChannelEditDlg*>(&dialog);
            if (edit == nullptr) return false;
            CTVRListCtrl* list = edit->GetList();
            for (int r = 0; r < list->topLevelItemCount() && !found; ++r) {
                QTreeWidgetItem* item = list->topLevelItem(r);
                if (tvr::platform::FromQString(item->text(0)) != name) continue;
                found = true;
                const QPoint at = list->visualItemRect(item).center();
                tvr::platform::ScopedPopupMenuRunner runner(
                    [](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) {
                        return CChannelEditDlg::kDeleteCommand;
                    });
                QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
                QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
                QApplication::sendEvent(list->viewport(), &menu);
                QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
            }
            edit->Controls().GetAs<QPushButton>(1)->click();
            return true;
        };
        p.ui.answers = {IDYES};
        p.Menu(ID_CHANNEL_PARAMETERS);
        m_closer.play = nullptr;
        ASSERT_TRUE(found) << name << " is not in the channel list";
    };
    const std::vector<Step> steps = {
        {"Channel parameters: delete the first drawn channel",
         [&](Program& p) {
             deleteChannel(p);
             for (std::int32_t pane = 0; pane < p.Curves().GetPaneCount(); ++pane)
                 for (std::int32_t i = 0; i < p.Curves().GetPane(pane)->GetPlotCount(); ++i)
                     EXPECT_NE(Text(p.Curves().GetPane(pane)->GetPlot(i)->GetName()), name)
                         << "still drawn in pane " << pane;
             CTVRSpreadsheet& grid = p.Record().GetValuesDialog().GetGrid();
             for (const std::string& row : GridColumn(grid, grid.GetRowCount())) EXPECT_NE(row, name);
         },
         [&](Program& fresh, Program&) { deleteChannel(fresh); }},
    };
    RunSteps(program, steps);
}

TEST_F(ProgramScenario, RecentFileOpensTheFileItsLabelNames)
{
    Program program(Demo(1));
    program.ChooseFile(Demo(2));
    program.Menu(ID_FILE_OPEN);
    program.ChooseFile(Demo(3));
    program.Menu(ID_FILE_OPEN);
    // The File menu lists 3, 2, 1 now; its second entry is demo-2.
    QAction* second = program.MenuAction(ID_FILE_MRU_FIRST + 1);
    ASSERT_NE(second, nullptr);
    const std::string label = tvr::platform::FromQString(second->text());
    program.Menu(ID_FILE_MRU_FIRST + 1);
    EXPECT_NE(label.find(BaseName(Text(program.App().m_currentPath))), std::string::npos)
        << "chose " << label << ", opened " << Text(program.App().m_currentPath);
    CheckWhatTheUserSees(program);
}

TEST_F(ProgramScenario, ARefusedFileLeavesTitleAndRecordingInAgreement)
{
    Program program(Demo(1));
    const std::string refused = Folder() + "/notes.txt";
    std::system(("echo text > \"" + refused + "\"").c_str());
    program.ChooseFile(refused);
    program.Menu(ID_FILE_OPEN);
    ASSERT_FALSE(program.ui.boxes.empty()) << "the unknown format is reported";
    const std::string title = tvr::platform::FromQString(program.Frame().windowTitle());
    const CTVRRecord* shown = program.Record().GetRecord();
    ASSERT_NE(shown, nullptr);
    if (shown->GetChannels().IsEmpty()) {
        EXPECT_EQ(title.find("demo-1.kmd"), std::string::npos) << "an empty recording under the old name";
    } else {
        EXPECT_NE(title.find("demo-1.kmd"), std::string::npos);
    }
}

// A load that fails shows its error, and from the moment the error is shown the window title, the
// title strip and the recent-file list agree with what the window shows: the recording that was there
// before (a file that was never read) or nothing, never the file that failed.
TEST_F(ProgramScenario, AFailedLoadNamesNothingThatIsNotShown)
{
    enum class Route { CommandLine, FileOpen, RecentFile };
    struct Row {
        const char* name;
        const char* file;
        // Writes the bad file (missing: removes it).
        std::function<void(const std::string& path)> make;
        bool missing = false;
    };
    const std::string good = Demo(2);
    auto writeBytes = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const Row rows[] = {
        {"not a recording", "notes.kmd", [&](const std::string& p) { writeBytes(p, "some notes\n"); }},
        {"not a recording type", "notes.txt", [&](const std::string& p) { writeBytes(p, "some notes\n"); }},
        {"truncated", "cut.kmd",
         [&](const std::string& p) {
             std::ifstream in(good, std::ios::binary);
             std::string head(6, '\0');
             in.read(head.data(), 6);
             writeBytes(p, head);
         }},
        {"empty", "empty.kmd", [&](const std::string& p) { writeBytes(p, ""); }},
        {"missing", "gone.kmd", [](const std::string& p) { fs::remove(p); }, true},
    };
    const std::string blankTitle = [] {
        Program blank("");
        return tvr::platform::FromQString(blank.Frame().windowTitle());
    }();
    const std::string before = Text(Program(Demo(1)).Record().GetTitleDialog().GetDateLine());

    for (const Route route : {Route::CommandLine, Route::FileOpen, Route::RecentFile}) {
        for (const Row& row : rows) {
            const bool first = route == Route::CommandLine;
            // A recent entry exists only for a file that once loaded: of a recording type.
            if (route == Route::RecentFile && BaseName(row.file).ends_with(".txt")) continue;
            SCOPED_TRACE(std::string(row.name) + (first ? ", first file from the command line"
                                                  : route == Route::FileOpen ? ", File > Open"
                                                                             : ", recent file"));
            const std::string bad = Folder() + "/" + row.file;
            fs::copy_file(good, bad, fs::copy_options::overwrite_existing);

            // What the user sees agrees: the title names the recording shown, or nothing when none is.
            auto checkAgreement = [&](Program& p, const char* when) {
                SCOPED_TRACE(when);
                const std::string title = tvr::platform::FromQString(p.Frame().windowTitle());
                // The record window holds no record while it is emptied.
                const CTVRRecord* shown = p.Record().GetRecord();
                const bool nothingShown = shown == nullptr || shown->GetChannels().IsEmpty();
                EXPECT_EQ(title.find(row.file), std::string::npos) << title;
                const std::string current = Text(p.App().m_currentPath);
                if (first || row.missing == false) {
                    EXPECT_TRUE(nothingShown) << "nothing of the file is shown";
                    EXPECT_EQ(title, blankTitle);
                    EXPECT_EQ(current, "");
                    if (!first) {
                        EXPECT_NE(Text(p.Record().GetTitleDialog().GetDateLine()), before);
                    }
                } else {
                    EXPECT_FALSE(nothingShown) << "the recording before stays";
                    EXPECT_NE(title.find("demo-1.kmd"), std::string::npos) << title;
                    EXPECT_EQ(current, Demo(1));
                    EXPECT_EQ(Text(p.Record().GetTitleDialog().GetDateLine()), before);
                }
            };

            std::vector<CTVRString> recentBefore;
            std::unique_ptr<Program> program;
            auto duringBox = [&](Program& p) {
                p.ui.onBox = [&p, &checkAgreement] { checkAgreement(p, "while the error is shown"); };
            };
            if (first) {
                row.make(bad);
                CKalmoranApp stored;
                stored.LoadRecentFiles();
                recentBefore = stored.GetRecentFiles();
                program = std::make_unique<Program>(bad, duringBox);
            } else {
                program = std::make_unique<Program>(Demo(1));
                if (route == Route::RecentFile) {
                    // The file loaded once, then went bad; the recording shown is another one.
                    program->ChooseFile(bad);
                    program->Menu(ID_FILE_OPEN);
                    program->ChooseFile(Demo(1));
                    program->Menu(ID_FILE_OPEN);
                    ASSERT_EQ(Text(program->App().GetRecentFiles().at(1)), bad);
                }
                row.make(bad);
                recentBefore = program->App().GetRecentFiles();
                program->ui.boxes.clear();
                duringBox(*program);
                if (route == Route::FileOpen) {
                    program->ChooseFile(bad);
                    program->Menu(ID_FILE_OPEN);
                } else {
                    program->Menu(ID_FILE_MRU_FIRST + 1);
                }
            }
            Program& p = *program;
            p.ui.onBox = nullptr;
            Settle();
            // A missing file on the command line opens nothing and says nothing; every other failure is
            // reported by one message.
            EXPECT_EQ(p.ui.boxes.size(), first && row.missing ? 0u : 1u);
            checkAgreement(p, "after the error");
            EXPECT_EQ(p.App().GetRecentFiles(), recentBefore) << "the recent-file list is unchanged";
            program.reset();
            fs::remove(bad);
        }
    }
}

TEST_F(ProgramScenario, ChannelTreeSpaceHidesAndShowsTheCurveWithItsBox)
{
    Program program(Demo(1));
    if (!program.Record().IsChTreeShown()) program.Menu(ID_SHOW_CHANNEL_TREE);
    QTreeWidgetItem* item = SelectFirstChannel(program);
    ASSERT_NE(item, nullptr);
    CTVRTreeCtrl* tree = program.Record().GetChannelTree().GetTreeCtrl();
    const std::size_t listed = ListedCurves(program.Curves()).size();
    for (const bool shownAfter : {false, true}) {
        SCOPED_TRACE(shownAfter ? "second Space" : "first Space");
        QTest::keyClick(tree, Qt::Key_Space);
        Settle();
        EXPECT_EQ(item->checkState(0), shownAfter ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(ListedCurves(program.Curves()).size(), shownAfter ? listed : listed - 1);
    }
}

TEST_F(ProgramScenario, QuittingWithChangesAndCancellingTheSaveKeepsTheProgram)
{
    Program program(Demo(1));
    program.App().SetModified();
    program.ui.answers = {IDYES};  // save the changes? Yes, and then the file chooser is cancelled
    EXPECT_FALSE(program.Frame().close());
    EXPECT_TRUE(program.Frame().isVisible());
    EXPECT_TRUE(program.App().IsModified()) << "the changes are kept";

    program.ui.answers = {IDNO};
    EXPECT_TRUE(program.Frame().close());
}

// ---- nothing lost when another recording opens ----

// Deletes the first channel as the user does: View > Channel Parameter..., a right click on the channel's
// row, Delete, Yes, OK. The name of the channel deleted; empty (with a failure) when none was.
std::string DeleteFirstChannel(Program& p, ModalCloser& closer)
{
    std::string deleted;
    closer.play = [&deleted](QDialog& dialog) {
        auto* edit = dynamic_cast<CChannelEditDlg*>(&dialog);
        if (edit == nullptr) return false;
        CTVRListCtrl* list = edit->GetList();
        if (QTreeWidgetItem* item = list->topLevelItem(0)) {
            deleted = tvr::platform::FromQString(item->text(0));
            const QPoint at = list->visualItemRect(item).center();
            tvr::platform::ScopedPopupMenuRunner runner(
                [](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) {
                    return CChannelEditDlg::kDeleteCommand;
                });
            QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &menu);
            QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
        }
        edit->Controls().GetAs<QPushButton>(1)->click();
        return true;
    };
    p.ui.answers = {IDYES};
    p.Menu(ID_CHANNEL_PARAMETERS);
    closer.play = nullptr;
    p.ui.answers.clear();
    EXPECT_FALSE(deleted.empty()) << "no channel deleted";
    return deleted;
}

bool ShowsChannel(Program& p, const std::string& name)
{
    const CTVRRecord* shown = p.Record().GetRecord();
    if (shown == nullptr) return false;
    for (std::uint32_t i = 0; i < shown->GetChannels().GetCount(); ++i)
        if (Text(shown->GetChannels().GetAt(i)->m_name) == name) return true;
    return false;
}

bool ShowsVariable(Program& p, const std::string& name)
{
    const CTVRRecord* shown = p.Record().GetRecord();
    return shown != nullptr && shown->GetVariables().Find(CTVRString(name.c_str())) != nullptr;
}

// A file dropped on the main window, as the desktop delivers it.
void DropFile(Program& p, const std::string& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&p.Frame(), &enter);
    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&p.Frame(), &drop);
    Settle();
}

// Every road that puts another recording (or a new document) in place of a changed one asks to save the
// changes; Yes and a cancelled file chooser keep the recording shown with its changes, its place in the
// folder and its name. Answered No, the same road then opens what it was asked for.
TEST_F(ProgramScenario, ACancelledSaveKeepsTheChangedRecordingWhicheverRoadOpensAnother)
{
    // Space and Backspace step through the associated types: .kmd is ticked under Settings > File Types.
    {
        Program setup(Demo(2));
        bool ticked = false;
        m_closer.play = [&ticked](QDialog& dialog) {
            auto* types = dynamic_cast<CDialogOptions*>(&dialog);
            if (types == nullptr) return false;
            types->Controls().GetAs<QCheckBox>(1119)->setChecked(true);
            types->Controls().GetAs<QPushButton>(1)->click();
            ticked = true;
            return true;
        };
        setup.Menu(ID_FILE_TYPES);
        m_closer.play = nullptr;
        ASSERT_TRUE(ticked);
    }
    // Plays the selection dialog's OK, once.
    auto okToSelection = [this] {
        m_closer.play = [](QDialog& dialog) {
            auto* selection = dynamic_cast<CTVRChannelSelDialog*>(&dialog);
            if (selection == nullptr) return false;
            selection->Controls().GetAs<QPushButton>(1)->click();
            return true;
        };
    };
    struct Road {
        const char* name;
        std::function<void(Program&)> open;
        std::string opens;  // what the road opens when the changes are not saved
    };
    const Road roads[] = {
        {"File > Open",
         [this](Program& p) {
             p.ChooseFile(Demo(3));
             p.Menu(ID_FILE_OPEN);
         },
         Demo(3)},
        {"File > Open selective",
         [&](Program& p) {
             p.ChooseFile(Demo(3));
             okToSelection();
             p.Menu(ID_FILE_OPEN_SELECTIVE);
             m_closer.play = nullptr;
         },
         Demo(3)},
        {"recent file: another recording", [](Program& p) { p.Menu(ID_FILE_MRU_FIRST + 1); }, Demo(3)},
        {"recent file: the recording shown, again", [](Program& p) { p.Menu(ID_FILE_MRU_FIRST); }, Demo(2)},
        {"Space: the next file of the folder", [](Program& p) { p.Key(Qt::Key_Space); }, Demo(3)},
        {"Backspace: the previous file", [](Program& p) { p.Key(Qt::Key_Backspace); }, Demo(1)},
        {"a file dropped on the window", [this](Program& p) { DropFile(p, Demo(3)); }, Demo(3)},
        // No menu item carries it; sent as a menu would.
        {"the new-document command", [](Program& p) { p.Frame().OnCommand(ID_FILE_NEW_DOCUMENT); }, ""},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Program program(Demo(3));
        // The recent list then names demo-2 first and demo-3 second.
        program.ChooseFile(Demo(2));
        program.Menu(ID_FILE_OPEN);
        ASSERT_EQ(Text(program.App().m_currentPath), Demo(2));
        const std::string deleted = DeleteFirstChannel(program, m_closer);
        ASSERT_FALSE(deleted.empty());
        ASSERT_FALSE(ShowsChannel(program, deleted)) << "the channel was not deleted";
        ASSERT_TRUE(program.App().IsModified());

        program.ui.boxes.clear();
        program.ui.requests.clear();
        program.ui.answers = {IDYES};  // save the changes? Yes; the file chooser is then cancelled
        road.open(program);
        EXPECT_EQ(program.ui.Texts(), std::vector<std::string>{Text(program.App().LoadString(4505))});
        ASSERT_FALSE(program.ui.requests.empty());
        EXPECT_EQ(Text(program.ui.requests.back().title), Text(program.App().LoadString(4027)))
            << "no save chooser after Yes";
        EXPECT_EQ(Text(program.App().m_currentPath), Demo(2));
        EXPECT_FALSE(ShowsChannel(program, deleted)) << "the change is lost";
        EXPECT_TRUE(program.App().IsModified()) << "the changes are no longer offered for saving";
        CheckWhatTheUserSees(program);
        EXPECT_EQ(Text(program.Record().GetTitleDialog().GetTitle()), "Demo-Messung 2");

        // The next try, answered No, opens what the road leads to from the recording kept.
        program.ui.answers = {IDNO};
        road.open(program);
        EXPECT_EQ(Text(program.App().m_currentPath), road.opens);
        EXPECT_FALSE(program.App().IsModified());
        if (road.opens == Demo(2)) {
            EXPECT_TRUE(ShowsChannel(program, deleted)) << "read again from the file";
        }
    }
}

// A recording read only in part is shown, and its message stands over it: the window's title names it from
// that moment, as it does after OK.
TEST_F(ProgramScenario, APartlyReadRecordingIsNamedByTheTitleWhileItsMessageStands)
{
    std::string demo;
    {
        std::ifstream in(Demo(2), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        demo = bytes.str();
    }
    struct Row {
        const char* name;
        const char* file;
        tvr::test::Bytes appended;
        std::int32_t message;
    };
    const Row rows[] = {
        // Seven bytes hold no whole number of samples: the data ends early.
        {"damaged data", "damaged.kmd",
         tvr::test::Bytes().DataBlock(34, 0, tvr::test::Bytes().Raw("1234567")), 4510},
        {"blocks of a newer version", "newer.kmd", tvr::test::Bytes().Block(120, tvr::test::Bytes().U32(1)),
         4524},
    };
    for (const bool commandLine : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (commandLine ? ", from the command line" : ", File > Open"));
            const std::string path = Folder() + "/" + row.file;
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                << demo << std::string(row.appended.data(), row.appended.size());
            std::string titleWhileShown;
            bool recordingShown = false;
            auto watch = [&](Program& p) {
                p.ui.onBox = [&p, &titleWhileShown, &recordingShown] {
                    titleWhileShown = tvr::platform::FromQString(p.Frame().windowTitle());
                    const CTVRRecord* shown = p.Record().GetRecord();
                    recordingShown = shown != nullptr && !shown->GetChannels().IsEmpty() &&
                                     Text(p.Record().GetTitleDialog().GetTitle()) == Text(shown->GetTitle());
                };
            };
            std::unique_ptr<Program> program;
            if (commandLine) {
                program = std::make_unique<Program>(path, watch);
            } else {
                program = std::make_unique<Program>(Demo(1));
                watch(*program);
                program->ChooseFile(path);
                program->Menu(ID_FILE_OPEN);
            }
            Program& p = *program;
            p.ui.onBox = nullptr;
            ASSERT_EQ(p.ui.Texts(), std::vector<std::string>{Text(p.App().LoadString(row.message))});
            const std::string title = tvr::platform::FromQString(p.Frame().windowTitle());
            EXPECT_NE(title.find(row.file), std::string::npos) << title;
            EXPECT_TRUE(recordingShown) << "the message stands over the file's recording";
            EXPECT_EQ(titleWhileShown, title) << "the title while the message stands";
            CheckWhatTheUserSees(p);
        }
    }
}

// Damaged bytes that a walk reads as a block can name any channel up to 65 535, or any plot, axis or pane:
// two bytes 0xFF over the first block's length in a demo recording, or a block cut short by the end of
// the file. The damage is reported, the window shows what the file really holds, and the program goes on
// as before: it draws, and File > Open opens the next recording.
TEST_F(ProgramScenario, ADamagedRecordingThatNamesAFarChannelIsReportedAndTheProgramGoesOn)
{
    std::string overwritten;
    {
        std::ifstream in(Demo(2), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        overwritten = bytes.str();
    }
    ASSERT_GT(overwritten.size(), 14u);
    overwritten[12] = '\xFF';
    overwritten[13] = '\xFF';
    const tvr::test::Bytes cut =
        tvr::test::Bytes(tvr::test::TempRecording()).U8(34).ChannelNumber(16309).Length(5000).Raw("1234567");
    // Plot 40000 and an axis in pane 30000, as damaged bytes may read, in front of the channels or among
    // their samples.
    auto plotBlock = [](const char* name, std::uint16_t index) {
        return tvr::test::Bytes().Block(
            70,
            tvr::test::Bytes().Str8(name).Str8("").U16(index).U16(0).U16(0).U8(0).U8(0).U32(0xFF).U8(1).U8(
                0));
    };
    const tvr::test::Bytes strayPlot = plotBlock("", 40000);
    const tvr::test::Bytes strayAxis = tvr::test::Bytes().Block(
        4,
        tvr::test::Bytes().Str8("").U16(0).I16(30000).F64(0).F64(1).F64(1).U8(1).U8(1).U8(0).U8(0).U32(0xFF));
    const tvr::test::Bytes strayInFront = tvr::test::Bytes::File()
                                              .Raw(strayPlot)
                                              .Raw(tvr::test::TempChannelBlocks())
                                              .U8(34)
                                              .ChannelNumber(0)
                                              .Length(5000);
    // A window in one colour throughout and an X axis far from every sample, as damaged bytes may read.
    tvr::test::Bytes strayWindow;
    constexpr std::uint32_t kStrayColour = 0x3080FF;
    for (int i = 0; i < 6; ++i) strayWindow.U32(kStrayColour);
    strayWindow.U16(7).U16(8).U16(3).U16(91).U16(26).U8(2).U8(6).U8(1).U8(3).U8(2).U8(0).U8(1).U8(1).U8(0);
    strayWindow.U16(4).U16(5).U16(1).U8(7).U8(1).Str8("Time");
    const tvr::test::Bytes strayXAxis = tvr::test::Bytes().Block(
        6, tvr::test::Bytes().Str8("s").U8(0).F64(1e300).F64(2e300).F64(1e300).F64(1e299).U8(0).U8(0).U8(0));
    const tvr::test::Bytes strayAmongSamples = tvr::test::Bytes::File()
                                                   .Raw(tvr::test::WindowBlock(0xE0FFFF))
                                                   .Raw(plotBlock("Temp", 0))
                                                   .Raw(tvr::test::TempChannelBlocks())
                                                   .Raw(strayPlot)
                                                   .Raw(strayAxis)
                                                   .Block(105, strayWindow)
                                                   .Raw(strayXAxis)
                                                   .U8(34)
                                                   .ChannelNumber(0)
                                                   .Length(5000);
    struct Row {
        const char* name;
        const char* file;
        std::string bytes;
        std::vector<std::string> channels;  // what the window shows afterwards
    };
    const Row rows[] = {
        {"two bytes 0xFF at offset 12 of a demo recording", "overwritten.kmd", overwritten, {}},
        {"a block for channel 16309 cut short", "cut.kmd", cut.str(), {"Temp"}},
        {"a stray plot in front of the channels", "stray-in-front.kmd", strayInFront.str(), {"Temp"}},
        {"a stray plot and pane among the samples", "stray-among.kmd", strayAmongSamples.str(), {"Temp"}},
    };
    Program p(Demo(1));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Folder() + "/" + row.file;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << row.bytes;
        p.ui.boxes.clear();
        p.ChooseFile(path);
        p.Menu(ID_FILE_OPEN);
        EXPECT_EQ(p.ui.Texts(), std::vector<std::string>{Text(p.App().LoadString(4510))});
        const CTVRRecord* shown = p.Record().GetRecord();
        ASSERT_NE(shown, nullptr);
        std::vector<std::string> names;
        for (std::uint32_t i = 0; i < shown->GetChannels().GetCount(); ++i)
            names.push_back(Text(shown->GetChannels().GetAt(i)->m_name));
        EXPECT_EQ(names, row.channels);
        EXPECT_EQ(p.Curves().GetPlotCount(), static_cast<std::int32_t>(row.channels.size()));
        // No pane stands empty beside the curves, and no colour of the damaged bytes is shown.
        EXPECT_LE(p.Curves().GetPaneCount(), std::max<std::int32_t>(1, p.Curves().GetPlotCount()));
        EXPECT_NE(p.Curves().GetSettings().BackgroundColor, kStrayColour);
        EXPECT_NE(p.Curves().GetSettings().PlotBackgroundColor, kStrayColour);
        // The title names the file exactly when something of it is shown.
        const std::string title = tvr::platform::FromQString(p.Frame().windowTitle());
        EXPECT_EQ(title.find(row.file) != std::string::npos, !row.channels.empty()) << title;
        EXPECT_FALSE(IsOneColour(p.PictureOf(p.Curves()))) << "the curves window is a flat colour";

        p.ui.boxes.clear();
        p.ChooseFile(Demo(3));
        p.Menu(ID_FILE_OPEN);
        EXPECT_TRUE(p.ui.Texts().empty());
        EXPECT_EQ(p.Record().GetRecord()->GetChannels().GetCount(), 8u);
        CheckWhatTheUserSees(p);
    }
}

// ---- exports, reports and the lists' commands ----

std::vector<std::string> RecentLabels(Program& p)
{
    std::vector<std::string> labels;
    for (std::uint32_t i = 0; i < kRecentFileCount; ++i)
        if (QAction* action = p.MenuAction(ID_FILE_MRU_FIRST + i))
            labels.push_back(tvr::platform::FromQString(action->text()));
    return labels;
}

// File > Save as... writes the CSV file and leaves the recording the document: the window's title, the
// recent-file list (also as the next start reads it) and the next Save As still name the recording; the
// CSV file, which the program does not open, is offered nowhere.
TEST_F(ProgramScenario, SavingAsCsvLeavesTheRecordingTheDocument)
{
    const std::string csv = m_tmp.Path() + "/export.csv";
    std::vector<std::string> recent;
    {
        Program program(Demo(1));
        program.ChooseFile(Demo(2));
        program.Menu(ID_FILE_OPEN);
        const std::string title = tvr::platform::FromQString(program.Frame().windowTitle());
        recent = RecentLabels(program);
        ASSERT_EQ(recent.size(), 2u);
        for (const std::uint32_t command : {ID_FILE_SAVE_AS, ID_FILE_SAVE_SELECTIVE}) {
            SCOPED_TRACE(command);
            fs::remove(csv);
            program.ui.boxes.clear();
            program.ui.requests.clear();
            if (command == ID_FILE_SAVE_SELECTIVE) {
                m_closer.play = [](QDialog& dialog) {
                    auto* selective = dynamic_cast<CSaveSelectiveDlg*>(&dialog);
                    if (selective == nullptr) return false;
                    selective->Controls().GetAs<QPushButton>(1)->click();
                    return true;
                };
            }
            program.ChooseFile(csv);
            program.Menu(command);
            m_closer.play = nullptr;
            ASSERT_TRUE(fs::exists(csv)) << "no CSV file written";
            EXPECT_TRUE(program.ui.Texts().empty());
            ASSERT_FALSE(program.ui.requests.empty());
            EXPECT_EQ(Text(program.ui.requests.back().fileName), Folder() + "/demo-2")
                << "the chooser offers the recording's name";
            EXPECT_EQ(tvr::platform::FromQString(program.Frame().windowTitle()), title);
            EXPECT_EQ(Text(program.App().m_currentPath), Demo(2));
            EXPECT_EQ(RecentLabels(program), recent);
            CheckWhatTheUserSees(program);
        }
        // The first recent entry is the recording shown: it opens again, without a message.
        program.Menu(ID_FILE_MRU_FIRST);
        EXPECT_TRUE(program.ui.Texts().empty());
        EXPECT_EQ(Text(program.App().m_currentPath), Demo(2));
        EXPECT_EQ(program.Record().GetRecord()->GetChannels().GetCount(), 8u);
    }
    Program next(Demo(1));
    std::vector<std::string> stored = RecentLabels(next);
    for (const std::string& label : stored) EXPECT_EQ(label.find("export.csv"), std::string::npos) << label;
}

// The text of a PDF file's pages (pdftotext of poppler-utils, run without a shell).
std::string PdfText(const std::string& pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return "pdftotext is not installed (scripts/install-deps.sh)";
    QProcess process;
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf),
                         QStringLiteral("-")});
    if (!process.waitForFinished(300000) || process.exitCode() != 0) return "pdftotext failed";
    return process.readAllStandardOutput().toStdString();
}

// What File > Print Report offered and printed.
struct ReportRun {
    std::string footerOffered;  // the bottom line as the dialog offers it
    std::string printed;        // the text of the pages the preview prints
};

// File > Print Report: the dialog with its lines as offered (or the bottom line replaced by `footer`, typed
// as the user types), OK, and the preview's pages printed into a PDF file.
ReportRun PrintReport(Program& p, const std::string& pdf, const QString& footer = QString())
{
    ReportRun run;
    p.ui.onDialog = [&run, &footer](QDialog& dialog) {
        auto* report = dynamic_cast<CReportDlg*>(&dialog);
        if (report == nullptr) return 0;
        report->show();
        auto* edit = report->Controls().GetAs<QPlainTextEdit>(1185);
        run.footerOffered = tvr::platform::FromQString(edit->toPlainText());
        if (!footer.isEmpty()) {
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, footer);
        }
        QTest::mouseClick(report->Controls().GetAs<QPushButton>(1), Qt::LeftButton);
        return report->result();
    };
    p.ui.onPreview = [&pdf](QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        paint(&printer);
    };
    fs::remove(pdf);
    p.Menu(ID_PRINT_REPORT);
    p.ui.onDialog = nullptr;
    p.ui.onPreview = nullptr;
    run.printed = PdfText(pdf);
    return run;
}

// The report's bottom line left as offered follows the language of each report, in this run and in the
// next one, also where the options hold a default an earlier version kept; a line the user wrote is kept
// in every language.
TEST_F(ProgramScenario, AReportLineLeftAsOfferedFollowsTheLanguage)
{
    const std::string pdf = m_tmp.Path() + "/report.pdf";
    const std::string german = "Seite &[Seite] von &[Seiten]";
    const std::string english = "Page &[Page] of &[Pages]";
    auto expectFooter = [](const ReportRun& run, const std::string& offered, const std::string& printed) {
        EXPECT_EQ(run.footerOffered, offered);
        EXPECT_NE(run.printed.find(printed), std::string::npos) << run.printed;
    };
    {
        SCOPED_TRACE("English, then German in the same run");
        Program program(Demo(1));
        program.ChooseLanguage(1);
        expectFooter(PrintReport(program, pdf), english, "Page 1 of ");
        program.ChooseLanguage(0);
        const ReportRun german1 = PrintReport(program, pdf);
        expectFooter(german1, german, "Seite 1 von ");
        EXPECT_EQ(german1.printed.find("Page 1"), std::string::npos);
        program.ChooseLanguage(1);
        expectFooter(PrintReport(program, pdf), english, "Page 1 of ");
        program.Menu(ID_APP_EXIT);
    }
    {
        SCOPED_TRACE("German in the next run, after an English report");
        Program program(Demo(1));
        program.ChooseLanguage(0);
        expectFooter(PrintReport(program, pdf), german, "Seite 1 von ");
        program.Menu(ID_APP_EXIT);
    }
    {
        SCOPED_TRACE("the English default kept in the options by an earlier version");
        Program program(Demo(1), [](Program&) {
            CTVRVariables options;
            options.SetString("Language", "Deutsch");
            options.SetString("ReportBottomLine", "Page &[Page] of &[Pages]");
            ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kSettingsKey, options), 0);
        });
        ASSERT_EQ(program.App().m_language, 0);
        expectFooter(PrintReport(program, pdf), german, "Seite 1 von ");

        SCOPED_TRACE("a line the user wrote");
        expectFooter(PrintReport(program, pdf, QStringLiteral("Blatt &[Seite]")), german, "Blatt 1");
        program.ChooseLanguage(1);
        expectFooter(PrintReport(program, pdf), "Blatt &[Seite]", "Blatt 1");
        program.Menu(ID_APP_EXIT);
    }
    Program program(Demo(1));
    expectFooter(PrintReport(program, pdf), "Blatt &[Seite]", "Blatt 1");
}

// Where the recording is read-only (every recording the reader opens), the variable list offers only to
// show a variable: deleting one is not offered. The value list offers no menu: the curve settings it
// would open do not exist here.
TEST_F(ProgramScenario, TheListsOfferOnlyCommandsThatAct)
{
    Program program(Demo(1));
    program.Menu(ID_SHOW_VALUES);
    ASSERT_TRUE(ShowsVariable(program, "Zeit"));
    bool opened = false;
    std::vector<std::uint32_t> offered;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            opened = true;
            offered.clear();
            for (const tvr::platform::PopupMenuItem& item : items) offered.push_back(item.command);
            return 0u;
        });
    CTVRSpreadsheet& values = program.Record().GetValuesDialog().GetGrid();
    ASSERT_TRUE(values.isVisible());
    ASSERT_GT(values.GetRowCount(), 0);
    QTest::mouseClick(values.viewport(), Qt::LeftButton, {}, QPoint(20, 25));
    QTest::mouseClick(values.viewport(), Qt::RightButton, {}, QPoint(20, 25));
    Settle();
    EXPECT_FALSE(opened) << "the value list opened a menu of " << offered.size() << " items";

    CTVRSpreadsheet& variables = program.Record().GetVariableDialog().GetGrid();
    ASSERT_TRUE(variables.isVisible());
    QTest::mouseClick(variables.viewport(), Qt::LeftButton, {}, QPoint(20, 25));
    QTest::mouseClick(variables.viewport(), Qt::RightButton, {}, QPoint(20, 25));
    Settle();
    EXPECT_TRUE(opened);
    EXPECT_EQ(offered, std::vector<std::uint32_t>{CTVRVariableDialog::kCommandShow});
    EXPECT_TRUE(ShowsVariable(program, "Zeit"));
    EXPECT_FALSE(program.App().IsModified());
}

}  // namespace
