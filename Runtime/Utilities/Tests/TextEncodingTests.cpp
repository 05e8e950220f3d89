/*
 * Runs the UTF-8 and UTF-16 converters over tables of short texts and compares results, output and
 * stop positions. The string, vector and buffer wrappers are checked for what they return and
 * leave behind, the core converters for where they leave the caller's pointers. Bytes and Units
 * build the inputs and the expected values from plain numbers, so malformed text can be written as
 * easily as valid text. The last test chains both directions and expects the starting bytes back.
 */
#include "Runtime/Utilities/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Takes ints because values such as 0xC3 would be a narrowing error in a braced list of signed
// char; the cast in the loop makes the conversion explicit.
EngineString Bytes(std::initializer_list<int> bytes)
{
    EngineString text;
    for (int b : bytes)
        text += char(b);
    return text;
}

EngineVector<UTF16> Units(std::initializer_list<UTF16> units)
{
    return EngineVector<UTF16>(units);
}

// Sends each text through both wrappers and expects the same verdict and unit count. A text cut
// inside its last character counts as converted, while an illegal sequence discards even the valid
// text before it, as the row with 'a' and 0x80 shows.
TEST(TextEncodingTest, Utf8ToUtf16WrapperTable)
{
    struct Case
    {
        const char* name;
        EngineString utf8;
        bool converted;
        EngineVector<UTF16> units;
    } cases[] = {
        {"ascii", "abc", true, Units({u'a', u'b', u'c'})},
        {"two-byte", Bytes({0xC3, 0xA9}), true, Units({0xE9})},
        {"four-byte becomes a pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), true, Units({0xD83D, 0xDE00})},
        {"overlong", Bytes({0xC0, 0x80}), false, Units({})},
        {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), false, Units({})},
        {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), false, Units({})},
        {"five-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false, Units({})},
        {"stray continuation byte", Bytes({'a', 0x80}), false, Units({})},
        {"cut inside a three-byte sequence", Bytes({'a', 'b', 0xE2, 0x82}), true, Units({u'a', u'b'})},
        {"empty", "", true, Units({})},
    };
    for (const Case& c : cases)
    {
        // The vector starts with a stale unit, so the rows that expect no units pass only if the
        // wrapper really empties it.
        EngineVector<UTF16> units{u'x'};
        EXPECT_EQ(ConvertUTF8ToUTF16Vector(c.utf8, units), c.converted) << c.name;
        EXPECT_EQ(units, c.units) << c.name;

        // The buffer form reports the same units, and nothing at all for an illegal text.
        std::vector<UTF16> buffer(c.utf8.size() + 1);
        // 99 matches no expected count, so the comparison below proves that the call stores a
        // count on failure as well.
        std::size_t count = 99;
        EXPECT_EQ(ConvertUTF8ToUTF16Buffer(c.utf8.data(), c.utf8.size(), buffer.data(), count), c.converted);
        EXPECT_EQ(count, c.units.size()) << c.name;
    }
}

// Feeds the same units to the strict core converter and to the lenient string wrapper. Only a high
// surrogate followed by something other than a low one, or a low one on its own, stops strict
// mode; a high surrogate that ends the text passes in both modes.
TEST(TextEncodingTest, Utf16ToUtf8StrictAndLenient)
{
    struct Case
    {
        const char* name;
        EngineVector<UTF16> units;
        ConversionResult strictResult;
        // Units passed before the stop: for 'a', 0xD800, 'b' it is 1, because the source is put
        // back onto the surrogate.
        std::size_t strictConsumed;
        EngineString lenient;
    } cases[] = {
        {"pair", Units({0xD83D, 0xDE00}), kConversionOK, 2, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"lone high surrogate at the end", Units({0xD800}), kConversionOK, 1, Bytes({0xED, 0xA0, 0x80})},
        {"high surrogate before a letter", Units({u'a', 0xD800, u'b'}), kConversionSourceIllegal, 1,
         Bytes({'a', 0xED, 0xA0, 0x80, 'b'})},
        {"lone low surrogate", Units({0xDC00}), kConversionSourceIllegal, 0, Bytes({0xED, 0xB0, 0x80})},
        {"lengths 1 to 3", Units({u'a', 0x7FF, 0x800, 0xFFFF}), kConversionOK, 4,
         Bytes({'a', 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
    };
    for (const Case& c : cases)
    {
        // Sixteen bytes exceed the longest row, which needs 1 + 2 + 3 + 3 = 9, so running out of
        // room cannot hide the expected result.
        std::vector<UTF8> out(16);
        const UTF16* source = c.units.data();
        UTF8* target = out.data();
        EXPECT_EQ(
            ConvertUTF16toUTF8(&source, source + c.units.size(), &target, out.data() + out.size(), kStrictConversion),
            c.strictResult)
            << c.name;
        EXPECT_EQ(std::size_t(source - c.units.data()), c.strictConsumed) << c.name;

        EngineString utf8;
        // Expected true in every row, since lenient mode writes an unpaired surrogate as three
        // bytes instead of stopping.
        EXPECT_TRUE(ConvertUTF16ToUTF8String(c.units, utf8)) << c.name;
        EXPECT_EQ(utf8, c.lenient) << c.name;
    }
}

// Callers can resume or report an error from the returned positions, so each stop must keep the
// finished 'a' and undo any reading of the next character.
TEST(TextEncodingTest, StopsLeaveThePositionsAtTheUnconvertedCharacter)
{
    // UTF-16 to UTF-8: "a" fits, the two bytes of U+00E9 do not.
    const UTF16 wide[] = {u'a', 0xE9};
    UTF8 narrow[2];
    const UTF16* wideSource = wide;
    UTF8* narrowTarget = narrow;
    EXPECT_EQ(ConvertUTF16toUTF8(&wideSource, wide + 2, &narrowTarget, narrow + 2, kLenientConversion),
              kConversionTargetExhausted);
    EXPECT_EQ(wideSource, wide + 1);
    EXPECT_EQ(narrowTarget, narrow + 1);

    // UTF-8 to UTF-16: a pair needs two units of room.
    const UTF8 pair[] = {'a', 0xF0, 0x9F, 0x98, 0x80};
    UTF16 units[2];
    const UTF8* source = pair;
    UTF16* target = units;
    // After 'a' one unit is left, which would hold half a pair; the converter must write neither
    // half.
    EXPECT_EQ(ConvertUTF8toUTF16(&source, pair + 5, &target, units + 2, kStrictConversion), kConversionTargetExhausted);
    EXPECT_EQ(source, pair + 1);
    EXPECT_EQ(target, units + 1);

    // A text cut inside a sequence stops at its lead byte; an illegal one at the bad sequence.
    const UTF8 cut[] = {'a', 0xE2, 0x82};
    source = cut;
    target = units;
    // 0xE2 calls for two more bytes and only one follows, so this is a cut text and not an illegal
    // one.
    EXPECT_EQ(ConvertUTF8toUTF16(&source, cut + 3, &target, units + 2, kStrictConversion), kConversionSourceExhausted);
    EXPECT_EQ(source, cut + 1);
    const UTF8 illegal[] = {'a', 0xC0, 0x80};
    source = illegal;
    target = units;
    // Lenient mode is used on purpose: it does not make an overlong sequence acceptable.
    EXPECT_EQ(ConvertUTF8toUTF16(&source, illegal + 3, &target, units + 2, kLenientConversion),
              kConversionSourceIllegal);
    EXPECT_EQ(source, illegal + 1);
}

// Pairs of rows sit on both sides of a limit: ED 9F BF is U+D7FF, the last value before the
// surrogates, and ED A0 80 would be U+D800. Likewise F4 8F BF BF is U+10FFFF and F4 90 80 80 is
// one above it.
TEST(TextEncodingTest, LegalSequenceTable)
{
    struct Case
    {
        std::vector<UTF8> bytes;
        bool legal;
    } cases[] = {
        {{'a'}, true},
        {{0x80}, false},
        {{0xC1, 0xBF}, false},
        {{0xC2, 0x80}, true},
        {{0xC2, 0xC0}, false},
        {{0xE0, 0x9F, 0x80}, false},
        {{0xE0, 0xA0, 0x80}, true},
        {{0xED, 0x9F, 0xBF}, true},
        {{0xED, 0xA0, 0x80}, false},
        {{0xF0, 0x8F, 0x80, 0x80}, false},
        {{0xF0, 0x90, 0x80, 0x80}, true},
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},
        {{0xF4, 0x90, 0x80, 0x80}, false},
        {{0xF5, 0x80, 0x80, 0x80}, false},
        {{0xE2, 0x82, 0x41}, false},
        {{}, false},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
    };
    for (const Case& c : cases)
    {
        // The empty row passes length 0, which is refused before any byte is read; the message
        // prints -1 for it for the same reason.
        EXPECT_EQ(IsLegalUTF8Sequence(c.bytes.data(), int(c.bytes.size())), c.legal)
            << "first byte " << (c.bytes.empty() ? -1 : int(c.bytes[0])) << ", length " << c.bytes.size();
    }
}

TEST(TextEncodingTest, RoundTripKeepsEveryLegalCharacter)
{
    // Covers sequences of one to four bytes and ends with U+FFFF, the largest value that still
    // fits one unit: 13 bytes become 6 units.
    const EngineString text = Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xEF, 0xBF, 0xBF});
    EngineVector<UTF16> units;
    ASSERT_TRUE(ConvertUTF8ToUTF16Vector(text, units));
    EXPECT_EQ(units, Units({u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xFFFF}));
    EngineString back;
    ASSERT_TRUE(ConvertUTF16ToUTF8String(units, back));
    EXPECT_EQ(back, text);
}
} // namespace
