/*
 * Mirrors a halo component into a record of the HaloManager. Joining the update lists obtains a
 * handle, leaving them gives it back, and in between awakes and transform changes go through
 * UpdateHalo, which pushes the whole state. Handle 0 means there is no record and turns the update
 * into a no-op.
 */
#include "Runtime/Camera/Halo.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kHaloMetaFlags = TransferMetaFlags(0x800);
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Halo, kConcreteClass, &Halo::InitializeClass, nullptr)
TAVIX_IMPLEMENT_OBJECT_CLASS(HaloLayer, kConcreteClass)

Halo::Halo(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

Halo::~Halo() = default;

// The handle is not transferred: it only has meaning for the running manager.
template <class TransferFunction> void Halo::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Color, "m_Color", kHaloMetaFlags);
    transfer.Transfer(m_Size, "m_Size", kHaloMetaFlags);
}

TAVIX_IMPLEMENT_TRANSFER(Halo)

template <class TransferFunction> void HaloLayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(HaloLayer)

void Halo::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &Halo::OnTransformChanged, MessageIdentifier::kIntParameter);
}

// The cast holds because the handler is registered for this class's ID.
void Halo::OnTransformChanged(Object* receiver, int, MessageArgument*)
{
    static_cast<Halo*>(receiver)->UpdateHalo();
}

void Halo::Reset()
{
    Super::Reset();
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

void Halo::AwakeObject(AwakeMode awakeMode)
{
    // The behaviour's awake may add the halo to the update lists, which makes its record.
    Super::AwakeObject(awakeMode);
    // AddToManager pushes the fields only on joining, so an awake of a halo that already has its
    // record must push changed values here.
    if ((awakeMode & kAwakeReadFromFileBit) == 0)
        UpdateHalo();
}

void Halo::AddToManager()
{
    HaloManager* manager = HaloManager::Instance();
    if (manager == nullptr)
        return;
    // The new record holds defaults, and UpdateHalo needs the handle stored first to fill it.
    m_Handle = manager->AddHalo();
    UpdateHalo();
}

void Halo::RemoveFromManager()
{
    if (m_Handle == 0)
        return;
    if (HaloManager* manager = HaloManager::Instance())
        manager->DeleteHalo(m_Handle);
    // Cleared even when the manager is gone. The manager can issue a deleted handle again, so a
    // kept one could reach another halo's record.
    m_Handle = 0;
}

// The setters only store their value, so callers use this to make a change visible. The layer
// becomes a single bit: layer 3 gives mask 8.
void Halo::UpdateHalo()
{
    HaloManager* manager = HaloManager::Instance();
    GameObject* gameObject = ResolveGameObject();
    if (m_Handle == 0 || manager == nullptr || gameObject == nullptr)
        return;
    const Transform* transform = gameObject->FindComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    manager->UpdateHalo(m_Handle, position, m_Color, m_Size, 1u << gameObject->GetLayer());
}
