#pragma once
// WindZone: a behaviour that blows wind, everywhere in its forward direction or spherically around its position,
// pulsing over time. Enabled zones on active game objects are linked into the wind manager, whose sum of their
// forces at a box bends terrain trees and tree objects. Main thread only.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class WindZone : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(WindZone, Behaviour, kClassIDWindZone)
    TAVIX_DECLARE_TRANSFER(WindZone)
public:
    enum Mode
    {
        kDirectional = 0,
        kSpherical = 1 // any non-zero value
    };

    WindZone(MemLabel label, SInt32 creationMode);
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

    // The zone's wind at the box at the time: x, y, z the wind vector, w the turbulence.
    Vector4f ComputeWindForce(const AABB& bounds, float time) const;

    int GetMode() const { return m_Mode; }
    void SetMode(int mode) { m_Mode = mode; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float value) { m_Radius = value; }
    float GetWindMain() const { return m_WindMain; }
    void SetWindMain(float value) { m_WindMain = value; }
    float GetWindTurbulence() const { return m_WindTurbulence; }
    void SetWindTurbulence(float value) { m_WindTurbulence = value; }
    float GetWindPulseMagnitude() const { return m_WindPulseMagnitude; }
    void SetWindPulseMagnitude(float value) { m_WindPulseMagnitude = value; }
    float GetWindPulseFrequency() const { return m_WindPulseFrequency; }
    void SetWindPulseFrequency(float value) { m_WindPulseFrequency = value; }

protected:
    ~WindZone() override;

private:
    SInt32 m_Mode = kDirectional;
    float m_Radius = 20.0f;
    float m_WindMain = 1.0f;
    float m_WindTurbulence = 1.0f;
    float m_WindPulseMagnitude = 0.5f;
    float m_WindPulseFrequency = 0.01f;
    ListNode<WindZone> m_ManagerNode{this};
};

namespace WindManager
{
// The sum of every linked zone's wind at the box, at the time since the level loaded; zero without zones.
Vector4f ComputeWindForce(const AABB& bounds);
// The same at a given time.
Vector4f ComputeWindForce(const AABB& bounds, float time);
} // namespace WindManager

void RegisterClass_WindZone();
