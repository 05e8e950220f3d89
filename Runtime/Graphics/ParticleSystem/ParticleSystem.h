#pragma once
// ParticleSystem (class 198): the component that owns a set of particles, plays them over a cycle of lengthInSec
// seconds and advances them every frame. It keeps the playback state (playing, paused, stopped, delayed), turns
// frame time into equal steps of at most 0.03 s, asks the emission module how many particles to create, gives them
// their start values, runs the modules over the live particles in a fixed order, removes expired ones and computes
// the bounds its renderer draws with.
//
// Threads: the playback operations, script accessors and the frame's prepare and finish passes run on the main
// thread; the simulation of one frame runs as one job per system on the job workers, touching only that system
// (settings, state, modules, particles). Everything a job needs of the world (the transform, gravity, collision
// planes, its sub-emitters' emission settings) is copied into the state before the jobs start. A job records what
// its sub-emitters must emit as events in its slice of the frame's event block; the main thread carries them out
// after every job has finished.
//
// List membership: a system is in ParticleSystem's update list while it plays (a restarting Play, Emit on a stopped
// system, its awake on an active game object, a sub-emitter's first particles from events); it leaves on
// deactivation and when the last particle of a finishing system dies. Paused systems stay listed. A playing system is
// never unlisted by Clear.

#include "Runtime/GameCode/Component.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/ParticleSystem/AppearanceModules.h"
#include "Runtime/Graphics/ParticleSystem/CollisionModule.h"
#include "Runtime/Graphics/ParticleSystem/EmissionModule.h"
#include "Runtime/Graphics/ParticleSystem/InitialModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Graphics/ParticleSystem/ShapeModule.h"
#include "Runtime/Graphics/ParticleSystem/SubModule.h"
#include "Runtime/Graphics/ParticleSystem/VelocityModules.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ParticleSystem;
struct ParticleRenderValues;

// The stored main settings; the clamps apply when read, script setters store values as given.
struct ParticleSystemMainSettings
{
    float lengthInSec = 5.0f; // at least 0.1
    float startDelay = 0.0f;  // at least 0
    float speed = 1.0f;       // at least 0
    UInt32 randomSeed = 0;    // 0: a fresh seed at each wake
    bool looping = true;
    bool prewarm = false;
    bool playOnAwake = true;
    bool moveWithTransform = true; // particles live in the Transform's rigid local space; false: world space
};

// The run-time state (not stored).
struct ParticleSystemState
{
    float accumulatedTime = 0.0f; // scaled frame time not yet consumed by whole steps
    float delayLeft = 0.0f;
    bool playing = false;
    bool stopped = true; // the next Play restarts the cycle
    bool stopEmitting = false;
    bool isSubEmitter = false;
    bool emitOverDistance = false;
    int pendingEmitCount = 0;
    Matrix4x4f localToWorld = Matrix4x4f::identity; // the Transform's world position and rotation
    Vector3f emitterVelocity = Vector3f::zero;
    Vector3f emitterScale = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f boundsMin = Vector3f::zero; // particle bounds of the last update, in the particles' space
    Vector3f boundsMax = Vector3f::zero;
    float time = 0.0f; // within [0, lengthInSec]
    Vector3f lastPosition = Vector3f::zero;
    int extraSteps = 0; // whole steps still to run after the current one
    float maxSizeScale = 1.0f;
    int tilesX = 1;
    int tilesY = 1;
    int sortMode = 0;
    Vector3f gravity = Vector3f::zero; // the physics gravity, copied on the main thread before the jobs run
    // Sub-emitter bookkeeping of one frame: the system's slice of the frame's event block (during the frame only),
    // and what the job needs of its sub-emitters, copied on the main thread before the jobs run.
    SubEmitterEvent* events = nullptr;
    int eventCount = 0;
    int eventCapacity = 0;
    ParticleSystemEmissionData subEmitterEmission[kSubEmitterKindCount];
    float birthSubEmitterDelay = 0.0f;
    float birthSubEmitterDuration = 0.0f; // the largest float when the birth sub-emitter loops
    float birthSubEmitterLifetime = 0.0f;
    bool hasSubEmitter[kSubEmitterKindCount] = {false, false, false};
    EmissionAccumulator emissionAccumulator;
};

class ParticleSystem : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(ParticleSystem, Component, kClassIDParticleSystem)
    TAVIX_DECLARE_TRANSFER(ParticleSystem)
public:
    using SystemList = List<ParticleSystem>;

    ParticleSystem(MemLabel label, SInt32 creationMode);
    // The mesh messages its shape module listens for.
    static void InitializeClass();

    // --- Object and Component overrides ---
    // Seeds the module generators; on an active game object remembers the position, plays when the game is
    // playing and playOnAwake is on, and joins the update list.
    void AwakeObject(AwakeMode awakeMode) override;
    // The second reset step: EnsureRenderer.
    void ResetFromSiblings() override;
    // Leaves the update list.
    void WillDeactivate(DeactivateMode mode) override;

    // --- Playback (main thread) ---
    void Play(bool allowPrewarm = true);
    void Stop();
    void Pause();
    // Becomes playing without rate emission when stopped; count more particles appear at the next step.
    void Emit(int count);
    // Removes every particle; a system that still emits keeps playing and stays listed.
    void Clear();
    // Advances by t seconds at once and leaves the system paused.
    void Simulate(float t);
    bool IsAlive() const;
    bool IsPlaying() const { return m_State.playing; }
    bool IsStopped() const { return m_State.stopped; }
    bool IsInUpdateList() const { return m_ListNode.is_attached(); }
    int GetParticleCount() const { return int(m_Particles.GetParticleCount()); }
    // Copies the first n particles out (both optional arrays made present); returns n.
    int GetParticles(ParticleSystemParticle* records, int n);
    // Replaces the particles by n records, then removes those whose lifetime is below 0.
    void SetParticles(const ParticleSystemParticle* records, int n);
    static int GetScriptParticleSize() { return int(sizeof(ParticleSystemParticle)); }

    // --- The frame ---
    // The player loop's per-frame entry: the frame's delta time when it is at least 0.0001.
    static void UpdateAll();
    // Prepares every system of the list, runs one job each on the job workers (inline without workers), finishes
    // them on this thread. fromScript steps by the fixed timestep (Simulate).
    static void UpdateSystems(SystemList& list, float dt, bool fromScript);
    // The step length of a stretch of d seconds: the fixed timestep when fromScript, else d cut into equal steps of
    // at most 0.03 s.
    static float GetStepSize(float d, bool fromScript);
    // The list of systems that take part in the frame.
    static SystemList& GetUpdateList();

    // --- Settings, state and modules ---
    ParticleSystemMainSettings& GetSettings() { return m_Settings; }
    const ParticleSystemMainSettings& GetSettings() const { return m_Settings; }
    ParticleSystemState& GetState() { return m_State; }
    const ParticleSystemState& GetState() const { return m_State; }
    ParticleArrays& GetParticleArrays() { return m_Particles; }
    InitialModule& GetInitialModule() { return m_InitialModule; }
    ShapeModule& GetShapeModule() { return m_ShapeModule; }
    EmissionModule& GetEmissionModule() { return m_EmissionModule; }
    SizeModule& GetSizeModule();
    RotationModule& GetRotationModule();
    ColorModule& GetColorModule();
    UVModule& GetUVModule();
    VelocityModule& GetVelocityModule();
    ForceModule& GetForceModule();
    ClampVelocityModule& GetClampVelocityModule();
    SizeBySpeedModule& GetSizeBySpeedModule();
    RotationBySpeedModule& GetRotationBySpeedModule();
    ColorBySpeedModule& GetColorBySpeedModule();
    CollisionModule& GetCollisionModule();
    SubModule& GetSubModule();
    // The fifteen modules in their stored order.
    ParticleSystemModule* GetModule(int index);
    static constexpr int kModuleCount = 15;
    float GetTime() const { return m_State.time; }
    void SetTime(float time) { m_State.time = time; }

    // Adds a particle renderer with the default particle material when the game object has none; logs the
    // refusal of the component service.
    void EnsureRenderer();
    // The drawing values of a particle set drawn with this system's modules: its colours and sizes, changed by the
    // colour, colour-by-speed, size and size-by-speed modules in that order, and sheet positions when the sheet
    // module is on (no frames otherwise). False when the values cannot be allocated.
    bool ComputeRenderValues(const ParticleArrays& particles, ParticleRenderValues& values);
    // This system, then depth first its birth, death and collision sub-emitters that have no particle renderer of
    // their own (those with one are skipped with everything below them): the systems this system's renderer draws.
    // Each system comes once, so a system that names itself, or a chain that comes back, ends the walk.
    void CollectRendererlessSubEmitters(dynamic_array<ParticleSystem*>& systems);
    // The longest a chain of sub-emitters keeps particles alive after a particle of x seconds: the largest sum of
    // start lifetimes down the chain (each sub-emitter counted once), 0 without sub-emitters.
    float GetMaxSubEmitterLifetime(float x);

protected:
    ~ParticleSystem() override;

private:
    struct OwnedModules;

    // --- Frame passes (ParticleSystem_Update.cpp) ---
    bool PrepareUpdate(float dt);
    void FinishUpdate();
    static std::uint32_t UpdateJob(void* system);
    void Update(float dt, bool fromScript);
    void SimulateSteps(std::uint32_t first, float s);
    void ConsumeStartDelay(float& accumulated);
    void AdvanceTime(float s);
    void UpdateModules(std::uint32_t first, float s);
    // The modules that change live particles before they move, over [first, end).
    void UpdateStepModules(std::uint32_t first, std::uint32_t end, float s);
    void Integrate(std::uint32_t first, float s);
    void EmitParticles(float t0, float t1, float dt, bool withRate);
    std::uint32_t AllocateParticles(int count);
    void StartParticles(const EmissionAccumulator& timing, const Vector3f& velocity, const Matrix4x4f& matrix,
                        std::uint32_t first, float dt, float t, int rateCount);
    void UpdateMaxSizeScale();
    void UpdateBounds();
    bool PrepareSimulate(float t, float& span);
    static void FinishSystems(SystemList& list);
    // The frame of a set of systems up to their finishing: event capacities, the event block, one job each, then
    // their sub-emitter events. Main thread.
    static void RunSystems(ParticleSystem* const* systems, std::size_t count, float dt, bool fromScript);
    // The event capacity this system needs this frame (at most 1024), with the copies of its sub-emitters' settings.
    int CountSubEmitterEvents(float dt, bool fromScript);
    // Makes the sub-emitters emit what the events of this frame ask, then empties the list.
    void ProcessSubEmitterEvents(bool fromScript);
    void ClearSubEmitterBookkeeping();
    // Ages particle i by s; false when it died (slot i holds another particle now).
    bool AdvanceParticle(std::uint32_t i, std::uint32_t& count, float s);
    // What the frame reads of the game object's particle renderer (its sort mode, rotation axes for mesh mode).
    void PrepareRendererState();
    // The bounds of the last update, in world space, to the game object's particle renderer.
    void HandBoundsToRenderer();

    ParticleArrays m_Particles;
    ParticleSystemMainSettings m_Settings;
    ParticleSystemState m_State;
    InitialModule m_InitialModule;
    ShapeModule m_ShapeModule;
    EmissionModule m_EmissionModule;
    OwnedModules* m_Modules;
    float m_JobDeltaTime = 1.0f;
    bool m_JobFromScript = false;
    ListNode<ParticleSystem> m_ListNode{this};
};

// The built-in Material resource of that name, null when absent.
class Material;
Material* GetBuiltinMaterial(const char* name);

void RegisterClass_ParticleSystem();
