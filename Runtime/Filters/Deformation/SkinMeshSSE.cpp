// The SSE2 skinning routines: the blended matrix is held as four columns of four lanes, so a position, normal or
// tangent costs three multiplies and adds of whole columns. Stores write exactly the channel's bytes (a position is
// 8 + 4 bytes, a tangent its 16), so the last vertex never writes past the output.

#include "PlatformDependent/ProcessorFeatures.h"
#include "Runtime/Filters/Deformation/SkinMesh.h"
#include "Runtime/Filters/Deformation/SkinMeshBlend.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace
{
// Vertices ahead of the current one whose input and skin are fetched into the cache.
constexpr int kPrefetchAhead = 4;

// Each column keeps the matrix's fourth row in lane 3. That lane is carried through the arithmetic
// and dropped at the stores: Store3 writes three lanes, and the tangent takes its fourth from the
// input.
struct Columns
{
    __m128 c[4];
};

// Gives the same blend as BlendSkinMatrix, but on whole columns. The loads are the unaligned kind,
// so the bone matrices need no 16-byte alignment.
template <int kBones> inline Columns BlendColumns(const Matrix4x4f* bones, const void* skin, int vertex)
{
    Columns m;
    if constexpr (kBones == 1)
    {
        const float* b = bones[static_cast<const SInt32*>(skin)[vertex]].GetPtr();
        for (int c = 0; c < 4; ++c)
            m.c[c] = _mm_loadu_ps(b + c * 4);
    }
    else if constexpr (kBones == 2)
    {
        const BoneInfluence2& influence = static_cast<const BoneInfluence2*>(skin)[vertex];
        const float* b0 = bones[influence.boneIndex[0]].GetPtr();
        const float* b1 = bones[influence.boneIndex[1]].GetPtr();
        const __m128 w0 = _mm_set1_ps(influence.weight[0]);
        const __m128 w1 = _mm_set1_ps(influence.weight[1]);
        for (int c = 0; c < 4; ++c)
            m.c[c] = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(b0 + c * 4)), _mm_mul_ps(w1, _mm_loadu_ps(b1 + c * 4)));
    }
    else
    {
        const BoneInfluence& influence = static_cast<const BoneInfluence*>(skin)[vertex];
        const float* b[4];
        __m128 w[4];
        for (int k = 0; k < 4; ++k)
        {
            b[k] = bones[influence.boneIndex[k]].GetPtr();
            w[k] = _mm_set1_ps(influence.weight[k]);
        }
        for (int c = 0; c < 4; ++c)
        {
            // Summed in the portable loop's order, ((0 + 1) + 2) + 3. Floating-point addition is
            // not associative, so another grouping would round differently and the two kernels
            // would drift apart.
            const __m128 sum01 =
                _mm_add_ps(_mm_mul_ps(w[0], _mm_loadu_ps(b[0] + c * 4)), _mm_mul_ps(w[1], _mm_loadu_ps(b[1] + c * 4)));
            const __m128 sum012 = _mm_add_ps(sum01, _mm_mul_ps(w[2], _mm_loadu_ps(b[2] + c * 4)));
            m.c[c] = _mm_add_ps(sum012, _mm_mul_ps(w[3], _mm_loadu_ps(b[3] + c * 4)));
        }
    }
    return m;
}

// Spreads one float over all four lanes, ready to multiply a whole column; the byte copy allows
// any address.
inline __m128 LoadFloat(const UInt8* p)
{
    float value;
    std::memcpy(&value, p, sizeof(value));
    return _mm_set1_ps(value);
}

// The first three columns times the direction at p: x, y, z in lanes 0 to 2.
inline __m128 TransformDirection(const Columns& m, const UInt8* p)
{
    // Multiplies columns by x, y and z and adds from left to right, which keeps the rounding equal
    // to that of the portable loop. The caller adds column 3 itself when it transforms a position.
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c[0], LoadFloat(p)), _mm_mul_ps(m.c[1], LoadFloat(p + 4))),
                      _mm_mul_ps(m.c[2], LoadFloat(p + 8)));
}

// Lanes 0 to 2 scaled to unit length through the approximate reciprocal of the square root; zero stays zero.
inline __m128 Normalize3(__m128 v)
{
    // Lane 3 is squared too but never enters the length, because only lanes 0 to 2 are spread and
    // summed below. For (3, 4, 0) the squares are 9, 16 and 0, the length is 5, and the result is
    // about (0.6, 0.8, 0).
    const __m128 squares = _mm_mul_ps(v, v);
    const __m128 y = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 x = _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 length2 = _mm_add_ps(_mm_add_ps(x, y), z);
    // For a zero vector the reciprocal is infinite and 0 times infinity is NaN; the mask clears
    // those lanes to zero.
    const __m128 nonZero = _mm_cmpgt_ps(length2, _mm_setzero_ps());
    return _mm_and_ps(_mm_mul_ps(v, _mm_rcp_ps(_mm_sqrt_ps(length2))), nonZero);
}

// Writes exactly 12 bytes: lanes 0 and 1 in one store, then lane 2, which the move brings down to
// lane 0. A full 16-byte store would also hit the next channel, or run past the buffer at the last
// vertex.
inline void Store3(UInt8* p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(reinterpret_cast<float*>(p + 8), _mm_movehl_ps(v, v));
}

// The bone count and channels are template arguments, so the loop body holds no branch on them.
// Offsets and strides are in bytes, but copyWords is in 4-byte words.
template <int kBones, bool kNormal, bool kTangent>
void SkinLoop(const UInt8* in, UInt8* out, int vertexCount, const Matrix4x4f* bones, const void* skin, int normalOffset,
              int tangentOffset, int copyOffset, int copyWords, int inStride, int outStride)
{
    // Used only to find the address to prefetch; the blend indexes the skin through its own
    // element types.
    constexpr std::size_t kSkinElementSize = kBones == 1   ? sizeof(SInt32)
                                             : kBones == 2 ? sizeof(BoneInfluence2)
                                                           : sizeof(BoneInfluence);
    // The arguments run from lane 3 down to lane 0, so lanes 0 to 2 are all ones and lane 3 is
    // zero.
    const __m128 xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    // Whole 16-byte blocks first, then the remaining words: 7 words are one block and 12 more
    // bytes.
    const int copyBlocks = copyWords / 4;
    const int copyRest = copyWords % 4;
    for (int vertex = 0; vertex < vertexCount; ++vertex)
    {
        // Skipped for the last four vertices, which have nothing that far ahead. With 10 vertices,
        // only 0 to 5 prefetch.
        if (vertex + kPrefetchAhead < vertexCount)
        {
            // The input pointer has already advanced to this vertex, so a fixed distance is added
            // to it; the skin pointer stays at its start and needs the full index.
            _mm_prefetch(reinterpret_cast<const char*>(in) + std::size_t(kPrefetchAhead) * inStride, _MM_HINT_NTA);
            _mm_prefetch(static_cast<const char*>(skin) + (vertex + kPrefetchAhead) * kSkinElementSize, _MM_HINT_NTA);
        }
        const Columns m = BlendColumns<kBones>(bones, skin, vertex);

        // Only the position takes the translation column.
        const __m128 position = _mm_add_ps(TransformDirection(m, in), m.c[3]);
        Store3(out, position);
        if constexpr (kNormal)
            Store3(out + normalOffset, Normalize3(TransformDirection(m, in + normalOffset)));

        const UInt8* copyIn = in + copyOffset;
        UInt8* copyOut = out + copyOffset;
        for (int block = 0; block < copyBlocks; ++block, copyIn += 16, copyOut += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(copyOut),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(copyIn)));
        // The block loop has left both pointers behind the last full block, which is where the
        // rest begins.
        if (copyRest != 0)
            std::memcpy(copyOut, copyIn, std::size_t(copyRest) * 4);

        if constexpr (kTangent)
        {
            const __m128 direction = Normalize3(TransformDirection(m, in + tangentOffset));
            // The sign in w comes from the input bit for bit.
            const __m128 source = _mm_loadu_ps(reinterpret_cast<const float*>(in + tangentOffset));
            // Selects by mask: x, y and z from the skinned direction, w from the input. All 16
            // bytes belong to the tangent, so one full store is in bounds.
            const __m128 tangent = _mm_or_ps(_mm_and_ps(xyzMask, direction), _mm_andnot_ps(xyzMask, source));
            _mm_storeu_ps(reinterpret_cast<float*>(out + tangentOffset), tangent);
        }
        in += inStride;
        out += outStride;
    }
}

// False means that nothing was written. SkinMeshJob then tries the portable loop, which refuses
// the same bone counts.
template <bool kNormal, bool kTangent> bool SkinForBoneCount(const SkinMeshInfo& info)
{
    const auto* in = static_cast<const UInt8*>(info.inVertices);
    auto* out = static_cast<UInt8*>(info.outVertices);
    switch (info.bonesPerVertex)
    {
    case 1:
        SkinLoop<1, kNormal, kTangent>(in, out, info.vertexCount, info.boneMatrices, info.compactSkin,
                                       info.normalOffset, info.tangentOffset, info.copyOffset, info.copySize / 4,
                                       info.inStride, info.outStride);
        return true;
    case 2:
        SkinLoop<2, kNormal, kTangent>(in, out, info.vertexCount, info.boneMatrices, info.compactSkin,
                                       info.normalOffset, info.tangentOffset, info.copyOffset, info.copySize / 4,
                                       info.inStride, info.outStride);
        return true;
    case 4:
        SkinLoop<4, kNormal, kTangent>(in, out, info.vertexCount, info.boneMatrices, info.compactSkin,
                                       info.normalOffset, info.tangentOffset, info.copyOffset, info.copySize / 4,
                                       info.inStride, info.outStride);
        return true;
    default:
        return false;
    }
}
} // namespace

bool SkinMeshSSE(SkinMeshInfo& info)
{
    // The build having SSE2 code does not settle what the processor offers, so it is asked before
    // any vector routine runs.
    if (!CPUHasSSE2())
        return false;
    if (info.hasNormals && info.hasTangents)
        return SkinForBoneCount<true, true>(info);
    if (info.hasNormals)
        return SkinForBoneCount<true, false>(info);
    // Declined here because the loop below would leave the tangent bytes unwritten; the portable
    // path copies them through.
    if (info.hasTangents)
        return false;
    return SkinForBoneCount<false, false>(info);
}

#else

// Without SSE2 in the build each job takes the portable loop through this answer.
bool SkinMeshSSE(SkinMeshInfo&)
{
    return false;
}

#endif
