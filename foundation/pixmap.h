// CTVRPixmap: a 32-bit raster image owned by value (background pictures of the display settings and of
// process-page elements). Pixels are stored row by row from the top, each 0x00RRGGBB, so that the bytes
// of a pixel in memory read blue, green, red, 0.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CTVRPixmap {
public:
    // Sizes come from files: a picture of more pixels than this is refused by Create.
    static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 27;

    CTVRPixmap() = default;
    CTVRPixmap(const CTVRPixmap& other);
    CTVRPixmap(CTVRPixmap&& other) noexcept;
    ~CTVRPixmap() = default;
    CTVRPixmap& operator=(const CTVRPixmap& other);
    CTVRPixmap& operator=(CTVRPixmap&& other) noexcept;

    // Same size and identical pixels; two images without pixels and of equal size are equal.
    bool operator==(const CTVRPixmap& other) const;
    bool operator!=(const CTVRPixmap& other) const { return !(*this == other); }

    // Frees the pixels and allocates width x height new ones (contents zero). A size with no pixel keeps
    // the size and holds no pixels. Returns false, leaving an empty 0 x 0 image, when the pixel count
    // exceeds kMaxPixels.
    bool Create(std::uint32_t width, std::uint32_t height);
    // Frees the pixels; size 0 x 0.
    void Free();

    std::uint32_t GetWidth() const { return m_Width; }
    std::uint32_t GetHeight() const { return m_Height; }
    // True when the image holds no pixels.
    bool IsEmpty() const { return !m_Pixels; }
    // Width x height pixels, or null for an image without pixels.
    const std::uint32_t* GetPixels() const { return m_Pixels.get(); }
    std::uint32_t* GetPixels() { return m_Pixels.get(); }

    // Stores a raw 0x00RRGGBB value at (x, y) when the point lies inside; otherwise nothing.
    void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value);
    // The raw value at (x, y) with x and y clamped into the image; 0 for an image without pixels.
    std::uint32_t GetPixel(std::int32_t x, std::int32_t y) const;

    // The w x h region of the source starting at its top left. Pixel (j, i) is the source pixel at index
    // i x source width + j, clamped to the source's last pixel. A source without pixels frees this
    // image's pixels and keeps its size.
    void CopyRegion(const CTVRPixmap& source, std::uint32_t w, std::uint32_t h);
    // Nearest-neighbour resize of the source to w x h; the source row and column are each clamped to the
    // source's last row and column. A source without pixels leaves this image without pixels.
    void ResizeFrom(const CTVRPixmap& source, std::uint32_t w, std::uint32_t h);

    // Bytes a buffer of width x height pixels at 32 or 24 bits per pixel holds (no row padding); 0 for
    // any other bit count.
    std::size_t GetBitsSize(std::int32_t bitsPerPixel) const;
    // Copies the pixels into a caller's buffer of `length` bytes at 32 or 24 bits per pixel. With swap
    // false a 32-bit pixel is written as its memory bytes (blue, green, red, 0) and a 24-bit one as red,
    // green, blue; swap reverses the three colour bytes. False (nothing written) for another bit count
    // or a buffer shorter than GetBitsSize.
    bool ExportBits(std::uint8_t* buffer, std::size_t length, std::int32_t bitsPerPixel, bool swap) const;
    // Sets the pixels from a buffer of `length` bytes in the layout of ExportBits read back the other way;
    // the image must already have its size. False (image unchanged) for another bit count or a buffer
    // shorter than GetBitsSize.
    bool ImportBits(const std::uint8_t* buffer, std::size_t length, std::int32_t bitsPerPixel, bool swap);

    // The drawing operations take a COLORREF (0x00BBGGRR) and store it as 0x00RRGGBB. Points outside the
    // image are left out.
    // Row y, pixels x1 up to x2 (x2 excluded); nothing when x1 >= x2.
    void DrawHLine(std::int32_t x1, std::int32_t x2, std::int32_t y, COLORREF color);
    // Column x, pixels y1 up to y2 (y2 excluded); nothing when y1 >= y2.
    void DrawVLine(std::int32_t x, std::int32_t y1, std::int32_t y2, COLORREF color);
    // Vertical and horizontal lines leave out the end point; any other line is a Bresenham line with both
    // end points drawn.
    void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF color);
    // Fills [min x, max x) x [min y, max y), clipped to the image, with the fill colour, and draws its
    // first and last rows and columns in the border colour when that differs.
    void DrawRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF border,
                  COLORREF fill);

    // 0x00BBGGRR -> 0x00RRGGBB (and back: the swap is its own inverse).
    static constexpr std::uint32_t ColorToPixel(COLORREF color)
    {
        return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
    }

private:
    std::uint32_t m_Width = 0;
    std::uint32_t m_Height = 0;
    std::unique_ptr<std::uint32_t[]> m_Pixels;
};
