// CTVRStructPage: the window-structure page of the curve window's options sheet. It edits the structure
// part of a working copy of the display settings (which sub-windows exist and in which order, the Y axes
// of each sub-window, the plots of each axis) as a three-level tree: ready-made structures from a list,
// New Window, New Y-Axis, and moves of sub-windows, axes and plots by drag and drop inside the tree.
//
// Drags carry the private MIME type kStructDragMimeType: 32-bit little-endian 1234, the count n, then n
// tree ids (as the tree was last built). Only a drop of this page's own running drag is taken.
#pragma once

#include "controls/dialog_controls.h"
#include "controls/tree_ctrl.h"
#include "model/display_settings.h"

#include <QByteArray>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CTVRCurveWnd;
class QComboBox;
class QDrag;
class QDropEvent;
class QDragMoveEvent;
class QLabel;
class QMimeData;
class QPushButton;

inline constexpr char kStructDragMimeType[] = "application/x-tvr-structure-items";
inline constexpr std::uint32_t kStructDragMagic = 1234;

class CTVRStructPage : public QWidget, private CTVRTreeNotifyTarget {
public:
    // Control ids.
    static constexpr std::int32_t kTreeId = 9123;
    static constexpr std::int32_t kStructureListId = 9075;
    static constexpr std::int32_t kLabelId = 9079;
    static constexpr std::int32_t kGroupBoxId = 9281;
    static constexpr std::int32_t kNewWindowId = 9124;
    static constexpr std::int32_t kNewYAxisId = 9125;

    explicit CTVRStructPage(QWidget* parent = nullptr);
    ~CTVRStructPage() override;
    CTVRStructPage(const CTVRStructPage&) = delete;
    CTVRStructPage& operator=(const CTVRStructPage&) = delete;

    // The curve window (not owned): language, the legend's group flag, the modified flag every edit sets.
    void SetCurveWnd(CTVRCurveWnd* curveWnd) { m_pCurveWnd = curveWnd; }
    // Replaces the working copy by a deep copy of the settings; call before the page is shown.
    void SetSettings(const CTVRDisplaySettings& settings);
    // The working copy (nullptr before SetSettings): the result after the sheet ran.
    const CTVRDisplaySettings* GetSettings() const { return m_pSettings.get(); }
    const std::vector<bool>& GetExpandedFlags() const { return m_Expanded; }

    // Texts, list items, icons, one collapsed flag per used sub-window, the tree. Called once by the sheet
    // before the page is first shown.
    void OnInitDialog();
    // Pushes the structure index to the list (show) or reads it back.
    void UpdateData(bool save);

    // Rebuilds the tree; the item `keep` (or none) stays the first one in view.
    void RebuildTree(HTREEITEM keep);
    // The labels of the sub-window's shown plots, fitted to the tree's width.
    CTVRString GetWindowLabel(std::int32_t window) const;
    // The item with that id, or nullptr.
    HTREEITEM FindItemById(std::int32_t id) const;
    // Makes the item with that id the only selected one and the caret.
    void SelectItemById(std::int32_t id);

    // The list's selection: applies structure 0-4.
    void OnStructureChosen(std::int32_t index);
    void OnNewWindow();
    void OnNewYAxis();

    // The edits behind a drop (indexes as in the settings' tables); each marks the curve window modified.
    void MoveYAxis(std::int32_t from, std::int32_t to, std::int32_t window);
    void MovePlot(std::int32_t from, std::int32_t to, std::int32_t axis);
    void MoveWindow(std::int32_t from, std::int32_t to);
    void MoveItem(std::int32_t draggedId, std::int32_t targetId);

    // The ids a drag of the current selection carries: a selected sub-window takes its axes and plots
    // along, a selected axis its plots.
    std::vector<std::int32_t> CollectDragIds() const;
    // The drag data of a list of ids.
    static QByteArray EncodeDragIds(const std::vector<std::int32_t>& ids);

    // Runs a drag of the current selection. The runner executes the drag (default: QDrag::exec); tests
    // replace it to deliver synthesised drag events while the drag is running.
    using DragRunner = std::function<Qt::DropAction(QDrag&)>;
    void SetDragRunner(DragRunner runner) { m_DragRunner = std::move(runner); }
    // 0 when a drag ran, 1 when there was nothing to drag.
    LRESULT StartDrag();

    CTVRTreeCtrl* GetTree() const { return m_pTree; }
    tvr::controls::DialogControls& Controls() { return m_Controls; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LRESULT OnTreeNotify(CTVRTreeCtrl& tree, const TVRTreeNotify& notify) override;
    void OnItemExpansion(QTreeWidgetItem* item, bool expanded);
    void OnDragMove(QDragMoveEvent* event);
    bool OnDrop(QDropEvent* event);
    // The ids of a drop's data when it is well formed and every id names a record; empty otherwise.
    std::vector<std::int32_t> DecodeDropIds(const QMimeData* data) const;
    void SetDropTarget(HTREEITEM item);
    HTREEITEM GetTopItem() const;
    HTREEITEM GetSelectedCaret() const;
    void SetModified();
    std::int32_t Language() const;
    bool ShowGroups() const;

    tvr::controls::DialogControls m_Controls;
    CTVRTreeCtrl* m_pTree = nullptr;
    QComboBox* m_pStructureList = nullptr;
    QLabel* m_pLabel = nullptr;
    QPushButton* m_pNewWindow = nullptr;
    QPushButton* m_pNewYAxis = nullptr;
    std::int32_t m_nStructure = -1;
    CTVRCurveWnd* m_pCurveWnd = nullptr;
    std::unique_ptr<CTVRDisplaySettings> m_pSettings;
    std::vector<bool> m_Expanded;
    bool m_bInitialising = true;
    bool m_bRebuilding = false;
    std::int32_t m_nLastTreeWidth = -1;

    // The running drag: its data object (owned by the QDrag) and the item under the pointer.
    DragRunner m_DragRunner;
    QPointer<QMimeData> m_pDragData;
    HTREEITEM m_hDropTarget = nullptr;
};
