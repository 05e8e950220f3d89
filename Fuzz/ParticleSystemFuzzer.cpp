// libFuzzer target: arbitrary bytes read as a stored particle system, which then plays, steps a few frames, simulates
// and builds its geometry. Input: byte 0 picks the reader (0 the binary reader, 1 the byte-swapping reader of
// big-endian data, anything else below 0x80 the name-matching reader over the class's own type tree), byte 1 the
// renderer's render mode and byte 2 its sort mode (each a signed byte, so modes without geometry or keys come up
// too); the rest is the system's stored form. Seeds: Fuzz/Seeds/ParticleSystemSeedForge.cpp. Built with
// TAVIX_FUZZ=ON (clang).
//
// A byte 0 of 0x80 or more reads one of the legacy particle components, a line or a trail instead: its low two bits
// pick the reader as above, the next three the component (LegacyFuzzKind); bytes 1 and 2 are not used. The legacy
// emitter then emits and steps a few frames with its animator, world collider and renderer, and all three renderers
// draw once.
//
// The harness keeps each input quick: it plays at most a few thousand particles at a modest speed. Larger values
// are legal and bounded in the engine, only slow, which a fuzzer would report as a hang.

#include "Fuzz/ReadStoredForFuzzing.h"
#include "Fuzz/StartClassesForFuzzing.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/MeshParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace
{
void StartOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // The classes a particle system on a game object needs, and the message tables.
    StartClassesForFuzzing({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                            &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem,
                            &RegisterClass_Renderer, &RegisterClass_ParticleSystemRenderer, &RegisterClass_Mesh,
                            &RegisterClass_ParticleEmitter, &RegisterClass_EllipsoidParticleEmitter,
                            &RegisterClass_MeshParticleEmitter, &RegisterClass_ParticleAnimator,
                            &RegisterClass_ParticleRenderer, &RegisterClass_WorldParticleCollider,
                            &RegisterClass_LineRenderer, &RegisterClass_TrailRenderer});
}

GameObject& NewActiveGameObject(std::initializer_list<Component*> components)
{
    auto* gameObject = static_cast<GameObject*>(
        Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject->Reset();
    gameObject->AwakeObject(kAwakeFromCode);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    for (Component* component : components)
        gameObject->AttachComponent(*component);
    gameObject->MakeActive();
    return *gameObject;
}

// The legacy components a seed holds, by bits 2 to 4 of byte 0.
enum LegacyFuzzKind
{
    kLegacyEllipsoidEmitter,
    kLegacyMeshEmitter,
    kLegacyAnimator,
    kLegacyParticleRenderer,
    kLegacyWorldCollider,
    kLegacyLine,
    kLegacyTrail,
};

int FuzzLegacy(const std::uint8_t* data, std::size_t size)
{
    const int reader = data[0] & 3;
    const int kind = (data[0] >> 2) & 7;
    ParticleEmitter* emitter = kind == kLegacyMeshEmitter
                                   ? static_cast<ParticleEmitter*>(NewResetObject<MeshParticleEmitter>())
                                   : NewResetObject<EllipsoidParticleEmitter>();
    auto* animator = NewResetObject<ParticleAnimator>();
    auto* collider = NewResetObject<WorldParticleCollider>();
    auto* particleRenderer = NewResetObject<ParticleRenderer>();
    auto* line = NewResetObject<LineRenderer>();
    auto* trail = NewResetObject<TrailRenderer>();
    Object* const stored[] = {emitter, emitter, animator, particleRenderer, collider, line, trail, emitter};
    ReadStoredForFuzzing(*stored[kind], reader, data + 3, size - 3);
    // Quick inputs: a modest emission, as the system's harness keeps its particles few.
    emitter->m_MaxEmission = std::min(emitter->m_MaxEmission, 500.0f);
    emitter->m_MaxEnergy = std::min(emitter->m_MaxEnergy, 10.0f);

    GameObject& particles = NewActiveGameObject({emitter, animator, collider, particleRenderer});
    GameObject& lineObject = NewActiveGameObject({line});
    GameObject& trailObject = NewActiveGameObject({trail});
    emitter->Emit(10, 20.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        trailObject.FindComponent<Transform>()->SetPosition(Vector3f(float(frame), 0.0f, 0.0f));
        emitter->UpdateParticleSystem(0.05f);
        UpdateQueuedRenderers();
    }
    VertexChannelBindings channels;
    particleRenderer->Render(0, channels);
    line->Render(0, channels);
    trail->Render(0, channels);
    DestroyObjectImmediately(&particles);
    DestroyObjectImmediately(&lineObject);
    DestroyObjectImmediately(&trailObject);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    StartOnce();
    if (data[0] >= 0x80)
        return FuzzLegacy(data, size);
    ParticleSystem* system = NewResetObject<ParticleSystem>();
    ReadStoredForFuzzing(*system, data[0], data + 3, size - 3);

    InitialModule& initial = system->GetInitialModule();
    initial.SetMaxNumParticles(std::min(initial.GetMaxNumParticles(), 3000));
    ParticleSystemMainSettings& settings = system->GetSettings();
    settings.speed = std::min(settings.speed, 4.0f);
    const bool quickToSimulate = initial.GetLifeTimeCurve().scalar < 20.0f;

    GameObject* gameObject = static_cast<GameObject*>(
        Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject->Reset();
    gameObject->AwakeObject(kAwakeFromCode);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    gameObject->AttachComponent(*system);
    auto* renderer = NewResetObject<ParticleSystemRenderer>();
    gameObject->AttachComponent(*renderer);
    renderer->SetRenderMode(static_cast<std::int8_t>(data[1]));
    renderer->SetSortMode(static_cast<std::int8_t>(data[2]));
    // References in the input name objects of no file, so the harness fills the empty ones: an enabled sub-emitter
    // module names the system itself in each empty slot (a cycle every walk must end), and an enabled collision
    // module gets the system's own transform as a plane.
    SubModule& sub = system->GetSubModule();
    for (int kind = 0; kind < kSubEmitterKindCount && sub.GetEnabled(); ++kind)
        if (!sub.HasSubEmitter(kind))
            sub.SetSubEmitter(kind, PPtr<ParticleSystem>(system));
    CollisionModule& collision = system->GetCollisionModule();
    if (collision.GetEnabled() && collision.GetPlane(0).Get() == nullptr)
        collision.SetPlane(0, PPtr<Transform>(gameObject->FindComponent<Transform>()));
    gameObject->MakeActive();

    system->Play();
    system->Emit(10);
    for (int frame = 0; frame < 3; ++frame)
        ParticleSystem::UpdateSystems(ParticleSystem::GetUpdateList(), 0.05f, false);
    VertexChannelBindings channels;
    renderer->Render(0, channels);
    if (quickToSimulate)
    {
        system->Simulate(0.5f);
        renderer->Render(0, channels);
    }
    DestroyObjectImmediately(gameObject);
    return 0;
}
