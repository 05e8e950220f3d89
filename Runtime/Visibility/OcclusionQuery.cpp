/*
 * Sets up a visibility query inside a block of memory the caller supplies, and maintains the
 * records exchanged with a run. Init zeroes the query's head and lays an arena over the rest;
 * BindData then takes the pieces that must outlast single runs and puts scratchBase above them.
 * Allocate and Rewind work as a stack between cursor and top. The other helpers edit portal bits,
 * camera, index buffer and result memory in place.
 */
#include "Runtime/Visibility/OcclusionQuery.h"

#include "Runtime/Visibility/PVSData.h"

#include <algorithm>
#include <cpuid.h>
#include <cstdint>
#include <cstring>

using namespace PVSLayout;

namespace
{
bool g_ForceScalar = false;

UInt8* AlignUp16(void* memory)
{
    return reinterpret_cast<UInt8*>((reinterpret_cast<std::uintptr_t>(memory) + 15) & ~std::uintptr_t(15));
}

constexpr std::size_t RoundUp16(std::size_t bytes)
{
    return (bytes + 15) & ~std::size_t(15);
}
} // namespace

UInt32 PVSBitArrayView::Word(UInt32 index) const
{
    return index < wordCount ? PVSWord(data, std::size_t(index) * stride) : 0;
}

bool CpuHasSSE2()
{
    // The override is tested outside the cached answer, so it also takes effect after the first
    // call.
    if (g_ForceScalar)
        return false;
    // Asked once per box test; under a hypervisor every CPUID traps, and the answer cannot change.
    static const bool hasSSE2 = []
    {
        unsigned eax, ebx, ecx, edx;
        // Leaf 1 only when the processor reports it (the helper reads leaf 0 first).
        if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
            return false;
        return (edx & (1u << 26)) != 0;
    }();
    return hasSSE2;
}

void SetForceScalarRoutines(bool force)
{
    g_ForceScalar = force;
}

bool GetForceScalarRoutines()
{
    return g_ForceScalar;
}

OcclusionQuery* OcclusionQuery::Init(void* memory, std::size_t size, const PVSData* data)
{
    // The 16 extra bytes cover the shift from aligning the arena, so arenaBegin cannot pass
    // arenaEnd.
    if (memory == nullptr || size < RoundUp16(sizeof(OcclusionQuery)) + 16)
        return nullptr;
    OcclusionQuery* query = static_cast<OcclusionQuery*>(memory);
    std::memset(query, 0, sizeof(OcclusionQuery));
    query->arenaBegin = AlignUp16(static_cast<UInt8*>(memory) + sizeof(OcclusionQuery));
    query->arenaEnd = static_cast<UInt8*>(memory) + size;
    query->top = query->arenaEnd;
    query->cursor = query->scratchBase = query->arenaBegin;
    query->one = 1;
    if (data != nullptr && !query->BindData(*data))
        return nullptr;
    return query;
}

bool OcclusionQuery::BindData(const PVSData& pvs)
{
    // Only the address is kept, so the data must outlive the query.
    data = &pvs;
    sceneBlock = pvs.GetSceneBlock();
    tileTable = static_cast<PVSBitArrayView*>(Allocate(sizeof(PVSBitArrayView)));
    if (tileTable == nullptr)
        return false;
    const UInt32 tableOffset = PVSWord(pvs.Bytes(), kTileTable);
    // This is raw arena memory on which no constructor ran, so all four fields are written by
    // hand.
    tileTable->owner = this;
    tileTable->data = tableOffset != 0 ? pvs.Bytes() + tableOffset : nullptr;
    tileTable->stride = 4;
    // Without a table the count of 0 makes Word yield 0 before it touches the null data pointer.
    tileTable->wordCount = tableOffset != 0 ? UInt32(pvs.GetTileCount()) : 0;
    // One word per scene-tree leaf; a scene with more leaves than the arena holds cannot be queried.
    if (Allocate(std::size_t(GetSceneLeafCount()) * 4) == nullptr && GetSceneLeafCount() != 0)
        return false;
    scratchBase = cursor;
    return true;
}

void* OcclusionQuery::Allocate(std::size_t bytes)
{
    const std::size_t rounded = RoundUp16(bytes);
    // The rounded size is what must fit: 17 bytes need 32. Moving in multiples of 16 from an
    // aligned start keeps every piece aligned.
    if (rounded > std::size_t(top - cursor))
        return nullptr;
    void* piece = cursor;
    cursor += rounded;
    return piece;
}

void OcclusionQuery::Rewind(void* mark)
{
    // Ignoring null lets a caller pass on the result of a failed Allocate, as Run does with its
    // ray stage.
    if (mark != nullptr)
        cursor = static_cast<UInt8*>(mark);
}

void OcclusionQuery::SetWorkArea(void* memory)
{
    workArea = memory != nullptr ? AlignUp16(memory) : nullptr;
}

void OcclusionQuery::ResetResult(void* memory)
{
    OcclusionResult* result = OcclusionResult::At(memory);
    // Only the pointer and the two kind tags are cleared; the large body keeps its old contents,
    // which the zero tags mark as unused.
    result->regionBits = nullptr;
    result->areaKind = 0;
    result->depthKind = 0;
}

bool OcclusionQuery::HasObjectBounds() const
{
    return sceneBlock != nullptr && PVSWord(sceneBlock, kObjectBounds) != 0;
}

UInt32 OcclusionQuery::GetSceneLeafCount() const
{
    return sceneBlock != nullptr ? PVSWord(sceneBlock, kSceneLeafCount) : 0;
}

UInt32 OcclusionQuery::GetStaticObjectCount() const
{
    return sceneBlock != nullptr ? PVSWord(sceneBlock, kStaticCount) : 0;
}

UInt32 OcclusionQuery::GetRegionTotal() const
{
    if (sceneBlock == nullptr || PVSWord(sceneBlock, kRegionPositions) == 0)
        return 0;
    const UInt32 tiles = PVSWord(sceneBlock, kTileCount);
    // The total is the word just after the per-tile words: with 3 tiles it lies 12 bytes into the
    // table.
    return PVSWord(sceneBlock, PVSWord(sceneBlock, kRegionPositions) + std::size_t(tiles) * 4);
}

void PortalStateBits::Attach(void* memory, std::size_t bytes, bool fill)
{
    bits = static_cast<UInt32*>(memory);
    byteSize = bytes;
    if (fill && memory != nullptr)
        std::memset(memory, 0xFF, bytes);
}

void PortalStateBits::Set(int index, bool open)
{
    // Index 37 is word 1, bit 5. There is no range check, so the index must lie within the
    // attached memory.
    UInt32& word = bits[index / 32];
    const UInt32 bit = 1u << (index % 32);
    word = open ? (word | bit) : (word & ~bit);
}

bool PortalStateBits::Get(int index) const
{
    return (bits[index / 32] >> (index % 32) & 1u) != 0;
}

void OcclusionCamera::Construct()
{
    std::memset(this, 0, sizeof(*this));
    // A step of 5 walks the diagonal of a 4 x 4 matrix: elements 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i)
        matrix[i * 5] = viewMatrix[i * 5] = 1.0f;
}

void OcclusionCamera::SetExtraPlanes(const float (*planes)[4], int count)
{
    // The scene may have more planes than the record holds; the rest are not used for occlusion.
    count = std::clamp(count, 0, kMaxExtraPlanes);
    std::memcpy(extraPlanes, planes, sizeof(float) * 4 * std::size_t(count));
    extraPlaneCount = count;
}

void OcclusionCamera::SetMatrices(const float source[16], const float cameraPosition[3], int mode, bool transposed)
{
    std::memcpy(matrix, source, sizeof(matrix));
    if (!transposed)
    {
        // Starting c at r + 1 swaps each pair once; a full loop would swap it back.
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c)
                std::swap(matrix[r * 4 + c], matrix[c * 4 + r]);
    }
    if (mode == 1)
    {
        // Row 2 becomes (z + w) / 2, which maps clip depth from -w..w to 0..w. It must follow the
        // transposition, since it relies on row-major order.
        for (int c = 0; c < 4; ++c)
            matrix[8 + c] = (matrix[8 + c] + matrix[12 + c]) * 0.5f;
    }
    std::memcpy(position, cameraPosition, sizeof(position));
    depthMode = mode;
    useAlternative = 0;
}

void VisibleIndexBuffer::Init(SInt32* memory, int size)
{
    storage = memory;
    // Null memory or a negative size gives capacity 0, so Reset reports false and Append refuses
    // everything.
    capacity = memory != nullptr ? std::max(size, 0) : 0;
    count = 0;
}

bool VisibleIndexBuffer::Reset()
{
    if (storage == nullptr || capacity <= 0)
        return false;
    count = 0;
    return true;
}

bool VisibleIndexBuffer::Append(SInt32 index, int staticCount)
{
    // Indices come from the data: neither an index beyond the static objects nor one more than the caller made room
    // for may reach the caller's storage.
    if (count >= capacity || index < 0 || index >= staticCount)
        return false;
    storage[count++] = index;
    return true;
}

OcclusionResult* OcclusionResult::At(void* memory)
{
    return reinterpret_cast<OcclusionResult*>(AlignUp16(memory));
}

const OcclusionResult* OcclusionResult::At(const void* memory)
{
    // The cast selects the non-const overload, without which this would call itself; the return
    // type makes the record const again.
    return At(const_cast<void*>(memory));
}
