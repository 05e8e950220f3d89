/*
 * Keeps a wheel's settings in the component and mirrors them into a kit wheel shape while one
 * exists. Create builds the shape from the stored fields. Later changes to anything but the centre
 * read the shape's whole description with KitDesc, alter their part and write it back through
 * Push, which also wakes the body. That read-back preserves the torques and steer angle, which the
 * component does not hold. Radius and suspension travel are stored unscaled and scaled on the way
 * to the kit, so a scale change sends both again.
 */
#include "Runtime/Dynamics/WheelCollider.h"

#include "Runtime/Dynamics/PhysKitFinite.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS(WheelCollider, kConcreteClass)

namespace
{
// Floor for the scaled radius and travel, so a zero setting or a zero scale still gives the kit a
// positive size.
constexpr float kMinWheelSize = 0.00001f;
// Keeps the inverse mass finite: a mass of 0 is sent as 1 / 0.00001 = 100000 instead of a division
// by zero.
constexpr float kMinWheelMass = 0.00001f;
// The physics manager makes this material second: friction off, since the tyres do the wheel's friction.
constexpr UInt16 kFrictionlessMaterialIndex = 2;
// Wheels read their slips as velocities.
constexpr UInt32 kWheelFlags = kPhysKitWheelLateralSlipVelocity | kPhysKitWheelLongitudinalSlipVelocity;

PhysKitTireFunction ToKit(const WheelFrictionCurve& curve)
{
    PhysKitTireFunction f;
    f.extremumSlip = curve.extremumSlip;
    f.extremumValue = curve.extremumValue;
    f.asymptoteSlip = curve.asymptoteSlip;
    f.asymptoteValue = curve.asymptoteValue;
    f.stiffnessFactor = curve.stiffness;
    return f;
}

// Reads the defaults off a default-constructed kit function. The constructor starts from these,
// while Reset and ResetFromSiblings use the defaults written in WheelFrictionCurve.
WheelFrictionCurve KitDefaultCurve()
{
    const PhysKitTireFunction f;
    WheelFrictionCurve curve;
    curve.extremumSlip = f.extremumSlip;
    curve.extremumValue = f.extremumValue;
    curve.asymptoteSlip = f.asymptoteSlip;
    curve.asymptoteValue = f.asymptoteValue;
    curve.stiffness = f.stiffnessFactor;
    return curve;
}
} // namespace

WheelCollider::WheelCollider(MemLabel label, SInt32 creationMode)
    : Collider(label, creationMode), m_Center(Vector3f::zero), m_ForwardFriction(KitDefaultCurve()),
      m_SidewaysFriction(KitDefaultCurve())
{
}

// Unlike the other colliders, a wheel stores neither material nor trigger flag.
template <class TransferFunction> void WheelCollider::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius", TransferMetaFlags(0x800));
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", TransferMetaFlags(0x800));
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", TransferMetaFlags(0x800));
    transfer.Transfer(m_Mass, "m_Mass", TransferMetaFlags(0x800));
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
    transfer.Transfer(m_Enabled, "m_Enabled", TransferMetaFlags(0x101));
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(WheelCollider)

void WheelCollider::Reset()
{
    Super::Reset();
    m_Center = Vector3f::zero;
    m_SuspensionSpring = JointSpring();
    m_SuspensionSpring.spring = 1.0f;
    m_ForwardFriction = WheelFrictionCurve();
    m_SidewaysFriction = WheelFrictionCurve();
    m_Radius = 1.0f;
    m_SuspensionDistance = 0.1f;
    m_Mass = 1.0f;
}

// Takes the size from the y extent of the bounds: an extent of 0.4 gives a radius of 0.4 and a
// suspension distance of 0.04. With nothing to measure, the values match those of Reset.
void WheelCollider::ResetFromSiblings()
{
    Super::ResetFromSiblings();
    AABB bounds;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
    {
        SetCenter(bounds.m_Center);
        SetRadius(bounds.m_Extent.y);
        SetSuspensionDistance(0.1f * bounds.m_Extent.y);
    }
    else
    {
        SetCenter(Vector3f::zero);
        SetRadius(1.0f);
        SetSuspensionDistance(0.1f);
    }
    SetForwardFriction(WheelFrictionCurve());
    SetSidewaysFriction(WheelFrictionCurve());
}

// Brings an existing shape in line with the fields, which loading can change without going through
// the setters, then decides whether a shape should exist at all.
void WheelCollider::AwakeObject(AwakeMode awakeMode)
{
    if (m_Shape != nullptr)
    {
        TransformChanged(kColliderCenterChanged);
        SetRadius(m_Radius);
        SetSuspensionDistance(m_SuspensionDistance);
        SetSuspensionSpring(m_SuspensionSpring);
        SetForwardFriction(m_ForwardFriction);
        SetSidewaysFriction(m_SidewaysFriction);
        // The mass is written directly because SetMass returns early when given the value already
        // stored, so SetMass(m_Mass) would send nothing.
        PhysKitWheelDesc desc = KitDesc();
        desc.inverseWheelMass = 1.0f / std::max(m_Mass, kMinWheelMass);
        Push(desc);
    }
    // The collider's awake would put the stored material on the shape; a wheel keeps the frictionless one.
    Component::AwakeObject(awakeMode);
    // A live shape was already updated above, so Create runs only for an enabled, active wheel
    // that has none.
    if (!IsActive() || !m_Enabled)
        Cleanup();
    else if (m_Shape == nullptr)
        Create(nullptr);
}

// Only the y scale counts, and its sign is dropped so a mirrored transform still gives a positive
// radius: 0.5 under a y scale of -2 becomes 1.
float WheelCollider::GetScaledRadius() const
{
    return std::max(std::abs(m_Radius * GetTransformScale().y), kMinWheelSize);
}

float WheelCollider::GetScaledSuspensionDistance() const
{
    return std::max(std::abs(m_SuspensionDistance * GetTransformScale().y), kMinWheelSize);
}

Vector3f WheelCollider::GetShapeWorldPosition() const
{
    return LocalPointToWorld(m_Center);
}

// Rebuilds from the stored fields only. The old shape goes first, so a rebuild that finds no body
// leaves the wheel without one.
void WheelCollider::Create(Rigidbody* ignoredBody)
{
    if (m_Shape != nullptr)
        Cleanup();
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeWheel;
    desc.wheel.radius = GetScaledRadius();
    desc.wheel.suspensionTravel = GetScaledSuspensionDistance();
    desc.wheel.suspension.spring = m_SuspensionSpring.spring;
    desc.wheel.suspension.damper = m_SuspensionSpring.damper;
    desc.wheel.suspension.targetValue = m_SuspensionSpring.targetPosition;
    desc.wheel.longitudinalTire = ToKit(m_ForwardFriction);
    desc.wheel.lateralTire = ToKit(m_SidewaysFriction);
    desc.wheel.inverseWheelMass = 1.0f / std::max(m_Mass, kMinWheelMass);
    desc.wheel.wheelFlags = kWheelFlags;
    desc.materialIndex = kFrictionlessMaterialIndex;
    m_IsTrigger = false;
    // Looked up before CreateShape, with the same ignored body, so a wheel is never made without a
    // body to carry it.
    if (FindBodyToAttach(ignoredBody) == nullptr)
    {
        ErrorStringObject("WheelCollider requires an attached Rigidbody to function.", this);
        return;
    }
    CreateShape(desc, false, ignoredBody);
}

// Falls back to a default description without a kit or shape; Push tests the same two conditions,
// so those defaults never reach a shape.
PhysKitWheelDesc WheelCollider::KitDesc() const
{
    PhysKit* kit = GetPhysKit();
    return kit != nullptr && m_Shape != nullptr ? kit->GetWheelDesc(m_Shape) : PhysKitWheelDesc();
}

// Replaces the whole description, so callers start from KitDesc; a freshly built one would reset
// the settings they did not mean to touch.
void WheelCollider::Push(const PhysKitWheelDesc& desc)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    kit->SetWheelDesc(m_Shape, desc);
    WakeBody();
}

// A sleeping body is not simulated, so a new torque or spring would have no effect until something
// else woke it. Actors that are not dynamic are left alone.
void WheelCollider::WakeBody()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    PhysKitActor* actor = kit->GetShapeActor(m_Shape);
    if (actor != nullptr && kit->IsDynamic(actor))
        kit->WakeUp(actor, kPhysKitDefaultWakeCounter);
}

// Radius and travel both depend on the y scale, so they go out together in one push.
void WheelCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.radius = GetScaledRadius();
    desc.suspensionTravel = GetScaledSuspensionDistance();
    Push(desc);
}

void WheelCollider::TransformChanged(UInt32 changeMask)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return;
    RePoseShape();
    // The pose is refreshed on every change, but the sizes only when the mask has the scale bit. A
    // move alone pushes no description, hence the separate wake below.
    if ((changeMask & kScaleChanged) != 0)
        ScaleChanged();
    WakeBody();
}

void WheelCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    if (m_Shape != nullptr)
        TransformChanged(kColliderCenterChanged);
}

// The field keeps the unscaled value while the shape gets the scaled one, so GetRadius returns
// what was set whatever the transform's scale.
void WheelCollider::SetRadius(float radius)
{
    m_Radius = radius;
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.radius = GetScaledRadius();
    Push(desc);
}

void WheelCollider::SetSuspensionDistance(float distance)
{
    m_SuspensionDistance = distance;
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.suspensionTravel = GetScaledSuspensionDistance();
    Push(desc);
}

// Unlike the distance, the spring values go to the kit without scaling.
void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
    m_SuspensionSpring = spring;
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.suspension.spring = spring.spring;
    desc.suspension.damper = spring.damper;
    desc.suspension.targetValue = spring.targetPosition;
    Push(desc);
}

// The kit takes the inverse: a mass of 20 is sent as 0.05. The clamp comes before the division,
// which therefore needs no guard of its own.
void WheelCollider::SetMass(float mass)
{
    if (mass == m_Mass)
        return;
    m_Mass = std::max(mass, kMinWheelMass);
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.inverseWheelMass = 1.0f / m_Mass;
    Push(desc);
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
    m_ForwardFriction = curve;
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.longitudinalTire = ToKit(curve);
    Push(desc);
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
    m_SidewaysFriction = curve;
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.lateralTire = ToKit(curve);
    Push(desc);
}

void WheelCollider::SetMotorTorque(float torque)
{
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.motorTorque = torque;
    Push(desc);
}

float WheelCollider::GetMotorTorque() const
{
    return m_Shape != nullptr ? KitDesc().motorTorque : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque)
{
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.brakeTorque = torque;
    Push(desc);
}

float WheelCollider::GetBrakeTorque() const
{
    return m_Shape != nullptr ? KitDesc().brakeTorque : 0.0f;
}

// The kit holds radians: 90 degrees is 0.25 of a turn, times 2 pi, about 1.571.
void WheelCollider::SetSteerAngle(float degrees)
{
    if (m_Shape == nullptr)
        return;
    PhysKitWheelDesc desc = KitDesc();
    desc.steerAngle = degrees / 360.0f * 2.0f * kPI;
    Push(desc);
}

// Undoes the conversion of SetSteerAngle: 1.571 * 0.5 / pi is 0.25 of a turn, times 360 is 90
// degrees.
float WheelCollider::GetSteerAngle() const
{
    return m_Shape != nullptr ? KitDesc().steerAngle * 0.5f / kPI * 360.0f : 0.0f;
}

float WheelCollider::GetRpm() const
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Shape == nullptr)
        return 0.0f;
    // Radians per second to turns per minute: an axle speed of 10 pi is 5 turns a second, so 300.
    return kit->GetWheelAxleSpeed(m_Shape) / (2.0f * kPI) * 60.0f;
}

bool WheelCollider::GetIsGrounded() const
{
    PhysKit* kit = GetPhysKit();
    // Only a place for the kit to write to; the answer is the call's return value.
    PhysKitWheelContact contact;
    return kit != nullptr && m_Shape != nullptr && kit->GetWheelContact(m_Shape, contact);
}

bool WheelCollider::GetGroundHit(WheelGroundHit& hit) const
{
    PhysKit* kit = GetPhysKit();
    PhysKitWheelContact contact;
    if (kit == nullptr || m_Shape == nullptr || !kit->GetWheelContact(m_Shape, contact))
        return false;
    hit.point = contact.contactPoint;
    hit.normal = contact.contactNormal;
    hit.forwardDir = contact.longitudinalDirection;
    hit.sidewaysDir = contact.lateralDirection;
    hit.force = contact.contactForce;
    hit.forwardSlip = contact.longitudinalSlip;
    hit.sidewaysSlip = contact.lateralSlip;
    // The shape's user data is read back as the Collider that owns it, so whatever sets it must
    // store exactly that pointer type. A contact without another shape gives a null collider.
    hit.collider =
        contact.otherShape != nullptr ? static_cast<Collider*>(kit->GetShapeUserData(contact.otherShape)) : nullptr;
    return true;
}
