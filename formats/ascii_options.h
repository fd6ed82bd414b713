// CAsciiOptions: the settings of the CSV export and of the ASCII import (layout, separators, decimal
// marker, date order, decimals, averaging). A plain record: the application object holds one, the
// options dialogs and the registry fill it, and the writers take it by const reference.
//
// The numeric fields come from the registry and from dialogs, so the writers never trust them as they
// stand: GetValueDecimals, GetTimeDecimals, GetFieldLength and GetAverageCount give the bounded forms
// that every writer uses.
#pragma once

#include "foundation/keyword_table.h"
#include "foundation/string.h"
#include "foundation/variable.h"

#include <cstdint>

class CAsciiOptions {
public:
    // ---- layouts (values of Format) ----
    static constexpr std::int32_t kFormatNone = 0;
    static constexpr std::int32_t kFormatCsvTime = 1;      // CSV, date and time in two columns
    static constexpr std::int32_t kFormatCsvDateTime = 2;  // CSV, date and time in one column
    static constexpr std::int32_t kFormatText = 3;         // fixed-width text
    static constexpr std::int32_t kFormatHeaderBlock = 4;  // header block ("SPLASH")
    static constexpr std::int32_t kFormatBData = 5;        // '@'-separated block data
    static constexpr std::int32_t kFormatIdlLogger = 6;    // import only
    static constexpr std::int32_t kFormatCsvSeconds = 7;   // CSV with the relative x position
    static constexpr std::int32_t kFormatDasylab = 8;      // import only
    static constexpr std::int32_t kFormatKorva = 9;        // import only

    // ---- separators (values of SaveSeparator and LoadSeparator) ----
    static constexpr std::int32_t kSeparatorComma = 0;
    static constexpr std::int32_t kSeparatorSemicolon = 1;
    static constexpr std::int32_t kSeparatorTab = 2;
    static constexpr std::int32_t kSeparatorAuto = 3;  // import only
    // Import only, chosen for one text layout (never stored with the options): columns split at blanks.
    static constexpr std::int32_t kSeparatorBlank = 4;

    // ---- decimal marks of the import (values of LoadDecimalMark) ----
    // Auto: a comma or a point is the decimal mark, and points 4 apart group thousands ("1.234.567").
    static constexpr std::int32_t kDecimalAuto = 0;
    static constexpr std::int32_t kDecimalPoint = 1;  // "1,234.5" is 1234.5
    static constexpr std::int32_t kDecimalComma = 2;  // "1.234,5" is 1234.5

    // The largest number of decimals a writer produces; more would only print noise digits of a double.
    static constexpr std::int16_t kMaxDecimals = 17;
    // FractionTime: any negative count asks for the fewest decimals (at most 6, more only where a channel
    // steps finer than a microsecond) at which the rows of an export show different times.
    static constexpr std::int16_t kTimeDecimalsAutomatic = -1;

    CAsciiOptions() = default;
    CAsciiOptions(const CAsciiOptions& other) = default;
    // Copies every field, the time column title included.
    CAsciiOptions& operator=(const CAsciiOptions& other) = default;
    ~CAsciiOptions() = default;

    // Reads the options stored under the registry key names ("Format", "Separator", "Precision", ...):
    // keyword and separator texts through their tables, numbers and flags with their stored defaults.
    // A missing text key leaves the text of the key read before it; a missing key with a default gets
    // that default, in the options and in `variables`. SaveDecMarker stays; the time column title is
    // emptied. Returns 0.
    std::int32_t SetFromVariables(CTVRVariables& variables);

    // Copy of TimeColumnTitle.
    CTVRString GetTimeColumnTitle() const { return TimeColumnTitle; }

    // ---- bounded views of the fields, used by every writer ----
    // Fraction within 0..17.
    std::int32_t GetValueDecimals() const;
    // FractionTime within 0..17.
    std::int32_t GetTimeDecimals() const;
    // FieldLength, 0 when negative.
    std::int32_t GetFieldLength() const;
    // AverageCount, at least 1 (1 means no averaging).
    std::int32_t GetAverageCount() const;
    // The column separator and the decimal marker that SaveSeparator and SaveDecMarker choose:
    // 1 -> ';' and ','; 2 -> tab and '.' (SaveDecMarker 1) or ','; anything else -> ',' and '.'.
    char GetSaveSeparatorChar() const;
    char GetSaveDecimalMarker() const;

    // ---- keyword tables of the stored option texts, built once and kept for the program's run ----
    // "Format": NONE 0, CSV_TIME 1, TEXT 3, SPLASH 4, BDATA 5, IDL_LOGGER 6, CSV_SECONDS 7, DASYLAB 8,
    // KORVA 9 (layout 2 has no keyword).
    static const CTVRKeywordTable& GetFormatKeywords();
    // "LoadXAxis": NONE 0, AUTO 1.
    static const CTVRKeywordTable& GetLoadXAxisKeywords();

    // ---- fields, in their stored order ----
    std::int32_t Format = kFormatCsvTime;         // layout; see the constants above
    std::int32_t LoadXAxis = 1;                   // import only: 0 NONE, 1 AUTO
    std::uint8_t Header = 1;                      // header lines of layouts 1, 2 and 7
    std::int32_t LoadSeparator = kSeparatorAuto;  // import only
    std::int32_t SaveSeparator = kSeparatorComma;
    std::int32_t SaveDecMarker = 1;   // 1 point, 0 comma; only with the tab separator
    std::int32_t LoadDateFormat = 0;  // import only: 0 none, 1 DDMMYY, 2 MMDDYY, 3 YYMMDD, 4 YYDDMM
    std::int16_t FieldLength = 0;     // layout 3: width of each value, padded with blanks
    std::int16_t Fraction = 3;        // decimals of values (and of layout 7's x column)
    std::int32_t AverageCount = 0;    // above 1: average over groups of this many samples
    std::uint8_t bMissingValues = 0;  // fill every cell, interpolating between samples
    std::int16_t FractionTime = 0;    // decimals of the seconds; also sets the tolerance
    std::uint8_t RemoveEmpty = 1;     // import only
    std::uint8_t SuppressGroup = 0;   // import only
    std::int16_t HeaderLines = -1;    // import only; -1 automatic
    CTVRString TimeColumnTitle;       // first cell of the name row in layout 2
    // Import only, chosen for one text layout (never stored with the options): see kDecimalAuto.
    std::int32_t LoadDecimalMark = kDecimalAuto;
};
