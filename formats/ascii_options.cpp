#include "formats/ascii_options.h"

#include <algorithm>

std::int32_t CAsciiOptions::GetValueDecimals() const
{
    return std::clamp<std::int32_t>(Fraction, 0, kMaxDecimals);
}

std::int32_t CAsciiOptions::GetTimeDecimals() const
{
    return std::clamp<std::int32_t>(FractionTime, 0, kMaxDecimals);
}

std::int32_t CAsciiOptions::GetFieldLength() const { return std::max<std::int32_t>(FieldLength, 0); }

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
            return ',';
        case kSeparatorTab:
            return SaveDecMarker == 1 ? '.' : ',';
        default:
            return '.';
    }
}

void CAsciiOptions::SetFromVariables(const CTVRVariables& variables)
{
    CTVRString text;
    variables.GetText("Format", text);
    Format = GetFormatKeywords().GetValue(text);
    if (Format == kFormatNone) Format = kFormatCsvTime;
    variables.GetText("LoadXAxis", text);
    LoadXAxis = GetLoadXAxisKeywords().GetValue(text);
    bool flag = false;
    variables.GetBool("Header", flag, true);
    Header = flag ? 1 : 0;
    variables.GetText("LoadSeparator", text);
    LoadSeparator = text == ";"     ? kSeparatorSemicolon
                    : text == ","   ? kSeparatorComma
                    : text == "TAB" ? kSeparatorTab
                                    : kSeparatorAuto;
    variables.GetText("Separator", text);
    SaveSeparator = text == ";" ? kSeparatorSemicolon : text == "TAB" ? kSeparatorTab : kSeparatorComma;
    variables.GetText("LoadDateFormat", text);
    LoadDateFormat = text == "DDMMYY"   ? 1
                     : text == "MMDDYY" ? 2
                     : text == "YYMMDD" ? 3
                     : text == "YYDDMM" ? 4
                                        : 0;
    variables.GetInt16("FieldLength", FieldLength, 0);
    variables.GetInt16("Precision", Fraction, 3);
    variables.GetInt32("Average", AverageCount, 0);
    variables.GetBool("Interpolation", flag, false);
    bMissingValues = flag ? 1 : 0;
    variables.GetInt16("TimePrecision", FractionTime, 0);
    variables.GetBool("LoadIgnoreEmpty", flag, false);
    RemoveEmpty = flag ? 1 : 0;
    variables.GetBool("LoadSuppressGroup", flag, false);
    SuppressGroup = flag ? 1 : 0;
    variables.GetInt16("LoadHeaderLines", HeaderLines, -1);
    TimeColumnTitle.Empty();
}

const CTVRKeywordTable& CAsciiOptions::GetFormatKeywords()
{
    static const CTVRKeywordTable table("NONE", 0, "CSV_TIME", 1, "TEXT", 3, "SPLASH", 4, "BDATA", 5,
                                        "IDL_LOGGER", 6, "CSV_SECONDS", 7, "DASYLAB", 8, "KORVA", 9, nullptr);
    return table;
}

const CTVRKeywordTable& CAsciiOptions::GetLoadXAxisKeywords()
{
    static const CTVRKeywordTable table("NONE", 0, "AUTO", 1, nullptr);
    return table;
}
