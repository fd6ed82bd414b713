/*
 * Shows the display settings as a three-level tree of sub-windows, their Y axes and the plots on
 * each axis, next to a list of ready-made structures and buttons for a new sub-window and a new Y
 * axis. The page edits its own copy of the settings plus one expanded flag per sub-window through
 * the structure_edit functions, then rebuilds the whole tree from the tables and tells the curve
 * window that something changed. Every tree item carries an id: the sub-window index,
 * kStructAxisIdBase plus the axis index, or kStructPlotIdBase plus the plot index. Dragging packs
 * the selected ids into a private MIME payload; a drop is taken only from the page's own running
 * drag, decoded, checked against the tables and applied as one move. SetSettings comes before
 * OnInitDialog, which builds the first tree.
 */
#include "curvewnd/structure_page.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/structure_edit.h"
#include "platform/qt/qstring_codec.h"

#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using tvr::platform::ToQString;

namespace {

// Icons of the three levels, drawn here (16 x 16, transparent around the figure): a sub-window, a Y axis
// with ticks, a curve.
QIcon StructureIcon(int level)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Level 0 draws the sub-window, level 1 the axis, and any other value the curve.
    switch (level) {
        case 0:
            painter.setPen(QColor(0, 0, 128));
            painter.setBrush(Qt::white);
            painter.drawRect(1, 2, 13, 11);
            painter.fillRect(2, 3, 12, 2, QColor(0, 0, 128));
            break;
        case 1:
            painter.setPen(Qt::black);
            painter.drawLine(7, 1, 7, 14);
            for (int y = 2; y <= 14; y += 3) painter.drawLine(4, y, 7, y);
            break;
        default:
            painter.setPen(QPen(QColor(192, 0, 0), 2));
            painter.drawPolyline(QPolygon({QPoint(1, 12), QPoint(5, 5), QPoint(9, 10), QPoint(14, 3)}));
            break;
    }
    return QIcon(pixmap);
}

// Appends the value as four bytes, lowest byte first; 0x01020304 becomes 04 03 02 01.
void PutUint32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) bytes.append(static_cast<char>((value >> shift) & 0xFFu));
}

// Reads four bytes at offset back in the order PutUint32 wrote them, highest byte last; the caller
// must make sure offset + 3 lies inside the array.
std::uint32_t GetUint32(const QByteArray& bytes, qsizetype offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// The item data holds the id that RebuildTree stored with SetItemData, cut back to 32 bits.
std::int32_t ItemId(HTREEITEM item) { return static_cast<std::int32_t>(CTVRTreeCtrl::GetItemData(item)); }

}  // namespace

// Builds the controls and registers each under its id in m_Controls; the settings copy is created
// later, by SetSettings or by OnInitDialog.
CTVRStructPage::CTVRStructPage(QWidget* parent) : QWidget(parent)
{
    auto* group = m_Controls.Add(kGroupBoxId, new QGroupBox(this));
    m_pTree = m_Controls.Add(kTreeId, new CTVRTreeCtrl(group));
    m_pTree->SetDlgCtrlID(kTreeId);
    // Makes this page the receiver of the tree's notifications, which reach OnTreeNotify and start
    // the drags.
    m_pTree->SetNotifyTarget(this);
    m_pTree->setIconSize(QSize(16, 16));
    m_pTree->setRootIsDecorated(true);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_pTree);

    m_pLabel = m_Controls.Add(kLabelId, new QLabel(this));
    m_pStructureList = m_Controls.Add(kStructureListId, new QComboBox(this));
    m_pNewWindow = m_Controls.Add(kNewWindowId, new QPushButton(this));
    m_pNewYAxis = m_Controls.Add(kNewYAxisId, new QPushButton(this));
    // Without auto-default a focused button does not become the dialog's default button, so Enter
    // in the tree does not press it.
    m_pNewWindow->setAutoDefault(false);
    m_pNewYAxis->setAutoDefault(false);

    // The tree grows with the page; the list stays at the top right, the buttons at the bottom right.
    auto* side = new QVBoxLayout;
    side->addWidget(m_pLabel);
    side->addWidget(m_pStructureList);
    side->addStretch(1);
    side->addWidget(m_pNewWindow);
    side->addWidget(m_pNewYAxis);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(side);

    // activated fires only on a user's choice, not on setCurrentIndex, so UpdateData(false) never
    // applies a structure by itself.
    connect(m_pStructureList, &QComboBox::activated, this, [this](int index) { OnStructureChosen(index); });
    connect(m_pNewWindow, &QPushButton::clicked, this, [this] { OnNewWindow(); });
    connect(m_pNewYAxis, &QPushButton::clicked, this, [this] { OnNewYAxis(); });
    // Expansion changes are written back into the flags and the axes, so that the next rebuild
    // opens the same items.
    connect(m_pTree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { OnItemExpansion(item, true); });
    connect(m_pTree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { OnItemExpansion(item, false); });

    // The drop target: the tree's viewport, where the drag events arrive.
    m_pTree->viewport()->setAcceptDrops(true);
    // Drag, drop and resize events arrive at the viewport, so they are caught here in eventFilter
    // rather than in the tree.
    m_pTree->viewport()->installEventFilter(this);
}

CTVRStructPage::~CTVRStructPage()
{
    // The tree may outlive the page: without the filter and the notify target it no longer calls
    // back into it.
    m_pTree->viewport()->removeEventFilter(this);
    m_pTree->SetNotifyTarget(nullptr);
}

void CTVRStructPage::SetSettings(const CTVRDisplaySettings& settings)
{
    // Stores a copy; edits on the page change only this copy.
    m_pSettings = std::make_unique<CTVRDisplaySettings>(settings);
}

std::int32_t CTVRStructPage::Language() const
{
    // Without a curve window the texts are loaded for language 0.
    return m_pCurveWnd != nullptr ? m_pCurveWnd->GetLanguage() : 0;
}

bool CTVRStructPage::ShowGroups() const
{
    // Group prefixes follow the curve window's own settings, not the page's copy; without a curve
    // window they are off.
    return m_pCurveWnd != nullptr && m_pCurveWnd->GetSettings().LegendGroup;
}

void CTVRStructPage::SetModified()
{
    // Without a curve window an edit is not reported anywhere.
    if (m_pCurveWnd != nullptr) m_pCurveWnd->SetModified(true);
}

void CTVRStructPage::OnInitDialog()
{
    // With no prior SetSettings the page works on empty default settings instead of a null
    // pointer.
    if (!m_pSettings) m_pSettings = std::make_unique<CTVRDisplaySettings>();
    m_Controls.SetLanguage(Language());
    m_Controls.SetTextById(kLabelId, 10022);
    // The tree stands in a frame without a title: a screen reader hears it by the page's name.
    m_pTree->setAccessibleName(ToQString(m_Controls.LoadText(10037).View()));
    m_pStructureList->clear();
    // The list order matters: OnStructureChosen passes the chosen row number straight on as the
    // structure number, and only rows 1 to 4 apply a structure.
    for (const std::int32_t id : {10031, 10032, 10040, 10033, 10034}) {
        m_pStructureList->addItem(ToQString(m_Controls.LoadText(id).View()));
    }
    m_Controls.SetTextById(kNewWindowId, 10038);
    m_Controls.SetTextById(kNewYAxisId, 10039);

    // One flag per used sub-window, a negative count giving none; together with the next line
    // every item of the first tree starts collapsed.
    m_Expanded.assign(static_cast<std::size_t>(std::max(m_pSettings->GetUsedSubWindowCount(), 0)), false);
    for (CTVRYAxisSettings& axis : m_pSettings->YAxes) axis.Expanded = false;
    UpdateData(false);
    RebuildTree(nullptr);
    // Cleared only after the first build, so that resizes during set-up do not rebuild the tree.
    m_bInitialising = false;
    // The width at build time; a later resize rebuilds only when the width really differs from it.
    m_nLastTreeWidth = m_pTree->viewport()->width();
}

void CTVRStructPage::UpdateData(bool save)
{
    // true reads the list's row into m_nStructure, false shows m_nStructure in the list.
    if (save) {
        m_nStructure = m_pStructureList->currentIndex();
    } else {
        m_pStructureList->setCurrentIndex(m_nStructure);
    }
}

// ---- the tree ----

HTREEITEM CTVRStructPage::GetSelectedCaret() const
{
    // Qt gives a focused view a current item of its own accord: only a selected caret counts.
    HTREEITEM caret = m_pTree->currentItem();
    return caret != nullptr && m_pTree->GetItemState(caret, TVIS_SELECTED) != 0 ? caret : nullptr;
}

// The item at the viewport's top-left corner, or null for an empty tree; passing it to RebuildTree
// keeps the scroll position.
HTREEITEM CTVRStructPage::GetTopItem() const { return m_pTree->itemAt(QPoint(0, 0)); }

CTVRString CTVRStructPage::GetWindowLabel(std::int32_t window) const
{
    // The label lists the window's plots as far as they fit the viewport width in the tree's font;
    // without settings it is empty.
    if (!m_pSettings) return CTVRString();
    return StructureWindowLabel(
        *m_pSettings, StructureWindowPlots(*m_pSettings, window), ShowGroups(),
        [this](const CTVRString& text) {
            return m_pTree->fontMetrics().horizontalAdvance(ToQString(text.View()));
        },
        m_pTree->viewport()->width());
}

// Rebuilds every item from the tables. When keep is given, its distance in visible items from the
// first visible item is counted first (0 if not found), and after the rebuild the item that many
// steps down is scrolled to the top; e.g. keep being the third visible item gives two steps.
void CTVRStructPage::RebuildTree(HTREEITEM keep)
{
    if (!m_pSettings) return;
    std::int32_t steps = 0;
    if (keep != nullptr) {
        std::int32_t counted = 0;
        for (HTREEITEM item = m_pTree->GetFirstVisibleItem(); item != nullptr;
             item = m_pTree->GetNextVisibleItem(item), ++counted) {
            if (item == keep) {
                steps = counted;
                break;
            }
        }
    }

    const CTVRDisplaySettings& settings = *m_pSettings;
    const auto windowCount = static_cast<std::int32_t>(m_Expanded.size());
    const auto axisCount = static_cast<std::int32_t>(settings.YAxes.size());
    // One pass over the tables: the axes of each sub-window and the plots of each axis, in table order.
    std::vector<std::vector<std::int32_t>> windowAxes(m_Expanded.size());
    std::vector<std::vector<std::int32_t>> windowPlots(m_Expanded.size());
    std::vector<std::vector<std::int32_t>> axisPlots(settings.YAxes.size());
    for (std::int32_t j = 0; j < axisCount; ++j) {
        const std::int32_t window = settings.YAxes[static_cast<std::size_t>(j)].SubIndex;
        // An axis whose SubIndex lies outside the flags is left out of the tree.
        if (window >= 0 && window < windowCount) windowAxes[static_cast<std::size_t>(window)].push_back(j);
    }
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(settings.Plots.size()); ++k) {
        // A negative result means the plot has no usable axis; such a plot is not shown anywhere.
        const std::int32_t axis = StructurePlotAxis(settings, k);
        if (axis < 0) continue;
        axisPlots[static_cast<std::size_t>(axis)].push_back(k);
        const std::int32_t window = settings.YAxes[static_cast<std::size_t>(axis)].SubIndex;
        if (window >= 0 && window < windowCount) windowPlots[static_cast<std::size_t>(window)].push_back(k);
    }
    // True only for a non-empty list in which every plot is hidden, so windows and axes without
    // any plot stay in the tree.
    auto allHidden = [&settings](const std::vector<std::int32_t>& plots) {
        return !plots.empty() && std::all_of(plots.begin(), plots.end(), [&settings](std::int32_t k) {
            return IsStructurePlotHidden(settings.Plots[static_cast<std::size_t>(k)]);
        });
    };

    // Marks the rebuild so that resize events raised by clearing and refilling the tree do not
    // start another rebuild.
    m_bRebuilding = true;
    m_pTree->setUpdatesEnabled(false);
    // clear() deletes every item, including the one the drop highlight points at, so the pointer
    // is dropped first.
    m_hDropTarget = nullptr;
    m_pTree->clear();
    const bool showGroups = ShowGroups();
    const QIcon icons[3] = {StructureIcon(0), StructureIcon(1), StructureIcon(2)};
    const auto measure = [this](const CTVRString& text) {
        return m_pTree->fontMetrics().horizontalAdvance(ToQString(text.View()));
    };
    // Labels are fitted to the width of this moment; a later change of width triggers a rebuild
    // from eventFilter.
    const std::int32_t width = m_pTree->viewport()->width();
    std::vector<HTREEITEM> toExpand;
    for (std::int32_t i = 0; i < windowCount; ++i) {
        // A window whose plots are all hidden is skipped together with its axes.
        if (allHidden(windowPlots[static_cast<std::size_t>(i)])) continue;
        auto* windowItem = new QTreeWidgetItem(m_pTree);
        windowItem->setText(
            0, ToQString(StructureWindowLabel(settings, windowPlots[static_cast<std::size_t>(i)], showGroups,
                                              measure, width)
                             .View()));
        windowItem->setIcon(0, icons[0]);
        CTVRTreeCtrl::SetItemData(windowItem, static_cast<quintptr>(i));
        // The expand indicator is shown even on an empty window, and likewise on an empty axis
        // below.
        windowItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // Expansions are gathered here and applied once all items exist.
        if (m_Expanded[static_cast<std::size_t>(i)]) toExpand.push_back(windowItem);
        for (const std::int32_t j : windowAxes[static_cast<std::size_t>(i)]) {
            const std::vector<std::int32_t>& plots = axisPlots[static_cast<std::size_t>(j)];
            if (allHidden(plots)) continue;
            const CTVRYAxisSettings& axis = settings.YAxes[static_cast<std::size_t>(j)];
            auto* axisItem = new QTreeWidgetItem(windowItem);
            axisItem->setText(0, ToQString(StructureAxisLabel(axis).View()));
            axisItem->setIcon(0, icons[1]);
            CTVRTreeCtrl::SetItemData(axisItem, static_cast<quintptr>(kStructAxisIdBase + j));
            axisItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            if (axis.Expanded) toExpand.push_back(axisItem);
            for (const std::int32_t k : plots) {
                const CTVRPlotSettings& plot = settings.Plots[static_cast<std::size_t>(k)];
                // Hidden plots are skipped one by one, so an axis with some visible plots shows
                // only those.
                if (IsStructurePlotHidden(plot)) continue;
                auto* plotItem = new QTreeWidgetItem(axisItem);
                plotItem->setText(0, ToQString(StructurePlotLabel(plot, showGroups).View()));
                plotItem->setIcon(0, icons[2]);
                CTVRTreeCtrl::SetItemData(plotItem, static_cast<quintptr>(kStructPlotIdBase + k));
                // Plots are the leaves of the tree and get no indicator.
                plotItem->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
            }
        }
    }
    for (HTREEITEM item : toExpand) item->setExpanded(true);
    m_pTree->setUpdatesEnabled(true);
    m_bRebuilding = false;

    HTREEITEM first = m_pTree->GetFirstVisibleItem();
    // Walks the counted steps from the first visible item and stops early at the last item, so a
    // shorter tree scrolls as far as it can.
    for (std::int32_t step = 0; step < steps && first != nullptr; ++step) {
        HTREEITEM next = m_pTree->GetNextVisibleItem(first);
        if (next == nullptr) break;
        first = next;
    }
    if (first != nullptr) m_pTree->scrollToItem(first, QAbstractItemView::PositionAtTop);
}

HTREEITEM CTVRStructPage::FindItemById(std::int32_t id) const
{
    // The iterator also visits children of collapsed items, so any id present in the tree is
    // found; the first match wins.
    for (QTreeWidgetItemIterator it(m_pTree); *it != nullptr; ++it) {
        if (ItemId(*it) == id) return *it;
    }
    return nullptr;
}

// Leaves the selection alone when the id is not in the tree, e.g. a window whose plots are all
// hidden.
void CTVRStructPage::SelectItemById(std::int32_t id)
{
    HTREEITEM item = FindItemById(id);
    if (item == nullptr) return;
    for (HTREEITEM selected = m_pTree->GetFirstSelectedItem(); selected != nullptr;
         selected = m_pTree->GetNextSelectedItem(selected)) {
        // Clears every other selected item, so afterwards exactly the found item is selected and
        // is the caret.
        if (selected != item) m_pTree->SetItemStateEx(selected, 0, TVIS_SELECTED);
    }
    m_pTree->SetItemStateEx(item, TVIS_SELECTED | TVIS_CARET, TVIS_SELECTED | TVIS_CARET);
    m_pTree->scrollToItem(item);
}

void CTVRStructPage::OnItemExpansion(QTreeWidgetItem* item, bool expanded)
{
    if (item == nullptr || !m_pSettings) return;
    const std::int32_t id = ItemId(item);
    // Window ids store the flag when in range; axis ids set Expanded on the axis GetYAxisAt
    // returns, if any; plot ids change nothing.
    if (id < kStructAxisIdBase) {
        if (id >= 0 && id < static_cast<std::int32_t>(m_Expanded.size())) {
            m_Expanded[static_cast<std::size_t>(id)] = expanded;
        }
    } else if (id < kStructPlotIdBase) {
        if (CTVRYAxisSettings* axis = m_pSettings->GetYAxisAt(id - kStructAxisIdBase))
            axis->Expanded = expanded;
    }
}

// ---- edits ----

void CTVRStructPage::OnStructureChosen(std::int32_t index)
{
    // The row is pushed into the list and read back into m_nStructure, so the stored structure
    // always matches what the list shows.
    if (!m_pSettings) return;
    m_pStructureList->setCurrentIndex(index);
    UpdateData(true);
    // Other rows are only remembered; rows 1 to 4 rebuild the axes and replace the flags.
    if (m_nStructure < 1 || m_nStructure > 4) return;
    ApplyWindowStructure(*m_pSettings, m_Expanded, m_nStructure);
    RebuildTree(nullptr);
    SetModified();
}

void CTVRStructPage::OnNewWindow()
{
    if (!m_pSettings) return;
    // With nothing selected the new window goes after the last one; with no windows the reference
    // is -1, which gives window 0.
    std::int32_t reference = static_cast<std::int32_t>(m_Expanded.size()) - 1;
    HTREEITEM item = GetSelectedCaret();
    while (item != nullptr && ItemId(item) >= kStructAxisIdBase) item = m_pTree->GetPrevVisibleItem(item);
    if (item != nullptr) reference = ItemId(item);
    const std::int32_t added = InsertStructureWindow(*m_pSettings, m_Expanded, reference);
    RebuildTree(GetTopItem());
    // The new window's id is its index, so the returned index selects it directly.
    SelectItemById(added);
    SetModified();
}

void CTVRStructPage::OnNewYAxis()
{
    HTREEITEM item = GetSelectedCaret();
    // A new axis needs a selected item to place it by; -1 from the insert means the id named
    // nothing usable, and then nothing is rebuilt or marked.
    if (item == nullptr || !m_pSettings) return;
    const std::int32_t added = InsertStructureYAxis(*m_pSettings, m_Expanded, ItemId(item));
    if (added < 0) return;
    RebuildTree(GetTopItem());
    SelectItemById(kStructAxisIdBase + added);
    SetModified();
}

void CTVRStructPage::MoveYAxis(std::int32_t from, std::int32_t to, std::int32_t window)
{
    if (!m_pSettings) return;
    // These three wrappers pass the indexes straight on and report a change even if the move found
    // them out of range; none of them rebuilds the tree.
    MoveStructureYAxis(*m_pSettings, from, to, window);
    SetModified();
}

void CTVRStructPage::MovePlot(std::int32_t from, std::int32_t to, std::int32_t axis)
{
    if (!m_pSettings) return;
    MoveStructurePlot(*m_pSettings, from, to, axis);
    SetModified();
}

void CTVRStructPage::MoveWindow(std::int32_t from, std::int32_t to)
{
    if (!m_pSettings) return;
    MoveStructureWindow(*m_pSettings, m_Expanded, from, to);
    SetModified();
}

void CTVRStructPage::MoveItem(std::int32_t draggedId, std::int32_t targetId)
{
    if (!m_pSettings) return;
    // Reports a change only when the move was actually made; the tree is not rebuilt here.
    if (MoveStructureItem(*m_pSettings, m_Expanded, draggedId, targetId)) SetModified();
}

// ---- drag ----

std::vector<std::int32_t> CTVRStructPage::CollectDragIds() const
{
    // An item is skipped when its parent or grandparent was already listed in this walk, since
    // moving a window or axis carries its children along with it.
    std::vector<std::int32_t> ids;
    std::set<HTREEITEM> listed;
    for (HTREEITEM item = m_pTree->GetFirstSelectedItem(); item != nullptr;
         item = m_pTree->GetNextSelectedItem(item)) {
        HTREEITEM parent = item->parent();
        HTREEITEM grandparent = parent != nullptr ? parent->parent() : nullptr;
        if ((parent != nullptr && listed.count(parent) != 0) ||
            (grandparent != nullptr && listed.count(grandparent) != 0)) {
            continue;
        }
        listed.insert(item);
        ids.push_back(ItemId(item));
    }
    return ids;
}

QByteArray CTVRStructPage::EncodeDragIds(const std::vector<std::int32_t>& ids)
{
    // Layout: a magic word, the id count, then each id, four bytes apiece; two ids give 16 bytes.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(8 + 4 * ids.size()));
    PutUint32(bytes, kStructDragMagic);
    PutUint32(bytes, static_cast<std::uint32_t>(ids.size()));
    for (const std::int32_t id : ids) PutUint32(bytes, static_cast<std::uint32_t>(id));
    return bytes;
}

LRESULT CTVRStructPage::StartDrag()
{
    const std::vector<std::int32_t> ids = CollectDragIds();
    // With no ids no drag starts; 1 is returned instead of 0.
    if (ids.empty()) return 1;

    // exec runs a nested event loop, during which the page or the drag may be deleted; the guarded
    // pointers show afterwards whether they still exist.
    QPointer<CTVRStructPage> self(this);
    QPointer<QDrag> drag = new QDrag(m_pTree);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kStructDragMimeType), EncodeDragIds(ids));
    drag->setMimeData(data);
    QPixmap picture;
    if (m_pTree->CreateDragBitmap(picture)) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(0, 0));
    }
    m_pTree->ClearDropHighlight();
    // Remembers the payload so that OnDrop can tell this page's own drag from others.
    m_pDragData = data;
    if (m_DragRunner) {
        // When set, m_DragRunner runs the drag in place of exec.
        m_DragRunner(*drag);
    } else {
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    }
    if (drag) drag->deleteLater();
    // If the page was destroyed during the drag, none of its members are touched.
    if (!self) return 0;
    m_pDragData = nullptr;
    SetDropTarget(nullptr);
    return 0;
}

LRESULT CTVRStructPage::OnTreeNotify(CTVRTreeCtrl& /*tree*/, const TVRTreeNotify& notify)
{
    // Only the start of a drag is handled; every other notification returns 0.
    if (notify.code == TVN_BEGINDRAG) return StartDrag();
    return 0;
}

// ---- drop target ----

void CTVRStructPage::SetDropTarget(HTREEITEM item)
{
    // Keeps at most one item drop-highlighted: the old highlight is cleared before the new one is
    // set.
    if (item == m_hDropTarget) return;
    if (m_hDropTarget != nullptr) m_pTree->SetItemStateEx(m_hDropTarget, 0, TVIS_DROPHILITED);
    m_hDropTarget = item;
    if (item != nullptr) m_pTree->SetItemStateEx(item, TVIS_DROPHILITED, TVIS_DROPHILITED);
}

void CTVRStructPage::OnDragMove(QDragMoveEvent* event)
{
    // The pointer's y is clamped into the viewport, so a pointer above or below it still finds the
    // edge item; e.g. with height 200, y = 250 becomes 199.
    const std::int32_t height = m_pTree->viewport()->height();
    QPoint point = event->position().toPoint();
    point.setY(std::clamp(point.y(), 0, std::max(height - 1, 0)));
    HTREEITEM item = m_pTree->itemAt(point);
    SetDropTarget(item);
    // Pointing at an edge scrolls one item on, so that every item can be reached.
    if (item != nullptr) {
        HTREEITEM top = GetTopItem();
        HTREEITEM shown = nullptr;
        // At the top row the item before the current top is scrolled to the top, at the bottom row
        // the one after it, one item per move event.
        if (point.y() <= 0) {
            shown = top != nullptr ? m_pTree->GetPrevVisibleItem(top) : nullptr;
        } else if (point.y() >= height - 1) {
            shown = top != nullptr ? m_pTree->GetNextVisibleItem(top) : nullptr;
        }
        if (shown != nullptr) m_pTree->scrollToItem(shown, QAbstractItemView::PositionAtTop);
    }
    // The highlight is set even for foreign data or Ctrl, but only this page's MIME type without
    // Ctrl is accepted, as a move.
    if (!event->mimeData()->hasFormat(QString::fromLatin1(kStructDragMimeType)) ||
        (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

std::vector<std::int32_t> CTVRStructPage::DecodeDropIds(const QMimeData* data) const
{
    // Any failure returns an empty list, which OnDrop treats as a refused drop.
    if (data == nullptr || !m_pSettings) return {};
    const QByteArray bytes = data->data(QString::fromLatin1(kStructDragMimeType));
    if (bytes.size() < 8 || GetUint32(bytes, 0) != kStructDragMagic) return {};
    const std::uint64_t count = GetUint32(bytes, 4);
    // The count is widened to 64 bits, so 8 + 4 * count cannot overflow; the size must match
    // exactly, e.g. count 2 needs 16 bytes.
    if (count == 0 || static_cast<std::uint64_t>(bytes.size()) != 8 + 4 * count) return {};
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto id = static_cast<std::int32_t>(GetUint32(bytes, static_cast<qsizetype>(8 + 4 * i)));
        // One id not present in the current tables voids the whole payload.
        if (!IsStructureIdValid(*m_pSettings, m_Expanded, id)) return {};
        ids.push_back(id);
    }
    return ids;
}

bool CTVRStructPage::OnDrop(QDropEvent* event)
{
    // The target is taken before the highlight is cleared, since clearing resets m_hDropTarget.
    HTREEITEM target = m_hDropTarget;
    SetDropTarget(nullptr);
    // Only the drag this page's tree is running: the ids mean something only in the tree as built now.
    const bool own =
        m_pDragData != nullptr && (event->mimeData() == m_pDragData || event->source() == m_pTree);
    // Refused: a foreign drag, no item under the pointer, Ctrl held (which eventFilter offered as
    // a copy) or no settings.
    if (!own || target == nullptr || (event->modifiers() & Qt::ControlModifier) || !m_pSettings) return false;
    const std::vector<std::int32_t> ids = DecodeDropIds(event->mimeData());
    const std::int32_t targetId = ItemId(target);
    if (ids.empty() || !IsStructureIdValid(*m_pSettings, m_Expanded, targetId)) return false;

    // All ids are moved in one call; the tree is rebuilt even when nothing moved, and a change is
    // reported only if at least one move was made.
    const std::int32_t moves = MoveStructureItems(*m_pSettings, m_Expanded, ids, targetId);
    RebuildTree(GetTopItem());
    if (moves > 0) SetModified();
    return true;
}

bool CTVRStructPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only events of the tree's viewport are handled here; everything else goes to the base class.
    if (watched != m_pTree->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::DragEnter: {
            auto* enter = static_cast<QDragEnterEvent*>(event);
            // Foreign data is refused on entry; this page's own data is offered as a copy with
            // Ctrl held and as a move otherwise.
            if (!enter->mimeData()->hasFormat(QString::fromLatin1(kStructDragMimeType))) {
                enter->ignore();
                return true;
            }
            enter->setDropAction((enter->modifiers() & Qt::ControlModifier) ? Qt::CopyAction
                                                                            : Qt::MoveAction);
            enter->accept();
            return true;
        }
        case QEvent::DragMove:
            OnDragMove(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            SetDropTarget(nullptr);
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // Accepting the drop as a move tells the drag source the move happened; a refused drop
            // is ignored.
            if (OnDrop(drop)) {
                drop->setDropAction(Qt::MoveAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        case QEvent::Resize:
            // Sub-window labels are fitted to the width.
            if (!m_bInitialising && !m_bRebuilding && m_pTree->viewport()->width() != m_nLastTreeWidth) {
                m_nLastTreeWidth = m_pTree->viewport()->width();
                RebuildTree(GetTopItem());
            }
            // false lets the viewport handle the resize as well.
            return false;
        default:
            return QWidget::eventFilter(watched, event);
    }
}
