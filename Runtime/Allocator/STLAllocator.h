#pragma once
// STLAllocator: the standard-library allocator of the engine's strings and containers. It carries the memory label
// that every byte of its container is accounted to; copies and rebinds keep it, so a map's nodes land under the
// map's label. Two allocators are equal when their labels are, which is what lets containers hand buffers over.

#include "Runtime/Allocator/MemoryMacros.h"

#include <cstddef>
#include <new>
#include <type_traits>

template <typename T> class STLAllocator
{
public:
    using value_type = T;
    // A swap of two containers with different labels takes each buffer together with the label it was allocated
    // under, so no buffer is ever freed under a label it was not counted to.
    using propagate_on_container_swap = std::true_type;

    STLAllocator() noexcept = default;
    explicit STLAllocator(MemLabel label) noexcept : m_Label(label) {}
    template <typename U> STLAllocator(const STLAllocator<U>& other) noexcept : m_Label(other.GetLabel()) {}

    MemLabel GetLabel() const noexcept { return m_Label; }

    // n = 0 gives null. A failed allocation has been reported by the memory manager; containers cannot go on with a
    // null buffer, so it then ends in std::bad_alloc as for any standard allocator.
    T* allocate(std::size_t n)
    {
        if (n == 0)
            return nullptr;
        void* memory = AllocateMemory(n * sizeof(T), kAlignment, m_Label, kAllocateOptionNone,
                                      "runtime/allocator/STLAllocator", 54);
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }

    void deallocate(T* pointer, std::size_t) noexcept { FreeMemory(pointer, m_Label); }

    template <typename U> bool operator==(const STLAllocator<U>& other) const noexcept
    {
        return m_Label == other.GetLabel();
    }

private:
    static constexpr int kAlignment = int(alignof(T)) > kDefaultMemoryAlignment ? int(alignof(T))
                                                                                : kDefaultMemoryAlignment;

    MemLabel m_Label = kMemSTL;
};
