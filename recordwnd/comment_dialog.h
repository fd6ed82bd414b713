// CTVRCommentDialog: the comment pane. A label and a multi-line edit holding the recording's comment; a
// changed comment is reported to the notify window (the record window) when the edit loses the focus.
#pragma once

#include "controls/dialog_controls.h"
#include "foundation/string.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>

class QLabel;
class QPlainTextEdit;

class CTVRCommentDialog : public QWidget {
public:
    static constexpr std::int32_t kLabelId = 9167;
    static constexpr std::int32_t kEditId = 9169;

    explicit CTVRCommentDialog(QWidget* parent = nullptr);

    // Stores the text and shows it with the caret at its end.
    void SetText(const CTVRString& text);
    // The edit's text (stored as well).
    CTVRString GetText();
    void SetReadOnly(bool readOnly);
    void SetLanguage(std::int32_t language);
    void Clear();
    // What losing the focus does: a changed text is stored, marked and reported.
    void OnKillFocus();

    QPlainTextEdit* GetEdit() const { return m_pEdit; }
    QLabel* GetLabel() const { return m_pLabel; }
    bool IsReadOnly() const { return m_bReadOnly; }

    // Plain members set and read by the record window.
    bool m_bModified = false;
    HWND m_hNotifyWnd = nullptr;
    std::uint32_t m_nNotifyMessage = 0;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The focus frame. A style sheet holds the edit's colours as they were when it was set: set again
    // after the desktop's colours change, or the edit stays as light (or dark) as it was.
    void ApplyFocusFrame();
    bool m_bFramePending = false;

    CTVRString m_Text;
    std::int32_t m_nLanguage = 0;
    bool m_bReadOnly = false;
    tvr::controls::DialogControls m_Controls;
    QLabel* m_pLabel = nullptr;
    QPlainTextEdit* m_pEdit = nullptr;
};
