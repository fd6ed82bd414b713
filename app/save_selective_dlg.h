// The X range dialogs: CSaveSelectiveDlg asks for the range of a selective CSV save (standard x values,
// absolute date and time, or a span relative to the recording's base time) and two switches;
// CCutCursorDlg is the same dialog for a cut between the measurement cursors, without the "only displayed
// channels" switch. The opener fills the members before running and reads the results after OK.
#pragma once

#include "app/dialog_common.h"
#include "foundation/time.h"

#include <cstdint>

class QDateEdit;
class QTimeEdit;

// A date and time as a picker holds it: the value and whether it is valid (a value beyond what the
// pickers can hold is kept, but marked invalid).
struct CPickerDateTime {
    CTVRTime time;
    bool valid = true;

    // The largest distance from 1899-12-30, in days, a picker value may have.
    static constexpr double kMaxDays = 3615897.0;
    static CPickerDateTime From(const CTVRTime& time);
};

class CRangeDialog : public tvr::app::CAppDialog {
public:
    // Values of the preselected and of the chosen mode. Beware: they differ on purpose (preselection 2 is
    // absolute time, chosen 2 relative time), the first follows the X axis types, the second the callers.
    static constexpr std::int32_t kPreselectStandard = 1;
    static constexpr std::int32_t kPreselectAbsolute = 2;
    static constexpr std::int32_t kPreselectRelative = 3;
    static constexpr std::int32_t kChosenNone = 0;
    static constexpr std::int32_t kChosenStandard = 1;
    static constexpr std::int32_t kChosenRelative = 2;
    static constexpr std::int32_t kChosenAbsolute = 3;

    // ---- filled by the opener ----
    CPickerDateTime m_startDate;  // picker 1076 (its date is used)
    CPickerDateTime m_startTime;  // picker 1077 (its time of day is used)
    CPickerDateTime m_endDate;    // picker 1078
    CPickerDateTime m_endTime;    // picker 1079
    double m_startSeconds = 0.0;  // the range in seconds from the base time, for the relative form
    double m_endSeconds = 0.0;
    CTVRTime m_baseTime;         // 1899-12-30 00:00:00 unless set
    CTVRString m_standardStart;  // edit 1083
    CTVRString m_standardEnd;    // edit 1084
    CTVRString m_unitStart;      // static 1085
    CTVRString m_unitEnd;        // static 1086
    std::int32_t m_preselectedMode = 0;
    bool m_keepXOffset = true;  // check box 1133
    // The standard texts are positions on the X axis, so their range must run upwards (false when they
    // are values of an X channel, which may fall while the positions rise).
    bool m_standardIsPosition = false;

    // ---- results after OK ----
    std::int32_t m_chosenMode = kChosenNone;
    // Modes 2 and 3: the chosen start and end; `valid` false for an absolute value out of range.
    CPickerDateTime m_resultStart;
    CPickerDateTime m_resultEnd;
    // Modes 2 and 3: the start and end in seconds from the base time: the opener's own seconds for an end
    // left as shown, else the typed days, hours, minutes and seconds (fraction kept) or the picked time.
    double m_resultStartSeconds = 0.0;
    double m_resultEndSeconds = 0.0;

    // A standard text as the user typed it, in the dialog's language (the unit shown beside it may
    // follow); false when it is no number.
    bool ReadStandardText(const CTVRString& text, const CTVRString& unit, double& value) const;

    // ---- the relative texts (edits 1087-1094) ----
    CTVRString m_startDays, m_startHours, m_startMinutes, m_startSecondsText;
    CTVRString m_endDays, m_endHours, m_endMinutes, m_endSecondsText;

    // Shows the controls of a mode: 1082 standard, 1080 absolute, 1081 relative.
    void ShowModeControls(std::int32_t radioId);
    void UpdateData(bool save);

protected:
    CRangeDialog(CKalmoranApp* app, int language, QWidget* parent, bool withDisplayedOnly);
    void OnInitDialog() override;
    void OnOK() override;

    bool m_withDisplayedOnly;
    bool m_displayedOnly = true;  // check box 1134 (selective save only)

private:
    // The number in a field, or a message with the field focused and false.
    bool ReadField(std::int32_t id, bool standard, double& value);
    // The relative seconds of one end (fields from `first`): the opener's own when left as shown.
    bool ReadRelative(std::int32_t first, double offered, double& seconds);
    bool RefuseReversed(double from, double to, std::int32_t focusId);
    bool PickersLeftAlone(std::int32_t dateId, std::int32_t timeId) const;

    CTVRString m_shownTexts[12];  // edits 1083-1094 as shown (standard, then relative)
    QDateEdit* DateEdit(std::int32_t id) const;
    QTimeEdit* TimeEdit(std::int32_t id) const;
};

class CSaveSelectiveDlg : public CRangeDialog {
public:
    explicit CSaveSelectiveDlg(CKalmoranApp* app, int language, QWidget* parent = nullptr);
    bool GetDisplayedOnly() const { return m_displayedOnly; }
    void SetDisplayedOnly(bool on) { m_displayedOnly = on; }
};

class CCutCursorDlg : public CRangeDialog {
public:
    explicit CCutCursorDlg(CKalmoranApp* app, int language, QWidget* parent = nullptr);
};
