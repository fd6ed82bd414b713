// CKalmoranView: the view that fills the main frame's client area. It owns the record window, made on the
// first paint with the application's pane switches and kept at the client size, shows the document's
// recording in it, answers the document's and the frame's questions about the shown windows, turns
// space and backspace (also pressed in a curve window) into the folder's next and previous file, and
// prints: one page (the live curves window under a fixed header) or a report, to a printer, a PDF, the
// preview or an image, all through one page loop.
#pragma once

#include "app/report_settings.h"
#include "app/view_window.h"
#include "recordwnd/record_wnd.h"
#include "model/record.h"
#include "platform/qt/gdi_types.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>
#include <memory>

class CKalmoranApp;
class QImage;
class QPrinter;

class CKalmoranView : public QWidget, public tvr::app::CViewWindow {
public:
    static constexpr std::uint32_t kKeyDown = 0x0100;
    static constexpr std::int32_t kEventKey = 7;
    // Shows a rectangle's position and size in the status bar; lParam points to a CTVRRect.
    static constexpr std::uint32_t kMsgShowRect = 0x0407;
    // "Printing failed" (German at the id, English at id + 1000).
    static constexpr std::int32_t kPrintFailedText = 4581;
    // "A report has at most 1000 pages ..." (German at the id, English at id + 1000).
    static constexpr std::int32_t kReportPagesCutText = 80600;

    explicit CKalmoranView(CKalmoranApp& app, QWidget* parent = nullptr);
    ~CKalmoranView() override;

    CTVRRecordWnd& GetRecordWnd() { return m_RecordWnd; }
    HWND GetHwnd() const { return m_Handle.Get(); }
    // Creates the record window when it does not exist yet (what the first paint does).
    void OnDraw();
    void CreateBeforeFirstPaint() override { OnDraw(); }
    std::string GetPaneSizes() const override;
    void SetPaneSizes(const std::string& sizes) override;
    void OnUpdate(std::intptr_t hint);
    // Space opens the next file of the folder, backspace the previous one; true when handled.
    bool OnKeyDown(std::uint32_t key);
    // "Pos: left,top" and "Size: widthxheight" (in the language) into status bar panes 2 and 3.
    void OnShowRect(const CTVRRect& rect);

    // ---- printing: one page loop for printer, PDF, preview and image ----
    const CReportSettings& GetPrintSettings() const { return m_ReportSettings; }
    void SetPrintSettings(const CReportSettings& settings) { m_ReportSettings = settings; }
    // Pages of the current settings: 1 for the single page, the page count (not below 0) for a report.
    std::int32_t GetPrintPageCount() const;
    // The pages the print dialog offers: 1..1 or 1..count. False when there is no page to print.
    bool OnPreparePrinting(std::int32_t& firstPage, std::int32_t& lastPage) const;
    // Draws page `page` (from 1) of `pageCount` into the context. pageRect is the page in device pixels
    // with its origin at 0; pxPerMmX/Y are the device's pixels per millimetre.
    void OnPrint(HDC dc, const CTVRRect& pageRect, double pxPerMmX, double pxPerMmY, std::int32_t page,
                 std::int32_t pageCount);
    // After a print or preview: the main menu shows the current language again.
    void OnEndPrinting();
    // Every page of the current settings onto the printer (a PDF when it has an output file name), within
    // the page range it carries (all pages without one), without any dialog. A printer or file that cannot
    // be opened shows "Printing failed" and gives false: nothing counts as printed. No page to print
    // begins nothing (no file is written) and gives true.
    bool PrintPagesTo(QPrinter& printer);
    // Page `page` of the current settings into the image (made Format_RGB32 and white first); its dots per
    // metre give the density. False when nothing could be drawn.
    bool PrintPageTo(QImage& image, std::int32_t page);
    // Page `page` of the current settings as the printer prints it, shrunk onto `paper` (an image of the
    // printer's whole paper, at any size): laid out and measured for the printer, drawn as on paper.
    bool DrawPreviewPage(QImage& paper, const QPrinter& printer, std::int32_t page);
    // The single page's texts (print line, date line, title, comment); returns the comment's top.
    std::int32_t DrawPageHeader(HDC dc, const CTVRRect& pageRect);
    // The single page: DrawPageHeader, then the live curves window in the rectangle left between them.
    void PrintSinglePage(HDC dc, const CTVRRect& pageRect);
    // Where the single page puts the picture for the comment's top; empty or inverted when a long comment
    // leaves no room (then no picture is drawn).
    static CTVRRect SinglePagePictureRect(const CTVRRect& pageRect, std::int32_t commentTop);
    // The printer of every print: the application's one printer, or one of the view's own without a frame.
    QPrinter& Printer();

    // ---- tvr::app::CViewWindow ----
    QWidget* Widget() override { return this; }
    QWidget* FirstTabStop() override { return m_RecordWnd.FirstTabStop(); }
    QWidget* LastTabStop() override { return m_RecordWnd.LastTabStop(); }
    bool OnCommand(std::uint32_t command) override;
    bool IsSpectraShown() const override { return m_RecordWnd.IsFFTWindowShown(); }
    // Copies the settings, then the print dialog and the pages, or the preview (its pages drawn by the
    // same loop); the menu is relocalised afterwards.
    void PrintWithSettings(const CReportSettings& settings, bool preview) override;
    // The report dialog; on OK the settings hold the report and its preview opens (view_report.cpp).
    void PrintReport(CReportSettings& settings) override;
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
    void AskAboutManyChannels(const std::function<void()>& ask) const override;
    std::int32_t GetDisplayKind() const override;
    std::int32_t GetXAxisType() const override;
    // The curves window's shown X range, reference time, axis type, standard values and unit (through the
    // display's X channel when the axis reads it); false while the curves window does not exist.
    bool GetSaveRangeRequest(tvr::app::SaveSelectiveRequest& request) const override;
    // The markers of the curves window's plot of the channel move by the shift.
    void ShiftChannelMarkers(const CTVRChannel& channel, double shift) override;
    void RemoveChannelPlots(const CTVRChannel& channel) override;
    void UpdateAll() override { m_RecordWnd.UpdateAll(); }
    void ShowPane(std::uint32_t command, bool show) override;
    bool IsPaneShown(std::uint32_t command) const override;
    void RelayoutView() override { m_RecordWnd.OnSize(); }
    void SetLanguage(std::int32_t language) override;
    // The empty curves window's text: how to open a recording, in the language.
    void ShowOpenHint(std::int32_t language);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam);
    void ApplyPaneSwitches();
    void ShowPrintFailure();
    CTVRRecord& PrintedRecord();

    CKalmoranApp& m_app;
    CTVRRecordWnd m_RecordWnd;
    bool m_bFirstDraw = true;
    CReportSettings m_ReportSettings;
    CTVRRecord m_SpectraRecord;
    tvr::platform::WindowHandle m_Handle;
    std::unique_ptr<QPrinter> m_OwnPrinter;
    CTVRRecord m_EmptyRecord;
};
