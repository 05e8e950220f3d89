#pragma once
// What the audio tests share: the classes registered, the mixer kit on the no-sound output with a hand-stepped clock
// handed to audio, and the audio manager in its slot.

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Audio/AudioKit/MixerAudioKit.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"
#include "Tools/DataForge/ForgeAudio.h"

#include <gtest/gtest.h>

#include <vector>

inline constexpr int kAudioTestRate = 48000;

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

// The mixer kit, logging what reaches its units: each parameter sent, and each bypass change as parameter -1 with
// value 1 (on) or 0 (off).
class LoggingMixerAudioKit : public MixerAudioKit
{
public:
    struct Sent
    {
        int parameter;
        float value;
        bool operator==(const Sent&) const = default;
    };
    AudioKitResult SetDSPParameter(AudioKitDSP* dsp, int index, float value) override
    {
        sent.push_back({index, value});
        return MixerAudioKit::SetDSPParameter(dsp, index, value);
    }
    AudioKitResult SetDSPBypass(AudioKitDSP* dsp, bool bypass) override
    {
        sent.push_back({-1, bypass ? 1.0f : 0.0f});
        return MixerAudioKit::SetDSPBypass(dsp, bypass);
    }
    std::vector<Sent> sent;
};

// A scene's worth of audio: game objects with transforms, the time and audio managers, sources and clips.
class AudioSceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_EditorExtension,   &RegisterClass_NamedObject,         &RegisterClass_GameObject,
             &RegisterClass_Component,         &RegisterClass_Transform,           &RegisterClass_Behaviour,
             &RegisterClass_GameManager,       &RegisterClass_GlobalGameManager,   &RegisterClass_TimeManager,
             &RegisterClass_AudioManager,      &RegisterClass_AudioClip,           &RegisterClass_AudioBehaviour,
             &RegisterClass_AudioSource,       &RegisterClass_AudioListener,       &RegisterClass_Rigidbody,
             &RegisterClass_AudioFilter,       &RegisterClass_AudioChorusFilter,   &RegisterClass_AudioDistortionFilter,
             &RegisterClass_AudioEchoFilter,   &RegisterClass_AudioHighPassFilter, &RegisterClass_AudioLowPassFilter,
             &RegisterClass_AudioReverbFilter, &RegisterClass_AudioReverbZone});
        StartTestMessageHandling(); // filters join playing sources and the listener through a message
        m_Kit.SetManualClock(true);
        SetAudioKit(&m_Kit);
        m_Time = NewResetObject<TimeManager>();
        SetManagerSlot(kTimeManagerSlot, m_Time);
        m_Manager = NewResetObject<AudioManager>();
        SetManagerSlot(kAudioManagerSlot, m_Manager);
        m_Manager->AwakeObject(kAwakeLoadFinished);
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetAudioKit(nullptr);
        ResetClassRegistry();
    }

    GameObject& NewObject(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        Transform* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        gameObject->MakeActive();
        return *gameObject;
    }
    // A clip of frames samples computed by wave, 2D or 3D, at the mixer's rate.
    AudioClip& NewClip(int frames, float (*wave)(int), bool is3D)
    {
        std::vector<float> samples(frames);
        for (int i = 0; i < frames; ++i)
            samples[i] = wave(i);
        std::vector<UInt8> bytes = ForgeWave(samples, 1, kAudioTestRate, -32);
        AudioClip* clip = NewResetObject<AudioClip>();
        clip->InitWithData(bytes.data(), bytes.size(), is3D, false, kAudioClipDecompressOnLoad, kAudioKitSoundWAV, 0);
        return *clip;
    }
    AudioSource& NewSource(GameObject& gameObject, AudioClip* clip)
    {
        AudioSource* source = NewResetObject<AudioSource>();
        source->SetPlayOnAwake(false);
        source->SetClip(clip);
        gameObject.AttachComponent(*source);
        source->AwakeObject(kAwakeFromCode);
        return *source;
    }
    std::vector<float> Render(UInt32 frames)
    {
        std::vector<float> out(std::size_t(frames) * 2);
        m_Kit.Render(out.data(), frames);
        return out;
    }

    LoggingMixerAudioKit m_Kit;
    TimeManager* m_Time = nullptr;
    AudioManager* m_Manager = nullptr;
};
