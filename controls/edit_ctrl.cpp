/*
 * Implements an in-place line editor that floats over its owner widget. The constructor builds a
 * hidden frameless child that holds one frameless QLineEdit and filters that edit's events. Create
 * maps the stored screen rectangle into the owner, loads the text, alignment, border and text
 * colour, then shows and focuses the editor. Return or Enter and most focus losses end the edit
 * with a notification, while Escape ends it silently; m_bEnded lets EndEdit run once per Create.
 * EndEdit copies the text back before notifying and uses a QPointer to stop if the owner's handler
 * destroyed the editor.
 */
#include "controls/edit_ctrl.h"

#include "platform/qt/gdi_types.h"
#include "platform/qt/device_context.h"
#include "platform/qt/qstring_codec.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QResizeEvent>

CTVREditCtrl::CTVREditCtrl(QWidget* owner, HWND ownerWindow) : QWidget(owner), m_hOwner(ownerWindow)
{
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("edit9170"));
    m_pEdit->setFrame(false);
    // Filtering the line edit's own events lets Enter, Escape, the navigation keys and focus loss
    // be handled before the line edit acts on them.
    m_pEdit->installEventFilter(this);
    // Stays hidden until Create opens it.
    hide();
}

CTVREditCtrl::~CTVREditCtrl()
{
    // Destruction is not the end of an edit: no notification from here.
    m_bEnded = true;
    // m_bEnded is set first so a focus-out during teardown cannot reach EndEdit; removing the
    // filter stops the child's remaining events from arriving at this object while it is being
    // destroyed.
    if (m_pEdit != nullptr) m_pEdit->removeEventFilter(this);
}

void CTVREditCtrl::SetEditRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    m_Left = x;
    m_Top = y;
    // Right and bottom are exclusive edges: x 20 with width 120 gives right 140, and Create turns
    // that back into width 120.
    m_Right = x + width;
    m_Bottom = y + height;
}

void CTVREditCtrl::SetEditFont(const CTVRFont& font, bool redraw)
{
    m_Font = font;
    const HFONT& realised = m_Font.GetFont();
    if (realised) m_pEdit->setFont(realised->font);
    if (redraw) m_pEdit->update();
}

bool CTVREditCtrl::Create()
{
    QWidget* owner = parentWidget();
    if (owner == nullptr) return false;
    // The stored rectangle is in screen coordinates, so it is mapped into the owner before use; a
    // reversed rectangle is clamped to zero size.
    const QPoint topLeft = owner->mapFromGlobal(QPoint(m_Left, m_Top));
    setGeometry(topLeft.x(), topLeft.y(), std::max(0, m_Right - m_Left), std::max(0, m_Bottom - m_Top));
    m_pEdit->setGeometry(rect());
    m_pEdit->setText(tvr::platform::ToQString(m_Text.View()));
    // 1 centres and 2 right-aligns, while any other value aligns left; the text is always
    // vertically centred.
    const Qt::Alignment horizontal = m_nAlignment == 1   ? Qt::AlignHCenter
                                     : m_nAlignment == 2 ? Qt::AlignRight
                                                         : Qt::AlignLeft;
    m_pEdit->setAlignment(horizontal | Qt::AlignVCenter);
    m_pEdit->setFrame(m_bBorder);
    QPalette palette = owner->palette();
    // COLORREF(-1) keeps the owner palette's text colour.
    if (m_TextColor != static_cast<COLORREF>(-1)) {
        palette.setColor(QPalette::Text, tvr::platform::ToQColor(m_TextColor));
    }
    m_pEdit->setPalette(palette);
    // Re-arms EndEdit for this edit, so the next end notifies again.
    m_bEnded = false;
    // raise keeps the editor above the owner's other children.
    raise();
    show();
    m_pEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

void CTVREditCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the line edit filling the whole editor after each resize.
    m_pEdit->setGeometry(rect());
}

bool CTVREditCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pEdit) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                EndEdit(true);
                // Returning true consumes the key, so neither the line edit nor the owner sees it.
                return true;
            case Qt::Key_Escape:
                EndEdit(false);
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // The line edit has no use for them; they must not scroll the owner under the open editor.
                key->accept();
                return true;
            default:
                break;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // A context menu of the line edit takes the focus only for a moment.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && !m_bEnded) EndEdit(true);
    }
    // Events that are not consumed go on to the line edit as usual.
    return QWidget::eventFilter(watched, event);
}

void CTVREditCtrl::EndEdit(bool notify)
{
    // A second end, such as a focus loss after Enter, is ignored.
    if (m_bEnded) return;
    m_bEnded = true;
    // The text is stored before notifying, so the owner's handler can already read it through
    // GetText.
    m_Text = CTVRString(tvr::platform::FromQString(m_pEdit->text()));
    if (notify && m_nMessage != 0) {
        // If the editor is destroyed while SendMessage runs, the QPointer becomes null and the
        // function returns without touching members.
        QPointer<CTVREditCtrl> self(this);
        tvr::platform::SendMessage(m_hOwner, m_nMessage, m_wParam, m_lParam);
        if (self.isNull()) return;
    }
    // Also reached when there is no notification, e.g. after Escape or when m_nMessage is 0.
    hide();
}
