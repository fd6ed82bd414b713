#include "recordwnd/splitter_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QResizeEvent>

CTVRSplitterView::CTVRSplitterView(QWidget* parent) : QWidget(parent)
{
    // The hosted window covers the whole pane; painting a background first would only flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void CTVRSplitterView::SetHostedWindow(QWidget* window)
{
    m_pHostedWnd = window;
    if (window == nullptr) return;
    if (window->parentWidget() != this) window->setParent(this);
    window->setGeometry(0, 0, width(), height());
    window->show();
    updateGeometry();
}

QSize CTVRSplitterView::minimumSizeHint() const
{
    return m_pHostedWnd ? m_pHostedWnd->minimumSize() : QWidget::minimumSizeHint();
}

bool CTVRSplitterView::event(QEvent* event)
{
    // The hosted window is no layout item: a change of its minimum reaches the splitter through the pane.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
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
    if (m_pHostedWnd) m_pHostedWnd->setFocus();
}
