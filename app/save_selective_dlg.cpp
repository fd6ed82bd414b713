/*
 * A date and time range dialog shared by the save-selective and cut-cursor dialogs, with three
 * modes: standard texts with units, absolute date and time pickers, or relative
 * day/hour/minute/second fields. OnInitDialog splits the given seconds into texts, fills the
 * controls with UpdateData(false) and snapshots what they show. OnOK validates the chosen mode,
 * reads the controls back with UpdateData(true) and computes the results. Fields and pickers are
 * compared with what was shown, so an untouched value returns the caller's exact value instead of
 * a rounded re-reading of its text.
 */
#include "app/save_selective_dlg.h"

#include "app/kalmoran_app.h"
#include "foundation/typed_number.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>
#include <ctime>

using tvr::app::AddCheckBox;
using tvr::app::AddEdit;
using tvr::app::AddRadio;
using tvr::app::DoubleText;
using tvr::app::IntText;
using tvr::app::IsChecked;
using tvr::app::MB_OK;
using tvr::app::SetChecked;

namespace {

// Control ids that ShowModeControls shows or hides together for each mode; the relative group
// holds its eight edits and their separator labels.
constexpr std::int32_t kStandardIds[] = {1083, 1084, 1085, 1086};
constexpr std::int32_t kAbsoluteIds[] = {1076, 1077, 1078, 1079};
constexpr std::int32_t kRelativeIds[] = {1087, 1088, 1089, 1090, 1091, 1092, 1093,
                                         1094, 1095, 1096, 1097, 1098, 1099, 1100};

// The pickers' own range; values outside it are shown as the nearest end and stay marked invalid.
const QDate kFirstPickerDate(100, 1, 1);
const QDate kLastPickerDate(9999, 12, 31);

void SplitSeconds(double seconds, CTVRString& days, CTVRString& hours, CTVRString& minutes, CTVRString& secs)
{
    // Non-finite seconds become 0, so the four texts show zero instead of garbage parts.
    if (!std::isfinite(seconds)) seconds = 0.0;
    int d = 0;
    std::int16_t h = 0;
    std::int16_t m = 0;
    double s = 0.0;
    CTVRTimeSpan(seconds).GetParts(&d, &h, &m, &s, true);
    days = IntText(d);
    hours = IntText(h);
    minutes = IntText(m);
    secs = DoubleText(s);
}

// The date of `date` with the time of day (whole seconds) of `time`.
CPickerDateTime Combine(const CPickerDateTime& date, const CPickerDateTime& time)
{
    // Either side invalid makes the result invalid with a default time.
    if (!date.valid || !time.valid) return CPickerDateTime{CTVRTime(), false};
    return CPickerDateTime::From(CTVRTime(date.time.GetYear(), date.time.GetMonth(), date.time.GetDay(),
                                          time.time.GetHour(), time.time.GetMinute(), time.time.GetSecond()));
}

}  // namespace

CPickerDateTime CPickerDateTime::From(const CTVRTime& time)
{
    // Validity needs the whole day count, with the seconds as a fraction of 86400, to be finite
    // and within kMaxDays; the time is kept even when invalid.
    const double days = time.days + time.frac / 86400.0;
    return CPickerDateTime{time, std::isfinite(days) && std::fabs(days) <= kMaxDays};
}

CRangeDialog::CRangeDialog(CKalmoranApp* app, int language, QWidget* parent, bool withDisplayedOnly)
    : CAppDialog(app, language, parent), m_withDisplayedOnly(withDisplayedOnly)
{
    // All four picker members start at time_t 0, so UpdateData(false) always has a defined value
    // to show.
    const CTVRTime epoch(static_cast<std::time_t>(0));
    m_startDate = m_startTime = m_endDate = m_endTime = CPickerDateTime::From(epoch);

    // The three mode radios share one group box; 1082 gets its text here, the other two by id in
    // OnInitDialog.
    auto* group = m_controls.Add(1117, new QGroupBox(this));
    auto* modes = new QHBoxLayout(group);
    modes->addWidget(AddRadio(m_controls, 1082, group));
    modes->addWidget(AddRadio(m_controls, 1080, group));
    modes->addWidget(AddRadio(m_controls, 1081, group));
    m_controls.SetText(1082, "Standard");

    auto* grid = new QGridLayout;
    grid->addWidget(m_controls.Add(1108, new QLabel(this)), 0, 0);
    grid->addWidget(m_controls.Add(1113, new QLabel(this)), 1, 0);
    // Row 0 is the start and row 1 the end; each row holds the controls of all three modes side by
    // side, and ShowModeControls hides those of the other modes.
    for (int row = 0; row < 2; ++row) {
        auto* standard = new QHBoxLayout;
        standard->addWidget(AddEdit(m_controls, 1083 + row, this));
        standard->addWidget(m_controls.Add(1085 + row, new QLabel(this)));
        auto* date = m_controls.Add(row == 0 ? 1076 : 1078, new QDateEdit(this));
        auto* time = m_controls.Add(row == 0 ? 1077 : 1079, new QTimeEdit(this));
        date->setDateRange(kFirstPickerDate, kLastPickerDate);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        standard->addWidget(date);
        standard->addWidget(time);
        const std::int32_t first = row == 0 ? 1087 : 1091;
        standard->addWidget(AddEdit(m_controls, first, this));
        standard->addWidget(m_controls.Add(row == 0 ? 1095 : 1096, new QLabel(QStringLiteral("T"), this)));
        standard->addWidget(AddEdit(m_controls, first + 1, this));
        standard->addWidget(m_controls.Add(row == 0 ? 1097 : 1099, new QLabel(QStringLiteral(":"), this)));
        standard->addWidget(AddEdit(m_controls, first + 2, this));
        standard->addWidget(m_controls.Add(row == 0 ? 1098 : 1100, new QLabel(QStringLiteral(":"), this)));
        standard->addWidget(AddEdit(m_controls, first + 3, this));
        grid->addLayout(standard, row, 1);
    }

    auto* buttons = OkCancelRow();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(grid);
    layout->addWidget(AddCheckBox(m_controls, 1133, this));
    if (m_withDisplayedOnly) layout->addWidget(AddCheckBox(m_controls, 1134, this));
    layout->addLayout(buttons);

    // Clicking a radio switches the visible controls immediately.
    for (const std::int32_t id : {1082, 1080, 1081})
        connect(m_controls.GetAs<QRadioButton>(id), &QRadioButton::clicked, this,
                [this, id] { ShowModeControls(id); });
}

QDateEdit* CRangeDialog::DateEdit(std::int32_t id) const { return m_controls.GetAs<QDateEdit>(id); }

QTimeEdit* CRangeDialog::TimeEdit(std::int32_t id) const { return m_controls.GetAs<QTimeEdit>(id); }

void CRangeDialog::ShowModeControls(std::int32_t radioId)
{
    for (const std::int32_t id : kStandardIds) m_controls.Show(id, radioId == 1082);
    for (const std::int32_t id : kAbsoluteIds) m_controls.Show(id, radioId == 1080);
    for (const std::int32_t id : kRelativeIds) m_controls.Show(id, radioId == 1081);
}

// save true reads the controls into the members; false writes the members into the controls and
// records what each picker shows.
void CRangeDialog::UpdateData(bool save)
{
    struct Picker {
        std::int32_t id;
        CPickerDateTime* value;
    };
    const Picker pickers[] = {
        {1076, &m_startDate}, {1077, &m_startTime}, {1078, &m_endDate}, {1079, &m_endTime}};
    CTVRString* const relative[] = {&m_startDays, &m_startHours, &m_startMinutes, &m_startSecondsText,
                                    &m_endDays,   &m_endHours,   &m_endMinutes,   &m_endSecondsText};
    if (save) {
        for (const Picker& picker : pickers) {
            const bool isDate = picker.id == 1076 || picker.id == 1078;
            // A picker the user left alone keeps the member as the opener set it (fraction and validity
            // included); a changed one gives its own date or time of day.
            if (isDate) {
                const QDate shown = DateEdit(picker.id)->date();
                // The "shown" property is set when the controls are filled; a date equal to it
                // counts as untouched.
                if (shown != DateEdit(picker.id)->property("shown").toDate())
                    *picker.value =
                        CPickerDateTime::From(CTVRTime(shown.year(), shown.month(), shown.day(), 0, 0, 0));
            } else {
                const QTime shown = TimeEdit(picker.id)->time();
                if (shown != TimeEdit(picker.id)->property("shown").toTime())
                    *picker.value = CPickerDateTime::From(
                        CTVRTime(1899, 12, 30, shown.hour(), shown.minute(), shown.second()));
            }
        }
        // Ids 1087..1094 map in order to the eight relative members: start days through seconds,
        // then end days through seconds.
        for (int i = 0; i < 8; ++i) *relative[i] = m_controls.GetText(1087 + i);
        m_standardStart = m_controls.GetText(1083);
        m_standardEnd = m_controls.GetText(1084);
        m_keepXOffset = IsChecked(m_controls, 1133);
        if (m_withDisplayedOnly) m_displayedOnly = IsChecked(m_controls, 1134);
        return;
    }
    for (const Picker& picker : pickers) {
        const CTVRTime& value = picker.value->time;
        if (picker.id == 1076 || picker.id == 1078) {
            QDate date =
                picker.value->valid ? QDate(value.GetYear(), value.GetMonth(), value.GetDay()) : QDate();
            if (!date.isValid()) date = kFirstPickerDate;
            DateEdit(picker.id)->setDate(date);
            // The date is read back after setDate, so "shown" holds what the picker really
            // displays, which differs from the member when it lies outside the picker's range.
            DateEdit(picker.id)->setProperty("shown", DateEdit(picker.id)->date());
        } else {
            QTime time = picker.value->valid ? QTime(value.GetHour(), value.GetMinute(), value.GetSecond())
                                             : QTime(0, 0);
            TimeEdit(picker.id)->setTime(time);
            TimeEdit(picker.id)->setProperty("shown", TimeEdit(picker.id)->time());
        }
    }
    for (int i = 0; i < 8; ++i) m_controls.SetText(1087 + i, *relative[i]);
    m_controls.SetText(1083, m_standardStart);
    m_controls.SetText(1084, m_standardEnd);
    // The unit labels are only written, never read back.
    m_controls.SetText(1085, m_unitStart);
    m_controls.SetText(1086, m_unitEnd);
    SetChecked(m_controls, 1133, m_keepXOffset);
    if (m_withDisplayedOnly) SetChecked(m_controls, 1134, m_displayedOnly);
}

void CRangeDialog::OnInitDialog()
{
    // Split before UpdateData(false) so the relative fields show the given start and end.
    SplitSeconds(m_startSeconds, m_startDays, m_startHours, m_startMinutes, m_startSecondsText);
    SplitSeconds(m_endSeconds, m_endDays, m_endHours, m_endMinutes, m_endSecondsText);
    m_controls.SetTextById(1108, 4032);
    m_controls.SetTextById(1113, 4033);
    m_controls.SetTextById(1117, 4034);
    m_controls.SetTextById(2, 4004);
    m_controls.SetTextById(1080, 4035);
    m_controls.SetTextById(1081, 4036);
    m_controls.SetTextById(1133, 4042);
    if (m_withDisplayedOnly) m_controls.SetTextById(1134, 4029);
    UpdateData(false);
    // Snapshot of the texts of ids 1083..1094 at index id - 1083; OnOK and ReadRelative compare
    // against it to tell typed fields from untouched ones.
    for (std::int32_t id = 1083; id <= 1094; ++id) m_shownTexts[id - 1083] = m_controls.GetText(id);
    std::int32_t radio = 0;
    if (m_preselectedMode == kPreselectStandard) radio = 1082;
    if (m_preselectedMode == kPreselectAbsolute) radio = 1080;
    if (m_preselectedMode == kPreselectRelative) radio = 1081;
    if (radio != 0) SetChecked(m_controls, radio, true);
    // Without a preselection the standard fields show.
    ShowModeControls(radio != 0 ? radio : 1082);
}

bool CRangeDialog::ReadStandardText(const CTVRString& text, const CTVRString& unit, double& value) const
{
    // German users write a decimal comma; the offered texts carry a point, which stays a decimal mark.
    return ReadTypedNumber(text.View(), {.commaIsDecimal = GetLanguage() == 0, .unit = unit.View()}, value);
}

// A standard field is read with its own unit (1083 the start's, otherwise the end's); on failure a
// message shows, focus moves to the field and false is returned.
bool CRangeDialog::ReadField(std::int32_t id, bool standard, double& value)
{
    const CTVRString text = m_controls.GetText(id);
    bool read = false;
    if (standard) {
        read = ReadStandardText(text, id == 1083 ? m_unitStart : m_unitEnd, value);
    } else if (text.IsEmpty()) {
        value = 0.0;  // an empty part of a time span is none of it
        read = true;
    } else {
        read = ReadTypedNumber(text.View(), {.commaIsDecimal = GetLanguage() == 0}, value);
    }
    if (read) return true;
    MessageById(80900, MB_OK);
    if (QWidget* field = m_controls.Get(id)) field->setFocus();
    return false;
}

bool CRangeDialog::ReadRelative(std::int32_t first, double offered, double& seconds)
{
    // All four texts unchanged returns the given seconds exactly, fraction and all.
    bool asShown = true;
    for (std::int32_t id = first; id < first + 4; ++id)
        asShown = asShown && m_controls.GetText(id) == m_shownTexts[id - 1083];
    if (asShown) {
        seconds = offered;
        return true;
    }
    double parts[4] = {};
    for (int i = 0; i < 4; ++i)
        if (!ReadField(first + i, false, parts[i])) return false;
    // Example: 1 day, 2 h, 3 min, 4.5 s gives 86400 + 7200 + 180 + 4.5 = 93784.5 s; parts large
    // enough to make the sum non-finite are refused below.
    seconds = parts[0] * 86400.0 + parts[1] * 3600.0 + parts[2] * 60.0 + parts[3];
    if (std::isfinite(seconds)) return true;
    MessageById(80900, MB_OK);
    return false;
}

bool CRangeDialog::PickersLeftAlone(std::int32_t dateId, std::int32_t timeId) const
{
    return DateEdit(dateId)->date() == DateEdit(dateId)->property("shown").toDate() &&
           TimeEdit(timeId)->time() == TimeEdit(timeId)->property("shown").toTime();
}

bool CRangeDialog::RefuseReversed(double from, double to, std::int32_t focusId)
{
    // Equal ends are refused too, and so is a NaN on either side, since then from < to is false.
    if (from < to) return false;
    MessageById(80902, MB_OK);
    if (QWidget* field = m_controls.Get(focusId)) field->setFocus();
    return true;
}

void CRangeDialog::OnOK()
{
    // Every field of the chosen mode must hold what it says before anything is taken: a refused field
    // keeps its text and the dialog stays open.
    if (IsChecked(m_controls, 1082)) {
        double from = 0.0;
        double to = 0.0;
        // Only when a standard text was typed is either one parsed; untouched texts are taken
        // without checking, and order is checked only when the standard values are positions.
        const bool typed =
            m_controls.GetText(1083) != m_shownTexts[0] || m_controls.GetText(1084) != m_shownTexts[1];
        if (typed) {
            if (!ReadField(1083, true, from) || !ReadField(1084, true, to)) return;
            if (m_standardIsPosition && RefuseReversed(from, to, 1083)) return;
        }
    } else if (IsChecked(m_controls, 1081)) {
        // Evaluation stops at the first failure, so the end is not read once the start is refused,
        // and both results are set before any order check.
        if (!ReadRelative(1087, m_startSeconds, m_resultStartSeconds) ||
            !ReadRelative(1091, m_endSeconds, m_resultEndSeconds) ||
            RefuseReversed(m_resultStartSeconds, m_resultEndSeconds, 1087))
            return;
    }
    // Controls are read into members only after the chosen mode passed validation.
    UpdateData(true);
    if (IsChecked(m_controls, 1082)) {
        m_chosenMode = kChosenStandard;
    } else if (IsChecked(m_controls, 1080)) {
        m_chosenMode = kChosenAbsolute;
        m_resultStart = Combine(m_startDate, m_startTime);
        m_resultEnd = Combine(m_endDate, m_endTime);
        // The pickers show whole seconds: an end left alone is the opener's own position, fraction and all.
        m_resultStartSeconds = PickersLeftAlone(1076, 1077)
                                   ? m_startSeconds
                                   : (m_resultStart.time - m_baseTime).GetTotalSeconds();
        m_resultEndSeconds =
            PickersLeftAlone(1078, 1079) ? m_endSeconds : (m_resultEnd.time - m_baseTime).GetTotalSeconds();
    } else if (IsChecked(m_controls, 1081)) {
        m_chosenMode = kChosenRelative;
        // From marks a result outside kMaxDays invalid rather than refusing it.
        m_resultStart = CPickerDateTime::From(m_baseTime + CTVRTimeSpan(m_resultStartSeconds));
        m_resultEnd = CPickerDateTime::From(m_baseTime + CTVRTimeSpan(m_resultEndSeconds));
    }
    UpdateData(false);
    EndDialog(QDialog::Accepted);
}

CSaveSelectiveDlg::CSaveSelectiveDlg(CKalmoranApp* app, int language, QWidget* parent)
    : CRangeDialog(app, language, parent, true)
{
    m_controls.SetTitleById(this, 4148);
}

CCutCursorDlg::CCutCursorDlg(CKalmoranApp* app, int language, QWidget* parent)
    : CRangeDialog(app, language, parent, false)
{
    // This dialog starts with the X-offset option unchecked.
    m_keepXOffset = false;
    m_controls.SetTitleById(this, 4037);
}
