#include "controls/draw_context.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrinter>
#include <QSvgGenerator>
#include <QTemporaryDir>

#include "tests/gui_application.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

namespace {

using tvr::platform::DeviceContext;

using tvr::test::GuiEnvironment;
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kRed = 0x0000FF;  // 0x00BBGGRR

using Pixels = std::map<std::pair<int, int>, COLORREF>;

// A 32 x 32 white image with a drawing context over it, as the windows' back buffers are.
class DrawContextTest : public ::testing::Test {
protected:
    DrawContextTest() : image(32, 32, QImage::Format_RGB32)
    {
        image.fill(Qt::white);
        ctx.m_pDC = new DeviceContext(&image);
    }
    ~DrawContextTest() override { ctx.DeleteDC(); }

    COLORREF At(int x, int y) const { return tvr::platform::FromQRgb(image.pixel(x, y)); }
    Pixels Marked() const
    {
        Pixels out;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (At(x, y) != kWhite) out[{x, y}] = At(x, y);
        return out;
    }
    void Clear() { image.fill(Qt::white); }

    QImage image;
    CTVRDrawContext ctx;
};

TEST(DrawContextBlend, PerByteTruncation)
{
    struct Case {
        COLORREF bg, c;
        double w;
        COLORREF expected;
    };
    const Case cases[] = {
        {0xFFFFFF, 0x0080FF, 0.5, 0x7FBFFE},  // 127 + 127 = 254: both products are truncated
        {0x0000FF, 0x0000FF, 0.5, 0x0000FE},  // the colour over itself at half weight loses one step
        {0xFFFFFF, 0x000000, 0.0, 0xFFFFFF},  {0xFFFFFF, 0x123456, 1.0, 0x123456},
        {0xFFFFFF, 0x000000, -0.3, 0xFFFFFF},  // weights are limited to 0 .. 1
        {0xFFFFFF, 0x000000, 1.3, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(CTVRDrawContext::BlendColour(c.bg, c.c, c.w), c.expected);
    }
    EXPECT_EQ(CTVRDrawContext::FracPart(-1.25), 0.75);
    EXPECT_EQ(CTVRDrawContext::InvFracPart(2.25), 0.75);
    EXPECT_EQ(CTVRDrawContext::RoundHalfUp(-2.5), -2.0);
}

TEST_F(DrawContextTest, LineAAPixels)
{
    // Slope 1/2: the rows between the ends share each column's colour; ends in full colour.
    ctx.DrawLineAA(0, 0, 4, 2, kBlack);
    const Pixels expected = {{{0, 0}, 0x000000}, {{1, 0}, 0x7F7F7F}, {{1, 1}, 0x7F7F7F}, {{2, 1}, 0x000000},
                             {{3, 1}, 0x7F7F7F}, {{3, 2}, 0x7F7F7F}, {{4, 2}, 0x000000}};
    EXPECT_EQ(Marked(), expected);

    // Drawn right to left: the same pixels.
    const QImage forward = image.copy();
    Clear();
    ctx.DrawLineAA(4, 2, 0, 0, kBlack);
    EXPECT_EQ(image, forward);

    // A steep line is the shallow one mirrored on the diagonal.
    Clear();
    ctx.DrawLineAA(0, 0, 2, 4, kBlack);
    Pixels mirrored;
    for (const auto& [at, colour] : expected) mirrored[{at.second, at.first}] = colour;
    EXPECT_EQ(Marked(), mirrored);

    // A steep line, both directions.
    Clear();
    ctx.DrawLineAA(3, 1, 5, 9, kRed);
    const QImage down = image.copy();
    Clear();
    ctx.DrawLineAA(5, 9, 3, 1, kRed);
    EXPECT_EQ(image, down);
    EXPECT_EQ(At(3, 1), kRed);
    EXPECT_EQ(At(5, 9), kRed);

    // Horizontal: full colour on its row, nothing below; a point is one pixel.
    Clear();
    ctx.DrawLineAA(2, 5, 9, 5, kRed);
    for (int x = 2; x <= 9; ++x) EXPECT_EQ(At(x, 5), kRed) << x;
    EXPECT_EQ(Marked().size(), 8u);
    Clear();
    ctx.DrawLineAA(7, 7, 7, 7, kRed);
    EXPECT_EQ(Marked(), (Pixels{{{7, 7}, kRed}}));
}

TEST_F(DrawContextTest, LineAAOutsideTheImage)
{
    // Lines reaching far outside (negative coordinates included) touch only pixels of the image.
    ctx.DrawLineAA(-5, -3, 6, 8, kBlack);
    ctx.DrawLineAA(-2000000000, 4, 2000000000, 4, kBlack);
    ctx.DrawLineAA(10, -2000000000, 10, 2000000000, kBlack);
    EXPECT_EQ(At(0, 2), kBlack);
    EXPECT_EQ(At(6, 8), kBlack);
    EXPECT_EQ(At(20, 4), kBlack);
    EXPECT_EQ(At(10, 20), kBlack);
}

TEST_F(DrawContextTest, ArcQuadrantPixels)
{
    // The quadrant from 3 o'clock to 6 o'clock of the circle in (0, 0, 8, 8): column and row passes,
    // with (6, 7) blended by both.
    ctx.DrawArcAA(0, 0, 8, 8, 0, 90, kBlack);
    const Pixels expected = {
        {{8, 4}, 0x000000}, {{7, 5}, 0xDEDEDE}, {{8, 5}, 0x202020}, {{7, 6}, 0x767676}, {{8, 6}, 0x888888},
        {{6, 7}, 0x4C4C4C}, {{7, 7}, 0x5A5A5A}, {{5, 7}, 0xDEDEDE}, {{5, 8}, 0x202020}, {{6, 8}, 0x888888},
    };
    EXPECT_EQ(Marked(), expected);
}

TEST_F(DrawContextTest, ArcPieces)
{
    auto draw = [&](std::initializer_list<std::pair<double, double>> pieces) {
        Clear();
        for (const auto& [a, e] : pieces) ctx.DrawArcAA(2, 2, 28, 24, a, e, kBlack);
        return image.copy();
    };
    // A whole turn is the four quadrants in order; 100-200 is 100-180 then 180-200.
    EXPECT_EQ(draw({{0, 360}}), draw({{0, 90}, {90, 180}, {180, 270}, {270, 360}}));
    EXPECT_EQ(draw({{100, 200}}), draw({{100, 180}, {180, 200}}));
    // 300-420 goes on into the next turn: the upper right and the lower right quadrant, nothing left.
    const QImage turn = draw({{300, 420}});
    EXPECT_EQ(turn, draw({{300, 360}, {360, 420}}));
    int lowerRight = 0, left = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool marked = (turn.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
            lowerRight += marked && x > 15 && y > 14;
            left += marked && x < 14;
        }
    EXPECT_GT(lowerRight, 0);
    EXPECT_EQ(left, 0);

    // The solid arc sets the pixels of the same steps in the full colour.
    Clear();
    ctx.DrawArcSolid(0, 0, 8, 8, 0, 90, kRed);
    EXPECT_EQ(At(8, 4), kRed);
    EXPECT_EQ(At(6, 7), kRed);
    EXPECT_EQ(At(9, 4), kRed);  // the outer pixel of a zero-weight step too
}

TEST_F(DrawContextTest, RingOfWidthOneIsTheOuterEdgeAndTheCaps)
{
    ctx.DrawArcRingAA(0, 0, 20, 20, 0, 90, kBlack, 1);
    const QImage ring = image.copy();
    // Outer radius 10, inner 9 around (10, 10): the start cap at 0 degrees runs from (19 + d, 10) to
    // (21, 10), the end cap at 90 degrees from (10, 19) to (10, 20).
    Clear();
    ctx.DrawArcAA(0, 0, 20, 20, 0, 90, kBlack);
    for (int d : {1, 0, -1}) ctx.DrawLineAA(19 + d, 10, 21, 10, kBlack);
    ctx.DrawLineAA(10, 19, 10, 20, kBlack);
    EXPECT_EQ(ring, image);

    // A wider ring fills the band between the edges.
    Clear();
    ctx.DrawArcRingAA(0, 0, 30, 30, 0, 90, kBlack, 4);
    EXPECT_EQ(At(27, 15), kBlack);
    EXPECT_EQ(At(15, 27), kBlack);
    EXPECT_EQ(At(20, 20), kWhite);  // inside the inner edge
}

TEST_F(DrawContextTest, FillPolygonTriangle)
{
    const CTVRPoint triangle[] = {{4, 4}, {20, 4}, {4, 12}};
    ctx.FillPolygon(triangle, 3, kRed, 1, true);
    EXPECT_EQ(At(8, 6), kRed);                                     // inside
    for (int x = 4; x <= 18; ++x) EXPECT_EQ(At(x, 4), kRed) << x;  // first edge
    EXPECT_EQ(At(19, 4), 0x0000FEu);  // the slanted edge at half weight over the red first edge
    EXPECT_EQ(At(20, 4), kRed);
    for (int y = 4; y <= 12; ++y) EXPECT_EQ(At(4, y), kRed) << y;  // closing edge, first to last point
    // The slanted edge from (20, 4) to (4, 12): half weight on both rows at odd columns, over white
    // because the fill takes only pixels whose centres lie inside.
    EXPECT_EQ(At(5, 11), 0x7F7FFEu);
    EXPECT_EQ(At(5, 12), 0x7F7FFEu);
    EXPECT_EQ(At(6, 11), kRed);
    EXPECT_EQ(At(6, 12), kWhite);
    EXPECT_EQ(At(5, 10), kRed);  // filled
    EXPECT_EQ(At(3, 8), kWhite);
    EXPECT_EQ(At(21, 4), kWhite);
    EXPECT_EQ(At(12, 12), kWhite);

    // Without fill only the outline; nothing for no points; the selected brush is untouched.
    Clear();
    const HBRUSH brush = ctx.m_pDC->GetCurrentBrush();
    ctx.FillPolygon(triangle, 3, kRed, 1, false);
    ctx.FillPolygon(triangle, 0, kBlack, 1, true);
    EXPECT_EQ(At(8, 6), kWhite);
    EXPECT_EQ(At(12, 4), kRed);
    EXPECT_EQ(ctx.m_pDC->GetCurrentBrush(), brush);
}

TEST_F(DrawContextTest, EllipsesAndDegenerateBoxes)
{
    ctx.DrawEllipseAAOnDC(ctx.m_pDC, 4, 4, 24, 16, kBlack);
    EXPECT_EQ(At(14, 10), kWhite);  // centre
    EXPECT_EQ(At(4, 10), kBlack);   // left end of the horizontal axis
    EXPECT_EQ(At(24, 10), kBlack);
    EXPECT_EQ(At(14, 16), kBlack);  // bottom of the vertical axis
    EXPECT_EQ(At(14, 4), kBlack);

    // Boxes narrower or lower than two pixels: a line or a pixel, never a 0 / 0 step.
    struct Case {
        const char* name;
        int l, t, r, b;
        Pixels expected;
    };
    const Case cases[] = {
        {"point", 5, 5, 6, 6, {{{5, 5}, kBlack}}},
        {"vertical",
         5,
         5,
         6,
         9,
         {{{5, 5}, kBlack}, {{5, 6}, kBlack}, {{5, 7}, kBlack}, {{5, 8}, kBlack}, {{5, 9}, kBlack}}},
        {"horizontal",
         5,
         5,
         9,
         5,
         {{{5, 5}, kBlack}, {{6, 5}, kBlack}, {{7, 5}, kBlack}, {{8, 5}, kBlack}, {{9, 5}, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ctx.DrawEllipseAAOnDC(ctx.m_pDC, c.l, c.t, c.r, c.b, kBlack);
        EXPECT_EQ(Marked(), c.expected);
        Clear();
        ctx.DrawEllipseAA(c.l, c.t, c.r, c.b, kBlack);
        EXPECT_EQ(Marked(), c.expected);
    }
    Clear();
    ctx.DrawArcAA(5, 5, 6, 6, 0, 360, kBlack);
    EXPECT_EQ(Marked(), (Pixels{{{5, 5}, kBlack}}));
    Clear();
    ctx.DrawArcRingAA(5, 5, 6, 6, 0, 270, kBlack, 3);  // no crash, stays near its box
    for (const auto& [p, c] : Marked()) {
        EXPECT_LE(std::abs(p.first - 5), 4);
        EXPECT_LE(std::abs(p.second - 5), 4);
    }

    // The circle: filled with the selected brush, rim in the colour, on the box with its right and bottom.
    Clear();
    const HBRUSH previous = ctx.SelectObject(CreateSolidBrush(kRed));
    const HPEN pen = ctx.m_pDC->GetCurrentPen();
    ctx.DrawCircle(10, 10, 20, 20, kBlack);
    EXPECT_EQ(At(15, 15), kRed);
    EXPECT_NE(At(20, 15), kWhite);
    EXPECT_EQ(At(22, 15), kWhite);
    EXPECT_EQ(ctx.m_pDC->GetCurrentPen(), pen);
    ctx.SelectObject(previous);
}

TEST_F(DrawContextTest, SegmentsAndWideLines)
{
    ctx.DrawSegmentAA(3, 3, 3, 3, kBlack, 1);  // length 0
    ctx.DrawSegmentAA(3, 3, 9, 3, kBlack, 0);  // width 0
    EXPECT_TRUE(Marked().empty());
    ctx.DrawSegmentAA(3, 3, 9, 3, kBlack, 1);
    EXPECT_EQ(Marked().size(), 7u);

    Clear();
    ctx.FillWideLine(4, 16, 26, 16, kRed, 5);
    for (int y = 15; y <= 17; ++y) EXPECT_EQ(At(15, y), kRed) << y;
    EXPECT_EQ(At(15, 10), kWhite);
    EXPECT_EQ(At(15, 22), kWhite);

    Clear();
    ctx.DrawWideLineAA(4, 8, 26, 8, kRed, 4, true);
    EXPECT_EQ(At(15, 8), kRed);
    const CTVRPoint zigzag[] = {{1, 1}, {10, 20}, {20, 1}};
    ctx.DrawPolylineAA(zigzag, 3, kBlack, 1);
    EXPECT_EQ(At(10, 20), kBlack);
    ctx.SetPixelAlpha(30, 30, 0.5, 0x0080FF);
    EXPECT_EQ(At(30, 30), 0x00407Fu);
    ctx.SetPixelAlpha(31, 31, 3.0, 0x0080FF);
    EXPECT_EQ(At(31, 31), 0x0080FFu);
}

TEST_F(DrawContextTest, PlainDrawing)
{
    ctx.SelectObject(CreateSolidBrush(kRed));
    ctx.PatBltRect(CTVRRect(10, 10, 4, 6), PATCOPY);  // right-to-left, bottom-to-top
    const QImage reversed = image.copy();
    Clear();
    ctx.PatBltRect(CTVRRect(4, 6, 10, 10), PATCOPY);
    EXPECT_EQ(image, reversed);
    EXPECT_EQ(Marked().size(), 24u);

    Clear();
    ctx.DrawLine(2, 2, 6, 2);
    EXPECT_EQ(Marked().size(), 4u);  // the end pixel is left out
    const CTVRPoint square[] = {{10, 10}, {14, 10}, {14, 14}, {10, 14}};
    ctx.Polygon(square, 4);
    EXPECT_EQ(At(12, 12), kRed);
    EXPECT_EQ(At(14, 14), kBlack);
}

TEST_F(DrawContextTest, FontsSwapBackAndForth)
{
    CTVRFont big;
    big.m_Height = -20;
    const HFONT original = ctx.m_pDC->GetCurrentFont();
    const HFONT replaced = ctx.SelectFont(big, true);
    EXPECT_EQ(replaced, original);
    EXPECT_EQ(ctx.GetCurrentFont(), big);
    const HFONT realised = ctx.m_pDC->GetCurrentFont();
    ASSERT_TRUE(realised);
    EXPECT_NE(realised, original);
    ctx.RestoreObject();
    EXPECT_EQ(ctx.m_pDC->GetCurrentFont(), original);
    ctx.RestoreObject();  // twice: swapped back
    EXPECT_EQ(ctx.m_pDC->GetCurrentFont(), realised);

    ctx.m_pDC->SetBkMode(TRANSPARENT);
    ctx.TextOut(2, 2, CTVRString("Hg"));
    EXPECT_FALSE(Marked().empty());
}

TEST(DrawContextManagement, DeleteDCAndBitmapMode)
{
    CTVRDrawContext ctx;
    EXPECT_TRUE(ctx.DeleteDC());
    ctx.m_pDC = DeviceContext::CreateMemoryDC(8, 8).release();
    EXPECT_TRUE(ctx.DeleteDC());
    EXPECT_EQ(ctx.m_pDC, nullptr);
    EXPECT_TRUE(ctx.DeleteDC());  // again: nothing to do

    // Operations without a device context do nothing.
    ctx.DrawLineAA(0, 0, 5, 5, kBlack);
    ctx.DrawArcRingAA(0, 0, 10, 10, 0, 90, kBlack, 2);
    ctx.PatBltRect(CTVRRect(0, 0, 4, 4), PATCOPY);

    QImage bitmap(12, 7, QImage::Format_RGB32);
    ctx.SetBitmapMode(true);
    EXPECT_EQ(ctx.SelectObject(&bitmap), nullptr);
    EXPECT_EQ(ctx.GetImageBuffer().GetWidth(), 12u);
    EXPECT_EQ(ctx.GetImageBuffer().GetHeight(), 7u);
}

// Lines, text, a filled polygon and a ring: the same drawing on every kind of target.
void DrawSample(CTVRDrawContext& ctx)
{
    ctx.DrawLine(1, 1, 30, 1);
    ctx.DrawLineAA(1, 3, 30, 12, kBlack);
    const CTVRPoint triangle[] = {{4, 28}, {14, 16}, {24, 28}};
    ctx.FillPolygon(triangle, 3, kRed, 1, true);
    ctx.DrawArcRingAA(8, 8, 30, 30, 135, 405, 0x008000, 3);
    ctx.DrawCircle(18, 18, 22, 22, kBlack);
    ctx.m_pDC->SetBkMode(TRANSPARENT);
    ctx.TextOut(2, 4, CTVRString("Ab"));
}

TEST(DrawContextTargets, ImagePdfAndSvg)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        CTVRDrawContext ctx;
        ctx.m_pDC = new DeviceContext(&image);
        DrawSample(ctx);
        EXPECT_TRUE(ctx.DeleteDC());
    }
    auto at = [&](int x, int y) { return tvr::platform::FromQRgb(image.pixel(x, y)); };
    EXPECT_EQ(at(1, 3), kBlack);  // both ends of the anti-aliased line exact
    EXPECT_EQ(at(30, 12), kBlack);
    EXPECT_EQ(at(14, 25), kRed);   // inside the triangle
    EXPECT_EQ(at(29, 1), kBlack);  // the plain line, its end pixel left out
    EXPECT_EQ(at(30, 1), kWhite);

    QByteArray svg;
    {
        QBuffer buffer(&svg);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(32, 32));
        generator.setViewBox(QRect(0, 0, 32, 32));
        CTVRDrawContext ctx;
        ctx.m_pDC = new DeviceContext(&generator);
        EXPECT_EQ(ctx.m_pDC->GetPixel(5, 5), CLR_INVALID);
        DrawSample(ctx);
        EXPECT_TRUE(ctx.DeleteDC());
    }
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_GT(svg.count("<path"), 3);  // figures as paths, not one square per pixel
    EXPECT_LT(svg.size(), 200000);

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/draw-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("sample.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        CTVRDrawContext ctx;
        ctx.m_pDC = new DeviceContext(&printer);
        DrawSample(ctx);
        EXPECT_TRUE(ctx.DeleteDC());
    }
    EXPECT_GT(QFileInfo(file).size(), 100);
}

}  // namespace
