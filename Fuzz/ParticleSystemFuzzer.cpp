// libFuzzer target: arbitrary bytes read as a stored particle system, which then plays, steps a few frames, simulates
// and builds its geometry. Input: byte 0 picks the reader (0 the binary reader, 1 the byte-swapping reader of
// big-endian data, anything else the name-matching reader over the class's own type tree), byte 1 the renderer's
// render mode and byte 2 its sort mode (each a signed byte, so modes without geometry or keys come up too); the rest
// is the system's stored form. Seeds: Fuzz/Seeds/ParticleSystemSeedForge.cpp. Built with TAVIX_FUZZ=ON (clang).
//
// The harness keeps each input quick: it plays at most a few thousand particles at a modest speed. Larger values
// are legal and bounded in the engine, only slow, which a fuzzer would report as a hang.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
void StartOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // The classes a particle system on a game object needs, and the message tables.
    for (void (*registerClass)() :
         {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
          &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem, &RegisterClass_Renderer,
          &RegisterClass_ParticleSystemRenderer})
        registerClass();
    InitializeAllClassRecords();
    InitializeMessageHandler();
    RunClassInitializeCallbacks();
    GetGlobalMessageHandler().FinishRegistration();
    SafeBinaryRead::RegisterRenamedTypesAndConverters();
    SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
}

void ReadSystem(ParticleSystem& system, int reader, const std::uint8_t* data, std::size_t size)
{
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    buffer.assign(data, data + size);
    if (reader == 0)
    {
        ReadObjectFromBuffer(system, buffer, 0);
        return;
    }
    MemoryCacheReader source(buffer);
    if (reader == 1)
    {
        BinaryReadSwapped transfer(kSwapEndianess);
        transfer.GetCache().Init(source, 0, buffer.size());
        system.TransferReadSwapped(transfer);
        return;
    }
    TypeTree tree;
    GenerateTypeTree(system, tree, 0);
    SafeBinaryRead transfer(0);
    transfer.Init(tree, 0, buffer.size(), 0);
    transfer.GetCache().Init(source, 0, buffer.size());
    system.TransferSafeRead(transfer);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    StartOnce();
    ParticleSystem* system = NewResetObject<ParticleSystem>();
    ReadSystem(*system, data[0], data + 3, size - 3);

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
