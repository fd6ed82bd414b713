// CDialogOptions: the file-types dialog. Two check boxes switch the desktop association of .kmd (flag 0,
// which also admits .tvd to the folder sequence) and .qyr (flag 1); OK registers or removes what changed
// and stores the flags.
#pragma once

#include "app/dialog_common.h"

class CDialogOptions : public tvr::app::CAppDialog {
public:
    // The language is the application's.
    explicit CDialogOptions(CKalmoranApp& app, QWidget* parent = nullptr);

protected:
    void OnInitDialog() override;
    void OnOK() override;
};
