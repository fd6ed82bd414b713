// CChannelEditDlg: the channel parameter list of the open recording (name, unit, X delta, X offset,
// Y offset, Y factor, points). A click on a column head sorts, a double click edits the cell in place and
// writes the accepted value into the record's channel at once, the context menu deletes a channel; Apply
// and OK refresh the record window. CChannelDeltaDlg edits an X delta as days, hours, minutes, seconds.
#pragma once

#include "app/dialog_common.h"
#include "foundation/string.h"
#include "platform/window.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class CTVRChannel;
class CTVREditCtrl;
class CTVRListCtrl;
class CTVRRecord;

namespace tvr::app {
class CShellHost;
}

class CChannelDeltaDlg : public tvr::app::CAppDialog {
public:
    explicit CChannelDeltaDlg(CKalmoranApp* app, QWidget* parent = nullptr);
    void UpdateData(bool save);

    CTVRString m_days;     // edit 1101
    CTVRString m_hours;    // edit 1102
    CTVRString m_minutes;  // edit 1103
    CTVRString m_seconds;  // edit 1104

    // The span the four texts give in seconds: days, hours and minutes whole, the seconds with their
    // fraction (a ',' read as '.'), an empty text as 0; false when a text is no such number.
    bool ReadSeconds(double& seconds) const;

protected:
    void OnInitDialog() override { UpdateData(false); }
    // A text that is no number: message 80551; hours above 23, minutes or seconds above 59 or a part that
    // is not whole: message 4540. Either way the dialog stays open with the texts.
    void OnOK() override;
};

class CChannelEditDlg : public tvr::app::CAppDialog {
public:
    static constexpr std::uint32_t kEditEndMessage = 0x0400 + 1;  // WM_USER + 1 from the editor
    static constexpr std::uint32_t kDeleteCommand = 32779;
    static constexpr std::int32_t kColumnCount = 7;

    // The record (the document's) and the host (the record window) must outlive the dialog. The language
    // and the lock state are the application's.
    CChannelEditDlg(CKalmoranApp& app, CTVRRecord& record, tvr::app::CShellHost& host,
                    QWidget* parent = nullptr);
    ~CChannelEditDlg() override;

    // Number form: six decimals without trailing zeros between 1e-6 and 1e6 (exclusive), else "%.16G".
    static CTVRString FormatNumber(double x);
    // Time form "d T h h m m s[.fraction] s"; a value no time span holds falls back to the number form.
    static CTVRString FormatTimeDelta(double seconds);

    struct RowRecord {
        CTVRString texts[kColumnCount];
        std::int32_t channel = -1;
    };
    // The sort order: equal texts are not less (the sort is stable); otherwise (a < b) xor descending, with
    // the byte order of signed characters.
    static bool CompareRows(const RowRecord& a, const RowRecord& b, std::int32_t column, bool descending);

    void FillList();
    void SortRows();
    // The handlers of the list's notifications and of the commands.
    void OnColumnClick(std::int32_t column);
    void OnDoubleClick();
    // Opens the editor on a cell of the list (row as listed), as a double click on it does.
    void EditCell(std::int32_t row, std::int32_t column);
    void OnRightClick();
    void OnEditEnd(std::int32_t row, std::int32_t column);
    void OnDeleteChannel();
    void OnApply();

    CTVRListCtrl* GetList() const { return m_list; }
    CTVREditCtrl* GetEditor() const;
    // Tests answer the delta dialog; the default runs it modally. True when it ended with OK.
    std::function<bool(CChannelDeltaDlg&)> m_runDeltaDialog;

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    CTVRString CellText(const CTVRChannel& channel, std::int32_t column) const;
    CTVRChannel* ChannelOfRow(std::int32_t row) const;
    bool IsLocked() const;
    void EditDeltaAsTime(std::int32_t row, CTVRChannel& channel);
    // Parses a numeric cell as typed, the unit of its column allowed after the number; false (with its
    // message) for a text that is no number.
    bool ParseCell(const CTVRString& text, std::int32_t column, const CTVRChannel& channel, double& value);
    void SetCell(std::int32_t row, std::int32_t column, const CTVRString& text);
    CTVRString GetCell(std::int32_t row, std::int32_t column) const;

    CTVRRecord& m_record;
    tvr::app::CShellHost& m_host;
    CTVRListCtrl* m_list = nullptr;
    QPointer<CTVREditCtrl> m_editor;
    tvr::platform::WindowHandle m_window;
    bool m_timeDelta = false;
    std::int32_t m_rowHeight = 0;
    std::int32_t m_sortColumn = -1;
    bool m_sortDescending = false;
    std::int32_t m_menuX = 0;
    std::int32_t m_menuY = 0;
};
