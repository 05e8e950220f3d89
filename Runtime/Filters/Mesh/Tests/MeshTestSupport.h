#pragma once
// What the mesh tests share: a registry holding the mesh class, a recording render device, and meshes made the way
// generators make them (the layout resized, the channels written directly, then flagged dirty).

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/Vector2.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

class MeshTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Mesh}, [this] { RegisterMoreClasses(); });
        StartTestMessageHandling([this] { RegisterHandlers(); });
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDMesh);
        DestroyGfxDevice();
    }

    // Classes of a derived fixture (registered before the class records are built) and its message handlers
    // (registered between numbering the messages and finishing the tables).
    virtual void RegisterMoreClasses() {}
    virtual void RegisterHandlers() {}

    // A reset mesh made by code, not yet awoken.
    static Mesh* NewMesh(const char* name = "mesh")
    {
        auto* mesh =
            static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        mesh->SetName(name);
        return mesh;
    }

    // Positions (and, when given, uv0) written straight into the vertex data, one triangle-list submesh of the
    // indices; bounds recalculated.
    static void Fill(Mesh& mesh, std::initializer_list<Vector3f> positions, std::initializer_list<UInt16> indices,
                     std::initializer_list<Vector2f> uvs = {})
    {
        UInt32 channels = 1u << kVertexChannelPosition;
        if (uvs.size() != 0)
            channels |= 1u << kVertexChannelTexCoord0;
        mesh.ResizeVertices(int(positions.size()), channels);
        StrideIterator<Vector3f> position = mesh.GetVertexBegin();
        for (const Vector3f& p : positions)
        {
            *position = p;
            ++position;
        }
        StrideIterator<Vector2f> uv = mesh.GetUvBegin(0);
        for (const Vector2f& value : uvs)
        {
            *uv = value;
            ++uv;
        }
        Mesh::IndexContainer& buffer = mesh.GetIndexBufferForWriting();
        const UInt8* bytes = reinterpret_cast<const UInt8*>(indices.begin());
        buffer.assign(bytes, bytes + indices.size() * sizeof(UInt16));
        SubMesh& subMesh = mesh.GetSubMeshesForWriting()[0];
        subMesh = SubMesh();
        subMesh.indexCount = UInt32(indices.size());
        subMesh.triangleCount = subMesh.indexCount / 3;
        if (indices.size() != 0)
        {
            const auto [lowest, highest] = std::minmax_element(indices.begin(), indices.end());
            subMesh.firstVertex = *lowest;
            subMesh.vertexCount = UInt32(*highest - *lowest + 1);
        }
        mesh.RecalculateBoundsInternal();
        mesh.SetChannelsDirty(channels, true);
    }

    // The unit quad in the z = 0 plane, two counter-clockwise triangles, with uvs.
    static void FillQuad(Mesh& mesh)
    {
        Fill(mesh, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)}, {0, 1, 2, 0, 2, 3},
             {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
    }

    RecordingGfxDevice* m_Device = nullptr;
};
