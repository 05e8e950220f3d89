/*
 * Steps the legacy particle emitters and gives scripts access to their particles.
 * UpdateAllParticleSystems walks the global list and calls UpdateParticleSystem, which refreshes
 * m_Info, emits, and then passes the same particle array and m_Info to the animator and the
 * collider before telling the renderer to update. Emission runs from TimedEmit, which decides how
 * many, through Emit, which grows the array, to the concrete class's SetupParticles, which fills
 * the new records. The current and previous emitter positions must stay one step apart, because
 * their difference becomes particle velocity.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(ParticleEmitter, kAbstractClass)

namespace
{
List<ParticleEmitter> gEmitters;
// Each generator has its own state, so draws for one purpose do not shift the sequence of another.
// The seeds equal those of ReseedLegacyParticleGenerators; change both together.
RandomGenerator gEmitterRandom(5);
RandomGenerator gEllipsoidRandom(3);
RandomGenerator gMeshRandom(4);
RandomGenerator gAnimatorRandom(2);

constexpr float kLegacyPI = 3.1415927f;
constexpr float kMaxParticleEnergy = 1e20f;

// A particle count from a float, 0 to the limit: negative and NaN settings from files or scripts give 0.
int ClampParticleCount(float value)
{
    // Written as a negated comparison so that NaN, which compares false, also ends here. Both
    // bounds are tested before the cast because converting NaN or an out-of-range float to int is
    // undefined.
    if (!(value > 0.0f))
        return 0;
    return value >= float(kMaxLegacyParticles) ? kMaxLegacyParticles : int(value);
}

float ClampEnergy(float energy)
{
    // An infinite lifetime becomes 1e20, which keeps later sums finite, and a negative one becomes
    // 0.
    return std::clamp(energy, 0.0f, kMaxParticleEnergy);
}
} // namespace

RandomGenerator& GetEmitterRandom()
{
    return gEmitterRandom;
}
RandomGenerator& GetEllipsoidEmitterRandom()
{
    return gEllipsoidRandom;
}
RandomGenerator& GetMeshEmitterRandom()
{
    return gMeshRandom;
}
RandomGenerator& GetAnimatorRandom()
{
    return gAnimatorRandom;
}

void ReseedLegacyParticleGenerators()
{
    gAnimatorRandom.SetSeed(2);
    gEllipsoidRandom.SetSeed(3);
    gMeshRandom.SetSeed(4);
    gEmitterRandom.SetSeed(5);
}

// 90 degrees give about 1.5707964. LegacyRadiansToDegrees multiplies in another order, so a round
// trip is exact only up to float rounding.
float LegacyDegreesToRadians(float degrees)
{
    return degrees / 360.0f * 2.0f * kLegacyPI;
}

float LegacyRadiansToDegrees(float radians)
{
    return radians * 0.5f / kLegacyPI * 360.0f;
}

ParticleEmitter::ParticleEmitter(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

ParticleEmitter::~ParticleEmitter()
{
    // The list links the node inside this object, so it must leave whichever list holds it,
    // including the detached one of a running update.
    m_ListNode.Unlink();
}

List<ParticleEmitter>& ParticleEmitter::GetEmitterList()
{
    return gEmitters;
}

Transform* ParticleEmitter::GetTransform() const
{
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

float ParticleEmitter::GetFrameDeltaTime()
{
    const TimeManager* time = TimeManager::Instance();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

// Compares the wanted state with the node's, so it can be called after any change; an emitter
// already listed keeps its place.
void ParticleEmitter::UpdateListMembership()
{
    const bool belongs = IsActive();
    if (belongs == m_ListNode.is_attached())
        return;
    if (belongs)
        gEmitters.Append(m_ListNode);
    else
        m_ListNode.Unlink();
}

void ParticleEmitter::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    if (IsActive())
        ResetEmitterPosition();
    // A one-shot emitter fires only while it has no particles, so clearing them lets the burst run
    // again.
    if (m_OneShot)
        ClearParticles();
    UpdateListMembership();
}

void ParticleEmitter::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    m_Info.hasEmitted = false;
    m_ListNode.Unlink();
}

void ParticleEmitter::UpdateAllParticleSystems()
{
    const float deltaTime = GetFrameDeltaTime();
    // Walked off a detached copy: a step may destroy or deactivate any emitter, which then simply is not found.
    List<ParticleEmitter> pending;
    // The swap leaves gEmitters empty, and each node moves back before its emitter is stepped,
    // since the emitter may no longer exist afterwards. An emitter activated during the walk joins
    // gEmitters directly and is first stepped in the next frame.
    pending.Swap(gEmitters);
    while (IntrusiveListNode* first = pending.First())
    {
        auto& node = *static_cast<ListNode<ParticleEmitter>*>(first);
        gEmitters.Append(node);
        node.GetOwner()->UpdateParticleSystem(deltaTime);
    }
}

void ParticleEmitter::UpdateParticleSystem(float deltaTime)
{
    GameObject* gameObject = ResolveGameObject();
    // A disabled emitter stays in the list, because membership does not look at m_Enabled; this
    // test is what skips it.
    if (gameObject == nullptr || !gameObject->IsActive() || !m_Enabled)
        return;
    m_Info.maxEmitterParticleSize = m_MaxSize;
    m_Info.maxParticleSize = m_MaxSize;
    m_Info.maxEnergy = ClampEnergy(m_MaxEnergy);
    m_Info.useWorldSpace = m_UseWorldSpace;
    // hasEmitted stays set until deactivation, while isEmitting follows the current setting. Both
    // are written before the animator is asked about them below.
    if (m_Emit)
        m_Info.hasEmitted = true;
    m_Info.isEmitting = m_Emit;

    ParticleAnimator* animator = gameObject->FindComponent<ParticleAnimator>();
    // An empty one-shot emitter would fire another burst in TimedEmit, so emission is skipped when
    // the animator is about to destroy the object.
    if (m_Emit &&
        !(animator != nullptr && m_OneShot && m_Particles.empty() && animator->WillDestroyOnNextUpdate(m_Info)))
        TimedEmit(deltaTime);
    if (animator != nullptr)
        animator->Update(m_Particles, m_Info, deltaTime);
    if (auto* collider = gameObject->FindComponent<WorldParticleCollider>())
    {
        // Its messages may destroy this emitter or its game object.
        const SInt32 instanceID = GetInstanceID();
        collider->Update(m_Particles, m_Info, deltaTime);
        // Looks the object up by the saved ID, because this may already be dangling and no member
        // can be read before the check. The game object is resolved again for the same reason.
        if (Object::FindByInstanceID(instanceID) != this || (gameObject = ResolveGameObject()) == nullptr)
            return;
    }
    if (auto* renderer = static_cast<Renderer*>(gameObject->FindComponentDerived(kClassIDParticleRenderer)))
        renderer->SetInUpdateList(true);
}

int ParticleEmitter::GetParticleBudget() const
{
    if (m_OneShot)
        return ClampParticleCount(std::min(m_MaxEmission, float(kMaxLegacyParticles)) + 0.5f);
    // Rounds up where the one-shot case rounds to nearest: a product of 2.5 gives 3. A whole
    // product can gain one, as 3 s at 50 per second gives 151, because 150.99999994 rounds to 151
    // in a float.
    return ClampParticleCount(std::min(m_MaxEnergy * m_MaxEmission, float(kMaxLegacyParticles)) + 0.99999994f);
}

void ParticleEmitter::TimedEmit(float deltaTime)
{
    const int budget = GetParticleBudget();
    // Reserving first makes the capacity the limit for this step; the count is later cut to the
    // free room between size and capacity.
    m_Particles.reserve(UInt32(budget));
    const float rate = std::min(GetEmitterRandom().Range(m_MinEmission, m_MaxEmission), float(budget));
    int count = 0;
    if (!m_OneShot)
    {
        // The fraction is carried to the next step so that low rates still emit: 50 per second
        // over 0.25 s is 12.5, which emits 12 and keeps 0.5, and the next such step emits 13.
        // Particles cut for lack of room below are not carried.
        const float emission = rate * deltaTime + m_EmissionRemainder;
        count = ClampParticleCount(emission);
        // A negative or NaN rate carries nothing over.
        m_EmissionRemainder = emission > 0.0f ? emission - float(count) : 0.0f;
    }
    else if (m_Particles.empty())
    {
        count = ClampParticleCount(rate + 0.5f);
    }
    count = std::min(count, int(m_Particles.capacity()) - int(m_Particles.size()));

    if (m_UseWorldSpace)
    {
        // Shifted even when nothing is emitted, so that the difference covers one step and not the
        // whole time since the last particle.
        m_PreviousEmitterPosition = m_EmitterPosition;
        const Transform* transform = GetTransform();
        m_EmitterPosition = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    }
    else
    {
        m_PreviousEmitterPosition = m_EmitterPosition = Vector3f::zero;
    }
    // For a step near zero the factor is 1, which avoids a division by zero and a huge velocity
    // from the emitter's movement.
    if (count > 0)
        Emit(count, deltaTime > 0.00001f ? 1.0f / deltaTime : 1.0f);
}

void ParticleEmitter::Emit(int count, float invDeltaTime)
{
    if (count <= 0)
        return;
    // Before the first emission the stored positions may not reflect where the emitter is, and the
    // jump would be taken for movement.
    if (m_FirstEmission)
    {
        ResetEmitterPosition();
        m_FirstEmission = false;
    }
    const int oldSize = int(m_Particles.size());
    const int newSize = std::min(oldSize + count, kMaxLegacyParticles);
    // The new records hold no usable values until SetupParticles fills them from oldSize on. When
    // the array cannot grow, nothing is emitted.
    if (newSize == oldSize || !m_Particles.resize_raw(UInt32(newSize)))
        return;
    Vector3f velocityOffset;
    Matrix3x3 rotation;
    CalcOffsets(invDeltaTime, velocityOffset, rotation);
    SetupParticles(m_Particles, velocityOffset, rotation, oldSize);
}

void ParticleEmitter::CalcOffsets(float invDeltaTime, Vector3f& velocityOffset, Matrix3x3& rotation)
{
    const Transform* transform = GetTransform();
    if (m_UseWorldSpace)
    {
        if (transform != nullptr)
        {
            // Read again here because Emit can be called without TimedEmit having stored the
            // position.
            m_EmitterPosition = transform->GetPosition();
            rotation = RotationMatrix3x3FromQuaternion(transform->GetRotation());
        }
        else
        {
            rotation.SetIdentity();
        }
        // An emitter that moved 0.5 units in 0.02 s has a speed of 25, of which the default scale
        // of 0.05 passes on 1.25.
        velocityOffset = rotation.MultiplyVector3(m_LocalVelocity) + m_WorldVelocity +
                         (m_EmitterPosition - m_PreviousEmitterPosition) * invDeltaTime * m_EmitterVelocityScale;
    }
    else
    {
        // Local particles are simulated in the emitter's space, so the local velocity needs no
        // rotation and the world velocity is brought into that space instead.
        rotation.SetIdentity();
        velocityOffset = m_LocalVelocity + (transform != nullptr ? transform->InverseTransformDirection(m_WorldVelocity)
                                                                 : m_WorldVelocity);
    }
}

void ParticleEmitter::ResetEmitterPosition()
{
    const Transform* transform = m_UseWorldSpace ? GetTransform() : nullptr;
    // Equal positions make the movement term in CalcOffsets zero for the next emission.
    m_EmitterPosition = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    m_PreviousEmitterPosition = m_EmitterPosition;
}

void ParticleEmitter::InitParticleEnergy(RandomGenerator& generator, Particle& particle, float deltaTime) const
{
    const float energy = ClampEnergy(generator.Range(m_MinEnergy, m_MaxEnergy));
    particle.startEnergy = energy;
    // With a life of 3 and a step of 0.02 the particle starts at 3.021 and has 3.001 left once
    // that step is taken off. Even a life of 0 therefore outlasts its first update, while
    // startEnergy keeps the plain value.
    particle.energy = energy + deltaTime + 0.001f;
}

void ParticleEmitter::EmitOne(const Vector3f& position, const Vector3f& velocity, float size, float energy,
                              ColorRGBA32 color, float rotation, float angularVelocity)
{
    if (int(m_Particles.size()) >= kMaxLegacyParticles)
        return;
    Particle* particle = m_Particles.push_back();
    if (particle == nullptr)
        return;
    *particle = {position, velocity, size, LegacyDegreesToRadians(rotation), LegacyDegreesToRadians(angularVelocity),
                 energy,   energy,   color};
    m_Info.particleBox.Encapsulate(position);
    UpdateListMembership();
}

void ParticleEmitter::GetParticles(ScriptParticle* out, int first, int count) const
{
    // The sum is taken in 64 bits because first + count could overflow an int and pass the test. A
    // count of 0 at the very end is accepted.
    if (first < 0 || count < 0 || std::int64_t(first) + count > std::int64_t(m_Particles.size()))
    {
        ErrorStringObject("Reading out of bounds particles", this);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        const Particle& p = m_Particles[UInt32(first + i)];
        out[i] = {p.position,
                  p.velocity,
                  p.size,
                  LegacyRadiansToDegrees(p.rotation),
                  LegacyRadiansToDegrees(p.angularVelocity),
                  p.energy,
                  p.startEnergy,
                  p.color.ToColorRGBA()};
    }
}

void ParticleEmitter::SetParticles(const ScriptParticle* particles, int count)
{
    if (count > kMaxLegacyParticles)
    {
        ErrorStringObject(FormatString("You are assigning more than %d particles", kMaxLegacyParticles).c_str(), this);
        count = kMaxLegacyParticles;
    }
    count = std::max(count, 0);
    // The old box belongs to the particles being replaced, so it is built anew from the given
    // positions.
    m_Info.particleBox = BoundsMinMax();
    if (!m_Particles.resize_raw(UInt32(count)))
        return;
    UInt32 kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const ScriptParticle& source = particles[i];
        m_Info.particleBox.Encapsulate(source.position);
        // Writes to the next kept slot, which advances only for a living record, so a dead one is
        // overwritten by its successor. Energies 2, 0 and 1 leave two particles, and the final
        // resize trims the rest.
        Particle& p = m_Particles[kept];
        p.position = source.position;
        p.velocity = source.velocity;
        p.size = source.size;
        p.rotation = LegacyDegreesToRadians(source.rotation);
        p.angularVelocity = LegacyDegreesToRadians(source.angularVelocity);
        p.energy = source.energy;
        // Keeps the energy from exceeding startEnergy, so the remaining share of life is at most
        // 1.
        p.startEnergy = std::max(source.startEnergy, source.energy);
        p.color = ColorRGBA32(source.color);
        if (source.energy > 0.0f)
            ++kept;
    }
    m_Particles.resize_raw(kept);
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.clear();
    UpdateListMembership();
}

void ParticleEmitter::SetEmit(bool emit)
{
    if (emit == m_Emit)
        return;
    m_Emit = emit;
    UpdateListMembership();
    // No position is tracked while emission is off, so without the reset the whole distance
    // travelled meanwhile would count as one step's movement.
    if (emit)
        ResetEmitterPosition();
}

template <class TransferFunction> void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Enables the version test at the end: a version 1 scale of 2 becomes 0.05. The name strings
    // identify the stored fields, so renaming one cuts it off from existing data.
    transfer.SetVersion(2);
    transfer.Transfer(m_Enabled, "m_Enabled", kHideInEditorMask);
    transfer.Transfer(m_Emit, "m_Emit");
    // Pads after the two bools so that the floats start on an aligned offset.
    transfer.Align();
    transfer.Transfer(m_MinSize, "minSize");
    transfer.Transfer(m_MaxSize, "maxSize");
    transfer.Transfer(m_MinEnergy, "minEnergy");
    transfer.Transfer(m_MaxEnergy, "maxEnergy");
    transfer.Transfer(m_MinEmission, "minEmission");
    transfer.Transfer(m_MaxEmission, "maxEmission");
    transfer.Transfer(m_WorldVelocity, "worldVelocity");
    transfer.Transfer(m_LocalVelocity, "localVelocity");
    transfer.Transfer(m_RndVelocity, "rndVelocity");
    transfer.Transfer(m_EmitterVelocityScale, "emitterVelocityScale");
    transfer.Transfer(m_TangentVelocity, "tangentVelocity");
    transfer.Transfer(m_AngularVelocity, "angularVelocity");
    transfer.Transfer(m_RndAngularVelocity, "rndAngularVelocity");
    transfer.Transfer(m_RndRotation, "rndRotation");
    transfer.Transfer(m_UseWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(m_OneShot, "m_OneShot");
    // Version 1 stored the share of the emitter's velocity on a scale 40 times larger.
    if (transfer.StoredVersionIs(1))
        m_EmitterVelocityScale /= 40.0f;
}

// The body of Transfer is defined in this source file, so its instantiations have to be made here
// as well.
TAVIX_IMPLEMENT_TRANSFER(ParticleEmitter)
TAVIX_INSTANTIATE_TRANSFER(ParticleEmitter)
