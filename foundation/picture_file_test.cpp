/*
 * Checks the picture codecs, and the file loader and saver, from outside. BMP files are built byte
 * by byte; GIF and JPEG files are written with giflib and libjpeg. Each file goes to a decoder: a
 * good one must yield the expected rows, and a bad one must return -1201 and leave a marker
 * picture as it was. The PictureFiles fixture writes real files into a temporary folder to test
 * the type chosen by name, save-and-load round trips, the GIF palette's nearest-entry rule and
 * that a failed save keeps the old file.
 */
#include "foundation/picture_file.h"

#include "tests/temp_dir.h"

#include <gif_lib.h>
#include <cstdio>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- BMP files by hand ----

class Bmp {
public:
    // A BITMAPINFOHEADER picture; the header may claim any size. Pixel bytes follow via Data().
    Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression = 0,
        std::uint32_t colorsUsed = 0)
    {
        // Info header fields in file order, all little-endian: size 40, width, height, one plane,
        // depth, compression, image size and both resolutions 0, colours used, colours important
        // 0. The unsigned cast keeps a negative height's two's complement bytes, so -3 is written
        // FD FF FF FF, which the layouts test reads as top row first.
        m_info = Le32(40);
        Append(m_info, Le32(static_cast<std::uint32_t>(width)));
        Append(m_info, Le32(static_cast<std::uint32_t>(height)));
        Append(m_info, Le16(1));
        Append(m_info, Le16(bits));
        Append(m_info, Le32(compression));
        Append(m_info, Le32(0));
        Append(m_info, Le32(0));
        Append(m_info, Le32(0));
        Append(m_info, Le32(colorsUsed));
        Append(m_info, Le32(0));
    }
    // The 12-byte header of the oldest form (16-bit sizes, three-byte palette entries).
    static Bmp Core(std::uint16_t width, std::uint16_t height, std::uint16_t bits)
    {
        // An ordinary builder supplies empty palette and data; its header is then replaced by the
        // 12-byte form: size 12, 16-bit width and height, planes, depth, and no compression or
        // colour-count fields.
        Bmp b(0, 0, 0);
        b.m_info = Le32(12);
        Append(b.m_info, Le16(width));
        Append(b.m_info, Le16(height));
        Append(b.m_info, Le16(1));
        Append(b.m_info, Le16(bits));
        return b;
    }
    Bmp& Extra(const Bytes& bytes)  // masks or palette after the header
    {
        Append(m_extra, bytes);
        return *this;
    }
    // Entries are stored blue, green, red plus a zero fourth byte; three=true leaves that byte out
    // for the 12-byte form. Color(1, 2, 3) appends 03 02 01 00, which decodes to 0x010203.
    Bmp& Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool three = false)
    {
        m_extra.insert(m_extra.end(), {b, g, r});
        if (!three) m_extra.push_back(0);
        return *this;
    }
    Bmp& Data(const Bytes& bytes)
    {
        Append(m_data, bytes);
        return *this;
    }
    Bytes File() const
    {
        // Pixel data starts after the 14-byte file header, the info header and any masks or
        // palette: for Bmp(2, 3, 24) with 24 data bytes the offset is 54 and the size field 78.
        const std::uint32_t offBits = static_cast<std::uint32_t>(14 + m_info.size() + m_extra.size());
        Bytes b = {'B', 'M'};
        Append(b, Le32(static_cast<std::uint32_t>(offBits + m_data.size())));
        Append(b, Le32(0));
        Append(b, Le32(offBits));
        Append(b, m_info);
        Append(b, m_extra);
        Append(b, m_data);
        return b;
    }

    static Bytes Le16(std::uint32_t v)
    {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    }
    static Bytes Le32(std::uint32_t v)
    {
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    }
    static void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

private:
    Bytes m_info, m_extra, m_data;
};

// The picture as rows of 0x00RRGGBB, top row first.
std::vector<std::vector<std::uint32_t>> Rows(const CTVRPixmap& p)
{
    std::vector<std::vector<std::uint32_t>> rows(p.GetHeight());
    for (std::uint32_t y = 0; y < p.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < p.GetWidth(); ++x) rows[y].push_back(p.GetPixel(x, y));
    return rows;
}
using Picture = std::vector<std::vector<std::uint32_t>>;

// A picture that a failed decode must leave alone.
CTVRPixmap Marker()
{
    // ExpectRefused compares `out` with a fresh Marker(), so a refused decode that changed the
    // size or the pixel is caught.
    CTVRPixmap p;
    p.Create(1, 1);
    p.SetPixel(0, 0, 0x123456);
    return p;
}

void ExpectDecoded(std::int32_t (*decode)(const std::uint8_t*, std::size_t, CTVRPixmap&), const Bytes& file,
                   const Picture& expected)
{
    CTVRPixmap p = Marker();
    ASSERT_EQ(decode(file.data(), file.size(), p), 0);
    EXPECT_EQ(Rows(p), expected);
}

void ExpectRefused(std::int32_t (*decode)(const std::uint8_t*, std::size_t, CTVRPixmap&), const Bytes& file)
{
    CTVRPixmap p = Marker();
    EXPECT_EQ(decode(file.data(), file.size(), p), TVR_PICTURE_INVALID);
    EXPECT_EQ(p, Marker());
}

TEST(PictureBmp, LayoutsReadUpright)
{
    const Picture twoByThree = {{0xFF0000, 0x00FF00}, {0x0000FF, 0x010203}, {0xFFFFFF, 0x000000}};
    struct Row {
        const char* name;
        Bytes file;
        Picture expected;
    };
    // Each 24-bit row pads to four bytes, so a 2-pixel row is six colour bytes (blue, green, red)
    // and two zeros; bytes 3, 2, 1 give 0x010203. 4-bit takes the high nibble first (0x01, 0x10
    // gives 0, 1, 1); 1-bit takes the top bit first (0xA0, 0x80 gives 1, 0, 1, 0, 0, 0, 0, 0, 1).
    // In 5-5-5, 0x7C1F has red and blue at 31, scaled to 255. The masks come red, green, blue, so
    // 0x44332211 gives 0x112233. The last file drops its final row's pad byte.
    const Row rows[] = {
        {"24 bits, bottom row first",
         Bmp(2, 3, 24)
             .Data({255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 3, 2, 1, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0})
             .File(),
         twoByThree},
        {"24 bits, top row first",
         Bmp(2, -3, 24)
             .Data({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 3, 2, 1, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0})
             .File(),
         twoByThree},
        {"8-bit palette",
         Bmp(3, 2, 8, 0, 3)
             .Color(1, 2, 3)
             .Color(4, 5, 6)
             .Color(7, 8, 9)
             .Data({2, 1, 0, 0, 0, 0, 9, 0})
             .File(),
         {{0x010203, 0x010203, 0x000000}, {0x070809, 0x040506, 0x010203}}},  // index 9: past the palette
        {"4-bit palette",
         Bmp(3, 1, 4, 0, 2).Color(10, 0, 0).Color(0, 20, 0).Data({0x01, 0x10, 0, 0}).File(),
         {{0x0A0000, 0x001400, 0x001400}}},
        {"1-bit palette",
         Bmp(9, 1, 1, 0, 2).Color(0, 0, 0).Color(255, 255, 255).Data({0xA0, 0x80, 0, 0}).File(),
         {{0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0, 0xFFFFFF}}},
        {"16 bits 5-5-5", Bmp(1, 1, 16).Data({0x1F, 0x7C, 0, 0}).File(), {{0xFF00FF}}},
        {"16-bit fields 5-6-5",
         Bmp(2, 1, 16, 3)
             .Extra(Bmp::Le32(0xF800))
             .Extra(Bmp::Le32(0x07E0))
             .Extra(Bmp::Le32(0x001F))
             .Data({0xE0, 0x07, 0x1F, 0x00})
             .File(),
         {{0x00FF00, 0x0000FF}}},
        {"32-bit fields",
         Bmp(1, 1, 32, 3)
             .Extra(Bmp::Le32(0xFF))
             .Extra(Bmp::Le32(0xFF00))
             .Extra(Bmp::Le32(0xFF0000))
             .Data({0x11, 0x22, 0x33, 0x44})
             .File(),
         {{0x112233}}},
        {"32 bits plain", Bmp(1, 1, 32).Data({0x11, 0x22, 0x33, 0xFF}).File(), {{0x332211}}},
        {"oldest header",
         Bmp::Core(2, 1, 8).Color(9, 8, 7, true).Color(1, 1, 1, true).Data({1, 0, 0, 0}).File(),
         {{0x010101, 0x090807}}},
        {"last row without padding",
         Bmp(1, 2, 24).Data({1, 2, 3, 0, 4, 5, 6}).File(),
         {{0x060504}, {0x030201}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectDecoded(DecodeBmp, row.file, row.expected);
    }
}

TEST(PictureBmp, RunLengthCodes)
{
    // Rows are coded bottom first. Row 2 (bottom): run of 3 x index 1, then a run of 4 that overflows
    // the 4-pixel row (dropped), end of line. Row 1: absolute run of 3 (padded), end of line. Row 0: a
    // delta of one column and an end of picture, so the rest stays index 0.
    const Bytes rle8 = {3, 1, 4, 2, 0, 0, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1};
    // Compression 1 is RLE8 over black, 0xFF0000, 0x0000FF. The run of four only fills the bottom
    // row's one free pixel, and after the top row's delta the pair 1, 2 is a run of one index 2,
    // which puts blue in column 1.
    ExpectDecoded(
        DecodeBmp, Bmp(4, 3, 8, 1, 3).Color(0, 0, 0).Color(255, 0, 0).Color(0, 0, 255).Data(rle8).File(),
        {{0, 0x0000FF, 0, 0}, {0x0000FF, 0xFF0000, 0x0000FF, 0}, {0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF}});
    // RLE4: a run alternates the two nibbles; an absolute run of 3 nibbles takes 2 bytes.
    const Bytes rle4 = {3, 0x12, 0, 0, 0, 3, 0x21, 0x20, 0, 1};
    // Compression 2 is RLE4: 3, 0x12 gives 1, 2, 1 on the bottom row; the absolute bytes 0x21,
    // 0x20 give 2, 1, 2 with the fourth nibble unused, and two bytes need no pad.
    ExpectDecoded(DecodeBmp,
                  Bmp(3, 2, 4, 2, 3).Color(0, 0, 0).Color(1, 1, 1).Color(2, 2, 2).Data(rle4).File(),
                  {{0x020202, 0x010101, 0x020202}, {0x010101, 0x020202, 0x010101}});
    // Cut inside an instruction, or a delta that reads past the data.
    ExpectRefused(DecodeBmp, Bmp(4, 1, 8, 1, 2).Color(0, 0, 0).Color(1, 1, 1).Data({0, 5, 1, 1}).File());
    // Here the delta 0, 2 has only one of its two offset bytes; in the file above, 0, 5 announces
    // five absolute indexes with only two bytes left.
    ExpectRefused(DecodeBmp, Bmp(4, 1, 8, 1, 2).Color(0, 0, 0).Color(1, 1, 1).Data({3, 1, 0, 2, 1}).File());
    // Top-down run-length pictures do not exist.
    ExpectRefused(DecodeBmp, Bmp(1, -1, 8, 1, 1).Color(0, 0, 0).Data({1, 0, 0, 1}).File());
}

TEST(PictureBmp, DamagedAndLyingFilesLeaveThePictureAlone)
{
    // Two 24-bit rows of eight bytes, every byte 7: a 70-byte file that the damaged rows below are
    // cut or patched from.
    const Bytes good = Bmp(2, 2, 24).Data(Bytes(16, 7)).File();
    ExpectDecoded(DecodeBmp, good, {{0x070707, 0x070707}, {0x070707, 0x070707}});
    struct Row {
        const char* name;
        Bytes file;
    };
    Bytes hugeHeader = good;
    // Byte 14 is the low byte of the info header's size, right after the 14-byte file header.
    hugeHeader[14] = 200;
    Bytes offsetPastEnd = good;
    // Bytes 10 to 13 hold the data offset 54; setting the low two to 0xFF makes it 65535, far past
    // the 70-byte file.
    offsetPastEnd[10] = 0xFF;
    offsetPastEnd[11] = 0xFF;
    // Traces: the huge header claims 10^10 pixels over 16 data bytes; cutting four bytes leaves
    // the top row four bytes, short of its six colour bytes, unlike the pad-only cut accepted
    // above; a 1-bit picture can index two entries, not three; 200 entries would need 800 palette
    // bytes; compression 3 takes masks, here with 24 bits; a 16-bit mask of 0x1F0000 reaches above
    // bit 15.
    const Row rows[] = {
        {"empty", {}},
        {"no magic", Bytes(good.begin() + 2, good.end())},
        {"100000 x 100000 claimed", Bmp(100000, 100000, 24).Data(Bytes(16, 0)).File()},
        {"width 0", Bmp(0, 2, 24).Data(Bytes(16, 0)).File()},
        {"height 0", Bmp(2, 0, 24).Data(Bytes(16, 0)).File()},
        {"negative width", Bmp(-2, 2, 24).Data(Bytes(16, 0)).File()},
        {"cut pixel data", Bytes(good.begin(), good.end() - 4)},
        {"cut header", Bytes(good.begin(), good.begin() + 30)},
        {"header size beyond 124", hugeHeader},
        {"data offset past the end", offsetPastEnd},
        {"palette larger than the depth",
         Bmp(1, 1, 1, 0, 3).Color(0, 0, 0).Color(1, 1, 1).Color(2, 2, 2).Data({0, 0, 0, 0}).File()},
        {"palette past the end", Bmp(1, 1, 8, 0, 200).Data({0, 0, 0, 0}).File()},
        {"fields on 24 bits", Bmp(1, 1, 24, 3).Extra(Bytes(12, 0xFF)).Data({0, 0, 0, 0}).File()},
        {"16-bit mask wider than the pixel",
         Bmp(1, 1, 16, 3).Extra(Bmp::Le32(0x1F0000)).Extra(Bytes(8, 0)).Data({0, 0, 0, 0}).File()},
        {"embedded JPEG", Bmp(1, 1, 24, 4).Data({0, 0, 0, 0}).File()},
        {"2 bits per pixel", Bmp(1, 1, 2).Data({0, 0, 0, 0}).File()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectRefused(DecodeBmp, row.file);
    }
}

// ---- GIF files through giflib ----

int CollectGif(GifFileType* gif, const GifByteType* data, int length)
{
    // giflib's write callback: UserData is the Bytes vector given to EGifOpen, and returning the
    // full length reports every byte as taken.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifFrame {
    GifFrame(int w, int h, std::vector<std::uint8_t> indexes, int l = 0, int t = 0, bool interlaced = false,
             std::vector<GifColorType> local = {})
        : width(w),
          height(h),
          rows(std::move(indexes)),
          left(l),
          top(t),
          interlace(interlaced),
          localMap(std::move(local))
    {
    }
    int width, height;
    std::vector<std::uint8_t> rows;  // indexes in the order the file stores them
    int left, top;
    bool interlace;
    std::vector<GifColorType> localMap;
};

// Writes a one-frame GIF into memory with 8-bit colour resolution; `background` is the screen's
// background index, shown wherever the frame does not cover the screen.
Bytes MakeGif(int width, int height, const std::vector<GifColorType>& globalMap, const GifFrame& frame,
              int background = 0)
{
    Bytes out;
    int error = 0;
    // EXPECT rather than ASSERT, because googletest's ASSERT macros only work in functions
    // returning void and this one returns the bytes.
    GifFileType* gif = EGifOpen(&out, CollectGif, &error);
    EXPECT_NE(gif, nullptr);
    // GifMakeMapObject refuses a colour count that is not a power of two; the maps used here have
    // 2 or 4 entries.
    ColorMapObject* global =
        globalMap.empty() ? nullptr : GifMakeMapObject(static_cast<int>(globalMap.size()), globalMap.data());
    ColorMapObject* local = frame.localMap.empty() ? nullptr
                                                   : GifMakeMapObject(static_cast<int>(frame.localMap.size()),
                                                                      frame.localMap.data());
    EXPECT_NE(EGifPutScreenDesc(gif, width, height, 8, background, global), GIF_ERROR);
    EXPECT_NE(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, local),
              GIF_ERROR);
    // EGifPutLine takes a non-const pointer, hence the copy. Lines enter the file in call order,
    // so an interlaced frame must already hold its rows in pass order.
    std::vector<std::uint8_t> rows = frame.rows;
    for (int y = 0; y < frame.height; ++y)
        EXPECT_NE(EGifPutLine(gif, rows.data() + static_cast<std::size_t>(y) * frame.width, frame.width),
                  GIF_ERROR);
    // Closing writes the trailer and frees `gif`; the maps are freed only afterwards.
    EGifCloseFile(gif, &error);
    if (global != nullptr) GifFreeMapObject(global);
    if (local != nullptr) GifFreeMapObject(local);
    return out;
}

// Index 0 black, 1 red, 2 green, 3 blue; four entries make a 12-byte map after the 13-byte header
// and screen descriptor.
const std::vector<GifColorType> kMap = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Indexes 1, 2, 3, 0, 2, 2 over a 2x3 frame give red, green / blue, black / green, green. In the
// last case a 2x2 frame at column 2, row 1 of a 3x2 screen with background index 3 keeps only its
// first pixel, index 1, at (2, 1); every other pixel is blue.
TEST(PictureGif, MapsFramesAndInterlace)
{
    ExpectDecoded(DecodeGif, MakeGif(2, 3, kMap, GifFrame{2, 3, {1, 2, 3, 0, 2, 2}}),
                  {{0xFF0000, 0x00FF00}, {0x0000FF, 0}, {0x00FF00, 0x00FF00}});
    // A local map wins over the global one.
    ExpectDecoded(DecodeGif, MakeGif(2, 1, kMap, GifFrame{2, 1, {1, 0}, 0, 0, false, {{9, 9, 9}, {8, 8, 8}}}),
                  {{0x080808, 0x090909}});
    // Interlaced rows arrive as 0, 8 / 4 / 2, 6, 10 / 1, 3, 5, 7, 9.
    const int order[] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
    GifFrame interlaced{1, 11, {}, 0, 0, true};
    // Stored row k is picture row order[k] and holds index order[k] % 4, so only a decoder that
    // puts each pass's rows back in place gives row r the colour kMap[r % 4].
    for (int r : order) interlaced.rows.push_back(static_cast<std::uint8_t>(r % 4));
    Picture expected;
    for (int r = 0; r < 11; ++r) {
        const GifColorType& c = kMap[static_cast<std::size_t>(r % 4)];
        expected.push_back({(std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue});
    }
    ExpectDecoded(DecodeGif, MakeGif(1, 11, kMap, interlaced), expected);
    // A frame hanging over the screen's edge is clipped; the rest of the screen has the background colour.
    ExpectDecoded(DecodeGif, MakeGif(3, 2, kMap, GifFrame{2, 2, {1, 2, 3, 3}, 2, 1}, 3),
                  {{0x0000FF, 0x0000FF, 0x0000FF}, {0x0000FF, 0x0000FF, 0xFF0000}});
}

// The image descriptor of a file with a four-entry global map starts at byte 25 (',' left top width height).
Bytes FrameAt(Bytes file, std::uint8_t left)
{
    // After ',' at byte 25 come left, top, width and height as 16-bit little-endian values, so
    // byte 26 is the low byte of left; 5 moves the 1x1 frame past the 2-wide screen.
    file[26] = left;
    return file;
}
Bytes FrameWidth(Bytes file, std::uint8_t width)
{
    // Byte 30 is the low byte of the frame's width; 0 leaves the frame with no pixels.
    file[30] = width;
    return file;
}

// The same file with its global map taken out (flag in the screen descriptor cleared).
Bytes WithoutMap(Bytes file)
{
    // Byte 10 is the screen descriptor's flag byte, whose top bit says a global map follows; bytes
    // 13 to 24 are that map's four three-byte entries.
    file[10] &= 0x7F;
    file.erase(file.begin() + 13, file.begin() + 25);
    return file;
}

// The header, screen descriptor and global map of a file, then its end: no image at all.
Bytes NoImage(const Bytes& file)
{
    // 6-byte header, 7-byte screen descriptor, 12-byte map, then ';', the GIF trailer.
    Bytes b(file.begin(), file.begin() + 13 + 3 * 4);
    b.push_back(';');
    return b;
}

TEST(PictureGif, DamagedFilesLeaveThePictureAlone)
{
    // A 4x4 frame of index 1. Cutting 6 bytes off the end reaches into its pixel data; its first 8
    // bytes hold only the header and part of the screen descriptor.
    const Bytes good = MakeGif(4, 4, kMap, GifFrame{4, 4, std::vector<std::uint8_t>(16, 1)});
    struct Row {
        const char* name;
        Bytes file;
    };
    const Row rows[] = {
        {"empty", {}},
        {"no colour map", WithoutMap(MakeGif(2, 1, kMap, GifFrame{2, 1, {1, 0}}))},
        {"frame off the screen", FrameAt(MakeGif(2, 2, kMap, GifFrame{1, 1, {1}}), 5)},
        {"empty frame", FrameWidth(MakeGif(2, 2, kMap, GifFrame{1, 1, {1}}), 0)},
        {"cut in the pixel data",
         Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 6))},
        {"cut in the header", Bytes(good.begin(), good.begin() + 8)},
        {"no image", NoImage(good)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectRefused(DecodeGif, row.file);
    }
}

// ---- JPEG files through libjpeg ----

Bytes MakeJpeg(int width, int height, int components, J_COLOR_SPACE space,
               const std::function<std::uint8_t(int x, int y, int c)>& sample)
{
    // Compresses one row per call into memory; sample(x, y, c) supplies component c of each pixel.
    // With the standard error manager a libjpeg error ends the process rather than returning.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the buffer itself and sets `size` when compression finishes;
    // std::free releases it below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // in_color_space and input_components must be set before jpeg_set_defaults, which derives the
    // file's colour settings from them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x * components + c)] = sample(x, y, c);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// c 0 is red (bits 16 to 23), 1 green, 2 blue: Channel(0x112233, 1) is 0x22.
int Channel(std::uint32_t pixel, int c) { return static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF); }

TEST(PictureJpeg, ColourAndGreyPicturesComeOutAsRgb)
{
    // Red rises 16 per column, green 16 per row, blue stays 128: the pixel at (15, 10) is coded as
    // 240, 160, 128.
    auto color = [](int x, int y, int c) {
        return static_cast<std::uint8_t>(c == 0 ? x * 16 : c == 1 ? y * 16 : 128);
    };
    CTVRPixmap p;
    const Bytes rgb = MakeJpeg(16, 12, 3, JCS_RGB, color);
    ASSERT_EQ(DecodeJpeg(rgb.data(), rgb.size(), p), 0);
    ASSERT_EQ(p.GetWidth(), 16u);
    ASSERT_EQ(p.GetHeight(), 12u);
    // Samples columns 0, 5, 10, 15 and rows 0, 5, 10; JPEG is lossy, so each channel only has to
    // come within 10 of the coded value.
    for (int y = 0; y < 12; y += 5)
        for (int x = 0; x < 16; x += 5) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(p.GetPixel(x, y) >> 24, 0u);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(Channel(p.GetPixel(x, y), c), color(x, y, c), 10);
        }
    const Bytes grey =
        MakeJpeg(8, 8, 1, JCS_GRAYSCALE, [](int x, int, int) { return static_cast<std::uint8_t>(x * 30); });
    ASSERT_EQ(DecodeJpeg(grey.data(), grey.size(), p), 0);
    // Column 4 was coded as 4 * 30 = 120; a grey file must come back with three equal channels
    // near that.
    const std::uint32_t v = p.GetPixel(4, 4);
    EXPECT_EQ(Channel(v, 0), Channel(v, 1));
    EXPECT_EQ(Channel(v, 1), Channel(v, 2));
    EXPECT_NEAR(Channel(v, 0), 120, 4);
}

TEST(PictureJpeg, CmykCutAndJunkAreRefused)
{
    // A 32x32 pattern of x ^ y, the base the cut rows below are taken from.
    const Bytes good =
        MakeJpeg(32, 32, 3, JCS_RGB, [](int x, int y, int) { return static_cast<std::uint8_t>(x ^ y); });
    struct Row {
        const char* name;
        Bytes file;
    };
    // CMYK is a valid four-component JPEG that the decoder still refuses; the others are cut in
    // the scan, cut to their first 20 bytes, empty, or 100 'A' bytes.
    const Row rows[] = {
        {"CMYK",
         MakeJpeg(8, 8, 4, JCS_CMYK, [](int, int, int c) { return static_cast<std::uint8_t>(c * 40); })},
        {"cut in the scan", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"cut in the header", Bytes(good.begin(), good.begin() + 20)},
        {"empty", {}},
        {"not a JPEG", Bytes(100, 0x41)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ExpectRefused(DecodeJpeg, row.file);
    }
}

// ---- files ----

class PictureFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete when the path is returned.
        const std::string path = m_tmp.Path() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    tvr::test::TempDir m_tmp{"picture"};
};

TEST_F(PictureFiles, TypeFromTheFileName)
{
    const Bytes bmp = Bmp(1, 1, 24).Data({1, 2, 3, 0}).File();
    const Bytes jpeg = MakeJpeg(4, 4, 3, JCS_RGB, [](int, int, int) { return std::uint8_t{200}; });
    const Bytes gif = MakeGif(1, 1, kMap, GifFrame{1, 1, {2}});
    struct Row {
        const char* name;
        const Bytes* bytes;
        std::int32_t type;
        std::int32_t result;
    };
    // Explicit types win over names: h.dat is read as BMP and k.bmp, holding GIF bytes, as GIF,
    // while type 99 is refused even on a .bmp name. f.jpeg ends in "PEG" and is refused; j.gif
    // names BMP bytes, so the GIF decoder returns -1201.
    const Row rows[] = {
        {"a.bmp", &bmp, 0, 0},
        {"b.Bmp", &bmp, 0, 0},
        {"c.jpg", &jpeg, 0, 0},
        {"d.JPG", &jpeg, 0, 0},
        {"e.gif", &gif, 0, 0},
        {"f.jpeg", &jpeg, 0, TVR_PICTURE_UNSUPPORTED},
        {"g.png", &bmp, 0, TVR_PICTURE_UNSUPPORTED},
        {"h.dat", &bmp, TVR_PICTURE_BMP, 0},
        {"i.bmp", &bmp, 99, TVR_PICTURE_UNSUPPORTED},
        {"j.gif", &bmp, 0, TVR_PICTURE_INVALID},
        {"k.bmp", &gif, TVR_PICTURE_GIF, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Write(row.name, *row.bytes);
        CTVRPixmap p = Marker();
        EXPECT_EQ(LoadPictureFile(path.c_str(), p, row.type), row.result);
        // A success must change the target; each file here decodes to something other than a 1x1
        // 0x123456 picture (the BMP gives 0x030201).
        if (row.result != 0)
            EXPECT_EQ(p, Marker());
        else
            EXPECT_NE(p, Marker());
    }
    CTVRPixmap p = Marker();
    // An unreadable file gives -1201, not -1228, because its ending is a valid one.
    EXPECT_EQ(LoadPictureFile((m_tmp.Path() + "/missing.bmp").c_str(), p, 0), TVR_PICTURE_INVALID);
    EXPECT_EQ(p, Marker());
}

TEST_F(PictureFiles, SavedPicturesReadBack)
{
    CTVRPixmap picture;
    ASSERT_TRUE(picture.Create(5, 3));
    // Red 0 to 200 by column, green 0, 100, 200 by row, blue 0x40: 15 colours, each with a zero
    // top byte.
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) picture.SetPixel(x, y, (x * 50) << 16 | (y * 100) << 8 | 0x40);

    const std::string bmp = m_tmp.Path() + "/p.bmp";
    ASSERT_EQ(SavePictureFile(bmp.c_str(), picture, TVR_PICTURE_BMP), 0);
    CTVRPixmap back;
    ASSERT_EQ(LoadPictureFile(bmp.c_str(), back, 0), 0);
    EXPECT_EQ(back, picture);

    // Fewer than 256 colours that differ above bit 0 come back exactly from a GIF.
    const std::string gif = m_tmp.Path() + "/p.gif";
    ASSERT_EQ(SavePictureFile(gif.c_str(), picture, TVR_PICTURE_GIF), 0);
    ASSERT_EQ(LoadPictureFile(gif.c_str(), back, 0), 0);
    EXPECT_EQ(back, picture);

    const std::string jpg = m_tmp.Path() + "/p.jpg";
    ASSERT_EQ(SavePictureFile(jpg.c_str(), picture, 0), 0);  // any other type is JPEG
    ASSERT_EQ(LoadPictureFile(jpg.c_str(), back, 0), 0);
    ASSERT_EQ(back.GetWidth(), 5u);
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Channel(back.GetPixel(x, y), c), Channel(picture.GetPixel(x, y), c), 6);
}

TEST_F(PictureFiles, GifPaletteIsTheNearestUsedEntry)
{
    // 300 colours force the palette below the picture's colours; every pixel takes its nearest entry.
    CTVRPixmap picture;
    ASSERT_TRUE(picture.Create(300, 1));
    for (std::uint32_t x = 0; x < 300; ++x)
        picture.SetPixel(x, 0, (x % 256) << 16 | ((x * 7) % 256) << 8 | (x / 2));
    std::vector<std::uint8_t> palette, indexes;
    const std::uint32_t used = QuantizeForGif(picture, palette, indexes);
    ASSERT_GT(used, 0u);
    ASSERT_LE(used, 256u);
    for (std::uint32_t x = 0; x < 300; ++x) {
        const std::uint32_t c = picture.GetPixel(x, 0);
        auto distance = [&](std::uint32_t i) {
            // Entries are four bytes, blue, green, red, alpha, so red sits at 4i + 2.
            const int dr = palette[4 * i + 2] - Channel(c, 0), dg = palette[4 * i + 1] - Channel(c, 1),
                      db = palette[4 * i] - Channel(c, 2);
            return dr * dr + dg * dg + db * db;
        };
        std::uint32_t best = 0;
        // Strict < keeps the first of equally near entries, the lowest index, as QuantizeForGif
        // promises.
        for (std::uint32_t i = 1; i < used; ++i)
            if (distance(i) < distance(best)) best = i;
        ASSERT_EQ(indexes[x], best) << x;
    }
}

TEST_F(PictureFiles, FailedSaveKeepsTheOldFile)
{
    const std::string path = Write("old.bmp", {'o', 'l', 'd'});
    CTVRPixmap empty;
    // A picture without pixels fails for each type, and the three-byte old file must still read
    // "old" after each attempt.
    for (std::int32_t type : {TVR_PICTURE_BMP, TVR_PICTURE_GIF, TVR_PICTURE_JPEG}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(SavePictureFile(path.c_str(), empty, type), TVR_PICTURE_NOT_SAVED);
        EXPECT_EQ(Read(path), "old");
    }
    CTVRPixmap wide;
    // 70000 is more than a GIF's 16-bit width field can hold (65535).
    ASSERT_TRUE(wide.Create(70000, 1));
    EXPECT_EQ(SavePictureFile(path.c_str(), wide, TVR_PICTURE_GIF), TVR_PICTURE_NOT_SAVED);
    EXPECT_EQ(Read(path), "old");
    CTVRPixmap one = Marker();
    EXPECT_EQ(SavePictureFile((m_tmp.Path() + "/no/such/folder.bmp").c_str(), one, TVR_PICTURE_BMP),
              TVR_PICTURE_NOT_SAVED);
}

}  // namespace
