#pragma once
// OcclusionPortal: an opening (a door) the baked visibility data knows about; while it is closed the occlusion query
// treats the opening as blocked. The scene gives the portal its index when it binds its visibility data; from then on
// every change of the open flag and every (de)activation of the game object reaches the scene's portal bit at once.
// A portal on an inactive game object never blocks anything. Main thread only.

#include "Runtime/GameCode/Component.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"

class OcclusionPortal : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(OcclusionPortal, Component, kClassIDOcclusionPortal)
    TAVIX_DECLARE_TRANSFER(OcclusionPortal)
public:
    // Open, unit size at the centre, unbound.
    OcclusionPortal(MemLabel label, SInt32 creationMode);

    // Pushes the effective state to the scene when bound (activation comes here too).
    void AwakeObject(AwakeMode awakeMode) override;
    // A deactivated portal opens the scene's bit; the stored flag stays.
    void WillDeactivate(DeactivateMode mode) override;

    bool GetOpen() const { return m_Open; }
    // Stores the flag and passes the effective state on when bound.
    void SetOpen(bool open);
    // The flag while the game object exists and is active; open otherwise.
    bool GetEffectiveOpen() const;

    // The portal's index in the scene's visibility data; -1 while unbound. Set only by the scene when it binds.
    int GetPortalIndex() const { return m_PortalIndex; }
    void SetPortalIndex(int index) { m_PortalIndex = index; }

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size) { m_Size = size; }

protected:
    ~OcclusionPortal() override;

private:
    void PushState(bool open) const;

    Vector3f m_Center{0.0f, 0.0f, 0.0f};
    Vector3f m_Size{1.0f, 1.0f, 1.0f};
    int m_PortalIndex = -1;
    bool m_Open = true;
};

void RegisterClass_OcclusionPortal();
