#include "app/kalmoran_view.h"

#include "app/commands.h"
#include "app/dialog_entries.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace tvr::app;
using tvr::test::TempRecording;

namespace {

// The frame's part of the shell that the view talks to.
class StatusHost : public CShellHost {
public:
    void SetStatusPanes(const CTVRString& text2, const CTVRString& text3) override
    {
        pane2 = std::string(text2.View());
        pane3 = std::string(text3.View());
    }
    std::string pane2, pane3;
};

TEST(KalmoranView, RegistersWithTheApplicationAndShowsRectanglesInTheStatusBar)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    StatusHost host;
    app.SetHost(&host);
    {
        CKalmoranView view(app);
        EXPECT_EQ(app.m_pView, &view);
        struct Row {
            std::int32_t language;
            CTVRRect rect;
            const char* pane2;
            const char* pane3;
        };
        for (const Row& row : {Row{0, CTVRRect(10, 20, 110, 70), "Pos: 10,20",
                                   "Gr\xF6\xDF"
                                   "e: 100x50"},
                               Row{1, CTVRRect(-5, 0, 0, 7), "Pos: -5,0", "Size: 5x7"}}) {
            SCOPED_TRACE(row.pane2);
            app.m_language = row.language;
            tvr::platform::SendMessage(view.GetHwnd(), CKalmoranView::kMsgShowRect, 0,
                                       reinterpret_cast<LPARAM>(&row.rect));
            EXPECT_EQ(host.pane2, row.pane2);
            EXPECT_EQ(host.pane3, row.pane3);
        }
    }
    EXPECT_EQ(app.m_pView, nullptr);
    app.SetHost(nullptr);
}

TEST(KalmoranView, SpaceAndBackspaceStepThroughTheFolderInTheViewAndTheCurveWindow)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder{"view-keys"};
    for (const char* name : {"a.kmd", "b.kmd", "c.kmd"})
        ASSERT_TRUE(TempRecording().WriteTo(folder.Path() + "/" + name));
    tvr::test::ScriptedUi ui;
    CKalmoranApp app;
    app.SetUiServices(&ui);
    app.m_associations[0] = true;
    CKalmoranDoc document(app);
    CKalmoranView view(app);
    view.resize(640, 480);
    view.OnDraw();
    ASSERT_TRUE(document.OnOpenDocument((folder.Path() + "/a.kmd").c_str()));
    CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
    struct Row {
        QWidget* target;
        Qt::Key key;
        const char* file;
    };
    for (const Row& row :
         {Row{&view, Qt::Key_Space, "b.kmd"}, Row{&curves, Qt::Key_Space, "c.kmd"},
          Row{&curves, Qt::Key_Backspace, "b.kmd"}, Row{&view, Qt::Key_Backspace, "a.kmd"}}) {
        SCOPED_TRACE(row.file);
        QTest::keyClick(row.target, row.key);
        tvr::platform::DispatchPostedMessages();  // a curve window posts its key events
        EXPECT_EQ(std::string(app.m_currentPath.View()), folder.Path() + "/" + row.file);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST(KalmoranView, SelectiveSaveRangeAndMarkerShiftsComeFromTheCurvesWindow)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    CKalmoranDoc document(app);
    CKalmoranView view(app);
    SaveSelectiveRequest request;
    EXPECT_FALSE(view.GetSaveRangeRequest(request));  // no curves window yet

    CTVRRecord& record = document.GetRecord();
    CTVRChannel& channel =
        *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
    channel.m_name = "Druck";
    channel.m_xUnit = "s";
    channel.m_dx = 0.5;
    for (int i = 0; i < 41; ++i) channel.AppendValue(i, false, 1);
    record.SetStartTime(CTVRTime(2024, 5, 1, 12, 0, 0.0));
    view.resize(640, 480);
    view.OnDraw();
    view.ShowDocument();
    CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
    curves.SetXRange(2.0, 6.0, 1, false);

    ASSERT_TRUE(view.GetSaveRangeRequest(request));
    EXPECT_DOUBLE_EQ(request.minimum, 2.0);
    EXPECT_DOUBLE_EQ(request.maximum, 6.0);
    EXPECT_DOUBLE_EQ(request.standardStart, 2.0);
    EXPECT_DOUBLE_EQ(request.standardEnd, 6.0);
    EXPECT_EQ(request.xAxisType, curves.GetXAxis()->Type);
    EXPECT_TRUE(request.base == curves.GetXAxis()->GetStartTime());
    EXPECT_FALSE(request.nearestX);

    CTVRPlot* plot = curves.FindPlotByChannel(&channel);
    ASSERT_NE(plot, nullptr);
    plot->AddMarker()->Value = 3.0;
    view.ShiftChannelMarkers(channel, 1.5);
    EXPECT_DOUBLE_EQ(plot->GetMarker(0)->Value, 4.5);
    CTVRChannel stranger;
    view.ShiftChannelMarkers(stranger, 100.0);  // no plot: nothing moves
    EXPECT_DOUBLE_EQ(plot->GetMarker(0)->Value, 4.5);
}

TEST(KalmoranView, FirstPaintMakesTheRecordWindowWithTheApplicationsSwitches)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    app.m_showTitle = true;
    app.m_showChTree = true;
    app.m_showValues = false;
    app.m_showComment = false;
    app.m_showVariables = true;
    CKalmoranView view(app);
    view.resize(640, 480);
    CTVRRecordWnd& record = view.GetRecordWnd();
    EXPECT_FALSE(record.IsCreated());
    view.OnDraw();
    ASSERT_TRUE(record.IsCreated());
    EXPECT_EQ(record.geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(record.IsTitleShown());
    EXPECT_TRUE(record.IsChTreeShown());
    EXPECT_FALSE(record.IsCommentShown());
    ASSERT_NE(record.GetSplitterB(), nullptr);
    EXPECT_TRUE(record.GetCurvesWindow().IsEventRegistered(CKalmoranView::kEventKey));
    EXPECT_TRUE(record.GetSpectraWindow().IsEventRegistered(CKalmoranView::kEventKey));
    const int layouts = record.GetLayoutCount();
    view.OnDraw();
    EXPECT_EQ(record.GetLayoutCount(), layouts);

    view.show();
    view.resize(700, 500);
    EXPECT_EQ(record.geometry(), QRect(0, 0, 700, 500));

    struct Row {
        std::uint32_t command;
        bool (CTVRRecordWnd::*shown)() const;
    };
    for (const Row& row : {Row{ID_SHOW_TITLE, &CTVRRecordWnd::IsTitleShown},
                           Row{ID_SHOW_CHANNEL_TREE, &CTVRRecordWnd::IsChTreeShown},
                           Row{ID_SHOW_VALUES, &CTVRRecordWnd::IsValuesShown},
                           Row{ID_SHOW_VARIABLES, &CTVRRecordWnd::IsVariablesShown},
                           Row{ID_SHOW_COMMENT, &CTVRRecordWnd::IsCommentShown}}) {
        SCOPED_TRACE(row.command);
        const bool before = view.IsPaneShown(row.command);
        EXPECT_EQ((record.*row.shown)(), before);
        view.ShowPane(row.command, !before);
        EXPECT_EQ((record.*row.shown)(), !before);
        EXPECT_EQ(view.IsPaneShown(row.command), !before);
    }
    EXPECT_FALSE(view.OnKeyDown('A'));
    record.GetCurvesWindow().SetXAxisType(3, false);
    EXPECT_EQ(view.GetXAxisType(), 3);
}

}  // namespace
