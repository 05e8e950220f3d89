/*
 * Moves a write cursor through the sink's blocks, holding one lock at a time. Init must come first
 * and CompleteWriting last; between them, a write that reaches a block's end goes through
 * SetPosition, which swaps the locked block.
 */
#include "Runtime/Serialize/BlockCacheWriter.h"

#include <algorithm>

void BlockCacheWriter::Init(CacheWriterBase* sink)
{
    m_Sink = sink;
    m_BlockSize = sink->BlockSize();
    m_Block = 0;
    m_Sink->LockBlock(0, m_Begin, m_End);
    m_Current = m_Begin;
}

void BlockCacheWriter::SetPosition(std::size_t position)
{
    SInt32 block = SInt32(position / m_BlockSize);
    if (block != m_Block)
    {
        m_Sink->UnlockBlock(m_Block);
        m_Block = block;
        m_Sink->LockBlock(m_Block, m_Begin, m_End);
    }
    m_Current = m_Begin + (position - std::size_t(block) * m_BlockSize);
}

void BlockCacheWriter::Write(const void* data, std::size_t n)
{
    const UInt8* bytes = static_cast<const UInt8*>(data);
    std::size_t position = GetPosition();
    std::size_t first = std::min<std::size_t>(n, std::size_t(m_End - m_Current));
    // The head must be copied before SetPosition unlocks its block. With 16-byte blocks, 4 bytes
    // at position 14 put 2 here, the cursor moves to 18, and the other 2 land just behind it.
    std::memcpy(m_Current, bytes, first);
    SetPosition(position + n);
    std::size_t rest = n - first;
    if (rest != 0)
        std::memcpy(m_Current - rest, bytes + first, rest);
}

void BlockCacheWriter::WriteBytes(const void* data, std::size_t n)
{
    if (n == 0)
        return;
    // An exact fit takes the slow path too, so the cursor moves into the next block instead of
    // resting on the end.
    if (m_Current + n < m_End)
    {
        std::memcpy(m_Current, data, n);
        m_Current += n;
        return;
    }
    const UInt8* bytes = static_cast<const UInt8*>(data);
    while (n != 0)
    {
        std::size_t piece = std::min<std::size_t>(n, m_BlockSize);
        Write(bytes, piece);
        bytes += piece;
        n -= piece;
    }
}

void BlockCacheWriter::Align()
{
    static const UInt8 kZero = 0;
    while (((m_Current - m_Begin) & 3) != 0)
    {
        if (m_Current + 1 < m_End)
            *m_Current++ = 0;
        else
            Write(&kZero, 1);
    }
}

bool BlockCacheWriter::CompleteWriting()
{
    // Taken first, since the position depends on the block index reset below.
    std::size_t size = GetPosition();
    m_Sink->UnlockBlock(m_Block);
    m_Block = -1;
    return m_Sink->CompleteWriting(size);
}
