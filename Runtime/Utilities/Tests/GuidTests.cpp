/*
 * Checks that a GUID prints as 32 hex digits, eight per word with the lowest digit first (0x1A
 * gives a1000000), and that made GUIDs differ from each other and from a default one.
 */
#include "Runtime/Utilities/Guid.h"

#include <gtest/gtest.h>

namespace
{
TEST(GuidTest, TextWritesEachWordLowestDigitFirst)
{
    TavixGUID guid;
    guid.data[0] = 0x1A;
    guid.data[1] = 0x12345678;
    guid.data[2] = 0xFFFFFFFF;
    guid.data[3] = 0;
    EXPECT_EQ(GuidToText(guid), "a1000000"
                                "87654321"
                                "ffffffff"
                                "00000000");
}

TEST(GuidTest, MadeGuidsDiffer)
{
    TavixGUID first = MakeGuid();
    TavixGUID second = MakeGuid();
    EXPECT_FALSE(first == second);
    EXPECT_FALSE(first == TavixGUID());
    EXPECT_EQ(GuidToText(first).size(), 32u);
}
} // namespace
