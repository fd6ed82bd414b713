// CMainFrame: the top-level window. It carries the main menu (built by the application), tool bar 127, the
// status bar with its prompts, lock icon and memory read-out, and the title; it hosts the view, routes
// commands (the view first, then the frame, then the application), enables them while idle, accepts
// dropped files and writes the options when it closes. It is the application's shell host: the view's part
// of that service goes to the view.
#pragma once

#include "app/report_settings.h"
#include "app/view_window.h"
#include "controls/status_bar.h"
#include "foundation/string.h"

#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QTextBrowser>

#include <cstdint>
#include <memory>
#include <vector>

class CKalmoranApp;
class QTimer;
class QToolBar;

class CMainFrame : public QMainWindow, public tvr::app::CShellHost {
public:
    // Lock pane icons (their resource numbers).
    static constexpr std::int32_t kIconLocked = 159;
    static constexpr std::int32_t kIconNoPassword = 160;
    static constexpr std::int32_t kIconUnlocked = 161;
    // Status bar indicators, left to right.
    static constexpr std::uint32_t kPaneLock = 61448;
    static constexpr std::uint32_t kPanePolling = 61450;
    static constexpr std::uint32_t kPaneMemory = 61449;

    // Registers itself with the application (frame pointer, shell host, save question's save road). The
    // view fills the client area; null makes the program's own view (CKalmoranView).
    explicit CMainFrame(CKalmoranApp& app, std::unique_ptr<tvr::app::CViewWindow> view = nullptr);
    ~CMainFrame() override;

    // Tool bar, status bar with its panes and prompts, icons, drops, memory read-out. False when a part
    // could not be made (the start then fails).
    bool Create();

    // The first size: kFirstSize where the screen's free area holds it with the window's borders, else as
    // much of it as the area holds, borders and title bar included. A shown window is also moved into the
    // area. The program calls it before the window is shown; ShowFitted calls it again once the window
    // manager has framed the window.
    static constexpr QSize kFirstSize{1280, 800};
    // True when Create brought back the place and size the window had when the program last ended.
    bool IsPlacementRestored() const { return m_placementRestored; }
    void FitToScreen();
    // Shows and raises the window, and fits it again when its frame becomes known.
    void ShowFitted();
    // The client rectangle of a window at `client`, with `frame` around it, on a screen whose free area is
    // `available`: no larger than the area holds and, with `move`, moved to lie inside it.
    static QRect FitClientToArea(const QRect& client, const QMargins& frame, const QRect& available,
                                 bool move);

    // Routes a command: the view, the frame, the application. True when someone handled it.
    bool OnCommand(std::uint32_t id);
    // The enable rule of a command while idle.
    bool IsCommandEnabled(std::uint32_t id) const;
    // One pass of the enable table over the tool bar's buttons (the menus update when they open).
    void UpdateToolBar();
    // Samples used from the recording's file where they lie show what the file holds: when another
    // program cut or rewrote the file, the user is told once for each time it happened.
    void TellChangedRecordingFile();
    // The text of that message.
    static constexpr std::int32_t kRecordingFileChangedText = 81040;

    void SetLanguage(std::int32_t language) override;
    void UpdateMemoryStatus() override;
    void UpdateTitle() override;
    void SetStatusPanes(const CTVRString& text2, const CTVRString& text3) override;
    // "Mem: " and the size in Bytes, kB or MB (1024-based; '.' as decimal point whatever the locale).
    static CTVRString FormatMemoryText(std::uint64_t bytes);
    // File name of the current path, " - " when there is one, product title, blank, version.
    CTVRString BuildTitle() const;

    CTVRStatusBar* StatusBar() const { return m_statusBar; }
    QToolBar* ToolBar() const { return m_toolBar; }
    tvr::app::CViewWindow& View() const { return *m_view; }
    std::int32_t GetLockIcon() const { return m_lockIcon; }
    const CTVRString& GetMemoryText() const { return m_memoryText; }
    CReportSettings& GetReportSettings() { return m_reportSettings; }
    QPrinter* GetPrinter() override;
    QTextBrowser* HelpWindow() const { return m_helpWindow; }

    // ---- shell host: the frame's part ----
    void SetMainMenu(const std::vector<tvr::platform::PopupMenuItem>& menu) override;
    void ShowHelp(std::int32_t language) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void ShowWorkPrompt(std::int32_t stringId) override;
    void EndWorkPrompt() override;
    // ---- shell host: the view's part, handed on ----
    void FocusCurvesWindow() override { m_view->FocusCurvesWindow(); }
    void FocusView() override { m_view->FocusView(); }
    void ShowDocument() override { m_view->ShowDocument(); }
    void EnableCurveWindows(bool enable) override { m_view->EnableCurveWindows(enable); }
    void SetDisplaySettings(const CTVRDisplaySettings& settings) override
    {
        m_view->SetDisplaySettings(settings);
    }
    void SetChannelSelection(const CTVRChannelList& selection) override
    {
        m_view->SetChannelSelection(selection);
    }
    void ClearContents() override { m_view->ClearContents(); }
    void SetReadOnly(bool readOnly) override { m_view->SetReadOnly(readOnly); }
    bool IsRecordWindowModified() const override { return m_view->IsRecordWindowModified(); }
    void ClearRecordWindowModified() override { m_view->ClearRecordWindowModified(); }
    CTVRRecord* GetSpectraRecord() override { return m_view->GetSpectraRecord(); }
    void GetChannelSelection(CTVRChannelList& list) override { m_view->GetChannelSelection(list); }
    bool IsChannelCurveShown(const CTVRChannel& channel) const override
    {
        return m_view->IsChannelCurveShown(channel);
    }
    bool IsChannelValueListShown(const CTVRChannel& channel) const override
    {
        return m_view->IsChannelValueListShown(channel);
    }
    bool IsXChannel(const CTVRChannel& channel) const override { return m_view->IsXChannel(channel); }
    void AskAboutManyChannels(const std::function<void()>& ask) const override
    {
        m_view->AskAboutManyChannels(ask);
    }
    std::int32_t GetDisplayKind() const override { return m_view->GetDisplayKind(); }
    std::int32_t GetXAxisType() const override { return m_view->GetXAxisType(); }
    bool GetSaveRangeRequest(tvr::app::SaveSelectiveRequest& request) const override
    {
        return m_view->GetSaveRangeRequest(request);
    }
    void ShiftChannelMarkers(const CTVRChannel& channel, double shift) override
    {
        m_view->ShiftChannelMarkers(channel, shift);
    }
    void RemoveChannelPlots(const CTVRChannel& channel) override { m_view->RemoveChannelPlots(channel); }
    void UpdateAll() override { m_view->UpdateAll(); }
    void ShowPane(std::uint32_t command, bool show) override { m_view->ShowPane(command, show); }
    bool IsPaneShown(std::uint32_t command) const override { return m_view->IsPaneShown(command); }
    void RelayoutView() override { m_view->RelayoutView(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The help window's title and pages in the language.
    void ShowHelpPages(std::int32_t language);
    // The key a menu item's command has, empty when none.
    static QKeySequence ShortcutOf(std::uint32_t id);
    QString ToolTipOf(std::uint32_t id) const;
    void UpdateToolTips();
    // The keyboard's road into the tool bar (F6, Shift+F6), along it and back to where it came from.
    void EnterToolBar();
    void LeaveToolBar();
    bool OnToolBarKey(QWidget* button, QKeyEvent* key);
    std::vector<QWidget*> ToolBarStops() const;
    // The main window's place, size, maximised state and pane sizes from the options, and back into them.
    void RestorePlacement();
    void StorePlacement();
    void UpdateMenuActions(QMenu* menu);
    void ShowIdlePrompt();
    void OnAbout();
    void OnPrinterSetup();

    CKalmoranApp& m_app;
    std::unique_ptr<tvr::app::CViewWindow> m_view;
    CTVRStatusBar* m_statusBar = nullptr;
    QToolBar* m_toolBar = nullptr;
    // The window that had the keyboard before it went into the tool bar.
    QPointer<QWidget> m_focusBeforeToolBar;
    CReportSettings m_reportSettings;
    CTVRString m_memoryText;
    QIcon m_lockIcons[3];
    std::int32_t m_lockIcon = 0;
    QTimer* m_idleTimer = nullptr;
    std::uint64_t m_fileChangesTold = 0;
    bool m_tellingFileChange = false;
    QPointer<QTextBrowser> m_helpWindow;
    std::vector<QPointer<QMenu>> m_mainMenus;  // the menu bar's menus of the last SetMainMenu
    // Made on first use: a printer loads the print system's plugin, which start-up need not wait for.
    std::unique_ptr<QPrinter> m_printer;
    std::int32_t m_waitDepth = 0;
    bool m_closing = false;
    bool m_inClose = false;  // closeEvent is on the stack (its question or file chooser stands)
    bool m_fitWhenFramed = false;
    bool m_placementRestored = false;
};
