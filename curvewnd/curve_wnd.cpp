#include "curvewnd/curve_wnd.h"

#include "curvewnd/readable_colour.h"
#include "curvewnd/shown_colours.h"
#include "curvewnd/transparent.h"

#include "curvewnd/curve_wnd_accessible.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "platform/qt/qstring_codec.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QPalette>
#include <QMessageBox>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <unordered_map>

CTVRCurveWnd::CTVRCurveWnd(QWidget* parent) : QWidget(parent)
{
    m_View.settings = &m_Settings;
    m_View.measure = &m_DrawContext;
    m_View.panes = &m_Panes;
    m_View.language = CTVRTools::IsUserLanguageNotGerman() ? 1 : 0;
    // Paint events only copy from the back buffer: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
    tvr::curvewnd::InstallCurveWndAccessibility();
    // Measuring happens outside paint events too, so the window keeps a memory context at its own
    // resolution; it is the back buffer once the window is created.
    m_pMemoryDC = tvr::platform::DeviceContext::CreateMemoryDC(1, 1);
    m_bShowsDark = DesktopIsDark();
    if (QImage* image = m_pMemoryDC->Image()) {
        const double dotsPerMeter = logicalDpiX() / 0.0254;
        image->setDotsPerMeterX(static_cast<int>(dotsPerMeter));
        image->setDotsPerMeterY(static_cast<int>(logicalDpiY() / 0.0254));
        m_pMemoryDC->SelectImage(nullptr);
    }
    m_DrawContext.SetDC(m_pMemoryDC.get());
    // The parts send messages to the window before it is created (read-outs, value tips).
    CreateHandle();
    InitParts();
    m_pTipOverlay = new CTVRValueTipOverlay(this);
}

void CTVRCurveWnd::CreateHandle()
{
    if (m_Handle.Get() != nullptr) return;
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
}

CTVRCurveWnd::~CTVRCurveWnd()
{
    Release();
    RemoveAll(false);
    // The parts hold child widgets of this window: they go before the widget base deletes children.
    m_Handle.Destroy();
    // Plots point to the owned channels: panes go first.
    m_Panes.clear();
    m_pXAxis.reset();
    m_pLegend.reset();
    m_OwnedChannels.clear();
    m_DrawContext.SetDC(nullptr);
}

void CTVRCurveWnd::InitParts()
{
    m_pXAxis = std::make_unique<CTVRXAxis>(this);
    m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
    m_pLegend = std::make_unique<CTVRLegend>(this);
}

void CTVRCurveWnd::InvalidateArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                  bool erase)
{
    (void)erase;  // the back buffer covers the whole window: every repaint copies the full rectangle
    // The lines put onto the screen's sharp copy while it is being painted are there already.
    if (m_bDrawingSharp) return;
    ++m_InvalidateCount;
    CTVRRect rect(x1, y1, x2, y2);
    rect.Normalize();
    if (rect.IsEmpty()) return;
    // A drag moves the cursor lines many times between two paints, a strip for each line in each pane;
    // every strip added to the widget's dirty region costs in proportion to the strips already there, and
    // the paint copies their bounding rectangle from the back buffer all the same. Past a few strips the
    // bounding rectangle of them all is marked instead.
    constexpr std::int32_t kStripsKeptApart = 16;
    const QRect area(rect.left, rect.top, rect.Width(), rect.Height());
    m_PendingPaint |= area;
    if (++m_PendingStrips <= kStripsKeptApart)
        update(area);
    else
        update(m_PendingPaint);
}

void CTVRCurveWnd::OnValueTipChanged(const CTVRRect* from, const CTVRRect* to)
{
    CTVRValueTipOverlay* overlay = m_pTipOverlay.data();
    if (overlay == nullptr) return;
    if (from == nullptr && to != nullptr)
        overlay->TipShown(*to);
    else if (from != nullptr && to != nullptr)
        overlay->TipMoved(*from, *to);
    else if (from != nullptr)
        overlay->TipHidden(*from);
}

void CTVRCurveWnd::LayOutAndShow()
{
    RecalcLayout();
    UpdateDisplay();
}

void CTVRCurveWnd::OnPlotVisibilityChanged(CTVRPlot* plot, bool redraw)
{
    InvalidateLegend();
    if (redraw) {
        UpdateYAxes();
        LayOutAndShow();
    }
    if (IsEventRegistered(15)) PostEvent(15, reinterpret_cast<std::uintptr_t>(plot), 0);
}

LRESULT CTVRCurveWnd::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Moves and releases forwarded by the window's bars and floating windows (wParam 0: no host drag).
    const CTVRPoint point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (message == WM_MOUSEMOVE) {
        OnMouseMove(static_cast<std::uint32_t>(wParam), point);
        return 0;
    }
    if (message == kWmLButtonUp) {
        OnLButtonUp(static_cast<std::uint32_t>(wParam), point);
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// panes and plots

CTVRCurvePane* CTVRCurveWnd::GetPane(std::int32_t index) const
{
    return index >= 0 && index < GetPaneCount() ? m_Panes[index].get() : nullptr;
}

std::int32_t CTVRCurveWnd::AddPane()
{
    m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
    if (m_bAutoRedraw) RecalcLayout();
    return GetPaneCount() - 1;
}

namespace {
bool IsExcluded(const CTVRPlot* plot) { return plot->Visible == 3 || plot->Visible == 4; }
}  // namespace

std::int32_t CTVRCurveWnd::GetPlotCount() const
{
    std::int32_t count = 0;
    for (const auto& pane : m_Panes) count += pane->GetPlotCount();
    return count;
}

CTVRPlot* CTVRCurveWnd::GetPlot(std::int32_t runningIndex, bool includeExcluded) const
{
    std::int32_t n = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (!includeExcluded && IsExcluded(plot)) continue;
            if (n++ == runningIndex) return plot;
        }
    }
    return nullptr;
}

std::vector<CTVRPlot*> CTVRCurveWnd::GetPlotsInOrder(bool includeExcluded) const
{
    std::vector<CTVRPlot*> plots;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (includeExcluded || !IsExcluded(plot)) plots.push_back(plot);
        }
    }
    return plots;
}

const CTVRCurveWnd::PlotPlace* CTVRCurveWnd::FindPlotPlace(const CTVRPlot* plot) const
{
    // Panes report changes of their plots; a pane inserted or taken out moves the places of the plots
    // behind it, which the check of the place finds.
    auto found = m_PlotPlaces.find(plot);
    if (found != m_PlotPlaces.end()) {
        const PlotPlace& place = found->second;
        if (place.pane < GetPaneCount() && m_Panes[place.pane]->GetPlot(place.inPane) == plot) return &place;
    }
    m_PlotPlaces.clear();
    std::int32_t running = 0;
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        for (std::int32_t i = 0; i < m_Panes[p]->GetPlotCount(); ++i)
            m_PlotPlaces.emplace(m_Panes[p]->GetPlot(i), PlotPlace{p, i, running++});
    }
    found = m_PlotPlaces.find(plot);
    return found != m_PlotPlaces.end() ? &found->second : nullptr;
}

std::int32_t CTVRCurveWnd::GetPlotIndex(const CTVRPlot* plot, bool includeExcluded) const
{
    if (includeExcluded) {
        const PlotPlace* place = FindPlotPlace(plot);
        return place != nullptr ? place->running : 0;
    }
    std::int32_t n = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* p = pane->GetPlot(i);
            if (p == plot) return n;
            if (!IsExcluded(p)) ++n;
        }
    }
    return 0;
}

std::int32_t CTVRCurveWnd::GetPaneIndexOfPlot(const CTVRPlot* plot) const
{
    const PlotPlace* place = FindPlotPlace(plot);
    return place != nullptr ? place->pane : GetPaneCount();
}

bool CTVRCurveWnd::PaneValueTipIntersects(std::int32_t paneIndex, const CTVRRect& rect) const
{
    const CTVRCurvePane* pane = GetPane(paneIndex);
    if (pane == nullptr || !pane->IsShown()) return false;
    for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
        if (pane->GetPlot(i)->ValueTipIntersects(rect)) return true;
    }
    return false;
}

const CTVRValueTipPlaces* CTVRCurveWnd::GetValueTipPlaces(std::int32_t paneIndex) const
{
    if (paneIndex < 0 || static_cast<std::size_t>(paneIndex) >= m_TipPlaces.size()) return nullptr;
    return m_TipPlaces[static_cast<std::size_t>(paneIndex)].get();
}

// ---------------------------------------------------------------------------------------------------
// colours

std::int32_t CTVRCurveWnd::GetDefaultPlotColor(const CTVRPlot* plot) const
{
    if (plot == nullptr || plot->Color != -1) return -1;
    const std::int32_t index = GetPlotIndex(plot, true);
    if (m_View.displayKind == kKindMeter && index == 0) return 0x0000FF;
    return static_cast<std::int32_t>(
        CTVRTools::GetDefaultPlotColor(static_cast<short>(std::min(index, 32767))));
}

namespace {
// How far the nudge may move a component: a curve drawn in its legend's colour give or take a few steps,
// however many plots share that colour. Beyond (kNudgeSteps + 1)^3 plots of one colour the nudged colours
// repeat.
constexpr int kNudgeSteps = 7;

struct Nudge {
    std::uint8_t red, green, blue;
};

// The steps by which the n-th plot of a colour is moved, in the order they are handed out: the colours
// close to the original first (every offset up to one step, then up to two, ...), and within each of those
// shells the walk that raises red, green and blue in turn first, so the first plots of a colour get the
// colours they always had.
const std::vector<Nudge>& NudgeOrder()
{
    static const std::vector<Nudge> order = [] {
        std::vector<Nudge> list;
        list.push_back({0, 0, 0});
        for (int m = 1; m <= kNudgeSteps; ++m) {
            const auto b = static_cast<std::uint8_t>(m - 1);
            const auto t = static_cast<std::uint8_t>(m);
            const Nudge walk[] = {{t, b, b}, {t, t, b}, {t, t, t}};
            for (const Nudge& n : walk) list.push_back(n);
            for (int r = 0; r <= m; ++r)
                for (int g = 0; g <= m; ++g)
                    for (int bl = 0; bl <= m; ++bl) {
                        if (std::max({r, g, bl}) != m) continue;
                        const bool walked = std::any_of(
                            std::begin(walk), std::end(walk),
                            [&](const Nudge& n) { return n.red == r && n.green == g && n.blue == bl; });
                        if (!walked)
                            list.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                            static_cast<std::uint8_t>(bl)});
                    }
        }
        return list;
    }();
    return order;
}

// A component moved by `steps`, away from its top bit so that it stays within 0..255.
std::uint32_t Moved(std::uint32_t value, int steps)
{
    return (value & 0x80) != 0 ? value - static_cast<std::uint32_t>(steps)
                               : value + static_cast<std::uint32_t>(steps);
}

// The colour of the plot that `earlier` plots of the same original colour precede.
COLORREF NudgedColour(COLORREF original, std::size_t earlier)
{
    const std::vector<Nudge>& order = NudgeOrder();
    const Nudge& n = order[earlier % order.size()];
    const std::uint32_t red = Moved(original & 0xFF, n.red);
    const std::uint32_t green = Moved((original >> 8) & 0xFF, n.green);
    const std::uint32_t blue = Moved((original >> 16) & 0xFF, n.blue);
    return red | (green << 8) | (blue << 16);
}
}  // namespace

COLORREF CTVRCurveWnd::GetPlotAreaColor() const
{
    // What the curves are drawn on: the panes' own background, else the window's, else white paper.
    for (const COLORREF colour : {m_Settings.PlotBackgroundColor, m_Settings.BackgroundColor}) {
        if (colour != kTransparent && colour != static_cast<COLORREF>(-1))
            return ShownGround(colour & 0xFFFFFF);
    }
    return ShownGround(0xFFFFFF);
}

bool CTVRCurveWnd::DesktopIsDark() const
{
    const QPalette& colours = palette();
    const auto ref = [](const QColor& c) {
        return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
    };
    return tvr::curvewnd::RelativeLuminance(ref(colours.color(QPalette::Active, QPalette::Window))) <
           tvr::curvewnd::RelativeLuminance(ref(colours.color(QPalette::Active, QPalette::WindowText)));
}

COLORREF CTVRCurveWnd::ShownGround(COLORREF stored) const
{
    // Inside the screen's drawing the settings hold the shown colours already.
    if (!m_bShowsDark || m_bShownColoursIn || m_bForeignDrawing || stored == kTransparent ||
        stored == static_cast<COLORREF>(-1))
        return stored;
    return tvr::curvewnd::DarkGround(stored);
}

COLORREF CTVRCurveWnd::ShownText(COLORREF stored, COLORREF ground) const
{
    if (!m_bShowsDark || m_bForeignDrawing || ground == kTransparent) return stored;
    return tvr::curvewnd::WithContrast(stored, ground, 4.5);
}

void CTVRCurveWnd::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    if (type != QEvent::PaletteChange && type != QEvent::ApplicationPaletteChange &&
        type != QEvent::StyleChange)
        return;
    const bool dark = DesktopIsDark();
    if (dark == m_bShowsDark) return;
    m_bShowsDark = dark;
    m_bSharpStale = true;
    if (!m_bCreated) return;
    Redraw();
    // The tips and read-outs take the new colours too.
    for (QWidget* child : findChildren<QWidget*>()) child->update();
}

COLORREF CTVRCurveWnd::GetUniquePlotColor(const CTVRPlot* plot) const
{
    if (m_pUniqueColors != nullptr) {
        const auto found = m_pUniqueColors->find(plot);
        if (found != m_pUniqueColors->end()) return found->second;
    }
    const COLORREF original = plot->GetDrawColor() & 0xFFFFFF;
    // A colour that barely stands out from the panes is drawn in a deeper shade of it; the plots that
    // share it are then told apart around that shade.
    const COLORREF shown = tvr::curvewnd::WithContrast(original, GetPlotAreaColor());
    std::size_t earlier = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* other = pane->GetPlot(i);
            if (other == plot) return NudgedColour(shown, earlier);
            if ((other->GetDrawColor() & 0xFFFFFF) == original) ++earlier;
        }
    }
    return NudgedColour(shown, earlier);
}

std::unordered_map<const CTVRPlot*, COLORREF> CTVRCurveWnd::ComputeUniquePlotColors() const
{
    std::unordered_map<COLORREF, std::size_t> earlier;
    std::unordered_map<const CTVRPlot*, COLORREF> colours;
    const COLORREF area = GetPlotAreaColor();
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            const COLORREF original = plot->GetDrawColor() & 0xFFFFFF;
            colours.emplace(plot,
                            NudgedColour(tvr::curvewnd::WithContrast(original, area), earlier[original]++));
        }
    }
    return colours;
}

std::int32_t CTVRCurveWnd::FindPaneOfYAxis(const CTVRYAxis* axis) const
{
    // Axes come and go with their panes' changes, which the check of the remembered place finds; the table
    // is then made again from every pane.
    if (axis == nullptr) return -1;
    if (const auto [pane, index] = axis->m_PlaceSeen;
        pane >= 0 && pane < GetPaneCount() && m_Panes[pane]->GetYAxis(index) == axis)
        return pane;
    auto found = m_AxisPlaces.find(axis);
    if (found != m_AxisPlaces.end()) {
        const auto [pane, index] = found->second;
        if (pane < GetPaneCount() && m_Panes[pane]->GetYAxis(index) == axis) {
            axis->m_PlaceSeen = found->second;
            return pane;
        }
    }
    m_AxisPlaces.clear();
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        for (std::int32_t i = 0; i < m_Panes[p]->GetYAxisCount(); ++i)
            m_AxisPlaces.try_emplace(m_Panes[p]->GetYAxis(i), p, i);
    }
    found = m_AxisPlaces.find(axis);
    if (found == m_AxisPlaces.end()) return -1;
    axis->m_PlaceSeen = found->second;
    return found->second.first;
}

std::int32_t CTVRCurveWnd::GetYAxisColorFromPlot(const CTVRYAxis* axis) const
{
    const std::int32_t paneIndex = FindPaneOfYAxis(axis);
    if (paneIndex >= 0) {
        const auto& pane = m_Panes[paneIndex];
        if (pane->GetYAxisCount() <= 1) return -1;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            if (plot->GetYAxis() == axis && !IsExcluded(plot))
                return static_cast<std::int32_t>(plot->GetDrawColor());
        }
        return -1;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------
// host events

void CTVRCurveWnd::RegisterEvent(std::int32_t event, std::uint32_t message, HWND target)
{
    m_Events.Register(event, message, target);
}

void CTVRCurveWnd::UnregisterEvent(std::int32_t event, HWND target) { m_Events.Unregister(event, target); }

bool CTVRCurveWnd::IsEventRegistered(std::int32_t event) const { return m_Events.IsRegistered(event); }

void CTVRCurveWnd::SendEvent(std::int32_t event)
{
    m_Events.SendToAll(event, reinterpret_cast<WPARAM>(GetTargetHwnd()), 0);
}

void CTVRCurveWnd::PostEvent(std::int32_t event)
{
    if (event == kEventZoom) m_bXRangeUnannounced = false;
    m_Events.PostToAll(event, reinterpret_cast<WPARAM>(GetTargetHwnd()), 0);
}

void CTVRCurveWnd::OnXRangeChanged(const CTVRXAxis& axis)
{
    // The zoom history's saved states are not on screen; nobody listening, nothing to tell.
    if (&axis != m_pXAxis.get() || !IsEventRegistered(kEventZoom)) return;
    m_bXRangeUnannounced = true;
    if (m_bXRangeCheckQueued) return;
    m_bXRangeCheckQueued = true;
    // Checked after the operation that set the range: the setters, settings and live refits do not post
    // event 14 themselves, and the value list would keep showing the old range's values.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bXRangeCheckQueued = false;
            if (m_bXRangeUnannounced && IsEventRegistered(kEventZoom)) PostEvent(kEventZoom);
        },
        Qt::QueuedConnection);
}

void CTVRCurveWnd::PostEvent(std::int32_t event, WPARAM wParam, LPARAM lParam)
{
    m_Events.PostToAll(event, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------
// creation and teardown

bool CTVRCurveWnd::Create(const CTVRString& title, std::uint32_t style, const CTVRRect& rect, QWidget* parent)
{
    return CreateEx(0, title, style, rect, parent, 0);
}

bool CTVRCurveWnd::CreateEx(std::uint32_t exStyle, const CTVRString& title, std::uint32_t style,
                            const CTVRRect& rect, QWidget* parent, std::int32_t id)
{
    (void)exStyle;
    (void)id;
    if (m_bCreated) return false;
    if (parent != nullptr && parentWidget() != parent) setParent(parent);
    const CTVRRect r = rect.GetNormalized();
    setGeometry(r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()));
    return FinishCreate(title, style);
}

bool CTVRCurveWnd::CreatePopup(const CTVRString& title, std::int32_t width, std::int32_t height)
{
    return CreateTopLevel(title, kStyleOverlappedWindow, width, height);
}

bool CTVRCurveWnd::CreatePopupVisible(const CTVRString& title)
{
    return CreateTopLevel(title, kStyleOverlappedWindow | kStyleVisible, 0, 0);
}

bool CTVRCurveWnd::CreateTopLevel(const CTVRString& title, std::uint32_t style, std::int32_t width,
                                  std::int32_t height)
{
    if (m_bCreated) return false;
    // A window of its own (a parent only owns it); the window system chooses its place.
    setWindowFlag(Qt::Window, true);
    resize(width < 1 ? kDefaultPopupWidth : width, height < 1 ? kDefaultPopupHeight : height);
    return FinishCreate(title, style);
}

bool CTVRCurveWnd::FinishCreate(const CTVRString& title, std::uint32_t style)
{
    m_ClassName = "TVRCurveWndClass";
    setWindowTitle(tvr::platform::ToQString(std::string_view(title, title.GetLength())));
    CreateHandle();
    m_bCreated = true;
    CreateBackBuffer(nullptr);
    if ((style & kStyleVisible) != 0) show();
    return true;
}

void CTVRCurveWnd::Release()
{
    const HWND self = GetTargetHwnd();
    if (m_bCreated) {
        m_pXAxis->DestroyCursorReadout(1);
        m_pXAxis->DestroyCursorReadout(2);
        if (m_pTableDialog) m_pTableDialog->deleteLater();
        for (const auto& pane : m_Panes) {
            for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) pane->GetPlot(i)->HideValueTip();
        }
        DestroyWindow();
    }
    m_Events.SendToAll(kEventRelease, reinterpret_cast<WPARAM>(self), 0);
}

bool CTVRCurveWnd::DestroyWindow()
{
    if (!m_bCreated) return false;
    if (m_pCursorDialog) m_pCursorDialog->deleteLater();
    DeleteBars();
    for (const auto& pane : m_Panes) pane->DestroyYZoomBar();
    m_pMemoryDC->ResizeImage(1, 1);
    m_RotationBuffer = QImage();
    hide();
    // Messages still queued for the destroyed window are dropped, never delivered.
    m_Handle.Destroy();
    m_bCreated = false;
    return true;
}

void CTVRCurveWnd::DeleteBars()
{
    delete m_pXZoomBar;
    m_pXZoomBar = nullptr;
    delete m_pYScrollBar;
    m_pYScrollBar = nullptr;
    delete m_pLegendScrollBar;
    m_pLegendScrollBar = nullptr;
}

void CTVRCurveWnd::RemoveAll(bool redraw)
{
    if (m_bCreated) EndMeasure();
    if (m_pYAxisDialog) m_pYAxisDialog->close();
    m_Panes.clear();
    OnPaneContentChanged();
    m_OwnedChannels.clear();
    m_pXAxis.reset();
    const std::unique_ptr<CTVRLegend> legend = std::move(m_pLegend);
    DeleteBars();
    if (m_pCursorDialog) m_pCursorDialog->deleteLater();
    if (m_pTableDialog) m_pTableDialog->deleteLater();
    InitParts();
    if (legend != nullptr) m_pLegend->TakeTextWidthsFrom(*legend);
    m_View.xChannel = nullptr;
    m_bModified = false;
    m_View.displayKind = kKindCurves;
    m_SavedXPlotVisible = 1;
    m_WindowStructure = 0;
    m_ZoomLevel = 0;
    m_ScrollOffset = 0;
    m_LegendFirstRow = 0;
    m_SplitterIndex = -1;
    m_SplitterY = 0;
    m_MeasureMode = 0;
    m_bOpenCursorDialog = true;
    // Within a host's bracket (automatic redrawing off) the emptied window is not shown: the bracket's end
    // lays out and paints what the host put in, and an empty picture in between would only flash.
    if (redraw && m_bAutoRedraw) {
        RefitAxes();
        RecalcLayout();
        UpdateDisplay();
    }
}

// ---------------------------------------------------------------------------------------------------
// channels

std::int32_t CTVRCurveWnd::AddChannels(const CTVRChannelList& list)
{
    PrepareSummaries(list);
    WithDeferredAxisFit([&] {
        WithUnitPanes([&] {
            for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
                if (CTVRChannel* channel = list.GetAt(i)) AddChannel(channel, 2, 2);
            }
        });
    });
    m_SummaryStash.clear();
    return static_cast<std::int32_t>(list.GetCount());
}

void CTVRCurveWnd::WithDeferredAxisFit(const std::function<void()>& add)
{
    // With auto-redraw on every add lays out and draws, which needs the ranges as they are.
    if (m_bAutoRedraw) {
        add();
        return;
    }
    auto finish = [this] {
        if (--m_View.axisFitDeferral > 0) return;
        for (const auto& pane : m_Panes) pane->FinishDeferredAxisFit();
    };
    ++m_View.axisFitDeferral;
    try {
        add();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void CTVRCurveWnd::WithUnitPanes(const std::function<void()>& add)
{
    // With auto-redraw on every add lays out and draws (and refits every pane's axes, which may take new
    // units anywhere): the walk is not what costs then.
    if (m_pUnitPanes || m_bAutoRedraw) {
        add();
        return;
    }
    // Every channel of its own unit would otherwise walk all the panes made for the units before it.
    m_pUnitPanes = std::make_unique<std::unordered_map<std::string, std::int32_t>>();
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) NoteUnitsOfPane(p);
    try {
        add();
    } catch (...) {
        m_pUnitPanes.reset();
        throw;
    }
    m_pUnitPanes.reset();
}

std::int32_t CTVRCurveWnd::FindPaneOfUnit(const CTVRString& unit) const
{
    const auto hasUnit = [this, &unit](std::int32_t p) {
        for (std::int32_t a = 0; a < m_Panes[p]->GetYAxisCount(); ++a) {
            if (m_Panes[p]->GetYAxis(a)->Unit == unit) return true;
        }
        return false;
    };
    if (m_pUnitPanes) {
        // Panes are only added during a bulk add, and every add tells its pane's units (NoteUnitsOfPane):
        // a unit the map does not know is on no axis. An axis may still give up its unit (it takes the
        // unit of its first plot), so the pane found is checked and the panes walked when it fails.
        const auto found = m_pUnitPanes->find(std::string(unit.View()));
        if (found == m_pUnitPanes->end()) return -1;
        if (found->second < GetPaneCount() && hasUnit(found->second)) return found->second;
    }
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        if (hasUnit(p)) {
            if (m_pUnitPanes) (*m_pUnitPanes)[std::string(unit.View())] = p;
            return p;
        }
    }
    if (m_pUnitPanes) m_pUnitPanes->erase(std::string(unit.View()));
    return -1;
}

void CTVRCurveWnd::NoteUnitsOfPane(std::int32_t p)
{
    if (!m_pUnitPanes || p < 0 || p >= GetPaneCount()) return;
    for (std::int32_t a = 0; a < m_Panes[p]->GetYAxisCount(); ++a) {
        const auto [it, added] =
            m_pUnitPanes->try_emplace(std::string(m_Panes[p]->GetYAxis(a)->Unit.View()), p);
        if (!added && it->second > p) it->second = p;
    }
}

void CTVRCurveWnd::PrepareSummaries(const CTVRChannelList& list)
{
    // Worth threads only for channels of many samples; below that each plot's own build is quick.
    constexpr std::uint32_t kMinSamples = 1u << 16;
    constexpr std::size_t kMaxThreads = 8;
    m_SummaryStash.clear();
    std::vector<CTVRChannel*> channels;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        CTVRChannel* channel = list.GetAt(i);
        // A channel whose summary a live window lends (report pages) or the reader left is not read again.
        if (channel == nullptr || channel->GetCount() < kMinSamples ||
            channel->GetXType() == CTVRChannel::kZ || CTVRPlot::SummaryLending::Offers(channel) ||
            channel->HasReadSummary() ||
            std::find(channels.begin(), channels.end(), channel) != channels.end())
            continue;
        channels.push_back(channel);
    }
    if (channels.size() < 2) return;
    std::vector<CTVRChannelSummary> summaries(channels.size());
    std::vector<char> built(channels.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < channels.size(); k = next++) {
            try {
                CTVRChannelLock lock(*channels[k]);
                if (lock.Result() != 0) continue;
                summaries[k].Update(*channels[k]);
                built[k] = 1;
            } catch (...) {
                // Out of memory: the plot builds its summary itself later, or reports it there.
            }
        }
    };
    std::vector<std::thread> threads;
    const std::size_t count =
        std::min({channels.size(),
                  static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency())), kMaxThreads});
    try {
        for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads: the rest is done here.
    }
    work();
    for (std::thread& thread : threads) thread.join();
    for (std::size_t k = 0; k < channels.size(); ++k) {
        if (built[k] != 0) m_SummaryStash[channels[k]].summaries.push_back(std::move(summaries[k]));
    }
}

std::int32_t CTVRCurveWnd::AddChannel(CTVRChannel* channel, std::int32_t paneMode, std::int32_t axisMode)
{
    if (channel == nullptr) return -1;
    if (m_Panes.empty()) m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
    auto lastOrNew = [this]() {
        if (m_Panes.back()->GetPlotCount() > 0) m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
        return GetPaneCount() - 1;
    };
    std::int32_t target = -1;
    if (channel->m_linkFlag != 0) {
        target = lastOrNew();
    } else if (paneMode == 2) {
        target = FindPaneOfUnit(channel->GetUnit());
        if (target < 0) target = lastOrNew();
    } else if (paneMode == 0) {
        target = GetPaneCount() - 1;
    } else {
        target = lastOrNew();
    }
    const std::int32_t result = AddChannelToPane(channel, target, axisMode);
    NoteUnitsOfPane(target);
    return result;
}

std::int32_t CTVRCurveWnd::AddChannelToPane(CTVRChannel* channel, std::int32_t paneIndex,
                                            std::int32_t axisMode)
{
    CTVRCurvePane* pane = GetPane(paneIndex);
    if (pane == nullptr || channel == nullptr) return -1;
    const std::int32_t result = pane->AddPlotAuto(channel, m_pXAxis.get(), axisMode, false);
    channel->AddView(this);
    if (m_bAutoRedraw) {
        InvalidateLegend();
        RefitAxes();
        if (m_View.displayKind == kKindEqualScale) pane->EqualizeAxisScales(m_pXAxis.get());
        RecalcLayout();
        UpdateDisplay();
    }
    return result;
}

std::int32_t CTVRCurveWnd::AddChannelCopy(CTVRChannel& channel, std::int32_t paneMode, std::int32_t axisMode)
{
    auto copy = std::make_unique<CTVRChannel>();
    {
        // The copy is made whatever the lock says: a stuck writer must not stop the display.
        CTVRChannelLock lock(channel);
        copy->CopyFrom(channel);
    }
    CTVRChannel* added = copy.get();
    m_OwnedChannels.push_back(std::move(copy));
    return AddChannel(added, paneMode, axisMode);
}

std::int32_t CTVRCurveWnd::AddChannelCopies(const CTVRChannelList& list)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        if (CTVRChannel* channel = list.GetAt(i)) AddChannelCopy(*channel, 2, 2);
    }
    return static_cast<std::int32_t>(list.GetCount());
}

std::int32_t CTVRCurveWnd::AddChannelCopyToPane(CTVRChannel& channel, std::int32_t paneIndex,
                                                std::int32_t axisMode)
{
    if (GetPane(paneIndex) == nullptr) return -1;
    auto copy = std::make_unique<CTVRChannel>();
    copy->CopyFrom(channel);
    CTVRChannel* added = copy.get();
    m_OwnedChannels.push_back(std::move(copy));
    return AddChannelToPane(added, paneIndex, axisMode);
}

std::int32_t CTVRCurveWnd::InsertPane(std::int32_t position)
{
    if (position < 0) return -1;
    const std::int32_t at = std::min(position, GetPaneCount());
    m_Panes.insert(m_Panes.begin() + at, std::make_unique<CTVRCurvePane>(this));
    if (m_bAutoRedraw) RecalcLayout();
    return position;
}

std::int32_t CTVRCurveWnd::InsertChannel(CTVRChannel* channel, std::int32_t position, std::int32_t paneMode,
                                         std::int32_t axisMode)
{
    if (channel == nullptr) return -1;
    if (position == -1 || position == GetPlotCount()) return AddChannel(channel, paneMode, axisMode);
    CTVRPlot* there = GetPlot(position, true);
    if (there == nullptr) return -1;
    const std::int32_t holder = GetPaneIndexOfPlot(there);
    const std::int32_t inPane = GetPlotIndexInPane(there);
    std::int32_t result = -1;
    if (paneMode == 2) {
        // The panes from the one above the holder downwards: the first with an axis of the unit.
        std::int32_t target = -1;
        for (std::int32_t p = std::max(0, holder - 1); p < GetPaneCount() && target < 0; ++p) {
            for (std::int32_t a = 0; a < m_Panes[p]->GetYAxisCount(); ++a) {
                if (m_Panes[p]->GetYAxis(a)->Unit == channel->GetUnit()) {
                    target = p;
                    break;
                }
            }
        }
        if (target >= 0) {
            result = m_Panes[target]->InsertPlot(channel, inPane, m_pXAxis.get(), axisMode);
        } else {
            m_Panes.insert(m_Panes.begin() + holder, std::make_unique<CTVRCurvePane>(this));
            result = m_Panes[holder]->InsertPlot(channel, 0, m_pXAxis.get(), axisMode);
        }
    } else if (paneMode != 0) {
        m_Panes.insert(m_Panes.begin() + holder, std::make_unique<CTVRCurvePane>(this));
        result = m_Panes[holder]->InsertPlot(channel, 0, m_pXAxis.get(), axisMode);
    } else {
        result = m_Panes.back()->InsertPlot(channel, inPane, m_pXAxis.get(), axisMode);
    }
    channel->AddView(this);
    if (m_bAutoRedraw) {
        InvalidateLegend();
        RefitAxes();
        RecalcLayout();
        UpdateDisplay();
    }
    return result;
}

void CTVRCurveWnd::RemovePlot(std::int32_t runningIndex, bool keepPanes, bool releaseCopy, bool redraw)
{
    CTVRPlot* plot = GetPlot(runningIndex, true);
    if (plot == nullptr) return;
    CTVRChannel* channel = plot->GetChannel();
    const bool owned = IsOwnedChannel(channel);
    const std::int32_t paneIndex = GetPaneIndexOfPlot(plot);
    if (paneIndex >= GetPaneCount()) return;
    CTVRCurvePane* pane = m_Panes[paneIndex].get();
    pane->RemovePlot(plot, releaseCopy);
    if (pane->GetPlotCount() == 0) {
        m_Panes.erase(m_Panes.begin() + paneIndex);
        if (m_Panes.empty() && !keepPanes) {
            m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
            if (m_pXAxis->Type != CTVRXAxis::kTypeNone) m_pXAxis = std::make_unique<CTVRXAxis>(this);
            redraw = true;
        }
    }
    if (redraw) {
        InvalidateLegend();
        RefitAxes();
        RecalcLayout();
        UpdateDisplay();
    }
    if (!owned && !keepPanes && channel != nullptr) channel->RemoveView(this);
}

void CTVRCurveWnd::RemoveChannel(const CTVRChannel* channel, bool keepPanes, bool releaseCopy, bool redraw)
{
    if (channel == nullptr) return;
    std::int32_t running = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i, ++running) {
            if (pane->GetPlot(i)->GetChannel() == channel) {
                RemovePlot(running, keepPanes, releaseCopy, redraw);
                return;
            }
        }
    }
}

void CTVRCurveWnd::RemoveOwnedChannel(const CTVRChannel* channel)
{
    for (auto it = m_OwnedChannels.begin(); it != m_OwnedChannels.end(); ++it) {
        if (it->get() == channel) {
            m_OwnedChannels.erase(it);
            return;
        }
    }
}

bool CTVRCurveWnd::IsOwnedChannel(const CTVRChannel* channel) const
{
    if (channel == nullptr) return false;
    for (const auto& c : m_OwnedChannels) {
        if (c.get() == channel) return true;
    }
    return false;
}

bool CTVRCurveWnd::IsEmpty() const
{
    if (m_View.displayKind == kKindXY && m_View.xChannel != nullptr) return false;
    for (const auto& pane : m_Panes) {
        if (pane->GetPlotCount() > 0) return false;
    }
    return true;
}

void CTVRCurveWnd::GetDataXRange(double& min, double& max) const
{
    min = 0.0;
    max = 0.0;
    bool any = false;
    for (const auto& pane : m_Panes) {
        const double lo = pane->GetXMin(nullptr);
        const double hi = pane->GetXMax(nullptr);
        if (lo > hi) continue;
        min = any ? std::min(min, lo) : lo;
        max = any ? std::max(max, hi) : hi;
        any = true;
    }
}

// ---------------------------------------------------------------------------------------------------
// zoom

namespace {
CTVRCurveWnd::MessageBoxHandler& MessageBoxSlot()
{
    static CTVRCurveWnd::MessageBoxHandler handler;
    return handler;
}
}  // namespace

CTVRCurveWnd::MessageBoxHandler CTVRCurveWnd::SetMessageBoxHandler(MessageBoxHandler handler)
{
    MessageBoxHandler old = std::move(MessageBoxSlot());
    MessageBoxSlot() = std::move(handler);
    return old;
}

void CTVRCurveWnd::ShowZoomLimitMessage()
{
    const CTVRString text = CTVRTools::LoadLangString(10191, m_View.language, GetResourceInstance());
    const CTVRString caption = CTVRTools::LoadLangString(10190, m_View.language, GetResourceInstance());
    if (MessageBoxSlot()) {
        MessageBoxSlot()(text, caption);
        return;
    }
    QMessageBox::warning(this, tvr::platform::ToQString(std::string_view(caption, caption.GetLength())),
                         tvr::platform::ToQString(std::string_view(text, text.GetLength())));
}

void CTVRCurveWnd::ZoomXTo(double from, double to)
{
    if (IsEmpty() || !std::isfinite(from) || !std::isfinite(to) || !(from < to)) return;
    double lo = 0.0, hi = 0.0;
    GetDataXRange(lo, hi);
    const double span = hi - lo;
    if (std::isfinite(span) && span > 0.0 && (to - from) / span < 1e-9) {
        ShowZoomLimitMessage();
        return;
    }
    m_pXAxis->PushZoom(m_ZoomLevel + 1);
    m_pXAxis->m_VisibleSpan = to - from;
    m_pXAxis->SetRange(from, to, 0, true);
    if (m_pXZoomBar != nullptr) m_pXZoomBar->update();
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (m_pYScrollBar != nullptr) m_pYScrollBar->update();
    ++m_ZoomLevel;
    if (m_bAutoRedraw) {
        const bool hidden = m_bCursorsHidden;
        if (!hidden) HideMeasureCursors();
        Redraw();
        if (!hidden) ShowMeasureCursors();
    }
}

void CTVRCurveWnd::Rezoom(std::int32_t mode)
{
    if (!m_bCreated || IsEmpty()) return;
    std::int32_t target = 0;
    if (mode == 1) {
        Rezoom(0);
    } else if (mode == 2) {
        target = std::max(0, m_ZoomLevel - 1);
    }
    if (m_pXAxis->GetOlderState() != nullptr) {
        const CTVRXAxis* state = m_pXAxis->GetZoomState(target);
        if (state != nullptr) {
            const double lo = state->MinValue, hi = state->MaxValue, tick = state->TickWidth;
            const std::int32_t axisAuto = mode == 0 ? 0 : state->AxisAuto;
            const bool atPoints = state->TicksAtPoints, tickAuto = state->TickAuto;
            m_pXAxis->SetRange(lo, hi, axisAuto, true);
            m_pXAxis->SetTicks(tick, atPoints, tickAuto);
            m_pXAxis->PopZoom(target);
            m_pXAxis->m_VisibleSpan = hi - lo;
        }
    } else if (mode == 0 && m_pXAxis->AxisAuto == 1) {
        m_pXAxis->SetRange(m_pXAxis->MinValue, m_pXAxis->MaxValue, 0, true);
    } else if (mode == 1 && m_ZoomLevel == 0 && m_pXAxis->GetRangeSnapshot() != nullptr) {
        const CTVRXAxis* snapshot = m_pXAxis->GetRangeSnapshot();
        m_pXAxis->SetRangeValue(snapshot->RangeValue, snapshot->AxisAuto, true);
    }
    m_ZoomLevel = target;
    if (m_pXAxis->GetOlderState() == nullptr) UpdateXAxis();
    // Inside a host's bracket the axes that are not zoomed are fitted at its end.
    const bool leave = InHostBracket();
    for (const auto& pane : m_Panes) {
        pane->RezoomYAxes(target);
        if (!leave) pane->UpdateYAxisUnits();
    }
    if (leave && !m_Panes.empty()) m_bYFitOwed = true;
    if (m_pYScrollBar != nullptr) m_pYScrollBar->update();
    if (m_bAutoRedraw) {
        const bool hidden = m_bCursorsHidden;
        if (!hidden) HideMeasureCursors();
        Redraw();
        if (!hidden) ShowMeasureCursors();
    }
    PostEvent(kEventZoom);
}

// ---------------------------------------------------------------------------------------------------
// handlers

void CTVRCurveWnd::OnClose() { Release(); }

void CTVRCurveWnd::closeEvent(QCloseEvent* event)
{
    OnClose();
    event->accept();
}
