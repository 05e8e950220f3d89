/*
 * Tests a projector from joining the render manager to drawing and loading. While it is active and
 * enabled it is one entry in the manager's queue-ordered renderables, under a queue read from its
 * material at the moment it joins. Rendering that entry draws again the mesh renderers that
 * receive it, for the manager's current camera, so the fixture makes a camera current and Draw
 * walks the renderables by hand. The remaining tests check the matrices against points worked out
 * by hand and read a file in the version 1 layout.
 */
#include "Runtime/Camera/Projector.h"

#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeStoredLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// The custom queue overrides the shader's Geometry tag, so one shader text serves for any queue.
// With `ignoreProjector` the shader carries the tag that makes a receiver's slot refuse
// projections.
Material* QueueMaterial(int queue, bool ignoreProjector = false)
{
    std::string text = "Shader \"Test/Q\" { SubShader { Tags { \"Queue\" = \"Geometry\"";
    if (ignoreProjector)
        text += " \"IgnoreProjector\" = \"True\"";
    text += " } Pass { ZTest Always Cull Off Color (1, 1, 1, 1) } } }";
    Material* material = Material::CreateWithShaderText(EngineString(text.c_str()), 0);
    material->SetCustomRenderQueue(queue);
    return material;
}

// A projector as files before version 2 stored it: the frustum in one "m_Viewport" record, the material and the
// ignored layers after it.
struct OldViewport
{
    // The type name written into the file's stored layout, along with the field names below.
    static const char* GetTypeString() { return "Viewport"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(nearClip, "nearClip");
        transfer.Transfer(farClip, "farClip");
        transfer.Transfer(fov, "fov");
        transfer.Transfer(aspect, "aspect");
        // The spelling of this name and of "orthgraphic size" belongs to the stored format.
        // Tidying it would describe a different file.
        transfer.Transfer(orthographic, "is ortho graphic");
        // Pads after the one-byte bool so that the next float starts on a four-byte boundary.
        transfer.Align();
        transfer.Transfer(orthographicSize, "orthgraphic size");
    }
    // The numbers all differ, so a field read into the wrong member shows up in the test.
    float nearClip = 0.5f;
    float farClip = 40.0f;
    float fov = 25.0f;
    float aspect = 2.0f;
    bool orthographic = true;
    float orthographicSize = 3.0f;
};
struct OldProjector
{
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Marks the data as version 1, which tells the reader to expect the viewport record
        // instead of separate frustum fields.
        transfer.SetVersion(1);
        transfer.Transfer(m_GameObject, "m_GameObject");
        transfer.Transfer(m_Enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(m_Viewport, "m_Viewport");
        transfer.Transfer(m_Material, "m_Material");
        transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    }
    PPtr<GameObject> m_GameObject;
    UInt8 m_Enabled = 1;
    OldViewport m_Viewport;
    PPtr<Material> m_Material;
    // Bits 4 and 5, that is layers 4 and 5.
    BitField m_IgnoreLayers{0x30u};
};

// A lit level with a projector class and a device that records draws. The window is square.
class ProjectorTest : public ::testing::Test, protected litscene::LitLevel
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses, &RegisterClass_Projector});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(rendertest::DrawRecordingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        StartLevel(64.0f, 64.0f);
        m_Camera = litscene::NewCameraAtOrigin();
        // Draw renders outside any camera's own rendering, so the current camera has to be set
        // here.
        m_Manager->SetCurrentCamera(m_Camera);
    }
    void TearDown() override
    {
        // The level's renderers and managers go before the remaining objects, and the device is
        // detached before it is deleted. The class records stay until nothing is left that needs
        // them.
        EndLevel();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        SetGfxDevice(nullptr);
        TAVIX_DELETE(m_Device, kMemRenderer);
        CleanupAllClassRecords();
    }

    Projector* NewProjector(Material* material, int layer = 0)
    {
        GameObject* gameObject = litscene::NewPlacedObject("Projector", Vector3f::zero);
        gameObject->SetLayer(layer);
        Projector* projector = NewResetObject<Projector>();
        // Set before the game object becomes active: the projector joins the renderables on
        // activation and takes its queue from the material then.
        projector->SetMaterial(PPtr<Material>(material));
        gameObject->AttachComponent(*projector);
        gameObject->MakeActive();
        return projector;
    }
    // Draws the renderable of the projector for the current camera.
    void Draw()
    {
        // Pending renderer changes are applied first, so receivers created or altered since the
        // last draw take part as they are now.
        UpdateQueuedRenderers();
        m_Device->m_Draws.clear();
        for (const auto& [queue, renderable] : m_Manager->GetRenderables())
            renderable->Render();
    }

    rendertest::DrawRecordingDevice* m_Device = nullptr;
    Camera* m_Camera = nullptr;
};
} // namespace

TEST_F(ProjectorTest, DrawsAtItsMaterialsQueueWithGeometryMovedAfterTheOpaqueObjects)
{
    // Only queue 2000 is moved, to just after 2500; 2450 stays although it is lower than 2501. No
    // material counts as 2000.
    const struct
    {
        int materialQueue; // -1: no material
        int expected;
    } cases[] = {{2000, 2501}, {3000, 3000}, {2450, 2450}, {-1, 2501}};
    for (const auto& c : cases)
    {
        Projector* projector = NewProjector(c.materialQueue < 0 ? nullptr : QueueMaterial(c.materialQueue));
        // Fatal, because begin() is dereferenced next. It also shows that the previous case left
        // nothing behind.
        ASSERT_EQ(m_Manager->GetRenderables().size(), 1u);
        EXPECT_EQ(m_Manager->GetRenderables().begin()->first, c.expected) << c.materialQueue;
        // A new material takes effect only when the projector joins again.
        projector->SetMaterial(PPtr<Material>(QueueMaterial(1000)));
        EXPECT_EQ(m_Manager->GetRenderables().begin()->first, c.expected) << c.materialQueue;
        // Disabling leaves the renderables and enabling joins again, which reads the queue of the
        // new material. 1000 is kept as it is, not moved.
        projector->SetEnabled(false);
        EXPECT_TRUE(m_Manager->GetRenderables().empty());
        projector->SetEnabled(true);
        EXPECT_EQ(m_Manager->GetRenderables().begin()->first, 1000);
        DestroyObjectImmediately(&projector->GetGameObject());
        EXPECT_TRUE(m_Manager->GetRenderables().empty());
    }
}

TEST_F(ProjectorTest, MatricesMapTheFrustumToTextureDistanceAndClipSpace)
{
    Projector* projector = NewProjector(QueueMaterial(2000));
    // At 90 degrees the frustum's half height equals the distance, 6 at z = 6, and the half width
    // is the same at an aspect of 1. So x = 3 maps to 0.5 + 0.5 * 3 / 6 = 0.75 and y = 6 to 1.
    projector->SetFieldOfView(90.0f);
    projector->SetNearClipPlane(1.0f);
    projector->SetFarClipPlane(11.0f);
    Matrix4x4f texture, distance, clip;
    projector->ComputeMatrices(Matrix4x4f::identity, texture, distance, clip);
    // A point 6 in front, halfway to the frustum's right edge and at its top edge.
    const Vector3f p(3.0f, 6.0f, 6.0f);
    // TransformPoint does not divide by w, so the bottom row is evaluated by hand for the
    // perspective division.
    const float w = texture.Get(3, 0) * p.x + texture.Get(3, 1) * p.y + texture.Get(3, 2) * p.z + texture.Get(3, 3);
    const Vector3f t = texture.TransformPoint(p);
    EXPECT_NEAR(t.x / w, 0.75f, 1e-5f);
    EXPECT_NEAR(t.y / w, 1.0f, 1e-5f);
    // Distance is measured from the projector, 6 / 11, while the clip value runs from near to far:
    // (6 - 1) / (11 - 1) = 0.5.
    EXPECT_NEAR(distance.TransformPoint(p).x, 6.0f / 11.0f, 1e-6f);
    EXPECT_NEAR(clip.TransformPoint(p).x, 0.5f, 1e-6f);

    projector->SetOrthographic(true);
    // The size is half the height, so the box spans 4 in y and, at aspect 2, 8 in x. Then x = 2
    // gives 0.5 + 2 / 8 = 0.75 and y = -1 gives 0.5 - 1 / 4 = 0.25, with no division by w.
    projector->SetOrthographicSize(2.0f);
    projector->SetAspectRatio(2.0f);
    projector->ComputeMatrices(Matrix4x4f::identity, texture, distance, clip);
    const Vector3f o = texture.TransformPoint(Vector3f(2.0f, -1.0f, 6.0f));
    EXPECT_NEAR(o.x, 0.75f, 1e-5f);
    EXPECT_NEAR(o.y, 0.25f, 1e-5f);
}

TEST_F(ProjectorTest, ReceiversDrawOnlyTheSlotsWhoseShaderTakesProjections)
{
    Projector* projector = NewProjector(QueueMaterial(2000));
    // One triangle per submesh, so each material slot accounts for one draw.
    Mesh* mesh = rendertest::NewMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    MeshRenderer* receiver = rendertest::NewMeshRendererAt(mesh, Vector3f(0.0f, 0.0f, 5.0f));
    receiver->SetMaterialCount(2);
    receiver->SetMaterial(PPtr<Material>(QueueMaterial(2000)), 0);
    receiver->SetMaterial(PPtr<Material>(QueueMaterial(2000, true)), 1);
    Draw();
    ASSERT_EQ(m_Device->m_Draws.size(), 1u);
    // Byte 0 is the first slot's triangle; the slot that ignores projectors would start at byte 6.
    EXPECT_EQ(m_Device->m_Draws[0].firstIndexByte, 0);

    // A slot without a material receives.
    receiver->SetMaterial(PPtr<Material>(), 1);
    Draw();
    EXPECT_EQ(m_Device->m_Draws.size(), 2u);

    // Ignored layers receive nothing; nor does anything for a camera that does not render the projector's layer.
    receiver->GetGameObject().SetLayer(4);
    projector->SetIgnoreLayers(1u << 4);
    Draw();
    EXPECT_TRUE(m_Device->m_Draws.empty());
    // Cleared so that the next empty result can come only from the camera's mask. The receiver
    // stays on layer 4, which the mask still includes.
    projector->SetIgnoreLayers(0);
    projector->GetGameObject().SetLayer(7);
    m_Camera->SetCullingMask(~(1u << 7));
    Draw();
    EXPECT_TRUE(m_Device->m_Draws.empty());
    // Drawing resumes once the mask includes layer 7, so the mask alone had stopped it.
    m_Camera->SetCullingMask(~0u);
    Draw();
    EXPECT_EQ(m_Device->m_Draws.size(), 2u);

    // Near equal to far draws nothing rather than dividing by zero.
    projector->SetFarClipPlane(projector->GetNearClipPlane());
    Draw();
    EXPECT_TRUE(m_Device->m_Draws.empty());
}

TEST_F(ProjectorTest, AVersion1FileGivesTheFrustumOfItsViewportRecord)
{
    // Declared before the manager and so destroyed after it, which keeps the folder in place while
    // the manager may still be using the file.
    TemporaryFolder folder;
    const EngineString path = folder.Path("old projector");
    DataForge forge;
    OldProjector old;
    // Stores the old structure under the projector's class and local ID 1, so the loader meets
    // version 1 data for a class whose current layout differs.
    ASSERT_TRUE(forge.AddObjectInLayout(1, Projector::kClassID,
                                        std::make_shared<ForgeLayoutOf<OldProjector>>("Projector", old)));
    ASSERT_TRUE(forge.WriteToFile(path, DataForgeOptions()));

    auto manager = std::make_unique<PlayerPersistentManager>(2);
    // Converting the PPtr to a pointer is what loads the object from the file.
    Projector* projector = PPtr<Projector>(manager->GetInstanceIDFromPathAndLocalID(path, 1));
    ASSERT_NE(projector, nullptr);
    EXPECT_FLOAT_EQ(projector->GetNearClipPlane(), 0.5f);
    EXPECT_FLOAT_EQ(projector->GetFarClipPlane(), 40.0f);
    EXPECT_FLOAT_EQ(projector->GetFieldOfView(), 25.0f);
    EXPECT_FLOAT_EQ(projector->GetAspectRatio(), 2.0f);
    EXPECT_TRUE(projector->GetOrthographic());
    EXPECT_FLOAT_EQ(projector->GetOrthographicSize(), 3.0f);
    EXPECT_EQ(projector->GetIgnoreLayers(), 0x30u);
    EXPECT_TRUE(projector->GetMaterial().IsNull());
    // Destroyed here, while the manager that loaded it still exists.
    DestroyObjectInstance(projector);
}
