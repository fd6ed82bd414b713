#include "platform/qt/device_context.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/large_pages.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/text_observer.h"
#include "platform/worker_pool.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainterPath>
#include <QTextLayout>
#include <QPolygonF>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

HPEN CreatePen(std::int32_t style, std::int32_t width, COLORREF colour)
{
    auto pen = std::make_shared<tvr::platform::PenObject>();
    pen->style = (style >= PS_SOLID && style <= PS_NULL) ? style : PS_SOLID;
    pen->width = std::max(width, 1);
    // Broken patterns exist only for one-pixel pens; wider ones are drawn solid.
    if (pen->width > 1 && pen->style != PS_NULL) pen->style = PS_SOLID;
    pen->colour = colour & 0xFFFFFFu;
    return pen;
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto brush = std::make_shared<tvr::platform::BrushObject>();
    brush->colour = colour & 0xFFFFFFu;
    return brush;
}

HBRUSH CreateNullBrush()
{
    auto brush = std::make_shared<tvr::platform::BrushObject>();
    brush->hollow = true;
    return brush;
}

HPEN CreateNullPen() { return CreatePen(PS_NULL, 1, 0); }

namespace tvr::platform {

namespace {

bool IsPixelImage(const QImage& image)
{
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

// Device bounds of a rectangle given as (left, top, right, bottom) with the right and bottom edges
// outside; reversed edges are put in order first.
QRect EdgeRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    return QRect(left, top, right - left, bottom - top);
}

constexpr COLORREF kHighlight = 0xFFFFFF;
constexpr COLORREF kLight = 0xE3E3E3;
constexpr COLORREF kShadow = 0xA0A0A0;
constexpr COLORREF kDarkShadow = 0x696969;

}  // namespace

QColor ToQColor(COLORREF colour) { return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)); }

COLORREF FromQRgb(QRgb pixel)
{
    return RGB(static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
               static_cast<std::uint8_t>(qBlue(pixel)));
}

QRgb ToQRgb(COLORREF colour) { return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)); }

// Four pixels a store: the compiler leaves a plain loop scalar at our optimisation level.
void FillPixels(QRgb* row, int count, QRgb pixel)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), four);
#endif
    for (; i < count; ++i) row[i] = pixel;
}

DeviceContext::DeviceContext(QPaintDevice* device) : DeviceContext(device, nullptr) {}

DeviceContext::DeviceContext(QImage* image, const QPaintDevice* paper) : device_(image), paper_(paper)
{
    state_.pen = CreatePen(PS_SOLID, 1, 0x000000);
    state_.brush = CreateSolidBrush(0xFFFFFF);
    state_.font = std::make_shared<FontObject>();
    Begin();
}

DeviceContext::DeviceContext(QPaintDevice* device, std::unique_ptr<QImage> owned)
    : device_(device), owned_(std::move(owned))
{
    state_.pen = CreatePen(PS_SOLID, 1, 0x000000);
    state_.brush = CreateSolidBrush(0xFFFFFF);
    auto font = std::make_shared<FontObject>();
    state_.font = font;
    Begin();
}

std::unique_ptr<DeviceContext> DeviceContext::CreateMemoryDC(std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0) width = height = 1;
    auto image = std::make_unique<QImage>(NewPixelImage(width, height));
    image->fill(Qt::white);
    QImage* raw = image.get();
    return std::unique_ptr<DeviceContext>(new DeviceContext(raw, std::move(image)));
}

DeviceContext::~DeviceContext() { Finish(); }

void DeviceContext::Begin()
{
    image_ = nullptr;
    beginOk_ = false;
    appliedFont_.reset();
    if (!device_) return;
    if (device_->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device_);
        if (image->isNull()) return;  // QPainter refuses null images
        // A shown page is paper: its pixels are not the drawing's to read or write.
        if (IsPixelImage(*image) && paper_ == nullptr) image_ = image;
    }
    beginOk_ = painter_.begin(device_);
    if (beginOk_) ApplyAll();
}

bool DeviceContext::Finish()
{
    if (finished_) return true;
    finished_ = true;
    known_.clear();
    bool ok = beginOk_;
    if (painter_.isActive()) ok = painter_.end() && ok;
    return ok;
}

bool DeviceContext::IsActive() const { return painter_.isActive(); }

QImage* DeviceContext::SelectImage(QImage* image)
{
    QImage* previous = image_;
    if (!image) image = owned_.get();
    if (!image || finished_) return previous;
    known_.clear();
    if (painter_.isActive()) painter_.end();
    device_ = image;
    Begin();
    if (state_.clipped) SetClip(true, state_.clip & DeviceBounds());
    return previous;
}

QImage NewPixelImage(int width, int height)
{
    if (width <= 0 || height <= 0) return QImage(width, height, QImage::Format_RGB32);
    const qsizetype bytesPerLine = qsizetype{width} * 4;
    const auto bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    // Rows a screen wide lie more than a page apart: drawing down a column or a band of columns would
    // take a new page for every row. In pages of 2 MiB, where the system offers them, a whole picture
    // takes a handful.
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (bytes < kLargePage) return QImage(width, height, QImage::Format_RGB32);
    const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* memory = std::aligned_alloc(kLargePage, rounded);
    if (memory == nullptr) return QImage(width, height, QImage::Format_RGB32);
    AdviseLargePages(memory, rounded);
    return QImage(
        static_cast<uchar*>(memory), width, height, bytesPerLine, QImage::Format_RGB32,
        [](void* block) { std::free(block); }, memory);
}

void DeviceContext::ResizeImage(std::int32_t width, std::int32_t height)
{
    if (!owned_ || finished_) return;
    if (width <= 0 || height <= 0) width = height = 1;
    known_.clear();
    const bool current = device_ == owned_.get();
    if (current && painter_.isActive()) painter_.end();
    owned_ = std::make_unique<QImage>(NewPixelImage(width, height));
    owned_->fill(Qt::white);
    if (current) {
        device_ = owned_.get();
        Begin();
        if (state_.clipped) SetClip(true, state_.clip & DeviceBounds());
    }
}

bool DeviceContext::HasPixels() const { return image_ != nullptr && painter_.isActive(); }

bool DeviceContext::IsPrinter() const
{
    return paper_ != nullptr || (device_ != nullptr && device_->devType() == QInternal::Printer);
}

QImage* DeviceContext::Image() const { return image_; }

bool DeviceContext::ShowsOwnPage() const
{
    return paper_ != nullptr && paper_ == device_ && device_->devType() == QInternal::Image;
}

std::int32_t DeviceContext::FineSteps() const
{
    if (!ShowsOwnPage() || !state_.transform.isIdentity()) return 1;
    const qreal ratio = static_cast<const QImage*>(device_)->devicePixelRatio();
    // A ratio a rounding step above a whole number is that number.
    return ratio > 1.0 ? static_cast<std::int32_t>(std::ceil(ratio - 1e-6)) : 1;
}

QSize DeviceContext::Size() const { return device_ ? QSize(device_->width(), device_->height()) : QSize(); }

std::int32_t DeviceContext::GetDeviceCaps(std::int32_t index) const
{
    if (!device_) return 0;
    const QPaintDevice* device = Measured();
    switch (index) {
        case HORZSIZE:
            return device->widthMM();
        case VERTSIZE:
            return device->heightMM();
        case HORZRES:
            return device->width();
        case VERTRES:
            return device->height();
        case BITSPIXEL:
            return device->depth();
        case LOGPIXELSX:
            return device->logicalDpiX();
        case LOGPIXELSY:
            return device->logicalDpiY();
        default:
            return 0;
    }
}

std::int32_t DeviceContext::LogicalDpiX() const { return GetDeviceCaps(LOGPIXELSX); }
std::int32_t DeviceContext::LogicalDpiY() const { return GetDeviceCaps(LOGPIXELSY); }

QPainter* DeviceContext::Painter()
{
    known_.clear();
    SyncPen();
    SyncBrush();
    return painter_.isActive() ? &Paint() : nullptr;
}

// ---- state ----

QPen DeviceContext::MakeQPen() const
{
    const PenObject& p = *state_.pen;
    if (p.style == PS_NULL) return QPen(Qt::NoPen);
    QPen pen(ToQColor(p.colour));
    if (p.width <= 1) {
        // A one-pixel pen with flat caps leaves out the end pixel of every line, as the drawing code
        // expects of a line; width 1 (not 0) so that a scaled printer transform scales it too.
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        switch (p.style) {
            case PS_DASH:
                pen.setDashPattern({18, 6});
                break;
            case PS_DOT:
                pen.setDashPattern({3, 3});
                break;
            case PS_DASHDOT:
                pen.setDashPattern({9, 6, 3, 6});
                break;
            case PS_DASHDOTDOT:
                pen.setDashPattern({9, 3, 3, 3, 3, 3});
                break;
            default:
                break;
        }
    } else {
        pen.setWidth(p.width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

QBrush DeviceContext::MakeQBrush() const
{
    if (state_.brush->hollow) return QBrush(Qt::NoBrush);
    return QBrush(ToQColor(state_.brush->colour));
}

bool DeviceContext::PenIsNull() const { return state_.pen->style == PS_NULL; }
bool DeviceContext::BrushIsHollow() const { return state_.brush->hollow; }

namespace {
// Test switch: every selection goes to the painter at once, and every text saves and restores it.
std::atomic<bool> g_lazyPainterState{true};
}  // namespace

void DeviceContext::SetRecordingShortcuts(bool on) { g_lazyPainterState = on; }
bool DeviceContext::RecordingShortcuts() { return g_lazyPainterState; }

void DeviceContext::ApplyPen()
{
    penPending_ = false;
    if (painter_.isActive()) painter_.setPen(MakeQPen());
}

void DeviceContext::ApplyBrush()
{
    brushPending_ = false;
    if (!painter_.isActive()) return;
    appliedBrush_ = MakeQBrush();
    painter_.setBrush(appliedBrush_);
}

void DeviceContext::ApplyFont()
{
    if (!painter_.isActive()) return;
    painter_.setFont(state_.font->font);
    appliedFont_ = state_.font->font;
}

// A painter that records (a printer, the print preview, SVG) writes down every change of its pen or brush
// before the next figure, even when the change only went there and back: a label that selects its pen,
// draws and selects the one before would record two pens each time. Selections reach the painter when
// something is drawn with them, and only when they differ from what it has.
void DeviceContext::SyncPen()
{
    if (!penPending_) return;
    penPending_ = false;
    if (painter_.isActive()) painter_.setPen(MakeQPen());  // the painter leaves an equal pen alone
}

QPainter& DeviceContext::Paint()
{
    if (framed_) {
        framed_ = false;
        painter_.setWorldTransform(state_.transform);
    }
    return painter_;
}

void DeviceContext::SyncBrush()
{
    if (!brushPending_) return;
    brushPending_ = false;
    if (!painter_.isActive()) return;
    QBrush brush = MakeQBrush();
    if (brush == appliedBrush_) return;  // the painter tells brushes apart only by their data
    appliedBrush_ = std::move(brush);
    painter_.setBrush(appliedBrush_);
}

void DeviceContext::ApplyClip()
{
    if (!painter_.isActive()) return;
    if (state_.clipped) {
        // The clip is kept in device pixels; set it under the identity so that the transform does not
        // apply twice.
        painter_.setWorldTransform(QTransform());
        painter_.setClipRegion(state_.clip);
        painter_.setWorldTransform(state_.transform);
        framed_ = false;
    } else {
        // Switching clipping off keeps the painter's last region, which a painter that carries its state
        // onto a new page (the print preview's) sets again there: the region goes too.
        painter_.setClipRegion(QRegion(), Qt::NoClip);
        painter_.setClipping(false);
    }
}

void DeviceContext::ApplyAll()
{
    if (!painter_.isActive()) return;
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setWorldTransform(state_.transform);
    framed_ = false;
    ApplyPen();
    ApplyBrush();
    ApplyClip();
}

void DeviceContext::BeginPage()
{
    known_.clear();
    if (!painter_.isActive()) return;
    ApplyAll();
    ApplyFont();
}

HPEN DeviceContext::SelectObject(HPEN pen)
{
    if (!pen) return {};
    std::swap(pen, state_.pen);
    if (g_lazyPainterState)
        penPending_ = true;
    else
        ApplyPen();
    return pen;
}

HBRUSH DeviceContext::SelectObject(HBRUSH brush)
{
    if (!brush) return {};
    std::swap(brush, state_.brush);
    if (g_lazyPainterState)
        brushPending_ = true;
    else
        ApplyBrush();
    return brush;
}

HFONT DeviceContext::SelectObject(HFONT font)
{
    if (!font) return {};
    std::swap(font, state_.font);
    return font;
}

HPEN DeviceContext::GetCurrentPen() const { return state_.pen; }
HBRUSH DeviceContext::GetCurrentBrush() const { return state_.brush; }
HFONT DeviceContext::GetCurrentFont() const { return state_.font; }

COLORREF DeviceContext::SetTextColor(COLORREF colour)
{
    return std::exchange(state_.textColour, colour & 0xFFFFFFu);
}
COLORREF DeviceContext::GetTextColor() const { return state_.textColour; }
COLORREF DeviceContext::SetBkColor(COLORREF colour)
{
    return std::exchange(state_.bkColour, colour & 0xFFFFFFu);
}
COLORREF DeviceContext::GetBkColor() const { return state_.bkColour; }

std::int32_t DeviceContext::SetBkMode(std::int32_t mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return std::exchange(state_.bkMode, mode);
}

std::int32_t DeviceContext::GetBkMode() const { return state_.bkMode; }
std::uint32_t DeviceContext::SetTextAlign(std::uint32_t align)
{
    return std::exchange(state_.textAlign, align);
}
std::uint32_t DeviceContext::GetTextAlign() const { return state_.textAlign; }

void DeviceContext::SetWorldTransform(const QTransform& transform)
{
    state_.transform = transform;
    framed_ = false;
    if (painter_.isActive()) painter_.setWorldTransform(transform);
}

QTransform DeviceContext::GetWorldTransform() const { return state_.transform; }

std::int32_t DeviceContext::SaveDC()
{
    saved_.push_back(state_);
    return static_cast<std::int32_t>(saved_.size());
}

bool DeviceContext::RestoreDC(std::int32_t level)
{
    const auto depth = static_cast<std::int32_t>(saved_.size());
    if (level < 0) level = depth + 1 + level;
    if (level < 1 || level > depth) return false;
    state_ = saved_[static_cast<std::size_t>(level - 1)];
    saved_.resize(static_cast<std::size_t>(level - 1));
    if (g_lazyPainterState && painter_.isActive()) {
        // The pen and brush go to the painter when they are drawn with (a restore per label would
        // otherwise record both for every label of a print).
        penPending_ = brushPending_ = true;
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setWorldTransform(state_.transform);
        framed_ = false;
        ApplyClip();
        return true;
    }
    ApplyAll();
    return true;
}

// ---- lines and figures ----

namespace {
// Wide pens are centred on the pixel centres, as a one-pixel pen is; the fills sample pixel centres and
// need no shift.
double PenShift(const PenObject& pen) { return pen.width > 1 ? 0.5 : 0.0; }
// How far a figure's pixels may reach beyond its points: half the pen, and a pixel for rounding.
std::int32_t PenReach(const PenObject& pen) { return std::max(pen.width, 1) / 2 + 1; }
}  // namespace

QPoint DeviceContext::MoveTo(std::int32_t x, std::int32_t y)
{
    patternPhase_ = 0;
    return std::exchange(state_.position, QPoint(x, y));
}

QPoint DeviceContext::GetCurrentPosition() const { return state_.position; }

bool DeviceContext::UseRasterLines() const
{
    return image_ != nullptr && state_.pen->width <= 1 && state_.transform.isIdentity();
}

// One-pixel lines on a raster target are stepped here rather than by Qt, whose lines leave out the pixel
// at the larger coordinate whatever the direction: the drawing code relies on the end point being the
// one left out (a line of length 0 draws nothing), and on the dash pattern running on across lines.
void DeviceContext::RasterLine(QPoint from, QPoint to)
{
    const std::int64_t dx = std::abs(std::int64_t{to.x()} - from.x());
    const std::int64_t dy = std::abs(std::int64_t{to.y()} - from.y());
    const std::int64_t steps = std::max(dx, dy);
    if (steps == 0) return;
    const QRect bounds = DeviceBounds();
    if (steps > 2 * (std::int64_t{bounds.width()} + bounds.height()) + 4) {
        // Far beyond the image: Qt clips such a line analytically; its end pixels lie outside anyway.
        SyncPen();
        Paint().drawLine(from, to);
        return;
    }
    static const int kDash[] = {18, 6};
    static const int kDot[] = {3, 3};
    static const int kDashDot[] = {9, 6, 3, 6};
    static const int kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    const int* pattern = nullptr;
    int patternLength = 0;
    switch (state_.pen->style) {
        case PS_DASH:
            pattern = kDash, patternLength = 2;
            break;
        case PS_DOT:
            pattern = kDot, patternLength = 2;
            break;
        case PS_DASHDOT:
            pattern = kDashDot, patternLength = 4;
            break;
        case PS_DASHDOTDOT:
            pattern = kDashDotDot, patternLength = 6;
            break;
        default:
            break;
    }
    int cycle = 0;
    for (int i = 0; i < patternLength; ++i) cycle += pattern[i];
    const QRgb colour = ToQRgb(state_.pen->colour);
    const int sx = to.x() > from.x() ? 1 : -1, sy = to.y() > from.y() ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    std::int64_t x = from.x(), y = from.y(), error = major / 2;
    // Curves draw millions of pixels per frame: the bounds, the clip and the buffer are read once per line
    // (the same test as IsPixelVisible, without a virtual size query per pixel).
    const std::int64_t width = image_->width(), height = image_->height();
    const bool clipped = state_.clipped, rectClip = state_.clipIsRect;
    const QRect clipRect = state_.clipRect;
    uchar* const bits = const_cast<uchar*>(image_->constBits());  // the painter's own buffer, not a copy
    const qsizetype bytesPerLine = image_->bytesPerLine();
    if (!pattern && (dx == 0 || dy == 0) && (!clipped || rectClip)) {
        // Solid vertical and horizontal lines (most of a dense curve): one clipped span.
        patternPhase_ += steps;
        std::int64_t lo = xMajor ? std::min<std::int64_t>(x, x + sx * (steps - 1))
                                 : std::min<std::int64_t>(y, y + sy * (steps - 1));
        std::int64_t hi = xMajor ? std::max<std::int64_t>(x, x + sx * (steps - 1))
                                 : std::max<std::int64_t>(y, y + sy * (steps - 1));
        const std::int64_t fixed = xMajor ? y : x;
        std::int64_t fixedLo = 0, fixedHi = xMajor ? height : width;  // [lo, hi) of the other coordinate
        std::int64_t spanLo = 0, spanHi = xMajor ? width : height;
        if (clipped) {
            fixedLo = std::max<std::int64_t>(fixedLo, xMajor ? clipRect.top() : clipRect.left());
            fixedHi = std::min<std::int64_t>(fixedHi, xMajor ? clipRect.bottom() + 1 : clipRect.right() + 1);
            spanLo = std::max<std::int64_t>(spanLo, xMajor ? clipRect.left() : clipRect.top());
            spanHi = std::min<std::int64_t>(spanHi, xMajor ? clipRect.right() + 1 : clipRect.bottom() + 1);
        }
        if (fixed < fixedLo || fixed >= fixedHi) return;
        lo = std::max(lo, spanLo);
        hi = std::min(hi, spanHi - 1);
        if (xMajor) {
            auto* row = reinterpret_cast<QRgb*>(bits + fixed * bytesPerLine);
            for (std::int64_t i = lo; i <= hi; ++i) row[i] = colour;
        } else {
            for (std::int64_t i = lo; i <= hi; ++i)
                reinterpret_cast<QRgb*>(bits + i * bytesPerLine)[fixed] = colour;
        }
        return;
    }
    for (std::int64_t i = 0; i < steps; ++i) {
        bool on = true;
        if (pattern) {
            int at = static_cast<int>(patternPhase_ % cycle), k = 0;
            while (at >= pattern[k]) at -= pattern[k++];
            on = (k % 2) == 0;
        }
        ++patternPhase_;
        if (on && x >= 0 && y >= 0 && x < width && y < height) {
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            if (!clipped || (rectClip ? clipRect.contains(px, py) : state_.clip.contains(QPoint(px, py))))
                reinterpret_cast<QRgb*>(bits + py * bytesPerLine)[px] = colour;
        }
        error -= minor;
        if (error < 0) {
            error += major;
            if (xMajor)
                y += sy;
            else
                x += sx;
        }
        if (xMajor)
            x += sx;
        else
            y += sy;
    }
}

bool DeviceContext::LineTo(std::int32_t x, std::int32_t y)
{
    const QPoint from = std::exchange(state_.position, QPoint(x, y));
    if (!painter_.isActive()) return false;
    if (PenIsNull()) return true;
    const QPoint ends[2] = {from, QPoint(x, y)};
    TouchPoints(ends, 2, UseRasterLines() ? 0 : PenReach(*state_.pen));
    if (UseRasterLines()) {
        RasterLine(from, QPoint(x, y));
        return true;
    }
    const double s = PenShift(*state_.pen);
    SyncPen();
    Paint().drawLine(QPointF(from.x() + s, from.y() + s), QPointF(x + s, y + s));
    return true;
}

bool DeviceContext::CanDrawColumnRuns(COLORREF colour) const
{
    return painter_.isActive() && UseRasterLines() && state_.pen->style == PS_SOLID &&
           (colour & 0xFFFFFFu) == (state_.pen->colour & 0xFFFFFFu) && (!state_.clipped || state_.clipIsRect);
}

bool DeviceContext::CanDrawInsideLines(const QRect& area, COLORREF colour) const
{
    if (!CanDrawColumnRuns(colour) || area.isEmpty() || !image_->rect().contains(area)) return false;
    return !state_.clipped || state_.clipRect.contains(area);
}

void DeviceContext::InsideLine(std::int32_t x, std::int32_t y)
{
    const QPoint from = std::exchange(state_.position, QPoint(x, y));
    const std::int64_t dx = std::abs(std::int64_t{x} - from.x());
    const std::int64_t dy = std::abs(std::int64_t{y} - from.y());
    const std::int64_t steps = std::max(dx, dy);
    Touch(std::min(x, from.x()), std::min(y, from.y()), std::int64_t{std::max(x, from.x())} + 1,
          std::int64_t{std::max(y, from.y())} + 1);
    patternPhase_ += steps;
    const QRgb colour = ToQRgb(state_.pen->colour);
    uchar* const bits = const_cast<uchar*>(image_->constBits());  // the painter's own buffer, not a copy
    const qsizetype bytesPerLine = image_->bytesPerLine();
    const auto pixel = [&](std::int64_t px, std::int64_t py) -> QRgb& {
        return reinterpret_cast<QRgb*>(bits + py * bytesPerLine)[px];
    };
    // The steps of RasterLine: the start pixel first, the end pixel left to the end.
    const std::int64_t sx = x > from.x() ? 1 : -1, sy = y > from.y() ? 1 : -1;
    std::int64_t px = from.x(), py = from.y();
    if (dx >= dy) {
        std::int64_t error = dx / 2;
        for (std::int64_t i = 0; i < steps; ++i) {
            pixel(px, py) = colour;
            error -= dy;
            if (error < 0) {
                error += dx;
                py += sy;
            }
            px += sx;
        }
    } else {
        std::int64_t error = dy / 2;
        for (std::int64_t i = 0; i < steps; ++i) {
            pixel(px, py) = colour;
            error -= dx;
            if (error < 0) {
                error += dy;
                px += sx;
            }
            py += sy;
        }
    }
    pixel(x, y) = colour;
}

void DeviceContext::ColumnRuns(std::int32_t x, std::int32_t count, const std::int32_t* tops,
                               const std::int32_t* bottoms, std::size_t threads, RowFill* fill)
{
    if (fill != nullptr && (fill->done || fill->area.isEmpty())) fill = nullptr;
    if (!image_ || (count <= 0 && fill == nullptr)) return;
    // Columns and rows that may be written: the image, within the clip rect.
    std::int64_t left = 0;
    std::int64_t right = image_->width();  // exclusive
    std::int64_t top = 0;
    std::int64_t bottom = image_->height();  // exclusive
    if (state_.clipped) {
        const QRect& c = state_.clipRect;
        left = std::max<std::int64_t>(left, c.left());
        right = std::min<std::int64_t>(right, std::int64_t{c.right()} + 1);
        top = std::max<std::int64_t>(top, c.top());
        bottom = std::min<std::int64_t>(bottom, std::int64_t{c.bottom()} + 1);
    }
    const QRgb pixel = ToQRgb(state_.pen->colour);
    uchar* const bits = const_cast<uchar*>(image_->constBits());  // the painter's own buffer, not a copy
    const qsizetype bytesPerLine = image_->bytesPerLine();
    const std::int64_t first = std::max<std::int64_t>(x, left);
    const std::int64_t last =
        std::min<std::int64_t>(std::int64_t{x} + std::max(count, 0), right);  // exclusive
    // The groups cover the runs and the fill's columns.
    std::int64_t from = first;
    std::int64_t to = last;
    if (fill != nullptr) {
        if (from >= to) from = to = fill->area.left();
        from = std::min<std::int64_t>(from, fill->area.left());
        to = std::max<std::int64_t>(to, std::int64_t{fill->area.right()} + 1);
    }
    if (from >= to) return;
    KnownFill* known = fill != nullptr ? &KnownFillOf(*fill) : nullptr;
    const Runs runs{first, last, x, top, bottom, tops, bottoms};
    // Groups of 8 whole strips (below): the pixels of different groups never share a cache line of a row.
    constexpr std::int64_t kGroup = 128;
    const std::int64_t groupOf0 = from / kGroup;
    const auto groups = static_cast<std::size_t>((to - 1) / kGroup - groupOf0 + 1);
    RunParts(groups, threads, [&](std::size_t g) {
        const std::int64_t a = (groupOf0 + static_cast<std::int64_t>(g)) * kGroup;
        const std::int64_t b = a + kGroup;
        if (known != nullptr) CleanColumns(*fill, *known, a, b, bits, bytesPerLine, &runs);
        const std::int64_t runsFrom = std::max(first, a);
        const std::int64_t runsTo = std::min(last, b);
        if (runsFrom < runsTo) {
            ColumnRunsIn(runsFrom, runsTo, x, top, bottom, tops, bottoms, pixel, bits, bytesPerLine);
            // Into every known fill they reach, the one written now among them.
            for (KnownFill& k : known_) RecordRuns(k, runs, runsFrom, runsTo);
        }
    });
    if (fill != nullptr) fill->done = true;
}

DeviceContext::KnownFill& DeviceContext::KnownFillOf(const RowFill& fill)
{
    const auto same = [&](const RowFill& b) {
        return b.area == fill.area && b.rowColours == fill.rowColours && b.rows == fill.rows &&
               b.rowLeft == fill.rowLeft && b.rowRight == fill.rowRight && b.columnTop == fill.columnTop &&
               b.columnBottom == fill.columnBottom && b.lineColour == fill.lineColour;
    };
    for (KnownFill& k : known_) {
        if (!same(k.background)) continue;
        if (k.background.columns != fill.columns) {
            // Grid lines where only one of the two fills has them are dirty all down.
            std::vector<std::int32_t> moved;
            std::set_symmetric_difference(k.background.columns.begin(), k.background.columns.end(),
                                          fill.columns.begin(), fill.columns.end(),
                                          std::back_inserter(moved));
            if (fill.columnTop < fill.columnBottom) {
                for (const std::int32_t c : moved) {
                    const auto i = static_cast<std::size_t>(c - fill.area.left());
                    k.dirtyTops[i] = std::min(k.dirtyTops[i], fill.columnTop);
                    k.dirtyBottoms[i] = std::max(k.dirtyBottoms[i], fill.columnBottom - 1);
                }
            }
            k.background.columns = fill.columns;
        }
        return k;
    }
    std::erase_if(known_, [&](const KnownFill& k) { return k.background.area.intersects(fill.area); });
    KnownFill& k = known_.emplace_back();
    k.background = fill;
    k.background.written.clear();
    const auto width = static_cast<std::size_t>(std::max(fill.area.width(), 0));
    k.dirtyTops.assign(width, fill.area.top());
    k.dirtyBottoms.assign(width, fill.area.bottom());
    return k;
}

void DeviceContext::CleanColumns(const RowFill& fill, KnownFill& known, std::int64_t first, std::int64_t last,
                                 uchar* bits, qsizetype bytesPerLine, const Runs* next)
{
    const QRect& area = fill.area;
    // Whole strips of 16 columns, one cache line of each row: single columns would touch the same lines
    // and write them piecemeal. The dirty rows of a strip's columns lie within the rows written.
    constexpr std::int64_t kStrip = 16;
    const auto clean = [&](std::int64_t from, std::int64_t to) {
        from = std::max<std::int64_t>(from, area.left());
        to = std::min<std::int64_t>(to, std::int64_t{area.right()} + 1);
        for (std::int64_t s = from; s < to;) {
            const std::int64_t e = std::min(to, (s / kStrip + 1) * kStrip);
            std::int32_t lo = INT32_MAX;
            std::int32_t hi = INT32_MIN;
            for (std::int64_t c = s; c < e; ++c) {
                const auto i = static_cast<std::size_t>(c - area.left());
                std::int32_t from = std::exchange(known.dirtyTops[i], INT32_MAX);
                std::int32_t to = std::exchange(known.dirtyBottoms[i], INT32_MIN);
                if (from > to) continue;
                if (next != nullptr && c >= next->first && c < next->last) {
                    // A redrawn curve mostly covers itself: only what it leaves needs the background.
                    const auto runFrom = static_cast<std::int32_t>(next->From(c));
                    const auto runTo = static_cast<std::int32_t>(next->To(c));
                    if (runFrom <= runTo) {
                        if (runFrom <= from) from = std::max(from, runTo + 1);
                        if (runTo >= to) to = std::min(to, runFrom - 1);
                        if (from > to) continue;
                    }
                }
                lo = std::min(lo, from);
                hi = std::max(hi, to);
            }
            if (lo <= hi) FillRowsSpan(fill, s, e, bits, bytesPerLine, lo, hi);
            s = e;
        }
    };
    for (const auto& [from, to] : fill.written) {
        if (to <= first) continue;
        if (from >= last) break;
        if (first < from) clean(first, from);
        first = std::max<std::int64_t>(first, to);
    }
    if (first < last) clean(first, last);
}

void DeviceContext::RecordRuns(KnownFill& known, const Runs& runs, std::int64_t first, std::int64_t last)
{
    const QRect& area = known.background.area;
    first = std::max<std::int64_t>(first, area.left());
    last = std::min<std::int64_t>(last, std::int64_t{area.right()} + 1);
    const std::int64_t top = area.top();
    const std::int64_t bottom = area.bottom();
    if (std::max(runs.top, top) > std::min(runs.bottom - 1, bottom)) return;
    for (std::int64_t c = first; c < last; ++c) {
        const std::int64_t from = std::max(runs.From(c), top);
        const std::int64_t to = std::min(runs.To(c), bottom);
        if (from > to) continue;
        const auto i = static_cast<std::size_t>(c - area.left());
        known.dirtyTops[i] = std::min(known.dirtyTops[i], static_cast<std::int32_t>(from));
        known.dirtyBottoms[i] = std::max(known.dirtyBottoms[i], static_cast<std::int32_t>(to));
    }
}

void DeviceContext::Touch(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    if (known_.empty()) return;
    if (!state_.transform.isIdentity()) {
        known_.clear();
        return;
    }
    const QRect reach = state_.clipped ? state_.clipRect : DeviceBounds();
    left = std::max<std::int64_t>(left, reach.left());
    top = std::max<std::int64_t>(top, reach.top());
    right = std::min<std::int64_t>(right, std::int64_t{reach.right()} + 1);
    bottom = std::min<std::int64_t>(bottom, std::int64_t{reach.bottom()} + 1);
    if (left >= right || top >= bottom) return;
    // A line segment of a curve, a marker, a cursor line: a few columns.
    constexpr std::int64_t kNarrow = 64;
    std::erase_if(known_, [&](KnownFill& k) {
        const QRect& a = k.background.area;
        const std::int64_t l = std::max<std::int64_t>(left, a.left());
        const std::int64_t r = std::min<std::int64_t>(right, std::int64_t{a.right()} + 1);
        const std::int64_t t = std::max<std::int64_t>(top, a.top());
        const std::int64_t b = std::min<std::int64_t>(bottom, std::int64_t{a.bottom()} + 1);
        if (l >= r || t >= b) return false;
        if (r - l > kNarrow) return true;
        for (std::int64_t c = l; c < r; ++c) {
            const auto i = static_cast<std::size_t>(c - a.left());
            k.dirtyTops[i] = std::min(k.dirtyTops[i], static_cast<std::int32_t>(t));
            k.dirtyBottoms[i] = std::max(k.dirtyBottoms[i], static_cast<std::int32_t>(b - 1));
        }
        return false;
    });
}

void DeviceContext::TouchRect(const QRect& rect, std::int32_t margin)
{
    if (known_.empty()) return;
    const QRect r = rect.normalized();
    Touch(std::int64_t{r.left()} - margin, std::int64_t{r.top()} - margin,
          std::int64_t{r.left()} + r.width() + margin, std::int64_t{r.top()} + r.height() + margin);
}

void DeviceContext::TouchFrame(const QRect& rect, std::int32_t thickness)
{
    if (known_.empty()) return;
    const QRect r = rect.normalized();
    const std::int64_t l = r.left(), t = r.top(), w = r.width(), h = r.height();
    Touch(l, t, l + w, t + thickness);
    Touch(l, t + h - thickness, l + w, t + h);
    Touch(l, t, l + thickness, t + h);
    Touch(l + w - thickness, t, l + w, t + h);
}

void DeviceContext::TouchPoints(const QPoint* points, std::int32_t count, std::int32_t margin)
{
    if (known_.empty() || points == nullptr || count <= 0) return;
    std::int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (std::int32_t i = 0; i < count; ++i) {
        l = std::min<std::int64_t>(l, points[i].x());
        t = std::min<std::int64_t>(t, points[i].y());
        r = std::max<std::int64_t>(r, points[i].x());
        b = std::max<std::int64_t>(b, points[i].y());
    }
    Touch(l - margin, t - margin, r + margin + 1, b + margin + 1);
}

bool DeviceContext::CanFillRowsDirectly(QRect* bounds) const
{
    if (!image_ || !painter_.isActive() || !state_.transform.isIdentity() ||
        (state_.clipped && !state_.clipIsRect) ||
        painter_.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    if (bounds != nullptr) {
        *bounds = image_->rect();
        if (state_.clipped) *bounds &= state_.clipRect;
    }
    return true;
}

void DeviceContext::FillRows(RowFill& fill)
{
    if (fill.done) return;
    fill.done = true;
    if (!image_ || fill.area.isEmpty()) return;
    CleanColumns(fill, KnownFillOf(fill), fill.area.left(), std::int64_t{fill.area.right()} + 1,
                 const_cast<uchar*>(image_->constBits()), image_->bytesPerLine());
}

void DeviceContext::FillRowsColumns(RowFill& fill, std::int32_t first, std::int32_t last)
{
    first = std::max(first, fill.area.left());
    last = std::min(last, fill.area.right() + 1);
    if (fill.done || !image_ || first >= last) return;
    CleanColumns(fill, KnownFillOf(fill), first, last, const_cast<uchar*>(image_->constBits()),
                 image_->bytesPerLine());
    // Merged into the written ranges, which stay ascending and apart.
    auto& w = fill.written;
    auto at = std::lower_bound(w.begin(), w.end(), std::pair{first, first});
    if (at != w.begin() && std::prev(at)->second >= first) --at;
    auto end = at;
    while (end != w.end() && end->first <= last) {
        first = std::min(first, end->first);
        last = std::max(last, end->second);
        ++end;
    }
    at = w.erase(at, end);
    w.insert(at, {first, last});
}

void DeviceContext::FillRowsSpan(const RowFill& fill, std::int64_t first, std::int64_t last, uchar* bits,
                                 qsizetype bytesPerLine, std::int64_t rowFrom, std::int64_t rowTo)
{
    const QRect& a = fill.area;
    first = std::max<std::int64_t>(first, a.left());
    last = std::min<std::int64_t>(last, std::int64_t{a.right()} + 1);
    rowFrom = std::max<std::int64_t>(rowFrom, a.top());
    rowTo = std::min<std::int64_t>(rowTo, a.bottom());
    if (first >= last || rowFrom > rowTo) return;
    const auto columnsFrom = std::lower_bound(fill.columns.begin(), fill.columns.end(), first);
    const auto columnsTo = std::lower_bound(columnsFrom, fill.columns.end(), last);
    const std::int64_t lineFrom = std::max<std::int64_t>(first, fill.rowLeft);
    const std::int64_t lineTo = std::min<std::int64_t>(last, fill.rowRight);
    auto nextRow = std::lower_bound(fill.rows.begin(), fill.rows.end(), rowFrom);
    for (auto y = static_cast<int>(rowFrom); y <= rowTo; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
        FillPixels(row + first, static_cast<int>(last - first),
                   fill.rowColours[static_cast<std::size_t>(y - a.top())]);
        if (y >= fill.columnTop && y < fill.columnBottom) {
            for (auto c = columnsFrom; c != columnsTo; ++c) row[*c] = fill.lineColour;
        }
        while (nextRow != fill.rows.end() && *nextRow < y) ++nextRow;
        if (nextRow != fill.rows.end() && *nextRow == y && lineFrom < lineTo)
            FillPixels(row + lineFrom, static_cast<int>(lineTo - lineFrom), fill.lineColour);
    }
}

void DeviceContext::ColumnRunsIn(std::int64_t first, std::int64_t last, std::int32_t x, std::int64_t top,
                                 std::int64_t bottom, const std::int32_t* tops, const std::int32_t* bottoms,
                                 QRgb pixel, uchar* bits, qsizetype bytesPerLine)
{
    // Strips of 16 columns (one cache line of pixels) in bands of rows: a column of pixels alone touches
    // one cache line per row, and the rows of a tall run compete for the same few cache sets.
    constexpr std::int64_t kStrip = 16;
    for (std::int64_t s = first; s < last;) {
        const std::int64_t e = std::min(last, (s / kStrip + 1) * kStrip);
        std::int64_t lo = bottom;
        std::int64_t hi = top - 1;
        for (std::int64_t c = s; c < e; ++c) {
            lo = std::min<std::int64_t>(lo, tops[c - x]);
            hi = std::max<std::int64_t>(hi, bottoms[c - x]);
        }
        lo = std::max(lo, top);
        hi = std::min(hi, bottom - 1);
        // Bands of rows few enough to stay in the first-level cache while the strip's columns are written.
        constexpr std::int64_t kBand = 32;
        for (std::int64_t band = lo; band <= hi; band += kBand) {
            const std::int64_t bandEnd = std::min(hi, band + kBand - 1);
            for (std::int64_t c = s; c < e; ++c) {
                const std::int64_t from = std::max<std::int64_t>(tops[c - x], band);
                const std::int64_t to = std::min<std::int64_t>(bottoms[c - x], bandEnd);
                if (from > to) continue;
                uchar* at = bits + from * bytesPerLine + c * 4;
                for (std::int64_t y = from; y <= to; ++y, at += bytesPerLine)
                    *reinterpret_cast<QRgb*>(at) = pixel;
            }
        }
        s = e;
    }
}

bool DeviceContext::Polyline(const QPoint* points, std::int32_t count)
{
    if (!painter_.isActive() || !points || count < 2) return false;
    if (PenIsNull()) return true;
    TouchPoints(points, count, UseRasterLines() ? 0 : PenReach(*state_.pen));
    if (UseRasterLines()) {
        const std::int64_t phase = std::exchange(patternPhase_, 0);
        for (std::int32_t i = 1; i < count; ++i) RasterLine(points[i - 1], points[i]);
        patternPhase_ = phase;
        return true;
    }
    const double s = PenShift(*state_.pen);
    QPolygonF line;
    line.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) line.append(QPointF(points[i].x() + s, points[i].y() + s));
    SyncPen();
    Paint().drawPolyline(line);
    return true;
}

bool DeviceContext::PolylineF(const QPointF* points, std::int32_t count)
{
    if (!painter_.isActive() || image_ != nullptr || !points || count < 1) return false;
    if (PenIsNull()) return true;
    if (count == 1 || (count == 2 && points[0] == points[1])) {
        Paint().fillRect(QRectF(points[0], QSizeF(1.0, 1.0)), ToQColor(state_.pen->colour));
        return true;
    }
    QPolygonF line;
    line.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) line.append(points[i] + QPointF(0.5, 0.5));
    // A dense curve turns back on itself in every column: pointed corners would stick out there by twice
    // the pen's width, flat ones keep to the line.
    QPen pen = MakeQPen();
    pen.setJoinStyle(Qt::BevelJoin);
    QPainter& painter = Paint();
    const QPen previous = painter.pen();
    painter.setPen(pen);
    painter.drawPolyline(line);
    painter.setPen(previous);
    return true;
}

bool DeviceContext::Polygon(const QPoint* points, std::int32_t count)
{
    if (!painter_.isActive() || !points || count < 2) return false;
    TouchPoints(points, count, PenReach(*state_.pen));
    QPolygonF fill;
    fill.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) fill.append(QPointF(points[i]));
    if (!BrushIsHollow()) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(fill);
        path.closeSubpath();
        Paint().fillPath(path, MakeQBrush());
    }
    if (!PenIsNull()) {
        const double s = PenShift(*state_.pen);
        QPolygonF outline = fill.translated(s, s);
        SyncPen();
        Paint().save();
        painter_.setBrush(Qt::NoBrush);
        Paint().drawPolygon(outline, Qt::OddEvenFill);
        painter_.restore();
    }
    return true;
}

bool DeviceContext::Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    if (!painter_.isActive()) return false;
    const QRect box = EdgeRect(left, top, right, bottom);
    if (box.isEmpty()) return true;
    if (!BrushIsHollow()) TouchRect(box);
    if (!PenIsNull()) {
        const std::int32_t reach = PenReach(*state_.pen);
        TouchFrame(box.adjusted(-reach, -reach, reach, reach), 2 * reach + 1);
    }
    if (!BrushIsHollow()) Paint().fillRect(box, MakeQBrush());
    if (!PenIsNull()) {
        const double s = PenShift(*state_.pen);
        SyncPen();
        Paint().save();
        painter_.setBrush(Qt::NoBrush);
        if (state_.pen->width <= 1) {
            // The four edges as lines: exact pixels on the box's first and last rows and columns.
            const int l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
            Paint().drawPolygon(QPolygonF({QPointF(l, t), QPointF(r, t), QPointF(r, b), QPointF(l, b)}));
        } else {
            Paint().drawRect(QRectF(box.left() + s, box.top() + s, box.width() - 1, box.height() - 1));
        }
        painter_.restore();
    }
    return true;
}

bool DeviceContext::Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    if (!painter_.isActive()) return false;
    const QRect box = EdgeRect(left, top, right, bottom);
    if (box.isEmpty()) return true;
    TouchRect(box, PenReach(*state_.pen));
    if (!BrushIsHollow()) {
        QPainterPath path;
        path.addEllipse(QRectF(box));
        Paint().fillPath(path, MakeQBrush());
    }
    if (!PenIsNull()) {
        const double s = PenShift(*state_.pen);
        SyncPen();
        Paint().save();
        painter_.setBrush(Qt::NoBrush);
        Paint().drawEllipse(QRectF(box.left() + s, box.top() + s, box.width() - 1, box.height() - 1));
        painter_.restore();
    }
    return true;
}

bool DeviceContext::RoundRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                              std::int32_t cornerWidth, std::int32_t cornerHeight)
{
    if (!painter_.isActive()) return false;
    const QRect box = EdgeRect(left, top, right, bottom);
    if (box.isEmpty()) return true;
    TouchRect(box, PenReach(*state_.pen));
    const double rx = std::max(cornerWidth, 0) / 2.0, ry = std::max(cornerHeight, 0) / 2.0;
    if (!BrushIsHollow()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), rx, ry);
        Paint().fillPath(path, MakeQBrush());
    }
    if (!PenIsNull()) {
        const double s = PenShift(*state_.pen);
        SyncPen();
        Paint().save();
        painter_.setBrush(Qt::NoBrush);
        Paint().drawRoundedRect(QRectF(box.left() + s, box.top() + s, box.width() - 1, box.height() - 1), rx,
                                ry);
        painter_.restore();
    }
    return true;
}

void DeviceContext::FillRect(const QRect& rect, const HBRUSH& brush)
{
    if (!painter_.isActive() || !brush || brush->hollow) return;
    TouchRect(rect);
    Paint().fillRect(rect.normalized(), ToQColor(brush->colour));
}

void DeviceContext::FillSolidRect(const QRect& rect, COLORREF colour)
{
    if (!painter_.isActive()) return;
    TouchRect(rect);
    if (!FillOpaqueRows(rect.normalized(), colour)) Paint().fillRect(rect.normalized(), ToQColor(colour));
}

bool DeviceContext::FillOpaqueRows(const QRect& area, COLORREF colour)
{
    // Thin fills (a gradient is hundreds of one-row fills a frame) cost the painter far more in setting up
    // than in writing. On the image's own rows, without transform and within a plain rectangular clip, an
    // opaque colour is simply what the painter would write; on this thread, so that the rows stay in the
    // cache of the thread that draws over them next.
    constexpr int kMaxRows = 4;  // larger fills: the painter's own fill is as quick
    QRect bounds;
    if (area.height() > kMaxRows || !CanFillRowsDirectly(&bounds)) return false;
    const QRect r = area & bounds;
    if (r.isEmpty()) return true;
    const QRgb pixel = ToQRgb(colour);
    uchar* const bits = const_cast<uchar*>(image_->constBits());  // the painter's own buffer, not a copy
    const qsizetype bytesPerLine = image_->bytesPerLine();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(bits + y * bytesPerLine) + r.left();
        FillPixels(row, r.width(), pixel);
    }
    return true;
}

void DeviceContext::FrameRect(const QRect& rect, const HBRUSH& brush)
{
    if (!painter_.isActive() || !brush || brush->hollow) return;
    const QRect r = rect.normalized();
    if (r.isEmpty()) return;
    TouchFrame(r, 1);
    const QColor c = ToQColor(brush->colour);
    Paint().fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    Paint().fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    Paint().fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    Paint().fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

void DeviceContext::Draw3dRect(const QRect& rect, COLORREF topLeft, COLORREF bottomRight)
{
    if (!painter_.isActive()) return;
    const QRect r = rect.normalized();
    if (r.isEmpty()) return;
    TouchFrame(r, 1);
    const QColor tl = ToQColor(topLeft), br = ToQColor(bottomRight);
    Paint().fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), tl);
    Paint().fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), tl);
    Paint().fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
    Paint().fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
}

void DeviceContext::DrawEdge(const QRect& rect, std::uint32_t edge, std::uint32_t sides)
{
    if (!painter_.isActive()) return;
    QRect r = rect.normalized();
    TouchFrame(r, 2);
    // Outer ring, then inner ring; each as top-left and bottom-right colours.
    const bool sunken = (edge & EDGE_SUNKEN) != 0;
    const COLORREF rings[2][2] = {
        {sunken ? kShadow : kLight, sunken ? kHighlight : kDarkShadow},
        {sunken ? kDarkShadow : kHighlight, sunken ? kLight : kShadow},
    };
    for (const auto& ring : rings) {
        if (r.width() <= 0 || r.height() <= 0) break;
        const QColor tl = ToQColor(ring[0]), br = ToQColor(ring[1]);
        if (sides & BF_TOP) Paint().fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
        if (sides & BF_LEFT) Paint().fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
        if (sides & BF_BOTTOM) Paint().fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
        if (sides & BF_RIGHT) Paint().fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
        r.adjust((sides & BF_LEFT) ? 1 : 0, (sides & BF_TOP) ? 1 : 0, (sides & BF_RIGHT) ? -1 : 0,
                 (sides & BF_BOTTOM) ? -1 : 0);
    }
}

void DeviceContext::FillPolygonRegion(const QPoint* points, std::int32_t count, const HBRUSH& brush)
{
    if (!painter_.isActive() || !points || count < 3 || !brush || brush->hollow) return;
    TouchPoints(points, count, 1);
    QPolygonF polygon;
    polygon.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) polygon.append(QPointF(points[i]));
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon);
    path.closeSubpath();
    Paint().fillPath(path, QBrush(ToQColor(brush->colour)));
}

// ---- raster fills ----

QRect DeviceContext::DeviceBounds() const
{
    return device_ ? QRect(0, 0, device_->width(), device_->height()) : QRect();
}

void DeviceContext::InvertDevicePixels(const QRegion& region, QRgb mask)
{
    if (!image_) return;
    QRegion area = region & DeviceBounds();
    if (state_.clipped) area &= state_.clip;
    mask &= 0x00FFFFFFu;
    for (const QRect& r : area) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::uint32_t* line = RawScanLine(y);
            for (int x = r.left(); x <= r.right(); ++x) line[x] ^= mask;
        }
    }
}

bool DeviceContext::PatBlt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           std::uint32_t rop)
{
    if (!painter_.isActive()) return false;
    // A negative size extends left or up from (x, y); QRect::normalized() would keep one pixel too many.
    const int l = width < 0 ? x + width : x, t = height < 0 ? y + height : y;
    const QRect area(l, t, width < 0 ? -width : width, height < 0 ? -height : height);
    if (area.isEmpty()) return true;
    TouchRect(area);
    switch (rop) {
        case PATCOPY:
            if (!BrushIsHollow()) Paint().fillRect(area, ToQColor(state_.brush->colour));
            return true;
        case BLACKNESS:
            Paint().fillRect(area, Qt::black);
            return true;
        case WHITENESS:
            Paint().fillRect(area, Qt::white);
            return true;
        case DSTINVERT:
        case PATINVERT: {
            // A printer's page has no inverted pixels (a preview of it shows none either).
            if (!image_ && !ShowsOwnPage()) return false;
            if (rop == PATINVERT && BrushIsHollow()) return true;
            const QRgb mask = rop == DSTINVERT ? 0xFFFFFFu : ToQRgb(state_.brush->colour);
            if (image_) {
                InvertDevicePixels(state_.transform.map(QRegion(area)), mask);
                return true;
            }
            // An image that is its own paper, of more pixels than points (a high-density screen's
            // picture): the raster engine inverts the device pixels the rectangle covers, whole ones only,
            // so that inverting it again gives the picture back.
            QPainter& painter = Paint();
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.fillRect(area, QColor::fromRgb(mask));
            painter.restore();
            return true;
        }
        default:
            return false;
    }
}

void DeviceContext::InvertRect(const QRect& rect)
{
    const QRect r = rect.normalized();
    PatBlt(r.left(), r.top(), r.width(), r.height(), DSTINVERT);
}

// ---- images ----

bool DeviceContext::BitBlt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           DeviceContext& source, std::int32_t sourceX, std::int32_t sourceY,
                           std::uint32_t rop)
{
    if (!painter_.isActive() || !source.image_ || width <= 0 || height <= 0) return false;
    TouchRect(QRect(x, y, width, height));
    // A copy first: the source may be this very image.
    const QImage part = source.image_->copy(sourceX, sourceY, width, height);
    if (rop == SRCCOPY) {
        Paint().drawImage(QPoint(x, y), part);
        return true;
    }
    if (rop == SRCINVERT && image_ && state_.transform.isIdentity()) {
        for (int j = 0; j < height; ++j) {
            const auto* src = reinterpret_cast<const QRgb*>(part.constScanLine(j));
            for (int i = 0; i < width; ++i) {
                if (!IsPixelVisible(x + i, y + j)) continue;
                RawScanLine(y + j)[x + i] ^= (src[i] & 0x00FFFFFFu);
            }
        }
        return true;
    }
    return false;
}

void DeviceContext::DrawImage(std::int32_t x, std::int32_t y, const QImage& image)
{
    if (!painter_.isActive() || image.isNull()) return;
    TouchRect(QRect(QPoint(x, y), image.size()));
    Paint().drawImage(QPoint(x, y), image);
}

void DeviceContext::StretchImage(const QRect& target, const QImage& image, const QRect& source)
{
    if (!painter_.isActive() || image.isNull()) return;
    TouchRect(target, 1);
    Paint().drawImage(QRectF(target), image, QRectF(source));
}

namespace {
QImage PixelImage(std::int32_t width, std::int32_t height, const std::uint32_t* pixels, bool keyed,
                  std::uint32_t key)
{
    if (!pixels || width <= 0 || height <= 0) return {};
    QImage image(width, height, keyed ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return image;
    key &= 0x00FFFFFFu;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x] & 0x00FFFFFFu;
            line[x] = (keyed && p == key) ? 0u : (0xFF000000u | p);
        }
    }
    return image;
}
}  // namespace

void DeviceContext::DrawPixels(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                               const std::uint32_t* pixels)
{
    DrawImage(x, y, PixelImage(width, height, pixels, false, 0));
}

void DeviceContext::StretchPixels(const QRect& target, std::int32_t width, std::int32_t height,
                                  const std::uint32_t* pixels)
{
    const QImage image = PixelImage(width, height, pixels, false, 0);
    if (!image.isNull()) StretchImage(target, image, image.rect());
}

void DeviceContext::DrawPixelsTransparent(std::int32_t x, std::int32_t y, std::int32_t width,
                                          std::int32_t height, const std::uint32_t* pixels,
                                          std::uint32_t transparent)
{
    DrawImage(x, y, PixelImage(width, height, pixels, true, transparent));
}

// ---- pixels ----

bool DeviceContext::IsPixelVisible(std::int32_t x, std::int32_t y) const
{
    if (!device_ || x < 0 || y < 0 || x >= device_->width() || y >= device_->height()) return false;
    if (!state_.clipped) return true;
    return state_.clipIsRect ? state_.clipRect.contains(x, y) : state_.clip.contains(QPoint(x, y));
}

bool DeviceContext::MapToDevice(std::int32_t x, std::int32_t y, QPoint* device) const
{
    if (state_.transform.isIdentity()) {
        *device = QPoint(x, y);
    } else {
        // The pixel whose centre the transformed centre falls into.
        const QPointF c = state_.transform.map(QPointF(x + 0.5, y + 0.5));
        const double dx = std::floor(c.x()), dy = std::floor(c.y());
        if (!(dx >= -1.0 && dy >= -1.0 && dx < 2147483647.0 && dy < 2147483647.0)) return false;
        *device = QPoint(static_cast<int>(dx), static_cast<int>(dy));
    }
    return IsPixelVisible(device->x(), device->y());
}

COLORREF DeviceContext::SetPixel(std::int32_t x, std::int32_t y, COLORREF colour)
{
    if (!painter_.isActive()) return CLR_INVALID;
    colour &= 0xFFFFFFu;
    Touch(x, y, std::int64_t{x} + 1, std::int64_t{y} + 1);
    if (image_) {
        QPoint p;
        if (!MapToDevice(x, y, &p)) return CLR_INVALID;
        RawScanLine(p.y())[p.x()] = ToQRgb(colour);
        return colour;
    }
    Paint().fillRect(QRectF(x, y, 1, 1), ToQColor(colour));
    return colour;
}

COLORREF DeviceContext::GetPixel(std::int32_t x, std::int32_t y) const
{
    if (!image_ || !painter_.isActive()) return CLR_INVALID;
    QPoint p;
    if (!MapToDevice(x, y, &p)) return CLR_INVALID;
    return FromQRgb(reinterpret_cast<const QRgb*>(image_->constScanLine(p.y()))[p.x()]);
}

std::uint32_t* DeviceContext::ScanLine(std::int32_t y)
{
    // Beside the clip: the row is forgotten wherever it crosses a known fill.
    std::erase_if(known_, [y](const KnownFill& k) {
        return y >= k.background.area.top() && y <= k.background.area.bottom();
    });
    return RawScanLine(y);
}

std::uint32_t* DeviceContext::RawScanLine(std::int32_t y)
{
    if (!image_ || y < 0 || y >= image_->height()) return nullptr;
    // The painter draws into this very buffer; constScanLine does not detach, so the pixels written here
    // and those the painter writes stay in one image.
    return reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image_->constScanLine(y)));
}

// ---- text ----

namespace {
// The watched contexts; almost always none, so TextOut pays one test of an empty vector.
std::vector<std::pair<const DeviceContext*, std::function<void(const DrawnText&)>>> g_textObservers;

const std::function<void(const DrawnText&)>* TextObserverOf(const DeviceContext* context)
{
    for (const auto& [watched, observer] : g_textObservers)
        if (watched == context) return &observer;
    return nullptr;
}
}  // namespace

void SetTextObserver(const DeviceContext* context, std::function<void(const DrawnText&)> observer)
{
    std::erase_if(g_textObservers, [context](const auto& entry) { return entry.first == context; });
    if (observer) g_textObservers.emplace_back(context, std::move(observer));
}

bool DeviceContext::TextOut(std::int32_t x, std::int32_t y, std::string_view text)
{
    if (!painter_.isActive()) return false;
    if (text.empty()) return true;
    const QString s = ToQString(text);
    int ascent = 0;
    int descent = 0;
    const int width = MeasureText(text, &ascent, &descent);
    int dx = 0;
    const std::uint32_t horizontal = state_.textAlign & TA_CENTER;
    if (horizontal == TA_CENTER)
        dx = -width / 2;
    else if (horizontal == TA_RIGHT)
        dx = -width;
    int baseline = ascent;
    const std::uint32_t vertical = state_.textAlign & TA_BASELINE;
    if (vertical == TA_BASELINE)
        baseline = 0;
    else if (vertical == TA_BOTTOM)
        baseline = -descent;
    if (const auto* observer = TextObserverOf(this)) {
        QTransform turn;
        turn.translate(x, y);
        if (state_.font->escapement != 0) turn.rotate(-state_.font->escapement / 10.0);
        const QRectF cell(dx, baseline - ascent, width, ascent + descent);
        // Quarter turns map the cell onto whole pixels; rounding keeps float noise from widening it.
        const QRectF turned = (turn * state_.transform).mapRect(cell);
        const QRect box(
            QPoint(static_cast<int>(std::lround(turned.left())), static_cast<int>(std::lround(turned.top()))),
            QPoint(static_cast<int>(std::lround(turned.right())) - 1,
                   static_cast<int>(std::lround(turned.bottom())) - 1));
        DrawnText drawn;
        drawn.text = text;
        drawn.box = box;
        drawn.visible = box.intersected(GetClipBox()).intersected(DeviceBounds());
        drawn.colour = state_.textColour;
        drawn.opaque = state_.bkMode == OPAQUE;
        drawn.background = state_.bkColour;
        drawn.escapement = state_.font->escapement;
        (*observer)(drawn);
    }
    // Glyphs may reach a little beyond their advance and the font's ascent and descent.
    const std::int64_t overhang = (ascent + descent) / 4 + 2;
    if (state_.font->escapement != 0) {
        const std::int64_t reach = std::int64_t{width} + ascent + descent + overhang;
        Touch(x - reach, y - reach, x + reach + 1, y + reach + 1);
    } else {
        Touch(std::int64_t{x} + dx - overhang, std::int64_t{y} + baseline - ascent - overhang,
              std::int64_t{x} + dx + width + overhang, std::int64_t{y} + baseline + descent + overhang);
    }
    // Printers and SVG keep the painter's text path, which gives them text rather than bare glyphs;
    // so do decorated or spaced fonts, whose lines and spacing it lays out its own way. Plain text on
    // images (every axis label), and on printed pages shown on images, is drawn from the kept glyphs.
    const QFont& font = state_.font->font;
    const bool glyphs = (image_ != nullptr || paper_ != nullptr) && !font.underline() && !font.overline() &&
                        !font.strikeOut() && font.letterSpacing() == 0 && font.wordSpacing() == 0 &&
                        font.capitalization() == QFont::MixedCase;
    if (glyphs && state_.font->escapement == 0 && state_.bkMode != OPAQUE) {
        // Most labels: glyphs placed by their position alone, without saving and restoring the painter
        // (which costs more than drawing them); only the pen changes, and changes back.
        const QPen pen = painter_.pen();
        painter_.setPen(ToQColor(state_.textColour));
        for (const QGlyphRun& run : ShapedText(text, s))
            Paint().drawGlyphRun(QPointF(x + dx, y + baseline), run);
        painter_.setPen(pen);
        return true;
    }
    if (g_lazyPainterState && (!glyphs || paper_ != nullptr)) {
        // A printer, the preview or SVG records every change of the painter: a save and restore per text
        // would write its font, pen and place twice for each of the thousands of labels of a page. Texts
        // are drawn in a frame turned as their font and kept from one text to the next (the next figure
        // takes the context's own transform back); each text's place is (x, y) in that frame. A turn
        // that is not a quarter turn would not map (x, y) exactly: such a frame is moved to the text.
        // A page shown on an image draws its thousands of turned labels the same way, from kept glyphs:
        // saving and restoring the painter would cost more than drawing them.
        const std::int32_t escapement = state_.font->escapement;
        QTransform turn;
        if (escapement != 0) turn.rotate(-escapement / 10.0);
        QTransform frame = state_.transform;
        QPointF at(dx, baseline);
        if (escapement % 900 == 0) {
            if (escapement != 0) frame.rotate(-escapement / 10.0);
            at += turn.inverted().map(QPointF(x, y));
        } else {
            frame.translate(x, y);
            frame.rotate(-escapement / 10.0);
        }
        if (!appliedFont_ || !(*appliedFont_ == font)) {
            painter_.setFont(font);
            appliedFont_ = font;
        }
        if (!(painter_.worldTransform() == frame)) {
            painter_.setWorldTransform(frame);
            framed_ = !(frame == state_.transform);
        }
        if (state_.bkMode == OPAQUE)
            painter_.fillRect(QRectF(at.x(), at.y() - ascent, width, ascent + descent),
                              ToQColor(state_.bkColour));
        // Text takes only the pen's colour: a solid pen of that colour (a label's lines) is kept.
        const QColor colour = ToQColor(state_.textColour);
        const QPen kept = painter_.pen();
        const bool keep = kept.style() == Qt::SolidLine && kept.brush().style() == Qt::SolidPattern &&
                          kept.color() == colour;
        if (!keep) painter_.setPen(colour);
        if (glyphs) {
            for (const QGlyphRun& run : ShapedText(text, s)) painter_.drawGlyphRun(at, run);
        } else {
            painter_.drawText(at, s);
        }
        if (!keep) painter_.setPen(kept);
        return true;
    }
    Paint().save();
    painter_.setFont(font);
    painter_.translate(x, y);
    // Escapement is counter-clockwise on the screen, whose y axis points down.
    if (state_.font->escapement != 0) painter_.rotate(-state_.font->escapement / 10.0);
    if (state_.bkMode == OPAQUE)
        Paint().fillRect(QRect(dx, baseline - ascent, width, ascent + descent), ToQColor(state_.bkColour));
    painter_.setPen(ToQColor(state_.textColour));
    if (glyphs) {
        for (const QGlyphRun& run : ShapedText(text, s)) Paint().drawGlyphRun(QPointF(dx, baseline), run);
    } else {
        Paint().drawText(QPoint(dx, baseline), s);
    }
    painter_.restore();
    return true;
}

const QList<QGlyphRun>& DeviceContext::ShapedText(std::string_view text, const QString& s) const
{
    // MeasureText has just found the entry of the font and device.
    TextWidths& cache = textWidths_[currentWidths_];
    if (cache.glyphs.size() >= 4096) cache.glyphs.clear();
    const auto [at, added] = cache.glyphs.try_emplace(std::string(text));
    if (added) {
        QTextLayout layout(s, state_.font->font, const_cast<QPaintDevice*>(Measured()));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        QList<QGlyphRun> runs = layout.glyphRuns();
        // The layout puts the baseline at the line's ascent; the painter's text starts on it.
        const QPointF shift(-line.x(), -line.y() - line.ascent());
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF& p : positions) p += shift;
            run.setPositions(positions);
        }
        at->second = std::move(runs);
    }
    return at->second;
}

QSize DeviceContext::GetTextExtent(std::string_view text) const
{
    if (!device_) return {};
    int ascent = 0;
    int descent = 0;
    const int width = MeasureText(text, &ascent, &descent);
    return QSize(width, ascent + descent);
}

namespace {

// What the digit check found for a font on a kind of device at a resolution, for every context of the
// process: contexts are made for each picture, page and drawing thread, and the check measures a few
// hundred texts.
using ShapeCheckKey = std::tuple<QString, int, int, int>;  // the font's key, device type, resolution

std::mutex g_shapeChecksLock;
// Never destroyed: contexts may measure while the program ends.
auto* const g_shapeChecks = new std::map<ShapeCheckKey, DigitShapes>();

}  // namespace

int DeviceContext::MeasureText(std::string_view text, int* ascent, int* descent) const
{
    const QFont& font = state_.font->font;
    const QPaintDevice* device = Measured();
    const int dpiX = device->logicalDpiX();
    const int dpiY = device->logicalDpiY();
    const auto same = [&](const TextWidths& e) {
        return e.device == device && e.dpiX == dpiX && e.dpiY == dpiY && e.font == font;
    };
    if (currentWidths_ >= textWidths_.size() || !same(textWidths_[currentWidths_])) {
        const auto found = std::find_if(textWidths_.begin(), textWidths_.end(), same);
        if (found != textWidths_.end()) {
            currentWidths_ = static_cast<std::size_t>(found - textWidths_.begin());
        } else {
            // A context meets few fonts; one that meets many starts again.
            if (textWidths_.size() >= 8) textWidths_.clear();
            TextWidths& added = textWidths_.emplace_back();
            added.font = font;
            added.device = device;
            added.dpiX = dpiX;
            added.dpiY = dpiY;
            added.metrics.emplace(font, device);
            added.ascent = added.metrics->ascent();
            added.descent = added.metrics->descent();
            // The font's key says nothing of its hinting, which moves advances.
            added.shapeKey = ShapeCheckKey{font.key() + u'/' + QString::number(font.hintingPreference()),
                                           device->devType(), dpiX, dpiY};
            const std::lock_guard lock(g_shapeChecksLock);
            const auto known = g_shapeChecks->find(added.shapeKey);
            if (known != g_shapeChecks->end()) added.shapes = known->second;
            currentWidths_ = textWidths_.size() - 1;
        }
    }
    TextWidths& cache = textWidths_[currentWidths_];
    if (cache.widths.size() >= 4096) {
        cache.widths.clear();
        cache.glyphs.clear();
    }
    std::string key(text);
    bool checked = false;
    cache.shapes.ToShape(key, [&](std::string_view sample) -> std::int64_t {
        checked = true;
        return cache.metrics->horizontalAdvance(ToQString(sample));
    });
    if (checked) {
        const std::lock_guard lock(g_shapeChecksLock);
        if (g_shapeChecks->size() >= 256) g_shapeChecks->clear();
        g_shapeChecks->insert_or_assign(cache.shapeKey, cache.shapes);
    }
    const auto [at, added] = cache.widths.try_emplace(std::move(key), 0);
    if (added) at->second = cache.metrics->horizontalAdvance(ToQString(text));
    *ascent = cache.ascent;
    *descent = cache.descent;
    return at->second;
}

TextMetrics DeviceContext::GetTextMetrics() const
{
    TextMetrics m;
    if (!device_) return m;
    const QFontMetrics fm(state_.font->font, Measured());
    m.ascent = fm.ascent();
    m.descent = fm.descent();
    m.height = m.ascent + m.descent;
    m.externalLeading = std::max(fm.leading(), 0);
    m.averageCharWidth = fm.averageCharWidth();
    return m;
}

std::int32_t DeviceContext::DrawText(std::string_view text, QRect& rect, std::uint32_t format)
{
    if (!painter_.isActive()) return 0;
    QString s = ToQString(text);
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_VCENTER)
        flags |= Qt::AlignVCenter;
    else if (format & DT_BOTTOM)
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    else if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;

    Paint().save();
    painter_.setFont(state_.font->font);
    const QFontMetrics fm = painter_.fontMetrics();
    if (format & DT_END_ELLIPSIS) s = fm.elidedText(s, Qt::ElideRight, std::max(rect.width(), 0), flags);
    if (format & DT_CALCRECT) {
        constexpr int kLarge = 1 << 20;
        const int width =
            (format & DT_WORDBREAK) && !(format & DT_SINGLELINE) ? std::max(rect.width(), 1) : kLarge;
        const QRect bounds = fm.boundingRect(QRect(0, 0, width, kLarge), flags & ~Qt::AlignVertical_Mask, s);
        painter_.restore();
        rect.setWidth(bounds.width());
        rect.setHeight(bounds.height());
        return bounds.height();
    }
    const QRect area = rect.normalized();
    const QRect bounds = fm.boundingRect(area, flags, s);
    if (format & DT_NOCLIP)
        TouchRect(area.united(bounds), fm.height() / 4 + 2);
    else
        TouchRect(area);
    if (!(format & DT_NOCLIP)) painter_.setClipRect(area, Qt::IntersectClip);
    if (state_.bkMode == OPAQUE) Paint().fillRect(bounds, ToQColor(state_.bkColour));
    painter_.setPen(ToQColor(state_.textColour));
    Paint().drawText(area, flags, s);
    painter_.restore();
    return bounds.height();
}

// ---- clipping ----

void DeviceContext::SetClip(bool clipped, const QRegion& region)
{
    state_.clipped = clipped;
    state_.clip = clipped ? region : QRegion();
    state_.clipIsRect = clipped && state_.clip.rectCount() <= 1;
    state_.clipRect = state_.clip.boundingRect();
    ApplyClip();
}

void DeviceContext::IntersectClipRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom)
{
    const QRegion current = state_.clipped ? state_.clip : QRegion(DeviceBounds());
    SetClip(true, current & state_.transform.map(QRegion(EdgeRect(left, top, right, bottom))));
}

void DeviceContext::ExcludeClipRect(std::int32_t left, std::int32_t top, std::int32_t right,
                                    std::int32_t bottom)
{
    const QRegion current = state_.clipped ? state_.clip : QRegion(DeviceBounds());
    SetClip(true, current - state_.transform.map(QRegion(EdgeRect(left, top, right, bottom))));
}

void DeviceContext::SelectClipRect(const QRect& rect)
{
    SetClip(true, QRegion(DeviceBounds()) & state_.transform.map(QRegion(rect.normalized())));
}

void DeviceContext::RemoveClip() { SetClip(false, QRegion()); }

QRect DeviceContext::GetClipBox() const
{
    return state_.clipped ? state_.clip.boundingRect() : DeviceBounds();
}

}  // namespace tvr::platform
