#include "app/kalmoran_view.h"

#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "tests/widget_application.h"

#include <QSplitter>

#include <gtest/gtest.h>

using namespace tvr::app;

namespace {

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
