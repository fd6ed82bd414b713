/*
 * Shows a recording's variables in an editable name and value grid, and opens a modal viewer for
 * one variable. Rebuild fills the grid from the list and stores each row's list index in its first
 * cell, so later handlers map rows back to variables through VariableIndexOfRow. Grid edits and
 * popup menu commands are sent to the handle made in the constructor and reach OnCellEdited,
 * OnDelete or OnShow through WindowProc. Each handler sets m_bModified only when it changes the
 * list. The viewer is filled through its public fields, and DoModal runs OnInitDialog before the
 * shared runner or exec.
 */
#include "recordwnd/variable_dialog.h"

#include "recordwnd/list_grid_style.h"
#include "foundation/tools.h"
#include "foundation/variable.h"
#include "platform/qt/qstring_codec.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The grid event that reports an edited cell; Rebuild registers it only once, however often it
// runs.
constexpr std::int32_t kEventCellEdited = 21;
constexpr std::int32_t kStringNewVariable = 10091;
constexpr std::int32_t kStringDeleteMenu = 10095;
constexpr std::int32_t kStringShowMenu = 10096;
constexpr std::int32_t kStringDeleteAskHead = 10097;
constexpr std::int32_t kStringDeleteAskTail = 10098;
constexpr std::int32_t kStringCancel = 10132;
constexpr std::int32_t kStringAttention = 10133;
// Frame, inner margins and the caret of a line edit around its text.
constexpr int kFieldPadding = 16;

// One runner is shared by every viewer. It is empty until SetRunner fills it, and while it is
// empty DoModal falls back to exec.
CTVRShowVariableDialog::Runner& RunnerSlot()
{
    static CTVRShowVariableDialog::Runner runner;
    return runner;
}

}  // namespace

// ---- variable viewer ----

CTVRShowVariableDialog::CTVRShowVariableDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Variable"));
    auto* layout = new QGridLayout(this);
    // The ids let m_Controls set and read each control's text by id. OK and Cancel get 1 and 2,
    // and id 2 is used again by OnInitDialog.
    m_pName = m_Controls.Add(kNameEditId, new QLineEdit(this));
    m_pValue = m_Controls.Add(kValueEditId, new QLineEdit(this));
    m_pOk = m_Controls.Add(1, new QPushButton(QStringLiteral("OK"), this));
    m_pCancel = m_Controls.Add(2, new QPushButton(QStringLiteral("Abbrechen"), this));
    layout->addWidget(m_pName, 0, 0, 1, 2);
    layout->addWidget(m_pValue, 1, 0, 1, 2);
    layout->addWidget(m_pOk, 2, 0);
    layout->addWidget(m_pCancel, 2, 1);
    m_pOk->setDefault(true);
    // OK goes through OnOK so that the edited texts are copied back before accept. Cancel only
    // rejects, so m_Name and m_Value keep what the caller put in.
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Must run before the dialog is shown, because it copies the public fields into the edits; DoModal
// calls it first.
void CTVRShowVariableDialog::OnInitDialog()
{
    // The language is set before SetTextById, so the Cancel text is loaded in the chosen language.
    m_Controls.SetLanguage(m_nLanguage);
    m_Controls.SetTextById(2, kStringCancel);
    m_Controls.SetText(kNameEditId, m_Name);
    m_Controls.SetText(kValueEditId, m_Value);
    m_pName->setReadOnly(m_bReadOnly);
    m_pValue->setReadOnly(m_bReadOnly);
    // The viewer is where a name or value too long for the list is read whole: its fields are as wide as
    // the longer text, within three quarters of the screen, and a text longer still shows its beginning.
    const QFontMetrics metrics(m_pValue->font());
    int widest = 0;
    for (QLineEdit* edit : {m_pName, m_pValue}) {
        widest = std::max(widest, metrics.horizontalAdvance(edit->text()));
        // With the caret at the start, a text wider than its field shows its beginning rather than
        // its end.
        edit->setCursorPosition(0);
    }
    const QScreen* shownOn = screen();
    // Without a screen the cap is 800. For example, on a 1920-wide screen with a 300-pixel text,
    // most = 1440 and wanted = 316; a 2000-pixel text is held to 1440.
    const int most = shownOn != nullptr ? shownOn->availableGeometry().width() * 3 / 4 : 800;
    const int wanted = std::min(widest + kFieldPadding, most);
    for (QLineEdit* edit : {m_pName, m_pValue}) edit->setMinimumWidth(std::max(wanted, 0));
}

void CTVRShowVariableDialog::OnOK()
{
    m_Name = m_Controls.GetText(kNameEditId);
    m_Value = m_Controls.GetText(kValueEditId);
    accept();
}

// Returns the runner it replaces, so a caller can put the old one back afterwards.
CTVRShowVariableDialog::Runner CTVRShowVariableDialog::SetRunner(Runner runner)
{
    Runner previous = std::move(RunnerSlot());
    RunnerSlot() = std::move(runner);
    return previous;
}

int CTVRShowVariableDialog::DoModal()
{
    OnInitDialog();
    // A set runner gets the dialog already filled, and its return value stands in for exec's
    // result.
    if (RunnerSlot()) return RunnerSlot()(*this);
    return exec();
}

// ---- variable list ----

CTVRVariableDialog::CTVRVariableDialog(QWidget* parent)
    : QWidget(parent), m_nLanguage(CTVRTools::IsUserLanguageNotGerman() ? 1 : 0)
{
    // The handle sends its messages to WindowProc; GetSafeHwnd hands this handle to the grid as
    // the target of its events and menu commands.
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    InitGrid();
}

// Destroys the handle, so no further message can reach WindowProc after the widget is gone.
CTVRVariableDialog::~CTVRVariableDialog() { m_Handle.Destroy(); }

void CTVRVariableDialog::InitGrid()
{
    if (!m_Grid.HasWindow()) {
        // The grid is created only once, at the widget's current size.
        m_Grid.Create(this, 0, CTVRRect(0, 0, width(), height()), 0, false);
    } else {
        // A layout rebuild released the drawing context; without it the grid paints a flat colour.
        m_Grid.RestoreDrawContext();
    }
    m_Grid.setGeometry(0, 0, width(), height());
    Rebuild();
    m_Grid.Refresh(true, false);
    // FollowPaneSize reads this rectangle in resizeEvent.
    m_ClientRect = CTVRRect(0, 0, width(), height());
    // Lets showEvent tell whether InitGrid must run again after ReleaseGrid.
    m_bGridCreated = true;
    Rebuild();
}

void CTVRVariableDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After ReleaseGrid, showing the widget again restores the drawing context and refills the
    // grid.
    if (!m_bGridCreated) InitGrid();
}

void CTVRVariableDialog::SetList(CTVRVariables* list)
{
    // The list is not owned. With null, Rebuild leaves the columns and no rows.
    m_pList = list;
    Rebuild();
}

void CTVRVariableDialog::Clear()
{
    m_pList = nullptr;
    // Same as SetList(nullptr).
    Rebuild();
}

void CTVRVariableDialog::SetLanguage(std::int32_t language)
{
    m_nLanguage = language;
    m_Grid.SetLanguage(language);
    Rebuild();
}

void CTVRVariableDialog::ShowHiddenVariables(bool show)
{
    // An unchanged setting returns early and skips the rebuild.
    if (show == m_bShowHidden) return;
    m_bShowHidden = show;
    Rebuild();
}

void CTVRVariableDialog::ReleaseGrid()
{
    // Only a grid set up by InitGrid has a drawing context to release, so this does nothing
    // otherwise.
    if (!m_bGridCreated) return;
    m_Grid.ReleaseDrawContext();
    // Clearing the flag makes the next showEvent run InitGrid, which restores the context.
    m_bGridCreated = false;
}

void CTVRVariableDialog::Rebuild()
{
    // m_nRows counts only the variables that are shown, which is what GetRowCount reports.
    m_nRows = 0;
    if (m_pList != nullptr) {
        for (std::int32_t i = 0; i < m_pList->GetCount(); ++i) {
            if (m_bShowHidden || !m_pList->GetAt(i)->IsHidden()) ++m_nRows;
        }
    }
    // Cells are editable and the delete command is offered only with a list and outside read-only.
    const bool editable = m_pList != nullptr && !m_bReadOnly;
    // The rows are filled anew in the list's order (a sort by a header click is gone): the selection
    // follows its variable, not its row.
    std::int32_t firstRow = -1, lastRow = -1, firstColumn = -1, lastColumn = -1;
    m_Grid.GetSelection(firstRow, lastRow, firstColumn, lastColumn);
    CTVRString selectedName;
    bool selectedOne = false;
    // Only a selection of exactly one row is remembered, by its variable's name; any other
    // selection is not carried over.
    if (firstRow >= 0 && firstRow == lastRow) {
        const std::int32_t index = VariableIndexOfRow(firstRow);
        selectedOne = index >= 0;
        if (selectedOne) selectedName = m_pList->GetAt(index)->GetName();
    }
    m_Grid.Clear();
    m_Grid.SetVirtualMode(false);
    // The check keeps the registration to one, however often Rebuild runs.
    if (!m_Grid.m_Registry.IsRegistered(kEventCellEdited)) {
        m_Grid.RegisterEvent(kEventCellEdited, kCellEditedMessage, GetSafeHwnd());
    }
    tvr::recordwnd::AddNameValueColumns(m_Grid, "Variable", m_nLanguage);
    // One blank row below the last variable takes a new one, also when the list is longer than the pane.
    m_Grid.SetRowCount(m_nRows + (editable ? 1 : 0));
    tvr::recordwnd::ApplyListGridStyle(m_Grid);
    m_Grid.m_bHeaderClickSorting = true;
    m_Grid.SetColumnEditable(editable, 0);
    m_Grid.SetColumnEditable(editable, 1);
    m_Grid.RemoveAllPopupItems();
    // A read-only recording keeps its variables: deleting is not offered there.
    if (editable) {
        m_Grid.AddMenuItem(CTVRTools::LoadLangString(kStringDeleteMenu, m_nLanguage),
                           static_cast<std::int32_t>(kCommandDelete), GetSafeHwnd());
    }
    m_Grid.AddMenuItem(CTVRTools::LoadLangString(kStringShowMenu, m_nLanguage),
                       static_cast<std::int32_t>(kCommandShow), GetSafeHwnd());
    std::int32_t row = 0;
    for (std::int32_t i = 0; m_pList != nullptr && i < m_pList->GetCount(); ++i) {
        const CTVRVariable* variable = m_pList->GetAt(i);
        if (!m_bShowHidden && variable->IsHidden()) continue;
        m_Grid.SetCellText(0, row, variable->GetName());
        m_Grid.SetCellText(1, row, variable->AsString());
        // The cell data is the list index, not the row. With hidden variables skipped they differ:
        // for a list [a, hidden b, c] the rows 0 and 1 hold 0 and 2.
        m_Grid.SetCellData(0, row, i);
        if (selectedOne && variable->GetName() == selectedName) {
            m_Grid.SetSelection(row, row, firstColumn, lastColumn);
            // Clearing the flag means only the first row with the remembered name is selected.
            selectedOne = false;
        }
        ++row;
    }
    // A variable that is gone leaves nothing selected rather than its neighbour.
    if (selectedOne) m_Grid.ClearSelection();
    m_Grid.Refresh(true, false);
}

std::int32_t CTVRVariableDialog::VariableIndexOfRow(std::int32_t row) const
{
    // Rows outside the grid and a missing list give -1.
    if (m_pList == nullptr || row < 0 || row >= m_Grid.GetRowCount()) return -1;
    const std::int32_t index = m_Grid.GetCellData(0, row);
    // The index is checked against the list's current count, so an index that the list no longer
    // reaches gives -1 instead of a wrong variable.
    return index >= 0 && index < m_pList->GetCount() ? index : -1;
}

LRESULT CTVRVariableDialog::SendMessageToList(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Gives callers a way in through the same WindowProc that the handle's messages use.
    return WindowProc(message, wParam, lParam);
}

LRESULT CTVRVariableDialog::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM /*lParam*/)
{
    // For this message wParam carries the address of the edit result; a zero wParam is ignored.
    if (message == kCellEditedMessage && wParam != 0) {
        OnCellEdited(*reinterpret_cast<const TVRGridEditResult*>(wParam));
    } else if (message == WM_COMMAND) {
        // As with WM_COMMAND, the command id is the low 16 bits of wParam.
        const std::uint32_t command = static_cast<std::uint32_t>(wParam & 0xFFFF);
        if (command == kCommandDelete) OnDelete();
        if (command == kCommandShow) OnShow();
    }
    return 0;
}

void CTVRVariableDialog::OnCellEdited(const TVRGridEditResult& edit)
{
    // Only column 0 (name) and column 1 (value) are taken.
    if (m_pList == nullptr || edit.column < 0 || edit.column > 1) return;
    // A row that is negative or too large for int32 becomes -1, for which VariableIndexOfRow gives
    // -1.
    const std::int32_t row = edit.row >= 0 && edit.row < INT32_MAX ? static_cast<std::int32_t>(edit.row) : -1;
    const std::int32_t index = VariableIndexOfRow(row);
    if (index >= 0) {
        CTVRVariable* variable = m_pList->GetAt(index);
        // An edit that leaves the text as it was changes nothing and leaves m_bModified unset.
        if (edit.column == 0 && edit.text != variable->GetName()) {
            variable->SetName(edit.text);
            m_bModified = true;
        } else if (edit.column == 1 && edit.text != variable->AsString()) {
            variable->SetString(edit.text, false);
            m_bModified = true;
        }
        return;
    }
    // A row that shows no variable makes a new one.
    CTVRString name = edit.column == 0 ? edit.text : CTVRString();
    const CTVRString value = edit.column == 1 ? edit.text : CTVRString();
    // A blank entry in the blank row adds nothing.
    if (name.IsEmpty() && value.IsEmpty()) return;
    // A name that a shown variable bears already gets a number, so that no value is overwritten.
    const CTVRString base =
        name.IsEmpty() ? CTVRTools::LoadLangString(kStringNewVariable, m_nLanguage) : name;
    name = base;
    // n starts at 1 and counts up until ExistsVisible finds no match. Each try is built from base,
    // not from the last try, so suffixes never pile up.
    for (std::int32_t n = 1; m_pList->ExistsVisible(name); ++n) {
        name = base;
        name += " (";
        name += n;
        name += ")";
    }
    // When Add fails, nothing is marked modified and the grid is not rebuilt.
    if (m_pList->Add(CTVRVariable(name, value, false)) < 0) return;
    m_bModified = true;
    // The rebuild gives the new variable its row and puts the blank row back below it.
    Rebuild();
}

void CTVRVariableDialog::OnDelete()
{
    if (m_pList == nullptr || m_bReadOnly) return;
    // Without a selection firstRow is negative and nothing happens.
    auto [firstRow, lastRow] = tvr::recordwnd::GetSelectedRows(m_Grid);
    if (firstRow < 0) return;
    // The last row is kept between firstRow and the grid's last row. For example, rows 2..9
    // selected in a 5-row grid become 2..4.
    lastRow = std::min(std::max(lastRow, firstRow), m_Grid.GetRowCount() - 1);
    std::vector<std::int32_t> indexes;
    CTVRString names;
    for (std::int32_t row = firstRow; row <= lastRow; ++row) {
        const std::int32_t index = VariableIndexOfRow(row);
        // The blank row and any row without a variable are skipped, so they are neither named nor
        // deleted.
        if (index < 0) continue;
        if (!indexes.empty()) names += ", ";
        names += m_Grid.GetCellText(0, row);
        indexes.push_back(index);
    }
    if (indexes.empty()) return;
    CTVRString question = CTVRTools::LoadLangString(kStringDeleteAskHead, m_nLanguage);
    question += names;
    question += CTVRTools::LoadLangString(kStringDeleteAskTail, m_nLanguage);
    // Answering no leaves the list and the flag untouched.
    if (!m_Grid.GetDialogs().AskYesNo(this, question,
                                      CTVRTools::LoadLangString(kStringAttention, m_nLanguage))) {
        return;
    }
    m_bModified = true;
    // By the index each row shows, highest first: a hidden variable of the same name stays.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    // unique drops repeated indexes, so no index is removed twice.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (std::int32_t index : indexes) m_pList->RemoveAt(index);
    Rebuild();
}

void CTVRVariableDialog::OnShow()
{
    if (m_pList == nullptr) return;
    // Only the first selected row is shown.
    const std::int32_t firstRow = tvr::recordwnd::GetSelectedRows(m_Grid).first;
    const std::int32_t index = VariableIndexOfRow(firstRow);
    if (index < 0) return;
    CTVRShowVariableDialog dialog(this);
    dialog.m_Name = m_Grid.GetCellText(0, firstRow);
    dialog.m_Value = m_Grid.GetCellText(1, firstRow);
    dialog.m_bReadOnly = m_bReadOnly;
    dialog.m_nLanguage = m_nLanguage;
    // The old texts are kept to tell a real change from an OK that changed nothing.
    const CTVRString oldName = dialog.m_Name;
    const CTVRString oldValue = dialog.m_Value;
    if (dialog.DoModal() != QDialog::Accepted) return;
    if (dialog.m_Name == oldName && dialog.m_Value == oldValue) return;
    m_bModified = true;
    CTVRVariable* variable = m_pList->GetAt(index);
    // The variable keeps its hidden flag whatever the viewer returns.
    variable->SetNamedString(dialog.m_Name, dialog.m_Value, variable->IsHidden());
    // Only this row's cells are updated, in place, instead of calling Rebuild.
    m_Grid.SetCellText(0, firstRow, dialog.m_Name);
    m_Grid.SetCellText(1, firstRow, dialog.m_Value);
    m_Grid.Refresh(true, false);
}

void CTVRVariableDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grid is resized from the rectangle recorded in InitGrid and the widget's new size.
    tvr::recordwnd::FollowPaneSize(m_Grid, m_ClientRect, width(), height());
}
