// The program run as a script runs it: without a display, with options, on recordings built by the test.
// Each file it writes is read back by another reader: the CSV by Python's csv module and against the
// window's own Save As of the same recording with the same options, the PNG against the window's grab at
// the same size, the SVG by an XML reader and the PDFs by pdftotext, against the texts the window draws.
#include "app/command_line.h"

#include "app/batch_run.h"
#include "app/dialog_common.h"
#include "app/kalmoran_doc.h"
#include "app/commands.h"
#include "app/report_dlg.h"
#include "app/save_selective_dlg.h"
#include "platform/qt/device_context.h"
#include "platform/qt/text_observer.h"
#include "platform/text_codec.h"
#include "tests/block_builder.h"
#include "tests/csv_cells.h"
#include "tests/recording_blocks.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"
#include "tests/zoo/zoo.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using tvr::app::CommandLine;
using tvr::app::ParseCommandLine;
using tvr::test::Bytes;

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------
// parsing

TEST(CommandLineParse, OptionsReachTheirFields)
{
    const CommandLine line = ParseCommandLine({"--export-csv",
                                               "out.csv",
                                               "--layout=relative",
                                               "--separator",
                                               "tab",
                                               "--decimal-mark",
                                               "comma",
                                               "--decimals",
                                               "17",
                                               "--time-decimals",
                                               "auto",
                                               "--average",
                                               "4",
                                               "--interpolate",
                                               "--no-header",
                                               "--channel",
                                               "Oven/Temp",
                                               "--channel=Press",
                                               "--picture",
                                               "p.svg",
                                               "--size",
                                               "640x480",
                                               "--report",
                                               "r.pdf",
                                               "--page-size",
                                               "Letter",
                                               "--landscape",
                                               "--language",
                                               "de",
                                               "a.kmd",
                                               "--",
                                               "--b.kmd"},
                                              1);
    ASSERT_EQ(line.mode, CommandLine::Mode::Batch) << line.error;
    EXPECT_EQ(line.csvOut, "out.csv");
    EXPECT_EQ(line.layout, 7);
    EXPECT_EQ(line.separator, 2);
    EXPECT_EQ(line.decimalMark, 0);
    EXPECT_EQ(line.decimals, 17);
    EXPECT_EQ(line.timeDecimals, -1);
    EXPECT_EQ(line.average, 4);
    EXPECT_EQ(line.interpolate, true);
    EXPECT_EQ(line.header, false);
    EXPECT_EQ(line.channels, (std::vector<std::string>{"Oven/Temp", "Press"}));
    EXPECT_EQ(line.pictureOut, "p.svg");
    EXPECT_EQ(line.width, 640);
    EXPECT_EQ(line.height, 480);
    EXPECT_EQ(line.reportOut, "r.pdf");
    EXPECT_EQ(line.pageSize, "Letter");
    EXPECT_TRUE(line.landscape);
    EXPECT_EQ(line.language, 0);
    // After "--" a name that looks like an option is a file.
    EXPECT_EQ(line.files, (std::vector<std::string>{"a.kmd", "--b.kmd"}));

    // Without an output the files open in the window; help and version win over everything else.
    EXPECT_EQ(ParseCommandLine({"a.kmd", "b.kmd"}, 1).mode, CommandLine::Mode::Window);
    EXPECT_EQ(ParseCommandLine({"--", "-a.kmd", "-h"}, 1).files, (std::vector<std::string>{"-a.kmd", "-h"}));
    // A name with one dash is a file, also without "--": a shell's '*' passes such names.
    EXPECT_EQ(ParseCommandLine({"-platform", "-"}, 1).files, (std::vector<std::string>{"-platform", "-"}));
    EXPECT_EQ(ParseCommandLine({"--bogus", "-h"}, 1).mode, CommandLine::Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--version", "x.kmd"}, 1).mode, CommandLine::Mode::Version);

    // Every layout of the export, the selective save's range and switches, the standard output.
    const CommandLine selective =
        ParseCommandLine({"--export-csv", "-", "--layout", "text", "--field-length", "8", "--from", "-1.5",
                          "--to=2e1", "--no-keep-x-offset", "--only-displayed", "a.kmd"},
                         1);
    ASSERT_EQ(selective.mode, CommandLine::Mode::Batch) << selective.error;
    EXPECT_EQ(selective.csvOut, "-");
    EXPECT_EQ(selective.layout, 3);
    EXPECT_EQ(selective.fieldLength, 8);
    EXPECT_EQ(selective.from, -1.5);
    EXPECT_EQ(selective.to, 20.0);
    EXPECT_FALSE(selective.keepXOffset);
    EXPECT_TRUE(selective.onlyDisplayed);
    EXPECT_TRUE(ParseCommandLine({"--export-csv", "o.csv", "--from", "1", "a.kmd"}, 1).keepXOffset);
    const CommandLine dated =
        ParseCommandLine({"--export-csv", "o.csv", "--from", "2024-02-29T23:59:59.25", "a.kmd"}, 1);
    ASSERT_TRUE(dated.fromTime.has_value()) << dated.error;
    EXPECT_FALSE(dated.from.has_value());
    EXPECT_EQ(*dated.fromTime, (CommandLine::DateTime{2024, 2, 29, 23, 59, 59.25}));
    for (const auto& [name, format] : {std::pair{"header-block", 4}, {"block-data", 5}, {"separated", 1}})
        EXPECT_EQ(ParseCommandLine({"--export-csv", "o.csv", "--layout", name, "a.kmd"}, 1).layout, format);
}

TEST(CommandLineParse, RefusalsNameTheirCause)
{
    struct Row {
        std::vector<std::string> arguments;
        const char* says;  // part of the English message
    };
    const Row rows[] = {
        {{"--bogus", "a.kmd"}, "Unknown option: --bogus"},
        {{"a.kmd", "--export-csv"}, "needs a value: --export-csv"},
        {{"--export-csv", "o.csv", "--layout", "fancy", "a.kmd"}, "Invalid value: --layout fancy"},
        {{"--export-csv", "o.csv", "--decimals", "18", "a.kmd"}, "Invalid value: --decimals 18"},
        {{"--export-csv", "o.csv", "--decimals", "2x", "a.kmd"}, "Invalid value: --decimals 2x"},
        {{"--export-csv", "o.csv", "--average", "-1", "a.kmd"}, "Invalid value: --average -1"},
        {{"--picture", "p.png", "--size", "800", "a.kmd"}, "Invalid value: --size 800"},
        {{"--picture", "p.png", "--size", "15x600", "a.kmd"}, "Invalid value: --size 15x600"},
        {{"--picture", "p.png", "--size", "16384x16384", "a.kmd"}, "Invalid value: --size 16384x16384"},
        {{"--interpolate=yes", "--export-csv", "o.csv", "a.kmd"}, "Invalid value: --interpolate=yes"},
        // The comma separator writes a decimal point, the semicolon a decimal comma: nothing else.
        {{"--export-csv", "o.csv", "--separator", "comma", "--decimal-mark", "comma", "a.kmd"},
         "decimal mark"},
        {{"--export-csv", "o.csv", "--separator", "semicolon", "--decimal-mark", "point", "a.kmd"},
         "decimal mark"},
        {{"--layout", "relative", "a.kmd"}, "apply only with"},
        {{"--export-csv", "o.csv"}, "No recording given"},
        {{"--export-csv", "o.csv", "--field-length", "256", "a.kmd"}, "Invalid value: --field-length 256"},
        {{"--export-csv", "o.csv", "--from", "1,5", "a.kmd"}, "Invalid value: --from 1,5"},
        {{"--export-csv", "o.csv", "--to", "inf", "a.kmd"}, "Invalid value: --to inf"},
        {{"--export-csv", "o.csv", "--from", "2", "--to", "2", "a.kmd"}, "start must lie before the end"},
        {{"--export-csv", "-", "--picture", "-", "a.kmd"}, "Only the CSV export"},
        {{"--export-csv", "o.csv", "--from", "2023-02-29T00:00", "a.kmd"},
         "Invalid value: --from 2023-02-29"},
        {{"--export-csv", "o.csv", "--to", "2023-03-15T10:00:60", "a.kmd"}, "Invalid value: --to 2023"},
        {{"--export-csv", "o.csv", "--from", "2023-03-15 10:00:02", "--to", "2023-03-15T10:00:01.5", "a.kmd"},
         "start must lie before the end"},
        {{"--only-displayed", "a.kmd"}, "apply only with"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        const CommandLine line = ParseCommandLine(row.arguments, 1);
        EXPECT_EQ(line.mode, CommandLine::Mode::Error);
        EXPECT_NE(line.error.find(row.says), std::string::npos) << line.error;
    }
    // The same refusal in German.
    EXPECT_EQ(ParseCommandLine({"--bogus"}, 0).error, "Unbekannte Option: --bogus");
}

TEST(CommandLineParse, OutputsForEachRecording)
{
    EXPECT_EQ(tvr::app::OutputPathFor("out", "/data/run 1.kmd", ".csv", true), "out/run 1.csv");
    EXPECT_EQ(tvr::app::OutputPathFor("out/", "run.tvd", ".png", true), "out/run.png");
    EXPECT_EQ(tvr::app::OutputPathFor("pics/{}-{}.svg", "/d/a.b.qyr", ".png", false), "pics/a.b-a.b.svg");
    EXPECT_EQ(tvr::app::OutputPathFor("one.csv", "/d/a.kmd", ".csv", false), "one.csv");
}

// ---------------------------------------------------------------------------------------------------
// the program run as a script

struct ChannelSpec {
    const char* name;
    const char* group;
    const char* unit;
    double dx;
    std::vector<double> y;
};

// A recording of equidistant channels that start at 15 March 2023, 10:00:00.
Bytes Recording(const std::vector<ChannelSpec>& channels)
{
    Bytes file = Bytes::File();
    for (std::size_t k = 0; k < channels.size(); ++k) {
        Bytes p;
        p.U16(static_cast<std::uint32_t>(k)).U16(0).Str8(channels[k].name).Str8(channels[k].group).Str8("");
        p.Str8("s").Str8(channels[k].unit);
        p.Str8("").U32(0).U8(0).U8(5).U8(0).F64(45000.0 + 10.0 / 24.0).F64(channels[k].dx).F64(0.0);
        file.Block(106, p);
    }
    for (std::size_t k = 0; k < channels.size(); ++k) {
        Bytes p;
        for (const double v : channels[k].y) p.F64(v);
        file.DataBlock(34, static_cast<std::uint32_t>(k), p);
    }
    return file;
}

// Temp (group Oven, °C, every second: 21.5 and 22.25) and Press (no group, bar, every 2 s: 1 and 2).
Bytes OvenRecording()
{
    return Recording({{"Temp",
                       "Oven",
                       "\xB0"
                       "C",
                       1.0,
                       {21.5, 22.25}},
                      {"Press", "", "bar", 2.0, {1.0, 2.0}}});
}

// Two curves of 400 samples, for pictures and reports.
Bytes WaveRecording()
{
    std::vector<double> sine(400), ramp(400);
    for (int i = 0; i < 400; ++i) {
        sine[static_cast<std::size_t>(i)] = std::sin(i * 0.05) * 3.0;
        ramp[static_cast<std::size_t>(i)] = i * 0.25;
    }
    return Recording({{"Wave", "Signals", "V", 0.5, sine}, {"Ramp", "Signals", "%", 0.5, ramp}});
}

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
    std::vector<std::string> ErrLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The window of the program is the oracle: Qt is set up as the program sets it up, before the first
// window is made (the windows take the system colours as they are made).
struct QtAsTheProgram {
    QtAsTheProgram()
    {
        tvr::test::EnsureWidgetApplication();
        tvr::app::SetUpQtApplication();
    }
};

class ProgramRun : private QtAsTheProgram, public tvr::test::RunningProgram {
protected:
    ProgramRun() : RunningProgram("command_line") {}

    std::string Path(const std::string& name) const { return m_tmp.Path() + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = Path(name);
        EXPECT_TRUE(bytes.WriteTo(path));
        return path;
    }

    // The program with the arguments, as a script starts it: no display of any kind, the test's private
    // registry and desktop folders, the locale given.
    static Outcome Run(const std::vector<std::string>& arguments, const char* locale = "en_US.UTF-8")
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        process.setProcessEnvironment(env);
        QStringList args;
        for (const std::string& a : arguments) args << QString::fromStdString(a);
        process.start(QStringLiteral(TVR_PROGRAM), args);
        Outcome outcome;
        // Under the sanitizers on a busy machine a run took over a minute: only a hang is a failure, and
        // CTest's time limit is there for that.
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        outcome.out = process.readAllStandardOutput().toStdString();
        outcome.err = process.readAllStandardError().toStdString();
        return outcome;
    }

    // Another program's reading of a file: its whole output, or empty when it failed.
    static std::string Tool(const char* name, const QStringList& args)
    {
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (tool.isEmpty()) return std::string();
        QProcess process;
        process.start(tool, args);
        if (!process.waitForFinished(300000) || process.exitCode() != 0) return std::string();
        return process.readAllStandardOutput().toStdString();
    }

    // Python's csv module reading the file (UTF-8, as the export writes it): rows of cells.
    static std::vector<std::vector<std::string>> PythonCsv(const std::string& path, const char* delimiter)
    {
        const std::string script = std::string(
            "import csv,sys\n"
            "rows=csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),"
            "delimiter=sys.argv[2])\n"
            "sys.stdout.buffer.write('\\n'.join('\\x1f'.join(r) for r in rows)"
            ".encode('utf-8'))\n");
        const std::string text =
            Tool("python3", {QStringLiteral("-c"), QString::fromStdString(script),
                             QString::fromStdString(path), QString::fromLatin1(delimiter)});
        return tvr::test::UnitSeparatedRows(text);
    }

    void Open(const std::string& path)
    {
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(path.c_str())));
        Settle();
        ASSERT_TRUE(m_ui.boxes.empty()) << m_ui.boxes.front().text;
    }

    // The window's Save As of the open recording into `path`, with the options as set.
    std::string SaveAsInWindow(const std::string& path)
    {
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        m_ui.choices.push_back(choice);
        EXPECT_EQ(m_app.DoFileSaveAs(false), CKalmoranApp::SaveOutcome::Saved);
        return ReadAll(path);
    }
};

TEST_F(ProgramRun, HelpAndVersionInTheUsersLanguage)
{
    struct Row {
        const char* locale;
        const char* begins;
    };
    for (const Row& row : {Row{"de_DE.UTF-8", "Aufruf: kalmoran"}, Row{"en_US.UTF-8", "Usage: kalmoran"}}) {
        SCOPED_TRACE(row.locale);
        const Outcome help = Run({"--help"}, row.locale);
        EXPECT_EQ(help.exit, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind(row.begins, 0), 0u) << help.out;
        for (const char* option :
             {"--export-csv", "--picture",        "--report",           "--layout",
              "--separator",  "--decimal-mark",   "--decimals",         "--time-decimals",
              "--average",    "--interpolate",    "--no-interpolate",   "--no-header",
              "--channel",    "--size",           "--page-size",        "--landscape",
              "--language",   "--version",        "--field-length",     "--from",
              "--to",         "--only-displayed", "--no-keep-x-offset", "header-block",
              "block-data"})
            EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Outcome shortHelp = Run({"-h"});
    EXPECT_EQ(shortHelp.exit, 0);
    EXPECT_EQ(shortHelp.out, Run({"--help"}).out);
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "Kalmoran - Reader 2.77\n");
}

// Python's csv module reads what the program wrote as the layout says, cell by cell.
TEST_F(ProgramRun, CsvReadByPythonsCsvModule)
{
    const std::string recording = Write("oven.kmd", OvenRecording());
    const std::string csv = Path("oven.csv");
    const Outcome run = Run({"--export-csv", csv, "--layout", "relative", "--separator", "comma",
                             "--decimals", "3", "--no-interpolate", recording});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto rows = PythonCsv(csv, ",");
    ASSERT_EQ(rows.size(), 7u);
    rows.erase(rows.begin());  // the start's date and time, in the user's locale
    const std::vector<std::vector<std::string>> expected = {
        {"", "Oven", ""},
        {"", "Temp", "Press"},
        {"[s]", "[\u00B0C]", "[bar]"},
        {"0.000", "21.500", "1.000"},
        {"1.000", "22.250", ""},
        {"2.000", "", "2.000"},
    };
    EXPECT_EQ(rows, expected);

    // Only the channels asked for, named alone or with their group.
    for (const char* name : {"Temp", "Oven/Temp"}) {
        SCOPED_TRACE(name);
        const std::string one = Path("temp.csv");
        const Outcome only = Run({"--export-csv", one, "--layout", "relative", "--channel", name, recording});
        ASSERT_EQ(only.exit, 0) << only.err;
        const auto read = PythonCsv(one, ",");
        ASSERT_GE(read.size(), 3u);
        EXPECT_EQ(read[2], (std::vector<std::string>{"", "Temp"}));
    }
}

// A logger's rows without their time have no place on the time axis: the user is told how many rows that
// is, in the window (File > Open) and on the command line, where the export still succeeds with the rows
// that have one.
TEST_F(ProgramRun, TextRowsWithoutTheirTimeAreTold)
{
    // As a logger writes them: ';', CRLF, a restart's rows without the time.
    const std::string text = Write("logger.csv", Bytes().Raw("Zeit;Wert;Strom\r\n"
                                                             "15.03.2023 10:00:00;1;11\r\n"
                                                             ";2;12\r\n"
                                                             "15.03.2023 10:00:02;3;13\r\n"
                                                             ";4;\r\n"
                                                             "15.03.2023 10:00:04;5;15\r\n"
                                                             "15.03.2023 10:00:05;6;16\r\n"));
    struct Row {
        const char* locale;
        const char* note;
    };
    for (const Row& row : {Row{"en_US.UTF-8", "2 rows of the file have no time: their values are not shown."},
                           Row{"de_DE.UTF-8",
                               "2 Zeilen der Datei haben keine Zeit: Ihre Werte werden nicht "
                               "angezeigt."}}) {
        SCOPED_TRACE(row.locale);
        const std::string csv = Path("logger-out.csv");
        const Outcome run = Run({"--export-csv", csv, "--layout", "relative", "--separator", "comma",
                                 "--decimal-mark", "point", "--no-interpolate", text},
                                row.locale);
        EXPECT_EQ(run.exit, 0) << run.err;
        ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
        EXPECT_NE(run.ErrLines()[0].find(row.note), std::string::npos) << run.err;
        // The rows with a time, each at its own: the values of the others are nowhere.
        auto rows = PythonCsv(csv, ",");
        ASSERT_GE(rows.size(), 4u);
        rows.erase(rows.begin(), rows.end() - 4);
        const std::vector<std::vector<std::string>> expected = {
            {"0", "1", "11"}, {"2", "3", "13"}, {"4", "5", "15"}, {"5", "6", "16"}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 3u);
            EXPECT_EQ(std::stod(rows[i][0]), std::stod(expected[i][0]));
            EXPECT_EQ(std::stod(rows[i][1]), std::stod(expected[i][1]));
            EXPECT_EQ(std::stod(rows[i][2]), std::stod(expected[i][2]));
        }
    }

    // In the window, once per open.
    m_ui.boxes.clear();
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, CTVRString(text.c_str())});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_OPEN));
    Settle();
    EXPECT_EQ(m_ui.Texts(),
              std::vector<std::string>{"2 rows of the file have no time: their values are not shown."});
    EXPECT_EQ(m_app.GetDocument()->GetRecord().GetChannels().GetAt(0)->GetCount(), 4u);

    // One row, and a row without its X value where the first column is the X axis.
    std::string xs = "t;v\r\n";
    for (int i = 0; i < 150; ++i)
        xs += (i == 40 ? std::string() : std::to_string(i)) + ";" + std::to_string(i) + "\r\n";
    const std::string xFile = Write("x.csv", Bytes().Raw(xs));
    m_ui.boxes.clear();
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, CTVRString(xFile.c_str())});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_OPEN));
    Settle();
    EXPECT_EQ(m_ui.Texts(),
              std::vector<std::string>{"One row of the file has no value in the first column, which "
                                       "is the X axis: its values are not shown."});
    // A file whose rows all have their time tells nothing.
    const std::string whole =
        Write("whole.csv", Bytes().Raw("Zeit;Wert\r\n15.03.2023 10:00:00;1\r\n"
                                       "15.03.2023 10:00:01;2\r\n15.03.2023 10:00:02;3\r\n"));
    m_ui.boxes.clear();
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, CTVRString(whole.c_str())});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_OPEN));
    Settle();
    EXPECT_TRUE(m_ui.boxes.empty());
}

// Whatever the options, the file equals what the window's Save As writes with the same ASCII options.
TEST_F(ProgramRun, CsvEqualsTheWindowsSaveAs)
{
    const std::string recording = Write("oven.kmd", OvenRecording());
    Open(recording);
    struct Row {
        std::vector<std::string> options;
        std::int32_t format, separator, mark;
        std::int16_t decimals, timeDecimals;
        std::int32_t average;
        bool interpolate, header;
        std::int16_t fieldLength = 0;
    };
    const Row rows[] = {
        {{"--layout", "separated", "--separator", "comma", "--decimals", "3", "--time-decimals", "0"},
         1,
         0,
         1,
         3,
         0,
         0,
         false,
         true},
        {{"--layout", "combined", "--separator", "semicolon", "--decimals", "1", "--time-decimals", "2",
          "--interpolate"},
         2,
         1,
         0,
         1,
         2,
         0,
         true,
         true},
        {{"--layout", "relative", "--separator", "tab", "--decimal-mark", "comma", "--decimals", "5",
          "--no-header", "--average", "2", "--time-decimals", "auto"},
         7,
         2,
         0,
         5,
         -1,
         2,
         false,
         false},
        {{"--layout", "text", "--separator", "semicolon", "--decimals", "2", "--time-decimals", "1",
          "--field-length", "8"},
         3,
         1,
         0,
         2,
         1,
         0,
         false,
         true,
         8},
        {{"--layout", "header-block", "--separator", "tab", "--decimal-mark", "point", "--decimals", "3",
          "--time-decimals", "2", "--interpolate"},
         4,
         2,
         1,
         3,
         2,
         0,
         true,
         true},
        {{"--layout", "block-data", "--separator", "comma", "--decimals", "4", "--time-decimals", "0",
          "--average", "2"},
         5,
         0,
         1,
         4,
         0,
         2,
         false,
         true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n);
        const std::string cli = Path("cli" + std::to_string(n) + ".csv");
        std::vector<std::string> arguments = {"--export-csv", cli};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        arguments.push_back(recording);
        const Outcome run = Run(arguments);
        ASSERT_EQ(run.exit, 0) << run.err;

        CAsciiOptions& options = m_app.m_asciiOptions;
        options.Format = row.format;
        options.SaveSeparator = row.separator;
        options.SaveDecMarker = row.mark;
        options.Fraction = row.decimals;
        options.FractionTime = row.timeDecimals;
        options.AverageCount = row.average;
        options.bMissingValues = row.interpolate ? 1 : 0;
        options.Header = row.header ? 1 : 0;
        options.FieldLength = row.fieldLength;
        const std::string windowPath = Path("window" + std::to_string(n) + ".csv");
        std::string window = SaveAsInWindow(windowPath);
        ASSERT_FALSE(window.empty());
        std::string written = ReadAll(cli);
        if (row.format == 4) {
            // The header block begins with the file's own name, whole as the chooser gives it.
            for (auto [text, path] : {std::pair{&written, cli}, {&window, windowPath}}) {
                const std::size_t end = text->find("\r\n");
                ASSERT_NE(end, std::string::npos);
                EXPECT_EQ(text->substr(0, end), "Datei:\t" + path);
                text->erase(0, end);
            }
        }
        EXPECT_EQ(written, window);
        ++n;
    }
}

// The PNG is the window's picture at the same size, pixel for pixel; the SVG and the PDF draw the same
// texts as the window.
TEST_F(ProgramRun, PicturesEqualTheWindowAtTheSameSize)
{
    const std::string recording = Write("wave.kmd", WaveRecording());
    m_frame->resize(900, 640);
    Settle();
    Open(recording);
    std::set<std::string> texts;
    const tvr::platform::DeviceContext* device = Curves().GetDrawContext().GetDC();
    ASSERT_NE(device, nullptr);
    tvr::platform::SetTextObserver(device, [&texts](const tvr::platform::DrawnText& t) {
        if (!t.text.empty()) texts.insert(tvr::platform::Cp1252ToUtf8(t.text));
    });
    Curves().InvalidateAllParts();
    Curves().Redraw();
    const QImage window = Curves().grab().toImage().convertToFormat(QImage::Format_RGB32);
    tvr::platform::SetTextObserver(device, nullptr);
    ASSERT_GT(texts.size(), 3u);
    ASSERT_TRUE(texts.count("Wave") || texts.count("Ramp"));
    const std::string size = std::to_string(window.width()) + "x" + std::to_string(window.height());

    const std::string png = Path("wave.png"), svg = Path("wave.svg"), pdf = Path("wave.pdf");
    const Outcome run = Run({"--picture", png, "--size", size, recording});
    ASSERT_EQ(run.exit, 0) << run.err;
    const QImage written = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(written.size(), window.size());
    int differing = 0;
    for (int y = 0; y < window.height(); ++y)
        for (int x = 0; x < window.width(); ++x) differing += written.pixel(x, y) != window.pixel(x, y);
    EXPECT_EQ(differing, 0);

    ASSERT_EQ(Run({"--picture", svg, "--size", size, recording}).exit, 0);
    ASSERT_EQ(Run({"--picture", pdf, "--size", size, recording}).exit, 0);
    std::string svgTexts;
    QXmlStreamReader reader(QByteArray::fromStdString(ReadAll(svg)));
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("text"))
            svgTexts += reader.readElementText(QXmlStreamReader::IncludeChildElements).toStdString() + "\n";
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    const std::string pdfText = Tool("pdftotext", {QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_FALSE(pdfText.empty()) << "pdftotext (scripts/install-deps.sh)";
    for (const std::string& text : texts) {
        EXPECT_NE(svgTexts.find(text), std::string::npos) << "SVG lacks " << text;
        EXPECT_NE(pdfText.find(text), std::string::npos) << "PDF lacks " << text;
    }
}

// The report holds the pages the window's report dialog offers for the whole file, each with its footer.
TEST_F(ProgramRun, ReportHasTheDialogsPages)
{
    const std::string recording = Write("wave.kmd", WaveRecording());
    Open(recording);
    m_ui.onDialog = [](QDialog& dialog) {
        auto& own = dynamic_cast<tvr::app::CAppDialog&>(dialog);
        own.EnsureInitialized();
        own.accept();
        return own.result();
    };
    CReportSettings offered;
    ASSERT_TRUE(
        tvr::app::RunReportDialog(m_app, &m_app.GetDocument()->GetRecord(), &Curves(), offered, nullptr));
    ASSERT_GT(offered.PageCount, 1);

    const std::string pdf = Path("report.pdf");
    const Outcome run = Run({"--report", pdf, "--language", "en", "--page-size", "A5", recording});
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string text = Tool("pdftotext", {QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_FALSE(text.empty()) << "pdftotext (scripts/install-deps.sh)";
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), offered.PageCount);
    const std::string pages = std::to_string(offered.PageCount);
    EXPECT_NE(text.find("Page 1 of " + pages), std::string::npos) << text;
    EXPECT_NE(text.find("Page " + pages + " of " + pages), std::string::npos);
    const std::string info = Tool("pdfinfo", {QString::fromStdString(pdf)});
    EXPECT_NE(info.find("420 x 595 pts (A5)"), std::string::npos) << info;
    // Turned, the same paper lies on its long side.
    const std::string turned = Path("turned.pdf");
    ASSERT_EQ(Run({"--report", turned, "--page-size", "A5", "--landscape", recording}).exit, 0);
    const std::string turnedInfo = Tool("pdfinfo", {QString::fromStdString(turned)});
    EXPECT_NE(turnedInfo.find("595 x 420 pts (A5)"), std::string::npos) << turnedInfo;
}

// Each failure ends the run with its status and one line on the error stream, and leaves no output.
TEST_F(ProgramRun, FailuresSayWhatAndWriteNothing)
{
    const std::string good = Write("good.kmd", OvenRecording());
    std::string damaged = OvenRecording().str();
    damaged.resize(damaged.size() - 9);
    std::ofstream(Path("cut.kmd"), std::ios::binary) << damaged;
    std::ofstream(Path("text.kmd"), std::ios::binary) << "not a recording\n";
    // A recording protected by a password: the window refuses to save it, and so does the command line.
    const std::string locked = Write(
        "locked.kmd",
        Bytes::File().Raw(tvr::test::HiddenText("LockPass", "secret")).Raw(OvenRecording().str().substr(10)));
    const std::string out = Path("out.csv");
    const char* const kNoSample = "No sample of the recording lies in the range";
    const char* const kReversed = "The start must lie before the end";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        int exit;
        std::string says;  // in the one line on the error stream
    };
    const Row rows[] = {
        {"missing file", {"--export-csv", out, Path("none.kmd")}, 1, "none.kmd"},
        {"damaged file", {"--export-csv", out, Path("cut.kmd")}, 1, "cut.kmd"},
        {"not a recording", {"--export-csv", out, Path("text.kmd")}, 1, "text.kmd"},
        {"unknown channel", {"--export-csv", out, "--channel", "Volt", good}, 1, "Volt"},
        {"range beyond the recording", {"--export-csv", out, "--from", "3", good}, 1, kNoSample},
        {"range before the recording", {"--export-csv", out, "--to", "-1", good}, 1, kNoSample},
        // Both ends given: a file of headers alone would pass for the range's export.
        {"range after the recording", {"--export-csv", out, "--from", "5", "--to", "9", good}, 1, kNoSample},
        {"range before it", {"--export-csv", out, "--from", "-9", "--to", "-0.5", good}, 1, kNoSample},
        {"range between samples", {"--export-csv", out, "--from", "1.2", "--to", "1.8", good}, 1, kNoSample},
        {"dated range after it",
         {"--export-csv", out, "--from", "2023-03-15T11:00", "--to", "2023-03-15T12:00", good},
         1,
         kNoSample},
        // A date and a number compare only on the recording's own start (10:00:00).
        {"date after the number",
         {"--export-csv", out, "--from", "2023-03-15T10:00:01.5", "--to", "1", good},
         2,
         kReversed},
        {"number after the date",
         {"--export-csv", out, "--from", "1.5", "--to", "2023-03-15T10:00:01", good},
         2,
         kReversed},
        {"locked recording", {"--export-csv", out, locked}, 1, "password"},
        {"refused write", {"--export-csv", good + "/out.csv", good}, 1, "out.csv"},
        {"refused picture", {"--picture", Path("no/such/folder/p.png"), good}, 1, "p.png"},
        {"unknown option", {"--export-csv", out, "--colour", good}, 2, "--colour"},
        {"picture type", {"--picture", Path("p.bmp"), good}, 2, "p.bmp"},
        {"report type", {"--report", Path("r.ps"), good}, 2, "r.ps"},
        {"several into one file", {"--export-csv", out, good, good}, 2, "out.csv"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome run = Run(row.arguments);
        EXPECT_EQ(run.exit, row.exit);
        const auto lines = run.ErrLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("kalmoran: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(row.says), std::string::npos) << lines[0];
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(Path("p.bmp")));
    }

    // A refused range leaves an existing file as it was, and says so in the user's language.
    std::ofstream(out, std::ios::binary) << "kept\n";
    for (const auto& [locale, says] : {std::pair{"en_US.UTF-8", kNoSample},
                                       {"de_DE.UTF-8", "Im Bereich liegt kein Messwert der Aufzeichnung"}}) {
        const Outcome run = Run({"--export-csv", out, "--from", "5", "--to", "9", good}, locale);
        EXPECT_EQ(run.exit, 1);
        EXPECT_EQ(run.err, "kalmoran: " + good + ": " + says + "\n");
        EXPECT_EQ(ReadAll(out), "kept\n");
    }
    for (const auto& entry : fs::directory_iterator(m_tmp.Path()))
        EXPECT_FALSE(entry.is_regular_file() &&
                     entry.path().filename().string().find("out") != std::string::npos &&
                     entry.path().filename() != "out.csv")
            << entry.path() << " left beside the output";
}

// Many recordings: each gets its own file, a failing one does not stop the others.
TEST_F(ProgramRun, ManyRecordingsEachTheirOwnFile)
{
    fs::create_directories(Path("many"));
    const std::string a = Write("a.kmd", OvenRecording());
    const std::string b = Write("b.tvd", WaveRecording());
    const Outcome run =
        Run({"--export-csv", Path("many"), "--picture", Path("many/{}.svg"), a, Path("gone.kmd"), b});
    EXPECT_EQ(run.exit, 1);
    const auto lines = run.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("gone.kmd"), std::string::npos);
    for (const char* name : {"a.csv", "b.csv", "a.svg", "b.svg"})
        EXPECT_TRUE(fs::exists(Path("many/") + name)) << name;
    EXPECT_FALSE(fs::exists(Path("many/gone.csv")));
    // The CSV of each is the one a run on it alone writes.
    ASSERT_EQ(Run({"--export-csv", Path("b-alone.csv"), b}).exit, 0);
    EXPECT_EQ(ReadAll(Path("many/b.csv")), ReadAll(Path("b-alone.csv")));
    // A run without a window leaves the user's recent files and desktop as they were.
    EXPECT_FALSE(fs::exists(Path("data/applications")));
}

// The selective save on the command line: the range in the X axis's units, the X offset kept or not and only
// the displayed channels, each equal to File > Save as selective with the same choices made in its dialog.
TEST_F(ProgramRun, SelectiveCsvEqualsTheDialogs)
{
    const std::string recording = Path("two-of-three.kmd");
    std::ofstream(recording, std::ios::binary) << tvr::zoo::Find("two-of-three-channels-shown")->make();
    Open(recording);
    CAsciiOptions& options = m_app.m_asciiOptions;
    options.Format = 7;
    options.SaveSeparator = 0;
    options.Fraction = 3;
    options.FractionTime = 0;
    options.AverageCount = 0;
    options.bMissingValues = 0;
    options.Header = 1;

    struct Row {
        const char* from;  // typed into the dialog's start and end; null: left as offered
        const char* to;
        bool keepXOffset, onlyDisplayed;
        std::size_t rows;  // data rows: the samples every 0.1 s from 0 to 5.9 s within [from, to)
    };
    const Row rows[] = {
        {"1.25", "3.5", true, false, 22},
        {"1.25", "3.5", false, true, 22},
        {"4", nullptr, true, true, 20},
        {nullptr, "0.95", false, false, 10},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n);
        const std::string cli = Path("range" + std::to_string(n) + ".csv");
        std::vector<std::string> arguments = {"--export-csv",    cli,     "--layout",   "relative",
                                              "--separator",     "comma", "--decimals", "3",
                                              "--time-decimals", "0"};
        for (const auto& [option, value] : {std::pair{"--from", row.from}, {"--to", row.to}})
            if (value != nullptr) arguments.insert(arguments.end(), {option, value});
        // Kept is the default: said once in so many words.
        if (!row.keepXOffset) arguments.push_back("--no-keep-x-offset");
        if (row.keepXOffset && n == 0) arguments.push_back("--keep-x-offset");
        if (row.onlyDisplayed) arguments.push_back("--only-displayed");
        arguments.push_back(recording);
        const Outcome run = Run(arguments);
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(run.err, "");

        // The dialog played as a user plays it: the texts typed, the switches clicked, OK.
        const std::string windowPath = Path("dialog" + std::to_string(n) + ".csv");
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(windowPath.c_str());
        m_ui.choices.push_back(choice);
        m_closer.stop();
        bool played = false;
        QTimer::singleShot(0, [&played, &row] {
            auto* dialog = dynamic_cast<CSaveSelectiveDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            for (const auto& [id, text] : {std::pair{1083, row.from}, {1084, row.to}}) {
                if (text == nullptr) continue;
                auto* edit = dialog->Controls().GetAs<QLineEdit>(id);
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, QString::fromLatin1(text));
            }
            played = true;
            for (const auto& [id, on] : {std::pair{1133, row.keepXOffset}, {1134, row.onlyDisplayed}}) {
                auto* box = dialog->Controls().GetAs<QCheckBox>(id);
                // On the box itself: a check box laid out wider than its text takes no click beside it.
                if (box->isChecked() != on)
                    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
                played = played && box->isChecked() == on;
            }
            QTest::mouseClick(dialog->Controls().GetAs<QPushButton>(1), Qt::LeftButton);
        });
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, tvr::app::ID_FILE_SAVE_SELECTIVE));
        Settle();
        m_closer.start(10);
        ASSERT_TRUE(played) << "the selective save's dialog was not played";
        ASSERT_TRUE(m_ui.boxes.empty()) << m_ui.boxes.front().text;
        EXPECT_EQ(ReadAll(cli), ReadAll(windowPath));

        // Python's reading: the names, and one row for every sample in the range.
        const auto cells = PythonCsv(cli, ",");
        ASSERT_GE(cells.size(), 5u);
        const std::vector<std::string> names =
            row.onlyDisplayed ? std::vector<std::string>{"", "Temperatur", "Druck"}
                              : std::vector<std::string>{"", "Temperatur", "Druck", "Drehzahl"};
        EXPECT_EQ(cells[2], names);
        EXPECT_EQ(cells.size() - 4, row.rows);
        // Kept, the X column goes on from the recording's start; else it counts from the range's.
        const double first = std::stod(cells[4][0]);
        if (row.keepXOffset && row.from != nullptr)
            EXPECT_NEAR(first, std::ceil(std::stod(row.from) * 10.0) / 10.0, 1e-9);
        else
            EXPECT_EQ(first, 0.0);
        ++n;
    }
}

// Ends given as dates and times select the rows the same ends in seconds from the recording's start select
// (the recording starts at 15.03.2023 00:00:00).
TEST_F(ProgramRun, DateAndTimeEndsEqualTheSeconds)
{
    const std::string recording = Path("two-of-three.kmd");
    std::ofstream(recording, std::ios::binary) << tvr::zoo::Find("two-of-three-channels-shown")->make();
    const std::vector<std::string> options = {"--layout", "relative", "--decimals", "3", recording};
    auto run = [&](const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--export-csv", Path(name)});
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exit, 0) << outcome.err;
        return ReadAll(Path(name));
    };
    const std::string seconds = run("seconds.csv", {"--from", "1.25", "--to", "3.5"});
    EXPECT_EQ(run("dated.csv", {"--from", "2023-03-15T00:00:01.25", "--to", "2023-03-15 00:00:03.5"}),
              seconds);
    EXPECT_EQ(PythonCsv(Path("dated.csv"), ",").size(), 4u + 22u);
}

// "-" sends the CSV text to the standard output, byte for byte the file's, and nothing else goes there.
// A reader that stops early (a pipe into `head -1`) ends the run quietly with a failure status, and no
// file is left anywhere.
TEST_F(ProgramRun, CsvToTheStandardOutput)
{
    std::vector<double> ramp(100000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i) * 0.5;
    const std::string recording = Write("long.kmd", Recording({{"Ramp", "Test", "V", 0.001, ramp}}));
    const std::vector<std::string> options = {"--layout", "relative", "--decimals", "1"};
    std::vector<std::string> toFile = {"--export-csv", Path("long.csv")};
    toFile.insert(toFile.end(), options.begin(), options.end());
    toFile.push_back(recording);
    ASSERT_EQ(Run(toFile).exit, 0);
    const std::string file = ReadAll(Path("long.csv"));
    ASSERT_GT(file.size(), 1000000u);

    std::vector<std::string> toOutput = {"--export-csv", "-"};
    toOutput.insert(toOutput.end(), options.begin(), options.end());
    toOutput.push_back(recording);
    const Outcome run = Run(toOutput);
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == file) << "the standard output differs from the file";
    // One standard output for several recordings is refused before anything is read.
    const Outcome several = Run({"--export-csv", "-", recording, recording});
    EXPECT_EQ(several.exit, 2);
    EXPECT_EQ(several.out, "");

    // The shell's pipe into head: the first line arrives, then the program ends on its own.
    const std::string folder = Path("pipe");
    fs::create_directories(folder + "/tmp");
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(folder + "/tmp"));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(QString::fromStdString(folder));
    QStringList args = {QStringLiteral("-c"),
                        QStringLiteral("\"$@\" 2>err | head -1 >first; echo \"${PIPESTATUS[0]}\" >status"),
                        QStringLiteral("sh"), QStringLiteral(TVR_PROGRAM)};
    for (const std::string& a : toOutput) args << QString::fromStdString(a);
    shell.start(QStringLiteral("bash"), args);
    ASSERT_TRUE(shell.waitForFinished(300000));
    EXPECT_EQ(ReadAll(folder + "/first"), file.substr(0, file.find('\n') + 1));
    const std::string status = ReadAll(folder + "/status");
    EXPECT_NE(status, "") << "no status";
    EXPECT_NE(status, "0\n");
    EXPECT_EQ(ReadAll(folder + "/err"), "");
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"err", "first", "status"}));
}

}  // namespace
