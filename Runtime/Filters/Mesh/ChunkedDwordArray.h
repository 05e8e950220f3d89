#pragma once
// ChunkedDwordArray: an append-only array of 32-bit values for outputs whose size is not known in advance. Values go
// into linked chunks that are never moved (the first holds 4096 bytes, each further one twice the previous), so
// growing costs no copies; Collapse copies them once into one contiguous buffer that the array owns.
// Allocates nothing until the first value is added.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Utilities/Types.h"

class ChunkedDwordArray
{
public:
    explicit ChunkedDwordArray(MemLabel label);
    ~ChunkedDwordArray();
    ChunkedDwordArray(const ChunkedDwordArray&) = delete;
    ChunkedDwordArray& operator=(const ChunkedDwordArray&) = delete;

    // Appends one value; false, with nothing added, when no chunk can be had.
    bool Add(UInt32 value);
    // Appends count values; false when memory runs out (the values that fitted stay).
    bool Add(const UInt32* values, UInt32 count);
    UInt32 GetCount() const { return m_Count; }

    // Copies every value into one contiguous buffer, replacing an earlier collapsed one; false when it cannot be had.
    bool Collapse();
    // The buffer of the last Collapse (null before it, or when it held nothing).
    const UInt32* GetCollapsed() const { return m_Collapsed; }

    // Frees the chunks and the collapsed buffer.
    void Clear();

private:
    struct Chunk;
    static constexpr UInt32 kFirstChunkBytes = 4096;

    bool AddChunk();

    MemLabel m_Label;
    Chunk* m_First = nullptr;
    Chunk* m_Last = nullptr;
    UInt32 m_Count = 0;
    UInt32* m_Collapsed = nullptr;
};
