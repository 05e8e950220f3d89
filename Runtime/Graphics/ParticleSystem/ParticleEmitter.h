#pragma once
// The legacy particle components: an emitter that owns its particles (ParticleEmitter, abstract, class 88; the
// ellipsoid and mesh emitters decide where particles appear), an optional animator that ages, moves and colours
// them, an optional world collider that bounces them off the physics scene, and a particle renderer that draws them.
// The emitter steps all of them once a frame through the global emitter list; nothing is shared with ParticleSystem.
// Main thread only.

#include "Runtime/GameCode/Component.h"
#include "Runtime/Geometry/BoundsMinMax.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Transform;

// One legacy particle (48 bytes), in world space or in the emitter's space.
struct Particle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;        // radians
    float angularVelocity; // radians per second
    float energy;          // remaining life in seconds; dead at 0 or less
    float startEnergy;
    ColorRGBA32 color;
};
static_assert(sizeof(Particle) == 48, "the particle record");

// What scripts read and write: angles in degrees, colour in floats.
struct ScriptParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;
    float startEnergy;
    ColorRGBA color;
};
static_assert(sizeof(ScriptParticle) == 60, "the script particle record");

using ParticleArray = dynamic_array<Particle>;

// What the emitter shares with its animator, collider and renderer during an update.
struct ParticleEmitterInfo
{
    BoundsMinMax particleBox;
    float maxEmitterParticleSize = 0.0f;
    float maxParticleSize = 0.0f;
    float maxEnergy = 0.0f;
    bool useWorldSpace = false;
    bool hasEmitted = false;
    bool isEmitting = false;
};

// The most particles an emitter holds, however they get there.
inline constexpr int kMaxLegacyParticles = 16250;

class ParticleEmitter : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(ParticleEmitter, Component, kClassIDParticleEmitter)
    TAVIX_DECLARE_TRANSFER(ParticleEmitter)
public:
    ParticleEmitter(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    // Forgets that it emitted and leaves the emitter list.
    void WillDeactivate(DeactivateMode mode) override;

    // Steps every listed emitter with the frame's delta time (player loop).
    static void UpdateAllParticleSystems();
    // The emitters stepped each frame.
    static List<ParticleEmitter>& GetEmitterList();

    // One step of emission, animator, collider and renderer (also script Simulate).
    void UpdateParticleSystem(float deltaTime);
    // Emission for one step.
    void TimedEmit(float deltaTime);
    // Appends up to count particles and sets them up.
    void Emit(int count, float invDeltaTime);
    // Appends one particle given by a script (angles in degrees); nothing at the limit.
    void EmitOne(const Vector3f& position, const Vector3f& velocity, float size, float energy, ColorRGBA32 color,
                 float rotation, float angularVelocity);
    // Copies count particles from first out; an error and nothing copied when outside the particles.
    void GetParticles(ScriptParticle* out, int first, int count) const;
    // Replaces every particle; more than the limit logs an error and the rest are dropped, as are records with no
    // energy left.
    void SetParticles(const ScriptParticle* particles, int count);
    void ClearParticles();
    void SetEmit(bool emit);
    bool GetEmit() const { return m_Emit; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    bool GetEnabled() const { return m_Enabled; }
    void ResetEmitterPosition();
    // The velocity and rotation new particles start with.
    void CalcOffsets(float invDeltaTime, Vector3f& velocityOffset, Matrix3x3& rotation);
    // A random life for a new particle, with dt on top so it survives the animator's step of the same update.
    void InitParticleEnergy(RandomGenerator& generator, Particle& particle, float deltaTime) const;
    // The particles a step may hold: the burst, or the particles alive at the highest rate; 0 to the limit.
    int GetParticleBudget() const;

    int GetParticleCount() const { return int(m_Particles.size()); }
    ParticleArray& GetParticles() { return m_Particles; }
    ParticleEmitterInfo& GetInfo() { return m_Info; }
    const Vector3f& GetEmitterPosition() const { return m_EmitterPosition; }
    const Vector3f& GetPreviousEmitterPosition() const { return m_PreviousEmitterPosition; }

    // --- Script properties, plain fields ---
    float m_MinSize = 0.1f;
    float m_MaxSize = 0.1f;
    float m_MinEnergy = 3.0f;
    float m_MaxEnergy = 3.0f;
    float m_MinEmission = 50.0f;
    float m_MaxEmission = 50.0f;
    Vector3f m_WorldVelocity = Vector3f::zero;
    Vector3f m_LocalVelocity = Vector3f::zero;
    Vector3f m_RndVelocity = Vector3f::zero;
    float m_EmitterVelocityScale = 0.05f;
    Vector3f m_TangentVelocity = Vector3f::zero;
    float m_AngularVelocity = 0.0f;    // degrees per second
    float m_RndAngularVelocity = 0.0f; // degrees per second
    bool m_RndRotation = false;
    bool m_UseWorldSpace = true;
    bool m_OneShot = false;

protected:
    ~ParticleEmitter() override;
    // Fills the particles from first to the end of the array.
    virtual void SetupParticles(ParticleArray& particles, const Vector3f& velocityOffset, const Matrix3x3& rotation,
                                int firstIndex) = 0;
    // Drops the particles from first on (those a concrete emitter could not set up).
    void TruncateParticles(int count) { m_Particles.resize_raw(UInt32(count)); }
    Transform* GetTransform() const;
    // The frame's delta time, which the concrete emitters use whatever the step's.
    static float GetFrameDeltaTime();

    bool m_Enabled = true;
    bool m_Emit = true;
    ParticleArray m_Particles{kMemParticles};
    ParticleEmitterInfo m_Info;
    Vector3f m_EmitterPosition = Vector3f::zero;
    Vector3f m_PreviousEmitterPosition = Vector3f::zero;
    float m_EmissionRemainder = 0.0f;
    bool m_FirstEmission = true;

private:
    // In the list exactly while the game object exists and is active.
    void UpdateListMembership();
    ListNode<ParticleEmitter> m_ListNode{this};
};

// The legacy particles' random generators, re-seeded at each level load.
RandomGenerator& GetEmitterRandom();
RandomGenerator& GetEllipsoidEmitterRandom();
RandomGenerator& GetMeshEmitterRandom();
RandomGenerator& GetAnimatorRandom();
// Seeds 2 (animator), 3 (ellipsoid), 4 (mesh) and 5 (emitter).
void ReseedLegacyParticleGenerators();

// degrees <-> radians as the script records convert them.
float LegacyDegreesToRadians(float degrees);
float LegacyRadiansToDegrees(float radians);

void RegisterClass_ParticleEmitter();
