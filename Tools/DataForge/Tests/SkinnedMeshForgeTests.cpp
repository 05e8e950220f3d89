// Skinned meshes forged into a serialized file in both byte orders and read back through the engine's reader: the
// tentacle's skin for 1, 2 and 4 bones per vertex and its bind poses, the renderer's bones naming the forged bone
// hierarchy, and the sway clip's curve for every bone.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeSkinnedMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace serializetest;

namespace
{
// The live forged objects stand for their stored pointers.
std::map<SInt64, SInt32> gForged;
// Looks up the path ID alone; the rest of the stored pointer plays no part. An ID that is not in
// gForged gives instance ID 0, so a test must register each object whose reference it wants to
// compare after reading.
void StoredPointerToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    const auto found = gForged.find(pointer.m_PathID);
    instanceID = found != gForged.end() ? found->second : 0;
}
// Only the slot that turns a stored pointer into an instance ID is filled. The struct is static
// because WriteAndRead hands over its address.
const PersistentManagerHooks kReadHooks = {nullptr, nullptr, nullptr, nullptr, &StoredPointerToInstanceID, nullptr};

// Each test builds live source objects, forges them and compares them with copies read back
// through WriteAndRead. The class registry, the persistent manager hooks and gForged are global,
// so SetUp and TearDown bring them to a known state around every test.
class SkinnedMeshForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Besides the classes the tests create, the list holds bases such as EditorExtension,
        // Component and Renderer.
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_SkinnedMeshRenderer, &RegisterClass_Mesh, &RegisterClass_Material,
                                &RegisterClass_AnimationClip});
        StartTestMessageHandling();
        // The map outlives a test, and entries left from an earlier one would name objects that
        // its TearDown destroyed.
        gForged.clear();
    }
    void TearDown() override
    {
        // The tests never destroy their source objects themselves, so this sweep from the root
        // class collects them. It runs while the classes are still registered; the registry is
        // reset last.
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetPersistentManagerHooks(nullptr);
        AnimationClip::SetClipChangedCallback(nullptr);
        ResetClassRegistry();
    }

    // Writes the forge in the byte order and reads the object at the path ID back (null when it does not read).
    static Object* WriteAndRead(DataForge& forge, bool bigEndian, SInt64 pathID)
    {
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a pointer. A failed write is therefore recorded and the function carries
        // on, which is why callers check the result for null.
        EXPECT_TRUE(forge.WriteToMemory(options, bytes));
        // The hooks are in place only around the read, so the lookup through gForged does not take
        // part in writing.
        SetPersistentManagerHooks(&kReadHooks);
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        EXPECT_TRUE(memory.opened);
        Object* object = nullptr;
        bool converted = false;
        memory.file.ReadObject(pathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        SetPersistentManagerHooks(nullptr);
        return object;
    }
};
} // namespace

// Forges one mesh per influence count and writes the same forge twice, once per byte order. Both
// results are compared with the live source mesh, so the reader must deliver identical values
// whichever order the file used.
TEST_F(SkinnedMeshForgeTest, TentacleSkinAndBindPosesReadBackInBothByteOrders)
{
    for (int bonesPerVertex : {1, 2, 4})
    {
        SCOPED_TRACE(bonesPerVertex);
        TentacleForge tentacle;
        tentacle.bonesPerVertex = bonesPerVertex;
        Mesh* source = NewResetObject<Mesh>();
        FillTentacleMesh(*source, tentacle);
        ASSERT_EQ(source->GetBindposes().size(), 4u);
        ASSERT_EQ(int(source->GetSkin().size()), source->GetVertexCount());
        // Slots beyond the requested influence count must carry no weight. With 2 bones per
        // vertex, slots 2 and 3 are checked; with 4 the inner loop has nothing to check.
        for (const BoneInfluence& influence : source->GetSkin())
            for (int k = bonesPerVertex; k < 4; ++k)
                ASSERT_EQ(influence.weight[k], 0.0f);
        DataForge forge;
        forge.AddObject(3, *source);
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
            Object* object = WriteAndRead(forge, bigEndian, 3);
            ASSERT_NE(object, nullptr);
            ASSERT_EQ(object->GetClassID(), kClassIDMesh);
            auto* read = static_cast<Mesh*>(object);
            ASSERT_EQ(read->GetVertexCount(), source->GetVertexCount());
            ASSERT_EQ(read->GetSkin().size(), source->GetSkin().size());
            // Compares the raw bytes of all influences, so one value left in the wrong byte order
            // fails. The size check before it matters, because the length compared comes from the
            // source array.
            EXPECT_EQ(0, std::memcmp(read->GetSkin().data(), source->GetSkin().data(),
                                     source->GetSkin().size() * sizeof(BoneInfluence)));
            ASSERT_EQ(read->GetBindposes().size(), 4u);
            // A bind pose is the inverse of the bone's placement, so a last bone standing
            // unrotated at y = 1.5 gives a translation of -1.5.
            EXPECT_EQ(read->GetBindposes()[3].GetPosition(), Vector3f(0, -1.5f, 0));
            DestroyObjectInstance(read);
        }
    }
}

// Builds a root with a renderer and a chain of bones, then forges mesh, renderer and clip under
// path IDs 1, 2 and 3 and the bones from 100 up. Reading the renderer back shows whether its
// stored pointers still lead to the same live objects.
TEST_F(SkinnedMeshForgeTest, RendererBonesAndSwayClipReadBackInBothByteOrders)
{
    TentacleForge tentacle;
    Mesh* mesh = NewResetObject<Mesh>();
    FillTentacleMesh(*mesh, tentacle);
    GameObject* root = NewResetObject<GameObject>();
    Transform* rootTransform = NewResetObject<Transform>();
    root->AttachComponent(*rootTransform);
    auto* renderer = NewResetObject<SkinnedMeshRenderer>();
    root->AttachComponent(*renderer);
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    SkinnedMeshRenderer::BoneArray bones(kMemRenderer);
    // Moves down the chain as the loop runs: bone 0 hangs under the root, bone 1 under bone 0, and
    // so on, so each offset is relative to the previous bone.
    Transform* parent = rootTransform;
    DataForge forge;
    for (int bone = 0; bone < tentacle.boneCount; ++bone)
    {
        GameObject* boneObject = NewResetObject<GameObject>();
        boneObject->SetName(TentacleBoneName(bone).c_str());
        Transform* transform = NewResetObject<Transform>();
        boneObject->AttachComponent(*transform);
        transform->SetParent(parent, kKeepLocalValues);
        transform->SetLocalPosition(TentacleBoneOffset(tentacle, bone));
        bones.push_back(PPtr<Transform>(transform));
        parent = transform;
        forge.AddObject(100 + bone, *transform);
        // The key must equal the path ID given to AddObject, or the renderer's pointer to this
        // bone would read back as 0. Four bones take IDs 100 to 103, clear of the 1 to 3 used
        // below.
        gForged[100 + bone] = transform->GetInstanceID();
    }
    renderer->SetBones(bones);
    AnimationClip* sway = ForgeTentacleSway(tentacle, 3.0f, 25.0f);
    ASSERT_NE(sway, nullptr);
    forge.AddObject(1, *mesh);
    forge.AddObject(2, *renderer);
    forge.AddObject(3, *sway);
    // Of these three objects only the mesh is registered, since it is the one whose reference is
    // compared after reading.
    gForged[1] = mesh->GetInstanceID();

    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        Object* object = WriteAndRead(forge, bigEndian, 2);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetClassID(), kClassIDSkinnedMeshRenderer);
        auto* read = static_cast<SkinnedMeshRenderer*>(object);
        // The lookup returns the live mesh's ID, so equality means path ID 1 survived the write
        // and the read.
        EXPECT_EQ(read->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
        // The literal 4 relies on the default bone count of TentacleForge, which also drove the
        // loop that built the bones.
        ASSERT_EQ(read->GetBones().size(), 4u);
        // Compared index by index, because skin influences refer to bones by their position in
        // this array.
        for (int bone = 0; bone < 4; ++bone)
            EXPECT_EQ(read->GetBones()[UInt32(bone)].GetInstanceID(), bones[UInt32(bone)].GetInstanceID());
        DestroyObjectInstance(read);

        object = WriteAndRead(forge, bigEndian, 3);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->GetClassID(), kClassIDAnimationClip);
        auto* clip = static_cast<AnimationClip*>(object);
        // One rotation curve is expected for each of the four bones.
        ASSERT_EQ(clip->GetRotationCurves().size(), 4u);
        DestroyObjectInstance(clip);
    }
}
