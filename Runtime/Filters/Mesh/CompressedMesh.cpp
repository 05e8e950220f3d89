/*
 * Quantizes a mesh's vertex channels, indices and skin into packed vectors and rebuilds a mesh
 * from them. Directions are kept as x and y with the sign of z apart, and bone weights as whole
 * 31ths, with a fourth weight implied by the other three. The rebuild checks the counts against
 * the vertex count taken from the positions, tries the skin walk without writing, and then waits
 * for the device and changes the mesh. Allocations after that point can still fail and return
 * false with the mesh partly written. The trial walk and the real one must step through weights
 * and bone indices in the same way.
 */
#include "Runtime/Filters/Mesh/CompressedMesh.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
// Weights are stored in 31ths so that they take 5 bits.
const UInt32 kWeightUnits = 31;

// Byte sizes beyond what the engine's containers can address are refused before anything is allocated.
const UInt64 kMaxArrayBytes = 0x7FFFFFFF;

// Bits per stored float component, by kind of channel.
struct Widths
{
    int position, uv, normal;
};

// Levels 1, 2 and 3 share one set of widths; for other levels the float components get no bits.
Widths WidthsForLevel(int level)
{
    if (level >= 1 && level <= 3)
        return {20, 16, 8};
    return {0, 0, 0};
}

// A floating weight in 31ths, truncated; kept within 0..31 so that odd weights cannot overflow the conversion.
UInt32 WeightUnits(float weight)
{
    // 0.5 gives 15.5 and is stored as 15. The negated test below also sends a NaN to 0, and
    // weights of 1 or more give 31, so the cast sees nothing out of range.
    float units = weight * float(kWeightUnits);
    if (!(units > 0.0f))
        return 0;
    return units < float(kWeightUnits) ? UInt32(units) : kWeightUnits;
}

// The two-value stored form of unit vectors: x and y, z rebuilt from its sign.
void PackDirectionXY(PackedFloatVector& output, const UInt8* data, UInt32 stride, int count, int width)
{
    // Reads the first two floats of each element, so the same code serves three-float normals and
    // four-float tangents; stride is in bytes.
    dynamic_array<float> pairs(kMemTempAlloc);
    pairs.resize_raw(UInt32(count) * 2);
    for (int i = 0; i < count; ++i)
    {
        const float* direction = reinterpret_cast<const float*>(data + std::size_t(i) * stride);
        pairs[2 * i] = direction[0];
        pairs[2 * i + 1] = direction[1];
    }
    // Each item is a pair of floats, 8 bytes from the next.
    output.PackFloats(pairs.data(), 2, 8, count, width, false);
}

// Solves x*x + y*y + z*z = 1 for z: (0.6, 0) gives zz = 0.64 and z = 0.8, or -0.8 with the sign
// flag off. For (0.8, 0.7) zz is -0.13, so the vector is scaled to about (0.753, 0.659, 0) instead
// of taking the root of a negative number.
Vector3f RebuildDirection(float x, float y, bool positiveZ)
{
    Vector3f direction(x, y, 0.0f);
    float zz = (1.0f - x * x) - y * y;
    if (zz >= 0.0f)
        direction.z = std::sqrt(zz);
    else
        direction = Normalize(direction); // quantization pushed (x, y) off the unit disc
    if (!positiveZ)
        direction.z = -direction.z;
    return direction;
}

// Walks the stored weights the way Decompress does, checking that every weight lands on one of vertexCount vertices
// and that every slot it fills has a bone index.
bool SkinWalkFits(const dynamic_array<UInt32>& weights, UInt32 boneIndexCount, UInt32 vertexCount)
{
    // The three positions advance exactly as in the last loop of Decompress, which indexes its
    // arrays without further tests and so depends on this result.
    UInt32 vertex = 0, slot = 0, bone = 0;
    // 64 bits, so three large 32-bit weights cannot wrap the sum below 31; Decompress saturates
    // instead and closes a vertex at the same weight.
    UInt64 sum = 0;
    for (UInt32 weight : weights)
    {
        if (vertex >= vertexCount || bone >= boneIndexCount)
            return false;
        ++bone;
        ++slot;
        sum += weight;
        if (sum >= kWeightUnits || slot == 3)
        {
            // Three weights that leave part of 31 unused take one more bone index, for the implied
            // fourth. The comparison uses the position before the increment, and the position
            // moves only when that fourth index is needed.
            if (sum < kWeightUnits && bone++ >= boneIndexCount)
                return false;
            ++vertex;
            slot = 0;
            sum = 0;
        }
    }
    // Weights may run out before the vertices do; the vertices left over keep the zeroed influence
    // Decompress gives them.
    return true;
}
} // namespace

template <class TransferFunction> void CompressedMesh::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Vertices);
    TRANSFER(m_UV);
    // Compress leaves this vector empty, but Decompress applies it when the stored form carries
    // bind poses.
    TRANSFER(m_BindPoses);
    TRANSFER(m_Normals);
    TRANSFER(m_Tangents);
    TRANSFER(m_Weights);
    TRANSFER(m_NormalSigns);
    TRANSFER(m_TangentSigns);
    TRANSFER(m_BoneIndices);
    TRANSFER(m_Triangles);
    TRANSFER(m_Colors);
}

TAVIX_INSTANTIATE_TRANSFER(CompressedMesh)

void CompressedMesh::Compress(const Mesh& mesh, int level)
{
    const Widths widths = WidthsForLevel(level);
    const VertexData& vertexData = mesh.m_VertexData;
    const int vertexCount = int(vertexData.GetVertexCount());

    // A channel the mesh lacks leaves its vector empty, and Decompress takes that as the channel
    // being absent.
    if (vertexData.HasChannel(kVertexChannelPosition))
    {
        // The address of the first position and the byte stride let the packer walk the channel in
        // place inside the vertex data.
        StrideIterator<Vector3f> positions = vertexData.MakeStrideIterator<Vector3f>(kVertexChannelPosition);
        m_Vertices.PackFloats(&positions->x, 3, int(positions.GetStride()), vertexCount, widths.position, false);
    }

    // The index buffer is held as bytes, so 1200 bytes are packed as 600 indices.
    m_Triangles.PackInts(reinterpret_cast<const UInt16*>(mesh.m_IndexBuffer.data()),
                         int(mesh.m_IndexBuffer.size() / sizeof(UInt16)));

    const bool hasUv0 = vertexData.HasChannel(kVertexChannelTexCoord0);
    const bool hasUv1 = vertexData.HasChannel(kVertexChannelTexCoord1);
    if (hasUv0 && !hasUv1)
    {
        // The last argument of the pack call is true for uvs alone, which lets their width be
        // adjusted; the other float vectors keep the width they are given.
        StrideIterator<Vector2f> uvs = vertexData.MakeStrideIterator<Vector2f>(kVertexChannelTexCoord0);
        m_UV.PackFloats(&uvs->x, 2, int(uvs.GetStride()), vertexCount, widths.uv, true);
    }
    else if (hasUv0 && hasUv1)
    {
        // Both sets share one range: all uv0 pairs, then all uv1 pairs.
        dynamic_array<Vector2f> pairs(kMemTempAlloc);
        // Twice the vertex count tells the reader that two sets are present: 100 vertices give 400
        // floats rather than 200. The second set starts at pair 100, which is float 200, where
        // Decompress begins reading it.
        pairs.resize_raw(UInt32(vertexCount) * 2);
        StrideIterator<Vector2f> uv0 = vertexData.MakeStrideIterator<Vector2f>(kVertexChannelTexCoord0);
        StrideIterator<Vector2f> uv1 = vertexData.MakeStrideIterator<Vector2f>(kVertexChannelTexCoord1);
        for (int i = 0; i < vertexCount; ++i)
        {
            pairs[i] = uv0[i];
            pairs[vertexCount + i] = uv1[i];
        }
        m_UV.PackFloats(&pairs.data()->x, 2, sizeof(Vector2f), vertexCount * 2, widths.uv, true);
    }
    else if (hasUv1)
    {
        // The stored form cannot express a second set alone, since two floats per vertex are read
        // back as the first set.
        ErrorString("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 channel. UVs "
                    "will be dropped.");
    }

    if (vertexData.HasChannel(kVertexChannelNormal))
    {
        StrideIterator<Vector3f> normals = vertexData.MakeStrideIterator<Vector3f>(kVertexChannelNormal);
        PackDirectionXY(m_Normals, static_cast<const UInt8*>(normals.GetPointer()), normals.GetStride(), vertexCount,
                        widths.normal);
        // One flag per vertex restores the sign of z that the x, y pair loses. A z of exactly 0
        // gets flag 0.
        dynamic_array<UInt32> signs(kMemTempAlloc);
        signs.resize_raw(UInt32(vertexCount));
        for (int i = 0; i < vertexCount; ++i)
            signs[i] = normals[i].z > 0.0f ? 1 : 0;
        m_NormalSigns.PackInts(signs.data(), vertexCount);
    }

    if (vertexData.HasChannel(kVertexChannelTangent))
    {
        StrideIterator<Vector4f> tangents = vertexData.MakeStrideIterator<Vector4f>(kVertexChannelTangent);
        PackDirectionXY(m_Tangents, static_cast<const UInt8*>(tangents.GetPointer()), tangents.GetStride(), vertexCount,
                        widths.normal);
        // Two flags per vertex: the sign of z at 2 * i and the sign of w at 2 * i + 1. The size of
        // w is not kept; it comes back as 1 or -1.
        dynamic_array<UInt32> signs(kMemTempAlloc);
        signs.resize_raw(UInt32(vertexCount) * 2);
        for (int i = 0; i < vertexCount; ++i)
        {
            signs[2 * i] = tangents[i].z > 0.0f ? 1 : 0;
            signs[2 * i + 1] = tangents[i].w > 0.0f ? 1 : 0;
        }
        m_TangentSigns.PackInts(signs.data(), vertexCount * 2);
    }

    if (vertexData.HasChannel(kVertexChannelColor))
    {
        StrideIterator<UInt8> colors = vertexData.MakeStrideIterator<UInt8>(kVertexChannelColor);
        dynamic_array<UInt32> values(kMemTempAlloc);
        values.resize_raw(UInt32(vertexCount));
        for (int i = 0; i < vertexCount; ++i)
        {
            // The iterator steps from vertex to vertex, so this is the first of the vertex's four
            // colour bytes. Putting them together by shifts gives the same number on hosts of
            // either byte order: bytes 1, 2, 3, 4 become 0x04030201.
            const UInt8* bytes = &colors[i];
            values[i] = UInt32(bytes[0]) | UInt32(bytes[1]) << 8 | UInt32(bytes[2]) << 16 | UInt32(bytes[3]) << 24;
        }
        m_Colors.PackInts(values.data(), vertexCount);
    }

    const Mesh::BoneInfluenceContainer& skin = mesh.m_Skin;
    if (!skin.empty())
    {
        dynamic_array<UInt32> weights(kMemTempAlloc);
        dynamic_array<UInt32> boneIndices(kMemTempAlloc);
        // Influences beyond the vertex count are dropped, as the reader refuses weights that land
        // past the last vertex.
        const UInt32 influenceCount = std::min(skin.size(), UInt32(vertexCount));
        for (UInt32 v = 0; v < influenceCount; ++v)
        {
            const BoneInfluence& influence = skin[v];
            // Finds the last slot with a non-zero weight, so trailing empty slots are not stored.
            // Slot 0 is stored even when all four weights are 0, which keeps one entry or more per
            // vertex for the reader's walk.
            int last = 0;
            for (int j = 3; j >= 1; --j)
                if (influence.weight[j] != 0.0f)
                {
                    last = j;
                    break;
                }
            // The reader closes a vertex once its sum reaches 31 or it has three weights, so fewer
            // than three must add up to at least 31. Weights 0.5 and 0.5 give 15 and 15, and the
            // missing 1 goes to the last, making 15 and 16. Weights 0.4, 0.3, 0.2, 0.1 give 12, 9
            // and 6; the sum 27 stays, and the fourth bone index is added for the 4 left over.
            UInt32 sum = 0;
            int stored = 0;
            for (int j = 0; j < 3 && j <= last && sum < kWeightUnits; ++j)
            {
                UInt32 units = WeightUnits(influence.weight[j]);
                weights.push_back(units);
                boneIndices.push_back(UInt32(influence.boneIndex[j]));
                sum += units;
                ++stored;
            }
            // The fourth weight is never stored: it is whatever the first three leave of 31.
            if (stored == 3 && sum < kWeightUnits)
                boneIndices.push_back(UInt32(influence.boneIndex[3]));
            else if (stored < 3 && sum < kWeightUnits)
                weights.back() += kWeightUnits - sum;
        }
        m_Weights.PackInts(weights.data(), int(weights.size()));
        m_BoneIndices.PackInts(boneIndices.data(), int(boneIndices.size()));
    }
}

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    // Everything is checked before the mesh is touched.
    const PackedFloatVector* floatVectors[] = {&m_Vertices, &m_UV, &m_BindPoses, &m_Normals, &m_Tangents};
    for (const PackedFloatVector* vector : floatVectors)
        if (!vector->IsConsistent())
            return false;
    const PackedIntVector* intVectors[] = {&m_Weights,     &m_NormalSigns, &m_TangentSigns,
                                           &m_BoneIndices, &m_Triangles,   &m_Colors};
    for (const PackedIntVector* vector : intVectors)
        if (!vector->IsConsistent())
            return false;

    // Positions are three floats each, and the vertex count the other channels are checked against
    // comes from them.
    if (m_Vertices.m_NumItems % 3 != 0)
        return false;
    const UInt32 vertexCount = m_Vertices.m_NumItems / 3;
    // 64 bits, so the multiples compared below cannot wrap around.
    const UInt64 vc = vertexCount;
    // Two uv sets are recognised by count alone, four floats per vertex instead of two.
    const bool hasUv1 = !m_UV.IsEmpty() && m_UV.m_NumItems == 4 * vc;
    if (!m_UV.IsEmpty() && m_UV.m_NumItems != 2 * vc && !hasUv1)
        return false;
    // The flags are read once per vertex in the rebuild, so a direction channel is refused unless
    // its flags are complete.
    if (!m_Normals.IsEmpty() && (m_Normals.m_NumItems != 2 * vc || m_NormalSigns.m_NumItems != vc))
        return false;
    if (!m_Tangents.IsEmpty() && (m_Tangents.m_NumItems != 2 * vc || m_TangentSigns.m_NumItems != 2 * vc))
        return false;
    if (!m_Colors.IsEmpty() && m_Colors.m_NumItems != vc)
        return false;
    // A vertex stores at most three weights and four bone indices; a width of 0 lets a count claim more without a
    // byte behind it, and the walk below unpacks them all.
    if (m_Weights.m_NumItems > 3 * vc || m_BoneIndices.m_NumItems > 4 * vc)
        return false;

    // The mesh ends up with exactly the channels whose vectors hold data, so channels it had
    // before and the stored form lacks are lost.
    UInt32 channelMask = 0;
    if (!m_Vertices.IsEmpty())
        channelMask |= 1u << kVertexChannelPosition;
    if (!m_Normals.IsEmpty())
        channelMask |= 1u << kVertexChannelNormal;
    if (!m_Colors.IsEmpty())
        channelMask |= 1u << kVertexChannelColor;
    if (!m_UV.IsEmpty())
        channelMask |= 1u << kVertexChannelTexCoord0;
    if (hasUv1)
        channelMask |= 1u << kVertexChannelTexCoord1;
    if (!m_Tangents.IsEmpty())
        channelMask |= 1u << kVertexChannelTangent;

    // A width of 0 stores counts without bytes behind them, so sizes are bounded here rather than by the data.
    if (UInt64(m_Triangles.m_NumItems) * sizeof(UInt16) > kMaxArrayBytes || vc > kMaxVertexCount ||
        vc * sizeof(BoneInfluence) > kMaxArrayBytes ||
        UInt64(m_BindPoses.m_NumItems / 16) * sizeof(Matrix4x4f) > kMaxArrayBytes)
        return false;

    // Unpacked into temporaries and walked before the mesh changes, so a bad skin is refused with
    // the mesh as it was.
    dynamic_array<UInt32> weights(kMemTempAlloc);
    dynamic_array<UInt32> boneIndices(kMemTempAlloc);
    if (!m_Weights.IsEmpty())
    {
        if (!weights.resize_raw(m_Weights.m_NumItems) || !boneIndices.resize_raw(m_BoneIndices.m_NumItems))
            return false;
        m_Weights.UnpackInts(weights.data());
        m_BoneIndices.UnpackInts(boneIndices.data());
        if (!SkinWalkFits(weights, boneIndices.size(), vertexCount))
            return false;
    }

    // The device may still read the arrays about to change.
    mesh.WaitOnRenderThreadUse();
    // A mesh read over an existing one must not keep the old skin; cleared first, the resize below need not keep it
    // in step with the vertices.
    mesh.m_Skin.clear();
    // The size check above keeps this product within 32 bits.
    if (!mesh.m_IndexBuffer.resize_raw(m_Triangles.m_NumItems * UInt32(sizeof(UInt16))))
        return false;
    m_Triangles.UnpackInts(reinterpret_cast<UInt16*>(mesh.m_IndexBuffer.data()));

    // Comes before any iterator is made, because resizing can move the vertex block and leave
    // older pointers dangling.
    if (!mesh.ResizeVertices(int(vertexCount), channelMask))
        return false;
    VertexData& vertexData = mesh.m_VertexData;

    if (!m_Vertices.IsEmpty())
    {
        StrideIterator<Vector3f> positions = vertexData.MakeStrideIterator<Vector3f>(kVertexChannelPosition);
        m_Vertices.UnpackFloats(&positions->x, 3, int(positions.GetStride()));
    }

    if (!m_UV.IsEmpty())
    {
        StrideIterator<Vector2f> uv0 = vertexData.MakeStrideIterator<Vector2f>(kVertexChannelTexCoord0);
        // The last two arguments are the first float to read and the number of vertices; the
        // second set below starts after the first set's two floats per vertex.
        m_UV.UnpackFloats(&uv0->x, 2, int(uv0.GetStride()), 0, int(vertexCount));
        if (hasUv1)
        {
            StrideIterator<Vector2f> uv1 = vertexData.MakeStrideIterator<Vector2f>(kVertexChannelTexCoord1);
            m_UV.UnpackFloats(&uv1->x, 2, int(uv1.GetStride()), int(vertexCount) * 2, int(vertexCount));
        }
    }

    if (!m_BindPoses.IsEmpty())
    {
        // A matrix takes 16 floats, so fewer than 16 stored floats give no bind pose and the
        // unpacking is skipped.
        mesh.m_BindPose.resize_raw(m_BindPoses.m_NumItems / 16);
        if (mesh.m_BindPose.size() != m_BindPoses.m_NumItems / 16)
            return false;
        if (!mesh.m_BindPose.empty())
            m_BindPoses.UnpackFloats(reinterpret_cast<float*>(mesh.m_BindPose.data()), 16, sizeof(Matrix4x4f));
    }

    if (!m_Normals.IsEmpty())
    {
        dynamic_array<float> pairs(kMemTempAlloc);
        dynamic_array<UInt32> signs(kMemTempAlloc);
        if (!pairs.resize_raw(vertexCount * 2) || !signs.resize_raw(vertexCount))
            return false;
        // Pairs come out 8 bytes apart, the layout PackDirectionXY put in.
        m_Normals.UnpackFloats(pairs.data(), 2, 8);
        m_NormalSigns.UnpackInts(signs.data());
        StrideIterator<Vector3f> normals = vertexData.MakeStrideIterator<Vector3f>(kVertexChannelNormal);
        for (UInt32 i = 0; i < vertexCount; ++i)
            normals[i] = RebuildDirection(pairs[2 * i], pairs[2 * i + 1], signs[i] != 0);
    }

    if (!m_Tangents.IsEmpty())
    {
        dynamic_array<float> pairs(kMemTempAlloc);
        dynamic_array<UInt32> signs(kMemTempAlloc);
        if (!pairs.resize_raw(vertexCount * 2) || !signs.resize_raw(vertexCount * 2))
            return false;
        m_Tangents.UnpackFloats(pairs.data(), 2, 8);
        m_TangentSigns.UnpackInts(signs.data());
        StrideIterator<Vector4f> tangents = vertexData.MakeStrideIterator<Vector4f>(kVertexChannelTangent);
        for (UInt32 i = 0; i < vertexCount; ++i)
        {
            // Flag 2 * i gives the side of z and flag 2 * i + 1 gives w, in the order Compress
            // wrote them.
            Vector3f direction = RebuildDirection(pairs[2 * i], pairs[2 * i + 1], signs[2 * i] != 0);
            tangents[i] = Vector4f(direction, signs[2 * i + 1] != 0 ? 1.0f : -1.0f);
        }
    }

    if (!m_Colors.IsEmpty())
    {
        dynamic_array<UInt32> values(kMemTempAlloc);
        if (!values.resize_raw(vertexCount))
            return false;
        m_Colors.UnpackInts(values.data());
        StrideIterator<UInt8> colors = vertexData.MakeStrideIterator<UInt8>(kVertexChannelColor);
        for (UInt32 i = 0; i < vertexCount; ++i)
        {
            UInt8* bytes = &colors[i];
            // Takes the lowest byte first, undoing the shifts in Compress.
            for (int b = 0; b < 4; ++b)
                bytes[b] = UInt8(values[i] >> (8 * b));
        }
        // The colours just written are in file order, whatever order the mesh held before.
        mesh.m_ColorsInDeviceOrder = false;
    }

    if (!m_Weights.IsEmpty())
    {
        // Zeroed, because the walk below writes just the slots that were stored; the rest must
        // read as weight 0 on bone 0.
        mesh.m_Skin.resize_zeroed(vertexCount);
        if (mesh.m_Skin.size() != vertexCount)
            return false;
        // Stored weights 31, 16, 15, 12, 9, 6 fill three vertices: 31 closes the first, 16 + 15
        // the second, and 12 + 9 + 6 = 27 the third on its third slot. They use 1 + 2 + 4 = 7 bone
        // indices, the last one for the implied weight.
        UInt32 vertex = 0, slot = 0, bone = 0, sum = 0;
        for (UInt32 weight : weights)
        {
            BoneInfluence& influence = mesh.m_Skin[vertex];
            influence.weight[slot] = float(weight) / float(kWeightUnits);
            influence.boneIndex[slot] = SInt32(boneIndices[bone++]);
            ++slot;
            // Saturating: a 32-bit weight must not wrap the sum back below 31.
            sum = sum + weight < sum ? kWeightUnits : sum + weight;
            if (sum >= kWeightUnits || slot == 3)
            {
                // The weight that was never stored: a sum of 27 leaves 4/31 for slot 3, and its
                // bone index follows the other three.
                if (sum < kWeightUnits)
                {
                    influence.weight[3] = float(kWeightUnits - sum) / float(kWeightUnits);
                    influence.boneIndex[3] = SInt32(boneIndices[bone++]);
                }
                ++vertex;
                slot = 0;
                sum = 0;
            }
        }
    }
    return true;
}
