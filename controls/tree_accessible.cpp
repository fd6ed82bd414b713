/*
 * Presents a CTVRTreeCtrl to assistive technology as a one-column table. TreeAccessible takes each
 * shown row, found by walking indexBelow from the first item, as a child. It hands out one
 * TreeItemAccessible per row, registered with QAccessible and cached by persistent index. A
 * TreeRowsWatcher marks the row list stale on expand, collapse and model row changes, and Rows
 * rebuilds it only when next asked. Selection is read from the tree's item state, not from the
 * view's selection model. TreeFactory is installed once, and DropEarlyAccessibleInterface removes
 * an interface made before it could answer.
 */
#include "controls/tree_accessible.h"

#include "controls/tree_ctrl.h"

#include <QAbstractItemModel>
#include <QHeaderView>

namespace tvr::controls {

// Notes that the rows shown changed: a group opened or closed, items came or went. The rows are then
// counted afresh when next asked for, once, however many changes came before.
class TreeRowsWatcher : public QObject {
public:
    // Parented to the tree, so it is destroyed with the tree; TreeAccessible holds it through a
    // QPointer. Connections go to the model the tree has at this point.
    explicit TreeRowsWatcher(CTVRTreeCtrl* tree) : QObject(tree)
    {
        const auto stale = [this] { dirty = true; };
        connect(tree, &QTreeView::expanded, this, stale);
        connect(tree, &QTreeView::collapsed, this, stale);
        QAbstractItemModel* model = tree->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, stale);
        connect(model, &QAbstractItemModel::rowsRemoved, this, stale);
        connect(model, &QAbstractItemModel::rowsMoved, this, stale);
        connect(model, &QAbstractItemModel::modelReset, this, stale);
        connect(model, &QAbstractItemModel::layoutChanged, this, stale);
    }
    // Starts true, so the first Rows call builds the list.
    bool dirty = true;
};

namespace {

QAccessibleInterface* TreeFactory(const QString& className, QObject* object)
{
    // The tree has no meta-object of its own: it is asked for under its base's name.
    if (className == QLatin1String("QTreeWidget") && object != nullptr) {
        // Any other tree widget gets null here, which leaves the framework to make its usual
        // interface.
        if (auto* tree = dynamic_cast<CTVRTreeCtrl*>(object)) return new TreeAccessible(tree);
    }
    return nullptr;
}

// The tree keeps its selection in its items, not in the view's selection model.
bool IsShownSelected(const CTVRTreeCtrl& tree, const QModelIndex& index)
{
    // An index with no item counts as not selected.
    HTREEITEM item = tree.ItemOf(index);
    return item != nullptr && (tree.GetItemState(item, TVIS_SELECTED) & TVIS_SELECTED) != 0;
}

}  // namespace

void InstallTreeAccessibility()
{
    // The static is initialised once, so the factory is installed only once however many trees are
    // built.
    static const bool installed = [] {
        QAccessible::installFactory(TreeFactory);
        return true;
    }();
    (void)installed;
}

void DropEarlyAccessibleInterface(CTVRTreeCtrl* tree)
{
    // Without a listener nothing was asked for yet; asking now would only make an interface early.
    if (tree == nullptr || !QAccessible::isActive()) return;
    // If none was cached, this query makes the tree's own interface through TreeFactory, and that
    // one is kept.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(tree);
    if (made != nullptr && dynamic_cast<TreeAccessible*>(made) == nullptr)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// ---- tree ----

TreeAccessible::TreeAccessible(CTVRTreeCtrl* tree)
    : QAccessibleWidget(tree, QAccessible::Tree), m_Watcher(new TreeRowsWatcher(tree))
{
}

TreeAccessible::~TreeAccessible()
{
    // Cells were registered with QAccessible, so they are deleted by id; the watcher pointer is
    // already null if the tree was destroyed first.
    for (const auto& [index, id] : m_Cells) QAccessible::deleteAccessibleInterface(id);
    delete m_Watcher.data();
}

CTVRTreeCtrl* TreeAccessible::Tree() const { return static_cast<CTVRTreeCtrl*>(widget()); }

const std::vector<QPersistentModelIndex>& TreeAccessible::Rows() const
{
    // Without a watcher, once the tree is gone, the last list is returned unchanged.
    if (m_Watcher == nullptr || !m_Watcher->dirty) return m_Rows;
    m_Watcher->dirty = false;
    m_Rows.clear();
    const CTVRTreeCtrl* tree = Tree();
    // indexBelow follows display order and skips the children of closed groups, so the rows match
    // what the user sees.
    for (QModelIndex index = tree->model()->index(0, 0, tree->rootIndex()); index.isValid();
         index = tree->indexBelow(index))
        m_Rows.emplace_back(index);
    // Items that are gone take their interfaces with them.
    for (auto it = m_Cells.begin(); it != m_Cells.end();) {
        // Cells of items that are only hidden stay cached, since their indexes remain valid; their
        // rowIndex is then -1.
        if (it->first.isValid()) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it->second);
        it = m_Cells.erase(it);
    }
    return m_Rows;
}

int TreeAccessible::rowCount() const { return static_cast<int>(Rows().size()); }

int TreeAccessible::RowOf(const QModelIndex& index) const
{
    const std::vector<QPersistentModelIndex>& rows = Rows();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row] == index) return static_cast<int>(row);
    return -1;
}

QAccessibleInterface* TreeAccessible::cellAt(int row, int column) const
{
    const std::vector<QPersistentModelIndex>& rows = Rows();
    // Only column 0 exists.
    if (row < 0 || column != 0 || row >= static_cast<int>(rows.size())) return nullptr;
    const QPersistentModelIndex& index = rows[static_cast<std::size_t>(row)];
    if (auto found = m_Cells.find(index); found != m_Cells.end())
        return QAccessible::accessibleInterface(found->second);
    auto* cell = new TreeItemAccessible(this, index);
    // The registered id is cached, not the pointer, and each later lookup resolves it through
    // QAccessible.
    m_Cells.emplace(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int TreeAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (child == nullptr || child->role() != QAccessible::TreeItem) return -1;
    // The row is read afresh from the current rows, so a hidden item gives -1.
    const auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    return cell != nullptr ? cell->rowIndex() : -1;
}

QAccessibleInterface* TreeAccessible::childAt(int x, int y) const
{
    const CTVRTreeCtrl* tree = Tree();
    // x and y are screen coordinates. Rows are keyed by their column-0 index, so a hit in another
    // column is mapped back to it. A hit on an unlisted item gives null through cellAt.
    const QModelIndex index = tree->indexAt(tree->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(RowOf(index.siblingAtColumn(0)), 0) : nullptr;
}

QAccessibleInterface* TreeAccessible::focusChild() const
{
    const CTVRTreeCtrl* tree = Tree();
    // Matches the item state: there is no focused child while the tree lacks the keyboard.
    if (!tree->hasFocus()) return nullptr;
    const QModelIndex current = tree->currentIndex();
    return current.isValid() ? cellAt(RowOf(current.siblingAtColumn(0)), 0) : nullptr;
}

QList<int> TreeAccessible::selectedRows() const
{
    QList<int> rows;
    const std::vector<QPersistentModelIndex>& shown = Rows();
    // Walks every shown row, so the cost grows with the rows shown, not with the selection.
    for (std::size_t row = 0; row < shown.size(); ++row)
        if (IsShownSelected(*Tree(), shown[row])) rows.push_back(static_cast<int>(row));
    return rows;
}

QList<QAccessibleInterface*> TreeAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    // Makes cells for selected rows that have none yet.
    for (int row : selectedRows()) cells.push_back(cellAt(row, 0));
    return cells;
}

bool TreeAccessible::isRowSelected(int row) const
{
    const std::vector<QPersistentModelIndex>& rows = Rows();
    return row >= 0 && row < static_cast<int>(rows.size()) &&
           IsShownSelected(*Tree(), rows[static_cast<std::size_t>(row)]);
}

void* TreeAccessible::interface_cast(QAccessible::InterfaceType t)
{
    // Lets clients reach the table methods through this interface.
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

// ---- items ----

TreeItemAccessible::TreeItemAccessible(const TreeAccessible* tree, const QModelIndex& index)
    : m_TreeId(QAccessible::uniqueId(const_cast<TreeAccessible*>(tree))), m_Index(index)
{
}

// Looked up by id each time, so an item whose tree interface is gone finds null and reports itself
// invalid.
QAccessibleInterface* TreeItemAccessible::table() const { return QAccessible::accessibleInterface(m_TreeId); }

bool TreeItemAccessible::isValid() const
{
    const QAccessibleInterface* tree = table();
    return tree != nullptr && tree->isValid() && m_Index.isValid();
}

int TreeItemAccessible::rowIndex() const
{
    const auto* tree = static_cast<const TreeAccessible*>(table());
    return tree != nullptr ? tree->RowOf(m_Index) : -1;
}

QString TreeItemAccessible::text(QAccessible::Text t) const
{
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return QString();
    // Name is the item's display text; Value and every other text are empty.
    return t == QAccessible::Name ? m_Index.data(Qt::DisplayRole).toString() : QString();
}

QRect TreeItemAccessible::rect() const
{
    const auto* tree = static_cast<const TreeAccessible*>(table());
    if (tree == nullptr || !m_Index.isValid()) return QRect();
    const CTVRTreeCtrl* view = tree->Tree();
    const QRect local = view->visualRect(m_Index);
    // visualRect is in viewport coordinates; the result is in screen coordinates.
    return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State TreeItemAccessible::state() const
{
    QAccessible::State state;
    const auto* tree = static_cast<const TreeAccessible*>(table());
    if (tree == nullptr || !m_Index.isValid()) return state;
    const CTVRTreeCtrl* view = tree->Tree();
    state.selectable = true;
    state.multiSelectable = true;
    state.selected = isSelected();
    state.focusable = true;
    // The caret item has the focus only while the tree has the keyboard.
    state.focused = view->hasFocus() && view->currentIndex().siblingAtColumn(0) == m_Index;
    const QVariant check = m_Index.data(Qt::CheckStateRole);
    // Checkable only when the item carries a check state and lets the user change it;
    // PartiallyChecked is reported as mixed.
    if (check.isValid() && (m_Index.flags() & Qt::ItemIsUserCheckable)) {
        state.checkable = true;
        const auto value = static_cast<Qt::CheckState>(check.toInt());
        state.checked = value == Qt::Checked;
        state.checkStateMixed = value == Qt::PartiallyChecked;
    }
    // Expandable when the item has children or has its indicator forced on.
    if (view->model()->hasChildren(m_Index) ||
        view->ItemOf(m_Index)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) {
        state.expandable = true;
        state.expanded = view->isExpanded(m_Index);
        state.collapsed = !state.expanded;
    }
    const QRect shown = view->viewport()->rect();
    const QRect local = view->visualRect(m_Index);
    // An item scrolled out of the viewport, or inside a closed group, has an empty or outside rect
    // and reports invisible.
    state.invisible = local.isEmpty() || !shown.intersects(local);
    state.offscreen = state.invisible;
    return state;
}

bool TreeItemAccessible::isSelected() const
{
    const auto* tree = static_cast<const TreeAccessible*>(table());
    return tree != nullptr && m_Index.isValid() && IsShownSelected(*tree->Tree(), m_Index);
}

QStringList TreeItemAccessible::actionNames() const
{
    // There is one action at most: increase opens a closed group, decrease closes an open one, and
    // leaves have none.
    if (!state().expandable) return {};
    return {state().expanded ? QAccessibleActionInterface::decreaseAction()
                             : QAccessibleActionInterface::increaseAction()};
}

void TreeItemAccessible::doAction(const QString& actionName)
{
    const auto* tree = static_cast<const TreeAccessible*>(table());
    if (tree == nullptr || !m_Index.isValid()) return;
    // Unknown names do nothing.
    if (actionName == QAccessibleActionInterface::increaseAction()) tree->Tree()->expand(m_Index);
    if (actionName == QAccessibleActionInterface::decreaseAction()) tree->Tree()->collapse(m_Index);
}

void* TreeItemAccessible::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

}  // namespace tvr::controls
