// The multi-selection tree to assistive technology: a tree whose rows are the items shown, each with its
// box ticked, partly ticked or clear, and the focus on the caret item only while the tree has the keyboard.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPersistentModelIndex>
#include <QPointer>

#include <map>
#include <vector>

class CTVRTreeCtrl;
class QModelIndex;

namespace tvr::controls {

// Makes the tree's accessible interface known to the framework; safe to call more than once.
void InstallTreeAccessibility();
// Drops an interface the framework made for the tree before it was fully built (its base's constructor
// speaks to assistive technology once that listens), unless it is already the tree's own.
void DropEarlyAccessibleInterface(CTVRTreeCtrl* tree);

class TreeRowsWatcher;

class TreeAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TreeAccessible(CTVRTreeCtrl* tree);
    ~TreeAccessible() override;

    // ---- QAccessibleInterface ----
    int childCount() const override { return rowCount(); }
    QAccessibleInterface* child(int index) const override { return cellAt(index, 0); }
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // ---- QAccessibleTableInterface ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return QString(); }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return 1; }
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    CTVRTreeCtrl* Tree() const;
    // The row an item is shown in, or -1 when it is not shown (inside a closed group, or gone).
    int RowOf(const QModelIndex& index) const;

private:
    const std::vector<QPersistentModelIndex>& Rows() const;
    QPointer<TreeRowsWatcher> m_Watcher;
    mutable std::vector<QPersistentModelIndex> m_Rows;
    mutable std::map<QPersistentModelIndex, QAccessible::Id> m_Cells;
};

class TreeItemAccessible : public QAccessibleInterface,
                           public QAccessibleTableCellInterface,
                           public QAccessibleActionInterface {
public:
    TreeItemAccessible(const TreeAccessible* tree, const QModelIndex& index);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return table(); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    // ---- QAccessibleTableCellInterface ----
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override;
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override;

    // ---- QAccessibleActionInterface: open and close a group ----
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QPersistentModelIndex& Index() const { return m_Index; }

private:
    QAccessible::Id m_TreeId;
    QPersistentModelIndex m_Index;
};

}  // namespace tvr::controls
