#pragma once
// The built-in state layouts of observed components. Each writes or reads its values through the packer in a fixed
// order; on reading the values start at zero and are applied once all were read.
//   Transform: local position, local rotation, local scale (thresholds 0.00001, 0.0001, 0.00001).
//   Rigidbody: position, rotation, velocity, angular velocity (0.00001, 0.0001, 0.00001, 0.00001).
//   Animation: the number of states, then per state enabled, weight and time (0.01). The count lets a receiver
//   whose states differ refuse the packet instead of misreading every value after the first difference.

class Transform;
class Rigidbody;
class Animation;
class NetworkValuePacker;

void SerializeTransformState(Transform& transform, NetworkValuePacker& packer);
void SerializeRigidbodyState(Rigidbody& body, NetworkValuePacker& packer);
// False (nothing applied) when a received state count differs from the component's.
bool SerializeAnimationState(Animation& animation, NetworkValuePacker& packer);
