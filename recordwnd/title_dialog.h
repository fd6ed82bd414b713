// CTVRTitleDialog: the title strip above the curves. The recording's title on the left, a date line and a
// creator line on the right; a double click on the title opens an in-place editor, and an edited title is
// reported to the notify window (the record window) with the notify message.
#pragma once

#include "controls/edit_ctrl.h"
#include "foundation/font.h"
#include "foundation/string.h"
#include "foundation/time.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class CTVRTitleDialog : public QWidget {
public:
    static constexpr std::uint32_t kEditEndMessage = WM_USER + 1;
    static constexpr COLORREF kTitleColor = 0x560611;

    explicit CTVRTitleDialog(QWidget* parent = nullptr);
    ~CTVRTitleDialog() override;

    void SetTitle(const CTVRString& title);
    // Zero means none: the date line stays empty.
    void SetTime(const CTVRTime& time);
    void SetCreator(const CTVRString& name, const CTVRString& company);
    void SetLanguage(std::int32_t language);
    CTVRString GetTitle() const { return m_Title; }
    // Empties title, name and company; the start time stays.
    void Clear();

    const CTVRString& GetDateLine() const { return m_DateLine; }
    const CTVRString& GetCreatorLine() const { return m_CreatorLine; }
    std::int32_t GetRightBlockWidth() const { return m_nRightBlockWidth; }
    CTVREditCtrl* GetEditor() const { return m_pEditor.data(); }
    HWND GetSafeHwnd() const { return m_Handle.Get(); }
    // The double-click handling at a client point (what a double click does).
    void OnLButtonDblClk(const QPoint& point);

    // Plain members set and read by the record window.
    bool m_bReadOnly = false;
    bool m_bModified = false;
    HWND m_hNotifyWnd = nullptr;
    std::uint32_t m_nNotifyMessage = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void BuildLines();
    void OnEditEnd();
    // Width of the right block as painted (the wider of the two lines), measured now.
    std::int32_t MeasureRightBlock() const;

    tvr::platform::WindowHandle m_Handle;
    CTVRString m_Title;
    CTVRString m_CreatorName;
    CTVRString m_CreatorCompany;
    CTVRTime m_StartTime;
    std::int32_t m_nLanguage = 0;
    CTVRString m_DateLine;
    CTVRString m_CreatorLine;
    std::int32_t m_nRightBlockWidth = 0;
    CTVRFont m_TitleFont;
    CTVRFont m_LineFont;
    QPointer<CTVREditCtrl> m_pEditor;
};
