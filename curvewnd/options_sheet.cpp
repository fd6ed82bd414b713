#include "curvewnd/options_sheet.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/general_page.h"
#include "curvewnd/structure_page.h"
#include "foundation/tools.h"
#include "model/display_settings.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/access_keys.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

CTVRBackSheet::CTVRBackSheet(const CTVRString& caption, QWidget* parent, std::int32_t selectPage)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_nSelectPage(selectPage)
{
    setWindowTitle(tvr::platform::ToQString(caption.View()));
    setSizeGripEnabled(true);
    m_pTabs = new QTabWidget(this);
    auto* ok = m_Controls.Add(kOkId, new QPushButton(this));
    auto* cancel = m_Controls.Add(kCancelId, new QPushButton(this));
    auto* apply = m_Controls.Add(kApplyId, new QPushButton(this));
    apply->hide();
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CTVRBackSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &CTVRBackSheet::reject);
    connect(apply, &QPushButton::clicked, this, &CTVRBackSheet::OnApply);

    // The tab control grows with the sheet; OK and Cancel keep to the lower right corner.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs, 1);
    layout->addLayout(buttons);
}

CTVRBackSheet::~CTVRBackSheet() = default;

namespace {

// A page's scroller asks for room for the whole page (a plain scroll area asks for a fixed few hundred
// pixels); the sheet then opens as large as its pages within the screen, and scrolls only beyond that.
class OptionsPageScroller : public QScrollArea {
public:
    QSize sizeHint() const override
    {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        return widget()->sizeHint() + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
};

}  // namespace

void CTVRBackSheet::AddPages()
{
    if (m_pStructPage != nullptr) return;
    m_pGeneralPage = new CTVRBackPage;
    m_pStructPage = new CTVRStructPage;
    m_pGeneralPage->SetCurveWnd(m_pCurveWnd);
    m_pStructPage->SetCurveWnd(m_pCurveWnd);
    // A page taller than a small or scaled screen scrolls inside its tab instead of pushing OK and Cancel
    // off the screen.
    for (QWidget* page : {static_cast<QWidget*>(m_pStructPage), static_cast<QWidget*>(m_pGeneralPage)}) {
        auto* scroller = new OptionsPageScroller;
        scroller->setWidgetResizable(true);
        scroller->setFrameShape(QFrame::NoFrame);
        // Tab goes from the tabs to the page's fields: the scroller follows them, it is no stop of its own.
        scroller->setFocusPolicy(Qt::NoFocus);
        scroller->setWidget(page);
        m_pTabs->addTab(scroller, QString());
    }
}

void CTVRBackSheet::OnInitDialog()
{
    if (m_bInitDone) return;
    m_bInitDone = true;
    AddPages();
    m_Controls.SetLanguage(m_pCurveWnd != nullptr ? m_pCurveWnd->GetLanguage() : 0);
    m_pTabs->setTabText(0, tvr::platform::ToQString(m_Controls.LoadText(10037).View()));
    m_pTabs->setTabText(1, tvr::platform::ToQString(m_Controls.LoadText(10027).View()));
    m_Controls.SetTextById(kOkId, 10131);
    m_Controls.SetTextById(kCancelId, 10132);
    m_Controls.SetTextById(kApplyId, 10592);
    m_pStructPage->OnInitDialog();
    m_pGeneralPage->OnInitDialog();
    // The general page's lists and swatches are never squeezed below what their texts and colours need:
    // a sheet made smaller than the page scrolls it.
    m_pGeneralPage->setMinimumSize(m_pGeneralPage->sizeHint());
    m_pTabs->setCurrentIndex(m_nSelectPage == 1 ? 1 : 0);
}

void CTVRBackSheet::setVisible(bool visible)
{
    if (visible && !m_bInitDone) OnInitDialog();
    // After the texts are in: each field named by its label, each label and button with a key of its own.
    if (visible) {
        tvr::platform::LinkLabelsAndAccessKeys(*this);
        tvr::platform::FollowReadingOrder(*this);
    }
    if (visible && !m_bLaidOut) {
        // Within the screen, its title bar included.
        if (const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen()) {
            const QSize room = screen->availableGeometry().size() - QSize(16, 48);
            // Not adjustSize: it keeps a window within two thirds of the screen, which cramps the pages on
            // a small one.
            ensurePolished();
            resize(sizeHint().expandedTo(minimumSizeHint()).boundedTo(room));
        }
    }
    QDialog::setVisible(visible);
    if (visible && !m_bLaidOut) {
        // The size it opened with is the smallest it can be made.
        setMinimumSize(size());
        m_bLaidOut = true;
    }
}

int CTVRBackSheet::DoModal() { return exec(); }

void CTVRBackSheet::SetApplyHandler(std::function<void()> apply)
{
    m_Apply = std::move(apply);
    if (QWidget* button = m_Controls.Get(kApplyId)) button->setVisible(static_cast<bool>(m_Apply));
}

void CTVRBackSheet::OnApply()
{
    if (m_pStructPage != nullptr) m_pStructPage->UpdateData(true);
    if (m_pGeneralPage != nullptr) m_pGeneralPage->UpdateData(true);
    if (m_Apply) m_Apply();
}

void CTVRBackSheet::accept()
{
    if (m_pStructPage != nullptr) m_pStructPage->UpdateData(true);
    if (m_pGeneralPage != nullptr) m_pGeneralPage->UpdateData(true);
    QDialog::accept();
}

// ---- the curve window's opener ----

namespace {

// The general page's lists against the window's codes. Legend: one main legend (style 1, or 3 which draws
// it too), one per pane (2), none (any other).
std::int32_t LegendStyleIndex(std::int32_t style)
{
    return style == 1 || style == 3 ? 0 : style == 2 ? 1 : 2;
}

std::int32_t LegendStyleOf(std::int32_t index, std::int32_t before)
{
    if (index == LegendStyleIndex(before)) return before;
    switch (index) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 0;
        default:
            return before;
    }
}

// The picture's place: 5-7 left, 8-10 right, 11-13 centre, each top, middle, bottom. The lists read left,
// centre, right and top, centre, bottom.
void PictureIndexes(std::int32_t position, std::int32_t& horizontal, std::int32_t& vertical)
{
    if (position < 5 || position > 13) {
        horizontal = vertical = -1;
        return;
    }
    const std::int32_t column = (position - 5) / 3;
    horizontal = column == 0 ? 0 : column == 1 ? 2 : 1;
    vertical = (position - 5) % 3;
}

std::int32_t PicturePosition(std::int32_t horizontal, std::int32_t vertical, std::int32_t before)
{
    if (horizontal < 0 || horizontal > 2 || vertical < 0 || vertical > 2) return before;
    const std::int32_t column = horizontal == 0 ? 0 : horizontal == 2 ? 1 : 2;
    return 5 + 3 * column + vertical;
}

}  // namespace

int CTVRCurveWnd::OpenOptionsSheet(std::int32_t page)
{
    CTVRBackSheet sheet(CTVRTools::LoadLangString(10591, m_View.language), this, page);
    sheet.SetCurveWnd(this);
    sheet.AddPages();
    CTVRDisplaySettings current;
    GetSettings(current, false);
    sheet.GetStructPage()->SetSettings(current);
    CTVRBackPage& general = *sheet.GetGeneralPage();
    const CTVRDisplaySettings& s = m_Settings;
    general.m_nLegendStyle = LegendStyleIndex(s.LegendStyle);
    general.m_bGridShown = s.GridVisible;
    general.m_nOrientation = m_View.orientation;
    general.m_bShowGroup = s.LegendGroup;
    general.m_bColorGradient = s.BColorGradient;
    general.m_bNameAtCursor = s.CursorTextName;
    PictureIndexes(s.BitmapPosition, general.m_nPictureHorz, general.m_nPictureVert);
    general.m_LegendColor = s.LegendTextColor;
    general.m_GridColor = s.GridColor;
    general.m_DrawAreaColor = s.PlotBackgroundColor;
    general.m_AxisBackColor = s.BackgroundColor;
    general.m_LegendFont = s.LegendFontRecord;
    general.m_AxesFont = s.AxesFontRecord;
    general.m_Picture = s.BackgroundPicture;

    // The structure page marks the window modified with every edit: that tells whether its working copy
    // is to be taken. The window counts as modified in the end only when something was applied.
    const bool wasModified = m_bModified;
    bool applied = false;
    m_bModified = false;
    const auto apply = [&] {
        const bool structureEdited = m_bModified;
        const CTVRDisplaySettings before = m_Settings;
        const std::int32_t orientationBefore = m_View.orientation;
        const bool autoRedraw = m_bAutoRedraw;
        SetAutoRedraw(false, true);
        if (structureEdited) {
            CTVRDisplaySettings edited = *sheet.GetStructPage()->GetSettings();
            // The panes, axes and plots now stand as the user built them, not by a rule.
            edited.Window.WindowStructure = 0;
            SetSettings(edited, false, true);
            SetWindowStructure(0, false, false);
        }
        SetLegendStyle(LegendStyleOf(general.m_nLegendStyle, m_Settings.LegendStyle), false);
        SetGridVisible(general.m_bGridShown, false);
        SetLegendGroup(general.m_bShowGroup, false);
        SetBColorGradient(general.m_bColorGradient, false);
        SetCursorTextName(general.m_bNameAtCursor, false);
        SetLegendTextColor(general.m_LegendColor, false);
        SetGridColor(general.m_GridColor, false);
        SetPlotBackgroundColor(general.m_DrawAreaColor, false);
        SetBackgroundColor(general.m_AxisBackColor, false);
        SetLegendFont(general.m_LegendFont, false);
        SetAxesFont(general.m_AxesFont, false);
        SetBackgroundPicture(
            general.m_Picture,
            PicturePosition(general.m_nPictureHorz, general.m_nPictureVert, m_Settings.BitmapPosition),
            false);
        SetAutoRedraw(autoRedraw, true);
        // Turning the chart lays it out anew in its own way.
        if (general.m_nOrientation == 0 || general.m_nOrientation == 1)
            SetOrientation(general.m_nOrientation, autoRedraw);
        if (structureEdited || !(m_Settings == before) || m_Settings.LegendGroup != before.LegendGroup ||
            m_View.orientation != orientationBefore)
            applied = true;
        m_bModified = false;
    };
    sheet.SetApplyHandler(apply);
    const int result = sheet.DoModal();
    if (result == QDialog::Accepted) apply();
    m_bModified = wasModified || applied;
    return result == QDialog::Accepted ? 1 : 2;
}
