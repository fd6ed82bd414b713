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
    bool lossless = true;
    EXPECT_EQ(FromQString(QString::fromUtf8("a\u4E2Db"), &lossless), "a?b");
    EXPECT_FALSE(lossless);
}
