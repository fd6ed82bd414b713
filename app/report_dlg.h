// CReportDlg: the report's settings: which X range to print (the whole file, the curves window's range,
// the cursor range or a typed X range), the X range per page with the page count it gives, the header and
// footer templates and the margins. Also the arithmetic the report road shares with the dialog, so that
// the count shown is the count printed.
#pragma once

#include "app/dialog_common.h"
#include "app/report_settings.h"
#include "foundation/string.h"

#include <cstdint>
#include <map>
#include <utility>

class CKalmoranApp;
class CTVRCurveWnd;
class CTVRRecord;
class QWidget;

namespace tvr::app {

// Data range choices of the dialog.
inline constexpr std::int32_t kReportWholeFile = 0;
inline constexpr std::int32_t kReportCurrentWindow = 1;
inline constexpr std::int32_t kReportCursorRange = 2;
inline constexpr std::int32_t kReportXRange = 3;

// The curves window reads its X axis through an X channel (an XY display or the X-channel scale) and has
// one.
bool IsXChannelDisplay(const CTVRCurveWnd* curves);

// What the dialog starts with: X min and X max as the display shows them, the data width, the X range per
// page offered, and the factor from display units to x units (0: none, the display shows x).
struct ReportDialogValues {
    double xMin = 0.0;
    double xMax = 0.0;
    double width = 0.0;
    double rangePerPage = 0.0;
    double factor = 0.0;
};
// From the record's channels and the curves window (either may be null). A constant X channel or a zero
// dominant step gives factor 0 instead of a division by zero.
ReportDialogValues PrepareReportValues(const CTVRRecord* record, const CTVRCurveWnd* curves);

// The x range a report covers and the x width of one page, for a choice of the dialog.
struct ReportRange {
    double from = 0.0;
    double to = 0.0;
    double rangePerPage = 0.0;  // x units
};
// xMin and xMax are the dialog's typed range (choice 3) and rangePerPage its X range per page, both in
// display units; factor as in ReportDialogValues.
ReportRange ComputeReportRange(std::int32_t choice, double xMin, double xMax, double rangePerPage,
                               double factor, const CTVRRecord* record, const CTVRCurveWnd* curves);

// The report dialog on the record and the curves window (either may be null), run through the
// application's UI services in its language, with the application's templates and margins. On OK the
// settings become a report (mode 0, page count, range, range per page, templates, margins) and the
// application keeps the templates and margins; true then. Cancel changes nothing.
bool RunReportDialog(CKalmoranApp& app, CTVRRecord* record, CTVRCurveWnd* curves, CReportSettings& settings,
                     QWidget* parent);

}  // namespace tvr::app

class QScrollArea;

class CReportDlg : public tvr::app::CAppDialog {
public:
    // language 0 German, 1 English.
    CReportDlg(CKalmoranApp* app, int language, QWidget* parent = nullptr);

    // ---- filled by the opener ----
    std::int32_t m_choice = tvr::app::kReportWholeFile;
    CTVRRecord* m_pRecord = nullptr;
    CTVRCurveWnd* m_pCurves = nullptr;
    double m_xMin = 0.0;
    double m_xMax = 0.0;
    double m_xRangePerPage = 0.0;
    double m_xChannelFactor = 0.0;  // display units -> x units; 0: none
    CTVRString m_header;            // empty: the default of the language
    CTVRString m_footer;
    double m_marginLeft = 20.0;  // millimetres
    double m_marginRight = 10.0;
    double m_marginTop = 10.0;
    double m_marginBottom = 10.0;

    // ---- results ----
    std::int32_t m_pageCount = 0;

    // The page count of the current choice and numbers (0 for a range that makes no pages; at most the
    // report's page limit).
    void UpdatePageCount();
    // Templates and margins as the dialog holds them.
    void GetReportSettings(CReportSettings& settings) const;

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void FitToScreen(const QRect& available) override;

private:
    // The page count, the radio buttons and the X range controls shown for the choice. The edits keep
    // what the user typed.
    void FillControls();
    void ReadControls();
    void OnNumberEdited(std::int32_t id);
    void OnChoice(std::int32_t choice);
    // The number in an edit (false when it holds none) / NaN for none.
    bool ReadEditNumber(std::int32_t id, double& value) const;
    double EditNumber(std::int32_t id) const;
    void SetEditNumber(std::int32_t id, double value);

    bool m_filling = false;
    QScrollArea* m_scroll = nullptr;
    std::map<std::int32_t, std::pair<CTVRString, double>> m_offered;  // edit -> text shown, its value
};
