#pragma once
// The records the physics step queues while the kit steps and hands to the engine afterwards: trigger overlaps,
// contacts (with their points), joint breaks, and the pose record of a body that interpolates or extrapolates.
// A Collision is the argument of "OnCollisionEnter", "OnCollisionStay" and "OnCollisionExit"; its receiver side says
// whose point of view the script-facing collision takes (0: body A receives, so "the other" is B).

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/Types.h"

class Collider;
class Rigidbody;

// Kit trigger status: 1 enter, 2 leave; anything else is taken as staying (the kit's 4).
enum PhysicsTriggerStatus
{
    kTriggerOnEnter = 1,
    kTriggerOnLeave = 2,
    kTriggerOnStay = 4,
};

// Contact event flags; several may be set in one record.
enum PhysicsContactFlags
{
    kContactStarted = 2,
    kContactEnded = 4,
    kContactPersists = 8,
};

struct TriggerEvent
{
    SInt32 status = 0;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
};

struct ContactPoint
{
    Collider* collider[2] = {nullptr, nullptr}; // of the pair's first and second shape; null for a deleted shape
    Vector3f point;
    Vector3f normal; // the normal of the contact patch the point belongs to
};

struct Collision
{
    SInt32 flags = 0;
    UInt8 side = 0;                               // set during dispatch: 0 = body A's side receives, 1 = body B's
    Rigidbody* rigidbody[2] = {nullptr, nullptr}; // null for a static actor
    Collider* collider[2] = {nullptr, nullptr};   // of each actor's first shape; null when the actor has none
    Vector3f normalForce;
    Vector3f frictionForce;
    Vector3f relativeVelocity; // A's linear velocity minus B's (a non-dynamic actor counts as still)
    EngineVector<ContactPoint> contacts;

    // What the receiving side sees: the other side's body and collider, the other's velocity relative to its own,
    // and each contact point with "this" collider first and the normal pointing as the receiver sees it.
    Rigidbody* GetOtherRigidbody() const { return rigidbody[side == 0 ? 1 : 0]; }
    Collider* GetOtherCollider() const { return collider[side == 0 ? 1 : 0]; }
    Vector3f GetRelativeVelocity() const { return side == 0 ? -relativeVelocity : relativeVelocity; }
    ContactPoint GetContact(std::size_t index) const
    {
        ContactPoint point = contacts[index];
        if (side == 1)
        {
            std::swap(point.collider[0], point.collider[1]);
            point.normal = -point.normal;
        }
        return point;
    }
};

struct JointBreakEvent
{
    float impulse = 0.0f;
    SInt32 jointInstanceID = 0;
};

// Owned by its Rigidbody while it interpolates or extrapolates in the main scene; linked in the interpolation list.
struct InterpolationRecord
{
    explicit InterpolationRecord(Rigidbody* owner) : node(this), body(owner) {}
    ListNode<InterpolationRecord> node;
    Vector3f position;
    Quaternionf rotation;
    Rigidbody* body;
    SInt32 skip = 1; // non-zero: leave the body alone in the next interpolation
};
