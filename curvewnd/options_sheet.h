// CTVRBackSheet: the curve window's resizable options sheet with the window structure page first and the
// general page second. The opener constructs it, sets the curve window, calls AddPages, fills the pages'
// values (the structure page through SetSettings), runs DoModal and reads the values back after OK. The
// sheet cannot be made smaller than it was when it opened.
#pragma once

#include "controls/dialog_controls.h"
#include "foundation/string.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class CTVRBackPage;
class CTVRCurveWnd;
class CTVRStructPage;
class QPushButton;
class QTabWidget;

class CTVRBackSheet : public QDialog {
public:
    static constexpr std::int32_t kOkId = 1;
    static constexpr std::int32_t kCancelId = 2;
    static constexpr std::int32_t kApplyId = 12321;

    // The caption (Windows-1252), the parent window and the page to select first (0 structure, 1 general).
    CTVRBackSheet(const CTVRString& caption, QWidget* parent = nullptr, std::int32_t selectPage = 0);
    ~CTVRBackSheet() override;
    CTVRBackSheet(const CTVRBackSheet&) = delete;
    CTVRBackSheet& operator=(const CTVRBackSheet&) = delete;

    // The curve window (not owned), handed to both pages by AddPages.
    void SetCurveWnd(CTVRCurveWnd* curveWnd) { m_pCurveWnd = curveWnd; }
    // Creates the two pages (once): the structure page first, the general page second.
    void AddPages();
    CTVRStructPage* GetStructPage() const { return m_pStructPage; }
    CTVRBackPage* GetGeneralPage() const { return m_pGeneralPage; }
    QTabWidget* GetTabs() const { return m_pTabs; }
    tvr::controls::DialogControls& Controls() { return m_Controls; }

    // Shows an Apply button that reads the pages' values back and calls the handler, the sheet staying open.
    void SetApplyHandler(std::function<void()> apply);

    // Runs the sheet modally: QDialog::Accepted after OK (the pages' values read), else Rejected.
    int DoModal();
    // Texts and the pages' own initialisation; done once, before the sheet is first shown.
    void OnInitDialog();
    bool IsLaidOut() const { return m_bLaidOut; }

    void setVisible(bool visible) override;
    void accept() override;

private:
    void OnApply();

    tvr::controls::DialogControls m_Controls;
    CTVRCurveWnd* m_pCurveWnd = nullptr;
    CTVRStructPage* m_pStructPage = nullptr;  // owned by the tab widget
    CTVRBackPage* m_pGeneralPage = nullptr;   // owned by the tab widget
    QTabWidget* m_pTabs = nullptr;
    std::function<void()> m_Apply;
    std::int32_t m_nSelectPage = 0;
    bool m_bInitDone = false;
    bool m_bLaidOut = false;
};
