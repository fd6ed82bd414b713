// One entry function per application dialog: each builds the dialog, hands it its data, runs it modally
// over the parent window and takes the results back. The application's commands call these.
#pragma once

#include "app/shell_dialogs.h"
#include "foundation/string.h"
#include "foundation/time.h"

#include <cstdint>
#include <functional>

class CAsciiOptions;
class CKalmoranApp;
class CSaveSelectiveDlg;
class CTVRChannelList;
class QWidget;

namespace tvr::app {

// File types (first start and its command): registers or removes the associations, stores the flags.
void RunFileTypesDialog(CKalmoranApp& app, QWidget* parent);
// The start picture for three seconds.
void RunSplashScreen(CKalmoranApp& app, QWidget* parent);
// German or English: the variable holds the last clicked choice whatever ends the dialog.
void RunLanguageDialog(std::int32_t& language, QWidget* parent);
// The ASCII options; the record is written only on OK (the result).
bool RunAsciiSaveOptions(CKalmoranApp& app, CAsciiOptions& options, QWidget* parent);
bool RunAsciiLoadOptions(CKalmoranApp& app, CAsciiOptions& options, QWidget* parent);

// What the selective save takes from the curves window.
struct SaveSelectiveRequest {
    CTVRTime base;         // the X axis's reference time
    double minimum = 0.0;  // the shown X range, seconds or x units
    double maximum = 0.0;
    std::int32_t xAxisType = 0;  // preselects 1 standard, 2 absolute, 3 relative time
    double standardStart = 0.0;  // the standard values (the X channel's values on an X-channel scale)
    double standardEnd = 0.0;
    CTVRString unit;
    // On an X-channel scale: the x of the X channel's sample whose value is nearest; null otherwise.
    std::function<double(double value)> nearestX;
};
// Fills the dialog from the request / reads the range after OK (numbers in the dialog's language).
void FillSaveSelectiveDialog(CSaveSelectiveDlg& dialog, const SaveSelectiveRequest& request);
SaveSelection ReadSaveSelectiveDialog(const CSaveSelectiveDlg& dialog, const SaveSelectiveRequest& request);
// The dialog run; true on OK with the result filled (from and to of a range not chosen stay 0).
bool RunSaveSelectiveDialog(CKalmoranApp& app, const SaveSelectiveRequest& request, SaveSelection& result,
                            QWidget* parent);

// The channel choice of a selective open on the file's channels; true on OK (their selected flags are the
// choice; the recent selection files are then stored).
bool RunChannelSelection(CKalmoranApp& app, CTVRChannelList& channels, QWidget* parent);

// The channel parameters of the document's record; the host is the record window.
void RunChannelParameters(CKalmoranApp& app, QWidget* parent);

}  // namespace tvr::app
