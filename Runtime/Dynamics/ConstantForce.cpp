/*
 * Turns four serialized vectors into force and torque calls on the Rigidbody found beside this
 * component, once per fixed update. The calls depend on the list node: JoinUpdateLists links it
 * and LeaveUpdateLists unlinks it. The body is looked up afresh in each step, so no pointer to it
 * is kept between steps.
 */
#include "Runtime/Dynamics/ConstantForce.h"

#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(ConstantForce, kConcreteClass)

template <class TransferFunction> void ConstantForce::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Force);
    TRANSFER(m_RelativeForce);
    TRANSFER(m_Torque);
    TRANSFER(m_RelativeTorque);
}

TAVIX_IMPLEMENT_TRANSFER(ConstantForce)

ConstantForce::ConstantForce(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

void ConstantForce::Reset()
{
    Super::Reset();
    m_Force = m_RelativeForce = m_Torque = m_RelativeTorque = Vector3f::zero;
}

void ConstantForce::FixedUpdate()
{
    GameObject* gameObject = ResolveGameObject();
    // The required body can be missing when the requirement was bypassed; the step is skipped then.
    Rigidbody* body = gameObject != nullptr ? gameObject->FindComponent<Rigidbody>() : nullptr;
    if (body == nullptr)
        return;
    // The plain calls take world axes and the relative ones the body's own axes, so a turning body
    // carries m_RelativeForce and m_RelativeTorque round with it.
    body->AddForce(m_Force, kForceModeForce);
    body->AddRelativeForce(m_RelativeForce, kForceModeForce);
    body->AddTorque(m_Torque, kForceModeForce);
    body->AddRelativeTorque(m_RelativeTorque, kForceModeForce);
}

void ConstantForce::JoinUpdateLists()
{
    // Before the scripts' fixed-rate callbacks, which use the default key 0.
    GetFixedUpdateBehaviourList().Add(m_UpdateNode, -1);
}

void ConstantForce::LeaveUpdateLists()
{
    GetFixedUpdateBehaviourList().Unlink(m_UpdateNode);
}
