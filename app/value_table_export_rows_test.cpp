// The value table and the CSV export of the same view list the same rows: recordings of channels of
// different rates, offsets, pretrigger starts and start times, built as file bytes by the test, opened
// in the running program; the table opened from the curve window's context menu, the CSV saved through
// the document and read back. Both are checked against one oracle that knows the samples alone: each
// sample's exact time from its integer index, its start and its rational step, rounded to six decimals
// (the table's X column, and the CSV written with six decimals):
//   - every sample stands once in its column, in order, on a row whose time text is its own;
//   - no row is without a sample, rows never descend, and two rows of one text follow each other only
//     where a channel has a sample on both;
// and the table's rows equal the file's, row for row: time text and cells.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/csv_of_view.h"
#include "tests/exact_decimal.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using tvr::test::Bytes;
using tvr::test::Int;
using tvr::test::Q;
using tvr::test::R;
using tvr::test::ToDouble;

namespace {

// A channel of the recording: sample i lies at start + x0 + i dx, its start counted in seconds from
// 15.03.2023 10:00:00; its value is i % 100 (the values stay below the axes' prefixes).
struct ChannelSpec {
    const char* name;
    Q start;
    Q x0;
    Q dx;
    int count;
};

struct Recording {
    const char* name;
    std::vector<ChannelSpec> channels;
};

std::vector<Recording> Recordings()
{
    const Q zero = R(0);
    return {
        {"10 Hz, 600 Hz and 1 kHz",
         {{"Slow", zero, zero, R(1, 10), 16},
          {"Cam", zero, zero, R(1, 600), 960},
          {"Fast", zero, zero, R(1, 1000), 1600}}},
        {"1 kHz a microsecond apart",
         {{"A", zero, zero, R(1, 1000), 1000},
          {"B", zero, R(15, 10000000), R(1, 1000), 1000},
          {"C", zero, R(8, 10000000), R(1, 1000), 1000}}},
        {"pretrigger",
         {{"Pre", zero, R(-1, 2), R(1, 1000), 1000},
          {"PreSlow", zero, R(-1, 2), R(1, 10), 10},
          {"Post", zero, zero, R(1, 600), 300}}},
        {"x0 5 s", {{"Late", zero, R(5), R(1, 1000), 500}, {"LateSlow", zero, R(53, 10), R(1, 10), 5}}},
        {"x0 12345.6 s",
         {{"Mic", zero, R(123456, 10), R(1, 44100), 441}, {"Vib", zero, R(123456, 10), R(1, 1000), 100}}},
        {"x0 a day after 12345.6 s",
         {{"Mic", zero, R(987456, 10), R(1, 44100), 441}, {"Vib", zero, R(987456, 10), R(1, 1000), 100}}},
        {"starts apart, one at a fraction of a second",
         {{"First", zero, zero, R(1, 1000), 800},
          {"Second", R(9, 4), zero, R(1, 600), 600},
          {"Quarter", R(1, 4), R(-1, 2), R(1, 10), 20}}},
    };
}

// The file: version-4 XT channel headers with their start day, step and x0, and DOUBLE data blocks.
Bytes RecordingBytes(const Recording& recording)
{
    Bytes file = Bytes::File();
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
        const ChannelSpec& spec = recording.channels[c];
        // Whole seconds of the start through the day count; the reader keeps the fraction to 1e-5 s.
        const double day = 45000.0 + (36000.0 + ToDouble(spec.start)) / 86400.0;
        Bytes header;
        header.U16(static_cast<std::uint32_t>(c)).U16(0).Str8(spec.name).Str8("").Str8("").Str8("s");
        header.Str8("V")
            .Str8("")
            .U32(0)
            .U8(0)
            .U8(5)
            .U8(0)
            .F64(day)
            .F64(ToDouble(spec.dx))
            .F64(ToDouble(spec.x0));
        file.Block(106, header);
    }
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
        Bytes data;
        for (int i = 0; i < recording.channels[c].count; ++i) data.F64(i % 100);
        file.DataBlock(34, static_cast<std::uint32_t>(c), data);
    }
    return file;
}

// A time or x text without the zeros at the end of its decimals (and without a point left alone).
std::string Trimmed(std::string text)
{
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The text of a sample's own x (standard axis) or time of day (absolute time), six decimals, trimmed.
std::string OwnText(const ChannelSpec& spec, int i, bool absolute)
{
    const Q x = spec.x0 + spec.dx * i;
    if (!absolute) return Trimmed(tvr::test::DecimalText(tvr::test::Units(x, 6, false), 6));
    const Int key = tvr::test::Units(spec.start + x + R(36000), 6, false);
    const Int seconds = tvr::test::FloorDiv(key, 1000000);
    using tvr::test::Digits;
    return Trimmed(Digits(seconds / 3600 % 24, 2) + ":" + Digits(seconds / 60 % 60, 2) + ":" +
                   Digits(seconds % 60, 2) + "." + Digits(key - seconds * 1000000, 6));
}

// A text of x in seconds times 10^exponent (the axis' prefix: -3 for ms, 3 for ks) as seconds with six
// decimals; the text itself when it holds more than the six decimals of seconds can show.
std::string Seconds(const std::string& text, int exponent)
{
    const bool negative = !text.empty() && text[0] == '-';
    Int units = 0;
    int decimals = 0;
    bool fraction = false;
    for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            fraction = true;
            continue;
        }
        units = units * 10 + (text[i] - '0');
        if (fraction) ++decimals;
    }
    // units / 10^decimals * 10^exponent as a count of millionths.
    int shift = 6 + exponent - decimals;
    for (; shift > 0; --shift) units *= 10;
    for (; shift < 0; ++shift) {
        if (units % 10 != 0) return text;
        units /= 10;
    }
    return tvr::test::DecimalText(negative ? -units : units, 6);
}

struct Row {
    std::string time;                // trimmed; empty where the time is not compared
    std::vector<std::string> cells;  // per channel of the recording, numbers as written
};

// Every sample once, in order, on a row of its own text; no empty row; rows never descend; a text on two
// rows in a row only where a channel has a sample on both. Reports the first few faults.
void CheckRows(const Recording& recording, const std::vector<Row>& rows, bool absolute)
{
    int faults = 0;
    const auto fault = [&faults](const std::string& what) {
        if (++faults <= 5) ADD_FAILURE() << what;
    };
    const std::size_t channels = recording.channels.size();
    std::vector<std::vector<int>> onRow(rows.size(), std::vector<int>(channels, -1));
    for (std::size_t c = 0; c < channels; ++c) {
        const ChannelSpec& spec = recording.channels[c];
        int next = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string& cell = rows[r].cells[c];
            if (cell.empty()) continue;
            if (next >= spec.count || std::strtod(cell.c_str(), nullptr) != next % 100) {
                fault(std::string(spec.name) + ": " + cell + " on row " + std::to_string(r) +
                      " where sample " + std::to_string(next) + " is due");
                return;
            }
            const std::string own = OwnText(spec, next, absolute);
            if (rows[r].time != own)
                fault(std::string(spec.name) + ": sample " + std::to_string(next) + " on row " +
                      rows[r].time + ", its own time is " + own);
            onRow[r][c] = next++;
        }
        if (next < spec.count)
            fault(std::string(spec.name) + ": " + std::to_string(spec.count - next) + " samples missing");
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string where = "row " + std::to_string(r) + " (" + rows[r].time + ")";
        bool any = false;
        for (const int i : onRow[r]) any = any || i >= 0;
        if (!any) fault(where + " without a sample");
        if (r == 0) continue;
        if (rows[r].time == rows[r - 1].time) {
            bool shared = false;
            for (std::size_t c = 0; c < channels; ++c)
                shared = shared || (onRow[r][c] >= 0 && onRow[r - 1][c] >= 0);
            if (!shared) fault(where + ": the text of the row before, and no channel on both");
        }
    }
}

class ValueTableAndExport : public tvr::test::RunningProgram {
protected:
    ValueTableAndExport() : RunningProgram("table_export") {}

    // The table as the user opens it, every row read as the grid would show it.
    std::vector<Row> TableRows(const Recording& recording)
    {
        std::vector<Row> rows;
        EXPECT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), CTVRCurveWnd::kCmdShowAsTable, Settle));
        auto* table = dynamic_cast<CTVRCurveTableDialog*>(Curves().GetTableDialog());
        if (table == nullptr) {
            ADD_FAILURE() << "no value table";
            return rows;
        }
        CTVRSpreadsheet& grid = table->Grid();
        // The columns by the channels' names ("name [unit]").
        std::vector<int> columnOf(recording.channels.size(), -1);
        for (int k = 1; k < grid.GetColumnCount(); ++k) {
            const std::string title(grid.GetColumn(k)->title.View());
            for (std::size_t c = 0; c < recording.channels.size(); ++c)
                if (title.rfind(std::string(recording.channels[c].name) + " [", 0) == 0) columnOf[c] = k;
        }
        for (const int k : columnOf) EXPECT_GE(k, 0) << "a channel without a column";
        // The X column shows seconds, with a prefix when the axis gives them one.
        const std::string xTitle(grid.GetColumn(0)->title.View());
        const bool absolute = xTitle == "X [MM/DD/YYYY hh:mm:ss]";
        const std::map<std::string, int> prefixes = {{"X [s]", 0},  {"X []", 0},   {"X [ms]", -3},
                                                     {"X [m]", -3}, {"X [ks]", 3}, {"X [k]", 3}};
        const auto prefix = prefixes.find(xTitle);
        EXPECT_TRUE(absolute || prefix != prefixes.end()) << xTitle;
        const int exponent = prefix != prefixes.end() ? prefix->second : 0;
        // The rows as the grid asks for them while it is scrolled: a screenful at a time, stored from
        // the grid's first row.
        const auto count = static_cast<std::int64_t>(table->GetRowList().size());
        constexpr std::int64_t kScreen = 40;
        for (std::int64_t first = 0; first < count; first += kScreen) {
            const std::int64_t last = std::min(count, first + kScreen) - 1;
            table->FillCells(0, -1, first, last);
            for (std::int64_t r = first; r <= last; ++r) {
                const auto at = static_cast<std::int32_t>(r - first);
                Row row;
                std::string x(grid.GetCellText(0, at).View());
                if (absolute) x = x.substr(x.find(' ') + 1);  // the time after the date
                if (!absolute) x = Seconds(x, exponent);
                row.time = Trimmed(x);
                for (const int k : columnOf)
                    row.cells.push_back(k < 0 ? "" : std::string(grid.GetCellText(k, at).View()));
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

    // The CSV of the recording saved through the document with six decimals, read back.
    std::vector<Row> ExportRows(const Recording& recording, bool absolute)
    {
        const std::string path = m_tmp.Path() + "/export.csv";
        EXPECT_TRUE(tvr::test::SaveViewAsCsv(m_app, path, absolute));
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<Row> rows;
        std::string line;
        const std::size_t cellsFrom = absolute ? 2 : 1;
        while (std::getline(text, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::vector<std::string> f = tvr::test::SplitFields(line, ',');
            if (f.size() != cellsFrom + recording.channels.size()) {
                ADD_FAILURE() << "a line of another number of cells: " << line;
                break;
            }
            Row row;
            row.time = Trimmed(f[cellsFrom - 1]);
            for (std::size_t c = 0; c < recording.channels.size(); ++c)
                row.cells.push_back(f[cellsFrom + c].empty() ? "" : Trimmed(f[cellsFrom + c]));
            rows.push_back(std::move(row));
        }
        return rows;
    }
};

TEST_F(ValueTableAndExport, TheTableListsTheRowsOfTheExport)
{
    for (const Recording& recording : Recordings()) {
        const std::string file = m_tmp.Path() + "/recording.kmd";
        ASSERT_TRUE(RecordingBytes(recording).WriteTo(file));
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
        Settle();
        ASSERT_EQ(Curves().GetPlotCount(), static_cast<std::int32_t>(recording.channels.size()));
        for (const bool absolute : {false, true}) {
            SCOPED_TRACE(std::string(recording.name) + (absolute ? ", absolute time" : ", x axis"));
            Curves().GetXAxis()->SetType(absolute ? CTVRXAxis::kTypeAbsoluteTime : CTVRXAxis::kTypeStandard);
            const std::vector<Row> exported = ExportRows(recording, absolute);
            {
                SCOPED_TRACE("CSV");
                CheckRows(recording, exported, absolute);
            }
            const std::vector<Row> table = TableRows(recording);
            {
                SCOPED_TRACE("value table");
                CheckRows(recording, table, absolute);
            }
            ASSERT_EQ(table.size(), exported.size());
            int faults = 0;
            for (std::size_t r = 0; r < table.size() && faults < 5; ++r) {
                bool same = table[r].time == exported[r].time;
                for (std::size_t c = 0; c < recording.channels.size(); ++c)
                    same = same && table[r].cells[c].empty() == exported[r].cells[c].empty() &&
                           std::strtod(table[r].cells[c].c_str(), nullptr) ==
                               std::strtod(exported[r].cells[c].c_str(), nullptr);
                if (!same) {
                    ++faults;
                    ADD_FAILURE() << "row " << r << ": table at " << table[r].time << ", file at "
                                  << exported[r].time;
                }
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
