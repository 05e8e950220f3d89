#pragma once
// What the audio tests share: the classes registered, the mixer kit on the no-sound output with a hand-stepped clock
// handed to audio, and the audio manager in its slot.

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

class AudioTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_AudioManager,
                                &RegisterClass_AudioClip});
        m_Kit.SetManualClock(true);
        SetAudioKit(&m_Kit);
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetAudioKit(nullptr);
        ResetClassRegistry();
    }

    // A manager in slot 3 that has applied its settings, as the global settings make it.
    AudioManager& StartManager()
    {
        AudioManager* manager = NewResetObject<AudioManager>();
        SetManagerSlot(kAudioManagerSlot, manager);
        manager->AwakeObject(kAwakeLoadFinished);
        return *manager;
    }

    MixerAudioKit m_Kit;
};
