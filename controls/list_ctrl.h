// CTVRListCtrl: a report-style list that remembers where the mouse was last (moves and right presses), so
// its host can find the cell under a right click or a double click and open an editor there.
#pragma once

#include <QTreeWidget>

#include <cstdint>

class CTVRListCtrl : public QTreeWidget {
public:
    explicit CTVRListCtrl(QWidget* parent = nullptr);

    // The last mouse point in viewport coordinates; (-1, -1) before the first mouse message.
    void GetLastMousePoint(std::int32_t& x, std::int32_t& y) const;
    // Row and column under the last mouse point. Row -1: no mouse point yet, no rows, a zero row height or
    // no row there. Column: the column count right of the last column; -1 with no mouse point yet.
    void HitTestCell(std::int32_t& row, std::int32_t& column) const;

    // For tests and hosts that learn a point by other means.
    void SetLastMousePoint(std::int32_t x, std::int32_t y);

protected:
    // The Menu key and Shift+F10 ask for the context menu of the current cell: the last point becomes
    // that cell's, not the row the mouse last passed over.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::int32_t m_nLastX = -1;
    std::int32_t m_nLastY = -1;
    bool m_bHasPoint = false;
};
