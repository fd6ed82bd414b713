#include "curvewnd/cursor_values_dlg.h"

#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/file.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/window_frame.h"
#include "platform/text_codec.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreen = 0x008000;  // RGB(0, 128, 0)
constexpr COLORREF kGrey = 0xC0C0C0;
constexpr std::int32_t kStringWriteFailed = 80901;  // our own text

bool IsEventOrStateStyle(std::int32_t style) { return style == 6 || (style >= 18 && style <= 20); }

// A number text as a whole count of its last digit: "-12.50" is -1250 at 2 decimals. Differences of
// read-outs are worked out on these, exactly, whatever digits the texts hold: a double would lose the last
// of seventeen.
struct ReadOutDecimal {
    std::int64_t units = 0;
    int decimals = 0;
};

constexpr std::int64_t kReadOutUnitsLimit = 100000000000000000;  // 10^17: a tenfold stays in range

bool ReadReadOutDecimal(std::string_view text, ReadOutDecimal& out)
{
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    bool point = false;
    bool digit = false;
    ReadOutDecimal d;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || d.units >= kReadOutUnitsLimit) return false;
        digit = true;
        d.units = d.units * 10 + (c - '0');
        if (point) ++d.decimals;
    }
    if (!digit) return false;
    if (negative) d.units = -d.units;
    out = d;
    return true;
}

// b - a at the decimals of the finer of the two; false where the digits would leave the range.
bool SubtractReadOutDecimals(ReadOutDecimal b, ReadOutDecimal a, ReadOutDecimal& out)
{
    const int decimals = std::max(a.decimals, b.decimals);
    for (ReadOutDecimal* d : {&a, &b}) {
        for (; d->decimals < decimals; ++d->decimals) {
            if (d->units >= kReadOutUnitsLimit || d->units <= -kReadOutUnitsLimit) return false;
            d->units *= 10;
        }
    }
    out.units = b.units - a.units;
    out.decimals = decimals;
    return true;
}

// The text of the number with its point moved by shift places to the right: digit for digit, nothing
// rounded.
CTVRString ReadOutDecimalText(const ReadOutDecimal& d, int shift)
{
    const std::uint64_t magnitude =
        d.units < 0 ? static_cast<std::uint64_t>(-(d.units + 1)) + 1 : static_cast<std::uint64_t>(d.units);
    std::string text = std::to_string(magnitude);
    const int places = d.decimals - shift;
    if (places <= 0) {
        if (magnitude != 0) text.append(static_cast<std::size_t>(-places), '0');
    } else {
        const auto p = static_cast<std::size_t>(places);
        if (text.size() <= p) text.insert(0, p - text.size() + 1, '0');
        text.insert(text.size() - p, 1, '.');
    }
    if (d.units < 0) text.insert(0, 1, '-');
    return CTVRString(text);
}

// R - L of two read-outs read as numbers, written with the given decimals: exactly where both are plain
// decimal texts, through doubles otherwise.
CTVRString ReadOutDifference(const CTVRString& left, const CTVRString& right, int decimals)
{
    ReadOutDecimal a, b, d;
    if (ReadReadOutDecimal(left.View(), a) && ReadReadOutDecimal(right.View(), b) &&
        SubtractReadOutDecimals(b, a, d)) {
        // Digits past the decimals shown are zeros in both texts: dropping them is exact.
        while (d.decimals > decimals && d.units % 10 == 0) {
            d.units /= 10;
            --d.decimals;
        }
        if (d.decimals == decimals) return ReadOutDecimalText(d, 0);
    }
    CTVRString text;
    CTVRTools::FormatNumber(right.ToDouble() - left.ToDouble(), decimals, false, 0, 0, text);
    return text;
}

// The prefix a difference of the axis' values is written in when it lies far below the axis' own: three
// zeros or more after the point ("0.0000000564" ks) read in the prefix of the difference itself (56.4 us).
// False where the axis' prefix stays.
bool OwnDifferencePrefix(double difference, std::int16_t axisExponent, int unitMode, std::int16_t& own)
{
    const double magnitude = std::fabs(difference);
    if (unitMode == 0 || !(magnitude > 0.0) || !std::isfinite(magnitude)) return false;
    if (!(magnitude * std::pow(10.0, -axisExponent) < 1e-3)) return false;
    own = GetEngineeringExponent(magnitude);
    if (own >= axisExponent || own < -12) return false;
    return unitMode == 3 || own <= 0;
}

}  // namespace

namespace tvr::curvewnd {

CTVRString CsvField(const CTVRString& text, char separator)
{
    const std::string_view s = text.View();
    if (s.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos) return text;
    std::string quoted = "\"";
    for (char c : s) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return CTVRString(quoted);
}

}  // namespace tvr::curvewnd

CTVRCursorDialog::CTVRCursorDialog(int language, CTVRCurveWnd* window)
    : QDialog(nullptr), m_pWindow(window), m_pWindowGuard(window), m_nLanguage(language)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A window of its curve window's, though it has no parent: it must not keep the program running
    // once the main window is closed (the curve window deletes it when it goes).
    setAttribute(Qt::WA_QuitOnClose, false);
    m_pMenuBar = new QMenuBar(this);
    QMenu* view = m_pMenuBar->addMenu(QStringLiteral("Ansicht"));
    QMenu* exportMenu = m_pMenuBar->addMenu(QStringLiteral("Export"));
    auto add = [this](QMenu* menu, std::uint32_t command, bool checkable,
                      void (CTVRCursorDialog::*handler)()) {
        QAction* action = menu->addAction(QString());
        action->setData(command);
        action->setCheckable(checkable);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    add(view, kCommandStatistics, true, &CTVRCursorDialog::OnCommand49046);
    add(view, kCommandCrossCursor, true, &CTVRCursorDialog::OnCommand49047);
    add(exportMenu, kCommandCsvFile, false, &CTVRCursorDialog::OnCommand49048);
    add(exportMenu, kCommandCsvClipboard, false, &CTVRCursorDialog::OnCommand49049);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_pMenuBar);
    OnInitDialog();
    layout->addWidget(&m_Grid);
}

CTVRCursorDialog::~CTVRCursorDialog() = default;

QAction* CTVRCursorDialog::GetAction(std::uint32_t command) const
{
    for (QAction* top : m_pMenuBar->actions()) {
        if (top->menu() == nullptr) continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->data().toUInt() == command) return action;
        }
    }
    return nullptr;
}

void CTVRCursorDialog::OnInitDialog()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowIcon(tvr::curvewnd::DialogIcon(tvr::curvewnd::kCursorDialogIcon));
    SetTexts();
    if (m_IsCrossCursor) GetAction(kCommandCrossCursor)->setChecked(m_IsCrossCursor());
    m_Grid.Create(this, 0, CTVRRect(0, 0, std::max(width(), 1), std::max(height(), 1)), 0, true);
    BuildTable();
    m_Grid.Refresh(true, false);
    m_ClientRect = CTVRRect(0, 0, width(), height());
    m_bInitialised = true;
    QApplication::restoreOverrideCursor();
}

void CTVRCursorDialog::SetTexts()
{
    setWindowTitle(tvr::curvewnd::ToQ(CTVRTools::LoadLangString(10004, m_nLanguage)));
    const QList<QAction*> tops = m_pMenuBar->actions();
    tops[0]->setText(tvr::curvewnd::ToQ(CTVRTools::LoadLangString(10007, m_nLanguage)));
    tops[1]->setText(tvr::curvewnd::ToQ(CTVRTools::LoadLangString(10123, m_nLanguage)));
    const std::pair<std::uint32_t, int> texts[] = {{kCommandStatistics, 10121},
                                                   {kCommandCrossCursor, 10122},
                                                   {kCommandCsvFile, 10124},
                                                   {kCommandCsvClipboard, 10125}};
    for (auto [command, id] : texts) {
        GetAction(command)->setText(tvr::curvewnd::ToQ(CTVRTools::LoadLangString(id, m_nLanguage)));
    }
}

void CTVRCursorDialog::SetLanguage(int language)
{
    if (language == m_nLanguage) return;
    m_nLanguage = language;
    SetTexts();
    if (!m_bInitialised) return;
    BuildTable();
    FillValues();
}

void CTVRCursorDialog::showEvent(QShowEvent* event)
{
    // The window may have switched the cross cursor since the dialog was made.
    if (m_IsCrossCursor) GetAction(kCommandCrossCursor)->setChecked(m_IsCrossCursor());
    QDialog::showEvent(event);
}

std::vector<CTVRPlot*> CTVRCursorDialog::ListedPlots() const
{
    std::vector<CTVRPlot*> plots;
    if (!m_pWindowGuard) return plots;
    for (std::int32_t p = 0; p < m_pWindow->GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = m_pWindow->GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (plot != nullptr && plot->Visible == 1 && plot->ValueList != 2 && plot->ShowAtCursor)
                plots.push_back(plot);
        }
    }
    return plots;
}

void CTVRCursorDialog::BuildTable()
{
    const std::vector<CTVRPlot*> plots = ListedPlots();
    const auto rows = static_cast<std::int32_t>(plots.size());
    m_Grid.Clear();
    m_Grid.SetVirtualMode(false);
    m_Grid.SetRowCount(rows + 1);
    m_Grid.SetSizeMode(1, 0);
    std::vector<CTVRString> titles = {" ", "L", "R", "R-L"};
    if (m_bStatistics) {
        titles.push_back("Min");
        titles.push_back("Max");
        titles.push_back(CTVRTools::LoadLangString(10126, m_nLanguage));
        titles.push_back(CTVRTools::LoadLangString(10127, m_nLanguage));
    }
    titles.push_back(" ");
    // Beside the unit: how many samples the statistics stand on, and how many that are no finite number
    // were left out of them.
    if (m_bStatistics) titles.push_back(CTVRTools::LoadLangString(80975, m_nLanguage));
    for (const CTVRString& title : titles) m_Grid.AddColumn(title, 30);
    const CTVRFont font = m_pWindowGuard ? m_pWindow->GetAxesFont() : CTVRFont();
    m_HeaderFont = font;
    m_HeaderFont.m_Weight = 700;
    m_Grid.SetCellStyle(kBlack, kWhite, font);
    m_Grid.SetHeaderStyle(kGreen, kGrey, m_HeaderFont);
    m_Grid.SetFixedHeader(true);
    m_Grid.SetFixedFirstColumn(true);
    m_Grid.SetGridLineWidth(1, false);
    m_Grid.SetGridColor(kGreen);
    m_Grid.m_bBuiltInMenuItems = false;
    m_Grid.m_bHostMenuItemsShown = false;
    m_Grid.m_nSelectionMode = 0;
    m_Grid.SetHeaderHeight(m_Grid.Geometry().RowHeightUsed());
    const bool legendGroup = m_pWindowGuard && m_pWindow->GetSettings().LegendGroup;
    for (std::int32_t r = 0; r < rows; ++r) {
        CTVRString name;
        const CTVRString group = plots[r]->GetGroup();
        if (legendGroup && !group.IsEmpty()) {
            name = group;
            name += ": ";
        }
        name += plots[r]->GetName();
        m_Grid.SetCellText(0, r, name);
    }
    m_Grid.SetCellText(0, rows, "X");
}

void CTVRCursorDialog::FillValues()
{
    if (!m_pWindowGuard) return;
    const CTVRXAxis* xAxis = m_pWindow->GetXAxis();
    const std::vector<CTVRPlot*> plots = ListedPlots();
    const auto rows = static_cast<std::int32_t>(plots.size());
    if (m_Grid.GetRowCount() != rows + 1) return;  // the table is rebuilt before it is filled again
    const std::int32_t left = m_nLeftColumn;
    const std::int32_t right = m_nRightColumn;
    const double xl = xAxis->PixelToValue(left);
    const double xr = xAxis->PixelToValue(right);
    const std::int32_t unitColumn = LastColumn();

    for (std::int32_t r = 0; r < rows; ++r) {
        CTVRPlot* plot = plots[r];
        CTVRRect rect;
        CTVRString leftText, leftUnit, rightText, rightUnit;
        plot->GetCursorText(left, rect, leftText, leftUnit, true, false);
        plot->GetCursorText(right, rect, rightText, rightUnit, true, false);
        const COLORREF colour = plot->GetDrawColor();
        const CTVRChannel* channel = plot->GetChannel();
        const bool plain = channel != nullptr && channel->GetValueTextCount() == 0 &&
                           !IsEventOrStateStyle(plot->PlotStyle) && plot->GetYAxis() != nullptr &&
                           plot->GetYAxis()->Type == CTVRYAxis::kLinear;
        double statistics[4] = {0, 0, 0, 0};
        bool measured = false;
        CTVRString texts[4];
        if (m_bStatistics) {
            CTVRString countText;
            if (channel != nullptr && channel->GetCount() > 0) {
                // The cursors' x in the channel's own positions: on an absolute-time axis the channel may
                // start later than the axis. A cursor on a sample, within rounding noise, counts it.
                double a = channel->SnapToSample(xl, xAxis->SampleMagnitude(xl, *channel));
                double b = channel->SnapToSample(xr, xAxis->SampleMagnitude(xr, *channel));
                if (xAxis->Type == CTVRXAxis::kTypeAbsoluteTime) {
                    a = channel->GetXAtTime(xAxis->GetStartTime() + xl, xAxis->SampleMagnitude(xl, *channel));
                    b = channel->GetXAtTime(xAxis->GetStartTime() + xr, xAxis->SampleMagnitude(xr, *channel));
                }
                const std::uint32_t first = channel->FindIndexAtOrAfter(a);
                const std::uint32_t last = channel->FindIndexAtOrBefore(b);
                // Only samples that really lie between the cursors count; none leaves the cells empty.
                if (first <= last && last < channel->GetCount() && channel->GetXAt(first) >= a &&
                    channel->GetXAt(last) <= b) {
                    double minV = 0, maxV = 0, mean = 0, deviation = 0, xMin = 0, xMax = 0;
                    std::uint32_t used = 0;
                    std::uint32_t notFinite = 0;
                    channel->GetStatistics(minV, maxV, mean, deviation, xMin, xMax, first, last + 1, &used,
                                           &notFinite);
                    countText = CTVRString::FormatInt(static_cast<std::int32_t>(used));
                    if (notFinite != 0) {
                        countText += " (";
                        countText += CTVRString::FormatInt(static_cast<std::int32_t>(notFinite));
                        countText += " ";
                        countText += CTVRTools::LoadLangString(80976, m_nLanguage);
                        countText += ")";
                    }
                    // Without a sample that holds a number (all invalid, all NaN) the extremes keep
                    // their starting values of +-1e300: nothing was measured, nothing is shown.
                    if (minV <= maxV) {
                        CTVRString unit;
                        // The read-outs take values as the plot's axis maps them (the logarithm on a
                        // logarithmic axis, decibels on a decibel axis), as the cursors' own values come.
                        const CTVRYAxis* yAxis = plot->GetYAxis();
                        const bool linear = yAxis == nullptr || yAxis->Type == CTVRYAxis::kLinear;
                        const auto mapped = [&](double v) { return linear ? v : yAxis->TransformValue(v); };
                        plot->FormatValueText(mapped(minV), texts[0], unit);
                        plot->FormatValueText(mapped(maxV), texts[1], unit);
                        // The mean of text indexes names no text, whatever the curve looks like.
                        if (!IsEventOrStateStyle(plot->PlotStyle) && channel->GetValueTextCount() == 0) {
                            plot->FormatValueText(mapped(mean), texts[2], unit);
                            // A spread maps to no point of a logarithmic or decibel axis.
                            if (linear) plot->FormatValueText(deviation, texts[3], unit);
                        }
                        statistics[0] = minV;
                        statistics[1] = maxV;
                        statistics[2] = mean;
                        statistics[3] = deviation;
                        measured = plain;
                    }
                }
            }
            m_Grid.SetCellText(unitColumn + 1, r, countText);
            m_Grid.SetCellTextColor(colour, unitColumn + 1, r);
        }
        // A curve whose values all lie far below the prefix of its axis reads in a prefix of its own, to the
        // same resolution: 20.6 mV on a kV axis is "20.6" mV, not "0.0000206" kV.
        std::int16_t exponent = 0;
        int decimals = 0;
        if (plain && plot->GetOwnValueTextScale(exponent, decimals)) {
            CTVRString unit;
            const auto rewrite = [&](std::int32_t column, CTVRString& text) {
                double x = 0.0;
                double y = 0.0;
                if (!text.IsEmpty() && plot->GetValueAtPixel(column, x, y))
                    plot->FormatValueTextIn(y, exponent, decimals, text, unit);
            };
            rewrite(left, leftText);
            rewrite(right, rightText);
            leftUnit = unit;
            rightUnit = unit;
            for (int k = 0; k < 4 && measured; ++k)
                if (!texts[k].IsEmpty())
                    plot->FormatValueTextIn(statistics[k], exponent, decimals, texts[k], unit);
            if (!unit.IsEmpty()) leftUnit = unit;
        }
        m_Grid.SetCellText(1, r, leftText);
        m_Grid.SetCellText(2, r, rightText);
        CTVRString difference;
        // Texts of events and states are no numbers: their difference means nothing. Neither has a cursor
        // without a value (no sample there): an empty text would read as 0.
        if (!leftText.IsEmpty() && !rightText.IsEmpty() && leftText.IsNumber() && rightText.IsNumber()) {
            const int places =
                std::max(CTVRTools::CountDecimals(leftText, true), CTVRTools::CountDecimals(rightText, true));
            difference = ReadOutDifference(leftText, rightText, places);
        }
        m_Grid.SetCellText(3, r, difference);
        for (std::int32_t c = 1; c <= 3; ++c) m_Grid.SetCellTextColor(colour, c, r);
        if (m_bStatistics) {
            for (std::int32_t k = 0; k < 4; ++k) {
                m_Grid.SetCellText(4 + k, r, texts[k]);
                m_Grid.SetCellTextColor(colour, 4 + k, r);
            }
        }
        m_Grid.SetCellText(unitColumn, r, leftUnit.IsEmpty() ? rightUnit : leftUnit);
    }

    CTVRString leftX, rightX, unit, unused;
    xAxis->FormatValueAtPixel(left, leftX, unit);
    xAxis->FormatValueAtPixel(right, rightX, unused);
    m_Grid.SetCellText(1, rows, leftX);
    m_Grid.SetCellText(2, rows, rightX);
    const double width = std::max(1, xAxis->GetPixelWidth());
    const double resolution = (xAxis->GetMappedMax() - xAxis->MinValue) / width;
    const int n = GetDecimalExponent(resolution);
    CTVRString difference;
    std::int16_t own = 0;
    if ((xAxis->Type == CTVRXAxis::kTypeAbsoluteTime || xAxis->Type == CTVRXAxis::kTypeRelativeTime) &&
        OwnDifferencePrefix(xr - xl, 0, 2, own)) {
        // Less than a millisecond reads in seconds with its prefix, to the same resolution: 56.4 us, not
        // 00:00:00.0000564.
        CTVRString number, unitOut;
        CTVRTools::FormatValue(xr - xl, std::max(0, 1 - n + own), false, "s", own, 2, number, unitOut);
        difference = number;
        difference += " ";
        difference += unitOut;
    } else if (xAxis->Type == CTVRXAxis::kTypeAbsoluteTime || xAxis->Type == CTVRXAxis::kTypeRelativeTime) {
        CTVRTools::FormatDurationLabel(xr - xl, std::max(0, 1 - n), 64, xAxis->MinValue, xAxis->MaxValue,
                                       m_nLanguage == 1, difference);
    } else if (xAxis->Type == CTVRXAxis::kTypeChannel) {
        const std::int16_t exponent = GetEngineeringExponent(xAxis->MinValue, xAxis->MaxValue);
        CTVRString unitOut;
        CTVRTools::FormatValue(xr - xl, std::max(0, exponent - n + 1), false, xAxis->Unit, exponent,
                               xAxis->UnitType, difference, unitOut);
    } else if (!leftX.IsEmpty() && !rightX.IsEmpty() && leftX.IsNumber() && rightX.IsNumber()) {
        const int decimals =
            std::max(CTVRTools::CountDecimals(leftX, false), CTVRTools::CountDecimals(rightX, false));
        difference = ReadOutDifference(leftX, rightX, decimals);
        // The labels stand in the axis' prefix; a difference far below it reads in its own, digit for digit
        // the same number, with its unit beside it.
        const std::int16_t exponent = xAxis->LabelExponent();
        // Minutes and hours take no prefix.
        const int unitMode =
            xAxis->IsXYDisplay() || xAxis->Unit.IsEmpty() || xAxis->GetDurationUnit().seconds > 1.0
                ? 0
                : CTVRTools::GetValueUnitMode(xAxis->Unit, xAxis->UnitType);
        ReadOutDecimal d;
        if (unitMode != 0 && ReadReadOutDecimal(difference.View(), d) &&
            OwnDifferencePrefix(difference.ToDouble() * std::pow(10.0, exponent), exponent, unitMode, own)) {
            CTVRString unitOut;
            CTVRTools::FormatUnit(xAxis->Unit, own, static_cast<unsigned>(unitMode), unitOut);
            difference = ReadOutDecimalText(d, exponent - own);
            difference += " ";
            difference += unitOut;
        }
    }
    m_Grid.SetCellText(3, rows, difference);
    // The unit stands in the unit column as the channels' units do, after the statistics when they show.
    m_Grid.SetCellText(LastColumn(), rows, unit);
    m_Grid.Refresh(false, false);
}

void CTVRCursorDialog::Update(std::int32_t columnA, std::int32_t columnB, bool rebuild, bool place)
{
    m_nLeftColumn = std::min(columnA, columnB);
    m_nRightColumn = std::max(columnA, columnB);
    if (rebuild) BuildTable();
    if (place) {
        m_nWantedWidth = 0;
        m_nWantedHeight = 0;
    }
    FillValues();
    if (!place && m_pWindowGuard && isVisible()) {
        // A cursor dragged under the dialog: the dialog steps aside, it never hides a cursor.
        const QRect outer = frameGeometry();
        const QRect away = AwayFromCursors(outer, tvr::platform::AvailableArea(*this));
        if (away != outer) {
            m_PlacementRect = CTVRRect(away.left(), away.top(), away.right() + 1, away.bottom() + 1);
            move(away.topLeft());
        }
    }
    if (!place || !m_pWindowGuard) return;
    // The client area holds the menu bar above the grid, and the grid's frame surrounds the table. They
    // are taken from the widgets themselves: before the first showing the dialog has no layout yet, and
    // its size says nothing about them.
    const CTVRGridGeometry::Extent extent = m_Grid.GetTableExtent(true);
    const std::int64_t gridFrame = 2 * static_cast<std::int64_t>(m_Grid.frameWidth());
    std::int64_t wantedWidth = std::clamp<std::int64_t>(extent.width + gridFrame + 1, 1, 1 << 20);
    const auto menuHeight = [this](std::int64_t forWidth) {
        const int height = m_pMenuBar->heightForWidth(static_cast<int>(forWidth));
        return static_cast<std::int64_t>(height > 0 ? height : m_pMenuBar->sizeHint().height());
    };
    std::int64_t wantedHeight =
        std::clamp<std::int64_t>(extent.height + gridFrame + 2 + menuHeight(wantedWidth), 1, 1 << 20);
    const std::int64_t limit = std::max(1, m_pWindow->height());
    if (wantedHeight > limit) {
        // The rows scroll: the vertical scroll bar takes its width beside the table, as wide as the grid
        // makes room for it.
        wantedHeight = limit;
        wantedWidth += m_Grid.verticalScrollBar()->sizeHint().width();
    }
    m_nWantedWidth = static_cast<std::int32_t>(wantedWidth);
    m_nWantedHeight = static_cast<std::int32_t>(wantedHeight);
    const CTVRRect remembered = m_ClientRect.GetNormalized();
    const bool grown = m_nWantedWidth > remembered.right - remembered.left ||
                       m_nWantedHeight > remembered.bottom - remembered.top;
    m_ClientRect = CTVRRect(0, 0, m_nWantedWidth, m_nWantedHeight);
    if (!grown && !rebuild) return;
    CTVRRect anchor = m_PlacementRect;
    if (m_bFirstPlacement) {
        const QPoint topLeft = m_pWindow->mapToGlobal(QPoint(0, 0));
        anchor = CTVRRect(topLeft.x(), topLeft.y(), topLeft.x() + m_pWindow->width(),
                          topLeft.y() + m_pWindow->height());
        m_bFirstPlacement = false;
    }
    PlaceAt(anchor);
    show();
    if (!m_bPlaceWhenFramed) {
        // The window manager's borders are known only once it has framed the shown dialog: it is placed
        // again then, so that the whole frame keeps the anchor's right edge.
        m_bPlaceWhenFramed = true;
        tvr::platform::CallOnceFramed(*this, [this] { PlaceAt(m_PlacementRect); });
    }
}

std::vector<QRect> CTVRCursorDialog::CursorLinesOnScreen() const
{
    std::vector<QRect> lines;
    if (!m_pWindowGuard || m_pWindow == nullptr) return lines;
    const QRect window(m_pWindow->mapToGlobal(QPoint(0, 0)), m_pWindow->size());
    // A few pixels either side: a frame edge right on the line hides it as well.
    constexpr int kReach = 3;
    for (const std::int32_t column : {m_nLeftColumn, m_nRightColumn}) {
        // The chart turned upright draws its cursors as rows.
        if (m_pWindow->GetOrientation() == 1)
            lines.emplace_back(window.left(), window.top() + column - kReach, window.width(), 2 * kReach + 1);
        else
            lines.emplace_back(window.left() + column - kReach, window.top(), 2 * kReach + 1,
                               window.height());
    }
    return lines;
}

QRect CTVRCursorDialog::AwayFromCursors(const QRect& outer, const QRect& area) const
{
    const std::vector<QRect> lines = CursorLinesOnScreen();
    const auto free = [&](const QRect& r) {
        if (area.isValid() && !area.contains(r)) return false;
        for (const QRect& line : lines)
            if (r.intersects(line)) return false;
        return true;
    };
    if (lines.empty() || free(outer)) return outer;
    // The places tried, nearest to the chart first: beside the window on the right, then on the left,
    // inside it at its left edge, between the two cursors, below and above it.
    const QRect window(m_pWindow->mapToGlobal(QPoint(0, 0)), m_pWindow->size());
    const QSize size = outer.size();
    const int top = outer.top();
    const int between = (lines[0].right() + lines[1].left()) / 2 - size.width() / 2;
    const QPoint places[] = {{window.right() + 1, top},
                             {window.left() - size.width(), top},
                             {window.left(), top},
                             {between, top},
                             {outer.left(), window.bottom() + 1},
                             {outer.left(), window.top() - size.height()},
                             {area.right() + 1 - size.width(), area.bottom() + 1 - size.height()},
                             {area.left(), area.bottom() + 1 - size.height()}};
    for (const QPoint& place : places) {
        QRect r(place, size);
        if (area.isValid()) r.translate(tvr::platform::ShiftIntoArea(r, area));
        if (free(r)) return r;
    }
    return outer;
}

void CTVRCursorDialog::PlaceAt(const CTVRRect& anchor)
{
    // The placement is the whole window, frame included, and lies on the screen.
    const QMargins frame = tvr::platform::WindowFrameMargins(*this);
    const int outerWidth = m_nWantedWidth + frame.left() + frame.right();
    const int outerHeight = m_nWantedHeight + frame.top() + frame.bottom();
    QRect outer(anchor.right - outerWidth, anchor.top, outerWidth, outerHeight);
    const QRect area = tvr::platform::AvailableArea(*this);
    if (area.isValid()) outer.translate(tvr::platform::ShiftIntoArea(outer, area));
    outer = AwayFromCursors(outer, area);
    m_PlacementRect =
        CTVRRect(outer.left(), outer.top(), outer.left() + outerWidth, outer.top() + outerHeight);
    // Window managers may refuse the move (Wayland does); the size applies anyway.
    move(outer.topLeft());
    resize(m_nWantedWidth, m_nWantedHeight);
}

void CTVRCursorDialog::OnCommand49046()
{
    m_bStatistics = !m_bStatistics;
    GetAction(kCommandStatistics)->setChecked(m_bStatistics);
    // Placed anew at its right edge, the dialog widens or narrows with the statistics columns; otherwise
    // they would open outside it.
    Update(m_nLeftColumn, m_nRightColumn, true, true);
}

void CTVRCursorDialog::OnCommand49047()
{
    const bool current = m_IsCrossCursor ? m_IsCrossCursor() : !GetAction(kCommandCrossCursor)->isChecked();
    if (m_SetCrossCursor) m_SetCrossCursor(!current);
    GetAction(kCommandCrossCursor)->setChecked(m_IsCrossCursor ? m_IsCrossCursor() : !current);
}

CTVRString CTVRCursorDialog::BuildCsvText() const
{
    const char separator = m_nLanguage == 1 ? ',' : ';';
    const char sep[2] = {separator, '\0'};
    CTVRString text;
    const std::int32_t columns = m_Grid.GetColumnCount();
    for (std::int32_t c = 0; c < columns; ++c) {
        text += tvr::curvewnd::CsvField(m_Grid.GetColumn(c)->title, separator);
        text += sep;
    }
    text += "\r\n";
    for (std::int32_t r = 0; r < m_Grid.GetRowCount(); ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            CTVRString cell = m_Grid.GetCellText(c, r);
            // The grid pads some cells for their alignment on screen (absolute times start with a blank);
            // in a CSV field a blank is part of the value, and spreadsheets then take a date for a text.
            cell.Trim();
            if (m_nLanguage == 0 && cell.IsNumber(true)) cell.Replace('.', ',');
            // The X difference may carry a unit of its own ("56.4 us"): its number takes the comma all the
            // same.
            const std::int32_t blank = cell.Find(' ');
            if (m_nLanguage == 0 && r == m_Grid.GetRowCount() - 1 && c == 3 && blank > 0 &&
                cell.Left(blank).IsNumber()) {
                CTVRString number = cell.Left(blank);
                number.Replace('.', ',');
                number += cell.Mid(blank);
                cell = number;
            }
            text += tvr::curvewnd::CsvField(cell, separator);
            text += sep;
        }
        text += "\r\n";
    }
    return text;
}

void CTVRCursorDialog::OnCommand49048()
{
    CTVRCurveDialogUi& ui = CTVRCurveDialogUi::Get();
    const CTVRString caption = CTVRTools::LoadLangString(10133, m_nLanguage);
    CTVRString path;
    if (!ui.GetSaveFileName(this, CTVRTools::LoadLangString(10135, m_nLanguage), path)) return;
    bool written = false;
    if (!path.IsEmpty()) {
        if (FileExists(path) && !ui.AskYesNo(this, CTVRTools::LoadLangString(10400, m_nLanguage), caption))
            return;
        // A temporary file renamed over the target: a failed export keeps the old file whole.
        // UTF-8 like every CSV file the program writes, so that units and umlauts read right elsewhere.
        const std::string text = tvr::platform::Cp1252ToUtf8(BuildCsvText().View());
        CTVRFile file;
        if (file.OpenAtomic(path) == 0) {
            const bool complete =
                file.Write(text.data(), static_cast<std::uint32_t>(text.size())) == text.size();
            if (complete) {
                written = file.CommitAtomic() == 0;
            } else {
                file.Close();
            }
        }
    }
    if (!written) ui.ShowMessage(this, CTVRTools::LoadLangString(kStringWriteFailed, m_nLanguage), caption);
}

void CTVRCursorDialog::OnCommand49049()
{
    auto* mime = new QMimeData;
    const QString text = tvr::curvewnd::ToQ(BuildCsvText());
    // Plain text beside the CSV type: an editor or a terminal pastes only that.
    mime->setText(text);
    mime->setData(QStringLiteral("text/csv"), text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime);
}

void CTVRCursorDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Ending the measurement deletes the dialog later, never inside this handler.
    if (m_pWindowGuard) m_pWindow->EndMeasure();
}
