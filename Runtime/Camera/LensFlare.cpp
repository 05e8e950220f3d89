/*
 * Keeps a flare's record in the FlareManager in step with its component, and switches flare
 * drawing on or off for a camera. Joining the update lists obtains a record, whose index is the
 * handle; awakening, transform messages and the flare, brightness and colour setters then go
 * through one push that hands over the full state. Without a handle that push does nothing, so a
 * setting changed outside the lists reaches the manager at the next join. The flare layer keeps no
 * state of its own and passes its game object's camera to the manager.
 */
#include "Runtime/Camera/LensFlare.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kLensFlareMetaFlags = TransferMetaFlags(0x800);
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(LensFlare, kConcreteClass, &LensFlare::InitializeClass, nullptr)
TAVIX_IMPLEMENT_OBJECT_CLASS(FlareLayer, kConcreteClass)

LensFlare::LensFlare(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

LensFlare::~LensFlare() = default;

template <class TransferFunction> void LensFlare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Flare, "m_Flare", kLensFlareMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kLensFlareMetaFlags);
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    transfer.Transfer(m_Directional, "m_Directional");
}

TAVIX_IMPLEMENT_TRANSFER(LensFlare)

template <class TransferFunction> void FlareLayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(FlareLayer)

void LensFlare::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &LensFlare::OnTransformChanged,
                           MessageIdentifier::kIntParameter);
}

void LensFlare::OnTransformChanged(Object* receiver, int, MessageArgument*)
{
    static_cast<LensFlare*>(receiver)->UpdateFlare();
}

void LensFlare::Reset()
{
    Super::Reset();
    m_Brightness = 1.0f;
    m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    m_IgnoreLayers.m_Bits = 6u;
    m_Directional = false;
}

void LensFlare::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // A load from file skips the push here; JoinUpdateLists makes it once the flare has a record.
    if ((awakeMode & kAwakeReadFromFileBit) == 0)
        UpdateFlare();
}

void LensFlare::JoinUpdateLists()
{
    // The handle must be stored before the push, because UpdateFlare returns at once while it is
    // -1.
    m_Handle = FlareManager::Get().AddFlare();
    UpdateFlare();
}

void LensFlare::LeaveUpdateLists()
{
    FlareManager::Get().DeleteFlare(m_Handle);
    // Back to -1, so a later setter or transform message cannot write through an index already
    // given up.
    m_Handle = -1;
}

void LensFlare::UpdateFlare()
{
    GameObject* gameObject = ResolveGameObject();
    if (m_Handle == -1 || gameObject == nullptr)
        return;
    const Transform* transform = gameObject->FindComponent<Transform>();
    // One vector serves two meanings, told apart by the m_Directional flag passed with it: world
    // forward or world position. It stays zero without a transform.
    Vector3f vector = Vector3f::zero;
    if (transform != nullptr)
        vector = m_Directional ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : transform->GetPosition();
    // The layer is passed as a one-bit mask, the same form as the ignore mask: layer 2 gives 4, a
    // bit that the default ignore mask 6 (binary 110) contains.
    FlareManager::Get().UpdateFlare(m_Handle, m_Flare, vector, m_Directional, m_Brightness, m_Color,
                                    1u << gameObject->GetLayer(), m_IgnoreLayers.m_Bits);
}

void LensFlare::SetFlare(PPtr<Flare> flare)
{
    m_Flare = flare;
    UpdateFlare();
}

void LensFlare::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    UpdateFlare();
}

void LensFlare::SetColor(const ColorRGBA& color)
{
    m_Color = color;
    UpdateFlare();
}

void FlareLayer::JoinUpdateLists()
{
    GameObject* gameObject = ResolveGameObject();
    if (Camera* camera = gameObject != nullptr ? gameObject->FindComponent<Camera>() : nullptr)
        FlareManager::Get().AddCamera(*camera);
}

void FlareLayer::LeaveUpdateLists()
{
    GameObject* gameObject = ResolveGameObject();
    if (Camera* camera = gameObject != nullptr ? gameObject->FindComponent<Camera>() : nullptr)
        FlareManager::Get().RemoveCamera(*camera);
}
