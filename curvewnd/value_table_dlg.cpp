#include "curvewnd/value_table_dlg.h"

#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlue = 0xFF0000;  // RGB(0, 0, 255)
constexpr COLORREF kGrey = 0xC0C0C0;
constexpr std::int32_t kEventCursorMoved = 13;
constexpr std::int32_t kMatrixXType = 2;

// Merges ascending positions into ascending rows; positions closer than the tolerance count once.
void MergeRows(std::vector<double>& rows, const std::vector<double>& positions, double tolerance)
{
    std::vector<double> merged;
    merged.reserve(rows.size() + positions.size());
    auto push = [&](double v) {
        if (merged.empty() || v - merged.back() >= tolerance) merged.push_back(v);
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < rows.size() && j < positions.size())
        push(rows[i] <= positions[j] ? rows[i++] : positions[j++]);
    while (i < rows.size()) push(rows[i++]);
    while (j < positions.size()) push(positions[j++]);
    rows.swap(merged);
}

}  // namespace

CTVRCurveTableDialog::CTVRCurveTableDialog(int language, CTVRCurveWnd* window)
    : QDialog(nullptr), m_pWindow(window), m_pWindowGuard(window), m_nLanguage(language)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A window of its curve window's, though it has no parent: it must not keep the program running
    // once the main window is closed (the curve window deletes it when it goes).
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(200, 200);
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    OnInitDialog();
    layout->addWidget(&m_Grid);
    // It opens at the table's size: every column while the curve window is that wide, and as many rows
    // as its height holds. At the frame's own size it showed two columns of a few rows.
    // The columns widen to the texts they show, so the first rows are filled before measuring.
    FillCells(0, -1, 0, 59);
    const CTVRGridGeometry::Extent table = m_Grid.GetTableExtent(true);
    // Around the cells: the grid's frame on both sides and a scroll bar.
    const int around = 2 * m_Grid.frameWidth() + std::max(m_Grid.verticalScrollBar()->sizeHint().width(),
                                                          m_Grid.horizontalScrollBar()->sizeHint().height());
    const QSize limit = m_pWindowGuard && m_pWindow->width() > 0 ? m_pWindow->size() : QSize(800, 600);
    const auto clampTo = [](std::int64_t wanted, int most) {
        return static_cast<int>(std::clamp<std::int64_t>(wanted, 200, std::max(most, 200)));
    };
    // The grid drops its horizontal bar only for a client wider than the table.
    resize(clampTo(table.width + around + 1, limit.width()), clampTo(table.height + around, limit.height()));
}

CTVRCurveTableDialog::~CTVRCurveTableDialog()
{
    Unregister();
    m_Handle.Destroy();
}

void CTVRCurveTableDialog::Unregister()
{
    if (m_bRegistered && m_pWindowGuard) m_pWindow->UnregisterEvent(kEventCursorMoved, m_Handle.Get());
    m_bRegistered = false;
}

void CTVRCurveTableDialog::OnInitDialog()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowIcon(tvr::curvewnd::DialogIcon(tvr::curvewnd::kValueTableIcon));
    setWindowTitle(tvr::curvewnd::ToQ(CTVRTools::LoadLangString(10144, m_nLanguage)));
    // The grid exists before its columns: only then are they measured as they are added and widened to
    // the texts that fill them.
    m_Grid.Create(this, 0, CTVRRect(0, 0, std::max(width(), 200), std::max(height(), 200)), 0, true);
    BuildTable();
    if (m_pWindowGuard) {
        m_pWindow->RegisterEvent(kEventCursorMoved, kMessageCursor, m_Handle.Get());
        m_bRegistered = true;
    }
    m_bInitialised = true;
    QApplication::restoreOverrideCursor();
}

bool CTVRCurveTableDialog::IsAbsoluteTime() const
{
    return m_pWindowGuard && m_pWindow->GetXAxis()->Type == CTVRXAxis::kTypeAbsoluteTime;
}

void CTVRCurveTableDialog::BuildRowList()
{
    m_Rows.clear();
    m_Columns.clear();
    m_StartTime = CTVRTime();
    if (!m_pWindowGuard) return;
    bool haveStart = false;
    double smallestStep = std::numeric_limits<double>::infinity();
    for (std::int32_t p = 0; p < m_pWindow->GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = m_pWindow->GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (plot == nullptr || plot->Visible != 1 || plot->ValueList == 2) continue;
            CTVRChannel* channel = plot->GetChannel();
            // Matrix channels have no single value per position.
            if (channel == nullptr || channel->GetCount() == 0 || channel->GetXType() == kMatrixXType)
                continue;
            Column column;
            column.plot = plot;
            column.channel = channel;
            m_Columns.push_back(std::move(column));
            const CTVRTime first = channel->GetFirstSampleTime();
            if (!haveStart || first < m_StartTime) m_StartTime = first;
            haveStart = true;
            const double step = channel->GetXDelta();
            if (std::isfinite(step) && step > 0.0) smallestStep = std::min(smallestStep, step);
        }
    }
    m_Tolerance = std::isfinite(smallestStep) ? 0.001 * smallestStep : 0.001;
    const bool absolute = IsAbsoluteTime();
    const CTVRChannel* previous = nullptr;
    std::vector<double> positions;
    for (Column& column : m_Columns) {
        const CTVRChannel& channel = *column.channel;
        if (absolute) column.shift = (channel.GetFirstSampleTime() - m_StartTime).GetTotalSeconds();
        const std::uint32_t n = channel.GetCount();
        const bool unsorted = channel.GetXType() != 0 && !channel.IsXAscending();
        if (unsorted) {
            column.sorted.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) {
                const double x = channel.GetXAt(k);
                if (!std::isnan(x)) column.sorted.emplace_back(x, k);
            }
            std::stable_sort(column.sorted.begin(), column.sorted.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        // A channel on the same positions as the one before adds no rows.
        const bool same =
            previous != nullptr && channel.HasSameXAxis(*previous, m_Tolerance) &&
            (!absolute ||
             (previous->GetFirstSampleTime() - channel.GetFirstSampleTime()).GetTotalSeconds() == 0.0);
        previous = &channel;
        if (same) continue;
        positions.clear();
        positions.reserve(n);
        if (unsorted) {
            for (const auto& [x, k] : column.sorted) positions.push_back(x + column.shift);
        } else {
            for (std::uint32_t k = 0; k < n; ++k) {
                const double x = channel.GetXAt(k);
                if (!std::isnan(x)) positions.push_back(x + column.shift);
            }
        }
        MergeRows(m_Rows, positions, m_Tolerance);
    }
}

void CTVRCurveTableDialog::FormatYValue(const CTVRPlot& plot, double value, int decimals, CTVRString& text,
                                        CTVRString& unit) const
{
    const CTVRYAxis* axis = plot.GetYAxis();
    if (axis == nullptr) {
        text = CTVRString::FormatFixed(value, decimals);
        unit.Empty();
        return;
    }
    double lo = axis->GetBaseMin();
    double hi = axis->GetBaseMax();
    if (axis->Type == CTVRYAxis::kLogarithmic) {
        lo = std::pow(10.0, lo);
        hi = std::pow(10.0, hi);
    }
    const std::int16_t exponent = GetEngineeringExponent(lo, hi);
    CTVRTools::FormatValue(value, decimals, false, axis->Unit, exponent, axis->UnitType, text, unit);
}

void CTVRCurveTableDialog::BuildTable()
{
    BuildRowList();
    const auto rows = static_cast<std::int32_t>(std::min<std::size_t>(
        m_Rows.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    m_Grid.Clear();
    m_Grid.SetVirtualMode(true);
    m_Grid.RegisterEvent(kGridEventFillRows, kMessageFill, m_Handle.Get());
    m_Grid.RegisterEvent(kGridEventCellEdited, kMessageEdited, m_Handle.Get());
    m_Grid.SetRowCount(rows);
    m_Grid.SetSizeMode(1, 0);
    if (!m_pWindowGuard) return;
    const CTVRXAxis* xAxis = m_pWindow->GetXAxis();
    CTVRString xTitle;
    if (xAxis->Type == CTVRXAxis::kTypeAbsoluteTime) {
        xTitle = m_nLanguage == 0 ? "X [TT.MM.JJJJ hh:mm:ss]" : "X [MM/DD/YYYY hh:mm:ss]";
    } else if (xAxis->Type == CTVRXAxis::kTypeRelativeTime) {
        xTitle = "X [DD hh:mm:ss]";
    } else {
        CTVRString text, unit;
        xAxis->FormatValue(0.0, text, unit, -1);
        xTitle = "X [";
        xTitle += unit;
        xTitle += "]";
    }
    m_Grid.AddColumn(xTitle, 30);
    m_Grid.SetColumnAlignment(9, 0);
    const bool legendGroup = m_pWindow->GetSettings().LegendGroup;
    for (std::size_t k = 0; k < m_Columns.size(); ++k) {
        const CTVRPlot& plot = *m_Columns[k].plot;
        CTVRString title;
        const CTVRString group = plot.GetGroup();
        if (legendGroup && !group.IsEmpty()) {
            title = group;
            title += ": ";
        }
        title += m_Columns[k].channel->m_name;
        CTVRString text, unit;
        FormatYValue(plot, 0.0, 0, text, unit);
        title += " [";
        title += unit;
        title += "]";
        m_Grid.AddColumn(title, 30);
        m_Grid.SetColumnAlignment(plot.PlotStyle == 6 ? 6 : 9, static_cast<std::int32_t>(k + 1));
    }
    m_Grid.SetCellStyle(kBlack, kWhite, m_pWindow->GetAxesFont());
    m_Grid.SetHeaderStyle(kBlue, kGrey, m_pWindow->GetLegendFont());
    m_Grid.SetFixedHeader(true);
    m_Grid.SetFixedFirstColumn(true);
    m_Grid.SetGridLineWidth(1, false);
    m_Grid.SetGridColor(kBlue);
    m_Grid.m_bBuiltInMenuItems = false;
    m_Grid.m_nSelectionMode = 0;
    m_Grid.SetHeaderHeight(m_Grid.Geometry().RowHeightUsed() * 3 / 2);
}

bool CTVRCurveTableDialog::SampleAt(const Column& column, double position, std::uint32_t& index) const
{
    const CTVRChannel& channel = *column.channel;
    const double x = position - column.shift;
    if (!column.sorted.empty()) {
        auto it = std::lower_bound(column.sorted.begin(), column.sorted.end(), x - m_Tolerance,
                                   [](const auto& a, double v) { return a.first < v; });
        for (; it != column.sorted.end() && it->first < x + m_Tolerance; ++it) {
            if (std::fabs(it->first - x) < m_Tolerance && !channel.IsInvalidAt(it->second)) {
                index = it->second;
                return true;
            }
        }
        return false;
    }
    return channel.IsSampleAtX(x, m_Tolerance, index) && !channel.IsInvalidAt(index);
}

void CTVRCurveTableDialog::FillCells(std::int32_t firstColumn, std::int32_t lastColumn, std::int64_t firstRow,
                                     std::int64_t lastRow)
{
    if (!m_pWindowGuard || m_Rows.empty()) return;
    const auto lastPlotColumn = static_cast<std::int32_t>(m_Columns.size());
    const auto rowCount = static_cast<std::int64_t>(m_Rows.size());
    firstColumn = std::max(firstColumn, 0);
    firstRow = std::max<std::int64_t>(firstRow, 0);
    if (lastColumn < 0 || lastColumn > lastPlotColumn) lastColumn = lastPlotColumn;
    if (lastRow < 0 || lastRow >= rowCount) lastRow = rowCount - 1;
    if (firstRow > lastRow) return;
    auto gridRow = [firstRow](std::int64_t row) { return static_cast<std::int32_t>(row - firstRow); };
    const CTVRXAxis* xAxis = m_pWindow->GetXAxis();

    if (firstColumn == 0) {
        if (IsAbsoluteTime()) {
            std::vector<CTVRString> texts;
            std::int32_t cut = std::numeric_limits<std::int32_t>::max();
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                const CTVRTime t = m_StartTime + m_Rows[r];
                CTVRString text = t.FormatDate(m_nLanguage == 1);
                text += " ";
                text += t.FormatLocaleTime(6, true);
                cut = std::min(cut, text.GetLength() - CTVRTools::GetSignificantLength(text));
                texts.push_back(std::move(text));
            }
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                CTVRString& text = texts[static_cast<std::size_t>(r - firstRow)];
                m_Grid.SetCellText(0, gridRow(r), text.Left(std::max(0, text.GetLength() - cut)));
            }
        } else {
            int decimals = 0;
            CTVRString text, unit;
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                xAxis->FormatValue(m_Rows[r], text, unit, 6);
                decimals = std::max(decimals, CTVRTools::CountDecimals(text, false));
            }
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                xAxis->FormatValue(m_Rows[r], text, unit, decimals);
                m_Grid.SetCellText(0, gridRow(r), text);
            }
        }
    }

    for (std::int32_t c = std::max(firstColumn, 1); c <= lastColumn; ++c) {
        const Column& column = m_Columns[static_cast<std::size_t>(c - 1)];
        const CTVRPlot& plot = *column.plot;
        const bool texts = plot.PlotStyle == 6;
        int decimals = 0;
        CTVRString text, unit;
        std::uint32_t index = 0;
        if (!texts) {
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                if (!SampleAt(column, m_Rows[r], index)) continue;
                FormatYValue(plot, column.channel->GetValueAt(index), 6, text, unit);
                decimals = std::max(decimals, CTVRTools::CountDecimals(text, false));
            }
        }
        for (std::int64_t r = firstRow; r <= lastRow; ++r) {
            if (!SampleAt(column, m_Rows[r], index)) {
                m_Grid.SetCellText(c, gridRow(r), CTVRString());
                continue;
            }
            const double value = column.channel->GetValueAt(index);
            if (texts) {
                text = column.channel->GetTextForValue(value);
            } else {
                FormatYValue(plot, value, decimals, text, unit);
            }
            m_Grid.SetCellText(c, gridRow(r), text);
        }
    }
}

std::int64_t CTVRCurveTableDialog::RowAt(double position) const
{
    if (m_Rows.empty()) return -1;
    if (!(position > m_Rows.front())) return 0;
    if (position >= m_Rows.back()) return static_cast<std::int64_t>(m_Rows.size()) - 1;
    const auto it = std::upper_bound(m_Rows.begin(), m_Rows.end(), position);
    const auto i = static_cast<std::int64_t>(it - m_Rows.begin()) - 1;
    const double fraction = (position - m_Rows[i]) / (m_Rows[i + 1] - m_Rows[i]);
    return fraction >= 0.5 ? i + 1 : i;
}

void CTVRCurveTableDialog::Rebuild()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BuildTable();
    m_Grid.Refresh(true, false);
    QApplication::restoreOverrideCursor();
}

void CTVRCurveTableDialog::SetLanguage(int language)
{
    if (language == m_nLanguage) return;
    m_nLanguage = language;
    setWindowTitle(tvr::curvewnd::ToQ(CTVRTools::LoadLangString(10144, m_nLanguage)));
    if (m_bInitialised) Rebuild();
}

LRESULT CTVRCurveTableDialog::WindowProc(std::uint32_t message, WPARAM, LPARAM lParam)
{
    if (message == kMessageFill) {
        const auto* range = reinterpret_cast<const TVRGridVisibleRange*>(lParam);
        if (range != nullptr)
            FillCells(range->firstColumn, range->lastColumn, range->firstRow, range->lastRow);
        if (!m_pWindowGuard || m_pWindow->GetMeasureMode() == 0) m_Grid.m_nHighlightedRow = -1;
        m_Grid.Refresh(false, true);
        return 0;
    }
    if (message == kMessageCursor) {
        double x = 0.0;
        if (!m_pWindowGuard || m_pWindow->GetMeasureMode() == 0 || !m_GetCursorX || !m_GetCursorX(x))
            return 0;
        // The cursor's x counts from the X axis' start; rows count from the table's start.
        if (IsAbsoluteTime()) x += (m_pWindow->GetXAxis()->GetStartTime() - m_StartTime).GetTotalSeconds();
        const std::int64_t row = RowAt(x);
        if (row >= 0) m_Grid.SelectRow(static_cast<std::int32_t>(row));
        return 0;
    }
    return 0;  // kMessageEdited: nothing is edited here
}

void CTVRCurveTableDialog::OnOK()
{
    Unregister();
    m_bInitialised = false;
    QDialog::accept();
}

void CTVRCurveTableDialog::OnCancel()
{
    Unregister();
    m_bInitialised = false;
    QDialog::reject();
}
