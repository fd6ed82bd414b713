/*
 * Implements the base dialog that runs OnInitDialog once before its first showing and, on every
 * showing, links labels to access keys and sets the tab order by reading order. On the first
 * showing only, it also fits the dialog to its screen, moving the fields into a scroll area when
 * even their least size is too large. OK and Cancel come from OkCancelRow and end through OnOK and
 * OnCancel into EndDialog. The free helpers add controls to a DialogControls under an id and read
 * or write combo boxes, texts and check states through it, doing nothing or answering -1 or false
 * when the id names no control of the expected type.
 */
#include "app/dialog_common.h"

#include "app/kalmoran_app.h"
#include "platform/qt/access_keys.h"
#include "platform/qt/qstring_codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tvr::app {

using tvr::controls::DialogControls;
using tvr::platform::FromQString;
using tvr::platform::ToQString;

CAppDialog::CAppDialog(CKalmoranApp* app, int language, QWidget* parent)
    : QDialog(parent), m_controls(language), m_app(app)
{
}

void CAppDialog::EnsureInitialized()
{
    if (m_initialized) return;
    // The flag is set before OnInitDialog runs, so a showing started from inside OnInitDialog does
    // not run it a second time.
    m_initialized = true;
    OnInitDialog();
}

void CAppDialog::setVisible(bool visible)
{
    if (visible) {
        EnsureInitialized();
        // After OnInitDialog: the texts are those of the dialog's language by now.
        tvr::platform::LinkLabelsAndAccessKeys(*this);
        tvr::platform::FollowReadingOrder(*this);
        // Fitting happens on the first showing only, so a size the user gives the dialog later is
        // kept when it is shown again.
        if (!m_fitted) {
            m_fitted = true;
            // The parent's screen, or the dialog's own when it has no parent.
            const QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
            if (shown != nullptr) FitToScreen(shown->availableGeometry());
        }
    }
    QDialog::setVisible(visible);
}

void CAppDialog::FitToScreen(const QRect& available)
{
    // Large fonts on a small screen: the dialog is never made larger than the screen (its title bar and
    // frame included), so that OK and Cancel stay reachable.
    const QSize room = (available.size() - kFrameAllowance).expandedTo(QSize(1, 1));
    // The room is the free area less the frame allowance, kept at least 1x1: 800x600 gives
    // 784x552. If the least size overflows either side, for example a least height of 700, the
    // fields move into a scroll area, which lowers the least size.
    const QSize least = minimumSizeHint();
    if (least.width() > room.width() || least.height() > room.height()) ScrollFields();
    // An explicitly resized dialog keeps its current size as the wanted one; otherwise its size
    // hint is used.
    const QSize wanted = testAttribute(Qt::WA_Resized) ? size() : sizeHint();
    // Only the overflowing side shrinks: a wanted 900x500 against a room of 784x552 becomes
    // 784x500.
    if (wanted.width() > room.width() || wanted.height() > room.height()) resize(wanted.boundedTo(room));
}

void CAppDialog::ScrollFields()
{
    // The fields go into an area that scrolls; the row of OK and Cancel (the last item) stays below it.
    auto* box = qobject_cast<QBoxLayout*>(layout());
    // Does nothing unless the layout is a box with at least one item above a last item that is
    // itself a layout, the button row.
    if (box == nullptr || box->count() < 2 || box->itemAt(box->count() - 1)->layout() == nullptr) return;
    auto* fields = new QWidget;
    auto* inner = new QVBoxLayout(fields);
    inner->setContentsMargins(0, 0, 0, 0);
    // Items are taken from the front until only the last one remains, so they keep their order in
    // the inner layout.
    while (box->count() > 1) {
        QLayoutItem* item = box->takeAt(0);
        if (QWidget* widget = item->widget()) {
            inner->addWidget(widget);
            // The taken item belongs to the caller. addWidget makes a new item for the widget, so
            // the old wrapper is deleted.
            delete item;
        } else if (QLayout* part = item->layout()) {
            // A layout is its own item, so it is moved rather than deleted. Its parent is cleared
            // first because addLayout takes only a layout without a parent.
            part->setParent(nullptr);
            inner->addLayout(part);
        } else {
            inner->addItem(item);
        }
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The area only holds the fields: Tab goes to them, and the area scrolls to the one that has the
    // keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(fields);
    // Inserted first with stretch 1, so the area takes the spare height and the button row stays
    // last.
    box->insertWidget(0, scroll, 1);
    // The fields moved: Tab follows them as they are read again.
    tvr::platform::FollowReadingOrder(*this);
}

void CAppDialog::EndDialog(int result)
{
    m_ended = true;
    QDialog::done(result);
}

std::int32_t CAppDialog::MessageText(const CTVRString& text, std::uint32_t type)
{
    // Without an application object no box is shown. The low four bits pick the buttons: a yes/no
    // box answers IDNO, any other answers IDOK.
    if (m_app == nullptr) return (type & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
    return m_app->MessageBoxText(text, type);
}

std::int32_t CAppDialog::MessageById(std::int32_t id, std::uint32_t type)
{
    if (m_app == nullptr) return (type & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
    return m_app->MessageBoxById(id, type);
}

QHBoxLayout* CAppDialog::OkCancelRow(std::int32_t cancelId)
{
    auto* ok = AddButton(m_controls, 1, this, 0, "OK");
    auto* cancel = AddButton(m_controls, cancelId, this, 0, "Abbrechen");
    // OK becomes the default button for Enter. AddButton turns auto-default off on every button,
    // so a focused button does not take over Enter.
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    return row;
}

QPushButton* AddButton(DialogControls& controls, std::int32_t id, QWidget* parent, std::int32_t stringId,
                       const char* text)
{
    auto* button = controls.Add(id, new QPushButton(parent));
    button->setAutoDefault(false);
    // A non-zero stringId takes the program's text of that id; 0 uses the given text.
    if (stringId != 0) {
        controls.SetTextById(id, stringId);
    } else {
        controls.SetText(id, CTVRString(text));
    }
    return button;
}

QCheckBox* AddCheckBox(DialogControls& controls, std::int32_t id, QWidget* parent)
{
    return controls.Add(id, new QCheckBox(parent));
}

QRadioButton* AddRadio(DialogControls& controls, std::int32_t id, QWidget* parent)
{
    return controls.Add(id, new QRadioButton(parent));
}

QLineEdit* AddEdit(DialogControls& controls, std::int32_t id, QWidget* parent)
{
    return controls.Add(id, new QLineEdit(parent));
}

QComboBox* AddCombo(DialogControls& controls, std::int32_t id, QWidget* parent, bool editable)
{
    auto* combo = controls.Add(id, new QComboBox(parent));
    combo->setEditable(editable);
    // Our own dialogs decide when something is inserted; typing never adds list items.
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

void FillCombo(QComboBox* combo, std::initializer_list<CTVRString> items)
{
    if (combo == nullptr) return;
    combo->clear();
    for (const CTVRString& item : items) AddComboItem(combo, item);
    // After filling, nothing is selected until the caller sets an index.
    combo->setCurrentIndex(-1);
}

void AddComboItem(QComboBox* combo, const CTVRString& item)
{
    if (combo != nullptr) combo->addItem(ToQString(item.View()));
}

std::int32_t GetComboIndex(const DialogControls& controls, std::int32_t id)
{
    const auto* combo = controls.GetAs<QComboBox>(id);
    return combo != nullptr ? combo->currentIndex() : -1;
}

void SetComboIndex(const DialogControls& controls, std::int32_t id, std::int32_t index)
{
    auto* combo = controls.GetAs<QComboBox>(id);
    if (combo == nullptr) return;
    // An index outside the list, such as 5 in a list of 3 items, selects nothing.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

CTVRString GetFieldText(const DialogControls& controls, std::int32_t id)
{
    // For a drop-down list the current text is the selected item's text.
    if (const auto* combo = controls.GetAs<QComboBox>(id))
        return CTVRString(FromQString(combo->currentText()));
    return controls.GetText(id);
}

void SetFieldText(const DialogControls& controls, std::int32_t id, const CTVRString& text)
{
    if (auto* combo = controls.GetAs<QComboBox>(id)) {
        if (combo->isEditable()) {
            combo->setEditText(ToQString(text.View()));
        } else {
            // findText gives -1 for a text not in the list, so an unknown text clears the
            // selection.
            combo->setCurrentIndex(combo->findText(ToQString(text.View())));
        }
        return;
    }
    tvr::controls::SetWidgetText(controls.Get(id), text);
}

bool IsChecked(const DialogControls& controls, std::int32_t id)
{
    // QAbstractButton covers check boxes, radio buttons and push buttons alike.
    const auto* button = controls.GetAs<QAbstractButton>(id);
    return button != nullptr && button->isChecked();
}

void SetChecked(const DialogControls& controls, std::int32_t id, bool checked)
{
    if (auto* button = controls.GetAs<QAbstractButton>(id)) button->setChecked(checked);
}

CTVRString IntText(std::int32_t value) { return CTVRString::FormatInt(value); }

CTVRString DoubleText(double value)
{
    CTVRString text;
    text += value;
    return text;
}

QBoxLayout* Row(std::initializer_list<QWidget*> widgets)
{
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets) row->addWidget(widget);
    return row;
}

}  // namespace tvr::app
