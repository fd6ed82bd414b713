/*
 * Entry functions each build their dialog on the stack, fill it, run it modally with exec and read
 * it back. The option, channel and selective-save runs report whether the dialog ended Accepted,
 * and the option and selective-save runs copy results back only then. The selective save is split
 * into a fill and a read step. The fill offers the shown range both as picker date-times and as
 * standard-value texts. The read turns the chosen mode back into a from/to pair, using nearestX to
 * snap standard values onto samples of the X channel.
 */
#include "app/dialog_entries.h"

#include "app/ascii_options_dlg.h"
#include "app/channel_edit_dlg.h"
#include "app/channel_sel_dialog.h"
#include "app/file_types_dlg.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/language_dlg.h"
#include "app/save_selective_dlg.h"

#include <cmath>
#include <limits>

namespace tvr::app {

void RunFileTypesDialog(CKalmoranApp& app, QWidget* parent)
{
    CDialogOptions dialog(app, parent);
    dialog.exec();
}

void RunSplashScreen(CKalmoranApp& app, QWidget* parent)
{
    CSplashScreen splash(app.m_language, parent);
    splash.exec();
}

void RunLanguageDialog(std::int32_t& language, QWidget* parent)
{
    CTVRLanguageDialog dialog(&language, parent);
    dialog.exec();
}

bool RunAsciiSaveOptions(CKalmoranApp& app, CAsciiOptions& options, QWidget* parent)
{
    CSaveASCIIDlg dialog(&app, app.m_language, parent);
    dialog.SetOptions(options);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.GetOptions(options);
    return true;
}

bool RunAsciiLoadOptions(CKalmoranApp& app, CAsciiOptions& options, QWidget* parent)
{
    CLoadASCIIDlg dialog(&app, app.m_language, parent);
    dialog.SetOptions(options);
    if (dialog.exec() != QDialog::Accepted) return false;
    dialog.GetOptions(options);
    return true;
}

void FillSaveSelectiveDialog(CSaveSelectiveDlg& dialog, const SaveSelectiveRequest& request)
{
    // The date and time pickers start from the same point: the base time plus the shown minimum,
    // so a minimum of 2.5 gives base plus 2.5 s.
    dialog.m_startDate = dialog.m_startTime = CPickerDateTime::From(request.base + request.minimum);
    dialog.m_endDate = dialog.m_endTime = CPickerDateTime::From(request.base + request.maximum);
    dialog.m_baseTime = request.base;
    dialog.m_startSeconds = request.minimum;
    dialog.m_endSeconds = request.maximum;
    // The texts are made by DoubleText, so the read step can tell an unchanged text by comparing
    // it with DoubleText of the offered value.
    dialog.m_standardStart = DoubleText(request.standardStart);
    dialog.m_standardEnd = DoubleText(request.standardEnd);
    dialog.m_unitStart = request.unit;
    dialog.m_unitEnd = request.unit;
    dialog.m_preselectedMode = request.xAxisType;
    // When nearestX is present, the standard values are X-channel values, not positions.
    dialog.m_standardIsPosition = !request.nearestX;
}

SaveSelection ReadSaveSelectiveDialog(const CSaveSelectiveDlg& dialog, const SaveSelectiveRequest& request)
{
    SaveSelection result;
    result.keepXOffset = dialog.m_keepXOffset;
    result.onlyDisplayed = dialog.GetDisplayedOnly();
    if (dialog.m_chosenMode == CRangeDialog::kChosenStandard) {
        // A text left as it was offered stands for the very value it shows (16 digits of a position such
        // as 1/600 s read back a unit in the last place off it).
        const auto read = [&dialog](const CTVRString& text, const CTVRString& unit, double offered) {
            // If ReadStandardText leaves the value unset, NaN stays, and the finiteness check
            // below turns the range into 0 to 0.
            double value = std::numeric_limits<double>::quiet_NaN();
            if (text == DoubleText(offered)) return offered;
            dialog.ReadStandardText(text, unit, value);
            return value;
        };
        result.from = read(dialog.m_standardStart, dialog.m_unitStart, request.standardStart);
        result.to = read(dialog.m_standardEnd, dialog.m_unitEnd, request.standardEnd);
        // Each read value becomes the x of the sample whose X-channel value is nearest, so the
        // range ends land on samples.
        if (request.nearestX) {
            result.from = request.nearestX(result.from);
            result.to = request.nearestX(result.to);
        }
    } else if (dialog.m_chosenMode == CRangeDialog::kChosenRelative ||
               dialog.m_chosenMode == CRangeDialog::kChosenAbsolute) {
        // A date the pickers cannot hold stands for no limit on its side.
        if (dialog.m_resultStart.valid) result.from = dialog.m_resultStartSeconds;
        if (dialog.m_resultEnd.valid) result.to = dialog.m_resultEndSeconds;
    }
    // A text such as "nan" must not reach the export as a range.
    if (!std::isfinite(result.from) || !std::isfinite(result.to)) result.from = result.to = 0.0;
    return result;
}

bool RunSaveSelectiveDialog(CKalmoranApp& app, const SaveSelectiveRequest& request, SaveSelection& result,
                            QWidget* parent)
{
    // The result is reset before the run, so a cancelled dialog leaves the defaults and not an
    // earlier choice.
    result = SaveSelection();
    CSaveSelectiveDlg dialog(&app, app.m_language, parent);
    FillSaveSelectiveDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return false;
    result = ReadSaveSelectiveDialog(dialog, request);
    return true;
}

bool RunChannelSelection(CKalmoranApp& app, CTVRChannelList& channels, QWidget* parent)
{
    CTVRChannelSelDialog dialog(&app, app.m_language, parent);
    dialog.SetChannelList(&channels);
    dialog.m_useRegistry = true;
    return dialog.exec() == QDialog::Accepted;
}

void RunChannelParameters(CKalmoranApp& app, QWidget* parent)
{
    // Without a document nothing is shown.
    if (app.m_pDocument == nullptr) return;
    CChannelEditDlg dialog(app, app.m_pDocument->GetRecord(), app.Host(), parent);
    dialog.exec();
}

}  // namespace tvr::app
