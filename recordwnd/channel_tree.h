// CTVRChannelTree: the channel-tree pane. A multi-selection tree with check boxes over a recording's
// channels, in file view (one item per channel group), window view (one item per pane of the curves
// window) or selection mode (the selected flags of a channel list of the selection dialog), with two
// buttons that switch between the first two views. Ticking includes or excludes curves; groups can be
// made, renamed and deleted; dragged channels move to another group or pane, and their drag text goes to
// any other target (the value list).
//
// The pane keeps its groups and item records itself and rebuilds the tree from them on every fill, so it
// may be shown again after the record window rebuilt its layout.
#pragma once

#include "controls/edit_ctrl.h"
#include "controls/tree_ctrl.h"
#include "foundation/string.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QPointer>
#include <QTreeWidgetItem>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class CTVRChannel;
class CTVRChannelList;
class CTVRCurveWnd;
class CTVRPlot;
class QDrag;
class QPushButton;

class CTVRChannelTree : public QWidget, public CTVRTreeNotifyTarget, private tvr::platform::MessageTarget {
public:
    static constexpr std::int32_t kModeFile = 0;
    static constexpr std::int32_t kModeWindow = 1;
    static constexpr std::int32_t kModeSelection = 3;
    // Group index of a channel shown at the root.
    static constexpr std::int32_t kNoGroup = 0x7FFFFFFF;

    static constexpr std::int32_t kTreeControlId = 9224;
    static constexpr std::int32_t kFileViewButtonId = 9537;
    static constexpr std::int32_t kWindowViewButtonId = 9539;
    static constexpr std::uint32_t kCommandRenameGroup = 49016;
    static constexpr std::uint32_t kCommandCreateGroup = 49017;
    static constexpr std::uint32_t kCommandDeleteGroup = 49018;
    static constexpr std::uint32_t kRenameMessage = WM_USER + 1;

    struct GroupEntry {
        bool expanded = false;
        bool checked = false;
        CTVRString name;
    };
    struct ItemRecord {
        std::int32_t group = 0;    // index into the groups, kNoGroup at the root
        std::int32_t channel = 0;  // index into the channel list (0 in window view)
        std::int32_t pane = -1;    // the curve in the curves window; -1 when it has none
        std::int32_t plot = -1;
        bool wasUnchecked = false;  // remembered when its group was unticked
    };
    // What a tree item stands for; kept in the item's own roles.
    enum class ItemKind { None, Group, Channel };

    explicit CTVRChannelTree(QWidget* parent = nullptr);
    ~CTVRChannelTree() override;

    // The recording's channels and the two curve windows (none owned; each may be null).
    void SetSources(CTVRChannelList* channels, CTVRCurveWnd* curves, CTVRCurveWnd* spectra);
    // Selection mode over a list of the selection dialog (not owned).
    void SetSelectionList(CTVRChannelList* channels);
    void Clear();
    void Refresh();
    void Reload();
    // After only the curves' visibility changed (a channel selection applied to the windows the tree was
    // last filled from): the items stay and take their ticks anew, selecting nothing. A tree whose items
    // no longer match its records is filled again.
    void ReloadTicks();
    // Empties the list and appends a new channel per item record: name, group and selected (= ticked).
    // Nothing in selection mode or without a channel list.
    void GetChannelSelection(CTVRChannelList& out) const;
    void SetLanguage(std::int32_t language);
    void BuildGroups();
    // The curve (pane, index in the pane) of each channel shown in the curves window, the first where a
    // channel is shown twice: ordered by channel, the curves of one channel in pane order. One array
    // instead of a node per curve: a window shows thousands.
    struct CurveOfChannel {
        const CTVRChannel* channel;
        std::int32_t pane;
        std::int32_t plot;
    };
    using CurvesOfChannels = std::vector<CurveOfChannel>;
    // Rebuilds the tree; the item `top` (or the first item on screen when null) stays first on screen.
    void FillTree(HTREEITEM top = nullptr);
    // The candidate, or the candidate with a number appended when a group bears it already.
    CTVRString MakeUniqueGroupName(const CTVRString& candidate) const;
    // Moves the items of the running drag to the target's group or pane; forgets them afterwards.
    void MoveDraggedItems(HTREEITEM target);
    // Commands 9537, 9539 and 49016 to 49018.
    void OnCommand(std::uint32_t command);

    // ---- state ----
    std::int32_t GetMode() const { return m_nMode; }
    std::int32_t GetLanguage() const { return m_nLanguage; }
    bool m_bReadOnly = false;
    const std::vector<GroupEntry>& GetGroups() const { return m_Groups; }
    const std::vector<ItemRecord>& GetItems() const { return m_Items; }
    CTVRTreeCtrl* GetTreeCtrl() const { return m_pTree; }
    QPushButton* GetFileViewButton() const { return m_pFileButton; }
    QPushButton* GetWindowViewButton() const { return m_pWindowButton; }
    CTVREditCtrl* GetEditor() const { return m_pEditor.data(); }
    HWND GetSafeHwnd() const { return m_Handle.Get(); }
    // The kind and index an item carries; None for a null item.
    static ItemKind GetItemKind(HTREEITEM item);
    static std::int32_t GetItemIndex(HTREEITEM item);
    // Whether a drag of this tree is running (between its start and the end of QDrag::exec).
    bool IsDragRunning() const { return m_bDragRunning; }
    std::size_t GetDraggedItemCount() const { return m_DraggedItems.size(); }

    // Runs a drag and returns its result; QDrag::exec unless a test replaced it. Returns the previous one.
    using DragRunner = std::function<Qt::DropAction(QDrag& drag)>;
    static DragRunner SetDragRunner(DragRunner runner);

    // Tree notifications (clicks, right clicks, drag starts).
    LRESULT OnTreeNotify(CTVRTreeCtrl& tree, const TVRTreeNotify& notify) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    void Forget();
    // A box changed: assistive technology hears of it.
    void OnItemChanged(QTreeWidgetItem* item);
    void RememberChecks(HTREEITEM item);
    // BuildGroups; in file view it leaves the curve of each channel in `curves`, which the fill needs too.
    void BuildGroups(CurvesOfChannels& curves);
    // The channel's first curve in `curves`, or null.
    static const CurveOfChannel* FindCurve(const CurvesOfChannels& curves, const CTVRChannel* channel);
    void UpdateButtons();
    void LayoutChildren();
    CTVRPlot* GetCurve(const ItemRecord& record) const;
    bool IsRecordTicked(const ItemRecord& record) const;
    ItemRecord* RecordOf(HTREEITEM item);
    HTREEITEM GroupItem(std::int32_t group) const;
    void SetCurveCode(const ItemRecord& record, bool ticking, bool keepExcluded);
    void RecomputeGroupChecks();
    void ToggleItems(HTREEITEM caret, bool wasTicked, bool byKeyboard);
    void OnContextMenu(const QPoint& viewportPoint);
    void CreateGroup();
    void StartRename();
    void OnRenamed(std::int32_t group);
    void DeleteGroup();
    void BeginDrag();
    void OnDragMove(class QDragMoveEvent* event);
    void OnDrop(class QDropEvent* event);

    tvr::platform::WindowHandle m_Handle;
    std::int32_t m_nLanguage = 0;
    std::int32_t m_nMode = kModeFile;
    QPointer<CTVREditCtrl> m_pEditor;
    CTVRCurveWnd* m_pCurves = nullptr;
    CTVRCurveWnd* m_pSpectra = nullptr;
    CTVRChannelList* m_pChannels = nullptr;
    std::vector<HTREEITEM> m_DraggedItems;
    bool m_bDragRunning = false;
    std::vector<GroupEntry> m_Groups;
    std::vector<ItemRecord> m_Items;
    CTVRTreeCtrl* m_pTree = nullptr;
    QPushButton* m_pFileButton = nullptr;
    QPushButton* m_pWindowButton = nullptr;
    // The box state each item was last seen with, so that only changes are announced.
    std::unordered_map<const QTreeWidgetItem*, Qt::CheckState> m_SeenChecks;
    // Set while a toggle sets its boxes one by one: the groups show their final state at its end.
    bool m_bToggling = false;
};
