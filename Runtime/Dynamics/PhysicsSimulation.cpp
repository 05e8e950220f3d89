/*
 * Runs the fixed step of the main scene and turns what the kit reports into engine messages.
 * PhysicsSimulate steps the scene, whose fetch fills three queues through the report objects, then
 * writes the body poses into the Transforms, and after that sends the queued messages. Between
 * fixed steps PhysicsInterpolate shows smoothed poses, which PhysicsRestoreSimulatedPoses replaces
 * with the kit's own. These functions share one process-wide state: the queues, the bodies listed
 * by depth, the smoothing records and the switch for the Transform message.
 */
#include "Runtime/Dynamics/PhysicsSimulation.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
struct SimulationState
{
    // Indexed by hierarchy depth. WritePosesBack walks them from 0 upwards, which is what puts
    // parents before children.
    List<Rigidbody> depthLists[kPhysicsDepthListCount];
    List<InterpolationRecord> interpolation;
    EngineVector<TriggerEvent> triggers;
    EngineVector<Collision> collisions;
    EngineVector<JointBreakEvent> jointBreaks;
    // Remembers the last switch for IsPhysicsTransformMessageEnabled; the message handler holds
    // the setting that takes effect.
    bool transformMessageEnabled = true;
    // The collider classes that handle "OnTransformChanged" (collected at the first switch-off).
    dynamic_array<SInt32> colliderClassIDs{kMemPhysics};
    bool colliderClassesCollected = false;
};

SimulationState& State()
{
    // Allocated once and not freed, so bodies and records may still reach it while the process
    // shuts down.
    static SimulationState* state = new SimulationState();
    return *state;
}

// The report objects only queue: the kit calls them inside its fetch, where no engine code may run.
class TriggerQueue : public PhysKitTriggerReport
{
public:
    explicit TriggerQueue(PhysKit& kit) : m_Kit(kit) {}
    void OnTrigger(PhysKitShape* triggerShape, PhysKitShape* otherShape, int status) override
    {
        // A shape without a collider is queued with a null pointer here; DispatchTriggers skips
        // such an event.
        TriggerEvent event;
        event.status = status;
        event.trigger = static_cast<Collider*>(m_Kit.GetShapeUserData(triggerShape));
        event.other = static_cast<Collider*>(m_Kit.GetShapeUserData(otherShape));
        State().triggers.push_back(event);
    }

private:
    PhysKit& m_Kit;
};

class ContactQueue : public PhysKitContactReport
{
public:
    explicit ContactQueue(PhysKit& kit) : m_Kit(kit) {}
    void OnContactNotify(const PhysKitContactPair& pair, UInt32 events) override
    {
        // The reference points into the queue, so nothing else may be appended to the queue before
        // this entry is filled.
        Collision& collision = State().collisions.emplace_back();
        // May carry several event bits at once; DispatchCollisions sends a message for each of the
        // three it knows.
        collision.flags = SInt32(events);
        for (int i = 0; i < 2; ++i)
        {
            PhysKitActor* actor = pair.actors[i];
            if (actor == nullptr)
                continue;
            const bool dynamic = m_Kit.IsDynamic(actor);
            // A static actor gets no body, and DispatchCollisions then sends to the collider of
            // that side instead.
            collision.rigidbody[i] = dynamic ? static_cast<Rigidbody*>(m_Kit.GetActorUserData(actor)) : nullptr;
            // The actor's first shape stands for the whole side. Which shapes really touched is
            // recorded per contact point below.
            collision.collider[i] = m_Kit.GetShapeCount(actor) > 0
                                        ? static_cast<Collider*>(m_Kit.GetShapeUserData(m_Kit.GetShape(actor, 0)))
                                        : nullptr;
        }
        collision.normalForce = pair.sumNormalForce;
        collision.frictionForce = pair.sumFrictionForce;
        // As the step began: the kit reports after its solver, when the bodies have already been slowed.
        collision.relativeVelocity = pair.preStepRelativeVelocity;
        // A pair reported without points is still queued, with no contacts added.
        if (pair.points == nullptr || pair.pointCount <= 0)
            return;
        collision.contacts.reserve(std::size_t(pair.pointCount));
        for (int i = 0; i < pair.pointCount; ++i)
        {
            const PhysKitContactPoint& source = pair.points[i];
            ContactPoint& point = collision.contacts.emplace_back();
            for (int side = 0; side < 2; ++side)
                point.collider[side] = source.shapes[side] != nullptr
                                           ? static_cast<Collider*>(m_Kit.GetShapeUserData(source.shapes[side]))
                                           : nullptr;
            point.point = source.point;
            point.normal = source.normal;
        }
    }

private:
    PhysKit& m_Kit;
};

class JointBreakQueue : public PhysKitJointBreakReport
{
public:
    explicit JointBreakQueue(PhysKit& kit) : m_Kit(kit) {}
    bool OnJointBreak(float breakingImpulse, PhysKitJoint* joint) override
    {
        JointBreakEvent event;
        event.impulse = breakingImpulse;
        Object* owner = static_cast<Object*>(m_Kit.GetJointUserData(joint));
        // The ID is kept and not the pointer, because the joint is looked up again when the
        // message is sent. 0 marks a break without an owner, which DispatchJointBreaks skips.
        event.jointInstanceID = owner != nullptr ? owner->GetInstanceID() : 0;
        // The kit releases the joint on this answer: the component must not hold it any more.
        if (owner != nullptr && Object::ClassDerivesFrom(owner, kClassIDJoint))
            static_cast<Joint*>(owner)->ForgetBrokenKitJoint();
        State().jointBreaks.push_back(event);
        return true;
    }

private:
    PhysKit& m_Kit;
};

// Keeps the three report objects together with the kit they refer to, so that
// InstallPhysicsReports can tell when another kit is handed in.
struct InstalledReports
{
    explicit InstalledReports(PhysKit& owner) : kit(&owner), triggers(owner), contacts(owner), jointBreaks(owner) {}
    PhysKit* kit;
    TriggerQueue triggers;
    ContactQueue contacts;
    JointBreakQueue jointBreaks;
};

// Returns the pointer by reference, so installing and uninstalling can replace it.
InstalledReports*& Reports()
{
    static InstalledReports* reports = nullptr;
    return reports;
}

float FixedStepLength()
{
    TimeManager* time = TimeManager::Instance();
    // Without a time manager the step falls back to 0.02 seconds.
    return time != nullptr ? time->GetFixedDeltaTime() : 0.02f;
}

// The Transform of a component's game object, or null.
Transform* TransformOf(Component& component)
{
    GameObject* gameObject = component.ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
}

// A component named by the record is sent to only while it is still the object it was when queued: records hold
// plain pointers, and while the destruction ban holds nothing is freed, but a pointer is checked all the same.
bool StillAlive(Object* object, SInt32 instanceID)
{
    // The pointer is compared as an address and not followed, so the test works on a destroyed
    // object too. The caller must have read the ID while the object was known to be alive.
    return object != nullptr && Object::FindByInstanceID(instanceID) == object;
}

void SendToSiblings(Component& receiver, const MessageIdentifier& message, MessageArgument& argument)
{
    receiver.SendMessageToSiblings(message, argument);
}

// Tells both sides of each queued event, the trigger first. The queue must not grow during the
// loop, since an append could move the entries being walked.
void DispatchTriggers(EngineVector<TriggerEvent>& events)
{
    for (const TriggerEvent& event : events)
    {
        if (event.trigger == nullptr || event.other == nullptr)
            continue;
        // A status that is neither enter nor leave is sent as stay.
        const MessageIdentifier& message = event.status == kTriggerOnEnter   ? kOnTriggerEnter
                                           : event.status == kTriggerOnLeave ? kOnTriggerExit
                                                                             : kOnTriggerStay;
        // The IDs are read before the first message, as its handlers may destroy any of these
        // objects.
        const SInt32 triggerID = event.trigger->GetInstanceID();
        const SInt32 otherID = event.other->GetInstanceID();
        // The other side hears it through its body when it has one (the body's game object may be an ancestor).
        Rigidbody* otherBody = event.other->GetAttachedRigidbody();
        const SInt32 otherBodyID = otherBody != nullptr ? otherBody->GetInstanceID() : 0;

        MessageArgument toTrigger = MessageArgument::Reference(kClassIDCollider, event.other);
        SendToSiblings(*event.trigger, message, toTrigger);

        // With the trigger gone the other side is not told either, because its message would carry
        // the dead trigger as argument.
        if (!StillAlive(event.trigger, triggerID))
            continue;
        // The receiver is the body found before the first message. If that body has been destroyed
        // since, nobody is told; the collider is used only when there was no body to begin with.
        Component* target = otherBody;
        if (otherBody != nullptr && !StillAlive(otherBody, otherBodyID))
            target = nullptr;
        if (otherBody == nullptr && StillAlive(event.other, otherID))
            target = event.other;
        if (target == nullptr)
            continue;
        MessageArgument toOther = MessageArgument::Reference(kClassIDCollider, event.trigger);
        SendToSiblings(*target, message, toOther);
    }
    events.clear();
}

void DispatchCollisions(EngineVector<Collision>& events)
{
    // The order of sending within one event: a pair that both started and ended in the step gets
    // Enter on both sides, then Exit on both sides.
    static const struct
    {
        SInt32 flag;
        const MessageIdentifier* message;
    } kOrder[] = {{kContactStarted, &kOnCollisionEnter},
                  {kContactEnded, &kOnCollisionExit},
                  {kContactPersists, &kOnCollisionStay}};
    for (Collision& collision : events)
    {
        // The receivers of both sides, remembered by instance ID so a receiver destroyed meanwhile is skipped.
        Component* receivers[2];
        SInt32 receiverIDs[2];
        for (int side = 0; side < 2; ++side)
        {
            receivers[side] = collision.rigidbody[side] != nullptr ? static_cast<Component*>(collision.rigidbody[side])
                                                                   : static_cast<Component*>(collision.collider[side]);
            receiverIDs[side] = receivers[side] != nullptr ? receivers[side]->GetInstanceID() : 0;
        }
        for (const auto& entry : kOrder)
        {
            if ((collision.flags & entry.flag) == 0)
                continue;
            for (int side = 0; side < 2; ++side)
            {
                if (!StillAlive(receivers[side], receiverIDs[side]))
                    continue;
                // Both sides receive the same Collision object, so the side has to be set again
                // before each send for the receiver to see the pair from its own end.
                collision.side = UInt8(side);
                MessageArgument argument =
                    MessageArgument::Reference(MessageIdentifier::kCollisionParameter, &collision);
                SendToSiblings(*receivers[side], *entry.message, argument);
            }
        }
    }
    events.clear();
}

// Must be called with the destruction ban on, as it lifts and restores the ban itself. An inactive
// joint gets no message but is destroyed like an active one.
void DispatchJointBreaks(EngineVector<JointBreakEvent>& events)
{
    for (const JointBreakEvent& event : events)
    {
        if (event.jointInstanceID == 0)
            continue;
        Object* object = Object::FindByInstanceID(event.jointInstanceID);
        Component* joint = object != nullptr ? DynamicCastToComponent(object) : nullptr;
        if (joint != nullptr && joint->IsActive())
        {
            MessageArgument argument = MessageArgument::Float(event.impulse);
            joint->GetGameObject().SendMessageToComponents(kOnJointBreak, argument);
        }
        // A script may have destroyed the joint meanwhile: look it up again.
        object = Object::FindByInstanceID(event.jointInstanceID);
        joint = object != nullptr ? DynamicCastToComponent(object) : nullptr;
        if (joint != nullptr && joint->ResolveGameObject() != nullptr)
        {
            // The ban is lifted just for this one object and set again at once, because the
            // remaining events still need it.
            SetDestroyImmediateForbidden(false);
            DestroyObjectImmediately(joint);
            SetDestroyImmediateForbidden(true);
        }
    }
    events.clear();
}

// Writes the poses of awake, simulated bodies into their Transforms, parents before children.
void WritePosesBack(PhysKit& kit)
{
    // Moving a parent's Transform moves its children as well, so a child body's pose has to be
    // written after its parent's to stand.
    for (List<Rigidbody>& list : State().depthLists)
    {
        for (Rigidbody& body : list)
        {
            PhysKitActor* actor = body.GetActor();
            // A body driven by its Transform is left out, since the Transform is the source of its
            // pose; a sleeping one has not moved.
            if (actor == nullptr || kit.IsSleeping(actor) || body.GetTransformDrivesKinematic())
                continue;
            Transform* transform = TransformOf(body);
            if (transform == nullptr)
                continue;
            const PhysKitPose pose = kit.GetGlobalPose(actor);
            transform->SetWorldPose(pose.position, pose.rotation);
        }
    }
}
} // namespace

void InstallPhysicsReports(PhysKit& kit, PhysKitScene* scene)
{
    InstalledReports*& reports = Reports();
    // The old report objects refer to the old kit and cannot serve the new one, so they are
    // replaced.
    if (reports != nullptr && reports->kit != &kit)
        UninstallPhysicsReports();
    if (reports == nullptr)
        reports = new InstalledReports(kit);
    // The same three objects may serve several scenes; their events then end up in the same
    // queues.
    kit.SetTriggerReport(scene, &reports->triggers);
    kit.SetContactReport(scene, &reports->contacts);
    kit.SetJointBreakReport(scene, &reports->jointBreaks);
}

// A scene that was given these objects must not be stepped afterwards until reports are installed
// again. Calling this with nothing installed does no harm, as deleting null is allowed.
void UninstallPhysicsReports()
{
    delete Reports();
    Reports() = nullptr;
}

List<InterpolationRecord>& GetPhysicsInterpolationList()
{
    return State().interpolation;
}

EngineVector<TriggerEvent>& GetPhysicsTriggerEvents()
{
    return State().triggers;
}

EngineVector<Collision>& GetPhysicsCollisionEvents()
{
    return State().collisions;
}

EngineVector<JointBreakEvent>& GetPhysicsJointBreakEvents()
{
    return State().jointBreaks;
}

void PhysicsAddToDepthList(int depth, ListNode<Rigidbody>& node)
{
    // The last list collects whatever is too deep, so a depth equal to its index is reported as
    // well. Bodies within one list are walked in the order they were added, not by depth. A
    // negative depth goes to the first list.
    if (depth >= kPhysicsDepthListCount - 1)
    {
        ErrorString("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange");
        depth = kPhysicsDepthListCount - 1;
    }
    if (depth < 0)
        depth = 0;
    State().depthLists[depth].Append(node);
}

void PhysicsSetTransformMessageEnabled(bool enabled)
{
    SimulationState& state = State();
    // The classes are gathered once and reused, so a collider class registered later is missed
    // until ClearPhysicsSimulationState drops the list.
    if (!state.colliderClassesCollected)
    {
        MessageHandler& handler = GetGlobalMessageHandler();
        dynamic_array<SInt32> derived(kMemTempAlloc);
        Object::CollectDerivedClassIDs(kClassIDCollider, derived, true);
        // Only classes with a handler are switched, so switching on never claims support a class lacks.
        for (SInt32 classID : derived)
            if (handler.HasMessageCallback(classID, kOnTransformChanged.m_MessageID))
                state.colliderClassIDs.push_back(classID);
        state.colliderClassesCollected = true;
    }
    MessageHandler& handler = GetGlobalMessageHandler();
    for (SInt32 classID : state.colliderClassIDs)
        handler.SetMessageSupported(classID, kOnTransformChanged.m_MessageID, enabled);
    state.transformMessageEnabled = enabled;
}

bool IsPhysicsTransformMessageEnabled()
{
    return State().transformMessageEnabled;
}

// Empties the queues and lists without touching the bodies. The message flag is merely set back
// here and the message handler is not told, so call this while the message is switched on.
void ClearPhysicsSimulationState()
{
    SimulationState& state = State();
    state.triggers.clear();
    state.collisions.clear();
    state.jointBreaks.clear();
    for (List<Rigidbody>& list : state.depthLists)
        list.Clear();
    state.interpolation.Clear();
    state.colliderClassIDs.clear();
    state.colliderClassesCollected = false;
    state.transformMessageEnabled = true;
}

void PhysicsSimulate()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    SimulationState& state = State();

    // Interpolating bodies remember where they start from; every record takes part in this frame's smoothing again.
    for (InterpolationRecord& record : state.interpolation)
    {
        record.skip = 0;
        // Must run before the step below: PhysicsInterpolate blends from this pose to the one the
        // kit holds afterwards. Other modes do not use the stored pose.
        if (record.body->GetInterpolation() == kInterpolate)
        {
            record.position = record.body->GetPosition();
            record.rotation = record.body->GetRotation();
        }
    }

    if (PhysKitScene* parked = PhysicsInactiveSceneInstance())
        kit->FlushCaches(parked);
    // The report objects queue inside the fetch.
    if (PhysKitScene* scene = PhysicsSceneInstance())
    {
        // The fetch must follow the simulate call, and the queues have to be filled by it before
        // anything below is sent.
        kit->Simulate(scene, FixedStepLength());
        kit->FlushStream(scene);
        kit->FetchResults(scene);
    }

    // Off while the poses are written, as otherwise the colliders' handlers would answer to poses
    // that came from the kit in the first place.
    PhysicsSetTransformMessageEnabled(false);
    WritePosesBack(*kit);
    PhysicsSetTransformMessageEnabled(true);

    // Scripts may destroy objects in their messages only deferred, so the queued records stay valid.
    SetDestroyImmediateForbidden(true);
    // Messages go out after the poses are written, so scripts see the Transforms as the step left
    // them. Triggers come first, then collisions, then joint breaks.
    DispatchTriggers(state.triggers);
    DispatchCollisions(state.collisions);
    DispatchJointBreaks(state.jointBreaks);
    SetDestroyImmediateForbidden(false);
}

// Steps by no time and writes no poses. It sends no messages either: events queued by this fetch
// wait for the next PhysicsSimulate.
void PhysicsSimulateZeroStep()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    if (PhysKitScene* scene = PhysicsSceneInstance())
    {
        kit->Simulate(scene, 0.0f);
        kit->FlushStream(scene);
        kit->FetchResults(scene);
    }
}

// Puts the kit's pose back over the smoothed one, so that the fixed steps and their scripts start
// from the simulated state. Sleeping bodies are passed over, as they are in PhysicsInterpolate.
void PhysicsRestoreSimulatedPoses()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    for (InterpolationRecord& record : State().interpolation)
    {
        PhysKitActor* actor = record.body->GetActor();
        if (actor == nullptr || kit->IsSleeping(actor))
            continue;
        Transform* transform = TransformOf(*record.body);
        if (transform == nullptr)
            continue;
        const PhysKitPose pose = kit->GetGlobalPose(actor);
        transform->SetWorldPoseSilent(pose.position, pose.rotation);
    }
}

void PhysicsInterpolate()
{
    PhysKit* kit = GetPhysKit();
    TimeManager* time = TimeManager::Instance();
    if (kit == nullptr || time == nullptr)
        return;
    // Switched off after the early return above, so the message cannot stay off when there is no
    // kit or time manager.
    PhysicsSetTransformMessageEnabled(false);
    const float now = float(time->GetCurTime());
    const float fixed = float(time->GetFixedTime());
    const float diff = now - fixed;
    const float stepLength = time->GetFixedDeltaTime();
    // The share of a fixed step that has passed since the last one: a step of 0.02, fixed time
    // 1.00 and current time 1.01 give 0.5, halfway from the remembered pose to the kit's. A step
    // length of 0 gives 1, the kit's pose itself.
    float alpha = stepLength > 0.0f ? diff / stepLength : 1.0f;
    alpha = alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha);
    for (InterpolationRecord& record : State().interpolation)
    {
        Rigidbody& body = *record.body;
        PhysKitActor* actor = body.GetActor();
        // A record marked to be skipped stays so until the next PhysicsSimulate resets it.
        if (record.skip != 0 || actor == nullptr || kit->IsSleeping(actor))
            continue;
        Transform* transform = TransformOf(body);
        if (transform == nullptr)
            continue;
        const PhysKitPose pose = kit->GetGlobalPose(actor);
        const Vector3f& position = pose.position;
        const Quaternionf& rotation = pose.rotation;
        if (body.GetInterpolation() == kInterpolate)
        {
            transform->SetWorldPose(LerpVector3(record.position, position, alpha),
                                    Slerp(record.rotation, rotation, alpha));
        }
        else if (body.GetInterpolation() == kExtrapolate)
        {
            // The unclamped time since the step: the pose is carried forward by the velocities.
            const Vector3f w = kit->GetAngularVelocity(actor);
            const float l = Magnitude(w);
            Quaternionf turn;
            // The division by l below needs a length clearly above zero, so a body that hardly
            // turns gets no computed turn.
            if (l > 0.00001f)
            {
                // Builds a quaternion from the axis and half the angle. Turning at 2 radians per
                // second around y with diff 0.01 gives half = 0.01 and (0, sin 0.01, 0, cos 0.01),
                // a turn of 0.02 radians.
                const float half = l * diff * 0.5f;
                const Vector3f axis = w * (std::sin(half) / l);
                turn = QuaternionNormalizeSafe(Quaternionf(axis.x, axis.y, axis.z, std::cos(half)));
            }
            transform->SetWorldPose(position + kit->GetLinearVelocity(actor) * diff,
                                    QuaternionMultiply(turn, rotation));
        }
    }
    PhysicsSetTransformMessageEnabled(true);
}
