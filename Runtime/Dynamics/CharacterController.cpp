/*
 * Keeps a kit character controller and the component's Transform in step, in both directions.
 * Create builds the kit controller from the settings and puts it on the live list; Cleanup undoes
 * both. Move runs the sweep, during which the shared hit report queues its records, then sends
 * them to the scripts, and only after that stores flags, velocity and the new Transform position.
 * SimpleMove builds on Move and reads the flags that the last one left. UpdateAll writes the kit's
 * positions to the Transforms, while a Transform changed from elsewhere reaches the kit through
 * TransformChanged.
 */
#include "Runtime/Dynamics/CharacterController.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicsHooks.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>
#include <utility>

TAVIX_IMPLEMENT_OBJECT_CLASS(CharacterController, kConcreteClass)

namespace
{
constexpr float kMinCapsuleSize = 0.00001f;

// Holds the controllers that have a kit controller: Create links them and Cleanup unlinks them.
// The nodes are members of the controllers, so the list owns nothing.
List<CharacterController>& LiveControllers()
{
    static List<CharacterController> controllers;
    return controllers;
}

// Queues one record per shape a move touches, for the game objects that listen; the move dispatches them afterwards.
class ControllerHitReport : public PhysKitControllerHitReport
{
public:
    void OnShapeHit(const PhysKitControllerShapeHit& hit) override
    {
        PhysKit* kit = GetPhysKit();
        auto* controller = static_cast<CharacterController*>(kit->GetControllerUserData(hit.controller));
        GameObject* gameObject = controller != nullptr ? controller->ResolveGameObject() : nullptr;
        if (gameObject == nullptr || !gameObject->SupportsMessage(kOnControllerColliderHit))
            return;
        ControllerHitRecord record;
        // A hit without a shape is still reported, with a null collider.
        record.collider = hit.shape != nullptr ? static_cast<Collider*>(kit->GetShapeUserData(hit.shape)) : nullptr;
        record.point = hit.worldPosition;
        record.normal = hit.worldNormal;
        record.moveDirection = hit.direction;
        record.moveLength = hit.length;
        pending.push_back(record);
    }

    EngineVector<ControllerHitRecord> pending;
};

// One report serves every controller, and the kit keeps being handed its address in Create, so it
// has to outlive them all. Its queue is shared as well, which is why Move empties it before any
// script runs.
ControllerHitReport& HitReport()
{
    static ControllerHitReport report;
    return report;
}

// Raised while the controllers' Transforms follow the kit, so that they do not push the kit back.
bool s_PlacingFromKit = false;
} // namespace

template <class TransferFunction> void CharacterController::Transfer(TransferFunction& transfer)
{
    // The component part only: a controller stores no material, trigger or enabled switch.
    Component::Transfer(transfer);
    // Data stored as version 1 gets the cap below: a limit of 60 becomes 45, while 30 stays 30.
    // Version 2 data keeps its value.
    transfer.SetVersion(2);
    transfer.Transfer(m_Height, "m_Height", TransferMetaFlags(0x800));
    transfer.Transfer(m_Radius, "m_Radius", TransferMetaFlags(0x800));
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", TransferMetaFlags(0x800));
    transfer.Transfer(m_StepOffset, "m_StepOffset", TransferMetaFlags(0x800));
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", TransferMetaFlags(0x800));
    TRANSFER(m_MinMoveDistance);
    TRANSFER(m_Center);
    // Older data allowed walking up steeper slopes than the controller handles well.
    if (transfer.StoredVersionAtMost(1))
        m_SlopeLimit = std::min(m_SlopeLimit, 45.0f);
}

TAVIX_IMPLEMENT_TRANSFER(CharacterController)

CharacterController::CharacterController(MemLabel label, SInt32 creationMode) : Collider(label, creationMode) {}

CharacterController::~CharacterController()
{
    // The kit controller holds a pointer to this object as user data and the live list holds its
    // node, so both must be let go before the memory is.
    Cleanup();
}

void CharacterController::Reset()
{
    Super::Reset();
    m_MinMoveDistance = 0.0f;
    m_SkinWidth = 0.08f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    // Fitted to what the game object draws, when it draws something.
    GameObject* gameObject = ResolveGameObject();
    AABB bounds;
    if (gameObject != nullptr && CalculateLocalAABBFromRenderer(*gameObject, bounds))
    {
        // The centre was just set to the origin, so the capsule is sized from there to the far
        // edge of the bounds. Bounds with centre (0, 1, 0) and extents (0.5, 1, 0.25) give a top
        // of (0.5, 2, 0.25), hence radius 0.5 and height 4.
        const Vector3f top = bounds.m_Center + bounds.m_Extent;
        SetRadius(std::max(top.x, top.z));
        SetHeight(2.0f * top.y);
    }
    else
    {
        SetRadius(0.3f);
        SetHeight(2.0f);
    }
}

float CharacterController::KitSlopeLimit(float degrees)
{
    // Steeper limits give smaller numbers: 45 degrees becomes about 0.707 and 60 becomes 0.5. For
    // 120 the cosine is -0.5, which the next line raises to 0.
    const float cosine = std::cos(degrees / 360.0f * 2.0f * 3.1415927f);
    return std::max(cosine, 0.0f);
}

void CharacterController::GetKitCapsuleSize(float& radius, float& height) const
{
    Vector3f scale = GetTransformScale();
    const float h = std::max(std::fabs(m_Height * scale.y), kMinCapsuleSize);
    const float r = m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
    // With height 2, radius 0.3 and scale (1, 2, 3), h is 4 and r is 0.9, which leaves 2.2 between
    // the caps. When the caps take up the whole height, the length stops at the minimum. It uses r
    // before its own clamp, so a negative radius lengthens the capsule.
    height = std::max(h - 2.0f * r, kMinCapsuleSize);
    radius = std::max(r, kMinCapsuleSize);
}

Vector3f CharacterController::GetShapeWorldPosition() const
{
    return LocalPointToWorld(m_Center);
}

void CharacterController::PushCapsuleSize()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Controller == nullptr)
        return;
    float radius, height;
    GetKitCapsuleSize(radius, height);
    // Both sizes go together, because a new radius also changes the length between the caps.
    kit->SetControllerRadius(m_Controller, radius);
    kit->SetControllerHeight(m_Controller, height);
}

void CharacterController::AwakeObject(AwakeMode awakeMode)
{
    // Building anew carries every loaded setting to the kit, including the skin width, which is
    // passed nowhere but in Create.
    if (IsActive())
        Create(nullptr);
    Super::AwakeObject(awakeMode);
}

void CharacterController::Create(Rigidbody*)
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return;
    GameObject* gameObject = ResolveGameObject();
    const UInt16 layer = gameObject != nullptr ? UInt16(gameObject->GetLayer()) : 0;
    PhysKitControllerDesc desc;
    desc.position = GetShapeWorldPosition();
    desc.slopeLimit = KitSlopeLimit(m_SlopeLimit);
    desc.skinWidth = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.hitReport = &HitReport();
    desc.userData = this;
    desc.group = layer;
    GetKitCapsuleSize(desc.radius, desc.height);
    // The old controller goes only once a kit and scene are known to exist; the early return above
    // leaves it in place.
    Cleanup();
    // The kit refuses a negative step offset or skin width: the component then simply has no controller.
    m_Controller = kit->CreateController(scene, desc);
    if (m_Controller == nullptr)
        return;
    PhysKitActor* actor = kit->GetControllerActor(m_Controller);
    m_Shape = kit->GetShape(actor, 0);
    // Hits and queries get from a kit shape back to its collider through this pointer; OnShapeHit
    // reads it for whatever shape was touched.
    kit->SetShapeUserData(m_Shape, this);
    kit->SetShapeGroup(m_Shape, layer);
    // The descriptor has no field set for this switch, so it is applied again after each rebuild.
    kit->SetControllerCollision(m_Controller, m_DetectCollisions);
    m_ControllerNode.Unlink();
    LiveControllers().Append(m_ControllerNode);
}

void CharacterController::Cleanup()
{
    PhysKit* kit = GetPhysKit();
    if (m_Controller != nullptr && kit != nullptr)
        kit->ReleaseController(m_Controller);
    m_Controller = nullptr;
    // The shape came from the controller's actor, so it is forgotten here rather than released on
    // its own. The null m_Controller is also what tells a running Move that its controller is
    // gone.
    m_Shape = nullptr;
    m_ControllerNode.Unlink();
}

void CharacterController::ScaleChanged()
{
    PushCapsuleSize();
}

void CharacterController::TransformChanged(UInt32 changeMask)
{
    PhysKit* kit = GetPhysKit();
    // Without the flag test, UpdateAll's own writes would come back here, move the kit controller
    // and clear the fall speed.
    if (kit == nullptr || m_Controller == nullptr || s_PlacingFromKit)
        return;
    if ((changeMask & kScaleChanged) != 0)
        PushCapsuleSize();
    if ((changeMask & kPositionChanged) != 0)
    {
        kit->SetControllerPosition(m_Controller, GetShapeWorldPosition());
        // A Transform placed from outside counts as a fresh start, so speed gathered in an earlier
        // fall is not carried to the new place.
        m_VerticalSpeed = 0.0f;
    }
}

AABB CharacterController::GetBounds()
{
    if (m_Shape == nullptr)
        return Super::GetBounds();
    const Vector3f scale = GetTransformScale();
    const float largest = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
    // The radius alone sets the box: 0.3 at scale (1, 2, 1) gives a half size of 0.6 on each axis.
    const float half = std::max(std::fabs(m_Radius * largest), kMinCapsuleSize);
    return AABB(GetShapeWorldPosition(), Vector3f(half, half, half));
}

int CharacterController::Move(const Vector3f& motion)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Controller == nullptr)
        return 0;
    const Vector3f before = kit->GetControllerPosition(m_Controller);
    // All bits set means every layer; this stands when there is no manager or the layer has no row
    // in the matrix.
    UInt32 groups = 0xFFFFFFFFu;
    GameObject& gameObject = GetGameObject();
    if (PhysicsManager* manager = PhysicsManager::Instance())
    {
        const EngineVector<UInt32>& matrix = manager->GetLayerCollisionMatrix();
        if (gameObject.GetLayer() < matrix.size())
            groups = matrix[gameObject.GetLayer()];
    }
    const UInt32 flags = kit->MoveController(m_Controller, motion, groups, m_MinMoveDistance);

    // Colliders named by the hits stay alive while the scripts hear of them; moves made by a handler collect hits of
    // their own.
    const bool wasForbidden = IsDestroyImmediateForbidden();
    // The former state is put back afterwards, not plain false, because a Move called from a
    // handler runs inside an outer dispatch that still needs the ban.
    SetDestroyImmediateForbidden(true);
    EngineVector<ControllerHitRecord> hits = std::move(HitReport().pending);
    // Makes the queue empty whatever the move left in it, so that no record is sent twice.
    HitReport().pending.clear();
    for (const ControllerHitRecord& hit : hits)
    {
        MessageArgument argument = MessageArgument::Reference(MessageIdentifier::kControllerColliderHitParameter,
                                                              ControllerHitToScript(*this, hit));
        gameObject.SendMessageToComponents(kOnControllerColliderHit, argument);
        // A handler that took the controller away (disabled, deactivated, destroyed) ends the dispatch: the rest
        // of the hits are dropped and the Transform stays where it was.
        if (m_Controller == nullptr)
        {
            SetDestroyImmediateForbidden(wasForbidden);
            return int(flags);
        }
    }
    SetDestroyImmediateForbidden(wasForbidden);

    // Stored after the dispatch, so handlers still see the flags of an earlier move, and a move
    // made by a handler has its flags replaced by these.
    m_CollisionFlags = flags;
    // Landing ends the fall; otherwise SimpleMove would go on adding gravity while the character
    // stands.
    if ((flags & kCollidedBelow) != 0 && m_VerticalSpeed < 0.0f)
        m_VerticalSpeed = 0.0f;
    // Read after the dispatch, so the velocity and the Transform also take in moves made by
    // handlers.
    const Vector3f after = kit->GetControllerPosition(m_Controller);
    TimeManager* time = TimeManager::Instance();
    const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // A step of 0.1 in 0.02 seconds gives a speed of 5. When the frame time is zero or tiny, the
    // plain displacement is stored instead of dividing by it.
    m_Velocity = (after - before) * (deltaTime > 0.00001f ? 1.0f / deltaTime : 1.0f);
    // The kit position is the capsule's centre, so the world offset from Transform to centre is
    // taken off. With the Transform at y 0 and the centre at y 1, a sweep ending at 1.5 puts the
    // Transform at 0.5.
    if (Transform* transform = gameObject.FindComponent<Transform>())
        transform->SetPositionSilent(after - (GetShapeWorldPosition() - transform->GetPosition()));
    return int(flags);
}

bool CharacterController::SimpleMove(const Vector3f& speed)
{
    TimeManager* time = TimeManager::Instance();
    const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // The manager's gravity, which its scene simulates with (the scene's alone when no manager is loaded).
    PhysicsManager* manager = PhysicsManager::Instance();
    PhysKit* kit = GetPhysKit();
    Vector3f gravity;
    if (manager != nullptr)
        gravity = manager->GetGravity();
    else if (kit != nullptr && PhysicsSceneInstance() != nullptr)
        gravity = kit->GetGravity(PhysicsSceneInstance());
    // With gravity -9.81 and a frame of 0.02 seconds this adds -0.1962. Even a grounded character
    // therefore gets a small downward motion, which lets the sweep find the floor again.
    m_VerticalSpeed += gravity.y * deltaTime;
    // Airborne, the character keeps the horizontal speed it left the ground with.
    Vector3f velocity;
    // The flags come from the previous move. Before the first one they are 0 and the kept velocity
    // is zero, so a new character only falls until it touches ground; speed.y is ignored
    // throughout.
    if ((m_CollisionFlags & kCollidedBelow) != 0)
    {
        velocity = Vector3f(speed.x, m_VerticalSpeed, speed.z);
        m_SimpleMoveVelocity = velocity;
    }
    else
        velocity = Vector3f(m_SimpleMoveVelocity.x, m_VerticalSpeed, m_SimpleMoveVelocity.z);
    return (Move(velocity * deltaTime) & kCollidedBelow) != 0;
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    PushCapsuleSize();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    PushCapsuleSize();
}

void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // The rebuild takes its position from the Transform and the new centre.
    if (m_Controller != nullptr)
        Create(nullptr);
}

void CharacterController::SetSlopeLimit(float degrees)
{
    m_SlopeLimit = degrees;
    // The slope limit reaches the kit only through the descriptor, so a live controller has to be
    // made again.
    if (m_Controller != nullptr)
        Create(nullptr);
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    if (m_Controller != nullptr && GetPhysKit() != nullptr)
        GetPhysKit()->SetControllerStepOffset(m_Controller, offset);
}

void CharacterController::SetDetectCollisions(bool detect)
{
    m_DetectCollisions = detect;
    if (m_Controller != nullptr && GetPhysKit() != nullptr)
        GetPhysKit()->SetControllerCollision(m_Controller, detect);
}

void CharacterController::UpdateAll()
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return;
    // Must come before the loop, which reads the positions this update publishes.
    kit->UpdateControllers(scene);
    s_PlacingFromKit = true;
    for (CharacterController& controller : LiveControllers())
    {
        GameObject* gameObject = controller.ResolveGameObject();
        Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
        if (transform != nullptr && controller.m_Controller != nullptr)
            transform->SetPositionKeepingPoint(kit->GetControllerFilteredPosition(controller.m_Controller),
                                               -controller.m_Center);
    }
    // The flag is shared by all controllers; left raised, it would make them ignore every later
    // change to their Transforms.
    s_PlacingFromKit = false;
}
