#pragma once
// The run-time heart of physics: the fixed step that advances the main kit scene, writes the simulated poses back
// into the Transforms (parents first, by hierarchy depth) and then turns the kit's trigger, contact and joint-break
// reports into messages; the zero-time step used while time stands still; and the smoothing of body poses between
// fixed steps (interpolation and extrapolation). The kit only queues reports during its step; the engine dispatches
// them here afterwards, while immediate destruction is forbidden, so a script that destroys bodies or colliders in a
// message only defers it. With no kit set every operation does nothing. Main thread only.

#include "Runtime/Dynamics/PhysicsEvents.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Rigidbody;
class PhysKit;
struct PhysKitScene;

// The hierarchy depths the pose write-back orders bodies by; deeper ones share the last list.
constexpr int kPhysicsDepthListCount = 64;

// Installs the report objects that queue the kit's trigger, contact and joint-break reports of the scene (the main
// scene, when it is made). UninstallPhysicsReports frees them once the scenes are gone.
void InstallPhysicsReports(PhysKit& kit, PhysKitScene* scene);
void UninstallPhysicsReports();

// The fixed step: simulate the fixed step length, write poses back, deliver triggers, collisions and joint breaks.
void PhysicsSimulate();
// A kit step of zero time; its reports wait for the next PhysicsSimulate.
void PhysicsSimulateZeroStep();
// Puts the kit poses of interpolating bodies back into their Transforms silently, before the frame's fixed steps.
void PhysicsRestoreSimulatedPoses();
// Moves the Transforms of interpolating and extrapolating bodies to their smoothed poses for this frame.
void PhysicsInterpolate();

// Appends the body to the depth list of the depth (leaving any list it is in); 63 and deeper share the last list,
// with an error logged.
void PhysicsAddToDepthList(int depth, ListNode<Rigidbody>& node);
// The interpolation list (records of bodies that interpolate or extrapolate, in the order they joined).
List<InterpolationRecord>& GetPhysicsInterpolationList();

// Switches "OnTransformChanged" off (false) or on for every collider class, and remembers the state that bodies read:
// while it is off, physics itself is moving Transforms.
void PhysicsSetTransformMessageEnabled(bool enabled);
bool IsPhysicsTransformMessageEnabled();

// The queues the kit's reports fill (exposed for tests and for the kit glue).
EngineVector<TriggerEvent>& GetPhysicsTriggerEvents();
EngineVector<Collision>& GetPhysicsCollisionEvents();
EngineVector<JointBreakEvent>& GetPhysicsJointBreakEvents();

// Drops every queued report and empties the depth and interpolation lists' heads (scene rebuild, shutdown).
void ClearPhysicsSimulationState();
