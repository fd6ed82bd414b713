/*
 * Lets the user tick which channels of a list are selected, and saves that tick pattern to
 * settings files or loads it back from them, keeping the files in a recent list. OnInitDialog
 * reads the recent paths from the registry, fills the combo box and applies the first file at
 * once. Choosing a recent entry, browsing for a file or saving one moves that path to the front,
 * and the front entry is the one applied. ApplySelection and OnSaveSelection meet in the plot
 * entries of a settings file, keyed by group and name, where visible state 1 marks a selected
 * channel. OK writes the recent list back when m_useRegistry is set.
 */
#include "app/channel_sel_dialog.h"

#include "app/kalmoran_app.h"
#include "formats/tvd_file.h"
#include "foundation/file.h"
#include "foundation/registry.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "platform/qt/qstring_codec.h"
#include "recordwnd/channel_tree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

using tvr::app::AddButton;
using tvr::app::AddCheckBox;
using tvr::app::AddCombo;
using tvr::app::IsChecked;
using tvr::app::SetChecked;

namespace {

// Builds the registry value name of the n-th recent path; ReadRecent and WriteRecent number them
// from 1 to kRecentCount.
CTVRString RecentName(std::size_t n)
{
    CTVRString name("SettingsPath_");
    name += static_cast<std::int32_t>(n);
    return name;
}

// The folder of a path on this system: the text before its last '/' ('\\' is a character of a name
// here); empty without one.
CTVRString FolderOf(const CTVRString& path)
{
    const std::string_view view = path.View();
    // For example, "/data/run/a.kms" gives "/data/run" and "a.kms" gives an empty text.
    const std::size_t split = view.rfind('/');
    return split == std::string_view::npos ? CTVRString() : CTVRString(std::string(view.substr(0, split)));
}

}  // namespace

CTVRChannelSelDialog::CTVRChannelSelDialog(CKalmoranApp* app, int language, QWidget* parent)
    : CAppDialog(app, language, parent)
{
    // Each control is registered under an id, so OnInitDialog can load its text by that id.
    auto* frame = m_controls.Add(9280, new QGroupBox(this));
    frame->hide();
    m_tree = new CTVRChannelTree(this);
    auto* selectAll = AddCheckBox(m_controls, 9282, this);
    auto* label = m_controls.Add(9391, new QLabel(this));
    auto* recent = AddCombo(m_controls, 9390, this, false);
    auto* open = AddButton(m_controls, 9392, this, 0, "...");
    auto* save = AddButton(m_controls, 9388, this, 0);
    auto* ok = AddButton(m_controls, 1, this, 0, "OK");
    auto* cancel = AddButton(m_controls, 2, this, 0, "Abbrechen");
    // As the default button, OK is pressed when Enter is hit elsewhere in the dialog.
    ok->setDefault(true);
    recent->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    recent->setMinimumContentsLength(20);

    auto* recentRow = new QHBoxLayout;
    recentRow->addWidget(recent, 1);
    recentRow->addWidget(open);
    // The browse button is only as wide as "...." plus 16 px.
    open->setFixedWidth(open->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(recentRow);
    layout->addWidget(m_tree, 1);
    layout->addWidget(selectAll);
    layout->addLayout(buttons);
    setMinimumSize(300, 200);
    resize(420, 480);

    // QComboBox::activated fires only on a user's choice, so the programmatic refills in
    // FillRecentList do not apply a file again.
    connect(recent, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { OnRecentChosen(index); });
    connect(open, &QPushButton::clicked, this, [this] { OnOpenSelection(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSaveSelection(); });
    connect(selectAll, &QCheckBox::clicked, this, [this] { OnSelectAll(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CTVRChannelSelDialog::OnInitDialog()
{
    // The tree gets its language, its read-only flag and the channel list before any selection is
    // applied to it.
    m_tree->SetLanguage(GetLanguage());
    m_tree->m_bReadOnly = true;
    m_tree->SetSelectionList(m_pChannels);
    m_controls.SetTextById(9282, 10134);
    // The browse button shows only "...": its name says what it does.
    const QString browse = tvr::platform::ToQString(LoadText(80806).View());
    m_controls.Get(9392)->setAccessibleName(browse);
    m_controls.Get(9392)->setToolTip(browse);
    m_controls.SetTextById(9388, 10138);
    m_controls.SetTextById(9391, 10137);
    m_controls.SetTextById(1, 10131);
    m_controls.SetTextById(2, 10132);
    m_controls.SetTitleById(this, 10089);
    // The order matters: the recent paths are read, then shown, then the first one is applied, and
    // only after that is select-all judged from the channels' flags.
    ReadRecent();
    FillRecentList();
    ApplySelection(0);
    // The box is ticked when every channel is selected; an empty list counts as all selected, a
    // missing list as not.
    bool all = m_pChannels != nullptr;
    if (m_pChannels != nullptr) {
        for (std::uint32_t i = 0; i < m_pChannels->GetCount(); ++i)
            if (m_pChannels->GetAt(i)->m_selected == 0) all = false;
    }
    SetChecked(m_controls, 9282, all);
    // The keyboard starts in the list, whatever window had it before: the channels are what the dialog is
    // for, and Space then ticks the one under the caret.
    if (m_tree->GetTreeCtrl() != nullptr) m_tree->GetTreeCtrl()->setFocus(Qt::OtherFocusReason);
}

void CTVRChannelSelDialog::ReadRecent()
{
    m_recent.clear();
    // With registry use off, or when the key cannot be read, the recent list stays empty.
    if (!m_useRegistry) return;
    CTVRVariables variables;
    if (ReadRegistryVariables(HKEY_CURRENT_USER, kRecentKey, variables) < 0) return;
    for (std::size_t n = 1; n <= kRecentCount; ++n) {
        CTVRString path;
        if (variables.GetString(RecentName(n), path, false) < 0 || path.IsEmpty()) continue;
        // Entries that are empty, no longer name a file, or repeat an earlier one are dropped; the
        // rest keep their registry order.
        if (!IsFile(path)) continue;
        if (std::find(m_recent.begin(), m_recent.end(), path) != m_recent.end()) continue;
        m_recent.push_back(path);
    }
}

void CTVRChannelSelDialog::WriteRecent() const
{
    CTVRVariables variables;
    // All kRecentCount names are written, the unused ones as empty texts, so entries left over
    // from a longer earlier list are cleared.
    for (std::size_t n = 1; n <= kRecentCount; ++n)
        variables.SetString(RecentName(n), n <= m_recent.size() ? m_recent[n - 1] : CTVRString());
    WriteRegistryVariables(HKEY_CURRENT_USER, kRecentKey, variables);
}

void CTVRChannelSelDialog::FillRecentList()
{
    auto* combo = m_controls.GetAs<QComboBox>(9390);
    combo->clear();
    for (const CTVRString& path : m_recent) tvr::app::AddComboItem(combo, path);
    // An index of -1 leaves the combo box with no current entry when there are no recent paths.
    combo->setCurrentIndex(m_recent.empty() ? -1 : 0);
}

void CTVRChannelSelDialog::AddRecent(const CTVRString& path)
{
    // A path already present moves to the front instead of appearing twice: adding b to [a, b, c]
    // gives [b, a, c]. The list is then cut back to kRecentCount from its end.
    const auto found = std::find(m_recent.begin(), m_recent.end(), path);
    if (found != m_recent.end()) m_recent.erase(found);
    m_recent.push_front(path);
    while (m_recent.size() > kRecentCount) m_recent.pop_back();
    FillRecentList();
}

bool CTVRChannelSelDialog::ApplySelection(std::int32_t index)
{
    // Returning false leaves every channel's flag as it was: on a bad index, with no channel list,
    // or when the file does not open.
    if (index < 0 || static_cast<std::size_t>(index) >= m_recent.size() || m_pChannels == nullptr)
        return false;
    CTVRTvdFile file;
    if (file.OpenRead(m_recent[static_cast<std::size_t>(index)]) != 0) return false;
    CTVRDisplaySettings settings;
    const std::int32_t result = file.ReadSettingsNoMarkers(settings);
    file.Close();
    // A damaged file must not untick half of the channels.
    if (result != 0) return false;
    // Channels of one group and name (a recorder that numbers nothing writes them so) were saved one
    // plot each, in list order: the n-th such channel takes the n-th such plot, so a selection reads
    // back as it was saved. A channel beyond the plots of its name, and every channel of a name saved
    // once, follows the first plot. Looked up, not searched for, since a rig's selection names tens of
    // thousands of channels.
    std::map<std::pair<std::string_view, std::string_view>, std::vector<std::int32_t>> visible;
    // The keys are views into settings.Plots and into the channels' strings, both of which live
    // until the function returns.
    for (const CTVRPlotSettings& plot : settings.Plots)
        visible[std::make_pair(plot.Group.View(), plot.Name.View())].push_back(plot.Visible);
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> seen;
    for (std::uint32_t i = 0; i < m_pChannels->GetCount(); ++i) {
        CTVRChannel* channel = m_pChannels->GetAt(i);
        const auto key = std::make_pair(channel->m_group.View(), channel->m_name.View());
        const auto found = visible.find(key);
        if (found == visible.end()) {
            // A channel whose group and name the file does not contain is unticked.
            channel->m_selected = 0;
            continue;
        }
        // Example: plots ("g","U") saved with visible 1 then 4, and three channels ("g","U"). The
        // first channel is selected, the second is not, and the third falls back to states[0] and
        // is selected. Only visible state 1 selects a channel.
        const std::size_t n = seen[key]++;
        const std::vector<std::int32_t>& states = found->second;
        channel->m_selected = states[n < states.size() ? n : 0] == 1 ? 1 : 0;
    }
    // The tree is reloaded so it shows the new flags.
    m_tree->Reload();
    return true;
}

void CTVRChannelSelDialog::OnRecentChosen(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_recent.size()) return;
    // The path is copied first, because AddRecent erases it from m_recent and a reference into
    // that container would dangle; afterwards the path sits at index 0.
    AddRecent(CTVRString(m_recent[static_cast<std::size_t>(index)]));
    ApplySelection(0);
}

void CTVRChannelSelDialog::OnOpenSelection()
{
    tvr::app::CUiServices* ui = App() != nullptr ? App()->GetUiServices() : nullptr;
    // Without UI services there is no file chooser, so nothing happens.
    if (ui == nullptr) return;
    tvr::app::FileDialogRequest request;
    request.title = LoadText(10136);
    // Language 1 gets the English filter texts; every other language gets the texts of the else
    // branch.
    if (GetLanguage() == 1) {
        request.filters = {{"Kalmoran Settings (*.kms)", "*.kms"}, {"All Files", "*.kms;*.qys"}};
    } else {
        request.filters = {{"Kalmoran Einstellungen (*.kms)", "*.kms"}, {"Alle Dateiformate", "*.kms;*.qys"}};
    }
    request.defaultExtension = "kms";
    request.mustExist = true;
    request.unknownBytesText = LoadText(81060);  // our own text
    // The chooser starts at the most recent file and its folder.
    if (!m_recent.empty()) {
        request.fileName = m_recent.front();
        request.folder = FolderOf(m_recent.front());
    }
    const tvr::app::FileChoice choice = ui->ChooseOpenFile(request);
    if (!choice.Chosen()) return;
    AddRecent(choice.path);
    ApplySelection(0);
}

std::int32_t CTVRChannelSelDialog::Ask(std::int32_t textId, std::uint32_t type)
{
    tvr::app::CUiServices* ui = App() != nullptr ? App()->GetUiServices() : nullptr;
    // Without UI services the question counts as declined: IDNO when the low four bits of type
    // give MB_YESNO, IDOK otherwise. OnSaveSelection therefore never overwrites an existing file
    // without being asked.
    if (ui == nullptr) return (type & 0x0Fu) == tvr::app::MB_YESNO ? tvr::app::IDNO : tvr::app::IDOK;
    return ui->MessageBox(LoadText(textId), LoadText(10133), type);
}

void CTVRChannelSelDialog::OnSaveSelection()
{
    tvr::app::CUiServices* ui = App() != nullptr ? App()->GetUiServices() : nullptr;
    if (ui == nullptr || m_pChannels == nullptr) return;
    tvr::app::FileDialogRequest request;
    request.title = LoadText(10135);
    request.filters = {{LoadText(80700), "*.kms"}, {LoadText(80701), "*.*"}};
    request.defaultExtension = "kms";
    // The chooser lets new names through: this is where selection files come into being.
    request.mustExist = false;
    request.unknownBytesText = LoadText(81060);  // our own text
    if (!m_recent.empty()) {
        const CTVRString& first = m_recent.front();
        if (IsFile(first)) request.fileName = first;
        request.folder = FolderOf(first);
        // A most recent path ending in "qyr" makes "qys" the default extension.
        if (first.View().ends_with("qyr")) request.defaultExtension = "qys";
    }
    const tvr::app::FileChoice choice = ui->ChooseSaveFile(request);
    if (!choice.Chosen()) return;
    // An existing file is overwritten only after a yes.
    if (FileExists(choice.path) &&
        Ask(10400, tvr::app::MB_YESNO | tvr::app::MB_ICONQUESTION) != tvr::app::IDYES)
        return;

    // One sub-window and one Y axis hold one plot per channel in list order, with visible 1 for
    // selected and 4 otherwise. These are the values ApplySelection reads back, and channels
    // sharing a group and name keep their order.
    CTVRDisplaySettings settings;
    settings.AddSubWindow(nullptr);
    settings.AddYAxisForUnit(0, CTVRString());
    for (std::uint32_t i = 0; i < m_pChannels->GetCount(); ++i) {
        const CTVRChannel* channel = m_pChannels->GetAt(i);
        CTVRPlotSettings plot;
        plot.Name = channel->m_name;
        plot.Group = channel->m_group;
        plot.Visible = channel->m_selected != 0 ? 1 : 4;
        settings.AddPlot(&plot, 0);
    }
    // Written under a temporary name: a failure keeps the old file and the recent list as they were.
    CTVRTvdFile file;
    std::int32_t result = file.CreateAtomic(choice.path);
    if (result == 0) result = file.WriteSettingsNoMarkers(settings);
    if (result == 0) result = file.CommitAtomic();
    if (result != 0) {
        file.Close();
        Ask(80552, tvr::app::MB_OK | tvr::app::MB_ICONWARNING);
        return;
    }
    // Only a file that was fully written enters the recent list.
    AddRecent(choice.path);
}

void CTVRChannelSelDialog::OnSelectAll()
{
    // With no list or an empty one, the box state changes nothing.
    if (m_pChannels == nullptr || m_pChannels->IsEmpty()) return;
    m_pChannels->SetAllSelected(IsChecked(m_controls, 9282));
    m_tree->Reload();
}

void CTVRChannelSelDialog::OnOK()
{
    // With registry use off, the recent list is not written.
    if (m_useRegistry) WriteRecent();
    EndDialog(QDialog::Accepted);
}
