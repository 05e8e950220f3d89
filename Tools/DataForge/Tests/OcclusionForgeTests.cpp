// Occlusion areas and portals forged into a serialized file in both byte orders and read back, and an area in the
// layout that named its resolution "m_Resolution".

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeOcclusion.h"
#include "Tools/DataForge/ForgeStoredLayout.h"

#include <gtest/gtest.h>

#include <memory>

using namespace serializetest;

namespace
{
// All three objects go into one file; the last is an area written in the older layout beside one
// in the current layout.
constexpr SInt32 kAreaID = 1, kPortalID = 2, kOldAreaID = 3;

// An area as an older layout stored it: the resolution under its former name.
struct OldOcclusionArea
{
    // The order of these calls is the order of the fields in the file, and the strings are the
    // names the reader matches. Reordering or renaming one changes the old layout under test.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(m_GameObject, "m_GameObject");
        transfer.Transfer(m_Size, "m_Size");
        transfer.Transfer(m_Center, "m_Center");
        transfer.Transfer(m_IsViewVolume, "m_IsViewVolume");
        transfer.Transfer(m_IsTargetVolume, "m_IsTargetVolume");
        // The two one-byte flags leave the position off a four-byte boundary; the padding brings
        // it back before the int that follows.
        transfer.Align();
        transfer.Transfer(m_Resolution, "m_Resolution");
    }
    PPtr<GameObject> m_GameObject;
    // These initial values are what the test expects from the old area. The components differ from
    // one another, so a swapped axis, or a size read as a centre, would be noticed.
    Vector3f m_Size{2.0f, 3.0f, 4.0f};
    Vector3f m_Center{-1.0f, 0.0f, 1.0f};
    bool m_IsViewVolume = false;
    bool m_IsTargetVolume = true;
    int m_Resolution = 96;
};

// Besides the two occlusion classes, the fixture registers the classes they build on and
// GameObject, which the stored m_GameObject pointer refers to.
class OcclusionForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_OcclusionArea, &RegisterClass_OcclusionPortal});
    }
    void TearDown() override
    {
        // Objects go first, while the records of their classes still exist; CleanupAllClassRecords
        // comes last.
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetPersistentManagerHooks(nullptr);
        CleanupAllClassRecords();
    }
    // Gives null when ReadObject leaves the object unset, so callers assert on the result before
    // using it. The converted flag is dropped: the tests judge a conversion by the values that
    // arrive.
    static Object* Read(SerializedFile& file, SInt32 pathID)
    {
        Object* object = nullptr;
        bool converted = false;
        file.ReadObject(pathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        return object;
    }
};

TEST_F(OcclusionForgeTest, AreasAndPortalsReadBackInBothByteOrders)
{
    // isTargetVolume is left at the description's default, which the check after reading expects
    // to be true. The numbers differ within each vector, so exchanged components would fail.
    OcclusionAreaForge area;
    area.center = Vector3f(1.0f, 2.0f, 3.0f);
    area.size = Vector3f(10.0f, 4.0f, 8.0f);
    area.targetResolution = 64;
    area.isViewVolume = false;
    OcclusionPortalForge door;
    door.open = false;
    door.center = Vector3f(0.0f, 1.0f, -2.0f);
    door.size = Vector3f(2.0f, 3.0f, 0.25f);

    DataForge forge;
    forge.AddObject(kAreaID, *ForgeOcclusionArea(area));
    forge.AddObject(kPortalID, *ForgeOcclusionPortal(door));
    // The old struct is stored under OcclusionArea's class ID and type name, so the reader creates
    // an ordinary OcclusionArea and has to fit the differing stored fields to it.
    ASSERT_TRUE(forge.AddObjectInLayout(
        kOldAreaID, OcclusionArea::kClassID,
        std::make_shared<ForgeLayoutOf<OldOcclusionArea>>("OcclusionArea", OldOcclusionArea())));
    // Both passes write the same forge, so the two files differ only in the byte order asked for.
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);

        auto* readArea = static_cast<OcclusionArea*>(Read(memory.file, kAreaID));
        ASSERT_NE(readArea, nullptr);
        // Exact comparison is right here: changing the byte order rearranges a float's bytes
        // without rounding its value.
        EXPECT_EQ(readArea->GetCenter(), Vector3f(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(readArea->GetSize(), Vector3f(10.0f, 4.0f, 8.0f));
        EXPECT_EQ(readArea->GetTargetResolution(), 64);
        EXPECT_FALSE(readArea->IsViewVolume());
        EXPECT_TRUE(readArea->IsTargetVolume());

        auto* readPortal = static_cast<OcclusionPortal*>(Read(memory.file, kPortalID));
        ASSERT_NE(readPortal, nullptr);
        EXPECT_FALSE(readPortal->GetOpen());
        EXPECT_EQ(readPortal->GetCenter(), Vector3f(0.0f, 1.0f, -2.0f));
        EXPECT_EQ(readPortal->GetSize(), Vector3f(2.0f, 3.0f, 0.25f));
        EXPECT_EQ(readPortal->GetPortalIndex(), -1); // bound only by a scene

        auto* oldArea = static_cast<OcclusionArea*>(Read(memory.file, kOldAreaID));
        ASSERT_NE(oldArea, nullptr);
        // The value was stored as m_Resolution, so 96 can arrive only if the reader takes the
        // former name for the target resolution. The other area holds 64, so a mix-up of the two
        // would show too.
        EXPECT_EQ(oldArea->GetTargetResolution(), 96);
        EXPECT_EQ(oldArea->GetSize(), Vector3f(2.0f, 3.0f, 4.0f));
        EXPECT_EQ(oldArea->GetCenter(), Vector3f(-1.0f, 0.0f, 1.0f));
        EXPECT_FALSE(oldArea->IsViewVolume());

        // Only the objects read in this pass are destroyed. The forged area and portal stay for
        // the next write and are left to TearDown.
        for (Object* object :
             {static_cast<Object*>(readArea), static_cast<Object*>(readPortal), static_cast<Object*>(oldArea)})
            DestroyObjectInstance(object);
    }
}
} // namespace
