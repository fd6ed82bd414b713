// The curve window under the mouse and the keys: rubber-band zoom, scrolling, splitter drags, link curves,
// host events, and the measurement cursors inverted in the back buffer.
#include "curvewnd/curve_wnd.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/plot.h"
#include "curvewnd/value_tip.h"
#include "curvewnd/value_tip_overlay.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "platform/window.h"

#include "tests/program_menus.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::vector<std::uint32_t> Bytes(const QImage& image)
{
    const auto* p = reinterpret_cast<const std::uint32_t*>(image.constBits());
    return std::vector<std::uint32_t>(p, p + image.sizeInBytes() / 4);
}

// A click on a part of a scroll bar (an arrow, the track above or below the thumb), where the style draws it.
void ClickScrollBar(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    const QRect area = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, area.center());
    QApplication::processEvents();
}

class CurveWndMouseTest : public ::testing::Test {
protected:
    void SetUp() override { tvr::test::EnsureWidgetApplication(); }

    // A shown window 400 x 300 with one pane per unit; data x 0 .. 100, y 0 .. 10.
    std::unique_ptr<CTVRCurveWnd> Window(std::vector<const char*> units, int width = 400, int height = 300)
    {
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetLayoutHeights(30, 0);
        w->SetMessageBoxHandler([this](const CTVRString&, const CTVRString&) { ++limitMessages; });
        EXPECT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, width, height), nullptr));
        for (const char* unit : units) {
            channels.push_back(std::make_unique<CTVRChannel>());
            CTVRChannel* c = channels.back().get();
            c->m_name = unit;
            c->m_unit = unit;
            for (int i = 0; i <= 100; ++i) c->AppendValue(i % 11, false, 1);
            w->AddChannel(c, 2, 2);
        }
        return w;
    }

    void TearDown() override { CTVRCurveWnd::SetMessageBoxHandler({}); }

    static void Press(QWidget* w, QPoint p) { QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p); }
    static void Release(QWidget* w, QPoint p) { QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p); }
    static void Move(QWidget* w, QPoint p, bool leftDown)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                         leftDown ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    static void Drag(QWidget* w, QPoint from, QPoint to)
    {
        Press(w, from);
        Move(w, (from + to) / 2, true);
        Move(w, to, true);
        Release(w, to);
    }
    static QPoint Centre(const CTVRRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

    std::vector<std::unique_ptr<CTVRChannel>> channels;
    int limitMessages = 0;
};

// ---------------------------------------------------------------------------------------------------
// rubber band

TEST_F(CurveWndMouseTest, RubberBandZoomsThePaneItTouches)
{
    auto w = Window({"V", "A"});
    const CTVRRect top = w->GetPane(0)->GetClipRect();
    const CTVRRect bottom = w->GetPane(1)->GetClipRect();
    const double y0 = w->GetPane(0)->GetYAxis(0)->MaxValue - w->GetPane(0)->GetYAxis(0)->MinValue;

    // A click without moving zooms nothing.
    Press(w.get(), Centre(top));
    Release(w.get(), Centre(top));
    EXPECT_EQ(w->GetZoomLevel(), 0);

    // Inside the top pane: X and that pane's Y axis.
    Drag(w.get(), QPoint(top.left + 50, top.top + 10), QPoint(top.left + 150, top.bottom - 10));
    EXPECT_EQ(w->GetZoomLevel(), 1);
    EXPECT_LT(w->GetXAxis()->MaxValue - w->GetXAxis()->MinValue, 100.0);
    EXPECT_LT(w->GetPane(0)->GetYAxis(0)->MaxValue - w->GetPane(0)->GetYAxis(0)->MinValue, y0);
    EXPECT_EQ(w->GetPane(1)->GetYAxis(0)->GetOlderState(), nullptr);
    w->Rezoom(0);

    // From the top pane deep into the bottom one: X only.
    Drag(w.get(), QPoint(top.left + 50, top.top + 10), QPoint(top.left + 150, bottom.bottom - 10));
    EXPECT_EQ(w->GetZoomLevel(), 1);
    EXPECT_NE(w->GetXAxis()->GetOlderState(), nullptr);
    EXPECT_FALSE(w->GetPane(0)->HasZoomedYAxis());
    EXPECT_FALSE(w->GetPane(1)->HasZoomedYAxis());
    w->Rezoom(0);

    // Wider than the X axis on both sides: Y only.
    Drag(w.get(), QPoint(1, bottom.top + 10), QPoint(398, bottom.bottom - 10));
    EXPECT_EQ(w->GetZoomLevel(), 1);
    EXPECT_EQ(w->GetXAxis()->GetOlderState(), nullptr);
    EXPECT_TRUE(w->GetPane(1)->HasZoomedYAxis());
    EXPECT_EQ(limitMessages, 0);
}

TEST_F(CurveWndMouseTest, BandChoosesThePaneWithinFivePixels)
{
    auto w = Window({"V", "A"}, 400, 400);
    const CTVRRect top = w->GetPane(0)->GetPaneRect().GetNormalized();
    const CTVRRect bottom = w->GetPane(1)->GetPaneRect().GetNormalized();
    ASSERT_EQ(top.bottom, bottom.top);
    struct Case {
        const char* name;
        int y0, y1;
        bool topZoomed, bottomZoomed;
    };
    for (const Case& c :
         {Case{"ends 5 px into the next pane", top.top + 20, top.bottom + 4, true, false},
          Case{"ends 6 px into the next pane", top.top + 20, top.bottom + 6, false, false},
          Case{"starts 5 px above the pane", bottom.top - 5, bottom.top + 40, false, true},
          Case{"starts 7 px above the pane", bottom.top - 7, bottom.top + 40, false, false}}) {
        SCOPED_TRACE(c.name);
        Drag(w.get(), QPoint(top.left + 50, c.y0), QPoint(top.left + 150, c.y1));
        EXPECT_EQ(w->GetZoomLevel(), 1);
        EXPECT_NE(w->GetXAxis()->GetOlderState(), nullptr);
        EXPECT_EQ(w->GetPane(0)->HasZoomedYAxis(), c.topZoomed);
        EXPECT_EQ(w->GetPane(1)->HasZoomedYAxis(), c.bottomZoomed);
        w->Rezoom(0);
    }

    // With one visible pane a corner inside it is enough, however far above the other one lies.
    w->GetPane(1)->GetPlot(0)->SetVisible(0, false);
    w->SetLayoutHeights(30, 60);
    w->Redraw();
    const CTVRRect only = w->GetPane(0)->GetPaneRect().GetNormalized();
    ASSERT_GT(only.top, 40);
    Drag(w.get(), QPoint(only.left + 150, only.top - 30), QPoint(only.left + 250, only.top + 40));
    EXPECT_TRUE(w->GetPane(0)->HasZoomedYAxis());
    EXPECT_EQ(limitMessages, 0);
}

// Panes scrolled out of view keep no place on the screen: a band or a click over the stack scrolled to its
// end finds the pane the user sees there.
TEST_F(CurveWndMouseTest, BandsAndClicksInAScrolledStackFindThePaneInView)
{
    std::vector<std::string> names;
    for (int k = 0; k < 40; ++k) names.push_back("u" + std::to_string(k));
    std::vector<const char*> units;
    for (const std::string& name : names) units.push_back(name.c_str());
    auto w = Window(units, 400, 300);
    // Down the stack as the user scrolls it: a click into the bar's track below the thumb at a time.
    CTVRYScrollBar* bar = w->GetYScrollBar();
    ASSERT_NE(bar, nullptr);
    for (int page = 0; page < 100 && bar->value() < bar->maximum(); ++page)
        ClickScrollBar(bar, QStyle::SC_ScrollBarAddPage);
    std::vector<std::int32_t> shown;
    for (std::int32_t p = 0; p < w->GetPaneCount(); ++p) {
        if (w->GetPane(p)->IsShown()) shown.push_back(p);
    }
    ASSERT_GE(shown.size(), 2u);
    ASSERT_EQ(shown.back(), 39);
    for (const std::int32_t p : {shown.front(), shown.back()}) {
        SCOPED_TRACE(p);
        const CTVRRect clip = w->GetPane(p)->GetClipRect().GetNormalized();
        Drag(w.get(), QPoint(clip.left + 50, clip.top + 5), QPoint(clip.left + 150, clip.bottom - 5));
        for (std::int32_t q = 0; q < w->GetPaneCount(); ++q)
            EXPECT_EQ(w->GetPane(q)->HasZoomedYAxis(), q == p) << q;
        w->Rezoom(0);

        WPARAM reported = 1000;
        tvr::platform::WindowHandle host([&](std::uint32_t, WPARAM wParam, LPARAM) {
            reported = wParam;
            return LRESULT{0};
        });
        w->RegisterEvent(1, WM_USER + 51, host.Get());
        QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, Centre(clip));
        w->UnregisterEvent(1, host.Get());
        EXPECT_EQ(reported, static_cast<WPARAM>(p));
    }
}

// The band is a light veil over the copy on the screen: the curves under it stay visible, the back buffer
// never changes.
TEST_F(CurveWndMouseTest, BandShowsAsAVeilOnScreenButNeverInTheBuffer)
{
    auto w = Window({"V"});
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    const std::vector<std::uint32_t> before = Bytes(*w->GetBackBuffer());
    const QPoint from(clip.left + 20, clip.top + 20), to(clip.left + 120, clip.top + 80);
    Press(w.get(), from);
    Move(w.get(), to, true);
    EXPECT_TRUE(w->IsRubberBandActive());
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), before);
    const QImage screen = w->grab().toImage();
    const QPoint outside(clip.left + 200, clip.top + 50);
    EXPECT_EQ(screen.pixel(outside) & 0xFFFFFF, w->GetBackBuffer()->pixel(outside) & 0xFFFFFF);
    // Every pixel inside lies between the picture's own and the band's colour, much nearer the picture's.
    const QColor edge = w->palette().color(QPalette::Highlight);
    int differ = 0;
    for (int y = from.y() + 2; y < to.y() - 1; ++y) {
        for (int x = from.x() + 2; x < to.x() - 1; ++x) {
            const QColor seen(screen.pixel(x, y)), own(w->GetBackBuffer()->pixel(x, y));
            differ += seen != own;
            for (auto [s, o, e] : {std::tuple{seen.red(), own.red(), edge.red()},
                                   std::tuple{seen.green(), own.green(), edge.green()},
                                   std::tuple{seen.blue(), own.blue(), edge.blue()}}) {
                ASSERT_LE(std::abs(s - o), std::abs(e - o) / 4 + 2) << x << "," << y;
            }
        }
    }
    EXPECT_GT(differ, 0) << "the band shows";
    Release(w.get(), to);
    EXPECT_FALSE(w->IsRubberBandActive());
    const QImage after = w->grab().toImage();
    const QPoint inside(clip.left + 70, clip.top + 50);
    EXPECT_EQ(after.pixel(inside) & 0xFFFFFF, w->GetBackBuffer()->pixel(inside) & 0xFFFFFF);
}

// Escape while the band is drawn drops it: the button's release then zooms nothing.
TEST_F(CurveWndMouseTest, EscapeDropsTheBandUnderWay)
{
    auto w = Window({"V"});
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    const QPoint from(clip.left + 20, clip.top + 20), to(clip.left + 120, clip.top + 80);
    Press(w.get(), from);
    Move(w.get(), to, true);
    ASSERT_TRUE(w->IsRubberBandActive());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->IsRubberBandActive());
    const QImage screen = w->grab().toImage();
    EXPECT_EQ(screen.pixel(clip.left + 70, clip.top + 50) & 0xFFFFFF,
              w->GetBackBuffer()->pixel(clip.left + 70, clip.top + 50) & 0xFFFFFF);
    Move(w.get(), to + QPoint(10, 10), true);
    Release(w.get(), to + QPoint(10, 10));
    EXPECT_EQ(w->GetZoomLevel(), 0);
    EXPECT_EQ(w->GetXAxis()->GetOlderState(), nullptr);
    EXPECT_FALSE(w->GetPane(0)->HasZoomedYAxis());
}

TEST_F(CurveWndMouseTest, RefreshDuringABandRendersNothingButTellsTheHost)
{
    auto w = Window({"V"});
    std::vector<std::uint32_t> got;
    tvr::platform::WindowHandle host([&](std::uint32_t message, WPARAM, LPARAM) {
        got.push_back(message);
        return LRESULT{0};
    });
    w->RegisterEvent(23, WM_USER + 30, host.Get());
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    Press(w.get(), QPoint(clip.left + 20, clip.top + 20));
    Move(w.get(), QPoint(clip.left + 80, clip.top + 60), true);
    const auto paints = w->GetPendingCalls().paintBackBuffer;
    w->Refresh();
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints);
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(got, std::vector<std::uint32_t>{WM_USER + 30});
    Release(w.get(), QPoint(clip.left + 80, clip.top + 60));
    w->UnregisterEvent(23, host.Get());
}

TEST_F(CurveWndMouseTest, ZoomOnFlatDataUsesTheAxisSpan)
{
    auto w = Window({});
    channels.push_back(std::make_unique<CTVRChannel>());
    CTVRChannel* flat = channels.back().get();
    flat->m_unit = "V";
    for (int i = 0; i <= 100; ++i) flat->AppendValue(4.0, false, 1);
    w->AddChannel(flat, 2, 2);
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    Drag(w.get(), QPoint(clip.left + 50, clip.top + 20), QPoint(clip.left + 150, clip.bottom - 20));
    EXPECT_EQ(limitMessages, 0);
    EXPECT_EQ(w->GetZoomLevel(), 1);
    const CTVRYAxis* y = w->GetPane(0)->GetYAxis(0);
    EXPECT_GT(y->MaxValue - y->MinValue, 0.0);
}

// ---------------------------------------------------------------------------------------------------
// scrolling

TEST_F(CurveWndMouseTest, ScrollingTheXRange)
{
    auto w = Window({"V"});
    w->ZoomXTo(40.0, 60.0);
    ASSERT_NE(w->GetXZoomBar(), nullptr);
    const double b0 = w->GetXAxis()->GetBaseMin(), b1 = w->GetXAxis()->GetBaseMax();
    struct Case {
        int code;
        bool coarse;
        double min;
    };
    for (const Case& c :
         {Case{1, false, 40.4}, Case{1, true, 42.4}, Case{0, false, 42.0}, Case{3, false, 62.0},
          Case{6, false, b0}, Case{0, false, b0}, Case{7, false, b1 - 20.0}, Case{1, true, b1 - 20.0}}) {
        SCOPED_TRACE(c.code);
        w->ScrollX(c.code, c.coarse);
        EXPECT_NEAR(w->GetXAxis()->MinValue, c.min, 1e-9);
        EXPECT_NEAR(w->GetXAxis()->MaxValue - w->GetXAxis()->MinValue, 20.0, 1e-9);
    }
    // A wheel notch moves by a tenth; half notches add up.
    w->ScrollX(6, false);
    QWheelEvent half(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -60),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.get(), &half);
    EXPECT_NEAR(w->GetXAxis()->MinValue, b0, 1e-9);
    QApplication::sendEvent(w.get(), &half);
    EXPECT_NEAR(w->GetXAxis()->MinValue, b0 + 2.0, 1e-9);
    // Keys: Home, Right.
    QTest::keyClick(w.get(), Qt::Key_Home);
    EXPECT_NEAR(w->GetXAxis()->MinValue, b0, 1e-9);
    QTest::keyClick(w.get(), Qt::Key_Right);
    EXPECT_NEAR(w->GetXAxis()->MinValue, b0 + 0.4, 1e-9);
}

TEST_F(CurveWndMouseTest, VerticalOrientationReversesLeftAndRight)
{
    auto w = Window({"V"});
    w->SetOrientation(1, true);
    w->ZoomXTo(40.0, 60.0);
    ASSERT_NE(w->GetXZoomBar(), nullptr);
    QTest::keyClick(w.get(), Qt::Key_Right);
    EXPECT_NEAR(w->GetXAxis()->MinValue, 39.6, 1e-9);
    QTest::keyClick(w.get(), Qt::Key_Left);
    EXPECT_NEAR(w->GetXAxis()->MinValue, 40.0, 1e-9);
}

TEST_F(CurveWndMouseTest, OtherKeysGoToTheHost)
{
    auto w = Window({"V"});
    std::vector<WPARAM> keys;
    tvr::platform::WindowHandle host([&](std::uint32_t, WPARAM wParam, LPARAM) {
        keys.push_back(wParam);
        return LRESULT{0};
    });
    w->RegisterEvent(7, 0x0100, host.Get());
    QTest::keyClick(w.get(), Qt::Key_Space);
    QTest::keyClick(w.get(), Qt::Key_Backspace);
    QTest::keyClick(w.get(), Qt::Key_F5);
    QTest::keyClick(w.get(), Qt::Key_Q);
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(keys, (std::vector<WPARAM>{0x20, 0x08, 0x74, 'Q'}));
    w->UnregisterEvent(7, host.Get());
}

// + and - (main keys and keypad) zoom X around the middle when the mouse is elsewhere; each is a step that
// Ctrl+Z takes back, and Ctrl+0 shows the whole recording again.
TEST_F(CurveWndMouseTest, ZoomKeysStepInOutBackAndToTheWhole)
{
    auto w = Window({"V"});
    QCursor::setPos(w->mapToGlobal(QPoint(-500, -500)));
    const CTVRXAxis& x = *w->GetXAxis();
    const double lo = x.MinValue, hi = x.MaxValue, mid = (lo + hi) / 2, span = hi - lo;
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        double span;  // of the whole
        int level;
    };
    const Step steps[] = {
        {"+", Qt::Key_Plus, Qt::NoModifier, 0.5, 1},
        {"keypad +", Qt::Key_Plus, Qt::KeypadModifier, 0.25, 2},
        {"=, the + key without Shift", Qt::Key_Equal, Qt::NoModifier, 0.125, 3},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, 0.25, 2},
        {"keypad -", Qt::Key_Minus, Qt::KeypadModifier, 0.5, 3},
        {"-", Qt::Key_Minus, Qt::NoModifier, 1.0, 4},
        {"- at the whole recording", Qt::Key_Minus, Qt::NoModifier, 1.0, 4},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, 0.5, 3},
        {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, 1.0, 0},
        {"Ctrl+Z with nothing to take back", Qt::Key_Z, Qt::ControlModifier, 1.0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(w.get(), step.key, step.modifiers);
        EXPECT_NEAR(x.MaxValue - x.MinValue, span * step.span, 1e-9);
        EXPECT_NEAR((x.MinValue + x.MaxValue) / 2, mid, 1e-9);
        EXPECT_EQ(w->GetZoomLevel(), step.level);
    }
    EXPECT_EQ(limitMessages, 0);
}

// Ctrl+wheel zooms around the mouse: over the curves X, over a pane's Y axis that pane's Y axes; the value
// under the mouse stays under it. A step back undoes either.
TEST_F(CurveWndMouseTest, CtrlWheelZoomsAroundTheMouse)
{
    auto w = Window({"V", "A"});
    const auto wheel = [&](QPoint at, int notches) {
        QWheelEvent event(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.get(), &event);
    };
    const CTVRXAxis& x = *w->GetXAxis();
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    const QPoint over(clip.left + (clip.right - clip.left) / 4, (clip.top + clip.bottom) / 2);
    const double span = x.MaxValue - x.MinValue, under = x.PixelToValue(over.x());
    const double pixel = span / x.GetPixelWidth();
    wheel(over, 1);
    EXPECT_NEAR(x.MaxValue - x.MinValue, 0.8 * span, 1e-9);
    EXPECT_NEAR(x.PixelToValue(over.x()), under, 2 * pixel);
    EXPECT_FALSE(w->GetPane(0)->HasZoomedYAxis());
    wheel(over, -1);
    EXPECT_NEAR(x.MaxValue - x.MinValue, span, 1e-9);
    EXPECT_EQ(w->GetZoomLevel(), 2);
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->GetZoomLevel(), 0);

    // Over the second pane's Y axis.
    CTVRYAxis* y = w->GetPane(1)->GetYAxis(0);
    const CTVRRect axis = y->GetRect().GetNormalized();
    const QPoint onAxis((axis.left + axis.right) / 2, axis.top + (axis.bottom - axis.top) / 3);
    const double ySpan = y->MaxValue - y->MinValue, yUnder = y->PixelToValue(onAxis.y());
    const double xMin = x.MinValue, xMax = x.MaxValue;
    wheel(onAxis, 2);
    EXPECT_NEAR(y->MaxValue - y->MinValue, 0.64 * ySpan, 1e-9);
    EXPECT_NEAR(y->PixelToValue(onAxis.y()), yUnder, 2 * ySpan / (axis.bottom - axis.top));
    EXPECT_EQ(x.MinValue, xMin);
    EXPECT_EQ(x.MaxValue, xMax);
    EXPECT_FALSE(w->GetPane(0)->HasZoomedYAxis());
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(y->MaxValue - y->MinValue, 0.8 * ySpan, 1e-9);
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(y->MaxValue - y->MinValue, ySpan, 1e-9);
    EXPECT_EQ(limitMessages, 0);
}

// In Simple Measure Left and Right move the cursor a pixel (Shift: ten), held inside the X axis; without a
// measurement they scroll as before.
TEST_F(CurveWndMouseTest, ArrowKeysMoveTheSimpleCursor)
{
    auto w = Window({"V"});
    const CTVRRect xr = w->GetXAxis()->GetRect().GetNormalized();
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(*w, CTVRCurveWnd::kCmdSimpleMeasure, [] {
        for (int k = 0; k < 5; ++k) QApplication::processEvents();
    }));
    ASSERT_EQ(w->GetMeasureMode(), 1);
    // The cursor follows the mouse into the middle of the curves, where the keys take it on.
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    Move(w.get(), Centre(clip), false);
    const int start = w->GetCursor1Column();
    ASSERT_EQ(start, Centre(clip).x());
    QTest::keyClick(w.get(), Qt::Key_Right);
    EXPECT_EQ(w->GetCursor1Column(), start + 1);
    QTest::keyClick(w.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(w->GetCursor1Column(), start + 11);
    QTest::keyClick(w.get(), Qt::Key_Left);
    EXPECT_EQ(w->GetCursor1Column(), start + 10);
    EXPECT_EQ(w->GetXAxis()->GetOlderState(), nullptr) << "nothing scrolled";
    for (int i = 0; i < 100; ++i) QTest::keyClick(w.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(w->GetCursor1Column(), w->GetXAxis()->ValueToPixel(w->GetXAxis()->MinValue));
    EXPECT_EQ(w->GetCursor1Column(), xr.left + 1);
    // The tips follow the cursor as they follow the mouse.
    EXPECT_TRUE(w->GetPane(0)->GetPlot(0)->HasValueTip());
}

// ---------------------------------------------------------------------------------------------------
// Y zoom bars

// Zooms the pane's first Y axis to the fraction [from, to] of its range, as a zoom step would.
void ZoomY(CTVRCurveWnd& w, int pane, double from, double to)
{
    CTVRYAxis* y = w.GetPane(pane)->GetYAxis(0);
    const double b0 = y->MinValue, span = y->MaxValue - y->MinValue;
    y->PushZoom(1);
    y->SetRange(b0 + span * from, b0 + span * to, 1);
    y->m_ZoomSpan = span * (to - from);
    w.Redraw();
}

TEST_F(CurveWndMouseTest, EveryZoomedPaneHasItsYZoomBar)
{
    auto w = Window({"V", "A"});
    ZoomY(*w, 1, 0.25, 0.5);
    EXPECT_NE(w->GetPane(1)->GetYZoomBar(), nullptr);
    EXPECT_EQ(w->GetFirstShownYZoomBar(), nullptr);  // the first pane is not zoomed
    w->Rezoom(0);
    ZoomY(*w, 0, 0.25, 0.5);
    const CTVRYZoomBar* bar = w->GetPane(0)->GetYZoomBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(w->GetFirstShownYZoomBar(), bar);
    EXPECT_EQ(w->GetPane(1)->GetYZoomBar(), nullptr);
    const CTVRRect clip = w->GetPane(0)->GetClipRect().GetNormalized();
    EXPECT_EQ(bar->GetBarRect(), CTVRRect(clip.right, clip.top, clip.right + 16, clip.bottom));
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_EQ(bar->GetId(), 1000);
    // A quarter of the range seen, its top half way down: the thumb starts at the axis' top.
    struct Case {
        const char* name;
        bool reversed;
        int orientation;
        int position;
    };
    for (const Case& c : {Case{"normal", false, 0, 500}, Case{"reversed", true, 0, 250},
                          Case{"vertical", false, 1, 250}, Case{"vertical reversed", true, 1, 500}}) {
        SCOPED_TRACE(c.name);
        w->GetPane(0)->GetYAxis(0)->SetReversed(c.reversed);
        w->SetOrientation(c.orientation, true);
        w->Redraw();
        bar = w->GetPane(0)->GetYZoomBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->orientation(), c.orientation == 1 ? Qt::Horizontal : Qt::Vertical);
        EXPECT_EQ(bar->GetScrollPage(), 250);
        EXPECT_EQ(bar->maximum(), 1000 - 250 + 1);
        EXPECT_EQ(bar->value(), c.position);
        EXPECT_TRUE(bar->isEnabled());
    }
    w->SetOrientation(0, true);
    w->GetPane(0)->GetYAxis(0)->SetReversed(false);
    w->Rezoom(0);
    EXPECT_EQ(w->GetPane(0)->GetYZoomBar(), nullptr);
}

TEST_F(CurveWndMouseTest, AYZoomBarOverABaseRangeWithoutWidthIsDisabled)
{
    auto w = Window({"V"});
    CTVRYAxis* y = w->GetPane(0)->GetYAxis(0);
    y->MinValue = y->MaxValue = 4.0;  // as a settings file may give it
    y->PushZoom(1);
    y->SetRange(3.0, 5.0, 1);
    w->Redraw();
    CTVRYZoomBar* bar = w->GetPane(0)->GetYZoomBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->GetScrollPage(), 1000);
    for (auto key : {Qt::Key_PageUp, Qt::Key_Down}) QTest::keyClick(w.get(), key);
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCoreApplication::sendPostedEvents(w.get());
    EXPECT_DOUBLE_EQ(y->MinValue, 3.0);
    EXPECT_DOUBLE_EQ(y->MaxValue, 5.0);
}

TEST_F(CurveWndMouseTest, TheYZoomBarScrollsItsPane)
{
    auto w = Window({"V", "A"});
    ZoomY(*w, 0, 0.25, 0.5);
    CTVRYAxis* y = w->GetPane(0)->GetYAxis(0);
    const double b0 = y->GetBaseMin(), b1 = y->GetBaseMax(), base = b1 - b0, span = base / 4;
    CTVRYZoomBar* bar = w->GetPane(0)->GetYZoomBar();
    ASSERT_NE(bar, nullptr);

    // A line down on the bar moves a fiftieth of the span down, rendered at once.
    auto paints = w->GetPendingCalls().paintBackBuffer;
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_GT(w->GetPendingCalls().paintBackBuffer, paints);
    EXPECT_NEAR(y->MinValue, b0 + base / 4 - span / 50, 1e-9);
    EXPECT_NEAR(y->MaxValue - y->MinValue, span, 1e-9);
    EXPECT_EQ(bar->value(), static_cast<int>((b1 - y->MaxValue) * 1000.0 / base));
    // Page Up on the keyboard: a page up, clamped at the top.
    QTest::keyClick(w.get(), Qt::Key_PageUp);
    QTest::keyClick(w.get(), Qt::Key_PageUp);
    QTest::keyClick(w.get(), Qt::Key_PageUp);
    EXPECT_NEAR(y->MaxValue, b1, 1e-9);
    EXPECT_EQ(bar->value(), 0);

    // Thumb tracks: the range follows every move, the chart is rendered once per turn of the loop.
    paints = w->GetPendingCalls().paintBackBuffer;
    for (int t : {100, 200, 300}) bar->setSliderPosition(t);
    EXPECT_NEAR(y->MaxValue, b1 - base * 0.3, 1e-9);
    EXPECT_NEAR(y->MinValue, b1 - base * 0.3 - span, 1e-9);
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints);
    QCoreApplication::sendPostedEvents(w.get());
    EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints + 1);
    EXPECT_EQ(bar->value(), 300);
    EXPECT_EQ(w->GetPane(1)->GetYAxis(0)->GetOlderState(), nullptr);
    // At the bar's end the span stays as it was.
    bar->setSliderPosition(bar->maximum());
    QCoreApplication::sendPostedEvents(w.get());
    EXPECT_NEAR(y->MinValue, b0, 1e-9);
    EXPECT_NEAR(y->MaxValue - y->MinValue, span, 1e-9);
}

// A window made lower than its pane stack shows the stack's scroll bar, and its arrows and track,
// clicked as a user clicks them, move the stack and the panes with it; the arrows at the other end move
// it back.
TEST_F(CurveWndMouseTest, ClicksOnThePaneStackScrollBarMoveTheStack)
{
    auto w = Window({"V", "A", "W", "bar"}, 400, 300);
    ASSERT_EQ(w->GetYScrollBar(), nullptr);
    w->resize(400, 120);
    QApplication::processEvents();
    CTVRYScrollBar* bar = w->GetYScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), w->GetTotalHeight() - w->GetVisibleHeight() + 1);
    auto click = [&](QStyle::SubControl part) { ClickScrollBar(bar, part); };
    // The second pane stays in view over the whole way.
    const CTVRCurvePane* second = w->GetPane(1);
    ASSERT_TRUE(second->IsShown());
    const std::int32_t unscrolled = second->GetPaneRect().top;
    struct Step {
        const char* name;
        QStyle::SubControl part;
        int direction;  // +1 down the stack, -1 up
    };
    const Step steps[] = {
        {"down arrow", QStyle::SC_ScrollBarAddLine, 1},
        {"down arrow again", QStyle::SC_ScrollBarAddLine, 1},
        {"track below the thumb", QStyle::SC_ScrollBarAddPage, 1},
        {"up arrow", QStyle::SC_ScrollBarSubLine, -1},
        {"track above the thumb", QStyle::SC_ScrollBarSubPage, -1},
        {"up arrow to the top", QStyle::SC_ScrollBarSubLine, -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::int32_t before = w->GetScrollOffset();
        click(step.part);
        const std::int32_t after = w->GetScrollOffset();
        EXPECT_EQ((after > before) - (after < before), step.direction);
        EXPECT_EQ(second->GetPaneRect().top, unscrolled - after);
        EXPECT_EQ(bar->value(), after);
    }
    EXPECT_EQ(w->GetScrollOffset(), 0);
}

TEST_F(CurveWndMouseTest, ThumbTracksOfEveryBarRenderOncePerTurn)
{
    auto w = Window({"V", "A", "W"}, 400, 140);
    w->ZoomXTo(20.0, 40.0);
    ZoomY(*w, 0, 0.25, 0.5);
    ASSERT_NE(w->GetXZoomBar(), nullptr);
    ASSERT_NE(w->GetYScrollBar(), nullptr);
    ASSERT_NE(w->GetPane(0)->GetYZoomBar(), nullptr);
    const double x0 = w->GetXAxis()->MinValue;
    const std::int32_t offset = w->GetScrollOffset();
    const double y0 = w->GetPane(0)->GetYAxis(0)->MinValue;
    struct Case {
        const char* name;
        std::function<CTVRCurveScrollBar*()> bar;
        std::function<bool()> moved;
    };
    const std::vector<Case> cases = {
        {"X zoom bar", [&] { return w->GetXZoomBar(); }, [&] { return w->GetXAxis()->MinValue != x0; }},
        {"Y scroll bar", [&] { return w->GetYScrollBar(); }, [&] { return w->GetScrollOffset() != offset; }},
        {"Y zoom bar", [&] { return w->GetPane(0)->GetYZoomBar(); },
         [&] { return w->GetPane(0)->GetYAxis(0)->MinValue != y0; }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRCurveScrollBar* bar = c.bar();
        const auto paints = w->GetPendingCalls().paintBackBuffer;
        for (int i = 1; i <= 3; ++i) bar->setSliderPosition(bar->maximum() * i / 4);
        EXPECT_TRUE(c.moved());
        EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints);
        QCoreApplication::sendPostedEvents(w.get());
        EXPECT_EQ(w->GetPendingCalls().paintBackBuffer, paints + 1);
        EXPECT_EQ(c.bar()->value(), c.bar()->maximum() * 3 / 4);
    }
}

// ---------------------------------------------------------------------------------------------------
// legends

TEST_F(CurveWndMouseTest, PaneLegendClicksHideAndShowPlotsAndFold)
{
    auto w = Window({"V", "A"});
    w->GetSettings().BackgroundColor = RGB(255, 255, 255);
    w->SetLegendStyle(2, true);
    std::vector<std::uint32_t> got;
    tvr::platform::WindowHandle host([&](std::uint32_t message, WPARAM, LPARAM) {
        got.push_back(message);
        return LRESULT{0};
    });
    w->RegisterEvent(15, WM_USER + 19, host.Get());
    CTVRCurvePane* pane = w->GetPane(0);
    CTVRPlot* plot = pane->GetPlot(0);
    const CTVRRect paneRect = pane->GetPaneRect();
    const CTVRRect entry = pane->GetLegend()->GetEntryRect(0);
    const QPoint onEntry(entry.left + 25, entry.top + entry.Height() / 2);
    const QPoint onLine(entry.left + 5 + 7, entry.top + entry.Height() / 2);

    // A click on the entry hides the plot; the pane keeps its place and shows the entry grey.
    Press(w.get(), onEntry);
    EXPECT_FALSE(w->IsRubberBandActive());
    Release(w.get(), onEntry);
    EXPECT_EQ(plot->Visible, 0);
    EXPECT_EQ(pane->GetPaneRect(), paneRect);
    EXPECT_EQ(w->GetBackBuffer()->pixel(onLine) & 0xFFFFFF, qRgb(128, 128, 128) & 0xFFFFFF);
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(got, std::vector<std::uint32_t>{WM_USER + 19});
    // Clicked again it is shown.
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, onEntry);
    EXPECT_EQ(plot->Visible, 1);
    EXPECT_NE(w->GetBackBuffer()->pixel(onLine) & 0xFFFFFF, qRgb(128, 128, 128) & 0xFFFFFF);
    EXPECT_EQ(w->GetZoomLevel(), 0);

    // The fold button folds the pane's legend to 12 pixels and unfolds it.
    const CTVRRect button = pane->GetLegend()->GetToggleRect();
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, Centre(button));
    EXPECT_FALSE(pane->GetLegend()->IsExpanded());
    EXPECT_EQ(pane->GetLegendHeight(), 12);
    EXPECT_TRUE(w->GetPane(1)->GetLegend()->IsExpanded());
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, Centre(pane->GetLegend()->GetToggleRect()));
    EXPECT_TRUE(pane->GetLegend()->IsExpanded());
    EXPECT_EQ(w->GetZoomLevel(), 0);
    w->UnregisterEvent(15, host.Get());
}

TEST_F(CurveWndMouseTest, MainLegendClicksAndHover)
{
    auto w = Window({"V", "A"});
    w->SetLayoutHeights(30, -1);
    w->GetSettings().BackgroundColor = RGB(255, 255, 255);
    w->SetLegendStyle(1, false);
    w->Redraw();
    const CTVRLegend* legend = w->GetMainLegend();
    ASSERT_EQ(legend->GetEntryCount(), 2u);
    const CTVRRect entry = legend->GetEntryRect(1);
    const QPoint onEntry(entry.left + 25, entry.top + entry.Height() / 2);
    // The hover frame's right edge, two pixels after the entry's text.
    const QPoint frame(entry.right - 1, entry.top + entry.Height() / 2);
    auto pixel = [&](const QImage& image, QPoint p) { return image.pixel(p) & 0xFFFFFF; };
    const QRgb white = 0xFFFFFF, black = 0;
    struct Case {
        const char* name;
        int orientation;
    };
    for (const Case& c : {Case{"horizontal", 0}, Case{"vertical", 1}}) {
        SCOPED_TRACE(c.name);
        w->SetOrientation(c.orientation, true);
        const CTVRPoint raw = w->RotatePoint(CTVRPoint{onEntry.x(), onEntry.y()});
        // Where the logical point shows on the screen (the turned picture in vertical orientation).
        const QImage& screen = c.orientation == 1 ? *w->GetRotationBuffer() : *w->GetBackBuffer();
        const CTVRPoint shown = c.orientation == 1
                                    ? CTVRPoint{w->GetBackBuffer()->height() - 1 - frame.y(), frame.x()}
                                    : CTVRPoint{frame.x(), frame.y()};
        EXPECT_EQ(pixel(screen, QPoint(shown.x, shown.y)), white);
        Move(w.get(), QPoint(raw.x, raw.y), false);
        EXPECT_EQ(pixel(screen, QPoint(shown.x, shown.y)), black);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w.get(), &leave);
        EXPECT_EQ(pixel(screen, QPoint(shown.x, shown.y)), white);
    }
    w->SetOrientation(0, true);

    // A click on the second entry hides the second pane's plot; the fold button folds the legend.
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, onEntry);
    EXPECT_EQ(w->GetPane(1)->GetPlot(0)->Visible, 0);
    EXPECT_EQ(w->GetPane(0)->GetPlot(0)->Visible, 1);
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, Centre(legend->GetToggleRect()));
    EXPECT_FALSE(legend->IsExpanded());
    EXPECT_EQ(legend->GetHeight(), 12);
    EXPECT_EQ(w->GetZoomLevel(), 0);
    // In the bar display legend clicks do nothing.
    w->SetDisplayKindValue(CTVRCurveWnd::kKindBars);
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, Centre(legend->GetToggleRect()));
    EXPECT_FALSE(legend->IsExpanded());
    w->SetDisplayKindValue(CTVRCurveWnd::kKindCurves);
}

// ---------------------------------------------------------------------------------------------------
// splitter

TEST_F(CurveWndMouseTest, SplitterDragKeepsMinimumHeights)
{
    auto w = Window({"V", "A", "W"}, 400, 400);
    const CTVRRect first = w->GetPane(0)->GetPaneRect();
    ASSERT_EQ(w->HitTestSplitter(CTVRPoint{first.left + 10, first.bottom + 2}), 0);
    EXPECT_EQ(w->HitTestSplitter(CTVRPoint{first.left + 10, first.bottom + 4}), -1);
    // Up to 10 pixels: the pane stays at the minimum of 30.
    Drag(w.get(), QPoint(first.left + 10, first.bottom), QPoint(first.left + 10, first.top + 10));
    EXPECT_EQ(w->GetPane(0)->GetPaneRect().Height(), 30);
    double smallest = 1e9;
    for (int p = 0; p < 3; ++p) smallest = std::min(smallest, w->GetPane(p)->RelativeHeight);
    EXPECT_DOUBLE_EQ(smallest, 1.0);
    // Far below the window: the panes after it keep their minimum.
    const CTVRRect again = w->GetPane(0)->GetPaneRect();
    Drag(w.get(), QPoint(again.left + 10, again.bottom), QPoint(again.left + 10, 399));
    for (int p = 0; p < 3; ++p) {
        EXPECT_GT(w->GetPane(p)->RelativeHeight, 0.0) << p;
        EXPECT_GE(w->GetPane(p)->GetPaneRect().Height(), 29) << p;
    }
}

// ---------------------------------------------------------------------------------------------------
// host events and the popup

TEST_F(CurveWndMouseTest, HostEventsReplaceTheOwnHandling)
{
    auto w = Window({"V"});
    std::vector<std::uint32_t> got;
    tvr::platform::WindowHandle host([&](std::uint32_t message, WPARAM, LPARAM) {
        got.push_back(message);
        return LRESULT{0};
    });
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    w->RegisterEvent(0, WM_USER + 50, host.Get());
    w->RegisterEvent(1, WM_USER + 51, host.Get());
    w->RegisterEvent(2, WM_USER + 52, host.Get());
    Drag(w.get(), QPoint(clip.left + 20, clip.top + 20), QPoint(clip.left + 120, clip.top + 80));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{WM_USER + 50, WM_USER + 52}));
    EXPECT_EQ(w->GetZoomLevel(), 0);
    // A host drag: the first move with the button down is the origin, later ones report the distance.
    got.clear();
    LPARAM distance = 0;
    tvr::platform::WindowHandle dragHost([&](std::uint32_t message, WPARAM, LPARAM lParam) {
        got.push_back(message);
        distance = lParam;
        return LRESULT{0};
    });
    w->RegisterEvent(4, WM_USER + 54, dragHost.Get());
    Drag(w.get(), QPoint(clip.left + 20, clip.top + 20), QPoint(clip.left + 120, clip.top + 80));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{WM_USER + 50, WM_USER + 54, WM_USER + 52}));
    EXPECT_EQ(GET_X_LPARAM(distance), 50);
    EXPECT_EQ(GET_Y_LPARAM(distance), 30);
    w->UnregisterEvent(4, dragHost.Get());
    w->UnregisterEvent(0, host.Get());
    w->UnregisterEvent(1, host.Get());
    w->UnregisterEvent(2, host.Get());

    // While the context menu is open left clicks and moves do nothing.
    w->SetPopupActive(true);
    Drag(w.get(), QPoint(clip.left + 20, clip.top + 20), QPoint(clip.left + 120, clip.top + 80));
    EXPECT_EQ(w->GetZoomLevel(), 0);
    w->SetPopupActive(false);
}

TEST_F(CurveWndMouseTest, DoubleClickOpensTheDialogOfAnAxisInUse)
{
    auto w = Window({"V"});
    CTVRYAxis* axis = w->GetPane(0)->GetYAxis(0);
    const QPoint onAxis = Centre(axis->GetRect().GetNormalized());
    int dialogs = 0;
    auto answer = [&] {
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++dialogs;
                modal->close();
            }
        });
    };
    answer();
    QTest::mouseDClick(w.get(), Qt::LeftButton, Qt::NoModifier, onAxis);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(w->GetDoubleClickedAxis(), axis);
    EXPECT_EQ(w->GetZoomLevel(), 0);
    // The plot hidden: no visible plot anywhere, no dialog.
    w->GetPane(0)->GetPlot(0)->SetVisible(0, true);
    answer();
    QTest::mouseDClick(w.get(), Qt::LeftButton, Qt::NoModifier, onAxis);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, 1);
}

// ---------------------------------------------------------------------------------------------------
// links

TEST_F(CurveWndMouseTest, LinkTextsOpenOnlyDocumentsAndWebAddresses)
{
    tvr::test::TempDir dir;
    const std::string document = dir.Path() + "/report.pdf";
    const std::string program = dir.Path() + "/run.sh";
    for (const std::string& path : {document, program}) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QFile::setPermissions(QString::fromStdString(program), QFile::ReadOwner | QFile::ExeOwner);
    std::vector<QUrl> opened;
    const auto old = CTVRCurveWnd::SetLinkOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        std::string text;
        bool opens;
    };
    std::string backslashed = document;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    const std::vector<Case> cases = {{"https://example.org/a?b=1", true},
                                     {"http://example.org", true},
                                     {document, true},
                                     {backslashed, true},
                                     {"file://" + document, true},
                                     {"javascript:alert(1)", false},
                                     {program, false},
                                     {dir.Path() + "/missing.pdf", false},
                                     {"C:\\x.pdf", false},
                                     {dir.Path(), false},
                                     {"", false},
                                     {"report.pdf", false},
                                     {"ftp://example.org/x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        opened.clear();
        EXPECT_EQ(CTVRCurveWnd::OpenLinkText(CTVRString(c.text.c_str())), c.opens);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
    CTVRCurveWnd::SetLinkOpener(old);
}

TEST_F(CurveWndMouseTest, ALinkOpensAfterTheDoubleClickTimeAndNeverOnADoubleClick)
{
    auto w = Window({});
    channels.push_back(std::make_unique<CTVRChannel>());
    CTVRChannel* link = channels.back().get();
    link->m_name = "documents";
    link->m_linkFlag = 1;
    const double index = link->AddValueText("https://example.org/report", false);
    for (int i = 0; i <= 20; ++i) link->AppendValue(index, false, 1);
    w->AddChannel(link, 2, 2);
    w->Redraw();
    CTVRPlot* plot = w->GetPlot(0, true);
    ASSERT_NE(plot, nullptr);
    ASSERT_FALSE(plot->LabelBoxes.empty());
    const CTVRRect box = plot->LabelBoxes.front().GetNormalized();
    const QPoint at((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    ASSERT_EQ(w->FindLinkPlotAt(CTVRPoint{at.x(), at.y()}), plot);

    std::vector<QUrl> opened;
    const auto old = CTVRCurveWnd::SetLinkOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    w->SetDoubleClickInterval(20);
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(opened.empty());
    // A busy machine can hold the test past a fixed wait before its timer is ever looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://example.org/report"));
    EXPECT_EQ(w->GetZoomLevel(), 0);

    opened.clear();
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::qWait(80);
    EXPECT_TRUE(opened.empty());
    CTVRCurveWnd::SetLinkOpener(old);
}

// ---------------------------------------------------------------------------------------------------
// measurement cursors

TEST_F(CurveWndMouseTest, CursorsLeaveNoStrayPixels)
{
    auto w = Window({"V", "A"});
    const std::vector<std::uint32_t> clean = Bytes(*w->GetBackBuffer());
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    w->StartSimpleMeasure(CTVRPoint{clip.left + 40, clip.top + 20});
    EXPECT_NE(Bytes(*w->GetBackBuffer()), clean);
    w->HideMeasureCursors();
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), clean);
    w->HideMeasureCursors();
    w->ShowMeasureCursors();
    const std::vector<std::uint32_t> shown = Bytes(*w->GetBackBuffer());
    w->ShowMeasureCursors();
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), shown);
    w->SetCrossCursor(true);
    w->SetCrossCursor(false);
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), shown);
    w->Redraw();  // a rendering between brackets keeps the shown lines
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), shown);
    w->StartDifferentialMeasure(CTVRPoint{clip.left + 40, clip.top + 20}, false);
    w->HideMeasureCursors();
    w->EndMeasure();  // ending while hidden inverts nothing
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), clean);
    w->EndMeasure();
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), clean);
    w->SetFrozen(true);
    w->StartSimpleMeasure(CTVRPoint{clip.left + 40, clip.top + 20});
    EXPECT_FALSE(w->IsFrozen());
    w->EndMeasure();
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), clean);
}

// Panes of many plots keep a map of their tips while the tips are placed; the tips must stand exactly where
// the walk over every tip puts them, at the start and after each move of the mouse, also when one plot's
// value tips run out of free places.
TEST_F(CurveWndMouseTest, TipsOfCrowdedPanesStandWhereTheWalkPutsThem)
{
    const auto places = [this](std::int32_t mappedFrom) {
        const std::int32_t saved = CTVRCurveWnd::MappedTipPanesFrom();
        CTVRCurveWnd::MappedTipPanesFrom() = mappedFrom;
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetLayoutHeights(30, 0);
        EXPECT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 500, 360), nullptr));
        for (int k = 0; k < 70; ++k) {
            channels.push_back(std::make_unique<CTVRChannel>());
            CTVRChannel* c = channels.back().get();
            c->m_name = ("c" + std::to_string(k)).c_str();
            c->m_unit = k < 45 ? "V" : "A";
            for (int i = 0; i <= 100; ++i)
                c->AppendValue(std::sin(0.1 * i + 0.3 * k) * (k % 5 + 1), false, 1);
            w->AddChannel(c, 2, 2);
        }
        const CTVRRect clip = w->GetPane(0)->GetClipRect();
        std::vector<std::vector<std::int32_t>> rects;
        const auto note = [&] {
            rects.emplace_back();
            for (std::int32_t i = 0; i < w->GetPlotCount(); ++i) {
                const CTVRPlot* plot = w->GetPlot(i, true);
                const CTVRRect r = plot->HasValueTip() ? plot->GetValueTipRect() : CTVRRect(-1, -1, -1, -1);
                rects.back().insert(rects.back().end(), {r.left, r.top, r.right, r.bottom});
            }
        };
        w->StartSimpleMeasure(CTVRPoint{clip.left + 60, clip.top + 20});
        note();
        for (const int x : {clip.left + 3, clip.left + 150, clip.right - 4, clip.left + 200}) {
            Move(w.get(), QPoint(x, clip.top + 40), false);
            note();
        }
        w->EndMeasure();
        CTVRCurveWnd::MappedTipPanesFrom() = saved;
        return rects;
    };
    const auto mapped = places(24);
    const auto walked = places(std::numeric_limits<std::int32_t>::max());
    ASSERT_EQ(mapped.size(), walked.size());
    for (std::size_t step = 0; step < mapped.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(mapped[step], walked[step]);
    }
}

TEST_F(CurveWndMouseTest, DifferentialCursorsStandAndAreGrabbed)
{
    auto w = Window({"V"});
    const CTVRRect axis = w->GetXAxis()->GetRect().GetNormalized();
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    std::vector<std::uint32_t> got;
    tvr::platform::WindowHandle host([&](std::uint32_t message, WPARAM, LPARAM) {
        got.push_back(message);
        return LRESULT{0};
    });
    w->RegisterEvent(13, WM_USER + 13, host.Get());
    w->RegisterEvent(14, WM_USER + 18, host.Get());
    w->StartDifferentialMeasure(CTVRPoint{100, clip.top + 30}, true);
    EXPECT_EQ(w->GetCursor1Column(), axis.left + axis.Width() / 3);
    EXPECT_EQ(w->GetCursor2Column(), axis.left + 2 * axis.Width() / 3);
    EXPECT_EQ(w->GetCursor2Row(), w->GetCursor1Row() + 10);
    EXPECT_NE(w->GetCursorDialog(), nullptr);

    // 10 pixels away grabs the cursor, 11 starts a band.
    const int c1 = w->GetCursor1Column();
    Press(w.get(), QPoint(c1 + 10, clip.top + 40));
    Move(w.get(), QPoint(c1 + 30, clip.top + 40), true);
    Release(w.get(), QPoint(c1 + 30, clip.top + 40));
    EXPECT_EQ(w->GetCursor1Column(), c1 + 30);
    EXPECT_EQ(w->GetZoomLevel(), 0);
    tvr::platform::DispatchPostedMessages();
    // Once as the cursors appear, once for the drag.
    EXPECT_EQ(got, (std::vector<std::uint32_t>{WM_USER + 13, WM_USER + 13}));
    const int c2 = w->GetCursor2Column();
    Press(w.get(), QPoint(c2 + 11, clip.top + 40));
    EXPECT_TRUE(w->IsRubberBandActive());
    Release(w.get(), QPoint(c2 + 11, clip.top + 40));

    // Simple measuring ends the differential one: read-outs and dialog go, event 14 once; the new cursor
    // is announced with event 13.
    tvr::platform::DispatchPostedMessages();
    got.clear();
    w->StartSimpleMeasure(CTVRPoint{150, clip.top + 30});
    tvr::platform::DispatchPostedMessages();
    EXPECT_EQ(got, (std::vector<std::uint32_t>{WM_USER + 18, WM_USER + 13}));
    EXPECT_EQ(w->GetMeasureMode(), 1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->GetCursorDialog(), nullptr);

    // After a zoom the column stays; the old x moves it back.
    const double oldX = w->GetLeftCursorX();
    const int column = w->GetCursor1Column();
    w->ZoomXTo(10.0, 30.0);
    EXPECT_EQ(w->GetCursor1Column(), column);
    w->SetCursor1X(oldX);
    EXPECT_NE(w->GetCursor1Column(), column);
    EXPECT_NEAR(w->GetLeftCursorX(), oldX, 0.5);
    w->UnregisterEvent(13, host.Get());
    w->UnregisterEvent(14, host.Get());
}

// Cursors a few pixels apart: a press right on either grabs that one, a press between them the nearer.
TEST_F(CurveWndMouseTest, APressGrabsTheNearerCursor)
{
    auto w = Window({"V"});
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    const int row = clip.top + 40;
    const struct {
        int from;  // the press, from cursor 1's column (cursor 2 stands 8 to its right)
        bool first;
    } cases[] = {{0, true}, {8, false}, {3, true}, {5, false}, {4, true}, {-10, true}, {18, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        w->StartDifferentialMeasure(CTVRPoint{100, row}, false);
        const int c1 = w->GetCursor1Column();
        Drag(w.get(), QPoint(w->GetCursor2Column(), row), QPoint(c1 + 8, row));
        ASSERT_EQ(w->GetCursor2Column(), c1 + 8);
        ASSERT_EQ(w->GetCursor1Column(), c1);
        Drag(w.get(), QPoint(c1 + c.from, row), QPoint(c1 + 40, row));
        EXPECT_EQ(w->GetCursor1Column(), c.first ? c1 + 40 : c1);
        EXPECT_EQ(w->GetCursor2Column(), c.first ? c1 + 8 : c1 + 40);
        w->EndMeasure();
    }
}

// Beside the axis' range, in the margins, no curve is drawn: the simple cursor following the mouse there
// and differential cursors dragged there stop at the first or last sample (data 0 .. 100).
TEST_F(CurveWndMouseTest, CursorsStopAtTheEndsOfTheRange)
{
    auto w = Window({"V"});
    const CTVRXAxis* axis = w->GetXAxis();
    ASSERT_EQ(axis->MinValue, 0.0);
    ASSERT_EQ(axis->MaxValue, 100.0);
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    const int row = clip.top + 40;
    const int right = w->width() - 2;
    ASSERT_GT(right, axis->ValueToPixel(100.0));
    w->StartSimpleMeasure(CTVRPoint{150, row});
    for (const int column : {right, 1}) {
        Move(w.get(), QPoint(column, row), false);
        const double end = column == 1 ? 0.0 : 100.0;
        EXPECT_EQ(w->GetCursor1Column(), axis->ValueToPixel(end));
        EXPECT_NEAR(w->GetLeftCursorX(), end, 1e-9);
    }
    w->EndMeasure();

    w->StartDifferentialMeasure(CTVRPoint{100, row}, false);
    Drag(w.get(), QPoint(w->GetCursor2Column(), row), QPoint(right, row));
    Drag(w.get(), QPoint(w->GetCursor1Column(), row), QPoint(1, row));
    EXPECT_NEAR(w->GetRightCursorX(), 100.0, 1e-9);
    EXPECT_NEAR(w->GetLeftCursorX(), 0.0, 1e-9);
}

// The right cursor dragged onto the column of a sample: the statistics between the cursors count that
// sample, and a held (stepped) curve reads the value the sample begins. The columns taken are those the
// axis puts within rounding noise (a few units in the last place) of a sample's exact time, k / rate after
// the channel's start: 10 Hz positions like 4.3 s divide by 0.1 to just below their index, and the tick
// columns of 600 Hz and 1 kHz views stand a unit or two off the samples' own positions. On an absolute-time
// axis the channels start at a fraction of a second, one of them 1.5 s after the axis. Channels with
// explicit stamps and a pretrigger (from -0.5 s) are viewed across 0, where a column's value carries the
// rounding of the axis minimum it is reckoned from though the value itself is small; beside them their
// equidistant twins read the same.
TEST_F(CurveWndMouseTest, RightCursorOnASampleCountsAndReadsThatSample)
{
    const struct Case {
        const char* name;
        std::int64_t rate;
        std::int32_t axisType;
        double lead;  // seconds from the axis start to the channels' start
        std::uint32_t count;
        double width;            // of each view
        int minOn;               // columns on samples that the views must hold
        int minOff;              // of them, columns not on the bit-exact position
        double x0 = 0.0;         // the channels' first position
        bool explicitX = false;  // stamps x0 + k / rate, with equidistant twins beside them
        double firstView = 0.0;  // where the first view starts, after the channels' first position
    } cases[] = {
        {"10 Hz", 10, CTVRXAxis::kTypeStandard, 0.0, 1000, 2.0, 100, 0},
        {"600 Hz", 600, CTVRXAxis::kTypeStandard, 0.0, 6000, 0.25, 100, 10},
        {"600 Hz, absolute time from 9.25 s", 600, CTVRXAxis::kTypeAbsoluteTime, 0.0, 6000, 0.25, 100, 10},
        {"1 kHz, absolute time, 1.5 s after the axis", 1000, CTVRXAxis::kTypeAbsoluteTime, 1.5, 15000, 0.2,
         100, 10},
        {"600 Hz explicit, pretrigger", 600, CTVRXAxis::kTypeStandard, 0.0, 1200, 0.25, 80, 40, -0.5, true,
         0.375},
        {"1 kHz explicit, pretrigger", 1000, CTVRXAxis::kTypeStandard, 0.0, 2000, 0.2, 80, 40, -0.5, true,
         0.4},
        {"44.1 kHz explicit, pretrigger", 44100, CTVRXAxis::kTypeStandard, 0.0, 35280, 0.01, 80, 40, -0.5,
         true, 0.495},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetLayoutHeights(30, 0);
        ASSERT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 300), nullptr));
        const CTVRTime start(2024, 5, 6, 7, 8, 9.25);
        const double dx = 1.0 / static_cast<double>(c.rate);
        CTVRChannel level;
        level.m_name = "Level";
        level.m_unit = "mm";
        CTVRChannel valve;
        valve.m_name = "Valve";
        CTVRChannel early;  // starts the axis
        early.m_name = "Early";
        CTVRChannel twinLevel;
        twinLevel.m_name = "Level, equidistant";
        twinLevel.m_unit = "mm";
        CTVRChannel twinValve;
        twinValve.m_name = "Valve, equidistant";
        for (CTVRChannel* ch : {&level, &valve, &early, &twinLevel, &twinValve}) {
            ch->m_dx = dx;
            ch->m_x0 = c.x0;
            ch->m_startTime = start;
        }
        early.m_startTime = start - c.lead;
        for (std::uint32_t i = 0; i < c.count; ++i) {
            const double open = i % 3 == 0 ? 1.0 : 0.0;
            if (c.explicitX) {
                level.AppendXY(c.x0 + i * dx, i);
                valve.AppendXY(c.x0 + i * dx, open);
            } else {
                level.AppendValue(i, false, 1);
                valve.AppendValue(open, false, 1);
            }
            early.AppendValue(0.0, false, 1);
            twinLevel.AppendValue(i, false, 1);
            twinValve.AppendValue(open, false, 1);
        }
        ASSERT_EQ(level.GetXType(), c.explicitX ? CTVRChannel::kXY : CTVRChannel::kXT);
        w->AddChannel(&level, 2, 2);
        w->AddChannel(&valve, 2, 2);
        if (c.lead != 0.0) w->AddChannel(&early, 2, 2);
        if (c.explicitX) {
            w->AddChannel(&twinLevel, 2, 2);
            w->AddChannel(&twinValve, 2, 2);
        }
        w->SetXAxisType(c.axisType, true);
        int stepped = 0;
        for (std::int32_t p = 0; w->GetPlot(p, false) != nullptr; ++p) {
            CTVRPlot* plot = w->GetPlot(p, false);
            if (plot->GetChannel() != &valve && plot->GetChannel() != &twinValve) continue;
            plot->PlotStyle = 1;
            ASSERT_TRUE(plot->IsHeldStyle());
            ++stepped;
        }
        ASSERT_EQ(stepped, c.explicitX ? 2 : 1);
        const CTVRRect clip = w->GetPane(0)->GetClipRect();
        w->StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 30}, true);
        auto* dialog = dynamic_cast<CTVRCursorDialog*>(w->GetCursorDialog());
        ASSERT_NE(dialog, nullptr);
        dialog->GetAction(CTVRCursorDialog::kCommandStatistics)->trigger();
        const int row = clip.top + 40;
        const auto drag = [&](int from, int to) {
            Press(w.get(), QPoint(from, row));
            Move(w.get(), QPoint(to, row), true);
            Release(w.get(), QPoint(to, row));
        };
        const CTVRXAxis* axis = w->GetXAxis();
        const CTVRRect xRect = axis->GetRect().GetNormalized();
        // The left cursor near the left end of the view.
        drag(w->GetCursor1Column(), xRect.left + 3);
        ASSERT_EQ(w->GetCursor1Column(), xRect.left + 3);
        // The table's rows by the curves' names.
        const auto rowOf = [&](const CTVRChannel& ch) {
            for (std::int32_t r = 0; r < dialog->Grid().GetRowCount(); ++r)
                if (dialog->Grid().GetCellText(0, r) == ch.m_name) return r;
            ADD_FAILURE() << "no row for " << ch.m_name.View();
            return 0;
        };
        const std::int32_t levelRow = rowOf(level);
        const std::int32_t valveRow = rowOf(valve);
        const std::int32_t twinLevelRow = c.explicitX ? rowOf(twinLevel) : 0;
        const std::int32_t twinValveRow = c.explicitX ? rowOf(twinValve) : 0;

        int onSamples = 0;
        int offPosition = 0;
        int belowTheirIndex = 0;
        int changesBelowTheirIndex = 0;
        const double first = c.lead + c.x0;  // the channels' first sample on the axis
        const double span = c.count / static_cast<double>(c.rate);
        for (double a = first + c.firstView; a + c.width < first + span; a += 2 * c.width) {
            w->ZoomXTo(a, a + c.width);
            for (int column = xRect.left + 15; column < xRect.right - 2; ++column) {
                const double x = axis->PixelToValue(column);
                // The sample whose exact time (lead + x0 + k / rate) lies within rounding noise of the
                // column's value: a few units in the last place of the value, or of the axis minimum and
                // span it was reckoned from.
                const long double exact = (static_cast<long double>(x) - first) * c.rate;
                const auto k = static_cast<std::int64_t>(std::llround(exact));
                if (k < 0 || k >= c.count) continue;
                // On an absolute-time axis the column's value was reckoned from the time of day.
                const double day =
                    c.axisType == CTVRXAxis::kTypeAbsoluteTime ? axis->GetStartTime().GetSecondsOfDay() : 0.0;
                const auto ulp = [](double m) { return std::nextafter(m, HUGE_VAL) - m; };
                const double axisMagnitude = std::fabs(x) + std::fabs(axis->MinValue) +
                                             std::fabs(axis->GetMappedMax() - axis->MinValue);
                const long double noise =
                    std::max(4 * ulp(std::fabs(x) + day), c.explicitX ? 2 * ulp(axisMagnitude) : 0.0);
                if (std::fabs(exact - k) > noise * c.rate) continue;
                const auto u = static_cast<std::uint32_t>(k);
                ++onSamples;
                if (level.GetXAt(u) + c.lead != x) ++offPosition;
                if (static_cast<std::int64_t>((x - first) / dx) < k) {
                    ++belowTheirIndex;
                    if (u > 0 && valve.GetValueAt(u) != valve.GetValueAt(u - 1)) ++changesBelowTheirIndex;
                }
                SCOPED_TRACE(testing::Message() << "column " << column << " at " << std::setprecision(17) << x
                                                << ", sample " << k);
                drag(w->GetCursor2Column(), column);
                ASSERT_EQ(w->GetCursor2Column(), column);
                CTVRSpreadsheet& grid = dialog->Grid();
                EXPECT_EQ(grid.GetCellText(5, levelRow).ToDouble(), u) << "maximum of Level";
                EXPECT_EQ(grid.GetCellText(2, valveRow).ToDouble(), valve.GetValueAt(u))
                    << "held Valve at the right cursor";
                if (c.explicitX) {
                    EXPECT_EQ(grid.GetCellText(5, twinLevelRow).ToDouble(), u) << "maximum of the twin Level";
                    EXPECT_EQ(grid.GetCellText(2, twinValveRow).ToDouble(), valve.GetValueAt(u))
                        << "held twin Valve at the right cursor";
                }
            }
        }
        // The table must hold the columns that matter.
        EXPECT_GT(onSamples, c.minOn);
        EXPECT_GE(offPosition, c.minOff);
        EXPECT_GT(belowTheirIndex, 5);
        EXPECT_GT(changesBelowTheirIndex, 2);
        w->EndMeasure();
    }
}

// A sensor of about 1 V recorded to 0.1 mV shares the axis of a +-6 kV supply, which shows kV. With the
// right cursor dragged onto its samples, the cursor table reads it in kV to the millivolt an axis of its
// own resolves, and the value table (opened with a right click) to the 0.1 mV its samples hold; a current
// whose sample lies a hair below zero reads 0 without a sign, and so does the difference of two such
// read-outs.
TEST_F(CurveWndMouseTest, ReadOutsKeepTheResolutionOfTheChannelsOwnValues)
{
    auto w = Window({}, 1000, 400);  // samples farther apart than the reach of a cursor's grip
    const auto add = [&](const char* name, const char* unit, const std::function<double(int)>& value) {
        channels.push_back(std::make_unique<CTVRChannel>());
        CTVRChannel* c = channels.back().get();
        c->m_name = name;
        c->m_unit = unit;
        for (int i = 0; i < 40; ++i) c->AppendValue(value(i), false, 1);
        w->AddChannel(c, 2, 2);
        return c;
    };
    // Sample values as tenths of a millivolt (exact decimals), and their texts in kV.
    const auto tenths = [](int i) { return 9000 + (i * 3797) % 2000 - (i % 2 ? 0 : 20000); };
    add("Supply", "V", [](int i) { return i % 2 ? 6000.0 : -6000.0; });
    add("Sensor", "V", [&](int i) { return tenths(i) / 10000.0; });
    CTVRChannel* current =
        add("Current", "A", [](int i) { return i == 0 || i == 20 || i == 22 ? -0.00004 : 2.0; });
    ASSERT_EQ(w->GetPaneCount(), 2);
    for (std::int32_t p = 0; p < 3; ++p) w->GetPlot(p, false)->PlotStyle = 1;  // held: each sample's value
    ASSERT_EQ(w->GetPlot(1, false)->GetYAxis(), w->GetPlot(0, false)->GetYAxis());
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    w->StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 30}, true);
    auto* dialog = dynamic_cast<CTVRCursorDialog*>(w->GetCursorDialog());
    ASSERT_NE(dialog, nullptr);
    const CTVRSpreadsheet& grid = dialog->Grid();
    const CTVRXAxis* axis = w->GetXAxis();
    const int row = clip.top + 40;
    // The left cursor into the middle of sample 0, the right one into each later sample's step in turn.
    Drag(w.get(), QPoint(w->GetCursor1Column(), row), QPoint(axis->ValueToPixel(0.5), row));
    for (int i = 1; i < 39; ++i) {
        SCOPED_TRACE(testing::Message() << "sample " << i);
        const int column = axis->ValueToPixel(i + 0.5);
        Drag(w.get(), QPoint(w->GetCursor2Column(), row), QPoint(column, row));
        ASSERT_EQ(w->GetCursor2Column(), column);
        ASSERT_EQ(std::string(grid.GetCellText(4, 1).View()), "kV");
        const std::string text(grid.GetCellText(2, 1).View());
        // kV to tenths of a millivolt: the text holds the sample's value to the millivolt.
        const double read = std::strtod(text.c_str(), nullptr) * 1e7;
        EXPECT_NEAR(read, tenths(i), 5.01) << text;
        const std::string amps(grid.GetCellText(2, 2).View());
        if (current->GetValueAt(static_cast<std::uint32_t>(i)) < 0.0) {
            EXPECT_EQ(std::strtod(amps.c_str(), nullptr), 0.0) << amps;
            EXPECT_NE(amps.front(), '-') << amps;
            EXPECT_EQ(grid.GetCellText(3, 2).ToDouble(), 0.0);
            EXPECT_NE(grid.GetCellText(3, 2).GetFirstChar(), '-') << "difference of equal read-outs";
        }
    }
    w->EndMeasure();

    // The value table, opened from the context menu: each sensor row holds its value to 0.1 mV in kV.
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(*w, CTVRCurveWnd::kCmdShowAsTable, [&] {
        for (int k = 0; k < 50 && w->GetTableDialog() == nullptr; ++k) QTest::qWait(5);
    }));
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(w->GetTableDialog());
    ASSERT_NE(table, nullptr);
    CTVRSpreadsheet& cells = table->Grid();
    ASSERT_EQ(cells.GetRowCount(), 40);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(testing::Message() << "table row " << i);
        const std::string text(cells.GetCellText(2, i).View());
        EXPECT_NEAR(std::strtod(text.c_str(), nullptr) * 1e7, tenths(i), 0.5) << text;
        const std::string amps(cells.GetCellText(3, i).View());
        EXPECT_NEAR(std::strtod(amps.c_str(), nullptr), current->GetValueAt(static_cast<std::uint32_t>(i)),
                    1e-12)
            << amps;
    }
}

// The cursor table reads the curves' values without placing their tips: with tips of other curves crowding
// the pane, the rows after real drags of both cursors and the CSV on the clipboard hold the texts the tips'
// own road gives at those columns.
TEST_F(CurveWndMouseTest, CursorTableMatchesTheTipTextsAfterDrags)
{
    auto w = Window({});
    for (int k = 0; k < 24; ++k) {
        channels.push_back(std::make_unique<CTVRChannel>());
        CTVRChannel* c = channels.back().get();
        c->m_name = CTVRString(("Strain gauge " + std::to_string(k + 1)).c_str());
        c->m_unit = k % 3 == 0 ? "kN" : "mV";
        for (int i = 0; i <= 100; ++i) c->AppendValue((i * (k + 1)) % 13 + 0.25 * k, false, 1);
        w->AddChannel(c, 2, 2);
    }
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    w->StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 30}, true);
    auto* dialog = dynamic_cast<CTVRCursorDialog*>(w->GetCursorDialog());
    ASSERT_NE(dialog, nullptr);
    std::vector<CTVRPlot*> plots;
    for (std::int32_t p = 0; p < w->GetPaneCount(); ++p) {
        for (std::int32_t i = 0; i < w->GetPane(p)->GetPlotCount(); ++i) {
            CTVRPlot* plot = w->GetPane(p)->GetPlot(i);
            plots.push_back(plot);
            if (i % 2 == 0) plot->ShowValueTip(w->GetCursor1Column() + 7, clip.top + 20);
        }
    }
    const int row = clip.top + 40;
    Drag(w.get(), QPoint(w->GetCursor1Column(), row), QPoint(w->GetCursor1Column() + 23, row));
    Drag(w.get(), QPoint(w->GetCursor2Column(), row), QPoint(w->GetCursor2Column() - 17, row));
    QApplication::processEvents();
    const CTVRSpreadsheet& grid = dialog->Grid();
    ASSERT_EQ(grid.GetRowCount(), static_cast<std::int32_t>(plots.size()) + 1);
    QGuiApplication::clipboard()->clear();
    dialog->GetAction(CTVRCursorDialog::kCommandCsvClipboard)->trigger();
    const std::string csv = QGuiApplication::clipboard()->text().toStdString();
    // The separator and the decimal sign follow the language: a semicolon goes with decimal commas.
    ASSERT_GT(csv.size(), 1u);
    const char separator = csv[1];
    std::string expectedCsv;
    for (std::size_t r = 0; r < plots.size(); ++r) {
        SCOPED_TRACE(r);
        CTVRRect rect;
        CTVRString left, leftUnit, right, rightUnit;
        plots[r]->GetCursorText(w->GetCursor1Column(), rect, left, leftUnit, true);
        plots[r]->GetCursorText(w->GetCursor2Column(), rect, right, rightUnit, true);
        const auto cell = [&](int c) { return std::string(grid.GetCellText(c, static_cast<int>(r)).View()); };
        EXPECT_EQ(cell(0), std::string(plots[r]->GetName().View()));
        EXPECT_EQ(cell(1), std::string(left.View()));
        EXPECT_EQ(cell(2), std::string(right.View()));
        EXPECT_EQ(cell(4), std::string(leftUnit.View()));
        for (int c = 0; c < 5; ++c) {
            std::string field = cell(c);
            if (separator == ';' && CTVRString(field.c_str()).IsNumber(true))
                std::replace(field.begin(), field.end(), '.', ',');
            expectedCsv += field + separator;
        }
        expectedCsv += "\r\n";
    }
    EXPECT_NE(csv.find(expectedCsv), std::string::npos) << csv;
    for (CTVRPlot* plot : plots) plot->HideValueTip();
    w->EndMeasure();
}

TEST_F(CurveWndMouseTest, CursorsPlacedByValueMoveTheLeftOrTheRightOne)
{
    auto w = Window({"V"});
    const std::vector<std::uint32_t> clean = Bytes(*w->GetBackBuffer());
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    enum Op { kSecond, kLeft, kRight };
    struct Case {
        const char* name;
        int mode;
        double c1, c2;  // where the cursors stand first (c2 in differential measuring only)
        Op op;
        double x;
        double want1, want2;  // NAN: the column stays
    };
    const double none = std::nan("");
    const std::vector<Case> cases = {
        {"second cursor", 2, 20, 80, kSecond, 50, 20, 50},
        {"left is cursor 1", 2, 20, 80, kLeft, 10, 10, 80},
        {"left is cursor 2", 2, 80, 20, kLeft, 10, 80, 10},
        {"left of one column is cursor 1", 2, 40, 40, kLeft, 10, 10, 40},
        {"right is cursor 2", 2, 20, 80, kRight, 90, 20, 90},
        {"right is cursor 1", 2, 80, 20, kRight, 90, 90, 20},
        {"right of one column is cursor 1", 2, 40, 40, kRight, 90, 90, 40},
        {"simple: left", 1, 20, none, kLeft, 10, 10, none},
        {"simple: right", 1, 20, none, kRight, 90, 90, none},
        {"simple: no second cursor", 1, 20, none, kSecond, 90, 20, none},
        {"not measuring", 0, none, none, kLeft, 90, none, none},
    };
    const auto column = [&](double x, int before) {
        return std::isnan(x) ? before : w->GetXAxis()->ValueToPixel(x);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode == 1) w->StartSimpleMeasure(CTVRPoint{clip.left + 5, clip.top + 20});
        if (c.mode == 2) w->StartDifferentialMeasure(CTVRPoint{clip.left + 5, clip.top + 20}, false);
        if (c.mode != 0) w->SetCursor1X(c.c1);
        if (c.mode == 2) w->SetCursor2X(c.c2);
        const int before1 = w->GetCursor1Column();
        const int before2 = w->GetCursor2Column();
        if (c.op == kSecond) w->SetCursor2X(c.x);
        if (c.op == kLeft) w->SetLeftCursorX(c.x);
        if (c.op == kRight) w->SetRightCursorX(c.x);
        EXPECT_EQ(w->GetCursor1Column(), column(c.want1, before1));
        EXPECT_EQ(w->GetCursor2Column(), column(c.want2, before2));
        // Each read-out tells the value at its own cursor.
        for (int k = 1; k <= c.mode; ++k) {
            const CTVRFlyingWnd* readout = w->GetXAxis()->GetCursorReadout(k);
            ASSERT_NE(readout, nullptr);
            CTVRRect rect;
            CTVRString text, unit;
            w->GetXAxis()->GetCursorReadoutRect(k == 1 ? w->GetCursor1Column() : w->GetCursor2Column(), rect,
                                                text, unit);
            EXPECT_EQ(std::string(readout->GetText().View()), std::string(text.View())) << k;
        }
        w->EndMeasure();
        EXPECT_EQ(Bytes(*w->GetBackBuffer()), clean);
    }

    // Between a hide and its show the cursors keep their place.
    w->StartDifferentialMeasure(CTVRPoint{clip.left + 5, clip.top + 20}, false);
    const int first = w->GetCursor1Column();
    const int second = w->GetCursor2Column();
    w->HideMeasureCursors();
    w->SetCursor2X(95);
    w->SetLeftCursorX(5);
    w->SetRightCursorX(95);
    w->ShowMeasureCursors();
    EXPECT_EQ(w->GetCursor1Column(), first);
    EXPECT_EQ(w->GetCursor2Column(), second);
    w->EndMeasure();
    EXPECT_EQ(Bytes(*w->GetBackBuffer()), clean);
}

TEST_F(CurveWndMouseTest, CrossCursorLinesOnlyForDrawnCurves)
{
    struct Case {
        const char* name;
        int visible, valueList;
        bool line;
    };
    for (const Case& c :
         {Case{"drawn", 1, 1, true}, Case{"value list only", 1, 2, false}, Case{"hidden", 0, 1, false}}) {
        SCOPED_TRACE(c.name);
        auto w = Window({"V"});
        CTVRPlot* plot = w->GetPane(0)->GetPlot(0);
        plot->SetVisible(c.visible, false);
        plot->ValueList = c.valueList;
        w->Redraw();
        const CTVRRect clip = w->GetPane(0)->GetClipRect();
        w->StartSimpleMeasure(CTVRPoint{clip.left + 40, clip.top + 20});
        const std::vector<std::uint32_t> plain = Bytes(*w->GetBackBuffer());
        w->SetCrossCursor(true);
        EXPECT_EQ(Bytes(*w->GetBackBuffer()) != plain, c.line);
        EXPECT_EQ(plot->HasValueTip(), c.line);
        w->SetCrossCursor(false);
        EXPECT_EQ(Bytes(*w->GetBackBuffer()), plain);
        w->EndMeasure();
    }
}

// On a screen of twice the pixels the tips are painted at the screen's own resolution while their boxes are
// laid out in logical pixels: the whole text, its last letter too, stands inside the frame. The oracle is the
// text painted alone by Qt at the tip's place on a picture of twice the pixels: its ink ends left of the
// frame's right edge.
TEST_F(CurveWndMouseTest, ValueTipsHoldTheirWholeTextAtTwiceThePixels)
{
    auto w = Window({"bar", "mV", "kPa"}, 600, 300);
    w->GetSettings().CursorTextName = true;
    const CTVRRect clip = w->GetPane(0)->GetClipRect().GetNormalized();
    tvr::platform::ScopedPopupMenuRunner runner(
        [](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) -> std::uint32_t {
            return CTVRCurveWnd::kCmdSimpleMeasure;
        });
    QTest::mouseMove(w.get(), QPoint(clip.left + 30, clip.top + 20));
    QTest::mouseClick(w.get(), Qt::RightButton, Qt::NoModifier, QPoint(clip.left + 30, clip.top + 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->GetMeasureMode() == 1 && !w->IsPopupActive(); }, 60000));
    const CTVRValueTipOverlay* overlay = w->GetValueTipOverlay();
    ASSERT_NE(overlay, nullptr);
    int checked = 0;
    for (int column = clip.left + 30; column < clip.left + 250; column += 20) {
        QTest::mouseMove(w.get(), QPoint(column, clip.top + 20));
        QImage shot(w->size() * 2, QImage::Format_RGB32);
        shot.setDevicePixelRatio(2);
        shot.fill(Qt::white);
        const_cast<CTVRValueTipOverlay*>(overlay)->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        for (const CTVRValueTip* tip : overlay->GetTips()) {
            const CTVRRect r = tip->GetOwnerRect();
            const QString text = QString::fromLatin1(tip->GetText().GetString());
            SCOPED_TRACE(text.toStdString());
            ASSERT_FALSE(r.IsEmpty());
            QImage alone(shot.size(), QImage::Format_RGB32);
            alone.setDevicePixelRatio(2);
            alone.fill(Qt::white);
            {
                QPainter painter(&alone);
                const QFont font = tip->GetFontRecord().GetFont()->font;
                painter.setFont(font);
                painter.setPen(Qt::black);
                painter.drawText(QPointF(r.left + 2, r.top + 1 + QFontMetricsF(font, &alone).ascent()), text);
            }
            // The rightmost device column the text's ink reaches, looked for in the tip's rows and well
            // past its frame.
            int ink = -1;
            for (int y = std::max(0, 2 * r.top - 8); y < std::min(alone.height(), 2 * r.bottom + 8); ++y)
                for (int x = std::max(ink + 1, 2 * r.left); x < std::min(alone.width(), 2 * r.right + 40);
                     ++x)
                    if (alone.pixel(x, y) != QColor(Qt::white).rgb()) ink = x;
            ASSERT_GE(ink, 2 * r.left);
            // The frame's right line takes the logical column r.right - 1: two device columns.
            EXPECT_LT(ink, 2 * (r.right - 1)) << "the text runs into the frame";
            // And the tip painted there shows that frame: the overlay paints what the box says.
            EXPECT_EQ(shot.pixel(2 * (r.right - 1), 2 * r.top + 4), QColor(Qt::black).rgb());
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

// Simple Measure chosen from the menu and the mouse moved: the window on the screen is its picture with,
// over it, each value tip as a floating text of the plot's read-out (text, font and colour) looks alone,
// later plots' tips over earlier ones where they pile up in a crowded pane, and seen through where the
// window has no background colour. The pointer over a tip still moves the cursor, and once measuring ends
// nothing of the tips is left. Vertical text in the turned chart.
TEST_F(CurveWndMouseTest, ValueTipsOnTheScreenLookAsFloatingTextsAlone)
{
    const auto rgb = [](const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); };
    const auto box = [](const CTVRRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
    struct Case {
        const char* name;
        int orientation;
        int channels;  // the first four in three units, more of one unit
        COLORREF background;
    };
    const Case cases[] = {
        {"apart", 0, 4, RGB(250, 240, 200)},
        {"apart, turned", 1, 4, RGB(250, 240, 200)},
        {"piled", 0, 40, RGB(250, 240, 200)},
        {"piled, seen through", 0, 40, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> units = {"V", "A", "V", "V"};
        units.resize(static_cast<std::size_t>(c.channels), "V");
        auto w = Window(units);
        w->GetSettings().BackgroundColor = c.background;
        if (c.orientation == 1) w->SetOrientation(1, true);
        // Every point below is logical; the mouse is where the turned chart shows it.
        const auto screen = [&](int x, int y) {
            const CTVRPoint p = w->RotatePoint(CTVRPoint{x, y});
            return QPoint(p.x, p.y);
        };
        // Pixels that differ between the two, leaving out the window's child windows (the read-out).
        const auto differ = [&](const QImage& a, const QImage& b) {
            if (a.size() != b.size()) return -1;
            std::vector<QRect> skip;
            for (const QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible() && child->geometry() != w->rect()) skip.push_back(child->geometry());
            }
            int pixels = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x) {
                    if (std::any_of(skip.begin(), skip.end(),
                                    [&](const QRect& r) { return r.contains(x, y); }))
                        continue;
                    pixels += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
                }
            }
            return pixels;
        };
        const auto picture = [&] {
            return rgb(c.orientation == 1 ? *w->GetRotationBuffer() : *w->GetBackBuffer());
        };

        const CTVRRect clip = w->GetPane(0)->GetClipRect().GetNormalized();
        tvr::platform::ScopedPopupMenuRunner runner(
            [](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) -> std::uint32_t {
                return CTVRCurveWnd::kCmdSimpleMeasure;
            });
        const auto chooseFromMenu = [&](std::int32_t mode) {
            QTest::mouseClick(w.get(), Qt::RightButton, Qt::NoModifier,
                              screen(clip.left + 30, clip.top + 20));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return w->GetMeasureMode() == mode && !w->IsPopupActive(); }, 60000));
        };
        QTest::mouseMove(w.get(), screen(clip.left + 30, clip.top + 20));
        chooseFromMenu(1);
        for (int step = 1; step <= 3; ++step)
            QTest::mouseMove(w.get(), screen(clip.left + 30 + 40 * step, clip.top + 20 + 5 * step));
        const std::int32_t column = clip.left + 150;
        ASSERT_EQ(w->GetCursor1Column(), column);

        const QImage shot = rgb(w->grab().toImage());
        QImage expected = picture();
        CTVRCurveWnd stage;
        stage.GetSettings().BackgroundColor = c.background;
        std::vector<QRect> tips;
        int overlaps = 0;
        for (std::int32_t i = 0; i < w->GetPlotCount(); ++i) {
            CTVRPlot* plot = w->GetPlot(i, true);
            SCOPED_TRACE(i);
            ASSERT_TRUE(plot->HasValueTip());
            const QRect r = box(plot->GetValueTip()->GetOwnerRect());
            ASSERT_FALSE(r.isEmpty());
            ASSERT_TRUE(w->rect().contains(r));
            overlaps += static_cast<int>(std::count_if(
                tips.begin(), tips.end(), [&](const QRect& other) { return r.intersects(other); }));
            tips.push_back(r);
            // The plot's read-out at the cursor, painted over what is there so far.
            CTVRRect unplaced;
            CTVRString text, unit;
            plot->GetCursorText(column, unplaced, text, unit, false, false);
            ASSERT_FALSE(text.IsEmpty());
            CTVRFlyingWnd alone;
            ASSERT_TRUE(alone.Create(&stage, plot->GetValueTip()->GetOwnerRect(), w->GetAxesFont(),
                                     plot->GetDrawColor(), text));
            alone.render(&expected, r.topLeft(), QRegion(), QWidget::RenderFlags());
            alone.Destroy();
        }
        EXPECT_EQ(overlaps > 0, c.channels > 4);  // the piled cases do pile
        EXPECT_NE(expected, picture());
        EXPECT_EQ(differ(shot, expected), 0);

        // The pointer over a tip moves the cursor as anywhere else.
        const QRect over = tips.back();
        const CTVRPoint logical = w->UnrotatePoint(CTVRPoint{over.center().x(), over.center().y()});
        QTest::mouseMove(w.get(), over.center());
        EXPECT_EQ(w->GetCursor1Column(), logical.x);

        chooseFromMenu(0);
        EXPECT_EQ(differ(rgb(w->grab().toImage()), picture()), 0);
    }
}

TEST_F(CurveWndMouseTest, SimpleCursorFollowsTheMouseWithTips)
{
    auto w = Window({"V", "A"});
    w->GetPane(1)->GetPlot(0)->ValueList = 2;  // value list only: no tip
    const CTVRRect clip = w->GetPane(0)->GetClipRect();
    w->StartSimpleMeasure(CTVRPoint{clip.left + 10, clip.top + 10});
    Move(w.get(), QPoint(clip.left + 60, clip.top + 30), false);
    EXPECT_EQ(w->GetCursor1Column(), clip.left + 60);
    EXPECT_TRUE(w->GetPane(0)->GetPlot(0)->HasValueTip());
    EXPECT_FALSE(w->GetPane(1)->GetPlot(0)->HasValueTip());
    w->EndMeasure();
    EXPECT_FALSE(w->GetPane(0)->GetPlot(0)->HasValueTip());
}

}  // namespace

namespace {

// Four panes of many curves each (plain lines, and steps in the third), values that differ from curve to
// curve; `threads` draw the panes' curves.
std::unique_ptr<CTVRCurveWnd> ManyCurves(std::vector<std::unique_ptr<CTVRChannel>>& channels, int threads)
{
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetScreenDpi(96, 96);
    w->SetPaneThreads(threads);
    EXPECT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 480, 360), nullptr));
    w->SetAutoRedraw(false, false);
    const char* const units[] = {"V", "A", "bar", "m"};
    for (int u = 0; u < 4; ++u) {
        for (int k = 0; k < 12; ++k) {
            channels.push_back(std::make_unique<CTVRChannel>());
            CTVRChannel* c = channels.back().get();
            c->m_name = units[u];
            c->m_unit = units[u];
            for (int i = 0; i <= 200; ++i)
                c->AppendValue(std::sin(0.05 * i * (k + 1) + u) * (k + 1), false, 1);
            w->AddChannel(c, 2, 2);
        }
    }
    for (std::int32_t i = 0; i < w->GetPane(2)->GetPlotCount(); ++i) w->GetPane(2)->GetPlot(i)->PlotStyle = 2;
    w->SetAutoRedraw(true, false);
    return w;
}

}  // namespace

// The curves of the shown panes drawn on several threads give the picture drawn on one, after each step of
// the user: a rubber band zoom, scrolling with the keys, a resize, a rezoom.
TEST_F(CurveWndMouseTest, PanesDrawnSideBySideGiveThePictureDrawnOneAfterTheOther)
{
    auto one = ManyCurves(channels, 1);
    auto several = ManyCurves(channels, 4);
    ASSERT_EQ(one->GetPaneCount(), 4);
    const auto bytes = [](const CTVRCurveWnd& w) {
        const QImage* image = w.GetBackBuffer();
        const auto* p = reinterpret_cast<const std::uint32_t*>(image->constBits());
        return std::vector<std::uint32_t>(p, p + image->sizeInBytes() / 4);
    };
    const CTVRRect top = one->GetPane(0)->GetClipRect();
    const CTVRRect third = one->GetPane(2)->GetClipRect();
    const std::vector<std::pair<const char*, std::function<void(CTVRCurveWnd&)>>> steps = {
        {"first picture", [](CTVRCurveWnd&) {}},
        {"rubber band",
         [&](CTVRCurveWnd& w) {
             Drag(&w, QPoint(top.left + 40, top.top + 5), QPoint(top.left + 200, third.bottom - 5));
             EXPECT_EQ(w.GetZoomLevel(), 1);
         }},
        {"right key", [](CTVRCurveWnd& w) { QTest::keyClick(&w, Qt::Key_Right); }},
        {"resize", [](CTVRCurveWnd& w) { w.resize(520, 400); }},
        {"home key", [](CTVRCurveWnd& w) { QTest::keyClick(&w, Qt::Key_Home); }},
        {"rezoom", [](CTVRCurveWnd& w) { w.Rezoom(0); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step(*one);
        step(*several);
        QApplication::processEvents();
        EXPECT_EQ(one->GetXAxis()->MinValue, several->GetXAxis()->MinValue);
        EXPECT_EQ(one->GetXAxis()->MaxValue, several->GetXAxis()->MaxValue);
        EXPECT_TRUE(bytes(*one) == bytes(*several));
    }
    EXPECT_EQ(one->GetZoomLevel(), 0);
}

namespace {

// Curves of few samples (columns apart) and of many, plain and stepped, some with flagged samples and a
// value that is not a number, in three panes; `direct` chooses the roads every plot draws by.
std::unique_ptr<CTVRCurveWnd> MixedCurves(std::vector<std::unique_ptr<CTVRChannel>>& channels, bool direct)
{
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetScreenDpi(96, 96);
    EXPECT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 480, 360), nullptr));
    w->SetAutoRedraw(false, false);
    struct Kind {
        const char* unit;
        int curves;
        int samples;
        std::int32_t style;
    };
    const Kind kinds[] = {{"V", 24, 25, 0}, {"A", 12, 31, 2}, {"bar", 6, 2000, 0}};
    for (const Kind& kind : kinds) {
        for (int k = 0; k < kind.curves; ++k) {
            channels.push_back(std::make_unique<CTVRChannel>());
            CTVRChannel* c = channels.back().get();
            c->m_name = kind.unit;
            c->m_unit = kind.unit;
            c->m_dx = 24.0 / (kind.samples - 1);  // all over the same span
            for (int i = 0; i < kind.samples; ++i) {
                double v = std::sin(0.37 * i * (k + 1) + k) * (k % 5 + 1) + 0.25 * k;
                if (k == 3 && i == 7) v = std::numeric_limits<double>::quiet_NaN();
                c->AppendValue(v, k % 4 == 1 && i % 6 == 2, 1);
            }
            w->AddChannel(c, 2, 2);
        }
    }
    for (std::int32_t p = 0; p < w->GetPaneCount(); ++p) {
        CTVRCurvePane* pane = w->GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            if (pane->GetPlot(i)->GetChannel()->m_unit == "A") pane->GetPlot(i)->PlotStyle = 2;
        }
    }
    w->SetAutoRedraw(true, false);
    for (std::int32_t i = 0; i < w->GetPlotCount(); ++i) w->GetPlot(i, true)->SetDirectRoads(direct);
    return w;
}

}  // namespace

// Sparse curves give their points straight from their samples and lines inside the pane go straight into
// the pixels; the picture is the one every column searched and every line clipped gives, after each step
// of the user.
TEST_F(CurveWndMouseTest, CurvesDrawnStraightGiveThePictureOfTheGeneralRoads)
{
    auto general = MixedCurves(channels, false);
    auto direct = MixedCurves(channels, true);
    ASSERT_EQ(general->GetPaneCount(), 3);
    const auto bytes = [](const CTVRCurveWnd& w) {
        const QImage* image = w.GetBackBuffer();
        const auto* p = reinterpret_cast<const std::uint32_t*>(image->constBits());
        return std::vector<std::uint32_t>(p, p + image->sizeInBytes() / 4);
    };
    const CTVRRect top = general->GetPane(0)->GetClipRect();
    const CTVRRect last = general->GetPane(2)->GetClipRect();
    const auto wheel = [](CTVRCurveWnd& w, int notches) {
        const QPoint at(w.width() / 2, w.height() - 40);
        QWheelEvent event(at, w.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &event);
    };
    const std::vector<std::pair<const char*, std::function<void(CTVRCurveWnd&)>>> steps = {
        {"first picture", [](CTVRCurveWnd&) {}},
        {"rubber band",
         [&](CTVRCurveWnd& w) {
             Drag(&w, QPoint(top.left + 30, top.top + 20), QPoint(top.left + 170, last.bottom - 30));
             EXPECT_EQ(w.GetZoomLevel(), 1);
         }},
        {"right key", [](CTVRCurveWnd& w) { QTest::keyClick(&w, Qt::Key_Right); }},
        {"wheel", [&](CTVRCurveWnd& w) { wheel(w, -1); }},
        {"resize", [](CTVRCurveWnd& w) { w.resize(530, 390); }},
        {"home key", [](CTVRCurveWnd& w) { QTest::keyClick(&w, Qt::Key_Home); }},
        {"rezoom", [](CTVRCurveWnd& w) { w.Rezoom(0); }},
        {"small", [](CTVRCurveWnd& w) { w.resize(200, 150); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step(*general);
        step(*direct);
        QApplication::processEvents();
        EXPECT_EQ(general->GetXAxis()->MinValue, direct->GetXAxis()->MinValue);
        EXPECT_EQ(general->GetXAxis()->MaxValue, direct->GetXAxis()->MaxValue);
        EXPECT_TRUE(bytes(*general) == bytes(*direct));
    }
    EXPECT_EQ(direct->GetZoomLevel(), 0);
}
