// Text files as pandas writes them read as pandas itself reads them, and the program's CSV export read by
// pandas with the arguments the help gives. The oracle is pandas: the test runs it where it is installed
// (Debian: python3-pandas) and is skipped, saying so, where it is not.
#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first Python that imports pandas: the one on the PATH, else the system's (a Python of its own on
// the PATH may lack the system's packages). Empty when none does.
std::string PythonWithPandas()
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const std::string command = std::string(python) + " -c 'import pandas' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return python;
    }
    return std::string();
}

// Runs the script with the arguments and gives back what it printed; fails the test where it failed.
std::string RunPython(const std::string& python, const std::string& folder, const std::string& script,
                      const std::string& arguments)
{
    const std::string path = folder + "/script.py";
    std::ofstream(path) << script;
    const std::string command = "PYTHONIOENCODING=utf-8 " + python + " " + path + " " + arguments + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        EXPECT_EQ(::pclose(pipe), 0) << out;
    }
    return out;
}

// What pandas read of a file: per column its samples as (x, value), and where the rows are times the
// wall time of the first as written (year, month, day, hour, minute, second).
struct PandasFile {
    std::vector<std::string> columns;
    std::map<std::string, std::vector<std::pair<double, double>>> samples;
    std::vector<double> start;
};

// Lines "F name", "S y m d h m s", "C column", "V x value", as the scripts below print them.
std::map<std::string, PandasFile> ParsePandas(const std::string& out)
{
    std::map<std::string, PandasFile> files;
    std::istringstream in(out);
    std::string line;
    PandasFile* file = nullptr;
    std::string column;
    while (std::getline(in, line)) {
        // Anything else (a warning of Python's) is passed over.
        if (line.size() < 2 || line[1] != ' ' || std::string("FSCV").find(line[0]) == std::string::npos)
            continue;
        const std::string rest = line.substr(2);
        std::istringstream fields(rest);
        if (line[0] == 'F') {
            file = &files[rest];
        } else if (file == nullptr) {
            ADD_FAILURE() << line;
        } else if (line[0] == 'S') {
            for (double v; fields >> v;) file->start.push_back(v);
        } else if (line[0] == 'C') {
            column = rest;
            file->columns.push_back(column);
        } else if (line[0] == 'V') {
            std::string x, v;
            fields >> x >> v;
            file->samples[column].emplace_back(std::strtod(x.c_str(), nullptr),
                                               std::strtod(v.c_str(), nullptr));
        }
    }
    return files;
}

class AsciiPandasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_python = PythonWithPandas();
        if (m_python.empty())
            GTEST_SKIP()
                << "pandas is not installed (Debian: python3-pandas, see scripts/install-deps.sh): the "
                   "text files are not checked against pandas";
    }
    std::string m_python;
    tvr::test::TempDir m_tmp{"ascii-pandas"};
};

// DataFrame.to_csv with its index and NaN, with a DatetimeIndex without a zone, with one in a zone whose
// offset changes (summer time begins) and in UTC: every sample at the place and with the value pandas
// reads, the times at the instants pandas reads, from the first time as written.
TEST_F(AsciiPandasTest, FilesPandasWritesReadAsPandasReadsThem)
{
    const std::string script = R"(import sys
import numpy as np, pandas as pd
folder = sys.argv[1]
n = np.arange(40)
pd.DataFrame({"speed": np.where(n % 7 == 3, np.nan, 10.0 + 0.1 * n),
              "load": np.where(n % 5 == 4, np.nan, 0.25 * n)}).to_csv(folder + "/index-nan.csv")
t = pd.date_range("2026-01-05 10:00:00", periods=40, freq="500ms", name="time")
pd.DataFrame({"level": 0.5 * n, "flow": np.sin(n)}, index=t).to_csv(folder + "/dates.csv")
z = pd.date_range("2026-03-29 01:50:00", periods=40, freq="30s", tz="Europe/Berlin", name="time")
pd.DataFrame({"level": 1.5 * n}, index=z).to_csv(folder + "/summer-time.csv")
u = pd.date_range("2026-01-05 09:00:00", periods=40, freq="1min", tz="UTC", name="time")
pd.DataFrame({"level": np.cos(n)}, index=u).to_csv(folder + "/utc.csv")
for name in ["index-nan", "dates", "summer-time", "utc"]:
    frame = pd.read_csv(folder + "/" + name + ".csv", index_col=0, float_precision="round_trip")
    print("F", name)
    if name == "index-nan":
        x = frame.index.to_numpy(dtype=float)
    else:
        first = pd.Timestamp(frame.index[0])
        wall = first.tz_localize(None) if first.tzinfo is not None else first
        print("S", wall.year, wall.month, wall.day, wall.hour, wall.minute, wall.second + wall.microsecond / 1e6)
        instants = pd.to_datetime(frame.index, utc=True)
        x = ((instants - instants[0]) / pd.Timedelta(seconds=1)).to_numpy()
    for column in frame.columns:
        print("C", column)
        for at, v in zip(x, frame[column]):
            if v == v:
                print("V", repr(float(at)), repr(float(v)))
)";
    const auto pandas = ParsePandas(RunPython(m_python, m_tmp.Path(), script, m_tmp.Path()));
    ASSERT_EQ(pandas.size(), 4u);
    for (const auto& [name, want] : pandas) {
        SCOPED_TRACE(name);
        CAsciiFile file;
        ASSERT_EQ(file.OpenRead(CTVRString((m_tmp.Path() + "/" + name + ".csv").c_str())), 0);
        CTVRChannelList list;
        const CAsciiOptions options;
        ASSERT_EQ(file.ReadChannels(list, &options), 0);
        ASSERT_EQ(list.GetCount(), want.columns.size());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CTVRChannel& ch = *list.GetAt(i);
            ASSERT_EQ(std::string(ch.m_name.View()), want.columns[i]);
            // Where the rows are times, the channel's time of its position 0 from pandas' first time.
            double offset = 0.0;
            if (!want.start.empty()) {
                ASSERT_EQ(want.start.size(), 6u);
                const CTVRTime first(static_cast<int>(want.start[0]), static_cast<int>(want.start[1]),
                                     static_cast<int>(want.start[2]), static_cast<int>(want.start[3]),
                                     static_cast<int>(want.start[4]), want.start[5]);
                offset = (ch.m_startTime - first).GetTotalSeconds();
            }
            const auto& samples = want.samples.at(want.columns[i]);
            std::vector<std::pair<double, double>> ours;
            for (std::uint32_t k = 0; k < ch.GetCount(); ++k)
                if (!ch.IsInvalidAt(k)) ours.emplace_back(offset + ch.GetXAt(k), ch.GetValueAt(k));
            ASSERT_EQ(ours.size(), samples.size());
            for (std::size_t k = 0; k < ours.size(); ++k) {
                EXPECT_NEAR(ours[k].first, samples[k].first, 1e-6) << k;
                EXPECT_EQ(ours[k].second, samples[k].second) << k;
            }
        }
    }
}

// The program's CSV export read by pandas as the help tells: layout 1 with header=1, skiprows=[2]; the
// relative time with header=2, skiprows=[3]; each one less without groups; the separator ';' with
// sep=";", decimal=",". Every channel comes in under its name with its values.
TEST_F(AsciiPandasTest, PandasReadsTheExportAsTheHelpTells)
{
    const auto channels = [](CTVRChannelList& list, bool groups) {
        const char* const names[] = {"Druck", "Kraft links"};
        for (int c = 0; c < 2; ++c) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch.m_name = names[c];
            ch.m_unit = c == 0 ? "bar" : "N";
            if (groups) ch.m_group = c == 0 ? "Hydraulik" : "";
            ch.m_startTime = CTVRTime(2026, 1, 5, 10, 0, 0.0);
            ch.m_dx = 0.5;
            double* y = ch.BeginAppend(30);
            // Values the export's three decimals write exactly.
            for (int i = 0; i < 30; ++i) y[i] = c == 0 ? 0.25 * i : -0.125 * i;
            ch.CommitAppend(30);
        }
    };
    struct Export {
        const char* name;
        bool groups;
        std::int32_t format;
        std::int32_t separator;
        const char* arguments;
    };
    const Export exports[] = {
        {"layout-1", true, CAsciiOptions::kFormatCsvTime, CAsciiOptions::kSeparatorComma,
         "header=1, skiprows=[2]"},
        {"layout-1-no-groups", false, CAsciiOptions::kFormatCsvTime, CAsciiOptions::kSeparatorComma,
         "header=0, skiprows=[1]"},
        {"relative-time", true, CAsciiOptions::kFormatCsvSeconds, CAsciiOptions::kSeparatorComma,
         "header=2, skiprows=[3]"},
        {"relative-time-no-groups", false, CAsciiOptions::kFormatCsvSeconds, CAsciiOptions::kSeparatorComma,
         "header=1, skiprows=[2]"},
        {"semicolon", true, CAsciiOptions::kFormatCsvTime, CAsciiOptions::kSeparatorSemicolon,
         "header=1, skiprows=[2], sep=\";\", decimal=\",\""},
    };
    std::string script = "import sys\nimport pandas as pd\nfolder = sys.argv[1]\n";
    for (const Export& e : exports) {
        CAsciiOptions options;
        options.Format = e.format;
        options.SaveSeparator = e.separator;
        options.FractionTime = 3;
        CAsciiFile file;
        const std::string path = m_tmp.Path() + "/" + e.name + ".csv";
        ASSERT_EQ(file.Open(CTVRString(path.c_str())), 0);
        CTVRChannelList list;
        channels(list, e.groups);
        ASSERT_EQ(file.WriteChannels(list, options), 0);
        ASSERT_EQ(file.Close(), 0);
        script += std::string("frame = pd.read_csv(folder + \"/") + e.name + ".csv\", " + e.arguments +
                  ", float_precision=\"round_trip\")\n"
                  "print(\"F\", \"" +
                  e.name +
                  "\")\n"
                  "for column in frame.columns:\n"
                  "  print(\"C\", column)\n"
                  "  for at, v in enumerate(frame[column]):\n"
                  "    if isinstance(v, float): print(\"V\", at, repr(v))\n";
    }
    const auto pandas = ParsePandas(RunPython(m_python, m_tmp.Path(), script, m_tmp.Path()));
    ASSERT_EQ(pandas.size(), std::size(exports));
    CTVRChannelList list;
    channels(list, false);
    for (const auto& [name, read] : pandas) {
        SCOPED_TRACE(name);
        for (std::uint32_t c = 0; c < list.GetCount(); ++c) {
            const CTVRChannel& ch = *list.GetAt(c);
            const auto at = read.samples.find(std::string(ch.m_name.View()));
            ASSERT_NE(at, read.samples.end())
                << ch.m_name.View() << " not in " << ::testing::PrintToString(read.columns);
            ASSERT_EQ(at->second.size(), ch.GetCount());
            for (std::uint32_t k = 0; k < ch.GetCount(); ++k)
                EXPECT_EQ(at->second[k].second, ch.GetValueAt(k)) << k;
        }
    }
}

}  // namespace
