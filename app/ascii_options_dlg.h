// The two dialogs of the ASCII options record: CLoadASCIIDlg for reading CSV files and CSaveASCIIDlg for
// writing them. The opener calls SetOptions, runs the dialog and, after OK only, GetOptions into the same
// record. The members mirror the controls; UpdateData moves them either way.
#pragma once

#include "app/dialog_common.h"
#include "formats/ascii_options.h"

#include <cstdint>

class CLoadASCIIDlg : public tvr::app::CAppDialog {
public:
    CLoadASCIIDlg(CKalmoranApp* app, int language, QWidget* parent = nullptr);

    // The record into the members / the members back into the record. A list without a selection leaves
    // its field as it is.
    void SetOptions(const CAsciiOptions& options);
    void GetOptions(CAsciiOptions& options) const;

    // Moves the members to the controls (save false) or reads them back (save true).
    void UpdateData(bool save);

    std::int32_t m_separatorIndex = -1;   // list 1037: "auto", ";", ",", "TAB"
    std::int32_t m_xAxisIndex = -1;       // list 1153: auto, none
    std::int32_t m_dateFormatIndex = -1;  // list 1157: auto, DDMMYY, MMDDYY, YYMMDD, YYDDMM
    CTVRString m_headerLinesText;         // combo box 1161: "auto" or a count
    bool m_removeEmpty = false;           // check box 1154
    bool m_suppressGroup = false;         // check box 1163

protected:
    void OnInitDialog() override;
};

class CSaveASCIIDlg : public tvr::app::CAppDialog {
public:
    CSaveASCIIDlg(CKalmoranApp* app, int language, QWidget* parent = nullptr);

    void SetOptions(const CAsciiOptions& options);
    void GetOptions(CAsciiOptions& options) const;

    // After the members are exchanged the decimal marker follows the separator: ";" forces "," and ","
    // forces ".", both with the marker list disabled; with TAB the list is free.
    void UpdateData(bool save);

    // The up-down control's position is about to change by delta (the up arrow gives -1): the count moves
    // the other way, never below 2.
    void OnDeltaPos(std::int32_t delta);

    std::int32_t m_layoutIndex = -1;  // radios 1045 (date + time separated), 1053 (combined), 1046 (seconds)
    std::int32_t m_separatorIndex = -1;  // list 1037: ";", ",", "TAB"
    std::int32_t m_markerIndex = -1;     // list 1040: ".", ","
    CTVRString m_valueDecimalsText;      // combo box 1038
    CTVRString m_timeDecimalsText;       // combo box 1041
    bool m_missingValues = false;        // check box 1042
    bool m_average = false;              // check box 1043
    CTVRString m_averageCountText;       // edit 1047

protected:
    void OnInitDialog() override;
    // Refuses a count below 2 (message 4541, the count becomes "2"), whether averaging is on or not.
    void OnOK() override;

private:
    void EnableAverageCount();
};
