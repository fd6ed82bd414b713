// CTVRValuesDialog: the value list. One grid row per curve of the curves window that is shown and marked
// for the value list, with the curve's name and its value at the measure cursor (or at an end of the X
// axis while nothing is measured). Channels dragged from the channel tree and dropped here are marked for
// the list.
#pragma once

#include "controls/spreadsheet.h"
#include "foundation/rect.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>

class CTVRCurveWnd;

class CTVRValuesDialog : public QWidget {
public:
    // Curve-window events and the messages they arrive as.
    static constexpr std::uint32_t kCursorMessage = WM_USER + 13;      // event 13, measure cursor moved
    static constexpr std::uint32_t kZoomMessage = WM_USER + 18;        // event 14, measuring ended, zoom
    static constexpr std::uint32_t kVisibilityMessage = WM_USER + 19;  // event 15, a plot's visibility
    static constexpr std::uint32_t kRefreshMessage = WM_USER + 30;     // event 23, refreshed after new data
    // Event 8, the curve window was laid out for a new size: the values at the axis end move with it.
    static constexpr std::uint32_t kSizeMessage = WM_USER + 31;

    explicit CTVRValuesDialog(QWidget* parent = nullptr);
    ~CTVRValuesDialog() override;

    // The window shown (not owned); registers the list for its events and rebuilds.
    void SetCurveWindow(CTVRCurveWnd* window);
    CTVRCurveWnd* GetCurveWindow() const { return m_pCurveWnd; }
    void SetLanguage(std::int32_t language);
    void Rebuild();
    void Fill();
    // Lets the grid's drawing context go (before the record window rebuilds its layout); the next show
    // makes it again.
    void ReleaseGrid();
    // Rebuilds from the curve window, which the record window has emptied: no rows of a recording
    // that is gone stay on screen.
    void Clear() { Rebuild(); }

    CTVRSpreadsheet& GetGrid() { return m_Grid; }
    bool IsGridCreated() const { return m_bGridCreated; }
    std::int32_t GetCursorColumn() const { return m_nCursorColumn; }
    std::int32_t GetListedCount() const { return m_nListed; }
    HWND GetSafeHwnd() const { return m_Handle.Get(); }
    LRESULT SendMessageToList(std::uint32_t message, WPARAM wParam, LPARAM lParam);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void InitGrid();
    void RegisterWith(CTVRCurveWnd* window);
    void TakeCursorColumn(bool rightEndOnline);

    tvr::platform::WindowHandle m_Handle;
    std::int32_t m_nLanguage = 0;
    bool m_bGridCreated = false;
    CTVRSpreadsheet m_Grid;
    CTVRCurveWnd* m_pCurveWnd = nullptr;
    std::int32_t m_nListed = 0;
    std::int32_t m_nCursorColumn = 0;
    CTVRRect m_ClientRect;
};
