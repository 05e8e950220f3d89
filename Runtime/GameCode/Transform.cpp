// The Transform's hierarchy, local values, change notification, path search and the repair after reading.

#include "Runtime/GameCode/Transform.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The bit a Transform adds to its game object's message mask when someone there handles "OnTransformChanged".
constexpr SInt32 kTransformChangedMessageBit = 8;
// Deepest nesting of the path search.
constexpr int kMaxPathSearchDepth = 2000;
constexpr float kScaleTolerance = 0.0001f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kAxisLengthSquaredTolerance = 0.00001f;

// Nesting depth of the running path searches (main thread only).
int s_PathSearchDepth = 0;

GameObject* GameObjectOf(const Transform& transform)
{
    return transform.ResolveGameObject();
}

bool IsBeingDestroyed(const Transform& transform)
{
    GameObject* gameObject = GameObjectOf(transform);
    return gameObject != nullptr && gameObject->IsBeingDestroyed();
}

// Tells the Transform's game object, when that game object asked for the message.
void SendTransformChanged(Transform& transform, SInt32 mask)
{
    GameObject* gameObject = GameObjectOf(transform);
    if (gameObject == nullptr)
        return;
    SInt32 messageMask = gameObject->GetMessageMask();
    if (messageMask == -1)
        messageMask = gameObject->RecomputeMessageMask();
    if ((messageMask & kTransformChangedMessageBit) == 0)
        return;
    MessageArgument argument = MessageArgument::Int(mask);
    gameObject->SendMessageToComponents(kOnTransformChanged, argument);
}

bool IsFinite(float value)
{
    return std::isfinite(value);
}

// The name of a Transform as the path search compares it: its game object's; none without a game object.
bool NameMatches(const Transform& transform, const char* element, std::size_t length)
{
    GameObject* gameObject = transform.ResolveGameObject();
    if (gameObject == nullptr)
        return false;
    const char* name = gameObject->GetName();
    return std::strlen(name) == length && std::memcmp(name, element, length) == 0;
}
} // namespace

// --- Class ---

void Transform::DeclareClass()
{
    DeclareClassWithBase(kClassID, Super::kClassID, &Super::DeclareClass, "Transform", SInt32(sizeof(Transform)),
                         ObjectFactoryFor<Transform, kConcreteClass>(), false);
}

void AppendChildGameObjects(GameObject& gameObject, dynamic_array<GameObject*>& children)
{
    Transform* transform = static_cast<Transform*>(gameObject.FindComponentExact(Transform::kClassID));
    if (transform == nullptr)
        return;
    for (int i = 0; i < transform->GetChildrenCount(); ++i)
    {
        Transform* child = transform->GetChild(i);
        if (GameObject* childObject = child != nullptr ? child->ResolveGameObject() : nullptr)
            children.push_back(childObject);
    }
}

void RegisterClass_Transform()
{
    RegisterClassCallbacks(Transform::kClassID, &Transform::DeclareClass, nullptr, nullptr);
    static const TransformHierarchyHooks hooks = {&AppendChildGameObjects};
    SetTransformHierarchyHooks(&hooks);
}

Transform::Transform(MemLabel label, SInt32 creationMode)
    : Component(label, creationMode), m_LocalScale(Vector3f::one), m_Children(kMemTransform)
{
}

Transform::~Transform()
{
    if (m_WorldSlot != WorldMatrixCache::kNoSlot)
        GetWorldMatrixCache().RemoveSlot(m_WorldSlot);
}

void Transform::AwakeObject(AwakeMode awakeMode)
{
    Component::AwakeObject(awakeMode);
    if ((awakeMode & kAwakeReadFromFileBit) != 0)
    {
        // A damaged file can make the links loop or disagree (a father that does not list its child, a child listed
        // twice or by two fathers); walks would then go round for ever and destruction would leave a freed
        // Transform behind as a father. The transforms below may not be awoken (so repaired) yet: each one's links
        // are repaired before the walk reads its children, so the walk itself only follows repaired lists.
        VisitSubtree(*this,
                     [](Transform& transform, bool)
                     {
                         transform.RepairHierarchyLinks();
                         transform.MarkWorldMatrixChanged();
                     });
        // Objects just read keep what the file holds.
        return;
    }
    InvalidateCacheRecursive();
    // Everything else settles its kind and tells the hierarchy.
    UpdateScaleKind();
    NotifyChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

void Transform::Reset()
{
    Component::Reset();
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    UpdateScaleKind();
    NotifyChanged(kPositionChanged | kRotationChanged | kScaleChanged | kParentingChanged);
}

SInt32 Transform::MessageMask()
{
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr && gameObject->SupportsMessage(kOnTransformChanged) ? kTransformChangedMessageBit : 0;
}

// --- Hierarchy ---

Transform& Transform::GetRoot()
{
    Transform* root = this;
    while (Transform* parent = root->GetParent())
        root = parent;
    return *root;
}

int Transform::GetDepth() const
{
    int depth = 0;
    for (const Transform* parent = GetParent(); parent != nullptr; parent = parent->GetParent())
        ++depth;
    return depth;
}

bool Transform::IsChildOf(const Transform* transform, const Transform& ancestor)
{
    for (; transform != nullptr; transform = transform->GetParent())
        if (transform == &ancestor)
            return true;
    return false;
}

int Transform::FindChildSlot(const Transform* child) const
{
    const int count = GetChildrenCount();
    for (int i = 0; i < count; ++i)
        if (m_Children[i].Get() == child)
            return i;
    return count;
}

void Transform::RemoveFromParent()
{
    Transform* parent = GetParent();
    if (parent == nullptr)
        return;
    const int slot = parent->FindChildSlot(this);
    if (slot < parent->GetChildrenCount())
        parent->m_Children.erase(parent->m_Children.begin() + slot);
}

bool Transform::SetParent(Transform* newParent, SInt32 options)
{
    if (IsBeingDestroyed(*this))
        return false;
    if (newParent != nullptr)
    {
        if (IsBeingDestroyed(*newParent))
            return false;
        if (IsChildOf(newParent, *this))
            return false;
    }

    const bool keepWorldPose = (options & kKeepWorldPose) != 0;
    Vector3f worldPosition;
    Quaternionf worldRotation;
    Matrix3x3 worldRotationAndScale;
    if (keepWorldPose)
    {
        GetWorldPose(worldPosition, worldRotation);
        worldRotationAndScale = GetWorldRotationAndScale();
    }

    RemoveFromParent();
    if (newParent != nullptr)
        newParent->m_Children.push_back(LazyObjectPtr<Transform>(this));
    m_Father = newParent;

    if (keepWorldPose)
    {
        SetRotation(worldRotation);
        SetPosition(worldPosition);
        SetWorldRotationAndScale(worldRotationAndScale);
        NotifyChanged(kParentingChanged);
    }
    else
    {
        NotifyChanged(kPositionChanged | kRotationChanged | kScaleChanged | kParentingChanged);
    }
    // Parents stay before their children in the cache: a subtree moved under a parent cached after it (or not at
    // all) gives its slots back and takes new ones, from the top down, when its matrices are next asked for.
    if (newParent != nullptr && newParent->m_WorldSlot > m_WorldSlot)
        ReleaseWorldSlotsRecursive();
    else
        InvalidateCacheRecursive();
    return true;
}

// --- Local values ---

void Transform::SetLocalPosition(const Vector3f& position)
{
    m_LocalPosition = position;
    NotifyChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    m_LocalRotation = QuaternionNormalizeSafe(rotation);
    NotifyChanged(kRotationChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees)
{
    m_LocalRotation = QuaternionNormalizeSafe(QuaternionFromEulerAngles(degrees * kDegreesToRadians));
    NotifyChanged(kRotationChanged);
}

Vector3f Transform::GetLocalEulerAngles() const
{
    return EulerAnglesFromQuaternion(QuaternionNormalizeSafe(m_LocalRotation)) * kRadiansToDegrees;
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    UpdateScaleKind();
    NotifyChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

void Transform::SetLocalTRS(const Quaternionf& rotation, const Vector3f& position, const Vector3f& scale)
{
    m_LocalRotation = QuaternionNormalizeSafe(rotation);
    m_LocalPosition = position;
    m_LocalScale = scale;
    UpdateScaleKind();
    NotifyChanged(kPositionChanged | kRotationChanged | kScaleChanged);
}

void Transform::RotateAroundLocal(const Vector3f& axis, float angle)
{
    if (SqrMagnitude(axis) <= kAxisLengthSquaredTolerance)
        return;
    const Vector3f unitAxis = Normalize(axis);
    const Quaternionf turn = AxisAngleToQuaternion(unitAxis, angle);
    const Quaternionf rotated = turn * m_LocalRotation;
    m_LocalRotation = rotated / Magnitude(rotated);
    NotifyChanged(kRotationChanged);
}

void Transform::UpdateScaleKind()
{
    const Vector3f& s = m_LocalScale;
    // Each difference is taken in float before its size is judged, so the kind does not depend on the compiler's
    // intermediate precision.
    const float differenceXY = s.x - s.y;
    const float differenceYZ = s.y - s.z;
    if (std::fabs(differenceXY) < kScaleTolerance && std::fabs(differenceYZ) < kScaleTolerance)
    {
        const float differenceToOne = s.x - 1.0f;
        if (std::fabs(differenceToOne) < kScaleTolerance)
            m_InternalTransformType = kTransformNoScale;
        else if (s.x > 0.0f)
            m_InternalTransformType = kTransformUniformScale;
        else
            m_InternalTransformType = kTransformNonUniformScale | kTransformOddNegativeScale;
    }
    else if (s.x <= 0.0f || s.y <= 0.0f || s.z <= 0.0f)
    {
        m_InternalTransformType = kTransformNonUniformScale | kTransformOddNegativeScale;
    }
    else
    {
        m_InternalTransformType = kTransformNonUniformScale;
    }
}

// --- Notification ---

void Transform::NotifyChanged(SInt32 mask)
{
    VisitSubtree(*this,
                 [mask](Transform& transform, bool isTop)
                 {
                     transform.MarkWorldMatrixChanged();
                     SendTransformChanged(transform, isTop ? mask : mask | kPositionChanged);
                 });
}

void Transform::BroadcastMessageDown(const MessageIdentifier& message, MessageArgument& argument)
{
    VisitSubtree(*this,
                 [&](Transform& transform, bool)
                 {
                     if (GameObject* gameObject = transform.ResolveGameObject())
                         gameObject->SendMessageToComponents(message, argument);
                 });
}

void Transform::InvalidateCacheRecursive()
{
    VisitSubtree(*this, [](Transform& transform, bool) { transform.MarkWorldMatrixChanged(); });
}

void Transform::MarkWorldMatrixChanged()
{
    if (m_WorldSlot != WorldMatrixCache::kNoSlot)
        GetWorldMatrixCache().MarkChanged(m_WorldSlot);
}

void Transform::ReleaseWorldSlotsRecursive()
{
    WorldMatrixCache& cache = GetWorldMatrixCache();
    VisitSubtree(*this,
                 [&cache](Transform& transform, bool)
                 {
                     if (transform.m_WorldSlot == WorldMatrixCache::kNoSlot)
                         return;
                     cache.RemoveSlot(transform.m_WorldSlot);
                     transform.m_WorldSlot = WorldMatrixCache::kNoSlot;
                 });
}

// --- Search ---

Transform* Transform::FindRelativePath(const char* path)
{
    if (s_PathSearchDepth >= kMaxPathSearchDepth)
        return nullptr;
    ++s_PathSearchDepth;
    Transform* found = nullptr;
    if (path[0] == '/')
    {
        found = FindGameObjectByPath(path);
    }
    else if (path[0] == '.' && path[1] == '.' && (path[2] == '/' || path[2] == '\0'))
    {
        Transform* parent = GetParent();
        if (path[2] == '\0')
            found = parent;
        else if (parent != nullptr)
            found = parent->FindRelativePath(path + 3);
    }
    else
    {
        const char* slash = std::strchr(path, '/');
        const std::size_t length = slash != nullptr ? std::size_t(slash - path) : std::strlen(path);
        for (int i = 0; i < GetChildrenCount(); ++i)
        {
            Transform* child = GetChild(i);
            if (child == nullptr || !NameMatches(*child, path, length))
                continue;
            // The first child of that name decides, even when the rest of the path is not found below it.
            found = slash == nullptr ? child : child->FindRelativePath(slash + 1);
            break;
        }
    }
    --s_PathSearchDepth;
    return found;
}

Transform* FindGameObjectByPath(const char* path)
{
    const bool requireRoot = path[0] == '/';
    if (requireRoot)
        ++path;
    if (path[0] == '\0')
        return nullptr;

    ActiveGameObjectLists& lists = GetActiveGameObjectList();
    for (List<GameObject>* list : {&lists.tagged, &lists.untagged})
    {
        for (GameObject& candidate : *list)
        {
            // The candidate's whole name must lead the path: "Player" does not answer for "PlayerX/a", and an
            // unnamed object does not answer for every path.
            const char* name = candidate.GetName();
            const std::size_t length = std::strlen(name);
            if (std::strncmp(path, name, length) != 0 || (path[length] != '\0' && path[length] != '/'))
                continue;
            Transform* transform = static_cast<Transform*>(candidate.FindComponentExact(Transform::kClassID));
            if (transform == nullptr || (requireRoot && transform->GetParent() != nullptr))
                continue;
            const char* rest = path + length;
            if (*rest == '/')
                ++rest;
            if (*rest == '\0' && candidate.IsActive())
                return transform;
            Transform* found = transform->FindRelativePath(rest);
            GameObject* foundObject = found != nullptr ? found->ResolveGameObject() : nullptr;
            if (foundObject != nullptr && foundObject->IsActive())
                return found;
        }
    }
    return nullptr;
}

// --- Repair after reading ---

bool Transform::BreakFatherLoop()
{
    // A damaged file can make the father links loop. Two walkers, one twice as fast, meet on any loop within its
    // length, so the check ends whatever the data: the fast one passing this Transform means the loop runs through
    // it; a meeting elsewhere means a loop above, which is cut there so nothing below it walks forever either.
    Transform* slow = this;
    Transform* fast = this;
    Transform* cut = nullptr;
    while (cut == nullptr)
    {
        for (int step = 0; step < 2 && cut == nullptr; ++step)
        {
            fast = fast->GetParent();
            if (fast == nullptr)
                return false;
            if (fast == this)
                cut = this;
        }
        slow = slow->GetParent();
        if (cut == nullptr && slow == fast)
            cut = slow;
    }
    ErrorStringObject("CheckConsistency: Transform hierarchy loops back onto itself. Making it a root.", cut);
    cut->RemoveFromParent();
    cut->m_Father = nullptr;
    return true;
}

void Transform::CheckConsistency()
{
    Component::CheckConsistency();

    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                       &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z, &m_LocalScale.x,
                       &m_LocalScale.y,    &m_LocalScale.z};
    for (float* value : values)
        if (!IsFinite(*value))
            *value = 0.0f;
    m_LocalRotation = QuaternionNormalizeSafe(m_LocalRotation);

    RepairHierarchyLinks();
}

void Transform::RepairHierarchyLinks()
{
    BreakFatherLoop();
    if (Transform* father = GetParent())
        if (father->FindChildSlot(this) == father->GetChildrenCount())
            father->m_Children.push_back(LazyObjectPtr<Transform>(this));

    for (int i = 0; i < GetChildrenCount();)
    {
        Transform* child = GetChild(i);
        if (child == nullptr)
        {
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", this);
            m_Children.erase(m_Children.begin() + i);
        }
        else if (child->GetParent() != this)
        {
            ErrorStringObject("CheckConsistency: Transform child has another parent", child);
            m_Children.erase(m_Children.begin() + i);
        }
        else
        {
            ++i;
        }
    }

    // A child listed twice would be visited twice by every walk below here, and each level doubles that: keep the
    // first entry of each.
    dynamic_array<Transform*> sorted(kMemTempAlloc);
    for (int i = 0; i < GetChildrenCount(); ++i)
        sorted.push_back(GetChild(i));
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
        return;
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    dynamic_array<UInt8> seen(kMemTempAlloc);
    seen.resize_zeroed(sorted.size());
    for (int i = 0; i < GetChildrenCount();)
    {
        const std::size_t index = std::lower_bound(sorted.begin(), sorted.end(), GetChild(i)) - sorted.begin();
        if (seen[index] != 0)
        {
            m_Children.erase(m_Children.begin() + i);
            continue;
        }
        seen[index] = 1;
        ++i;
    }
}
