/*
 * Holds a particle system's life cycle and playback state, and its links to its renderer and
 * sub-emitters. Play, Stop, Pause, Emit and Clear change flags and counters in m_State and put the
 * system on a shared update list or take it off. Scripts exchange particles with the storage
 * through records, while ComputeRenderValues lets the enabled modules adjust copies of colours and
 * sizes for drawing. Systems without a renderer of their own are gathered by walking the
 * sub-emitter graph, which may contain cycles. PrepareRendererState and HandBoundsToRenderer pass
 * settings and bounds between system and renderer.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGeometry.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

// The twelve modules created with the system, in their stored order after the three members.
struct ParticleSystem::OwnedModules
{
    SizeModule size;
    RotationModule rotation;
    ColorModule color;
    UVModule uv;
    VelocityModule velocity;
    ForceModule force;
    ClampVelocityModule clampVelocity;
    SizeBySpeedModule sizeBySpeed;
    RotationBySpeedModule rotationBySpeed;
    ColorBySpeedModule colorBySpeed;
    CollisionModule collision;
    SubModule sub;
};

namespace
{
void HandleMeshModified(Object* receiver, int, MessageArgument*)
{
    // The cast relies on InitializeClass registering this handler under ParticleSystem's own class
    // ID.
    static_cast<ParticleSystem*>(receiver)->GetShapeModule().OnMeshModified();
}

void HandleMeshDelete(Object* receiver, int, MessageArgument*)
{
    // Makes the shape module let go of the mesh when its deletion is announced, so it does not go
    // on using it.
    static_cast<ParticleSystem*>(receiver)->GetShapeModule().DropMesh();
}
} // namespace

void ParticleSystem::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnDidModifyMesh, &HandleMeshModified, MessageIdentifier::kNoParameter);
    AddClassMessageHandler(kClassID, kOnDidModifyMeshDelete, &HandleMeshDelete, MessageIdentifier::kNoParameter);
}

ParticleSystem::ParticleSystem(MemLabel label, SInt32 creationMode)
    : Component(label, creationMode), m_Particles(kMemParticles), m_ShapeModule(this),
      m_Modules(TAVIX_NEW(OwnedModules, kMemParticles)())
{
}

ParticleSystem::~ParticleSystem()
{
    // Taken off the shared list before the modules are freed, so the list holds no node of a
    // half-destroyed system.
    m_ListNode.Unlink();
    // The label must be the one the constructor allocated the modules with.
    TAVIX_DELETE(m_Modules, kMemParticles);
}

ParticleSystem::SystemList& ParticleSystem::GetUpdateList()
{
    // One list shared by all systems, created on first use, which avoids depending on the order of
    // static initialization.
    static SystemList list;
    return list;
}

SizeModule& ParticleSystem::GetSizeModule()
{
    // This and the accessors below return references into the block the system owns; they are
    // valid until its destructor runs.
    return m_Modules->size;
}

RotationModule& ParticleSystem::GetRotationModule()
{
    return m_Modules->rotation;
}

ColorModule& ParticleSystem::GetColorModule()
{
    return m_Modules->color;
}

UVModule& ParticleSystem::GetUVModule()
{
    return m_Modules->uv;
}

VelocityModule& ParticleSystem::GetVelocityModule()
{
    return m_Modules->velocity;
}

ForceModule& ParticleSystem::GetForceModule()
{
    return m_Modules->force;
}

ClampVelocityModule& ParticleSystem::GetClampVelocityModule()
{
    return m_Modules->clampVelocity;
}

SizeBySpeedModule& ParticleSystem::GetSizeBySpeedModule()
{
    return m_Modules->sizeBySpeed;
}

RotationBySpeedModule& ParticleSystem::GetRotationBySpeedModule()
{
    return m_Modules->rotationBySpeed;
}

ColorBySpeedModule& ParticleSystem::GetColorBySpeedModule()
{
    return m_Modules->colorBySpeed;
}

CollisionModule& ParticleSystem::GetCollisionModule()
{
    return m_Modules->collision;
}

SubModule& ParticleSystem::GetSubModule()
{
    return m_Modules->sub;
}

ParticleSystemModule* ParticleSystem::GetModule(int index)
{
    // The order here gives the modules their indices, so reordering entries changes what a
    // caller's index means. If kModuleCount grew without a new entry here, the last slot would be
    // null.
    ParticleSystemModule* modules[kModuleCount] = {&m_InitialModule,         &m_ShapeModule,
                                                   &m_EmissionModule,        &m_Modules->size,
                                                   &m_Modules->rotation,     &m_Modules->color,
                                                   &m_Modules->uv,           &m_Modules->velocity,
                                                   &m_Modules->force,        &m_Modules->clampVelocity,
                                                   &m_Modules->sizeBySpeed,  &m_Modules->rotationBySpeed,
                                                   &m_Modules->colorBySpeed, &m_Modules->collision,
                                                   &m_Modules->sub};
    return index >= 0 && index < kModuleCount ? modules[index] : nullptr;
}

void ParticleSystem::AwakeObject(AwakeMode awakeMode)
{
    Component::AwakeObject(awakeMode);
    // Modules are prepared even for an inactive system, since only the steps after the IsActive
    // test concern playback.
    m_InitialModule.AwakeFromLoad(m_Settings);
    m_ShapeModule.Prepare(m_Settings);
    if (!IsActive())
        return;
    // Set before Play, which may simulate a prewarm, so that the last position is already the
    // current one.
    if (const Transform* transform = GetGameObject().FindComponent<Transform>())
        m_State.lastPosition = transform->GetPosition();
    if (IsGamePlaying() && m_Settings.playOnAwake)
        Play(true);
    // An active system joins the list even if it did not start playing on awake.
    GetUpdateList().Append(m_ListNode);
}

void ParticleSystem::ResetFromSiblings()
{
    Component::ResetFromSiblings();
    EnsureRenderer();
}

void ParticleSystem::WillDeactivate(DeactivateMode mode)
{
    Component::WillDeactivate(mode);
    // Particles and playback flags are kept; AwakeObject puts the system back on the list when it
    // is active again.
    m_ListNode.Unlink();
}

Material* GetBuiltinMaterial(const char* name)
{
    // The cast is valid because the lookup asks for the material class.
    return static_cast<Material*>(DefaultResources::Instance().GetResource(kClassIDMaterial, name));
}

void ParticleSystem::EnsureRenderer()
{
    GameObject* gameObject = ResolveGameObject();
    // Running this twice is harmless: an existing renderer, also one of a derived class, is left
    // with the material it has.
    if (gameObject == nullptr || gameObject->FindComponentDerived(kClassIDParticleSystemRenderer) != nullptr)
        return;
    EngineString message;
    Component* renderer = AddComponentWithRequirements(*gameObject, kClassIDParticleSystemRenderer, nullptr, &message);
    if (renderer == nullptr)
    {
        // A failed addition is reported only when it comes with a reason; either way the system
        // goes on without a renderer.
        if (!message.empty())
            ErrorStringObject(message, this);
        return;
    }
    static_cast<Renderer*>(renderer)->SetMaterial(PPtr<Material>(GetBuiltinMaterial("Default-Particle.mat")), 0);
}

void ParticleSystem::Play(bool allowPrewarm)
{
    // A system marked as a sub-emitter cannot be started on its own through this call.
    if (m_State.isSubEmitter)
        return;
    m_State.stopEmitting = false;
    m_State.playing = true;
    // Pause clears the stopped flag, so a paused system returns here and resumes with its time and
    // accumulators intact. The rest is a fresh start.
    if (!m_State.stopped)
        return;

    // The start delay applies only without prewarm. Prewarming needs both a looping system and a
    // caller that allows it.
    if (!m_Settings.prewarm)
        m_State.delayLeft = m_Settings.startDelay;
    else if (allowPrewarm && m_Settings.looping)
        Simulate(0.0f);

    m_State.playing = true;
    // Reset after the prewarm, so the clock and emission start from zero whatever Simulate left in
    // them, while its particles stay.
    m_State.time = 0.0f;
    m_State.accumulatedTime = 0.0f;
    m_State.emissionAccumulator = EmissionAccumulator();
    GetUpdateList().Append(m_ListNode);
}

void ParticleSystem::Stop()
{
    // Sets flags and nothing else: living particles remain, and the system counts as alive until
    // they are gone and playing is cleared.
    m_State.stopped = true;
    m_State.stopEmitting = true;
}

void ParticleSystem::Pause()
{
    m_State.playing = false;
    // Not playing and not stopped is what marks a pause; Play and IsAlive both depend on this
    // combination.
    m_State.stopped = false;
}

void ParticleSystem::Emit(int count)
{
    // An idle system is woken with emission switched off, so it gives out the requested particles
    // without starting its regular emission. Requests add up until they are consumed; the sum is
    // formed in 64 bits and held between 0 and the largest int, so a negative count can cancel
    // earlier requests but not go below none.
    if (!m_State.playing && m_State.stopped)
    {
        m_State.playing = true;
        m_State.stopEmitting = true;
        GetUpdateList().Append(m_ListNode);
    }
    // A script may ask for any number; the storage's limit applies when they are created.
    m_State.pendingEmitCount =
        int(std::clamp<long long>(static_cast<long long>(m_State.pendingEmitCount) + count, 0, 0x7FFFFFFF));
}

void ParticleSystem::Clear()
{
    m_Particles.Resize(0);
    // With the particles gone and emission over nothing more can appear, so playing ends; IsAlive
    // below reads this flag.
    if (m_State.stopEmitting)
        m_State.playing = false;
    // Runs after the storage is emptied, so the bounds no longer cover removed particles.
    UpdateBounds();
    FinishUpdate();
    // A cleared system that still emits keeps playing, and a paused one resumes on Play without joining again: both
    // keep their place in the list. Only a system with nothing left to do leaves it.
    if (!IsAlive())
        m_ListNode.Unlink();
}

bool ParticleSystem::IsAlive() const
{
    // Alive means playing, paused, or still holding particles. A system that has just been stopped
    // thus stays alive while its last particles finish.
    return m_State.playing || !m_State.stopped || m_Particles.GetParticleCount() != 0;
}

int ParticleSystem::GetParticles(ParticleSystemParticle* records, int n)
{
    // The optional rotation axis and accumulator arrays are made to exist before the records are
    // copied.
    m_Particles.EnsureRotationAxes();
    m_Particles.EnsureEmitAccumulators();
    // Asking for 10 of 4 particles copies and returns 4; a negative request gives 0. The caller's
    // buffer needs room for the clamped number.
    n = std::clamp(n, 0, GetParticleCount());
    m_Particles.CopyToRecords(records, std::uint32_t(n));
    return n;
}

void ParticleSystem::SetParticles(const ParticleSystemParticle* records, int n)
{
    m_Particles.EnsureRotationAxes();
    m_Particles.EnsureEmitAccumulators();
    // A negative count leaves the particles as they are, and a failed resize returns before the
    // records are read.
    if (n < 0 || !m_Particles.Resize(std::uint32_t(n)))
        return;
    m_Particles.CopyFromRecords(records, std::uint32_t(n));
    // Outside a frame there is no room for events, so these deaths set off no sub-emitter.
    std::uint32_t count = std::uint32_t(n);
    for (std::uint32_t i = 0; i < count;)
    {
        // After a kill the index stays, so the particle now in that slot is tested too; the loop
        // relies on KillParticle lowering count. A lifetime of exactly 0 is kept.
        if (m_Particles.lifetime[i] < 0.0f)
            KillParticle(m_Settings, m_State, m_Particles, i, count);
        else
            ++i;
    }
    // Cuts the storage down to the survivors, which the loop has left in the first slots.
    m_Particles.Resize(count);
}

bool ParticleSystem::ComputeRenderValues(const ParticleArrays& particles, ParticleRenderValues& values)
{
    const std::uint32_t n = particles.GetParticleCount();
    const UVModule& uv = GetUVModule();
    // Frames stay empty while the UV module is off. On false the arrays may be partly resized and
    // must not be used.
    if (!values.colors.resize_raw(n) || !values.sizes.resize_raw(n) ||
        !values.frames.resize_raw(uv.GetEnabled() ? n : 0))
        return false;
    // Modules work on these copies, so the stored base colours and sizes are not altered by
    // drawing.
    std::copy(particles.color.begin(), particles.color.end(), values.colors.begin());
    std::copy(particles.size.begin(), particles.size.end(), values.sizes.begin());
    // Order matters: the by-speed modules receive what the colour and size modules have already
    // written.
    if (GetColorModule().GetEnabled())
        GetColorModule().UpdateForRender(particles, values.colors);
    if (GetColorBySpeedModule().GetEnabled())
        GetColorBySpeedModule().UpdateForRender(particles, values.colors);
    if (GetSizeModule().GetEnabled())
        GetSizeModule().UpdateForRender(particles, values.sizes);
    if (GetSizeBySpeedModule().GetEnabled())
        GetSizeBySpeedModule().UpdateForRender(particles, values.sizes);
    if (uv.GetEnabled())
        uv.UpdateForRender(particles, values.frames);
    return true;
}

namespace
{
bool HasParticleRenderer(ParticleSystem& system)
{
    // False without a game object, so such a sub-emitter counts as one that its parent has to
    // draw.
    GameObject* gameObject = system.ResolveGameObject();
    return gameObject != nullptr && gameObject->FindComponent<ParticleSystemRenderer>() != nullptr;
}
} // namespace

void ParticleSystem::CollectRendererlessSubEmitters(dynamic_array<ParticleSystem*>& systems)
{
    systems.clear();
    // The system itself comes first, so callers get at least one entry, whether or not it has a
    // renderer.
    systems.push_back(this);
    // Depth first with an explicit stack: children are pushed in reverse so the birth sub-emitter comes out first.
    dynamic_array<ParticleSystem*> pending(kMemTempAlloc);
    for (std::size_t at = 0;;)
    {
        ParticleSystem* system = systems[at];
        ParticleSystem* subs[kSubEmitterKindCount];
        system->GetSubModule().GetSubEmitters(subs);
        SubModule::RemoveDuplicates(subs);
        // Kind 0 is pushed last and popped first. Looking in both arrays adds a system once and
        // ends cycles. A sub-emitter with its own renderer is left out, and its children are not
        // followed from there.
        for (int kind = kSubEmitterKindCount - 1; kind >= 0; --kind)
        {
            ParticleSystem* sub = subs[kind];
            if (sub != nullptr && !HasParticleRenderer(*sub) &&
                std::find(systems.begin(), systems.end(), sub) == systems.end() &&
                std::find(pending.begin(), pending.end(), sub) == pending.end())
                pending.push_back(sub);
        }
        if (pending.empty())
            break;
        systems.push_back(pending.back());
        pending.pop_back();
        at = systems.size() - 1;
    }
}

float ParticleSystem::GetMaxSubEmitterLifetime(float x)
{
    // Each sub-emitter is counted once, at the first chain that reaches it: a cycle ends there.
    struct Reach
    {
        ParticleSystem* system;
        float lifetime;
    };
    dynamic_array<ParticleSystem*> visited(kMemTempAlloc);
    dynamic_array<Reach> pending(kMemTempAlloc);
    visited.push_back(this);
    // The walk starts with the given lifetime and adds along each chain: 2, then sub-emitters of 3
    // and 1, gives sums 5 and 6 and returns 6. Without sub-emitters the result is 0, not the
    // starting value.
    pending.push_back({this, x});
    float longest = 0.0f;
    while (!pending.empty())
    {
        const Reach reach = pending.back();
        pending.pop_back();
        ParticleSystem* subs[kSubEmitterKindCount];
        reach.system->GetSubModule().GetSubEmitters(subs);
        for (ParticleSystem* sub : subs)
        {
            if (sub == nullptr || std::find(visited.begin(), visited.end(), sub) != visited.end())
                continue;
            // Marked when pushed, not when popped, so a system reached from two parents cannot
            // wait in the stack twice.
            visited.push_back(sub);
            const float sum = sub->GetInitialModule().GetLifeTimeCurve().scalar + reach.lifetime;
            longest = std::max(longest, sum);
            pending.push_back({sub, sum});
        }
    }
    return longest;
}

void ParticleSystem::PrepareRendererState()
{
    GameObject* gameObject = ResolveGameObject();
    auto* renderer = gameObject != nullptr ? gameObject->FindComponent<ParticleSystemRenderer>() : nullptr;
    if (renderer == nullptr)
        return;
    m_State.sortMode = renderer->GetSortMode();
    if (renderer->GetRenderMode() == kParticleRenderMesh)
    {
        // Mesh drawing turns particles about their axes, in this system and the sub-emitters it draws.
        dynamic_array<ParticleSystem*> drawn(kMemTempAlloc);
        CollectRendererlessSubEmitters(drawn);
        // Covers this system as well, as it is the first entry of the collected list.
        for (ParticleSystem* system : drawn)
            system->m_Particles.EnsureRotationAxes();
    }
}

void ParticleSystem::HandBoundsToRenderer()
{
    GameObject* gameObject = ResolveGameObject();
    auto* renderer = gameObject != nullptr ? gameObject->FindComponent<ParticleSystemRenderer>() : nullptr;
    if (renderer == nullptr)
        return;
    AABB bounds;
    bounds.SetMinMax(m_State.boundsMin, m_State.boundsMax);
    // The bounds of a system that moves with its transform are local and must be brought into the
    // world first; otherwise they are handed over unchanged.
    if (m_Settings.moveWithTransform)
    {
        if (const Transform* transform = gameObject->FindComponent<Transform>())
            bounds = TransformBoundsPosRot(bounds, transform->GetPosition(), transform->GetRotation());
    }
    renderer->SetBounds(bounds);
}

// Passing InitializeClass as a hook is what gets the mesh handlers registered; without it the
// shape module would not hear of changed or deleted meshes.
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(ParticleSystem, kConcreteClass, &ParticleSystem::InitializeClass, nullptr)
