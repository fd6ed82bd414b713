// The chart handed to the outside: the clipboard picture (SVG plus PNG in place of a metafile) and
// drawing into a printer, a PDF or a report page. Both lay the chart out for a canvas of their own and
// draw it with the same code as the screen; the window's own layout is restored afterwards.
#include "curvewnd/curve_wnd.h"

#include "curvewnd/clipsize_dlg.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/kept_drawn_places.h"
#include "curvewnd/plot.h"
#include "model/channel.h"
#include "platform/qt/qstring_codec.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

std::int32_t RoundHalfAway(double v) { return RoundToInt(v); }

CTVRCurveWnd::ClipSizeAsker& AskerSlot()
{
    static CTVRCurveWnd::ClipSizeAsker asker;
    return asker;
}

bool AskClipSize(CTVRCurveWnd& window, CTVRString& width, CTVRString& height)
{
    return CTVRClipDialog::Ask(&window, window.GetLanguage(), width, height);
}

// A quarter turn that records logical (x, y) at (side - y, x).
QTransform QuarterTurn(double side)
{
    QTransform t;
    t.translate(side, 0.0);
    t.rotate(90.0);
    return t;
}

}  // namespace

CTVRCurveWnd::ClipSizeAsker CTVRCurveWnd::SetClipSizeAsker(ClipSizeAsker asker)
{
    ClipSizeAsker old = std::move(AskerSlot());
    AskerSlot() = std::move(asker);
    return old;
}

std::int32_t CTVRCurveWnd::GetScreenDpiX() const { return m_ScreenDpiX > 0 ? m_ScreenDpiX : logicalDpiX(); }
std::int32_t CTVRCurveWnd::GetScreenDpiY() const { return m_ScreenDpiY > 0 ? m_ScreenDpiY : logicalDpiY(); }

int CTVRCurveWnd::CopyToClipboard()
{
    CTVRString width = CTVRString::FormatFixed(m_ClipWidthCm, 1);
    CTVRString height = CTVRString::FormatFixed(m_ClipHeightCm, 1);
    const bool ok = AskerSlot() ? AskerSlot()(*this, width, height) : AskClipSize(*this, width, height);
    if (!ok) return 2;
    double w = 0.0;
    double h = 0.0;
    // A size that cannot make a picture is not kept.
    if (!CTVRClipDialog::ReadSize(width, w) || !CTVRClipDialog::ReadSize(height, h) || !(w > 0.0 && h > 0.0))
        return 2;
    m_ClipWidthCm = w;
    m_ClipHeightCm = h;
    CopyMetafileToClipboard(w, h, 1.0);
    return 1;
}

QSize CTVRCurveWnd::GetClipboardCanvasSize(double widthCm, double heightCm, double scale) const
{
    if (m_View.orientation == 1) {
        const double s = std::min(widthCm, heightCm);
        widthCm = s;
        heightCm = s;
    }
    const std::int32_t cx = RoundHalfAway(widthCm / 2.54 * GetScreenDpiX() * scale);
    const std::int32_t cy = RoundHalfAway(heightCm / 2.54 * GetScreenDpiY() * scale);
    return QSize(cx, cy);
}

void CTVRCurveWnd::RenderCanvas(QPaintDevice& device, QSize canvas, const QTransform& transform)
{
    tvr::platform::DeviceContext dc(&device);
    dc.SetWorldTransform(transform);
    const CTVRRect rect(0, 0, canvas.width(), canvas.height());
    RecalcLayout(&dc, rect);
    DrawTo(&dc, rect, true);
    dc.Finish();
}

void CTVRCurveWnd::RenderClipboardPicture(double widthCm, double heightCm, double scale, QByteArray* svg,
                                          QImage* image)
{
    const QSize canvas = GetClipboardCanvasSize(widthCm, heightCm, scale);
    if (canvas.width() <= 0 || canvas.height() <= 0 || canvas.width() > 20000 || canvas.height() > 20000)
        return;
    const tvr::curvewnd::KeptDrawnPlaces kept(*this);
    const QTransform turn = m_View.orientation == 1 ? QuarterTurn(canvas.height()) : QTransform();
    const QSize outSize = m_View.orientation == 1 ? QSize(canvas.height(), canvas.width()) : canvas;
    if (svg != nullptr) {
        QBuffer buffer(svg);
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(outSize);
        generator.setViewBox(QRect(QPoint(0, 0), outSize));
        // The generator's own default is 72 dpi: fonts and sizes must come out as on the screen.
        generator.setResolution(GetScreenDpiX());
        RenderCanvas(generator, canvas, turn);
    }
    if (image != nullptr) {
        *image = QImage(outSize, QImage::Format_ARGB32);
        image->fill(Qt::transparent);
        const double dpm = GetScreenDpiX() / 0.0254;
        image->setDotsPerMeterX(static_cast<int>(dpm));
        image->setDotsPerMeterY(static_cast<int>(GetScreenDpiY() / 0.0254));
        RenderCanvas(*image, canvas, turn);
    }
    // The picture went to the clipboard only: the back buffer still shows the window as it was, and
    // painting every curve again for it would double the cost of a copy.
    LayOutWindow();
}

void CTVRCurveWnd::RenderPicture(QPaintDevice& device, QSize size)
{
    if (size.width() <= 0 || size.height() <= 0) return;
    // The screen turns the upright chart of a square canvas; so does the picture.
    QSize canvas = size;
    QTransform turn;
    if (m_View.orientation == 1) {
        canvas = QSize(size.height(), size.width());
        turn = QuarterTurn(canvas.height());
    }
    const tvr::curvewnd::KeptDrawnPlaces kept(*this);
    tvr::platform::DeviceContext dc(&device);
    dc.SetWorldTransform(turn);
    const CTVRRect rect(0, 0, canvas.width(), canvas.height());
    RecalcLayout(&dc, rect);
    DrawTo(&dc, rect, false);
    dc.Finish();
    LayOutWindow();
}

void CTVRCurveWnd::CopyMetafileToClipboard(double widthCm, double heightCm, double scale)
{
    QByteArray svg;
    QImage image;
    RenderClipboardPicture(widthCm, heightCm, scale, &svg, &image);
    if (svg.isEmpty() || image.isNull()) return;
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg);
    // Pictures only: a text field or a mail would otherwise paste the picture's SVG source as text.
    data->setImageData(image);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(data);
    else
        delete data;
}

QSize CTVRCurveWnd::GetPrintCanvasSize(HDC target, const CTVRRect& rect) const
{
    if (target == nullptr) return QSize();
    const double sx = GetScreenDpiX() / 25.4;
    const double sy = GetScreenDpiY() / 25.4;
    const double hs = target->GetDeviceCaps(HORZSIZE), vs = target->GetDeviceCaps(VERTSIZE);
    if (!(hs > 0.0) || !(vs > 0.0)) return QSize();
    const double tx = target->GetDeviceCaps(HORZRES) / hs;
    const double ty = target->GetDeviceCaps(VERTRES) / vs;
    if (!(tx > 0.0) || !(ty > 0.0)) return QSize();
    const CTVRRect r = rect.GetNormalized();
    const double W = r.Width(), H = r.Height();
    if (m_View.orientation == 1) {
        const std::int32_t side = (TruncateToInt(H * 1.2 * sx / tx) + TruncateToInt(W * 1.2 * sy / ty)) / 2;
        return QSize(side, side);
    }
    return QSize(TruncateToInt(W * 1.2 * sx / tx), TruncateToInt(H * 1.2 * sy / ty));
}

void CTVRCurveWnd::PrintTo(HDC target, const CTVRRect& rect)
{
    const QSize canvas = GetPrintCanvasSize(target, rect);
    if (canvas.width() <= 0 || canvas.height() <= 0) return;
    const CTVRRect r = rect.GetNormalized();
    // No metafile to play back: the chart is drawn straight into the target, shrunk onto the rectangle.
    QTransform t;
    t.translate(r.left, r.top);
    t.scale(static_cast<double>(r.Width()) / canvas.width(),
            static_cast<double>(r.Height()) / canvas.height());
    if (m_View.orientation == 1) t = QuarterTurn(canvas.height()) * t;
    const tvr::curvewnd::KeptDrawnPlaces kept(*this);
    target->SaveDC();
    target->SetWorldTransform(t * target->GetWorldTransform());
    const CTVRRect area(0, 0, canvas.width(), canvas.height());
    RecalcLayout(target, area);
    DrawTo(target, area, true);
    target->RestoreDC(-1);
    // Printing drew into the target only: the back buffer still shows the window as it was, and painting
    // every curve again for it would double the cost of a print.
    LayOutWindow();
}
