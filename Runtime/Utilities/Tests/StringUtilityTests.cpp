/*
 * Tests the ASCII string helpers, the number and version parsers, and HighestBit(). Case changes
 * and comparisons work byte by byte, so UTF-8 text passes through whole. The parsers read as far
 * as the text makes sense and, where asked, report how many characters they used, zero meaning
 * that there was no number. Versions are packed into one integer, one decimal digit per four bits.
 */
#include "Runtime/Utilities/BitUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
TEST(StringUtilityTest, AsciiCaseTouchesOnlyAsciiLetters)
{
    EXPECT_EQ(ToLowerAscii('A'), 'a');
    EXPECT_EQ(ToLowerAscii('z'), 'z');
    EXPECT_EQ(ToLowerAscii('@'), '@');
    EXPECT_EQ(ToUpperAscii('a'), 'A');
    EXPECT_EQ(ToUpperAscii('['), '[');
    EXPECT_EQ(ToLowerAscii('\xC4'), '\xC4');
    // The string carries a label of its own so that the check below can show that the lowered copy
    // keeps its allocator.
    EngineString mixed("MiXeD \xC3\x84", STLAllocator<char>(kMemTexture));
    EngineString lowered = ToLower(mixed);
    EXPECT_EQ(lowered, "mixed \xC3\x84");
    EXPECT_EQ(lowered.get_allocator().GetLabel(), kMemTexture);
}

TEST(StringUtilityTest, CompareIgnoreCaseActsLikeStrcmpOnLoweredBytes)
{
    EXPECT_EQ(CompareIgnoreCase("BatchMode", "batchmode"), 0);
    EXPECT_LT(CompareIgnoreCase("abc", "ABD"), 0);
    EXPECT_GT(CompareIgnoreCase("abc", "AB"), 0);
    EXPECT_EQ(CompareIgnoreCase("a", "b"), 'a' - 'b');
    // As a signed char, E0 would be negative and sort before "a".
    EXPECT_GT(CompareIgnoreCase("\xE0", "a"), 0); // bytes compare unsigned
    EXPECT_TRUE(StartsWithPrefix("TavixWeb", "Tavix"));
    EXPECT_FALSE(StartsWithPrefix("Tav", "Tavix"));
    EXPECT_TRUE(StartsWithPrefix("x", ""));
}

TEST(StringUtilityTest, ReplaceAllDoesNotSearchReplacedText)
{
    // The search goes on after the inserted text, so replacing a by aa in "aaa" ends at six
    // letters instead of running forever. The start index 2 skips the dot at index 1 of "a.b.c".
    // An empty search text or a start beyond the end changes nothing.
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        size_t start;
        const char* result;
    } cases[] = {
        {"aaa", "a", "aa", 0, "aaaaaa"}, {"a.b.c", ".", "/", 2, "a.b/c"}, {"abc", "", "x", 0, "abc"},
        {"abab", "ab", "", 0, ""},       {"abc", "x", "y", 0, "abc"},     {"abc", "c", "d", 9, "abc"},
    };
    for (const Case& c : cases)
    {
        EngineString text(c.text);
        ReplaceAll(text, c.search, c.replacement, c.start);
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(StringUtilityTest, TrimConcatAndFormat)
{
    EXPECT_EQ(TrimCharacters("  \tab c \n", " \t\n"), "ab c");
    EXPECT_EQ(TrimCharacters("   ", " "), "");
    EXPECT_EQ(Concat("ab", "cd"), "abcd");
    EXPECT_EQ(FormatInt(-42), "-42");
    EXPECT_EQ(FormatString("%s-%03d", "x", 7), "x-007");
    std::string longText(20000, 'y');
    EngineString cut = FormatString("%s", longText.c_str());
    // The result is cut to 10239 characters instead of failing or growing to 20000.
    EXPECT_EQ(cut.size(), 10239u);
}

TEST(StringUtilityTest, NumberParsing)
{
    EXPECT_EQ(ParseInt("  -17xyz"), -17);
    EXPECT_EQ(ParseInt("abc"), 0);
    // Values out of range stop at the nearest limit and don't wrap around.
    EXPECT_EQ(ParseInt("99999999999999999999"), INT_MAX);
    EXPECT_EQ(ParseInt("-99999999999999999999"), INT_MIN);

    // A point or a comma may separate the decimals, but only one of them in total, and a sign is
    // allowed only in front. At least one digit is needed, so "+" and "." fail.
    for (const char* yes : {"-1,5", "12", "+3.", ".5", "0"})
        EXPECT_TRUE(LooksLikeNumber(yes)) << yes;
    for (const char* no : {"1.2.3", "+", "1-", "", "1,2.3", "a1", "--1", "."})
        EXPECT_FALSE(LooksLikeNumber(no)) << no;

    int used = -1;
    EXPECT_FLOAT_EQ(ParseSimpleFloat("-12.25abc", &used), -12.25f);
    // The six characters of "-12.25" are counted, sign and point included.
    EXPECT_EQ(used, 6);
    EXPECT_FLOAT_EQ(ParseSimpleFloat("+3"), 3.0f);
    EXPECT_FLOAT_EQ(ParseSimpleFloat("x", &used), 0.0f);
    EXPECT_EQ(used, 0);
}

TEST(StringUtilityTest, ParseFloatSumsInExtendedPrecision)
{
    // Summing seven fraction digits in float drifts three units in the last place from the nearest float; the
    // extended sum rounds to it.
    EXPECT_EQ(ParseFloat("1.1111111"), 1.1111111f);
    EXPECT_NE(ParseSimpleFloat("1.1111111"), 1.1111111f);

    int used = -1;
    EXPECT_EQ(ParseFloat("-.5x", &used), -0.5f);
    EXPECT_EQ(used, 3);
    // Exponents are not read: parsing stops at the e, so the value is 1 and one character was
    // used.
    EXPECT_EQ(ParseFloat("1e5", &used), 1.0f);
    EXPECT_EQ(used, 1);
}

constexpr std::uint32_t PackedVersion(int major, int minor, int fix, int type, int build)
{
    // From the top: two digits of the major version, one each for minor and fix, a type code, then
    // three digits of the build. Version 3, 5, 0 with type 8 and build 5 gives 0x03508005. Minor
    // and fix are not split into digits, so they must stay below 10.
    return std::uint32_t(major / 10) << 28 | std::uint32_t(major % 10) << 24 | std::uint32_t(minor) << 20 |
           std::uint32_t(fix) << 16 | std::uint32_t(type) << 12 | std::uint32_t(build / 100) << 8 |
           std::uint32_t(build / 10 % 10) << 4 | std::uint32_t(build % 10);
}

TEST(StringUtilityTest, VersionStringsPackIntoBcdFields)
{
    // Without a type letter the code is 8, the same as for f and r, while an unknown letter such
    // as x gives 0. Builds keep their first three digits, so 1234 is stored as 123. Missing
    // numbers count as zero, but an empty text gives 0 as a whole, without the type code.
    struct Case
    {
        const char* text;
        std::uint32_t packed;
    } cases[] = {
        {"3.5.0f5", PackedVersion(3, 5, 0, 8, 5)},     {"19.2.1b3", PackedVersion(19, 2, 1, 6, 3)},
        {"3", PackedVersion(3, 0, 0, 8, 0)},           {"", 0},
        {"4.1.2a123", PackedVersion(4, 1, 2, 4, 123)}, {"4.1.2d1234", PackedVersion(4, 1, 2, 2, 123)},
        {"2.6.1r7", PackedVersion(2, 6, 1, 8, 7)},     {"2.6.1x7", PackedVersion(2, 6, 1, 0, 7)},
        {"3.", PackedVersion(3, 0, 0, 8, 0)},          {"3.5.", PackedVersion(3, 5, 0, 8, 0)},
        {"3.5", PackedVersion(3, 5, 0, 8, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionStringToNumber(c.text), c.packed) << c.text;
    // The literal checks the layout independently of PackedVersion().
    EXPECT_EQ(VersionStringToNumber("3.5.0f5"), 0x03508005u);
}

TEST(StringUtilityTest, HighestBit)
{
    // Zero has no bit set, hence -1. For 0x50, which is 64 + 16, the higher bit is number 6.
    EXPECT_EQ(HighestBit(0), -1);
    EXPECT_EQ(HighestBit(1), 0);
    EXPECT_EQ(HighestBit(0x50), 6);
    EXPECT_EQ(HighestBit(0x80000000u), 31);
}
} // namespace
