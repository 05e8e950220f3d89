// Cloth objects forged into a serialized file in both byte orders and read back: each cloth keeps its settings, the
// interactive cloth its mesh and attachments, the renderer its material and pause flag.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"
#include "Runtime/Dynamics/ClothRendering/SkinnedCloth.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeCloth.h"
#include "Tools/DataForge/ForgePhysics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace serializetest;

namespace
{
// Stored pointers become recognisable instance IDs: 2 * (file ID * 100000 + path ID).
void StoredPointerToInstanceID(const SerializedPPtr& pointer, SInt32& instanceID)
{
    // A null pointer stays 0. Otherwise path ID 10 in file 0 becomes 2 * (0 * 100000 + 10) = 20,
    // and the same path ID in file 1 would become 200020, so a wrong file ID shows up as well as a
    // wrong path ID.
    instanceID = pointer.m_PathID == 0 ? 0 : 2 * (pointer.m_FileID * 100000 + pointer.m_PathID);
}
const PersistentManagerHooks kReadHooks = {nullptr, nullptr, nullptr, nullptr, &StoredPointerToInstanceID, nullptr};

// The IDs are distinct and non-zero, because the read hook takes path ID 0 for a null pointer.
constexpr SInt32 kMeshPathID = 10, kPoleID = 11, kMaterialPathID = 12, kFlagID = 20, kSkinID = 21, kRendererID = 22;

// Gives each test a null graphics device, the registered classes and a physics kit, set up in that
// order and taken down in reverse after the objects are gone.
class ClothForgeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        StartTestClassRegistry({&RegisterClass_EditorExtension,
                                &RegisterClass_NamedObject,
                                &RegisterClass_GameObject,
                                &RegisterClass_Component,
                                &RegisterClass_Transform,
                                &RegisterClass_Behaviour,
                                &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager,
                                &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial,
                                &RegisterClass_Collider,
                                &RegisterClass_BoxCollider,
                                &RegisterClass_Mesh,
                                &RegisterClass_Cloth,
                                &RegisterClass_InteractiveCloth,
                                &RegisterClass_SkinnedCloth,
                                &RegisterClass_Renderer,
                                &RegisterClass_SkinnedMeshRenderer,
                                &RegisterClass_ClothRenderer,
                                &RegisterClass_Material,
                                &RegisterClass_Shader});
        // Made last, once the device and the classes are in place; the test body forges its
        // collider and cloths while it exists.
        m_Kit = std::make_unique<PhysicsForgeKit>();
    }
    void TearDown() override
    {
        // Destroys whatever is left, including the forged originals and any copies a failed ASSERT
        // left behind, while the kit, the classes and the device still exist.
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetPersistentManagerHooks(nullptr);
        m_Kit.reset();
        // Shader's class-wide state is released before the registry is reset and the device is
        // detached.
        Shader::CleanupClass();
        ResetClassRegistry();
        SetGfxDevice(nullptr);
    }
    // Reads one object by its path ID and returns it, or null when the read produced none. The
    // caller destroys the result. Callers may cast before checking, since a static_cast of null
    // stays null.
    static Object* Read(SerializedFile& file, SInt32 pathID)
    {
        Object* object = nullptr;
        bool converted = false;
        file.ReadObject(pathID, 0, kCreateObjectDefault, true, nullptr, &converted, object);
        return object;
    }

    // Declared as a member so that it outlives the objects: SetGfxDevice gets only its address,
    // and TearDown detaches it before the fixture is destroyed.
    NullGfxDevice m_Device;
    std::unique_ptr<PhysicsForgeKit> m_Kit;
};
} // namespace

TEST_F(ClothForgeTest, ForgedClothReadsBackInBothByteOrders)
{
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetName("Flag");
    BoxCollider* pole = ForgeBoxCollider(BoxColliderForge());
    Material* material = NewResetObject<Material>();

    InteractiveClothForge flag;
    flag.mesh = mesh;
    // The settings get mostly different values, so that a field read from the wrong place is
    // likely to fail its comparison.
    flag.bendingStiffness = 0.25f;
    flag.damping = 0.5f;
    flag.thickness = 0.05f;
    flag.selfCollision = true;
    flag.externalAcceleration = Vector3f(4, 0, 1);
    flag.randomAcceleration = Vector3f(2, 1, 2);
    flag.density = 0.5f;
    flag.pressure = 1.5f;
    flag.tearFactor = 2.0f;
    flag.attachmentResponse = 0.75f;
    // The two flags differ on purpose: they must come back as m_Tearable true and
    // m_TwoWayInteraction false, so swapping them would fail.
    flag.attachments.push_back({pole, true, false});
    SkinnedClothForge skin;
    // Both switches are turned off and the two scales differ from each other, so neither scale can
    // stand in for the other.
    skin.enabled = false;
    skin.useGravity = false;
    skin.worldVelocityScale = 0.25f;
    skin.worldAccelerationScale = 0.125f;
    ClothRendererForge drawing;
    drawing.material = material;
    drawing.pauseWhenNotVisible = false;

    DataForge forge;
    // The mesh, collider and material are added under their own path IDs, because the cloth and
    // the renderer refer to them and the checks below expect exactly these IDs in the stored
    // pointers.
    forge.AddObject(kMeshPathID, *mesh);
    forge.AddObject(kPoleID, *pole);
    forge.AddObject(kMaterialPathID, *material);
    // The forged cloths and the renderer are not kept in variables; they stay alive through both
    // passes, and TearDown's sweep destroys them.
    forge.AddObject(kFlagID, *ForgeInteractiveCloth(flag));
    forge.AddObject(kSkinID, *ForgeSkinnedCloth(skin));
    forge.AddObject(kRendererID, *ForgeClothRenderer(drawing));
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        // Installed only after the write and removed at the end of each pass, so the hooks affect
        // reading alone.
        SetPersistentManagerHooks(&kReadHooks);
        MemoryFile memory(Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(memory.opened);

        auto* readFlag = static_cast<InteractiveCloth*>(Read(memory.file, kFlagID));
        ASSERT_NE(readFlag, nullptr);
        // The hook makes IDs instead of finding live objects, so references are compared by
        // number: path ID 10 must read back as 20.
        EXPECT_EQ(readFlag->GetMesh().GetInstanceID(), 2 * kMeshPathID);
        EXPECT_EQ(readFlag->GetBendingStiffness(), 0.25f);
        EXPECT_EQ(readFlag->GetDamping(), 0.5f);
        // Exact comparison holds even though 0.05 has no exact binary form, because the stored
        // float has to return bit for bit.
        EXPECT_EQ(readFlag->GetThickness(), 0.05f);
        EXPECT_TRUE(readFlag->GetSelfCollision());
        EXPECT_EQ(readFlag->GetExternalAcceleration(), Vector3f(4, 0, 1));
        EXPECT_EQ(readFlag->GetRandomAcceleration(), Vector3f(2, 1, 2));
        EXPECT_EQ(readFlag->GetDensity(), 0.5f);
        EXPECT_EQ(readFlag->GetPressure(), 1.5f);
        EXPECT_EQ(readFlag->GetTearFactor(), 2.0f);
        EXPECT_EQ(readFlag->GetAttachmentResponse(), 0.75f);
        // An assertion rather than an expectation, since the next lines index element 0.
        ASSERT_EQ(readFlag->GetAttachedColliders().size(), 1u);
        EXPECT_EQ(readFlag->GetAttachedColliders()[0].m_Collider.GetInstanceID(), 2 * kPoleID);
        EXPECT_TRUE(readFlag->GetAttachedColliders()[0].m_Tearable);
        EXPECT_FALSE(readFlag->GetAttachedColliders()[0].m_TwoWayInteraction);

        auto* readSkin = static_cast<SkinnedCloth*>(Read(memory.file, kSkinID));
        ASSERT_NE(readSkin, nullptr);
        EXPECT_FALSE(readSkin->GetEnabled());
        EXPECT_FALSE(readSkin->GetUseGravity());
        EXPECT_EQ(readSkin->GetWorldVelocityScale(), 0.25f);
        EXPECT_EQ(readSkin->GetWorldAccelerationScale(), 0.125f);

        auto* readRenderer = static_cast<ClothRenderer*>(Read(memory.file, kRendererID));
        ASSERT_NE(readRenderer, nullptr);
        EXPECT_FALSE(readRenderer->GetPauseWhenNotVisible());
        ASSERT_EQ(readRenderer->GetMaterialCount(), 1);
        // The forge takes a single material, which must end up as the only entry of the renderer's
        // list: path ID 12 reads back as 24.
        EXPECT_EQ(readRenderer->GetMaterial(0).GetInstanceID(), 2 * kMaterialPathID);

        // Destroys the three copies before the next pass reads the same path IDs again. The casts
        // give the braced list one element type, which the range-for needs.
        for (Object* object :
             {static_cast<Object*>(readFlag), static_cast<Object*>(readSkin), static_cast<Object*>(readRenderer)})
            DestroyObjectInstance(object);
        SetPersistentManagerHooks(nullptr);
    }
}
