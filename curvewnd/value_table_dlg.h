// CTVRCurveTableDialog: the samples of the shown curves as rows of a virtual grid, the X value in the
// first column and each curve's value in a column of its own; it follows the measurement cursor by
// highlighting the row under it. The rows are those the CSV export writes (model/row_walk.h) with six
// decimals of the time or x: each sample once, on a row of its own time text, samples of other curves
// of the same text beside it. A curve's samples are found by binary search in the rows they stand on;
// the grid asks for the rows it shows only, so millions of samples cost nothing but the rows on screen.
#pragma once

#include "controls/spreadsheet.h"
#include "foundation/time.h"
#include "model/row_walk.h"
#include "platform/sample_storage.h"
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
    std::int64_t GetRowCount() const { return m_RowCount; }
    // The position of each row's earliest sample, all rows (made on asking: the table itself finds its
    // rows as it shows them).
    std::vector<double> GetRowList() const;
    CTVRTime GetStartTime() const { return m_StartTime; }
    HWND GetSafeHwnd() const { return m_Handle.Get(); }
    // The row nearest to a table position (halves away from zero), at least 0; -1 without rows.
    std::int64_t RowAt(double position) const;

protected:
    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }
    void changeEvent(QEvent* event) override;

private:
    struct Column {
        CTVRPlot* plot = nullptr;
        CTVRChannel* channel = nullptr;
        std::int32_t source = CTVRRowWalk::kNoSource;  // whose samples' rows it shares
    };
    // The rows a source's samples stand on, ascending (empty: sample k on row k), and those samples
    // (empty: sample k on rows[k]).
    // The lists below are as long as the rows: they come from the samples' storage, so a table of a
    // recording paged to the disk is paged too.
    template <typename T>
    using RowArray = std::vector<T, tvr::platform::SampleAllocator<T>>;
    struct SourceRows {
        std::uint32_t count = 0;
        RowArray<std::uint32_t> rows;
        RowArray<std::uint32_t> samples;
    };
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    bool IsAbsoluteTime() const;
    // The sample of the column's source on a row, valid or not, or false.
    bool SourceSampleAt(const Column& column, std::int64_t row, std::uint32_t& index) const;
    // The column's valid sample on a row, or false.
    bool SampleAt(const Column& column, std::int64_t row, std::uint32_t& index) const;
    // The text of a row's time or x (of any of its samples: they share it).
    bool RowKey(std::int64_t row, CTVRRowKey& key) const;
    // The position of a row's earliest sample (0 <= row < m_RowCount).
    double RowPosition(std::int64_t row) const;
    void Unregister();

    CTVRCurveWnd* m_pWindow = nullptr;
    QPointer<QWidget> m_pWindowGuard;
    int m_nLanguage = 0;
    tvr::platform::WindowHandle m_Handle;
    CTVRSpreadsheet m_Grid;
    // The table's colours from the desktop's: set when it is built and again when they change.
    void ApplyTableColours();
    // The position of each row's earliest sample; empty when the rows are the samples of one channel at
    // equal steps, whose positions are computed as asked for (a long recording keeps no list of them).
    RowArray<double> m_Rows;
    std::int64_t m_RowCount = 0;
    bool m_OneGrid = false;
    std::int32_t m_RowDecimals = 6;  // of the rows' times or x: more where a channel steps finer
    std::vector<Column> m_Columns;
    std::vector<SourceRows> m_Sources;
    CTVRRowWalk m_Walk;  // keeps what the texts of the rows' positions are made of
    CTVRTime m_StartTime;
    bool m_bInitialised = false;
    bool m_bRegistered = false;
};
