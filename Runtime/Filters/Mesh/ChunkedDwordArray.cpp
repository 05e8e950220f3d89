/*
 * Keeps appended 32-bit values in a singly linked list of chunks and copies them out into one flat
 * buffer on request. Both Add overloads write to the last chunk and call AddChunk once it is full,
 * so chunks before the last have no free room. Collapse walks the list from the first chunk, which
 * keeps the values in the order they were added. It leaves the chunks in place, so values added
 * later appear in the flat buffer only after another Collapse.
 */
#include "Runtime/Filters/Mesh/ChunkedDwordArray.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// A chunk's values follow its header in the same allocation.
struct ChunkedDwordArray::Chunk
{
    Chunk* next;
    UInt32 capacity;
    UInt32 count;

    UInt32* Values() { return reinterpret_cast<UInt32*>(this + 1); }
};

namespace
{
// Doubling stops here so that a chunk's size stays far from overflowing.
constexpr UInt32 kLargestChunkValues = 1u << 28;
} // namespace

ChunkedDwordArray::ChunkedDwordArray(MemLabel label) : m_Label(label) {}

ChunkedDwordArray::~ChunkedDwordArray()
{
    Clear();
}

void ChunkedDwordArray::Clear()
{
    for (Chunk* chunk = m_First; chunk != nullptr;)
    {
        // Read before the free, since the link lives inside the block being released.
        Chunk* next = chunk->next;
        TAVIX_FREE(m_Label, chunk);
        chunk = next;
    }
    m_First = m_Last = nullptr;
    m_Count = 0;
    TAVIX_FREE(m_Label, m_Collapsed);
    m_Collapsed = nullptr;
}

bool ChunkedDwordArray::AddChunk()
{
    // Counted in values, not bytes: 4096 / 4 = 1024 for the first chunk, then 2048, 4096 and so
    // on.
    const UInt32 capacity =
        m_Last == nullptr ? kFirstChunkBytes / sizeof(UInt32) : std::min(m_Last->capacity * 2, kLargestChunkValues);
    void* memory = TAVIX_MALLOC(m_Label, sizeof(Chunk) + std::size_t(capacity) * sizeof(UInt32));
    if (memory == nullptr)
        return false;
    Chunk* chunk = new (memory) Chunk{nullptr, capacity, 0};
    if (m_Last != nullptr)
        m_Last->next = chunk;
    else
        m_First = chunk;
    m_Last = chunk;
    return true;
}

bool ChunkedDwordArray::Add(UInt32 value)
{
    // One more value would wrap the 32-bit count to 0.
    if (m_Count == 0xFFFFFFFFu)
        return false;
    if ((m_Last == nullptr || m_Last->count == m_Last->capacity) && !AddChunk())
        return false;
    m_Last->Values()[m_Last->count++] = value;
    ++m_Count;
    return true;
}

bool ChunkedDwordArray::Add(const UInt32* values, UInt32 count)
{
    while (count != 0)
    {
        if (m_Count == 0xFFFFFFFFu)
            return false;
        if ((m_Last == nullptr || m_Last->count == m_Last->capacity) && !AddChunk())
            return false;
        // For example, 3000 values added to an empty array go in as 1024, then 1976 into the next
        // chunk of 2048.
        const UInt32 fits = std::min({count, m_Last->capacity - m_Last->count, 0xFFFFFFFFu - m_Count});
        std::memcpy(m_Last->Values() + m_Last->count, values, std::size_t(fits) * sizeof(UInt32));
        m_Last->count += fits;
        m_Count += fits;
        values += fits;
        count -= fits;
    }
    return true;
}

bool ChunkedDwordArray::Collapse()
{
    // The old buffer goes first, so pointers from GetCollapsed die here even if the new allocation
    // fails.
    TAVIX_FREE(m_Label, m_Collapsed);
    m_Collapsed = nullptr;
    if (m_Count == 0)
        return true;
    m_Collapsed = static_cast<UInt32*>(TAVIX_MALLOC(m_Label, std::size_t(m_Count) * sizeof(UInt32)));
    if (m_Collapsed == nullptr)
        return false;
    UInt32* out = m_Collapsed;
    for (Chunk* chunk = m_First; chunk != nullptr; chunk = chunk->next)
    {
        std::memcpy(out, chunk->Values(), std::size_t(chunk->count) * sizeof(UInt32));
        out += chunk->count;
    }
    return true;
}
