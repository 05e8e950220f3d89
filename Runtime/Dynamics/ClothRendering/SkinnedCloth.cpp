/*
 * Ties a cloth simulation to a skinned character. SetSkinnedVertices turns the renderer's skinned
 * vertices into the positions the kit constrains particles around and remembers where they came
 * from; ExtraScenePostStep later writes the simulated result through those same pointers, so the
 * memory must stay valid between the two. LateUpdate turns the root's movement into an
 * acceleration and advances the fade, which ApplyCoefficients multiplies into the distance limits.
 * CreateKitCloth and ReleaseKitCloth also make and break the renderer's link to this component.
 * Function tables installed by InitializeClass let other code reach the class through plain
 * pointers.
 */
#include "Runtime/Dynamics/ClothRendering/SkinnedCloth.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(SkinnedCloth, kConcreteClass, &SkinnedCloth::InitializeClass,
                                        &SkinnedCloth::CleanupClass)

namespace
{
// Turns a signed change in pause requests into single Pause calls: +2 pauses twice, -1 releases
// once, and 0 does nothing.
void AddPauseRequests(void* cloth, int delta)
{
    auto* skinned = static_cast<SkinnedCloth*>(cloth);
    for (; delta > 0; delta--)
        skinned->Pause(true);
    for (; delta < 0; delta++)
        skinned->Pause(false);
}

void SetSkinnedVertices(void* cloth, const void* positions, const void* normals, const void* tangents, int stride)
{
    static_cast<SkinnedCloth*>(cloth)->SetSkinnedVertices(positions, normals, tangents, stride);
}

void SkinClothRenderers()
{
    SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kClothGroup);
}

// Both tables are registered by address, so they need static lifetime; CleanupClass replaces them
// with null.
const SkinnedClothHooks kRendererHooks = {&AddPauseRequests, &SetSkinnedVertices};
const ExtraClothSceneHooks kSceneHooks = {&SkinClothRenderers, &SkinnedMeshRenderer::UploadSkinnedClothVertices};

// Copies bytes instead of casting the pointer, because a vertex stream with a caller-given stride
// need not be aligned for a Vector3f.
Vector3f ReadVector(const UInt8* at)
{
    Vector3f v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

void WriteVector(UInt8* at, const Vector3f& v)
{
    std::memcpy(at, &v, sizeof(v));
}
} // namespace

template <class TransferFunction> void ClothConstrainCoefficients::Transfer(TransferFunction& transfer)
{
    TRANSFER(maxDistance);
    TRANSFER(maxDistanceBias);
    TRANSFER(collisionSphereRadius);
    TRANSFER(collisionSphereDistance);
}

SkinnedCloth::SkinnedCloth(MemLabel label, SInt32 creationMode) : Cloth(label, creationMode) {}

SkinnedCloth::~SkinnedCloth()
{
    LinkRenderer(false);
}

void SkinnedCloth::InitializeClass()
{
    SetSkinnedClothHooks(&kRendererHooks);
    SetExtraClothSceneHooks(&kSceneHooks);
}

void SkinnedCloth::CleanupClass()
{
    SetSkinnedClothHooks(nullptr);
    SetExtraClothSceneHooks(nullptr);
}

template <class TransferFunction> void SkinnedCloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
    transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
    transfer.Transfer(m_Coefficients, "m_Coefficients", kHideInEditorMask);
}

TAVIX_IMPLEMENT_TRANSFER(SkinnedCloth)

void SkinnedCloth::Reset()
{
    Super::Reset();
    m_WorldVelocityScale = 0.5f;
    m_WorldAccelerationScale = 1.0f;
}

void SkinnedCloth::JoinUpdateLists()
{
    GetLateUpdateBehaviourList().Add(m_UpdateNode, -1);
}

void SkinnedCloth::LeaveUpdateLists()
{
    GetLateUpdateBehaviourList().Unlink(m_UpdateNode);
}

SkinnedMeshRenderer* SkinnedCloth::GetRenderer() const
{
    const GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<SkinnedMeshRenderer>() : nullptr;
}

Vector3f SkinnedCloth::GetRootPosition() const
{
    const SkinnedMeshRenderer* renderer = GetRenderer();
    const Transform* root = renderer != nullptr ? renderer->GetRootBoneTransform() : nullptr;
    // Without a renderer or root bone the root reads as standing still at the origin, which gives
    // LateUpdate no velocity.
    return root != nullptr ? root->GetPosition() : Vector3f::zero;
}

void SkinnedCloth::LinkRenderer(bool link)
{
    if (SkinnedMeshRenderer* renderer = GetRenderer())
        renderer->SetSkinnedCloth(link ? this : nullptr);
}

void SkinnedCloth::CreateKitCloth()
{
    // Releasing first also unlinks the renderer. The link is made again below only if the
    // component is enabled.
    ReleaseKitCloth();
    PhysKit* kit = GetPhysKit();
    SkinnedMeshRenderer* renderer = GetRenderer();
    GameObject* gameObject = ResolveGameObject();
    if (kit == nullptr || renderer == nullptr || renderer->GetSharedMesh().Get() == nullptr || gameObject == nullptr ||
        !gameObject->IsActive())
        return;
    // The movement history starts at the current root, so the first LateUpdate does not take the
    // distance from an older position for velocity.
    m_LastRootPosition = GetRootPosition();
    m_LastVelocity = Vector3f::zero;
    // Made before the steps that can return early, so the link stands even if the build fails.
    // SetSkinnedVertices tries the build again whenever it finds no kit cloth.
    if (GetEnabled())
        LinkRenderer(true);
    m_Mesh = m_BuiltFromMesh = renderer->GetSharedMesh();
    // In the skin's space, keeping the remap: the renderer hands over and takes back vertices in mesh order.
    if (!SetupMeshData(false, true, 1))
        return;
    PhysKitClothDesc desc;
    if (!FillClothDesc(desc, false))
        return;
    // Nothing in an extra scene to collide with; the limits keep the cloth off the body instead.
    desc.parameters.flags |= kPhysKitClothDisableCollision;
    m_ClothScene = PhysicsManager::FindExtraSceneForCloth();
    m_Cloth = m_ClothScene != nullptr ? kit->CreateCloth(m_ClothScene, desc) : nullptr;
    // When no cloth is made, the description's cloth mesh is released here, and the scene pointer
    // is cleared so that it is never set without a cloth.
    if (m_Cloth == nullptr)
    {
        kit->ReleaseClothMesh(desc.clothMesh);
        m_ClothScene = nullptr;
        return;
    }
    // The next vertices handed over place the particles, as the mesh's own pose may be far from
    // the animated one.
    m_SnapToSkin = true;
    ApplyCoefficients();
    m_OutPositions = m_OutNormals = m_OutTangents = nullptr;
    m_OutStride = 0;
}

void SkinnedCloth::ReleaseKitCloth()
{
    Super::ReleaseKitCloth();
    // Without these pointers the post-step returns at once, instead of writing into memory that
    // was handed over for the released cloth.
    m_OutPositions = m_OutNormals = m_OutTangents = nullptr;
    m_OutStride = 0;
    LinkRenderer(false);
}

void SkinnedCloth::ApplyCoefficients()
{
    const UInt32 particles = m_VertexCount;
    const UInt32 old = m_Coefficients.size();
    if (old != particles && !m_Coefficients.resize_raw(particles))
        return;
    // Existing limits are kept and only new entries get defaults: growing from 100 to 120
    // particles fills 100 to 119. When shrinking, the loop does not run.
    for (UInt32 i = old; i < particles; i++)
        m_Coefficients[i] = ClothConstrainCoefficients();
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr)
        return;
    dynamic_array<PhysKitClothConstrainCoefficients> sent(kMemTempAlloc);
    if (!sent.resize_raw(particles))
        return;
    for (UInt32 i = 0; i < particles; i++)
    {
        const ClothConstrainCoefficients& c = m_Coefficients[i];
        // Only maxDistance is scaled: the default 0.05 at a fade weight of 0.5 is sent as 0.025.
        // The stored limits stay unscaled, so sending them again every frame of a fade does not
        // compound the weight.
        sent[i] = {c.maxDistance * m_FadeWeight, c.maxDistanceBias, c.collisionSphereRadius, c.collisionSphereDistance};
    }
    kit->SetClothConstrainCoefficients(m_Cloth, sent.data(), int(particles));
}

bool SkinnedCloth::SetCoefficients(const ClothConstrainCoefficients* coefficients, int count)
{
    if (coefficients == nullptr || count < 0 || UInt32(count) != m_Coefficients.size())
    {
        ErrorStringObject("Number of coefficients must match number of vertices!", this);
        return false;
    }
    std::copy(coefficients, coefficients + count, m_Coefficients.begin());
    ApplyCoefficients();
    return true;
}

void SkinnedCloth::SetSkinnedVertices(const void* positions, const void* normals, const void* tangents, int stride)
{
    SkinnedMeshRenderer* renderer = GetRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetSharedMesh().Get() : nullptr;
    // A new mesh, or the same one with another vertex count, needs a cloth of its own.
    if (m_Cloth == nullptr || mesh == nullptr || renderer->GetSharedMesh() != m_BuiltFromMesh ||
        UInt32(mesh->GetVertexCount()) != m_VertexRemap.size())
        CreateKitCloth();
    PhysKit* kit = GetPhysKit();
    // The rebuild above can end without a cloth, so this is tested again.
    if (m_Cloth == nullptr || kit == nullptr)
        return;
    const UInt32 meshVertices = m_VertexRemap.size();
    if (positions != nullptr)
    {
        const auto* p = static_cast<const UInt8*>(positions);
        const auto* n = static_cast<const UInt8*>(normals);
        // The input is in mesh order and the kit works on particles. Mesh vertices that share a
        // particle overwrite one another and the last one wins: with a remap of 0, 1, 0, the third
        // vertex sets particle 0 again.
        for (UInt32 i = 0; i < meshVertices; i++)
        {
            const UInt16 particle = m_VertexRemap[i];
            m_Vertices[particle] = ReadVector(p + std::size_t(i) * std::size_t(stride));
            if (n != nullptr)
                m_Normals[particle] = ReadVector(n + std::size_t(i) * std::size_t(stride));
        }
    }
    // Moves the particles straight onto the skin once after a build or an enable. It must follow
    // the copy above, or they would land on an older pose.
    if (m_SnapToSkin)
    {
        m_SnapToSkin = false;
        kit->SetClothPositions(m_Cloth, m_Vertices.data(), int(m_VertexCount));
    }
    kit->SetClothConstrainPositions(m_Cloth, m_Vertices.data(), int(m_VertexCount));
    if (normals != nullptr)
        kit->SetClothConstrainNormals(m_Cloth, m_Normals.data(), int(m_VertexCount));
    // The const is cast away because the post-step writes its result over this same memory. Null
    // positions switch the post-step off until the next handover.
    m_OutPositions = static_cast<UInt8*>(const_cast<void*>(positions));
    m_OutNormals = static_cast<UInt8*>(const_cast<void*>(normals));
    m_OutTangents = static_cast<UInt8*>(const_cast<void*>(tangents));
    m_OutStride = stride;
    // The root is read here, on the main thread, for the post-step on the job.
    const Transform* root = renderer->GetRootBoneTransform();
    // Without a root bone the rotation is the identity and the post-step leaves directions as they
    // are.
    m_InverseRootRotation = root != nullptr ? Inverse(root->GetRotation()) : Quaternionf(0, 0, 0, 1);
}

void SkinnedCloth::ExtraScenePostStep()
{
    if (m_OutPositions == nullptr)
        return;
    const Quaternionf& r = m_InverseRootRotation;
    // Rotates each particle once, before the copy to mesh order. Rotating inside the loop below
    // would turn a particle again for every mesh vertex that shares it. Only rotation is undone
    // here, not the root's position.
    for (UInt32 i = 0; i < m_VertexCount; i++)
    {
        m_Vertices[i] = r * m_Vertices[i];
        m_Normals[i] = r * m_Normals[i];
    }
    // A negative stride becomes 0 before the conversion; as an unsigned size it would turn into a
    // huge offset.
    const std::size_t stride = std::size_t(std::max(m_OutStride, 0));
    for (UInt32 i = 0; i < m_VertexRemap.size(); i++)
    {
        const UInt16 particle = m_VertexRemap[i];
        WriteVector(m_OutPositions + i * stride, m_Vertices[particle]);
        if (m_OutNormals != nullptr)
            WriteVector(m_OutNormals + i * stride, m_Normals[particle]);
        // Tangents are not simulated. The skinned one is read from the output, rotated and put
        // back, and since three floats are written, a fourth component keeps its value.
        if (m_OutTangents != nullptr)
            WriteVector(m_OutTangents + i * stride, r * ReadVector(m_OutTangents + i * stride));
    }
}

void SkinnedCloth::LateUpdate()
{
    TimeManager* time = TimeManager::Instance();
    if (m_Cloth != nullptr)
    {
        // The root's velocity, negated: the cloth feels the air it moves through as drag, and the changes of that
        // velocity as inertia.
        Vector3f acceleration = DrawAcceleration();
        // Without a time manager this is 0, which removes both drag and inertia.
        const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
        const Vector3f root = GetRootPosition();
        const Vector3f velocity = (m_LastRootPosition - root) * inverseDelta;
        // Drag grows with the square of the speed. A root moving +0.1 in x over 0.02 s gives a
        // velocity of -5, which at the default scale of 0.5 adds -12.5.
        acceleration += velocity * Magnitude(velocity) * m_WorldVelocityScale;
        // If that root was at rest the frame before, the change of -5 over 0.02 s adds -250 at
        // scale 1, so the cloth lags behind a sudden start.
        acceleration -= (m_LastVelocity - velocity) * inverseDelta * m_WorldAccelerationScale;
        m_LastRootPosition = root;
        m_LastVelocity = velocity;
        m_LastAcceleration = acceleration;
        ChangeKitParameters([&](PhysKitClothParameters& p) { p.externalAcceleration = acceleration; });
    }

    // A settled fade sends no coefficients, and the disabling at the end is reached only in a call
    // that changed the weight.
    if (m_FadeWeight == m_FadeTarget)
        return;
    // A zero fade time jumps to the target and keeps the division below from dividing by zero.
    if (m_FadeTime == 0.0f)
        m_FadeWeight = m_FadeTarget;
    else
    {
        const float step = (time != nullptr ? time->GetDeltaTime() : 0.0f) / m_FadeTime;
        // With a fade time of 0.1 s and frames of 0.02 s the step is 0.2, so a full fade takes
        // about five frames. The clamp makes the weight land exactly on the target, which the
        // equality test above depends on.
        m_FadeWeight = m_FadeWeight < m_FadeTarget ? std::min(m_FadeWeight + step, m_FadeTarget)
                                                   : std::max(m_FadeWeight - step, m_FadeTarget);
    }
    ApplyCoefficients();
    if (m_FadeWeight == 0.0f && m_FadeTarget == 0.0f)
        SetEnabled(false);
}

void SkinnedCloth::SetEnabled(bool enabled)
{
    // Enabling an enabled cloth must not restart its fade or snap its particles.
    if (enabled == GetEnabled())
        return;
    Super::SetEnabled(enabled);
    if (!enabled)
    {
        LinkRenderer(false);
        return;
    }
    m_SnapToSkin = true;
    m_FadeWeight = 0.0f;
    m_FadeTarget = 1.0f;
    m_FadeTime = 0.1f;
    LinkRenderer(true);
    // The character may have moved while the cloth was disabled; without this the whole distance
    // would count as one frame's velocity.
    m_LastRootPosition = GetRootPosition();
    m_LastVelocity = Vector3f::zero;
}

void SkinnedCloth::SetEnabledFading(bool enabled, float fadeTime)
{
    // Must come before the two assignments, because SetEnabled sets the target to 1 and the time
    // to 0.1 and would overwrite the caller's fade time. A cloth already enabled keeps its current
    // weight and fades on from there.
    if (enabled && !GetEnabled())
        SetEnabled(true);
    m_FadeTarget = enabled ? 1.0f : 0.0f;
    m_FadeTime = fadeTime;
}
