// Dialogs kept ready for features the program does not have yet (live streams, generated signals,
// interpolation, file passwords, the X axis start). Nothing opens them today; each is complete so that a
// future command only has to construct, run and read it.
#pragma once

#include "app/dialog_common.h"
#include "app/save_selective_dlg.h"
#include "foundation/time.h"

#include <cstdint>

class CTVRChannelList;

// Closing while a live stream is unsaved: close and save, close without saving, or cancel.
class CCloseOnlineDlg : public tvr::app::CAppDialog {
public:
    explicit CCloseOnlineDlg(CKalmoranApp* app, int language, QWidget* parent = nullptr);
    std::int32_t m_save = 1;  // 1 save, 0 do not; left as it is by Cancel

protected:
    void OnInitDialog() override;
};

// Parameters of a standard waveform.
class CCreateSignal : public tvr::app::CAppDialog {
public:
    CCreateSignal(CKalmoranApp* app, int language, QWidget* parent = nullptr);

    void UpdateData(bool save);

    std::int32_t m_waveform = -1;  // list 1159: sine, rectangle, triangle, sawtooth, constant, ramp
    CTVRString m_name;             // edit 1055
    CTVRString m_unit;             // edit 1021
    double m_amplitude = 0.0;      // edit 1059
    double m_frequency = 0.0;      // edit 1061, Hz
    double m_phase = 0.0;          // edit 1063, degrees
    double m_yOffset = 0.0;        // edit 1065
    double m_xDelta = 0.0;         // edit 1067, s
    std::int32_t m_length = 0;     // edit 1069, points

protected:
    void OnInitDialog() override;
    // Refuses a numeric field without a number and an empty name; the dialog stays open.
    void OnOK() override;

private:
    // Reads the controls; false (with its message shown) when a numeric field holds no number.
    bool ReadControls();
};

// The range between the measurement cursors: the selective save's range dialog without its second switch.
// (CCutCursorDlg itself is declared with that dialog.)

// Channel and factor of an interpolation.
class CDialogInterpol : public tvr::app::CAppDialog {
public:
    // `channels` (may be null) lists the document's channels; it must outlive the dialog.
    CDialogInterpol(CKalmoranApp* app, const CTVRChannelList* channels, QWidget* parent = nullptr);
    void UpdateData(bool save);

    std::int32_t m_channel = -1;  // list 1144
    std::int32_t m_factor = 0;    // edit 1023, digits only

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    const CTVRChannelList* m_pChannels;
};

// Setting a file password: typed twice, both masked.
class CFileLockDlg : public tvr::app::CAppDialog {
public:
    explicit CFileLockDlg(CKalmoranApp* app, QWidget* parent = nullptr);
    CTVRString m_password;    // edit 1068
    CTVRString m_repetition;  // edit 1070

protected:
    void OnInitDialog() override;
    // Closes only when both texts are equal byte for byte (case included); else message 4531.
    void OnOK() override;
};

// Entering a file password; the typed text is in m_password whichever button ended the dialog.
class CPassDlg : public tvr::app::CAppDialog {
public:
    explicit CPassDlg(CKalmoranApp* app, QWidget* parent = nullptr);
    CTVRString m_caption;   // set by the opener
    CTVRString m_password;  // edit 1068 (masked)

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
};

// The start date and time of the X axis.
class CXAxisDlg : public tvr::app::CAppDialog {
public:
    explicit CXAxisDlg(CKalmoranApp* app, QWidget* parent = nullptr);
    CTVRTime m_startTime;  // set by the opener, returned with the pickers' date and time of day
    CTVRTime m_date;       // picker 1076; 1970-01-01 00:00:00 UTC in local time unless the opener sets it
    CTVRTime m_time;       // picker 1077; likewise
    CTVRString m_text;     // edit 1021

protected:
    void OnInitDialog() override;
    void OnOK() override;
};
