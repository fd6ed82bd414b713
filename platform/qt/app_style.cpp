#include "platform/qt/app_style.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>

#include <algorithm>

namespace tvr::platform {

namespace {

// A double chevron, pointing right or down: the tool bar's extension button. Qt's own comes from PNG
// files, and reading the first of them makes Qt look through every image format plugin, a few
// milliseconds before the main window can show.
class ChevronIconEngine : public QIconEngine {
public:
    explicit ChevronIconEngine(bool down) : m_down(down) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette palette;
        const QColor colour = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                            QPalette::WindowText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(
            QPen(colour, std::max(1.0, rect.width() / 12.0), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const double size = std::min(rect.width(), rect.height());
        const double half = size * 0.22;  // half the height of one chevron
        const double step = size * 0.25;  // distance between the two chevrons
        const QPointF centre = QRectF(rect).center();
        QPainterPath path;
        for (int i = 0; i < 2; ++i) {
            const double at = (i == 0 ? -0.5 : 0.5) * step - half / 2.0;
            if (m_down) {
                path.moveTo(centre.x() - half, centre.y() + at);
                path.lineTo(centre.x(), centre.y() + at + half);
                path.lineTo(centre.x() + half, centre.y() + at);
            } else {
                path.moveTo(centre.x() + at, centre.y() - half);
                path.lineTo(centre.x() + at + half, centre.y());
                path.lineTo(centre.x() + at, centre.y() + half);
            }
        }
        painter->drawPath(path);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }

    QIconEngine* clone() const override { return new ChevronIconEngine(m_down); }

private:
    bool m_down;
};

class ApplicationStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_ToolBarHorizontalExtensionButton) return QIcon(new ChevronIconEngine(false));
        if (icon == SP_ToolBarVerticalExtensionButton) return QIcon(new ChevronIconEngine(true));
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

QStyle* NewApplicationStyle() { return new ApplicationStyle(); }

}  // namespace tvr::platform
