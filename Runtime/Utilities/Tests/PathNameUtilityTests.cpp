/*
 * Tests the path helpers in three groups: splitting and joining paths, deciding whether a name or
 * relative path stays inside its folder, and converting between UTF-8, wide and system forms. Most
 * tests run a table of cases and print the input on failure. Functions that return a path report
 * failure as an empty string, which makes an empty result the thing to check before a converted
 * path is used. The helpers tested here work on the text alone.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include "PlatformDependent/PlatformFileSystem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST(PathNameUtilityTest, ExtensionsBelongToTheLastComponent)
{
    // The extension starts after the last dot, but only in the part after the last slash, so a.b/c
    // has none. A name that is just a dot and letters, such as .hidden, counts entirely as an
    // extension and leaves nothing without it.
    struct Case
    {
        const char* path;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"a.b/c", "", "a.b/c"},    {"a/c.tar.gz", "gz", "a/c.tar"}, {"file.", "", "file"},
        {".hidden", "hidden", ""}, {"noext", "", "noext"},          {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetPathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(DeletePathExtension(c.path), c.withoutExtension) << c.path;
    }
    EXPECT_EQ(AppendPathExtension("a/b", "png"), "a/b.png");
    EXPECT_EQ(AppendPathExtension("a/b", ""), "a/b");
}

TEST(PathNameUtilityTest, ComponentsSplitAtTheLastSlash)
{
    EXPECT_EQ(DeleteLastPathComponent("a/b/c"), "a/b");
    EXPECT_EQ(DeleteLastPathComponent("c"), "");
    // The root slash is removed together with the name, so a file in the root has the same parent
    // as a bare name: an empty string.
    EXPECT_EQ(DeleteLastPathComponent("/c"), "");
    EXPECT_EQ(GetLastPathComponent("a/b/c"), "c");
    EXPECT_EQ(GetLastPathComponent("c"), "c");
    EXPECT_EQ(GetLastPathComponent("a/"), "");
}

TEST(PathNameUtilityTest, JoinPutsOneSeparatorBetween)
{
    // One separator results whether neither, one or both sides bring it. If a side is empty the
    // other is returned without an added separator, so a relative path doesn't turn into one from
    // the root.
    struct Case
    {
        const char* path;
        const char* component;
        const char* joined;
    } cases[] = {
        {"a/", "/b", "a/b"}, {"a", "b", "a/b"},  {"", "b", "b"}, {"a", "", "a"},
        {"a/", "b", "a/b"},  {"a", "/b", "a/b"}, {"", "", ""},   {"/", "/", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.path, c.component), c.joined) << c.path << " + " << c.component;
    EXPECT_EQ(JoinPathWithSeparator("a\\", "\\b", '\\'), "a\\b");
    EXPECT_EQ(JoinPathWithSeparator("a", "b", '\\'), "a\\b");
}

TEST(PathNameUtilityTest, SlashConversionIsInPlace)
{
    EngineString path("a\\b/c\\d");
    ConvertToForwardSlashes(path);
    EXPECT_EQ(path, "a/b/c/d");
    ConvertToBackslashes(path);
    EXPECT_EQ(path, "a\\b\\c\\d");
}

TEST(PathNameUtilityTest, PathInFolderIgnoresCaseAndNeedsAComponentBoundary)
{
    EXPECT_TRUE(IsPathInFolder("Assets/Textures/x.png", "assets/textures"));
    // A plain prefix comparison would accept this one; after the folder's name the path must end
    // or continue with a separator.
    EXPECT_FALSE(IsPathInFolder("Assets/TexturesOld", "Assets/Textures"));
    EXPECT_TRUE(IsPathInFolder("Assets/Textures", "Assets/Textures"));
    EXPECT_TRUE(IsPathInFolder("anything", ""));
    EXPECT_FALSE(IsPathInFolder("Assets", "Assets/Textures"));
}

TEST(PathNameUtilityTest, SplitLeavesOutEmptyPieces)
{
    const char* text = "//a/bc///d/ignored";
    // The length, not the terminating null, ends the text: only the first 11 characters are split,
    // so "ignored" yields no piece.
    EngineVector<EngineString> pieces = SplitAtSeparator(text, std::strlen("//a/bc///d/"), '/');
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "a");
    EXPECT_EQ(pieces[1], "bc");
    EXPECT_EQ(pieces[2], "d");
    EXPECT_TRUE(SplitAtSeparator("", 0, '/').empty());
}

TEST(PathNameUtilityTest, SanitizersOfFolderNames)
{
    // The sanitized form replaces each byte, so a two-byte UTF-8 letter becomes two underscores.
    // In these rows the legacy form puts the underscore one place after the offending byte: a.b
    // becomes a._ instead of a_b, and an offending last byte, as in "My Co.", stays. Its odd
    // results are expected values here and must not change.
    struct Case
    {
        const char* name;
        const char* sanitized;
        const char* legacy;
    } cases[] = {
        {"My Co.", "My Co_", "My Co."},
        {"a.b", "a_b", "a._"},
        {"../x", "___x", ".___"},
        {"a/..", "a___", "a/__"},
        {"\xC3\xA9t\xC3\xA9", "__t__", "\xC3__\xC3_"},
        {"tab\there", "tab\there", "tab\there"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EngineString sanitized(c.name), legacy(c.name);
        SanitizeFolderName(sanitized);
        SanitizeFolderNameLegacy(legacy);
        EXPECT_EQ(sanitized, c.sanitized) << c.name;
        EXPECT_EQ(legacy, c.legacy) << c.name;
    }
}

TEST(PathNameUtilityTest, ConfinedFolderNames)
{
    // Only the exact names "." and ".." are special, so "..." is an ordinary name.
    for (const char* good : {"My Co_", "a.b", "...", "x"})
        EXPECT_TRUE(IsConfinedFolderName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "/abs", "a\\b", "line\nbreak", "tab\t", "del\x7F"})
        EXPECT_FALSE(IsConfinedFolderName(bad)) << bad;
}

TEST(PathNameUtilityTest, ConfinedRelativePaths)
{
    // What matters is the depth reached on the way, with both slashes as separators. In a/../b it
    // goes to 1, back to 0 and to 1, which is fine; in a/../../x it falls to -1 and the path is
    // refused, whatever follows. Names that merely contain dots, such as ..x, count as ordinary.
    for (const char* good : {"level0", "Managed/Game.dll", "a/../b", "./x", "a//b/", "a\\..\\b", "..x/y..", "a/.."})
        EXPECT_TRUE(IsConfinedRelativePath(good)) << good;
    for (const char* bad : {"", "/etc/passwd", "\\share\\x", "C:/Games/x", "c:x", "..", "../x", "a/../../x", "./../x",
                            "a\\..\\..\\x", "Managed/../../outside/Evil.dll", "line\nbreak", "del\x7F"})
        EXPECT_FALSE(IsConfinedRelativePath(bad)) << bad;
}
} // namespace

namespace
{
TEST(PathNameUtilityTest, SystemPathConversions)
{
    EXPECT_EQ(Utf8PathToWide("C:/Games/a b"), u"C:\\Games\\a b");
    EXPECT_EQ(Utf8PathToWide("/d\xC3\xA9j\xC3\xA0"), u"\\d\u00E9j\u00E0");
    // C0 80 is an overlong form of the null character and not valid UTF-8. One bad sequence
    // empties the whole result, so no partly converted path comes back.
    EXPECT_EQ(Utf8PathToWide("bad\xC0\x80"), u"");
    // The last sequence announces three bytes but the text ends after two.
    EXPECT_EQ(Utf8PathToWide("cut\xE2\x82"), u"");
    EXPECT_EQ(WidePathToUtf8(u"C:\\Games\\\u00E9"), "C:/Games/\xC3\xA9");
    EXPECT_EQ(WidePathToUtf8(std::u16string{char16_t(0xD800), u'a'}), ""); // an unpaired surrogate

    // A path of exactly this many units is already too long.
    EXPECT_EQ(WidePathToUtf8(std::u16string(kMaximumSystemPathLength, u'a')), "");

    // This system takes a path's bytes with "/" for both separators, whatever their encoding, up to its own limit
    // (well past the 1040 units of the wide form).
    EXPECT_EQ(Utf8PathToSystem("Data\\Managed/a.dll"), "Data/Managed/a.dll");
    // Neither part is valid UTF-8, yet the bytes pass through, because this conversion changes
    // separators and doesn't decode.
    EXPECT_EQ(Utf8PathToSystem("Latin\xE9/\xC0\x80"), "Latin\xE9/\xC0\x80");
    // One character below the limit is the longest path accepted; adding a single one makes the
    // conversion return an empty string.
    const EngineString longest(kPlatformMaximumPathLength - 1, 'a');
    EXPECT_EQ(Utf8PathToSystem(longest), longest);
    EXPECT_TRUE(IsConvertibleToSystemPath(longest));
    EXPECT_EQ(Utf8PathToSystem(longest + "a"), "");
    EXPECT_FALSE(IsConvertibleToSystemPath(longest + "a"));
    EXPECT_FALSE(IsConvertibleToSystemPath(""));
}
} // namespace
