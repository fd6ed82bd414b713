/*
 * Pins the builder's escaped lengths, channel numbers and one data block to literal bytes.
 */
#include "tests/block_builder.h"

#include <gtest/gtest.h>

using tvr::test::Bytes;

// The builder is the reference for every reader test, so its framing is pinned to literal bytes.
TEST(BlockBuilder, EscapedLengthsAndChannelNumbers)
{
    struct Row {
        Bytes built;
        std::string expected;
    } rows[] = {
        {Bytes().Length(70000), std::string("\xFF\xFF\x70\x11\x01\x00", 6)},
        {Bytes().Length(65534), "\xFE\xFF"},
        {Bytes().Length(65535), std::string("\xFF\xFF\xFF\xFF\x00\x00", 6)},
        {Bytes().ChannelNumber(254), "\xFE"},
        {Bytes().ChannelNumber(255), std::string("\xFF\xFF\x00", 3)},
        {Bytes().ChannelNumber(300), "\xFF\x2C\x01"},
        {Bytes().DataBlock(34, 1, Bytes().F64(1.0)),
         std::string("\x22\x01\x08\x00\x00\x00\x00\x00\x00\x00\xF0\x3F", 12)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.expected));
        EXPECT_EQ(row.built.str(), row.expected);
    }
}
