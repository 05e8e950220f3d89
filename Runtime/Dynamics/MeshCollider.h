#pragma once
// MeshCollider: a collision shape made from a Mesh: its triangles, or the convex hull of its vertices. Unscaled
// colliders use the mesh's shared cooked meshes; a collider under a scaled transform, or of a mesh that changed since
// its shared meshes were cooked, cooks its own with the scale baked in and releases it with its shape.
//
// A mesh without triangles, with a vertex that is not a finite number or with more vertices than 16-bit indices reach
// makes no shape; the collider says so once per mesh.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Mesh;

class MeshCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(MeshCollider, Collider, kClassIDMeshCollider)
    TAVIX_DECLARE_TRANSFER(MeshCollider)
public:
    MeshCollider(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    // Takes the mesh of the game object's MeshFilter when it has none.
    void Reset() override;
    void Create(Rigidbody* ignoredBody) override;
    // A new scale means new cooking.
    void ScaleChanged() override;
    // Also unlinks from the mesh and releases a private cooked mesh.
    void Cleanup() override;
    // A new shape around the same cooked mesh, without cooking.
    void ReCreate() override;

    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Nothing when the mesh is the one the shape was built from; else stores it and rebuilds when active.
    void SetSharedMesh(PPtr<Mesh> mesh);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
    void SetSmoothSphereCollisions(bool smooth);
    // Whether the shape uses the mesh's shared cooked mesh (else one of its own).
    bool UsesSharedCookedMesh() const { return m_SharedCookedMesh; }

    // Registers "OnDidModifyMeshDelete" and the mesh library's cooking hooks.
    static void InitializeClass();

protected:
    ~MeshCollider() override;

private:
    void CreateShapeFromCookedMesh(PhysKitTriangleMesh* triangles, PhysKitConvexMesh* convex, Rigidbody* ignoredBody);
    // False (logged once per mesh) for a mesh without triangles, with a non-finite vertex or too many vertices.
    bool CheckMeshUsable(const Mesh& mesh);

    bool m_SmoothSphereCollisions = false;
    bool m_Convex = false;
    bool m_SharedCookedMesh = false;
    PPtr<Mesh> m_Mesh;
    SInt32 m_BuiltMesh = 0;
    SInt32 m_LoggedUnusableMesh = 0;
    ListNode<Object> m_MeshUserNode{this};
};

void RegisterClass_MeshCollider();
