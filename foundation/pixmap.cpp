/*
 * Holds a width-by-height grid of 32-bit pixels in one row-major array, with deep copies, moves
 * that leave the source 0x0, and equality by size and content. A zero-pixel size keeps its width
 * and height but has no array, and every method checks for the array before touching it.
 * CopyRegion and ResizeFrom fill this picture from another; ExportBits and ImportBits move pixels
 * to and from packed 24- or 32-bit byte buffers; the drawing methods clip to the picture.
 */
#include "foundation/pixmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Half away from zero, with the value clamped to +-2147483646 first, as every index of the program is.
std::int64_t RoundIndex(double v)
{
    // Example: 2.5 gives 3 and -2.5 gives -3; clamping first keeps a value such as 1e20 in range
    // for the int64 conversion.
    v = std::clamp(v, -2147483646.0, 2147483646.0);
    return static_cast<std::int64_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

}  // namespace

CTVRPixmap::CTVRPixmap(const CTVRPixmap& other) : m_Width(other.m_Width), m_Height(other.m_Height)
{
    if (other.m_Pixels) {
        // A source without an array, such as one created 0 x 5, passes on only its size.
        std::size_t count = std::size_t{m_Width} * m_Height;
        m_Pixels = std::make_unique<std::uint32_t[]>(count);
        std::memcpy(m_Pixels.get(), other.m_Pixels.get(), count * sizeof(std::uint32_t));
    }
}

CTVRPixmap::CTVRPixmap(CTVRPixmap&& other) noexcept
    : m_Width(other.m_Width), m_Height(other.m_Height), m_Pixels(std::move(other.m_Pixels))
{
    other.m_Width = 0;
    other.m_Height = 0;
}

CTVRPixmap& CTVRPixmap::operator=(const CTVRPixmap& other)
{
    if (this != &other) {
        // Copy first, then move: if allocating the copy throws, this picture is unchanged.
        CTVRPixmap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CTVRPixmap& CTVRPixmap::operator=(CTVRPixmap&& other) noexcept
{
    if (this != &other) {
        m_Width = other.m_Width;
        m_Height = other.m_Height;
        m_Pixels = std::move(other.m_Pixels);
        other.m_Width = 0;
        other.m_Height = 0;
    }
    return *this;
}

bool CTVRPixmap::operator==(const CTVRPixmap& other) const
{
    if (m_Width != other.m_Width || m_Height != other.m_Height) {
        return false;
    }
    // Equal sizes with one side lacking an array are unequal; two without arrays are equal.
    if (!m_Pixels || !other.m_Pixels) {
        return !m_Pixels && !other.m_Pixels;
    }
    return std::memcmp(m_Pixels.get(), other.m_Pixels.get(), std::size_t{m_Width} * m_Height * 4) == 0;
}

bool CTVRPixmap::Create(std::uint32_t width, std::uint32_t height)
{
    m_Pixels.reset();
    // A 64-bit product, so 100000 x 100000 cannot wrap. The old array is already gone, so any
    // failure leaves an empty 0x0 picture.
    std::uint64_t count = std::uint64_t{width} * height;
    if (count > kMaxPixels) {
        m_Width = 0;
        m_Height = 0;
        return false;
    }
    m_Width = width;
    m_Height = height;
    // A zero count, such as 0 x 7, succeeds with the size kept and no array; otherwise the array
    // starts all zero, and a failed allocation returns false instead of throwing.
    if (count > 0) {
        m_Pixels.reset(new (std::nothrow) std::uint32_t[count]());
        if (!m_Pixels) {
            m_Width = 0;
            m_Height = 0;
            return false;
        }
    }
    return true;
}

void CTVRPixmap::Free()
{
    m_Pixels.reset();
    m_Width = 0;
    m_Height = 0;
}

void CTVRPixmap::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value)
{
    // The unsigned cast turns a negative coordinate into a huge one, so one comparison per axis
    // rejects both x < 0 and x >= width; writes outside are dropped.
    if (m_Pixels && static_cast<std::uint32_t>(x) < m_Width && static_cast<std::uint32_t>(y) < m_Height) {
        m_Pixels[std::size_t{static_cast<std::uint32_t>(y)} * m_Width + static_cast<std::uint32_t>(x)] =
            value;
    }
}

std::uint32_t CTVRPixmap::GetPixel(std::int32_t x, std::int32_t y) const
{
    if (!m_Pixels) {
        return 0;
    }
    // Outside coordinates move to the nearest edge: on a 4x3 picture GetPixel(-5, 7) reads (0, 2).
    // The array check above keeps the upper bound from being -1.
    std::int64_t cx = std::clamp<std::int64_t>(x, 0, std::int64_t{m_Width} - 1);
    std::int64_t cy = std::clamp<std::int64_t>(y, 0, std::int64_t{m_Height} - 1);
    return m_Pixels[static_cast<std::size_t>(cy) * m_Width + static_cast<std::size_t>(cx)];
}

void CTVRPixmap::CopyRegion(const CTVRPixmap& source, std::uint32_t w, std::uint32_t h)
{
    if (!source.m_Pixels) {
        m_Pixels.reset();
        return;
    }
    // Copying from itself goes through a temporary, since Create would free the array being read.
    if (this == &source) {
        CTVRPixmap copy(source);
        CopyRegion(copy, w, h);
        return;
    }
    if (w != m_Width || h != m_Height || !m_Pixels) {
        if (!Create(w, h)) {
            return;
        }
    }
    // Create succeeds without an array when w or h is zero; nothing is copied then.
    if (!m_Pixels) {
        return;
    }
    // The source is read as one flat array with its own row length, and the index is clamped to
    // its last pixel, so a wider target wraps into the next source row: a 3x1 region from a 2x2
    // source gets pixels 0, 1, then the first pixel of row 1.
    const std::uint64_t last = std::uint64_t{source.m_Width} * source.m_Height - 1;
    for (std::uint32_t i = 0; i < h; ++i) {
        for (std::uint32_t j = 0; j < w; ++j) {
            std::uint64_t index = std::min<std::uint64_t>(std::uint64_t{i} * source.m_Width + j, last);
            m_Pixels[std::size_t{i} * w + j] = source.m_Pixels[index];
        }
    }
}

void CTVRPixmap::ResizeFrom(const CTVRPixmap& source, std::uint32_t w, std::uint32_t h)
{
    // Resizing from itself reads from a copy, because the array is dropped below before the new
    // one is filled.
    if (this == &source) {
        CTVRPixmap copy(source);
        ResizeFrom(copy, w, h);
        return;
    }
    m_Pixels.reset();
    if (!source.m_Pixels) {
        return;
    }
    if (!Create(w, h) || !m_Pixels) {
        return;
    }
    // Row and column are each clamped to the source: clamping only the combined index would let the last
    // column of an enlarged row take the first pixel of the next source row.
    const std::int64_t lastRow = std::int64_t{source.m_Height} - 1;
    const std::int64_t lastColumn = std::int64_t{source.m_Width} - 1;
    // Nearest neighbour: row i reads source row round(i * sourceHeight / h), and columns advance
    // by sourceWidth / w. Enlarging 2 columns to 4 steps 0.5: positions 0, 0.5, 1, 1.5 round to 0,
    // 1, 1, 2, and 2 clamps to column 1.
    const double columnStep = static_cast<double>(source.m_Width) / w;
    for (std::uint32_t i = 0; i < h; ++i) {
        std::int64_t row =
            std::clamp<std::int64_t>(RoundIndex(static_cast<double>(i) * source.m_Height / h), 0, lastRow);
        const std::uint32_t* sourceRow =
            source.m_Pixels.get() + static_cast<std::size_t>(row) * source.m_Width;
        std::uint32_t* targetRow = m_Pixels.get() + std::size_t{i} * w;
        double position = 0.0;
        for (std::uint32_t j = 0; j < w; ++j) {
            std::int64_t column = std::clamp<std::int64_t>(RoundIndex(position), 0, lastColumn);
            targetRow[j] = sourceRow[column];
            position += columnStep;
        }
    }
}

std::size_t CTVRPixmap::GetBitsSize(std::int32_t bitsPerPixel) const
{
    // Packed with no row padding: 5 x 3 pixels at 24 bits take 45 bytes; any depth but 24 or 32
    // gives 0.
    if (bitsPerPixel != 32 && bitsPerPixel != 24) {
        return 0;
    }
    return std::size_t{m_Width} * m_Height * static_cast<std::size_t>(bitsPerPixel / 8);
}

bool CTVRPixmap::ExportBits(std::uint8_t* buffer, std::size_t length, std::int32_t bitsPerPixel,
                            bool swap) const
{
    std::size_t needed = GetBitsSize(bitsPerPixel);
    if (needed == 0 || !m_Pixels || buffer == nullptr || length < needed) {
        // True here only for a picture without pixels at a supported depth, which has nothing to
        // write; a bad depth, no buffer or a short buffer give false.
        return needed == 0 && (bitsPerPixel == 32 || bitsPerPixel == 24);
    }
    const std::size_t count = std::size_t{m_Width} * m_Height;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t p = m_Pixels[k];
        std::uint8_t b0 = p & 0xFF, b1 = (p >> 8) & 0xFF, b2 = (p >> 16) & 0xFF, b3 = (p >> 24) & 0xFF;
        // For 0x00112233: 32 bits writes 33 22 11 00, or 11 22 33 00 with swap; 24 bits writes 11
        // 22 33, or 33 22 11 with swap, dropping the top byte.
        if (bitsPerPixel == 32) {
            std::uint8_t* o = buffer + k * 4;
            o[0] = swap ? b2 : b0;
            o[1] = b1;
            o[2] = swap ? b0 : b2;
            o[3] = b3;
        } else {
            std::uint8_t* o = buffer + k * 3;
            o[0] = swap ? b0 : b2;
            o[1] = b1;
            o[2] = swap ? b2 : b0;
        }
    }
    return true;
}

bool CTVRPixmap::ImportBits(const std::uint8_t* buffer, std::size_t length, std::int32_t bitsPerPixel,
                            bool swap)
{
    // The picture must already have its size; the buffer is read packed, with no row padding.
    std::size_t needed = GetBitsSize(bitsPerPixel);
    if (needed == 0) {
        return bitsPerPixel == 32 || bitsPerPixel == 24;  // an image without pixels takes nothing
    }
    if (!m_Pixels || buffer == nullptr || length < needed) {
        return false;
    }
    const std::size_t count = std::size_t{m_Width} * m_Height;
    const std::size_t step = static_cast<std::size_t>(bitsPerPixel / 8);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* p = buffer + k * step;
        // Without swap the first byte becomes the low byte: 24-bit bytes 11 22 33 give 0x00332211,
        // with swap 0x00112233; 32 bits puts the fourth byte on top.
        std::uint32_t b0 = swap ? p[2] : p[0];
        std::uint32_t b1 = p[1];
        std::uint32_t b2 = swap ? p[0] : p[2];
        std::uint32_t b3 = step == 4 ? p[3] : 0;
        m_Pixels[k] = b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    }
    return true;
}

void CTVRPixmap::DrawHLine(std::int32_t x1, std::int32_t x2, std::int32_t y, COLORREF color)
{
    // Columns x1 up to but not including x2, clipped, so x1 >= x2 draws nothing; x1 = -3, x2 = 2
    // paints columns 0 and 1 (DrawVLine does the same for rows).
    if (!m_Pixels || x1 >= x2 || y < 0 || static_cast<std::uint32_t>(y) >= m_Height) {
        return;
    }
    std::int64_t from = std::max<std::int64_t>(x1, 0);
    std::int64_t to = std::min<std::int64_t>(x2, m_Width);
    std::uint32_t value = ColorToPixel(color);
    std::uint32_t* row = m_Pixels.get() + std::size_t{static_cast<std::uint32_t>(y)} * m_Width;
    for (std::int64_t x = from; x < to; ++x) {
        row[x] = value;
    }
}

void CTVRPixmap::DrawVLine(std::int32_t x, std::int32_t y1, std::int32_t y2, COLORREF color)
{
    if (!m_Pixels || y1 >= y2 || x < 0 || static_cast<std::uint32_t>(x) >= m_Width) {
        return;
    }
    std::int64_t from = std::max<std::int64_t>(y1, 0);
    std::int64_t to = std::min<std::int64_t>(y2, m_Height);
    std::uint32_t value = ColorToPixel(color);
    for (std::int64_t y = from; y < to; ++y) {
        m_Pixels[static_cast<std::size_t>(y) * m_Width + static_cast<std::uint32_t>(x)] = value;
    }
}

void CTVRPixmap::DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF color)
{
    // Straight lines use the half-open helpers, so they leave out their end point and draw nothing
    // when the ends are reversed; slanted lines include both ends in any direction.
    if (x1 == x2) {
        DrawVLine(x1, y1, y2, color);
        return;
    }
    if (y1 == y2) {
        DrawHLine(x1, x2, y1, color);
        return;
    }
    if (!m_Pixels) {
        return;
    }
    const std::uint32_t value = ColorToPixel(color);
    std::int64_t x = x1, y = y1;
    const std::int64_t dx = std::llabs(std::int64_t{x2} - x1);
    const std::int64_t dy = std::llabs(std::int64_t{y2} - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    // Bresenham: from (0, 0) to (3, 1), err starts at 2 and the pixels are (0,0), (1,0), (2,1),
    // (3,1). Outside points are skipped but stepping goes on; 64-bit values keep 2 * err in range
    // for any int32 ends.
    std::int64_t err = dx - dy;
    for (;;) {
        if (x >= 0 && y >= 0 && x < m_Width && y < m_Height) {
            m_Pixels[static_cast<std::size_t>(y) * m_Width + static_cast<std::size_t>(x)] = value;
        }
        if (x == x2 && y == y2) {
            break;
        }
        std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void CTVRPixmap::DrawRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF border,
                          COLORREF fill)
{
    if (!m_Pixels) {
        return;
    }
    // Corners in any order; each axis covers min up to but not including max, clipped to the
    // picture.
    std::int64_t left = std::max<std::int64_t>(std::min(x1, x2), 0);
    std::int64_t right = std::min<std::int64_t>(std::max(x1, x2), m_Width);
    std::int64_t top = std::max<std::int64_t>(std::min(y1, y2), 0);
    std::int64_t bottom = std::min<std::int64_t>(std::max(y1, y2), m_Height);
    if (left >= right || top >= bottom) {
        return;
    }
    const std::uint32_t fillValue = ColorToPixel(fill);
    const std::uint32_t borderValue = ColorToPixel(border);
    for (std::int64_t y = top; y < bottom; ++y) {
        std::uint32_t* row = m_Pixels.get() + static_cast<std::size_t>(y) * m_Width;
        // The border is the outer ring of the clipped area, so a rectangle running past an edge
        // gets its border along that edge, and one a single pixel wide is all border.
        bool edgeRow = y == top || y == bottom - 1;
        for (std::int64_t x = left; x < right; ++x) {
            bool edge = edgeRow || x == left || x == right - 1;
            row[x] = (edge && borderValue != fillValue) ? borderValue : fillValue;
        }
    }
}
