// Small helpers shared by the application's dialogs: buttons, lists and check boxes reached by control
// id, and the number rules of their text fields (locale-free, saturating).
#pragma once

#include "controls/dialog_controls.h"
#include "foundation/string.h"

#include <QDialog>

#include <cstdint>
#include <initializer_list>

class CKalmoranApp;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tvr::app {

// The frame of every application dialog: controls by id, OnInitDialog once when the dialog is first shown
// (so the opener fills the members in between construction and showing, as with a modal run), OK and
// Cancel routed through OnOK and OnCancel, and messages through the application object.
class CAppDialog : public QDialog {
public:
    // language 0 German, 1 English; app may be null (messages then answer as closed without a button).
    CAppDialog(CKalmoranApp* app, int language, QWidget* parent);

    tvr::controls::DialogControls& Controls() { return m_controls; }
    const tvr::controls::DialogControls& Controls() const { return m_controls; }
    int GetLanguage() const { return m_controls.GetLanguage(); }
    // Runs OnInitDialog now unless it ran already (showing the dialog runs it too).
    void EnsureInitialized();
    bool IsEnded() const { return m_ended; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    virtual void OnInitDialog() {}
    virtual void OnOK() { EndDialog(QDialog::Accepted); }
    virtual void OnCancel() { EndDialog(QDialog::Rejected); }
    void EndDialog(int result);
    // A message box with the application's caption; the button pressed (IDOK ...).
    std::int32_t MessageById(std::int32_t id, std::uint32_t type);
    std::int32_t MessageText(const CTVRString& text, std::uint32_t type);
    CTVRString LoadText(std::int32_t id) const { return m_controls.LoadText(id); }
    CKalmoranApp* App() const { return m_app; }
    // OK (id 1, the default button) and Cancel (cancelId) at the right of a row of their own, routed to
    // OnOK and OnCancel. The buttons are made here: call it where they belong in the tab order.
    QHBoxLayout* OkCancelRow(std::int32_t cancelId = 2);

    // OnInitDialog runs before the first showing: Qt sizes a window to its contents as it shows it, and
    // texts set later would be clipped.
    void setVisible(bool visible) override;
    // Before the first showing: lets the dialog fit what it holds into the screen's free area (logical
    // pixels). By default the size is only limited to that area.
    virtual void FitToScreen(const QRect& available);
    // Puts everything above the row of OK and Cancel into an area that scrolls, for a screen too small for
    // the fields at their least.
    void ScrollFields();

    tvr::controls::DialogControls m_controls;

    // What a window manager's title bar and frame take around a dialog.
    static constexpr QSize kFrameAllowance{16, 48};

private:
    CKalmoranApp* m_app;
    bool m_fitted = false;
    bool m_initialized = false;
    bool m_ended = false;
};

// A push button remembered under the id; its text is the string of `stringId` (0: `text` as given).
QPushButton* AddButton(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent,
                       std::int32_t stringId, const char* text = "");
QCheckBox* AddCheckBox(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent);
QRadioButton* AddRadio(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent);
QLineEdit* AddEdit(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent);
// editable: a combo box with an edit field; otherwise a drop-down list.
QComboBox* AddCombo(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent, bool editable);

// The list's items replaced by the texts (the program's text).
void FillCombo(QComboBox* combo, std::initializer_list<CTVRString> items);
void AddComboItem(QComboBox* combo, const CTVRString& item);

// The selected index of a list, -1 when nothing is selected or the control is missing.
std::int32_t GetComboIndex(const tvr::controls::DialogControls& controls, std::int32_t id);
// -1 (or an index past the end) selects nothing.
void SetComboIndex(const tvr::controls::DialogControls& controls, std::int32_t id, std::int32_t index);
// The edit text of an editable combo box or a line edit; the label text of anything else.
CTVRString GetFieldText(const tvr::controls::DialogControls& controls, std::int32_t id);
void SetFieldText(const tvr::controls::DialogControls& controls, std::int32_t id, const CTVRString& text);
bool IsChecked(const tvr::controls::DialogControls& controls, std::int32_t id);
void SetChecked(const tvr::controls::DialogControls& controls, std::int32_t id, bool checked);

// "%ld" of a 32-bit value, locale-free.
CTVRString IntText(std::int32_t value);
// "%.16lG" with every ',' turned into '.'.
CTVRString DoubleText(double value);

// A row of the given controls, laid out left to right.
QBoxLayout* Row(std::initializer_list<QWidget*> widgets);

}  // namespace tvr::app
