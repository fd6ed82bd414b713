/*
 * Edits one Y axis of a curve window through a modal dialog. FillYDialogValues turns the axis's
 * stored range, tick spacing and modes into values shown in the axis unit's prefix, and
 * ApplyYDialogValues writes edited values back, through the axis's plot when it has one.
 * CTVRCurveWnd::OpenYAxisDialog builds the dialog and calls FillFromAxis before exec; the first
 * show then sets the texts and fills the fields. On OK the fields are read into m_Values, where
 * untouched fields keep the exact axis value, and the window applies them only if the axis still
 * belongs to one of its panes. On a logarithmic axis the stored range and spacing are base-10
 * exponents, so pow and log10 convert them on the way in and out.
 */
#include "curvewnd/yaxis_dlg.h"

#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/y_axis.h"
#include "foundation/tools.h"
#include "foundation/typed_number.h"
#include "platform/qt/access_keys.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Differences in range or spacing at or below this count as no change, so values that survive a
// format-and-read round trip do not mark the axis as changed.
constexpr double kChangeTolerance = 1e-12;
constexpr std::int32_t kStringNotANumber = 80900;  // our own text
constexpr std::int32_t kStringCaptionAttention = 10133;
// Our own text: the button had one German text in both languages.
constexpr std::int32_t kResetText = 80490;

}  // namespace

// Linear values are divided by 10^exponent so the fields show the unit's prefix: exponent -3 and
// MinValue 0.002 give minimum 2. A logarithmic axis stores exponents, so MinValue 1 becomes 10
// before that division, and its spacing 10^TickWidth is a plain factor that is not divided.
void FillYDialogValues(const CTVRYAxis& axis, CTVRYDialogValues& values)
{
    const int exponent = axis.GetUnitExponent();
    values.unitFactor = std::pow(10.0, exponent);
    CTVRTools::FormatUnit(axis.Unit, static_cast<std::int16_t>(exponent),
                          static_cast<unsigned>(axis.UnitType), values.unitText);
    if (axis.Type == CTVRYAxis::kLogarithmic) {
        values.minimum = std::pow(10.0, axis.MinValue) / values.unitFactor;
        values.maximum = std::pow(10.0, axis.MaxValue) / values.unitFactor;
        values.tickValue = std::pow(10.0, axis.TickWidth);
    } else {
        values.minimum = axis.MinValue / values.unitFactor;
        values.maximum = axis.MaxValue / values.unitFactor;
        values.tickValue = axis.TickWidth / values.unitFactor;
    }
    // AxisAuto of 1 is the automatic range (mode 0); any other value shows as manual.
    values.rangeMode = axis.AxisAuto == 1 ? 0 : 1;
    values.tickMode = axis.TickAuto ? 0 : 1;
    values.zeroCentered = axis.ZeroCentered;
    values.axisType = axis.Type;
    values.unitExponent = exponent;
}

// Returns whether anything on the axis changed; the window is redrawn and laid out again either
// way.
bool ApplyYDialogValues(CTVRCurveWnd& window, CTVRYAxis& axis, const CTVRYDialogValues& values)
{
    // The state before the first change through the dialog: a copy owned here until it is handed over.
    std::unique_ptr<CTVRYAxis> candidate;
    // A snapshot is prepared only while the axis has none, so reset goes back to the state before
    // the first changing apply, not to the previous apply.
    if (axis.GetRangeSnapshot() == nullptr) {
        candidate = std::make_unique<CTVRYAxis>(axis.GetOwner());
        candidate->CopyFrom(axis);
    }
    const double factor = values.unitFactor;
    const bool logarithmic = axis.Type == CTVRYAxis::kLogarithmic;
    // The shown values are scaled back by the unit factor; a range whose maximum is not above its
    // minimum, or that overflows, is ignored as a whole.
    double lo = factor * values.minimum;
    double hi = factor * values.maximum;
    double tick = factor * values.tickValue;
    bool rangeValid = values.maximum > values.minimum && std::isfinite(lo) && std::isfinite(hi);
    bool tickValid = std::isfinite(tick);
    if (logarithmic) {
        // Exponents of values that have none are no range.
        rangeValid = rangeValid && lo > 0.0 && hi > 0.0;
        if (rangeValid) {
            lo = std::log10(lo);
            hi = std::log10(hi);
        }
        // The logarithmic spacing is a factor, so it takes the raw field value without the unit
        // factor: a spacing of 10 becomes an exponent step of 1.
        tickValid = values.tickValue > 0.0 && std::isfinite(values.tickValue);
        tick = tickValid ? std::log10(values.tickValue) : 0.0;
    }
    // Exact axis values read by the dialog win over the rescaled ones, so neither an untouched
    // field nor a typed decimal picks up rounding from the factor multiplication.
    if (values.axisMinimum) lo = *values.axisMinimum;
    if (values.axisMaximum) hi = *values.axisMaximum;
    if (values.axisTick) tick = *values.axisTick;

    bool changed = false;
    const bool wantAuto = values.rangeMode == 0;
    if (rangeValid) {
        const bool rangeChanged = std::fabs(lo - axis.MinValue) > kChangeTolerance ||
                                  std::fabs(hi - axis.MaxValue) > kChangeTolerance;
        const bool wasFixed = axis.AxisAuto == 0;
        // A switch between automatic and manual counts as a change even when the limits stay the
        // same.
        if (wantAuto != (axis.AxisAuto == 1) || rangeChanged) changed = true;
        CTVRPlot* plot = window.GetPlotOnYAxis(&axis);
        // A manual range goes through the plot when one draws on this axis, and otherwise straight
        // to the axis with flag 0.
        if (!wantAuto) {
            if (plot != nullptr) {
                plot->SetYRange(lo, hi);
            } else {
                axis.SetRange(lo, hi, 0);
            }
        } else if (wasFixed || rangeChanged) {
            axis.SetRange(lo, hi, 1);
            window.UpdateYAxes();
        }
    }

    const bool wantAutoTicks = values.tickMode == 0;
    const bool tickModeChanged = wantAutoTicks != axis.TickAuto;
    // The tick width takes the same route as the range: through the plot on this axis when there
    // is one.
    CTVRPlot* plot = window.GetPlotOnYAxis(&axis);
    auto setTicks = [&](double width, bool autoTicks) {
        if (plot != nullptr) {
            plot->SetYTickWidth(width, autoTicks);
        } else {
            axis.SetTickWidth(width, autoTicks);
        }
    };
    if (wantAutoTicks) {
        if (tickValid) {
            if (tickModeChanged || std::fabs(tick - axis.TickWidth) > kChangeTolerance) changed = true;
            setTicks(tick, true);
        } else if (tickModeChanged) {
            changed = true;
            setTicks(axis.TickWidth, true);
        }
    } else {
        // At most 100 steps over the range that now applies; no spacing of zero or below.
        const double span = axis.MaxValue - axis.MinValue;
        // The span is read from the axis after the range step, so the spacing is checked against
        // the new range: 0 to 10 with spacing 0.05 gives 200 steps, and the spacing is dropped
        // without a message, leaving changed as the range step left it.
        if (tickValid && tick > 0.0 && span / tick <= CTVRYAxis::kMaxManualSteps) {
            if (tickModeChanged || std::fabs(tick - axis.TickWidth) > kChangeTolerance) changed = true;
            setTicks(tick, false);
        }
    }

    // Zero centring is compared with the axis directly and refreshes the Y axes when it flips.
    if (values.zeroCentered != axis.ZeroCentered) {
        axis.SetZeroCentered(values.zeroCentered);
        window.UpdateYAxes();
        changed = true;
    }
    // The snapshot is handed over only when this apply changed something, so an OK without edits
    // leaves the reset button with nothing to restore.
    if (changed && candidate) axis.SetRangeSnapshot(*candidate);
    window.update();
    window.RecalcLayout();
    window.UpdateDisplay();
    return changed;
}

// ---- the dialog ----

CTVRYDialogReader::CTVRYDialogReader(CTVRCurveWnd* window, CTVRYAxis* axis)
    : QDialog(window),
      m_pWindow(window),
      m_pWindowGuard(window),
      m_pAxis(axis),
      m_controls(window != nullptr ? window->GetLanguage() : 0)
{
    // OnInitDialog replaces this title on the first show with the loaded caption and the axis
    // label.
    setWindowTitle(QStringLiteral("Y-Achse"));
    // Each control is registered in m_controls under a numeric id; texts are assigned by id in
    // OnInitDialog, and the reading and visibility code find controls by the same ids.
    auto* scaling = m_controls.Add(9106, new QGroupBox(this));
    auto* scalingLayout = new QGridLayout(scaling);
    auto* rangeAuto = m_controls.Add(kRangeAuto, new QRadioButton(scaling));
    auto* rangeManual = m_controls.Add(kRangeManual, new QRadioButton(scaling));
    scalingLayout->addWidget(rangeAuto, 0, 0);
    scalingLayout->addWidget(rangeManual, 0, 1);
    scalingLayout->addWidget(m_controls.Add(9021, new QLabel(scaling)), 1, 0);
    scalingLayout->addWidget(m_controls.Add(kMinimum, new QLineEdit(scaling)), 1, 1);
    scalingLayout->addWidget(m_controls.Add(9036, new QLabel(scaling)), 1, 2);
    scalingLayout->addWidget(m_controls.Add(9026, new QLabel(scaling)), 2, 0);
    scalingLayout->addWidget(m_controls.Add(kMaximum, new QLineEdit(scaling)), 2, 1);
    scalingLayout->addWidget(m_controls.Add(9034, new QLabel(scaling)), 2, 2);

    auto* ticks = m_controls.Add(9107, new QGroupBox(this));
    auto* ticksLayout = new QGridLayout(ticks);
    auto* tickAuto = m_controls.Add(kTickAuto, new QRadioButton(ticks));
    auto* tickManual = m_controls.Add(kTickManual, new QRadioButton(ticks));
    ticksLayout->addWidget(tickAuto, 0, 0);
    ticksLayout->addWidget(tickManual, 0, 1);
    ticksLayout->addWidget(m_controls.Add(9009, new QLabel(ticks)), 1, 0);
    ticksLayout->addWidget(m_controls.Add(kTick, new QLineEdit(ticks)), 1, 1);
    ticksLayout->addWidget(m_controls.Add(9038, new QLabel(ticks)), 1, 2);

    auto* zero = m_controls.Add(kZeroCentered, new QCheckBox(this));
    auto* reset = m_controls.Add(kReset, new QPushButton(this));
    // Ids 1 and 2 are OK and Cancel; only OK is default, so Return in a field triggers OK and not
    // reset or cancel.
    auto* ok = m_controls.Add(1, new QPushButton(this));
    auto* cancel = m_controls.Add(2, new QPushButton(this));
    ok->setDefault(true);
    reset->setAutoDefault(false);
    cancel->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scaling);
    layout->addWidget(ticks);
    layout->addWidget(zero);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Radio clicks only re-read the modes and show or hide fields; nothing reaches the axis before
    // OK.
    for (QRadioButton* radio : {rangeAuto, rangeManual, tickAuto, tickManual}) {
        connect(radio, &QRadioButton::clicked, this, [this] { OnRadioCommand(); });
    }
    connect(reset, &QPushButton::clicked, this, [this] { OnCommand9597(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

// Must run before the dialog is shown: the first show builds the caption from m_AxisLabel and
// fills the fields from m_Values.
void CTVRYDialogReader::FillFromAxis()
{
    if (m_pAxis == nullptr) return;
    FillYDialogValues(*m_pAxis, m_Values);
    RememberOffered(*m_pAxis);
    m_AxisLabel = m_pAxis->BuildLabelFromPlots();
}

// Raw stored values, which are exponents on a logarithmic axis, paired with m_offeredText:
// DoDataExchange hands them back unchanged for a field whose text was not edited.
void CTVRYDialogReader::RememberOffered(const CTVRYAxis& source)
{
    m_offeredAxisValue[0] = source.MinValue;
    m_offeredAxisValue[1] = source.MaxValue;
    m_offeredAxisValue[2] = source.TickWidth;
}

void CTVRYDialogReader::setVisible(bool visible)
{
    // Setup runs once, on the first show, so the texts exist before labels are linked to their
    // access keys and the reading order is set.
    if (visible && !m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
        tvr::platform::LinkLabelsAndAccessKeys(*this);
        tvr::platform::FollowReadingOrder(*this);
    }
    QDialog::setVisible(visible);
}

void CTVRYDialogReader::OnInitDialog()
{
    CTVRString caption = m_controls.LoadText(10181);
    caption += ": ";
    caption += m_AxisLabel;
    setWindowTitle(tvr::curvewnd::ToQ(caption));
    m_controls.SetTextById(9106, 10152);
    m_controls.SetTextById(kRangeAuto, 10184);
    m_controls.SetTextById(kRangeManual, 10185);
    m_controls.SetTextById(9021, 10182);
    m_controls.SetTextById(9026, 10183);
    m_controls.SetTextById(9107, 10153);
    m_controls.SetTextById(kTickAuto, 10184);
    m_controls.SetTextById(kTickManual, 10185);
    // The spacing label differs on logarithmic axes, where the spacing is a factor.
    m_controls.SetTextById(9009, m_Values.axisType == CTVRYAxis::kLogarithmic ? 10174 : 10157);
    m_controls.SetTextById(1, 10131);
    m_controls.SetTextById(2, 10132);
    m_controls.SetTextById(kZeroCentered, 10192);
    m_controls.SetTextById(kReset, kResetText);
    // Fills the fields and radios from m_Values and records the offered texts.
    DoDataExchange(false);
}

void CTVRYDialogReader::ReadModes()
{
    auto checked = [this](std::int32_t id) {
        auto* radio = m_controls.GetAs<QRadioButton>(id);
        return radio != nullptr && radio->isChecked();
    };
    // A missing or unchecked button leaves the mode as it was.
    if (checked(kRangeAuto)) m_Values.rangeMode = 0;
    if (checked(kRangeManual)) m_Values.rangeMode = 1;
    if (checked(kTickAuto)) m_Values.tickMode = 0;
    if (checked(kTickManual)) m_Values.tickMode = 1;
    if (auto* zero = m_controls.GetAs<QCheckBox>(kZeroCentered)) m_Values.zeroCentered = zero->isChecked();
}

bool CTVRYDialogReader::DoDataExchange(bool save)
{
    // Decibel axes show dB instead of the formatted unit.
    const CTVRString unit = m_Values.axisType == CTVRYAxis::kDecibel ? CTVRString("dB") : m_Values.unitText;
    if (save) {
        ReadModes();
        const bool logarithmic = m_Values.axisType == CTVRYAxis::kLogarithmic;
        // German users write a decimal comma; the fields themselves are written with a point.
        CTVRTypedNumberRules shown{.commaIsDecimal = m_controls.GetLanguage() == 0, .unit = unit.View()};
        double fields[3] = {m_Values.minimum, m_Values.maximum, m_Values.tickValue};
        std::optional<double> axisValues[3];
        const std::int32_t ids[3] = {kMinimum, kMaximum, kTick};
        for (int k = 0; k < 3; ++k) {
            const CTVRString text = m_controls.GetText(ids[k]);
            // Untouched text gives back the remembered axis value, so a shorter formatted decimal
            // cannot move the limits.
            if (text == m_offeredText[k]) {
                axisValues[k] = m_offeredAxisValue[k];
                continue;
            }
            // The axis value straight from the typed decimal: the field shows the axis unit's prefix
            // (a spacing on a logarithmic axis is a plain factor).
            CTVRTypedNumberRules inAxisUnit = shown;
            inAxisUnit.exponent = logarithmic && k == 2 ? 0 : m_Values.unitExponent;
            double axisValue = 0.0;
            // Each field is read twice: in the shown units for m_Values and, with the unit
            // exponent, in the axis unit. A failure shows a message, focuses the field and returns
            // false, leaving the numbers in m_Values as they were, although the modes were already
            // read.
            if (!ReadTypedNumber(text.View(), shown, fields[k]) ||
                !ReadTypedNumber(text.View(), inAxisUnit, axisValue)) {
                CTVRCurveDialogUi::Get().ShowMessage(this, m_controls.LoadText(kStringNotANumber),
                                                     m_controls.LoadText(kStringCaptionAttention));
                if (QWidget* field = m_controls.Get(ids[k])) field->setFocus();
                ApplyVisibility();
                return false;
            }
            // On a logarithmic axis a value of zero or below gives no exact axis value, so
            // ApplyYDialogValues falls back to its own checks of the shown values.
            if (!logarithmic) {
                axisValues[k] = axisValue;
            } else if (axisValue > 0.0) {
                axisValues[k] = std::log10(axisValue);
            }
        }
        // Written only after all three fields have been read, so a failure never leaves some
        // numbers updated and others not.
        m_Values.minimum = fields[0];
        m_Values.maximum = fields[1];
        m_Values.tickValue = fields[2];
        m_Values.axisMinimum = axisValues[0];
        m_Values.axisMaximum = axisValues[1];
        m_Values.axisTick = axisValues[2];
    } else {
        // The save path compares the fields with these texts to find untouched ones.
        m_offeredText[0] = tvr::curvewnd::FormatNumber(m_Values.minimum);
        m_offeredText[1] = tvr::curvewnd::FormatNumber(m_Values.maximum);
        m_offeredText[2] = tvr::curvewnd::FormatNumber(m_Values.tickValue);
        m_controls.SetText(kMinimum, m_offeredText[0]);
        m_controls.SetText(kMaximum, m_offeredText[1]);
        m_controls.SetText(kTick, m_offeredText[2]);
        for (std::int32_t id : {9034, 9036, 9038}) m_controls.SetText(id, unit);
        auto set = [this](std::int32_t id, bool on) {
            if (auto* radio = m_controls.GetAs<QRadioButton>(id)) radio->setChecked(on);
        };
        // Exclusive groups never clear their last checked button: clear both first.
        for (std::int32_t id : {kRangeAuto, kRangeManual, kTickAuto, kTickManual}) {
            if (auto* radio = m_controls.GetAs<QRadioButton>(id)) {
                radio->setAutoExclusive(false);
                radio->setChecked(false);
                radio->setAutoExclusive(true);
            }
        }
        set(kRangeAuto, m_Values.rangeMode == 0);
        set(kRangeManual, m_Values.rangeMode == 1);
        set(kTickAuto, m_Values.tickMode == 0);
        set(kTickManual, m_Values.tickMode == 1);
        if (auto* zero = m_controls.GetAs<QCheckBox>(kZeroCentered)) zero->setChecked(m_Values.zeroCentered);
    }
    ApplyVisibility();
    return true;
}

void CTVRYDialogReader::ApplyVisibility()
{
    // A manual range shows the limit fields with their labels and unit labels, and zero centring
    // can be changed only with an automatic range.
    const bool manualRange = m_Values.rangeMode == 1;
    for (std::int32_t id : {kMinimum, kMaximum, 9021, 9026, 9034, 9036}) m_controls.Show(id, manualRange);
    m_controls.Enable(kZeroCentered, !manualRange);
    const bool manualTicks = m_Values.tickMode == 1;
    for (std::int32_t id : {9009, kTick, 9038}) m_controls.Show(id, manualTicks);
    FitHeightToShownControls();
}

void CTVRYDialogReader::FitHeightToShownControls()
{
    // There is nothing to fit before the first show or without a layout.
    if (!isVisible() || layout() == nullptr) return;
    // A layout only ever grows its window to its new minimum: back in automatic mode the window kept the
    // height of the manual fields, as two group boxes with empty room. The boxes' layouts first, so that
    // the dialog's own layout measures them as they now are.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        if (box->layout() != nullptr) box->layout()->activate();
    }
    layout()->activate();
    // Keeps the width and sets the height to the new size hint.
    resize(width(), sizeHint().height());
}

void CTVRYDialogReader::OnRadioCommand()
{
    // Only the modes: a half-typed number must not raise a message while the user picks a mode.
    ReadModes();
    ApplyVisibility();
}

void CTVRYDialogReader::OnCommand9597()
{
    // Without a snapshot there is nothing to reset to.
    if (m_pAxis == nullptr || m_pAxis->GetRangeSnapshot() == nullptr) return;
    // Only the fields go back to the snapshot; the axis changes only when OK is pressed. The axis
    // type stays that of the current axis, for the labels and for reading the fields.
    FillYDialogValues(*m_pAxis->GetRangeSnapshot(), m_Values);
    RememberOffered(*m_pAxis->GetRangeSnapshot());
    m_Values.axisType = m_pAxis->Type;
    DoDataExchange(false);
    repaint();
}

void CTVRYDialogReader::OnOK()
{
    // A field that does not read as a number keeps the dialog open.
    if (!DoDataExchange(true)) return;
    // Applied only while the window still exists; the window then checks that the axis still
    // belongs to one of its panes.
    if (m_pWindowGuard && m_pAxis != nullptr) m_pWindow->ApplyYAxisDialog(m_pAxis, this);
    accept();
}

// ---- the window's entry points ----

int CTVRCurveWnd::OpenYAxisDialog(CTVRYAxis* axis)
{
    // Returns 1 on OK, and 2 on any other close or without an axis.
    if (axis == nullptr) return 2;
    // If the dialog is destroyed during exec, data() is null and the delete below does nothing.
    QPointer<CTVRYDialogReader> dialog = new CTVRYDialogReader(this, axis);
    dialog->FillFromAxis();
    const int result = dialog->exec();
    delete dialog.data();
    return result == QDialog::Accepted ? 1 : 2;
}

void CTVRCurveWnd::ApplyYAxisDialog(CTVRYAxis* axis, CTVRYDialogReader* dialog)
{
    if (axis == nullptr || dialog == nullptr) return;
    // Only an axis the window still holds: panes may have been rebuilt while the dialog was open.
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = GetPane(p);
        if (pane != nullptr && pane->GetYAxisIndex(axis) >= 0) {
            ApplyYDialogValues(*this, *axis, dialog->m_Values);
            return;
        }
    }
}
