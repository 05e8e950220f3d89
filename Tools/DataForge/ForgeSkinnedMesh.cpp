/*
 * Generates a tapering tube skinned to a vertical chain of bones, and a clip that swings the
 * chain. Mesh, bone offsets and clip all divide the height by the same bone count, raised to at
 * least 1, so they agree only when given the same description. The bone path names the transform
 * that each curve drives, so the caller's hierarchy has to use the names and offsets made here.
 */
#include "Tools/DataForge/ForgeSkinnedMesh.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Vector2.h"
#include "Tools/DataForge/ForgeAnimationClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// The influences of a vertex at height y, in bone lengths from the base: the bones whose segments lie nearest,
// weighted by how close the vertex is to each segment's middle, strongest first.
BoneInfluence InfluenceAt(float bones, int boneCount, int bonesPerVertex)
{
    struct Candidate
    {
        int bone;
        float weight;
    };
    std::vector<Candidate> candidates;
    for (int bone = 0; bone < boneCount; ++bone)
    {
        // The weight falls linearly from 1.5 at a segment's middle to 0 at one and a half bone
        // lengths away. At 1.25 the first three bones get 0.75, 1.25 and 0.25; with two
        // influences, bone 1 ends with 0.625 and bone 0 with 0.375.
        const float distance = std::fabs(bones - (float(bone) + 0.5f));
        candidates.push_back({bone, std::max(0.0f, 1.5f - distance)});
    }
    // A stable sort keeps the lower bone first on ties, which occur at every joint between two
    // bones.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    BoneInfluence influence;
    const int used = std::min<int>(bonesPerVertex, int(candidates.size()));
    float sum = 0.0f;
    for (int k = 0; k < used; ++k)
        sum += candidates[std::size_t(k)].weight;
    // Dividing by the sum of the kept weights makes them add up to 1 after the weaker bones are
    // dropped. The zero-sum case gives the first bone full weight instead of dividing by zero.
    for (int k = 0; k < used; ++k)
    {
        influence.boneIndex[k] = candidates[std::size_t(k)].bone;
        influence.weight[k] = sum > 0.0f ? candidates[std::size_t(k)].weight / sum : (k == 0 ? 1.0f : 0.0f);
    }
    return influence;
}
} // namespace

void FillTentacleMesh(Mesh& mesh, const TentacleForge& tentacle)
{
    // The minimums keep the divisions below away from zero and give the tube at least a triangular
    // cross-section.
    const int rings = std::max(tentacle.rings, 1);
    const int sides = std::max(tentacle.sides, 3);
    const int boneCount = std::max(tentacle.boneCount, 1);
    const int around = sides + 1; // the seam's vertices are doubled so the uv wraps
    const int vertexCount = (rings + 1) * around;

    std::vector<Vector3f> positions, normals;
    std::vector<Vector2f> uvs;
    std::vector<BoneInfluence> skin;
    for (int ring = 0; ring <= rings; ++ring)
    {
        const float v = float(ring) / float(rings);
        const float y = v * tentacle.height;
        const float radius = tentacle.radius * (1.0f - 0.5f * v);
        // The influence depends on height alone, so one result serves the whole ring. With 16
        // rings and 4 bones, ring 4 lies at 1.0 bone lengths, where bones 0 and 1 share it
        // equally.
        const BoneInfluence influence = InfluenceAt(v * float(boneCount), boneCount, tentacle.bonesPerVertex);
        for (int side = 0; side < around; ++side)
        {
            const float u = float(side) / float(sides);
            const float angle = 2.0f * std::numbers::pi_v<float> * u;
            const Vector3f outward(std::cos(angle), 0.0f, std::sin(angle));
            positions.push_back(Vector3f(outward.x * radius, y, outward.z * radius));
            normals.push_back(outward);
            uvs.push_back(Vector2f(u, v));
            skin.push_back(influence);
        }
    }
    // Two triangles per quad, wound so that (p1 - p0) x (p2 - p0) points out of the tentacle.
    std::vector<UInt32> indices;
    for (int ring = 0; ring < rings; ++ring)
    {
        for (int side = 0; side < sides; ++side)
        {
            // Rows are around vertices apart, not sides. With 10 sides, ring 1 and side 2 give a =
            // 13, b = 14, c = 24 and d = 25; the last side ends on the doubled seam vertex, so no
            // index wraps.
            const UInt32 a = UInt32(ring * around + side);
            const UInt32 b = a + 1;
            const UInt32 c = a + UInt32(around);
            const UInt32 d = c + 1;
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    }

    mesh.Clear();
    mesh.SetVertices(positions.data(), vertexCount);
    mesh.SetNormals(normals.data(), vertexCount);
    mesh.SetUv(0, uvs.data(), vertexCount);
    mesh.SetIndicesForScript(indices.data(), int(indices.size()), 0, false);
    mesh.SetBoneWeights(skin.data(), vertexCount);
    std::vector<Matrix4x4f> bindPoses(std::size_t(boneCount), Matrix4x4f::identity);
    // Each translation cancels the summed offsets of the unrotated chain, so the mesh keeps its
    // shape at rest. For height 2 and 4 bones, bone 3 stands at 1.5 and its bind pose moves down
    // by 1.5.
    for (int bone = 0; bone < boneCount; ++bone)
        bindPoses[std::size_t(bone)].MakeTranslation(
            Vector3f(0.0f, -tentacle.height * float(bone) / float(boneCount), 0.0f));
    mesh.SetBindposes(bindPoses.data(), boneCount);
    mesh.RecalculateBounds();
}

EngineString TentacleBoneName(int bone)
{
    return EngineString(("Bone" + std::to_string(bone)).c_str());
}

EngineString TentacleBonePath(int bone)
{
    // The names must match TentacleBoneName; bone 2 gives "Bone0/Bone1/Bone2".
    std::string path;
    for (int i = 0; i <= bone; ++i)
        path += (i == 0 ? "Bone" : "/Bone") + std::to_string(i);
    return EngineString(path.c_str());
}

Vector3f TentacleBoneOffset(const TentacleForge& tentacle, int bone)
{
    return bone == 0 ? Vector3f::zero : Vector3f(0.0f, tentacle.height / float(std::max(tentacle.boneCount, 1)), 0.0f);
}

// Samples a sine wave into rotation keys for each bone. The rotations are local, so the turns of
// lower bones add to those above. The period is a divisor and must not be zero.
AnimationClip* ForgeTentacleSway(const TentacleForge& tentacle, float period, float degrees)
{
    AnimationClipForge sway;
    sway.name = "Sway";
    sway.wrapMode = kWrapModeLoop;
    sway.bounds =
        AABB(Vector3f(0, 0.5f * tentacle.height, 0), Vector3f(tentacle.height, tentacle.height, tentacle.height));
    const float amplitude = degrees * std::numbers::pi_v<float> / 180.0f;
    // Nine keys make eight equal steps, and the last key repeats the first one's pose so the loop
    // closes.
    constexpr int kKeys = 9;
    for (int bone = 0; bone < std::max(tentacle.boneCount, 1); ++bone)
    {
        ForgedCurve z{TentacleBonePath(bone), 4, EngineString("localRotation.z"), {}};
        ForgedCurve w{TentacleBonePath(bone), 4, EngineString("localRotation.w"), {}};
        ForgedCurve x{TentacleBonePath(bone), 4, EngineString("localRotation.x"), {}};
        ForgedCurve y{TentacleBonePath(bone), 4, EngineString("localRotation.y"), {}};
        // Each bone lags the one below by an eighth of the period, so the sway travels up.
        const float lag = 0.25f * std::numbers::pi_v<float> * float(bone);
        for (int key = 0; key < kKeys; ++key)
        {
            const float time = period * float(key) / float(kKeys - 1);
            // The lag equals one key step: bone 0 peaks at key 2 and bone 1 at key 3, which is
            // 0.75 and 1.125 seconds for a period of 3.
            const float angle = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * time / period - lag);
            // A quaternion about z holds the sine and cosine of half the angle; at 25 degrees z
            // peaks near 0.216 with w near 0.976.
            z.keys.push_back(Keyframe(time, std::sin(0.5f * angle)));
            w.keys.push_back(Keyframe(time, std::cos(0.5f * angle)));
        }
        // x and y stay zero for a pure z turn, and their two keys span the same period as the
        // other curves.
        x.keys = {Keyframe(0, 0), Keyframe(period, 0)};
        y.keys = {Keyframe(0, 0), Keyframe(period, 0)};
        for (ForgedCurve* curve : {&x, &y, &z, &w})
        {
            curve->preWrapMode = curve->postWrapMode = kWrapModeLoop;
            sway.curves.push_back(*curve);
        }
    }
    return ForgeAnimationClip(sway);
}
