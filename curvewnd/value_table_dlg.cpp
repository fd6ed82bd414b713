#include "curvewnd/value_table_dlg.h"

#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/readable_colour.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A row's time whole + units / 10^rowDecimals seconds in units of `unitSeconds` seconds, rounded half away
// from zero to `decimals`, by integer arithmetic; false where the numbers are too large for it.
bool FormatSecondsIn(const CTVRRowKey& key, int rowDecimals, int unitSeconds, int decimals, CTVRString& out)
{
    if (rowDecimals < 0 || rowDecimals > 17 || decimals < 0 || decimals > rowDecimals + 4 ||
        !(std::fabs(key.whole) * std::pow(10.0, std::max(rowDecimals, decimals)) < 1e36))
        return false;
    const auto power = [](int n) {
        __int128 p = 1;
        for (int k = 0; k < n; ++k) p *= 10;
        return p;
    };
    // The time in units of 10^-rowDecimals s, then in units of 10^-decimals of the unit shown.
    __int128 total =
        static_cast<__int128>(static_cast<std::int64_t>(key.whole)) * power(rowDecimals) + key.units;
    const int shift = decimals - rowDecimals;
    __int128 denominator = unitSeconds;
    if (shift >= 0)
        total *= power(shift);
    else
        denominator *= power(-shift);
    const bool negative = total < 0;
    if (negative) total = -total;
    __int128 n = (2 * total + denominator) / (2 * denominator);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n > 0);
    if (static_cast<int>(digits.size()) <= decimals)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    // A time rounded to zero has no sign.
    if (negative && digits.find_first_not_of("0.") != std::string::npos) digits.insert(0, "-");
    out = CTVRString(digits.c_str());
    return true;
}

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlue = 0xFF0000;  // RGB(0, 0, 255)
constexpr COLORREF kGrey = 0xC0C0C0;
constexpr std::int32_t kEventCursorMoved = 13;
constexpr std::int32_t kMatrixXType = 2;

// The decimals of the rows' times or x: the most the X column shows, unless a channel steps finer.
constexpr std::int32_t kRowDecimals = 6;

// The characters at the end of a time text "... hh:mm:ss.ffffff" that say nothing: the zeros that end its
// fraction of a second, and the point when the whole fraction is zero. Only the fraction: the zeros of
// the hours, minutes and seconds are part of the time.
std::int32_t UnusedFractionLength(const CTVRString& text, std::int32_t decimals)
{
    const std::int32_t length = text.GetLength();
    const std::int32_t point = length - decimals - 1;
    if (point < 0 || text[point] != '.') return 0;
    std::int32_t zeros = 0;
    while (zeros < decimals && text[length - 1 - zeros] == '0') ++zeros;
    return zeros == decimals ? zeros + 1 : zeros;
}

// The text a value of a channel with value texts stands for, as every other view of the value shows it;
// null for a value that names no text (index 0 never has one).
const CTVRString* ValueText(const CTVRChannel& channel, double value)
{
    if (channel.GetValueTextCount() == 0) return nullptr;
    const int k = RoundToInt(value);
    return k > 0 ? channel.FindTextTableEntry(static_cast<std::uint32_t>(k)) : nullptr;
}

// The most decimals a value shows in its channel's own unit.
constexpr int kValueDecimals = 6;

// The prefix the values of a plot's axis are written with: that of its unzoomed range, unless it would
// need more decimals than a cell holds to show the values to their own decimals (one outlier of 1e150 Pa
// puts 10^150 on the axis, where every ordinary value would read 0): then the channel's own unit.
std::int16_t TableExponent(const CTVRYAxis& axis)
{
    double lo = axis.GetBaseMin();
    double hi = axis.GetBaseMax();
    if (axis.Type == CTVRYAxis::kLogarithmic) {
        lo = std::pow(10.0, lo);
        hi = std::pow(10.0, hi);
    }
    const std::int16_t exponent = GetEngineeringExponent(lo, hi);
    const int unitMode = CTVRTools::GetValueUnitMode(axis.Unit, axis.UnitType);
    return CTVRTools::PrefixHidesDecimals(kValueDecimals, exponent, unitMode) ? std::int16_t{0} : exponent;
}

// The prefix of a plot's column: its axis' (TableExponent), unless all the curve's values lie far below
// it (20.6 mV on an axis in kV, three zeros or more after the point): then the prefix of its largest
// value, as the cursor table reads such a curve.
std::int16_t ColumnExponent(const CTVRPlot& plot, const CTVRYAxis& axis)
{
    const std::int16_t exponent = TableExponent(axis);
    if (axis.Type != CTVRYAxis::kLinear || axis.Unit.IsEmpty()) return exponent;
    const int unitMode = CTVRTools::GetValueUnitMode(axis.Unit, axis.UnitType);
    const double largest = plot.GetOwnLargestValue();
    if (unitMode == 0 || !(largest > 0.0) || !std::isfinite(largest)) return exponent;
    if (!(largest * std::pow(10.0, -exponent) < 1e-3)) return exponent;
    const std::int16_t own = GetEngineeringExponent(largest);
    if (own >= exponent || own < -12 || (unitMode != 3 && own > 0)) return exponent;
    return own;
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
    m_RowCount = 0;
    m_OneGrid = false;
    m_Columns.clear();
    m_Sources.clear();
    m_StartTime = CTVRTime();
    if (!m_pWindowGuard) return;
    std::vector<const CTVRChannel*> channels;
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
            m_Columns.push_back(column);
            channels.push_back(channel);
        }
    }
    // On an absolute-time axis every curve stands at its own start time: its positions count from the
    // earliest first sample.
    if (!m_Walk.Init(channels, IsAbsoluteTime(), kRowDecimals, m_StartTime)) return;
    // Samples a fraction of a microsecond apart would otherwise share one text row after row.
    m_RowDecimals = m_Walk.DecimalsTellingSamplesApart(kRowDecimals);
    if (m_RowDecimals != kRowDecimals && !m_Walk.Init(channels, IsAbsoluteTime(), m_RowDecimals, m_StartTime))
        return;
    std::size_t sources = 0;
    for (std::size_t k = 0; k < m_Columns.size(); ++k) {
        m_Columns[k].source = m_Walk.SourceOf(k);
        sources = std::max(sources, static_cast<std::size_t>(m_Columns[k].source + 1));
    }
    m_Sources.resize(sources);
    // As in the export, a row of invalid samples only is left out.
    const bool anyInvalid = std::any_of(m_Columns.begin(), m_Columns.end(),
                                        [](const Column& c) { return c.channel->m_hasInvalid != 0; });
    // Curves of one time axis at equal steps without invalid samples: row k is sample k of each, and
    // rows are found as they are shown.
    if (!anyInvalid && m_Walk.IsOneGrid()) {
        m_OneGrid = true;
        m_Sources.front().count = static_cast<std::uint32_t>(m_Walk.GetBound());
        m_RowCount = static_cast<std::int64_t>(m_Walk.GetBound());
        return;
    }
    const auto bound = static_cast<std::size_t>(m_Walk.GetBound());
    m_Rows.reserve(bound);
    for (double pos = 0.0; m_Walk.Next(pos);) {
        if (anyInvalid && std::none_of(m_Columns.begin(), m_Columns.end(), [this](const Column& c) {
                const std::uint32_t i = m_Walk.SampleOf(c.source);
                return i != CTVRRowWalk::kNone && !c.channel->IsInvalidAt(i);
            }))
            continue;
        const auto row = static_cast<std::uint32_t>(m_Rows.size());
        m_Rows.push_back(pos);
        for (std::size_t k = 0; k < sources; ++k) {
            const std::uint32_t i = m_Walk.SampleOf(static_cast<std::int32_t>(k));
            if (i == CTVRRowWalk::kNone) continue;
            SourceRows& source = m_Sources[k];
            // Most curves stand with sample k on their k-th row of samples, and many on every row: what
            // they stand on is kept only from the first sample that does not.
            const auto Keep = [&source](RowArray<std::uint32_t>& list, std::uint32_t value) {
                if (list.empty() && value != source.count) {
                    list.reserve(static_cast<std::size_t>(source.count) + 1);
                    for (std::uint32_t j = 0; j < source.count; ++j) list.push_back(j);
                }
                if (!list.empty() || value != source.count) list.push_back(value);
            };
            Keep(source.rows, row);
            Keep(source.samples, i);
            ++source.count;
        }
    }
    m_RowCount = static_cast<std::int64_t>(m_Rows.size());
}

double CTVRCurveTableDialog::RowPosition(std::int64_t row) const
{
    return m_OneGrid ? m_Walk.GridPosition(static_cast<std::uint64_t>(row))
                     : m_Rows[static_cast<std::size_t>(row)];
}

std::vector<double> CTVRCurveTableDialog::GetRowList() const
{
    std::vector<double> rows;
    rows.reserve(static_cast<std::size_t>(m_RowCount));
    for (std::int64_t r = 0; r < m_RowCount; ++r) rows.push_back(RowPosition(r));
    return rows;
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
    CTVRTools::FormatValue(value, decimals, false, axis->Unit, ColumnExponent(plot, *axis), axis->UnitType,
                           text, unit);
}

void CTVRCurveTableDialog::BuildTable()
{
    BuildRowList();
    const auto rows = static_cast<std::int32_t>(
        std::min<std::int64_t>(m_RowCount, std::numeric_limits<std::int32_t>::max()));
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
    std::vector<CTVRString> titles;
    titles.reserve(m_Columns.size());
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
        titles.push_back(std::move(title));
    }
    m_Grid.AddColumns(titles, 30);
    for (std::size_t k = 0; k < m_Columns.size(); ++k)
        m_Grid.SetColumnAlignment(
            m_Columns[k].plot->PlotStyle == 6 || m_Columns[k].channel->GetValueTextCount() > 0 ? 6 : 9,
            static_cast<std::int32_t>(k + 1));
    m_Grid.SetCellStyle(kBlack, kWhite, m_pWindow->GetAxesFont());
    m_Grid.SetHeaderStyle(kBlue, kGrey, m_pWindow->GetLegendFont());
    m_Grid.SetFixedHeader(true);
    m_Grid.SetFixedFirstColumn(true);
    m_Grid.SetGridLineWidth(1, false);
    m_Grid.SetGridColor(kBlue);
    ApplyTableColours();
    m_Grid.m_bBuiltInMenuItems = false;
    m_Grid.m_nSelectionMode = 0;
    m_Grid.SetHeaderHeight(m_Grid.Geometry().RowHeightUsed() * 3 / 2);
}

void CTVRCurveTableDialog::ApplyTableColours()
{
    // Black on white under a blue header on grey, blue lines, as the table always looked on a light
    // desktop; on a dark one the desktop's text on its base, the header on its buttons' colour, the blue
    // lightened until it reads.
    const QPalette& colours = palette();
    const auto ref = [&colours](QPalette::ColorRole role) {
        const QColor c = colours.color(QPalette::Active, role);
        return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
    };
    const COLORREF base = ref(QPalette::Base);
    const COLORREF text = ref(QPalette::Text);
    const bool dark = tvr::curvewnd::RelativeLuminance(base) < tvr::curvewnd::RelativeLuminance(text);
    const COLORREF cellText = dark ? text : kBlack;
    const COLORREF cellBack = dark ? base : kWhite;
    const COLORREF headerBack = dark ? ref(QPalette::Button) : kGrey;
    m_Grid.SetCellTextColor(cellText, -1, -1);
    m_Grid.SetCellBackground(cellBack, -1, -1);
    m_Grid.SetDefaultCellTextColor(cellText);
    m_Grid.SetDefaultCellBackground(cellBack);
    m_Grid.SetHeaderTextColor(dark ? tvr::curvewnd::WithContrast(kBlue, headerBack, 4.5) : kBlue, -1);
    m_Grid.SetHeaderBackground(headerBack, -1);
    m_Grid.SetGridColor(dark ? tvr::curvewnd::WithContrast(kBlue, cellBack, 3.0) : kBlue);
    if (m_Grid.HasWindow()) m_Grid.Invalidate();
}

void CTVRCurveTableDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) ApplyTableColours();
}

bool CTVRCurveTableDialog::SourceSampleAt(const Column& column, std::int64_t row, std::uint32_t& index) const
{
    if (column.source < 0) return false;
    const SourceRows& source = m_Sources[static_cast<std::size_t>(column.source)];
    std::size_t k = static_cast<std::size_t>(row);
    if (source.rows.empty()) {
        if (row < 0 || row >= source.count) return false;
    } else {
        const auto it =
            std::lower_bound(source.rows.begin(), source.rows.end(), static_cast<std::uint32_t>(row));
        if (it == source.rows.end() || *it != row) return false;
        k = static_cast<std::size_t>(it - source.rows.begin());
    }
    index = source.samples.empty() ? static_cast<std::uint32_t>(k) : source.samples[k];
    return index < column.channel->GetCount();
}

bool CTVRCurveTableDialog::SampleAt(const Column& column, std::int64_t row, std::uint32_t& index) const
{
    return SourceSampleAt(column, row, index) && !column.channel->IsInvalidAt(index);
}

bool CTVRCurveTableDialog::RowKey(std::int64_t row, CTVRRowKey& key) const
{
    std::uint32_t index = 0;
    for (const Column& column : m_Columns) {
        if (!SourceSampleAt(column, row, index)) continue;
        key = m_Walk.KeyAt(column.source, column.channel->GetXAt(index) + m_Walk.ShiftOf(column.source));
        return true;
    }
    return false;
}

void CTVRCurveTableDialog::FillCells(std::int32_t firstColumn, std::int32_t lastColumn, std::int64_t firstRow,
                                     std::int64_t lastRow)
{
    if (!m_pWindowGuard || m_RowCount == 0) return;
    const auto lastPlotColumn = static_cast<std::int32_t>(m_Columns.size());
    const std::int64_t rowCount = m_RowCount;
    firstColumn = std::max(firstColumn, 0);
    firstRow = std::max<std::int64_t>(firstRow, 0);
    if (lastColumn < 0 || lastColumn > lastPlotColumn) lastColumn = lastPlotColumn;
    if (lastRow < 0 || lastRow >= rowCount) lastRow = rowCount - 1;
    if (firstRow > lastRow) return;
    auto gridRow = [firstRow](std::int64_t row) { return static_cast<std::int32_t>(row - firstRow); };
    const CTVRXAxis* xAxis = m_pWindow->GetXAxis();

    if (firstColumn == 0) {
        // The texts of the rows' times or x, as the export writes them with as many decimals.
        const double scale = static_cast<double>(CTVRRowKey::Scale(m_RowDecimals));
        const CTVRTime startSecond(m_StartTime.days, 0.0);
        auto rowValue = [&](std::int64_t r) {
            CTVRRowKey key;
            if (!RowKey(r, key)) return RowPosition(r);
            return key.whole + static_cast<double>(key.units) / scale;
        };
        if (IsAbsoluteTime()) {
            std::vector<CTVRString> texts;
            std::int32_t cut = std::numeric_limits<std::int32_t>::max();
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                CTVRRowKey key;
                CTVRTime t = m_StartTime + RowPosition(r);
                if (RowKey(r, key)) {
                    t = startSecond + key.whole;
                    t.frac = static_cast<double>(key.units) / scale;
                }
                CTVRString text = t.FormatDate(m_nLanguage == 1);
                text += " ";
                text += t.FormatLocaleTime(static_cast<std::int16_t>(m_RowDecimals), true);
                cut = std::min(cut, UnusedFractionLength(text, m_RowDecimals));
                texts.push_back(std::move(text));
            }
            for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                CTVRString& text = texts[static_cast<std::size_t>(r - firstRow)];
                m_Grid.SetCellText(0, gridRow(r), text.Left(std::max(0, text.GetLength() - cut)));
            }
        } else {
            const double unitSeconds = xAxis->GetDurationUnit().seconds;
            CTVRString text, unit;
            if (unitSeconds > 1.0) {
                // Minutes and hours are written from the rows' exact seconds: a double of minutes 10^10 on
                // holds no more than a few of their decimals. Two more decimals of a minute (four of an
                // hour) than the seconds need tell the rows apart and give each its seconds back.
                int decimals = 0;
                for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                    CTVRRowKey key;
                    if (!RowKey(r, key)) continue;
                    int own = m_RowDecimals;
                    for (std::int64_t units = key.units; own > 0 && units % 10 == 0; units /= 10) --own;
                    decimals = std::max(decimals, own);
                }
                const auto unitsPerUnit = static_cast<int>(unitSeconds);
                decimals += unitsPerUnit >= 3600 ? 4 : 2;
                for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                    CTVRRowKey key;
                    if (!RowKey(r, key) || !FormatSecondsIn(key, m_RowDecimals, unitsPerUnit, decimals, text))
                        xAxis->FormatValue(rowValue(r), text, unit, decimals);
                    m_Grid.SetCellText(0, gridRow(r), text);
                }
                unit = xAxis->GetDurationUnit().text;
            } else {
                // The rows lie m_RowDecimals decimals of a second apart at the least; an axis that counts in
                // kilo- or megaseconds needs as many more decimals to tell them apart.
                const std::int16_t exponent = xAxis->LabelExponent();
                const int fine = m_RowDecimals + std::max<int>(exponent, 0);
                int decimals = 0;
                for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                    xAxis->FormatValue(rowValue(r), text, unit, fine);
                    decimals = std::max(decimals, CTVRTools::CountDecimals(text, false));
                }
                for (std::int64_t r = firstRow; r <= lastRow; ++r) {
                    xAxis->FormatValue(rowValue(r), text, unit, decimals);
                    m_Grid.SetCellText(0, gridRow(r), text);
                }
            }
            // A zoom may have moved the axis to seconds, minutes or hours since the title was written.
            if (xAxis->IsSecondsAxis()) m_Grid.SetColumnTitle("X [" + unit + "]", 0);
        }
    }

    // Per row of the range: the text of the first pass, or none where the cell is empty or a value text.
    std::vector<CTVRString> fine(static_cast<std::size_t>(lastRow - firstRow + 1));
    std::vector<std::uint8_t> kinds(fine.size());
    enum : std::uint8_t { kEmpty, kNumber, kValueText, kHuge };
    for (std::int32_t c = std::max(firstColumn, 1); c <= lastColumn; ++c) {
        const Column& column = m_Columns[static_cast<std::size_t>(c - 1)];
        const CTVRPlot& plot = *column.plot;
        const CTVRChannel& channel = *column.channel;
        // The axis' prefix and unit mode hold for the whole column: worked out once, not per cell.
        const CTVRYAxis* axis = plot.GetYAxis();
        const std::int16_t exponent = axis != nullptr ? ColumnExponent(plot, *axis) : 0;
        const int unitMode = axis != nullptr ? CTVRTools::GetValueUnitMode(axis->Unit, axis->UnitType) : 0;
        const double scale = exponent != 0 && unitMode != 0 ? std::pow(10.0, -exponent) : 1.0;
        const auto format = [&](double value, int count, CTVRString& out) {
            // Written out, a value beyond what a double tells apart would fill the row with noise digits.
            if (CTVRTools::FormatHugeNumber(value * scale, out)) return;
            if (axis == nullptr) {
                CTVRString unit;
                FormatYValue(plot, value, count, out, unit);
            } else {
                CTVRTools::FormatNumber(value, count, false, exponent, unitMode, out);
            }
        };
        // As many decimals as the values hold in their own unit, whatever prefix the axis shows.
        const int most =
            axis == nullptr
                ? kValueDecimals
                : std::max(kValueDecimals, CTVRTools::KeepDecimals(kValueDecimals, exponent, unitMode));
        int decimals = 0;
        std::uint32_t index = 0;
        for (std::int64_t r = firstRow; r <= lastRow; ++r) {
            const auto at = static_cast<std::size_t>(r - firstRow);
            kinds[at] = kEmpty;
            if (!SampleAt(column, r, index)) continue;
            const double value = channel.GetValueAt(index);
            if (ValueText(channel, value) != nullptr) {
                kinds[at] = kValueText;
                continue;
            }
            format(value, most, fine[at]);
            if (fine[at].Find('e') >= 0) {
                kinds[at] = kHuge;
                continue;
            }
            kinds[at] = kNumber;
            decimals = std::max(decimals, CTVRTools::CountDecimals(fine[at], false));
        }
        for (std::int64_t r = firstRow; r <= lastRow; ++r) {
            const auto at = static_cast<std::size_t>(r - firstRow);
            if (kinds[at] == kHuge) {
                m_Grid.SetCellText(c, gridRow(r), fine[at]);
                continue;
            }
            if (kinds[at] == kEmpty) {
                m_Grid.SetCellText(c, gridRow(r), CTVRString());
                continue;
            }
            SampleAt(column, r, index);
            const double value = channel.GetValueAt(index);
            if (kinds[at] == kValueText) {
                m_Grid.SetCellText(c, gridRow(r), *ValueText(channel, value));
                continue;
            }
            // Zeros cut off the first pass's text give what writing with fewer decimals gives; only where
            // the cut digits are not all zeros is the value written again.
            if (!CTVRTools::CutDecimals(fine[at], decimals)) format(value, decimals, fine[at]);
            m_Grid.SetCellText(c, gridRow(r), fine[at]);
        }
    }
}

std::int64_t CTVRCurveTableDialog::RowAt(double position) const
{
    if (m_RowCount == 0) return -1;
    if (!(position > RowPosition(0))) return 0;
    if (position >= RowPosition(m_RowCount - 1)) return m_RowCount - 1;
    // The last row at or before the position: rows never descend.
    std::int64_t lo = 0;
    std::int64_t hi = m_RowCount - 1;
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (RowPosition(mid) <= position)
            lo = mid;
        else
            hi = mid;
    }
    const std::int64_t i = lo;
    const double fraction = (position - RowPosition(i)) / (RowPosition(i + 1) - RowPosition(i));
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
        if (range != nullptr && range->withFixedColumn) FillCells(0, 0, range->firstRow, range->lastRow);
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
