#include "app/file_types_dlg.h"

#include "app/kalmoran_app.h"
#include "foundation/file.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using tvr::app::AddButton;
using tvr::app::AddCheckBox;
using tvr::app::IsChecked;
using tvr::app::SetChecked;

namespace {

// The program's folder has a name that no desktop entry can hold (our own text).
constexpr std::int32_t kProgramFolderNotText = 81062;

}  // namespace

CDialogOptions::CDialogOptions(CKalmoranApp& app, QWidget* parent) : CAppDialog(&app, app.m_language, parent)
{
    auto* text = m_controls.Add(1010, new QLabel(this));
    text->setWordWrap(true);
    auto* group = m_controls.Add(1139, new QGroupBox(this));
    auto* boxes = new QVBoxLayout(group);
    boxes->addWidget(AddCheckBox(m_controls, 1119, group));
    boxes->addWidget(AddCheckBox(m_controls, 1017, group));
    auto* ok = AddButton(m_controls, 1, this, 0, "OK");
    auto* cancel = AddButton(m_controls, 2, this, 4004);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CDialogOptions::OnInitDialog()
{
    m_controls.SetTextById(1010, 4021);
    CTVRString kmd(".kmd ");
    kmd += LoadText(4023);
    CTVRString qyr(".qyr ");
    qyr += LoadText(4023);
    m_controls.SetText(1119, kmd);
    m_controls.SetText(1017, qyr);
    m_controls.SetTextById(1139, 4025);
    m_controls.SetTitleById(this, 4024);
    SetChecked(m_controls, 1119, App()->m_associations[0]);
    SetChecked(m_controls, 1017, App()->m_associations[1]);
}

void CDialogOptions::OnOK()
{
    CKalmoranApp& app = *App();
    // The first box stands for the program's own recordings, .kmd and .tvd alike (both follow flag 0 in
    // the folder sequence); the desktop learns of both only here, when the user asks for it.
    const bool kmd = IsChecked(m_controls, 1119);
    bool tvd = app.m_associations[0];
    // A desktop entry is UTF-8 text: a program whose folder has another name cannot be named in one. Said
    // once, with the folder, rather than a registration that silently does not happen.
    const bool registers = (kmd && !app.m_associations[0]) || (kmd && !tvd) ||
                           (IsChecked(m_controls, 1017) && !app.m_associations[1]);
    if (const std::string folder = CKalmoranApp::UnregistrableProgramFolder(); registers && !folder.empty()) {
        CTVRString text = app.LoadString(kProgramFolderNotText);
        text.Replace("%1", tvr::foundation::FromSystemPath(folder));
        app.MessageBoxText(text, tvr::app::MB_OK | tvr::app::MB_ICONWARNING);
    }
    app.SetFileAssociation("KalmoranReader", "kmd", kmd, app.m_associations[0]);
    app.SetFileAssociation("KalmoranReader", "tvd", kmd, tvd);
    app.SetFileAssociation("KalmoranReader", "qyr", IsChecked(m_controls, 1017), app.m_associations[1]);
    app.SaveAssociations();
    EndDialog(QDialog::Accepted);
}
