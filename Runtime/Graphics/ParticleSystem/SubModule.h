#pragma once
// SubModule: up to three other particle systems that emit where this system's particles are born (along their
// lives), where they die and where they hit a collision plane. A system never touches its sub-emitters from its
// simulation job: the job records sub-emitter events in the system's state (its slice of the frame's event block),
// and the main thread makes the sub-emitters emit once every job of the frame has finished. What a job needs of its
// sub-emitters (their emission settings, the birth sub-emitter's delay, duration and lifetime) is copied into the
// state before the jobs start.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/EmissionModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Vector3.h"

class ParticleArrays;
class ParticleSystem;
struct ParticleSystemMainSettings;
struct ParticleSystemState;

enum SubEmitterKind
{
    kSubEmitterBirth = 0,
    kSubEmitterDeath = 1,
    kSubEmitterCollision = 2,
    kSubEmitterKindCount = 3
};

// A pending emission of a sub-emitter, recorded by its parent's job and carried out on the main thread.
struct SubEmitterEvent
{
    float interval;    // the emission accumulator after the count
    float fraction;    //
    Vector3f position; // where to emit, in world space
    Vector3f velocity; // the particle's total velocity, in world space
    int kind;          // SubEmitterKind
    int count;         // particles to emit, bursts included
    int rateCount;     // the part of count owed to the rate
    float time;        // the sub-emitter's time at which the stretch starts
    float dt;          // the stretch's length
    float age;         // grows with the parent's playback time from 0 when recorded
};
static_assert(sizeof(SubEmitterEvent) == 56, "sub-emitter events are 56-byte records");

class SubModule : public ParticleSystemModule
{
public:
    SubModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "SubModule"; }

    // For each kind the referenced system when it exists or can be loaded, else null. Main thread only.
    void GetSubEmitters(ParticleSystem* (&subEmitters)[kSubEmitterKindCount]) const;
    bool HasSubEmitter(int kind) const;
    // Every occurrence of a system named more than once but the last becomes null.
    static void RemoveDuplicates(ParticleSystem* (&subEmitters)[kSubEmitterKindCount]);

    // Birth events over [first, end) for a step of dt: each particle runs its own copy of the birth sub-emitter's
    // emission timeline from its birth, for as long as the sub-emitter's duration lasts.
    void Update(const ParticleSystemMainSettings& settings, ParticleSystemState& state, ParticleArrays& particles,
                std::uint32_t first, std::uint32_t end, float dt) const;

    static const char* GetTypeString() { return "SubModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    PPtr<ParticleSystem> GetSubEmitter(int kind) const { return m_SubEmitters[kind]; }
    void SetSubEmitter(int kind, PPtr<ParticleSystem> system) { m_SubEmitters[kind] = system; }

private:
    PPtr<ParticleSystem> m_SubEmitters[kSubEmitterKindCount];
};

// Records one event for particle i when the state's list has room and the counted emission is above 0; the
// accumulator carries the emission timing (the particle's own for birth events).
void EmitSubEmitterEvent(EmissionAccumulator& accumulator, const ParticleSystemMainSettings& settings,
                         ParticleSystemState& state, const ParticleArrays& particles, int kind, std::uint32_t i,
                         float time, float dt, float length);

// The one way particles die in a step: a death event first (when the system has a death sub-emitter and room),
// then the last live particle moves into slot i and count drops by one. The caller resizes the storage.
void KillParticle(const ParticleSystemMainSettings& settings, ParticleSystemState& state, ParticleArrays& particles,
                  std::uint32_t i, std::uint32_t& count);
