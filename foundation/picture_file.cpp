/*
 * Reads BMP, GIF and JPEG bytes into a CTVRPixmap of 0x00RRGGBB pixels stored top row first, and
 * writes a pixmap back as 24-bit BMP, 256-colour GIF or JPEG bytes. Every decoder checks its size
 * against one shared pixel limit, held atomically and set by SetMaxPicturePixels, before it
 * allocates. Each decoder fills a local pixmap and moves it into the caller's only on success, so
 * a failed decode leaves the target unchanged. LoadPictureFile reads a whole file and hands it to
 * DecodePicture, and SavePictureFile encodes to memory before writing the file in one call. GIF
 * encoding depends on QuantizeForGif for the palette and per-pixel indexes.
 */
#include "foundation/picture_file.h"

#include "foundation/file.h"
#include "foundation/img_quantizer.h"

#include <gif_lib.h>
// libjpeg's headers need the standard C declarations first.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Short local names for the two failure codes that the decoders and encoders return.
constexpr std::int32_t kInvalid = TVR_PICTURE_INVALID;
constexpr std::int32_t kNotSaved = TVR_PICTURE_NOT_SAVED;

// Upper bound on width times height for every decoder; it starts at the pixmap's own maximum and
// is only ever lowered by SetMaxPicturePixels.
std::atomic<std::uint64_t> g_maxPixels{CTVRPixmap::kMaxPixels};

// Both sides are capped at 32 bits, so the product is below 2^64 and cannot overflow before it is
// compared with the limit.
bool SizeAllowed(std::uint64_t width, std::uint64_t height)
{
    return width > 0 && height > 0 && width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu &&
           width * height <= g_maxPixels.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------------
// BMP

class ByteReader {
public:
    // Little-endian reads over a byte buffer that it does not own; the U16, U32 and At accessors
    // do no bounds checks, so callers test Has first.
    ByteReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Written as `length <= size - offset` rather than `offset + length <= size` so that a huge
    // offset or length cannot wrap around and pass.
    bool Has(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    std::uint16_t U16(std::size_t o) const
    {
        return static_cast<std::uint16_t>(m_data[o] | (m_data[o + 1] << 8));
    }
    std::uint32_t U32(std::size_t o) const
    {
        return static_cast<std::uint32_t>(m_data[o]) | (static_cast<std::uint32_t>(m_data[o + 1]) << 8) |
               (static_cast<std::uint32_t>(m_data[o + 2]) << 16) |
               (static_cast<std::uint32_t>(m_data[o + 3]) << 24);
    }
    const std::uint8_t* At(std::size_t o) const { return m_data + o; }
    std::size_t Size() const { return m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// One colour channel of a bit-field pixel, scaled to 0..255.
struct Field {
    std::uint32_t mask = 0;
    std::uint32_t shift = 0;
    std::uint64_t max = 0;

    explicit Field(std::uint32_t m = 0) : mask(m)
    {
        // A zero mask would make the trailing-zero loop run forever, so it keeps shift and max at
        // zero and Get returns 0.
        if (mask == 0) return;
        while (((mask >> shift) & 1u) == 0) ++shift;
        max = mask >> shift;
    }
    std::uint32_t Get(std::uint32_t pixel) const
    {
        // Rounds to the nearest step of 0..255; for a 5-bit mask 0x1F and the field value 16 it
        // gives (16*255+15)/31 = 132.
        if (max == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
    }
};

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// Run-length coded indexes (bottom row first) into `indexes` (width x height, row 0 at the bottom).
bool DecodeRle(const ByteReader& in, std::size_t pos, bool four, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& indexes)
{
    // x and y can run past the picture through deltas or long runs; put writes only inside it and
    // still moves x, which keeps the column count right.
    std::uint64_t x = 0, y = 0;
    auto put = [&](std::uint32_t value) {
        if (x < width && y < height)
            indexes[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(value);
        ++x;
    };
    while (y < height) {
        // Data that ends between two instructions ends the picture; one cut inside an instruction is damage.
        if (!in.Has(pos, 1)) return true;
        if (!in.Has(pos, 2)) return false;
        // Each instruction is a byte pair: a nonzero count repeats the value, and a zero count
        // makes the value an escape (0 end of row, 1 end of picture, 2 delta, 3 and up an absolute
        // run).
        const std::uint32_t count = *in.At(pos);
        const std::uint32_t value = *in.At(pos + 1);
        pos += 2;
        if (count > 0) {
            // Pixels past the row's end are dropped, never carried into the next row.
            const std::uint32_t n =
                x < width ? static_cast<std::uint32_t>(std::min<std::uint64_t>(count, width - x)) : 0;
            // In 4-bit mode the value holds two indexes that alternate high then low nibble; count
            // 5 with value 0xAB yields A B A B A.
            for (std::uint32_t i = 0; i < n; ++i)
                put(four ? ((i & 1) == 0 ? value >> 4 : value & 0x0F) : value);
            // put already advanced x by n, so this leaves x at its old value plus the whole count.
            x += count - n;
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            // A delta moves right and up (toward later rows) by the two bytes that follow; it
            // never clears x.
            if (!in.Has(pos, 2)) return false;
            x += *in.At(pos);
            y += *in.At(pos + 1);
            pos += 2;
        } else {
            // An absolute run of value pixels takes value bytes in 8-bit mode and half of that,
            // rounded up, in 4-bit mode.
            const std::uint32_t bytes = four ? (value + 1) / 2 : value;
            if (!in.Has(pos, bytes)) return false;
            for (std::uint32_t i = 0; i < value; ++i) {
                const std::uint8_t b = *in.At(pos + (four ? i / 2 : i));
                put(four ? ((i & 1) == 0 ? b >> 4 : b & 0x0F) : b);
            }
            pos += bytes + (bytes & 1u);  // runs end on a 16-bit boundary
        }
    }
    return true;
}

}  // namespace

// Validates the file and info headers, gathers the palette or channel masks, then decodes either
// through DecodeRle or row by row. Rows are stored bottom row first unless the height is negative.
std::int32_t DecodeBmp(const std::uint8_t* data, std::size_t size, CTVRPixmap& out)
{
    if (data == nullptr) return kInvalid;
    const ByteReader in(data, size);
    if (!in.Has(0, 18) || data[0] != 'B' || data[1] != 'M') return kInvalid;
    const std::uint32_t offBits = in.U32(10);
    const std::uint32_t headerSize = in.U32(14);
    // Only the 12-byte core header and info headers of 16 to 124 bytes are accepted; sizes 13 to
    // 15 are refused just below.
    if (headerSize < 12 || headerSize > 124 || !in.Has(14, headerSize)) return kInvalid;
    const bool core = headerSize < 16;
    if (core && headerSize != 12) return kInvalid;

    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = kBiRgb, colorsUsed = 0;
    std::uint32_t masks[3] = {};
    // The core header holds 16-bit unsigned sizes, while later headers hold signed 32-bit sizes,
    // where a negative height means the rows run top row first.
    if (core) {
        width = in.U16(18);
        height = in.U16(20);
        bits = in.U16(24);
    } else {
        width = static_cast<std::int32_t>(in.U32(18));
        height = static_cast<std::int32_t>(in.U32(22));
        bits = in.U16(28);
        // Fields are read only if the declared header reaches them, so short headers keep the
        // defaults of no compression and no count of colours used.
        if (headerSize >= 20) compression = in.U32(30);
        if (headerSize >= 36) colorsUsed = in.U32(46);
        if (headerSize >= 52) {
            masks[0] = in.U32(54);
            masks[1] = in.U32(58);
            masks[2] = in.U32(62);
        }
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || !SizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return kInvalid;
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(height);

    switch (compression) {
        case kBiRgb:
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
                return kInvalid;
            break;
        case kBiRle8:
        case kBiRle4:
            // RLE8 demands 8 bits and RLE4 demands 4, and neither may be stored top row first.
            if (bits != (compression == kBiRle8 ? 8u : 4u) || topDown) return kInvalid;
            break;
        case kBiBitfields:
            if (bits != 16 && bits != 32) return kInvalid;
            break;
        default:
            return kInvalid;
    }

    std::uint64_t paletteStart = 14ull + headerSize;
    // Bit-field masks missing from a short header follow it as three 32-bit words, which moves the
    // palette start by 12 bytes.
    if (compression == kBiBitfields && headerSize < 52) {
        if (!in.Has(paletteStart, 12)) return kInvalid;
        masks[0] = in.U32(paletteStart);
        masks[1] = in.U32(paletteStart + 4);
        masks[2] = in.U32(paletteStart + 8);
        paletteStart += 12;
    } else if (compression != kBiBitfields) {
        // Uncompressed 16-bit pixels default to 5-5-5 channels; every other depth takes 8-8-8
        // masks, though only 32-bit bit fields go through them.
        if (bits == 16) {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
    }
    // A 16-bit pixel holds only 16 bits, so any mask bit above those makes the file invalid.
    if (bits == 16 && (masks[0] | masks[1] | masks[2]) > 0xFFFFu) return kInvalid;

    std::uint32_t palette[256] = {};
    std::uint32_t paletteCount = 0;
    if (bits <= 8) {
        // Core palettes hold 3 bytes (blue, green, red) per entry, and later ones add a fourth,
        // unused byte.
        const std::uint32_t entry = core ? 3 : 4;
        paletteCount = colorsUsed;
        if (paletteCount == 0) {
            // No count given: the depth's full palette, or as many entries as lie before the pixels.
            paletteCount = 1u << bits;
            // For example, 8 bits with offBits 1078 and paletteStart 54 gives min(256, 1024/4) =
            // 256 entries.
            if (offBits >= paletteStart)
                paletteCount = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(paletteCount, (offBits - paletteStart) / entry));
        }
        // More entries than the depth can address are refused, which also keeps the copy within
        // the 256-entry palette array.
        if (paletteCount > (1u << bits)) return kInvalid;
        if (!in.Has(paletteStart, std::uint64_t{paletteCount} * entry)) return kInvalid;
        for (std::uint32_t i = 0; i < paletteCount; ++i) {
            const std::uint8_t* p = in.At(static_cast<std::size_t>(paletteStart + i * entry));
            palette[i] = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
    }
    // At least one pixel byte must follow; the real length of the pixel data is checked later for
    // each kind of coding.
    if (!in.Has(offBits, 1)) return kInvalid;

    CTVRPixmap picture;
    if (!picture.Create(w, h)) return kInvalid;
    std::uint32_t* pixels = picture.GetPixels();

    if (compression == kBiRle8 || compression == kBiRle4) {
        // Indexes start at 0, so pixels that the runs never reach take palette entry 0, or black
        // if there is no palette.
        std::vector<std::uint8_t> indexes(static_cast<std::size_t>(w) * h, 0);
        if (!DecodeRle(in, offBits, compression == kBiRle4, w, h, indexes)) return kInvalid;
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = indexes.data() + static_cast<std::size_t>(y) * w;
            // DecodeRle fills its rows bottom row first, so row y lands at h - 1 - y in the
            // pixmap.
            std::uint32_t* target = pixels + static_cast<std::size_t>(h - 1 - y) * w;
            for (std::uint32_t x = 0; x < w; ++x) target[x] = row[x] < paletteCount ? palette[row[x]] : 0;
        }
        out = std::move(picture);
        return 0;
    }

    // rowBytes counts the bytes that a row's pixels occupy, and stride rounds it up to 4 bytes;
    // for 24 bits and width 3 they are 9 and 12.
    const std::uint64_t rowBytes = (std::uint64_t{bits} * w + 7) / 8;
    const std::uint64_t stride = ((std::uint64_t{bits} * w + 31) / 32) * 4;
    // The last row may lack its padding; anything shorter is a cut file.
    if (!in.Has(offBits, stride * (h - 1) + rowBytes)) return kInvalid;
    const Field red(masks[0]), green(masks[1]), blue(masks[2]);
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint8_t* row = in.At(static_cast<std::size_t>(offBits + stride * r));
        // Rows are stored bottom row first unless topDown is set, so row r fills h - 1 - r in that
        // case.
        std::uint32_t* target = pixels + static_cast<std::size_t>(topDown ? r : h - 1 - r) * w;
        switch (bits) {
            case 24:
                for (std::uint32_t x = 0; x < w; ++x, row += 3)
                    target[x] = (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
                break;
            case 32:
                // Uncompressed 32-bit pixels are read as blue, green, red and skip the fourth
                // byte, without the masks.
                if (compression == kBiRgb) {
                    for (std::uint32_t x = 0; x < w; ++x, row += 4)
                        target[x] = (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
                    break;
                }
                for (std::uint32_t x = 0; x < w; ++x, row += 4) {
                    const std::uint32_t v = std::uint32_t{row[0]} | (std::uint32_t{row[1]} << 8) |
                                            (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[3]} << 24);
                    target[x] = (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
                }
                break;
            case 16:
                for (std::uint32_t x = 0; x < w; ++x, row += 2) {
                    const std::uint32_t v = std::uint32_t{row[0]} | (std::uint32_t{row[1]} << 8);
                    target[x] = (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
                }
                break;
            default:
                for (std::uint32_t x = 0; x < w; ++x) {
                    std::uint32_t index;
                    if (bits == 8)
                        index = row[x];
                    else if (bits == 4)
                        index = (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
                    else
                        index = (row[x / 8] >> (7 - (x % 8))) & 1u;
                    // An index past the palette count turns black rather than reading beyond the
                    // loaded entries.
                    target[x] = index < paletteCount ? palette[index] : 0;
                }
                break;
        }
    }
    out = std::move(picture);
    return 0;
}

// Writes an uncompressed 24-bit BMP: a 14-byte file header and a 40-byte info header, then rows
// stored bottom row first, each padded to 4 bytes.
std::int32_t EncodeBmp(const CTVRPixmap& picture, std::vector<std::uint8_t>& out)
{
    const std::uint64_t w = picture.GetWidth(), h = picture.GetHeight();
    if (picture.IsEmpty() || w == 0 || h == 0) return kNotSaved;
    // Each row rounds 3 bytes per pixel up to a multiple of 4; width 1 gives a 4-byte row with one
    // byte of padding.
    const std::uint64_t stride = ((24 * w + 31) / 32) * 4;
    const std::uint64_t imageSize = stride * h;
    const std::uint64_t fileSize = 54 + imageSize;
    // The file size field holds 32 bits and the width and height fields are signed 32-bit, so
    // larger pictures are not saved.
    if (fileSize > 0xFFFFFFFFull || w > INT32_MAX || h > INT32_MAX) return kNotSaved;
    // The buffer starts zeroed, so compression (none) and the colour counts left unwritten read as
    // 0.
    out.assign(static_cast<std::size_t>(fileSize), 0);
    std::uint8_t* p = out.data();
    auto put16 = [&](std::size_t o, std::uint32_t v) {
        p[o] = static_cast<std::uint8_t>(v);
        p[o + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t o, std::uint32_t v) {
        put16(o, v & 0xFFFF);
        put16(o + 2, v >> 16);
    };
    p[0] = 'B';
    p[1] = 'M';
    put32(2, static_cast<std::uint32_t>(fileSize));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<std::uint32_t>(imageSize));
    put32(38, 2835);  // 72 dpi
    put32(42, 2835);
    const std::uint32_t* pixels = picture.GetPixels();
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint32_t* source = pixels + (h - 1 - y) * w;  // bottom row first
        std::uint8_t* row = p + 54 + y * stride;
        for (std::uint64_t x = 0; x < w; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(source[x]);
            row[3 * x + 1] = static_cast<std::uint8_t>(source[x] >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(source[x] >> 16);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// GIF

namespace {

// Read cursor over caller-owned bytes, handed to giflib as its user data.
struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

// Copies up to length bytes from the cursor and returns fewer near the end of the data, or 0 once
// it is used up.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), in->size - in->pos);
    std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

// Appends every byte giflib emits to the vector passed to EGifOpen as user data.
int WriteMemory(GifFileType* gif, const GifByteType* buffer, int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    if (length <= 0) return 0;
    out->insert(out->end(), buffer, buffer + length);
    return length;
}

// Lets unique_ptr close the decoder on every return from DecodeGif; the close error code is
// ignored.
struct GifReaderCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

}  // namespace

// Decodes only the first image onto a canvas the size of the logical screen, filled first with the
// global background colour when that index is valid.
std::int32_t DecodeGif(const std::uint8_t* data, std::size_t size, CTVRPixmap& out)
{
    if (data == nullptr || size == 0) return kInvalid;
    MemoryInput input{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifReaderCloser> gif(DGifOpen(&input, ReadMemory, &error));
    if (!gif) return kInvalid;
    // The canvas is the logical screen, so its size is what the pixel limit is checked against.
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    if (screenWidth <= 0 || screenHeight <= 0 ||
        !SizeAllowed(static_cast<std::uint64_t>(screenWidth), static_cast<std::uint64_t>(screenHeight)))
        return kInvalid;

    // Up to the first image; extensions are stepped over.
    for (bool image = false; !image;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return kInvalid;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            image = true;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) == GIF_ERROR) return kInvalid;
            while (extension != nullptr)
                if (DGifGetExtensionNext(gif.get(), &extension) == GIF_ERROR) return kInvalid;
        } else {
            return kInvalid;  // the end, or a record of no known kind, before any image
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return kInvalid;
    const GifImageDesc& desc = gif->Image;
    // A frame's own colour table comes first and the global one is the fallback; with neither
    // there is no colour to give the pixels.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr || map->ColorCount <= 0) return kInvalid;
    const int left = desc.Left, top = desc.Top, frameWidth = desc.Width, frameHeight = desc.Height;
    // The frame is clipped to the screen; nothing of it on the screen is no picture.
    if (frameWidth <= 0 || frameHeight <= 0 || left < 0 || top < 0 || left >= screenWidth ||
        top >= screenHeight)
        return kInvalid;

    CTVRPixmap picture;
    if (!picture.Create(static_cast<std::uint32_t>(screenWidth), static_cast<std::uint32_t>(screenHeight)))
        return kInvalid;
    auto colorOf = [&](int index) -> std::uint32_t {
        if (index < 0 || index >= map->ColorCount) return 0;
        const GifColorType& c = map->Colors[index];
        return (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
    };
    // When the global colour table is absent or the background index is outside it, no fill is
    // done and the canvas keeps whatever Create left in it.
    if (gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        const std::uint32_t background =
            (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
        std::fill(picture.GetPixels(),
                  picture.GetPixels() + static_cast<std::size_t>(screenWidth) * screenHeight, background);
    }

    std::vector<GifPixelType> line(static_cast<std::size_t>(frameWidth));
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(frameHeight));
    if (desc.Interlace) {
        // Interlaced rows come in four passes: every 8th row from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1; with 5 rows the order is 0, 4, 2, 1, 3.
        static const int kStart[] = {0, 4, 2, 1};
        static const int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int r = kStart[pass]; r < frameHeight; r += kStep[pass]) order.push_back(r);
    } else {
        for (int r = 0; r < frameHeight; ++r) order.push_back(r);
    }
    const int visibleWidth = std::min(frameWidth, screenWidth - left);
    for (const int r : order) {
        // Every line is read, even one below the screen, so the decoder stays in step with the
        // rows that follow.
        if (DGifGetLine(gif.get(), line.data(), frameWidth) == GIF_ERROR) return kInvalid;
        const int y = top + r;
        if (y >= screenHeight) continue;
        std::uint32_t* target = picture.GetPixels() + static_cast<std::size_t>(y) * screenWidth + left;
        // colorOf turns indexes outside the colour map into black.
        for (int x = 0; x < visibleWidth; ++x) target[x] = colorOf(line[static_cast<std::size_t>(x)]);
    }
    out = std::move(picture);
    return 0;
}

// Builds a palette of up to 256 colours in 4-byte entries (blue, green, red, unused) plus one
// index per pixel in pixmap order, and returns how many entries are in use.
std::uint32_t QuantizeForGif(const CTVRPixmap& picture, std::vector<std::uint8_t>& palette,
                             std::vector<std::uint8_t>& indexes)
{
    const std::size_t w = picture.GetWidth(), h = picture.GetHeight();
    const std::uint32_t* pixels = picture.GetPixels();
    CTVRImgQuantizer quantizer(256, 7);
    // The bitmap's row order: the bottom row first.
    for (std::size_t y = h; y-- > 0;) {
        const std::uint32_t* row = pixels + y * w;
        for (std::size_t x = 0; x < w; ++x)
            quantizer.AddPixel(static_cast<std::uint8_t>(row[x] >> 16),
                               static_cast<std::uint8_t>(row[x] >> 8), static_cast<std::uint8_t>(row[x]), 0);
    }
    // Entries past the used count stay zero from this assign.
    palette.assign(256 * 4, 0);
    const std::uint32_t used = quantizer.SetColorTable(palette.data());

    // The nearest used entry of a colour is searched among the candidates of its cell (8 x 8 x 8 colours):
    // the entries that could be nearest for some colour of the cell, namely those whose smallest distance
    // to the cell does not exceed the smallest largest distance of any entry. Scanning them in index order
    // gives exactly what scanning all entries gives, the lowest index on a tie. Cells are built when
    // first needed.
    constexpr int kCellShift = 3;
    constexpr int kCellSize = 1 << kCellShift;
    // With 3 bits dropped from each channel there are 32 x 32 x 32 = 32768 cells, and -1 marks a
    // cell not yet built.
    std::vector<std::int32_t> cellStart(std::size_t{1} << (3 * (8 - kCellShift)), -1);
    std::vector<std::uint8_t> candidates;
    // A uint16 count is needed because one cell can list all 256 entries.
    std::vector<std::uint16_t> cellCount(cellStart.size(), 0);
    // Channel 0 is red, stored at byte 2 of an entry, channel 2 is blue at byte 0, following the
    // palette's byte order.
    auto channel = [&](std::uint32_t i, int c) { return static_cast<int>(palette[4 * i + 2 - c]); };
    auto buildCell = [&](std::size_t cell, const int lo[3]) {
        // bound is the farthest that the cell's colours can be from the entry that is best in the
        // worst case; an entry whose closest approach exceeds it can never be nearest anywhere in
        // the cell.
        std::int64_t bound = INT64_MAX;
        std::vector<std::int64_t> minimum(used);
        for (std::uint32_t i = 0; i < used; ++i) {
            std::int64_t least = 0, most = 0;
            for (int c = 0; c < 3; ++c) {
                const int v = channel(i, c), a = lo[c], b = lo[c] + kCellSize - 1;
                // inside is how far the channel lies outside the cell's range [a, b] (0 if
                // within); far is the distance to the farther end of that range.
                const int inside = v < a ? a - v : v > b ? v - b : 0;
                const int far = std::max(std::abs(v - a), std::abs(v - b));
                least += std::int64_t{inside} * inside;
                most += std::int64_t{far} * far;
            }
            minimum[i] = least;
            bound = std::min(bound, most);
        }
        // Each cell's candidates form one slice of the shared list, given by a start and a count.
        cellStart[cell] = static_cast<std::int32_t>(candidates.size());
        for (std::uint32_t i = 0; i < used; ++i)
            if (minimum[i] <= bound) candidates.push_back(static_cast<std::uint8_t>(i));
        cellCount[cell] =
            static_cast<std::uint16_t>(candidates.size() - static_cast<std::size_t>(cellStart[cell]));
    };
    auto nearest = [&](std::uint32_t color) -> std::uint8_t {
        const int value[3] = {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                              static_cast<int>(color & 0xFF)};
        // The top 5 bits of red, green and blue form the cell number, in that order.
        const std::size_t cell =
            (static_cast<std::size_t>(value[0] >> kCellShift) << (2 * (8 - kCellShift))) |
            (static_cast<std::size_t>(value[1] >> kCellShift) << (8 - kCellShift)) |
            static_cast<std::size_t>(value[2] >> kCellShift);
        // Built on first use only; lo is the cell's lowest colour on each channel.
        if (cellStart[cell] < 0) {
            const int lo[3] = {value[0] & ~(kCellSize - 1), value[1] & ~(kCellSize - 1),
                               value[2] & ~(kCellSize - 1)};
            buildCell(cell, lo);
        }
        int best = INT_MAX;
        std::uint8_t bestIndex = 0;
        const std::uint8_t* list = candidates.data() + cellStart[cell];
        for (std::uint16_t k = 0; k < cellCount[cell]; ++k) {
            const std::uint32_t i = list[k];
            int d = 0;
            for (int c = 0; c < 3; ++c) d += (channel(i, c) - value[c]) * (channel(i, c) - value[c]);
            // A strict comparison keeps the first, lowest index on a tie, matching a full scan in
            // index order.
            if (d < best) {
                best = d;
                bestIndex = static_cast<std::uint8_t>(i);
            }
        }
        return bestIndex;
    };

    // Results are cached per colour in a small direct-mapped table that stays in the processor's cache; a
    // colour pushed out is searched again (with the same result).
    constexpr std::uint32_t kCacheBits = 16;
    std::vector<std::uint32_t> cachedColor(std::size_t{1} << kCacheBits, 0xFFFFFFFFu);
    std::vector<std::uint8_t> cachedIndex(std::size_t{1} << kCacheBits, 0);
    indexes.resize(w * h);
    // Pixels are read in memory order, top row first, so the indexes line up with EncodeGif's
    // rows.
    for (std::size_t i = 0; i < w * h; ++i) {
        // The top byte is masked off, so the sentinel 0xFFFFFFFF never matches a real colour and
        // every slot misses at first.
        const std::uint32_t color = pixels[i] & 0xFFFFFFu;
        // Multiplies by a fixed odd constant and keeps the top 16 bits as the slot number.
        const std::uint32_t slot = (color * 2654435761u) >> (32 - kCacheBits);
        if (cachedColor[slot] != color) {
            cachedColor[slot] = color;
            // With no used entries, every pixel takes index 0.
            cachedIndex[slot] = used == 0 ? 0 : nearest(color);
        }
        indexes[i] = cachedIndex[slot];
    }
    return used;
}

// Writes a GIF with a single non-interlaced image that fills the screen, using the quantized
// palette as the 256-colour global table.
std::int32_t EncodeGif(const CTVRPixmap& picture, std::vector<std::uint8_t>& out)
{
    const std::uint32_t w = picture.GetWidth(), h = picture.GetHeight();
    // GIF screen and image sizes are 16-bit fields, so larger pictures are not saved.
    if (picture.IsEmpty() || w == 0 || h == 0 || w > 65535 || h > 65535) return kNotSaved;
    std::vector<std::uint8_t> palette, indexes;
    QuantizeForGif(picture, palette, indexes);
    GifColorType colors[256];
    // Converts the quantizer's blue-green-red entries into giflib's red-green-blue order.
    for (int i = 0; i < 256; ++i) colors[i] = {palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    if (map == nullptr) return kNotSaved;

    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, WriteMemory, &error);
    bool ok = gif != nullptr;
    // 8 bits of colour resolution, background index 0, and the global map; the image descriptor
    // then names no local map.
    if (ok) ok = EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map) != GIF_ERROR;
    if (ok)
        ok = EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr) !=
             GIF_ERROR;
    for (std::uint32_t y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * w, static_cast<int>(w)) !=
             GIF_ERROR;
    // The encoder is closed whenever it was opened, even after a failed step, and a failed close
    // also counts as failure.
    if (gif != nullptr && EGifCloseFile(gif, &error) == GIF_ERROR) ok = false;
    GifFreeMapObject(map);
    if (!ok) return kNotSaved;
    out = std::move(bytes);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// JPEG

namespace {

// libjpeg's default error handler ends the process; ours jumps back to the caller.
struct JpegErrors {
    // Must stay the first member: the callbacks cast libjpeg's error-manager pointer back to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Set by the warning callback during decoding and checked once decoding is over.
    volatile bool truncated = false;
};

// Jumps to the setjmp in the decode or encode call that installed these handlers; it never returns
// to libjpeg.
[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Negative levels are warnings; every other message is dropped.
void JpegEmitMessage(j_common_ptr info, int level)
{
    // A file that ends early is padded by libjpeg with grey and only warned about: for us it is damaged.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
}

// Discards any text libjpeg would print.
void JpegOutputMessage(j_common_ptr) {}

void InstallErrors(JpegErrors& errors)
{
    // Fills in the standard handlers first, then replaces the three that would end the process,
    // emit messages or print.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    errors.manager.output_message = JpegOutputMessage;
}

}  // namespace

// Decodes straight into the pixmap as blue, green, red, filler bytes, then clears the filler byte.
// A warning about data ending early counts as failure.
std::int32_t DecodeJpeg(const std::uint8_t* data, std::size_t size, CTVRPixmap& out)
{
    // The memory source takes an unsigned long length, so larger inputs cannot be passed to it.
    if (data == nullptr || size == 0 || size > ULONG_MAX) return kInvalid;
    // Everything the error path needs lives behind pointers fixed before setjmp.
    auto picture = std::make_unique<CTVRPixmap>();
    auto info = std::make_unique<jpeg_decompress_struct>();
    auto errors = std::make_unique<JpegErrors>();
    InstallErrors(*errors);
    info->err = &errors->manager;
    // Any libjpeg error from here on lands here, including one inside create; the object is
    // destroyed and the target is left untouched.
    if (setjmp(errors->jump) != 0) {
        jpeg_destroy_decompress(info.get());
        return kInvalid;
    }
    jpeg_create_decompress(info.get());
    jpeg_mem_src(info.get(), data, static_cast<unsigned long>(size));
    // CMYK and YCCK sources are refused because they cannot be turned into the extended BGRX
    // output.
    if (jpeg_read_header(info.get(), TRUE) != JPEG_HEADER_OK ||
        !SizeAllowed(info->image_width, info->image_height) || info->jpeg_color_space == JCS_CMYK ||
        info->jpeg_color_space == JCS_YCCK || !picture->Create(info->image_width, info->image_height)) {
        jpeg_destroy_decompress(info.get());
        return kInvalid;
    }
    // Straight into the pixels: blue, green, red and a filler byte are a 0x??RRGGBB value in memory.
    info->out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(info.get());
    const std::uint32_t w = picture->GetWidth();
    // Guards the row writes below: the output must match the pixmap's size and have 4 bytes per
    // pixel.
    if (info->output_width != w || info->output_height != picture->GetHeight() ||
        info->output_components != 4) {
        jpeg_destroy_decompress(info.get());
        return kInvalid;
    }
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(picture->GetPixels() +
                                                  static_cast<std::size_t>(info->output_scanline) * w);
        // With the whole file in memory a short read stops the loop, and the incomplete-image
        // check below then rejects it.
        if (jpeg_read_scanlines(info.get(), &row, 1) != 1) break;
    }
    const bool complete = info->output_scanline == info->output_height;
    if (complete) jpeg_finish_decompress(info.get());
    jpeg_destroy_decompress(info.get());
    if (!complete || errors->truncated) return kInvalid;
    std::uint32_t* pixels = picture->GetPixels();
    const std::size_t n = static_cast<std::size_t>(w) * picture->GetHeight();
    // Clears the filler byte that libjpeg set for each pixel, leaving 0x00RRGGBB.
    for (std::size_t i = 0; i < n; ++i) pixels[i] &= 0xFFFFFFu;
    out = std::move(*picture);
    return 0;
}

// Compresses from the pixmap rows, read as blue, green, red and filler bytes, into a buffer that
// libjpeg allocates.
std::int32_t EncodeJpeg(const CTVRPixmap& picture, std::vector<std::uint8_t>& out, int quality)
{
    const std::uint32_t w = picture.GetWidth(), h = picture.GetHeight();
    if (picture.IsEmpty() || w == 0 || h == 0 || w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION)
        return kNotSaved;
    // jpeg_mem_dest allocates the buffer with malloc when it starts null, so it is released with
    // free on every return.
    struct Destination {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        ~Destination() { std::free(buffer); }
    };
    auto destination = std::make_unique<Destination>();
    auto info = std::make_unique<jpeg_compress_struct>();
    auto errors = std::make_unique<JpegErrors>();
    InstallErrors(*errors);
    info->err = &errors->manager;
    // Any libjpeg error after this point returns here; the Destination destructor frees whatever
    // buffer was allocated.
    if (setjmp(errors->jump) != 0) {
        jpeg_destroy_compress(info.get());
        return kNotSaved;
    }
    jpeg_create_compress(info.get());
    jpeg_mem_dest(info.get(), &destination->buffer, &destination->size);
    info->image_width = w;
    info->image_height = h;
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(info.get());
    // TRUE forces baseline-compatible quantization tables.
    jpeg_set_quality(info.get(), quality, TRUE);
    // Full colour resolution: a background picture of thin coloured lines must not bleed.
    for (int c = 0; c < info->num_components; ++c) {
        info->comp_info[c].h_samp_factor = 1;
        info->comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(info.get(), TRUE);
    while (info->next_scanline < h) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(
            picture.GetPixels() + static_cast<std::size_t>(info->next_scanline) * w));
        jpeg_write_scanlines(info.get(), &row, 1);
    }
    jpeg_finish_compress(info.get());
    jpeg_destroy_compress(info.get());
    out.assign(destination->buffer, destination->buffer + destination->size);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// files

void SetMaxPicturePixels(std::uint64_t pixels)
{
    // The value is clamped to the pixmap's own maximum, so the limit can only be lowered; relaxed
    // order suffices for one value read on its own.
    g_maxPixels.store(std::min<std::uint64_t>(pixels, CTVRPixmap::kMaxPixels), std::memory_order_relaxed);
}

// Sends the bytes to the decoder for the type; any other type is reported as unsupported and
// leaves the target untouched.
std::int32_t DecodePicture(const std::uint8_t* data, std::size_t size, std::int32_t type, CTVRPixmap& out)
{
    switch (type) {
        case TVR_PICTURE_BMP:
            return DecodeBmp(data, size, out);
        case TVR_PICTURE_GIF:
            return DecodeGif(data, size, out);
        case TVR_PICTURE_JPEG:
            return DecodeJpeg(data, size, out);
        default:
            return TVR_PICTURE_UNSUPPORTED;
    }
}

std::int32_t LoadPictureFile(const CTVRString& path, CTVRPixmap& target, std::int32_t type)
{
    // Picks the format from the last three characters in any case: BMP, GIF or JPG; any other
    // ending, such as that of .jpeg, is unsupported.
    if (type == TVR_PICTURE_BY_NAME) {
        CTVRString ending = path.Right(3);
        ending.MakeUpper();
        if (ending == "BMP")
            type = TVR_PICTURE_BMP;
        else if (ending == "GIF")
            type = TVR_PICTURE_GIF;
        else if (ending == "JPG")
            type = TVR_PICTURE_JPEG;
        else
            return TVR_PICTURE_UNSUPPORTED;
    }
    if (type != TVR_PICTURE_BMP && type != TVR_PICTURE_GIF && type != TVR_PICTURE_JPEG)
        return TVR_PICTURE_UNSUPPORTED;

    CTVRFile file;
    if (file.Open(path, 0) != 0) return kInvalid;
    const std::int64_t size = file.GetSize();
    // Read takes a 32-bit count, so empty files and files over 4 GiB are refused before anything
    // is read.
    if (size <= 0 || size > 0xFFFFFFFFll) {
        file.Close();
        return kInvalid;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::uint32_t read = file.Read(bytes.data(), static_cast<std::uint32_t>(size));
    file.Close();
    // A short read counts as an invalid file.
    if (read != static_cast<std::uint32_t>(size)) return kInvalid;
    return DecodePicture(bytes.data(), bytes.size(), type, target);
}

// Any type other than BMP or GIF is saved as JPEG at quality 100. The file is written only after
// encoding succeeds, and every failure returns the not-saved code.
std::int32_t SavePictureFile(const CTVRString& path, const CTVRPixmap& source, std::int32_t type)
{
    std::vector<std::uint8_t> bytes;
    std::int32_t result;
    if (type == TVR_PICTURE_BMP)
        result = EncodeBmp(source, bytes);
    else if (type == TVR_PICTURE_GIF)
        result = EncodeGif(source, bytes);
    else
        result = EncodeJpeg(source, bytes, 100);
    if (result != 0) return kNotSaved;
    return WriteFileAtomically(path, bytes.data(), bytes.size()) == 0 ? 0 : kNotSaved;
}
