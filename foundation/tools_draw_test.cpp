/*
 * Tests the drawing helpers of CTVRTools on Qt device contexts: copying part of a pixmap, a sunken
 * frame, scaling by logical resolution and swapping two regions upside down. Each test calls
 * EnsureGuiApplication first, draws into a small memory context or one over a QImage, and reads
 * the result back pixel by pixel through At.
 */
#include "foundation/tools.h"

#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "foundation/rect.h"
#include "platform/qt/device_context.h"
#include "platform/system_info.h"

#include <QGuiApplication>
#include <QImage>

#include "tests/gui_application.h"

#include <gtest/gtest.h>

namespace {

using tvr::test::EnsureGuiApplication;

COLORREF At(tvr::platform::DeviceContext& dc, int x, int y) { return dc.GetPixel(x, y); }

}  // namespace

// The memory context starts white. Pixels that the call does not reach stay white.
TEST(ToolsDrawTest, DrawPixmapCopiesTheRequestedPart)
{
    EnsureGuiApplication();
    auto dc = tvr::platform::DeviceContext::CreateMemoryDC(6, 6);
    CTVRPixmap picture;
    ASSERT_TRUE(picture.Create(3, 2));
    picture.DrawHLine(0, 3, 0, RGB(255, 0, 0));  // top row red
    picture.DrawHLine(0, 3, 1, RGB(0, 0, 255));  // bottom row blue

    // The right two columns of the bottom row, at (1, 1); the area beyond the picture draws nothing.
    CTVRTools::DrawPixmap(picture, dc.get(), 1, 1, 4, 4, 1, 1);
    // Destination (1,1) takes source (1,1) on the blue row, and (2,1) takes source (2,1).
    // Destination (3,1) would need source column 3 and (1,2) would need source row 2, both outside
    // the 3 x 2 picture.
    EXPECT_EQ(At(*dc, 1, 1), RGB(0, 0, 255));
    EXPECT_EQ(At(*dc, 2, 1), RGB(0, 0, 255));
    EXPECT_EQ(At(*dc, 3, 1), RGB(255, 255, 255));
    EXPECT_EQ(At(*dc, 1, 2), RGB(255, 255, 255));
    EXPECT_EQ(At(*dc, 0, 0), RGB(255, 255, 255));

    // The whole picture at the origin.
    CTVRTools::DrawPixmap32(picture, dc.get(), 0, 3, 3, 2, 0, 0);
    // Source row 0 lands at y = 3 and row 1 at y = 4.
    EXPECT_EQ(At(*dc, 0, 3), RGB(255, 0, 0));
    EXPECT_EQ(At(*dc, 2, 4), RGB(0, 0, 255));
    // Nothing for an empty picture or a null device.
    CTVRTools::DrawPixmap(CTVRPixmap(), dc.get(), 0, 0, 5, 5, 0, 0);
    CTVRTools::DrawPixmap(picture, nullptr, 0, 0, 5, 5, 0, 0);
    // The corner is still white, so neither the empty picture nor the null device drew anything.
    EXPECT_EQ(At(*dc, 0, 0), RGB(255, 255, 255));
}

TEST(ToolsDrawTest, SunkenFrameInsideTheRectangle)
{
    EnsureGuiApplication();
    // Reading COLOR_MENU after the reset ties the expected inner colour to the table the frame
    // uses.
    tvr::platform::ResetSysColors();
    const COLORREF menu = tvr::platform::GetSysColor(COLOR_MENU);
    auto dc = tvr::platform::DeviceContext::CreateMemoryDC(8, 8);
    dc->FillSolidRect(QRect(0, 0, 8, 8), RGB(1, 2, 3));
    CTVRTools::DrawSunkenFrame(dc.get(), CTVRRect(6, 6, 1, 1));  // given reversed: (1, 1) - (6, 6)

    const COLORREF grey = 0x808080, white = 0xFFFFFF, black = 0x000000, bg = RGB(1, 2, 3);
    // The frame covers pixels 1 to 5 and stops short of the right and bottom edge at 6. Its outer
    // ring is grey at the top and left and white at the bottom and right. The inner ring is black
    // at the top and left and menu-coloured at the bottom and right. The centre (3,3) keeps the
    // background.
    const COLORREF expected[8][8] = {
        {bg, bg, bg, bg, bg, bg, bg, bg},
        {bg, grey, grey, grey, grey, white, bg, bg},
        {bg, grey, black, black, menu, white, bg, bg},
        {bg, grey, black, bg, menu, white, bg, bg},
        {bg, grey, menu, menu, menu, white, bg, bg},
        {bg, white, white, white, white, white, bg, bg},
        {bg, bg, bg, bg, bg, bg, bg, bg},
        {bg, bg, bg, bg, bg, bg, bg, bg},
    };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(At(*dc, x, y), expected[y][x]);
        }
    }
}

TEST(ToolsDrawTest, ScalingByLogicalResolution)
{
    EnsureGuiApplication();
    QImage screen(10, 10, QImage::Format_RGB32);
    screen.setDotsPerMeterX(3780);  // 96 dpi
    screen.setDotsPerMeterY(3780);
    QImage printer(10, 10, QImage::Format_RGB32);
    printer.setDotsPerMeterX(23622);  // 600 dpi
    printer.setDotsPerMeterY(11811);  // 300 dpi
    tvr::platform::DeviceContext screenDc(&screen);
    tvr::platform::DeviceContext printerDc(&printer);
    ASSERT_EQ(screenDc.LogicalDpiY(), 96);

    int value = 10;
    CTVRTools::ScaleToDevice(&printerDc, &screenDc, value);
    // Integer division truncates: with 300 dpi, 10 * 300 / 96 gives 31.
    EXPECT_EQ(value, 10 * printerDc.LogicalDpiY() / 96);
    EXPECT_EQ(CTVRTools::ScaleXToDevice(&printerDc, &screenDc, 10), 10 * printerDc.LogicalDpiX() / 96);
    EXPECT_EQ(CTVRTools::ScaleYToDevice(&screenDc, &printerDc, 100), 100 * 96 / printerDc.LogicalDpiY());

    CTVRFont font;
    CTVRTools::ScaleToDevice(&printerDc, &screenDc, font);
    // The expectation takes a fresh font's height as -11, so at 300 dpi it becomes -3300 / 96 =
    // -34.
    EXPECT_EQ(font.m_Height, -11 * printerDc.LogicalDpiY() / 96);

    value = 7;
    // With no target device the value is left as it was.
    CTVRTools::ScaleToDevice(nullptr, &screenDc, value);
    EXPECT_EQ(value, 7);
}

TEST(ToolsDrawTest, SwapFlippedRegionsExchangesUpsideDown)
{
    EnsureGuiApplication();
    auto dc = tvr::platform::DeviceContext::CreateMemoryDC(4, 4);
    // Left 1 x 2 area: red over green; right area: blue over black.
    dc->SetPixel(0, 0, RGB(255, 0, 0));
    dc->SetPixel(0, 1, RGB(0, 255, 0));
    dc->SetPixel(2, 0, RGB(0, 0, 255));
    dc->SetPixel(2, 1, RGB(0, 0, 0));
    // Each 1 x 2 area ends up in the other's place upside down, so the left column reads black
    // over blue.
    CTVRTools::SwapFlippedRegions(dc.get(), 0, 0, 1, 2, 2, 0);
    EXPECT_EQ(At(*dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(At(*dc, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(At(*dc, 2, 0), RGB(0, 255, 0));
    EXPECT_EQ(At(*dc, 2, 1), RGB(255, 0, 0));
}
