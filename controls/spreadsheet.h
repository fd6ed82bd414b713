// CTVRSpreadsheet: the self-drawn table of the value and variable lists and of the value dialogs. Columns of
// text cells under a header row, optional fixed header and first column, per-cell colours and fonts, row
// striping, one highlighted row, a rectangular selection, header-click sorting, in-place editing, copy,
// paste and save as comma-separated text, and a context menu. In virtual mode it stores only the rows on
// screen (at most 180) and asks its host to fill them (event 19), so tables of millions of rows cost
// nothing but the visible rows.
//
// The grid has no window until Create: before that every window operation does nothing. Create registers it
// in the window-handle table; events carry that handle (or the documented pointers) as their parameters.
// Scrolling keeps the grid's own 64-bit offsets; the scroll bars only mirror them.
#pragma once

#include "controls/draw_context.h"
#include "controls/edit_ctrl.h"
#include "controls/grid_geometry.h"
#include "foundation/font.h"
#include "foundation/notify_registry.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/types.h"
#include "platform/qt/digit_shapes.h"
#include "platform/qt/popup_menu.h"
#include "platform/window.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTVRSpreadsheet;

// Grid events (Register on m_Registry with the message the host wants).
constexpr std::int32_t kGridEventLeftDown = 0;
constexpr std::int32_t kGridEventLeftUp = 2;
constexpr std::int32_t kGridEventDoubleClick = 3;
constexpr std::int32_t kGridEventDrag = 4;
constexpr std::int32_t kGridEventRightDown = 5;
constexpr std::int32_t kGridEventSize = 8;
constexpr std::int32_t kGridEventMoveEnded = 10;
constexpr std::int32_t kGridEventUnused = 18;
constexpr std::int32_t kGridEventFillRows = 19;
constexpr std::int32_t kGridEventCellEdited = 21;

// Commands of the context menu and the editor's message.
constexpr std::uint32_t kGridCommandSave = 49056;
constexpr std::uint32_t kGridCommandCopy = 49057;
constexpr std::uint32_t kGridCommandPaste = 49058;
constexpr std::uint32_t kGridEditEndMessage = WM_USER + 1;
constexpr std::uint32_t WM_COMMAND = 0x0111;

// Payload of event 19 (lParam): the visible part of the table.
// In virtual mode the columns are those in view: a table of a column per channel has tens of thousands,
// and filling every one of them for each scrolled row cost most of a key press. A fixed first column is
// always in view; `withFixedColumn` asks for it beside a range that begins further right.
struct TVRGridVisibleRange {
    std::int32_t firstColumn = 0;
    std::int32_t lastColumn = 0;
    std::int64_t firstRow = 0;
    std::int64_t lastRow = 0;
    bool withFixedColumn = false;
};

// Payload of event 21 (wParam): the table row and column edited and the new text.
struct TVRGridEditResult {
    std::int64_t row = 0;
    std::int32_t column = 0;
    CTVRString text;
};

// The dialogs Save needs, behind an interface so that tests answer them without a display. Texts are the
// program's Windows-1252 text.
class CTVRSpreadsheetDialogs {
public:
    virtual ~CTVRSpreadsheetDialogs() = default;
    // A save-file dialog: true with the chosen path, false when cancelled.
    virtual bool GetSaveFileName(QWidget* owner, const CTVRString& title, const CTVRString& proposed,
                                 CTVRString& chosen) = 0;
    // A Yes/No question: true for Yes.
    virtual bool AskYesNo(QWidget* owner, const CTVRString& text, const CTVRString& caption) = 0;
    virtual void ShowError(QWidget* owner, const CTVRString& text, const CTVRString& caption) = 0;
};

struct CTVRSpreadsheetCell {
    CTVRString text;
    const CTVRFont* font = nullptr;
    COLORREF textColor = 0;
    COLORREF background = 0xFFFFFF;
    bool editable = false;
    std::int32_t sortIndex = 0;
    std::int32_t userValue = -1;
};

struct CTVRSpreadsheetColumn {
    CTVRString title;
    CTVRString letter;
    COLORREF headerTextColor = 0xFF0000;
    COLORREF headerBackground = 0xC0C0C0;
    const CTVRFont* headerFont = nullptr;
    const CTVRFont* measuringFont = nullptr;
    std::int32_t widestTextLength = 0;
    std::int32_t width = 30;
    bool editable = false;
    std::int32_t positionCode = 6;
    std::uint32_t textFlags = 1 | 4;
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
    std::int32_t sortState = 0;  // 0 unsorted, 1 ascending, 2 descending
    std::vector<CTVRSpreadsheetCell> cells;
};

// A host's own context-menu item.
struct CTVRSpreadsheetMenuItem {
    CTVRString text;
    std::int32_t command = 0;
    HWND window = nullptr;
};

class CTVRSpreadsheet : public QAbstractScrollArea {
public:
    CTVRSpreadsheet();
    ~CTVRSpreadsheet() override;

    // ---- window and lifetime ----
    // Makes the grid a child of `parent` over the normalised rectangle and shows it. 0, or -1018 without a
    // parent widget.
    std::int32_t Create(QWidget* parent, std::uint32_t style, const CTVRRect& rect, std::int32_t ignored,
                        bool horizontalScroll);
    // Frees the back buffer and its device context; clears the created flag.
    void ReleaseDrawContext();
    // Makes the back buffer again after ReleaseDrawContext and sets the created flag; the window stays.
    void RestoreDrawContext();
    void Show();
    HWND GetSafeHwnd() const { return m_Window.Get(); }
    bool HasWindow() const { return m_bHasWindow; }
    bool IsCreated() const { return m_bCreated; }

    // ---- columns, rows and cells ----
    void AddColumn(const CTVRString& title, std::int32_t width);
    // AddColumn for each title, the scroll bars decided once after the last (a table of thousands of
    // channels would otherwise measure all columns again for each one added).
    void AddColumns(const std::vector<CTVRString>& titles, std::int32_t width);
    void SetRowCount(std::int32_t count);
    void Clear();
    bool DeleteRow(std::int32_t row);
    std::int32_t AddRows(std::int32_t count);
    void SetCellText(std::int32_t column, std::int32_t row, const CTVRString& text);
    CTVRString GetCellText(std::int32_t column, std::int32_t row) const;
    void SetColumnTitle(const CTVRString& title, std::int32_t column);
    void SetCellData(std::int32_t column, std::int32_t row, std::int32_t value);
    std::int32_t GetCellData(std::int32_t column, std::int32_t row) const;
    void SetColumnEditable(bool editable, std::int32_t column);
    void SetCellEditable(bool editable, std::int32_t column, std::int32_t row);
    void SetColumnWidth(std::int32_t width, std::int32_t column);
    std::int32_t GetColumnWidth(std::int32_t column) const;
    void SetColumnAlignment(std::int32_t code, std::int32_t column);
    std::int32_t GetColumnCount() const { return m_nColumnCount; }
    std::int32_t GetRowCount() const { return m_nRowCount; }
    std::int32_t GetAllocatedRows() const { return m_nAllocatedRows; }
    std::int32_t GetShownRows() const { return m_nShownRows; }
    const CTVRSpreadsheetColumn* GetColumn(std::int32_t column) const;
    const CTVRSpreadsheetCell* GetCell(std::int32_t column, std::int32_t row) const;
    // The text of a table row (not a stored row) as drawn; "" for a row not stored (virtual mode).
    CTVRString GetTableCellText(std::int32_t column, std::int64_t tableRow) const;
    // The cell the keyboard stands on (table row and column), -1 when none; Ctrl with the arrow keys moves
    // it, a click puts it under the pointer.
    std::int32_t GetCurrentRow() const { return m_nCurrentRow; }
    std::int32_t GetCurrentColumn() const { return m_nCurrentColumn; }
    void SetCurrentCell(std::int32_t row, std::int32_t column);

    // ---- styles ----
    void SetHeaderStyle(COLORREF textColor, COLORREF background, const CTVRFont& font);
    void SetHeaderTextColor(COLORREF color, std::int32_t column);
    void SetHeaderBackground(COLORREF color, std::int32_t column);
    void SetHeaderFont(const CTVRFont& font, std::int32_t column);
    void SetCellStyle(COLORREF textColor, COLORREF background, const CTVRFont& font);
    void SetCellTextColor(COLORREF color, std::int32_t column, std::int32_t row);
    void SetCellBackground(COLORREF color, std::int32_t column, std::int32_t row);
    void SetDefaultCellTextColor(COLORREF color);
    void SetDefaultCellBackground(COLORREF color);
    void SetCellFont(const CTVRFont& font, bool forceMeasuringFont, std::int32_t column, std::int32_t row);
    void SetDefaultCellFont(const CTVRFont& font, bool force);
    void SetGridColor(COLORREF color);
    void SetGridLineWidth(std::int32_t width, bool fit);
    void SetHeaderHeight(std::int32_t height);
    std::int32_t GetHeaderHeight() const { return m_nHeaderHeight; }
    void SetRowHeight(std::int32_t height);
    void SetHeaderHeightAndColumnWidths(std::int32_t width, std::int32_t headerHeight);
    void SetSizeMode(std::int32_t mode, std::int32_t ignored);
    void SetFixedHeader(bool fixed);
    void SetFixedFirstColumn(bool fixed);
    void ShowColumnLetters(bool show);
    void SetLanguage(std::int32_t language);
    void SetVirtualMode(bool on);
    bool IsVirtualMode() const { return m_bVirtualMode; }
    void FitColumnsToWidth(bool wide);

    // ---- repainting ----
    // Recomputes the visible range (virtual mode) and asks the host to fill it (event 19), or repaints.
    void Refresh(bool recompute, bool endClipboardTransfer);
    void Invalidate();
    void InvalidateArea(const CTVRPoint& a, const CTVRPoint& b, bool erase);
    CTVRGridGeometry::Extent GetTableExtent(bool includeLines) const;
    CTVRGridGeometry Geometry() const;
    const TVRGridVisibleRange& GetVisibleRange() const { return m_VisibleRange; }

    // ---- measuring and drawing ----
    std::int32_t MeasureText(const CTVRString& text, const CTVRFont* font);
    std::int32_t MeasureDigits(std::int32_t count, const CTVRFont* font);
    // Height of "Gg" in the font (the editor's height); 0 without a device context.
    std::int32_t MeasureTextHeight(const CTVRFont* font);
    // Draws the table into a device context covering the client area.
    void DrawTable(tvr::platform::DeviceContext& dc);
    static COLORREF StripeColor(COLORREF color);
    void GrowVirtualRows();
    // The back buffer (client-sized, RGB32), or null without one, and its device context.
    const QImage* GetBackBuffer() const;
    tvr::platform::DeviceContext* GetBackBufferContext() const { return m_DrawContext.m_pDC; }

    // ---- scrolling, selection, sorting and events ----
    void RegisterEvent(std::int32_t event, std::uint32_t message, HWND window);
    void UnregisterEvent(std::int32_t event, HWND window);
    void RegisterDefaultEvents(HWND window);
    void UnregisterDefaultEvents(HWND window);
    bool IsEventRegistered(std::int32_t event) const;
    void SelectRow(std::int32_t row);
    void SortByColumn(std::int32_t column);
    // Table row (-1 in the header) and column under a client point; true inside a cell.
    bool HitTest(std::int32_t x, std::int32_t y, std::int32_t& row, std::int32_t& column) const;
    bool IsCellSelected(std::int32_t row, std::int32_t column) const;
    void ClearSelection();
    // Sets the selection directly (table rows; -2/-1 for none).
    void SetSelection(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                      std::int32_t lastColumn);
    bool UpdateScrollBars();
    std::int64_t ScrollRows(std::int64_t amount, bool keep, bool byRows);
    std::int64_t ScrollColumns(std::int64_t amount);
    std::int64_t ScrollBy(std::int64_t amount) { return ScrollRows(amount, false, false); }
    // Rounds a thumb position to the nearest row boundary (more than half a row rounds down the table).
    std::int64_t SnapToRow(std::int64_t position) const;
    // Scroll-bar codes of the vertical and horizontal bars.
    enum class ScrollCode {
        LineUp,
        LineDown,
        PageUp,
        PageDown,
        ThumbTrack,
        ThumbPosition,
        EndScroll,
        Top,
        Bottom
    };
    void OnVScroll(ScrollCode code, std::int64_t thumb);
    void OnHScroll(ScrollCode code, std::int64_t thumb);
    std::int64_t GetVerticalOffset() const { return m_nVOffset; }
    std::int64_t GetHorizontalOffset() const { return m_nHOffset; }
    std::int64_t GetVerticalPosition() const { return m_nVPos; }
    bool IsAtEnd() const { return m_bAtEnd; }
    void GetSelection(std::int32_t& firstRow, std::int32_t& lastRow, std::int32_t& firstColumn,
                      std::int32_t& lastColumn) const;

    // ---- editing, clipboard, file and menu ----
    // The CSV text of the selection (Windows-1252, CR LF lines, no NUL); with the flag also on the clipboard.
    std::string CopySelection(bool toClipboard);
    void CutSelection();
    // Pastes CSV text (Windows-1252) at the cell under the last right-click point.
    void PasteText(std::string_view text);
    enum CsvTerminator { kCsvComma = 0, kCsvLineEnd = 1, kCsvEnd = 2 };
    // Reads one field from `pos`; returns the characters consumed including the terminator.
    static std::int32_t ParseCsvField(std::string_view text, std::size_t pos, std::string& field,
                                      CsvTerminator& terminator);
    void AddMenuItem(const CTVRString& text, std::int32_t command, HWND window);
    void RemoveMenuItem(const CTVRString& text, std::int32_t command);
    void RemoveAllPopupItems();
    const std::vector<CTVRSpreadsheetMenuItem>& GetMenuItems() const { return m_MenuItems; }
    // Command routing: host items go to their windows; the built-in commands run here. True when handled.
    bool OnCommand(std::uint32_t command);
    void OnCommand49056();
    void OnCommand49057();
    void OnCommand49058();
    LRESULT OnMessage401(WPARAM wParam, LPARAM lParam);
    // Opens the context menu for a click at a client point.
    void OpenContextMenu(const QPoint& clientPoint);
    // What a right button press at the point does: the host's handler, else the grid's own menu.
    void RightClickAt(const QPoint& clientPoint);
    // Where the Menu key or Shift+F10 opens the menu: at the current cell, else at the first row.
    QPoint MenuPointFromKeys() const;
    // Opens the in-place editor on a cell (what a double click on an editable cell does).
    bool StartEdit(std::int32_t row, std::int32_t column);
    CTVREditCtrl* GetEditor() const { return m_pEditor.data(); }
    void SetRightClickPoint(const QPoint& point) { m_RightClickPoint = point; }
    // Null restores the built-in Qt dialogs.
    void SetDialogs(std::shared_ptr<CTVRSpreadsheetDialogs> dialogs);
    // The dialogs in use (the built-in Qt ones unless SetDialogs put others in place); hosts ask their
    // questions through them too.
    CTVRSpreadsheetDialogs& GetDialogs() { return Dialogs(); }

    // ---- public fields written by hosts ----
    CTVRNotifyRegistry m_Registry;
    bool m_bNoStriping = false;
    bool m_bBuiltInMenuItems = true;
    bool m_bHostMenuItemsShown = true;
    std::int32_t m_nSelectionMode = 3;  // 0 none, 1 rows, 2 columns, 3 cells
    bool m_bHeaderClickSorting = false;
    bool m_bCopyKeepsCells = true;
    CTVRString m_DefaultCsvName;
    std::int32_t m_nHighlightedRow = -1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CTVRSSheetPMThread;

    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    const CTVRFont* ShareFont(const CTVRFont& font);
    CTVRSpreadsheetCell NewCell() const;
    // A column at the end; the scroll bars are left to the caller.
    void AppendColumn(const CTVRString& title, std::int32_t width);
    bool ValidColumn(std::int32_t column) const { return column >= 0 && column < m_nColumnCount; }
    void ForCells(std::int32_t column, std::int32_t row,
                  const std::function<void(CTVRSpreadsheetCell&)>& apply);
    void RecomputeVisibleRange();
    // Virtual mode: whether the column's stored rows hold the texts of the rows in view.
    bool IsColumnFilled(std::int32_t column) const;
    // Virtual mode: has the host fill the columns first to last (with those in view) for the stored rows.
    void FillColumns(std::int32_t first, std::int32_t last);
    void Repaint();
    void RebuildBackBuffer();
    // Tells assistive technology that the texts shown changed.
    void AnnounceContentChange();
    // Ctrl with an arrow key, Home or End; true when the key was one of those.
    bool MoveCurrentCell(int key);
    void UpdateSelectionTo(const QPoint& point);
    void ResizeColumnTo(std::int64_t x);
    void Send(std::int32_t event, WPARAM wParam, LPARAM lParam);
    WPARAM HandleParam() const { return reinterpret_cast<WPARAM>(GetSafeHwnd()); }
    static CTVRScrollScale BarScale(const CTVRGridGeometry::Bar& bar);
    void ApplyBar(bool vertical, const CTVRGridGeometry::Bar& bar);
    void OnBarAction(bool vertical, int action);
    void OnSliderMoved(bool vertical, int value);
    void OnSliderReleased(bool vertical);
    std::int64_t ScrollToFirstRow(std::int64_t firstRow);
    std::int32_t StoredRow(std::int64_t tableRow) const;
    CTVRSpreadsheetDialogs& Dialogs();

    // Window.
    tvr::platform::WindowHandle m_Window;
    bool m_bHasWindow = false;
    bool m_bCreated = false;
    bool m_bHorizontalScroll = false;
    std::uint32_t m_nStyle = 0x300;
    CTVRString m_ClassName;
    std::int32_t m_nLanguage = 0;
    CTVRDrawContext m_DrawContext;
    // The table at the screen's pixels when they are denser than the logical ones.
    QImage m_ScreenBuffer;
    std::int64_t m_nClientWidth = 0;
    std::int64_t m_nClientHeight = 0;
    bool m_bInScrollBarUpdate = false;
    // A cell text widened its column since the bars were last fitted to the table.
    bool m_bColumnsWidened = false;
    int m_nSizeChangesPending = 2;

    // Table.
    bool m_bVirtualMode = false;
    std::int32_t m_nSizeMode = 1;
    COLORREF m_GridColor = 0xFF0000;
    std::vector<CTVRSpreadsheetColumn> m_Columns;
    std::int32_t m_nColumnCount = 0;
    std::int32_t m_nRowCount = 0;
    std::int32_t m_nAllocatedRows = 1;
    std::int32_t m_nShownRows = 0;
    bool m_bShowLetters = false;
    COLORREF m_HeaderTextColor = 0xFF0000;
    COLORREF m_HeaderBackground = 0xC0C0C0;
    const CTVRFont* m_pHeaderFont = nullptr;
    std::int32_t m_nHeaderHeight = 20;
    std::int32_t m_nDefaultColumnWidth = 30;
    COLORREF m_CellTextColor = 0x000000;
    COLORREF m_CellBackground = 0xFFFFFF;
    const CTVRFont* m_pCellFont = nullptr;
    std::int32_t m_nRowHeight = 20;
    std::int32_t m_nGridLineWidth = 1;
    bool m_bFixedHeader = true;
    bool m_bFixedFirstColumn = false;
    bool m_bHeaderShown = true;
    bool m_bBackBuffer = true;
    CTVRFont m_DefaultFont;
    std::vector<std::unique_ptr<CTVRFont>> m_FontTable;
    // Widths measured so far, by font and text: a value table measures the same numbers in thousands of
    // columns. Forgotten when the drawing context is another.
    // Numbers differ from cell to cell but rarely in width: where the font gives every digit the same
    // advance, beside each other and beside the other characters of a text, a text is remembered with its
    // digits as zeros, and one measure serves every number of that shape.
    struct MeasuredWidths {
        CTVRFont font;
        std::unordered_map<std::string, std::int32_t> widths;
        tvr::platform::DigitShapes shapes;
    };
    std::int32_t MeasureRaw(std::string_view text, const CTVRFont* font);
    std::vector<MeasuredWidths> m_MeasuredWidths;
    const void* m_pMeasuredWith = nullptr;
    QPointer<CTVREditCtrl> m_pEditor;
    TVRGridVisibleRange m_VisibleRange;
    TVRGridEditResult m_EditResult;
    std::vector<CTVRSpreadsheetMenuItem> m_MenuItems;
    std::shared_ptr<CTVRSpreadsheetDialogs> m_pDialogs;

    // Scrolling and mouse.
    std::int64_t m_nVOffset = 0;
    std::int64_t m_nHOffset = 0;
    std::int64_t m_nVPos = 0;
    std::int64_t m_nHPos = 0;
    bool m_bVBarShown = false;
    bool m_bHBarShown = false;
    bool m_bAtEnd = false;
    bool m_bButtonDown = false;
    QPoint m_PressPoint;
    QPoint m_CurrentPoint;
    QPoint m_DragOrigin;
    bool m_bOverBorder = false;
    bool m_bResizing = false;
    bool m_bResizeMoved = false;
    std::int32_t m_nBorderColumn = -1;
    QPoint m_RightClickPoint;
    std::int32_t m_nAnchorRow = -2;
    std::int32_t m_nAnchorColumn = -1;
    std::int32_t m_nCurrentRow = -1;
    std::int32_t m_nCurrentColumn = -1;
    std::int32_t m_nFirstRow = -2;
    std::int32_t m_nLastRow = -2;
    std::int32_t m_nFirstColumn = -1;
    std::int32_t m_nLastColumn = -1;
    bool m_bSelecting = false;
    int m_nWheelRemainder = 0;
};

// The context menu's runner: builds menu 967 with the host items and delivers the chosen command to the
// grid on the main thread. No thread is started: Qt menus run on the main thread.
class CTVRSSheetPMThread {
public:
    CTVRSSheetPMThread(CTVRSpreadsheet* grid, std::int32_t x, std::int32_t y);
    // Builds, shows and delivers; returns false when the grid went away or nothing was shown.
    bool InitInstance();
    // The items of the grid's menu: Save, Copy, Paste (when built in), then the host items.
    static std::vector<tvr::platform::PopupMenuItem> BuildMenu(const CTVRSpreadsheet& grid);

private:
    QPointer<CTVRSpreadsheet> m_pGrid;
    std::int32_t m_nX;
    std::int32_t m_nY;
};

// The owner of a context menu: runs a menu of (text, command) items at a screen point on the main thread
// and gives the chosen command, 0 when dismissed. Shared by the grid and the curve window.
class CTVRPopupMenuWnd {
public:
    // Remembers the owner widget; the rectangle is where the owner lies (unused: a Qt menu needs no window).
    bool Create(QWidget* parent, const CTVRRect& rect);
    std::uint32_t TrackPopupMenu(const std::vector<tvr::platform::PopupMenuItem>& items,
                                 const QPoint& screenPoint);

private:
    QPointer<QWidget> m_pOwner;
    CTVRString m_ClassName;
};
