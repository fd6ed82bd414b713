// The view's report road: the report dialog on the document's recording and the curves window, then the
// report in the print preview.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/report_dlg.h"

void CKalmoranView::PrintReport(CReportSettings& settings)
{
    CKalmoranDoc* document = m_app.GetDocument();
    CTVRRecord* record = document != nullptr ? &document->GetRecord() : nullptr;
    if (!tvr::app::RunReportDialog(m_app, record, &m_RecordWnd.GetCurvesWindow(), settings, this)) return;
    PrintWithSettings(settings, true);
}
