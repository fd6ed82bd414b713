/*
 * Lays out a record's panes (title, comment, variable list, values list, channel tree, curves and
 * spectra) in up to three nested splitters and keeps them filled from one record. Splitter A
 * stacks the title, middle and bottom rows, B puts tree, curves and spectra side by side, and C
 * puts two or more bottom panes side by side. The show flags and remembered pane sizes drive
 * CreateLayout, which tears the splitters down and rebuilds them while the hosted windows live on
 * as members. Pane notifications come back through the handle's WindowProc: text edits go to the
 * record, pane resizes update the row heights, and display changes refresh the tree. Create must
 * run before any layout is built; until then the show and size setters only store their values.
 */
#include "recordwnd/record_wnd.h"

#include "recordwnd/splitter_view.h"
#include "curvewnd/plot.h"
#include "model/channel.h"
#include "model/display_settings.h"
#include "model/record.h"
#include "foundation/tools.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Event number registered on the curve and spectra windows, with WM_USER as its message, while
// they are read-only.
constexpr std::int32_t kEventReadOnly = 3;
// Window titles passed when the curves and spectra windows are first created.
const char* const kCurvesTitle = "Kurvenfenster";
const char* const kSpectraTitle = "FFT-Fenster";

}  // namespace

// Every pane is a member parented to this window, so none is built or torn down with the
// splitters; no layout exists until Create.
CTVRRecordWnd::CTVRRecordWnd(QWidget* parent)
    : QWidget(parent),
      m_TitleDlg(this),
      m_CommentDlg(this),
      m_VariableDlg(this),
      m_ValuesDlg(this),
      m_ChannelTree(this),
      m_CurveWnd(this),
      m_FFTWnd(this)
{
    // Panes that are not placed in the layout stay hidden children of the record window.
    for (QWidget* pane :
         std::initializer_list<QWidget*>{&m_TitleDlg, &m_CommentDlg, &m_VariableDlg, &m_ValuesDlg,
                                         &m_ChannelTree, &m_CurveWnd, &m_FFTWnd}) {
        pane->hide();
    }
    // Panes notify through GetHwnd(), and this callback routes each such message to WindowProc.
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    // Sets the default show flags before Create reads them to build the first layout.
    Init();
}

CTVRRecordWnd::~CTVRRecordWnd()
{
    // The layout goes first: curve windows are released and panes re-parented here before the
    // handle they notify is destroyed.
    DestroyLayout();
    m_Handle.Destroy();
}

// Sets the defaults: only the comment and variables are shown. Language is 1 when the user
// language is not German, else 0. m_bCreated is false, so show changes before Create only set
// their flags.
void CTVRRecordWnd::Init()
{
    m_bCreated = false;
    m_nLanguage = CTVRTools::IsUserLanguageNotGerman() ? 1 : 0;
    m_bShowTitle = false;
    m_bShowComment = true;
    m_bShowVariables = true;
    m_bShowValues = false;
    m_bShowChTree = false;
    m_bShowFFT = false;
    m_bShowProcess = false;
    m_nTitleHeight = 0;
    m_nBottomHeight = 0;
    m_pRecord = nullptr;
    m_CurveWnd.RemoveAll(false);
    m_FFTWnd.RemoveAll(false);
    m_TitleDlg.Clear();
    m_VariableDlg.Clear();
    m_CommentDlg.Clear();
    m_ChannelTree.Clear();
}

bool CTVRRecordWnd::Create(const CTVRString& name, std::uint32_t style, const CTVRRect& rect, QWidget* parent)
{
    // Forwards with extended style 0 and id 0, both of which CreateEx ignores anyway.
    return CreateEx(0, name, style, rect, parent, 0);
}

bool CTVRRecordWnd::CreateEx(std::uint32_t /*exStyle*/, const CTVRString& /*name*/, std::uint32_t style,
                             const CTVRRect& rect, QWidget* parent, std::int32_t /*id*/)
{
    // A second Create fails without touching the existing layout.
    if (m_bCreated) return false;
    if (parent != nullptr && parentWidget() != parent) setParent(parent);
    // The rect is normalized and kept at least 1 by 1; a rect from (10,10) to (10,50) gets width
    // 1.
    const CTVRRect r = rect.GetNormalized();
    setGeometry(r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()));
    // A half-built layout is torn down, so a failed Create leaves no splitters behind.
    if (!CreateLayout()) {
        DestroyLayout();
        return false;
    }
    // Edits in the title and comment dialogs post kMsgTextChanged here, which WindowProc turns
    // into OnTextChanged.
    m_TitleDlg.m_hNotifyWnd = GetHwnd();
    m_TitleDlg.m_nNotifyMessage = kMsgTextChanged;
    m_CommentDlg.m_hNotifyWnd = GetHwnd();
    m_CommentDlg.m_nNotifyMessage = kMsgTextChanged;
    // A change of display kind in the curves window posts kMsgDisplayKind, which refreshes the
    // channel tree.
    m_CurveWnd.RegisterEvent(CTVRCurveWnd::kEventDisplayKind, kMsgDisplayKind, GetHwnd());
    m_bCreated = true;
    // OnSize returns early unless m_bCreated is set, so the flag must come first.
    OnSize();
    if ((style & CTVRCurveWnd::kStyleVisible) != 0) show();
    return true;
}

// ---- layout ----

std::int32_t CTVRRecordWnd::CountBottomPanes() const
{
    // Counts the shown bottom panes, 0 to 3; more than one needs splitter C.
    return (m_bShowValues ? 1 : 0) + (m_bShowVariables ? 1 : 0) + (m_bShowComment ? 1 : 0);
}

CTVRSplitterView* CTVRRecordWnd::NewPane(QWidget* parent, QWidget* hosted)
{
    // The pane's Qt parent is the splitter, so deleting the splitter deletes the pane but not the
    // hosted window, which DeleteSplitters moved out first.
    auto* pane = new CTVRSplitterView(parent);
    pane->SetHostedWindow(hosted);
    // Resizes of the pane post kMsgPaneResized, which WindowProc turns into OnSplitterMoved.
    pane->SetNotifyWindow(GetHwnd(), kMsgPaneResized);
    return pane;
}

void CTVRRecordWnd::DeleteSplitters()
{
    // The panes and curve windows outlive the splitters: they come back to the record window, hidden,
    // before the splitters that hold them go.
    for (QWidget* pane :
         std::initializer_list<QWidget*>{&m_TitleDlg, &m_CommentDlg, &m_VariableDlg, &m_ValuesDlg,
                                         &m_ChannelTree, &m_CurveWnd, &m_FFTWnd}) {
        if (pane->parentWidget() != this) {
            pane->hide();
            pane->setParent(this);
        }
    }
    // C and B are deleted before A, their parent when A exists; deleting A first would delete them
    // too and leave these pointers dangling.
    delete m_pSplitterC;
    m_pSplitterC = nullptr;
    delete m_pSplitterB;
    m_pSplitterB = nullptr;
    delete m_pSplitterA;
    m_pSplitterA = nullptr;
    delete m_pClientEdge;
    m_pClientEdge = nullptr;
    // The title pane is a child of A and went with it, so it is only forgotten here.
    m_pTitlePane = nullptr;
}

bool CTVRRecordWnd::CreateLayout()
{
    // One eighth of the width is the unit for all initial columns: a width of 800 gives w = 100.
    const std::int32_t w = width() / 8;

    // The curve windows keep their plots, settings and X range across the rebuild: they are moved into
    // the new panes, not released.
    m_CurveWnd.SetAutoRedraw(false, true);
    m_FFTWnd.SetAutoRedraw(false, true);
    // The grids are rebuilt at the end, once their panes have a size.
    m_VariableDlg.ReleaseGrid();
    m_ValuesDlg.ReleaseGrid();
    DeleteSplitters();
    ++m_nLayoutCount;
    // While set, OnSplitterMoved and the tree splitter's handler ignore the sizes set during the
    // build.
    m_bBuilding = true;

    const std::int32_t bottomPanes = CountBottomPanes();
    const bool bottomRow = bottomPanes > 0;
    // A stored size of 0 means none was kept, so the default height is used.
    const std::uint16_t titleHeight =
        m_PaneSizes.title > 0 ? static_cast<std::uint16_t>(m_PaneSizes.title) : kTitleHeight;
    const std::uint16_t bottomHeight =
        m_PaneSizes.bottom > 0 ? static_cast<std::uint16_t>(m_PaneSizes.bottom) : kBottomHeight;
    m_nTitleHeight = m_bShowTitle ? titleHeight : 0;
    m_nBottomHeight = bottomRow ? bottomHeight : 0;
    // Title plus curves plus bottom row gives 3 rows; the curves row is always there.
    const int rows = (m_bShowTitle ? 1 : 0) + 1 + (bottomRow ? 1 : 0);

    // A single row needs no vertical splitter; then B or the client edge is the root.
    if (rows > 1) {
        m_pSplitterA = new QSplitter(Qt::Vertical, this);
        m_pSplitterA->setChildrenCollapsible(false);
        QObject::connect(m_pSplitterA, &QSplitter::splitterMoved, this, [this] {
            OnSplitterMoved();
            // Only the user's drags are kept across rebuilds and starts.
            if (m_bShowTitle && m_nTitleHeight > 0) m_PaneSizes.title = m_nTitleHeight;
            if (CountBottomPanes() > 0 && m_nBottomHeight > 0) m_PaneSizes.bottom = m_nBottomHeight;
        });
    }

    // Every hosted window is attached in this order: title, bottom panes, channel tree, curves, spectra.
    if (m_bShowTitle) {
        m_pTitlePane = NewPane(m_pSplitterA, &m_TitleDlg);
        m_pSplitterA->addWidget(m_pTitlePane);
    }

    CTVRSplitterView* curvesPane = nullptr;
    CTVRSplitterView* treePane = nullptr;
    CTVRSplitterView* spectraPane = nullptr;
    QList<int> widthsB;
    // Without tree and spectra there is no column splitter, and the curves go straight into A or
    // into the client edge.
    if (m_bShowChTree || m_bShowFFT) {
        m_pSplitterB =
            new QSplitter(Qt::Horizontal, m_pSplitterA != nullptr ? static_cast<QWidget*>(m_pSplitterA)
                                                                  : static_cast<QWidget*>(this));
        m_pSplitterB->setChildrenCollapsible(false);
        QObject::connect(m_pSplitterB, &QSplitter::splitterMoved, this, [this] {
            if (m_bShowChTree && !m_bBuilding && m_pSplitterB->count() > 1)
                m_PaneSizes.tree = m_pSplitterB->sizes().front();
        });
        if (m_pSplitterA != nullptr) m_pSplitterA->addWidget(m_pSplitterB);
        if (m_bShowChTree) {
            // The tree and curves panes start empty and get their windows only after the bottom
            // row is built, keeping the attach order below.
            treePane = NewPane(m_pSplitterB, nullptr);
            m_pSplitterB->addWidget(treePane);
        }
        curvesPane = NewPane(m_pSplitterB, nullptr);
        m_pSplitterB->addWidget(curvesPane);
        if (m_bShowFFT) {
            spectraPane = NewPane(m_pSplitterB, nullptr);
            m_pSplitterB->addWidget(spectraPane);
        }
        // A quarter of the width for the tree, but a wide screen gives the room to the curves: the names
        // need no more than a few hundred pixels.
        const int tree = std::clamp(2 * w, kTreeLeastWidth, std::max(kTreeLeastWidth, kTreeMostWidth));
        const int rest = std::max(0, 8 * w - tree);
        if (m_bShowChTree && m_bShowFFT) {
            widthsB = {tree, rest / 2, rest - rest / 2};
        } else if (m_bShowChTree) {
            widthsB = {tree, rest};
        } else {
            // Curves and spectra without a tree split the width in half: {400, 400} at w = 100.
            widthsB = {4 * w, 4 * w};
        }
        // A remembered tree width is capped at three quarters of the window, 600 at w = 100.
        if (m_bShowChTree && m_PaneSizes.tree > 0) widthsB.front() = std::min(m_PaneSizes.tree, 6 * w);
        // Extra width goes to the last column.
        for (int i = 0; i < m_pSplitterB->count(); ++i) m_pSplitterB->setStretchFactor(i, 0);
        // The last column is the spectra when shown, else the curves.
        m_pSplitterB->setStretchFactor(m_pSplitterB->count() - 1, 1);
    } else if (m_pSplitterA != nullptr) {
        curvesPane = NewPane(m_pSplitterA, nullptr);
        m_pSplitterA->addWidget(curvesPane);
    }

    QList<int> widthsC;
    std::vector<QWidget*> bottom;
    // Left to right the bottom row is values, variables, comment; the ReadingOrder tab chain
    // follows the same order.
    if (m_bShowValues) bottom.push_back(&m_ValuesDlg);
    if (m_bShowVariables) bottom.push_back(&m_VariableDlg);
    if (m_bShowComment) bottom.push_back(&m_CommentDlg);
    // A bottom pane dragged or squeezed narrower than this shows nothing useful, and in a sliver its
    // scroll bars come and go with each layout pass, which then never ends.
    for (QWidget* window : bottom) window->setMinimumWidth(std::max(window->minimumWidth(), kLeastPaneWidth));
    // A bottom pane implies at least two rows, so A exists whenever this list is not empty.
    if (bottom.size() > 1) {
        m_pSplitterC = new QSplitter(Qt::Horizontal, m_pSplitterA);
        m_pSplitterC->setChildrenCollapsible(false);
        m_pSplitterA->addWidget(m_pSplitterC);
        for (QWidget* window : bottom) m_pSplitterC->addWidget(NewPane(m_pSplitterC, window));
        // At w = 100 three panes start as {250, 250, 300}; setColumns then replaces the last entry
        // with what is left.
        widthsC = bottom.size() == 3 ? QList<int>{5 * w / 2, 5 * w / 2, 3 * w} : QList<int>{4 * w, 4 * w};
        for (int i = 0; i < m_pSplitterC->count(); ++i) m_pSplitterC->setStretchFactor(i, 0);
        m_pSplitterC->setStretchFactor(m_pSplitterC->count() - 1, 1);
    } else if (bottom.size() == 1) {
        // A single bottom pane sits directly in A with no splitter of its own.
        m_pSplitterA->addWidget(NewPane(m_pSplitterA, bottom.front()));
    }

    if (m_pSplitterA != nullptr) {
        // Title and bottom rows keep their heights when the window is resized; the curves take the rest.
        for (int i = 0; i < m_pSplitterA->count(); ++i) m_pSplitterA->setStretchFactor(i, 0);
        // The curves row is index 1 under a title and index 0 without, and it alone stretches.
        m_pSplitterA->setStretchFactor(m_bShowTitle ? 1 : 0, 1);
    }

    if (treePane != nullptr) treePane->SetHostedWindow(&m_ChannelTree);
    QWidget* curvesHost = curvesPane;
    // The pane is missing only with a single row and neither tree nor spectra, so no splitter
    // exists at all.
    if (curvesPane == nullptr) {
        // No splitter at all: the curves window fills the record window inside a sunken edge.
        m_pClientEdge = new QFrame(this);
        m_pClientEdge->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        auto* layout = new QVBoxLayout(m_pClientEdge);
        const int edge = m_pClientEdge->frameWidth();
        layout->setContentsMargins(edge, edge, edge, edge);
        curvesHost = m_pClientEdge;
    }
    // The curve windows are made as small as can be: the pane or the edge around them gives them their
    // size, and a back buffer as large as the record window would be made, filled and dropped at once.
    const CTVRRect smallest(0, 0, 1, 1);
    // The curves window is created once and then moved between layouts; without a pane it is made
    // through CreateEx with an extended value, otherwise through Create.
    if (!m_CurveWnd.IsCreated()) {
        if (curvesPane == nullptr) {
            m_CurveWnd.CreateEx(0x200, kCurvesTitle, CTVRCurveWnd::kStyleVisible, smallest, curvesHost, 0);
        } else {
            m_CurveWnd.Create(kCurvesTitle, CTVRCurveWnd::kStyleVisible, smallest, curvesHost);
        }
    }
    if (curvesPane != nullptr) {
        curvesPane->SetHostedWindow(&m_CurveWnd);
    } else {
        // In the edge the window is added to the frame's layout and shown, as no pane is there to
        // show it.
        m_CurveWnd.setParent(m_pClientEdge);
        m_pClientEdge->layout()->addWidget(&m_CurveWnd);
        m_CurveWnd.show();
    }
    if (spectraPane != nullptr) {
        // The spectra window is created the first time spectra are shown.
        if (!m_FFTWnd.IsCreated()) {
            m_FFTWnd.Create(kSpectraTitle, CTVRCurveWnd::kStyleVisible, smallest, spectraPane);
        }
        spectraPane->SetHostedWindow(&m_FFTWnd);
    }

    // The splitters take the whole client area now, so the initial column widths land as given.
    QWidget* root = m_pSplitterA != nullptr   ? static_cast<QWidget*>(m_pSplitterA)
                    : m_pSplitterB != nullptr ? static_cast<QWidget*>(m_pSplitterB)
                                              : static_cast<QWidget*>(m_pClientEdge);
    // The root gets the client rect before any sizes are set, so setColumns reads the real
    // splitter width.
    root->setGeometry(rect());
    root->show();
    // The last column takes the rest: width 800, handle 5 and {200, 300, 300} leave 790 available,
    // so the last becomes 790 - 500 = 290.
    auto setColumns = [](QSplitter* splitter, QList<int> widths) {
        if (splitter == nullptr || widths.isEmpty()) return;
        const int available = splitter->width() - splitter->handleWidth() * (splitter->count() - 1);
        int used = 0;
        for (int i = 0; i + 1 < widths.size(); ++i) used += widths[i];
        widths.back() = std::max(0, available - used);
        splitter->setSizes(widths);
    };
    if (m_pSplitterA != nullptr) {
        QList<int> heights;
        if (m_bShowTitle) heights.push_back(m_nTitleHeight);
        // The curves row gets a provisional height; OnSize, which every caller of CreateLayout
        // runs next, gives it what the title and bottom leave.
        heights.push_back(kBottomHeight);
        if (bottomRow) heights.push_back(m_nBottomHeight);
        m_pSplitterA->setSizes(heights);
    }
    setColumns(m_pSplitterB, widthsB);
    setColumns(m_pSplitterC, widthsC);

    m_bBuilding = false;
    // The heights are set back to their stored or default values, as the sizes just set may differ
    // from them, and OnSize reads them next.
    m_nTitleHeight = m_bShowTitle ? titleHeight : 0;
    m_nBottomHeight = bottomRow ? bottomHeight : 0;

    // Drawing resumes only now, so the curves are not drawn at the provisional sizes.
    m_CurveWnd.setFocus();
    m_CurveWnd.SetAutoRedraw(true, true);
    m_FFTWnd.SetAutoRedraw(true, true);
    // The lists size their columns from their grid's width, which the panes have only now, and the values
    // come from the curves window's layout, made just now; built earlier, they would keep the columns of
    // the pane's first, makeshift size and values read off no layout.
    if (m_bShowValues) {
        m_ValuesDlg.Rebuild();
        // The axis end moved with the new panes: the values are read at its new pixel column.
        m_ValuesDlg.SendMessageToList(CTVRValuesDialog::kRefreshMessage, 0, 0);
    }
    if (m_bShowVariables) m_VariableDlg.Rebuild();
    // Tab order is rebuilt each time because the set of shown panes may have changed.
    FollowReadingOrder();
    return true;
}

// The list always holds the curves window, so front() has an element.
QWidget* CTVRRecordWnd::FirstTabStop() { return ReadingOrder().front(); }

// The last enabled stop; if every stop is disabled, the last one is returned anyway.
QWidget* CTVRRecordWnd::LastTabStop()
{
    const std::vector<QWidget*> stops = ReadingOrder();
    for (auto at = stops.rbegin(); at != stops.rend(); ++at) {
        if ((*at)->isEnabled()) return *at;
    }
    return stops.back();
}

void CTVRRecordWnd::FollowReadingOrder()
{
    // The panes around the stops keep taking the focus they are clicked in to hand it on to their window
    // (a click into the comment's pane must reach it).
    const std::vector<QWidget*> stops = ReadingOrder();
    // Gives the title dialog strong focus; the stops are then chained pairwise, each tabbing to
    // the next.
    m_TitleDlg.setFocusPolicy(Qt::StrongFocus);
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

std::vector<QWidget*> CTVRRecordWnd::ReadingOrder()
{
    // Tab goes through the panes as they are read: the title, the channel tree on the left, the curves
    // and spectra, then the bottom row from left to right.
    std::vector<QWidget*> stops;
    if (m_bShowTitle) stops.push_back(&m_TitleDlg);
    if (m_bShowChTree) {
        // The buttons below the tree come after it; the one of the view shown is disabled and passed by.
        stops.push_back(m_ChannelTree.GetTreeCtrl());
        stops.push_back(m_ChannelTree.GetFileViewButton());
        stops.push_back(m_ChannelTree.GetWindowViewButton());
    }
    stops.push_back(&m_CurveWnd);
    if (m_bShowFFT) stops.push_back(&m_FFTWnd);
    if (m_bShowValues) stops.push_back(&m_ValuesDlg.GetGrid());
    if (m_bShowVariables) stops.push_back(&m_VariableDlg.GetGrid());
    if (m_bShowComment) stops.push_back(m_CommentDlg.GetEdit());
    return stops;
}

// Turns the resize notifications of the title pane and of the panes in B and C on or off; C is
// skipped unless more than one bottom pane is shown.
void CTVRRecordWnd::EnableNotifyingPanes(bool enable)
{
    if (m_bShowTitle && m_pTitlePane != nullptr) m_pTitlePane->EnableResize(enable);
    for (QSplitter* splitter : {m_pSplitterB, CountBottomPanes() > 1 ? m_pSplitterC : nullptr}) {
        if (splitter == nullptr) continue;
        for (int i = 0; i < splitter->count(); ++i) {
            if (auto* pane = dynamic_cast<CTVRSplitterView*>(splitter->widget(i))) pane->EnableResize(enable);
        }
    }
}

// Resizes the root to the client area, keeps the title and bottom rows at their heights and gives
// the curves row the rest.
void CTVRRecordWnd::OnSize()
{
    if (!m_bCreated) return;
    const std::uint16_t titleHeight = m_nTitleHeight;
    const std::uint16_t bottomHeight = m_nBottomHeight;
    const bool bottomRow = CountBottomPanes() > 0;

    // The notifications are off while the root changes size, so the size they would report does
    // not reach OnSplitterMoved.
    EnableNotifyingPanes(false);
    if (m_pSplitterA == nullptr && m_pSplitterB == nullptr) {
        // Without splitters the client edge alone fills the window.
        if (m_pClientEdge != nullptr) m_pClientEdge->setGeometry(rect());
        return;
    }
    QSplitter* root = m_pSplitterA != nullptr ? m_pSplitterA : m_pSplitterB;
    root->setGeometry(rect());
    EnableNotifyingPanes(true);
    // The heights read before the resize are written back, so the rows keep them whatever happened
    // meanwhile.
    m_nTitleHeight = titleHeight;
    m_nBottomHeight = bottomHeight;

    if (m_pSplitterA != nullptr) {
        // Height 600 with handle 5 and 3 rows gives 590; with title 40 and bottom 150 the curves
        // row gets 400.
        const int total =
            std::max(0, m_pSplitterA->height() - m_pSplitterA->handleWidth() * (m_pSplitterA->count() - 1));
        const int middle =
            std::max(0, total - (m_bShowTitle ? titleHeight : 0) - (bottomRow ? bottomHeight : 0));
        QList<int> heights;
        if (m_bShowTitle) heights.push_back(titleHeight);
        heights.push_back(middle);
        if (bottomRow) heights.push_back(bottomHeight);
        m_pSplitterA->setSizes(heights);
    }

    // Panes that were not told about their new size still need their hosted window to fill them.
    for (QSplitter* splitter : {m_pSplitterA, m_pSplitterB, m_pSplitterC}) {
        if (splitter == nullptr) continue;
        for (int i = 0; i < splitter->count(); ++i) {
            auto* pane = dynamic_cast<CTVRSplitterView*>(splitter->widget(i));
            if (pane == nullptr || pane->GetHostedWindow() == nullptr) continue;
            if (pane->GetHostedWindow()->size() != pane->size()) {
                pane->GetHostedWindow()->setGeometry(0, 0, pane->width(), pane->height());
            }
        }
    }
}

// Takes the title and bottom row heights from splitter A after a drag or pane resize; during a
// build, or with an unexpected row count, nothing changes.
void CTVRRecordWnd::OnSplitterMoved()
{
    if (m_pSplitterA == nullptr || m_bBuilding) return;
    const QList<int> sizes = m_pSplitterA->sizes();
    const bool bottomRow = CountBottomPanes() > 0;
    const int expected = (m_bShowTitle ? 1 : 0) + 1 + (bottomRow ? 1 : 0);
    if (sizes.size() != expected) return;
    for (int size : sizes) {
        if (size < 0) return;
    }
    // A row sized 0 keeps its old height, so a squeezed row does not lose its remembered size.
    if (!m_bShowTitle) {
        m_nTitleHeight = 0;
    } else if (sizes.front() > 0) {
        // Capped at 0xFFFF to fit the 16-bit field.
        m_nTitleHeight = static_cast<std::uint16_t>(std::min(sizes.front(), 0xFFFF));
    }
    if (!bottomRow) {
        m_nBottomHeight = 0;
    } else if (sizes.back() > 0) {
        m_nBottomHeight = static_cast<std::uint16_t>(std::min(sizes.back(), 0xFFFF));
    }
}

CTVRRecordWnd::PaneSizes CTVRRecordWnd::GetPaneSizes() const
{
    PaneSizes sizes = m_PaneSizes;
    // While the tree column is collapsed, the width saved before collapsing is reported rather
    // than the collapsed one.
    if (m_bShowChTree && m_pSplitterB != nullptr && m_pSplitterB->count() > 1)
        sizes.tree = m_nSavedTreeWidth >= 0 ? m_nSavedTreeWidth : m_pSplitterB->sizes().front();
    return sizes;
}

void CTVRRecordWnd::SetPaneSizes(const PaneSizes& sizes)
{
    // Sizes from an older screen may be far too large for this one: the splitters hold them in the window.
    m_PaneSizes.title = std::clamp(sizes.title, 0, 2000);
    m_PaneSizes.bottom = std::clamp(sizes.bottom, 0, 2000);
    m_PaneSizes.tree = std::clamp(sizes.tree, 0, 4000);
    if (!m_bCreated) return;
    CreateLayout();
    OnSize();
}

// Stores one show flag and rebuilds the layout only when it changed and the window exists.
void CTVRRecordWnd::ApplyShow(bool& flag, bool show)
{
    if (flag == show) return;
    flag = show;
    if (!m_bCreated) return;
    CreateLayout();
    OnSize();
}

void CTVRRecordWnd::ShowTitle(bool show) { ApplyShow(m_bShowTitle, show); }

void CTVRRecordWnd::ShowComment(bool show) { ApplyShow(m_bShowComment, show); }

void CTVRRecordWnd::ShowVariables(bool show) { ApplyShow(m_bShowVariables, show); }

void CTVRRecordWnd::ShowValues(bool show) { ApplyShow(m_bShowValues, show); }

void CTVRRecordWnd::ShowChTree(bool show) { ApplyShow(m_bShowChTree, show); }

void CTVRRecordWnd::ShowFFTWindow(bool show)
{
    const bool changed = m_bShowFFT != show;
    ApplyShow(m_bShowFFT, show);
    // Spectra are computed only when newly shown after Create, since the spectra window exists
    // only once a layout has shown it.
    if (changed && show && m_bCreated) UpdateSpectra();
}

void CTVRRecordWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Runs after Qt has applied the new size, so rect() is already the new client area.
    OnSize();
}

void CTVRRecordWnd::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Focus given to the record window goes on to the curves window.
    if (m_CurveWnd.IsCreated()) m_CurveWnd.setFocus();
}

void CTVRRecordWnd::closeEvent(QCloseEvent* event)
{
    // Tears the layout down and ignores the event, so the widget stays open but empty.
    DestroyLayout();
    event->ignore();
}

// Shrinks the tree column to its minimum size hint, at least 1, and gives the freed width to the
// next column: {250, 550} with a minimum of 40 becomes {40, 760}.
void CTVRRecordWnd::CollapseTreeColumn()
{
    QSplitter* splitter = m_pSplitterB;
    if (splitter == nullptr || splitter->count() < 2) return;
    QList<int> sizes = splitter->sizes();
    m_nSavedTreeWidth = sizes[0];
    const int minimum = std::max(1, splitter->widget(0)->minimumSizeHint().width());
    sizes[1] += sizes[0] - minimum;
    sizes[0] = minimum;
    splitter->setSizes(sizes);
}

// Undoes CollapseTreeColumn: {40, 760} with 250 saved becomes {250, 550}; -1 afterwards marks the
// column as not collapsed.
void CTVRRecordWnd::RestoreTreeColumn()
{
    QSplitter* splitter = m_pSplitterB;
    if (splitter == nullptr || splitter->count() < 2 || m_nSavedTreeWidth < 0) return;
    QList<int> sizes = splitter->sizes();
    sizes[1] -= m_nSavedTreeWidth - sizes[0];
    sizes[1] = std::max(0, sizes[1]);
    sizes[0] = m_nSavedTreeWidth;
    splitter->setSizes(sizes);
    m_nSavedTreeWidth = -1;
}

std::int32_t CTVRRecordWnd::GetTreeColumnWidth() const
{
    // Returns the first column of B, which is the curves when no tree is shown, and 0 without B.
    if (m_pSplitterB == nullptr || m_pSplitterB->count() < 1) return 0;
    return m_pSplitterB->sizes().front();
}

// ---- messages ----

LRESULT CTVRRecordWnd::WindowProc(std::uint32_t message, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    switch (message) {
        case kMsgTextChanged:
            OnTextChanged();
            return 0;
        case kMsgPaneResized:
            OnSplitterMoved();
            return 0;
        case kMsgDisplayKind:
            m_ChannelTree.Refresh();
            return 0;
        default:
            return 0;
    }
}

// Reads both title and comment on each notification, whichever one changed.
void CTVRRecordWnd::OnTextChanged()
{
    // Edits may arrive after the record was let go; they have nowhere to go then.
    if (m_pRecord == nullptr) return;
    const CTVRString title = m_TitleDlg.GetTitle();
    // An empty text reaches the record only if it already has a title, so one left empty gives a
    // record without a title none.
    if (!title.IsEmpty() || m_pRecord->HasTitle()) m_pRecord->SetTitle(title);
    const CTVRString comment = m_CommentDlg.GetText();
    if (!comment.IsEmpty() || m_pRecord->HasComment()) m_pRecord->SetComment(comment, true);
}

// ---- record ----

void CTVRRecordWnd::SetRecord(CTVRRecord* record, bool checkPlots)
{
    // Automatic redraw is paused while the curves are refilled and turned back on only if it was
    // on before.
    m_pRecord = record;
    const bool redraw = m_CurveWnd.GetAutoRedraw();
    if (redraw) m_CurveWnd.SetAutoRedraw(false, true);
    m_CurveWnd.RemoveAll(true);
    if (record != nullptr) {
        m_CurveWnd.AddChannels(record->GetChannels());
        if (record->HasDisplaySettings()) {
            CTVRDisplaySettings settings;
            record->GetDisplaySettings(settings);
            // With checkPlots, settings whose plots do not match the loaded ones are applied with
            // keepPanes set.
            const bool keepPanes = checkPlots && !m_CurveWnd.PlotsMatchSettings(settings);
            m_CurveWnd.SetSettings(settings, keepPanes, false, true);
        }
    }
    if (redraw) m_CurveWnd.SetAutoRedraw(true, true);

    // Hidden spectra are not filled now; ShowFFTWindow fills them when they are shown, as the
    // channel counts then differ.
    if (m_bShowFFT) FillSpectraWindow(true);

    UpdateTitle();
    UpdateChannelTree();
    UpdateComment();
    UpdateVariables();
    UpdateValues();
    if (m_CurveWnd.IsCreated()) m_CurveWnd.setFocus();
}

// Rebuilds the spectrum channels from the record, loads them and the record's display settings,
// and rezooms only when asked.
void CTVRRecordWnd::FillSpectraWindow(bool rezoom)
{
    const bool redraw = m_FFTWnd.GetAutoRedraw();
    if (redraw) m_FFTWnd.SetAutoRedraw(false, true);
    m_FFTWnd.RemoveAll(true);
    if (m_pRecord != nullptr) {
        ComputeSpectra(true);
        m_FFTWnd.AddChannels(m_SpectrumChannels);
        if (m_pRecord->HasDisplaySettings()) {
            CTVRDisplaySettings settings;
            m_pRecord->GetDisplaySettings(settings);
            m_FFTWnd.SetSettings(settings, true, true);
        }
        if (rezoom) m_FFTWnd.Rezoom(0);
    }
    if (redraw) m_FFTWnd.SetAutoRedraw(true, true);
}

// Refreshes every pane from the current record; spectra are skipped while hidden or without a
// record.
void CTVRRecordWnd::UpdateAll()
{
    RefreshCurves();
    UpdateSpectra();
    UpdateChannelTree();
    UpdateTitle();
    UpdateComment();
    UpdateVariables();
    UpdateValues();
}

void CTVRRecordWnd::RefreshCurves()
{
    if (m_pRecord != nullptr) m_CurveWnd.Refresh();
}

// Product name and company come from the record's variables, its first field not asked for.
void CTVRRecordWnd::UpdateTitle()
{
    if (m_pRecord == nullptr) return;
    m_TitleDlg.SetTitle(m_pRecord->GetTitle());
    m_TitleDlg.SetTime(m_pRecord->GetStartTime());
    CTVRString name;
    CTVRString company;
    m_pRecord->GetVariables().GetProductInfo(nullptr, &name, &company);
    m_TitleDlg.SetCreator(name, company);
}

void CTVRRecordWnd::UpdateComment()
{
    // Without a record the comment, like the variables and channel tree below, is cleared.
    m_CommentDlg.SetText(m_pRecord != nullptr ? m_pRecord->GetComment() : CTVRString());
}

void CTVRRecordWnd::UpdateVariables()
{
    m_VariableDlg.SetList(m_pRecord != nullptr ? &m_pRecord->GetVariables() : nullptr);
}

// The values list reads its values from the curves window, not from the record.
void CTVRRecordWnd::UpdateValues() { m_ValuesDlg.SetCurveWindow(&m_CurveWnd); }

void CTVRRecordWnd::UpdateChannelTree()
{
    m_ChannelTree.SetSources(m_pRecord != nullptr ? &m_pRecord->GetChannels() : nullptr, &m_CurveWnd,
                             &m_FFTWnd);
}

bool CTVRRecordWnd::IsModified() const
{
    // Title, comment, variables and curves count as changes here; the spectra window is cleared
    // below but not asked here.
    return m_TitleDlg.m_bModified || m_CommentDlg.m_bModified || m_VariableDlg.m_bModified ||
           m_CurveWnd.IsModified();
}

void CTVRRecordWnd::ClearModified()
{
    m_TitleDlg.m_bModified = false;
    m_CommentDlg.m_bModified = false;
    m_VariableDlg.m_bModified = false;
    m_CurveWnd.SetModified(false);
    m_FFTWnd.SetModified(false);
}

// Drops the record and empties every pane, keeping the layout and windows.
void CTVRRecordWnd::ClearContents()
{
    m_pRecord = nullptr;
    m_CurveWnd.RemoveAll(true);
    m_FFTWnd.RemoveAll(true);
    m_TitleDlg.Clear();
    m_VariableDlg.Clear();
    m_ValuesDlg.Clear();
    m_ChannelTree.Clear();
    m_CommentDlg.Clear();
}

void CTVRRecordWnd::DestroyLayout()
{
    ClearContents();
    // Releasing the curve windows after ClearContents lets CreateLayout make them afresh on the
    // next build.
    m_CurveWnd.Release();
    m_FFTWnd.Release();
    DeleteSplitters();
}

// ---- language and read-only ----

void CTVRRecordWnd::SetLanguage(std::int32_t language)
{
    m_TitleDlg.SetLanguage(language);
    m_ChannelTree.SetLanguage(language);
    m_VariableDlg.SetLanguage(language);
    m_ValuesDlg.SetLanguage(language);
    m_CommentDlg.SetLanguage(language);
    m_CurveWnd.SetLanguage(language, true);
    m_FFTWnd.SetLanguage(language, true);
    // Only the notice the record window put there follows the language; other overlay texts stay.
    if (m_FFTWnd.GetOverlayText() == CTVRTools::LoadLangString(kSpectraNotComputable, m_nLanguage)) {
        m_FFTWnd.SetOverlayText(CTVRTools::LoadLangString(kSpectraNotComputable, language), kOverlayColor,
                                true);
    }
    m_nLanguage = language;
}

void CTVRRecordWnd::SetTitleReadOnly(bool readOnly) { m_TitleDlg.m_bReadOnly = readOnly; }

void CTVRRecordWnd::SetCommentReadOnly(bool readOnly) { m_CommentDlg.SetReadOnly(readOnly); }

void CTVRRecordWnd::SetVariablesReadOnly(bool readOnly)
{
    // Rebuilds only on a real change, and only once the grid has a window.
    if (m_VariableDlg.m_bReadOnly == readOnly) return;
    m_VariableDlg.m_bReadOnly = readOnly;
    // The list's editing and its menu follow the flag at once, not only from the next recording.
    if (m_VariableDlg.GetGrid().HasWindow()) m_VariableDlg.Rebuild();
}

void CTVRRecordWnd::SetCurvesReadOnly(bool readOnly)
{
    if (readOnly) {
        // Read-only curves are expressed by this event registration; WindowProc answers its
        // WM_USER with 0 like any other message.
        m_CurveWnd.RegisterEvent(kEventReadOnly, WM_USER, GetHwnd());
    } else {
        m_CurveWnd.UnregisterEvent(kEventReadOnly, GetHwnd());
    }
}

void CTVRRecordWnd::SetSpectraReadOnly(bool readOnly)
{
    if (readOnly) {
        m_FFTWnd.RegisterEvent(kEventReadOnly, WM_USER, GetHwnd());
    } else {
        m_FFTWnd.UnregisterEvent(kEventReadOnly, GetHwnd());
    }
}

void CTVRRecordWnd::SetReadOnly(bool readOnly)
{
    SetTitleReadOnly(readOnly);
    // The channel tree's flag is set directly; it has no setter here.
    m_ChannelTree.m_bReadOnly = readOnly;
    SetCommentReadOnly(readOnly);
    SetVariablesReadOnly(readOnly);
    SetCurvesReadOnly(readOnly);
    SetSpectraReadOnly(readOnly);
}

// ---- spectra ----

void CTVRRecordWnd::ComputeSpectra(bool rebuild)
{
    if (m_pRecord == nullptr) return;
    const CTVRChannelList& channels = m_pRecord->GetChannels();
    // Without rebuild the existing channels are reused, as long as their count still matches the
    // record's.
    if (rebuild) {
        m_SpectrumChannels.Clear();
        for (std::uint32_t i = 0; i < channels.GetCount(); ++i) m_SpectrumChannels.AddNew();
    }
    bool anyComputed = false;
    for (std::uint32_t i = 0; i < channels.GetCount() && i < m_SpectrumChannels.GetCount(); ++i) {
        const CTVRChannel* source = channels.GetAt(i);
        CTVRChannel* target = m_SpectrumChannels.GetAt(i);
        if (source == nullptr || target == nullptr) continue;
        CTVRFftParams params = m_pRecord->GetFftParams();
        // Online curves get resampling set to 1; otherwise the last-samples limit is set to 0.
        if (m_CurveWnd.IsOnline()) {
            params.m_resampleXY = 1;
        } else {
            params.m_lastSamples = 0;
        }
        bool computed = false;
        try {
            computed = source->ComputeSpectrum(*target, params);
        } catch (const std::exception&) {
            // Out of memory and the like: this channel has no spectrum, the others still get theirs.
            computed = false;
        }
        if (computed) {
            anyComputed = true;
        } else {
            // A failed channel keeps the source's group, name and unit, so it is still listed
            // under its name in the spectra window.
            target->m_group = source->m_group;
            target->m_name = source->m_name;
            target->m_unit = source->m_unit;
        }
    }
    const CTVRString notice =
        anyComputed ? CTVRString() : CTVRTools::LoadLangString(kSpectraNotComputable, m_nLanguage);
    m_FFTWnd.SetOverlayText(notice, kOverlayColor, true);
}

void CTVRRecordWnd::UpdateSpectra()
{
    if (m_pRecord == nullptr || !m_bShowFFT) return;
    // With equal counts the spectra are recomputed in place, keeping the window's plots; any other
    // count refills the window.
    if (m_SpectrumChannels.GetCount() == m_pRecord->GetChannels().GetCount()) {
        ComputeSpectra(false);
        m_FFTWnd.Refresh();
        return;
    }
    FillSpectraWindow(false);
}

// Appends copies of all spectrum channels to the given record, together with the spectra window's
// current display settings.
void CTVRRecordWnd::GetSpectraRecord(CTVRRecord& record)
{
    for (std::uint32_t i = 0; i < m_SpectrumChannels.GetCount(); ++i) {
        if (CTVRChannel* channel = m_SpectrumChannels.GetAt(i)) record.GetChannels().AddCopy(channel);
    }
    CTVRDisplaySettings settings;
    m_FFTWnd.GetSettings(settings, false);
    record.SetDisplaySettings(settings);
}

// ---- dormant operations ----

void CTVRRecordWnd::SetPlotVisible(const CTVRString& group, const CTVRString& name, std::int32_t visible,
                                   bool redraw)
{
    for (CTVRCurveWnd* window : {&m_CurveWnd, &m_FFTWnd}) {
        // Sets visibility of the plot with this name and group in each window that has one.
        if (CTVRPlot* plot = window->FindPlotByNameAndGroup(name, group)) plot->SetVisible(visible, redraw);
    }
}

void CTVRRecordWnd::SetCurveSettings(const CTVRDisplaySettings& settings)
{
    // Applies settings to the curves window only, with both flags off.
    m_CurveWnd.SetSettings(settings, false, false);
}

void CTVRRecordWnd::SetAutoRedraw(bool on)
{
    // Switches automatic redraw of curves and spectra together.
    m_CurveWnd.SetAutoRedraw(on, true);
    m_FFTWnd.SetAutoRedraw(on, true);
}
