// The floating text window: placement in its owner, painting and mouse moves passed to the owner.
#include "curvewnd/flying_wnd.h"

#include "curvewnd/curve_wnd.h"

#include "tests/widget_application.h"

#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <gtest/gtest.h>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

TEST(FlyingWnd, SitsOverItsRectAndPaintsFrameAndFill)
{
    tvr::test::EnsureWidgetApplication();
    CTVRCurveWnd owner;
    owner.resize(300, 200);
    owner.GetSettings().BackgroundColor = RGB(0, 255, 0);
    CTVRFlyingWnd wnd;
    // The rect is given with its corners swapped, which checks that Create normalises it.
    ASSERT_TRUE(wnd.Create(&owner, CTVRRect(140, 80, 40, 50), CTVRFont(), RGB(255, 0, 0), "12.5"));
    EXPECT_EQ(wnd.parentWidget(), &owner);
    // Normalised, the rect covers 40..140 by 50..80, which is a widget of 100 by 30 at (40,50).
    EXPECT_EQ(wnd.geometry(), QRect(40, 50, 100, 30));
    EXPECT_EQ(wnd.GetClientRect(), CTVRRect(0, 0, 100, 30));
    EXPECT_EQ(wnd.GetOwnerRect(), CTVRRect(40, 50, 140, 80));
    EXPECT_NE(wnd.GetHwnd(), nullptr);

    // The widget is grabbed as an image, so the test sees what PaintText drew, including the frame
    // and the fill.
    const QImage image = wnd.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(100, 30));
    // These four probes sit on the one-pixel frame, at the outermost row or column of each side.
    EXPECT_EQ(image.pixel(0, 15), qRgb(0, 0, 0));     // left edge
    EXPECT_EQ(image.pixel(50, 0), qRgb(0, 0, 0));     // top edge
    EXPECT_EQ(image.pixel(99, 15), qRgb(0, 0, 0));    // right edge
    EXPECT_EQ(image.pixel(50, 29), qRgb(0, 0, 0));    // bottom edge
    // The fill shows the owner's green background as the owner reports it for the screen.
    EXPECT_EQ(image.pixel(90, 20), qRgb(0, 255, 0));  // the owner's background
    // The exact text pixels depend on the font, so any strongly red pixel near the text origin
    // counts.
    bool red = false;
    for (int y = 1; y < 20 && !red; ++y)
        for (int x = 2; x < 40 && !red; ++x)
            red = qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 100;
    EXPECT_TRUE(red);  // the text near (2, 1)

    // Again the corners are swapped: (10,10,60,30) gives a 50 by 20 widget at (10,10).
    wnd.Move(CTVRRect(10, 10, 60, 30), "7");
    EXPECT_EQ(wnd.geometry(), QRect(10, 10, 50, 20));
    EXPECT_EQ(std::string(wnd.GetText().View()), "7");

    wnd.Destroy();
    // Destroy releases the handle, and the object stays usable for this check.
    EXPECT_EQ(wnd.GetHwnd(), nullptr);
    // Without an owner, Create refuses and returns false.
    EXPECT_FALSE(CTVRFlyingWnd().Create(nullptr, CTVRRect(0, 0, 1, 1), CTVRFont(), 0, ""));
}

TEST(FlyingWnd, TransparentBackgroundLeavesTheFill)
{
    tvr::test::EnsureWidgetApplication();
    CTVRCurveWnd owner;
    // With this owner background the widget is expected to paint no fill.
    owner.GetSettings().BackgroundColor = 0xFFFFFFFE;
    CTVRFlyingWnd wnd;
    ASSERT_TRUE(wnd.Create(&owner, CTVRRect(0, 0, 40, 20), CTVRFont(), 0, ""));
    QPixmap pixmap(40, 20);
    pixmap.fill(QColor(1, 2, 3));
    // Rendering into a pixmap filled beforehand shows which pixels the widget leaves untouched.
    wnd.render(&pixmap, QPoint(), QRegion(), QWidget::RenderFlags());
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(20, 10), qRgb(1, 2, 3));
    // The inside keeps the pixmap's colour, while the left edge still carries the black frame.
    EXPECT_EQ(image.pixel(0, 10), qRgb(0, 0, 0));
}

TEST(FlyingWnd, MouseMovesReachTheOwnerInItsCoordinates)
{
    tvr::test::EnsureWidgetApplication();
    CTVRCurveWnd owner;
    owner.resize(300, 200);
    CTVRFlyingWnd wnd;
    ASSERT_TRUE(wnd.Create(&owner, CTVRRect(40, 50, 140, 80), CTVRFont(), 0, "x"));
    // The position is in the box's own coordinates; the box sits at (40,50) in the owner.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 7), QPointF(5, 7), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&wnd, &move);
    EXPECT_EQ(owner.GetMouseMoveCount(), 1);
    // The owner receives exactly one move, at (45,57), which is the local point plus the box's
    // offset.
    EXPECT_EQ(owner.GetLastMouseMove(), (CTVRPoint{45, 57}));
}

}  // namespace
