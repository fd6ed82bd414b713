// The drawing and device helpers of CTVRTools: the only part of the tools that needs a device context.
#include "foundation/tools.h"

#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "foundation/rect.h"
#include "platform/qt/device_context.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// value * numerator / denominator, truncated; unchanged when a resolution is missing.
int Scale(std::int64_t value, std::int32_t numerator, std::int32_t denominator)
{
    // A non-positive resolution, including the 0 that DpiX and DpiY give for a null device, leaves
    // the value unchanged.
    if (numerator <= 0 || denominator <= 0) {
        return static_cast<int>(value);
    }
    // An int value times an int32 resolution cannot overflow 64 bits. The division truncates
    // towards zero: 7 * 96 / 144 is 4. Doubling is exact: 10 at 192 over 96 is 20.
    std::int64_t scaled = value * numerator / denominator;
    return static_cast<int>(std::clamp<std::int64_t>(scaled, INT32_MIN, INT32_MAX));
}

// A null device reports resolution 0, which Scale treats as missing.
std::int32_t DpiY(tvr::platform::DeviceContext* dc) { return dc != nullptr ? dc->LogicalDpiY() : 0; }

std::int32_t DpiX(tvr::platform::DeviceContext* dc) { return dc != nullptr ? dc->LogicalDpiX() : 0; }

// Points outside the int32 range are dropped instead of wrapping. The device must be non-null.
void Pixel(tvr::platform::DeviceContext* dc, std::int64_t x, std::int64_t y, COLORREF colour)
{
    if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
        dc->SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour);
    }
}

// Both line helpers draw half-open spans: x2 and y2 themselves are not painted.
void HLine(tvr::platform::DeviceContext* dc, std::int64_t x1, std::int64_t x2, std::int64_t y,
           COLORREF colour)
{
    for (std::int64_t x = x1; x < x2; ++x) {
        Pixel(dc, x, y, colour);
    }
}

void VLine(tvr::platform::DeviceContext* dc, std::int64_t x, std::int64_t y1, std::int64_t y2,
           COLORREF colour)
{
    for (std::int64_t y = y1; y < y2; ++y) {
        Pixel(dc, x, y, colour);
    }
}

}  // namespace

void CTVRTools::ScaleToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              int& value)
{
    // A plain value is scaled by the vertical resolution.
    value = Scale(value, DpiY(target), DpiY(reference));
}

void CTVRTools::ScaleToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              CTVRFont& font)
{
    // The font height keeps its sign; the scaled value truncates towards zero.
    font.m_Height = Scale(font.m_Height, DpiY(target), DpiY(reference));
}

int CTVRTools::ScaleXToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              int value)
{
    return Scale(value, DpiX(target), DpiX(reference));
}

int CTVRTools::ScaleYToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              int value)
{
    return Scale(value, DpiY(target), DpiY(reference));
}

void CTVRTools::DrawPixmap(const CTVRPixmap& pixmap, tvr::platform::DeviceContext* dc, int x, int y,
                           int width, int height, int sourceX, int sourceY)
{
    // The picture's own 0x00RRGGBB words are what the device takes, so the 32-bit path serves every target.
    DrawPixmap32(pixmap, dc, x, y, width, height, sourceX, sourceY);
}

void CTVRTools::DrawPixmap32(const CTVRPixmap& pixmap, tvr::platform::DeviceContext* dc, int x, int y,
                             int width, int height, int sourceX, int sourceY)
{
    // A null device, an empty picture or a non-positive size draws nothing.
    if (dc == nullptr || pixmap.IsEmpty() || width <= 0 || height <= 0) {
        return;
    }
    // Only the part of the requested area that lies on the picture is copied.
    const std::int64_t pw = pixmap.GetWidth();
    const std::int64_t ph = pixmap.GetHeight();
    // The requested source rectangle is intersected with the picture in 64 bits. For example,
    // source (-5, 0) of size 20 x 10 on a 10 x 10 picture keeps columns 0..9.
    std::int64_t left = std::max<std::int64_t>(sourceX, 0);
    std::int64_t top = std::max<std::int64_t>(sourceY, 0);
    std::int64_t right = std::min<std::int64_t>(std::int64_t{sourceX} + width, pw);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t{sourceY} + height, ph);
    if (left >= right || top >= bottom) {
        return;
    }
    const std::int64_t w = right - left;
    const std::int64_t h = bottom - top;
    // The destination moves by what was cut from the left and top, so each pixel lands where it
    // would have without the cut; in the example above dx = x + 5.
    const std::int64_t dx = std::int64_t{x} + (left - sourceX);
    const std::int64_t dy = std::int64_t{y} + (top - sourceY);
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) {
        return;
    }
    const std::uint32_t* pixels = pixmap.GetPixels();
    // When the whole picture is drawn, its own buffer goes to the device without a copy.
    if (left == 0 && top == 0 && w == pw && h == ph) {
        dc->DrawPixels(static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                       static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), pixels);
        return;
    }
    // Otherwise each kept row, at stride pw in the picture, is copied into a tight w x h buffer.
    std::vector<std::uint32_t> part(static_cast<std::size_t>(w * h));
    for (std::int64_t row = 0; row < h; ++row) {
        const std::uint32_t* from = pixels + static_cast<std::size_t>((top + row) * pw + left);
        std::copy(from, from + w, part.begin() + static_cast<std::ptrdiff_t>(row * w));
    }
    dc->DrawPixels(static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy), static_cast<std::int32_t>(w),
                   static_cast<std::int32_t>(h), part.data());
}

void CTVRTools::DrawSunkenFrame(tvr::platform::DeviceContext* dc, const CTVRRect& rect)
{
    if (dc == nullptr) {
        return;
    }
    // A normalised copy is used, and a frame less than one pixel wide or high draws nothing.
    const CTVRRect r = rect.GetNormalized();
    const std::int64_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
    if (rt - l < 1 || b - t < 1) {
        return;
    }
    const COLORREF menu = tvr::platform::GetSysColor(COLOR_MENU);
    // Outer line: grey along the left and top, white along the right and bottom (the bottom-left corner
    // pixel white).
    VLine(dc, l, t, b - 1, 0x808080);
    // The grey top line stops one pixel short, so the white right line owns the top-right pixel.
    // In the same way, the white bottom line owns the bottom-left pixel.
    HLine(dc, l, rt - 1, t, 0x808080);
    VLine(dc, rt - 1, t, b, 0xFFFFFF);
    HLine(dc, l, rt, b - 1, 0xFFFFFF);
    // Inner line: black along the left and top, the menu colour along the right and bottom.
    if (rt - l < 3 || b - t < 3) {
        // Below 3 pixels there is no room for an inner line.
        return;
    }
    // The inner line repeats the same corner ownership, one pixel further in.
    VLine(dc, l + 1, t + 1, b - 2, 0x000000);
    HLine(dc, l + 1, rt - 2, t + 1, 0x000000);
    VLine(dc, rt - 2, t + 1, b - 1, menu);
    HLine(dc, l + 1, rt - 1, b - 2, menu);
}

void CTVRTools::DrawSunkenFrameOnDC(tvr::platform::DeviceContext* dc, const CTVRRect& rect)
{
    DrawSunkenFrame(dc, rect);
}

void CTVRTools::SwapFlippedRegions(tvr::platform::DeviceContext* dc, int x1, int y1, int width, int height,
                                   int x2, int y2)
{
    // Nothing happens for a null device, a non-positive size or a device without pixel access.
    if (dc == nullptr || width <= 0 || height <= 0 || !dc->HasPixels()) {
        return;
    }
    // Only pixels on the target can change, so the work is bounded by the part of each area that lies on
    // it; an area is read whole before either is written.
    const QSize size = dc->Size();
    // Areas larger than four times the device, with each side counted as at least 1, are skipped;
    // the product is formed in 64 bits.
    if (std::int64_t{width} * height >
        std::int64_t{4} * std::max(1, size.width()) * std::max(1, size.height())) {
        return;
    }
    // Coordinates beyond int32 read as CLR_INVALID, and any pixel that reads as CLR_INVALID is
    // never written later.
    auto read = [&](std::int64_t x, std::int64_t y) {
        return (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
                   ? CLR_INVALID
                   : dc->GetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    };
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<COLORREF> first(count), second(count);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            std::size_t k = static_cast<std::size_t>(row) * width + col;
            first[k] = read(std::int64_t{x1} + col, std::int64_t{y1} + row);
            second[k] = read(std::int64_t{x2} + col, std::int64_t{y2} + row);
        }
    }
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            // Row r receives row height-1-r of the other area: with height 3, row 0 takes row 2
            // and row 1 keeps the middle row.
            std::size_t flipped = static_cast<std::size_t>(height - 1 - row) * width + col;
            // An invalid read is skipped, so CLR_INVALID is never painted as a colour.
            if (second[flipped] != CLR_INVALID) {
                Pixel(dc, std::int64_t{x1} + col, std::int64_t{y1} + row, second[flipped]);
            }
            if (first[flipped] != CLR_INVALID) {
                Pixel(dc, std::int64_t{x2} + col, std::int64_t{y2} + row, first[flipped]);
            }
        }
    }
}
