/*
 * Turns a tree widget into a flat report list that keeps the last mouse point in viewport
 * coordinates and maps it to a row and column. SetLastMousePoint is the one writer of that point.
 * Mouse moves, right presses and the two context-menu keys feed it, then hand the event on.
 * HitTestCell reads only the stored point, so it answers for where the pointer last was, not where
 * it is now.
 */
#include "controls/list_ctrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

CTVRListCtrl::CTVRListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    // Flat rows of one height: HitTestCell measures item 0 and assumes every row has that height.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setMouseTracking(true);
    // Tracking on the viewport brings moves without a pressed button to mouseMoveEvent.
    viewport()->setMouseTracking(true);
}

void CTVRListCtrl::GetLastMousePoint(std::int32_t& x, std::int32_t& y) const
{
    x = m_nLastX;
    y = m_nLastY;
}

void CTVRListCtrl::SetLastMousePoint(std::int32_t x, std::int32_t y)
{
    m_nLastX = x;
    m_nLastY = y;
    m_bHasPoint = true;
}

void CTVRListCtrl::HitTestCell(std::int32_t& row, std::int32_t& column) const
{
    row = -1;
    column = -1;
    if (!m_bHasPoint) return;

    if (QTreeWidgetItem* first = topLevelItem(0)) {
        const QRect bounds = visualItemRect(first);
        // 64-bit values keep the sums below from overflowing for extreme mouse coordinates.
        const std::int64_t top = bounds.top();
        const std::int64_t bottom = bounds.bottom() + 1;
        const std::int64_t height = bottom - top;
        if (height > 0) {
            // The band of rows counted from item 0's top, which lies above the viewport when scrolled.
            const std::int64_t shifted = m_nLastY + bottom - 2 * top;
            // Adding a row height before the division keeps points just above item 0 at -1 instead
            // of truncating them to row 0. Example: rows 20 high, scrolled so top is -400, y 45:
            // shifted 45 + 400 + 20 = 465, 465 / 20 = 23, minus 1 is row 22.
            const std::int64_t found = (shifted >= 0 ? shifted / height : -1) - 1;
            if (found >= 0 && found < topLevelItemCount()) row = static_cast<std::int32_t>(found);
        }
    }

    // The header scrolls sideways with the rows: widths are counted from the table's left edge.
    std::int64_t rest = static_cast<std::int64_t>(m_nLastX) + header()->offset();
    // A point on a section's right edge belongs to that section. Past every section the answer
    // stays the column count. Example: widths 50, 60, 70 and x 55 give 5, then -55: column 1.
    const int count = columnCount();
    column = count;
    for (int i = 0; i < count; ++i) {
        rest -= header()->sectionSize(i);
        if (rest <= 0) {
            column = i;
            break;
        }
    }
}

void CTVRListCtrl::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is dropped so a Menu key reported with it still matches.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        if (currentItem() != nullptr) {
            // visualRect is in viewport coordinates, like the points the mouse handlers store.
            const QPoint at = visualRect(currentIndex()).center();
            SetLastMousePoint(at.x(), at.y());
            if (contextMenuPolicy() == Qt::CustomContextMenu) emit customContextMenuRequested(at);
        }
        // Accepted even without a current item, so the base class never handles these keys.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CTVRListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    SetLastMousePoint(point.x(), point.y());
    QTreeWidget::mouseMoveEvent(event);
}

void CTVRListCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only right presses move the point; other presses rely on the moves recorded before them.
    if (event->button() == Qt::RightButton) {
        const QPoint point = event->position().toPoint();
        SetLastMousePoint(point.x(), point.y());
    }
    QTreeWidget::mousePressEvent(event);
}
