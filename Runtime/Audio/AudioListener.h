#pragma once
// AudioListener: places the kit's single 3D listener at its game object each update (position, velocity from the
// distance moved, unit forward and up). The sources measure their distance curves from the listener that joined the
// audio manager last. Volume, pause and the output analysis that scripts reach through this class live in the
// manager. Main thread only.

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AudioListener : public AudioBehaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(AudioListener, AudioBehaviour, kClassIDAudioListener)
    TAVIX_DECLARE_TRANSFER(AudioListener)
public:
    AudioListener(MemLabel label, SInt32 creationMode);
    // Registers the "OnDidAddComponent" handler.
    static void InitializeClass();

    void Update() override;
    void FixedUpdate() override;
    // Joining: the last position is the current one, the manager lists it and its filters move to the master group.
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    // Sends the listener's position, velocity and orientation to the kit.
    void UpdateListenerAttributes();
    // Moves the filter units of the game object onto the master group.
    void ApplyFilters();
    // The audio system is closing; the listener holds nothing in the kit (filters forget their own units).
    void Cleanup();

    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    void SetVelocityUpdateMode(int mode) { m_VelocityUpdateMode = mode; }

    // The manager's listener list.
    ListNode<AudioListener> m_Node{this};

protected:
    ~AudioListener() override;

private:
    Vector3f m_LastPosition;
    SInt32 m_VelocityUpdateMode = 0;
};

void RegisterClass_AudioListener();
