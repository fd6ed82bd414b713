/*
 * Builds the request for the selective save from the open record, and fills the application's
 * dialog hooks. Each hook captures the application by reference, so the application must outlive
 * the hooks. Each hook also keeps its own copy of the owner function and calls it only when its
 * dialog opens, so the parent is whatever window exists at that moment.
 */
#include "app/install_dialogs.h"

#include "app/dialog_entries.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/text_layout_dlg.h"

namespace tvr::app {

SaveSelectiveRequest SaveSelectiveRequestFromRecord(const CKalmoranApp& app)
{
    // Starts as an X axis of type 1 in seconds. Without a document, the request is returned with
    // only these two fields set.
    SaveSelectiveRequest request;
    request.xAxisType = 1;
    request.unit = "s";
    const CKalmoranDoc* document = app.GetDocument();
    if (document == nullptr) return request;
    const CTVRRecord& record = document->GetRecord();
    request.base = record.GetStartTime();
    // The range is read only when the record has channels. The standard start and end copy the
    // minimum and maximum, so the default selection is the whole range.
    if (record.GetChannels().GetCount() > 0) {
        request.minimum = record.GetChannels().GetXStart();
        request.maximum = record.GetChannels().GetXEnd();
    }
    request.standardStart = request.minimum;
    request.standardEnd = request.maximum;
    return request;
}

void InstallApplicationDialogs(CKalmoranApp& app, const std::function<QWidget*()>& owner)
{
    CShellDialogs& dialogs = app.m_dialogs;
    dialogs.fileTypes = [&app, owner] { RunFileTypesDialog(app, owner()); };
    dialogs.splash = [&app, owner] { RunSplashScreen(app, owner()); };
    dialogs.language = [owner](std::int32_t& language) { RunLanguageDialog(language, owner()); };
    dialogs.asciiSaveOptions = [&app, owner](CAsciiOptions& options) {
        RunAsciiSaveOptions(app, options, owner());
    };
    dialogs.asciiLoadOptions = [&app, owner](CAsciiOptions& options) {
        RunAsciiLoadOptions(app, options, owner());
    };
    dialogs.channelParameters = [&app, owner] { RunChannelParameters(app, owner()); };
    dialogs.textLayout = [&app, owner](CAsciiFile& file, CAsciiOptions& options) {
        return RunTextLayoutDialog(app, file, options, owner());
    };
    dialogs.channelSelection = [&app, owner](CTVRChannelList& channels) {
        return RunChannelSelection(app, channels, owner());
    };
    dialogs.saveSelective = [&app, owner](SaveSelection& selection) {
        // The curves window's shown range when the view can tell it, else the record's whole range.
        SaveSelectiveRequest request;
        // The host fills the request and returns true when the view can tell its range; on false,
        // the record's whole range is used instead.
        if (!app.Host().GetSaveRangeRequest(request)) request = SaveSelectiveRequestFromRecord(app);
        return RunSaveSelectiveDialog(app, request, selection, owner());
    };
}

}  // namespace tvr::app
