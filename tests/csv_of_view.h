// The CSV of the view shown, as the tests that read it back want it: no header lines, commas, six
// decimals of the values and of the seconds, no marks for missing values and no averaging, the rows in
// seconds or as date and time of day. Saved through the document, the way the program exports.
#pragma once

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "formats/ascii_options.h"
#include "tests/csv_cells.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

// timeDecimals: CAsciiOptions::kTimeDecimalsAutomatic leaves the count to the export, as a user's
// unchanged options do.
inline bool SaveViewAsCsv(CKalmoranApp& app, const std::string& path, bool absoluteTime,
                          std::int16_t timeDecimals = 6)
{
    CAsciiOptions& options = app.m_asciiOptions;
    options.Format = absoluteTime ? CAsciiOptions::kFormatCsvTime : CAsciiOptions::kFormatCsvSeconds;
    options.Header = 0;
    options.SaveSeparator = 0;
    options.Fraction = 6;
    options.FractionTime = timeDecimals;
    options.bMissingValues = 0;
    options.AverageCount = 0;
    return app.GetDocument()->OnSaveDocument(CTVRString(path.c_str()));
}

}  // namespace tvr::test
