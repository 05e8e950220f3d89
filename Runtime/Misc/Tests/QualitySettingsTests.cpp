/*
 * Checks how quality levels are built in, stored, read back, upgraded from older layouts, chosen
 * and applied. The fixture gives each test a fresh manager holding the built-in levels, a private
 * preferences folder, hooks that record into the shared s_Calls, and a screen manager whose
 * pending size shows whether a resolution change was requested. Serialization tests either compare
 * the written bytes with a hand-built sequence or write an object or an imitation of an older
 * layout and read it into another manager. Behaviour tests call a setter or the awake step, then
 * look at the level, the recorded calls and the pending size. As s_Calls and the pending request
 * outlast a single call, tests clear them just before the step they measure.
 */
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferUtility.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/StoredLayout.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
// What the quality hooks received, in order.
struct HookCall
{
    // Tells the two hooks apart, since both are recorded in the same shape: "texture" or "lod".
    std::string hook;
    // The anisotropic mode for "texture", the LOD bias for "lod".
    float a;
    // The master texture limit for "texture", the maximum LOD level for "lod".
    int b;
    // Exact float comparison is enough here: the values pass through the hooks without arithmetic,
    // so they equal the expected literals bit for bit.
    bool operator==(const HookCall& other) const { return hook == other.hook && a == other.a && b == other.b; }
};
// Lives outside the fixture because the hooks are plain function pointers and have no object to
// record into. It therefore survives from test to test until SetUp clears it.
std::vector<HookCall> s_Calls;

void RecordTextureQuality(int anisotropicMode, int masterTextureLimit)
{
    // The mode is widened to float to fit the shared record; small integers convert exactly, so
    // comparing them stays reliable.
    s_Calls.push_back({"texture", float(anisotropicMode), masterTextureLimit});
}
void RecordLODSettings(float bias, int maximumLODLevel)
{
    s_Calls.push_back({"lod", bias, maximumLODLevel});
}
// Has static lifetime, so the address given to SetQualitySettingsHooks stays valid however long
// the hooks are installed.
const QualitySettingsHooks kRecordingHooks = {&RecordTextureQuality, &RecordLODSettings};

class QualitySettingsTest : public testing::Test
{
protected:
    // The order matters: the config folder is redirected before any preference is used, the
    // classes are registered before objects of them are created, and the player settings that name
    // the preferences' key are in their slot before a test reads or writes a preference.
    void SetUp() override
    {
        // Preferences go to a folder of the test's own, never the user's.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the value because an unset variable and an empty one are different
        // states, and TearDown has to bring back the right one.
        m_HadConfigHome = old != nullptr;
        m_OldConfigHome = old != nullptr ? old : "";
        ::setenv("XDG_CONFIG_HOME", m_ConfigHome.Path("").c_str(), 1);

        StartTestClassRegistry({&RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_PlayerSettings, &RegisterClass_QualitySettings});
        // The preferences' key is named after the game.
        auto* player = static_cast<PlayerSettings*>(
            Object::CreateObjectOfClass(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        player->companyName = "Tavix Tests";
        player->productName = "Quality";
        SetManagerSlot(kPlayerSettingsSlot, player);
        m_Settings = NewSettings();
        // Drops what an earlier test, or the creation of the manager above, may have recorded.
        s_Calls.clear();
        SetQualitySettingsHooks(&kRecordingHooks);
        // A known size, so a test can tell that a request made for a quality change repeats the
        // current 800 x 600.
        m_Screen.SetScreenSize(800, 600);
        SetScreenManagerInstance(&m_Screen);
    }
    // The screen manager is a member of the fixture and dies with it, so the global pointer to it
    // is cleared first; the hooks go too, before the objects are destroyed.
    void TearDown() override
    {
        SetScreenManagerInstance(nullptr);
        SetQualitySettingsHooks(nullptr);
        // Tests create managers freely, some in loops, and never delete them; they are cleaned up
        // here together.
        DestroyObjectsOfClassForTests(Object::kClassID);
        if (m_HadConfigHome)
            ::setenv("XDG_CONFIG_HOME", m_OldConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // A manager with the built-in levels, as code creates it.
    static QualitySettings* NewSettings()
    {
        auto* settings = static_cast<QualitySettings*>(
            Object::CreateObjectOfClass(QualitySettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Fills in the six built-in levels. A test that wants to see values come from the stored
        // data alone creates its object directly and leaves this call out.
        settings->Reset();
        return settings;
    }
    // A pending width of -1 means that nothing was requested. Tests call ApplyPendingRequests to
    // return to that state before the next check.
    bool ResolutionRequested() const { return m_Screen.GetPendingWidth() != -1; }

    TemporaryFolder m_ConfigHome;
    bool m_HadConfigHome = false;
    std::string m_OldConfigHome;
    ScreenManager m_Screen;
    QualitySettings* m_Settings = nullptr;
};

// Appends the float's four bytes by way of an integer with the same bits, so floats and integers
// share one byte order. 1.5f, for example, goes out as the integer 0x3FC00000.
void PutFloat(Bytes& out, float value)
{
    // Copying the bytes keeps the bit pattern; a cast would convert the value, and reading through
    // an SInt32 pointer would break the aliasing rules.
    SInt32 bits;
    std::memcpy(&bits, &value, 4);
    PutSInt32(out, bits);
}
} // namespace

TEST_F(QualitySettingsTest, ResetInstallsTheSixBuiltinLevelsWithGoodCurrent)
{
    // Indices count from 0, so 3 is the fourth name in the list below, "Good".
    EXPECT_EQ(m_Settings->GetCurrentIndex(), 3);
    const EngineVector<EngineString> names = m_Settings->LevelNames();
    EXPECT_EQ(names, (EngineVector<EngineString>{"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"}));
    const QualitySetting& fastest = m_Settings->m_QualitySettings[0];
    EXPECT_EQ(fastest.textureQuality, 1);
    EXPECT_EQ(fastest.lodBias, 0.3f);
    EXPECT_EQ(fastest.shadowProjection, 1);
    const QualitySetting& good = m_Settings->GetCurrent();
    EXPECT_EQ(good.pixelLightCount, 2);
    EXPECT_EQ(good.shadowCascades, 2);
    EXPECT_TRUE(good.softVegetation);
    EXPECT_EQ(good.vSyncCount, 1);
    // Reads through the current level, so it also shows that index 3 is the one in use.
    EXPECT_EQ(m_Settings->CurrentShadowDistance(), 40.0f);
    const QualitySetting& fantastic = m_Settings->m_QualitySettings[5];
    EXPECT_EQ(fantastic.shadowCascades, 4);
    EXPECT_EQ(fantastic.shadowDistance, 150.0f);
    EXPECT_EQ(fantastic.antiAliasing, 2);
    EXPECT_EQ(fantastic.lodBias, 2.0f);
}

TEST_F(QualitySettingsTest, TypeTreeCarriesTheVersionsAndMetaFlagsOfBothLayouts)
{
    const TypeTree tree = TreeOf(*m_Settings);
    EXPECT_EQ(tree.m_Type, "QualitySettings");
    EXPECT_EQ(tree.m_Version, 5);
    const char* fields[] = {"m_CurrentQuality", "m_QualitySettings", "m_StrippedMaximumLODLevel"};
    // Parallel to the names above: the first two fields carry 0x800, the stripped LOD level
    // carries no flag.
    const UInt32 flags[] = {0x800, 0x800, 0};
    // Must stop the test on a mismatch, because the loop indexes the two fixed arrays once per
    // child.
    ASSERT_EQ(tree.m_Children.size(), 3u);
    int i = 0;
    for (const TypeTree& field : tree.m_Children)
    {
        EXPECT_EQ(field.m_Name, fields[i]);
        // The alignment bits are masked out so that the comparison covers just the remaining
        // flags.
        EXPECT_EQ(field.m_MetaFlags & ~UInt32(kAlignAfter | kChildAligns), flags[i]);
        ++i;
    }
    // Follows the list down to the node describing one element, which has a version of its own: 2,
    // against 5 for the manager.
    const TypeTree* level = FindTypeTreeNodeByPath(tree, "m_QualitySettings.Array.data");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->m_Type, "QualitySetting");
    EXPECT_EQ(level->m_Version, 2);
    // In storage order; the byte-level test below lays out its values in this same sequence.
    const char* levelFields[] = {
        "name",           "pixelLightCount", "shadows",        "shadowResolution", "shadowProjection",
        "shadowCascades", "shadowDistance",  "blendWeights",   "textureQuality",   "anisotropicTextures",
        "antiAliasing",   "softParticles",   "softVegetation", "vSyncCount",       "lodBias",
        "maximumLODLevel"};
    ASSERT_EQ(level->m_Children.size(), std::size(levelFields));
    i = 0;
    for (const TypeTree& field : level->m_Children)
    {
        SCOPED_TRACE(levelFields[i]);
        EXPECT_EQ(field.m_Name, levelFields[i]);
        // softVegetation has the lowest bit set on top of the common 0x800, giving 0x801.
        const UInt32 expected = std::strcmp(levelFields[i], "softVegetation") == 0 ? 0x801u : 0x800u;
        EXPECT_EQ(field.m_MetaFlags & ~UInt32(kAlignAfter | kChildAligns), expected);
        ++i;
    }

    // Plain data: nothing is referenced.
    EngineSet<SInt32> dependencies;
    CollectDependencies(*m_Settings, dependencies);
    // The set holds the manager's own ID and nothing else.
    EXPECT_EQ(dependencies, EngineSet<SInt32>{m_Settings->GetInstanceID()});
}

// Pins the exact bytes, so reordering, adding or resizing a field fails here even if writer and
// reader still agree with each other.
TEST_F(QualitySettingsTest, ALevelIsStoredAsItsNameTenValuesTwoFlagsAndThreeValues)
{
    m_Settings->m_QualitySettings.resize(1);
    m_Settings->m_QualitySettings[0] = GetBuiltinQualityLevel(4); // "Beautiful"
    // The list now has one entry, so the index moves from 3 to 0 to stay inside it.
    m_Settings->m_CurrentQuality = 0;
    m_Settings->m_StrippedMaximumLODLevel = 2;
    Bytes expected;
    // The current index comes first, then the number of levels, then the level itself.
    PutSInt32(expected, 0);
    PutSInt32(expected, 1);
    PutString(expected, "Beautiful", true);
    // pixelLightCount, shadows, shadowResolution, shadowProjection and shadowCascades; the
    // distance follows as the sixth of the ten values.
    for (SInt32 value : {3, 2, 2, 1, 2})
        PutSInt32(expected, value);
    PutFloat(expected, 70.0f);
    // blendWeights, textureQuality, anisotropicTextures and antiAliasing.
    for (SInt32 value : {4, 0, 2, 2})
        PutSInt32(expected, value);
    // softParticles and softVegetation take one byte each; two zero bytes then pad to the next
    // four-byte boundary, where vSyncCount starts.
    expected.insert(expected.end(), {1, 1, 0, 0});
    PutSInt32(expected, 1);
    PutFloat(expected, 1.5f);
    PutSInt32(expected, 0);
    // The stripped maximum LOD level belongs to the manager, so it follows the whole list.
    PutSInt32(expected, 2);
    EXPECT_EQ(Written(*m_Settings), expected);
}

TEST_F(QualitySettingsTest, EveryReaderRestoresTheLevels)
{
    // These values differ from the built-in ones, so a reader that skipped a field and left a
    // default would be noticed.
    m_Settings->m_QualitySettings[1].name = "Renamed";
    m_Settings->m_QualitySettings[2].maximumLODLevel = 5;
    m_Settings->m_QualitySettings[5].softParticles = false;
    m_Settings->m_CurrentQuality = 4;
    m_Settings->m_StrippedMaximumLODLevel = 1;
    const StoredForm stored = Store(*m_Settings);

    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        // Created without Reset, so the levels found afterwards must have come from the reader.
        auto* read = static_cast<QualitySettings*>(
            Object::CreateObjectOfClass(QualitySettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        LogCapture log;
        ASSERT_TRUE(ReadThrough(reader, *read, stored));
        EXPECT_EQ(log.Entries(), 0u);
        // Writing the object again must give the same bytes, which covers every stored field at
        // once; the checks below name a few values to make a failure easier to read.
        EXPECT_EQ(Written(*read), stored.bytes);
        EXPECT_EQ(read->GetCurrentIndex(), 4);
        EXPECT_EQ(read->LevelNames()[1], "Renamed");
        EXPECT_EQ(read->m_QualitySettings[2].maximumLODLevel, 5);
    }
}

// Counts that allow only certain values drop to the next lower allowed one, such as 6 to 4 for
// antialiasing, while plain ranges are cut at their ends. A value below the smallest allowed one
// is raised to it: 0 cascades become 1.
TEST_F(QualitySettingsTest, StoredValuesOutOfRangeAreClampedAsTheyAreRead)
{
    const struct
    {
        const char* name;
        // Puts the bad value straight into the field, past the clamping setters.
        std::function<void(QualitySetting&)> store;
        std::function<bool(const QualitySetting&)> loaded;
    } cases[] = {
        {"antiAliasing 6 -> 4", [](QualitySetting& l) { l.antiAliasing = 6; },
         [](const QualitySetting& l) { return l.antiAliasing == 4; }},
        {"antiAliasing 3 -> 2", [](QualitySetting& l) { l.antiAliasing = 3; },
         [](const QualitySetting& l) { return l.antiAliasing == 2; }},
        {"antiAliasing 1 -> 0", [](QualitySetting& l) { l.antiAliasing = 1; },
         [](const QualitySetting& l) { return l.antiAliasing == 0; }},
        {"antiAliasing 16 -> 8", [](QualitySetting& l) { l.antiAliasing = 16; },
         [](const QualitySetting& l) { return l.antiAliasing == 8; }},
        {"shadowCascades 3 -> 2", [](QualitySetting& l) { l.shadowCascades = 3; },
         [](const QualitySetting& l) { return l.shadowCascades == 2; }},
        {"shadowCascades 0 -> 1", [](QualitySetting& l) { l.shadowCascades = 0; },
         [](const QualitySetting& l) { return l.shadowCascades == 1; }},
        {"shadowCascades 9 -> 4", [](QualitySetting& l) { l.shadowCascades = 9; },
         [](const QualitySetting& l) { return l.shadowCascades == 4; }},
        {"blendWeights 0 -> 1", [](QualitySetting& l) { l.blendWeights = 0; },
         [](const QualitySetting& l) { return l.blendWeights == 1; }},
        {"blendWeights 3 -> 2", [](QualitySetting& l) { l.blendWeights = 3; },
         [](const QualitySetting& l) { return l.blendWeights == 2; }},
        {"lodBias -1 -> 0", [](QualitySetting& l) { l.lodBias = -1.0f; },
         [](const QualitySetting& l) { return l.lodBias == 0.0f; }},
        {"shadowDistance -5 -> 0", [](QualitySetting& l) { l.shadowDistance = -5.0f; },
         [](const QualitySetting& l) { return l.shadowDistance == 0.0f; }},
        {"ranges",
         [](QualitySetting& l)
         {
             l.pixelLightCount = -2;
             l.shadows = 7;
             l.shadowResolution = -1;
             l.shadowProjection = 4;
             l.textureQuality = 9;
             l.anisotropicTextures = -3;
             l.vSyncCount = 5;
             l.maximumLODLevel = 12;
         },
         [](const QualitySetting& l)
         {
             // Each field ends at the nearer limit: shadows 7 becomes 2, textureQuality 9 becomes
             // 3, maximumLODLevel 12 becomes 7, and negative values become 0.
             return l.pixelLightCount == 0 && l.shadows == 2 && l.shadowResolution == 0 && l.shadowProjection == 1 &&
                    l.textureQuality == 3 && l.anisotropicTextures == 0 && l.vSyncCount == 2 && l.maximumLODLevel == 7;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the bad value of the previous case, so each case tests its own fields alone.
        m_Settings->Reset();
        c.store(m_Settings->m_QualitySettings[2]);
        // Also out of range: with six levels, 10 must load as 5.
        m_Settings->m_CurrentQuality = 10;
        // Writing keeps the bad values as they are, so whatever is corrected below was corrected
        // by reading.
        const Bytes bytes = Written(*m_Settings);
        const TypeTree tree = TreeOf(*m_Settings);
        // Both ways of reading must clamp: the direct one that takes the bytes in today's layout,
        // and the one that finds fields by name through the type tree.
        for (bool byName : {false, true})
        {
            QualitySettings* read = NewSettings();
            if (byName)
                ASSERT_TRUE(SafeRead(*read, tree, bytes));
            else
                Read(*read, bytes);
            EXPECT_TRUE(c.loaded(read->m_QualitySettings[2]));
            EXPECT_EQ(read->GetCurrentIndex(), 5);
        }
    }
}

TEST_F(QualitySettingsTest, AnEmptyLevelListLoadsAsOneGoodLevel)
{
    m_Settings->m_QualitySettings.clear();
    m_Settings->m_CurrentQuality = 2;
    const Bytes bytes = Written(*m_Settings);
    // Starts with six levels, so a size of 1 afterwards shows that the old list was dropped and
    // replaced.
    QualitySettings* read = NewSettings();
    Read(*read, bytes);
    ASSERT_EQ(read->m_QualitySettings.size(), 1u);
    EXPECT_EQ(read->LevelNames()[0], "Good");
    // The stored index 2 lies beyond the single level and is pulled back to 0.
    EXPECT_EQ(read->GetCurrentIndex(), 0);
    // A whole copy of the built-in level.
    const QualitySetting& level = read->m_QualitySettings[0];
    const QualitySetting& builtin = GetBuiltinQualityLevel(3);
    EXPECT_EQ(level.pixelLightCount, builtin.pixelLightCount);
    EXPECT_EQ(level.shadowDistance, builtin.shadowDistance);
    EXPECT_EQ(level.shadowCascades, builtin.shadowCascades);
    EXPECT_EQ(level.softVegetation, builtin.softVegetation);
    EXPECT_EQ(level.vSyncCount, builtin.vSyncCount);
    EXPECT_EQ(level.lodBias, builtin.lodBias);
}

namespace
{
// A level as files before version 2 stored it: a few of today's fields, no name.
struct OldQualitySettingLayout
{
    // Gives the same type name as the real level, so the stored tree describes an older version of
    // that type rather than another type.
    static const char* GetTypeString() { return "QualitySetting"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        // Only these two fields are stored; the test for versions 3 and 2 expects the others to
        // keep their built-in values.
        transfer.Transfer(pixelLightCount, "pixelLightCount");
        transfer.Transfer(antiAliasing, "antiAliasing");
    }
    SInt32 pixelLightCount = 0;
    SInt32 antiAliasing = 0;
};

// QualitySettings of version 4: today's list with the per-platform defaults after it.
struct Version4Layout
{
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(4);
        transfer.Transfer(current, "m_CurrentQuality");
        transfer.Transfer(levels, "m_QualitySettings");
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        transfer.Transfer(web, "m_DefaultWebPlayerQuality");
        transfer.Transfer(mobile, "m_DefaultMobileQuality");
        transfer.Transfer(editor, "m_EditorQuality");
    }
    SInt32 current = 0;
    EngineVector<QualitySetting> levels;
    // standalone is the only one holding 1, and current is 0, so an index of 1 after reading can
    // come from no other field.
    SInt32 standalone = 1, web = 4, mobile = 0, editor = 5;
};

// QualitySettings of version 3 or 2: one field per built-in level, and no list.
struct NamedLevelsLayout
{
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The version is a setting of the struct and is not stored as a field, which lets one
        // layout stand for both versions.
        transfer.SetVersion(version);
        transfer.Transfer(current, "m_CurrentQuality");
        const char* names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
        // Each level is a separate field under its built-in name, so the position in the list
        // comes from the name.
        for (int i = 0; i < 6; ++i)
            transfer.Transfer(levels[i], names[i]);
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
    }
    SInt32 version = 3;
    SInt32 current = 0;
    OldQualitySettingLayout levels[6];
    // Differs from current, so the test can see which of the two becomes the index.
    SInt32 standalone = 2;
};
} // namespace

// The stored current index is 0 and the standalone default is 1; the default wins. A list of
// exactly six levels takes the built-in names whatever it stored.
TEST_F(QualitySettingsTest, Version4FilesTakeTheStandaloneDefaultAndNameASixLevelList)
{
    Version4Layout older;
    for (int i = 0; i < 6; ++i)
    {
        older.levels.push_back(GetBuiltinQualityLevel(i));
        // Names unlike the built-in ones, so the renaming shows, and so does its absence in the
        // four-level case.
        older.levels.back().name = "Level " + std::to_string(i);
    }
    serializetest::StoredLayout stored = serializetest::StoreLayout(older);
    ASSERT_TRUE(SafeRead(*m_Settings, stored.tree, stored.bytes));
    EXPECT_EQ(m_Settings->GetCurrentIndex(), 1);
    EXPECT_EQ(m_Settings->LevelNames(),
              (EngineVector<EngineString>{"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"}));

    // Another count keeps its names.
    older.levels.resize(4);
    // The last index of the shortened list, still in range, so it is taken as it is.
    older.standalone = 3;
    stored = serializetest::StoreLayout(older);
    QualitySettings* read = NewSettings();
    ASSERT_TRUE(SafeRead(*read, stored.tree, stored.bytes));
    EXPECT_EQ(read->GetCurrentIndex(), 3);
    EXPECT_EQ(read->LevelNames()[0], "Level 0");
    EXPECT_EQ(read->LevelNames().size(), 4u);
}

TEST_F(QualitySettingsTest, Version3And2FilesReadTheirNamedLevelsOverTheBuiltinOnes)
{
    for (SInt32 version : {3, 2})
    {
        SCOPED_TRACE(version);
        NamedLevelsLayout older;
        older.version = version;
        for (int i = 0; i < 6; ++i)
        {
            // A different count for each level, 10 to 15, so swapped levels would be caught.
            older.levels[i].pixelLightCount = 10 + i;
            older.levels[i].antiAliasing = 4;
        }
        const serializetest::StoredLayout stored = serializetest::StoreLayout(older);
        QualitySettings* read = NewSettings();
        // Six levels must come back even from a shortened list, so the upgrade cannot simply write
        // over whatever entries are there.
        read->m_QualitySettings.resize(2); // replaced whole
        ASSERT_TRUE(SafeRead(*read, stored.tree, stored.bytes));
        ASSERT_EQ(read->m_QualitySettings.size(), 6u);
        EXPECT_EQ(read->GetCurrentIndex(), 2);
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE(i);
            const QualitySetting& level = read->m_QualitySettings[i];
            const QualitySetting& builtin = GetBuiltinQualityLevel(i);
            EXPECT_EQ(level.name, builtin.name);
            EXPECT_EQ(level.pixelLightCount, 10 + i);
            EXPECT_EQ(level.antiAliasing, 4);
            // The old layout has no such field, so the built-in value must show through.
            EXPECT_EQ(level.shadowDistance, builtin.shadowDistance);
            EXPECT_EQ(level.lodBias, builtin.lodBias);
            // Version 2 knew only one shadow projection.
            EXPECT_EQ(level.shadowProjection, version == 2 ? 0 : 1);
        }
    }
}

// With four levels, a preference of 10 becomes 3 and -5 becomes 0. Without a stored preference the
// index already in the manager, 2, is kept.
TEST_F(QualitySettingsTest, AwakeTakesTheStoredPreferenceWithinTheLevelList)
{
    m_Settings->m_QualitySettings.resize(4);
    const struct
    {
        bool stored;
        int preference, expected;
    } cases[] = {{true, 10, 3}, {true, -5, 0}, {true, 1, 1}, {false, 0, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preference);
        if (c.stored)
            ASSERT_TRUE(PlayerPrefs::SetInt("TavixGraphicsQuality", c.preference));
        else
            PlayerPrefs::DeleteKey("TavixGraphicsQuality");
        // Awaking changes the index, so it is put back for each case; the case without a
        // preference depends on it.
        m_Settings->m_CurrentQuality = 2;
        s_Calls.clear();
        m_Settings->AwakeObject(kAwakeLoadFinished);
        EXPECT_EQ(m_Settings->GetCurrentIndex(), c.expected);
        // The level is applied, without touching the screen.
        const QualitySetting& level = m_Settings->m_QualitySettings[c.expected];
        // One apply gives exactly two calls, texture first and then LOD, with the values of the
        // chosen level.
        EXPECT_EQ(s_Calls, (std::vector<HookCall>{{"texture", float(level.anisotropicTextures), level.textureQuality},
                                                  {"lod", level.lodBias, level.maximumLODLevel}}));
        EXPECT_FALSE(ResolutionRequested());
    }
}

TEST_F(QualitySettingsTest, SetQualityLevelStopsAtTheEndsAndAlwaysStoresThePreference)
{
    m_Settings->SetQualityLevel(0, false);
    // Changed behind the manager's back: the level is already the lowest and cannot move, so
    // finding 0 afterwards proves that the preference is written even when the index stays the
    // same.
    ASSERT_TRUE(PlayerPrefs::SetInt("TavixGraphicsQuality", 4));
    m_Settings->DecreaseLevel(false);
    EXPECT_EQ(m_Settings->GetCurrentIndex(), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("TavixGraphicsQuality", -1), 0);

    m_Settings->SetQualityLevel(17, false);
    EXPECT_EQ(m_Settings->GetCurrentIndex(), 5);
    m_Settings->IncreaseLevel(false);
    EXPECT_EQ(m_Settings->GetCurrentIndex(), 5);
    EXPECT_EQ(PlayerPrefs::GetInt("TavixGraphicsQuality", -1), 5);
    m_Settings->SetQualityLevel(-3, false);
    EXPECT_EQ(m_Settings->GetCurrentIndex(), 0);
}

// Both conditions are needed: the caller allows expensive changes, and antialiasing or sync
// differs between the two levels. The last case differs in antialiasing but is not allowed to
// touch the screen.
TEST_F(QualitySettingsTest, ExpensiveChangesRebuildTheScreenOnlyWhenAntialiasingOrSyncDiffer)
{
    const struct
    {
        int from, to;
        bool expensive, requested;
    } cases[] = {
        {3, 4, true, true},   // antialiasing 0 -> 2
        {2, 3, true, true},   // sync 0 -> 1
        {4, 5, true, false},  // same antialiasing and sync
        {0, 1, true, false},  // same antialiasing and sync
        {3, 4, false, false}, // cheap changes only
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << (c.expensive ? " expensive" : ""));
        m_Settings->SetQualityLevel(c.from, false);
        // Clears any pending request, so the check below sees only the step from c.from to c.to.
        m_Screen.ApplyPendingRequests();
        m_Settings->SetQualityLevel(c.to, c.expensive);
        EXPECT_EQ(ResolutionRequested(), c.requested);
        if (c.requested)
        {
            // The request repeats the present size: the aim is to rebuild the screen, not to
            // resize it.
            EXPECT_EQ(m_Screen.GetPendingWidth(), 800);
            EXPECT_EQ(m_Screen.GetPendingHeight(), 600);
        }
        m_Screen.ApplyPendingRequests();
    }
}

TEST_F(QualitySettingsTest, AntiAliasingSetterRequestsAResolutionOnlyForAChangeAndStoresTheClampedCount)
{
    m_Settings->SetQualityLevel(4, false); // "Beautiful": antialiasing 2
    m_Settings->AssignAntiAliasing(2);
    EXPECT_FALSE(ResolutionRequested());
    // The level already has 2, and 3 is clamped back to 2, yet a request is expected: it is the
    // value passed in that counts as different, not the clamped one.
    m_Settings->AssignAntiAliasing(3);
    EXPECT_EQ(m_Settings->GetCurrent().antiAliasing, 2);
    EXPECT_TRUE(ResolutionRequested());
    m_Screen.ApplyPendingRequests();
    m_Settings->AssignAntiAliasing(8);
    EXPECT_EQ(m_Settings->GetCurrent().antiAliasing, 8);
    EXPECT_TRUE(ResolutionRequested());

    // Sync likewise.
    m_Screen.ApplyPendingRequests();
    // "Beautiful" already has a sync count of 1, so nothing changes.
    m_Settings->AssignVSyncCount(1);
    EXPECT_FALSE(ResolutionRequested());
    m_Settings->AssignVSyncCount(5);
    EXPECT_EQ(m_Settings->GetCurrent().vSyncCount, 2);
    EXPECT_TRUE(ResolutionRequested());

    // Without a screen manager there is nothing to ask.
    SetScreenManagerInstance(nullptr);
    // The value must still be stored when no request can be made.
    m_Settings->AssignAntiAliasing(0);
    EXPECT_EQ(m_Settings->GetCurrent().antiAliasing, 0);
}

TEST_F(QualitySettingsTest, SettersClampAndReapplyTheLevelWhereTheyMust)
{
    m_Settings->SetQualityLevel(3, false);
    m_Settings->m_StrippedMaximumLODLevel = 2;
    // Choosing the level above called the hooks; those calls are not part of what is tested.
    s_Calls.clear();

    // These five setters change or clamp their field without calling the hooks; the three after
    // them would call the hooks but are given the value already in place.
    m_Settings->AssignShadowCascades(3);
    m_Settings->AssignShadowProjection(-4);
    m_Settings->AssignShadowDistance(-1.0f);
    m_Settings->AssignPixelLightCount(7);
    m_Settings->AssignSoftVegetation(false);
    m_Settings->AssignLodBias(1.0f);      // unchanged
    m_Settings->AssignMaximumLODLevel(0); // unchanged
    m_Settings->AssignBlendWeights(2);    // unchanged
    EXPECT_TRUE(s_Calls.empty());
    // A reference into the level list, still read after the setters below; it holds because the
    // list is not resized and the current level stays the same.
    const QualitySetting& good = m_Settings->GetCurrent();
    EXPECT_EQ(good.shadowCascades, 2);
    EXPECT_EQ(good.shadowProjection, 0);
    EXPECT_EQ(good.shadowDistance, 0.0f);
    EXPECT_EQ(good.pixelLightCount, 7);
    EXPECT_FALSE(good.softVegetation);

    // Changes re-apply the level; the stripped floor raises the maximum LOD level.
    m_Settings->AssignLodBias(-2.0f);
    // Differs from the stored 0, so the level is applied again, but the floor of 2 is higher and
    // the hook still receives 2. The 5 on the next line is above the floor and passes unchanged.
    m_Settings->AssignMaximumLODLevel(1);
    m_Settings->AssignMaximumLODLevel(5);
    // Clamped to the 2 it already had, but as 3 was passed in, the level is applied once more.
    m_Settings->AssignBlendWeights(3);
    EXPECT_EQ(good.lodBias, 0.0f);
    EXPECT_EQ(good.blendWeights, 2);
    // One texture and LOD pair for each of the four setters above, in call order.
    EXPECT_EQ(s_Calls, (std::vector<HookCall>{{"texture", 1, 0},
                                              {"lod", 0.0f, 2},
                                              {"texture", 1, 0},
                                              {"lod", 0.0f, 2},
                                              {"texture", 1, 0},
                                              {"lod", 0.0f, 5},
                                              {"texture", 1, 0},
                                              {"lod", 0.0f, 5}}));
    EXPECT_FALSE(ResolutionRequested());
}

TEST_F(QualitySettingsTest, WithoutHooksApplyingALevelDoesNothingAndInstanceIsSlot13)
{
    SetQualitySettingsHooks(nullptr);
    m_Settings->ApplyCurrentLevel(-1, true);
    EXPECT_TRUE(s_Calls.empty());
    // The manager exists but SetUp put only the player settings in a slot, so Instance goes by the
    // slot and not by which objects exist.
    EXPECT_EQ(QualitySettings::Instance(), nullptr);
    SetManagerSlot(kQualitySettingsSlot, m_Settings);
    EXPECT_EQ(QualitySettings::Instance(), m_Settings);
}
