// Animation components forged into a serialized file in both byte orders and read back: every stored setting comes
// back, and the stored clip pointers name the forged clip.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeAnimation.h"
#include "Tools/DataForge/ForgeAnimationClip.h"

#include <gtest/gtest.h>

using namespace serializetest;

namespace
{
// Forges an animation clip and an Animation component that points to it, writes both to memory
// once per byte order, and reads only the component back. While reading, a hook turns the stored
// clip pointer into the instance ID of the clip that is still alive, so the test can compare with
// that clip directly. The hook finds this ID in gForgedClipID, which must be set before the first
// read.
constexpr SInt32 kClipPathID = 20;
constexpr SInt32 kAnimationPathID = 21;

// The live forged clip stands for its stored pointer; other pointers name nothing.
SInt32 gForgedClipID = 0;
void StoredPointerToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    instanceID = pointer.m_PathID == kClipPathID ? gForgedClipID : 0;
}
// Only the hook that turns a stored pointer into an instance ID is filled in. The table has static
// lifetime because it is installed by address.
const PersistentManagerHooks kReadHooks = {nullptr, nullptr, nullptr, nullptr, &StoredPointerToInstanceID, nullptr};

class AnimationForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_AnimationClip, &RegisterClass_Animation});
    }
    void TearDown() override
    {
        // Objects go first, while their classes are still registered. This sweep also collects the
        // forged clip and component, which the test body never destroys.
        DestroyObjectsOfClassForTests(Object::kClassID);
        // Repeated here because a failed ASSERT leaves the test body before it can remove the
        // hooks itself.
        SetPersistentManagerHooks(nullptr);
        AnimationClip::SetClipChangedCallback(nullptr);
        ResetClassRegistry();
    }
};
} // namespace

TEST_F(AnimationForgeTest, ForgedAnimationsReadBackInBothByteOrders)
{
    AnimationClipForge bob;
    bob.name = "Bob";
    bob.wrapMode = kWrapModeLoop;
    bob.curves.push_back({EngineString(), 4, EngineString("localPosition.y"), {Keyframe(0, 0), Keyframe(1, 1)}});
    AnimationClip* clip = ForgeAnimationClip(bob);
    ASSERT_NE(clip, nullptr);
    gForgedClipID = clip->GetInstanceID();

    // Every setting away from its default.
    AnimationForge settings;
    settings.clip = clip;
    settings.clips.push_back(clip);
    // A null entry in second place checks that empty slots are stored too: the list must come back
    // with two entries, the second with instance ID 0.
    settings.clips.push_back(nullptr);
    settings.wrapMode = kWrapModePingPong;
    settings.playAutomatically = false;
    settings.animatePhysics = true;
    settings.cullingType = Animation::kCulling_BasedOnUserBounds;
    settings.userBounds = AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    Animation* animation = ForgeAnimation(settings);
    ASSERT_NE(animation, nullptr);

    DataForge forge;
    forge.AddObject(kClipPathID, *clip);
    forge.AddObject(kAnimationPathID, *animation);
    // One forge serves both passes, so the same live objects are written twice and only the byte
    // order differs.
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));

        SetPersistentManagerHooks(&kReadHooks);
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);
        Object* object = nullptr;
        bool converted = false;
        // object stays null if nothing could be read, which the next assertion catches before the
        // class check and the cast.
        memory.file.ReadObject(kAnimationPathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetClassID(), kClassIDAnimation);
        auto* read = static_cast<Animation*>(object);
        EXPECT_EQ(read->GetClip(), clip);
        ASSERT_EQ(read->GetClips().size(), 2u);
        EXPECT_EQ(read->GetClips()[0].GetInstanceID(), clip->GetInstanceID());
        EXPECT_EQ(read->GetClips()[1].GetInstanceID(), 0);
        EXPECT_EQ(read->GetWrapMode(), kWrapModePingPong);
        EXPECT_FALSE(read->GetPlayAutomatically());
        EXPECT_TRUE(read->GetAnimatePhysics());
        EXPECT_EQ(read->GetCullingType(), Animation::kCulling_BasedOnUserBounds);
        EXPECT_EQ(read->GetLocalBounds().m_Center, Vector3f(1, 2, 3));
        EXPECT_EQ(read->GetLocalBounds().m_Extent, Vector3f(4, 5, 6));
        // Only the copy is destroyed; the forged originals are needed for the next pass.
        DestroyObjectInstance(read);
        SetPersistentManagerHooks(nullptr);
    }
}
