#pragma once
// BlockCacheWriter: the writing cursor of the binary writer. It keeps one block of its sink locked and writes
// straight into it; a write that reaches the block end goes through Write, which continues in the next block.
// Invariant once Init ran: begin <= current <= end, and the absolute position is
// block index * block size + (current - begin).

#include "Runtime/Serialize/CacheWriterBase.h"
#include "Runtime/Utilities/Types.h"

#include <cstring>

class BlockCacheWriter
{
public:
    BlockCacheWriter() = default;

    // Binds the cursor to the sink at position 0.
    void Init(CacheWriterBase* sink);
    // Moves to an absolute position, locking the block that holds it.
    void SetPosition(std::size_t position);
    std::size_t GetPosition() const { return std::size_t(m_Block) * m_BlockSize + std::size_t(m_Current - m_Begin); }

    // Writes one value: inline while it ends strictly before the block end.
    template <typename T> void Write(const T& value)
    {
        if (m_Current + sizeof(T) < m_End)
        {
            std::memcpy(m_Current, &value, sizeof(T));
            m_Current += sizeof(T);
        }
        else
            Write(&value, sizeof(T));
    }
    // The slow path: n bytes (at most one block) across the block end.
    void Write(const void* data, std::size_t n);
    // Any number of bytes.
    void WriteBytes(const void* data, std::size_t n);
    // Zero bytes up to the next multiple of 4 of the position.
    void Align();
    // Unlocks the current block and hands the final size to the sink; false when the sink failed.
    bool CompleteWriting();

private:
    UInt8* m_Current = nullptr;
    UInt8* m_Begin = nullptr;
    UInt8* m_End = nullptr;
    SInt32 m_Block = -1;
    UInt32 m_BlockSize = 0;
    CacheWriterBase* m_Sink = nullptr;
};
