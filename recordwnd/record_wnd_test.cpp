/*
 * Tests CTVRRecordWnd through its public accessors. They cover which splitters and panes the Show
 * switches build and how large those panes start, how dragged sizes survive resizing and rebuilds,
 * and how a record fills the panes and is cleared from them. They also check how edited texts,
 * language, read-only, modified and online state pass between the window and the record, and that
 * list and text panes paint as a new window would. MakeWindow, MakeRecord and AddChannel build the
 * fixtures. Every record belongs to the test, which only lends it to the window. ScreenPicture and
 * Settle drain pending work before anything is checked on screen.
 */
#include "recordwnd/record_wnd.h"

#include "recordwnd/splitter_view.h"
#include "recordwnd/curve_wnd_adapter.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"
#include "model/display_settings.h"
#include "model/record.h"
#include "foundation/tools.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 808;  // w = 101
constexpr int kHeight = 600;
// Expected widths are multiples of an eighth of the window: 2 * kW = 202, 3 * kW = 303, 4 * kW =
// 404 and 5 * kW / 2 = 252 after integer division.
constexpr int kW = kWidth / 8;

// Mirrors the window's six Show switches. Every switch starts off here, although the window's own
// defaults switch comment and variables on.
struct ShowFlags {
    bool title = false;
    bool comment = false;
    bool variables = false;
    bool values = false;
    bool tree = false;
    bool spectra = false;
};

// The Show switches are set before Create, so the first layout already holds the wanted panes and
// no rebuild is counted for them. The window has no parent and sits at (0, 0) with the given width
// and kHeight.
std::unique_ptr<CTVRRecordWnd> MakeWindow(const ShowFlags& flags, int width = kWidth)
{
    tvr::test::EnsureWidgetApplication();
    auto window = std::make_unique<CTVRRecordWnd>();
    window->ShowTitle(flags.title);
    window->ShowComment(flags.comment);
    window->ShowVariables(flags.variables);
    window->ShowValues(flags.values);
    window->ShowChTree(flags.tree);
    window->ShowFFTWindow(flags.spectra);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(window->Create("", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, width, kHeight), nullptr));
    return window;
}

// Every splitter cell built by the window is a CTVRSplitterView. A cell holding anything else,
// such as splitter C nested inside A, fails the dynamic_cast and yields null.
QWidget* Hosted(QSplitter* splitter, int index)
{
    auto* pane = dynamic_cast<CTVRSplitterView*>(splitter->widget(index));
    return pane != nullptr ? pane->GetHostedWindow() : nullptr;
}

// AddNew returns the new channel's index, which GetAt turns back into a pointer that the record's
// channel list keeps.
void AddChannel(CTVRRecord& record, const char* group, const char* name, int samples)
{
    CTVRChannel* channel =
        record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
    channel->m_group = group;
    channel->m_name = name;
    channel->m_unit = "V";
    channel->m_dx = 0.01;
    // The values cycle through 0, 0.5, ..., 3.0 with a period of 7, so a channel with samples is
    // never constant. A channel with zero samples stays empty, and that is what the spectra tests
    // use to make a spectrum fail.
    for (int i = 0; i < samples; ++i) channel->AppendValue((i % 7) * 0.5, false, 1);
}

// Every item record stands for a channel (or a curve in window view).
std::int32_t ChannelItems(const CTVRChannelTree& tree)
{
    return static_cast<std::int32_t>(tree.GetItems().size());
}

// Three channels in two groups, a title, a hidden comment and one visible variable.
std::unique_ptr<CTVRRecord> MakeRecord()
{
    auto record = std::make_unique<CTVRRecord>();
    AddChannel(*record, "A", "a1", 64);
    AddChannel(*record, "A", "a2", 64);
    AddChannel(*record, "B", "b1", 64);
    record->SetTitle("Title");
    record->SetComment("Comment", true);
    record->GetVariables().SetString("Operator", "Jane");
    return record;
}

// Every block builds a fresh window at 808 by 600, so the expected sizes follow from kTitleHeight,
// kBottomHeight and kW alone.
TEST(RecordWnd, ShowFlagsBuildTheSplittersWithTheirInitialSizes)
{
    {
        SCOPED_TRACE("nothing shown: the curves window fills a sunken edge");
        auto window = MakeWindow({});
        EXPECT_EQ(window->GetSplitterA(), nullptr);
        EXPECT_EQ(window->GetSplitterB(), nullptr);
        EXPECT_EQ(window->GetSplitterC(), nullptr);
        ASSERT_NE(window->GetClientEdge(), nullptr);
        EXPECT_EQ(window->GetCurvesWindow().parentWidget(), window->GetClientEdge());
        // With no splitter, the sunken frame covers the whole client area and follows every
        // resize.
        EXPECT_EQ(window->GetClientEdge()->geometry(), QRect(0, 0, kWidth, kHeight));
        window->resize(kWidth, kHeight + 100);
        EXPECT_EQ(window->GetClientEdge()->geometry(), QRect(0, 0, kWidth, kHeight + 100));
    }
    {
        SCOPED_TRACE("title only: 50 and the rest");
        auto window = MakeWindow({.title = true});
        QSplitter* a = window->GetSplitterA();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(window->GetSplitterB(), nullptr);
        // The title row keeps 50 pixels (kTitleHeight). The curves get the rest less one handle:
        // 600 - 50 - handleWidth.
        EXPECT_EQ(a->sizes(), (QList<int>{50, kHeight - 50 - a->handleWidth()}));
        EXPECT_EQ(Hosted(a, 0), &window->GetTitleDialog());
        EXPECT_EQ(Hosted(a, 1), &window->GetCurvesWindow());
    }
    {
        SCOPED_TRACE("one bottom pane sits in A without splitter C");
        auto window = MakeWindow({.values = true});
        QSplitter* a = window->GetSplitterA();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(window->GetSplitterC(), nullptr);
        ASSERT_EQ(a->count(), 2);
        // A single bottom pane is placed straight into A as its second cell, at the 100 pixels of
        // kBottomHeight.
        EXPECT_EQ(a->sizes().back(), 100);
        EXPECT_EQ(Hosted(a, 1), &window->GetValuesDialog());
    }
    {
        SCOPED_TRACE("three bottom panes: values, variables, comment at 5w/2, 5w/2 and the rest");
        auto window = MakeWindow({.comment = true, .variables = true, .values = true});
        QSplitter* c = window->GetSplitterC();
        ASSERT_NE(c, nullptr);
        const QList<int> sizes = c->sizes();
        ASSERT_EQ(sizes.size(), 3);
        // Values and variables each get 5 * 101 / 2 = 252. The comment takes the rest, 808 - 504 -
        // 2 handles, which is at least 3 * kW - 2 handles.
        EXPECT_EQ(sizes[0], 5 * kW / 2);
        EXPECT_EQ(sizes[1], 5 * kW / 2);
        EXPECT_GE(sizes[2], 3 * kW - 2 * c->handleWidth());
        EXPECT_EQ(Hosted(c, 0), &window->GetValuesDialog());
        EXPECT_EQ(Hosted(c, 1), &window->GetVariableDialog());
        EXPECT_EQ(Hosted(c, 2), &window->GetCommentDialog());
        EXPECT_EQ(window->GetSplitterA()->sizes().back(), 100);
    }
    // Rows for splitter B alone. leading lists every column's width except the last, which takes
    // whatever is left.
    struct Row {
        const char* name;
        ShowFlags flags;
        QList<int> leading;  // widths of every column but the last
        bool treeFirst;
    };
    // Tree only: 202 for the tree, the curves the rest. Tree and spectra: 202 for the tree and 303
    // for the curves, spectra the rest. Spectra only: 404 for the curves, so the curves window is
    // cell 0.
    for (const Row& row : {Row{"tree", {.tree = true}, {2 * kW}, true},
                           Row{"tree and spectra", {.tree = true, .spectra = true}, {2 * kW, 3 * kW}, true},
                           Row{"spectra only", {.spectra = true}, {4 * kW}, false}}) {
        SCOPED_TRACE(row.name);
        auto window = MakeWindow(row.flags);
        QSplitter* b = window->GetSplitterB();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(window->GetSplitterA(), nullptr);
        const QList<int> sizes = b->sizes();
        ASSERT_EQ(sizes.size(), row.leading.size() + 1);
        QList<int> leading = row.leading;
        // A tree column too narrow for the tree's two buttons side by side is given their room.
        if (row.treeFirst) leading[0] = std::max(leading[0], window->GetChannelTree().minimumWidth());
        // Only the leading columns are compared, because the last one absorbs the handles and any
        // rounding.
        EXPECT_EQ(sizes.mid(0, row.leading.size()), leading);
        EXPECT_EQ(Hosted(b, 0), row.treeFirst ? static_cast<QWidget*>(&window->GetChannelTree())
                                              : static_cast<QWidget*>(&window->GetCurvesWindow()));
        if (row.flags.spectra) {
            EXPECT_EQ(Hosted(b, b->count() - 1), &window->GetSpectraWindow());
        }
        // Without splitter A, B is the top splitter and fills the window.
        EXPECT_EQ(b->geometry(), QRect(0, 0, kWidth, kHeight));
    }
}

// The tree's first width: a quarter of a small window, but on a wide one no wider than its names need,
// the curves taking the rest.
TEST(RecordWnd, TheTreeStartsAQuarterWideWithinSensibleBounds)
{
    struct Row {
        int width;
        int tree;
    };
    // A quarter of the width is clamped to kTreeLeastWidth..kTreeMostWidth. 640 / 4 = 160 rises to
    // 180, 808 / 4 = 202 stays, and 1366 / 4 = 341 and 1920 / 4 = 480 both fall to 300.
    for (const Row& row : {Row{640, 180}, Row{808, 202}, Row{1366, 300}, Row{1920, 300}}) {
        SCOPED_TRACE(row.width);
        auto window = MakeWindow({.tree = true}, row.width);
        QSplitter* b = window->GetSplitterB();
        ASSERT_NE(b, nullptr);
        const QList<int> sizes = b->sizes();
        ASSERT_EQ(sizes.size(), 2);
        EXPECT_EQ(sizes[0], std::max(row.tree, window->GetChannelTree().minimumWidth()));
        // The curves column plus the tree column plus one handle adds up to the whole width, so no
        // pixel is lost or doubled.
        EXPECT_EQ(sizes[0] + sizes[1] + b->handleWidth(), row.width);
    }
}

// Shown, so that layouts and resize events really run while the splitter is forced narrower than
// the tree's minimum.
TEST(RecordWnd, TheTreeColumnKeepsRoomForBothViewButtons)
{
    auto window = MakeWindow({.tree = true});
    window->show();
    QSplitter* b = window->GetSplitterB();
    ASSERT_NE(b, nullptr);
    // The same check runs after switching to language 1 and again after switching back to 0.
    for (std::int32_t language : {1, 0}) {
        SCOPED_TRACE(language);
        window->SetLanguage(language);
        QApplication::processEvents();
        b->setSizes({20, kWidth - 20});  // dragged as far left as the splitter lets it go
        QApplication::processEvents();
        QWidget* tree = Hosted(b, 0);
        ASSERT_NE(tree, nullptr);
        QList<QPushButton*> buttons = tree->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        const QRect first = buttons[0]->geometry();
        const QRect second = buttons[1]->geometry();
        EXPECT_FALSE(first.intersects(second)) << "buttons over each other";
        // Both buttons end at least 10 pixels inside the tree's right edge.
        EXPECT_LE(std::max(first.right(), second.right()), tree->width() - 10);
        EXPECT_LE(tree->width(), b->sizes()[0]) << "the tree is cut by its pane";
    }
}

// Title, curves and a bottom splitter C (comment and variables) make three rows in A.
TEST(RecordWnd, DraggedBottomHeightSurvivesResizing)
{
    auto window = MakeWindow({.title = true, .comment = true, .variables = true});
    window->show();
    QSplitter* a = window->GetSplitterA();
    ASSERT_NE(a, nullptr);
    // Handle 2 sits between the curves row and the bottom row. Dragging it 60 pixels up enlarges
    // the bottom pane from 100 to 160.
    QSplitterHandle* handle = a->handle(2);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 60));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 60));
    // The drag reaches the window through its splitter notification and is stored as the new
    // bottom height. The title height is untouched.
    EXPECT_EQ(window->GetBottomHeight(), 160);
    EXPECT_EQ(window->GetTitleHeight(), 50);

    // Growing the window by 200 gives all the extra height to the curves row: title and bottom
    // keep 50 and 160.
    window->resize(kWidth, kHeight + 200);
    EXPECT_EQ(a->sizes().front(), 50);
    EXPECT_EQ(a->sizes().back(), 160);
    EXPECT_EQ(window->GetBottomHeight(), 160);
    // Even at 300 pixels high, the dragged bottom height is kept and the curves row shrinks
    // instead.
    window->resize(kWidth, 300);
    EXPECT_EQ(a->sizes().back(), 160);

    // A rebuild of the panes keeps the height the user dragged.
    window->ShowValues(true);
    EXPECT_EQ(window->GetSplitterA()->sizes().back(), 160);
}

// Puts the curves window into a state that a rebuild could lose (an X range, the modified flag,
// the plots) and marks the comment pane modified.
TEST(RecordWnd, ShowTogglesRebuildOnlyOnChangeAndKeepTheCurves)
{
    auto window = MakeWindow({.comment = true, .variables = true});
    auto record = MakeRecord();
    window->SetRecord(record.get(), false);
    CTVRCurveWnd& curves = window->GetCurvesWindow();
    curves.SetXRange(0.1, 0.3, 1, true);
    curves.SetModified(true);
    window->GetCommentDialog().m_bModified = true;
    const std::int32_t plots = curves.GetPlotCount();
    const std::int32_t layouts = window->GetLayoutCount();

    // Both calls repeat the current value (comment already on, title already off), so the layout
    // count must not move.
    window->ShowComment(true);
    window->ShowTitle(false);
    EXPECT_EQ(window->GetLayoutCount(), layouts);

    // A real change rebuilds once. The existing curves window is moved into B's second cell rather
    // than recreated.
    window->ShowChTree(true);
    EXPECT_EQ(window->GetLayoutCount(), layouts + 1);
    ASSERT_NE(window->GetSplitterB(), nullptr);
    EXPECT_EQ(Hosted(window->GetSplitterB(), 1), &curves);
    EXPECT_TRUE(curves.IsCreated());
    EXPECT_EQ(curves.GetPlotCount(), plots);
    EXPECT_DOUBLE_EQ(curves.GetXAxis()->MinValue, 0.1);
    EXPECT_DOUBLE_EQ(curves.GetXAxis()->MaxValue, 0.3);
    EXPECT_TRUE(curves.IsModified());
    EXPECT_TRUE(window->IsModified());
    EXPECT_EQ(window->GetVariableDialog().GetRowCount(), 1);
    EXPECT_EQ(window->GetCommentDialog().GetText(), CTVRString("Comment"));
    // With no title row, the title height reads 0. The bottom height is the default 100, since
    // nothing was dragged.
    EXPECT_EQ(window->GetTitleHeight(), 0);
    EXPECT_EQ(window->GetBottomHeight(), 100);
}

// Every pane is switched on after Create with no record set. The panes must come up empty, and the
// spectra window must still be created.
TEST(RecordWnd, PanesSwitchedOnWithoutRecordAreEmpty)
{
    auto window = MakeWindow({});
    window->ShowVariables(true);
    window->ShowChTree(true);
    window->ShowTitle(true);
    window->ShowFFTWindow(true);
    EXPECT_EQ(window->GetVariableDialog().GetRowCount(), 0);
    EXPECT_TRUE(window->GetChannelTree().GetItems().empty());
    EXPECT_TRUE(window->GetSpectraWindow().IsCreated());
    EXPECT_EQ(window->GetSpectraWindow().GetPlotCount(), 0);
}

// Every Show switch is on, so each pane and both curve windows are filled from a single SetRecord.
TEST(RecordWnd, SetRecordFillsEveryPane)
{
    auto window = MakeWindow(
        {.title = true, .comment = true, .variables = true, .values = true, .tree = true, .spectra = true});
    auto record = MakeRecord();
    window->SetRecord(record.get(), false);
    EXPECT_EQ(window->GetTitleDialog().GetTitle(), CTVRString("Title"));
    EXPECT_EQ(window->GetCommentDialog().GetText(), CTVRString("Comment"));
    EXPECT_EQ(window->GetVariableDialog().GetRowCount(), 1);
    const CTVRChannelTree& tree = window->GetChannelTree();
    // Groups appear in the order their first channel occurs in the record: A (a1, a2), then B
    // (b1).
    ASSERT_EQ(tree.GetGroups().size(), 2u);
    EXPECT_EQ(tree.GetGroups()[0].name, CTVRString("A"));
    EXPECT_EQ(tree.GetGroups()[1].name, CTVRString("B"));
    EXPECT_EQ(ChannelItems(tree), 3);
    EXPECT_EQ(window->GetCurvesWindow().GetPlotCount(), 3);
    // The value list is bound to the curves window, not to the spectra window.
    EXPECT_EQ(window->GetValuesDialog().GetCurveWindow(), &window->GetCurvesWindow());
    EXPECT_EQ(window->GetSpectraWindow().GetPlotCount(), 3);
    EXPECT_EQ(window->GetSpectrumChannels().GetCount(), 3u);
    // Each channel has 64 varying samples, so every spectrum is computable and no overlay notice
    // is shown.
    EXPECT_TRUE(window->GetSpectraWindow().GetOverlayText().IsEmpty());

    // After ClearContents, each pane that showed record data must be empty, and the window must
    // hold no record pointer.
    window->ClearContents();
    EXPECT_EQ(window->GetRecord(), nullptr);
    EXPECT_EQ(window->GetCurvesWindow().GetPlotCount(), 0);
    EXPECT_EQ(window->GetSpectraWindow().GetPlotCount(), 0);
    EXPECT_EQ(ChannelItems(tree), 0);
    EXPECT_EQ(window->GetVariableDialog().GetRowCount(), 0);
}

// The settings come from a curve window with two panes: a2 in the first and b1 in the second. The
// record alone would put all three V channels into one pane.
TEST(RecordWnd, CheckPlotsKeepsTheChannelPanesWhenSettingsDoNotMatch)
{
    // Settings saved from a window that showed a2 and b1 in panes of their own; the record's channels
    // alone (one unit) make one pane.
    tvr::test::EnsureWidgetApplication();
    CTVRDisplaySettings settings;
    {
        auto record = MakeRecord();
        CTVRCurveWnd other;
        other.AddChannel(record->GetChannels().GetAt(1), 0, 2);
        other.AddChannel(record->GetChannels().GetAt(2), 1, 2);
        ASSERT_EQ(other.GetPaneCount(), 2);
        other.GetSettings(settings, false);
    }
    struct Row {
        const char* name;
        bool checkPlots;
        std::int32_t panes;
    };
    for (const Row& row :
         {Row{"settings rebuild the panes", false, 2}, Row{"check plots keeps them", true, 1}}) {
        SCOPED_TRACE(row.name);
        auto window = MakeWindow({});
        auto record = MakeRecord();
        record->SetDisplaySettings(settings);
        // checkPlots false lets the saved settings rebuild the panes (two). checkPlots true sees
        // that the settings do not match the record's plots and keeps the single pane built from
        // the channels.
        window->SetRecord(record.get(), row.checkPlots);
        EXPECT_EQ(window->GetCurvesWindow().GetPaneCount(), row.panes);
        window->ClearContents();
    }
}

// A single window serves every case. Each row lends it a new stack record and clears it again
// before the record goes out of scope.
TEST(RecordWnd, EditedTextsReachTheRecordOnlyWhereTheyBelong)
{
    auto window = MakeWindow({.title = true, .comment = true});
    {
        SCOPED_TRACE("without a record nothing happens");
        window->GetTitleDialog().SetTitle("lost");
        // Sent with no record set: the text-changed handler must return without effect.
        tvr::platform::SendMessage(window->GetHwnd(), CTVRRecordWnd::kMsgTextChanged, 0, 0);
    }
    struct Row {
        const char* name;
        bool recordHasTitle;
        bool recordHasComment;
        const char* title;
        const char* comment;
        bool expectTitle;
        const char* expectedTitle;
        bool expectComment;
        const char* expectedComment;
    };
    for (const Row& row : {
             // Columns: the record's starting title and comment, the texts typed into the panes,
             // then whether the record has each text afterwards and what it says.
             Row{"empty texts create nothing", false, false, "", "", false, "", false, ""},
             Row{"empty comment empties an existing one", true, true, "T", "", true, "T", true, ""},
             Row{"new texts are stored, comment hidden", false, false, "New", "Note", true, "New", true,
                 "Note"},
         }) {
        SCOPED_TRACE(row.name);
        CTVRRecord record;
        if (row.recordHasTitle) record.SetTitle("Old");
        if (row.recordHasComment) record.SetComment("Old", true);
        window->SetRecord(&record, false);
        window->GetTitleDialog().SetTitle(row.title);
        window->GetCommentDialog().SetText(row.comment);
        tvr::platform::SendMessage(window->GetHwnd(), CTVRRecordWnd::kMsgTextChanged, 0, 0);
        EXPECT_EQ(record.HasTitle(), row.expectTitle);
        if (row.expectTitle) {
            EXPECT_EQ(record.GetTitle(), CTVRString(row.expectedTitle));
        }
        EXPECT_EQ(record.HasComment(), row.expectComment);
        if (row.expectComment) {
            EXPECT_EQ(record.GetComment(), CTVRString(row.expectedComment));
        }
        // Storing the texts never adds a variable to the record.
        EXPECT_EQ(record.GetVariables().GetCount(false), 0);
        window->ClearContents();
    }
}

// A channel with no samples makes the only spectrum uncomputable, so the spectra window shows the
// window's own notice.
TEST(RecordWnd, LanguageTranslatesOnlyTheSpectraNotice)
{
    auto window = MakeWindow({.spectra = true});
    window->SetLanguage(0);
    CTVRRecord record;
    AddChannel(record, "", "empty", 0);
    window->SetRecord(&record, false);
    CTVRCurveWnd& spectra = window->GetSpectraWindow();
    // The notice is the language string kSpectraNotComputable (10256), loaded for the current
    // language 0, in kOverlayColor.
    EXPECT_EQ(spectra.GetOverlayText(), CTVRTools::LoadLangString(10256, 0));
    EXPECT_EQ(spectra.GetOverlayColor(), CTVRRecordWnd::kOverlayColor);
    // A language switch reloads the notice in the new language and passes the language on to the
    // curves window.
    window->SetLanguage(1);
    EXPECT_EQ(spectra.GetOverlayText(), CTVRString("Spectra not computable"));
    EXPECT_EQ(window->GetCurvesWindow().GetLanguage(), 1);

    // An overlay set by someone else is not the window's notice. A later language switch must
    // leave it alone.
    spectra.SetOverlayText("Live", 0x00FF00, false);
    window->SetLanguage(0);
    EXPECT_EQ(spectra.GetOverlayText(), CTVRString("Live"));
    window->ClearContents();
}

// One channel with data and one without. The spectra must keep the list aligned index by index
// with the record.
TEST(RecordWnd, SpectraOfChannelsThatCannotBeComputedKeepTheirNames)
{
    auto window = MakeWindow({.spectra = true});
    window->SetLanguage(1);
    CTVRRecord record;
    AddChannel(record, "G", "good", 64);
    AddChannel(record, "H", "bad", 0);
    window->SetRecord(&record, false);
    const CTVRChannelList& spectra = window->GetSpectrumChannels();
    ASSERT_EQ(spectra.GetCount(), 2u);
    // The channel with data gets a non-empty spectrum. The empty one stays empty but takes over
    // the source channel's group, name and unit.
    EXPECT_GT(spectra.GetAt(0)->GetCount(), 0u);
    EXPECT_EQ(spectra.GetAt(1)->GetCount(), 0u);
    EXPECT_EQ(spectra.GetAt(1)->GetName(), CTVRString("bad"));
    EXPECT_EQ(spectra.GetAt(1)->GetGroup(), CTVRString("H"));
    EXPECT_EQ(spectra.GetAt(1)->GetUnit(), CTVRString("V"));
    // The notice appears only when no spectrum at all could be computed. One good channel is
    // enough to suppress it.
    EXPECT_TRUE(window->GetSpectraWindow().GetOverlayText().IsEmpty());

    // Recomputing into the same channels after the data changed.
    record.GetChannels().GetAt(0)->Clear();
    // Once channel 0 is cleared, neither spectrum can be computed any more, so the English notice
    // (language 1) appears.
    window->UpdateAll();
    EXPECT_EQ(window->GetSpectraWindow().GetOverlayText(), CTVRString("Spectra not computable"));
    window->ClearContents();
}

// Each row marks a single source as modified. IsModified must report it, and ClearModified must
// reset it before the next row starts.
TEST(RecordWnd, ModifiedComesFromEveryPane)
{
    auto window = MakeWindow({});
    struct Row {
        const char* name;
        void (*mark)(CTVRRecordWnd&);
    };
    for (const Row& row : {
             Row{"title", [](CTVRRecordWnd& w) { w.GetTitleDialog().m_bModified = true; }},
             Row{"comment", [](CTVRRecordWnd& w) { w.GetCommentDialog().m_bModified = true; }},
             Row{"variables", [](CTVRRecordWnd& w) { w.GetVariableDialog().m_bModified = true; }},
             Row{"curves", [](CTVRRecordWnd& w) { w.GetCurvesWindow().SetModified(true); }},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(window->IsModified());
        row.mark(*window);
        EXPECT_TRUE(window->IsModified());
        window->ClearModified();
    }
    // The spectra window's modified flag does not make the record window modified, but
    // ClearModified still resets it.
    window->GetSpectraWindow().SetModified(true);
    EXPECT_FALSE(window->IsModified());
    window->ClearModified();
    EXPECT_FALSE(window->GetSpectraWindow().IsModified());
}

TEST(RecordWnd, ReadOnlyRegistersWithBothCurveWindows)
{
    auto window = MakeWindow({.title = true, .comment = true});
    window->SetReadOnly(true);
    // SetReadOnly registers the same event on both curve windows and sets the read-only flags of
    // the text, tree and variable panes. SetReadOnly(false) undoes the registration.
    EXPECT_TRUE(window->GetCurvesWindow().IsEventRegistered(3));
    EXPECT_TRUE(window->GetSpectraWindow().IsEventRegistered(3));
    EXPECT_TRUE(window->GetTitleDialog().m_bReadOnly);
    EXPECT_TRUE(window->GetChannelTree().m_bReadOnly);
    EXPECT_TRUE(window->GetVariableDialog().m_bReadOnly);
    window->SetReadOnly(false);
    EXPECT_FALSE(window->GetCurvesWindow().IsEventRegistered(3));
    EXPECT_FALSE(window->GetSpectraWindow().IsEventRegistered(3));
    EXPECT_FALSE(window->GetTitleDialog().m_bReadOnly);
}

// A channel added to the record after SetRecord does not show up in the tree until the curves
// window's display-kind event is delivered.
TEST(RecordWnd, DisplayKindEventRefreshesTheTree)
{
    auto window = MakeWindow({.tree = true});
    auto record = MakeRecord();
    window->SetRecord(record.get(), false);
    AddChannel(*record, "C", "c1", 4);
    EXPECT_EQ(ChannelItems(window->GetChannelTree()), 3);
    // The event is posted, not sent, so the tree changes only once the posted messages are
    // dispatched.
    window->GetCurvesWindow().PostEvent(CTVRCurveWnd::kEventDisplayKind);
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(ChannelItems(window->GetChannelTree()), 4);
    window->ClearContents();

    // A message that arrives after the window is gone reaches nothing.
    window->GetCurvesWindow().PostEvent(CTVRCurveWnd::kEventDisplayKind);
    // The window is destroyed with the event still queued. Dispatching must then deliver it to
    // nothing rather than to the freed window.
    window.reset();
    tvr::platform::DispatchPostedMessages();
}

}  // namespace

// The online flag lives in the curves window, where the value list and the spectra both read it.
TEST(RecordWnd, OnlineFlagIsTheCurvesWindows)
{
    auto window = MakeWindow({});
    // The free function reads the same flag from the curves window, so both views of it must agree
    // in each state.
    EXPECT_FALSE(tvr::recordwnd::IsOnline(&window->GetCurvesWindow()));
    window->SetOnline(true);
    EXPECT_TRUE(window->GetCurvesWindow().IsOnline());
    EXPECT_TRUE(window->IsOnline());
    EXPECT_TRUE(tvr::recordwnd::IsOnline(&window->GetCurvesWindow()));
    window->SetOnline(false);
    EXPECT_FALSE(tvr::recordwnd::IsOnline(&window->GetCurvesWindow()));
}

namespace {

// What the window shows on screen: the composed backing store, with whatever a pane left unpainted.
QImage ScreenPicture(QWidget& window)
{
    // Five passes through the event loop let pending layout and paint events land before the
    // native window is grabbed. RGB32 makes the later pixel comparisons independent of the screen
    // format.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return QApplication::primaryScreen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Compares each pixel with the top-left one. An empty image has no pixel to differ and counts as
// one colour.
bool IsOneColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    return true;
}

}  // namespace

// Plot 0 is marked for the value list and the list is told about it, so both list panes have one
// row to draw.
TEST(RecordWnd, ListPanesDrawTheirRowsAfterEveryLayout)
{
    auto window = MakeWindow({.comment = true, .variables = true, .values = true});
    auto record = MakeRecord();
    window->show();
    window->SetRecord(record.get(), false);
    window->GetCurvesWindow().GetPlot(0, true)->ValueList = 1;
    window->GetValuesDialog().SendMessageToList(CTVRValuesDialog::kVisibilityMessage, 0, 0);
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "after a rebuild" : "first layout");
        // The second pass forces a rebuild by switching the title on. The grids are re-parented
        // into new panes and must still paint their rows.
        if (rebuilt) window->ShowTitle(true);
        ASSERT_EQ(window->GetValuesDialog().GetGrid().GetRowCount(), 1);
        ASSERT_EQ(window->GetVariableDialog().GetRowCount(), 1);
        const QImage picture = ScreenPicture(*window);
        for (CTVRSpreadsheet* grid :
             {&window->GetValuesDialog().GetGrid(), &window->GetVariableDialog().GetGrid()}) {
            ASSERT_TRUE(grid->isVisible());
            EXPECT_NE(grid->GetBackBuffer(), nullptr);
            // The grid's viewport is mapped into window coordinates and cut from the grabbed
            // picture. A single flat colour there means the rows were never painted.
            const QRect area(grid->viewport()->mapTo(window.get(), QPoint(0, 0)), grid->viewport()->size());
            EXPECT_FALSE(IsOneColour(picture.copy(area))) << "a list pane is a flat colour";
        }
    }
}

// Plot 1 is a2, so the value list's single row is named a2 in column 0.
TEST(RecordWnd, ValueListFollowsEveryNewRecording)
{
    auto window = MakeWindow({.values = true});
    auto first = MakeRecord();
    window->SetRecord(first.get(), false);
    window->GetCurvesWindow().GetPlot(1, true)->ValueList = 1;
    window->GetValuesDialog().SendMessageToList(CTVRValuesDialog::kVisibilityMessage, 0, 0);
    ASSERT_EQ(window->GetValuesDialog().GetGrid().GetRowCount(), 1);
    EXPECT_EQ(window->GetValuesDialog().GetGrid().GetCellText(0, 0), CTVRString("a2"));

    // The next recording marks no curve for the list: the old row must go.
    auto second = MakeRecord();
    window->SetRecord(second.get(), false);
    // SetRecord with a new recording must clear the list, even though no plot of the new recording
    // is marked.
    EXPECT_EQ(window->GetValuesDialog().GetGrid().GetRowCount(), 0);
    window->GetCurvesWindow().GetPlot(2, true)->ValueList = 1;
    window->GetValuesDialog().SendMessageToList(CTVRValuesDialog::kVisibilityMessage, 0, 0);
    ASSERT_EQ(window->GetValuesDialog().GetGrid().GetRowCount(), 1);
    window->ClearContents();
    EXPECT_EQ(window->GetValuesDialog().GetGrid().GetRowCount(), 0) << "cleared with the recording";
}

// The title strip and the comment caption sit on panes that paint nothing: after a new title, a language
// switch or a resize, the window must look exactly as a new window put straight into that state.
TEST(RecordWnd, TextPanesLookAsIfNewAfterTitleLanguageAndSizeChanges)
{
    // A single record is shared by both windows. makeShown sets its title before the window is
    // built, so the fresh window starts on that title.
    auto record = MakeRecord();
    auto makeShown = [&](std::int32_t language, const char* title, int width) {
        record->SetTitle(title);
        auto window = MakeWindow({.title = true, .comment = true});
        window->SetLanguage(language);
        window->resize(width, kHeight);
        window->show();
        window->SetRecord(record.get(), false);
        return window;
    };
    // The stepped window changes title, then language, then grows 40 pixels wider and shrinks
    // back, grabbing the screen in between so that each step is painted.
    auto stepped = makeShown(0, "Demo 1", kWidth);
    ScreenPicture(*stepped);
    record->SetTitle("Demo 2");
    stepped->SetRecord(record.get(), false);
    stepped->SetLanguage(1);
    stepped->resize(kWidth + 40, kHeight);
    ScreenPicture(*stepped);
    stepped->resize(kWidth, kHeight);
    const QImage after = ScreenPicture(*stepped);

    // The fresh window is built straight into the end state (language 1, Demo 2, original width)
    // for a pixel-exact comparison.
    auto fresh = makeShown(1, "Demo 2", kWidth);
    const QImage expected = ScreenPicture(*fresh);
    ASSERT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected) << "stale pixels left in the window";
}

namespace {

// Runs the event loop and the window messages until nothing is left to deliver.
void Settle()
{
    // At most ten rounds, because a handler may post further messages or queue further events. A
    // round stops the loop once it delivered nothing and nothing is left queued.
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        if (tvr::platform::DispatchPostedMessages() == 0 && tvr::platform::GetPostedMessageCount() == 0)
            break;
    }
}

// A shown window on its own recording whose first two curves are marked for the value list.
struct ListedWindow {
    // Declaration order matters: the record is built first and destroyed last, so the window never
    // outlives the record it points to.
    std::unique_ptr<CTVRRecord> record = MakeRecord();
    std::unique_ptr<CTVRRecordWnd> window = MakeWindow({.values = true});

    ListedWindow()
    {
        window->show();
        window->SetRecord(record.get(), false);
        // Plots 0 and 1 (a1 and a2) are marked, so the list has two rows before any change.
        for (std::int32_t i = 0; i < 2; ++i) window->GetCurvesWindow().GetPlot(i, true)->ValueList = 1;
        window->GetValuesDialog().SendMessageToList(CTVRValuesDialog::kVisibilityMessage, 0, 0);
        Settle();
    }
    CTVRCurveWnd& Curves() { return window->GetCurvesWindow(); }
    std::vector<std::string> Values()
    {
        CTVRSpreadsheet& grid = window->GetValuesDialog().GetGrid();
        std::vector<std::string> texts;
        for (std::int32_t r = 0; r < grid.GetRowCount(); ++r)
            texts.emplace_back(grid.GetCellText(1, r).GetString());
        return texts;
    }
};

}  // namespace

// The value list shows the listed curves' values at the left end of the shown X range. However that range
// changes, the list must read as in a new window put straight into the same range.
TEST(RecordWnd, ValueListFollowsEveryChangeOfTheShownXRange)
{
    // The key code that the End row passes to OnKeyDown.
    constexpr std::uint32_t kEnd = 0x23;
    using Change = std::function<void(CTVRCurveWnd&)>;
    struct Row {
        const char* name;
        Change prepare;  // settled before the change
        Change change;
    };
    const Change none = [](CTVRCurveWnd&) {};
    // Preparation for the rezoom, scroll and key rows: starts them from a zoomed range of 0.3 to
    // 0.4, leaving room to move.
    const Change zoomed = [](CTVRCurveWnd& w) { w.ZoomXTo(0.3, 0.4); };
    const Row rows[] = {
        {"zoom to an X range", none, [](CTVRCurveWnd& w) { w.ZoomXTo(0.2, 0.4); }},
        {"fixed X range setter", none, [](CTVRCurveWnd& w) { w.SetXRange(0.23, 0.41, 1, true); }},
        {"X range setter without redraw, drawn later", none,
         [](CTVRCurveWnd& w) {
             w.SetXRange(0.15, 0.35, 1, false);
             w.Redraw();
         }},
        {"the last units of the data", none,
         [](CTVRCurveWnd& w) {
             const double min = w.GetXAxis()->MinValue, max = w.GetXAxis()->MaxValue;
             w.SetXRangeValue(0.25, false);
             w.SetXRange(min, max, 2, true);
         }},
        {"curve menu: Total Rezoom", zoomed,
         [](CTVRCurveWnd& w) { w.OnCommand(CTVRCurveWnd::kCmdRezoomTotal, 0); }},
        {"curve menu: 1 Step Rezoom",
         [](CTVRCurveWnd& w) {
             w.ZoomXTo(0.1, 0.5);
             w.ZoomXTo(0.2, 0.3);
         },
         [](CTVRCurveWnd& w) { w.OnCommand(CTVRCurveWnd::kCmdRezoomStep, 0); }},
        {"scroll bar: a page right", zoomed, [](CTVRCurveWnd& w) { w.ScrollX(3, false); }},
        {"keys: End", zoomed, [](CTVRCurveWnd& w) { w.OnKeyDown(kEnd, 1, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListedWindow stepped;
        ASSERT_EQ(stepped.Values().size(), 2u);
        row.prepare(stepped.Curves());
        // The list starts from the prepared range whichever way that was reached.
        stepped.window->GetValuesDialog().SendMessageToList(CTVRValuesDialog::kZoomMessage, 0, 0);
        Settle();
        const std::vector<std::string> before = stepped.Values();
        row.change(stepped.Curves());
        Settle();
        const CTVRXAxis& axis = *stepped.Curves().GetXAxis();

        // The fresh window is set straight to the X range the stepped window ended in, then told
        // about the zoom, with no history behind it.
        ListedWindow fresh;
        fresh.Curves().SetXRange(axis.MinValue, axis.MaxValue, 1, true);
        fresh.window->GetValuesDialog().SendMessageToList(CTVRValuesDialog::kZoomMessage, 0, 0);
        // If the change left the values as they were, equality with the fresh window would prove
        // nothing. The row is stopped there.
        ASSERT_NE(fresh.Values(), before) << "the change must move the values, or the row shows nothing";
        EXPECT_EQ(stepped.Values(), fresh.Values())
            << "shown X range " << axis.MinValue << " .. " << axis.MaxValue;
    }
}
