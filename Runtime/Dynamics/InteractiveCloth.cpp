/*
 * Builds a kit cloth from a mesh and keeps it in step with the component's settings.
 * CreateKitCloth makes the cloth; the setters clamp and store their value, then edit the live
 * parameters or, where the change needs a new cloth, call CreateKitCloth again. NoteTear looks for
 * a tear in each fixed step and whenever kit results are processed, and turns pressure off once it
 * finds one. m_BuiltFromMesh ties the cloth to its source mesh, so that a swapped mesh is noticed.
 */
#include "Runtime/Dynamics/InteractiveCloth.h"

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

TAVIX_IMPLEMENT_OBJECT_CLASS(InteractiveCloth, kConcreteClass)

template <class TransferFunction> void ClothAttachment::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Collider);
    TRANSFER(m_TwoWayInteraction);
    TRANSFER(m_Tearable);
}

InteractiveCloth::InteractiveCloth(MemLabel label, SInt32 creationMode) : Cloth(label, creationMode) {}

template <class TransferFunction> void InteractiveCloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Friction, "m_Friction");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_Pressure, "m_Pressure");
    transfer.Transfer(m_CollisionResponse, "m_CollisionResponse");
    transfer.Transfer(m_AttachmentTearFactor, "m_AttachmentTearFactor");
    transfer.Transfer(m_AttachmentResponse, "m_AttachmentResponse");
    transfer.Transfer(m_TearFactor, "m_TearFactor");
    transfer.Transfer(m_AttachedColliders, "m_AttachedColliders");
}

TAVIX_IMPLEMENT_TRANSFER(InteractiveCloth)

void InteractiveCloth::Reset()
{
    Super::Reset();
    // The members are written directly, so these lines do not reach a live kit cloth; the setter
    // calls in AwakeObject do that.
    m_Friction = 0.5f;
    m_Density = 1.0f;
    m_Pressure = 0.0f;
    m_CollisionResponse = 0.0f;
    m_TearFactor = 0.0f;
    m_AttachmentTearFactor = 0.5f;
    m_AttachmentResponse = 0.2f;
    m_AttachedColliders.clear();
}

void InteractiveCloth::JoinUpdateLists()
{
    // Key -1 places the cloth ahead of list members that use the default key 0.
    GetFixedUpdateBehaviourList().Add(m_UpdateNode, -1);
}

void InteractiveCloth::LeaveUpdateLists()
{
    GetFixedUpdateBehaviourList().Unlink(m_UpdateNode);
}

void InteractiveCloth::CreateKitCloth()
{
    // The old cloth goes first, so an early return below leaves the component without a cloth
    // instead of with one made from former settings.
    ReleaseKitCloth();
    // Recorded before the checks, so it names the mesh of the last attempt even when no cloth
    // comes of it.
    m_BuiltFromMesh = m_Mesh;
    PhysKit* kit = GetPhysKit();
    GameObject* gameObject = ResolveGameObject();
    // The particles are placed in the world by the game object's Transform: none until it is active.
    if (kit == nullptr || PhysicsSceneInstance() == nullptr || m_Mesh.Get() == nullptr || gameObject == nullptr ||
        !gameObject->IsActive())
        return;
    m_IsTeared = false;
    // Fixed for the life of the kit cloth, as both the mesh data and the tearable flag depend on
    // it. SetTearFactor therefore rebuilds when the factor crosses zero.
    const bool tears = m_TearFactor > 0.0f;
    if (!SetupMeshData(true, false, tears ? 2 : 1))
        return;
    PhysKitClothDesc desc;
    // The mesh is always cooked tearable, so that a tear factor set later needs no new cooking.
    if (!FillClothDesc(desc, true))
        return;
    desc.density = m_Density;
    PhysKitClothParameters& p = desc.parameters;
    p.pressure = m_Pressure;
    p.friction = m_Friction;
    // The stored factor counts from 0, the kit's from 1: a stored 0.5 is sent as 1.5. A stored 0
    // means no tearing and leaves the description's own value.
    if (tears)
        p.tearFactor = m_TearFactor + 1.0f;
    p.collisionResponseCoefficient = m_CollisionResponse;
    p.attachmentTearFactor = m_AttachmentTearFactor + 1.0f;
    p.attachmentResponseCoefficient = m_AttachmentResponse;
    // A coefficient alone does not switch its effect on; the flag does, and it is set just for
    // values above zero.
    SetKitFlag(p.flags, kPhysKitClothPressure, m_Pressure > 0.0f);
    SetKitFlag(p.flags, kPhysKitClothTwoWayCollision, m_CollisionResponse > 0.0f);
    SetKitFlag(p.flags, kPhysKitClothTearable, tears);
    m_ClothScene = PhysicsSceneInstance();
    m_Cloth = kit->CreateCloth(m_ClothScene, desc);
    // No cloth took over the cooked mesh, so it is released here. Clearing m_ClothScene keeps it
    // from naming a scene while there is no cloth.
    if (m_Cloth == nullptr)
    {
        kit->ReleaseClothMesh(desc.clothMesh);
        m_ClothScene = nullptr;
        return;
    }
    for (const ClothAttachment& attachment : m_AttachedColliders)
    {
        Collider* collider = attachment.m_Collider.Get();
        PhysKitShape* shape = collider != nullptr ? collider->GetShape() : nullptr;
        // A missing collider, or one without a shape, costs only its own attachment; the loop goes
        // on with the rest.
        if (shape == nullptr)
            continue;
        kit->AttachClothToShape(m_Cloth, shape,
                                (attachment.m_TwoWayInteraction ? kPhysKitClothAttachTwoWay : 0) |
                                    (attachment.m_Tearable ? kPhysKitClothAttachTearable : 0));
        m_ParametersChanged = true;
    }
}

void InteractiveCloth::AwakeObject(AwakeMode awakeMode)
{
    if (m_Cloth != nullptr)
    {
        // Loading writes m_Mesh without going through SetMesh, so a changed mesh is caught here.
        if (m_Mesh != m_BuiltFromMesh)
            CreateKitCloth();
        // Each setter is handed its own member. This clamps values that were loaded straight into
        // the fields and sends them to the live cloth.
        SetFriction(m_Friction);
        SetPressure(m_Pressure);
        SetCollisionResponse(m_CollisionResponse);
        SetAttachmentTearFactor(m_AttachmentTearFactor);
        SetAttachmentResponse(m_AttachmentResponse);
        // This call and the next may each rebuild the cloth; the five settings above are already
        // clamped by then.
        SetTearFactor(m_TearFactor);
        SetDensity(m_Density);
    }
    Super::AwakeObject(awakeMode);
}

void InteractiveCloth::SetMesh(PPtr<Mesh> mesh)
{
    if (mesh == m_BuiltFromMesh)
        return;
    m_Mesh = mesh;
    CreateKitCloth();
}

void InteractiveCloth::SetFriction(float value)
{
    value = ClampToUnit(value);
    // The flag is or-ed, so setting an unchanged value does not wipe out a change noted earlier.
    m_ParametersChanged = m_ParametersChanged || value != m_Friction;
    m_Friction = value;
    ChangeKitParameters([&](PhysKitClothParameters& p) { p.friction = value; });
}

void InteractiveCloth::SetDensity(float value)
{
    value = ClampAboveZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_Density;
    m_Density = value;
    PhysKit* kit = GetPhysKit();
    // Density reaches the kit only through the creation description, so a new value means a new
    // cloth. The test is against the kit's own density, not the old member, so a value loaded into
    // the field counts too: a cloth built with 1 is rebuilt for 2, and a second 2 does nothing.
    if (kit != nullptr && m_Cloth != nullptr && kit->GetClothDensity(m_Cloth) != m_Density)
        CreateKitCloth();
}

void InteractiveCloth::SetPressure(float value)
{
    value = ClampAtLeastZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_Pressure;
    m_Pressure = value;
    ChangeKitParameters(
        [&](PhysKitClothParameters& p)
        {
            // A torn cloth is not inflated again. The value is still stored and takes effect at
            // the next build, which clears m_IsTeared.
            const bool inflate = value > 0.0f && !m_IsTeared;
            if (inflate)
                p.pressure = value;
            SetKitFlag(p.flags, kPhysKitClothPressure, inflate);
        });
}

void InteractiveCloth::SetCollisionResponse(float value)
{
    value = ClampAtLeastZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_CollisionResponse;
    m_CollisionResponse = value;
    ChangeKitParameters(
        [&](PhysKitClothParameters& p)
        {
            // Zero just clears the flag; the coefficient in the kit keeps its last positive value,
            // which has no effect while the flag is off.
            if (value > 0.0f)
                p.collisionResponseCoefficient = value;
            SetKitFlag(p.flags, kPhysKitClothTwoWayCollision, value > 0.0f);
        });
}

void InteractiveCloth::SetTearFactor(float value)
{
    value = ClampAtLeastZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_TearFactor;
    m_TearFactor = value;
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr)
        return;
    const bool tearable = (kit->GetClothParameters(m_Cloth).flags & kPhysKitClothTearable) != 0;
    // From 0 to 0.5 the cloth is rebuilt as tearable, from 0.5 to 0.8 the live factor becomes 1.8,
    // and from 0.8 to 0 it is rebuilt without tearing. Setting 0 on a cloth that does not tear
    // changes nothing in the kit.
    if ((value > 0.0f) != tearable)
        CreateKitCloth();
    else if (value > 0.0f)
        ChangeKitParameters([&](PhysKitClothParameters& p) { p.tearFactor = value + 1.0f; });
}

void InteractiveCloth::SetAttachmentTearFactor(float value)
{
    value = ClampAtLeastZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_AttachmentTearFactor;
    m_AttachmentTearFactor = value;
    if (value > 0.0f)
        ChangeKitParameters([&](PhysKitClothParameters& p) { p.attachmentTearFactor = value + 1.0f; });
}

void InteractiveCloth::SetAttachmentResponse(float value)
{
    value = ClampToUnit(value);
    m_ParametersChanged = m_ParametersChanged || value != m_AttachmentResponse;
    m_AttachmentResponse = value;
    ChangeKitParameters([&](PhysKitClothParameters& p) { p.attachmentResponseCoefficient = value; });
}

void InteractiveCloth::NoteTear()
{
    // Tearing splits vertices, so more kit vertices than m_VertexCount is the sign of a tear: with
    // 100 set up, 101 means torn and 100 does not.
    if (m_Cloth == nullptr || m_KitVertexCount <= m_VertexCount)
        return;
    m_IsTeared = true;
    ChangeKitParameters([](PhysKitClothParameters& p) { p.flags &= ~UInt32(kPhysKitClothPressure); });
}

void InteractiveCloth::FixedUpdate()
{
    Super::FixedUpdate();
    NoteTear();
}

void InteractiveCloth::ProcessKitResults()
{
    // Checked before the base class works on the results, so the torn state and the pressure flag
    // are settled by then.
    NoteTear();
    Super::ProcessKitResults();
}

void InteractiveCloth::PutToSleep()
{
    Super::PutToSleep();
    // WakeUp clears exactly these two flags. A flag added here must be cleared there as well, or
    // the cloth would keep it after waking.
    ChangeKitParameters([](PhysKitClothParameters& p)
                        { p.flags |= kPhysKitClothStatic | kPhysKitClothDisableCollision; });
}

void InteractiveCloth::WakeUp()
{
    Super::WakeUp();
    ChangeKitParameters([](PhysKitClothParameters& p)
                        { p.flags &= ~UInt32(kPhysKitClothStatic | kPhysKitClothDisableCollision); });
}

void InteractiveCloth::AddForceAtPosition(const Vector3f& force, const Vector3f& position, float radius, int forceMode)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr)
        return;
    // A cloth marked by m_PutToSleep is not woken by a force, so an explicit sleep lasts until
    // WakeUp; the force is handed to the kit either way.
    if (!m_PutToSleep)
        kit->WakeUpCloth(m_Cloth, kPhysKitDefaultWakeCounter);
    kit->AddClothForceAtPos(m_Cloth, position, force, radius, PhysKitForceMode(forceMode));
}

void InteractiveCloth::AttachToCollider(Collider* collider, bool tearable, bool twoWay)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr || collider == nullptr)
        return;
    PhysKitShape* shape = collider->GetShape();
    if (shape == nullptr)
        return;
    kit->AttachClothToShape(m_Cloth, shape,
                            (tearable ? kPhysKitClothAttachTearable : 0) | (twoWay ? kPhysKitClothAttachTwoWay : 0));
    m_ParametersChanged = true;
}

void InteractiveCloth::DetachFromCollider(Collider* collider)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr || collider == nullptr || !collider->IsActive())
        return;
    // A collider without a shape can hold no attachment, so none is asked for. m_AttachedColliders
    // is not edited, so a collider listed there is attached again at the next build.
    if (PhysKitShape* shape = collider->GetShapeIfExists())
        kit->DetachClothFromShape(m_Cloth, shape);
    m_ParametersChanged = true;
}
