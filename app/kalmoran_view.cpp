/*
 * Hosts a record window that covers this widget and ties it to the application, which keeps a
 * pointer to the view while it exists. The record window is only built on the first paint, so
 * everything that sizes or focuses it checks that it has been created. Space and Backspace,
 * whether from Qt key events or from key messages the curves and spectra windows send to the
 * view's handle, open the document's next or previous file. Commands, pane switches, channel
 * selection and queries about curves and axes are passed on to the record window's curves, spectra
 * and tree parts.
 */
#include "app/kalmoran_view.h"

#include "app/commands.h"
#include "app/dialog_entries.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <QKeyEvent>
#include <QPrinter>
#include <QResizeEvent>

#include <charconv>
#include <string>

using namespace tvr::app;

namespace {

// Both key paths, Qt events and handle messages, reach OnKeyDown with these codes.
constexpr std::uint32_t kKeySpace = 0x20;
constexpr std::uint32_t kKeyBackspace = 0x08;
// Language string id passed to LoadLangString for the curves window overlay.
constexpr std::int32_t kOpenHint = 80703;

}  // namespace

CKalmoranView::CKalmoranView(CKalmoranApp& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_RecordWnd(this)
{
    // The view registers with the application before anything else, and the destructor removes it.
    m_app.m_pView = this;
    // Messages sent to this handle go to WindowProc; the curve windows send their key events to it
    // once OnDraw has registered them.
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    // The record window covers the view: Tab goes to the record window's panes, not to the view.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(200, 150);
    ApplyPaneSwitches();
}

// Copies the application's seven show flags onto the record window; it runs in the constructor and
// again just before the record window is created.
void CKalmoranView::ApplyPaneSwitches()
{
    m_RecordWnd.ShowTitle(m_app.m_showTitle);
    m_RecordWnd.ShowChTree(m_app.m_showChTree);
    m_RecordWnd.ShowValues(m_app.m_showValues);
    m_RecordWnd.ShowComment(m_app.m_showComment);
    m_RecordWnd.ShowVariables(m_app.m_showVariables);
    m_RecordWnd.ShowFFTWindow(m_app.m_showSpectra);
    m_RecordWnd.ShowProcessWindow(m_app.m_showProcess);
}

CKalmoranView::~CKalmoranView()
{
    // Destroying the handle first stops messages reaching WindowProc while members are being torn
    // down.
    m_Handle.Destroy();
    // The pointer is cleared only if it still names this view, so a view registered after this one
    // stays registered.
    if (m_app.m_pView == this) m_app.m_pView = nullptr;
}

void CKalmoranView::OnDraw()
{
    // One-time setup on the first paint; later paints return here and leave drawing to the record
    // window.
    if (!m_bFirstDraw) return;
    m_bFirstDraw = false;
    ApplyPaneSwitches();
    // Created at the widget's size at that moment; later sizes come through resizeEvent.
    m_RecordWnd.Create("Kurvenfenster", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, width(), height()), this);
    m_RecordWnd.setGeometry(rect());
    // Keys pressed in a curve window reach the view's key handler.
    m_RecordWnd.GetCurvesWindow().RegisterEvent(kEventKey, kKeyDown, GetHwnd());
    m_RecordWnd.GetSpectraWindow().RegisterEvent(kEventKey, kKeyDown, GetHwnd());
    ShowOpenHint(m_app.m_language);
    m_RecordWnd.setFocus();
}

void CKalmoranView::ShowOpenHint(std::int32_t language)
{
    // The curves window shows it while it has nothing else to show: how a recording comes in.
    m_RecordWnd.GetCurvesWindow().SetOverlayText(CTVRTools::LoadLangString(kOpenHint, language),
                                                 static_cast<COLORREF>(-1), false);
}

void CKalmoranView::SetLanguage(std::int32_t language)
{
    m_RecordWnd.SetLanguage(language);
    ShowOpenHint(language);
}

// Produces "title,bottom,tree", e.g. sizes 40, 120 and 180 give "40,120,180", the form
// SetPaneSizes reads back.
std::string CKalmoranView::GetPaneSizes() const
{
    const CTVRRecordWnd::PaneSizes sizes = m_RecordWnd.GetPaneSizes();
    return std::to_string(sizes.title) + "," + std::to_string(sizes.bottom) + "," +
           std::to_string(sizes.tree);
}

void CKalmoranView::SetPaneSizes(const std::string& text)
{
    // Three numbers or nothing: a damaged entry leaves the default sizes.
    int values[3] = {};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    // "40,120,180" is accepted; "40,120" stops at the missing second comma, "40, 120,180" at the
    // space, and "-5,120,180" at the negative value.
    for (int i = 0; i < 3; ++i) {
        const auto [next, error] = std::from_chars(at, end, values[i]);
        // A number too large for int makes from_chars report out of range, which also leaves the
        // sizes unchanged.
        if (error != std::errc() || values[i] < 0) return;
        at = next;
        if (i < 2) {
            if (at == end || *at != ',') return;
            ++at;
        }
    }
    // Trailing text such as "40,120,180x" rejects the whole entry.
    if (at != end) return;
    m_RecordWnd.SetPaneSizes({values[0], values[1], values[2]});
}

void CKalmoranView::paintEvent(QPaintEvent* /*event*/) { OnDraw(); }

void CKalmoranView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Before the first paint the record window does not exist yet; OnDraw then sets its geometry
    // itself.
    if (m_RecordWnd.IsCreated()) m_RecordWnd.setGeometry(rect());
}

void CKalmoranView::keyPressEvent(QKeyEvent* event)
{
    // Only Space and Backspace are mapped; any other key becomes 0 and goes straight to the base
    // class.
    const std::uint32_t key = event->key() == Qt::Key_Space       ? kKeySpace
                              : event->key() == Qt::Key_Backspace ? kKeyBackspace
                                                                  : 0;
    if (key == 0 || !OnKeyDown(key)) QWidget::keyPressEvent(event);
}

bool CKalmoranView::OnKeyDown(std::uint32_t key)
{
    CKalmoranDoc* document = m_app.GetDocument();
    // Both keys count as handled even without a document, so the base class never receives them.
    if (key == kKeySpace) {
        if (document != nullptr) document->OpenNextFile();
        return true;
    }
    if (key == kKeyBackspace) {
        if (document != nullptr) document->OpenPreviousFile();
        return true;
    }
    return false;
}

LRESULT CKalmoranView::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // For key messages wParam carries the key code; OnKeyDown's result is not used, and 0 is
    // always returned.
    if (message == kKeyDown) OnKeyDown(static_cast<std::uint32_t>(wParam));
    // lParam holds the address of a rectangle; a zero lParam is ignored.
    if (message == kMsgShowRect && lParam != 0) OnShowRect(*reinterpret_cast<const CTVRRect*>(lParam));
    return 0;
}

void CKalmoranView::OnShowRect(const CTVRRect& rect)
{
    // With left 10, top 20, width 300 and height 200 this yields "Pos: 10,20" and "<loaded
    // string>: 300x200".
    const std::string position = "Pos: " + std::to_string(rect.left) + "," + std::to_string(rect.top);
    const std::string size = std::string(m_app.LoadString(10382).View()) + ": " +
                             std::to_string(rect.Width()) + "x" + std::to_string(rect.Height());
    m_app.Host().SetStatusPanes(CTVRString(position), CTVRString(size));
}

void CKalmoranView::OnUpdate(std::intptr_t hint)
{
    // A zero hint leaves the shown recording unchanged.
    if (hint != 0) ShowDocument();
}

void CKalmoranView::ShowDocument()
{
    CKalmoranDoc* document = m_app.GetDocument();
    if (document == nullptr) return;
    m_app.Host().BeginWaitCursor();
    // The record window receives the document's own record by address, under a wait cursor.
    m_RecordWnd.SetRecord(&document->GetRecord(), m_app.m_programSettingsLoaded);
    m_app.Host().EndWaitCursor();
}

bool CKalmoranView::OnCommand(std::uint32_t command)
{
    // Returns true for the commands handled here, so the caller knows whether to pass a command
    // on.
    switch (command) {
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
            m_app.DoFileSaveAs(false);
            return true;
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_PREVIEW:
            // Print and preview share one path; the flag is true only for preview.
            PrintWithSettings(m_ReportSettings, command == ID_FILE_PRINT_PREVIEW);
            return true;
        case ID_CURVE_OPTIONS: {
            CTVRCurveWnd& curves = m_RecordWnd.GetCurvesWindow();
            const std::int32_t kind = curves.GetDisplayKind();
            // Bars and meters have no panes to arrange: their general page comes first.
            if (curves.IsCreated()) curves.OpenOptionsSheet(kind == 2 || kind == 4 ? 1 : 0);
            return true;
        }
        default:
            return false;
    }
}

void CKalmoranView::FocusCurvesWindow()
{
    // Focus goes to the curves window only once it exists.
    if (m_RecordWnd.GetCurvesWindow().IsCreated()) m_RecordWnd.GetCurvesWindow().setFocus();
}

void CKalmoranView::EnableCurveWindows(bool enable)
{
    // Both windows are switched together so the curves and spectra stay in step.
    m_RecordWnd.GetCurvesWindow().SetAutoRedraw(enable, true);
    m_RecordWnd.GetSpectraWindow().SetAutoRedraw(enable, true);
    // The curves window fits its axes to the new recording only now; the value list, filled while it
    // was switched off, reads its values again as after new data.
    if (enable) m_RecordWnd.GetValuesDialog().SendMessageToList(CTVRValuesDialog::kRefreshMessage, 0, 0);
}

void CKalmoranView::SetDisplaySettings(const CTVRDisplaySettings& settings)
{
    m_RecordWnd.GetCurvesWindow().ApplyPlotSettings(settings, false);
}

void CKalmoranView::SetChannelSelection(const CTVRChannelList& selection)
{
    m_RecordWnd.GetCurvesWindow().ApplyChannelSelection(selection);
    m_RecordWnd.GetSpectraWindow().ApplyChannelSelection(selection);
    // The recording shown filled the tree just before; the selection changed only which curves are shown.
    m_RecordWnd.GetChannelTree().ReloadTicks();
}

CTVRRecord* CKalmoranView::GetSpectraRecord()
{
    // The member record is emptied and refilled on each call; the returned pointer stays valid,
    // but the next call replaces its contents.
    m_SpectraRecord.Reset(false);
    m_RecordWnd.GetSpectraRecord(m_SpectraRecord);
    return &m_SpectraRecord;
}

void CKalmoranView::GetChannelSelection(CTVRChannelList& list)
{
    m_RecordWnd.GetChannelTree().GetChannelSelection(list);
}

bool CKalmoranView::IsChannelCurveShown(const CTVRChannel& channel) const
{
    // The const queries below use const_cast to reach the curves window through the record window.
    return const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow().IsChannelCurveShown(channel);
}

bool CKalmoranView::IsChannelValueListShown(const CTVRChannel& channel) const
{
    return const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow().IsChannelValueListShown(channel);
}

bool CKalmoranView::IsXChannel(const CTVRChannel& channel) const
{
    return const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow().IsXChannel(channel);
}

void CKalmoranView::AskAboutManyChannels(const std::function<void()>& ask) const
{
    const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow().WithPlotNameIndex(ask);
}

std::int32_t CKalmoranView::GetDisplayKind() const
{
    return const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow().GetDisplayKind();
}

std::int32_t CKalmoranView::GetXAxisType() const
{
    const CTVRXAxis* axis = const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow().GetXAxis();
    // With no X axis the type reads as 0.
    return axis != nullptr ? axis->Type : 0;
}

bool CKalmoranView::GetSaveRangeRequest(SaveSelectiveRequest& request) const
{
    CTVRCurveWnd& curves = const_cast<CTVRRecordWnd&>(m_RecordWnd).GetCurvesWindow();
    const CTVRXAxis* axis = curves.GetXAxis();
    // Returns false and leaves the request untouched when there is no window or no axis.
    if (!curves.IsCreated() || axis == nullptr) return false;
    // The reset clears nearestX from any earlier request, so it stays empty outside the X channel
    // branch.
    request = SaveSelectiveRequest();
    request.base = axis->GetStartTime();
    request.minimum = axis->MinValue;
    request.maximum = axis->MaxValue;
    request.xAxisType = axis->Type;
    const CTVRChannel* xChannel = curves.GetXChannel();
    if ((curves.GetDisplayKind() == 1 || curves.UsesXChannelScale()) && xChannel != nullptr) {
        // The axis is read through the X channel: the user sees and types its values.
        request.standardStart = xChannel->GetValueAtX(request.minimum);
        request.standardEnd = xChannel->GetValueAtX(request.maximum);
        request.unit = xChannel->m_unit;
        request.nearestX = [xChannel](double value) { return xChannel->FindXOfNearestValue(value); };
    } else {
        // Without an X channel scale the typed values are the axis values themselves.
        request.standardStart = request.minimum;
        request.standardEnd = request.maximum;
        request.unit = axis->GetUnit();
    }
    return true;
}

void CKalmoranView::ShiftChannelMarkers(const CTVRChannel& channel, double shift)
{
    // A channel without a plot in the curves window is ignored.
    if (CTVRPlot* plot = m_RecordWnd.GetCurvesWindow().FindPlotByChannel(&channel)) plot->ShiftMarkers(shift);
}

void CKalmoranView::RemoveChannelPlots(const CTVRChannel& channel)
{
    // The channel is removed from both the curves and the spectra window.
    m_RecordWnd.GetCurvesWindow().RemoveChannel(&channel, false, false, true);
    m_RecordWnd.GetSpectraWindow().RemoveChannel(&channel, false, false, true);
}

void CKalmoranView::ShowPane(std::uint32_t command, bool show)
{
    // Only these five pane commands are handled; any other command changes nothing.
    switch (command) {
        case ID_SHOW_TITLE:
            m_RecordWnd.ShowTitle(show);
            break;
        case ID_SHOW_CHANNEL_TREE:
            m_RecordWnd.ShowChTree(show);
            break;
        case ID_SHOW_VALUES:
            m_RecordWnd.ShowValues(show);
            break;
        case ID_SHOW_VARIABLES:
            m_RecordWnd.ShowVariables(show);
            break;
        case ID_SHOW_COMMENT:
            m_RecordWnd.ShowComment(show);
            break;
        default:
            break;
    }
}

bool CKalmoranView::IsPaneShown(std::uint32_t command) const
{
    // Any other command reports the pane as hidden.
    switch (command) {
        case ID_SHOW_TITLE:
            return m_RecordWnd.IsTitleShown();
        case ID_SHOW_CHANNEL_TREE:
            return m_RecordWnd.IsChTreeShown();
        case ID_SHOW_VALUES:
            return m_RecordWnd.IsValuesShown();
        case ID_SHOW_VARIABLES:
            return m_RecordWnd.IsVariablesShown();
        case ID_SHOW_COMMENT:
            return m_RecordWnd.IsCommentShown();
        default:
            return false;
    }
}
