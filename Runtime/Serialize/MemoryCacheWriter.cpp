/*
 * Lets writes land directly in the target array: LockBlock grows it to cover the requested block,
 * and CompleteWriting cuts it to the bytes written. Growth may move the array, so pointers from
 * earlier locks do not outlast it.
 */
#include "Runtime/Serialize/MemoryCacheWriter.h"

#include <algorithm>

bool MemoryCacheWriter::CompleteWriting(std::size_t size)
{
    // After a failed lock some bytes went to the scratch block, so the array is incomplete.
    if (m_Failed || size > m_Target.capacity())
        return false;
    m_Target.resize_raw(UInt32(size));
    if (m_Target.owns_data() && m_Target.capacity() != size)
    {
        // The copy allocates exactly the size and keeps the label.
        dynamic_array<UInt8> trimmed(m_Target);
        m_Target.swap(trimmed);
    }
    return true;
}

void MemoryCacheWriter::LockBlock(int index, std::uint8_t*& begin, std::uint8_t*& end)
{
    ++m_LockCount;
    UInt64 needed = (UInt64(index) + 1) * kBlockSize;
    bool grown = needed <= 0x7fffffffu;
    // From capacity 512, block 4 needs 1280 bytes, more than double, so 1280 is requested.
    if (grown && needed > m_Target.capacity())
        grown = m_Target.reserve(
            UInt32(std::min<UInt64>(std::max<UInt64>(needed, UInt64(m_Target.capacity()) * 2), 0x7fffffffu)));
    if (!grown)
    {
        m_Failed = true;
        begin = m_Scratch;
        end = m_Scratch + kBlockSize;
        return;
    }
    if (needed > m_Target.size())
        m_Target.resize_raw(UInt32(needed));
    begin = m_Target.data() + std::size_t(index) * kBlockSize;
    end = begin + kBlockSize;
}

void MemoryCacheWriter::UnlockBlock(int index)
{
    (void)index;
    --m_LockCount;
}
