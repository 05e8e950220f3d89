/*
 * Compresses meshes into packed bit vectors, checks the stored integers and bit widths, and
 * decodes them into other meshes to see how closely each channel returns. Most tests start from a
 * mesh filled here or by the fixture, while a few pack vectors by hand to give the decoder input
 * of an exact shape. Positions decide the vertex count, and the other per-vertex vectors must
 * agree with it. Inconsistent vectors must be refused before the target mesh is touched, and the
 * last test pins the order and layout in which the vectors are serialized.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Runtime/Math/Vector4.h"
#include "Testing/LogCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
const char* const kSource = "Runtime/Filters/Mesh/CompressedMesh";

UInt32 Mask(std::initializer_list<int> channels)
{
    UInt32 mask = 0;
    for (int channel : channels)
        mask |= 1u << channel;
    return mask;
}

// Indexing steps by the vertex stride and not by the size of T, so a UInt8 iterator over the
// colours lands on the first of each vertex's four bytes.
template <class T> StrideIterator<T> Channel(Mesh& mesh, int channel)
{
    return mesh.GetVertexDataForWriting().MakeStrideIterator<T>(channel);
}

std::vector<UInt32> Unpacked(const PackedIntVector& vector)
{
    std::vector<UInt32> values(vector.m_NumItems);
    vector.UnpackInts(values.data());
    return values;
}
} // namespace

class CompressedMeshTest : public MeshTest
{
protected:
    // Three vertices with every channel, two triangles' worth of indices and a skin.
    static Mesh* NewFullMesh()
    {
        Mesh* mesh = NewMesh("full");
        // The channels must exist before they are written below, because the iterators point
        // straight into the vertex data.
        mesh->ResizeVertices(3, kAllVertexChannelsMask);
        // The coordinates of all axes together span -1 ... 3. That range of 4 sets the size of a
        // position step.
        const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 2, 3), Vector3f(-1, 0.5f, 2)};
        // Unit vectors with a positive, a negative and a zero z. Only x and y are packed as
        // numbers, so z must be recoverable from the unit length and a sign.
        const Vector3f normals[] = {Vector3f(0.6f, 0, 0.8f), Vector3f(0, 0.6f, -0.8f), Vector3f(1, 0, 0)};
        const Vector4f tangents[] = {Vector4f(0, 1, 0, 1), Vector4f(0.8f, 0, 0.6f, -1), Vector4f(0, 0, -1, 1)};
        const UInt8 colors[3][4] = {{0x11, 0x22, 0x33, 0x44}, {0xFF, 0, 0x80, 0x01}, {0, 0, 0, 0}};
        for (int i = 0; i < 3; ++i)
        {
            Channel<Vector3f>(*mesh, kVertexChannelPosition)[i] = positions[i];
            Channel<Vector3f>(*mesh, kVertexChannelNormal)[i] = normals[i];
            Channel<Vector4f>(*mesh, kVertexChannelTangent)[i] = tangents[i];
            std::memcpy(&Channel<UInt8>(*mesh, kVertexChannelColor)[i], colors[i], 4);
            Channel<Vector2f>(*mesh, kVertexChannelTexCoord0)[i] = Vector2f(float(i) * 0.5f, 1.0f - float(i) * 0.5f);
            Channel<Vector2f>(*mesh, kVertexChannelTexCoord1)[i] = Vector2f(float(i) * 0.25f, 0.0f);
        }
        const UInt16 indices[] = {0, 1, 2, 2, 1, 0};
        // The index buffer holds bytes: six 16-bit indices make 12.
        mesh->GetIndexBufferForWriting().assign(reinterpret_cast<const UInt8*>(indices),
                                                reinterpret_cast<const UInt8*>(indices + 6));
        BoneInfluence skin[3] = {};
        for (int i = 0; i < 3; ++i)
        {
            skin[i].weight[0] = 0.5f;
            skin[i].weight[1] = 0.5f;
            // The bones differ from vertex to vertex, so a decoder that lost its place in the skin
            // would show up.
            skin[i].boneIndex[0] = i;
            skin[i].boneIndex[1] = i + 1;
        }
        mesh->SetBoneWeights(skin, 3);
        return mesh;
    }

    static CompressedMesh Compressed(const Mesh& mesh, int level = 1)
    {
        CompressedMesh compressed;
        compressed.Compress(mesh, level);
        return compressed;
    }
};

TEST_F(CompressedMeshTest, EveryChannelSurvivesQuantization)
{
    Mesh* source = NewFullMesh();
    const CompressedMesh compressed = Compressed(*source);
    EXPECT_EQ(compressed.m_Vertices.m_BitSize, 20);
    // Three vertices with two sets of two coordinates each.
    EXPECT_EQ(compressed.m_UV.m_NumItems, 12u); // uv0 and uv1: 4 values per vertex, one shared range
    EXPECT_TRUE(compressed.m_BindPoses.IsEmpty());
    EXPECT_EQ(compressed.m_Normals.m_BitSize, 8);
    // A sign is 1 only for z above zero, so the third normal, with z exactly 0, stores 0.
    EXPECT_EQ(Unpacked(compressed.m_NormalSigns), (std::vector<UInt32>{1, 0, 0}));
    // Two flags per tangent, z and then w. The first tangent has z 0 and w 1, giving 0, 1; the
    // second has z 0.6 and w -1, giving 1, 0.
    EXPECT_EQ(Unpacked(compressed.m_TangentSigns), (std::vector<UInt32>{0, 1, 1, 0, 0, 1}));
    // The four colour bytes are read as one little-endian integer, so 11 22 33 44 becomes
    // 0x44332211.
    EXPECT_EQ(Unpacked(compressed.m_Colors), (std::vector<UInt32>{0x44332211, 0x018000FF, 0}));
    EXPECT_EQ(Unpacked(compressed.m_Triangles), (std::vector<UInt32>{0, 1, 2, 2, 1, 0}));

    Mesh* mesh = NewMesh("copy");
    ASSERT_TRUE(compressed.Decompress(*mesh));
    ASSERT_EQ(mesh->GetVertexCount(), 3);
    EXPECT_EQ(mesh->GetAvailableChannels(), UInt32(kAllVertexChannelsMask));
    EXPECT_EQ(mesh->GetIndexBuffer().size(), 12u);
    EXPECT_EQ(std::memcmp(mesh->GetIndexBuffer().data(), source->GetIndexBuffer().data(), 12), 0);
    const float positionStep = 4.0f / float((1 << 20) - 1);
    const float uvStep = 1.0f / float((1 << 16) - 1);
    // Wider than one 8-bit step because z is rebuilt from x and y, which magnifies their error.
    // For the tangent (0.8, 0, 0.6), an x that is off by 1/255 moves z by about 0.005.
    const float directionTolerance = 0.02f;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const Vector3f p = mesh->GetVertexBegin()[i], sp = source->GetVertexBegin()[i];
        EXPECT_NEAR(p.x, sp.x, positionStep);
        EXPECT_NEAR(p.y, sp.y, positionStep);
        EXPECT_NEAR(p.z, sp.z, positionStep);
        for (int set : {0, 1})
        {
            EXPECT_NEAR(mesh->GetUvBegin(set)[i].x, source->GetUvBegin(set)[i].x, uvStep);
            EXPECT_NEAR(mesh->GetUvBegin(set)[i].y, source->GetUvBegin(set)[i].y, uvStep);
        }
        const Vector3f n = mesh->GetNormalBegin()[i], sn = source->GetNormalBegin()[i];
        EXPECT_NEAR(n.x, sn.x, directionTolerance);
        EXPECT_NEAR(n.y, sn.y, directionTolerance);
        EXPECT_NEAR(n.z, sn.z, directionTolerance);
        const Vector4f t = mesh->GetTangentBegin()[i], st = source->GetTangentBegin()[i];
        EXPECT_NEAR(t.x, st.x, directionTolerance);
        EXPECT_NEAR(t.y, st.y, directionTolerance);
        EXPECT_NEAR(t.z, st.z, directionTolerance);
        // Exact, since w is kept as a sign and not quantized.
        EXPECT_EQ(t.w, st.w);
        EXPECT_EQ(std::memcmp(&Channel<UInt8>(*mesh, kVertexChannelColor)[i],
                              &Channel<UInt8>(*source, kVertexChannelColor)[i], 4),
                  0);
        const BoneInfluence& influence = mesh->GetSkin()[i];
        // 0.5 * 31 = 15.5 is cut to 15, which leaves 31 - 15 = 16 for the second weight.
        EXPECT_EQ(influence.weight[0], 15.0f / 31.0f);
        EXPECT_EQ(influence.weight[1], 16.0f / 31.0f); // the remainder goes to the last stored weight
        EXPECT_EQ(influence.boneIndex[0], i);
        EXPECT_EQ(influence.boneIndex[1], i + 1);
    }
}

TEST_F(CompressedMeshTest, OnlyLevelsOneToThreeKeepBits)
{
    Mesh* source = NewFullMesh();
    // 3 and 4 lie on either side of the limit, and 200 shows that levels far above it behave like
    // 4.
    for (int level : {1, 2, 3, 4, 200})
    {
        SCOPED_TRACE(level);
        const CompressedMesh compressed = Compressed(*source, level);
        const bool quantized = level <= 3;
        EXPECT_EQ(compressed.m_Vertices.m_BitSize, quantized ? 20 : 0);
        EXPECT_EQ(compressed.m_Normals.m_BitSize, quantized ? 8 : 0);
        EXPECT_EQ(compressed.m_Tangents.m_BitSize, quantized ? 8 : 0);
        // uv range 1: no adjustment.
        EXPECT_EQ(compressed.m_UV.m_BitSize, quantized ? 16 : 0);
    }
    // Without bits every position decodes to the start of the range.
    Mesh* mesh = NewMesh();
    // Decoding still succeeds with zero-width vectors. The start of the range is -1, the smallest
    // coordinate on any axis.
    ASSERT_TRUE(Compressed(*source, 4).Decompress(*mesh));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mesh->GetVertexBegin()[i].x, -1.0f);
}

TEST_F(CompressedMeshTest, UvOneWithoutUvZeroIsDroppedWithAnError)
{
    Mesh* source = NewMesh();
    // Second uv set without the first, a combination the packed layout cannot express: it holds
    // either two values per vertex for uv0 or four for both sets.
    source->ResizeVertices(2, Mask({kVertexChannelPosition, kVertexChannelTexCoord1}));
    Channel<Vector3f>(*source, kVertexChannelPosition)[0] = Vector3f(0, 0, 0);
    Channel<Vector3f>(*source, kVertexChannelPosition)[1] = Vector3f(1, 1, 1);
    Channel<Vector2f>(*source, kVertexChannelTexCoord1)[0] = Vector2f(0.5f, 0.5f);
    // Has to exist before the mesh is compressed, or the error would be logged unseen.
    LogCapture log;
    const CompressedMesh compressed = Compressed(*source);
    EXPECT_TRUE(log.Holds("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. "
                          "UVs will be dropped.",
                          kSource))
        << log.Text();
    EXPECT_TRUE(compressed.m_UV.IsEmpty());
    Mesh* mesh = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    EXPECT_EQ(mesh->GetAvailableChannels(), Mask({kVertexChannelPosition}));
}

TEST_F(CompressedMeshTest, UvZeroAloneKeepsTwoValuesPerVertex)
{
    Mesh* source = NewMesh();
    FillQuad(*source);
    const CompressedMesh compressed = Compressed(*source);
    EXPECT_EQ(compressed.m_UV.m_NumItems, 8u);
    Mesh* mesh = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    EXPECT_EQ(mesh->GetAvailableChannels(), Mask({kVertexChannelPosition, kVertexChannelTexCoord0}));
    // 1 is the top of the uv range and maps to the highest code, so it returns exactly.
    EXPECT_EQ(mesh->GetUvBegin(0)[2].x, 1.0f);
    EXPECT_EQ(mesh->GetUvBegin(0)[3].y, 1.0f);
}

TEST_F(CompressedMeshTest, SkinWeightsAreStoredInThirtyFirstsWithTheFourthImplied)
{
    // A weight is multiplied by 31 and truncated, and storing stops once the sum reaches 31 or
    // three weights are stored. After three weights with a smaller sum a fourth bone index follows
    // without a weight, and decoding gives it the rest: 12 + 9 + 6 = 27 leaves 4. With two
    // non-zero weights the last is raised instead: 0.25 * 31 is cut to 7 but stored as 8, since 23
    // + 8 = 31.
    const struct
    {
        const char* what;
        float weights[4];
        std::vector<UInt32> storedWeights;
        // As many indices as stored weights when these sum to 31, one more when the fourth weight
        // is implied.
        std::vector<UInt32> storedBones;
        float decoded[4];
        SInt32 decodedBones[4];
    } cases[] = {
        {"four zero weights: 31 on the first bone", {0, 0, 0, 0}, {31}, {10}, {1, 0, 0, 0}, {10, 0, 0, 0}},
        {"four non-zero: three stored, the fourth implied",
         {0.4f, 0.3f, 0.2f, 0.1f},
         {12, 9, 6},
         {10, 11, 12, 13},
         {12 / 31.0f, 9 / 31.0f, 6 / 31.0f, 4 / 31.0f},
         {10, 11, 12, 13}},
        {"exactly three non-zero, truncated sum 30: bone 3 takes the remainder",
         {0.5f, 0.3f, 0.2f, 0},
         {15, 9, 6},
         {10, 11, 12, 13},
         {15 / 31.0f, 9 / 31.0f, 6 / 31.0f, 1 / 31.0f},
         {10, 11, 12, 13}},
        {"two non-zero: the last stored weight takes the remainder",
         {0.75f, 0.25f, 0, 0},
         {23, 8},
         {10, 11},
         {23 / 31.0f, 8 / 31.0f, 0, 0},
         {10, 11, 0, 0}},
        {"a sum of 31 ends the vertex early",
         {0.6f, 0.45f, 0.2f, 0},
         {18, 13},
         {10, 11},
         {18 / 31.0f, 13 / 31.0f, 0, 0},
         {10, 11, 0, 0}},
        {"one full weight", {1, 0, 0, 0}, {31}, {10}, {1, 0, 0, 0}, {10, 0, 0, 0}},
    };
    // All cases as consecutive vertices of one mesh, so the decoder's walk crosses from vertex to vertex.
    const int count = int(std::size(cases));
    Mesh* source = NewMesh();
    source->ResizeVertices(count, Mask({kVertexChannelPosition}));
    std::vector<BoneInfluence> skin(count);
    std::vector<UInt32> allWeights, allBones;
    for (int i = 0; i < count; ++i)
    {
        std::copy_n(cases[i].weights, 4, skin[i].weight);
        // Real bones start at 10, so a decoded index of 0 marks a slot the decoder left empty.
        for (int j = 0; j < 4; ++j)
            skin[i].boneIndex[j] = 10 + j;
        // The expected vectors are plain concatenations with no count per vertex. A vertex ends
        // only where its weights reach 31 or its third weight is read, so one wrong sum would
        // shift all the vertices after it.
        allWeights.insert(allWeights.end(), cases[i].storedWeights.begin(), cases[i].storedWeights.end());
        allBones.insert(allBones.end(), cases[i].storedBones.begin(), cases[i].storedBones.end());
    }
    ASSERT_TRUE(source->SetBoneWeights(skin.data(), count));
    const CompressedMesh compressed = Compressed(*source);
    EXPECT_EQ(Unpacked(compressed.m_Weights), allWeights);
    EXPECT_EQ(Unpacked(compressed.m_BoneIndices), allBones);
    // Five bits hold 0 ... 31, exactly the range of a stored weight.
    EXPECT_EQ(compressed.m_Weights.m_BitSize, 5);

    Mesh* mesh = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    ASSERT_EQ(mesh->GetSkin().size(), UInt32(count));
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(cases[i].what);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_FLOAT_EQ(mesh->GetSkin()[i].weight[j], cases[i].decoded[j]) << j;
            EXPECT_EQ(mesh->GetSkin()[i].boneIndex[j], cases[i].decodedBones[j]) << j;
        }
    }
}

TEST_F(CompressedMeshTest, NormalsOffTheUnitDiscAreRenormalisedWithZeroZ)
{
    CompressedMesh compressed;
    const float positions[6] = {0, 0, 0, 1, 1, 1};
    // Three floats per item, 12 bytes from one item to the next, two items, 20 bits each. The
    // positions are needed even in a test of normals, because they give the vertex count that the
    // normals are checked against.
    compressed.m_Vertices.PackFloats(positions, 3, 12, 2, 20, false);
    // (1, 1) lies outside the unit disc; (0, 0) is straight along z, its sign 0 turning it to -z.
    const float pairs[4] = {1, 1, 0, 0};
    compressed.m_Normals.PackFloats(pairs, 2, 8, 2, 8, false);
    // The first sign is 1 although that normal ends with z 0, so the sign must have no effect
    // there.
    const UInt32 signs[2] = {1, 0};
    compressed.m_NormalSigns.PackInts(signs, 2);
    Mesh* mesh = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    const Vector3f outside = mesh->GetNormalBegin()[0];
    // 1 - 1 - 1 is negative and has no real square root, so z becomes 0 and (1, 1) is divided by
    // its length: 1 / sqrt(2) = sqrt(0.5).
    EXPECT_FLOAT_EQ(outside.x, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(outside.y, std::sqrt(0.5f));
    EXPECT_EQ(outside.z, 0.0f);
    const Vector3f down = mesh->GetNormalBegin()[1];
    EXPECT_EQ(down.x, 0.0f);
    EXPECT_EQ(down.y, 0.0f);
    EXPECT_EQ(down.z, -1.0f);
}

TEST_F(CompressedMeshTest, PositionsFromZeroToAThousandQuantizeInSteps)
{
    // About 0.00095, the width of one 20-bit step over a range of 1000.
    const double step = 1000.0 / double((1 << 20) - 1);
    // Both ends of the range, values between grid points, one just below the top, and one placed
    // on step 12345.
    const float xs[] = {0.0f, 1000.0f, 0.3f, 500.0f, 999.9999f, float(step * 12345.0)};
    Mesh* source = NewMesh();
    source->ResizeVertices(int(std::size(xs)), Mask({kVertexChannelPosition}));
    // With y at 0 and z mirroring x, all coordinates stay within 0 ... 1000, which keeps the
    // shared range at the exact values checked below.
    for (int i = 0; i < int(std::size(xs)); ++i)
        Channel<Vector3f>(*source, kVertexChannelPosition)[i] = Vector3f(xs[i], 0.0f, 1000.0f - xs[i]);
    const CompressedMesh compressed = Compressed(*source);
    EXPECT_EQ(compressed.m_Vertices.m_Start, 0.0f);
    EXPECT_EQ(compressed.m_Vertices.m_Range, 1000.0f);
    EXPECT_EQ(compressed.m_Vertices.m_BitSize, 20);
    Mesh* mesh = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    for (int i = 0; i < int(std::size(xs)); ++i)
    {
        SCOPED_TRACE(xs[i]);
        const float x = mesh->GetVertexBegin()[i].x;
        // On the grid of the 20-bit steps (decoded in single precision) ...
        const float q = float(std::round(x / step));
        EXPECT_EQ(x, q / (float((1 << 20) - 1) * (1.0f / 1000.0f)));
        // ... and at most one step below the source.
        EXPECT_LE(x, xs[i]);
        // Truncation can lose almost a whole step, where rounding to the nearest would lose at
        // most half. The extra hundredth leaves room for rounding in the arithmetic.
        EXPECT_LE(xs[i] - x, step * 1.01);
    }
    EXPECT_FLOAT_EQ(mesh->GetVertexBegin()[1].x, 1000.0f);
    EXPECT_EQ(mesh->GetVertexBegin()[0].x, 0.0f);
}

TEST_F(CompressedMeshTest, StoredBindPosesAreDecodedSixteenValuesAPose)
{
    CompressedMesh compressed;
    float values[32];
    for (int i = 0; i < 32; ++i)
        values[i] = float(i);
    // Sixteen floats per pose, 64 bytes from pose to pose, two poses. No positions are packed, so
    // a mesh without vertices must decode as well.
    compressed.m_BindPoses.PackFloats(values, 16, 64, 2, 32, false);
    Mesh* mesh = NewMesh();
    ASSERT_TRUE(compressed.Decompress(*mesh));
    ASSERT_EQ(mesh->GetBindposes().size(), 2u);
    // Value 31 is pose 1, element 15: 1 * 16 + 15.
    EXPECT_NEAR(mesh->GetBindposes()[1].m_Data[15], 31.0f, 1e-5f);
    EXPECT_NEAR(mesh->GetBindposes()[0].m_Data[3], 3.0f, 1e-5f);
}

TEST_F(CompressedMeshTest, DecodingOverAMeshReplacesItsSkin)
{
    Mesh* mesh = NewFullMesh();
    Mesh* plain = NewMesh();
    FillQuad(*plain);
    // The target starts with three skinned vertices and receives four without a skin. Influences
    // left behind would no longer match the vertex count.
    ASSERT_TRUE(Compressed(*plain).Decompress(*mesh));
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_TRUE(mesh->GetSkin().empty());
}

TEST_F(CompressedMeshTest, VectorsThatDisagreeAreRefusedBeforeTheMeshChanges)
{
    // Each case changes one part of an otherwise valid compressed mesh of three vertices, whose
    // skin is stored as six weights and six bone indices.
    const struct
    {
        const char* what;
        std::function<void(CompressedMesh&)> change;
    } cases[] = {
        {"bit size above 32", [](CompressedMesh& c) { c.m_Normals.m_BitSize = 33; }},
        {"integer bit size above 32", [](CompressedMesh& c) { c.m_Triangles.m_BitSize = 40; }},
        {"data shorter than its bits", [](CompressedMesh& c) { c.m_Vertices.m_Data.pop_back(); }},
        {"more items than data", [](CompressedMesh& c) { c.m_Colors.m_NumItems += 1; }},
        {"positions not a multiple of 3",
         [](CompressedMesh& c)
         {
             // Eight is not a multiple of three. The width of 0 means no bytes are needed, so the
             // refusal cannot come from data that is too short.
             c.m_Vertices.m_NumItems = 8;
             c.m_Vertices.m_BitSize = 0;
         }},
        {"uv neither 2 nor 4 per vertex",
         [](CompressedMesh& c)
         {
             // Nine values would be three per vertex. One bit each fits easily into the existing
             // data, which leaves the count as the only thing wrong.
             c.m_UV.m_NumItems = 9;
             c.m_UV.m_BitSize = 1;
         }},
        {"normals not 2 per vertex", [](CompressedMesh& c) { c.m_Normals.m_NumItems = 4; }},
        {"normal signs not 1 per vertex", [](CompressedMesh& c) { c.m_NormalSigns.m_NumItems = 2; }},
        {"tangents not 2 per vertex", [](CompressedMesh& c) { c.m_Tangents.m_NumItems = 2; }},
        {"tangent signs not 2 per vertex", [](CompressedMesh& c) { c.m_TangentSigns.m_NumItems = 5; }},
        {"colours not 1 per vertex", [](CompressedMesh& c) { c.m_Colors.m_NumItems = 2; }},
        {"skin walk past the vertices",
         [](CompressedMesh& c)
         {
             // A weight of 31 completes a vertex by itself, so four of them describe four vertices
             // where the mesh has three.
             const UInt32 weights[] = {31, 31, 31, 31};
             const UInt32 bones[] = {0, 1, 2, 3};
             c.m_Weights.PackInts(weights, 4);
             c.m_BoneIndices.PackInts(bones, 4);
         }},
        {"skin walk past the bone indices",
         [](CompressedMesh& c)
         {
             // The weights still call for six indices, so the last vertex finds none for its
             // second weight.
             const UInt32 bones[] = {0, 1, 2, 3, 4};
             c.m_BoneIndices.PackInts(bones, 5);
         }},
        {"implied fourth weight without its bone index",
         [](CompressedMesh& c)
         {
             // The sum is only 3, so a fourth weight of 28 is implied and needs a fourth bone
             // index, but only three are stored.
             const UInt32 weights[] = {1, 1, 1};
             const UInt32 bones[] = {0, 1, 2};
             c.m_Weights.PackInts(weights, 3);
             c.m_BoneIndices.PackInts(bones, 3);
         }},
        {"a count no container can hold",
         [](CompressedMesh& c)
         {
             // At zero width no amount of data contradicts the count, so it must be refused before
             // a buffer of that size is requested.
             c.m_Triangles.m_NumItems = 0xFFFFFFFF;
             c.m_Triangles.m_BitSize = 0;
         }},
    };
    Mesh* source = NewFullMesh();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Compressed afresh for each case, so that one change does not carry over into the next.
        CompressedMesh compressed = Compressed(*source);
        c.change(compressed);
        Mesh* mesh = NewMesh();
        FillQuad(*mesh);
        EXPECT_FALSE(compressed.Decompress(*mesh));
        // The vertex count is the telling check: the compressed mesh has three vertices and the
        // quad four, while both index buffers are 12 bytes long.
        EXPECT_EQ(mesh->GetVertexCount(), 4);
        EXPECT_EQ(mesh->GetIndexBuffer().size(), 12u);
    }
}

TEST_F(CompressedMeshTest, TypeTreeHoldsElevenPackedVectorsInStoredOrder)
{
    Mesh* mesh = NewFullMesh();
    mesh->SetMeshCompression(1);
    const TypeTree tree = transfertest::TreeOf(*mesh);
    const TypeTree* compressed = FindTypeTreeNodeByPath(tree, "m_CompressedMesh");
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->m_Type, "CompressedMesh");
    // The order belongs to the stored format: moving a vector in the transfer code changes how the
    // bytes of existing data are read.
    const std::vector<std::string> names = {"m_Vertices",    "m_UV",        "m_BindPoses",   "m_Normals",
                                            "m_Tangents",    "m_Weights",   "m_NormalSigns", "m_TangentSigns",
                                            "m_BoneIndices", "m_Triangles", "m_Colors"};
    std::vector<std::string> stored;
    for (const TypeTree& child : compressed->m_Children)
    {
        stored.push_back(child.m_Name.c_str());
        // Float and integer vectors share this type name although their fields differ, so only the
        // field lists compared below tell them apart.
        EXPECT_EQ(child.m_Type, "PackedBitVector") << child.m_Name.c_str();
    }
    EXPECT_EQ(stored, names);

    // name, type, padded after it
    using Field = std::tuple<std::string, std::string, bool>;
    auto fieldsOf = [&](const char* vector)
    {
        std::vector<Field> fields;
        for (const TypeTree& child : FindTypeTreeNodeByPath(*compressed, vector)->m_Children)
            fields.emplace_back(child.m_Name.c_str(), child.m_Type.c_str(), child.AlignsAfter());
        return fields;
    };
    // A float vector stores its range and start ahead of the data. The byte array and the
    // single-byte width are both followed by padding, which keeps the next field aligned.
    EXPECT_EQ(fieldsOf("m_Vertices"), (std::vector<Field>{{"m_NumItems", "UInt32", false},
                                                          {"m_Range", "float", false},
                                                          {"m_Start", "float", false},
                                                          {"m_Data", "vector", true},
                                                          {"m_BitSize", "UInt8", true}}));
    // An integer vector has no range or start, since its values are stored as they are.
    EXPECT_EQ(fieldsOf("m_Weights"),
              (std::vector<Field>{
                  {"m_NumItems", "UInt32", false}, {"m_Data", "vector", true}, {"m_BitSize", "UInt8", true}}));
}
