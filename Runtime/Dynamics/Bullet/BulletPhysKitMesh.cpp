// Cooking and cooked meshes. The cooked form is the kit's own: a tag and a version, then counts, then the raw values.
// Triangle meshes keep their points and 16-bit triangles (flipped at cooking when asked); convex meshes keep the points
// of the hull computed at cooking. Loading checks every count against the bytes the stream still holds before it
// allocates, and every index against the points.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>

namespace
{
// Turns arrays of points and indices into a cooked stream, and a cooked stream into Bullet shapes.
// Cooking and loading share PointsFinite and ComputeHull, so a loader repeats the cook's tests on
// what it read. The loaders must read fields in exactly the order the cooks store them. Finished
// meshes go into m_TriangleMeshes or m_ConvexMeshes, the caller gets a plain pointer to the entry,
// and the release methods erase it. Refusals are reported through Error and answered with false or
// null.
constexpr UInt32 kTriangleMeshTag = 0x4D54424B; // "KBTM"
constexpr UInt32 kConvexMeshTag = 0x5843424B;   // "KBCX"
// The loaders accept this value only, so a changed layout needs a new number for older streams to
// be refused.
constexpr UInt32 kCookedVersion = 1;
constexpr UInt32 kMaxMeshPoints = 65536; // what 16-bit indices can reach

bool PointsFinite(const float* points, UInt32 count)
{
    // Callers cap count at kMaxMeshPoints first, so count * 3 is at most 196608 and cannot wrap.
    for (UInt32 i = 0; i < count * 3; ++i)
        if (!std::isfinite(points[i]))
            return false;
    return true;
}

// The hull of the points, or false when it has no volume (fewer than four points off one plane).
bool ComputeHull(const float* points, UInt32 count, btConvexHullComputer& hull, float& volume)
{
    if (count < 4)
        return false;
    // The stride of 12 is three packed floats; the two zeros ask for no shrinking, so the hull
    // keeps the points' full outline.
    if (hull.compute(points, 12, int(count), 0.0f, 0.0f) < 0 || hull.vertices.size() < 4)
        return false;
    // The volume from the hull's faces as fans of tetrahedra around the first vertex.
    btScalar sixVolume = 0;
    const btVector3& apex = hull.vertices[0];
    for (int f = 0; f < hull.faces.size(); ++f)
    {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        const btVector3& a = hull.vertices[first->getSourceVertex()];
        // A face with corners 0, 1, 2, 3 starts on edge 0-1, so a is 0; edge 1-2 gives triangle
        // 0-1-2, edge 2-3 gives 0-2-3, and edge 3-0 ends the walk.
        while (edge->getTargetVertex() != first->getSourceVertex())
        {
            const btVector3& b = hull.vertices[edge->getSourceVertex()];
            const btVector3& c = hull.vertices[edge->getTargetVertex()];
            sixVolume += (a - apex).dot((b - apex).cross(c - apex));
            edge = edge->getNextEdgeOfFace();
        }
    }
    // Each triple product is six times a signed tetrahedron volume, and the sign depends on the
    // winding. A unit cube sums to 6 or -6 and yields 1.
    volume = float(std::fabs(sixVolume) / 6.0);
    return volume > 1e-9f;
}
} // namespace

bool BulletPhysKit::CookTriangleMesh(const PhysKitTriangleMeshDesc& desc, PhysKitStream& stream)
{
    if (desc.numVertices == 0 || desc.numVertices > kMaxMeshPoints || desc.numTriangles == 0 ||
        desc.points == nullptr || desc.triangles == nullptr || desc.pointStrideBytes != 12 ||
        desc.triangleStrideBytes != 6 || (desc.flags & kPhysKitMeshIndices16Bit) == 0)
    {
        Error("cookTriangleMesh: the mesh description is invalid");
        return false;
    }
    const float* points = static_cast<const float*>(desc.points);
    const UInt16* indices = static_cast<const UInt16*>(desc.triangles);
    if (!PointsFinite(points, desc.numVertices))
    {
        Error("cookTriangleMesh: a point is not finite");
        return false;
    }
    // All checks come before the first store, so a refused mesh leaves the stream untouched.
    for (UInt32 i = 0; i < desc.numTriangles * 3; ++i)
        if (indices[i] >= desc.numVertices)
        {
            Error("cookTriangleMesh: a triangle index is out of range");
            return false;
        }
    stream.StoreDword(kTriangleMeshTag).StoreDword(kCookedVersion);
    stream.StoreDword(desc.numVertices).StoreDword(desc.numTriangles);
    stream.StoreBuffer(points, desc.numVertices * 12);
    // The flip is baked into the stored order, (0, 1, 2) becoming (0, 2, 1); the flag itself is
    // not stored, so loading needs no knowledge of it.
    const bool flip = (desc.flags & kPhysKitMeshFlipNormals) != 0;
    for (UInt32 t = 0; t < desc.numTriangles; ++t)
    {
        const UInt16* triangle = indices + t * 3;
        // Flipped normals: the other winding.
        stream.StoreWord(triangle[0])
            .StoreWord(flip ? triangle[2] : triangle[1])
            .StoreWord(flip ? triangle[1] : triangle[2]);
    }
    return true;
}

bool BulletPhysKit::CookConvexMesh(const PhysKitConvexMeshDesc& desc, PhysKitStream& stream)
{
    if (desc.numVertices == 0 || desc.numVertices > kMaxMeshPoints || desc.points == nullptr ||
        desc.pointStrideBytes != 12 || (desc.flags & kPhysKitConvexComputeHull) == 0)
    {
        Error("cookConvexMesh: the mesh description is invalid");
        return false;
    }
    const float* points = static_cast<const float*>(desc.points);
    btConvexHullComputer hull;
    float volume = 0.0f;
    if (!PointsFinite(points, desc.numVertices) || !ComputeHull(points, desc.numVertices, hull, volume))
    {
        Error("cookConvexMesh: the points enclose no volume");
        return false;
    }
    // The count is the hull's, not the input's: eight cube corners and a point at the centre are
    // stored as eight points.
    stream.StoreDword(kConvexMeshTag).StoreDword(kCookedVersion).StoreDword(UInt32(hull.vertices.size()));
    for (int i = 0; i < hull.vertices.size(); ++i)
        stream.StoreFloat(float(hull.vertices[i].x()))
            .StoreFloat(float(hull.vertices[i].y()))
            .StoreFloat(float(hull.vertices[i].z()));
    return true;
}

PhysKitTriangleMesh* BulletPhysKit::CreateTriangleMesh(PhysKitStream& stream)
{
    if (stream.ReadDword() != kTriangleMeshTag || stream.ReadDword() != kCookedVersion)
    {
        Error("createTriangleMesh: the stream holds no cooked triangle mesh");
        return nullptr;
    }
    const UInt32 pointCount = stream.ReadDword();
    const UInt32 triangleCount = stream.ReadDword();
    // Summed in 64 bits because triangleCount is still unchecked: 800000000 * 6 is 4800000000,
    // which in 32 bits would wrap to 505032704 and could pass as a smaller mesh.
    const UInt64 bytes = UInt64(pointCount) * 12 + UInt64(triangleCount) * 6;
    if (pointCount == 0 || pointCount > kMaxMeshPoints || triangleCount == 0 || bytes > stream.GetReadableBytes())
    {
        Error("createTriangleMesh: the cooked counts disagree with the stream");
        return nullptr;
    }
    auto mesh = std::make_unique<BulletTriangleMesh>();
    mesh->points.resize(size_t(pointCount) * 3);
    stream.ReadBuffer(mesh->points.data(), pointCount * 12);
    mesh->indices.resize(size_t(triangleCount) * 3);
    stream.ReadBuffer(mesh->indices.data(), triangleCount * 6);
    // Bullet follows the indices into the points without bounds checks of its own, so a bad one
    // must be stopped here.
    if (!PointsFinite(mesh->points.data(), pointCount) ||
        std::any_of(mesh->indices.begin(), mesh->indices.end(), [&](UInt16 i) { return i >= pointCount; }))
    {
        Error("createTriangleMesh: the cooked mesh is corrupt");
        return nullptr;
    }
    btIndexedMesh part;
    part.m_numTriangles = int(triangleCount);
    // Bullet keeps these addresses and does not copy the arrays, so points and indices must not be
    // resized or freed while the tree is in use.
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(mesh->indices.data());
    part.m_triangleIndexStride = 6;
    part.m_numVertices = int(pointCount);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(mesh->points.data());
    part.m_vertexStride = 12;
    part.m_indexType = PHY_SHORT;
    part.m_vertexType = PHY_FLOAT;
    mesh->arrays = std::make_unique<btTriangleIndexVertexArray>();
    // The index type is passed again because addIndexedMesh overwrites the part's own with this
    // argument, which defaults to 32-bit integers.
    mesh->arrays->addIndexedMesh(part, PHY_SHORT);
    mesh->tree = std::make_unique<btBvhTriangleMeshShape>(mesh->arrays.get(), true, true);
    m_TriangleMeshes.push_back(std::move(mesh));
    return m_TriangleMeshes.back().get();
}

PhysKitConvexMesh* BulletPhysKit::CreateConvexMesh(PhysKitStream& stream)
{
    if (stream.ReadDword() != kConvexMeshTag || stream.ReadDword() != kCookedVersion)
    {
        Error("createConvexMesh: the stream holds no cooked convex mesh");
        return nullptr;
    }
    const UInt32 pointCount = stream.ReadDword();
    if (pointCount < 4 || pointCount > kMaxMeshPoints || UInt64(pointCount) * 12 > stream.GetReadableBytes())
    {
        Error("createConvexMesh: the cooked counts disagree with the stream");
        return nullptr;
    }
    std::vector<float> points(size_t(pointCount) * 3);
    stream.ReadBuffer(points.data(), pointCount * 12);
    btConvexHullComputer hull;
    float volume = 0.0f;
    // This hull only proves that the points enclose a volume and measures it; the shape below is
    // built from the points themselves.
    if (!PointsFinite(points.data(), pointCount) || !ComputeHull(points.data(), pointCount, hull, volume))
    {
        Error("createConvexMesh: the cooked mesh is corrupt");
        return nullptr;
    }
    auto mesh = std::make_unique<BulletConvexMesh>();
    // The shape copies the points, so the local vector may go out of scope.
    mesh->hull = std::make_unique<btConvexHullShape>(points.data(), int(pointCount), 12);
    mesh->hull->optimizeConvexHull();
    mesh->volume = volume;
    m_ConvexMeshes.push_back(std::move(mesh));
    return m_ConvexMeshes.back().get();
}

// The list entry owns the mesh; a null or unknown pointer matches no entry and changes nothing.
void BulletPhysKit::ReleaseTriangleMesh(PhysKitTriangleMesh* mesh)
{
    std::erase_if(m_TriangleMeshes, [&](const auto& m) { return m.get() == mesh; });
}

void BulletPhysKit::ReleaseConvexMesh(PhysKitConvexMesh* mesh)
{
    std::erase_if(m_ConvexMeshes, [&](const auto& m) { return m.get() == mesh; });
}

PhysKitTriangleMesh* BulletPhysKit::GetShapeTriangleMesh(PhysKitShape* shape) const
{
    return Sh(shape)->triangleMesh;
}

PhysKitConvexMesh* BulletPhysKit::GetShapeConvexMesh(PhysKitShape* shape) const
{
    return Sh(shape)->convexMesh;
}

UInt32 BulletPhysKit::GetShapeMeshFlags(PhysKitShape* shape) const
{
    return Sh(shape)->meshFlags;
}
