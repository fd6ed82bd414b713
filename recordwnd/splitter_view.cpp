#include "recordwnd/splitter_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>

CTVRSplitterView::CTVRSplitterView(QWidget* parent) : QWidget(parent)
{
    // The hosted window covers the whole pane; painting a background first would only flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click anywhere in the pane (a caption, a margin) hands the keyboard to its window; Tab passes the
    // pane by and goes straight to the windows, in the record window's order.
    setFocusPolicy(Qt::ClickFocus);
}

void CTVRSplitterView::SetHostedWindow(QWidget* window)
{
    m_pHostedWnd = window;
    if (window == nullptr) return;
    if (window->parentWidget() != this) window->setParent(this);
    window->setGeometry(0, 0, width(), height());
    window->show();
    m_LastMinimum = window->minimumSize();
    updateGeometry();
}

QSize CTVRSplitterView::minimumSizeHint() const
{
    return m_pHostedWnd ? m_pHostedWnd->minimumSize() : QWidget::minimumSizeHint();
}

bool CTVRSplitterView::event(QEvent* event)
{
    // The hosted window is no layout item: a change of its minimum reaches the splitter through the pane.
    // Only a change: scroll bars shown or hidden inside it ask too, and a splitter laid out again for
    // each of them resizes the window, whose bars then come or go again, round and round.
    if (event->type() == QEvent::LayoutRequest && m_pHostedWnd) {
        const QSize minimum = m_pHostedWnd->minimumSize();
        if (minimum != m_LastMinimum) {
            m_LastMinimum = minimum;
            updateGeometry();
        }
    }
    return QWidget::event(event);
}

void CTVRSplitterView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_bResizeEnabled) return;
    if (m_pNotifyWnd != nullptr) tvr::platform::SendMessage(m_pNotifyWnd, m_nNotifyMsg, 0, 0);
    if (m_pHostedWnd) m_pHostedWnd->setGeometry(0, 0, event->size().width(), event->size().height());
}

void CTVRSplitterView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (!m_pHostedWnd) return;
    // A window that takes no keyboard itself (a pane's caption with its field) hands it to the first of
    // its own windows that does, as Tab would reach it.
    QWidget* target = m_pHostedWnd;
    if ((target->focusPolicy() & Qt::TabFocus) == 0) {
        for (QWidget* next = target->nextInFocusChain(); next != target && target->isAncestorOf(next);
             next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisibleTo(target) && next->isEnabled()) {
                target = next;
                break;
            }
        }
    }
    target->setFocus(event->reason());
}
