#pragma once
// What the renderer tests share: a registry with game objects, transforms, meshes, materials, the scene and the
// renderers; a scene in its slot; a recording device whose vertex buffers also log their draws; and a component that
// counts the visibility messages its game object receives. For the tests that draw on the OpenGL device: materials of
// one unlit colour and mesh renderers placed where code places them.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rendertest
{
// One DrawVBO call as the buffer received it.
struct DrawRecord
{
    const VBO* vbo;
    int firstIndexByte, indexCount, topology, triangleCount, firstVertex, vertexCount;
};

// The null device's buffer that also logs its draws into the device's list.
class DrawRecordingVBO : public NullVBO
{
public:
    explicit DrawRecordingVBO(std::vector<DrawRecord>& draws) : m_Draws(draws) {}
    void DrawVBO(const VertexChannelBindings&, int firstIndexByte, int indexCount, int topology, int triangleCount,
                 int firstVertex, int vertexCount, UInt32, UInt32) override
    {
        m_Draws.push_back({this, firstIndexByte, indexCount, topology, triangleCount, firstVertex, vertexCount});
    }

private:
    std::vector<DrawRecord>& m_Draws;
};

class DrawRecordingDevice : public RecordingGfxDevice
{
public:
    VBO* NewVBO() override
    {
        VBO* vbo = TAVIX_NEW(DrawRecordingVBO, kMemVertexData)(m_Draws);
        RegisterVBO(vbo);
        return vbo;
    }
    std::vector<DrawRecord> m_Draws;
};

// Counts "OnBecameVisible" and "OnBecameInvisible" sent to its game object; on request destroys the game object's
// renderer when told it is invisible, as a script may.
class VisibilityListener : public StandIn<Component, 1150, "VisibilityListener", kConcreteClass, VisibilityListener>
{
public:
    using StandIn::StandIn;
    int m_Visible = 0;
    int m_Invisible = 0;
    bool m_DestroyRendererWhenInvisible = false;

    static void RegisterHandlers()
    {
        AddClassMessageHandler(
            kClassID, kOnBecameVisible,
            [](Object* receiver, int, MessageArgument*) { ++static_cast<VisibilityListener*>(receiver)->m_Visible; },
            0);
        AddClassMessageHandler(kClassID, kOnBecameInvisible, &OnInvisible, 0);
    }

private:
    static void OnInvisible(Object* receiver, int, MessageArgument*)
    {
        auto* listener = static_cast<VisibilityListener*>(receiver);
        ++listener->m_Invisible;
        if (listener->m_DestroyRendererWhenInvisible)
            DestroyObjectImmediately(listener->GetGameObject().FindComponent<Renderer>());
    }
};

// A reset, awoken mesh of one triangle list per index run; each submesh's range and box are set.
inline Mesh* NewMesh(const std::vector<Vector3f>& positions, const std::vector<std::vector<UInt16>>& submeshes)
{
    Mesh* mesh = NewResetObject<Mesh>();
    const UInt32 channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal);
    mesh->ResizeVertices(int(positions.size()), channels);
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        mesh->GetVertexBegin()[int(i)] = positions[i];
        mesh->GetNormalBegin()[int(i)] = Vector3f(0.0f, 0.0f, 1.0f);
    }
    std::vector<UInt16> indices;
    mesh->GetSubMeshesForWriting().resize_zeroed(UInt32(submeshes.size()));
    for (std::size_t s = 0; s < submeshes.size(); ++s)
    {
        SubMesh& subMesh = mesh->GetSubMeshesForWriting()[UInt32(s)];
        subMesh.firstByte = UInt32(indices.size() * sizeof(UInt16));
        subMesh.indexCount = UInt32(submeshes[s].size());
        subMesh.triangleCount = subMesh.indexCount / 3;
        UInt16 lowest = 0xFFFF, highest = 0;
        for (UInt16 index : submeshes[s])
        {
            lowest = std::min(lowest, index);
            highest = std::max(highest, index);
            indices.push_back(index);
        }
        subMesh.firstVertex = lowest;
        subMesh.vertexCount = UInt32(highest - lowest + 1);
    }
    const auto* bytes = reinterpret_cast<const UInt8*>(indices.data());
    mesh->GetIndexBufferForWriting().assign(bytes, bytes + indices.size() * sizeof(UInt16));
    mesh->RecalculateBoundsInternal();
    for (int s = 0; s < int(submeshes.size()); ++s)
        mesh->RecalculateSubMeshBounds(s);
    mesh->SetChannelsDirty(channels, true);
    mesh->AwakeObject(kAwakeFromCode);
    return mesh;
}

// A material whose one pass draws a single unlit colour ("r, g, b, a", each 0 to 1), without depth test or culling.
inline Material* SolidColourMaterial(const char* colour)
{
    const std::string text =
        std::string("Shader \"Test/Solid\" { SubShader { Pass { ZTest Always Cull Off Color (") + colour + ") } } }";
    return Material::CreateWithShaderText(EngineString(text.c_str()), 0);
}

// An active game object with a Transform at the position and scale and a mesh renderer of the mesh (no materials).
inline MeshRenderer* NewMeshRendererAt(Mesh* mesh, const Vector3f& position,
                                       const Vector3f& scale = Vector3f(1.0f, 1.0f, 1.0f))
{
    GameObject* gameObject = NewTestGameObject("Quad", false);
    auto* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetLocalPosition(position);
    transform->SetLocalScale(scale);
    auto* renderer = NewResetObject<MeshRenderer>();
    gameObject->AttachComponent(*renderer);
    gameObject->MakeActive();
    renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    return renderer;
}

class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_GameManager,
                                &RegisterClass_LevelGameManager, &RegisterClass_TavixScene, &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer, &RegisterClass_Pipeline, &RegisterClass_Mesh,
                                &RegisterClass_MeshFilter, &RegisterClass_Material, &RegisterClass_Shader,
                                &VisibilityListener::Register},
                               [this] { RegisterMoreClasses(); });
        StartTestMessageHandling(&VisibilityListener::RegisterHandlers);
        m_Device = TAVIX_NEW(DrawRecordingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_Scene.Make(kSceneSlot);
    }
    void TearDown() override
    {
        UpdateQueuedRenderers();
        // Renderers first: each destroys the scaled copy it owns.
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyLeftoverObjectsForTests();
        m_Scene.Reset();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    // Classes of a derived fixture, registered before the class records are built.
    virtual void RegisterMoreClasses() {}

    // An active game object with a Transform of the scale, a visibility listener and a mesh renderer (one empty
    // material slot), attached as code attaches components.
    MeshRenderer* NewRenderer(const Vector3f& scale = Vector3f(1.0f, 1.0f, 1.0f))
    {
        GameObject* gameObject = NewTestGameObject("Renderer", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalScale(scale);
        gameObject->AttachComponent(*NewResetObject<VisibilityListener>());
        MeshRenderer* renderer = NewResetObject<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        return renderer;
    }

    static VisibilityListener& Listener(Renderer& renderer)
    {
        return *renderer.GetGameObject().FindComponent<VisibilityListener>();
    }

    // Position and normal read from the mesh's own channels.
    static VertexChannelBindings MeshBindings()
    {
        VertexChannelBindings bindings;
        bindings.Bind(kVertexChannelPosition, kVertexTargetVertex);
        bindings.Bind(kVertexChannelNormal, kVertexTargetNormal);
        return bindings;
    }

    DrawRecordingDevice* m_Device = nullptr;
    ScopedManager<TavixScene> m_Scene;
};
} // namespace rendertest
