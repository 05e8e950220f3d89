#pragma once
// The set of blocks a heap allocator took from the system one by one, keyed by the pointer it handed out. Open
// addressing with linear probing; its slot array comes from the system heap. Keys are stored inverted so that a
// leak checker scanning memory does not count the table as a reference to the blocks. Not thread-safe: the owner
// locks.

#include <cstddef>
#include <cstdint>

class LargeAllocationTable
{
public:
    LargeAllocationTable() = default;
    ~LargeAllocationTable();
    LargeAllocationTable(const LargeAllocationTable&) = delete;
    LargeAllocationTable& operator=(const LargeAllocationTable&) = delete;

    bool Insert(const void* pointer); // false when the table cannot grow
    bool Remove(const void* pointer); // false when the pointer is not in the table
    bool Contains(const void* pointer) const;
    std::size_t Count() const { return m_Count; }
    // Calls visit(pointer) for every entry.
    template <typename Visit> void ForEach(Visit visit) const
    {
        for (std::size_t i = 0; i < m_Capacity; ++i)
            if (m_Slots[i] != 0)
                visit(reinterpret_cast<void*>(~m_Slots[i]));
    }

private:
    std::size_t SlotOf(std::uintptr_t key) const;
    bool Grow();

    std::uintptr_t* m_Slots = nullptr; // 0 marks an empty slot
    std::size_t m_Capacity = 0;        // a power of two, or 0
    std::size_t m_Count = 0;
};
