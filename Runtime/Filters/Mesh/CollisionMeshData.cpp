/*
 * Extracts welded 16-bit collision geometry from a mesh, and manages the mesh's cooked collision
 * forms through the functions in g_Hooks. Each form, triangle or convex, can pass through two
 * stages: CookAfterRead stores a cooked stream, and CreateFromStreams later turns it into a kit
 * mesh, called from AwakeFromLoad or from a getter. If that leaves the slot empty, the getter
 * cooks and creates the mesh itself. The hooks are looked up at each call, so they must still be
 * installed when Release runs for the kit objects to be freed.
 */
#include "Runtime/Filters/Mesh/CollisionMeshData.h"

#include "Runtime/BaseClasses/AwakeMode.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/WeldVertices.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>

namespace
{
const CollisionMeshHooks* g_Hooks = nullptr;

// Takes the pointer by reference so that the caller's slot is null afterwards and the stream
// cannot be deleted twice.
void DeleteStream(PhysicsMemoryStream*& stream)
{
    if (stream != nullptr && g_Hooks != nullptr && g_Hooks->DeleteStream != nullptr)
        g_Hooks->DeleteStream(stream);
    stream = nullptr;
}
} // namespace

void SetCollisionMeshHooks(const CollisionMeshHooks* hooks)
{
    // Only the pointer is kept, so the table must outlive its use here.
    g_Hooks = hooks;
}

bool ExtractCollisionData(const Mesh& mesh, dynamic_array<Vector3f>& vertices, dynamic_array<UInt16>& triangles,
                          dynamic_array<UInt16>& remap)
{
    vertices.clear();
    triangles.clear();
    remap.clear();
    const int vertexCount = mesh.GetVertexCount();
    if (vertexCount == 0 || mesh.GetVertexBegin().IsNull())
        return false;
    // Welding numbers vertices with 16-bit indices; more would wrap into wrong triangles.
    if (vertexCount > kMaxCollisionMeshVertices)
    {
        char message[256];
        std::snprintf(message, sizeof(message),
                      "Mesh '%s' has %d vertices; collision data holds at most %d. No collision mesh is made.",
                      mesh.GetName(), vertexCount, kMaxCollisionMeshVertices);
        ErrorStringObject(message, &mesh);
        return false;
    }
    if (!vertices.resize_raw(UInt32(vertexCount)))
        return false;
    mesh.ExtractVertexArray(vertices.data());

    Mesh::TemporaryIndexContainer all(kMemTempAlloc);
    mesh.GetTriangles(all);
    if (!triangles.resize_raw(all.size()))
    {
        vertices.clear();
        return false;
    }
    for (UInt32 i = 0; i < all.size(); ++i)
    {
        // The mesh's reader and editors keep indices inside the vertices; collision data must never point outside.
        if (all[i] >= UInt32(vertexCount))
        {
            vertices.clear();
            triangles.clear();
            return false;
        }
        // The check above makes this cast lossless: with at most 65536 vertices the largest index
        // is 65535. Unchecked, an index of 65536 would turn into 0.
        triangles[i] = UInt16(all[i]);
    }
    // Welding comes last because the index check compares against the vertex count before welding.
    WeldVertices(vertices, triangles, remap);
    return true;
}

// --- CollisionMeshData ---

bool CollisionMeshData::HoldsAny() const
{
    return m_TriangleMesh != nullptr || m_ConvexMesh != nullptr || m_TriangleStream != nullptr ||
           m_ConvexStream != nullptr;
}

void CollisionMeshData::FlagStale()
{
    // With nothing held there is nothing to go out of date; a later first cook reads the mesh as
    // it is then.
    if (HoldsAny())
        m_Stale = true;
}

void CollisionMeshData::CreateFromStreams()
{
    if (g_Hooks == nullptr)
        return;
    if (m_TriangleStream != nullptr && m_TriangleMesh == nullptr && g_Hooks->CreateTriangleMesh != nullptr)
        m_TriangleMesh = g_Hooks->CreateTriangleMesh(*m_TriangleStream);
    if (m_ConvexStream != nullptr && m_ConvexMesh == nullptr && g_Hooks->CreateConvexMesh != nullptr)
        m_ConvexMesh = g_Hooks->CreateConvexMesh(*m_ConvexStream);
    // A stream gets one attempt: it is deleted even if no mesh came of it, and the getters then
    // cook afresh.
    DeleteStream(m_TriangleStream);
    DeleteStream(m_ConvexStream);
}

PhysKitTriangleMesh* CollisionMeshData::GetSharedTriangleMesh(Mesh& mesh)
{
    // A stream left by CookAfterRead is used up first, which saves cooking the mesh again.
    CreateFromStreams();
    if (m_TriangleMesh != nullptr || g_Hooks == nullptr || g_Hooks->CookToStream == nullptr ||
        g_Hooks->CreateTriangleMesh == nullptr)
        return m_TriangleMesh;
    PhysicsMemoryStream* stream = g_Hooks->CookToStream(mesh, false);
    if (stream != nullptr)
        m_TriangleMesh = g_Hooks->CreateTriangleMesh(*stream);
    // Creating the mesh does not take over the stream, so it is deleted here whether or not that
    // worked.
    DeleteStream(stream);
    return m_TriangleMesh;
}

PhysKitConvexMesh* CollisionMeshData::GetSharedConvexMesh(Mesh& mesh)
{
    CreateFromStreams();
    if (m_ConvexMesh != nullptr || g_Hooks == nullptr || g_Hooks->CookToStream == nullptr ||
        g_Hooks->CreateConvexMesh == nullptr)
        return m_ConvexMesh;
    PhysicsMemoryStream* stream = g_Hooks->CookToStream(mesh, true);
    if (stream != nullptr)
        m_ConvexMesh = g_Hooks->CreateConvexMesh(*stream);
    DeleteStream(stream);
    return m_ConvexMesh;
}

void CollisionMeshData::CookAfterRead(Mesh& mesh, int meshUsageFlags)
{
    if (g_Hooks == nullptr || g_Hooks->CookToStream == nullptr)
        return;
    // Skipped when either stage of this form is already held, as overwriting the slot would lose
    // the old stream.
    if ((meshUsageFlags & kMeshUsageCookTriangles) != 0 && m_TriangleMesh == nullptr && m_TriangleStream == nullptr)
        m_TriangleStream = g_Hooks->CookToStream(mesh, false);
    if ((meshUsageFlags & kMeshUsageCookConvex) != 0 && m_ConvexMesh == nullptr && m_ConvexStream == nullptr)
        m_ConvexStream = g_Hooks->CookToStream(mesh, true);
}

void CollisionMeshData::AwakeFromLoad(int awakeMode)
{
    // Tested before CreateFromStreams, because a held stream counts here but is gone after that
    // call, even if it gave no mesh.
    if (HoldsAny() && (awakeMode & kAwakeReadFromFileBit) == 0)
        m_Stale = true;
    // In other modes the streams wait for the first getter call.
    if ((awakeMode & kAwakeReadOffMainThreadBit) != 0)
        CreateFromStreams();
}

void CollisionMeshData::Release()
{
    if (g_Hooks != nullptr)
    {
        if (m_TriangleMesh != nullptr && g_Hooks->ReleaseTriangleMesh != nullptr)
            g_Hooks->ReleaseTriangleMesh(m_TriangleMesh);
        if (m_ConvexMesh != nullptr && g_Hooks->ReleaseConvexMesh != nullptr)
            g_Hooks->ReleaseConvexMesh(m_ConvexMesh);
    }
    // Cleared so that the destructor, running after an explicit Release, finds nothing to release
    // again.
    m_TriangleMesh = nullptr;
    m_ConvexMesh = nullptr;
    DeleteStream(m_TriangleStream);
    DeleteStream(m_ConvexStream);
}
