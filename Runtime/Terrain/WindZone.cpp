/*
 * Answers how much wind blows at a box by adding up the linked zones. Zones enter one file-local
 * list through JoinUpdateLists and leave it through LeaveUpdateLists or their destructor, and the
 * WindManager functions walk that list. Every query reads the zone's settings and Transform again,
 * so a moved zone counts from the next call.
 */
#include "Runtime/Terrain/WindZone.h"

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(WindZone, kConcreteClass)

namespace
{
// The enabled zones; made on first use, never freed before exit.
List<WindZone>& Zones()
{
    static List<WindZone> zones;
    return zones;
}
} // namespace

WindZone::WindZone(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

WindZone::~WindZone()
{
    m_ManagerNode.Unlink();
}

template <class TransferFunction> void WindZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER_AS_INT(m_Mode);
    TRANSFER(m_Radius);
    TRANSFER(m_WindMain);
    TRANSFER(m_WindTurbulence);
    TRANSFER(m_WindPulseMagnitude);
    TRANSFER(m_WindPulseFrequency);
}

TAVIX_IMPLEMENT_TRANSFER(WindZone)

void WindZone::JoinUpdateLists()
{
    if (!m_ManagerNode.is_attached())
        Zones().Append(m_ManagerNode);
}

void WindZone::LeaveUpdateLists()
{
    m_ManagerNode.Unlink();
}

Vector4f WindZone::ComputeWindForce(const AABB& bounds, float time) const
{
    const Vector3f& c = bounds.m_Center;
    // Only the spherical branch aims at q, which lies half the extent above the center: center 5
    // and extent 4 give y 7.
    const Vector3f q(c.x, c.y + bounds.m_Extent.y * 0.5f, c.z);
    // Boxes 10 units apart along x differ by one radian, so they do not pulse in step.
    const float phase = m_WindPulseFrequency * time * 3.1415927f + (c.x + c.z) * 0.1f;
    // The cosines sum to between -3 and 3, so a magnitude of 0.5 keeps the pulse within about 0.5
    // to 1.5.
    const float pulse =
        (std::cos(phase * 0.375f) + std::cos(phase) + std::cos(phase * 0.05f)) * 0.333f * m_WindPulseMagnitude + 1.0f;
    const Transform* transform = GetGameObject().FindComponent<Transform>();
    if (m_Mode == kDirectional)
    {
        Vector3f d = transform != nullptr ? transform->TransformDirection(Vector3f(0, 0, 1)) : Vector3f(0, 0, 1);
        const float length = Magnitude(d);
        d = length > 0.0f ? d / length : Vector3f(0, 0, 1);
        const Vector3f wind = d * (m_WindMain * pulse);
        return Vector4f(wind.x, wind.y, wind.z, pulse * m_WindTurbulence);
    }
    const Vector3f z = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    const float s = SqrDistanceToAABB(z, bounds);
    // Fades with the squared distance to the box: at radius 20, a box 10 away gets 1 - 100 / 400 =
    // 0.75.
    float f = 1.0f - s / (m_Radius * m_Radius);
    // The negated test also catches NaN, which radius 0 gives when the zone is inside the box.
    if (!(f > 0.0f))
        return Vector4f(0, 0, 0, 0);
    f *= pulse;
    Vector3f d = q - z;
    const float length = Magnitude(d);
    d = length > 0.0f ? d / length : Vector3f(0, 0, 0);
    const Vector3f wind = d * (m_WindMain * f);
    return Vector4f(wind.x, wind.y, wind.z, f * m_WindTurbulence);
}

Vector4f WindManager::ComputeWindForce(const AABB& bounds, float time)
{
    Vector4f sum(0, 0, 0, 0);
    for (const WindZone& zone : Zones())
    {
        const Vector4f force = zone.ComputeWindForce(bounds, time);
        sum = Vector4f(sum.x + force.x, sum.y + force.y, sum.z + force.z, sum.w + force.w);
    }
    return sum;
}

Vector4f WindManager::ComputeWindForce(const AABB& bounds)
{
    const TimeManager* time = TimeManager::Instance();
    return ComputeWindForce(bounds, time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f);
}
