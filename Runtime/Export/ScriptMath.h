#pragma once
// Rotation helpers that scripts reach through several bindings (Quaternion, Transform): they add the fallbacks a
// script expects where the engine's math refuses degenerate input.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

// The rotation by angle (radians) about an axis of any length; the identity for an axis of length at most 0.000001.
Quaternionf ScriptAxisAngle(const Vector3f& axis, float angle);
// LookRotation of forward and up; when forward is parallel to up, the rotation that turns the z axis into forward.
// False (result untouched) only when forward is no longer than 0.00001.
bool ScriptLookRotation(const Vector3f& forward, const Vector3f& up, Quaternionf* result);
