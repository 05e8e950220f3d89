// The mesh combiner: strips joined with degenerate triangles, a list among strips turning all into lists, matrices,
// channels a source lacks, concatenated skins and bind poses, one submesh per source, and the refusals that leave
// the target as it was.

#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector4.h"
#include "Testing/LogCapture.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
const char* const kSource = "Runtime/Filters/Mesh/MeshCombiner";

class MeshCombinerTest : public MeshTest
{
protected:
    // A mesh of n vertices along x (at x = first, first + 1, ...) and one submesh of the indices, a strip or a list.
    static Mesh* Line(int n, const std::vector<UInt16>& indices, bool strip, float first = 0.0f)
    {
        Mesh* mesh = NewMesh();
        std::vector<Vector3f> positions;
        for (int i = 0; i < n; ++i)
            positions.push_back(Vector3f(first + float(i), 0, 0));
        mesh->SetVertices(positions.data(), n);
        mesh->SetIndices(indices.data(), int(indices.size()), 0, kMeshIndices16Bit | (strip ? kMeshIndicesStrip : 0));
        return mesh;
    }
    static std::vector<UInt16> Sequence(int n)
    {
        std::vector<UInt16> s(static_cast<std::size_t>(n));
        std::iota(s.begin(), s.end(), UInt16(0));
        return s;
    }
    static std::vector<UInt16> IndicesOf(const Mesh& mesh, int subMesh)
    {
        const UInt16* first = mesh.GetSubMeshIndices(subMesh);
        return std::vector<UInt16>(first, first + mesh.GetSubMeshFast(subMesh).indexCount);
    }
    static MeshCombineItem Item(Mesh* mesh, int subMesh = 0, const Matrix4x4f& transform = Matrix4x4f::identity)
    {
        MeshCombineItem item;
        item.mesh = mesh;
        item.subMeshIndex = subMesh;
        item.transform = transform;
        return item;
    }
};
} // namespace

TEST_F(MeshCombinerTest, StripsJoinIntoOneStripWithDegenerateTriangles)
{
    const struct
    {
        int first, second;
        std::vector<UInt16> joined;
    } cases[] = {
        // An odd strip gets its last index and the next first index, the first twice, so both keep their winding.
        {5, 4, {0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 7, 8}},
        {4, 4, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        Mesh* a = Line(c.first, Sequence(c.first), true);
        Mesh* b = Line(c.second, Sequence(c.second), true, 10.0f);
        Mesh* target = NewMesh("combined");
        const MeshCombineItem items[] = {Item(a), Item(nullptr), Item(b)};
        ASSERT_TRUE(CombineMeshes(items, 3, *target, true, true));
        ASSERT_EQ(target->GetSubMeshCount(), 1);
        EXPECT_NE(target->GetSubMeshFast(0).isTriStrip, 0u);
        EXPECT_EQ(IndicesOf(*target, 0), c.joined);
        EXPECT_EQ(target->GetSubMeshFast(0).triangleCount, UInt32(c.first - 2 + c.second - 2));
        EXPECT_EQ(target->GetVertexCount(), c.first + c.second);
        EXPECT_EQ(target->GetVertexBegin()[c.first], Vector3f(10, 0, 0));
    }
}

TEST_F(MeshCombinerTest, OneListAmongStripsMakesEveryPartAList)
{
    Mesh* strip = Line(4, {0, 1, 2, 3}, true);
    Mesh* list = Line(3, {0, 1, 2}, false);
    Mesh* target = NewMesh("combined");
    const MeshCombineItem items[] = {Item(strip), Item(list)};
    ASSERT_TRUE(CombineMeshes(items, 2, *target, true, false));
    ASSERT_EQ(target->GetSubMeshCount(), 1);
    EXPECT_EQ(target->GetSubMeshFast(0).isTriStrip, 0u);
    EXPECT_EQ(IndicesOf(*target, 0), (std::vector<UInt16>{0, 1, 2, 2, 1, 3, 4, 5, 6}));
    EXPECT_EQ(target->GetSubMeshFast(0).triangleCount, 3u);

    // Unmerged: one submesh per source, each over its own vertices.
    ASSERT_TRUE(CombineMeshes(items, 2, *target, false, false));
    ASSERT_EQ(target->GetSubMeshCount(), 2);
    EXPECT_EQ(IndicesOf(*target, 1), (std::vector<UInt16>{4, 5, 6}));
    EXPECT_EQ(target->GetSubMeshFast(1).firstVertex, 4u);
    EXPECT_EQ(target->GetSubMeshFast(1).vertexCount, 3u);
    EXPECT_EQ(target->GetSubMeshFast(1).firstByte, 12u);
}

TEST_F(MeshCombinerTest, MatricesPlaceVerticesAndTurnDirectionsWithoutScale)
{
    Mesh* a = Line(3, {0, 1, 2}, false);
    const Vector3f normals[3] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    const Vector4f tangents[3] = {{0, 1, 0, -1}, {0, 1, 0, -1}, {0, 1, 0, -1}};
    a->SetNormals(normals, 3);
    a->SetTangents(tangents, 3);
    Mesh* bare = Line(3, {0, 1, 2}, false);
    const Vector2f uvs[3] = {{0.5f, 0.5f}, {1, 1}, {0, 1}};
    bare->SetUv(0, uvs, 3);
    const ColorRGBA32 colors[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    bare->SetColors32(colors, 3);

    // Scaled by 2, turned a quarter about z, moved up 5.
    Matrix4x4f transform;
    const float s = std::sqrt(0.5f);
    transform.MakeTranslationRotationScale(Vector3f(0, 5, 0), Quaternionf(0, 0, s, s), Vector3f(2, 2, 2));
    Mesh* target = NewMesh("combined");
    const MeshCombineItem items[] = {Item(a, 0, transform), Item(bare)};
    ASSERT_TRUE(CombineMeshes(items, 2, *target, true, true));
    ASSERT_EQ(target->GetVertexCount(), 6);
    const Vector3f moved = target->GetVertexBegin()[1];
    EXPECT_NEAR(moved.x, 0.0f, 1e-5f);
    EXPECT_NEAR(moved.y, 7.0f, 1e-5f);
    const Vector3f normal = target->GetNormalBegin()[0];
    EXPECT_NEAR(normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
    const Vector4f tangent = target->GetTangentBegin()[0];
    EXPECT_NEAR(tangent.x, -1.0f, 1e-5f);
    EXPECT_EQ(tangent.w, -1.0f);

    // What a source lacks: (0, 1, 0) normals, (1, 0, 0, 1) tangents, zero uvs, opaque white.
    EXPECT_EQ(target->GetNormalBegin()[4], Vector3f(0, 1, 0));
    EXPECT_EQ(target->GetTangentBegin()[4], Vector4f(1, 0, 0, 1));
    EXPECT_EQ(target->GetUvBegin(0)[0], Vector2f(0, 0));
    EXPECT_EQ(target->GetUvBegin(0)[4], Vector2f(1, 1));
    EXPECT_EQ(target->GetColorBegin()[0], ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(target->GetColorBegin()[5], ColorRGBA32(9, 10, 11, 12));
    EXPECT_NEAR(target->GetBounds().GetMax().y, 9.0f, 1e-4f);
}

// An unskinned mesh between skinned ones gets zero weights; later influences stay on their own vertices with bone
// indices shifted past the bind poses before them, those of a mesh with bind poses but no skin included.
TEST_F(MeshCombinerTest, SkinsAndBindPosesAreConcatenated)
{
    auto skinned = [&](int bindPoses, SInt32 bone)
    {
        Mesh* mesh = Line(3, {0, 1, 2}, false);
        std::vector<BoneInfluence> skin(3, BoneInfluence{{1, 0, 0, 0}, {bone, 0, 0, 0}});
        EXPECT_TRUE(mesh->SetBoneWeights(skin.data(), 3));
        std::vector<Matrix4x4f> poses(std::size_t(bindPoses), Matrix4x4f::identity);
        for (int i = 0; i < bindPoses; ++i)
            poses[std::size_t(i)].MakeTranslation(Vector3f(float(bindPoses * 10 + i), 0, 0));
        mesh->SetBindposes(poses.data(), bindPoses);
        return mesh;
    };
    Mesh* first = skinned(2, 1);
    Mesh* plain = Line(3, {0, 1, 2}, false);
    Mesh* posesOnly = Line(3, {0, 1, 2}, false);
    const Matrix4x4f pose = Matrix4x4f::identity;
    posesOnly->SetBindposes(&pose, 1);
    Mesh* last = skinned(1, 0);
    Mesh* target = NewMesh("combined");
    const MeshCombineItem items[] = {Item(first), Item(plain), Item(posesOnly), Item(last)};
    ASSERT_TRUE(CombineMeshes(items, 4, *target, true, false));

    ASSERT_EQ(target->GetSkin().size(), 12u);
    EXPECT_EQ(target->GetSkin()[0].boneIndex[0], 1);
    EXPECT_EQ(target->GetSkin()[3].weight[0], 0.0f);
    EXPECT_EQ(target->GetSkin()[9].boneIndex[0], 3);
    EXPECT_EQ(target->GetSkin()[9].weight[0], 1.0f);
    ASSERT_EQ(target->GetBindposes().size(), 4u);
    EXPECT_EQ(target->GetBindposes()[1].GetPosition().x, 21.0f);
    EXPECT_EQ(target->GetBindposes()[3].GetPosition().x, 10.0f);
}

TEST_F(MeshCombinerTest, RefusalsLeaveTheTargetAsItWas)
{
    Mesh* strip = Line(4, {0, 1, 2, 3}, true);
    Mesh* list = Line(3, {0, 1, 2}, false);
    Mesh* big = Line(40000, {0, 1, 2}, false);
    Mesh* target = Line(3, {0, 1, 2}, false, 7.0f);
    const struct
    {
        const char* what;
        std::vector<MeshCombineItem> items;
        const char* message;
    } cases[] = {
        {"target among the sources",
         {Item(strip), Item(target)},
         "Output mesh can't be the same as one of the input meshes!"},
        {"strip submesh out of range", {Item(strip, 1)}, "Submesh index out of range: 1!"},
        {"list submesh out of range", {Item(list), Item(strip, -1)}, "Submesh index out of range!"},
        // 16-bit indices would wrap onto the first vertices.
        {"more vertices than indices address", {Item(big), Item(big)}, "Combined mesh would have 80000 vertices"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_FALSE(CombineMeshes(c.items.data(), int(c.items.size()), *target, true, true));
        EXPECT_TRUE(log.Holds(c.message, kSource)) << log.Text();
        EXPECT_EQ(target->GetVertexCount(), 3);
        EXPECT_EQ(target->GetVertexBegin()[0], Vector3f(7, 0, 0));
        EXPECT_EQ(IndicesOf(*target, 0), (std::vector<UInt16>{0, 1, 2}));
    }
}

TEST_F(MeshCombinerTest, StaticBatchVerticesAreInWorldSpaceWithTheLightmapTiling)
{
    Mesh* lit = Line(3, {0, 1, 2}, false);
    const Vector3f normals[3] = {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}};
    lit->SetNormals(normals, 3);
    const Vector2f uvs[3] = {{1, 1}, {0, 0}, {0.5f, 0.5f}};
    lit->SetUv(0, uvs, 3);
    Mesh* bare = Line(2, {}, false);

    BatchMeshItem items[2];
    items[0].mesh = lit;
    // Stretched 2 along x and moved: the normal follows the inverse transpose, (0.5, 1, 0) normalized.
    items[0].transform.MakeTranslationRotationScale(Vector3f(0, 0, 3), Quaternionf::identity(), Vector3f(2, 1, 1));
    items[0].lightmapTilingOffset = Vector4f(0.5f, 0.5f, 0.5f, 0.0f);
    items[1].mesh = bare;
    Mesh* combined = NewMesh("batch");
    LogCapture log;
    CombineMeshVerticesForStaticBatching(items, 2, "Combined Mesh", *combined);
    EXPECT_STREQ(combined->GetName(), "Combined Mesh");
    ASSERT_EQ(combined->GetVertexCount(), 5);
    EXPECT_EQ(combined->GetVertexBegin()[1], Vector3f(2, 0, 3));
    const Vector3f normal = combined->GetNormalBegin()[0];
    EXPECT_NEAR(normal.x, 0.5f / std::sqrt(1.25f), 1e-5f);
    EXPECT_NEAR(normal.y, 1.0f / std::sqrt(1.25f), 1e-5f);
    EXPECT_EQ(combined->GetNormalBegin()[3], Vector3f(0, 1, 0));
    // Lightmap scale (0.5, 0.5) and offset (0.5, 0) take uv (1, 1) to (1, 0.5); uv0 stays as it was.
    EXPECT_EQ(combined->GetUvBegin(1)[0], Vector2f(1.0f, 0.5f));
    EXPECT_EQ(combined->GetUvBegin(0)[0], Vector2f(1, 1));
    // The mesh without any uv is named in the log and gets zeros.
    EXPECT_TRUE(log.Holds("Mesh has no UV (texture coordinates) data.", kSource)) << log.Text();
    EXPECT_EQ(combined->GetUvBegin(1)[4], Vector2f(0, 0));
}

TEST_F(MeshCombinerTest, StaticBatchIndicesGetOneSubmeshPerSourceAndFlipWhenMirrored)
{
    Mesh* list = Line(6, {0, 1, 2, 3, 4, 5}, false);
    Mesh* strip = Line(4, {0, 1, 2, 3}, true);
    Mesh* combined = NewMesh("batch");
    BatchMeshItem vertices[2];
    vertices[0].mesh = list;
    vertices[1].mesh = strip;
    CombineMeshVerticesForStaticBatching(vertices, 2, "Combined Mesh", *combined);

    // Lists: a flipped list is reversed; a flipped strip, turned into its list, too.
    std::vector<BatchSubMeshItem> items(4);
    items[0] = {list, 0, 0, true};
    items[1] = {strip, 6, 0, false};
    items[2] = {nullptr, 0, 0, false}; // no mesh: an empty submesh
    items[3] = {strip, 6, 3, false};   // no such submesh: an empty submesh
    CombineMeshIndicesForStaticBatching(items.data(), 4, true, *combined);
    ASSERT_EQ(combined->GetSubMeshCount(), 4);
    EXPECT_EQ(IndicesOf(*combined, 0), (std::vector<UInt16>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(IndicesOf(*combined, 1), (std::vector<UInt16>{6, 7, 8, 8, 7, 9}));
    EXPECT_EQ(combined->GetSubMeshFast(2).indexCount, 0u);
    EXPECT_EQ(combined->GetSubMeshFast(3).indexCount, 0u);

    // Only strips, and strips asked for: a flipped strip starts with its first index twice.
    const BatchSubMeshItem strips[] = {{strip, 6, 0, true}, {strip, 6, 0, false}};
    CombineMeshIndicesForStaticBatching(strips, 2, true, *combined);
    ASSERT_EQ(combined->GetSubMeshCount(), 2);
    EXPECT_NE(combined->GetSubMeshFast(0).isTriStrip, 0u);
    EXPECT_EQ(IndicesOf(*combined, 0), (std::vector<UInt16>{6, 6, 7, 8, 9}));
    EXPECT_EQ(IndicesOf(*combined, 1), (std::vector<UInt16>{6, 7, 8, 9}));
    EXPECT_EQ(combined->GetSubMeshFast(1).firstVertex, 6u);
}
