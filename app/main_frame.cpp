#include "app/main_frame.h"

#include "app/about_dlg.h"
#include "app/commands.h"
#include "app/icons.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "foundation/file.h"
#include "foundation/tools.h"
#include "platform/qt/access_keys.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/window_frame.h"
#include "platform/sample_storage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QKeyEvent>

#include <algorithm>
#include <string>
#include <charconv>

using namespace tvr::app;

namespace {

// The first local file of a drop in the file system's text; empty when the drop holds none.
std::string FirstLocalFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls()) return std::string();
    for (const QUrl& url : data->urls()) {
        // The path as the system's bytes: a name that is no UTF-8 comes percent-encoded byte for byte.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    }
    return std::string();
}

CTVRString DecimalText(double value, int decimals)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    return CTVRString(std::string(buffer, result.ptr));
}

}  // namespace

CMainFrame::CMainFrame(CKalmoranApp& app, std::unique_ptr<CViewWindow> view)
    : m_app(app), m_view(std::move(view))
{
    if (!m_view) m_view = std::make_unique<CKalmoranView>(app);
    m_app.SetHost(this);
    m_app.SetSaveHook([this] { return m_app.DoFileSaveAs(false); });
    m_reportSettings.HeaderTemplate = app.m_reportTopLine;
    m_reportSettings.FooterTemplate = app.m_reportBottomLine;
    m_reportSettings.MarginLeft = app.m_reportMarginLeft;
    m_reportSettings.MarginRight = app.m_reportMarginRight;
    m_reportSettings.MarginTop = app.m_reportMarginTop;
    m_reportSettings.MarginBottom = app.m_reportMarginBottom;
}

CMainFrame::~CMainFrame()
{
    if (m_helpWindow) delete m_helpWindow.data();
    m_app.SetSaveHook(nullptr);
    // The document outlives the frame; from now on it talks to a shell without windows.
    m_app.SetHost(nullptr);
}

QRect CMainFrame::FitClientToArea(const QRect& client, const QMargins& frame, const QRect& available,
                                  bool move)
{
    if (!available.isValid()) return client;
    const int width = std::min(client.width(), available.width() - frame.left() - frame.right());
    const int height = std::min(client.height(), available.height() - frame.top() - frame.bottom());
    QRect fitted(client.topLeft(), QSize(std::max(width, 1), std::max(height, 1)));
    if (!move) return fitted;
    return fitted.translated(tvr::platform::ShiftIntoArea(fitted.marginsAdded(frame), available));
}

void CMainFrame::FitToScreen()
{
    const QRect available = tvr::platform::AvailableArea(*this);
    if (!available.isValid()) return;
    const QRect client = geometry();
    const QMargins frame = tvr::platform::WindowFrameMargins(*this);
    // Before the window is shown its place is the window system's to choose; only its size is ours.
    const QRect fitted = FitClientToArea(client, frame, available, isVisible());
    if (fitted.size() != client.size()) resize(fitted.size());
    if (fitted.topLeft() != client.topLeft())
        this->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}

void CMainFrame::ShowFitted()
{
    show();
    raise();
    // The window manager frames the window after it is shown; only then are its borders and title bar
    // known, and the size fitted before left them off a small screen.
    if (!m_fitWhenFramed) {
        m_fitWhenFramed = true;
        tvr::platform::CallOnceFramed(*this, [this] { FitToScreen(); });
    }
    // Without a window manager nothing frames it; a place outside the screen is mended all the same.
    QTimer::singleShot(0, this, [this] { FitToScreen(); });
}

bool CMainFrame::Create()
{
    setCentralWidget(m_view->Widget());

    m_toolBar = addToolBar(QStringLiteral("Toolbar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar127"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setFloatable(true);
    m_toolBar->setMovable(true);
    m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_toolBar->installEventFilter(this);
    // The button that has the keyboard (F6) says so; the desktop's style draws no focus on tool buttons.
    m_toolBar->setStyleSheet(
        QStringLiteral("QToolButton:focus { border: 2px solid palette(highlight); border-radius: 3px; }"));

    m_statusBar = new CTVRStatusBar(this);
    setStatusBar(m_statusBar);
    m_statusBar->SetIndicators({0, kPaneLock, kPanePolling, kPaneMemory});
    if (m_statusBar->GetPaneCount() != 4) return false;
    m_statusBar->m_nPromptBase = kPromptBase;
    m_statusBar->SetLanguage(m_app.m_language);
    // Panes 2 and 3 stay empty until they have something true to say: a place and size the view reports,
    // the memory of a loaded recording.
    m_statusBar->SetPaneText(2, "");
    m_statusBar->SetPaneText(3, "");
    m_statusBar->SetPaneText(1, "      ");

    for (std::uint32_t id : kToolBarButtons) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = m_toolBar->addAction(ToolBarIcon(id), QString());
        action->setData(id);
        m_statusBar->TrackActionPrompt(action, PromptNumber(id));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        if (QWidget* button = m_toolBar->widgetForAction(action)) button->installEventFilter(this);
    }
    UpdateToolTips();
    connect(m_toolBar, &QToolBar::actionTriggered, this, [this] { ShowIdlePrompt(); });

    m_lockIcons[0] = LockIcon(kIconLocked);
    m_lockIcons[1] = LockIcon(kIconNoPassword);
    m_lockIcons[2] = LockIcon(kIconUnlocked);
    m_statusBar->SetPaneIcon(1, m_lockIcons[1]);
    m_lockIcon = kIconNoPassword;
    m_statusBar->OnSetText("1");

    setDockNestingEnabled(true);
    setWindowIcon(ProgramIcon());

    // Ctrl+O, Ctrl+S, Ctrl+P, Ctrl+N, Ctrl+Q and F1; the editing keys stay with the focused window.
    const std::pair<QKeySequence, std::uint32_t> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN},
        {QKeySequence(Qt::CTRL | Qt::Key_S), ID_FILE_SAVE},
        {QKeySequence(Qt::CTRL | Qt::Key_P), ID_FILE_PRINT},
        {QKeySequence(Qt::CTRL | Qt::Key_N), ID_FILE_NEW},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), ID_APP_EXIT},
        {QKeySequence(Qt::Key_F1), ID_HELP_INDEX}};
    // F6 and Shift+F6 take the keyboard into the tool bar and back, as between the parts of a window.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_F6), QKeySequence(Qt::SHIFT | Qt::Key_F6)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            QWidget* focus = QApplication::focusWidget();
            if (focus != nullptr && m_toolBar->isAncestorOf(focus)) {
                LeaveToolBar();
            } else {
                EnterToolBar();
            }
        });
    }
    for (const auto& [key, id] : keys) {
        auto* shortcut = new QShortcut(key, this);
        const std::uint32_t command = id;
        connect(shortcut, &QShortcut::activated, this, [this, command] {
            if (IsCommandEnabled(command)) OnCommand(command);
        });
    }

    setAcceptDrops(true);
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(250);
    m_fileChangesTold = tvr::platform::FileViewsCut();
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        UpdateToolBar();
        TellChangedRecordingFile();
    });
    m_idleTimer->start();

    UpdateMemoryStatus();
    UpdateTitle();
    RestorePlacement();
    return true;
}

void CMainFrame::RestorePlacement()
{
    m_view->SetPaneSizes(std::string(m_app.m_paneSizes.View()));
    if (m_app.m_windowPlacement.IsEmpty()) return;
    const QByteArray placement =
        QByteArray::fromBase64(QByteArray::fromStdString(std::string(m_app.m_windowPlacement.View())));
    // The window system's own check brings a place on a screen that is gone back onto one; showing the
    // window fits it to the screen's free area (ShowFitted).
    m_placementRestored = restoreGeometry(placement);
}

void CMainFrame::StorePlacement()
{
    m_app.m_windowPlacement = CTVRString(saveGeometry().toBase64().toStdString());
    m_app.m_paneSizes = CTVRString(m_view->GetPaneSizes());
}

// ---------------------------------------------------------------------------------------------------
// commands

bool CMainFrame::OnCommand(std::uint32_t id)
{
    if (m_view->OnCommand(id)) return true;
    switch (id) {
        case ID_PRINT_PAGE:
        case ID_PRINT_PAGE_PREVIEW:
            m_reportSettings.PrintMode = CReportSettings::kModeSinglePage;
            m_view->PrintWithSettings(m_reportSettings, id == ID_PRINT_PAGE_PREVIEW);
            return true;
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_PREVIEW:
            m_view->PrintWithSettings(m_reportSettings, id == ID_FILE_PRINT_PREVIEW);
            return true;
        case ID_PRINT_REPORT:
            // The road keeps the templates and margins in the application when the dialog ends with OK.
            m_view->PrintReport(m_reportSettings);
            return true;
        case ID_FILE_PRINT_SETUP:
            OnPrinterSetup();
            return true;
        case ID_APP_ABOUT:
            OnAbout();
            return true;
        case ID_APP_EXIT:
            close();
            return true;
        case ID_VIEW_TOOLBAR:
            m_toolBar->setVisible(!m_toolBar->isVisible());
            return true;
        case ID_VIEW_STATUS_BAR:
            m_statusBar->setVisible(!m_statusBar->isVisible());
            return true;
        case ID_X_AXIS:
        case ID_CUT_RANGE:
        case ID_FILE_NEW:
            return true;
        default:
            return m_app.OnCommand(id);
    }
}

bool CMainFrame::IsCommandEnabled(std::uint32_t id) const
{
    const CKalmoranDoc* document = m_app.GetDocument();
    const bool locked = document != nullptr && document->IsLocked();
    switch (id) {
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
        case ID_FILE_SAVE_SELECTIVE:
        case ID_X_AXIS:
        case ID_CUT_RANGE:
        case 32787:
            return !locked;
        case ID_SHOW_SPECTRA:
            return m_view->IsSpectraShown();
        case 32794:
        case 32806:
            return false;
        default:
            return true;
    }
}

QKeySequence CMainFrame::ShortcutOf(std::uint32_t id)
{
    // The keys of the frame's table, shown beside the menu items and in the tool tips they belong to. The
    // menu's Save and Print items are the commands Ctrl+S and Ctrl+P reach.
    switch (id) {
        case ID_FILE_OPEN:
            return QKeySequence(Qt::CTRL | Qt::Key_O);
        case ID_FILE_SAVE_AS:
            return QKeySequence(Qt::CTRL | Qt::Key_S);
        case ID_PRINT_PAGE:
            return QKeySequence(Qt::CTRL | Qt::Key_P);
        case ID_APP_EXIT:
            return QKeySequence(Qt::CTRL | Qt::Key_Q);
        case ID_HELP_INDEX:
            return QKeySequence(Qt::Key_F1);
        default:
            return QKeySequence();
    }
}

QString CMainFrame::ToolTipOf(std::uint32_t id) const
{
    // The button's menu item names it: its text without the access key mark, and the key beside it.
    // The save button is the menu's Save item, which the menu carries under the Save As command.
    const std::uint32_t item = id == ID_FILE_SAVE ? ID_FILE_SAVE_AS : id;
    std::int32_t stringId = 0;
    for (const tvr::app::MenuLabel& label : tvr::app::MainMenuLabels())
        if (label.command == item) stringId = label.stringId;
    if (stringId == 0) return QString();
    QString text = tvr::platform::ToQString(CTVRTools::LoadLangString(stringId, m_app.m_language).View());
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    if (text.endsWith(QStringLiteral("..."))) text.chop(3);
    text = text.trimmed();
    const QKeySequence key = ShortcutOf(item);
    if (!key.isEmpty())
        text += QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
    return text;
}

void CMainFrame::UpdateToolTips()
{
    if (m_toolBar == nullptr) return;
    for (QAction* action : m_toolBar->actions()) {
        if (action->isSeparator()) continue;
        const QString tip = ToolTipOf(action->data().toUInt());
        action->setToolTip(tip);
        if (QWidget* button = m_toolBar->widgetForAction(action)) button->setAccessibleName(tip);
    }
}

void CMainFrame::TellChangedRecordingFile()
{
    // The box waits in an event loop of its own, where the timer comes again.
    if (m_tellingFileChange) return;
    const std::uint64_t changes = tvr::platform::CheckViewedFiles();
    if (changes == m_fileChangesTold) return;
    m_fileChangesTold = changes;
    m_tellingFileChange = true;
    CTVRString text = m_app.LoadString(kRecordingFileChangedText);
    text.Replace(CTVRString("%1"), m_app.m_currentPath);
    m_app.MessageBoxText(text, MB_OK | MB_ICONWARNING);
    m_tellingFileChange = false;
}

void CMainFrame::UpdateToolBar()
{
    if (m_toolBar == nullptr) return;
    for (QAction* action : m_toolBar->actions()) {
        if (action->isSeparator()) continue;
        action->setEnabled(IsCommandEnabled(action->data().toUInt()));
    }
}

void CMainFrame::UpdateMenuActions(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->menu() != nullptr) continue;
        const std::uint32_t id = action->data().toUInt();
        action->setEnabled(IsCommandEnabled(id));
        if (id == ID_VIEW_TOOLBAR) action->setChecked(m_toolBar->isVisible());
        if (id == ID_VIEW_STATUS_BAR) action->setChecked(m_statusBar->isVisible());
    }
}

void CMainFrame::SetMainMenu(const std::vector<tvr::platform::PopupMenuItem>& menu)
{
    QMenuBar* bar = menuBar();
    // The bar keeps the menus it made as its children after clear(): without this every rebuild (each
    // opened file, each language switch) would leave the old menus behind. Later, since a rebuild may
    // run from one of their own actions.
    for (const QPointer<QMenu>& old : m_mainMenus)
        if (old) old->deleteLater();
    m_mainMenus.clear();
    bar->clear();
    for (const tvr::platform::PopupMenuItem& top : menu) {
        QMenu* submenu = bar->addMenu(tvr::platform::ToQString(top.text));
        m_mainMenus.emplace_back(submenu);
        for (const tvr::platform::PopupMenuItem& item : top.children) {
            if (item.separator) {
                submenu->addSeparator();
                continue;
            }
            QString text = tvr::platform::ToQString(item.text);
            // The key is shown only: the frame's own shortcuts work it, whether the menu is open or not.
            const QKeySequence key = ShortcutOf(item.command);
            if (!key.isEmpty()) text += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
            QAction* action = submenu->addAction(text);
            action->setData(item.command);
            action->setCheckable(item.checkable);
            action->setChecked(item.checked);
            action->setEnabled(item.enabled);
            m_statusBar->TrackActionPrompt(action, PromptNumber(item.command));
            const std::uint32_t id = item.command;
            connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        }
        tvr::platform::AssignAccessKeys(*submenu);
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { UpdateMenuActions(submenu); });
        connect(submenu, &QMenu::aboutToHide, this, [this] { ShowIdlePrompt(); });
    }
    bar->update();
}

void CMainFrame::ShowIdlePrompt()
{
    if (m_statusBar != nullptr) m_statusBar->OnSetText("1");
}

void CMainFrame::OnAbout()
{
    CAboutDlg dialog(m_app.m_language, this);
    dialog.exec();
}

QPrinter* CMainFrame::GetPrinter()
{
    if (!m_printer) m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_printer.get();
}

void CMainFrame::OnPrinterSetup()
{
    if (CUiServices* ui = m_app.GetUiServices()) ui->RunPageSetupDialog(*GetPrinter());
}

void CMainFrame::ShowHelp(std::int32_t language)
{
    // The pages are resources of the program: nothing is written anywhere to show them.
    if (!m_helpWindow) {
        m_helpWindow = new QTextBrowser();
        m_helpWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_helpWindow->setAttribute(Qt::WA_QuitOnClose, false);
        m_helpWindow->setOpenLinks(true);
        m_helpWindow->setOpenExternalLinks(false);
        // Escape closes it, as it closes every other window the program opens over its main window.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_helpWindow);
        connect(escape, &QShortcut::activated, m_helpWindow.data(), &QWidget::close);
        // As large as reads well, never larger than the screen's free area with the window's borders (a
        // small screen, a large scale): the whole window, title bar and lower edge, stays on the screen.
        QSize size(720, 640);
        const QRect available = tvr::platform::AvailableArea(*this);
        const QMargins frame = tvr::platform::WindowFrameMargins(*this);
        if (available.isValid())
            size = size.boundedTo(QSize(available.width() - frame.left() - frame.right(),
                                        available.height() - frame.top() - frame.bottom()));
        m_helpWindow->resize(size.expandedTo(QSize(200, 150)));
        // A window without a parent opens where the system puts it, which may be over this window's menus
        // and tool bar: it opens centred on the main window, as the dialogs do, inside the free area.
        QRect outer(geometry().center() - m_helpWindow->rect().center(), m_helpWindow->size());
        outer = outer.marginsAdded(frame);
        if (available.isValid()) outer.translate(tvr::platform::ShiftIntoArea(outer, available));
        m_helpWindow->move(outer.topLeft());
    }
    ShowHelpPages(language);
    m_helpWindow->show();
    m_helpWindow->raise();
}

void CMainFrame::ShowHelpPages(std::int32_t language)
{
    m_helpWindow->setWindowTitle(tvr::platform::ToQString(CTVRTools::LoadLangString(80450, language).View()));
    m_helpWindow->setWindowIcon(ProgramIcon());
    m_helpWindow->setSource(
        QUrl(language == 1 ? QStringLiteral("qrc:/help/en.html") : QStringLiteral("qrc:/help/de.html")));
}

// ---------------------------------------------------------------------------------------------------
// language, title, status

void CMainFrame::SetLanguage(std::int32_t language)
{
    m_view->SetLanguage(language);
    if (m_statusBar != nullptr) m_statusBar->SetLanguage(language);
    UpdateToolTips();
    // An open help window turns to the pages of the new language, as every other window does.
    if (m_helpWindow) ShowHelpPages(language);
    UpdateTitle();
}

CTVRString CMainFrame::BuildTitle() const
{
    CTVRString title;
    const std::string_view path = m_app.m_currentPath.View();
    // A path of this system, where '\\' is a character of a name: "w\\x.kmd" is the file's whole name.
    const std::size_t slash = path.rfind('/');
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (!name.empty()) {
        title += CTVRString(name);
        title += " - ";
    }
    title += CTVRTools::LoadLangString(4001, m_app.m_language);
    title += " ";
    title += CTVRTools::LoadLangString(4000, m_app.m_language);
    return title;
}

void CMainFrame::UpdateTitle() { setWindowTitle(tvr::platform::ToQString(BuildTitle().View())); }

CTVRString CMainFrame::FormatMemoryText(std::uint64_t bytes)
{
    CTVRString text("Mem: ");
    constexpr std::uint64_t kKiB = 1024;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    if (bytes < kKiB) {
        text += CTVRString(std::to_string(bytes));
        text += " Bytes";
    } else if (bytes < kMiB) {
        text += CTVRString(std::to_string(bytes / kKiB));
        text += " kB";
    } else {
        const double megabytes = static_cast<double>(bytes) / static_cast<double>(kMiB);
        if (megabytes < 10.0)
            text += DecimalText(megabytes, 2);
        else if (megabytes < 100.0)
            text += DecimalText(megabytes, 1);
        else
            text += CTVRString(std::to_string(bytes / kMiB));
        text += " MB";
    }
    return text;
}

void CMainFrame::UpdateMemoryStatus()
{
    if (m_statusBar == nullptr) return;
    const CKalmoranDoc* document = m_app.GetDocument();
    if (document != nullptr && document->IsLocked()) {
        m_statusBar->EnablePane(1, true);
        m_statusBar->SetPaneIcon(1, m_lockIcons[0]);
        m_lockIcon = kIconLocked;
    } else if (document == nullptr || !document->HasLockPassword()) {
        m_statusBar->EnablePane(1, false);
        m_statusBar->SetPaneIcon(1, m_lockIcons[1]);
        m_lockIcon = kIconNoPassword;
    } else {
        m_statusBar->EnablePane(1, true);
        m_statusBar->SetPaneIcon(1, m_lockIcons[2]);
        m_lockIcon = kIconUnlocked;
    }
    // The icon's meaning in words, for those who do not see it.
    const std::int32_t lockText = m_lockIcon == kIconLocked     ? 80807
                                  : m_lockIcon == kIconUnlocked ? 80809
                                                                : 80808;
    m_statusBar->SetPaneName(
        1, tvr::platform::ToQString(CTVRTools::LoadLangString(lockText, m_app.m_language).View()));
    m_statusBar->EnablePane(2, false);
    m_statusBar->SetPaneText(2, "");
    // A lock change also changes what may be saved.
    UpdateToolBar();
    if (document == nullptr || document->GetRecord().GetChannels().GetCount() == 0) {
        // No recording, no memory to tell of: the last one's figure would read as this one's.
        m_statusBar->EnablePane(3, false);
        m_memoryText.Empty();
        m_statusBar->SetPaneText(3, "");
        return;
    }
    m_memoryText = FormatMemoryText(document->GetRecord().GetChannels().GetMemorySize());
    m_statusBar->EnablePane(3, true);
    m_statusBar->SetPaneText(3, m_memoryText);
}

void CMainFrame::SetStatusPanes(const CTVRString& text2, const CTVRString& text3)
{
    m_statusBar->EnablePane(2, true);
    m_statusBar->SetPaneText(2, text2);
    m_statusBar->EnablePane(3, true);
    m_statusBar->SetPaneText(3, text3);
}

void CMainFrame::BeginWaitCursor()
{
    if (m_waitDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::EndWaitCursor()
{
    if (m_waitDepth > 0 && --m_waitDepth == 0) QApplication::restoreOverrideCursor();
}

void CMainFrame::ShowWorkPrompt(std::int32_t stringId)
{
    // The bar shows prompts by their number above its base, so the text follows a change of language.
    if (m_statusBar != nullptr) m_statusBar->OnSetText(std::to_string(stringId - kPromptBase).c_str());
}

void CMainFrame::EndWorkPrompt() { ShowIdlePrompt(); }

// ---------------------------------------------------------------------------------------------------
// window events

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // A close that arrives while this one asks about the changes (a second click on the window's close
    // box, the end of the session) waits for that answer: two questions, and a close under the first.
    if (m_inClose) {
        event->ignore();
        return;
    }
    m_inClose = true;
    const struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inClose};
    m_view->FocusCurvesWindow();
    // A save the user cancelled in the file chooser cancels the close too: the changes stay. A failed
    // save has told the user already.
    if (!m_app.AskSaveChangesBeforeLeaving()) {
        event->ignore();
        return;
    }
    m_closing = true;
    StorePlacement();
    m_app.SaveSettings();
    // Options the close could not keep are said now: the program's loop ends with the window.
    m_app.ShowStoreTroubles();
    if (m_helpWindow) m_helpWindow->close();
    event->accept();
}

std::vector<QWidget*> CMainFrame::ToolBarStops() const
{
    std::vector<QWidget*> stops;
    for (QAction* action : m_toolBar->actions()) {
        if (action->isSeparator() || !action->isEnabled() || !action->isVisible()) continue;
        if (QWidget* button = m_toolBar->widgetForAction(action); button != nullptr && button->isVisible())
            stops.push_back(button);
    }
    return stops;
}

void CMainFrame::EnterToolBar()
{
    if (m_toolBar == nullptr || !m_toolBar->isVisible()) return;
    UpdateToolBar();
    const std::vector<QWidget*> stops = ToolBarStops();
    if (stops.empty()) return;
    m_focusBeforeToolBar = QApplication::focusWidget();
    // As by Tab: the button shows the focus frame that keys put there.
    stops.front()->setFocus(Qt::TabFocusReason);
}

void CMainFrame::LeaveToolBar()
{
    QWidget* back = m_focusBeforeToolBar.data();
    if (back == nullptr || !back->isVisible() || !back->isEnabled())
        back = m_view != nullptr ? m_view->Widget() : nullptr;
    m_focusBeforeToolBar = nullptr;
    if (back != nullptr) back->setFocus(Qt::TabFocusReason);
}

bool CMainFrame::OnToolBarKey(QWidget* button, QKeyEvent* key)
{
    const bool vertical = m_toolBar->orientation() == Qt::Vertical;
    const std::vector<QWidget*> stops = ToolBarStops();
    const auto at = std::find(stops.begin(), stops.end(), button);
    if (stops.empty() || at == stops.end()) {
        if (key->key() == Qt::Key_Escape) LeaveToolBar();
        return key->key() == Qt::Key_Escape;
    }
    const std::size_t count = stops.size();
    const std::size_t here = static_cast<std::size_t>(at - stops.begin());
    std::size_t next = here;
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Along the bar: Left and Right when it lies, Up and Down when it stands.
            const bool along = vertical ? (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)
                                        : (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right);
            if (!along) return true;
            const bool back = key->key() == Qt::Key_Left || key->key() == Qt::Key_Up;
            next = back ? (here + count - 1) % count : (here + 1) % count;
            break;
        }
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = count - 1;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space: {
            // The command may open a dialog or change the window: the keyboard goes back first.
            auto* tool = qobject_cast<QToolButton*>(button);
            QAction* action = tool != nullptr ? tool->defaultAction() : nullptr;
            LeaveToolBar();
            if (action != nullptr && action->isEnabled()) action->trigger();
            return true;
        }
        case Qt::Key_Tab:
            // Forward out of the bar, which stands above the window: to the window's first stop.
            m_focusBeforeToolBar = m_view != nullptr ? m_view->FirstTabStop() : nullptr;
            LeaveToolBar();
            return true;
        case Qt::Key_Backtab:
            // Backward out of the bar: round to the window's last stop, as Shift+Tab goes round from the
            // first.
            m_focusBeforeToolBar = m_view != nullptr ? m_view->LastTabStop() : nullptr;
            LeaveToolBar();
            return true;
        case Qt::Key_Escape:
            LeaveToolBar();
            return true;
        default:
            return false;
    }
    stops[next]->setFocus(Qt::TabFocusReason);
    return true;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched != m_toolBar && m_toolBar != nullptr) {
        auto* button = qobject_cast<QWidget*>(watched);
        if (button != nullptr && m_toolBar->isAncestorOf(button) &&
            OnToolBarKey(button, static_cast<QKeyEvent*>(event)))
            return true;
    }
    // Leaving the tool bar ends its prompt, as closing a menu does.
    if (watched == m_toolBar && event->type() == QEvent::Leave) ShowIdlePrompt();
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (!FirstLocalFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const std::string path = FirstLocalFile(event->mimeData());
    if (path.empty()) return;
    event->acceptProposedAction();
    CKalmoranDoc* document = m_app.GetDocument();
    if (document == nullptr) return;
    // The file that is already the document is not loaded again.
    if (!m_app.m_currentPath.IsEmpty()) {
        const QString current =
            QFileInfo(QString::fromStdString(tvr::foundation::ToSystemPath(m_app.m_currentPath)))
                .canonicalFilePath();
        const QString dropped = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
        if (!current.isEmpty() && current == dropped) return;
    }
    document->OnOpenSystemPath(path);
}
