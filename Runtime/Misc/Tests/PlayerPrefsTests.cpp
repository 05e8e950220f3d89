/*
 * Checks the saved preferences both through PlayerPrefs and in the registry-like store underneath
 * it. A game's values live under a key built from the company and product names, and a value's
 * name is the preference key followed by a hash. The fixture supplies the settings and a private
 * configuration folder, while StoreRaw and Raw go around PlayerPrefs to plant or inspect exact
 * bytes. Writes are held back until a save or flush, so tests that look at the file, and TearDown,
 * have to force them out in time.
 */
#include "Runtime/Misc/PlayerPrefs.h"

#include "PlatformDependent/PlatformRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedConfigFolder.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Copies by length, so zero bytes inside the text are kept.
std::string Std(const EngineString& text)
{
    return std::string(text.data(), text.size());
}

// The opposite of Std, also by length: a key such as "a", zero, "b" arrives with all three bytes.
EngineString Engine(const std::string& text)
{
    return EngineString(text.data(), text.size());
}

// Player settings in slot 0 naming "Acme"/"Game", and a configuration folder of the test's own.
class PlayerPrefsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Checked first, since a failure ends SetUp before anything could be written to a folder
        // that was not made.
        ASSERT_TRUE(m_Config.Made());

        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_PlayerSettings});
        m_Settings = static_cast<PlayerSettings*>(
            Object::CreateObjectOfClass(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Together the two names give the key Software\Acme\Game, which is the default path in
        // Raw.
        m_Settings->companyName = "Acme";
        m_Settings->productName = "Game";
        SetManagerSlot(kPlayerSettingsSlot, m_Settings);
    }

    void TearDown() override
    {
        // Nothing unwritten may outlive the folder and land in it again at another test's flush.
        PlatformFlushRegistry();
        DestroyObjectsOfClassForTests(Object::kClassID);
    }

    // Writes a value straight into the store, as another program (or an older player) would.
    static void StoreRaw(const std::string& keyPath, const std::string& name, std::uint32_t type,
                         const std::string& data)
    {
        // Creates the key when it is missing, so a test can plant values before PlayerPrefs has
        // written any. A failed ASSERT here leaves just this helper; the calling test goes on.
        PlatformRegistryKey* key = PlatformCreateRegistryKey(keyPath);
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(PlatformSetRegistryValue(key, name, type, data.data(), data.size()), kPlatformRegistryOK);
        PlatformCloseRegistryKey(key);
    }

    // The stored type and bytes of a value of the game's key; type 0 when missing.
    static std::pair<std::uint32_t, std::string> Raw(const std::string& name,
                                                     const std::string& keyPath = "Software\\Acme\\Game")
    {
        PlatformRegistryKey* key = PlatformOpenRegistryKey(keyPath);
        std::uint32_t type = 0;
        std::size_t size = 0;
        std::string data;
        // The first query passes no buffer and just learns the size; the second fills a string of
        // that size. On failure the type is set back to 0, whatever the query left in it, so
        // callers can test for a missing value.
        if (key != nullptr && PlatformQueryRegistryValue(key, name, &type, nullptr, &size) == kPlatformRegistryOK)
        {
            data.resize(size);
            PlatformQueryRegistryValue(key, name, &type, data.data(), &size);
        }
        else
            type = 0;
        PlatformCloseRegistryKey(key);
        return {type, data};
    }

    PlayerSettings* m_Settings = nullptr;
    ScopedConfigFolder m_Config{"tavix-prefs"};
};

TEST(PrefsKeyHashTest, HashesEachByteAsASignedValue)
{
    // Starting from 5381, each step multiplies by 33 and XORs the byte: "a" gives 177573 ^ 97 =
    // 177604, "b" gives 5860932 ^ 98 = 5860902, and "c" gives 193409766 ^ 99 = 193409669.
    EXPECT_EQ(PrefsKeyHash("abc"), 193409669u);
    // With no bytes to mix in, the start value comes out unchanged.
    EXPECT_EQ(PrefsKeyHash(""), 5381u);
    // 0xC3 contributes -61: its upper 24 bits are ones.
    EXPECT_EQ(PrefsKeyHash("\xC3"), (5381u * 33u) ^ 0xFFFFFFC3u);
    EXPECT_EQ(PrefsKeyHash("\xC3\xA9"), (((5381u * 33u) ^ 0xFFFFFFC3u) * 33u) ^ 0xFFFFFFA9u);
    // The hash stops at the first zero byte; the printed form is unsigned.
    EXPECT_EQ(PrefsKeyHash("abc\0def"), 193409669u);
    EXPECT_EQ(PrefsValueName("abc"), "abc_h193409669");
    // Bytes that are not valid UTF-8 go into the value name as they are, with the decimal hash
    // after them.
    const UInt32 high = PrefsKeyHash("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
    EXPECT_EQ(Std(PrefsValueName("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF")),
              "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF_h" + std::to_string(high));
}

TEST_F(PlayerPrefsTest, EachKindIsStoredAsItsTypeAndReadOnlyAsItself)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("i", -2));
    ASSERT_TRUE(PlayerPrefs::SetFloat("x", 1.5f));
    ASSERT_TRUE(PlayerPrefs::SetString("s", "hello"));

    // Type 4 with four bytes, lowest first: -2 is 0xFFFFFFFE.
    EXPECT_EQ(Raw("i_h" + std::to_string(PrefsKeyHash("i"))),
              std::make_pair(std::uint32_t(4), std::string("\xFE\xFF\xFF\xFF", 4)));
    // The float is widened to a double, 0x3FF8000000000000 for 1.5, and stored under the same type
    // 4 as an int. The size alone tells the two apart.
    EXPECT_EQ(Raw("x_h" + std::to_string(PrefsKeyHash("x"))),
              std::make_pair(std::uint32_t(4), std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8)));
    // Strings have type 1 and include their closing zero, so "hello" takes six bytes.
    EXPECT_EQ(Raw("s_h" + std::to_string(PrefsKeyHash("s"))),
              std::make_pair(std::uint32_t(1), std::string("hello\0", 6)));

    EXPECT_EQ(PlayerPrefs::GetInt("i", 7), -2);
    EXPECT_EQ(PlayerPrefs::GetFloat("x", 7.0f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("s", "d"), "hello");
    // A float is 8 bytes, so it is never an int, and an int never a float.
    EXPECT_EQ(PlayerPrefs::GetInt("x", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetFloat("i", 2.5f), 2.5f);
    // A value of the wrong kind counts as absent for the reader, which hands back the caller's
    // default.
    EXPECT_EQ(PlayerPrefs::GetString("i", "d"), "d");
    EXPECT_EQ(PlayerPrefs::GetInt("s", 3), 3);
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 9), 9);
    EXPECT_TRUE(PlayerPrefs::HasKey("i"));
    EXPECT_FALSE(PlayerPrefs::HasKey("missing"));
    PlayerPrefs::Save();
    // Saving does not disturb later reads.
    EXPECT_EQ(PlayerPrefs::GetInt("i", 7), -2);
}

TEST_F(PlayerPrefsTest, ReadersCheckTheStoredTypeAndSize)
{
    // The name PlayerPrefs itself would use for "v", so the planted bytes are what its readers
    // find.
    const std::string hashed = "v_h" + std::to_string(PrefsKeyHash("v"));
    struct Case
    {
        const char* what;
        std::uint32_t type;
        std::string data;
        int asInt;
        float asFloat;
        std::string asString;
    };
    // Type 3 is accepted for numbers when the size fits: four bytes for an int, eight for a float.
    // A size of two or the unrelated type 7 gives the default. A string ends at its first zero or,
    // lacking one, at the end of its data, but a value of no bytes at all gives the default.
    const Case cases[] = {
        {"binary int", 3, std::string("\x05\x00\x00\x00", 4), 5, -1.0f, "d"},
        {"binary double", 3, std::string("\x00\x00\x00\x00\x00\x00\x04\x40", 8), -1, 2.5f, "d"},
        {"short number", 4, std::string("\x05\x00", 2), -1, -1.0f, "d"},
        {"int of another type", 7, std::string("\x05\x00\x00\x00", 4), -1, -1.0f, "d"},
        {"empty string", 1, "", -1, -1.0f, "d"},
        {"string with a zero inside", 1, std::string("ab\0cd\0", 6), -1, -1.0f, "ab"},
        {"string without its zero", 1, "abc", -1, -1.0f, "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Writes over the same name in each round, so a case never sees the data of the one
        // before.
        StoreRaw("Software\\Acme\\Game", hashed, c.type, c.data);
        EXPECT_EQ(PlayerPrefs::GetInt("v", -1), c.asInt);
        EXPECT_EQ(PlayerPrefs::GetFloat("v", -1.0f), c.asFloat);
        EXPECT_EQ(Std(PlayerPrefs::GetString("v", "d")), c.asString);
        // Presence does not depend on type or size: the key exists even where all three readers
        // return their defaults.
        EXPECT_TRUE(PlayerPrefs::HasKey("v"));
    }
}

TEST_F(PlayerPrefsTest, PlainNamesAreFoundShadowedAndDeleted)
{
    // Stored under the bare name, without the hash suffix. The readers accept this form as well;
    // 0x0B is 11.
    StoreRaw("Software\\Acme\\Game", "x", 4, std::string("\x0B\x00\x00\x00", 4));
    StoreRaw("Software\\Acme\\Game", "t", 1, std::string("plain\0", 6));
    EXPECT_EQ(PlayerPrefs::GetInt("x", 0), 11);
    EXPECT_EQ(PlayerPrefs::GetString("t", "d"), "plain");
    EXPECT_TRUE(PlayerPrefs::HasKey("x"));

    // The set writes the hashed name, and from then on that value wins over the bare one.
    ASSERT_TRUE(PlayerPrefs::SetInt("x", 12));
    EXPECT_EQ(PlayerPrefs::GetInt("x", 0), 12);

    PlayerPrefs::DeleteKey("x");
    EXPECT_FALSE(PlayerPrefs::HasKey("x"));
    // Both forms have to go. If the delete removed just the hashed value, the old 11 would show up
    // again in the next read.
    EXPECT_EQ(Raw("x").first, 0u);
    EXPECT_EQ(PlayerPrefs::GetInt("x", 0), 0);
    EXPECT_TRUE(PlayerPrefs::HasKey("t"));
}

TEST_F(PlayerPrefsTest, KeysAndValuesOfAnyBytesRoundTrip)
{
    // The two keys differ only after the zero byte, where the hash has already stopped, so their
    // hashes are equal. They stay apart because the value name holds the whole key.
    const EngineString zeroB = Engine(std::string("a\0b", 3));
    const EngineString zeroC = Engine(std::string("a\0c", 3));
    ASSERT_TRUE(PlayerPrefs::SetInt(zeroB, 1));
    ASSERT_TRUE(PlayerPrefs::SetInt(zeroC, 2));
    EXPECT_EQ(PlayerPrefs::GetInt(zeroB, 0), 1);
    EXPECT_EQ(PlayerPrefs::GetInt(zeroC, 0), 2);
    // "a" has the same hash too, but its value name lacks the zero and the letter after it.
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));

    const EngineString accented = "caf\xC3\xA9 \xF0\x9F\x8E\xAE";
    ASSERT_TRUE(PlayerPrefs::SetString(accented, accented));
    EXPECT_EQ(PlayerPrefs::GetString(accented, ""), accented);

    // One less than the limit, because the closing zero is stored as well and brings the data to
    // exactly the maximum.
    const EngineString longest(kPlatformRegistryMaximumDataSize - 1, 'v');
    ASSERT_TRUE(PlayerPrefs::SetString("long", longest));
    EXPECT_EQ(PlayerPrefs::GetString("long", ""), longest);
    const EngineString longKey(4000, 'k');
    ASSERT_TRUE(PlayerPrefs::SetFloat(longKey, 0.25f));
    EXPECT_EQ(PlayerPrefs::GetFloat(longKey, 0.0f), 0.25f);
}

// A write that does not reach the store is reported as the failure it is.
TEST_F(PlayerPrefsTest, ARefusedValueIsAFailedSet)
{
    LogCapture log;
    // One character more than the longest string that fits: with its closing zero the data is one
    // byte over the limit.
    const EngineString tooLong(kPlatformRegistryMaximumDataSize, 'v');
    EXPECT_FALSE(PlayerPrefs::SetString("long", tooLong));
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_FALSE(PlayerPrefs::HasKey("long"));
}

TEST_F(PlayerPrefsTest, DeleteAllRemovesTheWholeProductKeyOnly)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("mine", 1));
    // A value PlayerPrefs did not write, and below it a subkey; both belong to the product key and
    // go with it.
    StoreRaw("Software\\Acme\\Game", "foreign", 3, "bytes");
    StoreRaw("Software\\Acme\\Game\\Sub", "deeper", 3, "bytes");
    StoreRaw("Software\\Acme\\Other", "neighbour", 3, "bytes");
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("mine"));
    EXPECT_EQ(Raw("foreign").first, 0u);
    // The key itself is gone, not just emptied.
    EXPECT_EQ(PlatformOpenRegistryKey("Software\\Acme\\Game"), nullptr);
    EXPECT_EQ(Raw("neighbour", "Software\\Acme\\Other").second, "bytes");
    // A later set starts the key again.
    EXPECT_TRUE(PlayerPrefs::SetInt("mine", 2));
    EXPECT_EQ(PlayerPrefs::GetInt("mine", 0), 2);
}

TEST_F(PlayerPrefsTest, WithoutSettingsEverythingFailsQuietly)
{
    LogCapture log;
    // Without player settings there are no names to build a key from, so setters report failure,
    // getters return the default, and deletes do nothing.
    DestroyObjectsOfClassForTests(Object::kClassID);
    ASSERT_EQ(PlayerSettings::Instance(), nullptr);
    EXPECT_FALSE(PlayerPrefs::SetInt("i", 1));
    EXPECT_FALSE(PlayerPrefs::SetFloat("f", 1.0f));
    EXPECT_FALSE(PlayerPrefs::SetString("s", "v"));
    EXPECT_EQ(PlayerPrefs::GetInt("i", 4), 4);
    EXPECT_EQ(PlayerPrefs::GetFloat("f", 4.0f), 4.0f);
    EXPECT_EQ(PlayerPrefs::GetString("s", "d"), "d");
    EXPECT_FALSE(PlayerPrefs::HasKey("i"));
    PlayerPrefs::DeleteKey("i");
    PlayerPrefs::DeleteAll();
    EXPECT_EQ(log.Entries(), 0u);
    // Not even an empty folder is left behind by the failed calls.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m_Config.Path()) / "tavix" / "Software"));
}

// Names from the game's data never reach outside the game's own key, and never make DeleteAll delete a company.
TEST_F(PlayerPrefsTest, NamesThatAreNotFolderNamesStoreNothing)
{
    LogCapture log; // the one warning about the names
    // A neighbouring product under the same company. It would be lost if DeleteAll worked on the
    // company's key, as an empty product name or ".." could make it do.
    StoreRaw("Software\\Acme\\Kept", "v", 3, "kept");
    // Covers an empty name on either side, a step to the parent, and both kinds of separator, in
    // the product as well as in the company name.
    const std::pair<const char*, const char*> names[] = {
        {"Acme", ""}, {"", "Game"}, {"Acme", ".."}, {"Acme", "Game\\Sub"}, {"Acme", "a/b"}, {"Acme\\Kept", "x"},
    };
    for (const auto& [company, product] : names)
    {
        SCOPED_TRACE(std::string(company) + " / " + product);
        m_Settings->companyName = company;
        m_Settings->productName = product;
        EXPECT_FALSE(PlayerPrefs::SetInt("i", 1));
        EXPECT_EQ(PlayerPrefs::GetInt("v", 5), 5);
        PlayerPrefs::DeleteAll();
        EXPECT_EQ(Raw("v", "Software\\Acme\\Kept").second, "kept");
    }
    // An empty product name must not turn the set into a write to the company's own key either.
    EXPECT_EQ(Raw("i", "Software\\Acme").first, 0u);
}

TEST_F(PlayerPrefsTest, ADamagedStoreReadsAsEmptyAndIsLoggedOnce)
{
    ASSERT_TRUE(PlayerPrefs::SetInt("a", 1));
    ASSERT_TRUE(PlayerPrefs::SetInt("b", 2));
    // Key path parts become folders, and the values of one key share a single file.
    const std::filesystem::path file = std::filesystem::path(m_Config.Path()) / "tavix/Software/Acme/Game/.values";
    EXPECT_FALSE(std::filesystem::exists(file)); // written at Save
    PlayerPrefs::Save();
    ASSERT_TRUE(std::filesystem::exists(file));
    // Cuts the last three bytes off, leaving a file that ends too early.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
    PlatformFlushRegistry(); // the next frame looks at the file again

    LogCapture log;
    EXPECT_EQ(PlayerPrefs::GetInt("a", 0), 0);
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    // Two reads met the damaged file, but it is reported once.
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_NE(log.Text().find("is damaged"), std::string::npos);
    // Writing goes on in a sound file.
    EXPECT_TRUE(PlayerPrefs::SetInt("c", 3));
    EXPECT_EQ(PlayerPrefs::GetInt("c", 0), 3);
}
} // namespace
