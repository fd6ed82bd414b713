// The program on a small screen of more pixels than logical points, with large fonts (a desktop scaled to
// 150 % with a font DPI of 144: 225 %): texts drawn at the screen's own pixels, not scaled up from a
// picture of logical pixels, and every dialog inside the screen with its OK and Cancel reachable.
#include "app/channel_edit_dlg.h"
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "app/report_dlg.h"
#include "controls/spreadsheet.h"
#include "controls/status_bar.h"
#include "platform/qt/qstring_codec.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/general_page.h"
#include "curvewnd/options_sheet.h"
#include "curvewnd/y_axis.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/program_start.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QPainter>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QAction>
#include <QTabBar>
#include <QTabWidget>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;
namespace fs = std::filesystem;

namespace {

// The scale is the screen's from the start, as a desktop sets it before a program runs.
const bool kScaled = [] {
    setenv("QT_SCALE_FACTOR", "1.5", 1);
    setenv("QT_FONT_DPI", "144", 1);
    return true;
}();

void Settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// The grid's texts at the screen's pixels, not its logical picture scaled up.
TEST(DenseScreen, GridTextsDrawnAtTheScreensPixels)
{
    tvr::test::EnsureWidgetApplication();
    QWidget host;
    host.resize(320, 200);
    host.show();
    CTVRSpreadsheet grid;
    grid.AddColumn("Channel", 120);
    grid.AddColumn("Value", 120);
    grid.SetSizeMode(2, 0);
    grid.SetRowCount(3);
    for (int r = 0; r < 3; ++r) {
        grid.SetCellText(0, r, ("Temperature " + std::to_string(r)).c_str());
        grid.SetCellText(1, r, "12.5 bar");
    }
    ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 300, 180), 0, false), 0);
    Settle();
    const QPixmap shot = grid.viewport()->grab();
    ASSERT_GT(shot.devicePixelRatio(), 1.0);
    ASSERT_NE(grid.GetBackBuffer(), nullptr);
    // What a copy of the logical picture, scaled up to the screen, shows: the blurred texts.
    QImage scaled(shot.size(), QImage::Format_RGB32);
    scaled.setDevicePixelRatio(shot.devicePixelRatio());
    {
        QPainter painter(&scaled);
        painter.drawImage(0, 0, *grid.GetBackBuffer());
    }
    const QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) differing += image.pixel(x, y) != scaled.pixel(x, y) ? 1 : 0;
    // The glyphs' edges at least differ.
    EXPECT_GT(differing, 200);
}

class DialogsOnASmallScreen : public ::testing::Test {
protected:
    DialogsOnASmallScreen() : m_env(m_tmp.Path(), {.locale = "de_AT.UTF-8", .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        fs::create_directories(m_tmp.Path() + "/tmp");
        Bytes::File()
            .Raw(ChannelHeader(0, "Temp", "", "C", 1.0))
            .Raw(Doubles(0, {1, 2, 3, 4}))
            .WriteTo(m_tmp.Path() + "/recording.kmd");
        m_app.SetUiServices(&m_ui);
        // The first start asks about the file types in a dialog of its own: closed as it shows.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        EXPECT_TRUE(
            tvr::test::StartProgramFrame(m_app, m_frame, {m_tmp.Path() + "/recording.kmd"}, QSize(500, 380)));
        Settle();
    }
    ~DialogsOnASmallScreen() override { m_frame.reset(); }

    // The dialog lies inside the screen's free area with room for a title bar, and its buttons inside it.
    void ExpectInsideTheScreen(QDialog& dialog)
    {
        dialog.show();
        Settle();
        const QRect screen = dialog.screen()->availableGeometry();
        const QRect frame(dialog.pos(), dialog.size() + QSize(16, 48));
        EXPECT_LE(frame.width(), screen.width()) << dialog.width() << "x" << dialog.height();
        EXPECT_LE(frame.height(), screen.height()) << dialog.width() << "x" << dialog.height();
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(&dialog)) continue;
            const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog.rect().contains(inDialog)) << button->text().toStdString();
        }
        dialog.reject();
    }

    tvr::test::TempDir m_tmp{"dense"};
    tvr::test::PrivateEnvironment m_env;
    tvr::test::ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
};

// Pixels of `after` that differ from `before` along the device pixels under logical column (or row) `at`.
int ChangedAlong(const QImage& before, const QImage& after, int at, bool column)
{
    const qreal ratio = after.devicePixelRatio();
    const int line = static_cast<int>((at + 0.5) * ratio);
    int changed = 0;
    const int length = column ? after.height() : after.width();
    for (int i = 0; i < length; ++i) {
        const QPoint p = column ? QPoint(line, i) : QPoint(i, line);
        changed += before.pixel(p) != after.pixel(p) ? 1 : 0;
    }
    return changed;
}

// The curve window's axes, legends and curves at the screen's pixels too, and the measuring cursor's line
// on them where it stands; the same for a recording that stands its chart upright (opened by File > Open),
// where the cursor's line runs across the screen and the splitter dragged between its panes down it.
TEST_F(DialogsOnASmallScreen, CurvesDrawnAtTheScreensPixels)
{
    Bytes::File()
        .Raw(ChannelHeader(0, "Temp", "", "C", 1.0))
        .Raw(ChannelHeader(1, "Press", "", "bar", 1.0))
        .Raw(Doubles(0, {1, 2, 3, 4}))
        .Raw(Doubles(1, {4, 1, 3, 2}))
        .Raw(tvr::test::PlainWindowBlock(tvr::test::kUpright))
        .WriteTo(m_tmp.Path() + "/upright.kmd");
    for (const bool upright : {false, true}) {
        SCOPED_TRACE(upright ? "upright" : "lying");
        if (upright) {
            m_ui.choices.push_back(
                {tvr::app::FileChoice::Result::Chosen, CTVRString((m_tmp.Path() + "/upright.kmd").c_str())});
            ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_OPEN));
        }
        CTVRCurveWnd& curves = m_app.m_pView->GetRecordWnd().GetCurvesWindow();
        Settle();
        ASSERT_EQ(curves.GetOrientation(), upright ? 1 : 0);
        const QImage image = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.devicePixelRatio();
        ASSERT_GT(ratio, 1.0);
        // What the screen showed before: the logical picture it paints from, scaled up.
        const QImage* logical = upright ? curves.GetRotationBuffer() : curves.GetBackBuffer();
        ASSERT_NE(logical, nullptr);
        QImage scaled(image.size(), QImage::Format_RGB32);
        scaled.setDevicePixelRatio(ratio);
        {
            QPainter painter(&scaled);
            painter.drawImage(0, 0, *logical);
        }
        int differing = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                differing += image.pixel(x, y) != scaled.pixel(x, y) ? 1 : 0;
        EXPECT_GT(differing, 200);

        // The line of the cursor stands on the device pixels of its column (its row, upright), and moves
        // with the cursor.
        curves.setFocus();
        QTest::keyClick(&curves, Qt::Key_M, Qt::ControlModifier);
        for (int i = 0; i < 10; ++i) QTest::keyClick(&curves, Qt::Key_Right);
        Settle();
        ASSERT_EQ(curves.GetMeasureMode(), 1);
        const int across = upright ? image.width() : image.height();
        const int first = curves.GetCursor1Column();
        QImage measured = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(ChangedAlong(image, measured, first, !upright), across / 4) << "the cursor line is seen";
        // Far enough for the read-outs beside the line to leave the old place.
        for (int i = 0; i < 40; ++i) QTest::keyClick(&curves, Qt::Key_Right);
        Settle();
        const int second = curves.GetCursor1Column();
        ASSERT_GT(second, first + 20);
        measured = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(ChangedAlong(image, measured, second, !upright), across / 4) << "the line moved along";
        // The read-outs at the axis may still cross the old column; a line left behind would cross a
        // quarter.
        EXPECT_LT(ChangedAlong(image, measured, first, !upright), across / 8) << "no line left behind";
        QTest::keyClick(&curves, Qt::Key_M, Qt::ControlModifier);
        Settle();
        ASSERT_EQ(curves.GetMeasureMode(), 0);
        if (!upright) continue;

        // The splitter between the two panes, dragged by the mouse: its line goes along, and none stays
        // where the drag began.
        ASSERT_GE(curves.GetPaneCount(), 2);
        const CTVRRect pane = curves.GetPane(0)->GetPaneRect().GetNormalized();
        const CTVRPoint grip = curves.RotatePoint(CTVRPoint{(pane.left + pane.right) / 2, pane.bottom});
        const QImage still = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::mousePress(&curves, Qt::LeftButton, {}, QPoint(grip.x, grip.y));
        QTest::mouseMove(&curves, QPoint(grip.x - 24, grip.y));
        Settle();
        const QImage dragging = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::mouseRelease(&curves, Qt::LeftButton, {}, QPoint(grip.x - 24, grip.y));
        Settle();
        // Where the line may stand: a column either side of the pointer.
        int line = 0;
        for (int x = grip.x - 26; x <= grip.x - 22; ++x)
            line = std::max(line, ChangedAlong(still, dragging, x, true));
        EXPECT_GT(line, still.height() / 2) << "the splitter's line is seen where it is dragged";
        int left = 0;
        for (int x = grip.x - 2; x <= grip.x + 2; ++x)
            left = std::max(left, ChangedAlong(still, dragging, x, true));
        EXPECT_LT(left, still.height() / 8) << "no line where the drag began";
    }
}

// The dark pixels' bounds in a picture: where its text stands.
QRect DarkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 96) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The font samples on the curve window's options sheet (its colours and fonts tab, clicked) at the
// screen's pixels: they differ from the sample drawn at logical pixels and scaled up, the blur users saw,
// and their texts stand where its texts stand.
TEST_F(DialogsOnASmallScreen, FontSamplesDrawnAtTheScreensPixels)
{
    CTVRCurveWnd& curves = m_app.m_pView->GetRecordWnd().GetCurvesWindow();
    struct Sample {
        QImage shown;
        QImage scaled;  // drawn at logical pixels, scaled up
    };
    std::vector<Sample> samples;
    bool seen = false;
    QTimer looking;
    QObject::connect(&looking, &QTimer::timeout, [&] {
        auto* sheet = dynamic_cast<CTVRBackSheet*>(QApplication::activeModalWidget());
        if (sheet == nullptr || seen) return;
        seen = true;
        QTabBar* tabs = sheet->GetTabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        Settle();
        CTVRBackPage* page = sheet->GetGeneralPage();
        for (const std::int32_t id : {CTVRBackPage::kLegendFontId, CTVRBackPage::kAxesFontId}) {
            auto* button = page->Controls().GetAs<QAbstractButton>(id);
            if (button == nullptr || !button->isVisible()) continue;
            const QImage shown = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QImage logical(button->size(), QImage::Format_RGB32);
            logical.fill(Qt::white);
            page->DrawItem(id, logical);
            QImage scaled(shown.size(), QImage::Format_RGB32);
            scaled.setDevicePixelRatio(shown.devicePixelRatio());
            {
                QPainter painter(&scaled);
                painter.drawImage(0, 0, logical);
            }
            samples.push_back({shown, scaled});
        }
        sheet->reject();
    });
    looking.start(20);
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdWindowSettings, [] { Settle(); }));
    looking.stop();
    ASSERT_TRUE(seen);
    ASSERT_EQ(samples.size(), 2u);
    for (const Sample& sample : samples) {
        ASSERT_GT(sample.shown.devicePixelRatio(), 2.0);
        int differing = 0;
        for (int y = 0; y < sample.shown.height(); ++y)
            for (int x = 0; x < sample.shown.width(); ++x)
                differing += sample.shown.pixel(x, y) != sample.scaled.pixel(x, y) ? 1 : 0;
        EXPECT_GT(differing, 100);
        // Inside the sunken frame: the text.
        const QRect inside = sample.shown.rect().adjusted(8, 8, -8, -8);
        const QRect text = DarkBounds(sample.shown.copy(inside));
        const QRect blurred = DarkBounds(sample.scaled.copy(inside));
        ASSERT_FALSE(blurred.isEmpty());
        EXPECT_LE(std::abs(text.center().x() - blurred.center().x()), 4);
        EXPECT_LE(std::abs(text.center().y() - blurred.center().y()), 4);
        EXPECT_LE(std::abs(text.width() - blurred.width()), 8);
        EXPECT_LE(std::abs(text.height() - blurred.height()), 8);
    }
}

TEST_F(DialogsOnASmallScreen, PrintReportAndChannelsFitAt225Percent)
{
    // 1.5 times the pixels and 1.5 times the font size: 225 %.
    ASSERT_EQ(QApplication::primaryScreen()->devicePixelRatio(), 2.25);
    {
        CReportDlg report(&m_app, m_app.m_language, m_frame.get());
        ExpectInsideTheScreen(report);
    }
    {
        CChannelEditDlg channels(m_app, m_app.m_pDocument->GetRecord(), m_app.Host(), m_frame.get());
        ExpectInsideTheScreen(channels);
    }
}

// Every dialog of the menus and of the curve window, reached as a user reaches it, lies inside the small
// screen at 225 % with its buttons inside it.
TEST_F(DialogsOnASmallScreen, EveryDialogFitsAt225Percent)
{
    tvr::test::ModalDialogWatch watch([&](QDialog& dialog) { ExpectInsideTheScreen(dialog); });
    using namespace tvr::app;
    for (const std::uint32_t command :
         {ID_APP_ABOUT, ID_FILE_TYPES, ID_LANGUAGE, ID_ASCII_SAVE_OPTIONS, ID_CHANNEL_PARAMETERS,
          ID_FILE_SAVE_SELECTIVE, ID_FILE_OPEN_SELECTIVE}) {
        SCOPED_TRACE(command);
        m_ui.choices = {{FileChoice::Result::Chosen, CTVRString((m_tmp.Path() + "/recording.kmd").c_str())}};
        const std::size_t before = watch.seen.size();
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, command));
        Settle();
        EXPECT_GT(watch.seen.size(), before);
    }
    const std::size_t before = watch.seen.size();
    tvr::test::OpenCurveWindowDialogs(m_app.m_pView->GetRecordWnd().GetCurvesWindow(), Settle);
    EXPECT_EQ(watch.seen.size(), before + 3);
}

// A menu item's long help in the status bar, shown as the pointer rests on the item, leaves the main
// window inside the small screen: the help is cut, the window does not grow.
TEST_F(DialogsOnASmallScreen, LongMenuHelpLeavesTheWindowInsideTheScreen)
{
    m_frame->FitToScreen();
    Settle();
    const int screen = m_frame->screen()->availableGeometry().width();
    ASSERT_LE(m_frame->width(), screen);
    QAction* types = tvr::test::FindMenuAction(*m_frame, tvr::app::ID_FILE_TYPES);
    ASSERT_NE(types, nullptr);
    QMenu* menu = nullptr;
    for (QAction* top : m_frame->menuBar()->actions())
        if (top->menu() != nullptr && top->menu()->actions().contains(types)) menu = top->menu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(m_frame->menuBar(), Qt::LeftButton, {},
                      m_frame->menuBar()->actionGeometry(menu->menuAction()).center());
    Settle();
    ASSERT_TRUE(menu->isVisible());
    QTest::mouseMove(menu, menu->actionGeometry(types).center());
    Settle();
    auto* bar = dynamic_cast<CTVRStatusBar*>(m_frame->statusBar());
    ASSERT_NE(bar, nullptr);
    const QString help = tvr::platform::ToQString(bar->GetPaneText(0).View());
    ASSERT_GT(QFontMetrics(bar->font()).horizontalAdvance(help), screen)
        << "a long help: " << help.toStdString();
    EXPECT_LE(m_frame->width(), screen);
    QTest::keyClick(menu, Qt::Key_Escape);
    Settle();
}

}  // namespace
