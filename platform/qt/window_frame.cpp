#include "platform/qt/window_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace tvr::platform {

namespace {

// Watches the window's moves and resizes: the window manager's reparenting arrives as one of them, and the
// window system's frame extents are read again with it.
class FramedWatcher : public QObject {
public:
    FramedWatcher(QWidget& window, std::function<void()> framed)
        : QObject(&window), m_window(window), m_framed(std::move(framed))
    {
        window.installEventFilter(this);
        if (window.isVisible()) QTimer::singleShot(0, this, [this] { Check(false); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_window) return false;
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
            Check(true);
        } else if (event->type() == QEvent::Show) {
            // Some window systems know the frame as soon as the window is shown and send no move then.
            QTimer::singleShot(0, this, [this] { Check(false); });
        }
        return false;
    }

private:
    // Inside a move or resize the call waits for the event's end: the window system's geometry is
    // complete only then, and the call may move and resize the window again.
    void Check(bool insideEvent)
    {
        if (m_done || WindowFrameMargins(m_window).isNull()) return;
        m_done = true;
        m_window.removeEventFilter(this);
        if (insideEvent)
            QTimer::singleShot(0, &m_window, std::move(m_framed));
        else
            m_framed();
        deleteLater();
    }

    QWidget& m_window;
    bool m_done = false;
    std::function<void()> m_framed;
};

}  // namespace

QMargins WindowFrameMargins(const QWidget& window)
{
    const QRect client = window.geometry();
    const QRect outer = window.frameGeometry();
    return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                    outer.bottom() - client.bottom());
}

QPoint ShiftIntoArea(const QRect& outer, const QRect& area)
{
    int dx = std::min(0, area.right() - outer.right());
    int dy = std::min(0, area.bottom() - outer.bottom());
    dx = std::max(dx, area.left() - outer.left());
    dy = std::max(dy, area.top() - outer.top());
    return QPoint(dx, dy);
}

QRect AvailableArea(const QWidget& window)
{
    QScreen* screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void CallOnceFramed(QWidget& window, std::function<void()> framed)
{
    new FramedWatcher(window, std::move(framed));
}

}  // namespace tvr::platform
