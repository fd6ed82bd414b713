#include "curvewnd/clipsize_dlg.h"

#include "curvewnd/curve_dialog_ui.h"
#include "foundation/typed_number.h"
#include "platform/qt/access_keys.h"
#include "platform/qt/qstring_codec.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

constexpr double kMinimumCm = 1.0;
constexpr double kMaximumCm = 50.0;
constexpr std::int32_t kStringNotANumber = 80900;      // our own text
constexpr std::int32_t kStringSizeOutOfRange = 80910;  // our own text
constexpr std::int32_t kStringCaptionAttention = 10133;

// A step starts from the field's size; a field that is no number counts as 0 and so steps to the minimum.
double SizeForStep(const CTVRString& text)
{
    double size = 0.0;
    return CTVRClipDialog::ReadSize(text, size) ? size : 0.0;
}

CTVRString SizeInRange(double size)
{
    return CTVRString::FormatFixed(std::clamp(size, kMinimumCm, kMaximumCm), 1);
}

}  // namespace

CTVRClipDialog::CTVRClipDialog(int language, QWidget* parent)
    : QDialog(parent), m_controls(language), m_nLanguage(language)
{
    setWindowTitle(QStringLiteral("Clipboard"));
    auto* grid = new QGridLayout;
    grid->addWidget(m_controls.Add(kWidthLabel, new QLabel(this)), 0, 0);
    auto* width = m_controls.Add(kWidth, new QLineEdit(this));
    grid->addWidget(m_controls.Add(kHeightLabel, new QLabel(this)), 1, 0);
    auto* height = m_controls.Add(kHeight, new QLineEdit(this));
    // Each up-down control is a pair of buttons: the upper one adds 0.1, the lower one takes it away.
    int row = 0;
    for (auto [upDownId, edit, editId] :
         {std::tuple{kWidthUpDown, width, kWidth}, std::tuple{kHeightUpDown, height, kHeight}}) {
        const tvr::controls::UpDownPair upDown = tvr::controls::MakeUpDownPair(this, *edit);
        m_controls.Add(upDownId, upDown.pair);
        connect(upDown.up, &QToolButton::clicked, this, [this, id = editId] { OnDeltaPos(id, -1); });
        connect(upDown.down, &QToolButton::clicked, this, [this, id = editId] { OnDeltaPos(id, 1); });
        grid->addLayout(tvr::controls::EditWithUpDown(edit, upDown.pair), row++, 1);
    }
    auto* ok = m_controls.Add(1, new QPushButton(QStringLiteral("OK"), this));
    auto* cancel = m_controls.Add(2, new QPushButton(QStringLiteral("Abbrechen"), this));
    ok->setDefault(true);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

bool CTVRClipDialog::Ask(QWidget* parent, int language, CTVRString& width, CTVRString& height)
{
    CTVRClipDialog dialog(language, parent);
    dialog.m_Width = width;
    dialog.m_Height = height;
    if (dialog.exec() != QDialog::Accepted) return false;
    width = dialog.m_Width;
    height = dialog.m_Height;
    return true;
}

void CTVRClipDialog::setVisible(bool visible)
{
    if (visible && !m_bInitialised) {
        m_bInitialised = true;
        OnInitDialog();
        tvr::platform::LinkLabelsAndAccessKeys(*this);
        tvr::platform::FollowReadingOrder(*this);
    }
    QDialog::setVisible(visible);
}

void CTVRClipDialog::OnInitDialog()
{
    m_controls.SetTitleById(this, 10141);
    m_WidthLabel = m_controls.LoadText(10142);
    m_HeightLabel = m_controls.LoadText(10143);
    tvr::controls::NameUpDownPair(m_controls.Get(kWidthUpDown), tvr::platform::ToQString(m_WidthLabel.View()),
                                  m_nLanguage);
    tvr::controls::NameUpDownPair(m_controls.Get(kHeightUpDown),
                                  tvr::platform::ToQString(m_HeightLabel.View()), m_nLanguage);
    m_controls.SetTextById(1, 10131);
    m_controls.SetTextById(2, 10132);
    DoDataExchange(false);
}

void CTVRClipDialog::DoDataExchange(bool save)
{
    if (save) {
        // The sizes go on with a decimal point, whichever mark the field shows.
        m_Width = m_controls.GetText(kWidth);
        m_Height = m_controls.GetText(kHeight);
        if (m_nLanguage == 0) {
            m_Width.Replace(',', '.');
            m_Height.Replace(',', '.');
        }
        return;
    }
    // A line edit keeps its cursor where the user types when the text stays the same.
    auto put = [this](std::int32_t id, const CTVRString& text) {
        if (m_controls.GetText(id) != text) m_controls.SetText(id, text);
    };
    // German readers see a decimal comma; both marks are read back.
    auto shown = [this](CTVRString text) {
        if (m_nLanguage == 0) text.Replace('.', ',');
        return text;
    };
    put(kWidth, shown(m_Width));
    put(kHeight, shown(m_Height));
    m_controls.SetText(kWidthLabel, m_WidthLabel);
    m_controls.SetText(kHeightLabel, m_HeightLabel);
}

void CTVRClipDialog::OnDeltaPos(std::int32_t editId, std::int32_t delta)
{
    DoDataExchange(true);
    // Only the stepped field changes: the other one may be half typed.
    CTVRString& field = editId == kWidth ? m_Width : m_Height;
    const double step = delta == 1 ? -0.1 : 0.1;
    field = SizeInRange(SizeForStep(field) + step);
    DoDataExchange(false);
}

bool CTVRClipDialog::OnOK()
{
    DoDataExchange(true);
    for (const auto& [id, text] : {std::pair{kWidth, m_Width}, std::pair{kHeight, m_Height}}) {
        double size = 0.0;
        const bool number = ReadSize(text, size);
        if (number && size >= kMinimumCm && size <= kMaximumCm) continue;
        CTVRCurveDialogUi::Get().ShowMessage(
            this, m_controls.LoadText(number ? kStringSizeOutOfRange : kStringNotANumber),
            m_controls.LoadText(kStringCaptionAttention));
        if (QWidget* edit = m_controls.Get(id)) edit->setFocus();
        return false;
    }
    accept();
    return true;
}

bool CTVRClipDialog::ReadSize(const CTVRString& text, double& centimetres)
{
    // Both languages read a comma as the decimal mark, as the size was always read.
    return ReadTypedNumber(text.View(), {.commaIsDecimal = true, .unit = "cm"}, centimetres);
}
