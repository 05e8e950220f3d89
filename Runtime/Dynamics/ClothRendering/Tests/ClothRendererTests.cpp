// The cloth renderer over an interactive cloth on the real kit: which channels it uploads and reports missing, when
// it pulls results and refills its buffer, the pause it holds while invisible, a renderer with nothing to draw, and
// on the software driver a flat cloth covering exactly the rectangle its particles span.

#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr UInt32 kAllChannels = (1u << kVertexChannelCount) - 1;

// A flat n x n grid in the XY plane from (x0, y0) to (x1, y1), facing -Z, with normals and, when asked, texture
// coordinates; no colours, second coordinates or tangents.
Mesh& NewFlatGrid(int n, float x0, float y0, float x1, float y1, bool uv)
{
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<UInt16> indices;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
        {
            const float u = float(i) / float(n - 1), v = float(j) / float(n - 1);
            positions.push_back(Vector3f(x0 + (x1 - x0) * u, y0 + (y1 - y0) * v, 0.0f));
            normals.push_back(Vector3f(0, 0, -1));
            uvs.push_back(Vector2f(u, v));
        }
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++)
        {
            const UInt16 a = UInt16(j * n + i), b = UInt16(a + 1), c = UInt16(a + n), d = UInt16(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetVertices(positions.data(), int(positions.size()));
    mesh->SetNormals(normals.data(), int(normals.size()));
    if (uv)
        mesh->SetUv(0, uvs.data(), int(uvs.size()));
    mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    mesh->AwakeObject(kAwakeFromCode);
    return *mesh;
}

VertexChannelBindings BindingsFor(UInt32 sources)
{
    VertexChannelBindings bindings;
    for (int channel = 0; channel < kVertexChannelCount; channel++)
        if ((sources & (1u << channel)) != 0)
            bindings.Bind(channel, channel);
    return bindings;
}

// The null device's buffer that keeps what it was given and can be told it lost its contents.
class WatchedVBO : public NullVBO
{
public:
    void UpdateVertexData(const VBOVertexInput& input) override
    {
        NullVBO::UpdateVertexData(input);
        m_Input = input;
        m_Uploads++;
        m_Lost = false;
    }
    void UpdateIndexData(const VBOIndexInput& input) override { m_Indices = input; }
    void DrawVBO(const VertexChannelBindings&, int, int indexCount, int, int triangleCount, int, int vertexCount,
                 UInt32 missing, UInt32 present) override
    {
        m_Draws.push_back({indexCount, triangleCount, vertexCount, missing, present});
    }
    bool IsVertexBufferLost() const override { return m_Lost; }

    struct Draw
    {
        int indexCount, triangleCount, vertexCount;
        UInt32 missing, present;
    };
    VBOVertexInput m_Input;
    VBOIndexInput m_Indices;
    int m_Uploads = 0;
    bool m_Lost = false;
    std::vector<Draw> m_Draws;
};

class WatchingDevice : public NullGfxDevice
{
public:
    VBO* NewVBO() override
    {
        m_VBO = TAVIX_NEW(WatchedVBO, kMemVertexData)();
        RegisterVBO(m_VBO);
        return m_VBO;
    }
    WatchedVBO* m_VBO = nullptr;
};

// The physics side every fixture here needs: the real kit, its scene, a time manager.
class ClothScene
{
public:
    void Start(const std::function<void()>& moreClasses = {})
    {
        m_Kit.reset(CreateBulletPhysKit());
        ASSERT_NE(m_Kit, nullptr);
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Behaviour,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_TimeManager, &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial, &RegisterClass_Collider, &RegisterClass_Mesh,
                                &RegisterClass_Cloth, &RegisterClass_InteractiveCloth, &RegisterClass_Renderer,
                                &RegisterClass_ClothRenderer, &RegisterClass_Material, &RegisterClass_Shader},
                               moreClasses);
        SetPhysKit(m_Kit.get());
        StartTestMessageHandling();
        m_Time = NewResetObject<TimeManager>();
        SetManagerSlot(kTimeManagerSlot, m_Time);
        m_Time->ChangeFixedTimestep(0.02f);
        m_Physics = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, m_Physics);
        m_Physics->AwakeObject(kAwakeFromCode);
    }
    void Stop()
    {
        dynamic_array<Object*> gameObjects;
        Object::FindObjectsOfClass(kClassIDGameObject, &gameObjects, false);
        std::vector<SInt32> ids;
        for (Object* object : gameObjects)
            ids.push_back(object->GetInstanceID());
        for (SInt32 id : ids)
            if (auto* gameObject = static_cast<GameObject*>(Object::FindByInstanceID(id)))
                DestroyObjectImmediately(gameObject);
        DestroyObjectsOfClassForTests(Object::kClassID);
        ClearPhysicsSimulationState();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        SetPhysKit(nullptr);
        m_Kit.reset();
    }

    // An active game object at the position with a cloth of the mesh (none: no mesh) and a cloth renderer.
    ClothRenderer& NewClothObject(Mesh* mesh, const Vector3f& position = Vector3f::zero, bool withCloth = true)
    {
        GameObject* gameObject = NewTestGameObject("Cloth", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        if (withCloth)
        {
            InteractiveCloth* cloth = NewResetObject<InteractiveCloth>();
            if (mesh != nullptr)
                cloth->SetMesh(PPtr<Mesh>(mesh));
            gameObject->AttachComponent(*cloth);
        }
        ClothRenderer* renderer = NewResetObject<ClothRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        return *renderer;
    }
    static InteractiveCloth& ClothOf(ClothRenderer& renderer)
    {
        return *renderer.GetGameObject().FindComponent<InteractiveCloth>();
    }

private:
    std::unique_ptr<PhysKit> m_Kit;
    TimeManager* m_Time = nullptr;
    PhysicsManager* m_Physics = nullptr;
};

class ClothRendererTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Device = TAVIX_NEW(WatchingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_Scene.Start();
    }
    void TearDown() override
    {
        m_Scene.Stop();
        DestroyGfxDevice();
    }

    ClothScene m_Scene;
    WatchingDevice* m_Device = nullptr;
};
} // namespace

TEST_F(ClothRendererTest, UploadsWhatTheClothHasAndReportsTheRestMissing)
{
    struct Case
    {
        const char* name;
        bool uv;
        UInt32 requested, missing;
    };
    const UInt32 uv0 = 1u << kVertexChannelTexCoord0, uv1 = 1u << kVertexChannelTexCoord1;
    const UInt32 tangent = 1u << kVertexChannelTangent;
    const Case cases[] = {
        {"all channels, first uv present", true, kAllChannels, uv1 | tangent},
        {"all channels, no uv", false, kAllChannels, uv0 | uv1 | tangent},
        {"position only", false, 1u << kVertexChannelPosition, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(3, 0, 0, 1, 1, c.uv));
        InteractiveCloth& cloth = ClothScene::ClothOf(renderer);
        WatchedVBO& vbo = *m_Device->m_VBO;
        ASSERT_EQ(renderer.GetVBO(), &vbo);

        renderer.Render(0, BindingsFor(c.requested));
        EXPECT_EQ(renderer.GetUploadedChannels(), c.requested);
        EXPECT_EQ(renderer.GetMissingChannels(), c.missing);
        ASSERT_EQ(vbo.m_Draws.size(), 1u);
        // Every index the buffer holds is drawn, over every drawn vertex.
        EXPECT_EQ(vbo.m_Draws[0].indexCount, int(cloth.GetRenderIndexCount()));
        EXPECT_EQ(vbo.m_Draws[0].indexCount, 24);
        EXPECT_EQ(vbo.m_Draws[0].triangleCount, 8);
        EXPECT_EQ(vbo.m_Draws[0].vertexCount, 9);
        EXPECT_EQ(vbo.m_Indices.count, 24);
        EXPECT_EQ(vbo.m_Draws[0].missing, c.missing);
        EXPECT_EQ(vbo.m_Draws[0].present, c.requested & ~c.missing);
        for (int channel = 0; channel < kVertexChannelCount; channel++)
            EXPECT_EQ(vbo.m_Input.channels[channel] != nullptr, ((c.requested & ~c.missing) >> channel & 1u) != 0)
                << "channel " << channel;

        // Without colours of its own the cloth draws white.
        if ((c.requested & (1u << kVertexChannelColor)) != 0)
        {
            const auto* colours = static_cast<const ColorRGBA32*>(vbo.m_Input.channels[kVertexChannelColor]);
            for (int i = 0; i < vbo.m_Input.vertexCount; i++)
                EXPECT_EQ(colours[i], ColorRGBA32(255, 255, 255, 255)) << "vertex " << i;
        }
        DestroyObjectImmediately(&renderer.GetGameObject());
    }
}

TEST_F(ClothRendererTest, PullsEachResultOnceAndRefillsALostBuffer)
{
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(3, 0, 0, 1, 1, true));
    InteractiveCloth& cloth = ClothScene::ClothOf(renderer);
    WatchedVBO& vbo = *m_Device->m_VBO;
    const UInt32 positions = 1u << kVertexChannelPosition;
    const VertexChannelBindings bindings = BindingsFor(positions);

    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 1);
    EXPECT_EQ(cloth.GetKitVertexCount(), 0u) << "the results are taken";
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 1) << "nothing new: the buffer is drawn as it is";

    vbo.m_Lost = true;
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 2) << "a lost buffer is refilled";

    PhysicsSimulate();
    ASSERT_NE(cloth.GetKitVertexCount(), 0u);
    renderer.Render(0, bindings);
    EXPECT_EQ(vbo.m_Uploads, 3) << "a new result is uploaded";
    // The cloth fell under gravity, and the bounds followed it.
    AABB bounds;
    renderer.GetWorldAABB(bounds);
    const Vector3f* drawn = cloth.GetRenderVertices();
    EXPECT_LT(drawn[0].y, 0.0f);
    EXPECT_NEAR(bounds.GetMin().y, drawn[0].y, 1e-5f);
    EXPECT_NEAR(bounds.GetMax().x, 1.0f, 1e-3f);

    // Asking for a channel not uploaded uploads again, without a new result.
    renderer.Render(0, BindingsFor(positions | (1u << kVertexChannelNormal)));
    EXPECT_EQ(vbo.m_Uploads, 4);
    EXPECT_EQ(vbo.m_Draws.size(), 5u);
}

TEST_F(ClothRendererTest, BoundsAreTheClothsInWorldSpaceUnderTheIdentity)
{
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(4, -1, 2, 3, 4, false), Vector3f(10, 0, 0));
    const TransformInfo& info = renderer.GetTransformInfo();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(info.worldMatrix.GetPtr()[i], Matrix4x4f::identity.GetPtr()[i]) << "element " << i;
    EXPECT_NEAR(info.worldAABB.GetMin().x, 9.0f, 1e-5f);
    EXPECT_NEAR(info.worldAABB.GetMax().x, 13.0f, 1e-5f);
    EXPECT_NEAR(info.worldAABB.GetMin().y, 2.0f, 1e-5f);
    EXPECT_NEAR(info.worldAABB.GetMax().y, 4.0f, 1e-5f);
    // Local bounds are relative to the game object's position.
    EXPECT_NEAR(info.localAABB.GetMin().x, -1.0f, 1e-5f);
    EXPECT_NEAR(info.localAABB.GetMax().x, 3.0f, 1e-5f);
}

TEST_F(ClothRendererTest, InvisibleRendererHoldsOnePauseUntilSeenAgain)
{
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(3, 0, 0, 1, 1, false));
    InteractiveCloth& cloth = ClothScene::ClothOf(renderer);
    renderer.OnBecameVisible();
    renderer.OnBecameInvisible();
    EXPECT_EQ(cloth.GetPauseCount(), 1);
    EXPECT_TRUE(cloth.IsPutToSleep());
    renderer.OnBecameInvisible();
    EXPECT_EQ(cloth.GetPauseCount(), 1) << "one pause, however often it is told";

    // Switching the setting off while invisible leaves the pause until the renderer is seen.
    renderer.SetPauseWhenNotVisible(false);
    EXPECT_EQ(cloth.GetPauseCount(), 1);
    renderer.OnBecameVisible();
    EXPECT_EQ(cloth.GetPauseCount(), 0);
    EXPECT_FALSE(cloth.IsPutToSleep());
    renderer.OnBecameInvisible();
    EXPECT_EQ(cloth.GetPauseCount(), 0);
    EXPECT_FALSE(renderer.IsPausedByVisibility());
}

TEST_F(ClothRendererTest, NothingToDrawWithoutAClothOrItsMesh)
{
    struct Case
    {
        const char* name;
        bool withCloth;
    };
    for (const Case& c : {Case{"no cloth component", false}, Case{"a cloth without a mesh", true}})
    {
        SCOPED_TRACE(c.name);
        ClothRenderer& renderer = m_Scene.NewClothObject(nullptr, Vector3f::zero, c.withCloth);
        renderer.Render(0, BindingsFor(kAllChannels));
        renderer.OnBecameInvisible();
        renderer.OnBecameVisible();
        EXPECT_TRUE(m_Device->m_VBO->m_Draws.empty());
        EXPECT_EQ(m_Device->m_VBO->m_Uploads, 0);
        AABB bounds;
        renderer.GetWorldAABB(bounds);
        EXPECT_EQ(bounds.m_Extent, Vector3f::zero);
        DestroyObjectImmediately(&renderer.GetGameObject());
    }
}

namespace
{
class ClothRendererGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Scene.Start();
    }
    void TearDown() override
    {
        m_Scene.Stop();
        ShaderGLTest::TearDown();
    }
    ClothScene m_Scene;
};
} // namespace

TEST_F(ClothRendererGLTest, FlatClothCoversTheRectangleItsParticlesSpan)
{
    // The cloth's particles are in world space, which the clip-space camera maps to the surface: the mesh's rectangle
    // moved by the game object's position. Edges fall between pixel centres.
    const Vector3f position(0.25f, -0.25f, 0.0f);
    const float x0 = -0.75f, y0 = 0.0f, x1 = 0.25f, y1 = 0.75f;
    ClothRenderer& renderer = m_Scene.NewClothObject(&NewFlatGrid(5, x0, y0, x1, y1, false), position);
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Solid\" { SubShader { Pass { ZTest Always Cull Off Color (0.2, 0.6, 1, 1) } } }"),
        0);
    renderer.SetMaterial(PPtr<Material>(material), 0);

    ClearSurface();
    LoadClipSpaceCamera();
    const TransformInfo& info = renderer.GetTransformInfo();
    m_Device->SetWorldMatrixAndKind(info.worldMatrix.GetPtr(), info.transformType);
    const VertexChannelBindings* bindings = material->SetPass(0, 0, false);
    ASSERT_NE(bindings, nullptr);
    renderer.Render(0, *bindings);

    const std::array<int, 4> colour = {51, 153, 255, 255};
    EXPECT_TRUE(
        ShowsRects(ReadSurface(), {{x0 + position.x, y0 + position.y, x1 + position.x, y1 + position.y, colour}}));
}
