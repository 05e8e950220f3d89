/*
 * Gives a test a live physics scene, meshes to put in it and a graphics device that records what
 * it is asked to draw. A fixture calls ClothScene::Start first, makes grids and cloth objects
 * while the scene is up, and calls Stop last, which destroys the objects before the kit. With
 * WatchingDevice as the graphics device, buffers come out as WatchedVBO, and a test reads the
 * stored uploads and draws from the one the device remembers.
 */
#pragma once
// What the cloth rendering tests share: the real kit with its scene and a time manager, the classes of both cloths and
// the cloth renderer, a flat grid mesh and a game object carrying a cloth and its renderer.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"
#include "Runtime/Dynamics/ClothRendering/SkinnedCloth.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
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
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace clothtest
{
// One bit for each vertex channel, bit 0 being channel 0; four channels, for example, would give
// binary 1111.
inline constexpr UInt32 kAllChannels = (1u << kVertexChannelCount) - 1;

// A flat n x n grid in the XY plane from (x0, y0) to (x1, y1), facing -Z, with normals and, when asked, texture
// coordinates; no colours, second coordinates or tangents.
inline Mesh& NewFlatGrid(int n, float x0, float y0, float x1, float y1, bool uv)
{
    // n must be at least 2, because the coordinates are divided by n - 1, and at most 256, because
    // the indices are 16 bits wide: 256 x 256 vertices just use up 0 to 65535.
    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<UInt16> indices;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
        {
            // Both run from 0 to 1 inclusive, so the first and last rows and columns lie exactly
            // on the given corners. They double as the texture coordinates.
            const float u = float(i) / float(n - 1), v = float(j) / float(n - 1);
            positions.push_back(Vector3f(x0 + (x1 - x0) * u, y0 + (y1 - y0) * v, 0.0f));
            normals.push_back(Vector3f(0, 0, -1));
            uvs.push_back(Vector2f(u, v));
        }
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++)
        {
            // Vertices are stored row by row, so the one above a is n further on. For n = 4 the
            // first cell has a = 0, b = 1, c = 4, d = 5 and gives the triangles 0 4 1 and 1 4 5.
            // With x1 > x0 and y1 > y0 that winding agrees with the -Z normals; swapping two
            // corners would turn the faces away from them.
            const UInt16 a = UInt16(j * n + i), b = UInt16(a + 1), c = UInt16(a + n), d = UInt16(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    Mesh* mesh = NewResetObject<Mesh>();
    mesh->SetVertices(positions.data(), int(positions.size()));
    mesh->SetNormals(normals.data(), int(normals.size()));
    if (uv)
        mesh->SetUv(0, uvs.data(), int(uvs.size()));
    mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit);
    // Awoken only once vertices, normals and indices are all in, so the awake sees the finished
    // mesh.
    mesh->AwakeObject(kAwakeFromCode);
    return *mesh;
}

// Binds each channel whose bit is set in sources to itself; the others stay as a fresh
// VertexChannelBindings leaves them. Binary 101 binds channels 0 and 2.
inline VertexChannelBindings BindingsFor(UInt32 sources)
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
        // An upload restores the contents, so a loss set by a test lasts until the next vertex
        // upload. Index uploads neither clear it nor count in m_Uploads.
        m_Lost = false;
    }
    void UpdateIndexData(const VBOIndexInput& input) override { m_Indices = input; }
    void DrawVBO(const VertexChannelBindings&, int, int indexCount, int, int triangleCount, int, int vertexCount,
                 UInt32 missing, UInt32 present) override
    {
        // Draws are only recorded, in call order, and the list is not cleared here; a test looking
        // at one frame has to clear it or compare its size.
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

// Hands out watched buffers in place of the null device's own. m_VBO remembers just the latest
// one, so a test with several buffers must pick up the pointer after each is made; it is null
// until the first NewVBO.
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
        // The classes have to be registered before the first NewResetObject of any of them. A test
        // that needs further classes passes moreClasses to have them registered in the same step.
        StartTestClassRegistry({&RegisterClass_EditorExtension,
                                &RegisterClass_NamedObject,
                                &RegisterClass_GameObject,
                                &RegisterClass_Component,
                                &RegisterClass_Transform,
                                &RegisterClass_Behaviour,
                                &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager,
                                &RegisterClass_TimeManager,
                                &RegisterClass_PhysicsManager,
                                &RegisterClass_PhysicMaterial,
                                &RegisterClass_Collider,
                                &RegisterClass_Mesh,
                                &RegisterClass_Cloth,
                                &RegisterClass_InteractiveCloth,
                                &RegisterClass_Renderer,
                                &RegisterClass_ClothRenderer,
                                &RegisterClass_Material,
                                &RegisterClass_Shader,
                                &RegisterClass_SkinnedMeshRenderer,
                                &RegisterClass_SkinnedCloth},
                               moreClasses);
        // The kit is made current before the managers exist, so that the physics manager's awake
        // below finds it through GetPhysKit.
        SetPhysKit(m_Kit.get());
        StartTestMessageHandling();
        m_Time = NewResetObject<TimeManager>();
        SetManagerSlot(kTimeManagerSlot, m_Time);
        // 0.02 s is 50 fixed steps a second. It is set before the physics manager awakes.
        m_Time->ChangeFixedTimestep(0.02f);
        m_Physics = NewResetObject<PhysicsManager>();
        SetManagerSlot(kPhysicsManagerSlot, m_Physics);
        m_Physics->AwakeObject(kAwakeFromCode);
    }
    void Stop()
    {
        // Order matters: components release their shapes and cloths through the current kit, so
        // the objects go first and the kit last. The global pointer is cleared before the kit is
        // freed, so nothing can reach a dead kit through GetPhysKit.
        DestroyGameObjectsForTests();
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
        // Created inactive and activated at the very end, so the components wake with the
        // position, the mesh and each other already in place.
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
        // Only for objects made with withCloth true; without a cloth there is nothing to
        // dereference.
        return *renderer.GetGameObject().FindComponent<InteractiveCloth>();
    }

    std::unique_ptr<PhysKit> m_Kit;
    // Both managers are made by Start and are to be used only until Stop; the pointers are not
    // cleared there.
    TimeManager* m_Time = nullptr;
    PhysicsManager* m_Physics = nullptr;
};

} // namespace clothtest
