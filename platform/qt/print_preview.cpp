/*
 * Builds the preview dialog: a tool bar of drawn-icon actions above a scroll area that holds a
 * PageView painting one page image. Page changes go through GoTo, zoom and fitting through
 * SetZoom, and paper changes through PaperChanged. Each of them ends in UpdateControls, so the
 * page field, the zoom label, the enabled buttons and the orientation check marks match m_page,
 * m_zoom and the printer. The page image is cached in m_shown together with m_shownPage.
 * PageView's paintEvent asks PageImage for it, which calls the DrawPage callback only when the
 * page or the pixel size from PaperPixels has changed. Fitting needs the scroll area's real size,
 * so showEvent and resizeEvent call Refit.
 */
#include "platform/qt/print_preview.h"

#include <QAction>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tvr::platform {

namespace {

// Zoom in multiplies the zoom by this step and zoom out divides by it: from 1.0, two steps in give
// 1.5625, shown as 156 %.
constexpr double kZoomStep = 1.25;
// SetZoom clamps every zoom, fitted or not, to [kMinZoom, kMaxZoom].
constexpr double kMinZoom = 0.1;
// At four times its size an A4 page is 14 million pixels: enough to read the smallest label.
constexpr double kMaxZoom = 4.0;
constexpr int kMargin = 12;  // grey around the paper
// The dark rectangle behind the paper is offset this far right and down; fitting subtracts it from
// the room so that the shadow stays in view.
constexpr int kPageShadow = 3;

// The buttons' pictures, drawn: arrows, a magnifier, sheets. They carry no text of their own (the text
// is the tool tip and the button's name).
enum class Picture {
    First,
    Previous,
    Next,
    Last,
    FitWidth,
    FitPage,
    ZoomIn,
    ZoomOut,
    Portrait,
    Landscape,
    PageSetup,
    Print
};

QIcon Icon(Picture picture)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(50, 50, 50);
    // Fills a triangle with its point at x = tip and its flat side at x = back, spanning rows 3 to
    // 13. A tip left of the back points left, and a tip right of it points right.
    auto triangle = [&p, &ink](double tip, double back) {
        QPainterPath path;
        path.moveTo(tip, 8);
        path.lineTo(back, 3);
        path.lineTo(back, 13);
        path.closeSubpath();
        p.fillPath(path, ink);
    };
    auto sheet = [&p](const QRectF& rect) {
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(rect);
    };
    switch (picture) {
        case Picture::First:
            // A bar at the left edge followed by a left-pointing triangle; Last mirrors this with
            // its bar at x = 11.
            p.fillRect(QRectF(3, 3, 2, 10), ink);
            triangle(5, 12);
            break;
        case Picture::Previous:
            triangle(4, 11);
            break;
        case Picture::Next:
            triangle(12, 5);
            break;
        case Picture::Last:
            p.fillRect(QRectF(11, 3, 2, 10), ink);
            triangle(11, 4);
            break;
        case Picture::FitWidth:
            sheet(QRectF(4.5, 2.5, 7, 11));
            p.setPen(QPen(ink, 1.5));
            p.drawLine(QPointF(1, 8), QPointF(15, 8));
            break;
        case Picture::FitPage:
            sheet(QRectF(4.5, 2.5, 7, 11));
            p.setPen(QPen(ink, 1.5));
            p.drawLine(QPointF(8, 1), QPointF(8, 15));
            break;
        case Picture::ZoomIn:
        case Picture::ZoomOut:
            p.setPen(QPen(ink, 1.5));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
            p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
            p.drawLine(QPointF(4, 6), QPointF(8, 6));
            // Both magnifiers draw the minus stroke; only ZoomIn adds the upright stroke that
            // makes a plus.
            if (picture == Picture::ZoomIn) p.drawLine(QPointF(6, 4), QPointF(6, 8));
            break;
        case Picture::Portrait:
            sheet(QRectF(3.5, 1.5, 9, 13));
            break;
        case Picture::Landscape:
            sheet(QRectF(1.5, 3.5, 13, 9));
            break;
        case Picture::PageSetup:
            sheet(QRectF(2.5, 1.5, 9, 13));
            p.setPen(QPen(ink, 1.0, Qt::DashLine));
            p.drawRect(QRectF(4.5, 3.5, 5, 9));
            break;
        case Picture::Print:
            sheet(QRectF(4.5, 1.5, 7, 6));
            p.setBrush(QColor(150, 150, 150));
            p.drawRect(QRectF(1.5, 6.5, 13, 6));
            sheet(QRectF(4.5, 10.5, 7, 4));
            break;
    }
    // The painter is ended before the pixmap becomes an icon, so every stroke is in it.
    p.end();
    return QIcon(pixmap);
}

}  // namespace

// The paper on grey, drawn from the preview's page image.
class PrintPreview::PageView : public QWidget {
public:
    // Keeps the preview so that each paint can ask it for the page count and the page image at
    // that moment.
    explicit PageView(PrintPreview& preview) : m_preview(preview) { setAutoFillBackground(false); }

    // The size the page takes at the current zoom, with its margin.
    void Fit(QSize paper)
    {
        // The widget is fixed to the paper plus kMargin on every side, so the scroll area shows
        // scroll bars when the zoomed paper is larger than the viewport; for example, a 794 x 1123
        // paper gives an 818 x 1147 view.
        m_paper = paper;
        const QSize size = paper + QSize(2 * kMargin, 2 * kMargin);
        setFixedSize(size);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(160, 160, 160));
        // With no pages, or before the first Fit has given a size, only the grey background shows.
        if (m_preview.PageCount() <= 0 || m_paper.isEmpty()) return;
        // Drawn when it is first shown: a page that is never looked at costs nothing.
        const QImage& page = m_preview.PageImage();
        // Because Fit fixed the width, (width() - m_paper.width()) / 2 is kMargin, so the paper
        // sits kMargin in from the top left.
        const QRect paper(QPoint((width() - m_paper.width()) / 2, kMargin), m_paper);
        // The shadow is painted first and the paper over it, so only its right and bottom strips
        // stay visible.
        painter.fillRect(paper.translated(kPageShadow, kPageShadow), QColor(90, 90, 90));
        // A null image (no draw callback, or an image too large to allocate) leaves a blank white
        // sheet.
        if (page.isNull()) {
            painter.fillRect(paper, Qt::white);
            return;
        }
        painter.drawImage(paper.topLeft(), page);
    }

private:
    PrintPreview& m_preview;
    // The paper size in pixels from the last Fit; it stays empty until the first Refit.
    QSize m_paper;
};

// Negative counts become 0. m_page starts at 1 when there are pages and at 0 otherwise, and GoTo
// and UpdateControls keep to that rule.
PrintPreview::PrintPreview(QPrinter& printer, int pageCount, DrawPage draw, Step print, Step pageSetup,
                           const PrintPreviewTexts& texts, QWidget* parent)
    : QDialog(parent),
      m_printer(printer),
      m_pageCount(std::max(pageCount, 0)),
      m_page(m_pageCount > 0 ? 1 : 0),
      m_draw(std::move(draw)),
      m_print(std::move(print)),
      m_pageSetup(std::move(pageSetup))
{
    setWindowTitle(texts.title);
    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each action's text is both its tool tip and the name that ButtonOf looks for.
    auto add = [this, bar](Picture picture, const QString& text, auto&& slot) {
        QAction* action = bar->addAction(Icon(picture), text);
        action->setToolTip(text);
        connect(action, &QAction::triggered, this, std::forward<decltype(slot)>(slot));
        return action;
    };
    m_first = add(Picture::First, texts.firstPage, [this] { GoTo(1); });
    m_previous = add(Picture::Previous, texts.previousPage, [this] { GoTo(m_page - 1); });
    m_pageEdit = new QLineEdit(bar);
    // Accepts 1 up to the page count; with no pages the upper bound stays at 1, so the range is
    // never empty.
    m_pageEdit->setValidator(new QIntValidator(1, std::max(m_pageCount, 1), m_pageEdit));
    m_pageEdit->setAlignment(Qt::AlignRight);
    m_pageEdit->setMaximumWidth(m_pageEdit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    // GoTo clamps whatever was typed, and UpdateControls writes the page that was actually reached
    // back into the field.
    connect(m_pageEdit, &QLineEdit::editingFinished, this, [this] { GoTo(m_pageEdit->text().toInt()); });
    bar->addWidget(m_pageEdit);
    m_pageCountLabel = new QLabel(QStringLiteral(" / %1 ").arg(m_pageCount), bar);
    bar->addWidget(m_pageCountLabel);
    m_next = add(Picture::Next, texts.nextPage, [this] { GoTo(m_page + 1); });
    m_last = add(Picture::Last, texts.lastPage, [this] { GoTo(m_pageCount); });
    bar->addSeparator();
    // The current zoom is only a fallback here: SetZoom computes the fitted zoom when the paper
    // size is known, and m_fit keeps the mode so that later resizes fit again.
    add(Picture::FitWidth, texts.fitWidth, [this] { SetZoom(m_zoom, Fit::Width); });
    add(Picture::FitPage, texts.fitPage, [this] { SetZoom(m_zoom, Fit::Page); });
    // The zoom buttons set Fit::None, so resizing the window no longer changes the zoom.
    m_zoomOut = add(Picture::ZoomOut, texts.zoomOut, [this] { SetZoom(m_zoom / kZoomStep, Fit::None); });
    m_zoomLabel = new QLabel(bar);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 %")) + 8);
    bar->addWidget(m_zoomLabel);
    m_zoomIn = add(Picture::ZoomIn, texts.zoomIn, [this] { SetZoom(m_zoom * kZoomStep, Fit::None); });
    bar->addSeparator();
    m_portrait = add(Picture::Portrait, texts.portrait, [this] {
        // The orientation is written to the printer. PaperChanged drops the cached image and
        // refits, and its UpdateControls call sets the check marks from the printer.
        m_printer.setPageOrientation(QPageLayout::Portrait);
        PaperChanged();
    });
    m_landscape = add(Picture::Landscape, texts.landscape, [this] {
        m_printer.setPageOrientation(QPageLayout::Landscape);
        PaperChanged();
    });
    // A click toggles the check mark, and UpdateControls (reached through PaperChanged) then sets
    // both marks from the printer's layout.
    m_portrait->setCheckable(true);
    m_landscape->setCheckable(true);
    bar->addSeparator();
    add(Picture::PageSetup, texts.pageSetup, [this] {
        // The pages are redrawn only when the setup dialog was accepted; an empty callback does
        // nothing.
        if (m_pageSetup && m_pageSetup()) PaperChanged();
    });
    add(Picture::Print, texts.print, [this] {
        // The preview closes only when printing reports success; a cancelled print dialog leaves
        // it open.
        if (m_print && m_print()) accept();
    });

    m_view = new PageView(*this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_scroll, 1);
    resize(800, 600);
    // The page field, labels and check marks are filled before the first show; the zoom is fitted
    // later, once the scroll area has its real size.
    UpdateControls();
}

PrintPreview::~PrintPreview() = default;

// Returns the tool button whose default action carries this text, the first one found if two share
// it, and null when none does.
QWidget* PrintPreview::ButtonOf(const QString& text) const
{
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->defaultAction() != nullptr && button->defaultAction()->text() == text) return button;
    return nullptr;
}

QSizeF PrintPreview::PaperInches() const
{
    // The whole sheet in inches, not the printable area, so the preview shows the full paper.
    const QRectF paper = m_printer.paperRect(QPrinter::Inch);
    return paper.size();
}

QSize PrintPreview::PaperPixels() const
{
    const QSizeF inches = PaperInches();
    // Inches times the screen's logical dots per inch times the zoom, rounded: A4 is 8.27 x 11.69
    // in, so at 96 dpi and zoom 1.0 it is 794 x 1123 pixels.
    return QSize(static_cast<int>(std::lround(inches.width() * logicalDpiX() * m_zoom)),
                 static_cast<int>(std::lround(inches.height() * logicalDpiY() * m_zoom)));
}

QImage PrintPreview::ShownPage() const
{
    // Returns the cached image only when it matches both the current page and the current pixel
    // size; this never draws.
    return m_shownPage == m_page && m_shown.size() == PaperPixels() ? m_shown : QImage();
}

void PrintPreview::GoTo(int page)
{
    // Typing 0 or leaving the field empty (toInt gives 0) goes to page 1, and 999 in a 12-page
    // document goes to page 12.
    page = std::clamp(page, m_pageCount > 0 ? 1 : 0, m_pageCount);
    if (page != m_page) {
        m_page = page;
        // Only a repaint is requested; PageImage draws the new page when the view paints, and the
        // view scrolls back to the top.
        m_view->update();
        m_scroll->verticalScrollBar()->setValue(0);
    }
    // Runs even when the page did not change, so an entry that was clamped away is replaced by the
    // current page.
    UpdateControls();
}

void PrintPreview::SetZoom(double zoom, Fit fit)
{
    m_fit = fit;
    const QSizeF inches = PaperInches();
    // Fitting needs both sides of the paper to be positive; otherwise the given zoom is used and
    // only clamped.
    if (fit != Fit::None && inches.width() > 0.0 && inches.height() > 0.0) {
        // The viewport without scroll bars; fitting the width leaves room for the vertical one.
        const QSize room = m_scroll->size() - QSize(2 * kMargin + 2 * m_scroll->frameWidth() + kPageShadow,
                                                    2 * kMargin + 2 * m_scroll->frameWidth() + kPageShadow);
        // With an 800-pixel-wide scroll area and a frame of 1, the room is 800 - 29 = 771. A
        // 15-pixel scroll bar leaves 756, and 756 / 794 gives a width-fit zoom of about 0.95 at 96
        // dpi.
        const double byWidth =
            (room.width() - (fit == Fit::Width ? m_scroll->verticalScrollBar()->sizeHint().width() : 0)) /
            (inches.width() * logicalDpiX());
        const double byHeight = room.height() / (inches.height() * logicalDpiY());
        // Fitting the page takes the smaller factor so that both sides fit; fitting the width
        // ignores the height and lets the page scroll.
        zoom = fit == Fit::Width ? byWidth : std::min(byWidth, byHeight);
    }
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // After a zoom the cached image has the wrong size, so the next paint draws it again.
    m_view->Fit(PaperPixels());
    UpdateControls();
}

// Repeats the last fit mode; with Fit::None it only applies the clamp, the view size and the
// controls again.
void PrintPreview::Refit() { SetZoom(m_zoom, m_fit); }

void PrintPreview::PaperChanged()
{
    // The cache is dropped even when the pixel size stays the same, because page setup can change
    // the layout without changing the paper's size.
    m_shown = QImage();
    m_shownPage = 0;
    Refit();
}

void PrintPreview::UpdateControls()
{
    m_pageEdit->setText(QString::number(m_page));
    m_first->setEnabled(m_page > 1);
    m_previous->setEnabled(m_page > 1);
    m_next->setEnabled(m_page < m_pageCount);
    m_last->setEnabled(m_page < m_pageCount);
    // A clamped zoom equals the bound exactly, so the matching button turns off there.
    m_zoomIn->setEnabled(m_zoom < kMaxZoom);
    m_zoomOut->setEnabled(m_zoom > kMinZoom);
    m_zoomLabel->setText(QStringLiteral("%1 %").arg(std::lround(m_zoom * 100.0)));
    const bool landscape = m_printer.pageLayout().orientation() == QPageLayout::Landscape;
    m_portrait->setChecked(!landscape);
    m_landscape->setChecked(landscape);
}

const QImage& PrintPreview::PageImage()
{
    const QSize size = PaperPixels();
    // The same page at the same size is reused; a change of page or zoom draws it anew.
    if (m_shownPage != m_page || m_shown.size() != size) {
        // The old image is cleared first, so a skipped or failed drawing shows blank paper rather
        // than the previous page.
        m_shown = QImage();
        m_shownPage = 0;
        if (m_page > 0 && !size.isEmpty() && m_draw) {
            // RGB32 has no alpha, and the white fill is what DrawPage expects to find; a size too
            // large to allocate gives a null image, which is skipped.
            QImage paper(size, QImage::Format_RGB32);
            if (!paper.isNull()) {
                paper.fill(Qt::white);
                m_draw(paper, m_page);
                m_shown = std::move(paper);
                m_shownPage = m_page;
            }
        }
    }
    return m_shown;
}

void PrintPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only a fitted zoom follows the window size; a zoom set with the buttons stays as it is.
    if (m_fit != Fit::None) Refit();
}

void PrintPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The first fit happens here, when the scroll area has its laid-out size, and it happens again
    // each time the dialog is shown.
    Refit();
}

}  // namespace tvr::platform
