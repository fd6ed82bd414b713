#include "foundation/img_quantizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Rgb = std::tuple<int, int, int>;

// A device-independent bitmap: 40-byte header, palette, rows padded to 4 bytes (first row in memory
// first).
class Dib {
public:
    Dib(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t colorsUsed = 0)
    {
        U32(40)
            .U32(static_cast<std::uint32_t>(width))
            .U32(static_cast<std::uint32_t>(height))
            .U16(1)
            .U16(bits);
        U32(0).U32(0).U32(0).U32(0).U32(colorsUsed).U32(0);
        m_stride = ((bits * width + 31) / 32) * 4;
    }
    Dib& Palette(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0)
    {
        m_bytes.insert(m_bytes.end(), {b, g, r, a});
        return *this;
    }
    // Rows of raw bytes; each is padded to the stride.
    Dib& Row(std::vector<std::uint8_t> bytes)
    {
        bytes.resize(static_cast<std::size_t>(m_stride), 0);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    Dib& U16(std::uint32_t v)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(v));
        m_bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Dib& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }

    std::int32_t m_stride = 0;
    std::vector<std::uint8_t> m_bytes;
};

// A 24-bit bitmap, one row, of the given colours.
Dib TrueColorRow(const std::vector<Rgb>& colors)
{
    Dib dib(static_cast<std::int32_t>(colors.size()), 1, 24);
    std::vector<std::uint8_t> row;
    for (const auto& [r, g, b] : colors)
        row.insert(row.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(r)});
    return dib.Row(row);
}

std::vector<Rgb> Palette(const CTVRImgQuantizer& q, std::vector<int>* alpha = nullptr)
{
    std::vector<std::uint8_t> table(4 * 256, 0);
    const std::uint32_t n = q.SetColorTable(table.data());
    EXPECT_EQ(n, q.GetPaletteSize());
    std::vector<Rgb> colors;
    for (std::uint32_t i = 0; i < n; ++i) {
        colors.emplace_back(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
        if (alpha != nullptr) alpha->push_back(table[4 * i + 3]);
    }
    return colors;
}

TEST(ImgQuantizer, ColoursThatDifferAboveBitZeroKeepTheirOwnEntryUpTo256)
{
    std::vector<Rgb> colors;
    for (int i = 0; i < 256; ++i) colors.emplace_back((i * 2) & 0xFE, (i * 38) & 0xFE, (255 - i) & 0xFE);
    CTVRImgQuantizer q(256, 7);
    const Dib dib = TrueColorRow(colors);
    ASSERT_TRUE(q.ProcessImage(dib.Bytes().data(), dib.Bytes().size()));
    EXPECT_EQ(q.GetColorCount(), 256u);
    const std::vector<Rgb> palette = Palette(q);
    EXPECT_EQ(std::set<Rgb>(palette.begin(), palette.end()), std::set<Rgb>(colors.begin(), colors.end()));

    // One more such colour forces a reduction.
    colors.emplace_back(0x10, 0x20, 0x32);
    CTVRImgQuantizer more(256, 7);
    const Dib bigger = TrueColorRow(colors);
    ASSERT_TRUE(more.ProcessImage(bigger.Bytes().data(), bigger.Bytes().size()));
    EXPECT_LT(more.GetColorCount(), 257u);
    EXPECT_LE(Palette(more).size(), 256u);
}

TEST(ImgQuantizer, OneColourAndColoursSharingALeaf)
{
    CTVRImgQuantizer q(256, 7);
    const Dib dib = TrueColorRow({{10, 200, 31}, {10, 200, 31}, {11, 201, 30}});
    ASSERT_TRUE(q.ProcessImage(dib.Bytes().data(), dib.Bytes().size()));
    // Bit 0 does not count at depth 7: the three pixels share a leaf, whose colour is their mean + 0.5.
    EXPECT_EQ(Palette(q), std::vector<Rgb>({{10, 200, 31}}));
}

TEST(ImgQuantizer, FewerThanSixteenColoursAreWeightedMeansOfNeighbouringLeaves)
{
    // Eight leaves in walk order (the child index is red bit 4, green bit 2, blue bit 1 of the top bit).
    const std::vector<Rgb> leaves = {{0, 0, 0},   {0, 0, 200},   {0, 200, 0},   {0, 200, 200},
                                     {200, 0, 0}, {200, 0, 200}, {200, 200, 0}, {200, 200, 200}};
    std::vector<Rgb> pixels;
    for (std::size_t i = 0; i < leaves.size(); ++i)
        for (std::size_t k = 0; k <= i % 2; ++k) pixels.push_back(leaves[i]);  // odd leaves count twice
    CTVRImgQuantizer q(4, 8);
    const Dib dib = TrueColorRow(pixels);
    ASSERT_TRUE(q.ProcessImage(dib.Bytes().data(), dib.Bytes().size()));
    EXPECT_EQ(q.GetColorCount(), 8u);
    // Entry j merges leaves 2j and 2j + 1 with weights 1 and 2: (a + 2b) / 3 + 0.5.
    EXPECT_EQ(Palette(q), std::vector<Rgb>({{0, 0, 133}, {0, 200, 133}, {200, 0, 133}, {200, 200, 133}}));
}

TEST(ImgQuantizer, PaletteBitmapsAndRefusedDepths)
{
    // 4 bits per pixel, two pixels per byte, the high nibble first; the palette's fourth byte is alpha.
    Dib four(3, 1, 4, 2);
    four.Palette(255, 0, 0, 7).Palette(0, 0, 255, 9).Row({0x01, 0x10});
    CTVRImgQuantizer q(256, 8);
    ASSERT_TRUE(q.ProcessImage(four.Bytes().data(), four.Bytes().size()));
    std::vector<int> alpha;
    EXPECT_EQ(Palette(q, &alpha), std::vector<Rgb>({{0, 0, 255}, {255, 0, 0}}));
    EXPECT_EQ(alpha, std::vector<int>({9, 7}));

    // 1 bit per pixel, the most significant bit first.
    Dib one(10, 1, 1, 2);
    one.Palette(0, 0, 0).Palette(255, 255, 255).Row({0x80, 0x00});
    CTVRImgQuantizer mono(256, 8);
    ASSERT_TRUE(mono.ProcessImage(one.Bytes().data(), one.Bytes().size()));
    EXPECT_EQ(mono.GetColorCount(), 2u);

    // 24 bits per pixel with a palette of two colours: the rows start after it, the palette is no pixel.
    Dib trueWithPalette(2, 1, 24, 2);
    trueWithPalette.Palette(1, 2, 3).Palette(4, 5, 6).Row({0x10, 0x20, 0xF0, 0x80, 0x90, 0xA0});
    CTVRImgQuantizer withPalette(256, 8);
    ASSERT_TRUE(withPalette.ProcessImage(trueWithPalette.Bytes().data(), trueWithPalette.Bytes().size()));
    const std::vector<Rgb> colours = Palette(withPalette);
    EXPECT_EQ(std::set<Rgb>(colours.begin(), colours.end()),
              std::set<Rgb>({{0xF0, 0x20, 0x10}, {0xA0, 0x90, 0x80}}));

    for (std::uint16_t bits : {16, 32}) {
        SCOPED_TRACE(bits);
        Dib dib(1, 1, bits);
        dib.Row({1, 2, 3, 4});
        CTVRImgQuantizer refused(256, 8);
        EXPECT_FALSE(refused.ProcessImage(dib.Bytes().data(), dib.Bytes().size()));
        EXPECT_EQ(refused.GetColorCount(), 0u);
    }
    // A header that promises more rows than the buffer holds.
    const Dib cut = TrueColorRow({{1, 2, 3}});
    CTVRImgQuantizer shortBuffer(256, 8);
    EXPECT_FALSE(shortBuffer.ProcessImage(cut.Bytes().data(), cut.Bytes().size() - 1));
    EXPECT_EQ(shortBuffer.GetColorCount(), 0u);
}

TEST(ImgQuantizer, SumsOfManyBrightPixelsDoNotWrap)
{
    // 255 x 17 million exceeds 32 bits.
    CTVRImgQuantizer q(256, 7);
    for (std::uint32_t i = 0; i < 17'000'000; ++i) q.AddPixel(255, 254, 253, 0);
    EXPECT_EQ(Palette(q), std::vector<Rgb>({{255, 254, 253}}));
}

}  // namespace
