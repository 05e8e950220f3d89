/*
 * Keeps a set of pointers in one array, each stored as its bitwise complement so that zero can
 * mark an empty slot. Insert, Contains and Remove share one walk, from a key's home slot to the
 * first empty one. That walk ends because Insert grows the array before it is more than half full,
 * and it finds every key because Remove closes the gaps it makes.
 */
#include "Runtime/Allocator/LargeAllocationTable.h"

#include <cstdlib>

namespace
{
std::uintptr_t KeyOf(const void* pointer)
{
    // Null becomes all ones, an ordinary key; only the all-ones address would give 0, the empty
    // mark.
    return ~reinterpret_cast<std::uintptr_t>(pointer);
}
} // namespace

LargeAllocationTable::~LargeAllocationTable()
{
    std::free(m_Slots);
}

std::size_t LargeAllocationTable::SlotOf(std::uintptr_t key) const
{
    // Blocks are at least 16-byte aligned: drop the low bits, then mix so neighbouring blocks spread out.
    std::uintptr_t hash = (key >> 4) * std::uintptr_t(0x9E3779B97F4A7C15ull);
    // The mask needs a power of two: 64 slots give mask 63. Callers make sure that capacity is not
    // 0.
    return std::size_t(hash >> 7) & (m_Capacity - 1);
}

bool LargeAllocationTable::Grow()
{
    std::size_t newCapacity = m_Capacity == 0 ? 64 : m_Capacity * 2;
    auto* newSlots = static_cast<std::uintptr_t*>(std::calloc(newCapacity, sizeof(std::uintptr_t)));
    if (newSlots == nullptr)
        return false;
    std::uintptr_t* oldSlots = m_Slots;
    std::size_t oldCapacity = m_Capacity;
    // SlotOf reads m_Capacity, so both members change before the keys are placed again. Until here
    // a failed calloc leaves the table as it was.
    m_Slots = newSlots;
    m_Capacity = newCapacity;
    for (std::size_t i = 0; i < oldCapacity; ++i)
    {
        if (oldSlots[i] == 0)
            continue;
        std::size_t slot = SlotOf(oldSlots[i]);
        while (m_Slots[slot] != 0)
            slot = (slot + 1) & (m_Capacity - 1);
        m_Slots[slot] = oldSlots[i];
    }
    std::free(oldSlots);
    return true;
}

bool LargeAllocationTable::Insert(const void* pointer)
{
    // Kept at most half full so that probe runs stay short.
    if ((m_Count + 1) * 2 > m_Capacity && !Grow())
        return false;
    // No equal key is searched for: a pointer inserted twice takes two slots and needs two
    // removals.
    std::uintptr_t key = KeyOf(pointer);
    std::size_t slot = SlotOf(key);
    while (m_Slots[slot] != 0)
        slot = (slot + 1) & (m_Capacity - 1);
    m_Slots[slot] = key;
    ++m_Count;
    return true;
}

bool LargeAllocationTable::Contains(const void* pointer) const
{
    // Also covers the table that has no array yet.
    if (m_Count == 0)
        return false;
    std::uintptr_t key = KeyOf(pointer);
    for (std::size_t slot = SlotOf(key); m_Slots[slot] != 0; slot = (slot + 1) & (m_Capacity - 1))
        if (m_Slots[slot] == key)
            return true;
    return false;
}

bool LargeAllocationTable::Remove(const void* pointer)
{
    if (m_Count == 0)
        return false;
    std::uintptr_t key = KeyOf(pointer);
    std::size_t mask = m_Capacity - 1;
    std::size_t slot = SlotOf(key);
    while (m_Slots[slot] != key)
    {
        if (m_Slots[slot] == 0)
            return false;
        slot = (slot + 1) & mask;
    }
    // Backward-shift deletion: pull later entries of the run into the hole unless that would put them before
    // their home slot.
    std::size_t hole = slot;
    for (std::size_t next = (hole + 1) & mask; m_Slots[next] != 0; next = (next + 1) & mask)
    {
        std::size_t home = SlotOf(m_Slots[next]);
        // An entry stays when its home lies after the hole, up to its own slot, counted around the
        // end. With 64 slots, hole 62 and next 1, home 63 stays but home 62 moves.
        bool homeInRange = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (homeInRange)
            continue;
        m_Slots[hole] = m_Slots[next];
        hole = next;
    }
    m_Slots[hole] = 0;
    --m_Count;
    return true;
}
