/*
 * Handles in-place editing, copy, cut, paste and CSV saving of the selection, and the right-click
 * menu. StartEdit places an editor over a cell and hands it the stored row and column as message
 * parameters; OnMessage401 reads them back, writes the text into the cell or column title and
 * notifies registered listeners. CopySelection builds the comma-separated text used by both the
 * clipboard and the save command. PasteText feeds clipboard text through ParseCsvField field by
 * field, starting at the cell under the last right-click point. OpenContextMenu records that point
 * and runs the menu, and OnCommand routes the chosen command either to a host window or to the
 * built-in handlers.
 */
#include "controls/spreadsheet.h"

#include "controls/edit_ctrl.h"
#include "foundation/file.h"
#include "foundation/tools.h"
#include "platform/qt/file_chooser.h"
#include "platform/qt/qstring_codec.h"
#include "platform/text_codec.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QMimeData>

#include <algorithm>

namespace {

// Ids passed to CTVRTools::LoadLangString together with the grid's language.
constexpr std::int32_t kStringSaveAs = 4027;
constexpr std::int32_t kStringAttention = 4006;
constexpr std::int32_t kStringOverwrite = 4502;
constexpr std::int32_t kStringSave = 10316;
constexpr std::int32_t kStringCopy = 10358;
constexpr std::int32_t kStringPaste = 10359;
constexpr std::int32_t kStringWriteFailed = 80200;  // our own text
constexpr std::int32_t kStringCsvFiles = 80702;     // our own text
// The grid's language, told the file chooser it opens.
constexpr const char* kChooserLanguage = "tvrChooserLanguage";

// The Qt dialogs, used unless a host or a test puts others in place.
class QtSpreadsheetDialogs : public CTVRSpreadsheetDialogs {
public:
    // Returns false, leaving chosen unchanged, when the dialog is cancelled or no path is chosen.
    // The language comes from the owner's property, which the save command sets; without an owner
    // it is 1. Language 0 gets the German all-files label and any other language the English one,
    // and csv is added as the default suffix.
    bool GetSaveFileName(QWidget* owner, const CTVRString& title, const CTVRString& proposed,
                         CTVRString& chosen) override
    {
        // Our chooser: every name the system has can be seen and chosen, and a proposal comes back as its
        // bytes.
        tvr::platform::FileChooser dialog(tvr::platform::FileChooser::Mode::Save, owner);
        dialog.setWindowTitle(tvr::platform::ToQString(title.View()));
        // The types in the grid's language, as the program's own Save As names them.
        const int language = owner != nullptr ? owner->property(kChooserLanguage).toInt() : 1;
        dialog.SetTypes(
            {tvr::platform::ToQString(CTVRTools::LoadLangString(kStringCsvFiles, language).View()),
             language == 0 ? QStringLiteral("Alle Dateien (*)") : QStringLiteral("All Files (*)")});
        dialog.SetDefaultSuffix(QStringLiteral("csv"));
        if (!proposed.IsEmpty()) dialog.SetProposal(tvr::platform::TextToSystemPath(proposed.View()));
        if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().empty()) return false;
        chosen = CTVRString(tvr::platform::SystemPathToText(dialog.ChosenPath()));
        return true;
    }
    // Any answer other than Yes gives false.
    bool AskYesNo(QWidget* owner, const CTVRString& text, const CTVRString& caption) override
    {
        return QMessageBox::question(owner, tvr::platform::ToQString(caption.View()),
                                     tvr::platform::ToQString(text.View()),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void ShowError(QWidget* owner, const CTVRString& text, const CTVRString& caption) override
    {
        QMessageBox::warning(owner, tvr::platform::ToQString(caption.View()),
                             tvr::platform::ToQString(text.View()));
    }
};

}  // namespace

// Creates the Qt dialogs on first use unless another implementation was set before, so a
// replacement must be in place before the first dialog is needed.
CTVRSpreadsheetDialogs& CTVRSpreadsheet::Dialogs()
{
    if (!m_pDialogs) m_pDialogs = std::make_shared<QtSpreadsheetDialogs>();
    return *m_pDialogs;
}

// ---- in-place editing ----

bool CTVRSpreadsheet::StartEdit(std::int32_t row, std::int32_t column)
{
    // Returns false without a window or for an invalid column.
    if (!m_bHasWindow || !ValidColumn(column)) return false;
    if (!m_pEditor.isNull()) m_pEditor->deleteLater();  // it may be the one calling us
    const std::int64_t first = Geometry().FirstVisibleRow();
    // Virtual mode stores cells from the first visible row, so the row becomes an offset: row 1005
    // with row 1000 first in view is stored row 5.
    const std::int64_t stored = m_bVirtualMode ? row - first : row;
    const CTVRSpreadsheetColumn& col = m_Columns[static_cast<std::size_t>(column)];
    const CTVRSpreadsheetCell* cell = GetCell(column, static_cast<std::int32_t>(stored));

    auto* editor = new CTVREditCtrl(viewport(), GetSafeHwnd());
    m_pEditor = editor;
    editor->m_nMessage = kGridEditEndMessage;
    // The stored row and column travel with the editor and come back to OnMessage401 as wParam and
    // lParam when editing ends.
    editor->m_wParam = static_cast<WPARAM>(static_cast<std::intptr_t>(stored));
    editor->m_lParam = column;
    const std::int32_t code = col.positionCode;
    // Position codes 1, 8, 9 and 10 give editor alignment 2; codes 4, 11, 12 and 13 give 1; all
    // others give 0.
    editor->m_nAlignment = (code == 1 || code == 8 || code == 9 || code == 10)     ? 2
                           : (code == 4 || code == 11 || code == 12 || code == 13) ? 1
                                                                                   : 0;
    const CTVRFont* font = cell != nullptr && cell->font != nullptr ? cell->font : m_pCellFont;
    const std::int32_t textHeight = MeasureTextHeight(font);

    const CTVRGridGeometry g = Geometry();
    const std::int64_t line = g.lineWidth;
    const std::int64_t rowHeight = g.RowHeightUsed();
    std::int64_t inner = 0;
    if (code == 6 || code == 9 || code == 12) inner = (rowHeight - line - textHeight) / 2;
    if (code == 7 || code == 10 || code == 13) inner = rowHeight - line - textHeight;
    // Placed in the geometry as drawn: scrolled columns and rows move the editor with them.
    const std::int64_t left = line / 2 + g.ColumnSlotLeft(column) + 3;
    const std::int64_t top = g.BodyTop() - line + (row - first) * g.Pitch() + inner + 4;
    // The point is clamped to the 16-bit range before mapping, so the int casts hold for far-off
    // cells.
    const QPoint screen =
        viewport()->mapToGlobal(QPoint(static_cast<int>(std::clamp<std::int64_t>(left, -32768, 32767)),
                                       static_cast<int>(std::clamp<std::int64_t>(top, -32768, 32767))));
    // The editor is one line of text high and as wide as the column less one grid line, never
    // below 0.
    editor->SetEditRect(screen.x(), screen.y(),
                        std::max<std::int32_t>(col.width - static_cast<std::int32_t>(line), 0), textHeight);
    // Only a row inside the row count that has a cell starts with its text; any other starts
    // empty.
    editor->m_Text = row >= 0 && row < m_nRowCount && cell != nullptr ? cell->text : CTVRString();
    editor->SetEditFont(*font, false);
    return editor->Create();
}

// Does nothing if the editor is gone. Row -1 means the header, so the text becomes the column
// title; any other row is passed to SetCellText as the stored row.
LRESULT CTVRSpreadsheet::OnMessage401(WPARAM wParam, LPARAM lParam)
{
    if (m_pEditor.isNull()) return 0;
    const auto row = static_cast<std::int32_t>(static_cast<std::intptr_t>(wParam));
    const auto column = static_cast<std::int32_t>(lParam);
    const CTVRString text = m_pEditor->GetText();
    if (row != -1) {
        SetCellText(column, row, text);
    } else if (ValidColumn(column)) {
        SetColumnTitle(text, column);
    }
    if (m_Registry.IsRegistered(kGridEventCellEdited)) {
        // Listeners get the table row: in virtual mode the stored row is shifted by the visible
        // range's first row, so stored 5 with first row 1000 reports 1005. The pointer sent is to
        // the member m_EditResult, which the next edit overwrites.
        m_EditResult.row = m_bVirtualMode && row != -1 ? row + m_VisibleRange.firstRow : row;
        m_EditResult.column = column;
        m_EditResult.text = text;
        m_Registry.SendToAll(kGridEventCellEdited, reinterpret_cast<WPARAM>(&m_EditResult), 0);
    }
    Invalidate();
    return 0;
}

// ---- copy, paste, save ----

std::string CTVRSpreadsheet::CopySelection(bool toClipboard)
{
    std::string text;
    // A selection that ends on the header row holds no row: nothing is copied.
    if (m_nLastRow < 0 || m_nLastColumn < 0) return text;
    // Returns comma-separated lines, each ended by CRLF, with fields written as they stand. When
    // the selection starts after column 0, each line begins with column 0's field.
    const std::int32_t r1 = m_nFirstRow;
    const std::int32_t r2 = m_nLastRow;
    const std::int32_t c1 = m_nFirstColumn;
    const std::int32_t c2 = m_nLastColumn;
    // In virtual mode only the columns in view hold the rows' texts: the others are filled first.
    if (m_bVirtualMode) {
        // Column 0 is filled as well, because every line repeats its field.
        if (c1 > 0) FillColumns(0, 0);
        FillColumns(c1, c2);
    }
    auto field = [&](std::int32_t column, std::int32_t row) -> std::string_view {
        if (!ValidColumn(column)) return {};
        if (row == -1) return m_Columns[static_cast<std::size_t>(column)].title.View();
        const CTVRSpreadsheetCell* cell = GetCell(column, row);
        // A missing cell, or outside virtual mode a row past the row count, gives an empty field.
        if (cell == nullptr || (!m_bVirtualMode && row >= m_nRowCount)) return {};
        return cell->text.View();
    };
    auto appendLine = [&](std::int32_t row) {
        if (c1 > 0) {
            text += field(0, row);
            text += ',';
        }
        for (std::int32_t c = c1; c <= c2; ++c) {
            if (c > c1) text += ',';
            text += field(c, row);
            // Unless m_bCopyKeepsCells is set, each copied cell's text is emptied after it is
            // read, which is how CutSelection cuts. Header titles are never cleared.
            if (!m_bCopyKeepsCells && row >= 0 && ValidColumn(c)) {
                if (const CTVRSpreadsheetCell* cell = GetCell(c, row))
                    const_cast<CTVRSpreadsheetCell*>(cell)->text.Empty();
            }
        }
        text += "\r\n";
    };
    // Titles head the text in every case: here when the selection starts on a body row, and in the
    // loop or the virtual branch when it starts on the header row.
    if (r1 >= 0) appendLine(-1);
    std::int64_t from = r1;
    std::int64_t to = r2;
    if (m_bVirtualMode) {
        // Only the stored rows have texts: a selection dragged over millions of rows still costs a screen.
        if (from == -1) appendLine(-1);
        // A selection over rows 0..999999, with row 1000 first and 40 allocated rows, copies only
        // rows 1000..1039.
        from = std::max<std::int64_t>(from, m_VisibleRange.firstRow);
        to = std::min<std::int64_t>(to, m_VisibleRange.firstRow + m_nAllocatedRows - 1);
    }
    for (std::int64_t r = from; r <= to; ++r) {
        if (r == -1) {
            appendLine(-1);
            continue;
        }
        // In virtual mode only the stored rows have texts; the others are left out.
        const std::int32_t stored = StoredRow(r);
        if (m_bVirtualMode && (stored < 0 || r >= m_nRowCount)) continue;
        appendLine(m_bVirtualMode ? stored : static_cast<std::int32_t>(r));
    }
    // The clipboard gets both plain text and text/csv, and only when an application instance
    // exists.
    if (toClipboard && QGuiApplication::instance() != nullptr) {
        auto* mime = new QMimeData;
        const QString qtext = tvr::platform::ToQString(text);
        mime->setText(qtext);
        mime->setData(QStringLiteral("text/csv"), qtext.toUtf8());
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    return text;
}

void CTVRSpreadsheet::CutSelection()
{
    // The flag is set back to true afterwards, whatever it held before.
    m_bCopyKeepsCells = false;
    CopySelection(true);
    m_bCopyKeepsCells = true;
    Invalidate();
}

// Reads one field from pos into field and returns the bytes used, terminator included; 0 means pos
// is at or past the end. Unquoted fields stop at a comma, CR or LF. A field that starts with two
// quotes is read unquoted, so its quotes stay in the text.
std::int32_t CTVRSpreadsheet::ParseCsvField(std::string_view text, std::size_t pos, std::string& field,
                                            CsvTerminator& terminator)
{
    field.clear();
    const std::size_t n = text.size();
    if (pos >= n) {
        terminator = kCsvEnd;
        return 0;
    }
    std::size_t i = pos;
    auto consumed = [&] { return static_cast<std::int32_t>(std::min<std::size_t>(i - pos, INT32_MAX)); };
    // A single opening quote starts a quoted field, where a doubled quote gives one quote and
    // commas and line breaks are kept. The input "a,b"",c",x yields a,b",c with a comma terminator
    // and 10 bytes used.
    if (text[i] == '"' && !(i + 1 < n && text[i + 1] == '"')) {
        ++i;
        for (;;) {
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    break;
                }
                field += text[i++];
            }
            if (i >= n) {  // no closing quote: the rest of the text
                terminator = kCsvEnd;
                return consumed();
            }
            ++i;  // the closing quote
            if (i >= n) {
                terminator = kCsvEnd;
                return consumed();
            }
            if (text[i] == ',') {
                ++i;
                terminator = kCsvComma;
                return consumed();
            }
            if (text[i] == '\n') {
                ++i;
                terminator = kCsvLineEnd;
                return consumed();
            }
            // CRLF after the closing quote ends the line; a lone CR falls through to the case
            // below.
            if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
                i += 2;
                terminator = kCsvLineEnd;
                return consumed();
            }
            // Anything else: the quote is dropped and the field goes on to the next quote.
        }
    }
    while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') field += text[i++];
    if (i >= n) {
        terminator = kCsvEnd;
        return consumed();
    }
    if (text[i] == ',') {
        ++i;
        // A comma followed directly by LF or CRLF ends the line, so a trailing comma opens no
        // empty field: a,CRLF b returns a with 4 bytes used and a line end.
        if (i < n && text[i] == '\n') {
            ++i;
            terminator = kCsvLineEnd;
        } else if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
            i += 2;
            terminator = kCsvLineEnd;
        } else {
            terminator = kCsvComma;
        }
        return consumed();
    }
    // A lone CR ends the line too, and CRLF is taken as one terminator; the else case is LF.
    if (text[i] == '\r') {
        ++i;
        if (i < n && text[i] == '\n') ++i;
    } else {
        ++i;
    }
    terminator = kCsvLineEnd;
    return consumed();
}

void CTVRSpreadsheet::PasteText(std::string_view text)
{
    std::int32_t startRow = 0;
    std::int32_t startColumn = 0;
    // Pasting starts at the cell under the last right-click point and stops there if that is not a
    // body cell.
    HitTest(m_RightClickPoint.x(), m_RightClickPoint.y(), startRow, startColumn);
    if (startRow < 0 || startColumn < 0) return;
    std::int64_t row = startRow;
    std::int32_t column = startColumn;
    std::size_t pos = 0;
    std::string field;
    for (;;) {
        CsvTerminator terminator = kCsvEnd;
        const std::int32_t used = ParseCsvField(text, pos, field, terminator);
        // ParseCsvField uses at least one byte whenever text remains, so 0 only marks the end.
        if (used == 0) break;
        // Fields outside the rows or columns are consumed but not stored.
        if (row < m_nRowCount && column < m_nColumnCount) {
            // Virtual mode stores only the rows on screen: texts for the others are dropped.
            const std::int32_t stored = StoredRow(row);
            if (stored >= 0) SetCellText(column, stored, CTVRString(std::string_view(field)));
        }
        pos += static_cast<std::size_t>(used);
        if (terminator == kCsvComma) {
            // The column stops at the column count, so extra fields on a long line all fall
            // outside and are dropped.
            if (column < m_nColumnCount) ++column;
        } else if (terminator == kCsvLineEnd) {
            ++row;
            column = startColumn;
            if (row >= m_nRowCount) break;  // past the last row: the rest has nowhere to go
        } else {
            break;
        }
    }
    Invalidate();
}

void CTVRSpreadsheet::OnCommand49057() { CopySelection(true); }

void CTVRSpreadsheet::OnCommand49058()
{
    // Nothing happens without an application instance or text on the clipboard.
    if (QGuiApplication::instance() == nullptr) return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime == nullptr || !mime->hasText()) return;
    PasteText(tvr::platform::FromQString(mime->text()));
}

void CTVRSpreadsheet::OnCommand49056()
{
    // Without a selection there is nothing to save; an empty file would replace the chosen one.
    if (m_nLastRow < -1 || m_nLastColumn < 0) return;
    CTVRString proposed = m_DefaultCsvName;
    // The last four characters are dropped from the default name: report.csv proposes report, and
    // the chooser's default suffix adds csv back.
    if (proposed.GetLength() >= 4) proposed = proposed.Left(proposed.GetLength() - 4);
    CTVRString path;
    // The language is set as a property, where the Qt chooser reads it from its owner.
    setProperty(kChooserLanguage, m_nLanguage);
    if (!Dialogs().GetSaveFileName(this, CTVRTools::LoadLangString(kStringSaveAs, m_nLanguage), proposed,
                                   path))
        return;
    const CTVRString caption = CTVRTools::LoadLangString(kStringAttention, m_nLanguage);
    // An existing file is replaced only after a Yes answer.
    if (!path.IsEmpty() && FileExists(path) &&
        !Dialogs().AskYesNo(this, CTVRTools::LoadLangString(kStringOverwrite, m_nLanguage), caption)) {
        return;
    }
    const std::string text = CopySelection(false);
    // An empty path or a nonzero result from WriteFileAtomically shows the error.
    if (path.IsEmpty() || WriteFileAtomically(path, text.data(), text.size()) != 0) {
        Dialogs().ShowError(this, CTVRTools::LoadLangString(kStringWriteFailed, m_nLanguage), caption);
    }
}

// ---- context menu ----

void CTVRSpreadsheet::AddMenuItem(const CTVRString& text, std::int32_t command, HWND window)
{
    // Any item with the same text or the same command is removed first, so neither repeats; the
    // new item goes to the end.
    RemoveMenuItem(text, command);
    m_MenuItems.push_back({text, command, window});
}

void CTVRSpreadsheet::RemoveMenuItem(const CTVRString& text, std::int32_t command)
{
    // An item matching either the text or the command goes, so one call can remove two items.
    std::erase_if(m_MenuItems, [&](const CTVRSpreadsheetMenuItem& item) {
        return item.text == text || item.command == command;
    });
}

void CTVRSpreadsheet::RemoveAllPopupItems() { m_MenuItems.clear(); }

bool CTVRSpreadsheet::OnCommand(std::uint32_t command)
{
    // Host items are checked before the built-in commands, so a host item with a built-in id takes
    // that command and receives it as WM_COMMAND in its own window.
    if (command == 0) return false;
    for (const CTVRSpreadsheetMenuItem& item : m_MenuItems) {
        if (static_cast<std::uint32_t>(item.command) == command) {
            tvr::platform::SendMessage(item.window, WM_COMMAND, command, 0);
            return true;
        }
    }
    switch (command) {
        case kGridCommandSave:
            OnCommand49056();
            return true;
        case kGridCommandCopy:
            OnCommand49057();
            return true;
        case kGridCommandPaste:
            OnCommand49058();
            return true;
        default:
            return false;
    }
}

void CTVRSpreadsheet::OpenContextMenu(const QPoint& clientPoint)
{
    // The point is stored first because PasteText reads it to find the target cell. The menu runs
    // inside this call.
    m_RightClickPoint = clientPoint;
    CTVRSSheetPMThread thread(this, clientPoint.x(), clientPoint.y());
    thread.InitInstance();
}

CTVRSSheetPMThread::CTVRSSheetPMThread(CTVRSpreadsheet* grid, std::int32_t x, std::int32_t y)
    : m_pGrid(grid), m_nX(x), m_nY(y)
{
}

std::vector<tvr::platform::PopupMenuItem> CTVRSSheetPMThread::BuildMenu(const CTVRSpreadsheet& grid)
{
    using tvr::platform::PopupMenuItem;
    std::vector<PopupMenuItem> items;
    // The built-in Save item is enabled by the same selection test the save command uses. Host
    // items follow a separator only when built-in items are shown.
    if (grid.m_bBuiltInMenuItems) {
        const int language = grid.m_nLanguage;
        PopupMenuItem save = PopupMenuItem::Command(
            std::string(CTVRTools::LoadLangString(kStringSave, language).View()), kGridCommandSave);
        save.enabled = grid.m_nLastRow >= -1 && grid.m_nLastColumn >= 0;
        items.push_back(save);
        items.push_back(PopupMenuItem::Command(
            std::string(CTVRTools::LoadLangString(kStringCopy, language).View()), kGridCommandCopy));
        items.push_back(PopupMenuItem::Command(
            std::string(CTVRTools::LoadLangString(kStringPaste, language).View()), kGridCommandPaste));
    }
    if (grid.m_bHostMenuItemsShown && !grid.m_MenuItems.empty()) {
        if (grid.m_bBuiltInMenuItems) items.push_back(PopupMenuItem::Separator());
        for (const CTVRSpreadsheetMenuItem& item : grid.m_MenuItems) {
            items.push_back(PopupMenuItem::Command(std::string(item.text.View()),
                                                   static_cast<std::uint32_t>(item.command)));
        }
    }
    return items;
}

bool CTVRSSheetPMThread::InitInstance()
{
    if (m_pGrid.isNull()) return false;
    CTVRPopupMenuWnd owner;
    owner.Create(m_pGrid.data(), CTVRRect());
    const QPoint screen = m_pGrid->viewport()->mapToGlobal(QPoint(m_nX, m_nY));
    const std::vector<tvr::platform::PopupMenuItem> items = BuildMenu(*m_pGrid);
    const std::uint32_t command = owner.TrackPopupMenu(items, screen);
    // The grid may have been closed while the menu was open.
    if (m_pGrid.isNull()) return false;
    // Whatever TrackPopupMenu returns is sent to the grid as WM_COMMAND; OnCommand ignores 0.
    tvr::platform::SendMessage(m_pGrid->GetSafeHwnd(), WM_COMMAND, command, 0);
    return true;
}

bool CTVRPopupMenuWnd::Create(QWidget* parent, const CTVRRect&)
{
    // Only the owner is recorded; the rectangle is not used.
    m_ClassName = "TVRPopupMenuWnd";
    m_pOwner = parent;
    return true;
}

std::uint32_t CTVRPopupMenuWnd::TrackPopupMenu(const std::vector<tvr::platform::PopupMenuItem>& items,
                                               const QPoint& screenPoint)
{
    return tvr::platform::TrackPopupMenu(m_pOwner.data(), screenPoint, items);
}
