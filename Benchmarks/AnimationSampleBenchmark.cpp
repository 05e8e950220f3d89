// One frame of the animation component over 1,000 animated hierarchies of 20 bones each (four limbs of five), every
// hierarchy blending two looping states half and half, each state animating every bone's position and rotation.
// The frame (states advanced, curves sampled through their bindings, blended and written to the Transforms) is
// reported next to evaluating the same curves at the same times into a flat array of blended values, the least work
// any sampler must do; "ratio" is the frame's time over the flat evaluation's. A frame after the bindings were
// dropped (every hierarchy binding its curves again) is reported beside them as "rebind_ms".

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int kHierarchyCount = 1000;
constexpr int kLimbs = 4;
constexpr int kBonesPerLimb = 5;
constexpr int kKeysPerCurve = 8;
// The last key's time in MakeClip and the wrap in EvaluateFlat both use this length, so the
// component and the flat evaluation stay on the same loop.
constexpr float kClipLength = 2.0f;
constexpr double kFrameTime = 1.0 / 60.0;

using Clock = std::chrono::steady_clock;

// The bone paths below a root: "L0", "L0/B1", ... per limb.
std::vector<std::string> BonePaths()
{
    std::vector<std::string> paths;
    for (int limb = 0; limb < kLimbs; ++limb)
    {
        std::string path = "L" + std::to_string(limb);
        paths.push_back(path);
        for (int bone = 1; bone < kBonesPerLimb; ++bone)
        {
            // The path keeps growing within a limb, so each bone is a child of the one before:
            // limb 0 gives "L0", "L0/B1", "L0/B1/B2" and so on. The names given to the game
            // objects in Scene must spell the same paths.
            path += "/B" + std::to_string(bone);
            paths.push_back(path);
        }
    }
    return paths;
}

// A sine between -0.5 and 0.5 whose phase shifts with every argument, so curves differ from one
// another yet are the same on every run. Key 1 of clip 0, bone 0, component 0 gives 0.5 *
// sin(0.7), about 0.32.
float KeyValue(int clip, int bone, int component, int key)
{
    return 0.5f * std::sin(0.7f * float(key) + 1.3f * float(bone) + 0.9f * float(component) + 2.1f * float(clip));
}

// A looping clip moving and turning every bone; its curves are also kept for the flat evaluation.
AnimationClip* MakeClip(const char* name, int clipIndex, const std::vector<std::string>& paths,
                        std::vector<AnimationCurveVec3>& positions, std::vector<AnimationCurveQuat>& rotations)
{
    auto* clip = NewObject<AnimationClip>();
    clip->SetName(name);
    clip->SetWrapMode(kWrapModeLoop);
    clip->AwakeObject(kAwakeFromCode);
    const char* positionNames[] = {"m_LocalPosition.x", "m_LocalPosition.y", "m_LocalPosition.z"};
    const char* rotationNames[] = {"m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z", "m_LocalRotation.w"};
    for (int bone = 0; bone < int(paths.size()); ++bone)
    {
        const EngineString path(paths[bone].c_str());
        // Components 0 to 2 are the position and 3 to 6 the rotation's x, y, z and w, hence the c
        // - 3 when the rotation name is picked.
        for (int c = 0; c < 7; ++c)
        {
            AnimationCurve curve;
            for (int k = 0; k < kKeysPerCurve; ++k)
            {
                // Dividing by one less than the key count puts the first key at 0 and the last
                // exactly on the clip's end: 0, 0.286, 0.571 up to 2.0.
                const float time = kClipLength * float(k) / float(kKeysPerCurve - 1);
                // Rotation x, y and z stay within 0.15 of zero while w is 1 at every key, so the
                // keyed quaternions stay close to identity. They are not of unit length, which is
                // why EvaluateFlat normalizes its blend.
                const float value =
                    c < 3 ? KeyValue(clipIndex, bone, c, k) : (c == 6 ? 1.0f : 0.3f * KeyValue(clipIndex, bone, c, k));
                curve.AddKey(Keyframe(time, value));
            }
            // A pass of its own after all keys are added, because a key's smoothed slope depends
            // on its neighbours on both sides.
            for (int k = 0; k < kKeysPerCurve; ++k)
                curve.SmoothTangents(k, 0.0f);
            clip->SetCurve(path, kClassIDTransform, PPtr<MonoScript>(),
                           EngineString(c < 3 ? positionNames[c] : rotationNames[c - 3]), &curve);
        }
    }
    // Set one component at a time, the curves are read back as whole vectors and quaternions, so
    // the flat evaluation works on the clip's own form of them.
    for (const auto& curve : clip->GetPositionCurves())
        positions.push_back(curve.curve);
    for (const auto& curve : clip->GetRotationCurves())
        rotations.push_back(curve.curve);
    return clip;
}

// Builds a bone without making it active; Scene does that once the whole hierarchy stands. A null
// parent makes a root.
GameObject* NewBone(const char* name, Transform* parent)
{
    GameObject* gameObject = NewTestGameObject(name, false);
    Transform* transform = NewResetObject<Transform>();
    gameObject->AttachComponent(*transform);
    if (parent != nullptr)
        transform->SetParent(parent);
    return gameObject;
}

// Owns the engine state the benchmark needs, from class registry to animated hierarchies. The
// Animation pointers are plain references to engine objects and are valid only until the
// destructor destroys those objects.
struct Scene
{
    ScopedManager<TimeManager> time;
    ScopedManager<AnimationManager> manager;
    std::vector<Animation*> animations;
    // Both clips' curves in clip order, for the flat evaluation.
    std::vector<AnimationCurveVec3> positions[2];
    std::vector<AnimationCurveQuat> rotations[2];

    Scene()
    {
        // The registry and message handling come first, then the managers, and only then clips and
        // game objects, which are created through those classes.
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_LevelGameManager, &RegisterClass_GlobalGameManager},
                               []
                               {
                                   for (RegisterClassFunction registerClass :
                                        {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                         &RegisterClass_Behaviour, &RegisterClass_TimeManager,
                                         &RegisterClass_AnimationClip, &RegisterClass_Animation,
                                         &RegisterClass_AnimationManager})
                                       registerClass();
                               });
        StartTestMessageHandling();
        time.Make(kTimeManagerSlot);
        time->ResetTime();
        manager.Make(kAnimationManagerSlot);

        const std::vector<std::string> paths = BonePaths();
        // All hierarchies share these two clips, so the flat evaluation can repeat one set of
        // curves for each of them.
        AnimationClip* walk = MakeClip("Walk", 0, paths, positions[0], rotations[0]);
        AnimationClip* wave = MakeClip("Wave", 1, paths, positions[1], rotations[1]);
        for (int h = 0; h < kHierarchyCount; ++h)
        {
            GameObject* root = NewBone("Root", nullptr);
            std::vector<GameObject*> bones;
            for (int limb = 0; limb < kLimbs; ++limb)
            {
                Transform* parent = root->FindComponent<Transform>();
                for (int bone = 0; bone < kBonesPerLimb; ++bone)
                {
                    // The parent goes back to the root for each limb and then follows the chain,
                    // so these names reproduce the paths from BonePaths that the clips' curves are
                    // addressed by.
                    const std::string name = bone == 0 ? "L" + std::to_string(limb) : "B" + std::to_string(bone);
                    GameObject* made = NewBone(name.c_str(), parent);
                    bones.push_back(made);
                    parent = made->FindComponent<Transform>();
                }
            }
            auto* animation = NewResetObject<Animation>();
            Animation::Clips clips{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
            clips.push_back(PPtr<AnimationClip>(walk));
            clips.push_back(PPtr<AnimationClip>(wave));
            animation->SetClips(clips);
            // Leaves the choice of states to the Play and Blend calls below, whatever activation
            // would start by itself.
            animation->SetPlayAutomatically(false);
            root->AttachComponent(*animation);
            for (GameObject* bone : bones)
                bone->MakeActive();
            root->MakeActive();
            // Play comes before Blend because its mode stops other states of the layer, which
            // would include a Wave already blended in. The zero fade length gives Wave its weight
            // at once, not over several frames.
            animation->Play("Walk", Animation::kStopSameLayer);
            animation->Blend("Wave", 0.5f, 0.0f);
            animations.push_back(animation);
        }
    }
    ~Scene()
    {
        // Objects go first, while their managers and classes still exist. The managers are reset
        // by hand because members are otherwise destroyed after this body, when the class registry
        // is already gone.
        DestroyLeftoverObjectsForTests();
        manager.Reset();
        time.Reset();
        AnimationClip::SetClipChangedCallback(nullptr);
        CleanupAllClassRecords();
        ResetClassRegistry();
    }

    void Frame(double now)
    {
        // The clock must be set before the update, which advances the states by it.
        time->SetTime(now);
        manager->Update();
    }

    // The same curves of every hierarchy at the time, blended half and half into the flat array.
    void EvaluateFlat(float t, std::vector<float>& out) const
    {
        // Wraps the running time into one loop, so 2.5 s becomes 0.5 s; after that the clamped
        // evaluation suffices.
        const float wrapped = RepeatTime(t, 0.0f, kClipLength);
        // Runs through the whole array without a bounds check. Each hierarchy writes 20 * 3
        // position floats, then 20 * 4 rotation floats, 140 in all, and both clips must hold
        // equally many curves.
        std::size_t o = 0;
        for (int h = 0; h < kHierarchyCount; ++h)
        {
            for (std::size_t c = 0; c < positions[0].size(); ++c)
            {
                const Vector3f p =
                    0.5f * positions[0][c].EvaluateClamp(wrapped) + 0.5f * positions[1][c].EvaluateClamp(wrapped);
                out[o++] = p.x;
                out[o++] = p.y;
                out[o++] = p.z;
            }
            for (std::size_t c = 0; c < rotations[0].size(); ++c)
            {
                const Quaternionf a = rotations[0][c].EvaluateClamp(wrapped);
                const Quaternionf b = rotations[1][c].EvaluateClamp(wrapped);
                // A component average followed by normalizing is enough here: w is 1 at every key
                // of both clips, so the two quaternions lie on the same side and neither needs its
                // sign flipped.
                const Quaternionf q = QuaternionNormalizeSafe(
                    Quaternionf(0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 0.5f * (a.w + b.w)));
                out[o++] = q.x;
                out[o++] = q.y;
                out[o++] = q.z;
                out[o++] = q.w;
            }
        }
    }
};

// Takes its own clock readings because one iteration holds both contestants and sometimes a
// rebinding frame. The time the library prints for an iteration covers all of that; the counters
// hold the split.
void BM_AnimationFrameAgainstFlatCurves(benchmark::State& state)
{
    Scene scene;
    // Seven floats per bone, 1000 * 4 * 5 * 7 = 140,000, which is exactly what EvaluateFlat
    // writes.
    std::vector<float> flat(std::size_t(kHierarchyCount) * kLimbs * kBonesPerLimb * 7);
    double now = 0.0;
    // Binds every hierarchy once, outside the timing.
    scene.Frame(now);

    double frameSeconds = 0.0, flatSeconds = 0.0, rebindSeconds = 0.0;
    long long frames = 0, rebinds = 0;
    for (auto _ : state)
    {
        now += kFrameTime;
        const Clock::time_point start = Clock::now();
        scene.Frame(now);
        const Clock::time_point middle = Clock::now();
        scene.EvaluateFlat(float(now), flat);
        const Clock::time_point end = Clock::now();
        // Keeps the compiler from dropping the flat evaluation, whose results nothing else reads.
        benchmark::DoNotOptimize(flat.data());
        frameSeconds += Seconds(middle - start);
        flatSeconds += Seconds(end - middle);
        ++frames;

        // Every eighth frame all bindings are dropped, and the next frame binds them again.
        if (frames % 8 == 0)
        {
            // Dropping the bindings happens before the clock is read, so only the frame that binds
            // again is timed. That figure is a whole frame including the binding, and it is kept
            // out of the ordinary frame sum and count.
            for (Animation* animation : scene.animations)
                animation->ClearCurveBindings();
            // The extra frame moves time on too, so eight iterations advance the clock by nine
            // frame times.
            now += kFrameTime;
            const Clock::time_point before = Clock::now();
            scene.Frame(now);
            rebindSeconds += Seconds(Clock::now() - before);
            ++rebinds;
        }
    }
    state.counters["frame_ms"] = frameSeconds * 1e3 / double(frames);
    state.counters["flat_ms"] = flatSeconds * 1e3 / double(frames);
    state.counters["ratio"] = frameSeconds / flatSeconds;
    // A run of fewer than eight iterations never rebinds; the counter is then left out and no
    // division by zero takes place.
    if (rebinds > 0)
        state.counters["rebind_ms"] = rebindSeconds * 1e3 / double(rebinds);
}
// The unit applies to the library's own times; the counters above are already scaled to
// milliseconds.
BENCHMARK(BM_AnimationFrameAgainstFlatCurves)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
