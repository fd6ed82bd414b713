/*
 * Checks that Windows-1252 text goes to QString and back unchanged, that a character with no
 * Windows-1252 byte becomes '?' and clears the lossless flag, and that paths survive the round
 * trip.
 */
#include "platform/qt/qstring_codec.h"

#include <gtest/gtest.h>

using tvr::platform::FromQString;
using tvr::platform::ToQString;

TEST(QStringCodec, EuroAndUmlautsSurviveBothWays)
{
    const std::string text =
        "\x80 \xC4pfel \xB0"
        "C";
    const QString q = ToQString(text);
    EXPECT_EQ(q, QString::fromUtf8("\u20AC \u00C4pfel \u00B0C"));
    bool lossless = false;
    EXPECT_EQ(FromQString(q, &lossless), text);
    EXPECT_TRUE(lossless);
}

TEST(QStringCodec, UnrepresentableCharacterIsFlagged)
{
    // The flag starts true, so the test proves that FromQString clears it.
    bool lossless = true;
    EXPECT_EQ(FromQString(QString::fromUtf8("a\u4E2Db"), &lossless), "a?b");
    EXPECT_FALSE(lossless);
}

TEST(QStringCodec, PathsOfAnyScriptAreShownAsTheSystemNamesThem)
{
    const QString cyrillic = QString::fromUtf8("/tmp/\u041F\u0440\u043E\u0435\u043A\u0442/\u0434\u0430.kmd");
    const std::string text = tvr::platform::PathFromQString(cyrillic);
    // No '?' means every Cyrillic letter was kept rather than replaced.
    EXPECT_EQ(text.find('?'), std::string::npos);
    EXPECT_EQ(ToQString(text), cyrillic);
    // Umlauts stay the program's own letters, so old settings and recent lists still match.
    EXPECT_EQ(tvr::platform::PathFromQString(QString::fromUtf8("/tmp/\u00C4pfel.kmd")), "/tmp/\xC4pfel.kmd");
}
