/*
 * Checks the drag text both ways and the mime wrapping: the head and a blank for the empty group
 * when building, skipped empty pieces, dropped incomplete pairs and refused heads when parsing,
 * Windows-1252 bytes surviving a round trip, and ReadOwnChannelDrag returning text only for the
 * private type led by this process's token.
 */
#include "recordwnd/channel_drag.h"

#include <QMimeData>
#include <QString>

#include <gtest/gtest.h>

namespace {
using namespace tvr::recordwnd;

TEST(ChannelDragText, BuildsTheHeadAndOnePairPerChannelWithABlankForTheEmptyGroup)
{
    EXPECT_EQ(BuildChannelDragText({}), "CTVRChannelTree");
    // The middle entry has an empty group, so it is written as " " between two bars.
    EXPECT_EQ(BuildChannelDragText({{"A", "a1"}, {"", "r1"}, {"B", "b1"}}), "CTVRChannelTree|A|a1| |r1|B|b1");
}

TEST(ChannelDragText, ParsesPairsAndRefusesAForeignHead)
{
    struct Case {
        const char* text;
        bool valid;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // Each case gives the input, whether a value is expected and the expected pairs in order, with
    // an empty string standing for the empty group.
    const Case cases[] = {
        {"CTVRChannelTree|A|a1| |r1", true, {{"A", "a1"}, {"", "r1"}}},
        {"CTVRChannelTree", true, {}},
        // Empty pieces are skipped, so doubled bars do not shift the pairs.
        {"CTVRChannelTree||A||a1|", true, {{"A", "a1"}}},
        // A group without a name ends the reading.
        {"CTVRChannelTree|A|a1|B", true, {{"A", "a1"}}},
        // A name holding '|' cannot be carried: it splits into further pieces.
        {"CTVRChannelTree|A|x|y", true, {{"A", "x"}}},
        {"OtherProgram|A|a1", false, {}},
        {"CTVRChannelTreeX|A|a1", false, {}},
        {"", false, {}},
        {"|||", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseChannelDragText(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid);
        // For refused text only the missing value is checked.
        if (!c.valid) continue;
        ASSERT_EQ(parsed->size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(std::string((*parsed)[i].group), c.entries[i].first);
            EXPECT_EQ(std::string((*parsed)[i].name), c.entries[i].second);
        }
    }
}

// The literal is split so that "\xfc" ends before "ck"; written together, the hex escape would
// also take the 'c' characters as hex digits.
TEST(ChannelDragText, RoundTripsWindows1252Names)
{
    const std::string text = BuildChannelDragText({{"Me\xdf",
                                                    "Dr\xfc"
                                                    "ck"}});
    const auto parsed = ParseChannelDragText(text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(std::string(parsed->front().group), "Me\xdf");
    EXPECT_EQ(std::string(parsed->front().name),
              "Dr\xfc"
              "ck");
}

TEST(ChannelDragMime, OnlyThePrivateTypeWithThisProcessTokenIsRead)
{
    const std::string text = "CTVRChannelTree|A|a1";
    // No QDrag takes the mime data here, so the unique_ptr owns and deletes it.
    std::unique_ptr<QMimeData> own(MakeChannelDragMimeData(text));
    // text/plain holds the bare text with no token in front.
    EXPECT_EQ(own->text(), QStringLiteral("CTVRChannelTree|A|a1"));
    ASSERT_TRUE(ReadOwnChannelDrag(own.get()).has_value());
    EXPECT_EQ(*ReadOwnChannelDrag(own.get()), text);

    // Plain text alone, even with a valid head, lacks the private type and is refused.
    QMimeData plain;
    plain.setText(QStringLiteral("CTVRChannelTree|A|a1"));
    EXPECT_FALSE(ReadOwnChannelDrag(&plain).has_value());

    // The private type with a token the test expects to differ from this process's must be
    // refused.
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(kChannelDragMimeType),
                    QByteArray("0123456789abcdef\nCTVRChannelTree|A|a1"));
    EXPECT_FALSE(ReadOwnChannelDrag(&foreign).has_value());

    // The token with no newline and no text fails the length test in ReadOwnChannelDrag.
    QMimeData tokenOnly;
    tokenOnly.setData(QString::fromLatin1(kChannelDragMimeType), ChannelDragProcessToken());
    EXPECT_FALSE(ReadOwnChannelDrag(&tokenOnly).has_value());
    EXPECT_FALSE(ReadOwnChannelDrag(nullptr).has_value());
}

}  // namespace
