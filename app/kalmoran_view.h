// CKalmoranView: the view that fills the main frame's client area. It owns the record window, made on the
// first paint with the application's pane switches and kept at the client size, shows the document's
// recording in it, answers the document's and the frame's questions about the shown windows, and turns
// space and backspace (also pressed in a curve window) into the folder's next and previous file.
#pragma once

#include "app/report_settings.h"
#include "app/view_window.h"
#include "recordwnd/record_wnd.h"
#include "model/record.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>

class CKalmoranApp;

class CKalmoranView : public QWidget, public tvr::app::CViewWindow {
public:
    static constexpr std::uint32_t kKeyDown = 0x0100;
    static constexpr std::int32_t kEventKey = 7;

    explicit CKalmoranView(CKalmoranApp& app, QWidget* parent = nullptr);
    ~CKalmoranView() override;

    CTVRRecordWnd& GetRecordWnd() { return m_RecordWnd; }
    HWND GetHwnd() const { return m_Handle.Get(); }
    // Creates the record window when it does not exist yet (what the first paint does).
    void OnDraw();
    void OnUpdate(std::intptr_t hint);
    // Space opens the next file of the folder, backspace the previous one; true when handled.
    bool OnKeyDown(std::uint32_t key);

    // ---- tvr::app::CViewWindow ----
    QWidget* Widget() override { return this; }
    bool OnCommand(std::uint32_t command) override;
    bool IsSpectraShown() const override { return m_RecordWnd.IsFFTWindowShown(); }
    void PrintWithSettings(const CReportSettings& settings, bool preview) override;
    void FocusCurvesWindow() override;
    void FocusView() override { setFocus(); }
    void ShowDocument() override;
    void EnableCurveWindows(bool enable) override;
    void SetDisplaySettings(const CTVRDisplaySettings& settings) override;
    void SetChannelSelection(const CTVRChannelList& selection) override;
    void ClearContents() override { m_RecordWnd.ClearContents(); }
    void SetReadOnly(bool readOnly) override { m_RecordWnd.SetReadOnly(readOnly); }
    bool IsRecordWindowModified() const override { return m_RecordWnd.IsModified(); }
    void ClearRecordWindowModified() override { m_RecordWnd.ClearModified(); }
    CTVRRecord* GetSpectraRecord() override;
    void GetChannelSelection(CTVRChannelList& list) override;
    bool IsChannelCurveShown(const CTVRChannel& channel) const override;
    bool IsChannelValueListShown(const CTVRChannel& channel) const override;
    bool IsXChannel(const CTVRChannel& channel) const override;
    std::int32_t GetDisplayKind() const override;
    std::int32_t GetXAxisType() const override;
    void RemoveChannelPlots(const CTVRChannel& channel) override;
    void UpdateAll() override { m_RecordWnd.UpdateAll(); }
    void ShowPane(std::uint32_t command, bool show) override;
    bool IsPaneShown(std::uint32_t command) const override;
    void RelayoutView() override { m_RecordWnd.OnSize(); }
    void SetLanguage(std::int32_t language) override { m_RecordWnd.SetLanguage(language); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void ApplyPaneSwitches();

    CKalmoranApp& m_app;
    CTVRRecordWnd m_RecordWnd;
    bool m_bFirstDraw = true;
    CReportSettings m_ReportSettings;
    CTVRRecord m_SpectraRecord;
    tvr::platform::WindowHandle m_Handle;
};
