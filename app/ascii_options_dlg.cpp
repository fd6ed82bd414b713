/*
 * Builds the two dialogs that edit CAsciiOptions for reading and for writing ASCII data. Each
 * dialog keeps its choices in member fields. SetOptions turns option codes into combo indices and
 * texts, OnInitDialog fills the lists and pushes the fields to the controls with
 * UpdateData(false), UpdateData(true) reads the controls back, and GetOptions turns the fields
 * into option codes again. SetOptions has to run before OnInitDialog for the controls to show the
 * given options. In the save dialog the separator choice decides the decimal marker, and OK
 * refuses an averaging count below 2.
 */
#include "app/ascii_options_dlg.h"

#include "app/kalmoran_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using tvr::app::AddCheckBox;
using tvr::app::AddCombo;
using tvr::app::AddEdit;
using tvr::app::AddRadio;
using tvr::app::FillCombo;
using tvr::app::GetComboIndex;
using tvr::app::GetFieldText;
using tvr::app::IntText;
using tvr::app::IsChecked;
using tvr::app::SetChecked;
using tvr::app::SetComboIndex;
using tvr::app::SetFieldText;

namespace {

// The load separator codes (0 ",", 1 ";", 2 TAB, 3 automatic) in the order of list 1037.
constexpr std::int32_t kLoadSeparatorOfIndex[] = {3, 1, 0, 2};

// Registers a new label under the given id and returns it typed as QLabel, so it can go straight
// into a form row.
QLabel* AddLabel(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent)
{
    return controls.Add(id, new QLabel(parent));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// load options

CLoadASCIIDlg::CLoadASCIIDlg(CKalmoranApp* app, int language, QWidget* parent)
    : CAppDialog(app, language, parent)
{
    auto* form = new QFormLayout;
    form->addRow(AddLabel(m_controls, 1049, this), AddCombo(m_controls, 1037, this, false));
    form->addRow(AddLabel(m_controls, 1152, this), AddCombo(m_controls, 1153, this, false));
    form->addRow(AddLabel(m_controls, 1155, this), AddCombo(m_controls, 1157, this, false));
    form->addRow(AddLabel(m_controls, 1160, this), AddCombo(m_controls, 1161, this, true));
    form->addRow(AddCheckBox(m_controls, 1154, this));
    form->addRow(AddCheckBox(m_controls, 1163, this));
    // The literal item order here must match kLoadSeparatorOfIndex, which maps each list position
    // to a separator code.
    FillCombo(m_controls.GetAs<QComboBox>(1037), {"auto", ";", ",", "TAB"});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(OkCancelRow());
}

// A reverse lookup finds the list position whose code matches. For example, code 0 (",") is found
// at position 2. A code absent from the table leaves -1, so no item is chosen.
void CLoadASCIIDlg::SetOptions(const CAsciiOptions& options)
{
    m_separatorIndex = -1;
    for (std::int32_t i = 0; i < 4; ++i)
        if (kLoadSeparatorOfIndex[i] == options.LoadSeparator) m_separatorIndex = i;
    // The X-axis list holds code 1 first and code 0 second. Any other code gives -1.
    m_xAxisIndex = options.LoadXAxis == 1 ? 0 : options.LoadXAxis == 0 ? 1 : -1;
    // Date format codes 0 to 4 are used as list positions unchanged. Other values give -1.
    m_dateFormatIndex =
        options.LoadDateFormat >= 0 && options.LoadDateFormat <= 4 ? options.LoadDateFormat : -1;
    // A header count of -1 is shown as the word "auto". Any other count is shown as its number.
    m_headerLinesText = options.HeaderLines == -1 ? CTVRString("auto") : IntText(options.HeaderLines);
    m_removeEmpty = options.RemoveEmpty != 0;
    m_suppressGroup = options.SuppressGroup != 0;
}

// Each list field is written back only when it holds a valid position, so an unselected list
// leaves the existing option untouched.
void CLoadASCIIDlg::GetOptions(CAsciiOptions& options) const
{
    if (m_separatorIndex >= 0 && m_separatorIndex < 4)
        options.LoadSeparator = kLoadSeparatorOfIndex[m_separatorIndex];
    if (m_xAxisIndex == 0 || m_xAxisIndex == 1) options.LoadXAxis = m_xAxisIndex == 0 ? 1 : 0;
    if (m_dateFormatIndex >= 0 && m_dateFormatIndex <= 4) options.LoadDateFormat = m_dateFormatIndex;
    options.HeaderLines = m_headerLinesText == "auto" ? std::int16_t(-1) : m_headerLinesText.ToShort();
    options.RemoveEmpty = m_removeEmpty ? 1 : 0;
    options.SuppressGroup = m_suppressGroup ? 1 : 0;
}

// With save set, the controls are copied into the fields. Otherwise the fields are pushed into the
// controls.
void CLoadASCIIDlg::UpdateData(bool save)
{
    if (save) {
        m_separatorIndex = GetComboIndex(m_controls, 1037);
        m_xAxisIndex = GetComboIndex(m_controls, 1153);
        m_dateFormatIndex = GetComboIndex(m_controls, 1157);
        m_headerLinesText = GetFieldText(m_controls, 1161);
        m_removeEmpty = IsChecked(m_controls, 1154);
        m_suppressGroup = IsChecked(m_controls, 1163);
        return;
    }
    SetComboIndex(m_controls, 1037, m_separatorIndex);
    SetComboIndex(m_controls, 1153, m_xAxisIndex);
    SetComboIndex(m_controls, 1157, m_dateFormatIndex);
    SetFieldText(m_controls, 1161, m_headerLinesText);
    SetChecked(m_controls, 1154, m_removeEmpty);
    SetChecked(m_controls, 1163, m_suppressGroup);
}

void CLoadASCIIDlg::OnInitDialog()
{
    m_controls.SetTitleById(this, 4049);
    m_controls.SetTextById(1049, 4051);
    m_controls.SetTextById(1152, 4043);
    m_controls.SetTextById(1155, 4047);
    m_controls.SetTextById(1160, 4048);
    // These lists are filled here, before UpdateData(false) at the end sets their positions, so
    // the stored indices find their items.
    FillCombo(m_controls.GetAs<QComboBox>(1153), {LoadText(4044), LoadText(4045)});
    FillCombo(m_controls.GetAs<QComboBox>(1157),
              {LoadText(4044), LoadText(4095), LoadText(4096), LoadText(4097), LoadText(4098)});
    // The header list is editable. It offers LoadText(4044) and then 0 to 10, and typed text is
    // read back as the field text.
    auto* header = m_controls.GetAs<QComboBox>(1161);
    header->clear();
    tvr::app::AddComboItem(header, LoadText(4044));
    for (std::int32_t n = 0; n <= 10; ++n) tvr::app::AddComboItem(header, IntText(n));
    m_controls.SetTextById(1154, 4046);
    m_controls.SetTextById(1163, 4068);
    m_controls.SetTextById(1, 4003);
    m_controls.SetTextById(2, 4004);
    UpdateData(false);
}

// ---------------------------------------------------------------------------------------------------
// save options

CSaveASCIIDlg::CSaveASCIIDlg(CKalmoranApp* app, int language, QWidget* parent)
    : CAppDialog(app, language, parent)
{
    // The value decimals list and the time decimals list are editable (true), so their texts, not
    // their positions, are kept.
    auto* form = new QFormLayout;
    form->addRow(AddLabel(m_controls, 1049, this), AddCombo(m_controls, 1037, this, false));
    form->addRow(AddLabel(m_controls, 1056, this), AddCombo(m_controls, 1040, this, false));
    form->addRow(AddLabel(m_controls, 1050, this), AddCombo(m_controls, 1038, this, true));
    form->addRow(AddLabel(m_controls, 1054, this), AddCombo(m_controls, 1041, this, true));
    form->addRow(AddCheckBox(m_controls, 1042, this));
    FillCombo(m_controls.GetAs<QComboBox>(1037), {";", ",", "TAB"});
    FillCombo(m_controls.GetAs<QComboBox>(1040), {".", ","});
    FillCombo(m_controls.GetAs<QComboBox>(1038), {"0", "1", "2", "3", "4", "5", "6"});
    FillCombo(m_controls.GetAs<QComboBox>(1041), {LoadText(4044), "0", "1", "2", "3", "4", "5", "6"});

    // The count edit with its up-down pair (control 1044): plain buttons, so the edit accepts any text
    // and OK is the one place that refuses a count below 2.
    auto* average = AddCheckBox(m_controls, 1043, this);
    auto* count = AddEdit(m_controls, 1047, this);
    const tvr::controls::UpDownPair upDown = tvr::controls::MakeUpDownPair(this, *count);
    m_controls.Add(1044, upDown.pair);
    auto* averageRow = new QHBoxLayout;
    averageRow->addWidget(average);
    averageRow->addLayout(tvr::controls::EditWithUpDown(count, upDown.pair));
    averageRow->addWidget(AddLabel(m_controls, 1051, this));
    form->addRow(averageRow);

    // The three radios are ordered as layout positions 0, 1 and 2, matching kLayoutRadios in
    // UpdateData.
    auto* group = m_controls.Add(1048, new QGroupBox(this));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(AddRadio(m_controls, 1045, group));
    groupLayout->addWidget(AddRadio(m_controls, 1053, group));
    groupLayout->addWidget(AddRadio(m_controls, 1046, group));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addLayout(OkCancelRow());

    // Reading and then re-pushing all fields lets UpdateData's separator rule set and lock the
    // decimal marker as soon as a separator is picked.
    connect(m_controls.GetAs<QComboBox>(1037), qOverload<int>(&QComboBox::activated), this, [this] {
        UpdateData(true);
        UpdateData(false);
    });
    // m_average must be read from the check box first, because EnableAverageCount works from the
    // field, not from the control.
    connect(average, &QCheckBox::clicked, this, [this] {
        UpdateData(true);
        EnableAverageCount();
    });
    // OnDeltaPos subtracts its delta, so the up button passes -1 to add one and the down button
    // passes 1 to take one away.
    connect(upDown.up, &QToolButton::clicked, this, [this] { OnDeltaPos(-1); });
    connect(upDown.down, &QToolButton::clicked, this, [this] { OnDeltaPos(1); });
}

void CSaveASCIIDlg::SetOptions(const CAsciiOptions& options)
{
    // Format 1 maps to position 0, Format 2 to position 1, and every other code to position 2.
    // GetOptions writes position 2 back as Format 7.
    m_layoutIndex = options.Format == 1 ? 0 : options.Format == 2 ? 1 : 2;
    // The separator list is ";", ",", TAB, so code 1 maps to position 0, code 0 to position 1, and
    // code 2 to position 2. Any other code gives -1.
    m_separatorIndex = options.SaveSeparator == 1   ? 0
                       : options.SaveSeparator == 0 ? 1
                       : options.SaveSeparator == 2 ? 2
                                                    : -1;
    m_markerIndex = options.SaveDecMarker == 1 ? 0 : options.SaveDecMarker == 0 ? 1 : -1;
    m_valueDecimalsText = IntText(options.Fraction);
    m_timeDecimalsText = options.FractionTime < 0 ? LoadText(4044) : IntText(options.FractionTime);
    m_missingValues = options.bMissingValues != 0;
    // An AverageCount of 0 means averaging is off, and the edit then offers 2. A count of 1 or
    // less with averaging on is also raised to "2".
    m_average = options.AverageCount != 0;
    m_averageCountText = m_average ? IntText(options.AverageCount) : CTVRString("2");
    if (m_averageCountText.ToLong() < 2) m_averageCountText = "2";
}

void CSaveASCIIDlg::GetOptions(CAsciiOptions& options) const
{
    // Unknown positions fall back to defaults: layout -1 gives Format 7, separator -1 gives ","
    // (0), and marker -1 gives "." (1).
    options.Format = m_layoutIndex == 0 ? 1 : m_layoutIndex == 1 ? 2 : 7;
    options.SaveSeparator = m_separatorIndex == 0 ? 1 : m_separatorIndex == 2 ? 2 : 0;
    options.SaveDecMarker = m_markerIndex == 1 ? 0 : 1;
    options.Fraction = m_valueDecimalsText.ToShort();
    options.FractionTime = m_timeDecimalsText == LoadText(4044) ? CAsciiOptions::kTimeDecimalsAutomatic
                                                                : m_timeDecimalsText.ToShort();
    options.bMissingValues = m_missingValues ? 1 : 0;
    // The count text is stored only while averaging is checked. Otherwise 0 is stored, which
    // SetOptions reads as averaging off.
    options.AverageCount = m_average ? m_averageCountText.ToShort() : 0;
}

void CSaveASCIIDlg::UpdateData(bool save)
{
    static constexpr std::int32_t kLayoutRadios[] = {1045, 1053, 1046};
    if (save) {
        // The last checked radio wins. If none is checked, the layout stays -1.
        m_layoutIndex = -1;
        for (std::int32_t i = 0; i < 3; ++i)
            if (IsChecked(m_controls, kLayoutRadios[i])) m_layoutIndex = i;
        m_separatorIndex = GetComboIndex(m_controls, 1037);
        m_markerIndex = GetComboIndex(m_controls, 1040);
        m_valueDecimalsText = GetFieldText(m_controls, 1038);
        m_timeDecimalsText = GetFieldText(m_controls, 1041);
        m_missingValues = IsChecked(m_controls, 1042);
        m_average = IsChecked(m_controls, 1043);
        m_averageCountText = GetFieldText(m_controls, 1047);
    } else {
        for (std::int32_t i = 0; i < 3; ++i) {
            if (auto* radio = m_controls.GetAs<QRadioButton>(kLayoutRadios[i])) {
                // Unchecking needs the group's exclusivity lifted for a moment.
                radio->setAutoExclusive(false);
                radio->setChecked(i == m_layoutIndex);
                radio->setAutoExclusive(true);
            }
        }
        SetComboIndex(m_controls, 1037, m_separatorIndex);
        SetComboIndex(m_controls, 1040, m_markerIndex);
        SetFieldText(m_controls, 1038, m_valueDecimalsText);
        SetFieldText(m_controls, 1041, m_timeDecimalsText);
        SetChecked(m_controls, 1042, m_missingValues);
        SetChecked(m_controls, 1043, m_average);
        SetFieldText(m_controls, 1047, m_averageCountText);
    }
    // This runs after both directions. ";" (position 0) forces the "," marker and "," (position 1)
    // forces the "." marker, each with the marker list locked. Only TAB leaves the marker free.
    if (m_separatorIndex == 0 || m_separatorIndex == 1) {
        m_markerIndex = m_separatorIndex == 0 ? 1 : 0;
        SetComboIndex(m_controls, 1040, m_markerIndex);
        m_controls.Enable(1040, false);
    } else {
        m_controls.Enable(1040, true);
    }
}

// The count edit and its up-down pair (1044) follow the stored average flag.
void CSaveASCIIDlg::EnableAverageCount()
{
    m_controls.Enable(1047, m_average);
    m_controls.Enable(1044, m_average);
}

void CSaveASCIIDlg::OnDeltaPos(std::int32_t delta)
{
    // The sum is taken in 64 bits so that subtracting the delta cannot overflow. For example, text
    // 5 with the up button gives 5 - (-1) = 6.
    const std::int64_t count = static_cast<std::int64_t>(GetFieldText(m_controls, 1047).ToLong()) - delta;
    // Results below 2 or above INT32_MAX are dropped and the text stays as it was. For example, 2
    // with the down button gives 1 and is ignored.
    if (count > 1 && count <= INT32_MAX) {
        m_averageCountText = IntText(static_cast<std::int32_t>(count));
        SetFieldText(m_controls, 1047, m_averageCountText);
    }
}

void CSaveASCIIDlg::OnInitDialog()
{
    m_controls.SetTextById(1049, 4051);
    m_controls.SetTextById(1056, 4079);
    m_controls.SetTextById(1050, 4052);
    m_controls.SetTextById(1054, 4053);
    m_controls.SetTextById(1051, 4059);
    m_controls.SetTitleById(this, 4050);
    m_controls.SetTextById(1042, 4054);
    m_controls.SetTextById(1048, 4056);
    m_controls.SetTextById(2, 4004);
    m_controls.SetTextById(1043, 4055);
    // The count stands between the check box and the word after it: together they name it.
    const QString averageText = m_controls.GetAs<QCheckBox>(1043)->text().remove(QLatin1Char('&')).trimmed();
    const QString unitText = m_controls.GetAs<QLabel>(1051)->text().remove(QLatin1Char('&')).trimmed();
    m_controls.Get(1047)->setAccessibleName(averageText + QLatin1Char(' ') + unitText);
    // The up-down pair gets the same name as the edit, together with the dialog's language.
    tvr::controls::NameUpDownPair(m_controls.Get(1044), m_controls.Get(1047)->accessibleName(),
                                  GetLanguage());
    m_controls.SetTextById(1045, 4057);
    m_controls.SetTextById(1053, 4069);
    m_controls.SetTextById(1046, 4058);
    // EnableAverageCount comes after UpdateData(false) so the enabling follows the m_average value
    // that SetOptions set.
    UpdateData(false);
    EnableAverageCount();
}

void CSaveASCIIDlg::OnOK()
{
    UpdateData(true);
    // The count is checked even when averaging is off. A text of 1, 0, or one that does not read
    // as a number above 1 keeps the dialog open.
    if (m_averageCountText.ToLong() > 1) {
        EndDialog(QDialog::Accepted);
        return;
    }
    // The count is reset to 2 and shown before the message appears, so the user sees a valid value
    // when the dialog stays open.
    m_averageCountText = "2";
    SetFieldText(m_controls, 1047, m_averageCountText);
    MessageById(4541, tvr::app::MB_OK);
}
