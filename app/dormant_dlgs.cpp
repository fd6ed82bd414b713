/*
 * Builds six small Qt dialogs on CAppDialog that share one pattern. Each constructor creates its
 * widgets, registers them in m_controls under numeric ids and lays them out. OnInitDialog loads
 * titles and captions by text id and copies the public members into the controls. OnOK reads the
 * controls back into those members and either ends the dialog or shows a message and stays open.
 * The helpers in the unnamed namespace build button rows, make masked edits and parse numeric
 * fields strictly.
 */
#include "app/dormant_dlgs.h"

#include "app/kalmoran_app.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "platform/qt/qstring_codec.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <ctime>
#include <string>

using tvr::app::AddButton;
using tvr::app::AddCombo;
using tvr::app::AddEdit;
using tvr::app::DoubleText;
using tvr::app::GetComboIndex;
using tvr::app::IntText;
using tvr::app::SetComboIndex;

namespace {

// Lays the given buttons side by side behind a stretch of factor 1, so they sit at the right edge;
// the returned layout has no parent until the caller adds it to one.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) row->addWidget(button);
    return row;
}

// A whole field as one finite number, blanks around it allowed; false otherwise.
bool ParseDouble(const CTVRString& text, double& value)
{
    std::string_view view = text.View();
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
    // std::from_chars accepts a leading minus but not a plus, so one plus sign is dropped here; "
    // +2.5 " thus becomes 2.5.
    if (!view.empty() && view.front() == '+') view.remove_prefix(1);
    double parsed = 0.0;
    // from_chars also reads "nan" and "inf" and reports overflow as an error; the checks below
    // reject those, an empty field and any trailing text such as the x in "1.5x", and leave value
    // untouched.
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed);
    if (view.empty() || error != std::errc() || end != view.data() + view.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Accepts any text ParseDouble accepts if it is a whole number within int32, so "1e3" gives 1000
// while "12.5" or "3000000000" fail and leave value unchanged.
bool ParseInt(const CTVRString& text, std::int32_t& value)
{
    double parsed = 0.0;
    if (!ParseDouble(text, parsed) || parsed != std::floor(parsed) || parsed < INT32_MIN ||
        parsed > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

QLineEdit* AddPasswordEdit(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent)
{
    auto* edit = AddEdit(controls, id, parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

CCloseOnlineDlg::CCloseOnlineDlg(CKalmoranApp* app, int language, QWidget* parent)
    : CAppDialog(app, language, parent)
{
    // Each widget is registered under its id, through which OnInitDialog later sets its text.
    auto* text = m_controls.Add(1147, new QLabel(this));
    auto* save = AddButton(m_controls, 1149, this, 0);
    auto* discard = AddButton(m_controls, 1150, this, 0);
    auto* cancel = AddButton(m_controls, 2, this, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(ButtonRow({save, discard, cancel}));
    // Save and Discard both accept and differ only in m_save; Cancel goes through OnCancel and
    // leaves m_save at whatever the opener set, 1 by default.
    connect(save, &QPushButton::clicked, this, [this] {
        m_save = 1;
        EndDialog(QDialog::Accepted);
    });
    connect(discard, &QPushButton::clicked, this, [this] {
        m_save = 0;
        EndDialog(QDialog::Accepted);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CCloseOnlineDlg::OnInitDialog()
{
    // Titles and captions are loaded by text id when the dialog opens, not in the constructor.
    m_controls.SetTitleById(this, 4085);
    m_controls.SetTextById(1147, 4086);
    m_controls.SetTextById(1149, 4087);
    m_controls.SetTextById(1150, 4088);
    m_controls.SetTextById(2, 4004);
}

// ---------------------------------------------------------------------------------------------------

namespace {
// Label ids in the order in which OnInitDialog gives them texts 4171 to 4180; reordering this
// array changes which label gets which text.
constexpr std::int32_t kSignalLabels[] = {1156, 1110, 1158, 1112, 1114, 1116, 1118, 1120, 1122, 1124};
}

CCreateSignal::CCreateSignal(CKalmoranApp* app, int language, QWidget* parent)
    : CAppDialog(app, language, parent)
{
    // All labels are created first so the rows below can fetch them by id; 1124 ends up beside the
    // length edit rather than as a row caption.
    for (const std::int32_t id : kSignalLabels) m_controls.Add(id, new QLabel(this));
    auto* form = new QFormLayout;
    form->addRow(m_controls.Get(1156), AddEdit(m_controls, 1055, this));
    form->addRow(m_controls.Get(1110), AddEdit(m_controls, 1021, this));
    form->addRow(m_controls.Get(1158), AddCombo(m_controls, 1159, this, false));
    form->addRow(m_controls.Get(1112), AddEdit(m_controls, 1059, this));
    form->addRow(m_controls.Get(1114),
                 tvr::app::Row({AddEdit(m_controls, 1061, this), new QLabel(QStringLiteral("Hz"), this)}));
    form->addRow(m_controls.Get(1116),
                 tvr::app::Row({AddEdit(m_controls, 1063, this),
                                new QLabel(QString::fromUtf8("(-180\u00B0 .. 180\u00B0)"), this)}));
    form->addRow(m_controls.Get(1118), AddEdit(m_controls, 1065, this));
    form->addRow(m_controls.Get(1120),
                 tvr::app::Row({AddEdit(m_controls, 1067, this), new QLabel(QStringLiteral("s"), this)}));
    form->addRow(m_controls.Get(1122),
                 tvr::app::Row({AddEdit(m_controls, 1069, this), m_controls.Get(1124)}));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow());
    // Choosing a waveform reads the fields and writes them back, so frequency and phase are
    // enabled or disabled at once; if a number field is bad, its message is shown and the
    // write-back restores the last accepted values into that field and every field after it.
    connect(m_controls.GetAs<QComboBox>(1159), qOverload<int>(&QComboBox::activated), this, [this] {
        ReadControls();
        UpdateData(false);
    });
}

bool CCreateSignal::ReadControls()
{
    // Waveform, name and unit are stored before any number is checked, so they keep their new
    // values even when the call fails.
    m_waveform = GetComboIndex(m_controls, 1159);
    m_name = m_controls.GetText(1055);
    m_unit = m_controls.GetText(1021);
    struct Field {
        std::int32_t id;
        double* value;
    };
    // Fields are checked in this order and reading stops at the first bad one, whose edit gets the
    // focus; members before it are already updated, while the bad one and those after it keep
    // their old values.
    const Field fields[] = {
        {1059, &m_amplitude}, {1061, &m_frequency}, {1063, &m_phase}, {1065, &m_yOffset}, {1067, &m_xDelta}};
    for (const Field& field : fields) {
        if (!ParseDouble(m_controls.GetText(field.id), *field.value)) {
            MessageById(80551, tvr::app::MB_OK);
            if (auto* edit = m_controls.GetAs<QLineEdit>(field.id)) edit->setFocus();
            return false;
        }
    }
    // The length must be a whole number and is read last, only after all five decimals passed.
    if (!ParseInt(m_controls.GetText(1069), m_length)) {
        MessageById(80551, tvr::app::MB_OK);
        return false;
    }
    return true;
}

// With save true, controls are copied to members, and with false the other way; either way the
// enabled state of frequency and phase then follows m_waveform.
void CCreateSignal::UpdateData(bool save)
{
    if (save) {
        ReadControls();
    } else {
        SetComboIndex(m_controls, 1159, m_waveform);
        m_controls.SetText(1055, m_name);
        m_controls.SetText(1021, m_unit);
        m_controls.SetText(1059, DoubleText(m_amplitude));
        m_controls.SetText(1061, DoubleText(m_frequency));
        m_controls.SetText(1063, DoubleText(m_phase));
        m_controls.SetText(1065, DoubleText(m_yOffset));
        m_controls.SetText(1067, DoubleText(m_xDelta));
        m_controls.SetText(1069, IntText(m_length));
    }
    // Constant values and ramps have no frequency or phase.
    const bool periodic = m_waveform >= 0 && m_waveform <= 3;
    // Indices 0 to 3 are the periodic entries of the list filled by OnInitDialog; 4, 5 and -1 for
    // no choice disable both edits.
    m_controls.Enable(1061, periodic);
    m_controls.Enable(1063, periodic);
}

void CCreateSignal::OnInitDialog()
{
    m_controls.SetTitleById(this, 4170);
    // Label i takes text 4171 + i; for example kSignalLabels[2], the caption 1158 of the waveform
    // list, gets 4173.
    for (std::int32_t i = 0; i < 10; ++i) m_controls.SetTextById(kSignalLabels[i], 4171 + i);
    auto* waveforms = m_controls.GetAs<QComboBox>(1159);
    waveforms->clear();
    // Six entries in the order of the m_waveform indices; clearing first keeps them from doubling
    // if the dialog is initialised again.
    for (std::int32_t id = 4185; id <= 4190; ++id) tvr::app::AddComboItem(waveforms, LoadText(id));
    m_controls.SetTextById(1, 4003);
    m_controls.SetTextById(2, 4004);
    // These defaults overwrite whatever the opener stored, except m_name, which stays as set.
    m_waveform = 0;
    m_unit = "V";
    m_amplitude = 1.0;
    m_frequency = 1.0;
    m_phase = 0.0;
    m_yOffset = 0.0;
    m_xDelta = 0.01;
    m_length = 1000;
    UpdateData(false);
}

void CCreateSignal::OnOK()
{
    // Numbers are checked before the name, so with both wrong only the number message appears;
    // either failure keeps the dialog open.
    if (!ReadControls()) return;
    if (m_name.IsEmpty()) {
        MessageById(4561, tvr::app::MB_OK);
        return;
    }
    EndDialog(QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------------------

CDialogInterpol::CDialogInterpol(CKalmoranApp* app, const CTVRChannelList* channels, QWidget* parent)
    : CAppDialog(app, app != nullptr ? app->m_language : 0, parent), m_pChannels(channels)
{
    // The validator admits at most nine digits, so no sign or letter can be typed and the largest
    // value, 999999999, still fits in m_factor.
    auto* factor = AddEdit(m_controls, 1023, this);
    factor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), factor));
    auto* buttons = OkCancelRow();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddCombo(m_controls, 1144, this, false));
    layout->addWidget(factor);
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("Interpolation"));
}

void CDialogInterpol::UpdateData(bool save)
{
    if (save) {
        // An empty combo reads back as -1, as the test with a null list shows.
        m_channel = GetComboIndex(m_controls, 1144);
        m_factor = m_controls.GetText(1023).ToLong();
        return;
    }
    SetComboIndex(m_controls, 1144, m_channel);
    m_controls.SetText(1023, IntText(m_factor));
}

void CDialogInterpol::OnInitDialog()
{
    auto* list = m_controls.GetAs<QComboBox>(1144);
    list->clear();
    // A null list leaves the combo empty; otherwise there is one entry per channel in list order,
    // so m_channel is an index into that list.
    if (m_pChannels != nullptr) {
        for (std::uint32_t i = 0; i < m_pChannels->GetCount(); ++i)
            tvr::app::AddComboItem(list, m_pChannels->GetAt(i)->GetName());
    }
    m_channel = 0;
    // Defaults replace any values set before the dialog opened.
    m_factor = 35;
    UpdateData(false);
}

void CDialogInterpol::OnOK()
{
    // Reads without further checks and always accepts; the validator is what keeps the factor to
    // digits.
    UpdateData(true);
    EndDialog(QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------------------

CFileLockDlg::CFileLockDlg(CKalmoranApp* app, QWidget* parent)
    : CAppDialog(app, app != nullptr ? app->m_language : 0, parent)
{
    auto* form = new QFormLayout;
    // Both edits are masked; their labels are registered so OnInitDialog can set their texts.
    form->addRow(m_controls.Add(1071, new QLabel(this)), AddPasswordEdit(m_controls, 1068, this));
    form->addRow(m_controls.Add(1072, new QLabel(this)), AddPasswordEdit(m_controls, 1070, this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow());
}

void CFileLockDlg::OnInitDialog()
{
    m_controls.SetTextById(2, 4004);
    m_controls.SetTextById(1071, 4070);
    m_controls.SetTextById(1072, 4071);
    m_controls.SetTitleById(this, 4074);
    // Prefilled from the members, so an opener can preset both texts.
    m_controls.SetText(1068, m_password);
    m_controls.SetText(1070, m_repetition);
}

void CFileLockDlg::OnOK()
{
    m_password = m_controls.GetText(1068);
    m_repetition = m_controls.GetText(1070);
    // Exact comparison, case included; on a mismatch both members already hold the typed texts and
    // the dialog stays open after the message.
    if (m_password == m_repetition) {
        EndDialog(QDialog::Accepted);
        return;
    }
    MessageById(4531, tvr::app::MB_OK);
}

// ---------------------------------------------------------------------------------------------------

CPassDlg::CPassDlg(CKalmoranApp* app, QWidget* parent)
    : CAppDialog(app, app != nullptr ? app->m_language : 0, parent)
{
    auto* prompt = m_controls.Add(1073, new QLabel(this));
    auto* edit = AddPasswordEdit(m_controls, 1068, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    // The cancel button gets id 1074, whose caption OnInitDialog sets.
    layout->addLayout(OkCancelRow(1074));
}

void CPassDlg::OnInitDialog()
{
    m_controls.SetTextById(1073, 4072);
    m_controls.SetTextById(1074, 4004);
    // The title is the opener's caption rather than a loaded text, so m_caption must be set before
    // the dialog opens.
    setWindowTitle(tvr::platform::ToQString(m_caption.View()));
    m_controls.SetText(1068, m_password);
}

void CPassDlg::OnOK()
{
    // OK and Cancel both store the typed text; only the result code tells the opener which button
    // ended the dialog.
    m_password = m_controls.GetText(1068);
    EndDialog(QDialog::Accepted);
}

void CPassDlg::OnCancel()
{
    m_password = m_controls.GetText(1068);
    EndDialog(QDialog::Rejected);
}

// ---------------------------------------------------------------------------------------------------

CXAxisDlg::CXAxisDlg(CKalmoranApp* app, QWidget* parent)
    : CAppDialog(app, app != nullptr ? app->m_language : 0, parent)
{
    // Both pickers start from time_t 0 unless the opener sets other values before showing.
    m_date = m_time = CTVRTime(static_cast<std::time_t>(0));
    auto* date = m_controls.Add(1076, new QDateEdit(this));
    // The date picker allows years 100 to 9999.
    date->setDateRange(QDate(100, 1, 1), QDate(9999, 12, 31));
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    auto* time = m_controls.Add(1077, new QTimeEdit(this));
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* form = new QFormLayout;
    form->addRow(m_controls.Add(1108, new QLabel(this)), tvr::app::Row({date, time}));
    form->addRow(m_controls.Add(1110, new QLabel(this)), AddEdit(m_controls, 1021, this));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow());
}

void CXAxisDlg::OnInitDialog()
{
    m_controls.SetTextById(2, 4004);
    m_controls.SetTextById(1108, 4032);
    m_controls.SetTextById(1110, 4039);
    m_controls.SetTitleById(this, 4031);
    // Only the date part of m_date and the time part of m_time reach the pickers.
    m_controls.GetAs<QDateEdit>(1076)->setDate(QDate(m_date.GetYear(), m_date.GetMonth(), m_date.GetDay()));
    m_controls.GetAs<QTimeEdit>(1077)->setTime(
        QTime(m_time.GetHour(), m_time.GetMinute(), m_time.GetSecond()));
    m_controls.SetText(1021, m_text);
}

void CXAxisDlg::OnOK()
{
    const QDate date = m_controls.GetAs<QDateEdit>(1076)->date();
    const QTime time = m_controls.GetAs<QTimeEdit>(1077)->time();
    m_text = m_controls.GetText(1021);
    // m_date keeps the chosen day at midnight and m_time the chosen time of day on a fixed date,
    // so each member carries only its own half.
    m_date = CTVRTime(date.year(), date.month(), date.day(), 0, 0, 0);
    m_time = CTVRTime(1899, 12, 30, time.hour(), time.minute(), time.second());
    // All six parts at once: replacing them one by one could pass through a day the month does not have
    // (the 31st on the way to February).
    const double fraction = m_startTime.frac;
    m_startTime = CTVRTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
    m_startTime.frac = fraction;
    EndDialog(QDialog::Accepted);
}
