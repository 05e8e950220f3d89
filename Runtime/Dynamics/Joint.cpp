/*
 * Manages the life of a kit joint: builds it from the component's settings, rebuilds or drops it
 * as bodies come and go, and expresses anchor and axis in the frames of both sides. Create leads
 * to CreateKitJoint, where the derived class fills its part of the description and SetupJointDesc
 * adds break limits, actors and frames. Joints link themselves into one shared list, which
 * JointsActorCreated and JointsActorReleased walk when a body's actor appears or is about to go.
 * m_Creating keeps the first of these walks from re-entering a joint that is being built.
 */
#include "Runtime/Dynamics/Joint.h"

#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/AABB.h"

#include <cfloat>
#include <limits>

TAVIX_IMPLEMENT_OBJECT_CLASS(Joint, kAbstractClass)

namespace
{
// Every joint component, so that a body can find the joints that name it.
List<Joint>& LiveJoints()
{
    // Made on first use, so the list exists by the time the first joint's constructor appends to
    // it.
    static List<Joint> joints;
    return joints;
}

constexpr double kJointPi = 3.1415927f;
} // namespace

float JointDegreesToRadians(float degrees)
{
    // Worked in double and rounded once at the end: 180 / 360 * 2 * pi gives kJointPi, and
    // JointRadiansToDegrees turns that back into 180.
    return float(double(degrees) / 360.0 * 2.0 * kJointPi);
}

float JointRadiansToDegrees(float radians)
{
    return float(double(radians) * 0.5 / kJointPi * 360.0);
}

float JointKitBreakLimit(float limit)
{
    // Infinity means unbreakable in the component, while the kit is given the largest finite float
    // instead. Other limits pass unchanged, so 500 stays 500.
    return limit == std::numeric_limits<float>::infinity() ? FLT_MAX : limit;
}

Joint::Joint(MemLabel label, SInt32 creationMode)
    : Component(label, creationMode), m_BreakForce(std::numeric_limits<float>::infinity()),
      m_BreakTorque(std::numeric_limits<float>::infinity())
{
    LiveJoints().Append(m_JointNode);
}

Joint::~Joint()
{
    // The kit joint carries this object as its userData, so it must not outlive the component.
    ReleaseKitJoint();
    m_JointNode.Unlink();
}

void Joint::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && gameObject->IsActive())
        Create();
    else
        ReleaseKitJoint();
}

void Joint::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    ReleaseKitJoint();
}

void Joint::Reset()
{
    Super::Reset();
    m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
    GameObject* gameObject = ResolveGameObject();
    AABB bounds;
    // Puts the anchor at the top of the renderer's bounds: a centre y of 0.5 and an extent y of 1
    // give (0, 1.5, 0). x and z stay 0 even when the bounds are off centre, and without bounds the
    // anchor is the origin.
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
        m_Anchor = Vector3f(0.0f, bounds.m_Center.y + bounds.m_Extent.y, 0.0f);
    m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
}

void Joint::CheckConsistency()
{
    Super::CheckConsistency();
    GameObject* gameObject = ResolveGameObject();
    Rigidbody* own = gameObject != nullptr ? gameObject->FindComponent<Rigidbody>() : nullptr;
    // A body cannot be joined to itself; the reference is cleared, which leaves the world as the
    // other side.
    if (own != nullptr && m_ConnectedBody.GetInstanceID() == own->GetInstanceID())
        m_ConnectedBody = PPtr<Rigidbody>();
}

Rigidbody* Joint::GetConnectedBody() const
{
    return m_ConnectedBody.Get();
}

void Joint::SetConnectedBody(Rigidbody* body)
{
    PPtr<Rigidbody> pointer(body);
    if (pointer.GetInstanceID() == m_ConnectedBody.GetInstanceID())
        return;
    m_ConnectedBody = pointer;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject != nullptr && gameObject->IsActive())
        Create();
}

void Joint::SetAxis(const Vector3f& axis)
{
    m_Axis = axis;
    UpdateFrames(1);
}

void Joint::SetAnchor(const Vector3f& anchor)
{
    m_Anchor = anchor;
    UpdateFrames(2);
}

void Joint::SetBreakForce(float force)
{
    m_BreakForce = force;
    // The kit takes both limits in one call, so the torque limit is sent along unchanged.
    if (m_Joint != nullptr && GetPhysKit() != nullptr)
        GetPhysKit()->SetJointBreakable(m_Joint, JointKitBreakLimit(m_BreakForce), JointKitBreakLimit(m_BreakTorque));
}

void Joint::SetBreakTorque(float torque)
{
    m_BreakTorque = torque;
    if (m_Joint != nullptr && GetPhysKit() != nullptr)
        GetPhysKit()->SetJointBreakable(m_Joint, JointKitBreakLimit(m_BreakForce), JointKitBreakLimit(m_BreakTorque));
}

void Joint::Create()
{
    // Making a body's actor below tells the joints of that body; this one is being made already.
    m_Creating = true;
    CreateKitJoint();
    m_Creating = false;
}

void Joint::CreateKitJoint()
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return;
    PhysKitJointDesc desc;
    desc.type = GetKitType();
    // A joint that is not simulated (unbound or broken) is made again from the settings alone.
    if (m_Joint != nullptr && kit->GetJointState(m_Joint) == kPhysKitJointSimulating)
        kit->SaveJointToDesc(m_Joint, desc);
    else
        ReleaseKitJoint();
    // The order counts. The saved state comes first, the settings then overwrite their part of it,
    // and SetupJointDesc adds actors and frames last; saving after FillKitDesc would put the old
    // settings back.
    FillKitDesc(desc);
    if (!SetupJointDesc(desc))
        return;
    // Tested again because SetupJointDesc releases the joint when its actors have changed; a new
    // one is then created from the same description.
    if (m_Joint != nullptr)
        kit->LoadJointFromDesc(m_Joint, desc);
    else
        m_Joint = kit->CreateJoint(scene, desc);
}

Transform* Joint::GetOwnTransform() const
{
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

bool Joint::SetupJointDesc(PhysKitJointDesc& desc)
{
    desc.maxForce = JointKitBreakLimit(m_BreakForce);
    desc.maxTorque = JointKitBreakLimit(m_BreakTorque);
    desc.userData = this;
    // Slot 0 holds the own body unless SwapsBodies reverses the pair. SetupAxes and
    // JointsActorCreated use the same rule, and the three must agree or frames would land on the
    // wrong body.
    const int ownSlot = SwapsBodies() ? 1 : 0;
    const int otherSlot = 1 - ownSlot;

    GameObject* gameObject = ResolveGameObject();
    Rigidbody* own = gameObject != nullptr ? gameObject->FindComponent<Rigidbody>() : nullptr;
    if (own == nullptr)
    {
        // Only possible when the body requirement was bypassed: there is nothing to join.
        ReleaseKitJoint();
        return false;
    }
    own->CreateActor(true);
    // The frames are worked out from Transforms, so the actor has to stand where its Transform
    // does before they are used.
    own->FetchPoseFromTransform();
    PhysKitActor* ownActor = own->GetActor();

    PhysKitActor* otherActor = nullptr;
    Rigidbody* connected = m_ConnectedBody.Get();
    // Without an active connected body the other actor stays null, which joins the own body to the
    // world.
    if (connected != nullptr && connected->IsActive())
    {
        connected->CreateActor(true);
        connected->FetchPoseFromTransform();
        otherActor = connected->GetActor();
    }
    bool changed = desc.actors[ownSlot] != ownActor || desc.actors[otherSlot] != otherActor;
    desc.actors[ownSlot] = ownActor;
    desc.actors[otherSlot] = otherActor;
    if (ownActor == nullptr)
    {
        ReleaseKitJoint();
        return false;
    }
    if (changed && m_Joint != nullptr)
        ReleaseKitJoint();
    // A live joint keeps its saved frames. Working them out again from the current poses would
    // make the present pose the new rest pose, so a half-open hinge would then read as angle 0.
    if (!m_DidSetupAxes || m_Joint == nullptr)
    {
        SetupAxes(desc, 3);
        m_DidSetupAxes = true;
    }
    return true;
}

void Joint::CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
    // An axis shorter than about 0.003 has no usable direction, so the x axis stands in for it.
    Vector3f a = SqrMagnitude(m_Axis) < 0.00001f ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
    // Gives a direction at right angles to the axis: anchor (0, 1, 0) with axis (1, 0, 0) gives
    // normal (0, 0, 1).
    Vector3f n = Cross(-m_Anchor, a);
    OrthoNormalize(&a, &n);
    Transform* transform = GetOwnTransform();
    if (transform == nullptr)
    {
        anchor = m_Anchor;
        axis = a;
        normal = n;
        return;
    }
    anchor = TransformPointFrom(*transform, m_Anchor);
    axis = transform->TransformDirection(a);
    normal = transform->TransformDirection(n);
}

// parts is a bit set: 1 writes axis and normal, 2 writes the anchor, 3 writes both. SetAxis passes
// 1 and SetAnchor 2, so each leaves the other's frame data as the live joint has it.
void Joint::SetupAxes(PhysKitJointDesc& desc, int parts) const
{
    Vector3f worldAnchor, worldAxis, worldNormal;
    CalculateGlobalHingeSpace(worldAnchor, worldAxis, worldNormal);
    const int ownSlot = SwapsBodies() ? 1 : 0;
    const int otherSlot = 1 - ownSlot;
    Transform* own = GetOwnTransform();
    // The connected body's frames only while the kit joint holds its actor; with the world on that side the frames
    // are world ones, or the joint would pull towards a point that is not there.
    Transform* other = nullptr;
    if (desc.actors[otherSlot] != nullptr)
    {
        Rigidbody* connected = m_ConnectedBody.Get();
        GameObject* gameObject = connected != nullptr ? connected->ResolveGameObject() : nullptr;
        other = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    }
    // A null Transform stands for the world and leaves the value alone. Otherwise the position is
    // taken off first and the rest turned into local axes: at (0, 2, 0) without rotation, world
    // point (0, 3, 0) becomes (0, 1, 0).
    auto point = [](Transform* t, const Vector3f& p)
    { return t != nullptr ? t->InverseTransformDirection(p - t->GetPosition()) : p; };
    auto direction = [](Transform* t, const Vector3f& d) { return t != nullptr ? t->InverseTransformDirection(d) : d; };
    if (parts & 2)
    {
        desc.localAnchor[ownSlot] = point(own, worldAnchor);
        desc.localAnchor[otherSlot] = point(other, worldAnchor);
    }
    if (parts & 1)
    {
        desc.localNormal[ownSlot] = direction(own, worldNormal);
        desc.localAxis[ownSlot] = direction(own, worldAxis);
        desc.localNormal[otherSlot] = direction(other, worldNormal);
        desc.localAxis[otherSlot] = direction(other, worldAxis);
    }
}

void Joint::UpdateFrames(int parts)
{
    GameObject* gameObject = ResolveGameObject();
    // While inactive the new value is just stored; the next activation builds the joint from it.
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    UpdateKitJoint(
        [&](PhysKitJointDesc& desc)
        {
            FixUpFrameUpdate(desc);
            SetupAxes(desc, parts);
        });
}

void Joint::ReleaseKitJoint()
{
    if (m_Joint != nullptr && GetPhysKit() != nullptr)
        GetPhysKit()->ReleaseJoint(m_Joint);
    // Cleared even when the kit is already gone, so that no later call uses a joint that went with
    // it.
    m_Joint = nullptr;
}

bool Joint::Involves(const Rigidbody& body) const
{
    if (m_ConnectedBody.GetInstanceID() == body.GetInstanceID())
        return true;
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr && gameObject->FindComponent<Rigidbody>() == &body;
}

void JointsActorReleased(Rigidbody& body)
{
    // Judged by the actors the kit joints name, not by game objects: while everything is unloaded a joint may outlive
    // its game object.
    PhysKit* kit = GetPhysKit();
    // Needs the body's actor to be still set: once it is null, the joints that name it could no
    // longer be found.
    PhysKitActor* actor = body.GetActor();
    if (kit == nullptr || actor == nullptr)
        return;
    for (Joint& joint : LiveJoints())
    {
        if (joint.m_Joint == nullptr)
            continue;
        PhysKitJointDesc desc;
        kit->SaveJointToDesc(joint.m_Joint, desc);
        // Either slot may hold the actor, as the body can be the joint's own or the connected one.
        // The release leaves the list node linked, so the loop can go on.
        if (desc.actors[0] == actor || desc.actors[1] == actor)
            joint.ReleaseKitJoint();
    }
}

void JointsActorCreated(Rigidbody& body)
{
    for (Joint& joint : LiveJoints())
    {
        if (joint.m_Creating || !joint.Involves(body))
            continue;
        GameObject* gameObject = joint.ResolveGameObject();
        if (gameObject == nullptr || !gameObject->IsActive())
            continue;
        // Both actors must be there again: a connected body still parked waits for its own activation.
        Rigidbody* connected = joint.m_ConnectedBody.Get();
        Rigidbody* own = gameObject->FindComponent<Rigidbody>();
        if (own == nullptr || own->GetActor() == nullptr || !own->IsActorInMainScene())
            continue;
        if (connected != nullptr && (connected->GetActor() == nullptr || !connected->IsActorInMainScene()))
            continue;
        // A live kit joint that already joins these actors stays; one made while the other body was still parked (it
        // took the world instead) is made again with both.
        PhysKit* kit = GetPhysKit();
        if (joint.m_Joint != nullptr && kit != nullptr)
        {
            PhysKitJointDesc desc;
            kit->SaveJointToDesc(joint.m_Joint, desc);
            const int ownSlot = joint.SwapsBodies() ? 1 : 0;
            // Null is the expected other actor when no body is connected, so a joint to the world
            // also counts as matching and keeps its state.
            if (desc.actors[ownSlot] == own->GetActor() &&
                desc.actors[1 - ownSlot] == (connected != nullptr ? connected->GetActor() : nullptr))
                continue;
        }
        joint.Create();
    }
}
