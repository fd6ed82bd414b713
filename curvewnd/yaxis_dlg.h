// CTVRYDialogReader: the modal dialog that sets a Y axis' range, tick spacing and zero line. It edits a
// plain record of values; filling the record from an axis and applying it back are plain functions, so
// the arithmetic is tested without a dialog. The dialog touches the live axis only at OK.
#pragma once

#include "controls/dialog_controls.h"
#include "foundation/string.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <optional>

class CTVRCurveWnd;
class CTVRYAxis;

// What the dialog shows: values divided by the unit factor; a logarithmic axis shows plain values
// (10 to the stored exponents).
struct CTVRYDialogValues {
    double unitFactor = 0.0;
    CTVRString unitText;
    double minimum = 0.0;
    double maximum = 0.0;
    std::int32_t rangeMode = -1;  // 0 automatic, 1 manual
    std::int32_t tickMode = -1;   // 0 automatic, 1 manual
    double tickValue = 0.0;
    bool zeroCentered = false;
    std::int32_t axisType = 0;
    std::int32_t unitExponent = 0;  // the unit factor's power of ten
    // The three fields in the axis' own terms (decimal exponents on a logarithmic axis) where the dialog
    // knows them better than the unit factor times the field: a field left as offered stands for the very
    // value the axis had, a typed one for its decimal rounded once. Empty: the factor times the field.
    std::optional<double> axisMinimum;
    std::optional<double> axisMaximum;
    std::optional<double> axisTick;
};

// Fills the values from the axis (or from its snapshot, for the reset button).
void FillYDialogValues(const CTVRYAxis& axis, CTVRYDialogValues& values);
// Applies the values to an axis of the window: ranges and spacings that cannot be drawn are ignored, the
// rest still applies. The axis keeps its state before the first change as its snapshot. Returns whether
// anything changed.
bool ApplyYDialogValues(CTVRCurveWnd& window, CTVRYAxis& axis, const CTVRYDialogValues& values);

class CTVRYDialogReader : public QDialog {
public:
    // Control ids.
    static constexpr std::int32_t kRangeAuto = 9003;
    static constexpr std::int32_t kRangeManual = 9004;
    static constexpr std::int32_t kTickAuto = 9006;
    static constexpr std::int32_t kTickManual = 9008;
    static constexpr std::int32_t kMinimum = 9029;
    static constexpr std::int32_t kMaximum = 9032;
    static constexpr std::int32_t kTick = 9002;
    static constexpr std::int32_t kZeroCentered = 9047;
    static constexpr std::int32_t kReset = 9597;

    // The dialog belongs to the window (its Qt parent) and edits one of its axes.
    CTVRYDialogReader(CTVRCurveWnd* window, CTVRYAxis* axis);

    // Fills the values and the axis label from the axis.
    void FillFromAxis();
    // Texts in the window's language, then the controls from the values.
    void OnInitDialog();
    // save: controls -> values (false, with a message, when a field is no number); else values -> controls.
    // Either way the fields are shown or hidden by the two modes.
    bool DoDataExchange(bool save);
    void OnRadioCommand();
    void OnCommand9597();
    void OnOK();
    void OnCancel() { reject(); }

    CTVRYDialogValues m_Values;
    CTVRString m_AxisLabel;
    tvr::controls::DialogControls& Controls() { return m_controls; }
    CTVRYAxis* GetAxis() const { return m_pAxis; }

protected:
    // Initialises before the first showing, so that the window is sized to its texts.
    void setVisible(bool visible) override;

private:
    void ReadModes();
    void RememberOffered(const CTVRYAxis& source);
    void ApplyVisibility();
    // A shown dialog takes the height of what it shows: fields hidden again give their room back.
    void FitHeightToShownControls();

    CTVRCurveWnd* m_pWindow = nullptr;
    QPointer<QWidget> m_pWindowGuard;  // the window, watched: it may close while the dialog is open
    CTVRYAxis* m_pAxis = nullptr;
    tvr::controls::DialogControls m_controls;
    // What the three fields offered (minimum, maximum, tick): the text shown and the axis value it stands
    // for. The text has 15 digits; an untouched field must not move the axis by what they leave off.
    CTVRString m_offeredText[3];
    double m_offeredAxisValue[3] = {0.0, 0.0, 0.0};
    bool m_bInitialised = false;
};
