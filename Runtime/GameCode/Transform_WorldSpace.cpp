// The Transform's world space: world values derived from the local ones up the parent chain, world values written
// back as local ones, and the matrices renderers, physics and audio ask for, with the cached local-to-world matrix.

#include "Runtime/GameCode/Transform.h"

#include "Runtime/GameCode/WorldMatrixCache.h"

#include <cmath>

namespace
{
// Transforms collected per cached-matrix query; the chain above them is folded into one ancestor by a walk.
constexpr int kMaxCollectedChain = 31;
// Scale components this small (or smaller) invert to 0.
constexpr float kInverseScaleTolerance = 0.00001f;
// Compared with a squared length, so the cut-off is an axis length of about 0.0032.
constexpr float kAxisLengthSquaredTolerance = 0.00001f;

// Flattened axes map back to 0 rather than to infinity: a scale of (2, 0, -4) gives (0.5, 0,
// -0.25). The point path and the matrix path both invert through here, so they agree on such axes.
Vector3f SafeInverseScale(const Vector3f& scale)
{
    const auto invert = [](float value) { return std::fabs(value) > kInverseScaleTolerance ? 1.0f / value : 0.0f; };
    return Vector3f(invert(scale.x), invert(scale.y), invert(scale.z));
}

// One ancestor's step from its local space to its parent's.
Vector3f ToParentSpace(const Transform& transform, const Vector3f& point)
{
    // Scale, then rotation, then translation; InverseTransformPoint undoes exactly this order.
    // With scale 2, no rotation and position (1, 0, 0), the point (3, 0, 0) becomes (7, 0, 0).
    return transform.GetLocalRotation() * Scale(transform.GetLocalScale(), point) + transform.GetLocalPosition();
}

// True when the chain's rotation-and-scale mirrors: an odd number of negative diagonal entries of its world scale.
bool Mirrors(const Transform& transform)
{
    const Matrix3x3 scale = transform.GetWorldScale();
    const int negative = int(scale.Get(0, 0) < 0.0f) + int(scale.Get(1, 1) < 0.0f) + int(scale.Get(2, 2) < 0.0f);
    // Only the parity counts, because two flipped axes amount to a half turn: (-1, -1, 1) does not
    // mirror, while (-1, 1, 1) does.
    return (negative & 1) != 0;
}

// The OR of a chain's local kinds as the Transform reports it: uniform yields to non-uniform, and the mirror bit
// stays only where the chain really mirrors.
UInt8 AdjustCombinedKind(UInt8 kind, const Transform& transform)
{
    if ((kind & kTransformNonUniformScale) != 0)
        kind &= UInt8(~kTransformUniformScale);
    // The OR keeps the bit even when two mirroring Transforms cancel out, so the real world scale
    // decides. Mirrors walks the whole chain more than once, hence the bit is tested first.
    if ((kind & kTransformOddNegativeScale) != 0 && !Mirrors(transform))
        kind &= UInt8(~kTransformOddNegativeScale);
    return kind;
}

// The inverse of one Transform's local matrix, with the safe inverse scale.
Matrix4x4f LocalInverseMatrix(const Transform& transform)
{
    Matrix4x4f inverse;
    inverse.MakeTranslationRotationInverse(transform.GetLocalPosition(), transform.GetLocalRotation());
    if (transform.GetLocalScaleKind() != kTransformNoScale)
    {
        Matrix4x4f scale;
        scale.MakeScale(SafeInverseScale(transform.GetLocalScale()));
        // The local matrix is translation * rotation * scale, so its inverse has the inverted
        // scale on the left, applied last.
        inverse = scale * inverse;
    }
    return inverse;
}

Matrix3x3 LocalRotationAndScale(const Transform& transform)
{
    Matrix3x3 scale;
    scale.SetScale(transform.GetLocalScale());
    return RotationMatrix3x3FromQuaternion(transform.GetLocalRotation()) * scale;
}

// Calls visit for every Transform of the chain from the root down to the given one, without recursion.
template <typename Visitor> void VisitChainFromRoot(const Transform& bottom, Visitor visit)
{
    // Chains up to this depth use the stack array; deeper ones go to the temporary allocation.
    constexpr int kInlineDepth = 32;
    int count = 0;
    for (const Transform* transform = &bottom; transform != nullptr; transform = transform->GetParent())
        ++count;
    const Transform* inlineChain[kInlineDepth];
    dynamic_array<const Transform*> deepChain(kMemTempAlloc);
    const Transform** chain = inlineChain;
    if (count > kInlineDepth)
    {
        deepChain.resize_zeroed(count);
        chain = deepChain.data();
    }
    // Parent links only lead upwards, so the array is filled from its end: in a chain of three the
    // bottom Transform lands at index 2 and the root at 0.
    int index = count;
    for (const Transform* transform = &bottom; transform != nullptr; transform = transform->GetParent())
        chain[--index] = transform;
    for (int i = 0; i < count; ++i)
        visit(*chain[i]);
}
} // namespace

// --- World values (read) ---

Vector3f Transform::GetPosition() const
{
    // The local position is already in the parent's space, so the walk starts at the parent; this
    // Transform's own rotation and scale play no part.
    Vector3f position = m_LocalPosition;
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        position = ToParentSpace(*ancestor, position);
    return position;
}

// Scales are left out altogether, so a mirroring ancestor does not show in the result. Each
// ancestor multiplies from the left because its rotation applies after those below it.
Quaternionf Transform::GetRotation() const
{
    Quaternionf rotation = m_LocalRotation;
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        rotation = ancestor->m_LocalRotation * rotation;
    return rotation;
}

void Transform::GetWorldPose(Vector3f& position, Quaternionf& rotation) const
{
    position = m_LocalPosition;
    rotation = m_LocalRotation;
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    {
        position = ToParentSpace(*ancestor, position);
        rotation = ancestor->m_LocalRotation * rotation;
    }
}

// The full product, including the skew that arises when a rotated child sits below a non-uniform
// scale. Such a matrix cannot be split into one rotation and three scale factors.
Matrix3x3 Transform::GetWorldRotationAndScale() const
{
    Matrix3x3 result = LocalRotationAndScale(*this);
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        result = LocalRotationAndScale(*ancestor) * result;
    return result;
}

// Takes the world rotation off the left of the rotation-and-scale product. What remains is
// diagonal for a plain scale and has off-diagonal entries where the chain skews.
Matrix3x3 Transform::GetWorldScale() const
{
    return RotationMatrix3x3FromQuaternion(Conjugate(GetRotation())) * GetWorldRotationAndScale();
}

// Keeps the diagonal and drops any skew. Below a parent scaled (2, 1, 1), a child turned 90
// degrees about z reads (1, 2, 1); turned 45 degrees it reads (1.5, 1.5, 1), and the off-diagonal
// -0.5 is lost.
Vector3f Transform::GetLossyScale() const
{
    const Matrix3x3 scale = GetWorldScale();
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

Vector3f TransformPointFrom(const Transform& transform, const Vector3f& localPoint)
{
    Vector3f point = localPoint;
    // Unlike GetPosition, the walk includes the Transform itself, since the point lies in its
    // local space and needs its scale and rotation too.
    for (const Transform* step = &transform; step != nullptr; step = step->GetParent())
        point = ToParentSpace(*step, point);
    return point;
}

// Goes from the root down, because the outermost step was applied last and must be undone first.
// Within a step translation, rotation and scale come off in that order. The conjugate stands for
// the inverse, which holds only for unit quaternions.
Vector3f Transform::InverseTransformPoint(const Vector3f& worldPoint) const
{
    Vector3f point = worldPoint;
    VisitChainFromRoot(*this,
                       [&point](const Transform& step)
                       {
                           point = Conjugate(step.m_LocalRotation) * (point - step.m_LocalPosition);
                           if (step.m_InternalTransformType != kTransformNoScale)
                               point = Scale(point, SafeInverseScale(step.m_LocalScale));
                       });
    return point;
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return GetRotation() * direction;
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return Conjugate(GetRotation()) * direction;
}

// --- World values (write) ---

void Transform::SetPositionSilent(const Vector3f& position)
{
    const Transform* parent = GetParent();
    // The local position lives in the parent's space, so only the chain above matters. Where an
    // ancestor's scale is 0 on an axis, that axis comes back as 0 and the requested world position
    // is not reached. Nobody is notified here; that is left to the caller.
    m_LocalPosition = parent != nullptr ? parent->InverseTransformPoint(position) : position;
}

void Transform::SetPosition(const Vector3f& position)
{
    SetPositionSilent(position);
    NotifyChanged(kPositionChanged);
}

// Stores the product as it comes, so a rotation that is not of unit length stays that way;
// SetRotation normalizes it.
void Transform::SetRotationRaw(const Quaternionf& rotation)
{
    const Transform* parent = GetParent();
    m_LocalRotation = parent != nullptr ? Conjugate(parent->GetRotation()) * rotation : rotation;
    NotifyChanged(kRotationChanged);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    const Transform* parent = GetParent();
    m_LocalRotation =
        QuaternionNormalizeSafe(parent != nullptr ? Conjugate(parent->GetRotation()) * rotation : rotation);
    NotifyChanged(kRotationChanged);
}

void Transform::SetWorldPoseSilent(const Vector3f& position, const Quaternionf& rotation)
{
    const Transform* parent = GetParent();
    if (parent != nullptr)
    {
        m_LocalPosition = parent->InverseTransformPoint(position);
        m_LocalRotation = QuaternionNormalizeSafe(Conjugate(parent->GetRotation()) * rotation);
    }
    else
    {
        m_LocalPosition = position;
        m_LocalRotation = QuaternionNormalizeSafe(rotation);
    }
}

// Both values are stored before the single notification, so listeners do not meet a new position
// paired with an old rotation.
void Transform::SetWorldPose(const Vector3f& position, const Quaternionf& rotation)
{
    SetWorldPoseSilent(position, rotation);
    NotifyChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetWorldRotationAndScale(const Matrix3x3& worldRotationAndScale)
{
    // With the own scale at one, the chain product below holds everything except the scale being
    // solved for. Under an unrotated parent of scale 2, a target of diag(6, 6, 6) is multiplied by
    // 0.5 and gives a local scale of 3.
    m_LocalScale = Vector3f::one;
    Matrix3x3 inverse = GetWorldRotationAndScale();
    inverse.Invert(); // a singular chain (a zero scale above) gives the zero matrix, so the scale becomes 0
    const Matrix3x3 local = inverse * worldRotationAndScale;
    // Only the diagonal fits into a local scale: skew, or a rotation differing from the current
    // one, is dropped, and m_LocalRotation stays unchanged.
    m_LocalScale = Vector3f(local.Get(0, 0), local.Get(1, 1), local.Get(2, 2));
    // Must precede the notification: GetLocalMatrix picks its form by the scale kind and would
    // ignore the new scale under a stale kTransformNoScale.
    UpdateScaleKind();
    NotifyChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

Vector3f Transform::ComputePositionKeepingPoint(const Vector3f& a, const Vector3f& b) const
{
    return a + (TransformPointFrom(*this, b) - GetPosition());
}

void Transform::SetPositionKeepingPoint(const Vector3f& a, const Vector3f& b)
{
    SetPosition(ComputePositionKeepingPoint(a, b));
}

void Transform::RotateAround(const Vector3f& worldAxis, float angle)
{
    // Turning about the axis as seen from local space, multiplied on the right, equals turning
    // about the world axis on the left of the world rotation. The position is not touched.
    const Vector3f localAxis = Conjugate(GetRotation()) * worldAxis;
    // An axis this short has no usable direction to normalize; the call then changes nothing and
    // sends no notification.
    if (SqrMagnitude(localAxis) <= kAxisLengthSquaredTolerance)
        return;
    const Vector3f unitAxis = Normalize(localAxis);
    const Quaternionf turn = AxisAngleToQuaternion(unitAxis, angle);
    // Normalized on every turn, so rounding errors do not build up over repeated calls.
    m_LocalRotation = QuaternionNormalize(m_LocalRotation * turn);
    NotifyChanged(kRotationChanged);
}

// --- Matrices ---

Matrix4x4f Transform::GetLocalMatrix() const
{
    Matrix4x4f local;
    if (m_InternalTransformType == kTransformNoScale)
        local.MakeTranslationRotation(m_LocalPosition, m_LocalRotation);
    else
        local.MakeTranslationRotationScale(m_LocalPosition, m_LocalRotation, m_LocalScale);
    return local;
}

UInt32 Transform::TakeWorldSlot() const
{
    // AddSlot returns kNoSlot when the arrays cannot grow. The member then keeps that value, the
    // next query tries again, and callers must check before using the slot.
    if (m_WorldSlot == WorldMatrixCache::kNoSlot)
        m_WorldSlot = GetWorldMatrixCache().AddSlot(*this);
    return m_WorldSlot;
}

bool Transform::HasCachedWorldMatrix() const
{
    // The slot test has to come first, as kNoSlot is no valid index. A freshly added slot starts
    // out changed and so does not count as cached.
    return m_WorldSlot != WorldMatrixCache::kNoSlot && !GetWorldMatrixCache().IsChanged(m_WorldSlot);
}

// Folds the chain upwards until an ancestor has a current matrix, which already covers everything
// above it. Only this Transform's result is cached, not those of the ancestors passed on the way.
UInt8 Transform::CacheWorldMatrixByWalk(Matrix4x4f& world) const
{
    const WorldMatrixCache& cache = GetWorldMatrixCache();
    world = GetLocalMatrix();
    UInt8 kind = m_InternalTransformType;
    const Transform* ancestor = GetParent();
    for (; ancestor != nullptr && !ancestor->HasCachedWorldMatrix(); ancestor = ancestor->GetParent())
    {
        world = ancestor->GetLocalMatrix() * world;
        kind |= ancestor->m_InternalTransformType;
    }
    if (ancestor != nullptr)
    {
        world = cache.GetMatrix(ancestor->m_WorldSlot) * world;
        kind |= cache.GetScaleKind(ancestor->m_WorldSlot);
    }
    kind = AdjustCombinedKind(kind, *this);
    if (const UInt32 slot = TakeWorldSlot(); slot != WorldMatrixCache::kNoSlot)
        GetWorldMatrixCache().SetMatrix(slot, world, kind);
    return kind;
}

UInt8 Transform::CacheWorldMatrix(Matrix4x4f& world) const
{
    // Collect this Transform and the ancestors without a current cache, then fill them from the top down, so a
    // whole chain is cached in one pass without recursion, and slots taken on the way come parents first.
    const Transform* chain[kMaxCollectedChain];
    int count = 0;
    const Transform* above = this;
    // Ends past the root, at a current ancestor, or with the array full. In an uncached chain of
    // 40, 31 are collected, and the 32nd is cached by a walk that folds in the 8 above it.
    while (above != nullptr && !above->HasCachedWorldMatrix() && count < kMaxCollectedChain)
    {
        chain[count++] = above;
        above = above->GetParent();
    }
    WorldMatrixCache& cache = GetWorldMatrixCache();
    // The running product and kind start from the cached ones of the Transform above the collected entries.
    UInt8 chainKind = 0;
    if (above != nullptr && above->HasCachedWorldMatrix())
    {
        // Copied out, because GetMatrix refers into an array that may move when the loop below
        // adds slots.
        world = cache.GetMatrix(above->m_WorldSlot);
        chainKind = cache.GetScaleKind(above->m_WorldSlot);
    }
    else if (above != nullptr)
    {
        chainKind = above->CacheWorldMatrixByWalk(world);
    }

    UInt8 kind = chainKind;
    for (int i = count - 1; i >= 0; --i)
    {
        const Transform& entry = *chain[i];
        // Here above is null only for a root entry, when world holds no value yet; the root's
        // local matrix is its world matrix.
        world = above != nullptr ? world * entry.GetLocalMatrix() : entry.GetLocalMatrix();
        chainKind |= entry.m_InternalTransformType;
        // The adjusted kind goes to the slot while the plain OR carries on, so a mirror bit
        // dropped for one entry is judged anew for the next.
        kind = AdjustCombinedKind(chainKind, entry);
        if (const UInt32 slot = entry.TakeWorldSlot(); slot != WorldMatrixCache::kNoSlot)
            cache.SetMatrix(slot, world, kind);
        above = &entry;
    }
    return kind;
}

UInt8 Transform::GetLocalToWorldMatrix(Matrix4x4f& matrix) const
{
    if (!HasCachedWorldMatrix())
        return CacheWorldMatrix(matrix);
    const WorldMatrixCache& cache = GetWorldMatrixCache();
    matrix = cache.GetMatrix(m_WorldSlot);
    return cache.GetScaleKind(m_WorldSlot);
}

Matrix4x4f Transform::GetLocalToWorldMatrixInto() const
{
    Matrix4x4f matrix;
    GetLocalToWorldMatrix(matrix);
    return matrix;
}

// The inverse of a product reverses its order, so each ancestor's inverse is appended on the
// right. It is built on every call, without the cache, and zero scales give zeros instead of a
// failed inversion.
Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f result = LocalInverseMatrix(*this);
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        result = result * LocalInverseMatrix(*ancestor);
    return result;
}

// The scale is missing from the axes only: ancestors' scales still take part in the world
// position.
Matrix4x4f Transform::GetRigidWorldMatrix() const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    Matrix4x4f matrix;
    matrix.MakeTranslationRotation(position, rotation);
    return matrix;
}

Matrix4x4f Transform::GetRigidWorldToLocalMatrix() const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    Matrix4x4f matrix;
    matrix.MakeTranslationRotationInverse(position, rotation);
    return matrix;
}

UInt8 Transform::GetWorldScaleMatrix(Matrix4x4f& matrix) const
{
    Matrix4x4f world;
    const UInt8 kind = GetLocalToWorldMatrix(world);
    if ((kind & (kTransformUniformScale | kTransformNonUniformScale)) == 0)
    {
        matrix = Matrix4x4f::identity;
        return kind;
    }
    matrix = GetRigidWorldToLocalMatrix() * world;
    // Both factors share the same world position, so the translation cancels out; this clears what
    // rounding leaves behind.
    matrix.SetPosition(Vector3f::zero);
    return kind;
}

// Gives either the full matrix with an identity scale, or, once a non-uniform scale is in the
// chain, a rigid matrix plus a separate scale matrix whose product is the full one. It walks the
// chain itself and neither reads nor fills the cache.
UInt8 Transform::GetRenderMatrices(Matrix4x4f& world, Matrix4x4f& scale, float& uniformScale) const
{
    UInt8 kind = m_InternalTransformType;
    float uniform = m_LocalScale.x;
    world = GetLocalMatrix();
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    {
        kind |= ancestor->m_InternalTransformType;
        // The x components suffice because the product is used only when no scale in the chain is
        // non-uniform: 2 below 3 gives 6.
        uniform *= ancestor->m_LocalScale.x;
        world = ancestor->GetLocalMatrix() * world;
    }
    if ((kind & kTransformNonUniformScale) != 0)
        kind &= UInt8(~kTransformUniformScale);
    if ((kind & kTransformNonUniformScale) == 0)
    {
        // Only unit and uniform scales: the full matrix draws as it is.
        scale = Matrix4x4f::identity;
        uniformScale = uniform;
        return kind;
    }
    kind = AdjustCombinedKind(kind, *this);
    // Needs the full matrix, so it must run before world is overwritten with the rigid one.
    scale = GetRigidWorldToLocalMatrix() * world;
    scale.SetPosition(Vector3f::zero);
    world = GetRigidWorldMatrix();
    uniformScale = 1.0f;
    return kind;
}

// Collects pose and kind in a single walk up the chain, without touching the matrix cache.
UInt8 Transform::GetWorldPoseAndScaleKind(Vector3f& position, Quaternionf& rotation) const
{
    position = m_LocalPosition;
    rotation = m_LocalRotation;
    UInt8 kind = m_InternalTransformType;
    for (const Transform* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
    {
        position = ToParentSpace(*ancestor, position);
        rotation = ancestor->m_LocalRotation * rotation;
        kind |= ancestor->m_InternalTransformType;
    }
    return AdjustCombinedKind(kind, *this);
}
