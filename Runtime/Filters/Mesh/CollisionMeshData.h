#pragma once
// CollisionMeshData: the physics kit's cooked forms of a mesh, held inline in the Mesh: a triangle mesh for mesh
// colliders and a convex mesh for convex ones, shared by every collider that uses the mesh unscaled. Between a read on
// the loading thread and the mesh's awake call a slot holds the cooked stream instead of the kit's object.
//
// The mesh library sits below physics: it neither cooks nor creates kit objects itself. The physics library installs
// CollisionMeshHooks for that; without them nothing is ever cooked and the slots stay empty.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class PhysicsMemoryStream;
struct PhysKitTriangleMesh;
struct PhysKitConvexMesh;

struct CollisionMeshHooks
{
    // Cooks the mesh unscaled (identity matrix, unit scale) into a new stream; null when it does not cook.
    PhysicsMemoryStream* (*CookToStream)(Mesh& mesh, bool convex);
    // Makes the kit's meshes from a cooked stream (which stays the caller's); null when it does not load.
    PhysKitTriangleMesh* (*CreateTriangleMesh)(PhysicsMemoryStream& stream);
    PhysKitConvexMesh* (*CreateConvexMesh)(PhysicsMemoryStream& stream);
    // Deletes a stream CookToStream made.
    void (*DeleteStream)(PhysicsMemoryStream* stream);
    // Releases the kit's meshes.
    void (*ReleaseTriangleMesh)(PhysKitTriangleMesh* mesh);
    void (*ReleaseConvexMesh)(PhysKitConvexMesh* mesh);
};

void SetCollisionMeshHooks(const CollisionMeshHooks* hooks);

// The most vertices collision data can number with its 16-bit indices.
constexpr int kMaxCollisionMeshVertices = 65536;

// The mesh's positions with equal ones welded and the triangle lists of all submeshes (strips turned into lists) as
// 16-bit indices into them; remap holds each original vertex's welded index. False, with the outputs empty, for a
// mesh without vertices, and (logged) for one with more vertices than 16-bit indices reach.
bool ExtractCollisionData(const Mesh& mesh, dynamic_array<Vector3f>& vertices, dynamic_array<UInt16>& triangles,
                          dynamic_array<UInt16>& remap);

class CollisionMeshData
{
public:
    CollisionMeshData() = default;
    CollisionMeshData(const CollisionMeshData&) = delete;
    CollisionMeshData& operator=(const CollisionMeshData&) = delete;
    ~CollisionMeshData() { Release(); }

    // The shared kit meshes, cooked and made on first request; null when cooking failed (tried again next time).
    PhysKitTriangleMesh* GetSharedTriangleMesh(Mesh& mesh);
    PhysKitConvexMesh* GetSharedConvexMesh(Mesh& mesh);
    // The mesh changed: shared cooked meshes no longer match it.
    void FlagStale();
    bool IsStale() const { return m_Stale; }
    bool HoldsAny() const;
    // On the loading thread, right after the mesh was read: cook what the usage flags ask for into streams.
    void CookAfterRead(Mesh& mesh, int meshUsageFlags);
    // The mesh's awake call with its mode.
    void AwakeFromLoad(int awakeMode);
    // Releases the kit meshes and deletes held streams.
    void Release();

    PhysKitTriangleMesh* GetTriangleMeshIfExists() const { return m_TriangleMesh; }
    PhysKitConvexMesh* GetConvexMeshIfExists() const { return m_ConvexMesh; }
    bool HoldsTriangleStream() const { return m_TriangleStream != nullptr; }
    bool HoldsConvexStream() const { return m_ConvexStream != nullptr; }

private:
    // Turns held streams into kit meshes.
    void CreateFromStreams();

    PhysKitTriangleMesh* m_TriangleMesh = nullptr;
    PhysKitConvexMesh* m_ConvexMesh = nullptr;
    PhysicsMemoryStream* m_TriangleStream = nullptr;
    PhysicsMemoryStream* m_ConvexStream = nullptr;
    bool m_Stale = false;
};
