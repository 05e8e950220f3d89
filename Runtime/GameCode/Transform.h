#pragma once
// Transform: the component every game object carries. It holds the local position, rotation and scale relative to
// its parent and links the game object into the scene hierarchy: one parent ("m_Father") and an ordered list of
// children ("m_Children"). World values are derived from the local ones on demand; the local-to-world matrix is
// cached in the packed WorldMatrixCache, under a slot the Transform takes when its matrix is first asked for, and
// filled for a whole chain at once.
//
// Invariants: a Transform is a root (no father) or listed exactly once in its father's children; father links never
// form a loop (SetParent refuses one, CheckConsistency detaches one read from a damaged file). Every change of a
// local value goes through NotifyChanged, which marks the cached matrix of the Transform and of its whole subtree
// changed and tells game objects that asked for "OnTransformChanged". Main thread only, except that the loading
// thread may create and read Transforms: a slot is only ever taken on the main thread, when a matrix is asked for.
//
// Hierarchy, local values, notification, path search and repair: Transform.cpp; world space and matrices:
// Transform_WorldSpace.cpp; the stored form: Transform_Transfer.cpp.

#include "Runtime/BaseClasses/LazyObjectPtr.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/WorldMatrixCache.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

struct MessageIdentifier;
struct MessageArgument;

// The scale kind of one scale or of a chain: bit flags. One Transform's own kind is exactly 1, 2, 4 or 12; a chain's
// kind ORs those of its Transforms.
enum TransformScaleKindBits : UInt8
{
    kTransformNoScale = 1,          // unit scale
    kTransformUniformScale = 2,     // the same positive factor on every axis
    kTransformNonUniformScale = 4,  // different factors
    kTransformOddNegativeScale = 8, // mirroring (with bit 4: 12)
};

// What changed, as NotifyChanged passes it on; children always see bit 1 added.
enum TransformChangeMask : SInt32
{
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
    kAnimatePhysics = 16, // added by the animation system when it animates physics
    kParentingChanged = 32,
};

// Options of Transform::SetParent.
enum SetParentOption : SInt32
{
    kKeepLocalValues = 0,
    kKeepWorldPose = 1, // keep the world position, rotation and scale (the local values change)
};

class Transform : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Transform, Component, kClassIDTransform)
    TAVIX_DECLARE_TRANSFER(Transform)
public:
    using TransformList = dynamic_array<LazyObjectPtr<Transform>>;

    // No children, no father, identity local values and an invalid cache.
    Transform(MemLabel label, SInt32 creationMode);

    // --- Object and Component overrides ---
    // Invalidates the caches below; unless the object was just read from a file (mode bit 0), recomputes the scale
    // kind and notifies 11. Below one just read, the hierarchy links are repaired as CheckConsistency does, each
    // Transform's before the walk goes below it: every walk of the hierarchy trusts them.
    void AwakeObject(AwakeMode awakeMode) override;
    // Repairs a Transform read from a file: non-finite values, the rotation, the father's list, loops in the father
    // chain, and children that cannot be loaded, are listed twice or have another parent.
    void CheckConsistency() override;
    // Identity rotation, zero position, unit scale; notifies 43.
    void Reset() override;
    // 8 when a component of the game object handles "OnTransformChanged", else 0.
    SInt32 MessageMask() override;

    // --- Hierarchy ---
    // The parent, or null for a root.
    Transform* GetParent() const { return m_Father.Get(); }
    int GetChildrenCount() const { return int(m_Children.size()); }
    // Child i (0 <= i < GetChildrenCount()), resolved; null when it cannot be found.
    Transform* GetChild(int index) const { return m_Children[index].Get(); }
    // The children list itself, for readers, cloning and activation.
    TransformList& GetChildrenInternal() { return m_Children; }
    LazyObjectPtr<Transform>& GetFatherInternal() { return m_Father; }
    // The topmost ancestor; the Transform itself when it has no parent.
    Transform& GetRoot();
    // True when the transform is the ancestor or lies below it; false for null.
    static bool IsChildOf(const Transform* transform, const Transform& ancestor);
    // Number of ancestors (0 for a root).
    int GetDepth() const;
    // Position in the children of the entry that resolves to child, or GetChildrenCount().
    int FindChildSlot(const Transform* child) const;
    // Takes this Transform out of its parent's children; "m_Father" stays. For the object system's destruction.
    void RemoveFromParent();
    // Moves this Transform to the end of the new parent's children (null: makes it a root). Refused (false, nothing
    // changed) when either game object is being destroyed or the new parent is this Transform or lies below it.
    bool SetParent(Transform* newParent, SInt32 options = kKeepWorldPose);

    // --- Local values (each stores, then notifies) ---
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    UInt8 GetLocalScaleKind() const { return m_InternalTransformType; }
    // Notifies 1.
    void SetLocalPosition(const Vector3f& position);
    // Normalized; notifies 2.
    void SetLocalRotation(const Quaternionf& rotation);
    // Degrees; notifies 2.
    void SetLocalEulerAngles(const Vector3f& degrees);
    // Degrees, from the normalized local rotation.
    Vector3f GetLocalEulerAngles() const;
    // Recomputes the scale kind; notifies 11.
    void SetLocalScale(const Vector3f& scale);
    // All three (rotation normalized); notifies 11.
    void SetLocalTRS(const Quaternionf& rotation, const Vector3f& position, const Vector3f& scale);
    // Turns the local rotation about a local axis by the angle (radians); axes shorter than the tolerance do nothing.
    void RotateAroundLocal(const Vector3f& axis, float angle);

    // --- Notification ---
    // Clears the cache of this Transform and its subtree and sends "OnTransformChanged" (mask; children mask | 1)
    // to every game object that handles it, parents before children.
    void NotifyChanged(SInt32 mask);
    // Sends the message to this game object's components, then to every descendant's, depth first in child order.
    void BroadcastMessageDown(const MessageIdentifier& message, MessageArgument& argument);
    // Clears the cache of this Transform and its subtree without any message.
    void InvalidateCacheRecursive();
    // Whether the cached matrix is current (for tests and diagnostics).
    bool HasCachedWorldMatrix() const;

    // --- Search ---
    // The Transform the path names from here ("a/b", "../x", ".." or "/Root/a"), or null. At most 2000 levels.
    Transform* FindRelativePath(const char* path);

    // --- World values (Transform_WorldSpace.cpp) ---
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    // Position and rotation in one walk.
    void GetWorldPose(Vector3f& position, Quaternionf& rotation) const;
    // Rotation and scale of the whole chain.
    Matrix3x3 GetWorldRotationAndScale() const;
    // The chain's rotation-and-scale with the world rotation taken out.
    Matrix3x3 GetWorldScale() const;
    // The diagonal of GetWorldScale (approximate where the chain skews).
    Vector3f GetLossyScale() const;
    // A world point in this Transform's local space; near-zero scale axes map to 0.
    Vector3f InverseTransformPoint(const Vector3f& worldPoint) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;

    // Notifies 1.
    void SetPosition(const Vector3f& position);
    // Normalized; notifies 2.
    void SetRotation(const Quaternionf& rotation);
    // Not normalized; notifies 2.
    void SetRotationRaw(const Quaternionf& rotation);
    // Notifies 3 once.
    void SetWorldPose(const Vector3f& position, const Quaternionf& rotation);
    // As SetWorldPose and SetPosition, but silent and leaving the cache as it is: for physics writing back.
    void SetWorldPoseSilent(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionSilent(const Vector3f& position);
    // Sets the local scale so the chain's rotation-and-scale becomes the matrix's (as far as a scale can); 11.
    void SetWorldRotationAndScale(const Matrix3x3& worldRotationAndScale);
    // Moves the Transform so its local point b lands where its origin would be moved to a.
    void SetPositionKeepingPoint(const Vector3f& a, const Vector3f& b);
    Vector3f ComputePositionKeepingPoint(const Vector3f& a, const Vector3f& b) const;
    // Turns about a world axis through the Transform's own origin by the angle (radians); notifies 2.
    void RotateAround(const Vector3f& worldAxis, float angle);

    // --- Matrices (Transform_WorldSpace.cpp) ---
    // The cached local-to-world matrix; returns the chain's scale kind.
    UInt8 GetLocalToWorldMatrix(Matrix4x4f& matrix) const;
    Matrix4x4f GetLocalToWorldMatrixInto() const;
    // Not cached.
    Matrix4x4f GetWorldToLocalMatrix() const;
    // World position and rotation, scale ignored.
    Matrix4x4f GetRigidWorldMatrix() const;
    Matrix4x4f GetRigidWorldToLocalMatrix() const;
    // The scale part of the world matrix (identity without scale); returns the chain's scale kind.
    UInt8 GetWorldScaleMatrix(Matrix4x4f& matrix) const;
    // The matrices a renderer draws with: a full world matrix and an identity scale matrix with the uniform scale
    // when the chain has only unit and uniform scales, else the rigid world matrix and the scale part. Not cached.
    UInt8 GetRenderMatrices(Matrix4x4f& world, Matrix4x4f& scale, float& uniformScale) const;
    // World position, rotation and the chain's scale kind in one walk, without matrices.
    UInt8 GetWorldPoseAndScaleKind(Vector3f& position, Quaternionf& rotation) const;

    // Recomputes the local scale kind from the local scale.
    void UpdateScaleKind();

protected:
    // Releases the children storage and the cache slot; the object system has detached the Transform before.
    ~Transform() override;

private:
    friend class WorldMatrixCache;

    // The matrix of the local values alone.
    Matrix4x4f GetLocalMatrix() const;
    // The cache slot, taken now when there is none yet (kNoSlot when no memory could be had for it).
    UInt32 TakeWorldSlot() const;
    // Marks the cached matrix changed, when there is one.
    void MarkWorldMatrixChanged();
    // Gives the cache slots of this Transform and its subtree back.
    void ReleaseWorldSlotsRecursive();
    // Computes the world matrix of this Transform and of the ancestors whose cached matrix is not current, caches
    // them and returns this Transform's matrix and chain scale kind.
    UInt8 CacheWorldMatrix(Matrix4x4f& world) const;
    // The same for a Transform whose chain is longer than the collection stack: multiplied up to the first current
    // cache and cached for this Transform only.
    UInt8 CacheWorldMatrixByWalk(Matrix4x4f& world) const;
    // Detaches this Transform when its father chain leads back to it; true when it did.
    bool BreakFatherLoop();
    // The links part of CheckConsistency: loops in the father chain, the father's list, and children that cannot be
    // loaded, are listed twice or have another parent.
    void RepairHierarchyLinks();

    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    mutable UInt32 m_WorldSlot = WorldMatrixCache::kNoSlot; // until the matrix is first asked for
    UInt8 m_InternalTransformType = kTransformNoScale;      // the local scale kind
    TransformList m_Children;
    LazyObjectPtr<Transform> m_Father;
};

// Visits the Transform and its subtree, parents before children, depth first in child order, without recursion
// (hierarchies may be deep). The visitor gets each Transform and whether it is the one the walk started from; a
// Transform's children are read after it is visited.
template <typename Visitor> void VisitSubtree(Transform& top, Visitor visit)
{
    visit(top, true);
    if (top.GetChildrenCount() == 0)
        return;
    dynamic_array<Transform*> pending(kMemTempAlloc);
    for (int i = top.GetChildrenCount() - 1; i >= 0; --i)
        pending.push_back(top.GetChild(i));
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        if (transform == nullptr)
            continue;
        visit(*transform, false);
        for (int i = transform->GetChildrenCount() - 1; i >= 0; --i)
            pending.push_back(transform->GetChild(i));
    }
}

// The world image of a local point of the Transform: scaled, rotated and moved by it and every ancestor.
Vector3f TransformPointFrom(const Transform& transform, const Vector3f& localPoint);

// The Transform of the active game object the path names ("Root/a/b", or "/Root/a/b" for a root), or null.
Transform* FindGameObjectByPath(const char* path);

// Appends the game objects of the direct children of the game object's Transform, in child order; game-object
// activation walks the hierarchy through this.
void AppendChildGameObjects(GameObject& gameObject, dynamic_array<GameObject*>& children);

// Registers the class and the transform layer's children walk for game-object activation.
void RegisterClass_Transform();
