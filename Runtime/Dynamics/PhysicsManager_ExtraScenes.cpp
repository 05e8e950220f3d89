// The extra cloth scenes. Slots change only on the main thread, outside the jobs; each job touches only its own scene,
// that scene's cloths and what their owners write to, and the main thread waits for all of them inside the hook.

#include "PlatformDependent/PlatformThread.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Dynamics/PhysKit.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Threads/JobScheduler.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace
{
// The bound is reached at 8 processors (4 * 8 = 32); further processors add no slots.
constexpr int kMostExtraScenes = 32;
constexpr int kExtraScenesPerProcessor = 4;
// A start value for new scenes: StepExtraSceneJob replaces it with the manager's gravity times the
// step's ratio.
const Vector3f kExtraSceneGravity(0.0f, -9.81f, 0.0f);

// The one slot list that finding, stepping, refreshing and releasing share. It is empty until
// SizeSlots fills it with null scenes.
std::vector<PhysKitScene*>& Slots()
{
    static std::vector<PhysKitScene*> slots;
    return slots;
}

// Borrowed, not copied. The table and its two function pointers are checked for null separately
// before a call.
const ExtraClothSceneHooks* gHooks = nullptr;

// Does nothing once the list has entries, so the slot count holds until ReleaseExtraScenes(true)
// empties it. One processor gives 1 slot, 6 give min(24, 32) = 24, 16 give 32.
void SizeSlots()
{
    std::vector<PhysKitScene*>& slots = Slots();
    if (!slots.empty())
        return;
    const int processors = CountProcessors();
    slots.assign(processors > 1 ? std::min(kExtraScenesPerProcessor * processors, kMostExtraScenes) : 1, nullptr);
}

int SceneLoad(PhysKit& kit, PhysKitScene* scene)
{
    if (scene == nullptr)
        return 0;
    int load = 0;
    for (int i = 0, n = kit.GetClothCount(scene); i < n; i++)
        if (PhysKitCloth* cloth = kit.GetSceneCloth(scene, i))
            load += kit.GetClothParticleCount(cloth);
    return load;
}

// The input of one job, filled on the main thread so that the job does not have to read the
// manager or the time.
struct ExtraSceneStep
{
    PhysKitScene* scene;
    Vector3f gravity;
    float ratio;
    float elapsed;
};

// Expects a kit, which StepExtraScenes checked before it made the step. The cloth count is read
// once and serves both loops, so no cloth may join or leave the scene during the job.
std::uint32_t StepExtraSceneJob(void* userData)
{
    const ExtraSceneStep& step = *static_cast<const ExtraSceneStep*>(userData);
    PhysKit& kit = *GetPhysKit();
    // The scene steps by the frame, not by the fixed step, so the accelerations tuned for the fixed step are scaled.
    kit.SetGravity(step.scene, step.gravity * step.ratio);
    const int count = kit.GetClothCount(step.scene);
    for (int i = 0; i < count; i++)
    {
        PhysKitCloth* cloth = kit.GetSceneCloth(step.scene, i);
        PhysKitClothParameters parameters = kit.GetClothParameters(cloth);
        parameters.externalAcceleration *= step.ratio;
        kit.SetClothParameters(cloth, parameters);
    }
    kit.Simulate(step.scene, step.elapsed);
    kit.FlushCaches(step.scene);
    kit.FetchResults(step.scene);
    // Owners are called after the fetch, when the step's results are in; a cloth without an owner
    // is passed over.
    for (int i = 0; i < count; i++)
        if (auto* owner = static_cast<Cloth*>(kit.GetClothUserData(kit.GetSceneCloth(step.scene, i))))
            owner->ExtraScenePostStep();
    return 0;
}
} // namespace

void SetExtraClothSceneHooks(const ExtraClothSceneHooks* hooks)
{
    gHooks = hooks;
}

// Without a kit no scene is released, but all still empties the list, so the next SizeSlots counts
// the processors again.
void ReleaseExtraScenes(bool all)
{
    PhysKit* kit = GetPhysKit();
    for (PhysKitScene*& scene : Slots())
    {
        if (scene == nullptr || kit == nullptr || (!all && kit->GetClothCount(scene) != 0))
            continue;
        kit->ReleaseScene(scene);
        scene = nullptr;
    }
    if (all)
        Slots().clear();
}

int PhysicsManager::GetExtraSceneSlotCount()
{
    SizeSlots();
    return int(Slots().size());
}

// Reads the list without sizing it, so before the first sizing any slot answers null.
PhysKitScene* PhysicsManager::GetExtraScene(int slot)
{
    const std::vector<PhysKitScene*>& slots = Slots();
    return slot >= 0 && std::size_t(slot) < slots.size() ? slots[std::size_t(slot)] : nullptr;
}

PhysKitScene* PhysicsManager::FindExtraSceneForCloth()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return nullptr;
    SizeSlots();
    std::vector<PhysKitScene*>& slots = Slots();
    std::size_t best = 0;
    int bestLoad = INT_MAX;
    for (std::size_t i = 0; i < slots.size(); i++)
    {
        if (slots[i] == nullptr)
        {
            slots[i] = kit->CreateScene();
            // If creation fails in every slot, best stays 0 and the null in slot 0 is returned.
            if (slots[i] == nullptr)
                continue;
            kit->SetGravity(slots[i], kExtraSceneGravity);
            kit->SetTiming(slots[i], 1.0f, 8, true);
        }
        const int load = SceneLoad(*kit, slots[i]);
        // The strict comparison keeps the earlier slot on a tie: loads of 300, 120 and 120 choose
        // slot 1. A load of 0 ends the search, so later empty slots get no scene yet.
        if (load < bestLoad)
        {
            best = i;
            bestLoad = load;
        }
        if (load == 0)
            break;
    }
    return slots.empty() ? nullptr : slots[best];
}

void PhysicsManager::StepExtraScenes()
{
    TimeManager* time = TimeManager::Instance();
    const float delta = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // Zero means no value yet, so the first frame's time is taken whole. After that a frame counts
    // for 1%: 0.02 smoothed and a frame of 0.12 give 0.0012 + 0.0198 = 0.021. This runs before the
    // early return, so the value keeps up even without scenes.
    m_SmoothedFrameTime = m_SmoothedFrameTime == 0.0f ? delta : 0.01f * delta + 0.99f * m_SmoothedFrameTime;
    PhysKit* kit = GetPhysKit();
    std::vector<PhysKitScene*>& slots = Slots();
    if (kit == nullptr || slots.empty())
        return;
    if (gHooks != nullptr && gHooks->SkinClothRenderers != nullptr)
        gHooks->SkinClothRenderers();

    const bool canStep = m_SmoothedFrameTime > 0.0f && time != nullptr;
    // Jobs hold pointers to these elements, so the list is completed before the first job is added
    // and must live until the group is finished.
    std::vector<ExtraSceneStep> steps;
    steps.reserve(slots.size());
    for (PhysKitScene*& scene : slots)
    {
        if (scene == nullptr)
            continue;
        if (kit->GetClothCount(scene) == 0)
        {
            kit->ReleaseScene(scene);
            scene = nullptr;
            continue;
        }
        // With a fixed step of 0.02 and a smoothed time of 0.01 the ratio is 2: gravity 9.81 acts
        // as 19.62 over 0.01 seconds and adds the same 0.1962 of speed as one fixed step would.
        if (canStep)
            steps.push_back(
                {scene, GetGravity(), time->GetFixedDeltaTime() / m_SmoothedFrameTime, m_SmoothedFrameTime});
    }
    // Without a free job group (or workers) each scene steps here, one after another.
    JobScheduler* scheduler = JobScheduler::Instance();
    const JobScheduler::JobGroupID group = scheduler != nullptr && !steps.empty() ? scheduler->OpenGroup(1) : -1;
    for (ExtraSceneStep& step : steps)
        if (group < 0 || !scheduler->AddJob(group, &StepExtraSceneJob, &step))
            StepExtraSceneJob(&step);
    // Has to come before the upload hook, which needs the finished vertices, and before the step
    // list goes out of scope.
    if (group >= 0)
        scheduler->FinishGroup(group);
    if (gHooks != nullptr && gHooks->UploadClothRenderers != nullptr)
        gHooks->UploadClothRenderers();
}

void PhysicsManager::RefreshExtraSceneCloths()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return;
    for (PhysKitScene* scene : Slots())
    {
        if (scene == nullptr)
            continue;
        for (int i = 0, n = kit->GetClothCount(scene); i < n; i++)
            if (auto* owner = static_cast<Cloth*>(kit->GetClothUserData(kit->GetSceneCloth(scene, i))))
                owner->RefreshSkin();
    }
}
