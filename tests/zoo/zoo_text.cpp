// The text files of the zoo, byte for byte as their writers put them down.
#include "tests/zoo/zoo.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace tvr::zoo {

namespace {

// printf into a string.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// numpy.savetxt(f, a, header="t v"): '%.18e' blank-separated, the header behind "# ", '\n' lines.
std::string NumpyDefault()
{
    std::string s = "# t v\n";
    for (int i = 0; i < 50; ++i) s += Format("%.18e %.18e\n", 0.1 * i, std::sin(0.1 * i));
    return s;
}

// numpy.savetxt(f, a, delimiter=",", fmt="%.6g", header="t,force", comments="").
std::string NumpyCsv()
{
    std::string s = "t,force\n";
    for (int i = 0; i < 40; ++i) s += Format("%.6g,%.6g\n", 0.25 * i, 100.0 + 0.5 * i);
    return s;
}

// DataFrame.to_csv(f): the index as the first column under an empty name, NaN as an empty cell.
std::string PandasIndexNaN()
{
    std::string s = ",speed,load\n";
    for (int i = 0; i < 30; ++i) {
        s += std::to_string(i) + ",";
        if (i % 7 != 3) s += Format("%.1f", 10.0 + i);
        s += ",";
        if (i % 5 != 4) s += Format("%.2f", 0.25 * i);
        s += "\n";
    }
    return s;
}

// A DatetimeIndex named "time", every second, without and with a zone ("+01:00").
std::string PandasDates(bool zone)
{
    std::string s = "time,level\n";
    for (int i = 0; i < 120; ++i)
        s += Format("2026-01-05 10:%02d:%02d%s,%.1f\n", i / 60, i % 60, zone ? "+01:00" : "", 0.5 * i);
    return s;
}

// A spreadsheet's "CSV UTF-8 (semicolon)": byte order mark, quoted names holding separators and quotes,
// decimal commas, CRLF lines.
std::string Spreadsheet()
{
    std::string s =
        "\xEF\xBB\xBF\"Zeit [s]\";\"Temperatur; \xC3\x96l [\xC2\xB0"
        "C]\";\"Kraft \"\"F\"\" [N]\"\r\n";
    for (int i = 0; i < 60; ++i) {
        std::string row = Format("%.1f;%.2f;%.1f", 0.5 * i, 20.0 + 0.1 * i, 1.5 * i);
        for (char& c : row)
            if (c == '.') c = ',';
        s += row + "\r\n";
    }
    return s;
}

// A spreadsheet's CSV that names its separator in a first line of its own, for the spreadsheet of
// another country that opens it.
std::string SpreadsheetSeparatorLine()
{
    std::string s = "sep=;\r\nZeit;Wert\r\n";
    for (int i = 0; i < 30; ++i) s += Format("%d;%d,25\r\n", 2 * i, i);
    return s;
}

// A data logger's export under a long description of its channels, more lines of it than of values in
// many a file.
std::string LoggerLongHeader()
{
    std::string s;
    for (int i = 1; i <= 130; ++i) s += Format("Kanal %03d: Sensor %03d, Messbereich 0..10 V\n", i, i);
    s += "Zeit\tU1\n";
    for (int i = 0; i < 60; ++i) s += Format("%.1f\t%.3f\n", 0.5 * i, 0.125 * i);
    return s;
}

// A logger on an English system: month first and the twelve-hour clock, over midnight.
std::string TwelveHourClock()
{
    std::string s = "Time,Level\r\n";
    for (int i = 0; i < 61; ++i) {
        const int t = 86400 - 1800 + 60 * i;  // 11:30 PM to 12:30 AM, a minute apart
        const int second = t % 86400;
        const int hour = second / 3600 % 12 == 0 ? 12 : second / 3600 % 12;
        s += Format("1/%d/2026 %d:%02d:%02d %s,%.2f\r\n", 15 + t / 86400, hour, second / 60 % 60, second % 60,
                    second < 43200 ? "AM" : "PM", 0.25 * i);
    }
    return s;
}

// A data logger's tab-separated export: a block of "key<tab>value" lines above the names and units.
std::string Logger()
{
    std::string s = "Logger\tDL-7\nSerial\t0042\nInterval\t10 s\nTime\tT1\tT2\tRH\n";
    for (int i = 0; i < 100; ++i)
        s += Format("%d\t%.1f\t%.1f\t%d\n", 10 * i, 20.0 + 0.1 * i, 21.0 - 0.05 * i, 40 + i % 3);
    return s;
}

// DataFrame.to_csv of a DatetimeIndex holding NaT: a row without its time has an empty first cell (or
// "NaT", as a frame turned to texts writes it), its values written as in any other row.
std::string PandasDatesWithNaT(const char* missing)
{
    std::string s = "time,level,flow\n";
    for (int i = 0; i < 90; ++i) {
        if (i % 29 == 7)
            s += std::string(missing) + ",";
        else
            s += Format("2026-01-05 10:%02d:%02d,", i / 60, i % 60);
        s += Format("%.1f,%.2f\n", 0.5 * i, 100.0 - 0.25 * i);
    }
    return s;
}

// A logger's semicolon text over midnight, date and time in one column, where the time of day 00:00:00
// is written as the date alone; a row of a lost date and one of a lost time of day, in columns of their
// own, in the second file.
std::string DatesAtMidnight()
{
    std::string s = "Zeit;Wert\r\n";
    for (int i = 0; i < 61; ++i) {
        const int t = 86400 - 30 * 60 + 60 * i;  // 23:30 to 00:30, a minute apart
        const int day = 5 + t / 86400;
        const int second = t % 86400;
        if (second == 0)
            s += Format("%02d.01.2026", day);
        else
            s += Format("%02d.01.2026 %02d:%02d:%02d", day, second / 3600, second / 60 % 60, second % 60);
        s += Format(";%d,5\r\n", i);
    }
    return s;
}

std::string DateAndTimeColumnsWithBlanks()
{
    std::string s = "Datum;Uhrzeit;Wert\r\n";
    for (int i = 0; i < 60; ++i) {
        const int second = 36000 + 10 * i;
        const std::string date = i == 20 ? "" : "05.01.2026";
        const std::string time =
            i == 41 ? "" : Format("%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        s += date + ";" + time + Format(";%d\r\n", i);
    }
    return s;
}

// A logger's tab-separated times of day over midnight, dated once in its header.
std::string TimesOfDayOverMidnight()
{
    std::string s = "Datum: 05.01.2026\nZeit\tT1\n";
    for (int i = 0; i < 41; ++i) {
        const int second = (86400 - 600 + 30 * i) % 86400;  // 23:50:00 to 00:10:00
        s += Format("%02d:%02d:%02d\t%.1f\n", second / 3600, second / 60 % 60, second % 60, 20.0 + 0.1 * i);
    }
    return s;
}

// The same logger's rows written latest first, under the date of the first (latest) row: back over
// midnight into the day before.
std::string TimesOfDayBackOverMidnight()
{
    std::string s = "Datum: 06.01.2026\nZeit\tT1\n";
    for (int i = 40; i >= 0; --i) {
        const int second = (86400 - 600 + 30 * i) % 86400;  // 00:10:00 back to 23:50:00
        s += Format("%02d:%02d:%02d\t%.1f\n", second / 3600, second / 60 % 60, second % 60, 20.0 + 0.1 * i);
    }
    return s;
}

// A spreadsheet's "Unicode text" as some write it: UTF-16, little endian, without a byte order mark; tabs,
// decimal commas, CRLF lines.
std::string Utf16WithoutMark()
{
    std::u16string u = u"Zeit\tTemperatur [\u00B0C]\r\n";
    for (int i = 0; i < 30; ++i) {
        std::string row = Format("%.1f\t%.2f\r\n", 0.5 * i, 20.0 + 0.25 * i);
        for (char& c : row)
            if (c == '.') c = ',';
        u.append(row.begin(), row.end());
    }
    std::string bytes;
    for (const char16_t c : u) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// A German measuring program's text export: blank-separated columns right-aligned in their width,
// decimal commas, CRLF lines.
std::string BlanksDecimalCommas()
{
    std::string s = Format("%10s%10s%10s\r\n", "Zeit", "Kraft", "Weg");
    for (int i = 0; i < 40; ++i) {
        std::string row = Format("%10.1f%10.2f%10.3f\r\n", 0.5 * i, 12.0 + 0.25 * i, 1.0 - 0.125 * i);
        for (char& c : row)
            if (c == '.') c = ',';
        s += row;
    }
    return s;
}

std::vector<TextFile> Build()
{
    std::vector<TextFile> files;
    files.push_back({"numpy-savetxt",
                     "txt",
                     "numpy.savetxt defaults: %.18e, blanks, a '# ' header",
                     NumpyDefault,
                     {{"v", "", 50, 0.0, std::sin(4.9), 4.9}},
                     0.0,
                     0.1});
    files.push_back({"numpy-savetxt-csv",
                     "csv",
                     "numpy.savetxt with ',' and %.6g under a plain header",
                     NumpyCsv,
                     {{"force", "", 40, 100.0, 119.5, 9.75}},
                     0.0,
                     0.25});
    files.push_back({"pandas-index-nan",
                     "csv",
                     "pandas to_csv with its index column and NaN as empty cells",
                     PandasIndexNaN,
                     {{"speed", "", 26, 10.0, 39.0, 29.0}, {"load", "", 24, 0.0, 7.0, 28.0}},
                     0.0,
                     1.0});
    files.push_back({"pandas-datetime",
                     "csv",
                     "pandas to_csv of a DatetimeIndex without a zone",
                     [] { return PandasDates(false); },
                     {{"level", "", 120, 0.0, 59.5, 119.0}},
                     46027.0 + 10.0 / 24.0,
                     1.0});
    files.push_back({"pandas-datetime-zone",
                     "csv",
                     "pandas to_csv of a zone-aware DatetimeIndex (+01:00)",
                     [] { return PandasDates(true); },
                     {{"level", "", 120, 0.0, 59.5, 119.0}},
                     46027.0 + 10.0 / 24.0,
                     1.0});
    files.push_back(
        {"spreadsheet-semicolon",
         "csv",
         "spreadsheet CSV: byte order mark, ';', decimal commas, quoted names with ';' and quotes",
         Spreadsheet,
         {{"Temperatur; \xD6l",
           "\xB0"
           "C",
           60, 20.0, 25.9, 29.5},
          {"Kraft \"F\"", "N", 60, 0.0, 88.5, 29.5}},
         0.0,
         0.5});
    // Each valid sample of these at its own time: rows without one are left out, the others keep theirs.
    files.push_back({"pandas-datetime-nat",
                     "csv",
                     "pandas to_csv of a DatetimeIndex with NaT: rows without their time",
                     [] { return PandasDatesWithNaT(""); },
                     {{"level", "", 87, 0.0, 44.5, 89.0}, {"flow", "", 87, 100.0, 77.75, 89.0}},
                     46027.0 + 10.0 / 24.0,
                     1.0});
    files.push_back({"pandas-datetime-nat-text",
                     "csv",
                     "pandas to_csv of a DatetimeIndex turned to texts: NaT written out",
                     [] { return PandasDatesWithNaT("NaT"); },
                     {{"level", "", 87, 0.0, 44.5, 89.0}, {"flow", "", 87, 100.0, 77.75, 89.0}},
                     46027.0 + 10.0 / 24.0,
                     1.0});
    files.push_back({"logger-midnight-as-date",
                     "csv",
                     "a logger's ';' text over midnight, 00:00:00 written as the date alone",
                     DatesAtMidnight,
                     {{"Wert", "", 61, 0.5, 60.5, 3600.0}},
                     46027.0 + 23.5 / 24.0,
                     60.0});
    files.push_back({"logger-date-time-blanks",
                     "csv",
                     "a logger's ';' text of date and time columns, a row without its date and one without "
                     "its time",
                     DateAndTimeColumnsWithBlanks,
                     {{"Wert", "", 58, 0.0, 59.0, 590.0}},
                     46027.0 + 10.0 / 24.0,
                     10.0});
    files.push_back({"logger-times-of-day-over-midnight",
                     "txt",
                     "a logger's tab-separated times of day over midnight under a date in its header",
                     TimesOfDayOverMidnight,
                     {{"T1", "", 41, 20.0, 24.0, 1200.0}},
                     46027.0 + (23.0 + 50.0 / 60.0) / 24.0,
                     30.0});
    files.push_back({"logger-times-of-day-back-over-midnight",
                     "txt",
                     "a logger's tab-separated times of day written latest first, back over midnight",
                     TimesOfDayBackOverMidnight,
                     {{"T1", "", 41, 20.0, 24.0, 1200.0}},
                     46027.0 + (23.0 + 50.0 / 60.0) / 24.0,
                     30.0});
    files.push_back({"spreadsheet-utf16-without-mark",
                     "txt",
                     "a spreadsheet's Unicode text: UTF-16 without a byte order mark, tabs, decimal commas",
                     Utf16WithoutMark,
                     {{"Temperatur",
                       "\xB0"
                       "C",
                       30, 20.0, 27.25, 14.5}},
                     0.0,
                     0.5});
    files.push_back({"spreadsheet-separator-line",
                     "csv",
                     "spreadsheet CSV whose first line names its separator (\"sep=;\")",
                     SpreadsheetSeparatorLine,
                     {{"Wert", "", 30, 0.25, 29.25, 58.0}},
                     0.0,
                     2.0});
    files.push_back({"logger-long-header",
                     "txt",
                     "a logger's tab-separated values under 130 lines describing its channels",
                     LoggerLongHeader,
                     {{"U1", "", 60, 0.0, 7.375, 29.5}},
                     0.0,
                     0.5});
    files.push_back({"logger-twelve-hour-clock",
                     "csv",
                     "a logger's CSV on an English system: month first, AM and PM, over midnight",
                     TwelveHourClock,
                     {{"Level", "", 61, 0.0, 15.0, 3600.0}},
                     46037.0 + 23.5 / 24.0,
                     60.0});
    files.push_back({"blanks-decimal-commas",
                     "txt",
                     "a German measuring program's text: blank-separated columns, decimal commas",
                     BlanksDecimalCommas,
                     {{"Kraft", "", 40, 12.0, 21.75, 19.5}, {"Weg", "", 40, 1.0, -3.875, 19.5}},
                     0.0,
                     0.5});
    files.push_back({"logger-tabs",
                     "tsv",
                     "a logger's tab-separated text with a header block",
                     Logger,
                     {{"T1", "", 100, 20.0, 29.9, 990.0},
                      {"T2", "", 100, 21.0, 16.1, 990.0},
                      {"RH", "", 100, 40.0, 40.0, 990.0}},
                     0.0,
                     10.0});
    return files;
}

}  // namespace

const std::vector<TextFile>& TextFiles()
{
    static const std::vector<TextFile> files = Build();
    return files;
}

const TextFile* FindText(std::string_view name)
{
    for (const TextFile& f : TextFiles())
        if (f.name == name) return &f;
    return nullptr;
}

bool WriteTextFiles(const std::string& folder, std::string& error)
{
    for (const TextFile& f : TextFiles()) {
        const std::string path = folder + "/" + f.name + "." + f.extension;
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = f.make();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.good()) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace tvr::zoo
