/*
 * Fills the option fields from stored variables and turns the raw fields into the bounded values
 * the writers use. The getters clamp the decimals to 0..kMaxDecimals, keep the field length at
 * zero or above and the average count at one or above. They also map SaveSeparator, and
 * SaveDecMarker for tab only, to the separator and decimal characters. SetFromVariables reads the
 * keys one after another through one reused text buffer. For missing numeric and flag keys it
 * writes the defaults back. The keyword tables are function statics, built on first use.
 */
#include "formats/ascii_options.h"

#include <algorithm>

std::int32_t CAsciiOptions::GetValueDecimals() const
{
    // Fraction -2 gives 0; Fraction 20 gives 17.
    return std::clamp<std::int32_t>(Fraction, 0, kMaxDecimals);
}

std::int32_t CAsciiOptions::GetTimeDecimals() const
{
    // A negative FractionTime, the automatic request, comes out as 0 here.
    return std::clamp<std::int32_t>(FractionTime, 0, kMaxDecimals);
}

std::int32_t CAsciiOptions::GetFieldLength() const { return std::max<std::int32_t>(FieldLength, 0); }

// The stored default 0 gives 1, meaning no averaging.
std::int32_t CAsciiOptions::GetAverageCount() const { return std::max<std::int32_t>(AverageCount, 1); }

char CAsciiOptions::GetSaveSeparatorChar() const
{
    switch (SaveSeparator) {
        case kSeparatorSemicolon:
            return ';';
        case kSeparatorTab:
            return '\t';
        default:
            return ',';
    }
}

char CAsciiOptions::GetSaveDecimalMarker() const
{
    switch (SaveSeparator) {
        case kSeparatorSemicolon:
            // With ';' between columns a comma can mark decimals; with ',' the marker must be '.'
            // so that no value splits into two columns.
            return ',';
        case kSeparatorTab:
            // Only tab leaves the choice to SaveDecMarker; any value other than 1 gives a comma.
            return SaveDecMarker == 1 ? '.' : ',';
        default:
            return '.';
    }
}

std::int32_t CAsciiOptions::SetFromVariables(CTVRVariables& variables)
{
    // Keys with a default leave it in the list when they are missing, so the list then holds every
    // setting the options use.
    const auto readBool = [&variables](const char* key, std::uint8_t& field, bool defaultValue) {
        bool flag = false;
        if (variables.GetBool(key, flag, defaultValue) < 0) variables.SetBool(key, defaultValue);
        field = flag ? 1 : 0;
    };
    const auto readInt16 = [&variables](const char* key, std::int16_t& field, std::int16_t defaultValue) {
        if (variables.GetInt16(key, field, defaultValue) < 0) variables.SetInt16(key, defaultValue);
    };
    CTVRString text;
    variables.GetText("Format", text);
    Format = GetFormatKeywords().GetValue(text);
    // A text that maps to NONE falls back to CSV_TIME, so the options never hold layout 0 after
    // reading.
    if (Format == kFormatNone) Format = kFormatCsvTime;
    variables.GetText("LoadXAxis", text);
    LoadXAxis = GetLoadXAxisKeywords().GetValue(text);
    readBool("Header", Header, true);
    variables.GetText("LoadSeparator", text);
    LoadSeparator = text == ";"     ? kSeparatorSemicolon
                    : text == ","   ? kSeparatorComma
                    : text == "TAB" ? kSeparatorTab
                                    : kSeparatorAuto;
    variables.GetText("Separator", text);
    // There is no auto on export: any other text gives a comma.
    SaveSeparator = text == ";" ? kSeparatorSemicolon : text == "TAB" ? kSeparatorTab : kSeparatorComma;
    variables.GetText("LoadDateFormat", text);
    LoadDateFormat = text == "DDMMYY"   ? 1
                     : text == "MMDDYY" ? 2
                     : text == "YYMMDD" ? 3
                     : text == "YYDDMM" ? 4
                                        : 0;
    readInt16("FieldLength", FieldLength, 0);
    readInt16("Precision", Fraction, 3);
    // Average is 32-bit, so it is read directly; a missing key stores 0, which GetAverageCount
    // turns into 1.
    if (variables.GetInt32("Average", AverageCount, 0) < 0) variables.SetInt32("Average", 0);
    readBool("Interpolation", bMissingValues, false);
    readInt16("TimePrecision", FractionTime, 0);
    readBool("LoadIgnoreEmpty", RemoveEmpty, false);
    readBool("LoadSuppressGroup", SuppressGroup, false);
    readInt16("LoadHeaderLines", HeaderLines, -1);
    TimeColumnTitle.Empty();
    return 0;
}

const CTVRKeywordTable& CAsciiOptions::GetFormatKeywords()
{
    // The list ends at nullptr; value 2 has no keyword.
    static const CTVRKeywordTable table("NONE", 0, "CSV_TIME", 1, "TEXT", 3, "SPLASH", 4, "BDATA", 5,
                                        "IDL_LOGGER", 6, "CSV_SECONDS", 7, "DASYLAB", 8, "KORVA", 9, nullptr);
    return table;
}

const CTVRKeywordTable& CAsciiOptions::GetLoadXAxisKeywords()
{
    static const CTVRKeywordTable table("NONE", 0, "AUTO", 1, nullptr);
    return table;
}
