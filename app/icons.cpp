/*
 * Paints the program's pictures in code onto transparent square pixmaps. Each public function
 * starts from a fresh pixmap, opens an antialiased painter on it, draws with shared shape helpers
 * laid out on a 16 x 16 grid, and wraps the result in a QIcon. The painter's pen, brush and font
 * carry over from one helper call to the next within a picture, so the order of calls sets the
 * colours.
 */
#include "app/icons.h"

#include "app/commands.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tvr::app {

namespace {

// A new QPixmap's contents are undefined. Filling it with transparency lets the tool bar show
// through wherever nothing is painted.
QPixmap Blank(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A white sheet with a folded corner, the base of several buttons.
void Sheet(QPainter& p)
{
    // The top edge stops at x 10, and the diagonal to (13, 4) cuts off the top right corner; that
    // cut is the folded corner.
    QPainterPath path;
    path.moveTo(3, 1);
    path.lineTo(10, 1);
    path.lineTo(13, 4);
    path.lineTo(13, 14);
    path.lineTo(3, 14);
    path.closeSubpath();
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawPath(path);
}

void Letter(QPainter& p, const QString& text, const QColor& colour)
{
    // Starts from the painter's current font, so only the size and weight change. The text is
    // centred in the whole 16 x 16 square, which puts it on the middle of any disc drawn before
    // it.
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
}

void Padlock(QPainter& p, bool closed, const QColor& body)
{
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, so 180 * 16 draws the upper half of the ellipse as the
    // shackle. When closed, the arc is centred at x 8 over the body, which spans 3.5 to 12.5. When
    // open, it is shifted to 8.5 to 15.5, so one leg stands off to the right of the body.
    if (closed)
        p.drawArc(QRectF(4.5, 2, 7, 8), 0, 180 * 16);
    else
        p.drawArc(QRectF(8.5, 1, 7, 8), 0, 180 * 16);
    p.setPen(QColor(70, 70, 70));
    p.setBrush(body);
    p.drawRect(QRectF(3.5, 7.5, 9, 7));
}

}  // namespace

QIcon ProgramIcon()
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(30, 60, 120));
    p.setBrush(QColor(235, 240, 250));
    // The half-pixel offsets put one-pixel strokes on pixel centres, keeping the frame sharp under
    // antialiasing.
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
    p.setPen(QPen(QColor(200, 30, 30), 2));
    QPainterPath curve;
    // Two cubic curves run from (4, 16) through (16, 16) to (28, 16), the first bulging up and the
    // second down: one period of a wave across the icon.
    curve.moveTo(4, 16);
    curve.cubicTo(10, 2, 14, 2, 16, 16);
    curve.cubicTo(18, 30, 22, 30, 28, 16);
    p.drawPath(curve);
    return QIcon(pixmap);
}

QIcon ToolBarIcon(std::uint32_t command)
{
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (command) {
        case ID_FILE_OPEN:
            p.setPen(QColor(120, 90, 20));
            p.setBrush(QColor(240, 200, 90));
            // The second, small rectangle sits on the top left of the body as the folder's tab.
            p.drawRect(QRectF(1.5, 4.5, 13, 9));
            p.drawRect(QRectF(1.5, 2.5, 5, 2));
            break;
        case ID_FILE_SAVE:
            p.setPen(QColor(20, 40, 100));
            p.setBrush(QColor(60, 90, 170));
            p.drawRect(QRectF(1.5, 1.5, 13, 13));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 1.5, 7, 5));
            break;
        case ID_PRINT_PAGE_PREVIEW:
            Sheet(p);
            p.setPen(QPen(QColor(30, 30, 30), 1.5));
            p.drawEllipse(QRectF(5, 5, 5, 5));
            p.drawLine(QPointF(9.5, 9.5), QPointF(12.5, 12.5));
            break;
        case ID_PRINT_PAGE:
            p.setPen(QColor(50, 50, 50));
            p.setBrush(QColor(200, 200, 200));
            p.drawRect(QRectF(1.5, 6.5, 13, 6));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 1.5, 7, 5));
            p.drawRect(QRectF(4.5, 10.5, 7, 4));
            break;
        case ID_CHANNEL_PARAMETERS:
            Sheet(p);
            p.setPen(QPen(QColor(200, 30, 30), 1.2));
            p.drawPolyline(
                QPolygonF({QPointF(4, 10), QPointF(6, 5), QPointF(8, 11), QPointF(10, 6), QPointF(12, 9)}));
            break;
        case ID_LANGUAGE:
            p.setPen(QColor(20, 90, 40));
            p.setBrush(QColor(180, 230, 190));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            Letter(p, QStringLiteral("A"), QColor(20, 90, 40));
            break;
        case ID_HELP_INDEX:
            // On a disc of its own, as the "i" beside it: the mark reads on light and dark tool bars alike.
            p.setPen(QColor(20, 60, 160));
            p.setBrush(QColor(210, 225, 250));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            Letter(p, QStringLiteral("?"), QColor(20, 60, 160));
            break;
        case ID_APP_ABOUT:
            p.setPen(QColor(20, 60, 160));
            p.setBrush(QColor(210, 225, 250));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            Letter(p, QStringLiteral("i"), QColor(20, 60, 160));
            break;
        default:
            // The pixmap painted so far is dropped, and the caller gets a null icon.
            return QIcon();
    }
    return QIcon(pixmap);
}

QIcon LockIcon(std::int32_t id)
{
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Id 159 gets a closed red lock and 161 an open green one. Any other id, 160 included, falls
    // to the default case.
    switch (id) {
        case 159:
            Padlock(p, true, QColor(220, 60, 40));
            break;
        case 161:
            Padlock(p, false, QColor(80, 170, 60));
            break;
        default:
            // No password: a faint open lock, the pane itself is disabled.
            Padlock(p, false, QColor(210, 210, 210));
            break;
    }
    return QIcon(pixmap);
}

}  // namespace tvr::app
