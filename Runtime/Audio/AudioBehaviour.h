#pragma once
// AudioBehaviour: the common base of the audio components (sources and the listener). It adds nothing to Behaviour:
// each subclass decides what joining and leaving the audio manager's lists means for it.

#include "Runtime/GameCode/Behaviour.h"

class GameObject;

class AudioBehaviour : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioBehaviour, Behaviour, kClassIDAudioBehaviour)
public:
    AudioBehaviour(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

    // The velocity update mode an automatic (0) setting resolves to: 1 (fixed step) when the game object or one of its
    // ancestors has a rigidbody, else 2 (every frame).
    static int ResolveVelocityUpdateMode(const GameObject& gameObject);

protected:
    ~AudioBehaviour() override = default;
};

void RegisterClass_AudioBehaviour();
