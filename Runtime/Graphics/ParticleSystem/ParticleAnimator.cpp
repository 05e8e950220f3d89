/*
 * Advances the live particles of a legacy emitter by one time step and decides when the owning
 * game object is destroyed. Update first handles the empty case, then advances the autodestruct
 * state, and only then honours the stop flag. After that it computes the per-step factors once,
 * runs through the array removing expired particles in place, and rebuilds the particle box and
 * size limit in the shared emitter info.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(ParticleAnimator, kConcreteClass)

ParticleAnimator::ParticleAnimator(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

// Requires play mode. Once particles have been seen, the state alone is enough, even if the
// emitter is still emitting; while merely armed, the emitter must have emitted and stopped.
bool ParticleAnimator::ShouldDestroy(const ParticleEmitterInfo& info) const
{
    return m_Autodestruct != kAutodestructOff && IsGamePlaying() &&
           (m_Autodestruct == kAutodestructHadParticles || (info.hasEmitted && !info.isEmitting));
}

// Does not look at the particle count; the answer holds for an update that finds the array empty.
bool ParticleAnimator::WillDestroyOnNextUpdate(const ParticleEmitterInfo& info) const
{
    return ShouldDestroy(info);
}

void ParticleAnimator::GetColorAnimation(ColorRGBA colors[5]) const
{
    for (int i = 0; i < 5; ++i)
        colors[i] = m_ColorAnimation[i].ToColorRGBA();
}

// Keys are held as packed 8-bit channels, so colours read back may differ slightly from those set.
void ParticleAnimator::SetColorAnimation(const ColorRGBA colors[5])
{
    for (int i = 0; i < 5; ++i)
        m_ColorAnimation[i] = ColorRGBA32(colors[i]);
}

void ParticleAnimator::Update(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime)
{
    if (particles.empty())
    {
        if (ShouldDestroy(info))
            if (GameObject* gameObject = ResolveGameObject())
                ScheduleDestroy(gameObject, -100.0f);
        return;
    }
    // Comes before the stop check so that a stopped animator still records that particles existed.
    if (m_Autodestruct == kAutodestructArmed)
        m_Autodestruct = kAutodestructHadParticles;
    if (m_StopSimulation)
        return;

    info.particleBox = BoundsMinMax();
    const Vector3f forceStep = m_Force * deltaTime;
    const Vector3f randomForce = m_RndForce * deltaTime;
    // Raising to the power of the time step makes the result independent of frame rate: damping
    // 0.25 gives 0.5 over half a second, and two such steps give 0.25 again.
    const float damping = std::pow(m_Damping, deltaTime);
    const float growth = std::pow(1.0f + m_SizeGrow, deltaTime);
    const GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    Vector3f axis;
    // Both axes are brought into the space the particles live in before they are added.
    if (info.useWorldSpace)
        axis = m_WorldRotationAxis +
               (transform != nullptr ? transform->TransformDirection(m_LocalRotationAxis) : m_LocalRotationAxis);
    else
        axis = m_LocalRotationAxis +
               (transform != nullptr ? transform->InverseTransformDirection(m_WorldRotationAxis) : m_WorldRotationAxis);
    axis *= deltaTime;
    // Reversed because the colour position below runs from 4 down to 0 as energy is used up, so
    // keys[0] is the colour at death.
    const ColorRGBA32 keys[5] = {m_ColorAnimation[4], m_ColorAnimation[3], m_ColorAnimation[2], m_ColorAnimation[1],
                                 m_ColorAnimation[0]};
    RandomGenerator& random = GetAnimatorRandom();

    UInt32 i = 0;
    while (i < particles.size())
    {
        Particle& p = particles[i];
        p.energy -= deltaTime;
        // Written as a negation so that an energy that is not a number also removes the particle.
        if (!(p.energy > 0.0f))
        {
            // The particle moved into slot i has not been stepped yet, so i stays where it is.
            p = particles.back();
            particles.pop_back();
            continue;
        }
        if (m_DoesAnimateColor)
        {
            // Held just under 4 so that j is at most 3 and keys[j + 1] exists. Energy 1.25 of 2
            // gives 2.5: j is 2 and the weight 128, about halfway between keys 2 and 3.
            const float t = std::min(p.energy * 4.0f / p.startEnergy, 4.0f - 0.00001f);
            // A NaN life fraction (0 / 0) falls to the first key.
            const int j = t >= 0.0f ? int(t) : 0;
            const UInt32 w = UInt32(int((t - float(j)) * 255.0f + 0.5f)) & 255u;
            p.color = LerpPackedColor(keys[j], keys[j + 1], w);
        }
        p.velocity = p.velocity * damping + forceStep;
        p.velocity += Vector3f(random.Range(-randomForce.x, randomForce.x), random.Range(-randomForce.y, randomForce.y),
                               random.Range(-randomForce.z, randomForce.z));
        // Turns the velocity by a small step about the axis: axis (0, 0.1, 0) and velocity (0, 0,
        // 1) give (0.1, 0, 1).
        p.velocity += Cross(axis, p.velocity);
        p.position += p.velocity * deltaTime;
        p.size *= growth;
        info.particleBox.Encapsulate(p.position);
        p.rotation += p.angularVelocity * deltaTime;
        ++i;
    }

    // Shrinking particles are largest at birth. Growing ones peak at the end of the longest life:
    // size 1, growth 1 and energy 3 give 8.
    if (m_SizeGrow < 0.0f)
        info.maxParticleSize = info.maxEmitterParticleSize;
    else
        info.maxParticleSize = info.maxEmitterParticleSize * std::pow(1.0f + m_SizeGrow, info.maxEnergy);
}

template <class TransferFunction> void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DoesAnimateColor, "Does Animate Color?");
    transfer.Align();
    transfer.Transfer(m_ColorAnimation[0], "colorAnimation[0]");
    transfer.Transfer(m_ColorAnimation[1], "colorAnimation[1]");
    transfer.Transfer(m_ColorAnimation[2], "colorAnimation[2]");
    transfer.Transfer(m_ColorAnimation[3], "colorAnimation[3]");
    transfer.Transfer(m_ColorAnimation[4], "colorAnimation[4]");
    transfer.Transfer(m_WorldRotationAxis, "worldRotationAxis");
    transfer.Transfer(m_LocalRotationAxis, "localRotationAxis");
    transfer.Transfer(m_SizeGrow, "sizeGrow");
    transfer.Transfer(m_RndForce, "rndForce");
    transfer.Transfer(m_Force, "force");
    transfer.Transfer(m_Damping, "damping");
    transfer.Transfer(m_StopSimulation, "stopSimulation", kHideInEditorMask);
    bool autodestruct = m_Autodestruct != kAutodestructOff;
    transfer.Transfer(autodestruct, "autodestruct");
    // Only on or off is stored. Reading "on" arms a switched-off animator but keeps the state of
    // one that has already had particles.
    if (TransferFunction::IsReading())
    {
        if (!autodestruct)
            m_Autodestruct = kAutodestructOff;
        else if (m_Autodestruct == kAutodestructOff)
            m_Autodestruct = kAutodestructArmed;
    }
}

TAVIX_IMPLEMENT_TRANSFER(ParticleAnimator)
