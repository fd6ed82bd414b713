// What the main frame needs of the view that fills its client area: the widget, the shell services of the
// view, record window, channel tree and curves window (tvr::app::CShellHost), its own command handlers
// (asked first, as the active view is in command routing) and the prints. CKalmoranView implements it.
#pragma once

#include "app/report_settings.h"
#include "app/shell_host.h"

#include <cstdint>
#include <string>

class QWidget;

namespace tvr::app {

class CViewWindow : public CShellHost {
public:
    // The widget the frame makes its central widget (owned by the frame once set).
    virtual QWidget* Widget() = 0;
    // Where Tab leaving the tool bar goes: the first of the view's stops as the window is read.
    virtual QWidget* FirstTabStop() { return Widget(); }
    // Where Shift+Tab leaving it goes: the last of them.
    virtual QWidget* LastTabStop() { return Widget(); }
    // The view's own command handlers; true when the command was handled.
    virtual bool OnCommand(std::uint32_t /*command*/) { return false; }
    // Whether the record window shows the spectra pane (enables the spectra command).
    virtual bool IsSpectraShown() const { return false; }
    // Creates now what the view's first paint would create, so that a recording opened before the window
    // is first painted is in that first picture.
    virtual void CreateBeforeFirstPaint() {}
    // One page, or its preview, with the settings (copied into the view first).
    virtual void PrintWithSettings(const CReportSettings& /*settings*/, bool /*preview*/) {}
    // The report road: the report dialog, then the report's preview. On OK the settings hold the report
    // and the application keeps its templates and margins; on Cancel nothing changes.
    virtual void PrintReport(CReportSettings& /*settings*/) {}
    // The record window's pane sizes as "title,bottom,tree" (pixels, 0 for the default), kept across starts.
    virtual std::string GetPaneSizes() const { return std::string(); }
    virtual void SetPaneSizes(const std::string& /*sizes*/) {}
};

}  // namespace tvr::app
