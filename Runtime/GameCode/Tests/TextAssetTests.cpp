/*
 * Checks how TextAsset treats its bytes: what SetScript strips, how the text view differs from the
 * raw bytes, and the stored layout of name, script and path. Str spells out the byte sequences,
 * and Create makes assets through the class registry, which the fixture starts before a test and
 * resets after it. The last test sends one asset through the readers and compares the copies with
 * it.
 */
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/TextAsset.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

using namespace transfertest;

namespace
{
// Built byte by byte, since a zero inside a C string would end it. Taking unsigned char lets
// values such as 0xE9 stand in the braces without a narrowing error.
EngineString Str(std::initializer_list<unsigned char> bytes)
{
    EngineString s;
    for (unsigned char b : bytes)
        s.push_back(char(b));
    return s;
}

class TextAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_TextAsset});
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        ResetClassRegistry();
    }
    static TextAsset* Create(const char* name = "")
    {
        // Tests do not free what they create; TearDown destroys it.
        auto* asset = static_cast<TextAsset*>(
            Object::CreateObjectOfClass(kClassIDTextAsset, 0, kMemBaseObject, kCreateObjectDefault));
        asset->SetName(name);
        return asset;
    }
};
} // namespace

TEST_F(TextAssetTest, SetScriptStripsHighBytesOnlyFromTextThatIsNotUTF8)
{
    // One malformed sequence makes the whole text count as not UTF-8, and then bytes from 0x7F up
    // go. In 61 E9 62, E9 opens a three-byte form that 62 cannot continue, so 61 62 is left.
    const struct
    {
        const char* what;
        EngineString given;
        bool keepBytes;
        EngineString stored;
    } cases[] = {
        {"invalid, cleaned", Str({0x61, 0xE9, 0x62}), false, Str({0x61, 0x62})},
        {"invalid, bytes kept", Str({0x61, 0xE9, 0x62}), true, Str({0x61, 0xE9, 0x62})},
        {"valid two-byte form", Str({0x61, 0xC3, 0xA9}), false, Str({0x61, 0xC3, 0xA9})},
        {"0x7F removed, 0x7E kept", Str({0x7E, 0x7F, 0xFF}), false, Str({0x7E})},
        {"overlong form", Str({0xC0, 0xAF, 0x41}), false, Str({0x41})},
        {"surrogate", Str({0xED, 0xA0, 0x80}), false, Str({})},
        {"truncated sequence", Str({0x41, 0xE2, 0x82}), false, Str({0x41})},
        {"four-byte form", Str({0xF0, 0x9F, 0x98, 0x80}), false, Str({0xF0, 0x9F, 0x98, 0x80})},
        // Only the part before the NUL is tested; the bytes after it stay even when they are not UTF-8.
        {"invalid after NUL", Str({0x61, 0x00, 0xE9}), false, Str({0x61, 0x00, 0xE9})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TextAsset* asset = Create();
        // The result is true even where bytes were stripped, so it does not tell whether the text
        // was changed.
        EXPECT_TRUE(asset->SetScript(c.given, c.keepBytes));
        EXPECT_EQ(asset->GetScript(), c.stored);
        // SetScriptText has no flag for keeping bytes and strips as SetScript does without it.
        if (!c.keepBytes)
        {
            asset->SetScriptText(c.given);
            EXPECT_EQ(asset->GetScript(), c.stored);
        }
    }
    TextAsset* assigned = Create();
    // AssignScript stores the bytes untouched. As they are not valid UTF-8, GetText gives nothing
    // at all, not even the leading "a".
    assigned->AssignScript(Str({0x61, 0xE9}));
    EXPECT_EQ(assigned->GetScript(), Str({0x61, 0xE9}));
    EXPECT_TRUE(assigned->GetText().empty());
    EXPECT_TRUE(assigned->GetShaderName().empty());
}

TEST_F(TextAssetTest, TextStopsAtTheFirstNulWhileTheBytesKeepEverything)
{
    TextAsset* asset = Create();
    asset->AssignScript(Str({0x61, 0x00, 0x62}));
    EXPECT_EQ(asset->GetText(), "a");
    EXPECT_EQ(asset->GetScript().size(), 3u);
}

TEST_F(TextAssetTest, StoredFormIsNameScriptAndPathAlignedAndKeepsNulBytes)
{
    TextAsset* asset = Create("readme");
    // Holds a zero byte and 0xFF, which UTF-8 does not use, so a transfer that cut or cleaned the
    // script would show.
    asset->AssignScript(Str({0x61, 0x00, 0xFF, 0x62, 0x63}));
    asset->SetPathName("Assets/readme.txt");
    const RoundTrip<TextAsset> trip = RoundTripThroughEveryReader(*asset, [&] { return Create(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "TextAsset");
    std::vector<std::string> fields;
    // Joining type, name and flags into one string lets a single comparison cover the fields and
    // their order.
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(std::string(child.m_Type.c_str()) + " " + child.m_Name.c_str() + " " +
                         std::to_string(child.m_MetaFlags & ~UInt32(kChildAligns)));
    const std::string flags = std::to_string(kHideInEditorMask | kAlignAfter);
    EXPECT_EQ(fields, (std::vector<std::string>{"string m_Name " + flags, "string m_Script " + flags,
                                                "string m_PathName " + flags}));

    // The padded strings end at 12, 24 and 48 bytes: 4 + 6 + 2, then 4 + 5 + 3, then 4 + 17 + 3.
    Bytes expected;
    PutString(expected, "readme", true);
    // The literal is split because "bc" would otherwise be read as part of the hex escape, and the
    // length 5 is given because the zero byte would end the string.
    PutString(expected,
              std::string("a\0\xFF"
                          "bc",
                          5),
              true);
    PutString(expected, "Assets/readme.txt", true);
    ASSERT_EQ(trip.stored.bytes, expected);

    trip.ForEachCopy(
        [&](TextAsset& copy)
        {
            EXPECT_STREQ(copy.GetName(), "readme");
            EXPECT_EQ(copy.GetScript(), asset->GetScript());
            EXPECT_EQ(copy.GetPathName(), "Assets/readme.txt");
        });
}
