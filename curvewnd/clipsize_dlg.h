// CTVRClipDialog: the modal dialog that asks for the size of the clipboard picture in centimetres. The
// user types freely; OK takes the dialog only when each field is one number from 1.0 to 50.0, and says
// what is wrong otherwise. The up-down steps keep their field within that range.
#pragma once

#include "controls/dialog_controls.h"
#include "foundation/string.h"

#include <QDialog>

#include <cstdint>

class CTVRClipDialog : public QDialog {
public:
    static constexpr std::int32_t kWidthUpDown = 9126;
    static constexpr std::int32_t kWidth = 9127;
    static constexpr std::int32_t kHeight = 9128;
    static constexpr std::int32_t kHeightUpDown = 9129;
    static constexpr std::int32_t kWidthLabel = 9130;
    static constexpr std::int32_t kHeightLabel = 9131;

    // Language 0 German, 1 English; the parent is the curve window.
    CTVRClipDialog(int language, QWidget* parent);

    // Shows the dialog with the two texts; true after OK with the texts as the user left them.
    static bool Ask(QWidget* parent, int language, CTVRString& width, CTVRString& height);

    void OnInitDialog();
    // save: controls -> texts; else texts -> controls.
    void DoDataExchange(bool save);
    // An up-down step: delta 1 takes 0.1 away, any other delta adds 0.1; the field is then forced into
    // 1.0 .. 50.0 (a field that is no number counts as 0).
    void OnDeltaPos(std::int32_t editId, std::int32_t delta);
    // OK: reads both fields; a field that is no number or lies outside 1.0 .. 50.0 is refused with a
    // message and gets the focus, and the dialog stays. True when the dialog was accepted.
    bool OnOK();
    // The size a field's text stands for, in cm: the whole text one number (a comma is a decimal mark as
    // well as the point; "cm" may follow). False for anything else ("1.234,5", "12 x", an empty field).
    static bool ReadSize(const CTVRString& text, double& centimetres);

    CTVRString m_Width = "15.0";
    CTVRString m_Height = "15.0";
    CTVRString m_WidthLabel;
    CTVRString m_HeightLabel;
    tvr::controls::DialogControls& Controls() { return m_controls; }

protected:
    // Initialises before the first showing, so that the window is sized to its texts.
    void setVisible(bool visible) override;

private:
    tvr::controls::DialogControls m_controls;
    bool m_bInitialised = false;
    int m_nLanguage = 1;
};
