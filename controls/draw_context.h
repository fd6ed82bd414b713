// CTVRDrawContext: the drawing object the curve window and the grid hold by value. It wraps one device
// context, remembers the font it replaced so that the font can be put back, offers plain shortcuts
// (raster fills, text, lines, polygons) and a family of anti-aliased primitives that blend the drawing
// colour into the pixels already on the target (the meter display's ring, needle and hub).
//
// Anti-aliased pixels are read and written one by one on raster targets; on targets without pixels
// (printer, SVG) the same shapes are drawn with the painter's own antialiasing. Coordinates are device
// pixels; colours 0x00BBGGRR (the top byte is ignored).
#pragma once

#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/qt/device_context.h"
#include "platform/types.h"

#include <cstdint>

class QImage;

class CTVRDrawContext {
public:
    // Empty image buffer, default font record, bitmap mode off, no device context.
    CTVRDrawContext();
    // Leaves the device context alone: an owner that created one frees it with DeleteDC first.
    ~CTVRDrawContext();
    CTVRDrawContext(const CTVRDrawContext&) = delete;
    CTVRDrawContext& operator=(const CTVRDrawContext&) = delete;

    // ---- management ----
    // Ends and deletes the device context (allocated with new by the owner) and clears the pointer.
    // True without a device context; otherwise whether the context ended cleanly.
    bool DeleteDC();
    // Selects a pen, brush or font into the device context and returns the one it replaces (empty
    // without a device context).
    HPEN SelectObject(HPEN pen);
    HBRUSH SelectObject(HBRUSH brush);
    HFONT SelectObject(HFONT font);
    // A bitmap (back-buffer image): outside bitmap mode the image is selected into the device context and
    // the previous image returned; in bitmap mode the image buffer is only sized to it and nullptr returned.
    QImage* SelectObject(QImage* bitmap);
    // Copies the record, realises its font and selects it; with `remember` the replaced font becomes the
    // previous font. Returns the replaced font (empty when nothing could be selected).
    HFONT SelectFont(const CTVRFont& font, bool remember);
    // Selects the previous font back and keeps the one it replaces as the new previous font.
    void RestoreObject();

    // ---- plain drawing ----
    // Raster fill (PATCOPY, PATINVERT, DSTINVERT, ...) of the normalised rectangle with the selected brush.
    void PatBltRect(const CTVRRect& rect, std::uint32_t rop);
    void TextOut(std::int32_t x, std::int32_t y, const CTVRString& text);
    // The selected pen from the first point to the second (end pixel left out).
    void DrawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    // Outline with the selected pen, filled (odd-even) with the selected brush.
    void Polygon(const CTVRPoint* points, std::int32_t count);

    // ---- anti-aliased drawing; none leaves the selected pen or brush changed ----
    // One-pixel line; both end points in the full colour.
    void DrawLineAA(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF colour);
    // Arc of the ellipse inscribed in the box, angles in degrees clockwise on the screen from 3 o'clock.
    void DrawArcAA(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, double start,
                   double end, COLORREF colour);
    // The same arc without blending (both pixels of each step in the colour).
    void DrawArcSolid(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                      double start, double end, COLORREF colour);
    // A circular band `width` pixels thick inside the box, anti-aliased edges, straight end caps.
    void DrawArcRingAA(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       double start, double end, COLORREF colour, std::int32_t width);
    // `count` arcs on boxes inset by 0 .. count - 1 pixels.
    void DrawArcBandAA(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       double start, double end, COLORREF colour, std::int32_t count);
    // Outline of the ellipse inscribed in the box, on the given device context.
    void DrawEllipseAAOnDC(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right,
                           std::int32_t bottom, COLORREF colour);
    // The same in single precision on the context's own device context.
    void DrawEllipseAA(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       COLORREF colour);
    // Filled ellipse (selected brush) with an anti-aliased rim in the colour; the box includes its right
    // and bottom edges.
    void DrawCircle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    COLORREF colour);
    // Optionally a filled ellipse in the colour, then outlines on the box widened by one pixel on each
    // side above 0, then `count` outlines on boxes inset by 0 .. count - 1.
    void FillEllipseAA(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       COLORREF colour, bool fill, std::int32_t count);
    // Line `width` pixels wide (1: DrawLineAA).
    void FillWideLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF colour,
                      std::int32_t width);
    // Outline of the rectangle around the line, optionally filled with two-pixel lines.
    void DrawWideLineAA(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF colour,
                        std::int32_t width, bool fill);
    // A solid line setting two pixels across it at every step.
    void DrawLineTwoPixels(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                           COLORREF colour);
    // Polygon filled (odd-even) in the colour when `fill`, outlined with anti-aliased segments of
    // `outlineWidth`, the last one from the first point to the last.
    void FillPolygon(const CTVRPoint* points, std::int32_t count, COLORREF colour, std::int32_t outlineWidth,
                     bool fill);
    // Segments from each point to the next.
    void DrawPolylineAA(const CTVRPoint* points, std::int32_t count, COLORREF colour, std::int32_t width);
    // One segment: nothing for length 0 or width below 1; width 1 is DrawLineAA; wider segments are the
    // filled rectangle around the line with anti-aliased edges.
    void DrawSegmentAA(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF colour,
                       std::int32_t width);
    // Writes the colour scaled by min(intensity, 1) (each byte truncated) without blending.
    void SetPixelAlpha(std::int32_t x, std::int32_t y, double intensity, COLORREF colour);

    // x - floor(x), 1 - that, and floor(x + 0.5).
    static double FracPart(double x);
    static double InvFracPart(double x);
    static double RoundHalfUp(double x);

    // The blend rule of every anti-aliased pixel, per colour byte: trunc(bg x (1 - w)) + trunc(c x w).
    // `weight` is limited to 0 .. 1.
    static COLORREF BlendColour(COLORREF background, COLORREF colour, double weight);

    HDC GetDC() const { return m_pDC; }
    void SetDC(HDC dc) { m_pDC = dc; }
    const CTVRFont& GetCurrentFont() const { return m_Font; }
    const CTVRPixmap& GetImageBuffer() const { return m_Pixmap; }
    void SetBitmapMode(bool on) { m_bBitmapMode = on; }
    bool GetBitmapMode() const { return m_bBitmapMode; }

    // The target of every operation, assigned by the owner; owned only when the owner created it.
    HDC m_pDC = nullptr;

private:
    // Reads the pixel (white when it cannot be read) and writes the blend with `weight`.
    static void BlendPixel(HDC dc, std::int32_t x, std::int32_t y, double weight, COLORREF colour);
    static void SetPixelRaw(HDC dc, std::int32_t x, std::int32_t y, COLORREF colour);
    void DrawArcPieces(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                       double start, double end, COLORREF colour, bool solid);
    void DrawArcPiece(std::int32_t cx, std::int32_t cy, std::int32_t rx, std::int32_t ry, double a, double e,
                      COLORREF colour, bool solid);
    template <typename Real>
    static void EllipseOutline(HDC dc, std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom, COLORREF colour);
    void WideSegment(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, COLORREF colour,
                     std::int32_t width);

    HFONT m_pPrevFont;
    bool m_bBitmapMode = false;
    CTVRPixmap m_Pixmap;
    CTVRFont m_Font;
};

// The text as it fits into `room` device pixels in the font selected into `dc`: unchanged when it fits,
// otherwise cut and ended by "..." (only "..." when not even one character fits).
CTVRString FitTextToWidth(HDC dc, const CTVRString& text, std::int32_t room);
