/*
 * A widget with a checkable tree of groups and channels above two buttons that switch between file
 * view, where groups are the channels' group names, and window view, where each curve pane is a
 * group and its curves are the children. A third mode, set by SetSelectionList, shows a channel
 * list's m_selected flags and hides the buttons. FillTree rebuilds every Qt item from the sources;
 * each item keeps its kind and an index into m_Groups or m_Items, and an m_Items record ties a
 * channel item to a channel index and to a pane and plot. ToggleItems writes ticks to plot
 * visibility codes or to m_selected; a drag carries the drag text and, dropped back on this tree
 * during its own drag, moves channels between groups or curves between panes before the tree is
 * rebuilt. Group creation, renaming and deletion come from a context menu and an edit control that
 * answers by message.
 */
#include "recordwnd/channel_tree.h"

#include "recordwnd/channel_drag.h"
#include "recordwnd/curve_wnd_adapter.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/y_axis.h"
#include "controls/edit_ctrl.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "foundation/tools.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// Item roles: what an item stands for and its index into the groups or the item records.
constexpr int kKindRole = Qt::UserRole + 8;
// For a group item the index is its position in m_Groups, for a channel item its position in
// m_Items.
constexpr int kIndexRole = Qt::UserRole + 9;

// Ids passed with the current language to CTVRTools::LoadLangString for the pane name, menu
// entries and button texts.
constexpr std::int32_t kStringPaneEmpty = 10099;
constexpr std::int32_t kStringNewGroup = 10087;
constexpr std::int32_t kStringMenuNewPane = 10084;
constexpr std::int32_t kStringMenuRename = 10085;
constexpr std::int32_t kStringMenuNewGroup = 10086;
constexpr std::int32_t kStringMenuDelete = 10088;
constexpr std::int32_t kStringFileButton = 10128;
constexpr std::int32_t kStringWindowButton = 10129;

// One runner for every tree in the process. When it holds a function, BeginDrag hands the QDrag to
// it instead of calling exec.
CTVRChannelTree::DragRunner& DragRunnerSlot()
{
    static CTVRChannelTree::DragRunner runner;
    return runner;
}

// Codes 3 and 4 leave a curve out; every other code counts as taking part.
bool IsIncludedCode(std::int32_t code) { return code != 3 && code != 4; }

// Visibility codes as ticking and unticking change them; 2 and other codes stay.
std::int32_t TickedCode(std::int32_t code) { return code == 3 ? 0 : code == 4 ? 1 : code; }
// Unticking maps 0 to 3 and 1 to 4, and TickedCode maps them back, so a round trip restores the
// code: 1 becomes 4, then 1 again.
std::int32_t UntickedCode(std::int32_t code) { return code == 0 ? 3 : code == 1 ? 4 : code; }

// A partly ticked group is ticked: some of its channels take part.
bool IsTicked(HTREEITEM item) { return item != nullptr && item->checkState(0) != Qt::Unchecked; }

// The kind role is compared as an int; an item without the role reads 0 there.
bool IsGroupItem(HTREEITEM item)
{
    return item != nullptr &&
           item->data(0, kKindRole).toInt() == static_cast<int>(CTVRChannelTree::ItemKind::Group);
}

// A ticked group whose channels are not all ticked shows its box partly ticked, so that the user sees
// (and a screen reader says) that some of them are left out.
Qt::CheckState ShownState(HTREEITEM item, bool ticked)
{
    if (!ticked) return Qt::Unchecked;
    // Any unticked child makes a ticked group partial; a group without children shows fully
    // ticked.
    if (!IsGroupItem(item)) return Qt::Checked;
    for (int c = 0; c < item->childCount(); ++c)
        if (item->child(c)->checkState(0) == Qt::Unchecked) return Qt::PartiallyChecked;
    return Qt::Checked;
}

// The box is only set when the shown state differs. A group set ticked may end up
// PartiallyChecked, which IsTicked still reads as ticked.
void SetTicked(HTREEITEM item, bool ticked)
{
    if (item == nullptr) return;
    const Qt::CheckState state = ShownState(item, ticked);
    if (item->checkState(0) != state) item->setCheckState(0, state);
}

// The item gets its roles and box before it joins a parent or the tree, which then owns it; its
// first state reaches m_SeenChecks through RememberChecks.
QTreeWidgetItem* MakeItem(const CTVRString& text, CTVRChannelTree::ItemKind kind, std::int32_t index,
                          bool ticked)
{
    auto* item = new QTreeWidgetItem;
    item->setText(
        0, tvr::platform::ToQString(std::string_view(text, static_cast<std::size_t>(text.GetLength()))));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(0, kKindRole, static_cast<int>(kind));
    item->setData(0, kIndexRole, index);
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// With withGroup and a non-empty group the text is "group: name", for example "A: x"; otherwise
// the name alone.
CTVRString CurveText(const CTVRPlot& plot, bool withGroup)
{
    CTVRString text;
    const CTVRString group = plot.GetGroup();
    if (withGroup && !group.IsEmpty()) {
        text += group;
        text += ": ";
    }
    text += plot.GetName();
    return text;
}

}  // namespace

// The language starts as 1 when the user's language is not German and 0 otherwise. Messages sent
// to m_Handle, from the tree and the rename editor, arrive in WindowProc.
CTVRChannelTree::CTVRChannelTree(QWidget* parent)
    : QWidget(parent), m_nLanguage(CTVRTools::IsUserLanguageNotGerman() ? 1 : 0)
{
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    // Below the tree the pane shows the tree's own background, light or dark as the desktop's colours are,
    // also when they change while the program runs (a colour copied into the pane's palette stayed).
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    m_pTree = new CTVRTreeCtrl(this);
    m_pTree->SetDlgCtrlID(kTreeControlId);
    m_pTree->SetNotifyTarget(this);
    m_pTree->setHeaderHidden(true);
    // Only column 0 carries boxes, so other columns' changes are ignored.
    connect(m_pTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0) OnItemChanged(item);
    });
    // Selection notifications go to this widget's handle and come back in WindowProc as
    // kTreeSelectionMessage.
    m_pTree->RegisterSelectionNotify(GetSafeHwnd());
    m_pTree->setAcceptDrops(true);
    m_pTree->viewport()->setAcceptDrops(true);
    // Drag events reach the viewport of a scroll area, so the filter there routes them to
    // OnDragMove and OnDrop instead of QTreeWidget's own drop handling.
    m_pTree->viewport()->installEventFilter(this);
    // Expansion is kept in m_Groups so FillTree can expand the same groups after a rebuild; the
    // index is checked because an item may outlive a change to m_Groups.
    connect(m_pTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (GetItemKind(item) == ItemKind::Group) {
            const std::int32_t g = GetItemIndex(item);
            if (g >= 0 && g < static_cast<std::int32_t>(m_Groups.size())) m_Groups[g].expanded = true;
        }
    });
    connect(m_pTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (GetItemKind(item) == ItemKind::Group) {
            const std::int32_t g = GetItemIndex(item);
            if (g >= 0 && g < static_cast<std::int32_t>(m_Groups.size())) m_Groups[g].expanded = false;
        }
    });

    m_pFileButton = new QPushButton(this);
    m_pWindowButton = new QPushButton(this);
    connect(m_pFileButton, &QPushButton::clicked, this, [this] { OnCommand(kFileViewButtonId); });
    connect(m_pWindowButton, &QPushButton::clicked, this, [this] { OnCommand(kWindowViewButtonId); });
    // SetLanguage sets the button texts and sizes before UpdateButtons and LayoutChildren read
    // those sizes.
    SetLanguage(m_nLanguage);
    UpdateButtons();
    LayoutChildren();
}

// The handle goes first so no message reaches WindowProc during teardown. An editor still held by
// the QPointer is deleted at once, and the filter is taken off the viewport.
CTVRChannelTree::~CTVRChannelTree()
{
    m_Handle.Destroy();
    if (!m_pEditor.isNull()) delete m_pEditor.data();
    if (m_pTree != nullptr) m_pTree->viewport()->removeEventFilter(this);
}

// Swaps in the new runner and returns the old one, so a caller can put it back afterwards.
CTVRChannelTree::DragRunner CTVRChannelTree::SetDragRunner(DragRunner runner)
{
    DragRunner previous = std::move(DragRunnerSlot());
    DragRunnerSlot() = std::move(runner);
    return previous;
}

// A missing role, a value that is not an int, and any int other than Group or Channel all give
// None.
CTVRChannelTree::ItemKind CTVRChannelTree::GetItemKind(HTREEITEM item)
{
    if (item == nullptr) return ItemKind::None;
    bool ok = false;
    const int kind = item->data(0, kKindRole).toInt(&ok);
    if (!ok) return ItemKind::None;
    return kind == static_cast<int>(ItemKind::Group)     ? ItemKind::Group
           : kind == static_cast<int>(ItemKind::Channel) ? ItemKind::Channel
                                                         : ItemKind::None;
}

// -1 when the item is null or holds no int index.
std::int32_t CTVRChannelTree::GetItemIndex(HTREEITEM item)
{
    if (item == nullptr) return -1;
    bool ok = false;
    const int index = item->data(0, kIndexRole).toInt(&ok);
    return ok ? index : -1;
}

// ---- sources and modes ----

void CTVRChannelTree::Forget()
{
    // Drops everything tied to the old sources: group names and expansion, records, dragged items
    // and remembered boxes. The callers follow it with Refresh, which builds afresh.
    m_Groups.clear();
    m_Items.clear();
    m_DraggedItems.clear();
    m_SeenChecks.clear();
}

void CTVRChannelTree::SetSources(CTVRChannelList* channels, CTVRCurveWnd* curves, CTVRCurveWnd* spectra)
{
    m_pChannels = channels;
    m_pCurves = curves;
    m_pSpectra = spectra;
    // Leaving selection mode falls back to file view; a window view stays as it was.
    if (m_nMode == kModeSelection) m_nMode = kModeFile;
    Forget();
    Refresh();
}

void CTVRChannelTree::SetSelectionList(CTVRChannelList* channels)
{
    // Selection mode reads only m_selected flags, so the curve sources are let go.
    m_nMode = kModeSelection;
    m_pCurves = nullptr;
    m_pSpectra = nullptr;
    m_pChannels = channels;
    Forget();
    Refresh();
}

void CTVRChannelTree::Clear()
{
    // With no sources FillTree leaves the tree empty.
    m_pChannels = nullptr;
    m_pCurves = nullptr;
    m_pSpectra = nullptr;
    Forget();
    Refresh();
}

void CTVRChannelTree::Refresh()
{
    // A null top makes FillTree keep the current top-of-view position.
    FillTree(nullptr);
    UpdateButtons();
}

void CTVRChannelTree::Reload()
{
    FillTree(nullptr);
    // itemAt(0, 0) is the item at the viewport's top edge; the first visible item serves when
    // nothing lies there. That item becomes the selection and the selection mark.
    HTREEITEM top = m_pTree->itemAt(0, 0);
    if (top == nullptr) top = m_pTree->GetFirstVisibleItem();
    if (top != nullptr) {
        m_pTree->SelectVisibleRange(top, top, true);
        m_pTree->SetSelectionMark(top);
    }
}

void CTVRChannelTree::ReloadTicks()
{
    // Counts the channel items shown: a top-level channel counts one, a group counts its children.
    // Two groups of 3 and 4 channels with 5 ungrouped channels give 12.
    std::size_t channelItems = 0;
    const int tops = m_pTree->topLevelItemCount();
    for (int i = 0; i < tops; ++i) {
        const HTREEITEM item = m_pTree->topLevelItem(i);
        channelItems +=
            GetItemKind(item) == ItemKind::Group ? static_cast<std::size_t>(item->childCount()) : 1;
    }
    // A count that differs from m_Items means the items no longer match the records, so the tree
    // is built again instead of ticked in place.
    if (channelItems != m_Items.size()) {
        FillTree(nullptr);
        return;
    }
    // Thousands of channels are stepped through file by file with the selection handed over: building
    // their items a second time per file, right after the recording filled the tree, was what the tree cost.
    m_DraggedItems.clear();
    // SetTicked works out a partial group from its children, so children are ticked before their
    // group below.
    const auto tick = [](HTREEITEM item, bool ticked) { SetTicked(item, ticked); };
    for (int i = 0; i < tops; ++i) {
        const HTREEITEM item = m_pTree->topLevelItem(i);
        if (GetItemKind(item) != ItemKind::Group) {
            if (const ItemRecord* record = RecordOf(item)) tick(item, IsRecordTicked(*record));
            continue;
        }
        // A group is ticked when a channel of it is: its channels are its children.
        bool any = false;
        for (int c = 0; c < item->childCount(); ++c) {
            const HTREEITEM child = item->child(c);
            const ItemRecord* record = RecordOf(child);
            const bool ticked = record != nullptr && IsRecordTicked(*record);
            tick(child, ticked);
            any = any || ticked;
        }
        tick(item, any);
        const std::int32_t g = GetItemIndex(item);
        // The group entry keeps the same state as its box.
        if (g >= 0 && g < static_cast<std::int32_t>(m_Groups.size()))
            m_Groups[static_cast<std::size_t>(g)].checked = any;
    }
    // No item is selected for the user: a new recording's tree shows no selection, whether it was
    // opened or stepped to with the last one's ticks handed over.
}

void CTVRChannelTree::UpdateButtons()
{
    // In selection mode both buttons are hidden; otherwise the button of the current view is
    // disabled.
    const bool selection = m_nMode == kModeSelection;
    m_pFileButton->setVisible(!selection);
    m_pWindowButton->setVisible(!selection);
    m_pFileButton->setEnabled(m_nMode != kModeFile);
    m_pWindowButton->setEnabled(m_nMode != kModeWindow);
    LayoutChildren();
}

// One loaded string names the tree for accessibility and serves as its header label. Button sizes
// change with their texts, hence the layout.
void CTVRChannelTree::SetLanguage(std::int32_t language)
{
    m_nLanguage = language;
    m_pFileButton->setText(
        tvr::platform::ToQString(std::string_view(CTVRTools::LoadLangString(kStringFileButton, language))));
    m_pWindowButton->setText(
        tvr::platform::ToQString(std::string_view(CTVRTools::LoadLangString(kStringWindowButton, language))));
    m_pFileButton->adjustSize();
    m_pWindowButton->adjustSize();
    const QString name =
        tvr::platform::ToQString(std::string_view(CTVRTools::LoadLangString(80801, language)));
    m_pTree->setAccessibleName(name);
    m_pTree->setHeaderLabel(name);
    LayoutChildren();
}

void CTVRChannelTree::RememberChecks(HTREEITEM item)
{
    // Items get their boxes before they join the tree, unheard: their first change is told from these.
    m_SeenChecks[item] = item->checkState(0);
    // Recurses so that channels of a group are recorded with it.
    for (int c = 0; c < item->childCount(); ++c) RememberChecks(item->child(c));
}

// While ToggleItems runs, m_bToggling is set and it sets the group boxes itself; outside it, a
// clicked box makes its own group, or its parent group, show afresh whether it is full or partial.
void CTVRChannelTree::OnItemChanged(QTreeWidgetItem* item)
{
    // A box changed by a click changes after the tree heard of it: the groups it touches show afresh
    // whether all or only some of their channels are ticked.
    if (!m_bToggling) {
        if (IsGroupItem(item) && IsTicked(item)) SetTicked(item, true);
        if (IsGroupItem(item->parent()) && IsTicked(item->parent())) SetTicked(item->parent(), true);
    }
    const Qt::CheckState state = item->checkState(0);
    // A change of an item not yet recorded only records it; a screen reader hears only a change
    // from a recorded state.
    const auto seen = m_SeenChecks.find(item);
    const bool known = seen != m_SeenChecks.end();
    const bool changed = known && seen->second != state;
    if (known) {
        seen->second = state;
    } else {
        m_SeenChecks.emplace(item, state);
    }
    // Nothing is sent when no accessibility client is active.
    if (!changed || !QAccessible::isActive()) return;
    // Screen readers hear the box change, as they do for any check box.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(m_pTree);
    QAccessibleTableInterface* table = tree != nullptr ? tree->tableInterface() : nullptr;
    if (table == nullptr) return;
    // The row is the number of visible items above the item, counted from the first top-level item
    // downward.
    int row = 0;
    for (QTreeWidgetItem* shown = m_pTree->topLevelItem(0); shown != nullptr && shown != item;
         shown = m_pTree->itemBelow(shown))
        ++row;
    if (QAccessibleInterface* cell = table->cellAt(row, 0)) {
        // The set flags name which properties changed: both checked and mixed, since a box can
        // move to or from partial.
        QAccessible::State checked;
        checked.checked = true;
        checked.checkStateMixed = true;
        QAccessibleStateChangeEvent event(cell, checked);
        QAccessible::updateAccessibility(&event);
    }
}

// One channel per record, in m_Items order, each with its group, name and tick. Selection mode or
// a missing channel list leaves the list empty.
void CTVRChannelTree::GetChannelSelection(CTVRChannelList& out) const
{
    out.Clear();
    if (m_nMode == kModeSelection || m_pChannels == nullptr) return;
    for (std::size_t i = 0; i < m_Items.size(); ++i) {
        const ItemRecord& record = m_Items[i];
        // AddNew gives the new channel's index, read back with GetAt.
        CTVRChannel* channel = out.GetAt(static_cast<std::uint32_t>(out.AddNew()));
        // Window view takes name and group from the curve; file view takes the group from the
        // entry and the name from the source channel.
        if (m_nMode == kModeWindow) {
            if (const CTVRPlot* plot = GetCurve(record)) {
                channel->m_name = plot->GetName();
                channel->m_group = plot->GetGroup();
            }
        } else {
            if (record.group >= 0 && record.group < static_cast<std::int32_t>(m_Groups.size())) {
                channel->m_group = m_Groups[static_cast<std::size_t>(record.group)].name;
            }
            if (const CTVRChannel* source = m_pChannels->GetAt(static_cast<std::uint32_t>(record.channel))) {
                channel->m_name = source->m_name;
            }
        }
        channel->m_selected = IsRecordTicked(record) ? 1 : 0;
    }
}

// ---- groups and filling ----

CTVRPlot* CTVRChannelTree::GetCurve(const ItemRecord& record) const
{
    // No curves, or a pane or plot index out of range, negative ones included, gives null.
    if (m_pCurves == nullptr || record.pane < 0 || record.pane >= m_pCurves->GetPaneCount()) return nullptr;
    const CTVRCurvePane* pane = m_pCurves->GetPane(record.pane);
    if (pane == nullptr || record.plot < 0 || record.plot >= pane->GetPlotCount()) return nullptr;
    return pane->GetPlot(record.plot);
}

bool CTVRChannelTree::IsRecordTicked(const ItemRecord& record) const
{
    // In selection mode the channel's flag decides.
    if (m_nMode == kModeSelection) {
        const CTVRChannel* channel =
            m_pChannels != nullptr ? m_pChannels->GetAt(static_cast<std::uint32_t>(record.channel)) : nullptr;
        return channel != nullptr && channel->m_selected != 0;
    }
    // A record without a curve counts as ticked; otherwise its curve's visibility code decides.
    const CTVRPlot* plot = GetCurve(record);
    return plot == nullptr || IsIncludedCode(plot->Visible);
}

// Builds the groups and drops the curve list.
void CTVRChannelTree::BuildGroups()
{
    CurvesOfChannels curves;
    BuildGroups(curves);
}

const CTVRChannelTree::CurveOfChannel* CTVRChannelTree::FindCurve(const CurvesOfChannels& curves,
                                                                  const CTVRChannel* channel)
{
    // The list is sorted by channel pointer, so lower_bound finds the first curve of the channel.
    // A channel shown twice gets the curve found first in pane order, kept first by the stable
    // sort.
    const auto found = std::lower_bound(curves.begin(), curves.end(), channel,
                                        [](const CurveOfChannel& curve, const CTVRChannel* c) {
                                            return std::less<const CTVRChannel*>()(curve.channel, c);
                                        });
    return found != curves.end() && found->channel == channel ? &*found : nullptr;
}

// Window view: one entry per pane, named by its first and last curve and ticked when any curve
// takes part. Other views: entries keep their order and expansion, checks are reset, and each new
// group name of a channel is appended in channel order, so a group created with no channels
// survives a rebuild.
void CTVRChannelTree::BuildGroups(CurvesOfChannels& curves)
{
    curves.clear();
    if (m_nMode == kModeWindow) {
        if (m_pCurves == nullptr || m_pCurves->GetPlotCount() == 0) return;
        const bool withGroup = tvr::recordwnd::ShowsGroupNames(m_pCurves);
        const std::int32_t paneCount = m_pCurves->GetPaneCount();
        for (std::int32_t p = 0; p < paneCount; ++p) {
            const CTVRCurvePane* pane = m_pCurves->GetPane(p);
            GroupEntry entry;
            const std::int32_t plots = pane != nullptr ? pane->GetPlotCount() : 0;
            // An empty pane gets the language's empty-pane text and stays unticked.
            if (plots == 0) {
                entry.name = CTVRTools::LoadLangString(kStringPaneEmpty, m_nLanguage);
            } else {
                const CTVRPlot* first = pane->GetPlot(0);
                const CTVRPlot* last = pane->GetPlot(plots - 1);
                entry.name = CurveText(*first, withGroup);
                // One curve gives its name once; curves x, y and z give "x .. z".
                if (last != first) {
                    entry.name += " .. ";
                    entry.name += CurveText(*last, withGroup);
                }
                // Stops at the first curve that takes part.
                for (std::int32_t i = 0; i < plots && !entry.checked; ++i) {
                    entry.checked = IsIncludedCode(pane->GetPlot(i)->Visible);
                }
            }
            // Existing entries keep their expanded flag; only name and tick are replaced.
            if (p < static_cast<std::int32_t>(m_Groups.size())) {
                m_Groups[static_cast<std::size_t>(p)].name = entry.name;
                m_Groups[static_cast<std::size_t>(p)].checked = entry.checked;
            } else {
                m_Groups.push_back(entry);
            }
        }
        // Drops entries past the last pane.
        m_Groups.resize(static_cast<std::size_t>(paneCount));
        return;
    }
    if (m_pChannels == nullptr) return;
    // Maps each known group name to its position, for finding a channel's group in one lookup.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t g = 0; g < m_Groups.size(); ++g) {
        index.emplace(std::string(m_Groups[g].name, static_cast<std::size_t>(m_Groups[g].name.GetLength())),
                      g);
        m_Groups[g].checked = false;
    }
    // The curve list is only built outside selection mode and only when curves exist.
    if (m_nMode != kModeSelection && m_pCurves != nullptr) {
        curves.reserve(static_cast<std::size_t>(std::max(m_pCurves->GetPlotCount(), 0)));
        for (std::int32_t p = 0; p < m_pCurves->GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = m_pCurves->GetPane(p);
            for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
                curves.push_back(CurveOfChannel{pane->GetPlot(i)->GetChannel(), p, i});
            }
        }
        // Stable: of a channel shown twice, the curve found first comes first.
        std::stable_sort(curves.begin(), curves.end(), [](const CurveOfChannel& a, const CurveOfChannel& b) {
            return std::less<const CTVRChannel*>()(a.channel, b.channel);
        });
    }
    for (std::uint32_t c = 0; c < m_pChannels->GetCount(); ++c) {
        const CTVRChannel* channel = m_pChannels->GetAt(c);
        // Channels without a group stand at the root and get no entry.
        if (channel == nullptr || channel->m_group.IsEmpty()) continue;
        const std::string key(channel->m_group, static_cast<std::size_t>(channel->m_group.GetLength()));
        // A name not yet known gets the next position and a new, unticked, collapsed entry.
        auto [it, added] = index.emplace(key, m_Groups.size());
        if (added) m_Groups.push_back(GroupEntry{false, false, channel->m_group});
        GroupEntry& group = m_Groups[it->second];
        // A ticked group needs no further channel checked.
        if (group.checked) continue;
        if (m_nMode == kModeSelection) {
            group.checked = channel->m_selected != 0;
        } else {
            const CurveOfChannel* found = FindCurve(curves, channel);
            // A channel without a curve ticks its group, as it counts ticked in IsRecordTicked.
            group.checked = found == nullptr ||
                            IsIncludedCode(m_pCurves->GetPane(found->pane)->GetPlot(found->plot)->Visible);
        }
    }
}

// Rebuilds every item and record from the sources and keeps the view where it was. The top item's
// position is counted in visible order and after the rebuild the item at the same count is
// scrolled to the top: if it was the fifth visible item, the fifth is again, or the last when
// fewer remain.
void CTVRChannelTree::FillTree(HTREEITEM top)
{
    m_DraggedItems.clear();
    // The position of the kept item, counted in visible order from the root.
    if (top == nullptr) top = m_pTree->itemAt(0, 0);
    std::int32_t position = 0;
    for (HTREEITEM item = m_pTree->GetFirstVisibleItem(); item != nullptr && item != top;
         item = m_pTree->GetNextVisibleItem(item)) {
        ++position;
    }
    // An empty tree gives no top and position 0.
    if (top == nullptr) position = 0;

    // Painting is off while the items are replaced and turned on again on each way out.
    m_pTree->setUpdatesEnabled(false);
    // m_SeenChecks is keyed by item pointers and clear() deletes the items, so the map is emptied
    // with them.
    m_SeenChecks.clear();
    m_pTree->clear();
    m_Items.clear();
    // With no sources the tree stays empty; m_Groups keeps its entries.
    if (m_pCurves == nullptr && m_pChannels == nullptr) {
        m_pTree->setUpdatesEnabled(true);
        return;
    }
    // In file view the groups are built from the curve of every channel, and so are the items.
    CurvesOfChannels curves;
    BuildGroups(curves);

    const bool window = m_nMode == kModeWindow;
    const bool selection = m_nMode == kModeSelection;
    QList<QTreeWidgetItem*> roots;
    roots.reserve(static_cast<qsizetype>(m_Groups.size()));

    // Per group the channel indexes, and the curve of each channel, found in one pass.
    std::vector<std::vector<std::uint32_t>> members(m_Groups.size());
    std::vector<std::uint32_t> rootChannels;
    // Every non-empty group name was added by BuildGroups, so each grouped channel finds its
    // entry.
    if (!window && m_pChannels != nullptr) {
        std::unordered_map<std::string, std::size_t> index;
        for (std::size_t g = 0; g < m_Groups.size(); ++g) {
            index.emplace(
                std::string(m_Groups[g].name, static_cast<std::size_t>(m_Groups[g].name.GetLength())), g);
        }
        for (std::uint32_t c = 0; c < m_pChannels->GetCount(); ++c) {
            const CTVRChannel* channel = m_pChannels->GetAt(c);
            if (channel == nullptr) continue;
            if (channel->m_group.IsEmpty()) {
                rootChannels.push_back(c);
                continue;
            }
            const auto found = index.find(
                std::string(channel->m_group, static_cast<std::size_t>(channel->m_group.GetLength())));
            if (found != index.end()) members[found->second].push_back(c);
        }
    }

    // The record goes into m_Items and the item's index role is its position there.
    auto addChannel = [&](std::uint32_t c, std::int32_t group) {
        const CTVRChannel* channel = m_pChannels->GetAt(c);
        ItemRecord record;
        record.group = group;
        record.channel = static_cast<std::int32_t>(c);
        // The box as IsRecordTicked tells it, from the curve just found instead of looking it up again.
        bool ticked = channel->m_selected != 0;
        // Outside selection mode a channel is ticked unless its curve is found with a left-out
        // code; without a curve, pane and plot keep their record defaults.
        if (!selection) {
            ticked = true;
            if (const CurveOfChannel* found = FindCurve(curves, channel)) {
                record.pane = found->pane;
                record.plot = found->plot;
                ticked = IsIncludedCode(m_pCurves->GetPane(found->pane)->GetPlot(found->plot)->Visible);
            }
        }
        m_Items.push_back(record);
        return MakeItem(channel->m_name, ItemKind::Channel, static_cast<std::int32_t>(m_Items.size() - 1),
                        ticked);
    };

    // Curve texts carry the group only in window view.
    const bool withGroup = window && tvr::recordwnd::ShowsGroupNames(m_pCurves);
    for (std::size_t g = 0; g < m_Groups.size(); ++g) {
        QTreeWidgetItem* root =
            MakeItem(m_Groups[g].name, ItemKind::Group, static_cast<std::int32_t>(g), m_Groups[g].checked);
        // The expand arrow shows even for a group with no channels, such as one just created.
        root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        QList<QTreeWidgetItem*> children;
        if (window) {
            const CTVRCurvePane* pane =
                m_pCurves != nullptr && static_cast<std::int32_t>(g) < m_pCurves->GetPaneCount()
                    ? m_pCurves->GetPane(static_cast<std::int32_t>(g))
                    : nullptr;
            // Each curve gets a record whose pane is the group's index and whose plot is its
            // position in the pane.
            for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
                ItemRecord record;
                record.group = static_cast<std::int32_t>(g);
                record.channel = 0;
                record.pane = static_cast<std::int32_t>(g);
                record.plot = i;
                m_Items.push_back(record);
                children.push_back(MakeItem(CurveText(*pane->GetPlot(i), withGroup), ItemKind::Channel,
                                            static_cast<std::int32_t>(m_Items.size() - 1),
                                            IsIncludedCode(pane->GetPlot(i)->Visible)));
            }
        } else {
            children.reserve(static_cast<qsizetype>(members[g].size()));
            for (std::uint32_t c : members[g])
                children.push_back(addChannel(c, static_cast<std::int32_t>(g)));
        }
        root->addChildren(children);
        // With the children attached, the group's box can show partial; MakeItem only knew ticked
        // or not.
        SetTicked(root, m_Groups[g].checked);
        roots.push_back(root);
    }
    // Ungrouped channels come after all groups; CreateGroup inserts a new group before them.
    if (!window) {
        for (std::uint32_t c : rootChannels) roots.push_back(addChannel(c, kNoGroup));
    }
    m_pTree->addTopLevelItems(roots);
    m_SeenChecks.reserve(m_Items.size() + static_cast<std::size_t>(roots.size()));
    // Boxes are remembered once the items are in the tree, since their setting raised no
    // itemChanged.
    for (QTreeWidgetItem* root : roots) RememberChecks(root);
    // Groups are added first and in m_Groups order, so top-level item g is group g.
    for (std::size_t g = 0; g < m_Groups.size(); ++g) {
        if (m_Groups[g].expanded) m_pTree->topLevelItem(static_cast<int>(g))->setExpanded(true);
    }
    m_pTree->setUpdatesEnabled(true);

    HTREEITEM keep = m_pTree->GetFirstVisibleItem();
    // Steps down the kept count of visible items, stopping at the last one.
    for (std::int32_t i = 0; i < position && keep != nullptr; ++i) {
        HTREEITEM next = m_pTree->GetNextVisibleItem(keep);
        if (next == nullptr) break;
        keep = next;
    }
    if (keep != nullptr) m_pTree->scrollToItem(keep, QAbstractItemView::PositionAtTop);
}

// While the name is taken, tries n = 2 up to 100, replacing a trailing number of one digit, or two
// digits not starting with '0', by n. "Group" becomes "Group2", then "Group3"; "Group9" at n = 10
// becomes "Group10", then "Group11"; "Set12" at n = 2 becomes "Set2". After n = 100 the last
// candidate is returned whether taken or not.
CTVRString CTVRChannelTree::MakeUniqueGroupName(const CTVRString& candidate) const
{
    auto taken = [this](const CTVRString& name) {
        for (const GroupEntry& group : m_Groups) {
            if (group.name == name) return true;
        }
        return false;
    };
    CTVRString name = candidate;
    for (int n = 2; n <= 100 && taken(name); ++n) {
        std::string text(name, static_cast<std::size_t>(name.GetLength()));
        const auto digit = [&](std::size_t from_end) {
            const char c = text[text.size() - from_end];
            return c >= '0' && c <= '9';
        };
        if (text.size() >= 2 && digit(1) && digit(2) && text[text.size() - 2] != '0') {
            text.resize(text.size() - 2);
        } else if (!text.empty() && digit(1)) {
            text.resize(text.size() - 1);
        }
        text += std::to_string(n);
        name = CTVRString(std::string_view(text));
    }
    return name;
}

// ---- ticking ----

CTVRChannelTree::ItemRecord* CTVRChannelTree::RecordOf(HTREEITEM item)
{
    // Null for any item that is not a channel or whose index lies outside m_Items. The pointer
    // lasts until m_Items changes, as FillTree clears it.
    if (GetItemKind(item) != ItemKind::Channel) return nullptr;
    const std::int32_t index = GetItemIndex(item);
    if (index < 0 || index >= static_cast<std::int32_t>(m_Items.size())) return nullptr;
    return &m_Items[static_cast<std::size_t>(index)];
}

// Null when no top-level group item holds that index.
HTREEITEM CTVRChannelTree::GroupItem(std::int32_t group) const
{
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        HTREEITEM item = m_pTree->topLevelItem(i);
        if (GetItemKind(item) == ItemKind::Group && GetItemIndex(item) == group) return item;
    }
    return nullptr;
}

// keepExcluded writes the left-out code even when ticking, so a curve left out before its group
// was unticked stays out when the group is ticked again. The same code goes to the curve of the
// same group and display name among the spectra.
void CTVRChannelTree::SetCurveCode(const ItemRecord& record, bool ticking, bool keepExcluded)
{
    if (m_nMode == kModeSelection) return;
    CTVRPlot* plot = GetCurve(record);
    if (plot == nullptr) return;
    const std::int32_t code =
        ticking && !keepExcluded ? TickedCode(plot->Visible) : UntickedCode(plot->Visible);
    plot->SetVisible(code, false);
    if (CTVRPlot* mirror = tvr::recordwnd::FindPlotByDisplayNameAndGroup(m_pSpectra, plot->GetGroup(),
                                                                         plot->GetDisplayName())) {
        mirror->SetVisible(code, false);
    }
}

// Groups without children keep their state; a group is ticked as soon as one child is.
void CTVRChannelTree::RecomputeGroupChecks()
{
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
        HTREEITEM group = m_pTree->topLevelItem(i);
        if (GetItemKind(group) != ItemKind::Group || group->childCount() == 0) continue;
        bool any = false;
        for (int c = 0; c < group->childCount() && !any; ++c) any = IsTicked(group->child(c));
        SetTicked(group, any);
        const std::int32_t g = GetItemIndex(group);
        if (g >= 0 && g < static_cast<std::int32_t>(m_Groups.size()))
            m_Groups[static_cast<std::size_t>(g)].checked = any;
    }
}

// wasTicked is the caret's state before the control flips it. With two or more items selected all
// of them change, otherwise only the caret. m_bToggling keeps OnItemChanged out of the group
// boxes, and redraw stays off until every code is written.
void CTVRChannelTree::ToggleItems(HTREEITEM caret, bool wasTicked, bool byKeyboard)
{
    if (caret == nullptr) return;
    m_bToggling = true;
    m_pTree->ClearDropHighlight();
    tvr::recordwnd::SetCurveAutoRedraw(m_pCurves, false);
    tvr::recordwnd::SetCurveAutoRedraw(m_pSpectra, false);

    std::vector<HTREEITEM> items;
    if (m_pTree->GetSelectedCount() < 2) {
        items.push_back(caret);
    } else {
        for (HTREEITEM item = m_pTree->GetFirstSelectedItem(); item != nullptr;
             item = m_pTree->GetNextSelectedItem(item)) {
            items.push_back(item);
        }
        // The control toggles the clicked box in any case: its item changes with the selection.
        if (std::find(items.begin(), items.end(), caret) == items.end()) items.push_back(caret);
    }
    // Every changed item takes the opposite of the caret's old state.
    const bool ticking = !wasTicked;
    for (HTREEITEM item : items) {
        if (GetItemKind(item) == ItemKind::Group) {
            // A group passes the new state to each of its channels.
            for (int c = 0; c < item->childCount(); ++c) {
                HTREEITEM child = item->child(c);
                ItemRecord* record = RecordOf(child);
                if (record == nullptr) continue;
                // By keyboard every channel takes the new state, with no memory of channels left
                // out before.
                if (byKeyboard) {
                    if (m_nMode == kModeSelection) {
                        if (CTVRChannel* ch = m_pChannels->GetAt(static_cast<std::uint32_t>(record->channel)))
                            ch->m_selected = ticking ? 1 : 0;
                    } else {
                        SetCurveCode(*record, ticking, false);
                    }
                    SetTicked(child, ticking);
                    continue;
                }
                // By click, unticking notes which channels were already unticked. Ticking again
                // restores the rest: with a ticked and b unticked, unticking sets b's flag, and
                // ticking again ticks a and keeps b out.
                if (!ticking) record->wasUnchecked = !IsTicked(child);
                if (m_nMode == kModeSelection) {
                    if (CTVRChannel* ch = m_pChannels->GetAt(static_cast<std::uint32_t>(record->channel)))
                        ch->m_selected = ticking ? 1 : 0;
                    SetTicked(child, ticking);
                } else {
                    // In selection mode the note is written but m_selected follows the new state
                    // for every channel.
                    SetCurveCode(*record, ticking, ticking && record->wasUnchecked);
                    SetTicked(child, ticking && !record->wasUnchecked);
                }
            }
            // The group entry keeps the new state.
            const std::int32_t g = GetItemIndex(item);
            if (g >= 0 && g < static_cast<std::int32_t>(m_Groups.size()))
                m_Groups[static_cast<std::size_t>(g)].checked = ticking;
        } else if (ItemRecord* record = RecordOf(item)) {
            if (m_nMode == kModeSelection) {
                // Every selected channel takes the clicked box's new state, as its box does.
                if (CTVRChannel* ch = m_pChannels->GetAt(static_cast<std::uint32_t>(record->channel)))
                    ch->m_selected = ticking ? 1 : 0;
            } else {
                SetCurveCode(*record, ticking, false);
            }
        }
        // The clicked box is toggled by the control itself after this notification.
        if (item != caret || byKeyboard) SetTicked(item, ticking);
    }
    // Only groups holding a changed item are worked out again.
    if (m_pChannels != nullptr) {
        // A group item is ticked when some item of it is; the clicked item counts with its new state.
        for (int i = 0; i < m_pTree->topLevelItemCount(); ++i) {
            HTREEITEM group = m_pTree->topLevelItem(i);
            if (GetItemKind(group) != ItemKind::Group || group->childCount() == 0) continue;
            bool touched = false;
            for (HTREEITEM item : items) touched = touched || item->parent() == group;
            if (!touched) continue;
            bool any = false;
            for (int c = 0; c < group->childCount() && !any; ++c) {
                HTREEITEM child = group->child(c);
                // After a click the caret's box has not changed yet, so its new state is taken
                // from ticking.
                any = child == caret && !byKeyboard ? ticking : IsTicked(child);
            }
            // A clicked group's own box is left to the control.
            if (group == caret && !byKeyboard) continue;
            SetTicked(group, any);
            const std::int32_t g = GetItemIndex(group);
            if (g >= 0 && g < static_cast<std::int32_t>(m_Groups.size()))
                m_Groups[static_cast<std::size_t>(g)].checked = any;
        }
    }
    m_bToggling = false;
    tvr::recordwnd::SetCurveAutoRedraw(m_pCurves, true);
    tvr::recordwnd::SetCurveAutoRedraw(m_pSpectra, true);
    if (!byKeyboard) {
        // The clicked item becomes the selection and takes the keyboard caret: Space right after the click
        // acts on the box the user just clicked, not on an item the caret was left on.
        m_pTree->SelectVisibleRange(caret, caret, true);
        m_pTree->SetSelectionMark(caret);
    }
}

// ---- notifications and messages ----

LRESULT CTVRChannelTree::OnTreeNotify(CTVRTreeCtrl& tree, const TVRTreeNotify& notify)
{
    // Notifications from any other tree are ignored.
    if (&tree != m_pTree) return 0;
    switch (notify.code) {
        case NM_CLICK: {
            const CTVRTreeCtrl::HitResult hit = m_pTree->HitTest(notify.point);
            // Only a click on the box toggles; the state is read before the control flips it.
            if (hit.item != nullptr && hit.zone == CTVRTreeCtrl::HitZone::CheckBox) {
                ToggleItems(hit.item, IsTicked(hit.item), false);
            }
            return 0;
        }
        case NM_RCLICK:
            OnContextMenu(notify.point);
            return 0;
        case TVN_BEGINDRAG:
            // Returning 1 refuses the drag when read-only or when nothing is selected.
            if (m_bReadOnly || m_pTree->GetSelectedCount() == 0) return 1;
            BeginDrag();
            return 0;
        default:
            return 0;
    }
}

LRESULT CTVRChannelTree::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM /*lParam*/)
{
    // A selection message with wParam 32 toggles the current item through the keyboard path; any
    // other selection message does nothing.
    if (message == kTreeSelectionMessage) {
        if (wParam == 32) {
            HTREEITEM caret = m_pTree->currentItem();
            if (caret != nullptr) ToggleItems(caret, IsTicked(caret), true);
        }
        return 0;
    }
    // The editor reports with wParam set to the group index, as StartRename set it.
    if (message == kRenameMessage) {
        OnRenamed(static_cast<std::int32_t>(wParam));
        return 0;
    }
    return 0;
}

void CTVRChannelTree::OnCommand(std::uint32_t command)
{
    switch (command) {
        case kFileViewButtonId:
        case kWindowViewButtonId:
            // Switching view forgets the old groups and builds the tree for the new view;
            // selection mode ignores both buttons.
            if (m_nMode == kModeSelection) return;
            m_nMode = command == kFileViewButtonId ? kModeFile : kModeWindow;
            Forget();
            Refresh();
            return;
        case kCommandRenameGroup:
            StartRename();
            return;
        case kCommandCreateGroup:
            CreateGroup();
            return;
        case kCommandDeleteGroup:
            DeleteGroup();
            return;
        default:
            return;
    }
}

void CTVRChannelTree::OnContextMenu(const QPoint& viewportPoint)
{
    // No menu in read-only or selection mode.
    if (m_bReadOnly || m_nMode == kModeSelection) return;
    const CTVRTreeCtrl::HitResult hit = m_pTree->HitTest(viewportPoint);
    // Rename and delete are offered only for a group item in file view; window view offers a new
    // pane instead of a new group.
    const bool groupHit = m_nMode == kModeFile && GetItemKind(hit.item) == ItemKind::Group;
    auto text = [this](std::int32_t id) {
        const CTVRString s = CTVRTools::LoadLangString(id, m_nLanguage);
        return std::string(s, static_cast<std::size_t>(s.GetLength()));
    };
    std::vector<tvr::platform::PopupMenuItem> items;
    items.push_back(tvr::platform::PopupMenuItem::Command(
        text(m_nMode == kModeWindow ? kStringMenuNewPane : kStringMenuNewGroup), kCommandCreateGroup));
    if (groupHit) {
        items.push_back(tvr::platform::PopupMenuItem::Command(text(kStringMenuRename), kCommandRenameGroup));
        items.push_back(tvr::platform::PopupMenuItem::Command(text(kStringMenuDelete), kCommandDeleteGroup));
    }
    // The menu opens at the cursor, 50 pixels to its right; the viewport point serves only for the
    // hit test.
    const QPoint global = QCursor::pos() + QPoint(50, 0);
    tvr::platform::RunPopupMenu(this, global, items, [this](std::uint32_t command) {
        // A command of 0 is not passed on.
        if (command != 0) OnCommand(command);
    });
}

// ---- group commands ----

void CTVRChannelTree::CreateGroup()
{
    // Window view adds an empty pane to the curves under the empty-pane name; file view makes a
    // group name not yet used. Either way the new entry starts expanded and unticked.
    if (m_bReadOnly || m_nMode == kModeSelection) return;
    GroupEntry entry;
    entry.expanded = true;
    if (m_nMode == kModeWindow) {
        entry.name = CTVRTools::LoadLangString(kStringPaneEmpty, m_nLanguage);
        if (m_pCurves != nullptr) m_pCurves->AddPane();
    } else {
        entry.name = MakeUniqueGroupName(CTVRTools::LoadLangString(kStringNewGroup, m_nLanguage));
    }
    m_Groups.push_back(entry);
    QTreeWidgetItem* item =
        MakeItem(entry.name, ItemKind::Group, static_cast<std::int32_t>(m_Groups.size() - 1), false);
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // After the last group, before the channels at the root.
    int position = 0;
    while (position < m_pTree->topLevelItemCount() &&
           GetItemKind(m_pTree->topLevelItem(position)) == ItemKind::Group) {
        ++position;
    }
    m_pTree->insertTopLevelItem(position, item);
    // The new item's box is remembered, since its setting raised no itemChanged.
    RememberChecks(item);
    // A new pane gets no rename; a new group is selected, scrolled to the top and renamed, as
    // StartRename reads the first selected item.
    if (m_nMode == kModeWindow) return;
    m_pTree->SelectVisibleRange(item, item, true);
    m_pTree->SetSelectionMark(item);
    m_pTree->scrollToItem(item, QAbstractItemView::PositionAtTop);
    StartRename();
}

void CTVRChannelTree::StartRename()
{
    // Needs a selected group with a valid index.
    if (m_bReadOnly) return;
    HTREEITEM item = m_pTree->GetFirstSelectedItem();
    if (GetItemKind(item) != ItemKind::Group) return;
    const std::int32_t g = GetItemIndex(item);
    if (g < 0 || g >= static_cast<std::int32_t>(m_Groups.size())) return;
    // An editor still open is deleted later rather than at once.
    if (!m_pEditor.isNull()) m_pEditor->deleteLater();
    auto* editor = new CTVREditCtrl(this, GetSafeHwnd());
    m_pEditor = editor;
    // The editor sends kRenameMessage with the group index to this widget's handle, which
    // WindowProc passes to OnRenamed.
    editor->m_nMessage = kRenameMessage;
    editor->m_wParam = static_cast<WPARAM>(g);
    editor->m_lParam = 0;
    editor->m_Text = m_Groups[static_cast<std::size_t>(g)].name;
    editor->m_bBorder = true;
    // The editor spans from the label's left edge to the viewport's right edge, at least 20 pixels
    // wide, in screen coordinates.
    const QRect label = m_pTree->GetLabelRect(item);
    const QRect row = m_pTree->visualItemRect(item);
    const QPoint topLeft = m_pTree->viewport()->mapToGlobal(QPoint(label.left(), row.top()));
    const int right = m_pTree->viewport()->mapToGlobal(QPoint(m_pTree->viewport()->width(), 0)).x();
    editor->SetEditRect(topLeft.x(), topLeft.y(), std::max(right - topLeft.x(), 20), row.height());
    editor->Create();
}

void CTVRChannelTree::OnRenamed(std::int32_t group)
{
    // Nothing happens when the editor is gone, the index is out of range or the text is unchanged.
    if (m_pEditor.isNull() || group < 0 || group >= static_cast<std::int32_t>(m_Groups.size())) return;
    const CTVRString text = m_pEditor->GetText();
    if (text == m_Groups[static_cast<std::size_t>(group)].name) return;
    // Outside window view each channel recorded in the group takes the new name.
    if (m_nMode != kModeWindow && m_pChannels != nullptr) {
        for (const ItemRecord& record : m_Items) {
            if (record.group != group) continue;
            if (CTVRChannel* channel = m_pChannels->GetAt(static_cast<std::uint32_t>(record.channel))) {
                channel->m_group = text;
            }
        }
    }
    tvr::recordwnd::MarkCurvesModified(m_pCurves);
    // A name that another group bears already joins the two: one entry lists the channels once.
    std::int32_t existing = -1;
    // The last other group of the same name is the one joined.
    for (std::size_t g = 0; g < m_Groups.size(); ++g) {
        if (static_cast<std::int32_t>(g) != group && m_Groups[g].name == text)
            existing = static_cast<std::int32_t>(g);
    }
    // The joined group stays expanded if either was; the renamed entry is erased. Its channels
    // already carry the shared name, so FillTree lists them under that group, and the records with
    // shifted group indices are rebuilt there.
    if (existing >= 0) {
        m_Groups[static_cast<std::size_t>(existing)].expanded =
            m_Groups[static_cast<std::size_t>(existing)].expanded ||
            m_Groups[static_cast<std::size_t>(group)].expanded;
        m_Groups.erase(m_Groups.begin() + group);
    } else {
        m_Groups[static_cast<std::size_t>(group)].name = text;
    }
    FillTree(nullptr);
}

// Outside window view the group's channels lose their group and move to the root; the entry is
// removed and the tree rebuilt.
void CTVRChannelTree::DeleteGroup()
{
    if (m_bReadOnly) return;
    HTREEITEM item = m_pTree->GetFirstSelectedItem();
    if (GetItemKind(item) != ItemKind::Group) return;
    const std::int32_t group = GetItemIndex(item);
    if (group < 0 || group >= static_cast<std::int32_t>(m_Groups.size())) return;
    if (m_nMode != kModeWindow && m_pChannels != nullptr) {
        for (const ItemRecord& record : m_Items) {
            if (record.group != group) continue;
            if (CTVRChannel* channel = m_pChannels->GetAt(static_cast<std::uint32_t>(record.channel))) {
                channel->m_group.Empty();
            }
        }
    }
    tvr::recordwnd::MarkCurvesModified(m_pCurves);
    m_Groups.erase(m_Groups.begin() + group);
    FillTree(nullptr);
}

// ---- dragging ----

void CTVRChannelTree::BeginDrag()
{
    // Collects one drag entry per dragged channel and the items a drop here would move.
    std::vector<tvr::recordwnd::ChannelDragEntry> entries;
    std::vector<HTREEITEM> dragged;
    // Window view takes group and name from the curve, file view from the channel; an item without
    // a source gives an empty entry.
    auto entryOf = [this](const ItemRecord& record) {
        tvr::recordwnd::ChannelDragEntry entry;
        if (m_nMode == kModeWindow) {
            if (const CTVRPlot* plot = GetCurve(record)) {
                entry.group = plot->GetGroup();
                entry.name = plot->GetName();
            }
        } else if (m_pChannels != nullptr) {
            if (const CTVRChannel* channel = m_pChannels->GetAt(static_cast<std::uint32_t>(record.channel))) {
                entry.group = channel->m_group;
                entry.name = channel->m_name;
            }
        }
        return entry;
    };
    for (HTREEITEM item = m_pTree->GetFirstSelectedItem(); item != nullptr;
         item = m_pTree->GetNextSelectedItem(item)) {
        // A selected group brings all its channels into the text.
        if (GetItemKind(item) == ItemKind::Group) {
            dragged.push_back(item);
            for (int c = 0; c < item->childCount(); ++c) {
                if (const ItemRecord* record = RecordOf(item->child(c))) entries.push_back(entryOf(*record));
            }
        } else if (const ItemRecord* record = RecordOf(item)) {
            dragged.push_back(item);
            entries.push_back(entryOf(*record));
        }
    }
    // With nothing draggable no drag starts.
    if (dragged.empty()) return;

    auto* drag = new QDrag(m_pTree);
    // The drag takes over the mime data.
    drag->setMimeData(tvr::recordwnd::MakeChannelDragMimeData(tvr::recordwnd::BuildChannelDragText(entries)));
    QPixmap picture;
    if (m_pTree->CreateDragBitmap(picture)) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(0, 0));
    }
    m_pTree->ClearDropHighlight();
    // The dragged items and the running flag are set before the drag runs, since drops arrive
    // during its nested event loop and are checked against them.
    m_DraggedItems = std::move(dragged);
    m_bDragRunning = true;
    // The tree may be deleted while the drag runs; the QPointer tells whether its members may
    // still be touched.
    QPointer<CTVRChannelTree> self(this);
    if (DragRunnerSlot()) {
        DragRunnerSlot()(*drag);
    } else {
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    }
    // Deleted later, after control has left the drag.
    drag->deleteLater();
    if (self.isNull()) return;
    // A drag that ended anywhere else leaves nothing behind for a later drop.
    m_bDragRunning = false;
    m_DraggedItems.clear();
    m_pTree->ClearDropHighlight();
}

bool CTVRChannelTree::eventFilter(QObject* watched, QEvent* event)
{
    // Only drag events of the tree's viewport are handled here.
    if (m_pTree == nullptr || watched != m_pTree->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // Only this tree's own running drag with this process's token is taken; anything else
            // is refused.
            if (!m_bDragRunning || !tvr::recordwnd::ReadOwnChannelDrag(drag->mimeData())) {
                drag->ignore();
                return true;
            }
            // With Ctrl held a copy is proposed on entry, but OnDragMove and OnDrop refuse it.
            drag->setDropAction((drag->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
            drag->accept();
            return true;
        }
        case QEvent::DragMove:
            OnDragMove(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            m_pTree->ClearDropHighlight();
            return true;
        case QEvent::Drop:
            OnDrop(static_cast<QDropEvent*>(event));
            return true;
        default:
            return QWidget::eventFilter(watched, event);
    }
}

void CTVRChannelTree::OnDragMove(QDragMoveEvent* event)
{
    if (!m_bDragRunning || !tvr::recordwnd::ReadOwnChannelDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The point's y is held inside the viewport and its x at 0 or more, so an item is found at the
    // edges too.
    QPoint point = event->position().toPoint();
    const QRect client = m_pTree->viewport()->rect();
    point.setY(std::clamp(point.y(), client.top(), std::max(client.top(), client.bottom())));
    HTREEITEM hit = m_pTree->itemAt(QPoint(std::max(point.x(), 0), point.y()));
    if (hit != nullptr) {
        const QRect row = m_pTree->visualItemRect(hit);
        // Within half a row of the top the view scrolls up by one item, within half a row of the
        // bottom down by one. With 20-pixel rows and the top at 0, y below 10 scrolls up.
        if (point.y() < client.top() + row.height() / 2) {
            if (HTREEITEM above = m_pTree->itemAbove(m_pTree->itemAt(0, 0))) {
                m_pTree->scrollToItem(above, QAbstractItemView::PositionAtTop);
            }
        } else if (point.y() > client.bottom() - row.height() / 2) {
            if (HTREEITEM top = m_pTree->itemAt(0, 0)) {
                if (HTREEITEM below = m_pTree->itemBelow(top)) {
                    m_pTree->scrollToItem(below, QAbstractItemView::PositionAtTop);
                }
            }
        }
        // Scrolling moved the items, so the hit is looked up again before it is highlighted.
        hit = m_pTree->itemAt(QPoint(std::max(point.x(), 0), point.y()));
        m_pTree->ClearDropHighlight();
        if (hit != nullptr) m_pTree->SetItemStateEx(hit, TVIS_DROPHILITED, TVIS_DROPHILITED);
    }
    // With Ctrl held the move is refused.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CTVRChannelTree::OnDrop(QDropEvent* event)
{
    // Only this tree's own running drag, without Ctrl, drops here.
    if (!m_bDragRunning || !tvr::recordwnd::ReadOwnChannelDrag(event->mimeData()) ||
        (event->modifiers() & Qt::ControlModifier)) {
        m_pTree->ClearDropHighlight();
        event->ignore();
        return;
    }
    // The target is the highlighted item from the last move, otherwise the item under the held
    // point.
    HTREEITEM target = nullptr;
    for (HTREEITEM item = m_pTree->GetFirstVisibleItem(); item != nullptr;
         item = m_pTree->GetNextVisibleItem(item)) {
        if (m_pTree->GetItemState(item, TVIS_DROPHILITED) != 0) {
            target = item;
            break;
        }
    }
    if (target == nullptr) {
        QPoint point = event->position().toPoint();
        const QRect client = m_pTree->viewport()->rect();
        point.setY(std::clamp(point.y(), client.top(), std::max(client.top(), client.bottom())));
        target = m_pTree->itemAt(QPoint(std::max(point.x(), 0), point.y()));
    }
    MoveDraggedItems(target);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CTVRChannelTree::MoveDraggedItems(HTREEITEM target)
{
    // Taking the list leaves nothing for a second drop.
    std::vector<HTREEITEM> dragged = std::move(m_DraggedItems);
    m_DraggedItems.clear();
    m_pTree->ClearDropHighlight();
    const ItemKind targetKind = GetItemKind(target);
    // No target or nothing dragged changes nothing and rebuilds nothing.
    if (dragged.empty() || targetKind == ItemKind::None) return;

    if (m_nMode != kModeWindow) {
        if (m_pChannels == nullptr) return;
        // The target's group comes from a group item or from a channel's record; an ungrouped
        // channel gives kNoGroup, so dropping there ungroups.
        std::int32_t targetGroup = kNoGroup;
        if (targetKind == ItemKind::Group) {
            targetGroup = GetItemIndex(target);
        } else if (const ItemRecord* record = RecordOf(target)) {
            targetGroup = record->group;
        }
        if (targetGroup != kNoGroup &&
            (targetGroup < 0 || targetGroup >= static_cast<std::int32_t>(m_Groups.size())))
            return;
        bool moved = false;
        for (HTREEITEM item : dragged) {
            ItemRecord* record = RecordOf(item);
            // Channels already in the target group are skipped, and so are dragged group items,
            // which have no record.
            if (record == nullptr || record->group == targetGroup) continue;
            CTVRChannel* channel = m_pChannels->GetAt(static_cast<std::uint32_t>(record->channel));
            if (channel == nullptr) continue;
            if (targetGroup == kNoGroup) {
                channel->m_group.Empty();
            } else {
                channel->m_group = m_Groups[static_cast<std::size_t>(targetGroup)].name;
            }
            record->group = targetGroup;
            moved = true;
        }
        if (moved) tvr::recordwnd::MarkCurvesModified(m_pCurves);
        // The tree is rebuilt even when nothing moved, showing the records' new groups.
        FillTree(nullptr);
        return;
    }

    // Window view: each dragged curve goes to the target's pane.
    if (m_pCurves == nullptr) return;
    // The target pane comes from a group item or from the pane of a channel's record.
    std::int32_t targetPane = -1;
    if (targetKind == ItemKind::Group) {
        targetPane = GetItemIndex(target);
    } else if (const ItemRecord* record = RecordOf(target)) {
        targetPane = record->pane;
    }
    // Record pointers stay valid through the loop, since m_Items is not resized before FillTree.
    std::vector<ItemRecord*> sources;
    for (HTREEITEM item : dragged) {
        if (ItemRecord* record = RecordOf(item)) sources.push_back(record);
    }
    if (tvr::recordwnd::CanMovePlots(m_pCurves) && targetPane >= 0) {
        tvr::recordwnd::SetCurveAutoRedraw(m_pCurves, false);
        for (ItemRecord* source : sources) {
            // Removing panes can leave the target out of range; then the remaining curves stay.
            if (targetPane < 0 || targetPane >= m_pCurves->GetPaneCount()) break;
            const CTVRCurvePane* pane = m_pCurves->GetPane(source->pane);
            CTVRPlot* plot = GetCurve(*source);
            if (pane == nullptr || plot == nullptr) continue;
            // A pane's only curve dropped on its own pane stays where it is.
            if (source->pane == targetPane && pane->GetPlotCount() == 1) continue;
            // The curve and its axis are copied before the removal destroys them.
            CTVRPlot copy(m_pCurves);
            copy.CopyFrom(*plot);
            // The curve's axis goes with the curve; it may vanish with the removal.
            CTVRYAxis axis(m_pCurves);
            if (plot->GetYAxis() != nullptr) axis.CopyFrom(*plot->GetYAxis());
            if (plot->GetChannel() != nullptr) axis.SetUnit(plot->GetChannel()->GetUnit());
            // Removing a pane's last curve may remove the pane too.
            const std::int32_t panesBefore = m_pCurves->GetPaneCount();
            const std::int32_t fromPane = source->pane;
            const std::int32_t fromPlot = source->plot;
            if (!tvr::recordwnd::RemovePanePlot(m_pCurves, fromPane, fromPlot)) continue;
            const bool paneGone = m_pCurves->GetPaneCount() < panesBefore;
            // Later curves of the same pane move down one plot, and when the pane went, later
            // panes move down one. Removing the only curve of pane 1 turns pane 2 into pane 1 and
            // a target of 3 into 2.
            for (ItemRecord& record : m_Items) {
                if (&record == source) continue;
                if (record.pane == fromPane && record.plot > fromPlot) --record.plot;
                if (paneGone && record.pane > fromPane) --record.pane;
            }
            if (paneGone && targetPane > fromPane) --targetPane;
            // The source has no curve until FillTree rebuilds the records from the panes.
            source->pane = -1;
            source->plot = -1;
            if (targetPane >= 0 && targetPane < m_pCurves->GetPaneCount()) {
                tvr::recordwnd::AddPlotCopyToPane(m_pCurves, targetPane, copy, &axis);
            }
        }
        tvr::recordwnd::SetCurveAutoRedraw(m_pCurves, true);
    }
    FillTree(nullptr);
}

// ---- layout ----

void CTVRChannelTree::resizeEvent(QResizeEvent* event)
{
    // The children follow each resize.
    QWidget::resizeEvent(event);
    LayoutChildren();
}

void CTVRChannelTree::LayoutChildren()
{
    // In selection mode the tree fills the widget with no minimum width. Otherwise it stands above
    // a 40-pixel strip whose middle holds the buttons, the file button 10 pixels from the left and
    // the window button 10 from the right.
    const int width = this->width();
    const int height = this->height();
    if (m_nMode == kModeSelection) {
        if (minimumWidth() != 0) setMinimumWidth(0);
        m_pTree->setGeometry(0, 0, width, height);
        m_pFileButton->hide();
        m_pWindowButton->hide();
        return;
    }
    const QSize fileSize = m_pFileButton->size();
    const QSize windowSize = m_pWindowButton->size();
    // Both buttons stand side by side whatever the pane's width: the pane is not made narrower than they
    // need, or the window-view button would cover the file-view button.
    const int needed = 10 + fileSize.width() + 10 + windowSize.width() + 10;
    if (minimumWidth() != needed) setMinimumWidth(needed);
    m_pTree->setGeometry(0, 0, width, std::max(height - 40, 0));
    m_pFileButton->move(10, height - 20 - fileSize.height() / 2);
    m_pWindowButton->move(width - 10 - windowSize.width(), height - 20 - windowSize.height() / 2);
}
