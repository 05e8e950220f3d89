#pragma once
// The native mirrors of the physics value records that scripts receive (laid out as the generated C# structs, which
// the generated bindings check field by field).

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

struct MonoObject;

// RaycastHit: where a ray met a collider, with the collider's script object.
struct ScriptRaycastHit
{
    Vector3f point;
    Vector3f normal;
    UInt32 faceID;
    float distance;
    Vector2f uv;
    MonoObject* collider;
};

// WheelHit: what a grounded wheel touches, with the touched collider's script object.
struct ScriptWheelHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    MonoObject* collider;
};
