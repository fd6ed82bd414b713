// The demo recordings as a user meets them: written by the generator, opened and exported as CSV. Every
// state of a channel with value texts reads as a text, at the cursor and in the CSV cells.
#include "formats/ascii_file.h"
#include "formats/ascii_options.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/record.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& line, char separator)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, separator)) cells.push_back(cell);
    // A line ending in a separator ends in an empty cell.
    if (!line.empty() && line.back() == separator) cells.emplace_back();
    return cells;
}

TEST(DemoRecordings, EveryStateOfAChannelWithValueTextsReadsAsText)
{
    tvr::test::TempDir folder("demo");
    const std::string command = std::string("\"") + TVR_DEMO_TOOL + "\" \"" + folder.Path() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const char* name : {"demo-1.kmd", "demo-2.kmd", "demo-3.kmd"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.Path() + "/" + name;
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
        CTVRRecord record;
        ASSERT_EQ(file.ReadRecord(record), 0);
        file.Close();

        // The texts of each channel that has any, as the cursor read-out shows them for every sample.
        std::map<std::string, std::set<std::string>> texts;
        const CTVRChannelList& channels = record.GetChannels();
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
            const CTVRChannel& channel = *channels.GetAt(c);
            if (channel.GetStoredValueTexts().empty()) continue;
            const std::string channelName(channel.GetName().View());
            SCOPED_TRACE(channelName);
            std::set<std::string>& seen = texts[channelName];
            for (std::uint32_t i = 0; i < channel.GetCount(); ++i) {
                const CTVRString text = channel.GetTextForValue(channel.GetValueAt(i));
                if (text.IsEmpty()) {
                    ADD_FAILURE() << "sample " << i << " (value " << channel.GetValueAt(i) << ") has no text";
                    break;
                }
                seen.insert(std::string(text.View()));
            }
        }
        ASSERT_EQ(texts.size(), 1u) << "one channel with value texts";
        EXPECT_EQ(texts.begin()->second, (std::set<std::string>{"Geschlossen", "Offen"}))
            << "both states of " << texts.begin()->first << " occur";

        // The CSV export writes that channel's text in every row.
        CAsciiOptions options;
        options.Format = CAsciiOptions::kFormatCsvSeconds;
        const std::string csvPath = folder.Path() + "/" + name + ".csv";
        CAsciiFile csv;
        ASSERT_EQ(csv.Open(CTVRString(csvPath.c_str())), 0);
        ASSERT_EQ(csv.WriteRecord(record, options), 0);
        ASSERT_EQ(csv.Close(), 0);
        std::ifstream in(csvPath, std::ios::binary);
        std::string line;
        std::int32_t column = -1;
        std::uint32_t rows = 0, empty = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::vector<std::string> cells = Split(line, ',');
            if (column < 0) {
                for (std::size_t k = 0; k < cells.size(); ++k)
                    if (cells[k] == texts.begin()->first) column = static_cast<std::int32_t>(k);
                continue;
            }
            // The rows begin with their x position; the unit line does not.
            if (cells.empty() || cells[0].empty() || cells[0][0] == '[') continue;
            ++rows;
            if (static_cast<std::size_t>(column) >= cells.size() || cells[column].empty()) ++empty;
        }
        ASSERT_GE(column, 0) << "no column named " << texts.begin()->first;
        EXPECT_GT(rows, 0u);
        EXPECT_EQ(empty, 0u) << "of " << rows << " rows";
    }
}

}  // namespace
