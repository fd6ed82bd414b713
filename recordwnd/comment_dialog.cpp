#include "recordwnd/comment_dialog.h"

#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>

namespace {

constexpr std::int32_t kStringComment = 10081;
constexpr int kLabelHeight = 15;

}  // namespace

CTVRCommentDialog::CTVRCommentDialog(QWidget* parent)
    : QWidget(parent), m_nLanguage(CTVRTools::IsUserLanguageNotGerman() ? 1 : 0), m_Controls(m_nLanguage)
{
    // The pane behind paints nothing: the caption's strip is filled here, or a caption in another language
    // lands on the old one.
    setAutoFillBackground(true);
    m_pLabel = m_Controls.Add(kLabelId, new QLabel(this));
    m_pEdit = m_Controls.Add(kEditId, new QPlainTextEdit(this));
    m_pEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A comment has no use for tab characters: Tab goes on to the next pane instead of trapping the keyboard.
    m_pEdit->setTabChangesFocus(true);
    m_pEdit->setReadOnly(m_bReadOnly);
    m_pEdit->installEventFilter(this);
    // A read-only comment shows no caret: a frame tells that the keyboard is here. The caption names it.
    ApplyFocusFrame();
    m_pLabel->setBuddy(m_pEdit);
    m_Controls.SetTextById(kLabelId, kStringComment);
    m_bModified = false;
}

void CTVRCommentDialog::SetText(const CTVRString& text)
{
    m_Text = text;
    m_pEdit->setPlainText(tvr::platform::ToQString(text.View()));
    QTextCursor cursor = m_pEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_pEdit->setTextCursor(cursor);
    m_pEdit->ensureCursorVisible();
}

CTVRString CTVRCommentDialog::GetText()
{
    m_Text = CTVRString(tvr::platform::FromQString(m_pEdit->toPlainText()));
    return m_Text;
}

void CTVRCommentDialog::SetReadOnly(bool readOnly)
{
    m_bReadOnly = readOnly;
    m_pEdit->setReadOnly(readOnly);
}

void CTVRCommentDialog::SetLanguage(std::int32_t language)
{
    m_nLanguage = language;
    m_Controls.SetLanguage(language);
    m_Controls.SetTextById(kLabelId, kStringComment);
}

void CTVRCommentDialog::Clear()
{
    m_Text.Empty();
    m_pEdit->clear();
}

void CTVRCommentDialog::OnKillFocus()
{
    const CTVRString text(tvr::platform::FromQString(m_pEdit->toPlainText()));
    if (text == m_Text) return;
    m_Text = text;
    m_bModified = true;
    if (m_hNotifyWnd != nullptr && m_nNotifyMessage != 0) {
        tvr::platform::SendMessage(m_hNotifyWnd, m_nNotifyMessage, 0, 0);
    }
}

bool CTVRCommentDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pEdit && event->type() == QEvent::FocusOut) OnKillFocus();
    return QWidget::eventFilter(watched, event);
}

void CTVRCommentDialog::ApplyFocusFrame()
{
    m_bFramePending = false;
    m_pEdit->setStyleSheet(QString());
    m_pEdit->setStyleSheet(QStringLiteral("QPlainTextEdit:focus { border: 2px solid palette(highlight); }"));
}

void CTVRCommentDialog::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange ||
         type == QEvent::StyleChange) &&
        !m_bFramePending) {
        // After the change has reached every widget: the sheet then takes the edit's new colours.
        m_bFramePending = true;
        QMetaObject::invokeMethod(
            this, [this] { ApplyFocusFrame(); }, Qt::QueuedConnection);
    }
}

void CTVRCommentDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_pLabel->setGeometry(0, 0, width(), kLabelHeight);
    m_pEdit->setGeometry(0, kLabelHeight, width(), std::max(height() - kLabelHeight, 0));
}
