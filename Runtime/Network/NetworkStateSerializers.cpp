/*
 * Moves the state of a transform, a rigid body or an animation through a NetworkValuePacker, with
 * one function per component for both directions. When writing, locals are filled from the
 * component before the packer sees them; when reading, the packer fills them and they are applied
 * at the end. The sequence of Serialize calls is the wire layout, so sender and receiver must make
 * the same calls in the same order.
 */
#include "Runtime/Network/NetworkStateSerializers.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Network/NetworkValuePacker.h"
#include "Runtime/Utilities/dynamic_array.h"

void SerializeTransformState(Transform& transform, NetworkValuePacker& packer)
{
    Vector3f position = Vector3f::zero, scale = Vector3f::zero;
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 0.0f);
    if (packer.IsWriting())
    {
        position = transform.GetLocalPosition();
        rotation = transform.GetLocalRotation();
        scale = transform.GetLocalScale();
    }
    // In delta mode the threshold is tested per axis: an x going from 1.0 to 1.000005 stays within
    // 0.00001 and costs one zero bit, whatever y and z do.
    packer.Serialize(position, 0.00001f);
    packer.Serialize(rotation, 0.0001f);
    packer.Serialize(scale, 0.00001f);
    if (packer.IsReading())
        transform.SetLocalTRS(rotation, position, scale);
}

void SerializeRigidbodyState(Rigidbody& body, NetworkValuePacker& packer)
{
    Vector3f position = Vector3f::zero, velocity = Vector3f::zero, angularVelocity = Vector3f::zero;
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 0.0f);
    if (packer.IsWriting())
    {
        position = body.GetPosition();
        rotation = body.GetRotation();
        velocity = body.GetVelocity();
        angularVelocity = body.GetAngularVelocity();
    }
    packer.Serialize(position, 0.00001f);
    packer.Serialize(rotation, 0.0001f);
    packer.Serialize(velocity, 0.00001f);
    packer.Serialize(angularVelocity, 0.00001f);
    if (packer.IsReading())
    {
        body.SetPosition(position);
        body.SetRotation(rotation);
        body.SetVelocity(velocity);
        body.SetAngularVelocity(angularVelocity);
    }
}

bool SerializeAnimationState(Animation& animation, NetworkValuePacker& packer)
{
    // The states must exist before they are counted, because the count is compared with the
    // sender's and sizes the loops below.
    animation.CreateStatesForClips();
    const int count = animation.GetStateCount();
    SInt32 sentCount = count;
    packer.Serialize(sentCount);
    // Leaves the rest of the packet unread. SerializeObserved passes the false on, so ReceiveState
    // keeps its previous record.
    if (packer.IsReading() && sentCount != count)
        return false;
    struct Values
    {
        bool enabled;
        float weight;
        float time;
    };
    dynamic_array<Values> values(kMemTempAlloc);
    values.resize_zeroed(UInt32(count));
    for (int i = 0; i < count; ++i)
    {
        AnimationState* state = animation.GetStateAtIndex(i);
        Values& v = values[UInt32(i)];
        // A null state still sends its three zeroed values, since leaving them out would shift
        // every later value at the receiver.
        if (packer.IsWriting() && state != nullptr)
            v = {state->GetEnabled(), state->GetWeight(), float(state->GetTime())};
        packer.Serialize(v.enabled);
        packer.Serialize(v.weight, 0.01f);
        packer.Serialize(v.time, 0.01f);
    }
    if (packer.IsReading())
        for (int i = 0; i < count; ++i)
            if (AnimationState* state = animation.GetStateAtIndex(i))
            {
                const Values& v = values[UInt32(i)];
                state->SetEnabled(v.enabled);
                state->SetWeight(v.weight);
                state->SetTime(double(v.time));
            }
    return true;
}
