// CTVRCurveTableDialog: every sample position of the shown curves as a row of a virtual grid, the X value
// in the first column and each curve's value in a column of its own; it follows the measurement cursor by
// highlighting the row under it. Rows are found by binary search in the sorted list of positions; the grid
// asks for the rows it shows only, so millions of samples cost nothing but the rows on screen.
#pragma once

#include "controls/spreadsheet.h"
#include "foundation/time.h"
#include "platform/window.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class CTVRChannel;
class CTVRCurveWnd;
class CTVRPlot;

class CTVRCurveTableDialog : public QDialog {
public:
    static constexpr std::uint32_t kMessageFill = 0x40C;
    static constexpr std::uint32_t kMessageCursor = 0x40D;
    static constexpr std::uint32_t kMessageEdited = 0x40F;

    // Language 0 German, 1 English; no parent. The dialog initialises itself and registers with the window
    // for cursor moves (event 13).
    CTVRCurveTableDialog(int language, CTVRCurveWnd* window);
    ~CTVRCurveTableDialog() override;

    void OnInitDialog();
    void BuildRowList();
    void BuildTable();
    // Fills the grid's stored rows for the table range (clamped; a negative or too large last column or
    // row means the last one).
    void FillCells(std::int32_t firstColumn, std::int32_t lastColumn, std::int64_t firstRow,
                   std::int64_t lastRow);
    // Text and unit of a value on the plot's Y axis, with the prefix of the axis' unzoomed range.
    void FormatYValue(const CTVRPlot& plot, double value, int decimals, CTVRString& text,
                      CTVRString& unit) const;
    void Rebuild();
    // Caption, headers and date texts in the language; an open table is built again in it.
    void SetLanguage(int language);
    int GetLanguage() const { return m_nLanguage; }
    void OnOK();
    void OnCancel();
    bool IsInitialised() const { return m_bInitialised; }

    // The cursor's x on the window's X axis; the window wires it (unset, nothing is read).
    std::function<bool(double& x)> m_GetCursorX;

    CTVRSpreadsheet& Grid() { return m_Grid; }
    const std::vector<double>& GetRowList() const { return m_Rows; }
    double GetTolerance() const { return m_Tolerance; }
    CTVRTime GetStartTime() const { return m_StartTime; }
    HWND GetSafeHwnd() const { return m_Handle.Get(); }
    // The row nearest to a table position (halves away from zero), at least 0; -1 without rows.
    std::int64_t RowAt(double position) const;

protected:
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }

private:
    struct Column {
        CTVRPlot* plot = nullptr;
        CTVRChannel* channel = nullptr;
        // Unsorted XY channels: (x, sample index) ascending, so lookups stay binary searches.
        std::vector<std::pair<double, std::uint32_t>> sorted;
        double shift = 0.0;  // channel time - table time in seconds (absolute time axis)
    };
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    bool IsAbsoluteTime() const;
    // The sample of the column at a table position, or false.
    bool SampleAt(const Column& column, double position, std::uint32_t& index) const;
    void Unregister();

    CTVRCurveWnd* m_pWindow = nullptr;
    QPointer<QWidget> m_pWindowGuard;
    int m_nLanguage = 0;
    tvr::platform::WindowHandle m_Handle;
    CTVRSpreadsheet m_Grid;
    std::vector<double> m_Rows;
    std::vector<Column> m_Columns;
    CTVRTime m_StartTime;
    double m_Tolerance = 0.001;
    bool m_bInitialised = false;
    bool m_bRegistered = false;
};
