// The program under a dark desktop palette: every pane's texts stand out from what they are written on,
// measured on the pictures the panes show.
#include "app/commands.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/readable_colour.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/comment_dialog.h"
#include "recordwnd/title_dialog.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"
#include "tests/block_builder.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/running_program.h"

#include <QApplication>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace tvr::app;
using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;

namespace {

// Light texts on dark grounds for every role the panes and bars draw with. Roles not set here keep
// what a default-constructed QPalette holds.
QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    dark.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
    dark.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
    return dark;
}

// Packs red into the low byte and blue into the high byte. Example: 0x3d, 0x7a, 0xd6 gives
// 0xD67A3D.
COLORREF Ref(QRgb c) { return static_cast<COLORREF>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)); }

// The colour most of the picture shows, and the strongest contrast any pixel has against it.
double BestContrast(const QImage& picture)
{
    // Alpha is masked off, so a colour is counted once whatever its alpha.
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y) & 0xFFFFFF];
    // The colour with the largest pixel count is taken as the background. Because the comparison
    // is strict and the map is ordered, a tie goes to the lowest RGB value.
    QRgb back = 0;
    int most = -1;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            back = colour;
        }
    // Starting at 1.0 keeps the result at 1.0 or more. A picture of a single colour gives about
    // 1.0 and so fails the 4.5 check.
    double best = 1.0;
    for (const auto& [colour, count] : counts)
        best = std::max(best, tvr::curvewnd::ContrastRatio(Ref(colour), Ref(back)));
    return best;
}

class DarkPaletteProgram : public tvr::test::RunningProgram {
protected:
    // The previous palette is saved before the dark one is set, and the destructor restores it.
    // The recording is opened afterwards, so every pane is filled and drawn under the dark
    // palette.
    DarkPaletteProgram() : RunningProgram("dark_palette")
    {
        m_previous = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        const std::string path = m_tmp.Path() + "/recording.kmd";
        Bytes::File()
            .Raw(ChannelHeader(0, "Temp", "Plant", "C", 1.0))
            .Raw(ChannelHeader(1, "Press", "Plant", "bar", 1.0))
            .Raw(Doubles(0, {1, 2, 3, 4, 5, 6, 7, 8}))
            .Raw(Doubles(1, {8, 7, 6, 5, 4, 3, 2, 1}))
            .WriteTo(path);
        // EXPECT rather than ASSERT, since this runs in the fixture constructor; a failed open is
        // reported, and the test still runs on.
        EXPECT_TRUE(m_app.GetDocument()->OnOpenDocument(path.c_str()));
        Settle();
    }
    ~DarkPaletteProgram() override { QApplication::setPalette(m_previous); }
    CTVRRecordWnd& Record() { return m_app.m_pView->GetRecordWnd(); }
    QPalette m_previous;
};

// Each pane, the tool bar and the status bar show their texts and icons at 4.5 to 1 or more against their
// background, as the desktop's own windows do.
TEST_F(DarkPaletteProgram, EveryPaneReadable)
{
    // Pairs each View-menu pane switch with the query that tells whether that pane is shown.
    const std::pair<std::uint32_t, bool (CTVRRecordWnd::*)() const> panes[] = {
        {ID_SHOW_TITLE, &CTVRRecordWnd::IsTitleShown},
        {ID_SHOW_CHANNEL_TREE, &CTVRRecordWnd::IsChTreeShown},
        {ID_SHOW_VALUES, &CTVRRecordWnd::IsValuesShown},
        {ID_SHOW_VARIABLES, &CTVRRecordWnd::IsVariablesShown},
        {ID_SHOW_COMMENT, &CTVRRecordWnd::IsCommentShown}};
    for (const auto& [command, shown] : panes) {
        // The switches are checkable toggles, so only hidden panes are picked; picking a shown
        // pane would hide it.
        if (!(Record().*shown)()) {
            ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, command));
        }
    }
    // The comment edit gets text so that it has glyphs to measure. An empty edit would be one
    // colour and score about 1.0.
    Record().GetCommentDialog().SetText("A comment");
    Settle();
    const std::pair<const char*, QWidget*> parts[] = {
        {"title", &Record().GetTitleDialog()},
        {"tree", Record().GetChannelTree().GetTreeCtrl()},
        {"values", &Record().GetValuesDialog().GetGrid()},
        {"variables", &Record().GetVariableDialog().GetGrid()},
        {"comment", Record().GetCommentDialog().GetEdit()},
        {"curves", &Record().GetCurvesWindow()},
        {"tool bar", m_frame->ToolBar()},
        {"status bar", m_frame->statusBar()},
    };
    for (const auto& [name, widget] : parts) {
        SCOPED_TRACE(name);
        // Converted to RGB32 so that pixel() gives every picture's colours in one format before
        // they are counted.
        const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // 4.5 to 1 is the threshold every part must reach.
        EXPECT_GE(BestContrast(picture), 4.5);
    }
}

}  // namespace
