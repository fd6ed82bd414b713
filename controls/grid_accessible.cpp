/*
 * Presents the spreadsheet grid to Qt's accessibility framework as a table whose children are a
 * header row followed by the body rows, flattened row by row. A factory hands out the table
 * interface for each grid. The table answers counts, texts, focus, selection and cell rectangles
 * by asking the grid and its geometry on every call. It creates cell interfaces lazily in cellAt,
 * registers them with the framework and caches them by row and column until the row or column
 * count changes, then deletes them together. Each cell keeps only the table's registered id, so it
 * looks the table up on every call and answers empty once the table is gone.
 */
#include "controls/grid_accessible.h"

#include "controls/spreadsheet.h"
#include "platform/qt/qstring_codec.h"

#include <QScrollBar>

#include <algorithm>

namespace tvr::controls {

namespace {

// Returning nullptr for any other class leaves other scroll areas to the framework's other
// factories and default interfaces; the dynamic_cast picks grids out among them.
QAccessibleInterface* GridFactory(const QString& className, QObject* object)
{
    // The grid has no meta-object of its own: it is asked for under its base's name.
    if (className == QLatin1String("QAbstractScrollArea") && object != nullptr) {
        if (auto* grid = dynamic_cast<CTVRSpreadsheet*>(object)) return new GridAccessible(grid);
    }
    return nullptr;
}

// Packs a row (-1 for the header) and a column into one map key, with the row shifted up by one
// into the high 32 bits: row -1, column 3 gives 3, and row 0, column 3 gives 4294967299.
std::int64_t CellKey(int row, int column)
{
    return (static_cast<std::int64_t>(row) + 1) * 0x100000000LL + static_cast<std::uint32_t>(column);
}

}  // namespace

void InstallGridAccessibility()
{
    // A function-local static is initialised once even with concurrent callers, so the factory is
    // installed a single time however often this runs.
    static const bool installed = [] {
        QAccessible::installFactory(GridFactory);
        return true;
    }();
    (void)installed;
}

// ---- table ----

GridAccessible::GridAccessible(CTVRSpreadsheet* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

// The cell interfaces are registered with the framework rather than owned by members, so they are
// deleted explicitly here.
GridAccessible::~GridAccessible() { ForgetCells(); }

CTVRSpreadsheet* GridAccessible::Grid() const { return static_cast<CTVRSpreadsheet*>(widget()); }

void GridAccessible::ForgetCells() const
{
    for (const auto& [key, id] : m_Cells) QAccessible::deleteAccessibleInterface(id);
    m_Cells.clear();
}

QString GridAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
        // A grid without a name of its own is named by what its first column holds.
        return columnCount() > 0 ? columnDescription(0) : QString();
    }
    return QAccessibleWidget::text(t);
}

int GridAccessible::columnCount() const { return std::max(Grid()->GetColumnCount(), 0); }

int GridAccessible::rowCount() const { return std::max(Grid()->GetRowCount(), 0); }

QString GridAccessible::columnDescription(int column) const
{
    // Row -1 asks the grid for the column's header text.
    return tvr::platform::ToQString(Grid()->GetCellText(column, -1).View());
}

int GridAccessible::childCount() const
{
    // The extra row is the header. The product is computed in 64 bits and capped, because hundreds
    // of millions of rows times the column count pass the int range.
    const std::int64_t cells = (static_cast<std::int64_t>(rowCount()) + 1) * columnCount();
    return static_cast<int>(std::min<std::int64_t>(cells, INT32_MAX));
}

QAccessibleInterface* GridAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    // Indices run header first: with 3 columns, indices 0..2 are header cells (row -1) and index 7
    // is row 1, column 1.
    return cellAt(index / columns - 1, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // The scroll bars are the widget's children but are not counted as table children, so they get
    // no index here.
    if (child == nullptr || child->role() == QAccessible::ScrollBar) return -1;
    const auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (cell == nullptr) return -1;
    // The inverse of child(): row 1, column 1 with 3 columns gives (1 + 1) * 3 + 1 = 7.
    return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const
{
    // Row -1 is accepted as the header row; any other position outside the table yields no cell.
    if (row < -1 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    // A changed shape drops every cached cell, because a cached row or column may now point
    // elsewhere. The new shape is recorded so that later calls reuse cells again.
    if (m_nCellsRows != rowCount() || m_nCellsColumns != columnCount()) {
        ForgetCells();
        m_nCellsRows = rowCount();
        m_nCellsColumns = columnCount();
    }
    const std::int64_t key = CellKey(row, column);
    if (auto found = m_Cells.find(key); found != m_Cells.end())
        return QAccessible::accessibleInterface(found->second);
    auto* cell = new GridCellAccessible(this, row, column);
    // Registering hands the cell to the framework's registry; the id is kept for lookup and for
    // ForgetCells.
    m_Cells.emplace(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const
{
    // The framework passes screen coordinates, while the grid's hit test works in viewport
    // coordinates.
    const QPoint local = Grid()->viewport()->mapFromGlobal(QPoint(x, y));
    std::int32_t row = 0;
    std::int32_t column = 0;
    if (!Grid()->HitTest(local.x(), local.y(), row, column)) return nullptr;
    return cellAt(row, column);
}

QAccessibleInterface* GridAccessible::focusChild() const
{
    const CTVRSpreadsheet* grid = Grid();
    if (grid->GetCurrentRow() < 0 || grid->GetCurrentColumn() < 0) return nullptr;
    return cellAt(grid->GetCurrentRow(), grid->GetCurrentColumn());
}

bool GridAccessible::IsCellSelected(int row, int column) const
{
    std::int32_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    Grid()->GetSelection(firstRow, lastRow, firstColumn, lastColumn);
    // The header row is never selected, and no cell is selected when the grid reports no selected
    // rows.
    if (row < 0 || firstRow < 0 || lastRow < 0) return false;
    const bool inRows = row >= firstRow && row <= lastRow;
    const bool inColumns = column >= firstColumn && column <= lastColumn;
    // Mode 0 selects nothing, 1 whole rows and 2 whole columns; any other value selects the
    // rectangle of rows and columns.
    switch (Grid()->m_nSelectionMode) {
        case 0:
            return false;
        case 1:
            return inRows;
        case 2:
            return inColumns;
        default:
            return inRows && inColumns;
    }
}

int GridAccessible::selectedCellCount() const { return static_cast<int>(selectedCells().size()); }

QList<QAccessibleInterface*> GridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    std::int32_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    Grid()->GetSelection(firstRow, lastRow, firstColumn, lastColumn);
    // A negative bound in any direction means there is no selection.
    if (firstRow < 0 || lastRow < 0 || firstColumn < 0 || lastColumn < 0) return cells;
    // A selection of a whole long table would name thousands of cells; a screen reader reads a page.
    constexpr int kMaxListed = 1000;
    // The rectangle is clipped to the table, so a selection reaching past the last row or column
    // lists only existing cells.
    for (int row = firstRow; row <= std::min(lastRow, rowCount() - 1); ++row) {
        for (int column = firstColumn; column <= std::min(lastColumn, columnCount() - 1); ++column) {
            // Collection stops at kMaxListed cells, so selectedCellCount() is capped at that
            // number too.
            if (cells.size() >= kMaxListed) return cells;
            if (IsCellSelected(row, column)) cells.push_back(cellAt(row, column));
        }
    }
    return cells;
}

QList<int> GridAccessible::selectedColumns() const
{
    QList<int> columns;
    for (int column = 0; column < columnCount(); ++column) {
        // Each test walks every row, so this costs rows times columns calls to IsCellSelected.
        if (isColumnSelected(column)) columns.push_back(column);
    }
    return columns;
}

QList<int> GridAccessible::selectedRows() const
{
    QList<int> rows;
    std::int32_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    Grid()->GetSelection(firstRow, lastRow, firstColumn, lastColumn);
    if (firstRow < 0 || lastRow < 0) return rows;
    for (int row = firstRow; row <= std::min(lastRow, rowCount() - 1); ++row) {
        if (isRowSelected(row)) rows.push_back(row);
    }
    return rows;
}

bool GridAccessible::isColumnSelected(int column) const
{
    // An empty table has no selected column; without this check the loop below would return true.
    if (rowCount() == 0) return false;
    for (int row = 0; row < rowCount(); ++row) {
        if (!IsCellSelected(row, column)) return false;
    }
    return true;
}

bool GridAccessible::isRowSelected(int row) const
{
    if (columnCount() == 0) return false;
    for (int column = 0; column < columnCount(); ++column) {
        if (!IsCellSelected(row, column)) return false;
    }
    return true;
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // Only a change of shape invalidates cells; the recorded shape itself is updated on the next
    // cellAt.
    if (m_nCellsRows != rowCount() || m_nCellsColumns != columnCount()) ForgetCells();
}

QRect GridAccessible::CellRect(int row, int column) const
{
    const CTVRSpreadsheet* grid = Grid();
    const CTVRGridGeometry g = grid->Geometry();
    const std::int64_t left = g.ColumnSlotLeft(column) + g.Shift();
    std::int64_t top = 0;
    std::int64_t height = g.HeaderHeightUsed();
    if (row >= 0) {
        top = g.BodyTop() + (row - g.FirstVisibleRow()) * g.Pitch() + g.Shift();
        height = g.RowHeightUsed();
    }
    // The clamp keeps rows far from the view inside the int range; their rectangles lie off the
    // viewport either way.
    const QRect local(static_cast<int>(std::clamp<std::int64_t>(left, -100000, 100000)),
                      static_cast<int>(std::clamp<std::int64_t>(top, -100000, 100000)),
                      grid->GetColumnWidth(column), static_cast<int>(height));
    return QRect(grid->viewport()->mapToGlobal(local.topLeft()), local.size());
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // Only the table interface is added; every other type goes to the widget's own handling.
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

// ---- cells ----

GridCellAccessible::GridCellAccessible(const GridAccessible* table, int row, int column)
    : m_TableId(QAccessible::uniqueId(const_cast<GridAccessible*>(table))), m_nRow(row), m_nColumn(column)
{
}

bool GridCellAccessible::isValid() const
{
    // The table is looked up by id on each call, so a cell whose table is gone reports itself
    // invalid instead of using it. So does a cell past the current counts after the table shrinks.
    const auto* grid = static_cast<GridAccessible*>(table());
    return grid != nullptr && grid->isValid() && m_nRow < grid->rowCount() && m_nColumn < grid->columnCount();
}

QAccessibleInterface* GridCellAccessible::table() const
{
    // Returns null once the table's id is no longer registered, and every caller checks for that.
    return QAccessible::accessibleInterface(m_TableId);
}

QAccessibleInterface* GridCellAccessible::parent() const { return table(); }

QString GridCellAccessible::text(QAccessible::Text t) const
{
    const auto* grid = static_cast<GridAccessible*>(table());
    if (grid == nullptr || (t != QAccessible::Name && t != QAccessible::Value)) return QString();
    // Header cells are named by their column and have no value.
    if (m_nRow < 0) return t == QAccessible::Name ? grid->columnDescription(m_nColumn) : QString();
    return tvr::platform::ToQString(grid->Grid()->GetTableCellText(m_nColumn, m_nRow).View());
}

QRect GridCellAccessible::rect() const
{
    const auto* grid = static_cast<GridAccessible*>(table());
    return grid != nullptr ? grid->CellRect(m_nRow, m_nColumn) : QRect();
}

QAccessible::Role GridCellAccessible::role() const
{
    return m_nRow < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
}

QAccessible::State GridCellAccessible::state() const
{
    QAccessible::State state;
    const auto* grid = static_cast<GridAccessible*>(table());
    if (grid == nullptr) return state;
    state.readOnly = true;
    // Header cells are never selectable or focusable.
    if (m_nRow >= 0) {
        state.selectable = grid->Grid()->m_nSelectionMode != 0;
        state.selected = isSelected();
        state.focusable = true;
        // A cell is focused only while the grid has keyboard focus and the cell is the grid's
        // current cell.
        state.focused = grid->Grid()->hasFocus() && grid->Grid()->GetCurrentRow() == m_nRow &&
                        grid->Grid()->GetCurrentColumn() == m_nColumn;
    }
    const QRect shown = grid->Grid()->viewport()->rect();
    // The cell's screen rectangle is mapped back into viewport coordinates and compared with the
    // viewport. A cell scrolled out of view is both invisible and offscreen.
    const QRect local(grid->Grid()->viewport()->mapFromGlobal(rect().topLeft()), rect().size());
    state.invisible = !shown.intersects(local);
    state.offscreen = state.invisible;
    return state;
}

bool GridCellAccessible::isSelected() const
{
    const auto* grid = static_cast<GridAccessible*>(table());
    return grid != nullptr && grid->IsCellSelected(m_nRow, m_nColumn);
}

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const
{
    const auto* grid = static_cast<GridAccessible*>(table());
    // Header cells have no header of their own.
    if (grid == nullptr || m_nRow < 0) return {};
    return {grid->cellAt(-1, m_nColumn)};
}

void* GridCellAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
}

}  // namespace tvr::controls
