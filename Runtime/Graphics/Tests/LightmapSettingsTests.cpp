/*
 * Checks how the lightmap settings manager keeps lightmap sets, turns them into a table of device
 * texture ids, and is stored and read back. The fixture registers the classes, installs a
 * recording device and wakes one manager in its slot; the tests then write through the setters and
 * compare what the getters return. Object references and device ids are compared separately,
 * because a set can refer to an object that is gone while its table entry holds zero. The
 * stored-form test looks at the type tree and the byte count before it examines the copies made by
 * the readers.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/LightProbeGroup.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
class LightmapSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Classes come first, then the device, then the manager, since each later step builds on
        // the earlier ones.
        StartTestClassRegistry({&RegisterClass_LevelGameManager, &RegisterClass_LightmapSettings,
                                &RegisterClass_Texture2D, &RegisterClass_LightProbeGroup});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_Settings.Make(kLightmapSettingsSlot);
        m_Settings->AwakeObject(kAwakeFromCode);
    }
    void TearDown() override
    {
        // The manager goes before the sweep over the remaining objects, and the device goes last
        // because the textures got their ids while it was installed.
        m_Settings.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    // Builds a set with its first two references filled. The third keeps its default, and a null
    // pointer leaves that reference empty.
    LightmapData Set(Texture2D* lightmap, Texture2D* indirect)
    {
        LightmapData data;
        data.m_Lightmap = lightmap;
        data.m_IndirectLightmap = indirect;
        return data;
    }

    // The device is handed over to SetGfxDevice and ended by DestroyGfxDevice, so the fixture must
    // not delete it.
    RecordingGfxDevice* m_Device = nullptr;
    ScopedManager<LightmapSettings> m_Settings;
};

TEST_F(LightmapSettingsTest, DefaultsAreDualModeWithoutDualInForward)
{
    EXPECT_EQ(LightmapSettings::Instance(), m_Settings.Get());
    EXPECT_EQ(m_Settings->GetLightmapsMode(), kLightmapsModeDual);
    EXPECT_EQ(m_Settings->GetLightmapTextureCount(), 0);
    EXPECT_EQ(m_Settings->GetLightProbesInstanceID(), 0);
    EXPECT_FALSE(m_Settings->GetUseDualLightmapsInForward());
    // The flag is raised before the loop, so the false results there come from the mode and not
    // from the flag's default.
    m_Settings->SetUseDualLightmapsInForward(true);
    EXPECT_TRUE(m_Settings->GetUseDualLightmapsInForward());
    // The forward flag means nothing outside dual mode.
    for (int mode : {0, 2, 7})
    {
        m_Settings->SetLightmapsMode(mode);
        EXPECT_FALSE(m_Settings->GetUseDualLightmapsInForward()) << mode;
    }
}

TEST_F(LightmapSettingsTest, TableHoldsEachSetsDeviceTexturesAndZeroForMissingOnes)
{
    Texture2D* far = NewObject<Texture2D>();
    Texture2D* near = NewObject<Texture2D>();
    Texture2D* gone = NewObject<Texture2D>();
    // The id is read while the object still exists; after the next line the pointer must not be
    // followed, and only the number is used.
    const SInt32 goneID = gone->GetInstanceID();
    DestroyObjectByInstanceID(goneID);
    // Zero stands for a missing texture, so the comparisons below would prove little if a live
    // texture also had id zero.
    ASSERT_NE(far->GetTextureID(), 0u);

    // This reference is not null: it carries an instance id whose object has been destroyed. Its
    // table entry must come out as zero, just like that of a null reference.
    LightmapData dangling;
    dangling.m_Lightmap.SetInstanceID(goneID);
    // Three sets cover both textures present, one null, and one destroyed. Each set keeps its own
    // table entry, so the indices of sets and table stay in step even where nothing can be shown.
    m_Settings->SetLightmaps({Set(far, near), Set(near, nullptr), dangling});
    ASSERT_EQ(m_Settings->GetLightmapTextureCount(), 3);
    EXPECT_EQ(m_Settings->GetLightmapTexture(0).lightmap, far->GetTextureID());
    EXPECT_EQ(m_Settings->GetLightmapTexture(0).indirectLightmap, near->GetTextureID());
    EXPECT_EQ(m_Settings->GetLightmapTexture(0).thirdLightmap, 0u);
    EXPECT_EQ(m_Settings->GetLightmapTexture(1).lightmap, near->GetTextureID());
    EXPECT_EQ(m_Settings->GetLightmapTexture(1).indirectLightmap, 0u);
    EXPECT_EQ(m_Settings->GetLightmapTexture(2).lightmap, 0u);

    m_Settings->SetLightmaps({});
    EXPECT_EQ(m_Settings->GetLightmapTextureCount(), 0);
}

TEST_F(LightmapSettingsTest, AppendingPastTheLimitLogsAndLeavesTheExtraSetsEmpty)
{
    Texture2D* old = NewObject<Texture2D>();
    Texture2D* added = NewObject<Texture2D>();
    // Starting at 250 leaves room for 254 - 250 = 4 more, so an append of 10 crosses the limit
    // partway through.
    m_Settings->SetLightmaps(LightmapSettings::Lightmaps(250, Set(old, nullptr)));

    LogCapture log;
    m_Settings->AppendLightmaps(LightmapSettings::Lightmaps(10, Set(added, old)));
    EXPECT_TRUE(log.Holds("Can't append 10 lightmaps, since that would exceed the 254 lightmaps limit. Appending only "
                          "4 lightmaps. Objects that use lightmaps past that limit won't get proper lightmaps.",
                          "Runtime/Graphics/LightmapSettings"))
        << log.Text();
    // The list still grows by all ten sets, to 260. Only the contents of the last six are dropped,
    // so an index past the limit finds an empty set rather than running off the end.
    ASSERT_EQ(m_Settings->GetLightmaps().size(), 260u);
    ASSERT_EQ(m_Settings->GetLightmapTextureCount(), 260);
    for (int i = 0; i < 260; ++i)
    {
        // Indices 0 to 249 keep the old texture, 250 to 253 hold the four appended sets, and 254
        // to 259 have no reference.
        const SInt32 expected = i < 250 ? old->GetInstanceID() : i < 254 ? added->GetInstanceID() : 0;
        EXPECT_EQ(m_Settings->GetLightmaps()[i].m_Lightmap.GetInstanceID(), expected) << i;
        // The old sets have no indirect texture, so a nonzero id is expected only for 250 to 253;
        // this shows that the appended sets were copied whole.
        EXPECT_EQ(m_Settings->GetLightmapTexture(i).indirectLightmap, i >= 250 && i < 254 ? old->GetTextureID() : 0u)
            << i;
    }

    // Within the limit nothing is logged.
    m_Settings->SetLightmaps({Set(old, nullptr)});
    LogCapture quiet;
    m_Settings->AppendLightmaps({Set(added, nullptr)});
    EXPECT_EQ(quiet.Entries(), 0u);
    ASSERT_EQ(m_Settings->GetLightmapTextureCount(), 2);
    EXPECT_EQ(m_Settings->GetLightmapTexture(1).lightmap, added->GetTextureID());
}

TEST_F(LightmapSettingsTest, StoredFormRoundTripsWithoutTheThirdTexture)
{
    using namespace transfertest;
    Texture2D* far = NewObject<Texture2D>();
    Texture2D* near = NewObject<Texture2D>();
    LightmapData set = Set(far, near);
    // The third reference is filled so that finding it empty in the copies shows it was left out
    // of the stored form.
    set.m_ThirdLightmap = near;
    m_Settings->SetLightmaps({set, Set(nullptr, far)});
    m_Settings->SetLightmapsMode(2);
    m_Settings->SetBakedColorSpace(1);
    // In mode 2 the getter hides this flag, yet the raw value must still be stored; the end of the
    // test brings it back into view.
    m_Settings->SetUseDualLightmapsInForward(true);
    // A texture's id serves here because the test compares only the number and never uses the
    // object as light probes.
    m_Settings->SetLightProbesInstanceID(far->GetInstanceID());

    const RoundTrip<LightmapSettings> trip =
        RoundTripThroughEveryReader(*m_Settings.Get(), [] { return NewObject<LightmapSettings>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "LightmapSettings");
    const char* const order[] = {"m_LightProbes", "m_Lightmaps", "m_LightmapsMode", "m_BakedColorSpace",
                                 "m_UseDualLightmapsInForward"};
    // The count is asserted first, since the loop advances the child iterator once per name and
    // would otherwise run past the end of a shorter tree.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (const char* name : order)
    {
        EXPECT_EQ(child->m_Name, name);
        // The alignment bit is masked out because it may differ between fields; no other flag may
        // be set.
        EXPECT_EQ(child->m_MetaFlags & ~UInt32(kAlignAfter), 0u) << name;
        ++child;
    }
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LightProbes")->m_Type, "PPtr<LightProbes>");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_LightmapsMode")->m_Type, "int");
    const TypeTree* data = FindTypeTreeNodeByPath(tree, "m_Lightmaps.Array.data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_Type, "LightmapData");
    ASSERT_EQ(data->m_Children.size(), 2u);
    EXPECT_EQ(data->m_Children.front().m_Name, "m_Lightmap");
    EXPECT_EQ(data->m_Children.back().m_Name, "m_IndirectLightmap");
    EXPECT_EQ(data->m_Children.back().m_Type, "PPtr<Texture2D>");
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_UseDualLightmapsInForward")->AlignsAfter());
    // probes (8), count (4), two sets of two references (32), mode, colour space, the flag padded to 4.
    EXPECT_EQ(trip.stored.bytes.size(), 8u + 4u + 32u + 4u + 4u + 4u);

    trip.ForEachCopy(
        [&](LightmapSettings& read)
        {
            // The stored tree has no node for device ids, so the table read below has to be made
            // again in each copy from its references.
            read.AwakeObject(kAwakeFromCode);
            ASSERT_EQ(read.GetLightmaps().size(), 2u);
            EXPECT_EQ(read.GetLightmaps()[0].m_Lightmap.GetInstanceID(), far->GetInstanceID());
            EXPECT_EQ(read.GetLightmaps()[0].m_IndirectLightmap.GetInstanceID(), near->GetInstanceID());
            EXPECT_TRUE(read.GetLightmaps()[0].m_ThirdLightmap.IsNull());
            EXPECT_TRUE(read.GetLightmaps()[1].m_Lightmap.IsNull());
            EXPECT_EQ(read.GetLightmapTexture(1).indirectLightmap, far->GetTextureID());
            EXPECT_EQ(read.GetLightmapsMode(), 2);
            EXPECT_EQ(read.GetBakedColorSpace(), 1);
            EXPECT_EQ(read.GetLightProbesInstanceID(), far->GetInstanceID());
            // Going back to dual mode uncovers the flag, which shows that it survived being stored
            // while another mode was set.
            read.SetLightmapsMode(1);
            EXPECT_TRUE(read.GetUseDualLightmapsInForward());
        });
}

TEST_F(LightmapSettingsTest, LightProbeGroupStoresOnlyItsComponentPart)
{
    LightProbeGroup* group = NewObject<LightProbeGroup>();
    // The tree comes from a newly made group with nothing assigned, and a single child means that
    // the group adds no stored field of its own.
    const TypeTree tree = transfertest::TreeOf(*group);
    EXPECT_EQ(tree.m_Type, "LightProbeGroup");
    EXPECT_EQ(tree.m_Children.size(), 1u); // the game object reference of every component
}
} // namespace
