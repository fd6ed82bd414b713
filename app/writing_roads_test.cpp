// The roads that write what the user sees into a file or onto the clipboard, played with the mouse and the
// menus on recordings of the zoo (tests/zoo), each read back as a spreadsheet reads it: the CSV export
// (File > Save As) and the cursor values' export, on names and value texts that hold the separators of
// both CSV forms, quotes and units beyond ASCII.
#include "app/ascii_options_dlg.h"
#include "app/save_selective_dlg.h"
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_dialog_ui.h"
#include "tests/csv_cells.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"
#include "tests/zoo/zoo.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Cells = tvr::test::CsvCells;
using tvr::test::SpreadsheetCells;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsUtf8(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)utf8.decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !utf8.hasError();
}

// Where two texts part: the line of the first difference in each, or empty when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    if (a == b) return std::string();
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    const std::size_t line = a.rfind('\n', k == 0 ? 0 : k - 1);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    const auto rest = [from](const std::string& text) {
        return text.substr(from, text.find('\r', from) - from);
    };
    return "at byte " + std::to_string(k) + " of " + std::to_string(a.size()) + " / " +
           std::to_string(b.size()) + ": \"" + rest(a) + "\" / \"" + rest(b) + "\"";
}

// The names and texts of the recording "names-with-separators-and-quotes", as UTF-8.
const std::string kPressure = "Druck; vorne, links";
const std::string kTorque = "Drehmoment, Welle";
const std::string kGroup = "Kessel \"A\"";
const std::string kTorqueUnit = "[N\xC2\xB7m]";
const std::string kOpen = "offen, halb";
const std::string kClosed = "zu; \"fest\"";

class WritingRoads : public tvr::test::RunningProgram {
protected:
    WritingRoads() : RunningProgram("writing_roads") {}

    void Open(const std::string& name)
    {
        const std::string file = m_tmp.Path() + "/" + name + ".kmd";
        std::ofstream(file, std::ios::binary) << tvr::zoo::Find(name)->make();
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
        Settle();
    }

    // Picks a menu item of the frame as the user does: the menu opens (its items updated), the item is
    // chosen.
    void Menu(std::uint32_t id)
    {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, id)) << "menu item " << id << " missing or greyed";
        Settle();
    }

    void ChooseFile(const std::string& path)
    {
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        m_ui.choices.push_back(choice);
    }

    // Options > CSV export: the separator list set with the keyboard to entry `index`, then OK.
    void ChooseSeparator(int index)
    {
        // The dialog is played here alone: the program's closer of stray dialogs waits meanwhile.
        m_closer.stop();
        bool played = false;
        QTimer::singleShot(0, [&played, index] {
            auto* dialog = dynamic_cast<CSaveASCIIDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            auto* list = dialog->Controls().GetAs<QComboBox>(1037);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Home);
            for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
            played = list->currentIndex() == index;
            dialog->Controls().GetAs<QPushButton>(1)->click();
        });
        Menu(tvr::app::ID_ASCII_SAVE_OPTIONS);
        m_closer.start(10);
        ASSERT_TRUE(played) << "the options dialog did not take the separator";
    }
};

// File > Save As into a CSV file with a comma and with a semicolon between the cells: every line has as
// many cells as the name line, every name, group, unit and value text reads back whole in its own cell,
// and the file is UTF-8.
TEST_F(WritingRoads, TheCsvExportKeepsEveryTextInItsCell)
{
    Open("names-with-separators-and-quotes");
    struct Row {
        int entry;  // in the separator list
        char separator;
    };
    for (const Row row : {Row{0, ';'}, Row{1, ','}}) {
        SCOPED_TRACE(std::string("separator ") + row.separator);
        ChooseSeparator(row.entry);
        ASSERT_EQ(m_app.m_asciiOptions.GetSaveSeparatorChar(), row.separator);
        // A name with a blank and an umlaut: chosen as the program's text, found as the system's.
        const std::string name = std::string("Export ") + row.separator + " \xE4.csv";
        const std::string path = m_tmp.Path() + "/Export " + row.separator + " \xC3\xA4.csv";
        ChooseFile(m_tmp.Path() + "/" + name);
        Menu(tvr::app::ID_FILE_SAVE_AS);
        EXPECT_TRUE(m_ui.Texts().empty());
        const std::string bytes = FileText(path);
        ASSERT_FALSE(bytes.empty());
        EXPECT_TRUE(IsUtf8(bytes));
        const Cells lines = SpreadsheetCells(bytes, row.separator);
        std::size_t names = lines.size();
        for (std::size_t l = 0; l < lines.size() && names == lines.size(); ++l)
            if (std::find(lines[l].begin(), lines[l].end(), kPressure) != lines[l].end()) names = l;
        ASSERT_LT(names, lines.size()) << bytes.substr(0, 300);
        ASSERT_GT(names, 0u);
        const std::vector<std::string>& header = lines[names];
        const auto at = [&header](const std::string& name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        ASSERT_LT(at(kTorque), header.size());
        ASSERT_LT(at("Ventil"), header.size());
        EXPECT_EQ(lines[names - 1][at(kPressure)], kGroup);
        EXPECT_EQ(lines[names - 1][at(kTorque)], kGroup);
        EXPECT_EQ(lines[names + 1][at(kTorque)], kTorqueUnit);
        std::size_t opened = 0;
        std::size_t closed = 0;
        for (std::size_t l = names + 2; l < lines.size(); ++l) {
            ASSERT_EQ(lines[l].size(), header.size()) << "line " << l;
            const std::string& text = lines[l][at("Ventil")];
            opened += text == kOpen ? 1 : 0;
            closed += text == kClosed ? 1 : 0;
        }
        // The valve changes every 0.75 s over three seconds: 150 samples of each state.
        EXPECT_EQ(opened, 150u);
        EXPECT_EQ(closed, 150u);
    }
}

// The save-file question of the curve window's dialogs answered with a chosen name.
class CurveUi : public CTVRCurveDialogUi {
public:
    bool GetSaveFileName(QWidget*, const CTVRString&, CTVRString& chosen) override
    {
        chosen = CTVRString(path.c_str());
        return true;
    }
    bool AskYesNo(QWidget*, const CTVRString&, const CTVRString&) override { return true; }
    void ShowMessage(QWidget*, const CTVRString& text, const CTVRString&) override
    {
        shown.emplace_back(text.View());
    }
    std::string path;  // the program's text
    std::vector<std::string> shown;
};

// The cursor values of a differential measurement (chosen from the curve window's menu) exported from the
// dialog's own menu, onto the clipboard and into a CSV file: the file holds the clipboard's text, in UTF-8,
// and every name holding the separator stays in its cell.
TEST_F(WritingRoads, TheCursorValuesFileHoldsTheClipboardsText)
{
    Open("names-with-separators-and-quotes");
    auto ui = std::make_shared<CurveUi>();
    const std::shared_ptr<CTVRCurveDialogUi> before = CTVRCurveDialogUi::Set(ui);
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), CTVRCurveWnd::kCmdDifferentialMeasure, Settle));
    auto* cursors = dynamic_cast<CTVRCursorDialog*>(Curves().GetCursorDialog());
    ASSERT_NE(cursors, nullptr);
    Settle();

    QGuiApplication::clipboard()->clear();
    cursors->GetAction(CTVRCursorDialog::kCommandCsvClipboard)->trigger();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const std::string copied = mime->data(QStringLiteral("text/csv")).toStdString();

    ui->path = m_tmp.Path() + "/Cursor \xB5.csv";
    cursors->GetAction(CTVRCursorDialog::kCommandCsvFile)->trigger();
    Settle();
    CTVRCurveDialogUi::Set(before);
    EXPECT_TRUE(ui->shown.empty());
    const std::string saved = FileText(m_tmp.Path() + "/Cursor \xC2\xB5.csv");
    EXPECT_TRUE(IsUtf8(saved));
    EXPECT_EQ(saved, copied);

    // A line per plot under the title line, each with the title line's cells; the names whole.
    const char sep = m_app.m_language == 1 ? ',' : ';';
    const Cells lines = SpreadsheetCells(saved, sep);
    ASSERT_GE(lines.size(), 4u) << saved;
    std::vector<std::string> names;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        EXPECT_EQ(lines[l].size(), lines[0].size()) << "line " << l;
        names.push_back(lines[l][0]);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), kPressure), names.end()) << saved;
    EXPECT_NE(std::find(names.begin(), names.end(), kTorque), names.end()) << saved;
}

// Every recording of the zoo through File > Save As; then File > Save selective with the range the dialog
// offers (the whole recording is shown) and OK, with and without "only displayed channels"; then Save As
// again, and once more after the recording was opened again. Every file holds the bytes of the first, the
// last samples included, whether they end the view exactly or a rounding past its last label: an export
// changes nothing a later export writes. No message is shown.
TEST_F(WritingRoads, EveryRecordingSavedAgainOrAsTheWholeViewWritesTheSameBytes)
{
    for (const tvr::zoo::Recording& recording : tvr::zoo::Recordings()) {
        SCOPED_TRACE(recording.name);
        Open(recording.name);
        m_ui.boxes.clear();
        const std::string whole = m_tmp.Path() + "/whole.csv";
        std::filesystem::remove(whole);
        ChooseFile(whole);
        Menu(tvr::app::ID_FILE_SAVE_AS);
        const std::string expected = FileText(whole);
        if (recording.name == "rate-1hz-x0-1e12s") {
            // Its rows lie 31 700 years after the recording's start, beyond any date the CSV's date and
            // time columns can write: the export is refused with a message and leaves no file.
            EXPECT_EQ(m_ui.Texts().size(), 1u);
            EXPECT_TRUE(expected.empty());
            EXPECT_FALSE(std::filesystem::exists(whole));
            continue;
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(IsUtf8(expected));
        for (const bool displayedOnly : {false, true}) {
            SCOPED_TRACE(displayedOnly ? "only displayed channels" : "all channels");
            const std::string path = m_tmp.Path() + "/selective.csv";
            std::filesystem::remove(path);
            ChooseFile(path);
            // The dialog is played here alone: the program's closer of stray dialogs waits meanwhile.
            m_closer.stop();
            bool played = false;
            QTimer::singleShot(0, [&played, displayedOnly] {
                auto* dialog = dynamic_cast<CSaveSelectiveDlg*>(QApplication::activeModalWidget());
                if (dialog == nullptr) return;
                auto* box = dialog->Controls().GetAs<QCheckBox>(1134);
                if (box->isChecked() != displayedOnly) QTest::mouseClick(box, Qt::LeftButton);
                played = box->isChecked() == displayedOnly;
                QTest::mouseClick(dialog->Controls().GetAs<QPushButton>(1), Qt::LeftButton);
            });
            Menu(tvr::app::ID_FILE_SAVE_SELECTIVE);
            m_closer.start(10);
            ASSERT_TRUE(played) << "the selective save's dialog was not played";
            EXPECT_TRUE(m_ui.Texts().empty());
            // An unticked channel is not displayed: only its column is missing, so the file is shorter.
            if (displayedOnly && (recording.traits & tvr::zoo::kUnticked) != 0) {
                EXPECT_LT(FileText(path).size(), expected.size());
                continue;
            }
            EXPECT_EQ(FirstDifference(expected, FileText(path)), "");
        }
        for (const bool reopen : {false, true}) {
            SCOPED_TRACE(reopen ? "saved after opening again" : "saved again");
            if (reopen) Open(recording.name);
            std::filesystem::remove(whole);
            ChooseFile(whole);
            Menu(tvr::app::ID_FILE_SAVE_AS);
            EXPECT_TRUE(m_ui.Texts().empty());
            EXPECT_EQ(FirstDifference(expected, FileText(whole)), "");
        }
    }
}

}  // namespace
