/*
 * Feeds the kit's 3D listener from the game object's transform and puts the object's audio filters
 * on the master group. Joining the update lists stores a starting position, registers with the
 * manager and chains the filters. After that the manager calls Update and FixedUpdate, and the
 * velocity update mode decides which of them sends the attributes, so m_LastPosition advances in
 * one of the two passes.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(AudioListener, kConcreteClass, &AudioListener::InitializeClass, nullptr)

namespace
{
// Unit length, or zero for a vector too short to have a direction.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    float length = Magnitude(v);
    // A vector of length 2 is scaled by 0.5; the threshold avoids dividing by a length at or near
    // zero.
    return length > 0.00001f ? v * (1.0f / length) : Vector3f();
}
} // namespace

AudioListener::AudioListener(MemLabel label, SInt32 creationMode) : AudioBehaviour(label, creationMode) {}

void AudioListener::InitializeClass()
{
    // A filter added to a listener in use joins the master group at once.
    AddClassMessageHandler(
        kClassID, kOnDidAddComponent,
        [](Object* receiver, int, MessageArgument*)
        {
            AudioListener& listener = *static_cast<AudioListener*>(receiver);
            // A listener outside the lists is skipped, since JoinUpdateLists chains the filters
            // itself.
            if (listener.IsInUpdateLists())
                listener.ApplyFilters();
        },
        kClassIDComponent);
}

AudioListener::~AudioListener() = default;

template <class TransferFunction> void AudioListener::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(AudioListener)

void AudioListener::JoinUpdateLists()
{
    GameObject* gameObject = ResolveGameObject();
    // Without this the first velocity would be measured from a stale position and come out as a
    // jump.
    if (Transform* transform = gameObject ? gameObject->FindComponent<Transform>() : nullptr)
        m_LastPosition = transform->GetPosition();
    if (AudioManager* manager = AudioManager::Instance())
        manager->AddListener(*this);
    ApplyFilters();
}

void AudioListener::LeaveUpdateLists()
{
    // Unlinks the node directly, so leaving needs no manager.
    m_Node.Unlink();
}

void AudioListener::Update()
{
    // Mode 0 means undecided; it is resolved once a game object is there and then kept. Mode 2
    // sends from here, mode 1 from FixedUpdate.
    if (m_VelocityUpdateMode == 0 && ResolveGameObject() != nullptr)
        m_VelocityUpdateMode = ResolveVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 2)
        UpdateListenerAttributes();
}

void AudioListener::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0 && ResolveGameObject() != nullptr)
        m_VelocityUpdateMode = ResolveVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 1)
        UpdateListenerAttributes();
}

void AudioListener::UpdateListenerAttributes()
{
    GameObject* gameObject = ResolveGameObject();
    Transform* transform = gameObject ? gameObject->FindComponent<Transform>() : nullptr;
    AudioManager* manager = AudioManager::Instance();
    if (transform == nullptr || manager == nullptr)
        return;
    Vector3f position = transform->GetPosition();
    TimeManager* time = TimeManager::Instance();
    // Distance times inverse frame time: 0.5 units at 50 per second gives 25 units per second.
    // Without a time manager the velocity is zero.
    Vector3f velocity = (position - m_LastPosition) * (time ? time->GetInvDeltaTime() : 0.0f);
    Vector3f forward = NormalizedOrZero(transform->TransformDirection(Vector3f(0, 0, 1)));
    Vector3f up = NormalizedOrZero(transform->TransformDirection(Vector3f(0, 1, 0)));
    manager->SetListenerAttributes(position, velocity, forward, up);
    m_LastPosition = position;
}

void AudioListener::ApplyFilters()
{
    AudioManager* manager = AudioManager::Instance();
    if (GameObject* gameObject = ResolveGameObject(); gameObject != nullptr && manager != nullptr)
        AudioFilter::ChainFilters(*gameObject, manager->GetMasterGroup());
}

void AudioListener::Cleanup() {}
