/*
 * Makes a QTreeWidget behave like a multi-select tree control. The selection and the drop
 * highlight are stored as item data roles and painted by TreeItemDelegate, while Qt's own
 * selection mode is switched off. SetItemStateEx is where states change; in multi-select mode it
 * moves the caret (the current item) and asks the target through NotifyParent before and after
 * each selection change. Mouse presses are classed by HitTest and then tracked in m_Tracking as
 * click-or-drag, swallowed press or rubber band, which UpdateBand, the scroll timer and EndBand
 * drive. Key presses add Space, arrow and Ctrl+A handling around the base class, and
 * currentChanged announces the new caret item to screen readers.
 */
#include "controls/tree_ctrl.h"

#include "controls/tree_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Both roles live on column 0 of each item.
constexpr int kDropHighlightRole = Qt::UserRole + 1;
// The selection lives in the items, not in Qt's selection model: a model selection of thousands of single
// rows makes every test and change linear in the selection's size.
constexpr int kSelectedRole = Qt::UserRole + 2;
// The auto-scroll step interval while the band's point is outside the viewport, about 13 steps a
// second.
constexpr int kAutoScrollMs = 75;

// Draws the drop highlight (an item role, since Qt has no such state) and tells where the parts of an
// item lie, which the hit test needs.
class TreeItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shown(option);
        // The flag is read from column 0, so every column of a selected row paints as selected.
        if (index.siblingAtColumn(0).data(kSelectedRole).toBool()) shown.state |= QStyle::State_Selected;
        QStyledItemDelegate::paint(painter, shown, index);
        // The drop highlight is a one-pixel outline inside column 0 only, in the palette's
        // highlight colour.
        if (index.column() == 0 && index.data(kDropHighlightRole).toBool()) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Highlight));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }
    // Exposes the protected initStyleOption, so hit tests measure items exactly as they are
    // painted.
    void Init(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }
};

bool Beyond(const QPoint& a, const QPoint& b)
{
    const int distance = QApplication::startDragDistance();
    // The move must be strictly more than the drag distance on either axis: with a distance of 10,
    // a move of 10 pixels stays a click and 11 begins a drag.
    return std::abs(a.x() - b.x()) > distance || std::abs(a.y() - b.y()) > distance;
}

}  // namespace

CTVRTreeCtrl::CTVRTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    tvr::controls::InstallTreeAccessibility();
    // Qt keeps no selection of its own; the selection is read only from kSelectedRole.
    setSelectionMode(QAbstractItemView::NoSelection);
    setItemDelegate(new TreeItemDelegate(this));
    setHeaderHidden(true);
    setDragEnabled(false);
    setExpandsOnDoubleClick(true);
    // Collapsing a group drops the selection inside it; see OnCollapsed.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnCollapsed(item); });
    // While a screen reader listens, the view's own constructor already announced its model and so had
    // a plain tree's interface made and kept for this widget, one that knows neither partly ticked groups
    // nor our selection. That one is dropped: the next question makes this tree's own.
    tvr::controls::DropEarlyAccessibleInterface(this);
}

CTVRTreeCtrl::~CTVRTreeCtrl() { m_Registry.RemoveAll(); }

void CTVRTreeCtrl::SetItemData(HTREEITEM item, quintptr data)
{
    // Kept in Qt::UserRole of column 0; GetItemData gives 0 for a null item or for one never set.
    if (item != nullptr) item->setData(0, Qt::UserRole, QVariant::fromValue(data));
}

quintptr CTVRTreeCtrl::GetItemData(HTREEITEM item)
{
    return item != nullptr ? item->data(0, Qt::UserRole).value<quintptr>() : 0;
}

// ---- visible walk ----

HTREEITEM CTVRTreeCtrl::GetFirstVisibleItem() const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        // Hidden top-level items are skipped; an empty tree gives null.
        if (!topLevelItem(i)->isHidden()) return topLevelItem(i);
    }
    return nullptr;
}

HTREEITEM CTVRTreeCtrl::GetNextVisibleItem(HTREEITEM item) const
{
    // itemBelow follows display order into open groups and past closed ones. Every visible walk
    // here therefore covers the items on an open path, whether or not they are scrolled into view.
    return item != nullptr ? itemBelow(item) : nullptr;
}

HTREEITEM CTVRTreeCtrl::GetPrevVisibleItem(HTREEITEM item) const
{
    return item != nullptr ? itemAbove(item) : nullptr;
}

// ---- states ----

std::uint32_t CTVRTreeCtrl::GetItemState(HTREEITEM item, std::uint32_t mask) const
{
    if (item == nullptr) return 0;
    std::uint32_t state = 0;
    if (currentItem() == item) state |= TVIS_CARET;
    if (item->data(0, kSelectedRole).toBool()) state |= TVIS_SELECTED;
    if (item->data(0, kDropHighlightRole).toBool()) state |= TVIS_DROPHILITED;
    if (item->isExpanded()) state |= TVIS_EXPANDED;
    // States are gathered and then masked: a selected, expanded item that is not the caret, asked
    // with TVIS_SELECTED, gives just TVIS_SELECTED.
    return state & mask;
}

void CTVRTreeCtrl::SetSelectedBit(HTREEITEM item, bool select)
{
    // Written only on a change, since each setData signals the model and repaints.
    if (item->data(0, kSelectedRole).toBool() != select) item->setData(0, kSelectedRole, select);
}

void CTVRTreeCtrl::SetDropHighlight(HTREEITEM item, bool on)
{
    if (item->data(0, kDropHighlightRole).toBool() != on) item->setData(0, kDropHighlightRole, on);
}

LRESULT CTVRTreeCtrl::NotifyParent(std::int32_t code, HTREEITEM itemNew, HTREEITEM itemOld,
                                   const QPoint& point)
{
    // Without a target every request is allowed: 0 vetoes nothing.
    if (m_pTarget == nullptr) return 0;
    TVRTreeNotify notify;
    notify.code = code;
    notify.controlId = m_nControlId;
    notify.itemNew = itemNew;
    notify.dataNew = GetItemData(itemNew);
    notify.itemOld = itemOld;
    notify.dataOld = GetItemData(itemOld);
    notify.point = point;
    // The flag is saved and restored, so a notification sent from inside OnTreeNotify leaves it
    // set until the outermost call returns.
    const bool wasNotifying = m_bNotifying;
    m_bNotifying = true;
    const LRESULT result = m_pTarget->OnTreeNotify(*this, notify);
    m_bNotifying = wasNotifying;
    return result;
}

bool CTVRTreeCtrl::SetItemStateEx(HTREEITEM item, std::uint32_t state, std::uint32_t mask)
{
    if (item == nullptr) return false;
    // Single-select mode applies the bits directly, with no caret change and no notifications.
    if (!m_bMultiSelect) {
        if (mask & TVIS_SELECTED) SetSelectedBit(item, (state & TVIS_SELECTED) != 0);
        if (mask & TVIS_DROPHILITED) SetDropHighlight(item, (state & TVIS_DROPHILITED) != 0);
        if (mask & TVIS_EXPANDED) item->setExpanded((state & TVIS_EXPANDED) != 0);
        return true;
    }

    const bool isCaret = currentItem() == item;
    const bool wasSelected = GetItemState(item, TVIS_SELECTED) != 0;
    if ((mask & TVIS_CARET) && (state & TVIS_CARET)) {
        // NoUpdate moves the current item without touching Qt's selection model.
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        // If Qt did not take the item as current, nothing more is applied.
        if (currentItem() != item) return false;
        SetDropHighlight(item, true);
        // Moving the caret never changes the selection here; an unselected item stays unselected.
    } else if ((mask & TVIS_CARET) && isCaret) {
        // Clearing TVIS_CARET acts only when this item holds the caret.
        setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    if (mask & TVIS_SELECTED) {
        const bool select = (state & TVIS_SELECTED) != 0;
        if (select) {
            // The target may veto by returning non-zero; a selected item goes as itemNew, a
            // deselected one as itemOld. A veto returns false after any caret change above has
            // already happened.
            if (NotifyParent(TVN_SELCHANGING, item, nullptr, QPoint()) != 0) return false;
        } else {
            if (NotifyParent(TVN_SELCHANGING, nullptr, item, QPoint()) != 0) return false;
        }
        if (select != wasSelected) SetSelectedBit(item, select);
        // TVN_SELCHANGED is sent even when the bit did not change.
        if (select) {
            NotifyParent(TVN_SELCHANGED, item, nullptr, QPoint());
        } else {
            NotifyParent(TVN_SELCHANGED, nullptr, item, QPoint());
        }
    }
    if (mask & TVIS_DROPHILITED) SetDropHighlight(item, (state & TVIS_DROPHILITED) != 0);
    if (mask & TVIS_EXPANDED) item->setExpanded((state & TVIS_EXPANDED) != 0);
    return true;
}

// ---- selection API ----

HTREEITEM CTVRTreeCtrl::GetFirstSelectedItem() const
{
    HTREEITEM item = GetFirstVisibleItem();
    // Only shown items are searched, so a selected item inside a closed group is not found.
    if (item != nullptr && GetItemState(item, TVIS_SELECTED)) return item;
    return GetNextSelectedItem(item);
}

HTREEITEM CTVRTreeCtrl::GetNextSelectedItem(HTREEITEM item) const
{
    for (HTREEITEM next = GetNextVisibleItem(item); next != nullptr; next = GetNextVisibleItem(next)) {
        if (GetItemState(next, TVIS_SELECTED)) return next;
    }
    return nullptr;
}

std::int32_t CTVRTreeCtrl::GetSelectedCount() const
{
    std::int32_t count = 0;
    // Linear in the number of shown items.
    for (HTREEITEM item = GetFirstSelectedItem(); item != nullptr; item = GetNextSelectedItem(item)) ++count;
    return count;
}

void CTVRTreeCtrl::SetSelectionMark(HTREEITEM item)
{
    // Null clears the caret wherever it is.
    if (item != nullptr) {
        SetItemStateEx(item, TVIS_CARET, TVIS_CARET);
    } else if (HTREEITEM caret = currentItem()) {
        SetItemStateEx(caret, 0, TVIS_CARET);
    }
}

void CTVRTreeCtrl::SelectVisibleRange(HTREEITEM first, HTREEITEM second, bool clearOthers)
{
    if (first == nullptr || second == nullptr) return;
    enum { Before, Inside, After } phase = Before;
    HTREEITEM end = nullptr;
    for (HTREEITEM item = GetFirstVisibleItem(); item != nullptr; item = GetNextVisibleItem(item)) {
        const bool selected = GetItemState(item, TVIS_SELECTED) != 0;
        // Whichever of the two comes first opens the range, and the other closes it. Example:
        // shown rows A B C D, first C, second A, D selected, clearOthers true. A is selected and
        // highlighted; B and C are selected, highlighted and take the caret in turn; D is cleared.
        // Items in the range that were already selected stay as they are, and first equal to
        // second gives a range of one.
        if (phase == Before && (item == first || item == second)) {
            phase = Inside;
            end = item == first ? second : first;
            if (!selected)
                SetItemStateEx(item, TVIS_SELECTED | TVIS_DROPHILITED, TVIS_SELECTED | TVIS_DROPHILITED);
            if (item == end) phase = After;
            continue;
        }
        if (phase == Inside) {
            if (!selected) {
                SetItemStateEx(item, TVIS_SELECTED | TVIS_DROPHILITED | TVIS_CARET,
                               TVIS_SELECTED | TVIS_DROPHILITED | TVIS_CARET);
            }
            if (item == end) phase = After;
            continue;
        }
        if (clearOthers && selected) SetItemStateEx(item, 0, TVIS_SELECTED | TVIS_DROPHILITED);
    }
}

void CTVRTreeCtrl::SelectAll(bool select)
{
    for (HTREEITEM item = GetFirstVisibleItem(); item != nullptr; item = GetNextVisibleItem(item)) {
        // The mask includes TVIS_DROPHILITED but the state never does, so every highlight is
        // cleared too, even when selecting.
        SetItemStateEx(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED | TVIS_DROPHILITED);
    }
}

void CTVRTreeCtrl::SelectAllExcept(bool select, HTREEITEM except)
{
    for (HTREEITEM item = GetFirstVisibleItem(); item != nullptr; item = GetNextVisibleItem(item)) {
        // Leaves drop highlights untouched, unlike SelectAll.
        if (item != except) SetItemStateEx(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
    }
}

bool CTVRTreeCtrl::SetChildrenSelection(HTREEITEM parent, bool select, bool recursive)
{
    if (parent == nullptr) return false;
    bool heldCaret = false;
    const HTREEITEM caret = currentItem();
    // Every direct child is set, but the walk descends only into expanded children; the result
    // says whether the caret was met.
    for (int i = 0; i < parent->childCount(); ++i) {
        HTREEITEM child = parent->child(i);
        if (child == caret) heldCaret = true;
        SetItemStateEx(child, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
        if (recursive && child->isExpanded() && SetChildrenSelection(child, select, true)) heldCaret = true;
    }
    return heldCaret;
}

void CTVRTreeCtrl::ClearDropHighlight()
{
    for (HTREEITEM item = GetFirstVisibleItem(); item != nullptr; item = GetNextVisibleItem(item)) {
        SetDropHighlight(item, false);
    }
}

void CTVRTreeCtrl::RegisterSelectionNotify(HWND window)
{
    m_Registry.Register(kTreeEventSpaceSelection, kTreeSelectionMessage, window);
}

void CTVRTreeCtrl::UnregisterSelectionNotify(HWND window)
{
    m_Registry.Unregister(kTreeEventSpaceSelection, window);
}

bool CTVRTreeCtrl::SetMultiSelect(bool multiSelect)
{
    const bool previous = m_bMultiSelect;
    // Leaving multi-select keeps only the caret item's selection.
    if (previous && !multiSelect) SelectAllExcept(false, currentItem());
    m_bMultiSelect = multiSelect;
    return previous;
}

// ---- geometry ----

void CTVRTreeCtrl::InitItemOption(QStyleOptionViewItem* option, HTREEITEM item, const QRect& rect) const
{
    const_cast<CTVRTreeCtrl*>(this)->initViewItemOption(option);
    option->rect = rect;
    option->widget = this;
    // With a replaced delegate, the option falls back to the item's text alone.
    if (const auto* delegate = dynamic_cast<const TreeItemDelegate*>(itemDelegate())) {
        delegate->Init(option, indexFromItem(item));
    } else {
        option->text = item->text(0);
        option->features |= QStyleOptionViewItem::HasDisplay;
    }
}

CTVRTreeCtrl::HitResult CTVRTreeCtrl::HitTest(const QPoint& point) const
{
    HitResult result;
    // Asked at column 0's x, so a point to the right of the text still finds the row.
    QTreeWidgetItem* item = itemAt(QPoint(header()->sectionViewportPosition(0), point.y()));
    if (item == nullptr) return result;
    result.item = item;
    const QRect rect = visualItemRect(item);  // column 0 after the indentation
    // Left of the item is indentation, and only the step next to the item holds the expand button.
    // With indentation 20 and the item at x 60, x 40 to 59 is the button of a group, and anything
    // further left is indent.
    if (point.x() < rect.left()) {
        const bool hasButton =
            item->childCount() > 0 || item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
        result.zone =
            hasButton && point.x() >= rect.left() - indentation() ? HitZone::Button : HitZone::Indent;
        return result;
    }
    QStyleOptionViewItem option;
    InitItemOption(&option, item, rect);
    const QRect check = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    // Only x is tested, against the box's centre line, so any height within the row counts.
    if ((option.features & QStyleOptionViewItem::HasCheckIndicator) &&
        check.contains(point.x(), check.center().y())) {
        result.zone = HitZone::CheckBox;
        return result;
    }
    const QRect icon = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
    if ((option.features & QStyleOptionViewItem::HasDecoration) && point.x() >= icon.left() &&
        point.x() <= icon.right()) {
        result.zone = HitZone::Icon;
        return result;
    }
    // Past the label's right end the hit is Right, which starts a band.
    result.zone = point.x() <= GetLabelRect(item).right() ? HitZone::Label : HitZone::Right;
    return result;
}

QRect CTVRTreeCtrl::GetLabelRect(HTREEITEM item) const
{
    if (item == nullptr) return QRect();
    const QRect rect = visualItemRect(item);
    QStyleOptionViewItem option;
    InitItemOption(&option, item, rect);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The label is the text's width plus the focus frame margin plus 1 on each side: with a margin
    // of 2, each side gets 3, and 50 pixels of text make 56.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int width = option.fontMetrics.horizontalAdvance(option.text) + 2 * margin;
    return QRect(text.left(), rect.top(), width, rect.height());
}

QPoint CTVRTreeCtrl::ToContent(const QPoint& point) const
{
    // Converts viewport to content coordinates. The horizontal scroll is added, and the top of the
    // first shown item, which goes negative as the view scrolls down, is taken away. With that top
    // at -40, viewport y 10 is content y 50.
    const HTREEITEM first = GetFirstVisibleItem();
    const int top = first != nullptr ? visualItemRect(first).top() : 0;
    return QPoint(point.x() + horizontalScrollBar()->value(), point.y() - top);
}

QPoint CTVRTreeCtrl::FromContent(const QPoint& point) const
{
    // The inverse of ToContent. The band's start is kept in content terms, so it stays on its row
    // while the view scrolls.
    const HTREEITEM first = GetFirstVisibleItem();
    const int top = first != nullptr ? visualItemRect(first).top() : 0;
    return QPoint(point.x() - horizontalScrollBar()->value(), point.y() + top);
}

// ---- mouse ----

void CTVRTreeCtrl::SelectOnPress(HTREEITEM item, bool left, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool selected = GetItemState(item, TVIS_SELECTED) != 0;
    if (left) {
        // With Shift, the anchor defaults to the caret or this item and is kept for the next Shift
        // click; the range replaces the selection unless Ctrl is also held.
        if (shift) {
            if (m_hAnchor == nullptr) m_hAnchor = currentItem() != nullptr ? currentItem() : item;
            SelectVisibleRange(m_hAnchor, item, !ctrl);
            SetItemStateEx(item, TVIS_CARET, TVIS_CARET);
            return;
        }
        // A plain press on an unselected item makes it the only selection. On a selected item the
        // group is kept so it can be dragged, and the release narrows it. Ctrl alone changes
        // nothing on press; the release toggles.
        if (!ctrl) {
            ClearDropHighlight();
            if (!selected) SelectAllExcept(false, item);
            SetItemStateEx(item, TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
        }
        m_hAnchor = nullptr;
        return;
    }
    // A right press with modifiers only notes the anchor, and only for Ctrl alone.
    if (ctrl || shift) {
        if (ctrl && !shift) m_hAnchor = item;
        return;
    }
    // A plain right press works like a plain left press but keeps drop highlights.
    if (!selected) SelectAllExcept(false, item);
    SetItemStateEx(item, TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
}

void CTVRTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    // Single-select mode and other buttons get Qt's own handling.
    if (!m_bMultiSelect || (!left && event->button() != Qt::RightButton)) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    if (m_Tracking != Tracking::None) {  // a second button while one is tracked
        event->accept();
        return;
    }
    const QPoint point = event->position().toPoint();
    const HitResult hit = HitTest(point);
    switch (hit.zone) {
        case HitZone::Button:
            // The expand button is left to Qt.
            QTreeWidget::mousePressEvent(event);
            return;
        case HitZone::CheckBox:
            if (left) {
                // The parent learns of the click while the box still shows the old state.
                NotifyParent(NM_CLICK, hit.item, nullptr, point);
                // A partly ticked box counts as ticked: the click clears it.
                hit.item->setCheckState(
                    0, hit.item->checkState(0) != Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
                // Swallow makes the move and the release of this press do nothing more.
                m_Tracking = Tracking::Swallow;
                m_bLeft = true;
                event->accept();
                return;
            }
            // A right press on the box selects like one on the label.
            [[fallthrough]];
        case HitZone::Icon:
        case HitZone::Label:
            SelectOnPress(hit.item, left, event->modifiers());
            // The press point, item and modifiers are kept so mouseMoveEvent and mouseReleaseEvent
            // can decide between click and drag.
            m_Tracking = Tracking::ClickOrDrag;
            m_bLeft = left;
            m_PressModifiers = event->modifiers();
            m_PressPoint = point;
            m_hPressItem = hit.item;
            event->accept();
            return;
        case HitZone::Nowhere:
        case HitZone::Indent:
        case HitZone::Right:
            // A press on empty space, in the indentation or beyond the label starts a rubber band.
            BeginBand(point, left, event->modifiers());
            event->accept();
            return;
    }
}

void CTVRTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    switch (m_Tracking) {
        case Tracking::Band:
            UpdateBand(point);
            event->accept();
            return;
        case Tracking::ClickOrDrag:
            // Past the drag distance the press becomes a drag: the pressed item is selected and
            // made caret, and the target is told with the press point. The later release then does
            // nothing more.
            if (Beyond(point, m_PressPoint)) {
                m_Tracking = Tracking::Swallow;
                HTREEITEM item = m_hPressItem;
                SetItemStateEx(item, TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
                NotifyParent(m_bLeft ? TVN_BEGINDRAG : TVN_BEGINRDRAG, item, nullptr, m_PressPoint);
            }
            event->accept();
            return;
        case Tracking::Swallow:
        case Tracking::CheckBox:
            event->accept();
            return;
        case Tracking::None:
            QTreeWidget::mouseMoveEvent(event);
            return;
    }
}

void CTVRTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const bool left = event->button() == Qt::LeftButton;
    if (m_Tracking == Tracking::None) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    // Only the button that began tracking ends it; a release of another button is swallowed.
    if (left != m_bLeft || (!left && event->button() != Qt::RightButton)) {
        event->accept();
        return;
    }
    // Tracking is cleared before any notification, so a handler sees no press in progress.
    const Tracking tracking = m_Tracking;
    m_Tracking = Tracking::None;
    event->accept();
    if (tracking == Tracking::Band) {
        EndBand(false);
        return;
    }
    if (tracking != Tracking::ClickOrDrag) return;
    HTREEITEM item = m_hPressItem;
    m_hPressItem = nullptr;
    // Left clicks without Shift settle the selection here: Ctrl toggles the item and gives it the
    // caret, and a plain click leaves it the only selection. Shift clicks and right clicks keep
    // what the press chose.
    if (left && !(m_PressModifiers & Qt::ShiftModifier)) {
        if (m_PressModifiers & Qt::ControlModifier) {
            const bool selected = GetItemState(item, TVIS_SELECTED) != 0;
            SetItemStateEx(item, TVIS_CARET | (selected ? 0 : TVIS_SELECTED), TVIS_CARET | TVIS_SELECTED);
        } else {
            SelectAllExcept(false, item);
            SetItemStateEx(item, TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
        }
    }
    setFocus(Qt::MouseFocusReason);
    // The click is reported at the release point.
    NotifyParent(left ? NM_CLICK : NM_RCLICK, item, nullptr, event->position().toPoint());
}

void CTVRTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click: expanding and the double-click signal, no selection tracking.
    m_Tracking = Tracking::Swallow;
    // The button is remembered so the matching release ends the swallowed press.
    m_bLeft = event->button() == Qt::LeftButton;
    QTreeWidget::mouseDoubleClickEvent(event);
}

// ---- rubber band ----

void CTVRTreeCtrl::BeginBand(const QPoint& point, bool left, Qt::KeyboardModifiers modifiers)
{
    setFocus(Qt::MouseFocusReason);
    m_Tracking = Tracking::Band;
    m_bLeft = left;
    m_PressModifiers = modifiers;
    m_Remembered.clear();
    // With Ctrl or Shift the current selection is remembered, so UpdateBand can add to it or
    // toggle it.
    if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) {
        for (HTREEITEM item = GetFirstSelectedItem(); item != nullptr; item = GetNextSelectedItem(item)) {
            m_Remembered.insert(item);
        }
    }
    m_BandStart = ToContent(point);
    m_BandPoint = point;
    // The band shows only once the pointer passes the drag distance; the scroll timer runs from
    // now on.
    m_bBandActive = false;
    m_ScrollTimer.start(kAutoScrollMs, this);
}

void CTVRTreeCtrl::UpdateBand(const QPoint& point)
{
    m_BandPoint = point;
    const QPoint start = FromContent(m_BandStart);
    const bool ctrl = m_PressModifiers & Qt::ControlModifier;
    const bool shift = m_PressModifiers & Qt::ShiftModifier;
    // On activation, a band without keys first clears the selection.
    if (!m_bBandActive) {
        if (!Beyond(point, start)) return;
        m_bBandActive = true;
        if (!ctrl && !shift) SelectAll(false);
        if (m_pBand == nullptr) m_pBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    }
    const QRect band = QRect(start, point).normalized();
    m_pBand->setGeometry(band);
    m_pBand->show();
    for (HTREEITEM item = GetFirstVisibleItem(); item != nullptr; item = GetNextVisibleItem(item)) {
        // Full rows across the viewport are used, or just the labels when m_bBandUsesLabels is
        // set.
        QRect row = m_bBandUsesLabels ? GetLabelRect(item) : visualItemRect(item);
        if (!m_bBandUsesLabels) row = QRect(0, row.top(), std::max(viewport()->width(), 1), row.height());
        const bool selected = GetItemState(item, TVIS_SELECTED) != 0;
        const bool remembered = m_Remembered.count(item) != 0;
        // Rows touched by the band are selected. With Ctrl, remembered rows that are touched are
        // deselected and those outside are restored, so the band toggles. With Shift, a remembered
        // row that is touched is forgotten, so from then on it follows the band like any other
        // row. Rows that are neither touched nor remembered are deselected.
        if (row.intersects(band)) {
            if (!selected && !remembered) {
                SetItemStateEx(item, TVIS_SELECTED, TVIS_SELECTED);
            } else if (remembered && ctrl) {
                if (selected) SetItemStateEx(item, 0, TVIS_SELECTED);
            } else if (remembered && shift) {
                m_Remembered.erase(item);
            }
        } else if (remembered) {
            if (!selected) SetItemStateEx(item, TVIS_SELECTED, TVIS_SELECTED);
        } else if (selected) {
            SetItemStateEx(item, 0, TVIS_SELECTED);
        }
    }
}

void CTVRTreeCtrl::EndBand(bool escaped)
{
    m_ScrollTimer.stop();
    m_Tracking = Tracking::None;
    if (m_pBand != nullptr) m_pBand->hide();
    const bool keys = m_PressModifiers & (Qt::ControlModifier | Qt::ShiftModifier);
    // A plain press on empty space with no movement clears the selection; on Escape the selection
    // has been cleared already.
    if (!escaped && !m_bBandActive && !keys) SelectAll(false);
    m_bBandActive = false;
    m_Remembered.clear();
    // Reported with no items, at the last band point.
    NotifyParent(m_bLeft ? NM_CLICK : NM_RCLICK, nullptr, nullptr, m_BandPoint);
}

void CTVRTreeCtrl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_ScrollTimer.timerId()) {
        QTreeWidget::timerEvent(event);
        return;
    }
    // The timer stops itself once the band has ended.
    if (m_Tracking != Tracking::Band) {
        m_ScrollTimer.stop();
        return;
    }
    const QRect area = viewport()->rect();
    const QPoint point = m_BandPoint;
    // Each tick scrolls one step toward each side the pointer is past, then recomputes the band at
    // the same point so rows scrolled into view are caught.
    if (area.contains(point)) return;
    if (point.y() < area.top()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() > area.bottom()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (point.x() < area.left()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.x() > area.right()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    UpdateBand(point);
}

// ---- keys and focus ----

void CTVRTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (!m_bMultiSelect) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // Escape clears the whole selection, remembered rows included, and ends the band as escaped.
    if (m_Tracking == Tracking::Band && key == Qt::Key_Escape) {
        SelectAll(false);
        EndBand(true);
        event->accept();
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    HTREEITEM noted = nullptr;
    bool boxesHandled = false;
    switch (key) {
        case Qt::Key_Control:
            // Ctrl's own key press is tracked in m_bCtrlHeld.
            m_bCtrlHeld = true;
            break;
        case Qt::Key_Space:
            noted = currentItem();
            if (noted != nullptr) {
                const bool selected = GetItemState(noted, TVIS_SELECTED) != 0;
                // Ctrl with Space toggles the caret item; plain Space only selects it.
                if (ctrl) {
                    SetItemStateEx(noted, selected ? 0 : TVIS_SELECTED, TVIS_SELECTED);
                } else if (!selected) {
                    SetItemStateEx(noted, TVIS_SELECTED, TVIS_SELECTED);
                }
            }
            if (m_Registry.IsRegistered(kTreeEventSpaceSelection)) {
                m_Registry.SendToAll(kTreeEventSpaceSelection, Qt::Key_Space & 0xFF, 0);
                // The window told of the Space has set the boxes already; the default handling would
                // toggle the caret's box back.
                boxesHandled = true;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            noted = currentItem();
            // Arrows note the old caret, and set the anchor if there is none. A plain arrow drops
            // the anchor and clears everything, and after Qt moves the caret the new item is
            // selected below.
            if (m_hAnchor == nullptr) m_hAnchor = noted;
            if (!ctrl && !shift) {
                m_hAnchor = nullptr;
                SelectAll(false);
            }
            break;
        case Qt::Key_A:
            // The modifiers of this very key: a Ctrl released while the focus was elsewhere must not count.
            if (ctrl) {
                SelectAll(true);
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    if (boxesHandled) {
        event->accept();
    } else {
        QTreeWidget::keyPressEvent(event);
    }
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
    // With Ctrl or Shift, the target row is the shown neighbour of the old caret, or the old caret
    // itself at either end. Shift selects from the anchor (or the old caret) to it and clears the
    // rest; Ctrl only moves the caret.
    if (noted != nullptr && (ctrl || shift)) {
        HTREEITEM next = key == Qt::Key_Up ? GetPrevVisibleItem(noted) : GetNextVisibleItem(noted);
        if (next == nullptr) next = noted;
        if (shift) {
            SelectVisibleRange(m_hAnchor != nullptr ? m_hAnchor : noted, next, true);
            SetItemStateEx(next, TVIS_CARET, TVIS_CARET);
        } else {
            SetItemStateEx(next, TVIS_CARET, TVIS_CARET);
        }
    } else if (arrow && !ctrl && !shift && currentItem() != nullptr) {
        SetItemStateEx(currentItem(), TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
    }
}

void CTVRTreeCtrl::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control) m_bCtrlHeld = false;
    QTreeWidget::keyReleaseEvent(event);
}

void CTVRTreeCtrl::RepaintSelection()
{
    // In multi-select mode every selected row is repainted when focus comes or goes.
    if (m_bMultiSelect) viewport()->update();
}

void CTVRTreeCtrl::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    RepaintSelection();
}

void CTVRTreeCtrl::focusOutEvent(QFocusEvent* event)
{
    QTreeWidget::focusOutEvent(event);
    RepaintSelection();
}

void CTVRTreeCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The framework's tree names the new caret item to a screen reader by a child number that counts a
    // header row, which this tree's interface does not have: the reader heard of no item at all. The rows
    // are repainted as the framework does, and the item itself is told.
    for (const QModelIndex& index : {previous, current}) {
        // Repaints the old and new rows across the full viewport width.
        if (!index.isValid()) continue;
        const QRect rect = visualRect(index);
        viewport()->update(QRect(0, rect.y(), viewport()->width(), rect.height()));
    }
    // QAbstractItemView's version is called directly, passing over QTreeView's, whose announcement
    // is the one described above.
    QAbstractItemView::currentChanged(current, previous);
    // The cell is announced only while a listener is active and the tree has the keyboard,
    // matching the focused state its items report.
    if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
    auto* tree = dynamic_cast<tvr::controls::TreeAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (tree == nullptr) return;
    if (QAccessibleInterface* item = tree->cellAt(tree->RowOf(current.siblingAtColumn(0)), 0)) {
        QAccessibleEvent focus(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void CTVRTreeCtrl::OnCollapsed(QTreeWidgetItem* item)
{
    if (!m_bMultiSelect || item == nullptr) return;
    const HTREEITEM caret = currentItem();
    // SetChildrenSelection's result says whether the caret was among the children it visited.
    bool heldCaret = SetChildrenSelection(item, false, true);
    // The caret may sit deeper than the expanded children the walk visits.
    for (HTREEITEM up = caret != nullptr ? caret->parent() : nullptr; up != nullptr; up = up->parent()) {
        if (up == item) heldCaret = true;
    }
    if (heldCaret) {
        // A caret that was inside moves to the group if the group is selected; otherwise the tree
        // is left with no caret.
        setCurrentItem(GetItemState(item, TVIS_SELECTED) ? item : nullptr, 0, QItemSelectionModel::NoUpdate);
    }
}

// ---- drag picture ----

bool CTVRTreeCtrl::CreateDragBitmap(QPixmap& bitmap)
{
    struct Piece {
        QRect rect;
        QImage image;
    };
    std::vector<Piece> pieces;
    QRect united;
    const QRect view = viewport()->rect();
    const QFontMetrics metrics = fontMetrics();
    // Only the items the user can see: after selecting thousands of channels the picture stays small.
    for (HTREEITEM item = GetFirstSelectedItem(); item != nullptr; item = GetNextSelectedItem(item)) {
        // Only items whose rows intersect the viewport are drawn.
        if (!visualItemRect(item).intersects(view)) continue;
        const QRect label = GetLabelRect(item);
        const int textWidth = metrics.horizontalAdvance(item->text(0)) + 4;
        const int height = std::max(label.height(), 1);
        const QIcon icon = item->icon(0);
        // The icon is at most the row height, and no larger than iconSize when that is set.
        const int iconSide =
            icon.isNull() ? 0 : std::min(iconSize().isValid() ? iconSize().height() : height, height);
        const int width = textWidth + (iconSide > 0 ? iconSide + 2 : 0);
        QImage image(width, height, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            painter.setFont(font());
            // With an icon the piece is white, which the mask below makes transparent, so only the
            // icon and text show. Without one it is a blue box with green text, all of it kept.
            if (iconSide > 0) {
                image.fill(Qt::white);
                painter.drawPixmap(0, (height - iconSide) / 2, icon.pixmap(iconSide, iconSide));
                painter.setPen(palette().color(QPalette::Text));
                painter.drawText(QRect(iconSide + 2, 0, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                                 item->text(0));
            } else {
                image.fill(QColor(0, 0, 255));
                painter.setPen(QColor(0, 255, 0));
                painter.drawText(QRect(2, 0, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                                 item->text(0));
            }
        }
        // Each piece ends at its label's right edge, in viewport coordinates; united grows to
        // enclose them all.
        const QRect rect(label.right() + 1 - width, label.top(), width, height);
        united = united.isNull() ? rect : united.united(rect);
        pieces.push_back({rect, image});
    }
    // With no selected item in view, false is returned and bitmap is left unchanged.
    if (pieces.empty()) return false;
    QImage whole(united.size(), QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter painter(&whole);
        for (const Piece& piece : pieces)
            painter.drawImage(piece.rect.topLeft() - united.topLeft(), piece.image);
    }
    bitmap = QPixmap::fromImage(whole);
    // White pixels, including the gaps between pieces, are masked out.
    bitmap.setMask(bitmap.createMaskFromColor(Qt::white, Qt::MaskInColor));
    return true;
}
