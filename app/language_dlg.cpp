#include "app/language_dlg.h"

#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

using tvr::app::AddButton;
using tvr::app::AddRadio;
using tvr::app::SetChecked;

CTVRLanguageDialog::CTVRLanguageDialog(std::int32_t* language, QWidget* parent)
    : CAppDialog(nullptr, language != nullptr ? *language : 0, parent), m_pLanguage(language)
{
    auto* english = AddRadio(m_controls, 8009, this);
    auto* german = AddRadio(m_controls, 8010, this);
    auto* ok = AddButton(m_controls, 1, this, 0, "OK");
    ok->setDefault(true);
    auto* cancel = AddButton(m_controls, 2, this, 0, "Abbrechen");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(english);
    layout->addWidget(german);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The choice takes effect on OK only: Cancel and Escape leave the language as it was.
    m_original = language != nullptr ? *language : 0;
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(english, &QRadioButton::clicked, this, [this] {
        if (m_pLanguage != nullptr) *m_pLanguage = 1;
    });
    connect(german, &QRadioButton::clicked, this, [this] {
        if (m_pLanguage != nullptr) *m_pLanguage = 0;
    });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

void CTVRLanguageDialog::OnInitDialog()
{
    if (m_pLanguage != nullptr) m_controls.SetLanguage(*m_pLanguage);
    m_controls.SetTitleById(this, 10073);
    m_controls.SetTextById(8009, 10074);
    m_controls.SetTextById(8010, 10075);
    m_controls.SetTextById(2, 4004);
    if (m_pLanguage != nullptr && *m_pLanguage == 1) SetChecked(m_controls, 8009, true);
    if (m_pLanguage != nullptr && *m_pLanguage == 0) SetChecked(m_controls, 8010, true);
    // The dialog opens on the language in use, its focus frame shown: Space or Enter keeps it, an arrow
    // key chooses the other.
    const std::int32_t current = m_pLanguage != nullptr && *m_pLanguage == 0 ? 8010 : 8009;
    m_controls.Get(current)->setFocus(Qt::TabFocusReason);
}

bool CTVRLanguageDialog::event(QEvent* event)
{
    const bool handled = CAppDialog::event(event);
    // The window system's activation of a new window forgets how the keyboard came: the frame is set once
    // the dialog is active, as a Tab would set it.
    if (event->type() == QEvent::WindowActivate && !m_bFramedOnce) {
        m_bFramedOnce = true;
        setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget* focused = focusWidget()) focused->update();
    }
    return handled;
}

void CTVRLanguageDialog::OnCancel()
{
    if (m_pLanguage != nullptr) *m_pLanguage = m_original;
    CAppDialog::OnCancel();
}

CSplashScreen::CSplashScreen(int language, QWidget* parent) : CAppDialog(nullptr, language, parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(420, 240);
}

void CSplashScreen::OnInitDialog()
{
    auto end = [this] { EndDialog(0); };
    if (m_starter) {
        m_starter(kDurationMs, end);
    } else {
        QTimer::singleShot(kDurationMs, this, end);
    }
}

void CSplashScreen::paintEvent(QPaintEvent* /*event*/)
{
    // The program's own start picture: a blue gradient with the program's name.
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0.0, QColor(0x1F, 0x4E, 0x8C));
    gradient.setColorAt(1.0, QColor(0x0B, 0x1F, 0x3A));
    painter.fillRect(rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter,
                     tvr::platform::ToQString(CTVRTools::LoadLangString(4001, GetLanguage()).View()));
}
