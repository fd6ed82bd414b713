// CTVRVariableDialog: the variable list, a grid of the recording's variables (name, value) edited in place,
// with commands to delete the selected variables (not while read-only) and to show one in
// CTVRShowVariableDialog. A row below the last variable takes a new one. CTVRShowVariableDialog: the modal
// viewer of one variable.
#pragma once

#include "controls/dialog_controls.h"
#include "controls/spreadsheet.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>

class CTVRVariables;
class QLineEdit;
class QPushButton;

class CTVRShowVariableDialog : public QDialog {
public:
    static constexpr std::int32_t kNameEditId = 9171;
    static constexpr std::int32_t kValueEditId = 9172;

    explicit CTVRShowVariableDialog(QWidget* parent = nullptr);

    // Puts the texts, the read-only flag and the language into the controls.
    void OnInitDialog();
    // Takes the texts back from the edits and closes with Accepted.
    void OnOK();
    QLineEdit* GetNameEdit() const { return m_pName; }
    QLineEdit* GetValueEdit() const { return m_pValue; }
    QPushButton* GetCancelButton() const { return m_pCancel; }

    CTVRString m_Name;
    CTVRString m_Value;
    std::int32_t m_nLanguage = 0;
    bool m_bReadOnly = true;

    // Runs the dialog modally (exec unless a test replaced it); returns the dialog's result.
    using Runner = std::function<int(CTVRShowVariableDialog& dialog)>;
    static Runner SetRunner(Runner runner);
    int DoModal();

private:
    tvr::controls::DialogControls m_Controls;
    QLineEdit* m_pName = nullptr;
    QLineEdit* m_pValue = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};

class CTVRVariableDialog : public QWidget {
public:
    static constexpr std::uint32_t kCellEditedMessage = WM_USER + 15;
    static constexpr std::uint32_t kCommandDelete = 49013;
    static constexpr std::uint32_t kCommandShow = 49014;

    explicit CTVRVariableDialog(QWidget* parent = nullptr);
    ~CTVRVariableDialog() override;

    // The recording's list (not owned; null for none).
    void SetList(CTVRVariables* list);
    void Clear();
    void SetLanguage(std::int32_t language);
    void ShowHiddenVariables(bool show);
    void Rebuild();
    void ReleaseGrid();

    CTVRSpreadsheet& GetGrid() { return m_Grid; }
    // Number of variables listed (the blank row for a new one not counted).
    std::int32_t GetRowCount() const { return m_nRows; }
    HWND GetSafeHwnd() const { return m_Handle.Get(); }
    LRESULT SendMessageToList(std::uint32_t message, WPARAM wParam, LPARAM lParam);

    // Plain members set and read by the record window.
    bool m_bReadOnly = false;
    bool m_bModified = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void InitGrid();
    void OnCellEdited(const TVRGridEditResult& edit);
    void OnDelete();
    void OnShow();
    // The list index stored in the row's first cell; -1 for a row that shows no variable.
    std::int32_t VariableIndexOfRow(std::int32_t row) const;

    tvr::platform::WindowHandle m_Handle;
    std::int32_t m_nLanguage = 0;
    CTVRRect m_ClientRect;
    bool m_bGridCreated = false;
    bool m_bShowHidden = false;
    CTVRVariables* m_pList = nullptr;
    CTVRSpreadsheet m_Grid;
    std::int32_t m_nRows = 0;
};
