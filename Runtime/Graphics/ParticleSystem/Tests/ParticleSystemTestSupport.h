#pragma once
// What the particle system tests share: a registry with game objects, transforms and particle systems, and systems
// placed on active game objects as code makes them, with start values that are easy to follow.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <initializer_list>

class ParticleSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem},
                               [this] { RegisterMoreClasses(); });
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        ParticleSystem::GetUpdateList().Clear();
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
    }

    virtual void RegisterMoreClasses() {}

    // A system on an active game object at the position, awoken as code makes it (so in the update list); with play
    // false it does not play on awake and stays stopped. Its shape module is off, so particles start at the emitter
    // and leave along its forward axis.
    static ParticleSystem* NewSystem(bool play = false, const Vector3f& position = Vector3f::zero,
                                     UInt32 randomSeed = 1)
    {
        GameObject* gameObject = NewTestGameObject("Particles", false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        ParticleSystem* system = NewResetObject<ParticleSystem>();
        system->GetSettings().playOnAwake = play;
        system->GetSettings().randomSeed = randomSeed;
        system->GetShapeModule().SetEnabled(false);
        gameObject->AttachComponent(*system);
        gameObject->MakeActive();
        return system;
    }

    // One frame of the whole list.
    static void Frame(float dt) { ParticleSystem::UpdateSystems(ParticleSystem::GetUpdateList(), dt, false); }
};
