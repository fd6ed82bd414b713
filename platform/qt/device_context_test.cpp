#include "platform/qt/device_context.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPrinter>
#include <QSvgGenerator>
#include <QTemporaryDir>

#include "platform/qt/qstring_codec.h"
#include "tests/gui_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvr::platform::DeviceContext;

using tvr::test::GuiEnvironment;
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kRed = 0x0000FF;  // 0x00BBGGRR
constexpr COLORREF kBlue = 0xFF0000;

// A 32 x 32 white back buffer with a context over it.
class RasterDC : public ::testing::Test {
protected:
    RasterDC() : image(32, 32, QImage::Format_RGB32)
    {
        image.fill(Qt::white);
        dc = std::make_unique<DeviceContext>(&image);
    }

    COLORREF At(int x, int y) const { return tvr::platform::FromQRgb(image.pixel(x, y)); }
    // The pixels that are not white, row by row, as "x,y" texts.
    std::vector<std::string> Marked() const
    {
        std::vector<std::string> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (At(x, y) != kWhite) out.push_back(std::to_string(x) + "," + std::to_string(y));
        return out;
    }
    int CountNonWhite(const QRect& area) const
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += At(x, y) != kWhite;
        return n;
    }

    QImage image;
    std::unique_ptr<DeviceContext> dc;
};

TEST(PixelImage, BackBuffersOfEverySizeHoldWhatIsDrawn)
{
    // Screen-sized pictures sit on memory of their own (large pages); small ones are plain images. Both
    // must be drawable, keep their pixels through copies and free their memory (the sanitizer run checks).
    for (const QSize size : {QSize(3, 2), QSize(1920, 1080), QSize(1081, 1921)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        QImage image = tvr::platform::NewPixelImage(size.width(), size.height());
        ASSERT_EQ(image.size(), size);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            DeviceContext dc(&image);
            dc.FillSolidRect(QRect(size.width() - 2, size.height() - 1, 2, 1), 0x0000FF);
        }
        const QImage copy = image;
        image.setPixel(0, 0, 0xFF00FF00u);
        EXPECT_EQ(copy.pixel(size.width() - 1, size.height() - 1), 0xFFFF0000u);
        EXPECT_EQ(copy.pixel(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(image.pixel(0, 0), 0xFF00FF00u);
    }
}

TEST_F(RasterDC, ColoursAreBlueGreenRed)
{
    EXPECT_EQ(dc->SetPixel(3, 4, kRed), kRed);
    EXPECT_EQ(image.pixel(3, 4) & 0xFFFFFFu, 0xFF0000u);  // red in Qt's 0xRRGGBB
    EXPECT_EQ(dc->GetPixel(3, 4), kRed);
    EXPECT_EQ(dc->GetPixel(0, 0), kWhite);
}

TEST_F(RasterDC, LineToLeavesOutTheEndPixel)
{
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        std::vector<std::string> pixels;
    };
    const Case cases[] = {
        {"right", 2, 3, 6, 3, {"2,3", "3,3", "4,3", "5,3"}},
        {"left", 6, 3, 2, 3, {"3,3", "4,3", "5,3", "6,3"}},
        {"down", 4, 1, 4, 4, {"4,1", "4,2", "4,3"}},
        {"diagonal", 1, 1, 4, 4, {"1,1", "2,2", "3,3"}},
        {"zero length", 5, 5, 5, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image.fill(Qt::white);
        dc->MoveTo(c.x1, c.y1);
        EXPECT_TRUE(dc->LineTo(c.x2, c.y2));
        EXPECT_EQ(Marked(), c.pixels);
        EXPECT_EQ(dc->GetCurrentPosition(), QPoint(c.x2, c.y2));
    }
}

TEST_F(RasterDC, ColumnRunsSetThePixelsOfLinesWithTheirEnds)
{
    // Runs over the image edges and across a clip rect, against 1-pixel lines with their end pixels set.
    const std::int32_t tops[] = {-5, 3, 10, 0, 30, 12, 7, 7, 20, 31};
    const std::int32_t bottoms[] = {4, 3, 25, 31, 40, 12, 30, 8, 20, 31};
    constexpr int kCount = 10;
    struct Case {
        const char* name;
        int x;
        bool clipped;
    } cases[] = {{"inside", 4, false},
                 {"over the left edge", -3, false},
                 {"over the right edge", 26, false},
                 {"clip rect", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage lines(32, 32, QImage::Format_RGB32);
        lines.fill(Qt::white);
        DeviceContext reference(&lines);
        image.fill(Qt::white);
        for (DeviceContext* target : {dc.get(), &reference}) {
            target->SelectObject(CreatePen(PS_SOLID, 1, kRed));
            if (c.clipped) target->IntersectClipRect(5, 6, 9, 22);
        }
        ASSERT_TRUE(dc->CanDrawColumnRuns(kRed));
        dc->ColumnRuns(c.x, kCount, tops, bottoms);
        for (int i = 0; i < kCount; ++i) {
            reference.MoveTo(c.x + i, tops[i]);
            reference.LineTo(c.x + i, bottoms[i]);
            reference.SetPixel(c.x + i, bottoms[i], kRed);
        }
        EXPECT_EQ(image, lines);
        EXPECT_GT(CountNonWhite(QRect(0, 0, 32, 32)), 10);
    }

    // Only where such lines are plain pixels of that colour.
    struct Refusal {
        const char* name;
        void (*set)(DeviceContext&);
        COLORREF colour;
    } refusals[] = {
        {"dashed pen", [](DeviceContext& d) { d.SelectObject(CreatePen(PS_DASH, 1, kRed)); }, kRed},
        {"wide pen", [](DeviceContext& d) { d.SelectObject(CreatePen(PS_SOLID, 3, kRed)); }, kRed},
        {"other colour", [](DeviceContext& d) { d.SelectObject(CreatePen(PS_SOLID, 1, kBlue)); }, kRed},
        {"world transform",
         [](DeviceContext& d) {
             d.SelectObject(CreatePen(PS_SOLID, 1, kRed));
             d.SetWorldTransform(QTransform(0, 1, -1, 0, 32, 0));
         },
         kRed},
        {"clip of two rects",
         [](DeviceContext& d) {
             d.SelectObject(CreatePen(PS_SOLID, 1, kRed));
             d.ExcludeClipRect(10, 10, 12, 12);
         },
         kRed},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        QImage other(32, 32, QImage::Format_RGB32);
        DeviceContext target(&other);
        target.SelectObject(CreatePen(PS_SOLID, 1, kRed));
        ASSERT_TRUE(target.CanDrawColumnRuns(kRed));
        r.set(target);
        EXPECT_FALSE(target.CanDrawColumnRuns(r.colour));
    }
}

TEST_F(RasterDC, InsideLinesSetThePixelsOfLinesWithTheirEnds)
{
    // Lines in every octant, steep and flat, against MoveTo, LineTo and the end pixel set; one polyline
    // of them, so that each starts where the one before ended.
    const QPoint points[] = {{3, 4},   {20, 9},  {22, 28}, {5, 27}, {4, 4},   {28, 2}, {29, 3},
                             {29, 20}, {12, 21}, {12, 21}, {13, 5}, {30, 30}, {6, 29}, {18, 1}};
    QImage lines(32, 32, QImage::Format_RGB32);
    lines.fill(Qt::white);
    DeviceContext reference(&lines);
    for (DeviceContext* target : {dc.get(), &reference}) {
        target->SelectObject(CreatePen(PS_SOLID, 1, kRed));
        target->IntersectClipRect(2, 1, 31, 31);
        target->MoveTo(points[0].x(), points[0].y());
    }
    ASSERT_TRUE(dc->CanDrawInsideLines(QRect(2, 1, 29, 30), kRed));
    for (const QPoint& p : points) {
        dc->InsideLine(p.x(), p.y());
        reference.LineTo(p.x(), p.y());
        reference.SetPixel(p.x(), p.y(), kRed);
    }
    EXPECT_EQ(image, lines);
    EXPECT_EQ(dc->GetCurrentPosition(), points[std::size(points) - 1]);
    EXPECT_GT(CountNonWhite(QRect(0, 0, 32, 32)), 200);

    // Only for points inside the image and the clip, with a pen ColumnRuns could draw with.
    struct Refusal {
        const char* name;
        QRect area;
        COLORREF colour;
    } refusals[] = {{"beyond the clip", QRect(1, 1, 10, 10), kRed},
                    {"beyond the image", QRect(20, 20, 12, 12), kRed},
                    {"other colour", QRect(3, 3, 5, 5), kBlue}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(dc->CanDrawInsideLines(r.area, r.colour));
    }
    QImage other(32, 32, QImage::Format_RGB32);
    DeviceContext whole(&other);
    whole.SelectObject(CreatePen(PS_SOLID, 1, kRed));
    EXPECT_TRUE(whole.CanDrawInsideLines(QRect(20, 20, 12, 12), kRed));
    EXPECT_FALSE(whole.CanDrawInsideLines(QRect(20, 20, 13, 12), kRed));
}

TEST_F(RasterDC, PenStyles)
{
    // A dotted one-pixel pen: three on, three off.
    dc->SelectObject(CreatePen(PS_DOT, 1, kBlack));
    dc->MoveTo(0, 1);
    dc->LineTo(12, 1);
    std::string row;
    for (int x = 0; x < 12; ++x) row += At(x, 1) == kBlack ? '#' : '.';
    EXPECT_EQ(row, "###...###...");

    // A wide pen is centred on the pixel row and has round ends beyond the end points.
    dc->SelectObject(CreatePen(PS_SOLID, 3, kRed));
    dc->MoveTo(10, 10);
    dc->LineTo(20, 10);
    for (int x = 10; x <= 20; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(At(x, 9), kRed);
        EXPECT_EQ(At(x, 10), kRed);
        EXPECT_EQ(At(x, 11), kRed);
    }
    EXPECT_EQ(At(15, 8), kWhite);
    EXPECT_EQ(At(15, 12), kWhite);

    // A null pen draws nothing; a wide dashed pen is solid.
    image.fill(Qt::white);
    const HPEN previous = dc->SelectObject(CreateNullPen());
    EXPECT_EQ(previous->width, 3);
    dc->MoveTo(0, 0);
    dc->LineTo(20, 20);
    EXPECT_TRUE(Marked().empty());
    EXPECT_EQ(CreatePen(PS_DASH, 2, kBlack)->style, PS_SOLID);
}

TEST_F(RasterDC, RectangleAndEllipseLeaveOutRightAndBottom)
{
    dc->SelectObject(CreateSolidBrush(kRed));
    dc->Rectangle(8, 6, 2, 2);  // reversed corners are put in order
    EXPECT_EQ(At(2, 2), kBlack);
    EXPECT_EQ(At(7, 2), kBlack);
    EXPECT_EQ(At(2, 5), kBlack);
    EXPECT_EQ(At(7, 5), kBlack);
    EXPECT_EQ(At(4, 3), kRed);
    EXPECT_EQ(CountNonWhite(QRect(2, 2, 6, 4)), 24);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 24);

    image.fill(Qt::white);
    dc->Ellipse(10, 10, 20, 16);
    EXPECT_EQ(CountNonWhite(QRect(20, 0, 12, 32)), 0);  // column 20 and beyond
    EXPECT_EQ(CountNonWhite(QRect(0, 16, 32, 16)), 0);  // row 16 and below
    EXPECT_GT(CountNonWhite(QRect(10, 10, 1, 6)), 0);   // first column touched
    EXPECT_GT(CountNonWhite(QRect(19, 10, 1, 6)), 0);   // last column touched
    EXPECT_EQ(At(15, 13), kRed);

    // A hollow brush leaves the inside alone.
    image.fill(Qt::white);
    dc->SelectObject(CreateNullBrush());
    dc->Rectangle(2, 2, 8, 6);
    EXPECT_EQ(At(4, 3), kWhite);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 16);
}

TEST_F(RasterDC, PolygonFillsOddEven)
{
    // A five-pointed star: its centre is enclosed twice and stays empty.
    const QPoint star[] = {{16, 2}, {24, 27}, {3, 12}, {29, 12}, {8, 27}};
    dc->SelectObject(CreateNullPen());
    dc->SelectObject(CreateSolidBrush(kBlue));
    EXPECT_TRUE(dc->Polygon(star, 5));
    EXPECT_EQ(At(16, 6), kBlue);    // top arm
    EXPECT_EQ(At(6, 13), kBlue);    // left arm
    EXPECT_EQ(At(16, 17), kWhite);  // centre

    // The fill covers the pixels whose centres lie inside: a square from 2 to 6 fills 2..5.
    image.fill(Qt::white);
    const QPoint square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    dc->Polygon(square, 4);
    EXPECT_EQ(CountNonWhite(QRect(2, 2, 4, 4)), 16);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 16);

    // With the pen, the outline runs through the corner points themselves.
    image.fill(Qt::white);
    dc->SelectObject(CreatePen(PS_SOLID, 1, kBlack));
    dc->Polygon(square, 4);
    EXPECT_EQ(At(6, 6), kBlack);
    EXPECT_EQ(At(3, 3), kBlue);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 25);
}

TEST_F(RasterDC, RasterFillsAndInversion)
{
    dc->SelectObject(CreateSolidBrush(kRed));
    dc->PatBlt(10, 10, -4, -3, PATCOPY);  // extends left and up from (10, 10)
    EXPECT_EQ(CountNonWhite(QRect(6, 7, 4, 3)), 12);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 12);

    // Inverting twice restores every pixel, whatever was there.
    dc->SetPixel(20, 20, 0x123456);
    const QImage before = image.copy();
    dc->InvertRect(QRect(0, 0, 32, 32));
    EXPECT_EQ(At(0, 0), kBlack);
    EXPECT_EQ(At(20, 20), 0xFFFFFF ^ 0x123456u);
    dc->PatBlt(0, 0, 32, 32, DSTINVERT);
    EXPECT_EQ(image, before);

    dc->SelectObject(CreateSolidBrush(0x0000FF));
    dc->PatBlt(0, 0, 2, 2, PATINVERT);
    EXPECT_EQ(At(0, 0), 0xFFFF00u);
    dc->PatBlt(0, 0, 2, 2, PATINVERT);
    EXPECT_EQ(image, before);

    dc->PatBlt(0, 0, 1, 1, BLACKNESS);
    EXPECT_EQ(At(0, 0), kBlack);
    dc->PatBlt(0, 0, 1, 1, WHITENESS);
    EXPECT_EQ(At(0, 0), kWhite);
}

TEST_F(RasterDC, PixelAccessHonoursBoundsAndClip)
{
    for (const QPoint p : {QPoint(-1, 0), QPoint(0, -1), QPoint(32, 0), QPoint(0, 32), QPoint(-100000, 5)}) {
        SCOPED_TRACE(p.x() * 1000 + p.y());
        EXPECT_EQ(dc->SetPixel(p.x(), p.y(), kBlack), CLR_INVALID);
        EXPECT_EQ(dc->GetPixel(p.x(), p.y()), CLR_INVALID);
    }
    EXPECT_EQ(dc->ScanLine(-1), nullptr);
    EXPECT_EQ(dc->ScanLine(32), nullptr);

    dc->IntersectClipRect(4, 4, 10, 10);
    dc->ExcludeClipRect(6, 6, 8, 8);
    EXPECT_EQ(dc->GetClipBox(), QRect(4, 4, 6, 6));
    EXPECT_EQ(dc->SetPixel(3, 5, kBlack), CLR_INVALID);
    EXPECT_EQ(dc->SetPixel(10, 5, kBlack), CLR_INVALID);  // the right edge is outside
    EXPECT_EQ(dc->SetPixel(6, 6, kBlack), CLR_INVALID);   // removed from the clip
    EXPECT_EQ(dc->SetPixel(9, 9, kBlack), kBlack);
    EXPECT_EQ(dc->GetPixel(3, 5), CLR_INVALID);
    dc->FillSolidRect(QRect(0, 0, 32, 32), kRed);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 36 - 4);
    dc->InvertRect(QRect(0, 0, 32, 32));
    EXPECT_EQ(At(0, 0), kWhite);

    // A saved state brings the clip back; removing it opens the whole image.
    const int level = dc->SaveDC();
    dc->RemoveClip();
    EXPECT_EQ(dc->SetPixel(0, 0, kBlack), kBlack);
    EXPECT_TRUE(dc->RestoreDC(level));
    EXPECT_EQ(dc->SetPixel(1, 0, kBlack), CLR_INVALID);
    EXPECT_FALSE(dc->RestoreDC(-1));
}

TEST(DeviceContextFills, LargePatternFillsSetWhatThePainterSets)
{
    // Fills large enough to be written straight into the image, over its edges, in a clip rect, in a
    // clip of two rects, turned, and on images with alpha: the same pixels as Qt's own fill.
    struct Case {
        const char* name;
        QRect area;  // as PatBlt takes it: a negative size extends left or up
        QImage::Format format;
        void (*set)(DeviceContext&);
    } cases[] = {
        {"inside", QRect(20, 10, 300, 250), QImage::Format_RGB32, [](DeviceContext&) {}},
        {"over every edge", QRect(-20, -10, 500, 400), QImage::Format_RGB32, [](DeviceContext&) {}},
        {"extending up and left", QRect(390, 290, -330, -250), QImage::Format_ARGB32, [](DeviceContext&) {}},
        {"clip rect", QRect(0, 0, 400, 300), QImage::Format_ARGB32_Premultiplied,
         [](DeviceContext& d) { d.IntersectClipRect(33, 17, 371, 283); }},
        {"clip of two rects", QRect(0, 0, 400, 300), QImage::Format_RGB32,
         [](DeviceContext& d) { d.ExcludeClipRect(100, 100, 140, 130); }},
        {"world transform", QRect(0, 0, 280, 280), QImage::Format_RGB32,
         [](DeviceContext& d) { d.SetWorldTransform(QTransform(0, 1, -1, 0, 300, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(400, 300, c.format);
        image.fill(Qt::white);
        QImage expected = image.copy();
        {
            DeviceContext dc(&image);
            c.set(dc);
            dc.SelectObject(CreateSolidBrush(0x336699));
            ASSERT_TRUE(dc.PatBlt(c.area.x(), c.area.y(), c.area.width(), c.area.height(), PATCOPY));
        }
        {
            DeviceContext reference(&expected);
            c.set(reference);
            // Small fills stay with the painter: the reference is laid out of them.
            reference.SelectObject(CreateSolidBrush(0x336699));
            const QRect r = QRect(c.area.width() < 0 ? c.area.x() + c.area.width() : c.area.x(),
                                  c.area.height() < 0 ? c.area.y() + c.area.height() : c.area.y(),
                                  std::abs(c.area.width()), std::abs(c.area.height()));
            for (int y = r.top(); y <= r.bottom(); ++y)
                ASSERT_TRUE(reference.PatBlt(r.x(), y, r.width(), 1, PATCOPY));
        }
        EXPECT_EQ(image, expected);
        EXPECT_NE(image.pixel(200, 150), qRgb(255, 255, 255));
    }
}

TEST(DeviceContextFills, ThinSolidFillsSetWhatThePainterSets)
{
    // Row by row (as a gradient is filled, each row written straight into the image) against one fill of
    // the whole area, which the painter draws: over the edges, in a clip rect, in a clip of two rects,
    // turned, in a composition mode of the caller's, and on images with alpha.
    struct Case {
        const char* name;
        QRect area;
        QImage::Format format;
        void (*set)(DeviceContext&);
    } cases[] = {
        {"inside", QRect(20, 10, 300, 250), QImage::Format_RGB32, [](DeviceContext&) {}},
        {"over every edge", QRect(-20, -10, 500, 400), QImage::Format_ARGB32, [](DeviceContext&) {}},
        {"clip rect", QRect(0, 0, 400, 300), QImage::Format_ARGB32_Premultiplied,
         [](DeviceContext& d) { d.IntersectClipRect(33, 17, 371, 283); }},
        {"clip of two rects", QRect(0, 0, 400, 300), QImage::Format_RGB32,
         [](DeviceContext& d) { d.ExcludeClipRect(100, 100, 140, 130); }},
        {"empty clip", QRect(0, 0, 400, 300), QImage::Format_RGB32,
         [](DeviceContext& d) { d.IntersectClipRect(500, 500, 600, 600); }},
        {"world transform", QRect(0, 0, 280, 280), QImage::Format_RGB32,
         [](DeviceContext& d) { d.SetWorldTransform(QTransform(0, 1, -1, 0, 300, 0)); }},
        {"caller's composition mode", QRect(20, 10, 300, 250), QImage::Format_RGB32,
         [](DeviceContext& d) { d.Painter()->setCompositionMode(QPainter::RasterOp_SourceXorDestination); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(400, 300, c.format);
        image.fill(qRgb(10, 200, 30));
        QImage expected = image.copy();
        {
            DeviceContext dc(&image);
            c.set(dc);
            for (int y = c.area.top(); y <= c.area.bottom(); ++y)
                dc.FillSolidRect(QRect(c.area.x(), y, c.area.width(), 1), 0x336699);
        }
        {
            DeviceContext reference(&expected);
            c.set(reference);
            reference.FillSolidRect(c.area, 0x336699);
        }
        EXPECT_EQ(image, expected);
    }
}

// ---- fills written again ----

// A pane-like background: rows shading from one colour to another, grid lines over them.
tvr::platform::RowFill PaneFill(std::vector<std::int32_t> columns = {40, 90, 140})
{
    tvr::platform::RowFill fill;
    fill.area = QRect(10, 10, 180, 80);
    for (int y = 0; y < fill.area.height(); ++y) fill.rowColours.push_back(qRgb(200, 220 - y, 100 + y));
    fill.columns = std::move(columns);
    fill.columnTop = 12;
    fill.columnBottom = 88;
    fill.rows = {30, 60};
    fill.rowLeft = 10;
    fill.rowRight = 185;
    fill.lineColour = qRgb(60, 60, 60);
    return fill;
}

// A noisy curve of column runs across the columns [x, x + count).
void DrawCurveRuns(DeviceContext& dc, int x, int count, int level, tvr::platform::RowFill* fill)
{
    std::vector<std::int32_t> tops, bottoms;
    for (int i = 0; i < count; ++i) {
        const int y = level + (i * 7) % 11 - 5;
        tops.push_back(y - (i % 3));
        bottoms.push_back(y + (i % 4));
    }
    dc.SelectObject(CreatePen(PS_SOLID, 1, kRed));
    dc.ColumnRuns(x, count, tops.data(), bottoms.data(), 2, fill);
}

TEST(DeviceContextFills, FillsWrittenAgainPutBackOnlyWhatWasDrawnOverThem)
{
    // The second frame of each case is compared with the same drawing on a fresh context, which knows
    // nothing and fills the whole area. A pixel set behind the context's back between the frames tells
    // whether the area was known (left alone) or forgotten (filled over).
    const QPoint secret(20, 75);
    const QRgb kSecret = qRgb(1, 2, 3);
    struct Case {
        const char* name;
        void (*between)(DeviceContext&);
        void (*frame)(DeviceContext&, tvr::platform::RowFill&);  // the second one
        bool forgotten;
        QPoint drawnLast{-1, -1};  // a pixel the second frame draws over its fill
    };
    const auto runsFrame = [](DeviceContext& dc, tvr::platform::RowFill& fill) {
        DrawCurveRuns(dc, 60, 120, 50, &fill);
    };
    const auto nothing = [](DeviceContext&) {};
    const Case cases[] = {
        {"curve moved", nothing, runsFrame, false},
        {"curve drawn alone in between", [](DeviceContext& dc) { DrawCurveRuns(dc, 30, 100, 70, nullptr); },
         runsFrame, false},
        {"short line",
         [](DeviceContext& dc) {
             dc.SelectObject(CreatePen(PS_SOLID, 1, kBlue));
             dc.MoveTo(100, 15);
             dc.LineTo(104, 85);
         },
         runsFrame, false},
        {"wide pen line",
         [](DeviceContext& dc) {
             dc.SelectObject(CreatePen(PS_SOLID, 5, kBlue));
             dc.MoveTo(100, 15);
             dc.LineTo(100, 85);
         },
         runsFrame, false},
        {"line across",
         [](DeviceContext& dc) {
             dc.SelectObject(CreatePen(PS_SOLID, 1, kBlue));
             dc.MoveTo(12, 40);
             dc.LineTo(180, 40);
         },
         runsFrame, true},
        {"frame just around the area",
         [](DeviceContext& dc) {
             dc.SelectObject(CreatePen(PS_SOLID, 1, kBlue));
             dc.MoveTo(9, 9);
             dc.LineTo(190, 9);
             dc.LineTo(190, 90);
             dc.LineTo(9, 90);
             dc.LineTo(9, 9);
         },
         runsFrame, false},
        {"pixel", [](DeviceContext& dc) { dc.SetPixel(120, 20, kBlue); }, runsFrame, false},
        {"short text",
         [](DeviceContext& dc) {
             dc.SetBkMode(OPAQUE);
             dc.SetBkColor(kBlue);
             dc.TextOut(150, 20, "x");
         },
         runsFrame, false},
        {"text ending left of the area",
         [](DeviceContext& dc) {
             dc.SetTextAlign(TA_RIGHT | TA_TOP);
             dc.SetBkMode(OPAQUE);
             dc.TextOut(5, 40, "WWWWWWWWWWWWWWWWWWWW");
         },
         runsFrame, false},
        {"wide fill", [](DeviceContext& dc) { dc.FillSolidRect(QRect(20, 50, 150, 10), kBlue); }, runsFrame,
         true},
        {"wide fill clipped away",
         [](DeviceContext& dc) {
             dc.SaveDC();
             dc.IntersectClipRect(0, 92, 200, 100);
             dc.FillSolidRect(QRect(0, 0, 200, 100), kBlue);
             dc.RestoreDC(-1);
         },
         runsFrame, false},
        {"inverted rectangle", [](DeviceContext& dc) { dc.InvertRect(QRect(20, 20, 100, 5)); }, runsFrame,
         true},
        {"copied block", [](DeviceContext& dc) { dc.BitBlt(15, 15, 120, 20, dc, 0, 0, SRCCOPY); }, runsFrame,
         true},
        {"scan line", [](DeviceContext& dc) { dc.ScanLine(50)[5] = 0xFF0000FFu; }, runsFrame, true},
        {"painter", [](DeviceContext& dc) { dc.Painter()->fillRect(QRect(120, 20, 4, 4), Qt::blue); },
         runsFrame, true},
        {"turned drawing",
         [](DeviceContext& dc) {
             dc.SetWorldTransform(QTransform(0, 1, -1, 0, 200, 0));
             dc.SetPixel(1, 1, kBlue);
             dc.SetWorldTransform(QTransform());
         },
         runsFrame, true},
        {"grid lines moved", nothing,
         [](DeviceContext& dc, tvr::platform::RowFill& fill) {
             fill.columns = {41, 90, 160};
             DrawCurveRuns(dc, 60, 120, 50, &fill);
         },
         false},
        {"other row colours", nothing,
         [](DeviceContext& dc, tvr::platform::RowFill& fill) {
             fill.rowColours[7] = qRgb(0, 0, 0);
             DrawCurveRuns(dc, 60, 120, 50, &fill);
         },
         true},
        {"fill written at once", nothing,
         [](DeviceContext& dc, tvr::platform::RowFill& fill) {
             dc.FillRows(fill);
             dc.SelectObject(CreatePen(PS_SOLID, 1, kBlue));
             dc.MoveTo(151, 30);
             dc.LineTo(151, 60);
         },
         false, QPoint(151, 45)},
        {"first columns written before a line",
         [](DeviceContext& dc) { DrawCurveRuns(dc, 10, 180, 30, nullptr); },
         [](DeviceContext& dc, tvr::platform::RowFill& fill) {
             dc.FillRowsColumns(fill, 60, 63);
             dc.SelectObject(CreatePen(PS_SOLID, 1, kBlue));
             dc.MoveTo(61, 20);
             dc.LineTo(61, 80);
             DrawCurveRuns(dc, 63, 100, 45, &fill);
         },
         false, QPoint(61, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage images[2];
        for (int known = 0; known < 2; ++known) {
            QImage& image = images[known];
            image = QImage(200, 100, QImage::Format_RGB32);
            image.fill(Qt::white);
            auto dc = std::make_unique<DeviceContext>(&image);
            tvr::platform::RowFill first = PaneFill();
            DrawCurveRuns(*dc, 20, 150, 40, &first);
            c.between(*dc);
            if (known == 1) {
                image.setPixel(secret, kSecret);
            } else {
                dc.reset();
                dc = std::make_unique<DeviceContext>(&image);
            }
            tvr::platform::RowFill second = PaneFill();
            c.frame(*dc, second);
        }
        if (c.drawnLast.x() >= 0) {
            EXPECT_EQ(images[1].pixel(c.drawnLast), tvr::platform::ToQRgb(kBlue));
        }
        EXPECT_EQ(images[1].pixel(secret), c.forgotten ? images[0].pixel(secret) : kSecret);
        images[1].setPixel(secret, images[0].pixel(secret));
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) differing += images[0].pixel(x, y) != images[1].pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(RasterDC, WorldTransformTurnsPixelsAndFills)
{
    // A quarter turn: (x, y) is drawn at (31 - y, x) of a 32-pixel-high picture.
    dc->SetWorldTransform(QTransform(0, 1, -1, 0, 32, 0));
    dc->SetPixel(2, 5, kRed);
    EXPECT_EQ(At(26, 2), kRed);
    dc->FillSolidRect(QRect(0, 0, 4, 2), kBlue);
    EXPECT_EQ(CountNonWhite(QRect(30, 0, 2, 4)), 8);
    dc->InvertRect(QRect(0, 0, 4, 2));
    EXPECT_EQ(At(31, 0), 0xFFFFFF ^ kBlue);
}

TEST_F(RasterDC, ImagesAndPixelBlocks)
{
    const std::uint32_t pixels[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};  // 0x00RRGGBB
    dc->DrawPixels(1, 1, 2, 2, pixels);
    EXPECT_EQ(At(1, 1), kRed);
    EXPECT_EQ(At(2, 1), 0x00FF00u);
    EXPECT_EQ(At(1, 2), kBlue);

    image.fill(Qt::black);
    dc->DrawPixelsTransparent(0, 0, 2, 2, pixels, 0x00FFFFFF);
    EXPECT_EQ(At(1, 1), kBlack);  // the key colour is left out
    EXPECT_EQ(At(0, 0), kRed);

    auto source = DeviceContext::CreateMemoryDC(4, 4);
    source->SetPixel(1, 1, kBlue);
    EXPECT_TRUE(dc->BitBlt(10, 10, 3, 3, *source, 0, 0, SRCCOPY));
    EXPECT_EQ(At(11, 11), kBlue);
    EXPECT_EQ(At(10, 10), kWhite);

    dc->StretchPixels(QRect(20, 20, 4, 4), 2, 2, pixels);
    EXPECT_EQ(At(20, 20), kRed);
    EXPECT_EQ(At(21, 21), kRed);
    EXPECT_EQ(At(23, 23), kWhite);
}

TEST_F(RasterDC, FramesAndEdges)
{
    dc->Draw3dRect(QRect(2, 2, 5, 4), kWhite - 1, kBlack);
    EXPECT_EQ(At(2, 2), kWhite - 1);
    EXPECT_EQ(At(6, 2), kBlack);  // right column in the bottom-right colour
    EXPECT_EQ(At(2, 5), kBlack);
    EXPECT_EQ(At(4, 3), kWhite);

    image.fill(Qt::white);
    dc->DrawEdge(QRect(10, 10, 8, 8), EDGE_SUNKEN, BF_RECT);
    EXPECT_NE(At(10, 10), kWhite);  // outer shadow
    EXPECT_NE(At(11, 11), kWhite);  // inner dark shadow
    EXPECT_EQ(At(17, 17), kWhite);  // outer highlight on the bottom right
    EXPECT_EQ(At(12, 12), kWhite);  // inside untouched
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), CountNonWhite(QRect(10, 10, 8, 8)));
}

TEST_F(RasterDC, TextPlacementAndBackground)
{
    // The default alignment puts the text's top at y.
    dc->SetBkMode(TRANSPARENT);
    dc->TextOut(2, 10, "HH");
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 10)), 0);
    EXPECT_GT(CountNonWhite(QRect(0, 10, 32, 22)), 0);

    // By the baseline the letters stand above y.
    image.fill(Qt::white);
    dc->SetTextAlign(TA_BASELINE | TA_LEFT);
    dc->TextOut(2, 20, "HH");
    EXPECT_GT(CountNonWhite(QRect(0, 0, 32, 20)), 0);
    EXPECT_EQ(CountNonWhite(QRect(0, 21, 32, 11)), 0);

    // Opaque: the whole extent box is filled with the background colour.
    image.fill(Qt::white);
    dc->SetTextAlign(TA_TOP | TA_LEFT);
    dc->SetBkMode(OPAQUE);
    dc->SetBkColor(kBlue);
    const QSize extent = dc->GetTextExtent("x");
    ASSERT_GT(extent.width(), 0);
    ASSERT_GT(extent.height(), 0);
    dc->TextOut(1, 1, "x");
    EXPECT_EQ(At(1, 1), kBlue);
    EXPECT_EQ(At(0, 0), kWhite);

    // An escapement of 90 degrees turns the text counter-clockwise: it runs upward from (x, y).
    image.fill(Qt::white);
    dc->SetBkMode(TRANSPARENT);
    auto font = std::make_shared<tvr::platform::FontObject>();
    font->font.setPixelSize(10);
    font->escapement = 900;
    dc->SelectObject(HFONT(font));
    dc->TextOut(5, 30, "HHH");
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 5, 32)), 0);
    EXPECT_GT(CountNonWhite(QRect(5, 0, 15, 30)), 0);
    EXPECT_EQ(CountNonWhite(QRect(0, 31, 32, 1)), 0);

    // Right-aligned text ends at x.
    image.fill(Qt::white);
    font->escapement = 0;
    dc->SetTextAlign(TA_RIGHT | TA_TOP);
    dc->TextOut(16, 2, "HH");
    EXPECT_EQ(CountNonWhite(QRect(17, 0, 15, 32)), 0);
    EXPECT_GT(CountNonWhite(QRect(0, 0, 17, 32)), 0);
}

TEST(DeviceContextText, RememberedGlyphsDrawWhatThePainterDraws)
{
    // Texts are shaped once per font and device and drawn from the kept glyphs: the same pixels as the
    // painter's own text drawing, in each font, turned, and again after the font changed in between.
    struct Case {
        const char* name;
        const char* text;
        int pixelSize;
        bool bold, italic, underline;
        int escapement;
    } cases[] = {
        {"axis label", "-12.5", 11, false, false, false, 0},
        {"exponent", "1.25e+03 mV", 13, false, false, false, 0},
        {"Windows-1252",
         "\xB5V \xC4\xD6\xDC \xB0"
         "C",
         12, false, false, false, 0},
        {"bold italic", "Pane 3 [bar]", 15, true, true, false, 0},
        {"underlined", "Link", 12, false, false, true, 0},
        {"turned", "Turned 0.001", 12, false, false, false, 900},
        {"kerned pairs", "AVAWAVTo", 17, false, false, false, 0},
    };
    QImage image(160, 120, QImage::Format_RGB32);
    QImage expected(160, 120, QImage::Format_RGB32);
    DeviceContext dc(&image);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(0x102030);
    QImage white(image.size(), image.format());
    white.fill(Qt::white);
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (round == 0 ? " (first round)" : " (second round)"));
            auto font = std::make_shared<tvr::platform::FontObject>();
            font->font.setPixelSize(c.pixelSize);
            font->font.setBold(c.bold);
            font->font.setItalic(c.italic);
            font->font.setUnderline(c.underline);
            font->escapement = c.escapement;
            dc.SelectObject(HFONT(font));
            // Twice: shaped, then drawn from what was kept.
            ASSERT_TRUE(dc.TextOut(20, 100, c.text));
            image.fill(Qt::white);
            expected.fill(Qt::white);
            ASSERT_TRUE(dc.TextOut(20, 100, c.text));
            {
                QPainter painter(&expected);
                painter.setFont(font->font);
                painter.setPen(QColor(0x30, 0x20, 0x10));
                painter.translate(20, 100);
                painter.rotate(-c.escapement / 10.0);
                painter.drawText(QPoint(0, QFontMetrics(font->font, &expected).ascent()),
                                 tvr::platform::ToQString(c.text));
            }
            EXPECT_EQ(image, expected);
            EXPECT_NE(image, white) << "nothing drawn";
        }
    }
}

TEST(DeviceContextText, RememberedGlyphsFollowTheTargetsDensity)
{
    // A point-size font shapes differently at another density: a context retargeted on such an image
    // draws what a fresh context over it draws.
    QImage first(200, 60, QImage::Format_RGB32);
    QImage second(200, 60, QImage::Format_RGB32);
    QImage fresh(200, 60, QImage::Format_RGB32);
    second.setDotsPerMeterX(second.dotsPerMeterX() * 2);
    second.setDotsPerMeterY(second.dotsPerMeterY() * 2);
    fresh.setDotsPerMeterX(second.dotsPerMeterX());
    fresh.setDotsPerMeterY(second.dotsPerMeterY());
    for (QImage* image : {&first, &second, &fresh}) image->fill(Qt::white);
    auto font = std::make_shared<tvr::platform::FontObject>();
    font->font.setPointSize(9);
    DeviceContext dc(&first);
    dc.SelectObject(HFONT(font));
    dc.SetBkMode(TRANSPARENT);
    ASSERT_TRUE(dc.TextOut(4, 4, "-0.25 V"));
    dc.SelectImage(&second);
    ASSERT_TRUE(dc.TextOut(4, 4, "-0.25 V"));
    {
        DeviceContext reference(&fresh);
        reference.SelectObject(HFONT(font));
        reference.SetBkMode(TRANSPARENT);
        ASSERT_TRUE(reference.TextOut(4, 4, "-0.25 V"));
    }
    EXPECT_EQ(second, fresh);
    EXPECT_NE(first.copy(0, 0, 200, 60), fresh);
}

TEST_F(RasterDC, TextExtentsFollowTheSelectedFont)
{
    // Widths are remembered per font: switching fonts, or changing the selected one, measures anew.
    auto small = std::make_shared<tvr::platform::FontObject>();
    small->font.setPixelSize(10);
    auto large = std::make_shared<tvr::platform::FontObject>();
    large->font.setPixelSize(20);
    const auto expected = [&](const QFont& font, const char* text) {
        const QFontMetrics fm(font, &image);
        return QSize(fm.horizontalAdvance(QString::fromLatin1(text)), fm.ascent() + fm.descent());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& f : {small, large}) {
            dc->SelectObject(HFONT(f));
            for (const char* text : {"10.5", "0", "-123.25 mV"})
                EXPECT_EQ(dc->GetTextExtent(text), expected(f->font, text)) << text;
        }
    }
    EXPECT_NE(dc->GetTextExtent("-123.25 mV"), expected(small->font, "-123.25 mV"));
    large->font.setPixelSize(14);  // the selected font changed in place
    EXPECT_EQ(dc->GetTextExtent("-123.25 mV"), expected(large->font, "-123.25 mV"));
}

// Widths remembered by the shape of a text (its digits as zeros) are the widths of the texts themselves,
// in fonts whose digits are all alike and in fonts whose digits or pairs differ, on an image and on a
// printer's page, one context after the other (what one found about a font, the next takes).
TEST(DeviceContextText, NumbersAreAsWideAsTheirTextsMeasuredOneByOne)
{
    const char* const families[] = {
        "Liberation Sans", "DejaVu Sans", "Liberation Serif", "URW Gothic", "Z003", "C059", "Nimbus Sans"};
    const int sizes[] = {11, 17};
    std::vector<std::string> texts = {"0",        "1",     "11111",    "-1.5",       "8.88e-05",
                                      "1 000,25", "7.7",   "+0.10",    "-99999",     "1/2",
                                      "14:47:11", "(1)",   "V/4711",   "m/s\xB2/17", "\xB5V 1",
                                      "\xB5V 0",  "7-7-7", "4711 [V]", "1.1.1.1",    "0.0.0.0"};
    std::uint64_t random = 4711;
    for (int i = 0; i < 200; ++i) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        char text[40];
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random >> 61),
                      static_cast<double>(static_cast<std::int64_t>(random >> 20) % 2000001 - 1000000) / 7.0);
        texts.emplace_back(text);
    }
    QTemporaryDir folder;
    for (const char* family : families) {
        for (const int size : sizes) {
            auto font = std::make_shared<tvr::platform::FontObject>();
            font->font = QFont(QString::fromLatin1(family));
            font->font.setPixelSize(size);
            for (const int target : {0, 1, 2}) {
                for (int context = 0; context < 2; ++context) {
                    SCOPED_TRACE(std::string(family) + ", " + std::to_string(size) + " pixels, target " +
                                 std::to_string(target) + ", context " + std::to_string(context));
                    // A screen's image, a finer one, a printer's page.
                    QImage image(8, 8, QImage::Format_RGB32);
                    if (target == 1) {
                        image.setDotsPerMeterX(11811);
                        image.setDotsPerMeterY(11811);
                    }
                    QPrinter printer(QPrinter::HighResolution);
                    printer.setOutputFormat(QPrinter::PdfFormat);
                    printer.setOutputFileName(folder.filePath(QString::number(context) + ".pdf"));
                    QPaintDevice* device = target == 2 ? static_cast<QPaintDevice*>(&printer) : &image;
                    const QFontMetrics metrics(font->font, device);
                    DeviceContext dc(device);
                    dc.SelectObject(HFONT(font));
                    for (const std::string& text : texts)
                        EXPECT_EQ(dc.GetTextExtent(text).width(),
                                  metrics.horizontalAdvance(tvr::platform::ToQString(text)))
                            << text;
                }
            }
        }
    }
}

TEST_F(RasterDC, DrawTextMeasuresAndClips)
{
    QRect measured(3, 4, 0, 0);
    const int height = dc->DrawText("Wide text", measured, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(measured.topLeft(), QPoint(3, 4));
    EXPECT_GT(measured.width(), 0);
    EXPECT_EQ(measured.height(), height);
    EXPECT_EQ(CountNonWhite(QRect(0, 0, 32, 32)), 0);  // measuring draws nothing

    dc->SetBkMode(TRANSPARENT);
    QRect box(4, 4, 6, 20);
    dc->DrawText("WWWWWWWW", box, DT_SINGLELINE | DT_VCENTER);
    EXPECT_GT(CountNonWhite(box), 0);
    EXPECT_EQ(CountNonWhite(QRect(10, 0, 22, 32)), 0);
}

TEST_F(RasterDC, SelectionsReturnThePrevious)
{
    const HBRUSH red = CreateSolidBrush(kRed);
    const HBRUSH first = dc->SelectObject(red);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->colour, kWhite);  // the default brush
    EXPECT_EQ(dc->SelectObject(first), red);
    EXPECT_FALSE(dc->SelectObject(HBRUSH{}));  // nothing to select: unchanged
    EXPECT_EQ(dc->GetCurrentBrush(), first);
    EXPECT_EQ(dc->SetTextColor(kRed), kBlack);
    EXPECT_EQ(dc->SetBkMode(TRANSPARENT), OPAQUE);
    EXPECT_EQ(dc->SetBkMode(7), 0);
    EXPECT_EQ(dc->GetBkMode(), TRANSPARENT);
    EXPECT_EQ(dc->SetTextAlign(TA_BASELINE), TA_TOP | TA_LEFT);
}

TEST(DeviceContextTargets, MemoryContextRetargetsAndResizes)
{
    auto dc = DeviceContext::CreateMemoryDC(8, 6);
    ASSERT_TRUE(dc->HasPixels());
    EXPECT_EQ(dc->Size(), QSize(8, 6));
    EXPECT_EQ(dc->GetPixel(7, 5), kWhite);
    EXPECT_GT(dc->LogicalDpiX(), 0);
    EXPECT_EQ(dc->GetDeviceCaps(HORZRES), 8);

    dc->IntersectClipRect(0, 0, 100, 100);
    dc->ResizeImage(40, 30);
    EXPECT_EQ(dc->Size(), QSize(40, 30));
    EXPECT_EQ(dc->GetClipBox(), QRect(0, 0, 8, 6));  // the clip was cut to the old bounds
    dc->RemoveClip();
    EXPECT_EQ(dc->SetPixel(39, 29, kRed), kRed);

    QImage other(5, 5, QImage::Format_RGB32);
    other.fill(Qt::black);
    dc->SelectImage(&other);
    EXPECT_EQ(dc->Image(), &other);
    dc->SetPixel(4, 4, kRed);
    EXPECT_EQ(tvr::platform::FromQRgb(other.pixel(4, 4)), kRed);
    dc->SelectImage(nullptr);
    EXPECT_EQ(dc->Size(), QSize(40, 30));
    EXPECT_TRUE(dc->Finish());
    EXPECT_TRUE(dc->Finish());
    EXPECT_EQ(dc->SetPixel(0, 0, kRed), CLR_INVALID);  // nothing after the end
}

TEST(DeviceContextTargets, ImagesWithoutThirtyTwoBitPixels)
{
    QImage grey(4, 4, QImage::Format_Grayscale8);
    grey.fill(0);
    DeviceContext dc(&grey);
    EXPECT_FALSE(dc.HasPixels());
    EXPECT_EQ(dc.GetPixel(0, 0), CLR_INVALID);
    EXPECT_EQ(dc.ScanLine(0), nullptr);

    QImage null;
    DeviceContext none(&null);
    EXPECT_FALSE(none.IsActive());
    EXPECT_FALSE(none.LineTo(3, 3));
    EXPECT_FALSE(none.Finish());
}

// An image of two pixels a point drawn on as its own paper (a high-density screen's picture): an inverted
// rectangle of points turns exactly the pixels under it, and turns them back the second time; a
// printer's page shown on an image gets no inversion, as the printer gets none.
TEST(DeviceContextTargets, InversionOnAnImageOfFinerPixels)
{
    QImage fine(64, 64, QImage::Format_RGB32);
    fine.setDevicePixelRatio(2.0);
    fine.fill(Qt::white);
    fine.setPixel(7, 9, qRgb(0x12, 0x34, 0x56));
    const QImage before = fine.copy();
    {
        DeviceContext dc(&fine, &fine);
        EXPECT_FALSE(dc.HasPixels());
        EXPECT_TRUE(dc.ShowsOwnPage());
        EXPECT_TRUE(dc.PatBlt(3, 2, 1, 4, DSTINVERT));
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool under = x >= 6 && x < 8 && y >= 4 && y < 12;
            ASSERT_EQ(fine.pixel(x, y), under ? before.pixel(x, y) ^ 0x00FFFFFFu : before.pixel(x, y))
                << x << "," << y;
        }
    {
        DeviceContext dc(&fine, &fine);
        dc.InvertRect(QRect(3, 2, 1, 4));
    }
    EXPECT_EQ(fine, before);

    QPrinter printer(QPrinter::HighResolution);
    QImage page(64, 64, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QImage blank = page.copy();
    {
        DeviceContext dc(&page, &printer);
        EXPECT_FALSE(dc.ShowsOwnPage());
        EXPECT_FALSE(dc.PatBlt(0, 0, 8, 8, DSTINVERT));
    }
    EXPECT_EQ(page, blank);
}

// Lines between whole points on a picture of finer pixels: a one-point pen covers the device pixels of
// the point's square, half a point lower covers the pixels half a point lower; a point alone is its square.
// Other targets draw on whole points only.
TEST(DeviceContextTargets, LinesBetweenPointsOnAnImageOfFinerPixels)
{
    for (const auto& [ratio, steps] : {std::pair{2.0, 2}, {2.25, 3}, {1.0, 1}}) {
        QImage fine(40, 40, QImage::Format_RGB32);
        fine.setDevicePixelRatio(ratio);
        fine.fill(Qt::white);
        DeviceContext dc(&fine, &fine);
        EXPECT_EQ(dc.FineSteps(), steps) << ratio;
    }
    QImage fine(40, 40, QImage::Format_RGB32);
    fine.setDevicePixelRatio(2.0);
    fine.fill(Qt::white);
    {
        DeviceContext dc(&fine, &fine);
        dc.SelectObject(CreatePen(PS_SOLID, 1, kBlue));
        const QPointF across[] = {{2.0, 3.5}, {10.0, 3.5}};
        EXPECT_TRUE(dc.PolylineF(across, 2));
        const QPointF down[] = {{15.5, 2.0}, {15.5, 10.0}};
        EXPECT_TRUE(dc.PolylineF(down, 2));
        const QPointF dot(4.5, 12.0);
        EXPECT_TRUE(dc.PolylineF(&dot, 1));
    }
    const QRgb blue = tvr::platform::ToQRgb(kBlue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Device pixels: the line across at rows 7 and 8 from column 4 (its end point's pixels left out
            // by the flat cap); the line down at columns 31 and 32; the dot at 9..10 x 24..25.
            const bool across = y >= 7 && y < 9 && x >= 5 && x < 20;
            const bool down = x >= 31 && x < 33 && y >= 5 && y < 20;
            const bool dot = x >= 9 && x < 11 && y >= 24 && y < 26;
            const bool unsure = (y >= 7 && y < 9 && (x == 4 || x == 20 || x == 21)) ||
                                (x >= 31 && x < 33 && (y == 4 || y == 20 || y == 21));
            if (unsure) continue;
            ASSERT_EQ(fine.pixel(x, y) == blue, across || down || dot) << x << "," << y;
        }
    QImage plain(16, 16, QImage::Format_RGB32);
    plain.fill(Qt::white);
    DeviceContext pixels(&plain);
    EXPECT_EQ(pixels.FineSteps(), 1);
    const QPointF line[] = {{1.5, 1.5}, {8.5, 1.5}};
    EXPECT_FALSE(pixels.PolylineF(line, 2));
}

// Draws the same small figure on any context.
void DrawSample(DeviceContext& dc)
{
    dc.SelectObject(CreatePen(PS_DASH, 1, kBlue));
    dc.MoveTo(2, 2);
    dc.LineTo(28, 2);
    dc.SelectObject(CreateSolidBrush(kRed));
    const QPoint triangle[] = {{4, 28}, {16, 8}, {28, 28}};
    dc.Polygon(triangle, 3);
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(4, 4, "Abc \xE4\x80");  // Windows-1252: a-umlaut, euro
    dc.SetPixel(1, 1, kBlack);
}

TEST(DeviceContextTargets, SvgAndPdfHaveNoPixelsButDraw)
{
    QByteArray svg;
    {
        QBuffer buffer(&svg);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(32, 32));
        generator.setViewBox(QRect(0, 0, 32, 32));
        DeviceContext dc(&generator);
        ASSERT_TRUE(dc.IsActive());
        EXPECT_FALSE(dc.HasPixels());
        EXPECT_EQ(dc.GetPixel(1, 1), CLR_INVALID);
        EXPECT_EQ(dc.ScanLine(0), nullptr);
        EXPECT_FALSE(dc.PatBlt(0, 0, 4, 4, DSTINVERT));  // inversion needs pixels
        DrawSample(dc);
        EXPECT_EQ(dc.SetPixel(3, 3, kRed), kRed);  // painted as a one-pixel square
        EXPECT_TRUE(dc.Finish());
    }
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("polygon") || svg.contains("path"));

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/dc-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("sample.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        DeviceContext dc(&printer);
        ASSERT_TRUE(dc.IsActive());
        EXPECT_FALSE(dc.HasPixels());
        EXPECT_GE(dc.LogicalDpiX(), 300);
        EXPECT_GT(dc.GetDeviceCaps(HORZSIZE), 100);  // an A4 or letter page in millimetres
        DrawSample(dc);
        EXPECT_TRUE(dc.Finish());
    }
    EXPECT_GT(QFileInfo(file).size(), 100);
}

}  // namespace
