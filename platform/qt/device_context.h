// DeviceContext: the drawing target of every window, back buffer, printed page and clipboard picture.
// It wraps a QPainter on a raster image, a printer or an SVG generator and keeps the state and the
// conventions the drawing code was written for: a selected pen, brush and font, text colour, background
// mode and colour, text alignment, a current position, clip rectangles and raster fills. Coordinates are
// device pixels (after the optional world transform); colours are 0x00BBGGRR.
#pragma once

#include "platform/qt/digit_shapes.h"
#include "platform/qt/gdi_types.h"
#include "platform/types.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

class QPaintDevice;

// ---- GDI vocabulary (our own values where the drawing code only needs the names) ----

// Pen styles. Wide pens (width > 1) are always solid, with round caps and joins.
constexpr std::int32_t PS_SOLID = 0;
constexpr std::int32_t PS_DASH = 1;        // 18 on, 6 off
constexpr std::int32_t PS_DOT = 2;         // 3 on, 3 off
constexpr std::int32_t PS_DASHDOT = 3;     // 9 on, 6 off, 3 on, 6 off
constexpr std::int32_t PS_DASHDOTDOT = 4;  // 9 on, 3 off, 3 on, 3 off, 3 on, 3 off
constexpr std::int32_t PS_NULL = 5;

// Background modes.
constexpr std::int32_t TRANSPARENT = 1;
constexpr std::int32_t OPAQUE = 2;

// Text alignment: one horizontal and one vertical flag, or-ed.
constexpr std::uint32_t TA_LEFT = 0;
constexpr std::uint32_t TA_RIGHT = 2;
constexpr std::uint32_t TA_CENTER = 6;
constexpr std::uint32_t TA_TOP = 0;
constexpr std::uint32_t TA_BOTTOM = 8;
constexpr std::uint32_t TA_BASELINE = 24;

// DrawText format flags.
constexpr std::uint32_t DT_LEFT = 0x0000;
constexpr std::uint32_t DT_TOP = 0x0000;
constexpr std::uint32_t DT_CENTER = 0x0001;
constexpr std::uint32_t DT_RIGHT = 0x0002;
constexpr std::uint32_t DT_VCENTER = 0x0004;
constexpr std::uint32_t DT_BOTTOM = 0x0008;
constexpr std::uint32_t DT_WORDBREAK = 0x0010;
constexpr std::uint32_t DT_SINGLELINE = 0x0020;
constexpr std::uint32_t DT_NOCLIP = 0x0100;
constexpr std::uint32_t DT_CALCRECT = 0x0400;
constexpr std::uint32_t DT_NOPREFIX = 0x0800;
constexpr std::uint32_t DT_END_ELLIPSIS = 0x8000;

// Raster operations of PatBlt (brush against destination) and BitBlt (source against destination).
constexpr std::uint32_t PATCOPY = 0x00F00021;    // the brush
constexpr std::uint32_t PATINVERT = 0x005A0049;  // brush XOR destination
constexpr std::uint32_t DSTINVERT = 0x00550009;  // NOT destination
constexpr std::uint32_t BLACKNESS = 0x00000042;
constexpr std::uint32_t WHITENESS = 0x00FF0062;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t SRCINVERT = 0x00660046;  // source XOR destination

// Device capabilities (GetDeviceCaps).
constexpr std::int32_t HORZSIZE = 4;    // width in millimetres
constexpr std::int32_t VERTSIZE = 6;    // height in millimetres
constexpr std::int32_t HORZRES = 8;     // width in pixels
constexpr std::int32_t VERTRES = 10;    // height in pixels
constexpr std::int32_t BITSPIXEL = 12;  // colour depth
constexpr std::int32_t LOGPIXELSX = 88;
constexpr std::int32_t LOGPIXELSY = 90;

// DrawEdge: the two classic bevels, and which sides to draw.
constexpr std::uint32_t EDGE_RAISED = 0x0005;
constexpr std::uint32_t EDGE_SUNKEN = 0x000A;
constexpr std::uint32_t BF_LEFT = 0x0001;
constexpr std::uint32_t BF_TOP = 0x0002;
constexpr std::uint32_t BF_RIGHT = 0x0004;
constexpr std::uint32_t BF_BOTTOM = 0x0008;
constexpr std::uint32_t BF_RECT = 0x000F;

// The answer of a pixel read that has no pixel to read (outside, clipped, or a target without pixels).
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Pens and brushes. Pens of an unknown style are solid; a width below 1 is one pixel.
HPEN CreatePen(std::int32_t style, std::int32_t width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateNullBrush();  // hollow: fills nothing
HPEN CreateNullPen();      // draws nothing

namespace tvr::platform {

// A 32-bit RGB picture for drawing into (a back buffer), its memory laid out for drawing down columns;
// it owns its memory like any QImage.
QImage NewPixelImage(int width, int height);

// 0x00BBGGRR <-> Qt colours and 0xAARRGGBB image pixels.
QColor ToQColor(COLORREF colour);
COLORREF FromQRgb(QRgb pixel);
QRgb ToQRgb(COLORREF colour);  // opaque

struct TextMetrics {
    std::int32_t height = 0;  // ascent + descent
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t externalLeading = 0;
    std::int32_t averageCharWidth = 0;
};

// A background written later, together with what is drawn over it: an area whose rows are each filled in
// their own colour, then one-pixel lines of one colour across it. Drawn by ColumnRuns group by group of
// columns, the thread that writes a curve's pixels has just written the rows under them; FillRows writes
// it at once.
struct RowFill {
    QRect area;                         // inside the image and the clip of the time it was made
    std::vector<QRgb> rowColours;       // one per row of area, from its top
    std::vector<std::int32_t> columns;  // vertical lines, ascending, inside the area's columns
    std::int32_t columnTop = 0;         // rows [columnTop, columnBottom) of the vertical lines
    std::int32_t columnBottom = 0;
    std::vector<std::int32_t> rows;  // horizontal lines, ascending, inside the area's rows
    std::int32_t rowLeft = 0;        // columns [rowLeft, rowRight) of the horizontal lines
    std::int32_t rowRight = 0;
    QRgb lineColour = 0;
    // Column ranges [first, last) written already, ascending and apart: what is drawn over part of the
    // area before the rest is written.
    std::vector<std::pair<std::int32_t, std::int32_t>> written;
    bool done = false;
};

class DeviceContext {
public:
    // Draws on `device` (a QImage, QPrinter, QSvgGenerator, QPicture...), which must outlive the context.
    // Pixel access is available only on a 32-bit QImage (Format_RGB32, ARGB32 or ARGB32_Premultiplied).
    // Painting begins at once; for a printer or SVG generator the output is written by Finish().
    explicit DeviceContext(QPaintDevice* device);
    // A printer's page shown on `image`, scaled there by the world transform the caller sets: texts are
    // measured and laid out, and the device answers, as on `paper` (the printer), and everything is
    // drawn as on paper (no pixel access), so the image shows the page the printer would get.
    DeviceContext(QImage* image, const QPaintDevice* paper);
    // Whether drawing spares a painter that records (a printer, the print preview, SVG) what cannot
    // change the page (the default): selections reach the painter only when drawn with, texts on
    // targets without pixels leave its state as it is, and on printers figures that an identical later
    // one paints over are left out by their callers. Off: every change goes to the painter at once and
    // every text saves and restores it. Both give the same pages; for tests that compare the two.
    static void SetRecordingShortcuts(bool on);
    static bool RecordingShortcuts();
    // A memory context that owns its image: `width` x `height` pixels of Format_RGB32, filled white.
    // A non-positive size gives a 1 x 1 image (used for measuring text).
    static std::unique_ptr<DeviceContext> CreateMemoryDC(std::int32_t width, std::int32_t height);
    ~DeviceContext();  // Finish()es

    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Ends painting (writes a printer's or SVG generator's output). Returns false when the painter could
    // not draw on its device or did not end cleanly; a second call returns true and does nothing.
    bool Finish();
    bool IsActive() const;
    // For a printer after its new page: the painter takes the context's state (transform, pen, brush,
    // font, clip) again, whatever the page before left in it.
    void BeginPage();

    // Retargets the context on another image (a back buffer re-created at a new size); nullptr selects
    // the context's own image back (when it has one). The state (pen, brush, font, colours, clip, transform)
    // carries over; the clip is cut to the new bounds. Returns the previous image.
    QImage* SelectImage(QImage* image);
    // For an owned memory image: re-creates it at the new size (white). No-op for a borrowed target.
    void ResizeImage(std::int32_t width, std::int32_t height);

    // ---- target ----
    bool HasPixels() const;  // a 32-bit raster image: pixel reads, writes and scan lines work
    bool IsPrinter() const;  // a printer, a PDF, the print preview or a printer's page shown on an image
    QImage* Image() const;   // the raster target, or nullptr
    // An image drawn on as its own paper (its pixels may be finer than its points): inverted rectangles
    // still work there, through the painter.
    bool ShowsOwnPage() const;
    // How many of the device's pixels one coordinate spans, rounded up, where lines may be drawn between
    // the coordinates' pixels (an image of a device pixel ratio above 1 shown as its own page, without
    // world transform): lines worked out on a grid that many times finer and drawn by PolylineF are as
    // smooth as the device shows them. 1 on every other target.
    std::int32_t FineSteps() const;
    QSize Size() const;  // in device pixels
    std::int32_t GetDeviceCaps(std::int32_t index) const;
    std::int32_t LogicalDpiX() const;
    std::int32_t LogicalDpiY() const;
    // The painter, for drawing the context's own conventions do not cover (antialiased figures on
    // printers and SVG). Callers save() and restore() around their changes.
    QPainter* Painter();  // whatever its caller draws counts as drawn anywhere

    // ---- selected objects; each returns the previously selected one. An empty handle changes nothing
    //      and returns an empty handle. ----
    HPEN SelectObject(HPEN pen);
    HBRUSH SelectObject(HBRUSH brush);
    HFONT SelectObject(HFONT font);
    HPEN GetCurrentPen() const;
    HBRUSH GetCurrentBrush() const;
    HFONT GetCurrentFont() const;

    // ---- text state ----
    COLORREF SetTextColor(COLORREF colour);  // returns the previous colour
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const;
    std::int32_t SetBkMode(std::int32_t mode);  // TRANSPARENT or OPAQUE; returns the previous mode
    std::int32_t GetBkMode() const;
    std::uint32_t SetTextAlign(std::uint32_t align);  // TA_* flags; returns the previous flags
    std::uint32_t GetTextAlign() const;

    // ---- world transform: maps the drawing coordinates to device pixels (quarter turns for the
    //      vertical chart, scaling for printing). Clip rectangles set afterwards are transformed too. ----
    void SetWorldTransform(const QTransform& transform);
    QTransform GetWorldTransform() const;

    // ---- saved states (pen, brush, font, colours, modes, alignment, position, clip, transform) ----
    std::int32_t SaveDC();  // returns the new depth (1 for the first save)
    // Restores the state saved at `level` (-1: the last one) and drops it and every later save.
    // Returns false when there is no such save.
    bool RestoreDC(std::int32_t level);

    // ---- lines and figures (selected pen outlines, selected brush fills) ----
    QPoint MoveTo(std::int32_t x, std::int32_t y);  // returns the previous position
    QPoint GetCurrentPosition() const;
    // Draws from the current position to (x, y), leaving out the end pixel, and moves there.
    bool LineTo(std::int32_t x, std::int32_t y);
    // Whether ColumnRuns can draw in `colour`: a raster target without world transform, clipped to at most
    // one rectangle, with a solid pen of at most 1 pixel in that colour.
    bool CanDrawColumnRuns(COLORREF colour) const;
    // In each of `count` columns from x on, the pixels from row tops[i] to row bottoms[i] (both included,
    // tops[i] <= bottoms[i]) in the pen's colour, as 1-pixel lines of the pen over them with their end
    // pixels set would draw them (bounds and clip honoured). A dense curve is mostly such runs; they are
    // written row by row, so that neighbouring columns share each cache line. Needs CanDrawColumnRuns; the
    // position is left unchanged. Up to `threads` threads write disjoint groups of columns side by side.
    void ColumnRuns(std::int32_t x, std::int32_t count, const std::int32_t* tops, const std::int32_t* bottoms,
                    std::size_t threads = 1, RowFill* fill = nullptr);
    // Whether InsideLine can draw in `colour` between any two points of `area`: CanDrawColumnRuns, and
    // `area` lies within the image and the clip.
    bool CanDrawInsideLines(const QRect& area, COLORREF colour) const;
    // LineTo (x, y) and then the end pixel set in the pen's colour, for a start and end that lie in an area
    // CanDrawInsideLines accepted: the same pixels, position and dash phase, without a test per pixel (the
    // thousands of short lines of a window of many curves).
    void InsideLine(std::int32_t x, std::int32_t y);
    // Whether fills and one-pixel solid lines can be written straight into the target's rows, and the part
    // of the target they may reach (the image within the clip).
    bool CanFillRowsDirectly(QRect* bounds = nullptr) const;
    // The context remembers the last RowFill written in an area and, of each column, the rows drawn over
    // it since. The next fill of the same rows and colours there writes only those rows (and the grid
    // lines that moved) instead of the whole area: a dense curve covers a fraction of its pane. What is
    // drawn across much of an area makes it forgotten. Pixels written through Image() directly escape
    // this: callers must not write them into an area filled by a RowFill.

    // Writes what is left of a RowFill that is not done yet, here and now, and marks it done.
    void FillRows(RowFill& fill);
    // Writes the columns [first, last) of a RowFill that is not done yet, unless written already.
    void FillRowsColumns(RowFill& fill, std::int32_t first, std::int32_t last);
    // Connected lines through `count` points; the last point's pixel is left out. Position unchanged.
    bool Polyline(const QPoint* points, std::int32_t count);
    // Polyline through points between whole coordinates, on a target without pixel access: the pen centred
    // on (x + 0.5, y + 0.5), where a one-pixel pen centres the pixel of a whole point. A point alone (or a
    // line of length 0) sets the one-coordinate square from (x, y) in the pen's colour.
    bool PolylineF(const QPointF* points, std::int32_t count);
    // Closed polygon, filled by the odd-even rule with the brush, outlined with the pen.
    bool Polygon(const QPoint* points, std::int32_t count);
    // Rectangles and ellipses cover the box from (left, top) up to but not including (right, bottom).
    bool Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool RoundRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                   std::int32_t cornerWidth, std::int32_t cornerHeight);
    // Fills without outline; the right and bottom edges are left out.
    void FillRect(const QRect& rect, const HBRUSH& brush);
    void FillSolidRect(const QRect& rect, COLORREF colour);
    // One-pixel frame in the brush's colour along the inside of the rectangle.
    void FrameRect(const QRect& rect, const HBRUSH& brush);
    // Top and left edges in `topLeft`, right and bottom edges in `bottomRight`, one pixel inside.
    void Draw3dRect(const QRect& rect, COLORREF topLeft, COLORREF bottomRight);
    // Two-pixel bevel (EDGE_RAISED or EDGE_SUNKEN) on the sides named by BF_* flags.
    void DrawEdge(const QRect& rect, std::uint32_t edge, std::uint32_t sides);
    // Fills a polygon (odd-even rule) with `brush`, without outline and without touching the selection.
    void FillPolygonRegion(const QPoint* points, std::int32_t count, const HBRUSH& brush);

    // ---- raster fills ----
    // PATCOPY, PATINVERT, DSTINVERT, BLACKNESS or WHITENESS on (x, y, width, height); negative sizes
    // extend left or up. The inverting operations need pixels and do nothing on other targets.
    bool PatBlt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t rop);
    // Inverts every pixel of the rectangle (right and bottom edges left out); twice restores it.
    void InvertRect(const QRect& rect);

    // ---- images ----
    // Copies a source context's pixels (SRCCOPY or SRCINVERT) to (x, y).
    bool BitBlt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                DeviceContext& source, std::int32_t sourceX, std::int32_t sourceY,
                std::uint32_t rop = SRCCOPY);
    void DrawImage(std::int32_t x, std::int32_t y, const QImage& image);
    void StretchImage(const QRect& target, const QImage& image, const QRect& source);
    // 32-bit pixels 0x00RRGGBB, `width` per row, rows top first.
    void DrawPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    const std::uint32_t* pixels);
    void StretchPixels(const QRect& target, std::int32_t width, std::int32_t height,
                       const std::uint32_t* pixels);
    // The same, leaving out every pixel equal to `transparent` (0x00RRGGBB).
    void DrawPixelsTransparent(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               const std::uint32_t* pixels, std::uint32_t transparent);

    // ---- pixels: honour the bounds, the clip and the world transform ----
    // Returns the colour set, or CLR_INVALID when the pixel lies outside or is clipped. On targets without
    // pixels a one-pixel square is painted.
    COLORREF SetPixel(std::int32_t x, std::int32_t y, COLORREF colour);
    // CLR_INVALID outside, clipped, or on a target without pixels.
    COLORREF GetPixel(std::int32_t x, std::int32_t y) const;
    // Device-pixel row `y` of a raster target (0xAARRGGBB words), or nullptr outside or without pixels.
    // Ignores clip and transform: for callers that do their own bounds and clip tests. The whole row
    // counts as drawn on.
    std::uint32_t* ScanLine(std::int32_t y);
    // True when the device pixel (x, y) lies inside the target and inside the clip.
    bool IsPixelVisible(std::int32_t x, std::int32_t y) const;

    // ---- text (Windows-1252) ----
    // Draws at (x, y) by the text alignment (top-left by default), in the text colour, over a background
    // box when the background mode is OPAQUE. A font with an escapement turns the text about (x, y).
    bool TextOut(std::int32_t x, std::int32_t y, std::string_view text);
    // Width and height (ascent + descent) of the text in the selected font, unturned.
    QSize GetTextExtent(std::string_view text) const;
    TextMetrics GetTextMetrics() const;
    // Draws (or with DT_CALCRECT measures into `rect`) text in a rectangle; returns the text height.
    std::int32_t DrawText(std::string_view text, QRect& rect, std::uint32_t format);

    // ---- clipping (rectangles in drawing coordinates, right and bottom edges outside) ----
    void IntersectClipRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void ExcludeClipRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void SelectClipRect(const QRect& rect);  // replaces the clip
    void RemoveClip();                       // the whole target again
    QRect GetClipBox() const;                // bounding box in device pixels

private:
    // Fills an area of a raster target in an opaque colour straight into its rows (false: not such a
    // case, nothing done).
    bool FillOpaqueRows(const QRect& area, COLORREF colour);
    // ColumnRuns over the columns [first, last) within the rows [top, bottom).
    static void ColumnRunsIn(std::int64_t first, std::int64_t last, std::int32_t x, std::int64_t top,
                             std::int64_t bottom, const std::int32_t* tops, const std::int32_t* bottoms,
                             QRgb pixel, uchar* bits, qsizetype bytesPerLine);
    // The rows [rowFrom, rowTo] (within the area) of the columns [first, last) of a RowFill.
    static void FillRowsSpan(const RowFill& fill, std::int64_t first, std::int64_t last, uchar* bits,
                             qsizetype bytesPerLine, std::int64_t rowFrom = INT64_MIN,
                             std::int64_t rowTo = INT64_MAX);
    // An area known to hold a RowFill's background except, in each of its columns, the rows from
    // dirtyTops to dirtyBottoms (both included; none where the top lies below the bottom).
    struct KnownFill {
        RowFill background;  // its written ranges and done flag unused
        std::vector<std::int32_t> dirtyTops;
        std::vector<std::int32_t> dirtyBottoms;
    };
    std::vector<KnownFill> known_;
    // The known fill of the area `fill` is about to be written in, with `fill` as its background: the one
    // of the same rows and colours there, its grid lines that are not where `fill` puts them made dirty;
    // otherwise a new one, dirty all over, that replaces any other known fill it overlaps.
    KnownFill& KnownFillOf(const RowFill& fill);
    // Column runs about to be drawn: in the columns [first, last), from tops[c - x] to bottoms[c - x]
    // within the rows [top, bottom).
    struct Runs {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int32_t x = 0;
        std::int64_t top = 0;
        std::int64_t bottom = 0;
        const std::int32_t* tops = nullptr;
        const std::int32_t* bottoms = nullptr;
        // The rows [from, to] drawn in column c (of [first, last)); none where from > to.
        std::int64_t From(std::int64_t c) const { return std::max<std::int64_t>(tops[c - x], top); }
        std::int64_t To(std::int64_t c) const { return std::min<std::int64_t>(bottoms[c - x], bottom - 1); }
    };
    // Writes the background into the dirty rows of the columns [first, last) that `fill` has not written
    // yet, by whole strips of columns, and marks them clean. Rows that `next` draws over at once are left.
    static void CleanColumns(const RowFill& fill, KnownFill& known, std::int64_t first, std::int64_t last,
                             uchar* bits, qsizetype bytesPerLine, const Runs* next = nullptr);
    // The part of `runs` in the columns [first, last), drawn over a known fill.
    static void RecordRuns(KnownFill& known, const Runs& runs, std::int64_t first, std::int64_t last);
    // Something other than column runs or a fill is drawn within [left, right) x [top, bottom) of the
    // drawing coordinates: the known fills it reaches get it as dirty rows, or are forgotten when it is
    // wide (a dirty row across an area would leave little of it clean).
    void Touch(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
    void TouchRect(const QRect& rect, std::int32_t margin = 0);
    // The four edges of a rectangle, each `thickness` pixels into it: the inside stays known.
    void TouchFrame(const QRect& rect, std::int32_t thickness);
    void TouchPoints(const QPoint* points, std::int32_t count, std::int32_t margin);
    std::uint32_t* RawScanLine(std::int32_t y);
    struct State {
        HPEN pen;
        HBRUSH brush;
        HFONT font;
        COLORREF textColour = 0x000000;
        COLORREF bkColour = 0xFFFFFF;
        std::int32_t bkMode = OPAQUE;
        std::uint32_t textAlign = TA_LEFT | TA_TOP;
        QPoint position;
        bool clipped = false;
        QRegion clip;             // device pixels; meaningful when clipped
        bool clipIsRect = false;  // the clip is the one rectangle clipRect (fast pixel tests)
        QRect clipRect;
        QTransform transform;
    };

    DeviceContext(QPaintDevice* device, std::unique_ptr<QImage> owned);
    void Begin();
    void ApplyPen();
    void ApplyBrush();
    void ApplyFont();
    void ApplyClip();
    void ApplyAll();
    // Pen and brush to the painter when a figure is drawn with them (the selections in between cost
    // nothing on a painter that records).
    void SyncPen();
    void SyncBrush();
    // The painter with the context's transform (after texts drawn in a frame of their own).
    QPainter& Paint();
    QPen MakeQPen() const;
    QBrush MakeQBrush() const;
    bool PenIsNull() const;
    bool BrushIsHollow() const;
    QRect DeviceBounds() const;
    bool MapToDevice(std::int32_t x, std::int32_t y, QPoint* device) const;
    void InvertDevicePixels(const QRegion& region, QRgb mask);
    void SetClip(bool clipped, const QRegion& region);
    bool UseRasterLines() const;
    void RasterLine(QPoint from, QPoint to);

    QPaintDevice* device_ = nullptr;
    const QPaintDevice* paper_ = nullptr;  // the printer whose page device_ shows, or nullptr
    // Where texts are measured and the device's figures come from: the paper, else the device itself.
    const QPaintDevice* Measured() const { return paper_ != nullptr ? paper_ : device_; }
    std::unique_ptr<QImage> owned_;
    QImage* image_ = nullptr;  // the device when it is a 32-bit image
    QPainter painter_;
    bool finished_ = false;
    bool beginOk_ = false;
    State state_;
    std::vector<State> saved_;
    bool penPending_ = false;           // state_.pen is not the painter's yet
    bool brushPending_ = false;         // state_.brush is not the painter's yet
    bool framed_ = false;               // the painter has the frame of the last text, not state_.transform
    QBrush appliedBrush_;               // the brush the painter has from this context
    std::optional<QFont> appliedFont_;  // the font the painter has from this context, once it has one
    std::int64_t patternPhase_ = 0;     // pixels of the pen's dash pattern used since the last MoveTo
    // Text widths measured on one device, by font: axes measure the same labels many times a frame, in
    // two or three fonts taken in turn, and shaping a text costs far more than looking it up.
    struct TextWidths {
        QFont font;
        const QPaintDevice* device = nullptr;
        int dpiX = 0;
        int dpiY = 0;
        int ascent = 0;
        int descent = 0;
        std::optional<QFontMetrics> metrics;
        // By the text's shape (its digits as zeros where the font allows, see DigitShapes).
        std::unordered_map<std::string, int> widths;
        DigitShapes shapes;
        std::tuple<QString, int, int, int> shapeKey;  // where other contexts find what `shapes` checked
        // The shaped glyphs of texts drawn in that font (their baseline at y = 0), kept for the same reason.
        std::unordered_map<std::string, QList<QGlyphRun>> glyphs;
    };
    mutable std::vector<TextWidths> textWidths_;
    mutable std::size_t currentWidths_ = 0;  // the entry of the font measured last
    // The width of `text` in the selected font (remembered), and its font's ascent and descent.
    int MeasureText(std::string_view text, int* ascent, int* descent) const;
    // The glyphs of `text` in the selected font as the painter's own text drawing shapes them (remembered).
    const QList<QGlyphRun>& ShapedText(std::string_view text, const QString& s) const;
};

}  // namespace tvr::platform
