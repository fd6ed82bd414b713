/*
 * Each test gets a fresh temporary folder and a log path inside it. Contents reads the file raw,
 * so the CR bytes added to line ends can be compared exactly. The tests cover the disabled logger,
 * threshold filtering, line-end expansion, the last message, the time stamp, the length cut, an
 * unopenable path and event-source registration.
 */
#include "foundation/logger.h"

#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

class LoggerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_tmp.Path();
        m_log = m_root + "/test.log";
    }

    std::string Contents() const
    {
        // Binary mode keeps CR LF bytes as they are on disk.
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    tvr::test::TempDir m_tmp{"logger"};
    std::string m_root;
    std::string m_log;
};

TEST_F(LoggerFixture, DisabledLoggerWritesNothingButKeepsErrors)
{
    CTVRLogger logger;
    logger.Write(1, "dropped");
    logger.Printf(1, "%s", "dropped");
    // Level 2 is not kept by a disabled logger; only level 1 is.
    logger.PrintfWithCode(2, -7, "warning %d", 1);
    EXPECT_TRUE(logger.GetLastMessage().IsEmpty());
    logger.PrintfWithCode(1, -1201, "open failed: %s\n", "x.kmd");
    EXPECT_EQ(logger.GetLastMessage(), "-1201: open failed: x.kmd");
    EXPECT_FALSE(std::filesystem::exists(m_log));
}

TEST_F(LoggerFixture, ThresholdLineEndsAndLastMessage)
{
    CTVRLogger logger;
    logger.Open(m_log.c_str(), 2, false);
    // With threshold 2, level 3 is filtered out; the output shows that messages are joined with no
    // separator added.
    logger.Write(3, "info\n");
    logger.Write(2, "a\nb\n");
    logger.Printf(1, "n=%d ", 5);
    logger.PrintfWithCode(3, 4, "not written");
    EXPECT_EQ(Contents(), "a\r\nb\r\nn=5 ");
    EXPECT_EQ(logger.GetLastMessage(), "n=5");  // trailing blanks and line ends trimmed

    logger.Write(2, "warn");
    EXPECT_EQ(logger.GetLastMessage(), "warn");
    logger.Close();
    EXPECT_TRUE(logger.GetLastMessage().IsEmpty());
    // After Close nothing more is appended, so the file still ends in "warn".
    logger.Write(1, "after close");
    EXPECT_EQ(Contents(), "a\r\nb\r\nn=5 warn");
}

// Digits where the mask has '#', the mask's own characters elsewhere.
bool MatchesMask(std::string_view text, std::string_view mask)
{
    if (text.size() != mask.size()) return false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (mask[i] == '#' ? !digit : text[i] != mask[i]) return false;
    }
    return true;
}

TEST_F(LoggerFixture, TimeStampPrecedesEachMessage)
{
    CTVRLogger logger;
    logger.Open(m_log.c_str(), 3, true);
    logger.Write(1, "boom");
    const std::string text = Contents();
    EXPECT_TRUE(MatchesMask(text, "####-##-## ##:##:##.### boom")) << text;
    // The last message is the whole written line, time stamp included, because nothing trailing
    // needed trimming.
    EXPECT_EQ(logger.GetLastMessage(), CTVRString(std::string_view(text)));
}

TEST_F(LoggerFixture, LongFormattedTextsAreCutAtTheLimit)
{
    CTVRLogger logger;
    logger.Open(m_log.c_str(), 3, false);
    const std::string longText(4000, 'x');
    logger.Printf(3, "%s", longText.c_str());
    // No stamp and no line feeds, so the file's size is exactly the formatted length after the
    // cut.
    EXPECT_EQ(Contents().size(), static_cast<std::size_t>(CTVRLogger::kMaxFormattedLength));
}

TEST_F(LoggerFixture, UnwritableFileDropsTheMessage)
{
    CTVRLogger logger;
    // The folders do not exist, so opening for append fails, the message is dropped and the last
    // message stays empty.
    logger.Open((m_root + "/missing/folder/x.log").c_str(), 3, false);
    logger.Write(1, "lost");
    EXPECT_TRUE(logger.GetLastMessage().IsEmpty());
}

TEST(Logger, EventSourceNeedsAName)
{
    CTVRLogger logger;
    EXPECT_FALSE(logger.ReportEvent(1, "no source"));
    EXPECT_EQ(logger.RegisterEventSource("", ""), CTVRLogger::kErrorEventSource);
    EXPECT_EQ(logger.RegisterEventSource("Viewer", "ignored.dll"), 0);
    EXPECT_TRUE(logger.IsEventSourceRegistered());
    // Close also forgets the registered source.
    logger.Close();
    EXPECT_FALSE(logger.IsEventSourceRegistered());
}

}  // namespace
