/*
 * Creates and releases the kit's main and second scenes and keeps the physics settings in step
 * with them. The kit pointer, both scenes and the log stream sit in one shared state that free
 * functions and PhysicsManager reach alike. SetPhysKit has to come before InitializeClass, which
 * builds the scenes; constructing, loading or awaking a manager then pushes settings into the kit.
 * Gravity, the layer matrix, the default material and the solver count are stored in the manager,
 * while thresholds and skin width live only in the kit. An empty main scene can be rebuilt, after
 * which materials and manager are awoken again to refill it.
 */
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsSimulation.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(PhysicsManager, kConcreteClass, &PhysicsManager::InitializeClass,
                                        &PhysicsManager::CleanupClass)

namespace
{
const Vector3f kDefaultGravity(0.0f, -9.81f, 0.0f);
constexpr int kDefaultSolverIterationCount = 6;
constexpr int kMinSolverIterationCount = 1;
constexpr int kMaxSolverIterationCount = 100;
constexpr float kDefaultSkinWidth = 0.01f;
// The kit's error code whose reports are dropped: it only says a contact stream overflowed and was grown.
constexpr int kIgnoredKitErrorCode = 206;
// What the kit-held settings read as without a kit (the kit's own start values; minimum penetration answers 1).
constexpr float kNoKitBounceThreshold = 2.0f;
constexpr float kNoKitSleepVelocity = 0.15f;
constexpr float kNoKitSleepAngularVelocity = 0.14f;
constexpr float kNoKitMaxAngularVelocity = 7.0f;
// Differs on purpose from the 0.01 skin width a manager sets when a kit is present, so the same
// getter answers 1 without a kit and 0.01 with one until something changes it.
constexpr float kNoKitMinPenetration = 1.0f;

// Kit errors, assertions and prints reach the engine's log.
class PhysicsOutputStream : public PhysKitOutputStream
{
public:
    void ReportError(int code, const char* message, const char* file, int line) override
    {
        // The code is tested before anything is logged, so this report leaves no trace at all; the
        // null checks below turn a missing text or file name into an empty string.
        if (code == kIgnoredKitErrorCode)
            return;
        LogMessage(message != nullptr ? message : "", 0, file != nullptr ? file : "", line, kError);
    }
    void ReportAssertViolation(const char* message, const char* file, int line) override
    {
        LogMessage(message != nullptr ? message : "", 0, file != nullptr ? file : "", line, kAssert);
    }
    void Print(const char* message) override { LogString(message != nullptr ? message : ""); }
};

struct PhysicsKitState
{
    // Set through SetPhysKit and not deleted here, unlike the two scenes, which this code creates
    // and releases.
    PhysKit* kit = nullptr;
    PhysKitScene* mainScene = nullptr;
    PhysKitScene* inactiveScene = nullptr;
    PhysicsOutputStream output;
};

PhysicsKitState& KitState()
{
    // Built on the first call and kept until the program exits, so the address of its output
    // stream stays valid for as long as the kit holds it.
    static PhysicsKitState state;
    return state;
}

// Kit material 0 without a default material asset.
PhysKitMaterialDesc BuiltinDefaultMaterialDesc()
{
    PhysKitMaterialDesc desc;
    desc.dynamicFriction = 0.6f;
    desc.staticFriction = 0.6f;
    desc.restitution = 0.0f;
    return desc;
}

// The main scene with gravity, variable timing, contact reports by actor group and the two helper materials; the
// second scene too when it does not exist yet.
void CreatePhysicsScenes()
{
    PhysicsKitState& state = KitState();
    PhysKit& kit = *state.kit;
    // A rebuild of the main scene comes through here again with the second scene still alive;
    // without this test that scene would be replaced and lost.
    if (state.inactiveScene == nullptr)
        state.inactiveScene = kit.CreateScene();
    state.mainScene = kit.CreateScene();
    if (state.mainScene == nullptr)
        return;
    // Only a starting value: a manager's AwakeObject writes its own m_Gravity over it.
    kit.SetGravity(state.mainScene, kDefaultGravity);
    kit.SetTiming(state.mainScene, 1.0f, 8, true);
    // The trigger, contact and joint-break reports queue for the fixed step.
    InstallPhysicsReports(kit, state.mainScene);

    // Group 0 reports nothing, 1 start and end of touch, 2 persisting touch too; a pair reports what either asks.
    const UInt32 reports[3] = {0, kPhysKitNotifyOnStartTouch | kPhysKitNotifyOnEndTouch,
                               kPhysKitNotifyOnStartTouch | kPhysKitNotifyOnEndTouch | kPhysKitNotifyOnTouch};
    // Flags are joined with OR, so the more demanding group wins: groups 0 and 2 report start, end
    // and persisting touch, groups 0 and 1 only start and end, and 0 with 0 nothing.
    for (UInt16 i = 0; i < 3; ++i)
        for (UInt16 j = 0; j < 3; ++j)
            kit.SetActorGroupPairFlags(state.mainScene, i, j, reports[i] | reports[j]);
    kit.SetGroupCollisionFlag(state.mainScene, 3, 3, false);

    // Indices 1 and 2: a plain frictionless, bounceless material and one with friction disabled (wheels use 2).
    PhysKitMaterialDesc plain;
    // The order of the two CreateMaterial calls decides the indices, so both must run before any
    // asset's material is made in the scene and must not be swapped.
    plain.dynamicFriction = plain.staticFriction = plain.restitution = 0.0f;
    kit.CreateMaterial(state.mainScene, plain);
    PhysKitMaterialDesc frictionless = plain;
    frictionless.flags = kPhysKitMaterialDisableFriction;
    kit.CreateMaterial(state.mainScene, frictionless);
}

// Reads every loaded material's kit settings back, releases its kit material and clears its index; answers the
// materials and their settings in the order found.
void SaveAndReleasePhysicMaterials(dynamic_array<Object*>& materials, EngineVector<PhysKitMaterialDesc>& descs)
{
    PhysicsKitState& state = KitState();
    Object::FindObjectsOfClass(PhysicMaterial::kClassID, &materials, false);
    // Every slot starts with the built-in values, so a material that has no kit material still has
    // a usable description at its own position and the two arrays stay parallel.
    descs.assign(materials.size(), BuiltinDefaultMaterialDesc());
    for (std::size_t i = 0; i < materials.size(); ++i)
    {
        PhysicMaterial& material = *static_cast<PhysicMaterial*>(materials[i]);
        const int index = material.GetMaterialIndex();
        if (index == kNoPhysicMaterialIndex)
            continue;
        // The settings are read before the release because the index means nothing afterwards.
        // Forgetting it then keeps the asset from addressing a slot of a scene about to go.
        descs[i] = state.kit->SaveMaterialToDesc(state.mainScene, UInt16(index));
        state.kit->ReleaseMaterial(state.mainScene, UInt16(index));
        material.ForgetKitMaterial();
    }
}

// The fallback goes in as the kit would store it, negated or squared, because the getters convert
// whatever comes back.
float KitParameter(PhysKitParameter parameter, float withoutKit)
{
    PhysKit* kit = GetPhysKit();
    return kit != nullptr ? kit->GetParameter(parameter) : withoutKit;
}

void SetKitParameter(PhysKitParameter parameter, float value)
{
    if (PhysKit* kit = GetPhysKit())
        kit->SetParameter(parameter, value);
}

// Reset's rule: exactly 32 words, new ones all-colliding, existing ones kept.
void NormalizeLayerMatrix(EngineVector<UInt32>& matrix)
{
    // Resizing touches only the tail: a matrix of 8 words gains 24 all-colliding ones, and one of
    // 40 loses its last 8.
    matrix.resize(kPhysicsLayerCount, 0xFFFFFFFFu);
}
} // namespace

// Only swaps the pointer. The scenes belong to the kit that made them, so change it before
// InitializeClass or after CleanupClass, not in between.
void SetPhysKit(PhysKit* kit)
{
    KitState().kit = kit;
}

PhysKit* GetPhysKit()
{
    return KitState().kit;
}

PhysKitScene* PhysicsSceneInstance()
{
    return KitState().mainScene;
}

PhysKitScene* PhysicsInactiveSceneInstance()
{
    return KitState().inactiveScene;
}

void PhysicsManager::InitializeClass()
{
    SafeBinaryRead::RegisterRenamedField("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    PhysicsKitState& state = KitState();
    // The renamed field is registered even without a kit. An existing main scene ends the call
    // here, so calling twice does not build the scenes twice.
    if (state.kit == nullptr || state.mainScene != nullptr)
        return;
    // Attached before the scenes are made, so that errors during their creation already reach the
    // log.
    state.kit->SetOutputStream(&state.output);
    state.kit->SetParameter(kPhysKitImprovedSpringSolver, 0.0f);
    CreatePhysicsScenes();
}

void PhysicsManager::CleanupClass()
{
    PhysicsKitState& state = KitState();
    if (state.kit == nullptr)
        return;
    ReleaseExtraScenes(true);
    if (state.mainScene != nullptr)
    {
        dynamic_array<Object*> materials(kMemTempAlloc);
        EngineVector<PhysKitMaterialDesc> descs;
        // Called for its side effects: each kit material is released while its scene still exists
        // and each asset's index is cleared. The saved descriptions are thrown away.
        SaveAndReleasePhysicMaterials(materials, descs);
        state.kit->ReleaseScene(state.mainScene);
        state.mainScene = nullptr;
    }
    if (state.inactiveScene != nullptr)
    {
        state.kit->ReleaseScene(state.inactiveScene);
        state.inactiveScene = nullptr;
    }
    // Detached last, so that trouble while releasing the scenes is still logged.
    state.kit->SetOutputStream(nullptr);
}

PhysicsManager::PhysicsManager(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode), m_Gravity(kDefaultGravity),
      m_LayerCollisionMatrix(kPhysicsLayerCount, 0xFFFFFFFFu)
{
    // These parameters belong to the kit and not to this object, so constructing a manager
    // overwrites whatever was set before. ApplyDefaultMaterial does nothing unless InitializeClass
    // has already made the main scene.
    if (PhysKit* kit = GetPhysKit())
    {
        kit->SetParameter(kPhysKitSkinWidth, kDefaultSkinWidth);
        kit->SetParameter(kPhysKitContinuousCD, 1.0f);
        kit->SetParameter(kPhysKitCCDEpsilon, 0.01f);
        ApplyDefaultMaterial();
    }
}

PhysicsManager::~PhysicsManager() = default;

PhysicsManager* PhysicsManager::Instance()
{
    GameManager* manager = GetManagerSlot(kPhysicsManagerSlot);
    // The slot is typed as a general manager, so the class is checked before the cast; an object
    // of another class gives null instead of a wrong pointer.
    return Object::ClassDerivesFrom(manager, kClassID) ? static_cast<PhysicsManager*>(manager) : nullptr;
}

template <class TransferFunction> void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Gravity, "m_Gravity", TransferMetaFlags(0x800));
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", TransferMetaFlags(0x800));

    // The kit-held settings start from the kit's values, so a field the name-matching reader misses keeps them.
    float bounceThreshold = GetBounceThreshold();
    float sleepVelocity = GetSleepVelocity();
    float sleepAngularVelocity = GetSleepAngularVelocity();
    float maxAngularVelocity = GetMaxAngularVelocity();
    float minPenetration = GetMinPenetrationForPenalty();
    // Read into a local so that the value passes through the setter's clamp: a file holding 500
    // ends up as 100.
    SInt32 solverIterationCount = m_SolverIterationCount;
    transfer.Transfer(bounceThreshold, "m_BounceThreshold");
    transfer.Transfer(sleepVelocity, "m_SleepVelocity");
    transfer.Transfer(sleepAngularVelocity, "m_SleepAngularVelocity");
    transfer.Transfer(maxAngularVelocity, "m_MaxAngularVelocity");
    transfer.Transfer(minPenetration, "m_MinPenetrationForPenalty");
    transfer.TransferAsInt(solverIterationCount, "m_SolverIterationCount");
    transfer.Transfer(m_RaycastsHitTriggers, "m_RaycastsHitTriggers");
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kHideInEditorMask);

    // Only reading pushes values back; writing takes them from the kit through the getters and
    // leaves it unchanged.
    if (transfer.IsReading())
    {
        // Without a kit these settings have nowhere to go and are dropped.
        SetBounceThreshold(bounceThreshold);
        SetSleepVelocity(sleepVelocity);
        SetSleepAngularVelocity(sleepAngularVelocity);
        SetMaxAngularVelocity(maxAngularVelocity);
        SetMinPenetrationForPenalty(minPenetration);
        SetSolverIterationCount(solverIterationCount);
        // Every layer has its word, whatever the file holds, so pushing the matrix never reads past it.
        NormalizeLayerMatrix(m_LayerCollisionMatrix);
    }
}

TAVIX_IMPLEMENT_TRANSFER(PhysicsManager)

void PhysicsManager::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || PhysicsSceneInstance() == nullptr)
        return;
    // A scene starts with the default gravity, so the stored value has to be pushed on each awake,
    // also after ResetSceneIfEmpty has made a new scene.
    kit->SetGravity(PhysicsSceneInstance(), m_Gravity);
    ApplyLayerCollisionMatrix();
    if (Instance() != nullptr)
        ApplyDefaultMaterial();
}

void PhysicsManager::Reset()
{
    Super::Reset();
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    m_Gravity = kDefaultGravity;
    NormalizeLayerMatrix(m_LayerCollisionMatrix);
    m_SolverIterationCount = kDefaultSolverIterationCount;
    // The one kit-held setting that is reset; bounce threshold, sleep velocities and maximum
    // angular velocity keep their current values.
    kit->SetParameter(kPhysKitSkinWidth, kDefaultSkinWidth);
}

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // Stored even when there is no scene yet; the next awake with a scene pushes it.
    m_Gravity = gravity;
    if (GetPhysKit() != nullptr && PhysicsSceneInstance() != nullptr)
        GetPhysKit()->SetGravity(PhysicsSceneInstance(), gravity);
}

float PhysicsManager::GetBounceThreshold() const
{
    // The kit holds the threshold negated: setting 2 stores -2, and reading negates it back to 2.
    // The fallback is passed as -2 for the same reason.
    return -KitParameter(kPhysKitBounceThreshold, -kNoKitBounceThreshold);
}

void PhysicsManager::SetBounceThreshold(float threshold)
{
    SetKitParameter(kPhysKitBounceThreshold, -threshold);
}

float PhysicsManager::GetSleepVelocity() const
{
    // The kit holds the square: 0.15 is stored as 0.0225 and the root brings 0.15 back. Squaring
    // drops the sign, so a negative velocity reads back positive.
    return std::sqrt(KitParameter(kPhysKitDefaultSleepLinVelSquared, kNoKitSleepVelocity * kNoKitSleepVelocity));
}

void PhysicsManager::SetSleepVelocity(float velocity)
{
    SetKitParameter(kPhysKitDefaultSleepLinVelSquared, velocity * velocity);
}

float PhysicsManager::GetSleepAngularVelocity() const
{
    return std::sqrt(
        KitParameter(kPhysKitDefaultSleepAngVelSquared, kNoKitSleepAngularVelocity * kNoKitSleepAngularVelocity));
}

void PhysicsManager::SetSleepAngularVelocity(float velocity)
{
    SetKitParameter(kPhysKitDefaultSleepAngVelSquared, velocity * velocity);
}

float PhysicsManager::GetMaxAngularVelocity() const
{
    return KitParameter(kPhysKitMaxAngularVelocity, kNoKitMaxAngularVelocity);
}

void PhysicsManager::SetMaxAngularVelocity(float velocity)
{
    SetKitParameter(kPhysKitMaxAngularVelocity, velocity);
}

float PhysicsManager::GetMinPenetrationForPenalty() const
{
    // Minimum penetration and skin width are one and the same kit parameter, so setting either
    // changes the other.
    return KitParameter(kPhysKitSkinWidth, kNoKitMinPenetration);
}

void PhysicsManager::SetMinPenetrationForPenalty(float penetration)
{
    SetKitParameter(kPhysKitSkinWidth, penetration);
}

void PhysicsManager::SetSolverIterationCount(int count)
{
    if (GetPhysKit() == nullptr)
        return;
    // Out-of-range counts are pulled to the nearest limit: 0 becomes 1 and 500 becomes 100.
    m_SolverIterationCount = std::clamp(count, kMinSolverIterationCount, kMaxSolverIterationCount);
}

void PhysicsManager::SetDefaultMaterial(PPtr<PhysicMaterial> material)
{
    m_DefaultMaterial = material;
    ApplyDefaultMaterial();
}

void PhysicsManager::ApplyDefaultMaterial()
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return;
    PhysicMaterial* material = m_DefaultMaterial.Get();
    // A default material that has not been awoken has no kit settings to copy, so the built-in 0.6
    // friction stands in until that material's own awake refreshes material 0.
    if (material != nullptr && material->GetMaterialIndex() != kNoPhysicMaterialIndex)
        material->CopyToDefaultMaterial();
    else
        kit->LoadMaterialFromDesc(scene, 0, BuiltinDefaultMaterialDesc());
}

void PhysicsManager::ApplyLayerCollisionMatrix()
{
    PhysKit* kit = GetPhysKit();
    PhysKitScene* scene = PhysicsSceneInstance();
    if (kit == nullptr || scene == nullptr)
        return;
    for (int i = 0; i < kPhysicsLayerCount; ++i)
    {
        const UInt32 word = i < int(m_LayerCollisionMatrix.size()) ? m_LayerCollisionMatrix[i] : 0xFFFFFFFFu;
        // Starts at i because a pair is set once for both orders, so only bits at or above the
        // diagonal count. With word 0 at 0xFFFFFFFD, bit 1 is clear and layers 0 and 1 do not
        // collide, whatever bit 0 of word 1 says.
        for (int j = i; j < kPhysicsLayerCount; ++j)
            kit->SetGroupCollisionFlag(scene, UInt16(i), UInt16(j), (word >> j) & 1u);
    }
}

void PhysicsManager::ResetSceneIfEmpty()
{
    PhysicsKitState& state = KitState();
    if (state.kit == nullptr || state.mainScene == nullptr)
        return;
    PhysKit& kit = *state.kit;
    // Actors, static shapes and joints live inside the scene, so a single one left means the
    // release below would pull it from under its owner.
    if (kit.GetActorCount(state.mainScene) != 0 || kit.GetStaticShapeCount(state.mainScene) != 0 ||
        kit.GetJointCount(state.mainScene) != 0)
        return;

    dynamic_array<Object*> materials(kMemTempAlloc);
    EngineVector<PhysKitMaterialDesc> descs;
    SaveAndReleasePhysicMaterials(materials, descs);
    kit.ReleaseScene(state.mainScene);
    // Cleared at once so that PhysicsSceneInstance does not hand out the released scene while the
    // extra scenes are being released.
    state.mainScene = nullptr;
    // Skinned cloth kept across the load still lives in its scene.
    ReleaseExtraScenes(false);
    CreatePhysicsScenes();
    // If no new scene could be made, the materials stay without an index and the main scene stays
    // null, which the other methods check for.
    if (state.mainScene == nullptr)
        return;

    for (std::size_t i = 0; i < materials.size(); ++i)
    {
        PhysicMaterial& material = *static_cast<PhysicMaterial*>(materials[i]);
        // The new index may differ from the old one, since the helper materials come first and the
        // assets follow in the order found. If creation fails the index stays -1, and the awake
        // below still runs.
        const UInt16 index = kit.CreateMaterial(state.mainScene, descs[i]);
        if (index != kPhysKitInvalidMaterialIndex)
            material.AdoptKitMaterial(index);
        material.AwakeObject(kAwakeLoadFinished);
    }
    // Without this the new scene would keep its starting state: a stored gravity of -20 would fall
    // back to -9.81, and the layer matrix and default material would be missing.
    if (PhysicsManager* manager = Instance())
        manager->AwakeObject(kAwakeLoadFinished);
}

void PhysicsManager::AfterUpdate()
{
    CharacterController::UpdateAll();
}
