/*
 * Keeps one portal's open flag and forwards its effective state to the scene. SetOpen, waking and
 * deactivation all end in PushState, which needs the index the scene assigned. Assigning that
 * index pushes nothing by itself.
 */
#include "Runtime/Camera/OcclusionPortal.h"

#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(OcclusionPortal, kConcreteClass)

OcclusionPortal::OcclusionPortal(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

OcclusionPortal::~OcclusionPortal() = default;

template <class TransferFunction> void OcclusionPortal::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Open);
    transfer.Align();
    TRANSFER(m_Center);
    TRANSFER(m_Size);
}

TAVIX_IMPLEMENT_TRANSFER(OcclusionPortal)

bool OcclusionPortal::GetEffectiveOpen() const
{
    return IsActive() ? m_Open : true;
}

void OcclusionPortal::PushState(bool open) const
{
    // An unbound portal has no bit in the scene; its flag is kept and goes out with a later push
    // once an index is set.
    if (m_PortalIndex == -1)
        return;
    if (TavixScene* scene = TavixScene::Instance())
        scene->SetPortalOpen(m_PortalIndex, open);
}

void OcclusionPortal::SetOpen(bool open)
{
    m_Open = open;
    PushState(GetEffectiveOpen());
}

void OcclusionPortal::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    PushState(GetEffectiveOpen());
}

void OcclusionPortal::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    // Passes true outright instead of asking GetEffectiveOpen, so the result does not depend on
    // whether IsActive already answers false at this stage.
    PushState(true);
}
