// Connects the application's dialog entry points (CKalmoranApp::m_dialogs) to the program's dialogs, owned
// by the window the function returns at the time a dialog opens (null before the main window exists).
#pragma once

#include <functional>

class CKalmoranApp;
class QWidget;

namespace tvr::app {

struct SaveSelectiveRequest;

void InstallApplicationDialogs(CKalmoranApp& app, const std::function<QWidget*()>& owner);

// The selective save's request from the document's record: its start time and its whole X range in seconds.
// Used while the view has no curves window to take the shown range from.
SaveSelectiveRequest SaveSelectiveRequestFromRecord(const CKalmoranApp& app);

}  // namespace tvr::app
