#include "foundation/pixmap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A w x h picture whose pixel (x, y) holds y * 16 + x + 1 (never 0, so a missed pixel shows).
CTVRPixmap Numbered(std::uint32_t w, std::uint32_t h)
{
    CTVRPixmap p;
    EXPECT_TRUE(p.Create(w, h));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            p.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), y * 16 + x + 1);
        }
    }
    return p;
}

std::vector<std::uint32_t> Pixels(const CTVRPixmap& p)
{
    return std::vector<std::uint32_t>(p.GetPixels(),
                                      p.GetPixels() + std::size_t{p.GetWidth()} * p.GetHeight());
}

}  // namespace

TEST(PixmapTest, CreateRefusesOverflowingAndHugeSizes)
{
    CTVRPixmap p;
    EXPECT_TRUE(p.Create(2, 2));
    EXPECT_EQ(Pixels(p), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    // 65536 x 65536 overflows a 32-bit pixel count; 0xFFFFFFFF x 0xFFFFFFFF overflows 64-bit byte counts.
    EXPECT_FALSE(p.Create(65536, 65536));
    EXPECT_EQ(p.GetWidth(), 0u);
    EXPECT_EQ(p.GetHeight(), 0u);
    EXPECT_TRUE(p.IsEmpty());
    EXPECT_FALSE(p.Create(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(p.Create(static_cast<std::uint32_t>(CTVRPixmap::kMaxPixels) + 1, 1));
    EXPECT_TRUE(p.Create(0, 5));
    EXPECT_TRUE(p.IsEmpty());
}

TEST(PixmapTest, CopyCompareAndAssign)
{
    CTVRPixmap a = Numbered(2, 2);
    CTVRPixmap b(a);
    EXPECT_EQ(a, b);
    b.SetPixel(1, 1, 99);
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    const CTVRPixmap& same = b;
    b = same;  // self-assignment keeps the picture
    EXPECT_EQ(Pixels(b), (std::vector<std::uint32_t>{1, 2, 17, 18}));
    CTVRPixmap empty1, empty2;
    EXPECT_EQ(empty1, empty2);
    EXPECT_NE(empty1, a);
    b.Free();
    EXPECT_EQ(b, empty1);
}

TEST(PixmapTest, PixelAccessClampsReadsAndIgnoresOutsideWrites)
{
    CTVRPixmap p = Numbered(10, 10);
    EXPECT_EQ(p.GetPixel(-5, 1000), p.GetPixel(0, 9));
    EXPECT_EQ(p.GetPixel(1000, -1), p.GetPixel(9, 0));
    EXPECT_EQ(p.GetPixel(3, 4), 4u * 16 + 3 + 1);
    CTVRPixmap before(p);
    p.SetPixel(-1, 0, 7);
    p.SetPixel(10, 0, 7);
    p.SetPixel(0, 10, 7);
    EXPECT_EQ(p, before);
    EXPECT_EQ(CTVRPixmap().GetPixel(0, 0), 0u);
}

TEST(PixmapTest, ResizeFromKeepsRowsApart)
{
    // 1 x 1 to 3 x 3: every pixel is the source pixel.
    CTVRPixmap one = Numbered(1, 1);
    CTVRPixmap out;
    out.ResizeFrom(one, 3, 3);
    EXPECT_EQ(Pixels(out), std::vector<std::uint32_t>(9, 1));

    // 2 x 2 to 4 x 4: the last column takes the last source column of the same row, never the first
    // pixel of the next row.
    CTVRPixmap two = Numbered(2, 2);
    out.ResizeFrom(two, 4, 4);
    EXPECT_EQ(Pixels(out), (std::vector<std::uint32_t>{1, 2, 2, 2,      //
                                                       17, 18, 18, 18,  //
                                                       17, 18, 18, 18,  //
                                                       17, 18, 18, 18}));

    // Shrinking 10 x 10 to 2 x 2 picks rows and columns 0 and 5.
    out.ResizeFrom(Numbered(10, 10), 2, 2);
    EXPECT_EQ(Pixels(out), (std::vector<std::uint32_t>{1, 6, 5 * 16 + 1, 5 * 16 + 6}));

    // A source without pixels leaves the target without pixels.
    out.ResizeFrom(CTVRPixmap(), 4, 4);
    EXPECT_TRUE(out.IsEmpty());
    // Resizing from itself works on a copy.
    CTVRPixmap self = Numbered(2, 2);
    self.ResizeFrom(self, 1, 1);
    EXPECT_EQ(Pixels(self), (std::vector<std::uint32_t>{1}));
}

TEST(PixmapTest, CopyRegionRunsOnIntoTheNextRow)
{
    CTVRPixmap source = Numbered(2, 2);
    CTVRPixmap region;
    region.CopyRegion(source, 3, 2);
    // Index i * 2 + j, clamped to the last source pixel.
    EXPECT_EQ(Pixels(region), (std::vector<std::uint32_t>{1, 2, 17, 17, 18, 18}));
    region.CopyRegion(CTVRPixmap(), 3, 2);
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_EQ(region.GetWidth(), 3u);  // the size stays
}

TEST(PixmapTest, ExportAndImportBitsByDepthAndSwap)
{
    CTVRPixmap p;
    ASSERT_TRUE(p.Create(1, 1));
    p.SetPixel(0, 0, 0x00112233);  // memory bytes 33 22 11 00
    struct Case {
        std::int32_t bits;
        bool swap;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {32, false, {0x33, 0x22, 0x11, 0x00}},
        {32, true, {0x11, 0x22, 0x33, 0x00}},
        {24, false, {0x11, 0x22, 0x33}},
        {24, true, {0x33, 0x22, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, swap " << c.swap);
        std::vector<std::uint8_t> buffer(c.bytes.size(), 0xEE);
        ASSERT_EQ(p.GetBitsSize(c.bits), c.bytes.size());
        ASSERT_TRUE(p.ExportBits(buffer.data(), buffer.size(), c.bits, c.swap));
        EXPECT_EQ(buffer, c.bytes);
        CTVRPixmap back;
        ASSERT_TRUE(back.Create(1, 1));
        ASSERT_TRUE(back.ImportBits(buffer.data(), buffer.size(), c.bits, c.swap));
        // Import reads 24-bit bytes in the order export writes them with the other swap flag.
        EXPECT_EQ(back.GetPixel(0, 0), c.bits == 32 ? 0x00112233u : 0x00332211u);
    }
}

TEST(PixmapTest, BitsRefuseShortBuffersAndOtherDepths)
{
    CTVRPixmap p = Numbered(2, 2);
    const CTVRPixmap before(p);
    std::vector<std::uint8_t> shortBuffer(15, 0xAB);
    EXPECT_FALSE(p.ImportBits(shortBuffer.data(), shortBuffer.size(), 32, false));
    EXPECT_FALSE(p.ExportBits(shortBuffer.data(), shortBuffer.size(), 32, false));
    EXPECT_EQ(shortBuffer, std::vector<std::uint8_t>(15, 0xAB));
    std::vector<std::uint8_t> buffer(64, 0);
    EXPECT_FALSE(p.ImportBits(buffer.data(), buffer.size(), 16, false));
    EXPECT_FALSE(p.ImportBits(nullptr, 16, 32, false));
    EXPECT_EQ(p, before);
}

TEST(PixmapTest, DrawingStoresColoursAsRgbAndClips)
{
    CTVRPixmap p;
    ASSERT_TRUE(p.Create(4, 3));
    p.DrawHLine(1, 3, 0, 0x000000FF);  // pure red
    EXPECT_EQ(p.GetPixel(0, 0), 0u);
    EXPECT_EQ(p.GetPixel(1, 0), 0x00FF0000u);
    EXPECT_EQ(p.GetPixel(2, 0), 0x00FF0000u);
    EXPECT_EQ(p.GetPixel(3, 0), 0u);
    p.DrawHLine(3, 3, 1, 0xFFFFFF);  // empty
    EXPECT_EQ(p.GetPixel(3, 1), 0u);
    p.DrawVLine(3, 0, 3, 0x00FF0000);  // blue, end excluded
    EXPECT_EQ(p.GetPixel(3, 0), 0x000000FFu);
    EXPECT_EQ(p.GetPixel(3, 2), 0x000000FFu);
    // Outside coordinates are clipped, not written past the image.
    p.DrawHLine(-100, 100, 2, 0x00FF00);
    p.DrawVLine(-1, -100, 100, 0x123456);
    p.DrawLine(-5, -5, 100, 100, 0x123456);
    EXPECT_EQ(p.GetPixel(0, 2), 0x0000FF00u);
}

TEST(PixmapTest, BresenhamLineDrawsBothEnds)
{
    CTVRPixmap p;
    ASSERT_TRUE(p.Create(4, 3));
    p.DrawLine(0, 0, 3, 2, 0xFFFFFF);
    EXPECT_EQ(Pixels(p), (std::vector<std::uint32_t>{0xFFFFFF, 0, 0, 0,         //
                                                     0, 0xFFFFFF, 0xFFFFFF, 0,  //
                                                     0, 0, 0, 0xFFFFFF}));
}

TEST(PixmapTest, DrawRectFillsAndFramesTheClippedArea)
{
    CTVRPixmap p;
    ASSERT_TRUE(p.Create(4, 4));
    p.DrawRect(4, 4, 0, 1, 0x0000FF, 0x00FF00);  // border red, fill green; reversed corners
    const std::uint32_t R = 0xFF0000, G = 0x00FF00;
    EXPECT_EQ(Pixels(p), (std::vector<std::uint32_t>{0, 0, 0, 0,  //
                                                     R, R, R, R,  //
                                                     R, G, G, R,  //
                                                     R, R, R, R}));
    p.DrawRect(-10, -10, 2, 2, 0x00FF00, 0x00FF00);  // same colours: plain fill, clipped
    EXPECT_EQ(p.GetPixel(0, 0), G);
    EXPECT_EQ(p.GetPixel(1, 1), G);
    EXPECT_EQ(p.GetPixel(2, 2), G);  // untouched from before
    EXPECT_EQ(p.GetPixel(2, 1), R);
}
