/*
 * Builds an animation clip from a plain description, writes it to a serialized file in memory and
 * reads it back as a new object. The description holds a position, a rotation and a float curve
 * plus an event, so each of these lists is exercised by the round trip. The test repeats this with
 * compression off and on and in both byte orders, and compares the object read with the values
 * described.
 */
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeAnimationClip.h"

using namespace cliptest;
using namespace serializetest;

namespace
{
// The demo's bobbing motion: up and down once a second on the root, looping, with a step event at the top.
AnimationClipForge Bobbing(bool compressed)
{
    AnimationClipForge bob;
    bob.name = "Bob";
    bob.sampleRate = 30.0f;
    bob.wrapMode = kWrapModeLoop;
    bob.compressed = compressed;
    bob.bounds = AABB(Vector3f(0, 0.25f, 0), Vector3f(1, 1, 1));
    // The empty path addresses the root. Although only y is described, the curve ends up among the
    // clip's position curves, whose keys are whole vectors.
    bob.curves.push_back({EngineString(),
                          4,
                          EngineString("localPosition.y"),
                          {Keyframe(0.0f, 0.0f), Keyframe(0.5f, 0.5f), Keyframe(1.0f, 0.0f)}});
    // w stays at 1 with no other component given, which is the identity rotation throughout.
    bob.curves.push_back(
        {EngineString("Sun"), 4, EngineString("localRotation.w"), {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 1.0f)}});
    bob.curves.push_back(
        {EngineString("Sun"), 108, EngineString("m_Intensity"), {Keyframe(0.0f, 0.5f), Keyframe(1.0f, 1.0f)}});
    // 0.5 s is the time of the middle position key, where y reaches its highest value.
    bob.events.push_back(Event(0.5f, "Top"));
    return bob;
}
} // namespace

TEST_F(ClipTest, ForgedClipsReadBackFromFilesOfEitherByteOrder)
{
    for (bool compressed : {false, true})
    {
        for (bool bigEndian : {false, true})
        {
            DataForge forge;
            AnimationClip* clip = ForgeAnimationClip(Bobbing(compressed));
            ASSERT_NE(clip, nullptr);
            // The object is stored under ID 5, and the ReadObject call below has to ask for the
            // same number.
            forge.AddObject(5, *clip);
            DataForgeOptions options;
            options.bigEndian = bigEndian;
            dynamic_array<UInt8> bytes;
            ASSERT_TRUE(forge.WriteToMemory(options, bytes));

            MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
            ASSERT_TRUE(memory.opened);
            Object* object = nullptr;
            memory.file.ReadObject(5, 0, kCreateObjectDefault, true, nullptr, nullptr, object);
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->GetClassID(), kClassIDAnimationClip);
            auto* read = static_cast<AnimationClip*>(object);
            // Reading fills in the serialized data; the awake step follows it before the clip is
            // examined.
            read->AwakeObject(kAwakeReadOnMainThread);

            EXPECT_STREQ(read->GetName(), "Bob");
            EXPECT_EQ(read->GetCompressed(), compressed);
            EXPECT_EQ(read->GetWrapMode(), kWrapModeLoop);
            EXPECT_EQ(read->GetSampleRate(), 30.0f);
            ASSERT_EQ(read->GetPositionCurves().size(), 1u);
            const AnimationCurveVec3& position = read->GetPositionCurves()[0].curve;
            ASSERT_EQ(position.GetKeyCount(), 3);
            EXPECT_EQ(position.GetKey(1).value.y, 0.5f);
            ASSERT_EQ(read->GetRotationCurves().size(), 1u);
            EXPECT_EQ(read->GetRotationCurves()[0].path, "Sun");
            // The tolerance leaves room for the compressed passes, where a rotation need not come
            // back bit for bit.
            EXPECT_NEAR(read->GetRotationCurves()[0].curve.GetKey(1).value.w, 1.0f, 0.001f);
            ASSERT_EQ(read->GetFloatCurves().size(), 1u);
            ASSERT_EQ(read->GetEvents().size(), 1u);
            EXPECT_EQ(read->GetEvents()[0].functionName, "Top");
            // The curves end at 1 s, and the length follows from that: the description has no
            // length field of its own.
            EXPECT_EQ(read->GetLength(), 1.0f);
            // The object read is separate from the one forged, so both are destroyed before the
            // next pass.
            DestroyObjectInstance(read);
            DestroyObjectInstance(clip);
        }
    }
}
