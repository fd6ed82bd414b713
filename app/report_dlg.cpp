/*
 * Builds and runs the report dialog. PrepareReportValues derives the starting X bounds, width and
 * X-channel factor from the record and curve window, and ComputeReportRange turns the chosen range
 * option into the from, to and range per page that a report uses. The dialog keeps its state in
 * member fields: OnInitDialog writes them into the controls, and each edit or option click runs
 * ReadControls and then FillControls, which recomputes the page count and shows the typed-range
 * fields only for that option. RunReportDialog seeds the dialog from the app's stored settings
 * and, on acceptance, copies the result into the settings and back into the app.
 */
#include "app/report_dlg.h"

#include "app/kalmoran_app.h"
#include "app/report_page.h"
#include "app/report_text.h"
#include "curvewnd/curve_wnd.h"
#include "foundation/typed_number.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <vector>

namespace tvr::app {

namespace {

// The record's X range over all channels; 0 and 0 without channels.
void RecordRange(const CTVRRecord* record, double& x0, double& x1)
{
    // Zeroed first, so a null record also yields 0 and 0, not only an empty channel list.
    x0 = x1 = 0.0;
    if (record == nullptr || record->GetChannels().GetCount() == 0) return;
    x0 = record->GetChannels().GetXStart();
    x1 = record->GetChannels().GetXEnd();
}

// Maps NaN and infinities to 0, so a factor that could not be derived reads as "no factor" in
// ComputeReportRange.
double FiniteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

// X is shown as channel values when an X channel is set and the window either draws XY or scales
// its axis by that channel; otherwise X is the record's own x.
bool IsXChannelDisplay(const CTVRCurveWnd* curves)
{
    if (curves == nullptr || curves->GetXChannel() == nullptr) return false;
    return curves->GetDisplayKind() == CTVRCurveWnd::kKindXY || curves->UsesXChannelScale();
}

// Without an X-channel display the bounds are the record's x range. With one, the bounds are the X
// channel's values at the record's ends, and the factor converts X-channel units back to record x.
// For example, x 0..10 with X values 100..150 gives a factor of 10 / 50 = 0.2.
ReportDialogValues PrepareReportValues(const CTVRRecord* record, const CTVRCurveWnd* curves)
{
    ReportDialogValues values;
    double x0 = 0.0;
    double x1 = 0.0;
    RecordRange(record, x0, x1);
    if (!IsXChannelDisplay(curves)) {
        values.xMin = x0;
        values.xMax = x1;
        values.width = std::fabs(x1 - x0);
    } else {
        const CTVRChannel& xChannel = *curves->GetXChannel();
        values.xMin = xChannel.GetValueAtX(x0);
        values.xMax = xChannel.GetValueAtX(x1);
        double step = 0.0;
        if (curves->UsesXChannelScale() && xChannel.GetDominantYStep(step, true, 0.001)) {
            // Width is the sample count times the dominant step, so 500 samples at step 0.02 give
            // 10; the factor then relates the record's x span to that width.
            values.width = static_cast<double>(curves->GetXChannelSampleCount()) * step;
            // A zero step would divide by zero: no factor.
            if (values.width != 0.0) values.factor = (x1 - x0) / values.width;
        } else {
            // The factor keeps its sign when X values fall as x rises; ComputeReportRange takes
            // the absolute value of the product.
            values.width = std::fabs(values.xMax - values.xMin);
            // A constant X channel would divide by zero: no factor.
            const double change = values.xMax - values.xMin;
            if (change != 0.0) values.factor = (x1 - x0) / change;
        }
    }
    values.width = FiniteOrZero(values.width);
    values.factor = FiniteOrZero(values.factor);
    // Range per page is derived only after width has been made finite.
    values.rangePerPage = DefaultRangePerPage(values.width);
    return values;
}

// The choice picks the source of from and to: the visible axis, the two cursors, the typed X
// bounds, or the whole record for any other value. Without a curve window, the first two choices
// leave from and to as the ReportRange was constructed.
ReportRange ComputeReportRange(std::int32_t choice, double xMin, double xMax, double rangePerPage,
                               double factor, const CTVRRecord* record, const CTVRCurveWnd* curves)
{
    ReportRange range;
    switch (choice) {
        case kReportCurrentWindow:
            if (curves != nullptr && curves->GetXAxis() != nullptr) {
                range.from = curves->GetXAxis()->MinValue;
                range.to = curves->GetXAxis()->MaxValue;
            }
            break;
        case kReportCursorRange:
            if (curves != nullptr) {
                range.from = curves->GetLeftCursorX();
                range.to = curves->GetRightCursorX();
            }
            break;
        case kReportXRange:
            range.from = xMin;
            range.to = xMax;
            break;
        default:
            RecordRange(record, range.from, range.to);
            break;
    }
    range.rangePerPage = rangePerPage;
    // In an X-channel display the range per page is in the units of width, that is X-channel
    // units. Multiplying by the factor gives record x: 5 per page times a factor of 0.2 gives 1.
    if (IsXChannelDisplay(curves)) {
        if (choice == kReportXRange) {
            // The typed values are X-channel values: the x of the samples nearest to them.
            range.from = curves->GetXChannel()->FindXOfNearestValue(range.from);
            range.to = curves->GetXChannel()->FindXOfNearestValue(range.to);
        }
        // A zero factor means none could be derived, so the range per page passes on as typed.
        if (factor != 0.0) range.rangePerPage = std::fabs(rangePerPage * factor);
    }
    return range;
}

}  // namespace tvr::app

using tvr::app::AddEdit;
using tvr::app::AddRadio;
using tvr::app::DoubleText;
using tvr::app::IntText;

namespace {

// Index i is choice i, as OnChoice, FillControls and ReadControls rely on.
constexpr std::int32_t kRadioIds[] = {1165, 1166, 1167, 1168};
// Shown only for the typed X range.
constexpr std::int32_t kXRangeIds[] = {1169, 1170, 1171, 1172, 1179, 1180};

QLabel* AddLabel(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent)
{
    return controls.Add(id, new QLabel(parent));
}

QPlainTextEdit* AddTemplateEdit(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent)
{
    auto* edit = controls.Add(id, new QPlainTextEdit(parent));
    edit->setTabChangesFocus(true);
    // Three text lines plus 12 pixels.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
    return edit;
}

}  // namespace

// Only builds and registers the widgets; texts and values go in later, in OnInitDialog.
CReportDlg::CReportDlg(CKalmoranApp* app, int language, QWidget* parent) : CAppDialog(app, language, parent)
{
    auto* headerGroup = m_controls.Add(1182, new QGroupBox(this));
    (new QVBoxLayout(headerGroup))->addWidget(AddTemplateEdit(m_controls, 1183, headerGroup));
    auto* footerGroup = m_controls.Add(1184, new QGroupBox(this));
    (new QVBoxLayout(footerGroup))->addWidget(AddTemplateEdit(m_controls, 1185, footerGroup));

    auto* layoutGroup = m_controls.Add(1164, new QGroupBox(this));
    auto* layoutGrid = new QGridLayout(layoutGroup);
    layoutGrid->addWidget(AddLabel(m_controls, 1174, layoutGroup), 0, 0);
    layoutGrid->addWidget(AddEdit(m_controls, 1176, layoutGroup), 0, 1);
    layoutGrid->addWidget(AddLabel(m_controls, 1181, layoutGroup), 0, 2);
    layoutGrid->addWidget(AddLabel(m_controls, 1177, layoutGroup), 1, 0);
    // The page count is computed by the dialog and only shown.
    auto* count = AddEdit(m_controls, 1178, layoutGroup);
    count->setReadOnly(true);
    layoutGrid->addWidget(count, 1, 1);

    auto* rangeGroup = m_controls.Add(1162, new QGroupBox(this));
    auto* rangeLayout = new QVBoxLayout(rangeGroup);
    for (const std::int32_t id : kRadioIds) rangeLayout->addWidget(AddRadio(m_controls, id, rangeGroup));
    // Typed-range rows: each edit sits between its label and a unit label, and FillControls hides
    // all six for other choices.
    auto* xGrid = new QGridLayout;
    xGrid->addWidget(AddLabel(m_controls, 1169, rangeGroup), 0, 0);
    xGrid->addWidget(AddEdit(m_controls, 1171, rangeGroup), 0, 1);
    xGrid->addWidget(AddLabel(m_controls, 1179, rangeGroup), 0, 2);
    xGrid->addWidget(AddLabel(m_controls, 1170, rangeGroup), 1, 0);
    xGrid->addWidget(AddEdit(m_controls, 1172, rangeGroup), 1, 1);
    xGrid->addWidget(AddLabel(m_controls, 1180, rangeGroup), 1, 2);
    rangeLayout->addLayout(xGrid);
    rangeLayout->addStretch(1);

    auto* marginGroup = m_controls.Add(1186, new QGroupBox(this));
    auto* marginGrid = new QGridLayout(marginGroup);
    for (std::int32_t i = 0; i < 4; ++i) {
        // Two margins per row: i = 0..3 gives rows 0, 0, 1, 1 and label columns 0, 2, 0, 2, with
        // each edit one column to the right of its label.
        marginGrid->addWidget(AddLabel(m_controls, 1187 + i, marginGroup), i / 2, (i % 2) * 2);
        marginGrid->addWidget(AddEdit(m_controls, 1191 + i, marginGroup), i / 2, (i % 2) * 2 + 1);
    }

    auto* middle = new QHBoxLayout;
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(layoutGroup);
    leftColumn->addWidget(marginGroup);
    middle->addLayout(leftColumn);
    middle->addWidget(rangeGroup);

    // The fields scroll when the screen is too small for them (large fonts on a small screen); OK and
    // Cancel stay in view below them.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(headerGroup);
    layout->addLayout(middle);
    layout->addWidget(footerGroup);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(content);
    // The area only holds the fields: Tab goes to them, and the area scrolls to the one that has the
    // keyboard.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* buttons = OkCancelRow();
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_scroll, 1);
    outer->addLayout(buttons);

    // Only the edits that feed the page count recompute it on each text change; the margin edits
    // do not take part.
    for (const std::int32_t id : {1176, 1171, 1172})
        connect(m_controls.GetAs<QLineEdit>(id), &QLineEdit::textChanged, this,
                [this, id] { OnNumberEdited(id); });
    // The choice is captured by value, so each radio reports its own index.
    for (std::int32_t choice = 0; choice < 4; ++choice)
        connect(m_controls.GetAs<QRadioButton>(kRadioIds[choice]), &QRadioButton::clicked, this,
                [this, choice] { OnChoice(choice); });
}

void CReportDlg::FitToScreen(const QRect& available)
{
    // The fields are shown whole where the screen has room for them, and scroll where it has not.
    QWidget* content = m_scroll->widget();
    content->adjustSize();
    const QSize fields = content->sizeHint();
    // besides is the dialog's height outside the scroll area. The fields get what is left of the
    // screen, and the width adds room for the vertical bar only when the height had to shrink:
    // fields 600 high with 500 left give a height of 500 plus a bar.
    const int besides = sizeHint().height() - m_scroll->sizeHint().height();
    const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
    const int height = std::min(fields.height(), available.height() - kFrameAllowance.height() - besides);
    const int width = std::min(fields.width() + (height < fields.height() ? bar : 0),
                               available.width() - kFrameAllowance.width() - 24);
    // The max with 1 keeps a tiny screen from giving a size of zero or below.
    m_scroll->setMinimumSize(std::max(width, 1), std::max(height, 1));
    adjustSize();
    // Runs after adjustSize, so the base class places the dialog at its new size.
    CAppDialog::FitToScreen(available);
}

void CReportDlg::OnInitDialog()
{
    m_controls.SetTitleById(this, 10580);
    // Each pair puts a text, looked up by its id, on a control.
    const struct {
        std::int32_t control;
        std::int32_t text;
    } texts[] = {{1182, 10583}, {1184, 10584}, {1164, 10581}, {1174, 4209},  {1177, 4210},
                 {1162, 4202},  {1165, 4203},  {1166, 4204},  {1167, 4205},  {1168, 4206},
                 {1169, 4207},  {1170, 4208},  {1186, 10589}, {1187, 10585}, {1188, 10586},
                 {1189, 10587}, {1190, 10588}, {1, 10131},    {2, 10132}};
    for (const auto& entry : texts) m_controls.SetTextById(entry.control, entry.text);

    CTVRString unit;
    // Unit labels use the X channel's unit in an X-channel display, else the X unit of plot 0's
    // channel; they stay empty if neither exists.
    if (tvr::app::IsXChannelDisplay(m_pCurves)) {
        unit = m_pCurves->GetXChannel()->m_unit;
    } else if (m_pCurves != nullptr) {
        const CTVRPlot* plot = m_pCurves->GetPlot(0, true);
        if (plot != nullptr && plot->GetChannel() != nullptr) unit = plot->GetChannel()->GetXUnit();
    }
    for (const std::int32_t id : {1179, 1180, 1181}) m_controls.SetText(id, unit);

    // m_filling stops the textChanged handlers from reading half-filled controls while the values
    // go in.
    m_filling = true;
    SetEditNumber(1171, m_xMin);
    SetEditNumber(1172, m_xMax);
    SetEditNumber(1176, m_xRangePerPage);
    SetEditNumber(1191, m_marginLeft);
    SetEditNumber(1192, m_marginRight);
    SetEditNumber(1193, m_marginTop);
    SetEditNumber(1194, m_marginBottom);
    const std::int32_t language = GetLanguage();
    // An empty stored template shows the language's default instead.
    m_controls.SetText(1183, m_header.IsEmpty() ? tvr::app::DefaultReportHeader(language) : m_header);
    m_controls.SetText(1185, m_footer.IsEmpty() ? tvr::app::DefaultReportFooter(language) : m_footer);
    m_filling = false;
    FillControls();
}

// While a field still reads as SetEditNumber wrote it, the stored double comes back exactly,
// without a round trip through text.
bool CReportDlg::ReadEditNumber(std::int32_t id, double& value) const
{
    const CTVRString text = m_controls.GetText(id);
    const auto offered = m_offered.find(id);
    // The texts have 16 digits: one left as shown stands for the very value it shows.
    if (offered != m_offered.end() && text == offered->second.first) {
        value = offered->second.second;
        return true;
    }
    // A ',' is a decimal mark in both languages; only one mark, so "1.234,5" is no number.
    return ReadTypedNumber(text.View(), {.commaIsDecimal = true}, value);
}

double CReportDlg::EditNumber(std::int32_t id) const
{
    double value = std::numeric_limits<double>::quiet_NaN();  // no number: no pages while it stands
    ReadEditNumber(id, value);
    return value;
}

void CReportDlg::SetEditNumber(std::int32_t id, double value)
{
    // Text and value are stored together, so ReadEditNumber can return the value itself while the
    // text is unchanged.
    m_offered[id] = {DoubleText(value), value};
    m_controls.SetText(id, m_offered[id].first);
}

void CReportDlg::UpdatePageCount()
{
    // The range comes from the member fields, so ReadControls must run first for the count to
    // follow the controls.
    const tvr::app::ReportRange range = tvr::app::ComputeReportRange(
        m_choice, m_xMin, m_xMax, m_xRangePerPage, m_xChannelFactor, m_pRecord, m_pCurves);
    m_pageCount = tvr::app::ReportPageCount(std::fabs(range.to - range.from), range.rangePerPage,
                                            std::fabs(range.from) + std::fabs(range.to));
}

void CReportDlg::FillControls()
{
    UpdatePageCount();
    m_filling = true;
    m_controls.SetText(1178, IntText(m_pageCount));
    for (std::int32_t choice = 0; choice < 4; ++choice)
        tvr::app::SetChecked(m_controls, kRadioIds[choice], choice == m_choice);
    // The typed-range labels, edits and unit labels show only for kReportXRange.
    for (const std::int32_t id : kXRangeIds) m_controls.Show(id, m_choice == tvr::app::kReportXRange);
    m_filling = false;
}

void CReportDlg::ReadControls()
{
    // The last checked radio wins; if none is checked, m_choice keeps its value.
    for (std::int32_t choice = 0; choice < 4; ++choice)
        if (tvr::app::IsChecked(m_controls, kRadioIds[choice])) m_choice = choice;
    m_xRangePerPage = EditNumber(1176);
    m_xMin = EditNumber(1171);
    m_xMax = EditNumber(1172);
    m_header = m_controls.GetText(1183);
    m_footer = m_controls.GetText(1185);
    m_marginLeft = EditNumber(1191);
    m_marginRight = EditNumber(1192);
    m_marginTop = EditNumber(1193);
    m_marginBottom = EditNumber(1194);
}

void CReportDlg::OnNumberEdited(std::int32_t /*id*/)
{
    if (m_filling) return;
    // Each change re-reads every field, so the page count follows every keystroke.
    ReadControls();
    FillControls();
}

void CReportDlg::OnChoice(std::int32_t choice)
{
    if (m_filling) return;
    ReadControls();
    // Set explicitly after ReadControls, so the clicked choice wins whatever the radios read.
    m_choice = choice;
    FillControls();
}

void CReportDlg::OnOK()
{
    ReadControls();
    // Every number shown must be one before anything is taken; a refused field keeps its text.
    std::vector<std::int32_t> shown = {1176, 1191, 1192, 1193, 1194};
    // The typed bounds are checked only when that option is chosen, right after the range per
    // page.
    if (m_choice == tvr::app::kReportXRange) shown.insert(shown.begin() + 1, {1171, 1172});
    for (const std::int32_t id : shown) {
        double value = 0.0;
        if (ReadEditNumber(id, value)) continue;
        // The first unreadable field shows a message and takes the focus, and the dialog stays
        // open.
        MessageById(80900, tvr::app::MB_OK);
        if (QWidget* field = m_controls.Get(id)) field->setFocus();
        return;
    }
    // Recounted so the check below sees the fields just read, not a count from an earlier edit.
    UpdatePageCount();
    if (m_pageCount == 0) {
        // A report without a page would print nothing and say nothing.
        MessageById(80903, tvr::app::MB_OK);
        if (QWidget* field = m_controls.Get(1176)) field->setFocus();
        return;
    }
    EndDialog(QDialog::Accepted);
}

// Range and page count are left to RunReportDialog, which computes them from the dialog's final
// fields.
void CReportDlg::GetReportSettings(CReportSettings& settings) const
{
    settings.HeaderTemplate = m_header;
    settings.FooterTemplate = m_footer;
    settings.MarginLeft = m_marginLeft;
    settings.MarginRight = m_marginRight;
    settings.MarginTop = m_marginTop;
    settings.MarginBottom = m_marginBottom;
}

namespace tvr::app {

// Returns false without UI services or when the dialog is not accepted, leaving both the settings
// and the app's stored values untouched.
bool RunReportDialog(CKalmoranApp& app, CTVRRecord* record, CTVRCurveWnd* curves, CReportSettings& settings,
                     QWidget* parent)
{
    CUiServices* ui = app.GetUiServices();
    if (ui == nullptr) return false;
    const ReportDialogValues values = PrepareReportValues(record, curves);
    CReportDlg dialog(&app, app.m_language, parent);
    dialog.m_pRecord = record;
    dialog.m_pCurves = curves;
    // Each run starts on the whole-file option, with bounds and range per page fresh from the
    // record and margins and templates from the app.
    dialog.m_choice = kReportWholeFile;
    dialog.m_xMin = values.xMin;
    dialog.m_xMax = values.xMax;
    dialog.m_xRangePerPage = values.rangePerPage;
    dialog.m_xChannelFactor = values.factor;
    dialog.m_header = app.m_reportTopLine;
    dialog.m_footer = app.m_reportBottomLine;
    dialog.m_marginLeft = app.m_reportMarginLeft;
    dialog.m_marginRight = app.m_reportMarginRight;
    dialog.m_marginTop = app.m_reportMarginTop;
    dialog.m_marginBottom = app.m_reportMarginBottom;
    if (ui->RunDialog(dialog) != QDialog::Accepted) return false;

    settings.PrintMode = CReportSettings::kModeReport;
    settings.PageCount = dialog.m_pageCount;
    dialog.GetReportSettings(settings);
    // The app keeps what ReportHeaderToKeep and ReportFooterToKeep return, while the settings keep
    // the templates as typed.
    app.m_reportTopLine = ReportHeaderToKeep(settings.HeaderTemplate);
    app.m_reportBottomLine = ReportFooterToKeep(settings.FooterTemplate);
    app.m_reportMarginLeft = settings.MarginLeft;
    app.m_reportMarginRight = settings.MarginRight;
    app.m_reportMarginTop = settings.MarginTop;
    app.m_reportMarginBottom = settings.MarginBottom;
    // The range is computed from the same fields as the dialog's last page count, so the two
    // agree.
    const ReportRange range =
        ComputeReportRange(dialog.m_choice, dialog.m_xMin, dialog.m_xMax, dialog.m_xRangePerPage,
                           dialog.m_xChannelFactor, record, curves);
    settings.From = range.from;
    settings.To = range.to;
    settings.XRangePerPage = range.rangePerPage;
    return true;
}

}  // namespace tvr::app
