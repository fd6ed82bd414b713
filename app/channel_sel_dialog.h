// CTVRChannelSelDialog: the channel choice of a selective open. The caller's channel list is shown in a
// read-only channel tree in selection mode whose ticks are the channels' selected flags; the user can tick
// all at once, apply a saved selection file (.kms) from the recent list or an open chooser, and save the
// current ticks as a selection file. The recent list (ten paths, newest first) lives in the registry.
#pragma once

#include "app/dialog_common.h"
#include "foundation/string.h"

#include <cstdint>
#include <deque>

class CTVRChannelList;
class CTVRChannelTree;

class CTVRChannelSelDialog : public tvr::app::CAppDialog {
public:
    static constexpr const char* kRecentKey = "Software\\Tovrin\\Kalmoran\\Options\\SELECTIONS";
    static constexpr std::size_t kRecentCount = 10;

    // Messages and choosers go through the application's dialogs (app may be null: every chooser is then
    // cancelled and every question answered No).
    CTVRChannelSelDialog(CKalmoranApp* app, int language, QWidget* parent = nullptr);

    // Set before the dialog opens. The list is not owned; its selected flags are the result of OK (and
    // change while the dialog runs).
    void SetChannelList(CTVRChannelList* channels) { m_pChannels = channels; }
    bool m_useRegistry = true;

    const std::deque<CTVRString>& GetRecent() const { return m_recent; }
    CTVRChannelTree* GetTree() const { return m_tree; }

    // The commands of the controls.
    void OnRecentChosen(std::int32_t index);  // drop-down list 9390
    void OnOpenSelection();                   // "..." 9392
    void OnSaveSelection();                   // 9388
    void OnSelectAll();                       // check box 9282

    // Reads the recent list from the registry (existing regular files only, no duplicates).
    void ReadRecent();
    void WriteRecent() const;
    // Puts the path in front (an equal path moves there), at most ten entries.
    void AddRecent(const CTVRString& path);
    // Ticks the channels as recent entry i says; nothing for an index outside the list or a file that
    // cannot be read completely. True when applied.
    bool ApplySelection(std::int32_t index);

protected:
    void OnInitDialog() override;
    void OnOK() override;

private:
    void FillRecentList();
    std::int32_t Ask(std::int32_t textId, std::uint32_t type);

    CTVRChannelList* m_pChannels = nullptr;
    CTVRChannelTree* m_tree = nullptr;
    std::deque<CTVRString> m_recent;
};
