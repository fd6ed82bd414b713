// The grid as a table to assistive technology: rows, columns, column headers, cell texts, the current
// cell and the selection, read from the grid itself so that a screen reader hears what is drawn.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

#include <cstdint>
#include <unordered_map>

class CTVRSpreadsheet;

namespace tvr::controls {

// Makes the grid's accessible interface known to the framework; safe to call more than once.
void InstallGridAccessibility();

// The accessible table for one grid: body cells plus a header row at row -1, with no row headers,
// caption or summary. It reports the grid's selection but cannot change it.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(CTVRSpreadsheet* grid);
    ~GridAccessible() override;

    // ---- QAccessibleInterface ----
    QAccessible::Role role() const override { return QAccessible::Table; }
    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // ---- QAccessibleTableInterface ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return QString(); }
    // These counts are the sizes of the lists, so each call rebuilds the lists.
    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    // Selecting through assistive technology is refused: these four calls change nothing and
    // return false.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The widget this interface was created for, seen as the grid type.
    CTVRSpreadsheet* Grid() const;
    // Row -1 is the header row.
    bool IsCellSelected(int row, int column) const;
    // The cell's rectangle in screen coordinates; row -1 gives the header cell.
    QRect CellRect(int row, int column) const;

private:
    // Cells live as long as the table's shape; a new shape forgets them.
    void ForgetCells() const;
    // Maps a key from CellKey(row, column) to the registered cell's id. The map is mutable because
    // const lookups such as child() create cells.
    mutable std::unordered_map<std::int64_t, QAccessible::Id> m_Cells;
    // The shape when the cache was filled. It is -1 before any cell exists, so the first cellAt
    // records the real shape.
    mutable int m_nCellsRows = -1;
    mutable int m_nCellsColumns = -1;
};

// One cell of the table, created only by GridAccessible::cellAt. It holds its coordinates and the
// table's id and reads everything else from the table on each call.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCellAccessible(const GridAccessible* table, int row, int column);

    bool isValid() const override;
    // A cell has no QObject of its own.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_nColumn; }
    int rowIndex() const override { return m_nRow; }
    // Every cell spans exactly one row and one column.
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

private:
    // The table's registered id rather than a pointer, so a deleted table shows up as a failed
    // lookup.
    QAccessible::Id m_TableId;
    int m_nRow;  // -1: the header row
    int m_nColumn;
};

}  // namespace tvr::controls
