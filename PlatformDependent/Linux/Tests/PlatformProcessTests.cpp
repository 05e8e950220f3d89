#include "PlatformDependent/PlatformProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The managed runtime ends the process on an argument it cannot read as UTF-8, so the judgment must be as strict as
// its own: every form it refuses is refused here.
TEST(PlatformProcessTest, Utf8TextIsJudgedStrictly)
{
    struct Case
    {
        std::string bytes;
        bool text;
    };
    const Case cases[] = {
        {"", true},
        {"-batchmode", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", true}, // two-, three- and four-byte characters
        {"\xF4\x8F\xBF\xBF", true},                          // U+10FFFF, the last one
        {"caf\xE9", false},                                  // Latin-1
        {"\xFF\xFE", false},
        {"\xC0\x80", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"cut \xE2\x82", false},
        {"\x80", false}, // a continuation byte alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformIsUtf8Text(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
}
} // namespace
