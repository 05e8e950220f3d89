/*
 * Cooks a Mesh's extracted collision geometry into a kit stream and turns such streams into kit
 * meshes. Both routes go through CookCollisionData: the hook table cooks unscaled and hands its
 * pieces out one step at a time, while CreatePhysicsMeshFromMesh cooks with the caller's matrix
 * and creates the mesh in one call. The kit is fetched afresh by each function that needs it, and
 * without one they return false or null, or release nothing.
 */
#include "Runtime/Dynamics/CollisionMeshCooking.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsMemoryStream.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/Matrix4x4.h"

namespace
{
constexpr float kConvexEdgeThreshold = 0.001f;

// The stream passes to the caller on success and has to come back through DeleteStream, which
// frees it under the same kMemPhysics label. A failed cook frees it here, so null leaves nothing
// to clean up.
PhysicsMemoryStream* CookToStream(Mesh& mesh, bool convex)
{
    auto* stream = TAVIX_NEW(PhysicsMemoryStream, kMemPhysics)(nullptr, 0);
    if (CookCollisionData(mesh, convex, Matrix4x4f::identity, kTransformNoScale, *stream))
        return stream;
    TAVIX_DELETE(stream, kMemPhysics);
    return nullptr;
}

PhysKitTriangleMesh* CreateTriangleMesh(PhysicsMemoryStream& stream)
{
    PhysKit* kit = GetPhysKit();
    return kit != nullptr ? kit->CreateTriangleMesh(stream) : nullptr;
}

PhysKitConvexMesh* CreateConvexMesh(PhysicsMemoryStream& stream)
{
    PhysKit* kit = GetPhysKit();
    return kit != nullptr ? kit->CreateConvexMesh(stream) : nullptr;
}

void DeleteStream(PhysicsMemoryStream* stream)
{
    TAVIX_DELETE(stream, kMemPhysics);
}

void ReleaseTriangleMesh(PhysKitTriangleMesh* mesh)
{
    if (PhysKit* kit = GetPhysKit())
        kit->ReleaseTriangleMesh(mesh);
}

void ReleaseConvexMesh(PhysKitConvexMesh* mesh)
{
    if (PhysKit* kit = GetPhysKit())
        kit->ReleaseConvexMesh(mesh);
}

// The entries are matched to the fields of CollisionMeshHooks by position, so their order must
// follow that struct.
const CollisionMeshHooks kHooks = {&CookToStream, &CreateTriangleMesh,  &CreateConvexMesh,
                                   &DeleteStream, &ReleaseTriangleMesh, &ReleaseConvexMesh};
} // namespace

bool CookCollisionData(Mesh& mesh, bool convex, const Matrix4x4f& matrix, UInt32 scaleKind, PhysKitStream& stream)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return false;
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<UInt16> triangles(kMemTempAlloc);
    dynamic_array<UInt16> remap(kMemTempAlloc);
    if (!ExtractCollisionData(mesh, vertices, triangles, remap))
        return false;
    // Scaling works in place on the extracted copy. Without either bit the matrix is not read at
    // all, which is why CookToStream can pass the identity.
    if ((scaleKind & (kTransformUniformScale | kTransformNonUniformScale)) != 0)
        TransformVectors3x3(matrix, vertices.data(), vertices.data(), int(vertices.size()));
    if (triangles.size() == 3)
    {
        // The indices are copied out first because insert may reallocate the array it would be
        // reading from. Three indices become six, so numTriangles below is 2.
        const UInt16 once[3] = {triangles[0], triangles[1], triangles[2]};
        triangles.insert(triangles.end(), once, once + 3);
    }

    if (convex)
    {
        // Only the points go in, since the kit computes the hull itself; the index list is not
        // used on this path. The stride of 12 bytes is three floats.
        PhysKitConvexMeshDesc desc;
        desc.numVertices = vertices.size();
        desc.pointStrideBytes = 12;
        desc.points = vertices.data();
        desc.flags = kPhysKitConvexComputeHull;
        return kit->CookConvexMesh(desc, stream);
    }
    // A triangle is three 16-bit indices, hence the stride of 6 bytes and the 16-bit flag; the
    // three must change together.
    PhysKitTriangleMeshDesc desc;
    desc.numVertices = vertices.size();
    desc.numTriangles = triangles.size() / 3;
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 6;
    desc.points = vertices.data();
    desc.triangles = triangles.data();
    desc.flags = kPhysKitMeshIndices16Bit;
    if ((scaleKind & kTransformOddNegativeScale) != 0)
        desc.flags |= kPhysKitMeshFlipNormals;
    desc.materialIndices = nullptr;
    desc.heightFieldVerticalAxis = 255;
    desc.heightFieldVerticalExtent = 0.0f;
    desc.convexEdgeThreshold = kConvexEdgeThreshold;
    return kit->CookTriangleMesh(desc, stream);
}

void* CreatePhysicsMeshFromMesh(Mesh& mesh, bool convex, const Matrix4x4f& matrix, UInt32 scaleKind)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return nullptr;
    // Cooking fills this stream and the kit then reads the mesh from it; the stream itself ends
    // with the call.
    PhysicsMemoryStream stream(nullptr, 0);
    if (!CookCollisionData(mesh, convex, matrix, scaleKind, stream))
        return nullptr;
    if (convex)
        return kit->CreateConvexMesh(stream);
    return kit->CreateTriangleMesh(stream);
}

void InstallCollisionMeshHooks()
{
    SetCollisionMeshHooks(&kHooks);
}
