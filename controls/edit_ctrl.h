// CTVREditCtrl: the in-place text editor of grid cells, titles, group names and dialog fields. A frameless
// child of its owner holding one line edit (control 9170), placed over the edited field. When the edit ends
// (focus lost or Enter) it keeps the text, sends its notification message to the owner's window handle and
// hides; Escape hides it without a notification.
//
// Owners may destroy the editor from their notification handler only with deleteLater(): the handler runs
// inside the editor's own event handling. The editor touches nothing after notifying when it is gone.
#pragma once

#include "foundation/font.h"
#include "foundation/string.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QLineEdit>
#include <QWidget>

#include <cstdint>

class CTVREditCtrl : public QWidget {
public:
    static constexpr int kEditControlId = 9170;

    // `owner` is the parent widget the editor floats over; `ownerWindow` receives the notification.
    explicit CTVREditCtrl(QWidget* owner, HWND ownerWindow = nullptr);
    ~CTVREditCtrl() override;

    // Where the editor opens, in screen coordinates (mapped into the owner when it opens).
    void SetEditRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Copies the record and applies its font to the edit control.
    void SetEditFont(const CTVRFont& font, bool redraw);
    CTVRString GetText() const { return m_Text; }

    // Opens the editor: placed over its rectangle, the text put in, alignment, border and colour applied,
    // shown with the focus in the edit control. Returns false without an owner widget.
    bool Create();

    QLineEdit* GetEditControl() const { return m_pEdit; }
    HWND GetOwnerWindow() const { return m_hOwner; }
    void SetOwnerWindow(HWND window) { m_hOwner = window; }

    // Written by the owner before Create.
    CTVRString m_Text;
    std::uint32_t m_nMessage = 0;  // sent to the owner when an edit ends; 0 = none
    WPARAM m_wParam = 0;
    LPARAM m_lParam = 0;
    bool m_bBorder = false;
    COLORREF m_TextColor = static_cast<COLORREF>(-1);  // -1: the palette's text colour
    std::int32_t m_nAlignment = 0;                     // 0 left, 1 centred, 2 right

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Stores the text, notifies the owner once per edit and hides.
    void EndEdit(bool notify);

    QLineEdit* m_pEdit = nullptr;
    HWND m_hOwner = nullptr;
    CTVRFont m_Font;
    std::int32_t m_Left = 0;
    std::int32_t m_Top = 0;
    std::int32_t m_Right = 100;
    std::int32_t m_Bottom = 100;
    bool m_bEnded = true;
};
