#include "curvewnd/options_sheet.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/general_page.h"
#include "curvewnd/structure_page.h"
#include "platform/qt/qstring_codec.h"

#include <QHBoxLayout>
#include <QPushButton>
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
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CTVRBackSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &CTVRBackSheet::reject);

    // The tab control grows with the sheet; OK and Cancel keep to the lower right corner.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTabs, 1);
    layout->addLayout(buttons);
}

CTVRBackSheet::~CTVRBackSheet() = default;

void CTVRBackSheet::AddPages()
{
    if (m_pStructPage != nullptr) return;
    m_pGeneralPage = new CTVRBackPage;
    m_pStructPage = new CTVRStructPage;
    m_pGeneralPage->SetCurveWnd(m_pCurveWnd);
    m_pStructPage->SetCurveWnd(m_pCurveWnd);
    m_pTabs->addTab(m_pStructPage, QString());
    m_pTabs->addTab(m_pGeneralPage, QString());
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
    m_pStructPage->OnInitDialog();
    m_pGeneralPage->OnInitDialog();
    m_pTabs->setCurrentIndex(m_nSelectPage == 1 ? 1 : 0);
}

void CTVRBackSheet::setVisible(bool visible)
{
    if (visible && !m_bInitDone) OnInitDialog();
    QDialog::setVisible(visible);
    if (visible && !m_bLaidOut) {
        // The size it opened with is the smallest it can be made.
        setMinimumSize(size());
        m_bLaidOut = true;
    }
}

int CTVRBackSheet::DoModal() { return exec(); }

void CTVRBackSheet::accept()
{
    if (m_pStructPage != nullptr) m_pStructPage->UpdateData(true);
    if (m_pGeneralPage != nullptr) m_pGeneralPage->UpdateData(true);
    QDialog::accept();
}
