/*
 * Checks that the holder gives a full zero-terminated copy for valid UTF-8 and nothing at all
 * otherwise. The first test uses the pointer-and-size constructor, the second the string
 * constructor that forwards to it.
 */
#include "Runtime/Utilities/WideStringFromUTF8.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(WideStringFromUTF8Test, CopiesValidTextWithItsTerminator)
{
    struct Case
    {
        std::string utf8;
        std::u16string units; // without the terminator
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // a surrogate pair
    };
    for (const Case& c : cases)
    {
        const WideStringFromUTF8 wide(c.utf8.data(), c.utf8.size());
        ASSERT_NE(wide.Get(), nullptr) << c.utf8;
        // The terminator is counted, so even the empty text has length 1 and a non-null pointer.
        EXPECT_EQ(wide.Length(), c.units.size() + 1);
        EXPECT_EQ(std::u16string(wide.Get(), wide.Length()), c.units + u'\0');
    }
}

TEST(WideStringFromUTF8Test, HoldsNothingForTextThatIsNotUTF8)
{
    // The last three texts end before their sequence is complete; the holder refuses them just
    // like the illegal ones.
    const std::string cases[] = {"\xC0\x80", "\xED\xA0\x80", "\xFF", "ok \xE2\x82", "caf\xE9"};
    for (const std::string& text : cases)
    {
        const WideStringFromUTF8 wide{EngineString(text.data(), text.size())};
        EXPECT_EQ(wide.Get(), nullptr) << text;
        EXPECT_EQ(wide.Length(), 0u);
    }
}
} // namespace
