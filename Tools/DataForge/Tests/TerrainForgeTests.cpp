// Terrain objects forged into a serialized file in both byte orders and read back: a wind zone keeps its mode and
// every strength.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Terrain/WindZone.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeTerrain.h"

#include <gtest/gtest.h>

using namespace serializetest;

namespace
{
// The same path ID is used to add the zone to the forge and to ask the reader for it, so the two
// calls must agree.
constexpr SInt32 kZoneID = 7;

// Needs only the class registry, without pointer hooks, as the test compares plain values and no
// references.
class TerrainForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_Behaviour, &RegisterClass_WindZone});
    }
    void TearDown() override
    {
        // Also destroys the forged source zone, which the test leaves alive; this happens before
        // the registry is reset.
        DestroyObjectsOfClassForTests(Object::kClassID);
        ResetClassRegistry();
    }
};
} // namespace

// Forges one wind zone, then writes and reads it once per byte order, checking the mode and each
// number against the values set here.
TEST_F(TerrainForgeTest, ForgedWindZoneReadsBackInBothByteOrders)
{
    WindZoneForge breeze;
    breeze.mode = WindZone::kSpherical;
    // The five numbers differ from one another, so two fields read in the wrong order would show.
    // Each is a sum of powers of two, such as 12.5 = 8 + 4 + 0.5, and is exact as a float, which
    // allows plain equality below.
    breeze.radius = 12.5f;
    breeze.windMain = 0.75f;
    breeze.windTurbulence = 0.25f;
    breeze.windPulseMagnitude = 2.0f;
    breeze.windPulseFrequency = 0.125f;
    DataForge forge;
    forge.AddObject(kZoneID, *ForgeWindZone(breeze));
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        Object* object = nullptr;
        bool converted = false;
        memory.file.ReadObject(kZoneID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        // The cast gives null both when nothing was read and when the object is of another class,
        // so the one check below covers both cases.
        auto* zone = dynamic_cast<WindZone*>(object);
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(zone->GetMode(), WindZone::kSpherical);
        EXPECT_EQ(zone->GetRadius(), 12.5f);
        EXPECT_EQ(zone->GetWindMain(), 0.75f);
        EXPECT_EQ(zone->GetWindTurbulence(), 0.25f);
        EXPECT_EQ(zone->GetWindPulseMagnitude(), 2.0f);
        EXPECT_EQ(zone->GetWindPulseFrequency(), 0.125f);
        // Removes this pass's copy before the next byte order is read under the same path ID.
        DestroyObjectInstance(object);
    }
}
