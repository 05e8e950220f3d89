/*
 * Turns a Mesh into a kit collision shape and keeps the two in step. Create is the central path:
 * it drops the old shape, checks the mesh, picks the mesh's shared cooked data or cooks private
 * data, then hands it to CreateShapeFromCookedMesh. Setters, scale changes and awakening lead back
 * to Create, while ReCreate skips the cooking. m_SharedCookedMesh records who owns the cooked
 * data, so Cleanup must run before Create changes it. m_BuiltMesh holds the ID of the mesh last
 * tried, and the user node links the collider to that mesh.
 */
#include "Runtime/Dynamics/MeshCollider.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/CollisionMeshCooking.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdio>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(MeshCollider, kConcreteClass, &MeshCollider::InitializeClass, nullptr)

namespace
{
void HandleMeshDelete(Object* receiver, int, MessageArgument*)
{
    // Only the shape and the link to the mesh go; m_Mesh and m_BuiltMesh keep their values.
    static_cast<MeshCollider*>(receiver)->Cleanup();
}
} // namespace

MeshCollider::MeshCollider(MemLabel label, SInt32 creationMode) : Collider(label, creationMode) {}

MeshCollider::~MeshCollider()
{
    // The base destructor's Cleanup would not release a private cooked mesh.
    Cleanup();
}

void MeshCollider::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnDidModifyMeshDelete, &HandleMeshDelete, MessageIdentifier::kNoParameter);
    InstallCollisionMeshHooks();
}

template <class TransferFunction> void MeshCollider::Transfer(TransferFunction& transfer)
{
    // The order of these calls is the stored order: base data, two bools, alignment, then the mesh
    // reference.
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions");
    transfer.Transfer(m_Convex, "m_Convex");
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh");
}

TAVIX_IMPLEMENT_TRANSFER(MeshCollider)

void MeshCollider::Reset()
{
    Super::Reset();
    GameObject* gameObject = ResolveGameObject();
    MeshFilter* filter = gameObject != nullptr ? gameObject->FindComponent<MeshFilter>() : nullptr;
    // Reads the stored ID rather than the object, so a reference that resolves to nothing still
    // counts as a chosen mesh.
    if (filter != nullptr && m_Mesh.GetInstanceID() == 0)
    {
        const PPtr<Mesh> mesh = filter->GetSharedMesh();
        // m_Mesh has ID 0 here, so this asks whether the filter has a mesh to offer.
        if (mesh != m_Mesh)
        {
            m_Mesh = mesh;
            if (IsActive())
                Create(nullptr);
        }
    }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

// Loading writes the fields directly, without the setters, so a live shape can disagree with them.
// The kit is asked what the shape was built as, and a difference rebuilds it. Create reads all the
// settings at once, so one rebuild answers for the later tests too. Without a shape this step does
// nothing and leaves the rest to the base class.
void MeshCollider::AwakeObject(AwakeMode awakeMode)
{
    PhysKit* kit = GetPhysKit();
    if (kit != nullptr && m_Shape != nullptr)
    {
        if (m_Convex != (kit->GetShapeType(m_Shape) == kPhysKitShapeConvex))
            Create(nullptr);
        // The rebuild above can end without a shape, for instance when the mesh is unusable, and
        // there would be no handle to query.
        if (m_Shape != nullptr)
        {
            const bool smooth = (kit->GetShapeMeshFlags(m_Shape) & kPhysKitMeshShapeSmoothSphereCollisions) != 0;
            if (smooth != m_SmoothSphereCollisions)
                Create(nullptr);
            if (m_Mesh.GetInstanceID() != m_BuiltMesh && IsActive())
                Create(nullptr);
        }
    }
    Super::AwakeObject(awakeMode);
}

bool MeshCollider::CheckMeshUsable(const Mesh& mesh)
{
    // Collision data numbers vertices with 16-bit indices; a larger mesh would wrap into wrong triangles.
    const bool tooLarge = mesh.GetVertexCount() > kMaxCollisionMeshVertices;
    // The count tests come first, so an oversized or empty mesh skips the walk over its vertices.
    // The walk ends at the first bad coordinate because the loop condition reads usable.
    bool usable = !tooLarge && mesh.GetVertexCount() != 0 && mesh.GetTriangleCount() != 0;
    StrideIterator<Vector3f> position = mesh.GetVertexBegin();
    for (int i = 0; usable && !position.IsNull() && i < mesh.GetVertexCount(); ++i, ++position)
    {
        const Vector3f& p = *position;
        usable = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    }
    if (usable)
    {
        // Forgetting the logged mesh lets it be reported again if it turns bad after having been
        // usable.
        m_LoggedUnusableMesh = 0;
        return true;
    }
    if (m_LoggedUnusableMesh != mesh.GetInstanceID())
    {
        m_LoggedUnusableMesh = mesh.GetInstanceID();
        const char* owner = ResolveGameObject() != nullptr ? ResolveGameObject()->GetName() : "";
        char message[512];
        if (tooLarge)
            std::snprintf(message, sizeof(message),
                          "Mesh '%s' has %d vertices; collision data holds at most %d. The MeshCollider of '%s' makes "
                          "no shape from it.",
                          mesh.GetName(), mesh.GetVertexCount(), kMaxCollisionMeshVertices, owner);
        else
            std::snprintf(message, sizeof(message),
                          "Mesh '%s' has no triangles or a vertex that is not a finite number; the MeshCollider of "
                          "'%s' makes no shape from it.",
                          mesh.GetName(), owner);
        ErrorStringObject(message, this);
    }
    return false;
}

// Works from the current fields and can be called with or without a live shape. Each early return
// leaves the collider without a shape, which callers see as a null m_Shape.
void MeshCollider::Create(Rigidbody* ignoredBody)
{
    // Must come before m_SharedCookedMesh is assigned below: Cleanup reads it to decide whether
    // the old shape's cooked mesh is released.
    if (m_Shape != nullptr)
        Cleanup();
    Mesh* mesh = m_Mesh.Get();
    if (mesh == nullptr)
    {
        m_BuiltMesh = 0;
        return;
    }
    // Recorded before the checks, so a mesh that makes no shape still counts as tried and
    // SetSharedMesh with the same mesh returns at once.
    m_BuiltMesh = mesh->GetInstanceID();
    if (GetPhysKit() == nullptr || !CheckMeshUsable(*mesh))
        return;

    // Identity and no scale also serve a collider without a Transform, which then qualifies for
    // the shared meshes.
    Matrix4x4f scale = Matrix4x4f::identity;
    UInt32 scaleKind = kTransformNoScale;
    GameObject* gameObject = ResolveGameObject();
    if (Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr)
        scaleKind = transform->GetWorldScaleMatrix(scale);

    PhysKitTriangleMesh* triangles = nullptr;
    PhysKitConvexMesh* convex = nullptr;
    // A mesh changed since its shared meshes were cooked has colliders cook their own, scaled or not.
    if ((scaleKind & (kTransformUniformScale | kTransformNonUniformScale)) != 0 ||
        mesh->GetCollisionMeshData().IsStale())
    {
        m_SharedCookedMesh = false;
        // The result is untyped; m_Convex decides both what is cooked and how the pointer is cast,
        // so the two must use the same value.
        void* own = CreatePhysicsMeshFromMesh(*mesh, m_Convex, scale, scaleKind);
        if (m_Convex)
            convex = static_cast<PhysKitConvexMesh*>(own);
        else
            triangles = static_cast<PhysKitTriangleMesh*>(own);
    }
    else
    {
        m_SharedCookedMesh = true;
        if (m_Convex)
            convex = mesh->GetSharedConvexMesh();
        else
            triangles = mesh->GetSharedTriangleMesh();
    }
    if (triangles == nullptr && convex == nullptr)
        return;
    // A refused shape leaves the node linked, and Cleanup is skipped above when there is no shape.
    // Unlinking first keeps the node in one mesh's list.
    m_MeshUserNode.Unlink();
    mesh->GetObjectUsers().Append(m_MeshUserNode);
    CreateShapeFromCookedMesh(triangles, convex, ignoredBody);
    // A private mesh whose shape was refused goes at once.
    if (m_Shape == nullptr && !m_SharedCookedMesh)
    {
        if (PhysKit* kit = GetPhysKit())
        {
            if (convex != nullptr)
                kit->ReleaseConvexMesh(convex);
            else
                kit->ReleaseTriangleMesh(triangles);
        }
    }
}

void MeshCollider::CreateShapeFromCookedMesh(PhysKitTriangleMesh* triangles, PhysKitConvexMesh* convex,
                                             Rigidbody* ignoredBody)
{
    if (triangles == nullptr && convex == nullptr)
        return;
    PhysKitShapeDesc desc;
    // At most one of the two pointers is set, so the convex pointer alone tells the kind.
    desc.type = convex != nullptr ? kPhysKitShapeConvex : kPhysKitShapeMesh;
    desc.convexMesh = convex;
    desc.triangleMesh = triangles;
    desc.meshFlags = m_SmoothSphereCollisions ? kPhysKitMeshShapeSmoothSphereCollisions : 0;
    CreateShape(desc, true, ignoredBody);
}

void MeshCollider::Cleanup()
{
    m_MeshUserNode.Unlink();
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    // The shape is the only record of its cooked mesh, so both handles are read before the base
    // releases it. The meshes go last because a cooked mesh must outlive the shapes that reference
    // it.
    PhysKitTriangleMesh* triangles = kit->GetShapeTriangleMesh(m_Shape);
    PhysKitConvexMesh* convex = kit->GetShapeConvexMesh(m_Shape);
    Collider::Cleanup();
    if (m_SharedCookedMesh)
        return;
    if (convex != nullptr)
        kit->ReleaseConvexMesh(convex);
    if (triangles != nullptr)
        kit->ReleaseTriangleMesh(triangles);
}

// Calls the base Cleanup rather than its own, which would unlink the node and release a private
// cooked mesh that the new shape still needs. m_SharedCookedMesh stays as it was, since ownership
// does not change.
void MeshCollider::ReCreate()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    PhysKitTriangleMesh* triangles = kit->GetShapeTriangleMesh(m_Shape);
    PhysKitConvexMesh* convex = kit->GetShapeConvexMesh(m_Shape);
    Collider::Cleanup();
    CreateShapeFromCookedMesh(triangles, convex, nullptr);
}

void MeshCollider::ScaleChanged()
{
    Create(nullptr);
}

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh)
{
    // Compares with the mesh last tried, not with m_Mesh. On an inactive collider the new mesh is
    // just stored, and a later Create picks it up.
    if (mesh.GetInstanceID() == m_BuiltMesh)
        return;
    m_Mesh = mesh;
    if (IsActive())
        Create(nullptr);
}

void MeshCollider::SetConvex(bool convex)
{
    m_Convex = convex;
    // Without a shape the flag waits for the next Create. With one, the mesh is fetched or cooked
    // again, even if the value did not change.
    if (m_Shape != nullptr)
        Create(nullptr);
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
    m_SmoothSphereCollisions = smooth;
    if (m_Shape != nullptr)
        Create(nullptr);
}
