// CTVRTreeCtrl: a tree with a selection of several items (Ctrl and Shift clicks and keys, a rubber band,
// its own click-or-drag detection, a drag picture of the selected items) for the channel tree and the
// window-structure page. Qt never selects by itself here (selection mode NoSelection): every change goes
// through SetItemStateEx, which asks the parent first and tells it afterwards.
//
// Item handles are the QTreeWidgetItem pointers; an item's data is a quintptr in Qt::UserRole. The caret
// (pseudo-state bit 1) is the tree's current item.
#pragma once

#include "foundation/notify_registry.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QBasicTimer>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QTreeWidget>

#include <cstdint>
#include <set>

class QRubberBand;
class QStyleOptionViewItem;
class CTVRTreeCtrl;

using HTREEITEM = QTreeWidgetItem*;

// Item states.
constexpr std::uint32_t TVIS_CARET = 0x0001;  // pseudo-state: the item holds the caret
constexpr std::uint32_t TVIS_SELECTED = 0x0002;
constexpr std::uint32_t TVIS_DROPHILITED = 0x0008;
constexpr std::uint32_t TVIS_EXPANDED = 0x0020;

// Notification codes sent to the parent.
constexpr std::int32_t NM_CLICK = -2;
constexpr std::int32_t NM_RCLICK = -5;
constexpr std::int32_t TVN_SELCHANGING = -401;
constexpr std::int32_t TVN_SELCHANGED = -402;
constexpr std::int32_t TVN_BEGINDRAG = -407;
constexpr std::int32_t TVN_BEGINRDRAG = -408;

// Event 22 of the selection registry: the Space key toggled a selection.
constexpr std::int32_t kTreeEventSpaceSelection = 22;
constexpr std::uint32_t kTreeSelectionMessage = WM_USER + 16;

// One notification: the item gaining (new) or losing (old) the selection, its data and the point of a
// drag's start (viewport coordinates). Action is always 0.
struct TVRTreeNotify {
    std::int32_t code = 0;
    std::int32_t controlId = 0;
    HTREEITEM itemNew = nullptr;
    quintptr dataNew = 0;
    HTREEITEM itemOld = nullptr;
    quintptr dataOld = 0;
    QPoint point;
    std::int32_t action = 0;
};

// Implemented by the tree's parent. Called synchronously on the main thread; for TVN_SELCHANGING a
// non-zero answer cancels the change.
class CTVRTreeNotifyTarget {
public:
    virtual ~CTVRTreeNotifyTarget() = default;
    virtual LRESULT OnTreeNotify(CTVRTreeCtrl& tree, const TVRTreeNotify& notify) = 0;
};

class CTVRTreeCtrl : public QTreeWidget {
public:
    // Where a point lies relative to an item.
    enum class HitZone { Nowhere, Button, CheckBox, Icon, Label, Indent, Right };
    struct HitResult {
        HTREEITEM item = nullptr;
        HitZone zone = HitZone::Nowhere;
    };

    explicit CTVRTreeCtrl(QWidget* parent = nullptr);
    ~CTVRTreeCtrl() override;

    void SetNotifyTarget(CTVRTreeNotifyTarget* target) { m_pTarget = target; }
    void SetDlgCtrlID(std::int32_t id) { m_nControlId = id; }
    std::int32_t GetDlgCtrlID() const { return m_nControlId; }
    // Adds and reads an item's data (Qt::UserRole).
    static void SetItemData(HTREEITEM item, quintptr data);
    static quintptr GetItemData(HTREEITEM item);
    // The item a model index of the tree stands for (null for none).
    HTREEITEM ItemOf(const QModelIndex& index) const { return itemFromIndex(index); }

    // ---- selection ----
    HTREEITEM GetFirstSelectedItem() const;
    HTREEITEM GetNextSelectedItem(HTREEITEM item) const;
    std::int32_t GetSelectedCount() const;
    // The state bits of `mask`, with the caret pseudo-bit.
    std::uint32_t GetItemState(HTREEITEM item, std::uint32_t mask) const;
    // Sets the bits of `mask` to those of `state`, keeping selection, caret and notifications consistent.
    // False when the item is missing or the parent vetoed a selection change (the state stays as it was).
    bool SetItemStateEx(HTREEITEM item, std::uint32_t state, std::uint32_t mask);
    void SetSelectionMark(HTREEITEM item);
    void SelectVisibleRange(HTREEITEM first, HTREEITEM second, bool clearOthers);
    void SelectAll(bool select);
    void SelectAllExcept(bool select, HTREEITEM except);
    // Sets the selection of the children (descending into expanded children when recursive); true when one
    // of them held the caret.
    bool SetChildrenSelection(HTREEITEM parent, bool select, bool recursive);
    void ClearDropHighlight();
    // A picture of the selected items shown in the viewport, white being transparent. False without a
    // selection there.
    bool CreateDragBitmap(QPixmap& bitmap);
    void RegisterSelectionNotify(HWND window);
    void UnregisterSelectionNotify(HWND window);
    // Returns the previous value; switching off keeps only the caret item selected (when it was).
    bool SetMultiSelect(bool multiSelect);
    bool GetMultiSelect() const { return m_bMultiSelect; }
    bool IsNotifying() const { return m_bNotifying; }

    // The next and previous visible items (expanded parents' children included).
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const;

    HitResult HitTest(const QPoint& viewportPoint) const;
    // The label's rectangle (text plus margins) in viewport coordinates.
    QRect GetLabelRect(HTREEITEM item) const;

    CTVRNotifyRegistry m_Registry;
    bool m_bBandUsesLabels = false;  // the band tests label rectangles instead of whole rows

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    enum class Tracking { None, Band, ClickOrDrag, CheckBox, Swallow };

    LRESULT NotifyParent(std::int32_t code, HTREEITEM itemNew, HTREEITEM itemOld, const QPoint& point);
    void SetSelectedBit(HTREEITEM item, bool select);
    void SetDropHighlight(HTREEITEM item, bool on);
    void SelectOnPress(HTREEITEM item, bool left, Qt::KeyboardModifiers modifiers);
    void BeginBand(const QPoint& point, bool left, Qt::KeyboardModifiers modifiers);
    void UpdateBand(const QPoint& point);
    void EndBand(bool escaped);
    QPoint ToContent(const QPoint& viewportPoint) const;
    QPoint FromContent(const QPoint& contentPoint) const;
    void OnCollapsed(QTreeWidgetItem* item);
    void InitItemOption(QStyleOptionViewItem* option, HTREEITEM item, const QRect& rect) const;
    void RepaintSelection();

    CTVRTreeNotifyTarget* m_pTarget = nullptr;
    std::int32_t m_nControlId = 0;
    bool m_bMultiSelect = true;
    HTREEITEM m_hAnchor = nullptr;
    bool m_bNotifying = false;
    bool m_bCtrlHeld = false;  // kept as the key messages say; shortcuts read the event's modifiers

    // Mouse tracking between press and release.
    Tracking m_Tracking = Tracking::None;
    bool m_bLeft = true;
    Qt::KeyboardModifiers m_PressModifiers;
    QPoint m_PressPoint;
    HTREEITEM m_hPressItem = nullptr;
    QPoint m_BandStart;  // content coordinates
    QPoint m_BandPoint;  // viewport coordinates of the pointer
    bool m_bBandActive = false;
    std::set<HTREEITEM> m_Remembered;
    QRubberBand* m_pBand = nullptr;
    QBasicTimer m_ScrollTimer;
};
