/*
 * Implements DialogControls and the free text and up-down helpers declared with it. Every id-based
 * call goes through Get, whose guarded pointers turn unknown ids and destroyed widgets into null,
 * so the setters return false instead of touching a dead widget. Texts are looked up with
 * CTVRTools::LoadLangString in the stored language and applied by SetWidgetText, whose branches
 * GetWidgetText repeats, so a text reads back as it was set. An up-down pair is made by
 * MakeUpDownPair, placed by EditWithUpDown and named by NameUpDownPair, which finds the arrows by
 * the object names the first one gives them.
 */
#include "controls/dialog_controls.h"

#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tvr::controls {

using tvr::platform::FromQString;
using tvr::platform::ToQString;

void SetWidgetText(QWidget* widget, const CTVRString& text)
{
    if (widget == nullptr) return;
    const QString qtext = ToQString(text.View());
    // QAbstractButton covers check boxes, radio buttons and tool buttons; any other widget takes
    // the text as its window title, where GetWidgetText reads it back.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(qtext);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(qtext);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(qtext);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(qtext);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        plain->setPlainText(qtext);
    } else {
        widget->setWindowTitle(qtext);
    }
}

CTVRString GetWidgetText(const QWidget* widget)
{
    // A null widget, which Get returns for unknown or destroyed controls, reads as an empty
    // string.
    if (widget == nullptr) return CTVRString();
    QString qtext;
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        qtext = label->text();
    } else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        qtext = button->text();
    } else if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        qtext = group->title();
    } else if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        qtext = edit->text();
    } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        qtext = plain->toPlainText();
    } else {
        qtext = widget->windowTitle();
    }
    return CTVRString(FromQString(qtext));
}

QWidget* DialogControls::Get(std::int32_t id) const
{
    const auto found = m_controls.find(id);
    // data() is null once the widget has been destroyed; the stale entry stays in the map but
    // reads as missing.
    return found != m_controls.end() ? found->second.data() : nullptr;
}

std::int32_t DialogControls::GetId(const QWidget* widget) const
{
    // Returning early keeps a null argument from matching the entries of destroyed widgets; the
    // scan runs in ascending id order, so a widget added under two ids reports the smaller one.
    if (widget == nullptr) return -1;
    for (const auto& [id, control] : m_controls) {
        if (control.data() == widget) return id;
    }
    return -1;
}

CTVRString DialogControls::LoadText(std::int32_t stringId) const
{
    return CTVRTools::LoadLangString(stringId, m_language);
}

bool DialogControls::SetTextById(std::int32_t controlId, std::int32_t stringId)
{
    return SetText(controlId, LoadText(stringId));
}

bool DialogControls::SetText(std::int32_t controlId, const CTVRString& text)
{
    QWidget* widget = Get(controlId);
    if (widget == nullptr) return false;
    SetWidgetText(widget, text);
    return true;
}

CTVRString DialogControls::GetText(std::int32_t controlId) const { return GetWidgetText(Get(controlId)); }

void DialogControls::SetTitleById(QWidget* dialog, std::int32_t stringId) const
{
    if (dialog != nullptr) dialog->setWindowTitle(ToQString(LoadText(stringId).View()));
}

bool DialogControls::Enable(std::int32_t controlId, bool enable)
{
    QWidget* widget = Get(controlId);
    if (widget == nullptr) return false;
    widget->setEnabled(enable);
    return true;
}

bool DialogControls::Show(std::int32_t controlId, bool show)
{
    QWidget* widget = Get(controlId);
    if (widget == nullptr) return false;
    widget->setVisible(show);
    return true;
}

UpDownPair MakeUpDownPair(QWidget* parent, const QWidget& edit)
{
    UpDownPair made;
    made.pair = new QWidget(parent);
    made.up = new QToolButton(made.pair);
    made.up->setArrowType(Qt::UpArrow);
    made.up->setObjectName(QStringLiteral("up"));
    made.down = new QToolButton(made.pair);
    made.down->setArrowType(Qt::DownArrow);
    made.down->setObjectName(QStringLiteral("down"));
    // One arrow in each half of the edit's height: two buttons of their own height would stand twice as
    // tall as the field they step.
    const int height = edit.sizeHint().height();
    const int width = std::max(made.pair->style()->pixelMetric(QStyle::PM_ScrollBarExtent), 12);
    made.up->setFixedSize(width, height / 2);
    // The down arrow takes the odd pixel: an edit 23 pixels tall gives 11 above and 12 below, so
    // the pair is exactly as tall as the edit.
    made.down->setFixedSize(width, height - height / 2);
    auto* arrows = new QVBoxLayout(made.pair);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(made.up);
    arrows->addWidget(made.down);
    return made;
}

QLayout* EditWithUpDown(QWidget* edit, QWidget* pair)
{
    // The layout has no parent; the caller adds it to the dialog's layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(edit);
    row->addWidget(pair);
    return row;
}

void NameUpDownPair(QWidget* pair, const QString& field, int language)
{
    if (pair == nullptr) return;
    QString name = field;
    // A doubled "&&" is parked as the \x01 character so that removing the single mnemonic '&'
    // spares it, then restored as one literal '&': "&Width && height:" ends as "Width & height".
    name.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    name.remove(QLatin1Char('&'));
    name.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    for (auto [objectName, stringId] : {std::pair{"up", 80850}, std::pair{"down", 80851}}) {
        auto* arrow = pair->findChild<QToolButton*>(QLatin1String(objectName));
        // An arrow not found by its object name is left unnamed; QString::arg puts the field name
        // into the lowest-numbered placeholder of the loaded string.
        if (arrow == nullptr) continue;
        const QString text = ToQString(CTVRTools::LoadLangString(stringId, language).View()).arg(name);
        arrow->setAccessibleName(text);
        arrow->setToolTip(text);
    }
}

}  // namespace tvr::controls
