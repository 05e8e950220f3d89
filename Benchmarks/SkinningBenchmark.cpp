// CPU skinning and the mesh combiner against plain baselines measured in the same run.
//
// BM_SkinnedRenderers: 200 skinned renderers of 5,000 vertices (four bones per vertex, normals and tangents), all
// visible, skinned each frame by SkinnedMeshRenderer::UpdateAllSkinning on four job workers into their buffers (the
// null device keeps them in memory). The baseline is a single-threaded scalar loop written here that does the same
// arithmetic for the same vertices. Counters: milliseconds of each and "speedup", baseline over engine (aim: 4 or
// more on a machine with four free cores).
//
// BM_CombineMeshes: 1,000 small meshes (24 vertices with normals and uvs, 36 indices) combined into one with
// matrices, next to memcpy of the same output bytes. Counters: milliseconds of each and their ratio.

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int kRenderers = 200;
constexpr int kVertices = 5000;
// The size of the skeleton. The literal 4 in the loops below is the number of influences per
// vertex; with fewer than four bones here, (v + k) % kBones would name the same bone twice in one
// vertex.
constexpr int kBones = 4;

// The classes must be registered before the first object is made, and the null device must be set
// before meshes and renderers create their buffers. Both benchmarks call this at the start and
// StopClasses at the end, so neither sees the other's objects.
void StartClasses()
{
    StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                            &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                            &RegisterClass_SkinnedMeshRenderer, &RegisterClass_Mesh, &RegisterClass_Material});
    StartTestMessageHandling();
    SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
}

// Takes things down in reverse: objects go while the device that holds their buffers still exists,
// and the class registry goes last because the objects are looked up and destroyed by class.
void StopClasses()
{
    DestroyObjectsOfClassForTests(Object::kClassID);
    DestroyGfxDevice();
    ResetClassRegistry();
}

// A column of kVertices vertices with normals and tangents on kBones bones, weights spread over all four.
Mesh* SkinnedColumn()
{
    Mesh* mesh = NewResetObject<Mesh>();
    std::vector<Vector3f> positions, normals;
    std::vector<Vector4f> tangents;
    std::vector<BoneInfluence> skin;
    std::vector<UInt32> indices;
    for (int v = 0; v < kVertices; ++v)
    {
        // Each vertex is 0.7 radians further round the column than the last, and the height climbs
        // from 0 to just under 4 (vertex 2,500 is at 2.0). The normal points outward and the
        // tangent is at right angles to it; both have unit length. The tangent's w alternates
        // between 1 and -1, so both signs are carried through.
        const float angle = float(v) * 0.7f;
        positions.push_back(Vector3f(std::cos(angle), float(v) / kVertices * 4.0f, std::sin(angle)));
        normals.push_back(Vector3f(std::cos(angle), 0, std::sin(angle)));
        tangents.push_back(Vector4f(-std::sin(angle), 0, std::cos(angle), v % 2 == 0 ? 1.0f : -1.0f));
        BoneInfluence influence;
        for (int k = 0; k < 4; ++k)
        {
            // Neighbouring vertices start on different bones: vertex 5 uses bones 1, 2, 3 and 0.
            // The weights 0.4, 0.2, 0.2 and 0.2 add up to 1, which the blend needs to keep
            // positions at their proper scale.
            influence.boneIndex[k] = (v + k) % kBones;
            influence.weight[k] = k == 0 ? 0.4f : 0.2f;
        }
        skin.push_back(influence);
    }
    // Every vertex but the last two starts a triangle with its two successors, giving 4,998
    // triangles and 14,994 indices. Skinning works on vertices, so the shape of the surface does
    // not matter.
    for (int v = 0; v + 2 < kVertices; ++v)
        indices.insert(indices.end(), {UInt32(v), UInt32(v + 1), UInt32(v + 2)});
    mesh->SetVertices(positions.data(), kVertices);
    mesh->SetNormals(normals.data(), kVertices);
    mesh->SetTangents(tangents.data(), kVertices);
    mesh->SetIndicesForScript(indices.data(), int(indices.size()), 0, false);
    mesh->SetBoneWeights(skin.data(), kVertices);
    std::vector<Matrix4x4f> poses(kBones);
    // The inverse of the rest pose built in BM_SkinnedRenderers, where the bones are chained one
    // unit apart at heights 0, 1, 2 and 3. Bone 2 therefore moves a vertex at height 2.5 to 0.5 in
    // its own space. Change the two together.
    for (int b = 0; b < kBones; ++b)
        poses[std::size_t(b)].MakeTranslation(Vector3f(0, -float(b), 0));
    mesh->SetBindposes(poses.data(), kBones);
    return mesh;
}

// The baseline: one vertex at a time, the four matrices blended, position, normal and tangent transformed, the
// directions normalized by an exact square root.
void ScalarSkin(const Mesh& mesh, const Matrix4x4f* bones, UInt8* out, int stride)
{
    // The mesh must have normals, tangents and a skin entry for every vertex, and out must hold
    // vertex count times stride bytes, with a stride of at least 40.
    StrideIterator<Vector3f> position = mesh.GetVertexBegin();
    StrideIterator<Vector3f> normal = mesh.GetNormalBegin();
    StrideIterator<Vector4f> tangent = mesh.GetTangentBegin();
    const BoneInfluence* skin = mesh.GetSkin().data();
    for (int v = 0; v < mesh.GetVertexCount(); ++v)
    {
        // The blend below adds into the matrix, so it has to start from zero.
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m[i] = 0.0f;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 16; ++i)
                m[i] += skin[v].weight[k] * bones[skin[v].boneIndex[k]][i];
        // Only the position takes the translation; the normal and the tangent are turned as
        // directions. A weighted sum of matrices can shorten a direction, hence the normalizing,
        // which needs a vector of non-zero length.
        const Vector3f p = m.TransformPoint(position[v]);
        Vector3f n = m.TransformVector(normal[v]);
        n = n / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const Vector4f t4 = tangent[v];
        Vector3f t = m.TransformVector(Vector3f(t4.x, t4.y, t4.z));
        t = t / std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
        // Layout of one vertex: position at byte 0, normal at 12, tangent at 24, ending at 40.
        // memcpy is used because the byte buffer is not an array of vectors.
        UInt8* vertex = out + std::size_t(v) * stride;
        std::memcpy(vertex, &p, 12);
        std::memcpy(vertex + 12, &n, 12);
        // The tangent's w is a sign, not part of the direction, so it is copied from the source
        // and left out of the transform and the normalizing.
        const float tw[4] = {t.x, t.y, t.z, t4.w};
        std::memcpy(vertex + 24, tw, 16);
    }
}

void BM_SkinnedRenderers(benchmark::State& state)
{
    StartClasses();
    // The four workers share the engine's side of the comparison; the baseline stays on this
    // thread. The inner block ends the local arrays before the scheduler and the classes are taken
    // down.
    CreateJobScheduler(4);
    {
        Mesh* mesh = SkinnedColumn();
        std::vector<SkinnedMeshRenderer*> renderers;
        std::vector<Transform*> tips;
        for (int r = 0; r < kRenderers; ++r)
        {
            GameObject* gameObject = NewTestGameObject("Skinned", false);
            Transform* root = NewResetObject<Transform>();
            gameObject->AttachComponent(*root);
            auto* renderer = NewResetObject<SkinnedMeshRenderer>();
            gameObject->AttachComponent(*renderer);
            SkinnedMeshRenderer::BoneArray bones(kMemRenderer);
            // Each bone becomes the parent of the next, so the four form a chain under the root
            // and parent ends up as the last bone, which is stored as the tip.
            Transform* parent = root;
            for (int b = 0; b < kBones; ++b)
            {
                GameObject* boneObject = NewTestGameObject("Bone", false);
                Transform* bone = NewResetObject<Transform>();
                boneObject->AttachComponent(*bone);
                bone->SetParent(parent, kKeepLocalValues);
                bone->SetLocalPosition(Vector3f(0, b == 0 ? 0.0f : 1.0f, 0));
                boneObject->MakeActive();
                bones.push_back(PPtr<Transform>(bone));
                parent = bone;
            }
            gameObject->MakeActive();
            renderer->SetSharedMesh(PPtr<Mesh>(mesh));
            renderer->SetBones(bones);
            // No camera culls anything in this benchmark, so visibility is announced by hand.
            renderer->BecameVisible();
            renderers.push_back(renderer);
            tips.push_back(parent);
        }
        // The buffers are made and filled on the first pass.
        SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);

        // The baseline's matrices are built once and never change. ScalarSkin has no branch on
        // their values, so its cost does not depend on the pose, and it is not charged for
        // computing one.
        std::vector<Matrix4x4f> bones(kBones);
        for (int b = 0; b < kBones; ++b)
            bones[std::size_t(b)].MakeTranslation(Vector3f(0.01f * float(b), 0, 0));
        const int stride = 40;
        // A single buffer of 200,000 bytes is overwritten for each of the 200 renderers, so the
        // baseline keeps writing to the same memory.
        std::vector<UInt8> baselineOut(std::size_t(kVertices) * stride);
        double engineSeconds = 0, baselineSeconds = 0;
        float angle = 0.0f;
        for (auto _ : state)
        {
            // Gives every renderer a new pose each frame, outside the clock. The quaternion (0, 0,
            // sin a, cos a) has unit length and turns the tip by 2a about z: 0.02 radians on the
            // first frame.
            angle += 0.01f;
            for (Transform* tip : tips)
                tip->SetLocalRotation(Quaternionf(0, 0, std::sin(angle), std::cos(angle)));
            auto start = std::chrono::steady_clock::now();
            SkinnedMeshRenderer::UpdateAllSkinning(SkinnedMeshRenderer::kFrameGroup);
            engineSeconds += SecondsSince(start);

            start = std::chrono::steady_clock::now();
            for (int r = 0; r < kRenderers; ++r)
                ScalarSkin(*mesh, bones.data(), baselineOut.data(), stride);
            benchmark::DoNotOptimize(baselineOut.data());
            // Together with DoNotOptimize this makes the compiler treat the buffer as read, so the
            // loop's writes cannot be dropped.
            benchmark::ClobberMemory();
            baselineSeconds += SecondsSince(start);
        }
        const double iterations = double(state.iterations());
        state.counters["engine_ms"] = engineSeconds * 1e3 / iterations;
        state.counters["scalar_ms"] = baselineSeconds * 1e3 / iterations;
        state.counters["speedup"] = baselineSeconds / engineSeconds;
        // Guards against timing a pass that did nothing: the first renderer must have a skinned
        // buffer and the last must have no skinning left to do.
        if (renderers.front()->GetSkinnedVBO() == nullptr || renderers.back()->NeedsSkinning())
            state.SkipWithError("the renderers were not skinned");
    }
    // The workers are stopped before StopClasses destroys the objects and buffers that their jobs
    // work on.
    DestroyJobScheduler();
    StopClasses();
}
BENCHMARK(BM_SkinnedRenderers)->Unit(benchmark::kMillisecond);

void BM_CombineMeshes(benchmark::State& state)
{
    constexpr int kMeshes = 1000;
    StartClasses();
    {
        // A small box: 24 vertices with normals and uvs, 12 triangles.
        Mesh* box = NewResetObject<Mesh>();
        std::vector<Vector3f> positions, normals;
        std::vector<Vector2f> uvs;
        std::vector<UInt32> indices;
        // The six faces are parallel unit squares at z = 0 to 5, all with the same normal. What
        // matters here is the amount of data, not a closed shape.
        for (int face = 0; face < 6; ++face)
        {
            for (int corner = 0; corner < 4; ++corner)
            {
                // The low bit of corner is x and the high bit is y, so corners 0 to 3 are (0,0),
                // (1,0), (0,1) and (1,1). The uvs follow the same rule.
                positions.push_back(Vector3f(float(corner & 1), float(corner >> 1), float(face)));
                normals.push_back(Vector3f(0, 0, 1));
                uvs.push_back(Vector2f(float(corner & 1), float(corner >> 1)));
            }
            const UInt32 first = UInt32(face * 4);
            // Two triangles share the edge between the second and third corners: face 2 starts at
            // vertex 8 and gives 8, 9, 10 and 10, 9, 11.
            indices.insert(indices.end(), {first, first + 1, first + 2, first + 2, first + 1, first + 3});
        }
        box->SetVertices(positions.data(), 24);
        box->SetNormals(normals.data(), 24);
        box->SetUv(0, uvs.data(), 24);
        box->SetIndicesForScript(indices.data(), int(indices.size()), 0, false);
        std::vector<MeshCombineItem> items(kMeshes);
        for (int i = 0; i < kMeshes; ++i)
        {
            // All the items point at one box and differ only in their matrix, which places them in
            // rows of 32: item 33 goes to (1, 1, 0).
            items[std::size_t(i)].mesh = box;
            items[std::size_t(i)].transform.MakeTranslation(Vector3f(float(i % 32), float(i / 32), 0));
        }
        Mesh* target = NewResetObject<Mesh>();
        // A vertex takes 32 bytes (12 position, 12 normal, 8 uv) and an index 2, so each box is
        // 768 + 72 = 840 bytes and the whole output 840,000. Two-byte indices suffice for the
        // 24,000 vertices; beyond 65,536 vertices this sum would no longer hold.
        const std::size_t outputBytes = std::size_t(kMeshes) * (24 * 32 + 36 * 2);
        // Both buffers are written here, before the clock starts, so the first memcpy does not pay
        // for touching fresh memory.
        std::vector<UInt8> source(outputBytes, 1), copy(outputBytes);
        double combineSeconds = 0, copySeconds = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            // The same target is combined into on every iteration, so passes after the first work
            // on a mesh that already holds a result.
            CombineMeshes(items.data(), kMeshes, *target, true, true);
            benchmark::DoNotOptimize(target->GetVertexData().GetDataPtr());
            combineSeconds += SecondsSince(start);
            start = std::chrono::steady_clock::now();
            std::memcpy(copy.data(), source.data(), outputBytes);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
            copySeconds += SecondsSince(start);
        }
        const double iterations = double(state.iterations());
        state.counters["combine_ms"] = combineSeconds * 1e3 / iterations;
        state.counters["memcpy_ms"] = copySeconds * 1e3 / iterations;
        state.counters["ratio"] = combineSeconds / copySeconds;
        // A combine that failed or skipped items would look fast; the count must be 1,000 times
        // 24, or 24,000.
        if (target->GetVertexCount() != kMeshes * 24)
            state.SkipWithError("the meshes were not combined");
    }
    StopClasses();
}
BENCHMARK(BM_CombineMeshes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
