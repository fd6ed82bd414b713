/*
 * Builds the dialog that lists a record's channels in seven columns and lets the user change name,
 * unit, x step, x offset, y offset and y factor cell by cell, plus a small dialog that reads an x
 * step as days, hours, minutes and seconds. Each row's item keeps its channel's index in the
 * record under Qt::UserRole, so sorting and deleting can reorder rows without losing their
 * channel. Editing a cell puts an edit control over it; when the edit ends, that control sends
 * kEditEndMessage to the hidden window made in the constructor. That window's callback calls
 * OnEditEnd, which parses the text, writes the channel and marks the application modified. Double
 * clicks, cell edits and the context menu do nothing while the document is locked.
 */
#include "app/channel_edit_dlg.h"

#include "app/kalmoran_app.h"
#include "foundation/typed_number.h"
#include "app/kalmoran_doc.h"
#include "app/shell_host.h"
#include "controls/edit_ctrl.h"
#include "controls/list_ctrl.h"
#include "foundation/time.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

using tvr::app::AddButton;
using tvr::app::AddEdit;
using tvr::app::DoubleText;
using tvr::app::IntText;
using tvr::app::MB_OK;
using tvr::app::MB_YESNO;
using tvr::platform::FromQString;
using tvr::platform::ToQString;

namespace {

// A time span counts whole days in 32 bits; beyond that the time form has no meaning.
constexpr double kLargestTimeDelta = 86400.0 * 2147483647.0;

// Watches the list's viewport for double clicks (the list's own notification reaches only rows).
class DoubleClickFilter : public QObject {
public:
    // The parent owns the filter, so it is deleted with the dialog.
    DoubleClickFilter(QObject* parent, std::function<void()> onDoubleClick)
        : QObject(parent), m_onDoubleClick(std::move(onDoubleClick))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Any double click in the viewport, including the empty space below the last row, calls
        // the callback and is consumed, so the list itself never acts on it.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_onDoubleClick();
            return true;
        }
        // Every other event goes on to the viewport unchanged.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onDoubleClick;
};

// The keyboard's way to a cell: Left and Right choose the column of the current row, F2 and Enter edit
// the cell as a double click does.
class CellKeyFilter : public QObject {
public:
    // The list is the parent, so the filter lives exactly as long as the list it watches.
    CellKeyFilter(QTreeWidget* list, std::function<void()> onEdit)
        : QObject(list), m_list(list), m_onEdit(std::move(onEdit))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only key presses on the list itself are handled; events on its children pass through.
        if (watched != m_list || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key with any modifier other than the keypad flag, such as Shift+Left, is left to the
        // list's own handling.
        if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
        switch (key->key()) {
            case Qt::Key_F2:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_onEdit();
                return true;
            case Qt::Key_Left:
            case Qt::Key_Right: {
                QTreeWidgetItem* item = m_list->currentItem();
                if (item == nullptr) return false;
                const int step = key->key() == Qt::Key_Left ? -1 : 1;
                // The column stays within 0..columnCount-1: Left on column 0 stays on column 0,
                // and Right on the last column stays there.
                const int column = std::clamp(m_list->currentColumn() + step, 0, m_list->columnCount() - 1);
                // Only the current column changes; the row and its selection stay.
                m_list->setCurrentItem(item, column);
                return true;
            }
            default:
                return false;
        }
    }

private:
    QTreeWidget* m_list;
    std::function<void()> m_onEdit;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// delta dialog

CChannelDeltaDlg::CChannelDeltaDlg(CKalmoranApp* app, QWidget* parent)
    : CAppDialog(app, app != nullptr ? app->m_language : 0, parent)
{
    // The four edits get ids 1101 to 1104 in the order days, hours, minutes, seconds, which
    // UpdateData relies on when it uses 1101 + i.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("X Delta"), this));
    row->addWidget(AddEdit(m_controls, 1101, this));
    row->addWidget(new QLabel(QStringLiteral("T"), this));
    row->addWidget(AddEdit(m_controls, 1102, this));
    row->addWidget(new QLabel(QStringLiteral(":"), this));
    row->addWidget(AddEdit(m_controls, 1103, this));
    row->addWidget(new QLabel(QStringLiteral(":"), this));
    row->addWidget(AddEdit(m_controls, 1104, this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(OkCancelRow());
}

// With save true the edit texts are copied into the four strings; with save false the strings are
// written into the edits.
void CChannelDeltaDlg::UpdateData(bool save)
{
    // This order must match the ids 1101..1104 given to the edits in the constructor.
    CTVRString* const texts[] = {&m_days, &m_hours, &m_minutes, &m_seconds};
    for (std::int32_t i = 0; i < 4; ++i) {
        if (save) {
            *texts[i] = m_controls.GetText(1101 + i);
        } else {
            m_controls.SetText(1101 + i, *texts[i]);
        }
    }
}

namespace {

// An empty text counts as 0 and succeeds; otherwise the text is read with a decimal comma.
bool ReadPart(const CTVRString& text, double& value)
{
    value = 0.0;
    return text.IsEmpty() || ReadTypedNumber(text.View(), {.commaIsDecimal = true}, value);
}

}  // namespace

// Adds up the four parts as seconds, for example 1 T 2 : 3 : 4.5 gives 4.5 + 180 + 7200 + 86400 =
// 93784.5.
bool CChannelDeltaDlg::ReadSeconds(double& seconds) const
{
    double days = 0.0;
    double hours = 0.0;
    double minutes = 0.0;
    double secs = 0.0;
    if (!ReadPart(m_days, days) || !ReadPart(m_hours, hours) || !ReadPart(m_minutes, minutes) ||
        !ReadPart(m_seconds, secs))
        return false;
    seconds = secs + minutes * 60.0 + hours * 3600.0 + days * 86400.0;
    // A sum that overflows to infinity, or that is NaN, is refused.
    return std::isfinite(seconds);
}

void CChannelDeltaDlg::OnOK()
{
    UpdateData(true);
    double seconds = 0.0;
    if (!ReadSeconds(seconds)) {
        // The dialog stays open after an unreadable part.
        MessageById(80551, MB_OK);
        return;
    }
    // The parts are read again because ReadSeconds gives only their sum; these reads succeed,
    // since ReadSeconds already passed.
    double days = 0.0;
    double hours = 0.0;
    double minutes = 0.0;
    double secs = 0.0;
    ReadPart(m_days, days);
    ReadPart(m_hours, hours);
    ReadPart(m_minutes, minutes);
    ReadPart(m_seconds, secs);
    // Days, hours and minutes must be whole numbers; only the seconds may carry a fraction.
    const bool whole =
        days == std::trunc(days) && hours == std::trunc(hours) && minutes == std::trunc(minutes);
    // Hours must be at most 23, minutes at most 59 and seconds below 60, so 24 hours is refused
    // with message 4540 and the dialog stays open.
    if (whole && hours <= 23 && minutes <= 59 && secs < 60.0) {
        EndDialog(QDialog::Accepted);
        return;
    }
    MessageById(4540, MB_OK);
}

// ---------------------------------------------------------------------------------------------------
// number and time texts, sorting

CTVRString CChannelEditDlg::FormatNumber(double x)
{
    // Magnitudes strictly between 1e-6 and 1e6 are written with six decimals and then lose
    // trailing zeros and a bare point: 2.500000 becomes "2.5" and 3.000000 becomes "3". Zero and
    // all other values go to DoubleText.
    const double magnitude = std::fabs(x);
    if (magnitude > 1e-6 && magnitude < 1e6) {
        CTVRString text = CTVRString::FormatFixed(x, 6, '.');
        // Zeros are trimmed only when a point is present, so an integer text such as "100" keeps
        // its zeros.
        if (text.Find('.') >= 0) {
            text.TrimRight('0');
            text.TrimRight('.');
        }
        return text;
    }
    return DoubleText(x);
}

CTVRString CChannelEditDlg::FormatTimeDelta(double seconds)
{
    // Values that cannot be a non-negative span of whole days in 32 bits are shown as a plain
    // number instead.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= kLargestTimeDelta)
        return FormatNumber(seconds);
    CTVRTimeSpan span(seconds);
    int days = 0;
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    std::int16_t secs = 0;
    span.GetParts(&days, &hours, &minutes, &secs);
    // If the fraction rounds up to 1.000000 at six decimals, one more second is added and the
    // parts are taken again, so the text never shows a fraction that reads as a whole second.
    CTVRString fraction = CTVRString::FormatFixed(span.frac, 6, '.');
    if (fraction.View().starts_with('1')) {
        span += CTVRTimeSpan(1.0);
        span.GetParts(&days, &hours, &minutes, &secs);
        fraction = "0.000000";
    }
    // For example 90061.25 seconds gives "1 T 1 h 1 m 1.25 s": the tail ".250000" loses its
    // trailing zeros.
    CTVRString text = IntText(days);
    text += " T ";
    text += IntText(hours);
    text += " h ";
    text += IntText(minutes);
    text += " m ";
    text += IntText(secs);
    if (!(fraction == "0.000000")) {
        CTVRString tail = fraction.Mid(1, fraction.GetLength() - 1);
        tail.TrimRight('0');
        text += tail;
    }
    text += " s";
    return text;
}

// Compares the cell texts, not the numbers they show. Equal texts give false in both directions,
// so stable_sort keeps their order. A column outside the table leaves every row where it is.
bool CChannelEditDlg::CompareRows(const RowRecord& a, const RowRecord& b, std::int32_t column,
                                  bool descending)
{
    if (column < 0 || column >= kColumnCount) return false;
    const CTVRString& left = a.texts[column];
    const CTVRString& right = b.texts[column];
    if (left == right) return false;
    // Descending flips the result of the text comparison.
    return (left < right) != descending;
}

// ---------------------------------------------------------------------------------------------------
// the dialog

CChannelEditDlg::CChannelEditDlg(CKalmoranApp& app, CTVRRecord& record, tvr::app::CShellHost& host,
                                 QWidget* parent)
    : CAppDialog(&app, app.m_language, parent), m_record(record), m_host(host)
{
    // A hidden window receives the editor's end message, carrying the row in wParam and the column
    // in lParam.
    m_window.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == kEditEndMessage)
            OnEditEnd(static_cast<std::int32_t>(wParam), static_cast<std::int32_t>(lParam));
        return 0;
    });
    // Runs the time dialog modally by default; EditDeltaAsTime calls it through this member.
    m_runDeltaDialog = [](CChannelDeltaDlg& dialog) { return dialog.exec() == QDialog::Accepted; };

    m_list = m_controls.Add(1057, new CTVRListCtrl(this));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The focus frame stands on the cell that F2 or Enter edits, inside the selected row.
    m_list->setAllColumnsShowFocus(false);
    m_list->setUniformRowHeights(true);
    // SortRows does the sorting on header clicks, so the list must not sort by itself.
    m_list->setSortingEnabled(false);
    // The list's own editing is off; cells are edited through CTVREditCtrl instead.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(false);
    // Double clicks are watched on the viewport, where the mouse events arrive.
    m_list->viewport()->installEventFilter(new DoubleClickFilter(this, [this] { OnDoubleClick(); }));
    // Keys are watched on the list itself, where keyboard focus is.
    m_list->installEventFilter(new CellKeyFilter(m_list, [this] {
        if (QTreeWidgetItem* item = m_list->currentItem())
            EditCell(m_list->indexOfTopLevelItem(item), m_list->currentColumn());
    }));
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(column); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this] { OnRightClick(); });

    // Ids 1 and 2 are OK and Cancel. 1075 is the delete button, which OnInitDialog hides.
    auto* apply = AddButton(m_controls, 50, this, 0, "Apply");
    auto* remove = AddButton(m_controls, 1075, this, 0);
    auto* ok = AddButton(m_controls, 1, this, 0, "OK");
    auto* cancel = AddButton(m_controls, 2, this, 0, "Abbrechen");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // Tab follows the row as it reads: OK, Cancel, then Apply.
    setTabOrder(m_list, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, apply);
    resize(600, 360);
}

// The hidden window goes first, so no end message can reach OnEditEnd while the dialog is being
// torn down.
CChannelEditDlg::~CChannelEditDlg()
{
    m_window.Destroy();
    delete m_editor.data();
}

CTVREditCtrl* CChannelEditDlg::GetEditor() const { return m_editor.data(); }

void CChannelEditDlg::OnInitDialog()
{
    static const char* const kPlainHeadings[] = {"Name",     nullptr, "X-Delta", "X-Offset",
                                                 "Y-Offset", nullptr, nullptr};
    static constexpr std::int32_t kHeadingIds[] = {0, 4039, 0, 0, 0, 4099, 4040};
    static constexpr int kWidths[] = {140, 50, 110, 60, 60, 60, 60};
    QStringList headings;
    // Columns with a nonzero text id take a loaded, translated heading; the others use their plain
    // name.
    for (std::int32_t i = 0; i < kColumnCount; ++i)
        headings << (kHeadingIds[i] != 0 ? ToQString(LoadText(kHeadingIds[i]).View())
                                         : QString::fromLatin1(kPlainHeadings[i]));
    m_list->setColumnCount(kColumnCount);
    m_list->setHeaderLabels(headings);
    for (std::int32_t i = 0; i < kColumnCount; ++i) m_list->setColumnWidth(i, kWidths[i]);
    m_controls.SetTextById(2, 4004);
    m_controls.SetTextById(50, 4028);
    m_controls.SetTextById(1075, 4041);
    // X axis types 2 and 3 make the step column show and edit its value as a time span.
    const std::int32_t axisType = m_host.GetXAxisType();
    m_timeDelta = axisType == 2 || axisType == 3;
    FillList();
    // The row height of the editor: one measured row.
    auto* probe = new QTreeWidgetItem(QStringList() << QStringLiteral("test"));
    m_list->insertTopLevelItem(0, probe);
    m_rowHeight = m_list->visualItemRect(probe).height();
    if (m_rowHeight <= 0) m_rowHeight = m_list->fontMetrics().height() + 4;
    delete m_list->takeTopLevelItem(0);
    // With no sort column and ascending order, the first header click sorts ascending.
    m_sortColumn = -1;
    m_sortDescending = false;
    m_controls.SetTitleById(this, 4038);
    // The list has no label of its own: it is what the dialog is named for.
    m_list->setAccessibleName(windowTitle());
    // Deleting goes through the context menu; the button's command does nothing.
    m_controls.Show(1075, false);
}

CTVRString CChannelEditDlg::CellText(const CTVRChannel& channel, std::int32_t column) const
{
    // Column 2 of a channel that is not equidistant shows text 4030 instead of a step, and
    // EditCell refuses to edit a cell with that text.
    const bool equidistant = channel.GetXType() == CTVRChannel::kXT;
    switch (column) {
        case 0:
            return channel.GetName();
        case 1:
            return channel.GetUnit();
        case 2: {
            if (!equidistant) return LoadText(4030);
            CTVRString text =
                m_timeDelta ? FormatTimeDelta(channel.GetXDelta()) : FormatNumber(channel.GetXDelta());
            if (channel.m_hasInvalid != 0) text += " Nulls";
            return text;
        }
        case 3:
            // Column 3 shows m_x0 for an equidistant channel and m_xOffset for any other.
            return FormatNumber(equidistant ? channel.m_x0 : channel.m_xOffset);
        case 4:
            return FormatNumber(channel.m_yOffset);
        case 5:
            return FormatNumber(channel.m_yFactor);
        case 6:
            // Counts above INT32_MAX are clamped so that they do not turn negative when cast.
            return CTVRString::FormatInt(
                static_cast<std::int32_t>(std::min<std::uint32_t>(channel.GetCount(), INT32_MAX)));
        default:
            return CTVRString();
    }
}

// The list is hidden while rows are added. Row i stores index i, which ChannelOfRow later reads.
void CChannelEditDlg::FillList()
{
    m_list->hide();
    m_list->clear();
    const CTVRChannelList& channels = m_record.GetChannels();
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) {
        auto* item = new QTreeWidgetItem;
        for (std::int32_t column = 0; column < kColumnCount; ++column)
            item->setText(column, ToQString(CellText(*channels.GetAt(i), column).View()));
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        m_list->addTopLevelItem(item);
    }
    m_list->show();
}

// A missing row or a negative column gives an empty text.
CTVRString CChannelEditDlg::GetCell(std::int32_t row, std::int32_t column) const
{
    const QTreeWidgetItem* item = row >= 0 ? m_list->topLevelItem(row) : nullptr;
    if (item == nullptr || column < 0) return CTVRString();
    return CTVRString(FromQString(item->text(column)));
}

void CChannelEditDlg::SetCell(std::int32_t row, std::int32_t column, const CTVRString& text)
{
    if (QTreeWidgetItem* item = row >= 0 ? m_list->topLevelItem(row) : nullptr)
        item->setText(column, ToQString(text.View()));
}

// Uses the stored record index rather than the row number, so it stays correct after sorting or
// deleting.
CTVRChannel* CChannelEditDlg::ChannelOfRow(std::int32_t row) const
{
    const QTreeWidgetItem* item = row >= 0 ? m_list->topLevelItem(row) : nullptr;
    if (item == nullptr) return nullptr;
    const int index = item->data(0, Qt::UserRole).toInt();
    return index >= 0 ? m_record.GetChannels().GetAt(static_cast<std::uint32_t>(index)) : nullptr;
}

bool CChannelEditDlg::IsLocked() const
{
    return App() != nullptr && App()->m_pDocument != nullptr && App()->m_pDocument->IsLocked();
}

// Rebuilds every row from its texts and stored index in sorted order; rows are compared by text
// only, never by channel values.
void CChannelEditDlg::SortRows()
{
    std::vector<RowRecord> rows;
    rows.reserve(static_cast<std::size_t>(m_list->topLevelItemCount()));
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        RowRecord record;
        for (std::int32_t column = 0; column < kColumnCount; ++column)
            record.texts[column] = GetCell(r, column);
        record.channel = m_list->topLevelItem(r)->data(0, Qt::UserRole).toInt();
        rows.push_back(std::move(record));
    }
    m_list->clear();
    const std::int32_t column = m_sortColumn;
    const bool descending = m_sortDescending;
    std::stable_sort(rows.begin(), rows.end(), [column, descending](const RowRecord& a, const RowRecord& b) {
        return CompareRows(a, b, column, descending);
    });
    for (const RowRecord& record : rows) {
        auto* item = new QTreeWidgetItem;
        for (std::int32_t c = 0; c < kColumnCount; ++c) item->setText(c, ToQString(record.texts[c].View()));
        item->setData(0, Qt::UserRole, record.channel);
        m_list->addTopLevelItem(item);
    }
}

// Sorts in the current direction and then flips it, so clicks alternate between ascending and
// descending even across columns: column 0 ascending, then column 2 descending.
void CChannelEditDlg::OnColumnClick(std::int32_t column)
{
    m_sortColumn = column;
    SortRows();
    m_sortDescending = !m_sortDescending;
}

void CChannelEditDlg::OnDoubleClick()
{
    if (IsLocked()) return;
    std::int32_t row = -1;
    std::int32_t column = -1;
    // Finds the cell under the last mouse point; EditCell rejects any negative row or column it
    // leaves.
    m_list->HitTestCell(row, column);
    EditCell(row, column);
}

void CChannelEditDlg::EditCell(std::int32_t row, std::int32_t column)
{
    if (IsLocked()) return;
    // Only columns 0..5 can be edited; column 6, the count, cannot.
    if (column < 0 || column > 5 || row < 0) return;
    CTVRChannel* channel = ChannelOfRow(row);
    if (channel == nullptr) return;

    // Any earlier editor is scheduled for deletion before a new one is made.
    if (m_editor) m_editor->deleteLater();
    m_editor = nullptr;
    const CTVRString text = GetCell(row, column);
    if (column == 2 && text == LoadText(4030)) return;
    if (column == 2 && m_timeDelta) {
        EditDeltaAsTime(row, *channel);
        return;
    }
    // The editor reports its end to the hidden window with this row and column, which reach
    // OnEditEnd.
    auto* editor = new CTVREditCtrl(this, m_window.Get());
    editor->m_nMessage = kEditEndMessage;
    editor->m_wParam = static_cast<WPARAM>(row);
    editor->m_lParam = static_cast<LPARAM>(column);
    editor->m_Text = text;
    // The editor covers the cell exactly: the list's own item geometry, not offsets of another
    // platform's list view, tells where the cell is.
    const QRect cell = m_list->visualItemRect(m_list->topLevelItem(row));
    const QPoint origin = m_list->viewport()->mapToGlobal(
        QPoint(m_list->header()->sectionViewportPosition(column), cell.top()));
    editor->SetEditRect(origin.x(), origin.y(), m_list->columnWidth(column),
                        cell.height() > 0 ? cell.height() : m_rowHeight);
    m_editor = editor;
    editor->Create();
}

// Edits the step of a time-axis channel through the four-part dialog rather than an editor inside
// the cell.
void CChannelEditDlg::EditDeltaAsTime(std::int32_t row, CTVRChannel& channel)
{
    const double old = channel.GetXDelta();
    int days = 0;
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    double seconds = 0.0;
    // A step that is not finite or too large to split opens the dialog with all parts at zero. The
    // true argument gives the seconds with their fraction.
    if (std::isfinite(old) && std::fabs(old) < kLargestTimeDelta)
        CTVRTimeSpan(old).GetParts(&days, &hours, &minutes, &seconds, true);
    CChannelDeltaDlg dialog(App(), this);
    dialog.m_days = IntText(days);
    dialog.m_hours = IntText(hours);
    dialog.m_minutes = IntText(minutes);
    dialog.m_seconds = DoubleText(seconds);
    m_runDeltaDialog(dialog);
    // Either button: after Cancel the texts still hold their opening values, which stand for the very step
    // the channel has (the seconds text has 16 digits, the step may need 17).
    const bool asOpened = dialog.m_days == IntText(days) && dialog.m_hours == IntText(hours) &&
                          dialog.m_minutes == IntText(minutes) && dialog.m_seconds == DoubleText(seconds);
    double delta = old;
    // Changed texts are parsed again; an unreadable one becomes NaN, which the next check refuses.
    if (!asOpened && !dialog.ReadSeconds(delta)) delta = std::numeric_limits<double>::quiet_NaN();
    // The step must be finite and greater than 0, or message 80550 is shown and the channel is
    // left alone.
    if (!std::isfinite(delta) || delta <= 0.0) {
        MessageById(80550, MB_OK);
        return;
    }
    // Only a changed step marks the application modified.
    if (delta != old) {
        channel.m_dx = delta;
        if (App() != nullptr) App()->SetModified();
    }
    // The cell is rewritten from the channel, which also brings back a " Nulls" suffix.
    SetCell(row, 2, CellText(channel, 2));
}

bool CChannelEditDlg::ParseCell(const CTVRString& text, std::int32_t column, const CTVRChannel& channel,
                                double& value)
{
    std::string_view number = text.View();
    // The X delta cell of a channel with invalid samples says so after the number; an edit may keep it.
    constexpr std::string_view kNulls = " Nulls";
    if (column == 2 && number.ends_with(kNulls)) number.remove_suffix(kNulls.size());
    const CTVRString xUnit = channel.GetXUnit();
    // The unit passed is the x unit for columns 2 and 3, the channel's unit for column 4, and none
    // for column 5.
    const std::string_view unit = column == 2 || column == 3 ? xUnit.View()
                                  : column == 4              ? channel.m_unit.View()
                                                             : std::string_view();
    // German users write a decimal comma; the cells themselves are written with a point.
    if (ReadTypedNumber(number, {.commaIsDecimal = GetLanguage() == 0, .unit = unit}, value)) return true;
    // An unreadable number shows message 80551 and returns false.
    MessageById(80551, MB_OK);
    return false;
}

void CChannelEditDlg::OnEditEnd(std::int32_t row, std::int32_t column)
{
    if (!m_editor) return;
    const CTVRString old = row >= 0 && column >= 0 ? GetCell(row, column) : CTVRString();
    const CTVRString text = m_editor->GetText();
    // An unchanged text does nothing and marks nothing modified.
    if (text == old) return;
    CTVRChannel* channel = ChannelOfRow(row);
    if (channel == nullptr || column < 0 || column > 5) return;

    double value = 0.0;
    // Columns 0 and 1 take the typed text as it stands; only columns 2..5 are parsed as numbers.
    if (column >= 2 && !ParseCell(text, column, *channel, value)) return;  // the cell keeps its old text
    switch (column) {
        case 0:
            channel->m_name = text;
            break;
        case 1:
            channel->m_unit = text;
            break;
        case 2:
            // A step of 0 or below would put every sample on one x or run the axis backwards.
            if (value <= 0.0) {
                MessageById(80550, MB_OK);
                return;
            }
            channel->m_dx = value;
            break;
        // The shift passed to the host is the new offset minus the old one: moving m_x0 from 10 to
        // 12.5 shifts the channel's markers by 2.5.
        case 3: {
            double shift = 0.0;
            if (channel->GetXType() == CTVRChannel::kXT) {
                shift = value - channel->m_x0;
                channel->m_x0 = value;
            } else {
                shift = value - channel->m_xOffset;
                channel->SetXOffset(value);
            }
            m_host.ShiftChannelMarkers(*channel, shift);
            break;
        }
        case 4:
            channel->SetYOffset(value);
            break;
        case 5:
            // A factor of zero is refused with message 4571, and the channel keeps its old factor.
            if (value == 0.0) {
                MessageById(4571, MB_OK);
                return;
            }
            channel->SetYFactor(value);
            break;
        default:
            break;
    }
    // The cell shows the typed text, not a reformatted number, so "2,5" stays as typed until the
    // list is filled again.
    if (App() != nullptr) App()->SetModified();
    SetCell(row, column, text);
}

void CChannelEditDlg::OnRightClick()
{
    if (IsLocked()) return;
    // Keeps the click point for OnDeleteChannel, which uses it to find the row.
    m_list->GetLastMousePoint(m_menuX, m_menuY);
    const CTVRString text = LoadText(4041);
    const std::vector<tvr::platform::PopupMenuItem> items = {
        tvr::platform::PopupMenuItem::Command(std::string(text.View()), kDeleteCommand)};
    // Centred on the point: the menu's own width decides its left edge.
    QMenu probe;
    probe.addAction(ToQString(text.View()));
    // The menu is anchored 50 pixels right of the click and centred on that point. A click at x
    // 100 with a menu 80 wide puts the left edge at viewport x 110.
    const QPoint anchor = m_list->viewport()->mapToGlobal(QPoint(m_menuX + 50, m_menuY));
    const QPoint topLeft(anchor.x() - probe.sizeHint().width() / 2, anchor.y());
    tvr::platform::RunPopupMenu(this, topLeft, items, [this](std::uint32_t command) {
        if (command == kDeleteCommand) OnDeleteChannel();
    });
}

void CChannelEditDlg::OnDeleteChannel()
{
    std::int32_t row = -1;
    std::int32_t column = -1;
    // The row is found from the last mouse point, the one under the right click.
    m_list->HitTestCell(row, column);
    CTVRChannel* channel = ChannelOfRow(row);
    if (channel == nullptr) return;
    CTVRString question = LoadText(4527);
    question += GetCell(row, 0);
    question += LoadText(4528);
    if (MessageText(question, MB_YESNO) != tvr::app::IDYES) return;

    // The channel leaves the curves and the record, not only the list, so that a save does not bring it
    // back; the other rows follow the record's new indexes.
    const int index = m_list->topLevelItem(row)->data(0, Qt::UserRole).toInt();
    if (m_editor) m_editor->deleteLater();
    m_editor = nullptr;
    m_host.RemoveChannelPlots(*channel);
    m_record.GetChannels().RemoveAt(static_cast<std::uint32_t>(index));
    delete m_list->takeTopLevelItem(row);
    // Stored indexes above the removed one move down by one: deleting index 2 of 0..4 turns 3 and
    // 4 into 2 and 3.
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = m_list->topLevelItem(r);
        const int other = item->data(0, Qt::UserRole).toInt();
        if (other > index) item->setData(0, Qt::UserRole, other - 1);
    }
    m_host.UpdateAll();
    if (App() != nullptr) App()->SetModified();
}

// Redraws through the host without closing; the edits are already written to the channels.
void CChannelEditDlg::OnApply() { m_host.UpdateAll(); }

// Redraws, then closes the dialog as accepted.
void CChannelEditDlg::OnOK()
{
    m_host.UpdateAll();
    EndDialog(QDialog::Accepted);
}
