// CTVRSplitterView: one pane of the record window's splitters. It hosts one window (not owned) that always
// fills it, and tells the record window when it was resized so that the row heights the user dragged are
// kept. While resizing is switched off (the record window lays itself out) it neither notifies nor moves
// the hosted window.
#pragma once

#include "platform/window.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

class CTVRSplitterView : public QWidget {
public:
    static constexpr std::uint32_t kDefaultNotifyMessage = WM_USER + 2;

    explicit CTVRSplitterView(QWidget* parent = nullptr);

    // The window that receives the notify message (wParam 0, lParam 0) on each resize; null for none.
    void SetNotifyWindow(HWND window, std::uint32_t message = kDefaultNotifyMessage)
    {
        m_pNotifyWnd = window;
        m_nNotifyMsg = message;
    }
    HWND GetNotifyWindow() const { return m_pNotifyWnd; }
    std::uint32_t GetNotifyMessage() const { return m_nNotifyMsg; }
    // Makes the widget a child of this pane filling it; null leaves the pane empty.
    void SetHostedWindow(QWidget* window);
    QWidget* GetHostedWindow() const { return m_pHostedWnd; }
    void EnableResize(bool enable) { m_bResizeEnabled = enable; }
    bool IsResizeEnabled() const { return m_bResizeEnabled; }

    // The pane is never dragged narrower or lower than the minimum size its hosted window sets itself.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    HWND m_pNotifyWnd = nullptr;
    std::uint32_t m_nNotifyMsg = kDefaultNotifyMessage;
    QPointer<QWidget> m_pHostedWnd;
    QSize m_LastMinimum;  // the hosted window's minimum the splitter was last told of
    bool m_bResizeEnabled = true;
};
