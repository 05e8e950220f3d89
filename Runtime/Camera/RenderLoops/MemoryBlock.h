#pragma once
// MemoryBlock: a growable byte block whose users keep positions as byte offsets from its start, since the block
// moves when it grows. A user gives space back by restoring the size it saw on entry. Render loops keep one or two
// per loop for the variable-size per-object records of a frame, so objects cost no allocation of their own.

#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

class MemoryBlock
{
public:
    explicit MemoryBlock(std::size_t initialCapacity) { m_Bytes.reserve(initialCapacity); }

    // The offset of n new bytes at the end. Grows to twice the capacity, or twice the needed size when larger.
    // Sizes round up to whole pointers, so records holding pointers stay aligned.
    std::size_t Allocate(std::size_t n)
    {
        const std::size_t offset = m_Bytes.size();
        const std::size_t needed = offset + (n + kGrain - 1) / kGrain * kGrain;
        if (needed > m_Bytes.capacity())
            m_Bytes.reserve(std::uint32_t(std::max<std::size_t>(m_Bytes.capacity() * 2, needed * 2)));
        m_Bytes.resize_raw(std::uint32_t(needed));
        return offset;
    }

    std::size_t Size() const { return m_Bytes.size(); }
    // Gives back everything past the size.
    void Restore(std::size_t size) { m_Bytes.resize_raw(std::uint32_t(size)); }
    void Clear() { m_Bytes.clear(); }

    template <class T> T* At(std::size_t offset) { return reinterpret_cast<T*>(m_Bytes.data() + offset); }
    template <class T> const T* At(std::size_t offset) const
    {
        return reinterpret_cast<const T*>(m_Bytes.data() + offset);
    }

private:
    static constexpr std::size_t kGrain = sizeof(void*);
    dynamic_array<std::uint8_t> m_Bytes;
};
