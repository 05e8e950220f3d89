/*
 * Turns the kit's ray and sweep hits into the engine's RaycastHit and finds the texture coordinate
 * at a hit. Both converters read the collider from the user data of the hit shape, so that pointer
 * must be a Collider. The texture lookup is a separate step that asks the collider first and reads
 * mesh data only when it declines.
 */
#include "Runtime/Dynamics/RaycastHit.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Filters/Mesh/Mesh.h"

#include <limits>

void RaycastHitFromKitHit(const PhysKit& kit, const PhysKitRaycastHit& kitHit, RaycastHit& hit)
{
    hit.point = kitHit.worldImpact;
    hit.normal = kitHit.worldNormal;
    hit.faceID = kitHit.faceID;
    hit.distance = kitHit.distance;
    hit.u = kitHit.u;
    hit.v = kitHit.v;
    hit.collider = kitHit.shape != nullptr ? static_cast<Collider*>(kit.GetShapeUserData(kitHit.shape)) : nullptr;
}

void RaycastHitFromSweepHit(const PhysKit& kit, const PhysKitSweepHit& sweepHit, float length, RaycastHit& hit)
{
    hit.point = sweepHit.point;
    hit.normal = sweepHit.normal;
    hit.faceID = sweepHit.faceID;
    // The length must be the one the sweep was made with: t = 0.25 over length 8 gives a distance
    // of 2.
    hit.distance = sweepHit.t * length;
    hit.u = 0.0f;
    hit.v = 0.0f;
    hit.collider =
        sweepHit.hitShape != nullptr ? static_cast<Collider*>(kit.GetShapeUserData(sweepHit.hitShape)) : nullptr;
}

namespace
{
// Set 0 or 1 of the mesh's texture coordinates at a point of a triangle; set 1 falls back to set 0.
Vector2f MeshTexCoordAt(const Mesh& mesh, const Vector2f& barycentric, UInt32 faceIndex, int texCoordSet)
{
    UInt32 indices[3];
    // The range test comes before the cast, since a face index above the int maximum would not
    // survive it.
    if (faceIndex > UInt32(std::numeric_limits<int>::max()) || !mesh.GetTriangle(int(faceIndex), indices))
        return Vector2f(0.0f, 0.0f);
    const int set = texCoordSet == 1 && mesh.HasChannel(kVertexChannelTexCoord1) ? 1 : 0;
    if (!mesh.HasChannel(set == 1 ? kVertexChannelTexCoord1 : kVertexChannelTexCoord0))
        return Vector2f(0.0f, 0.0f);
    const UInt32 vertexCount = UInt32(mesh.GetVertexCount());
    // The iterator is indexed without a check of its own, so an index past the vertex data is
    // turned away here.
    if (indices[0] >= vertexCount || indices[1] >= vertexCount || indices[2] >= vertexCount)
        return Vector2f(0.0f, 0.0f);
    const StrideIterator<Vector2f> uv = mesh.GetUvBegin(set);
    const float u = barycentric.x;
    const float v = barycentric.y;
    const Vector2f& a = uv[indices[0]];
    const Vector2f& b = uv[indices[1]];
    const Vector2f& c = uv[indices[2]];
    // The corners weigh 1 - u - v, u and v: with u = 0.25 and v = 0.5 the result is 0.25a + 0.25b
    // + 0.5c.
    return Vector2f(a.x * (1.0f - u - v) + b.x * u + c.x * v, a.y * (1.0f - u - v) + b.y * u + c.y * v);
}
} // namespace

Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point,
                                  UInt32 faceIndex, int texCoordSet)
{
    Vector2f byPosition;
    if (collider != nullptr && collider->GetHitTextureCoord(point, byPosition))
        return byPosition;
    // Otherwise only a mesh collider's mesh has coordinates to look up.
    if (!Object::ClassDerivesFrom(collider, kClassIDMeshCollider))
        return Vector2f(0.0f, 0.0f);
    // The cast relies on the class test above.
    const Mesh* mesh = static_cast<const MeshCollider*>(collider)->GetSharedMesh().Get();
    if (mesh == nullptr)
        return Vector2f(0.0f, 0.0f);
    return MeshTexCoordAt(*mesh, barycentric, faceIndex, texCoordSet);
}
