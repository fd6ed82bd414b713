// The zoo's text files read as their writers meant them: every channel with its name and unit, its
// samples (missing values as gaps), each at a place of its own on the grid of its step and, where the
// file dates it, its start.
#include "tests/zoo/zoo.h"

#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/record.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

void ExpectReadAsMeant(const tvr::zoo::TextFile& entry, const std::string& folder)
{
    CAsciiFile file;
    const std::string path = folder + "/" + entry.name + "." + entry.extension;
    ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    CTVRRecord record;
    const CAsciiOptions options;
    ASSERT_EQ(file.ReadRecord(record, &options), 0);
    const CTVRChannelList& channels = record.GetChannels();
    ASSERT_EQ(channels.GetCount(), entry.channels.size());
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) {
        const CTVRChannel& ch = *channels.GetAt(i);
        const tvr::zoo::TextChannel& want = entry.channels[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(std::string(ch.m_name.View()), want.name);
        EXPECT_EQ(std::string(ch.m_unit.View()), want.unit);
        std::vector<double> values;
        std::vector<double> positions;
        for (std::uint32_t k = 0; k < ch.GetCount(); ++k) {
            if (ch.GetInvalidData() != nullptr && ch.GetInvalidData()[k] != 0) continue;
            values.push_back(ch.GetValueAt(k));
            positions.push_back(ch.GetXAt(k));
        }
        ASSERT_EQ(values.size(), want.count);
        EXPECT_NEAR(values.front(), want.first, 1e-9);
        EXPECT_NEAR(values.back(), want.last, 1e-9);
        // Every sample at its own place on the grid of the step, gaps left open.
        for (std::size_t k = 1; k < positions.size(); ++k) {
            const double steps = (positions[k] - positions[0]) / entry.step;
            EXPECT_NEAR(steps, std::round(steps), 1e-6) << k;
            EXPECT_GT(positions[k], positions[k - 1]) << k;
        }
        EXPECT_NEAR(positions.back() - positions.front(), want.span, 1e-6);
        if (entry.startDay != 0.0) {
            EXPECT_NEAR(ch.GetFirstSampleTime().days, entry.startDay, 1e-9);
        }
    }
}

TEST(ZooText, EveryTextFileReadsAsItsWriterMeantIt)
{
    tvr::test::TempDir folder("zoo-text");
    std::string error;
    ASSERT_TRUE(tvr::zoo::WriteTextFiles(folder.Path(), error)) << error;
    for (const tvr::zoo::TextFile& entry : tvr::zoo::TextFiles()) {
        SCOPED_TRACE(entry.name);
        ExpectReadAsMeant(entry, folder.Path());
    }
}

}  // namespace
