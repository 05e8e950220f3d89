#pragma once
// InstanceIDMap: the one process-wide table from instance ID to live Object. Open addressing over one flat slot
// array of power-of-two size (at least 32 buckets), Jenkins' 32-bit integer hash, triangular probing; key -1 marks
// an empty slot and key -2 an erased one. Erases leave erased slots behind (later inserts reuse them) and only mark
// the table for shrinking; growing and shrinking both happen inside insert.
//
// Threads: the map has no lock. Writers (insert, erase, Clear) must hold the object-registry lock. Lookup and
// walks (begin/end) may run without it on the main thread only, at the same time as a writer on another thread: slots
// and counts are atomics, a slot holds an object only while it holds a live key (an insert stores the key before the
// object, an erase clears the object before the key), a lookup re-reads a matching key after reading its object so
// that it never pairs a key with the object of a later entry, and a rebuild publishes the new slot array and keeps the
// old one alive ("retired") until the owner calls ReleaseRetiredTables at a point where no lock-free reader can still
// be on it (the main thread, holding the lock). Every other thread looks up under the lock.

#include "Runtime/Utilities/Types.h"

#include <atomic>

class Object;

class InstanceIDMap
{
public:
    enum : SInt32
    {
        kEmptyKey = -1,
        kDeletedKey = -2,
    };
    static constexpr UInt32 kMinBucketCount = 32;

    struct Slot
    {
        std::atomic<SInt32> key;
        std::atomic<Object*> object;
    };

    // One live entry as a walk or a lookup sees it.
    struct Entry
    {
        SInt32 first;
        Object* second;
    };

    // Walks positions in slot-array order, skipping empty and erased slots.
    class iterator
    {
    public:
        iterator() = default;
        iterator(const Slot* position, const Slot* end) : m_Position(position), m_End(end) { SkipEmptyAndDeleted(); }
        Entry operator*() const
        {
            return {m_Position->key.load(std::memory_order_acquire),
                    m_Position->object.load(std::memory_order_acquire)};
        }
        iterator& operator++()
        {
            ++m_Position;
            SkipEmptyAndDeleted();
            return *this;
        }
        bool operator==(const iterator& other) const { return m_Position == other.m_Position; }
        bool operator!=(const iterator& other) const { return m_Position != other.m_Position; }

    private:
        void SkipEmptyAndDeleted();
        const Slot* m_Position = nullptr;
        const Slot* m_End = nullptr;
    };

    explicit InstanceIDMap(UInt32 expectedSize);
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    // Position of the key, or end(); end() at once when the map holds no live entry. Reserved keys are never found.
    // For callers holding the lock; lock-free callers use Lookup.
    iterator find(SInt32 key) const;
    // The object entered under the key, or null: the lock-free lookup of the main thread. Inline, as it is the
    // engine's hottest query. No test for the reserved keys is needed: a slot holds an object only while it holds
    // a live key, so a reserved key yields the null of an empty or erased slot.
    Object* Lookup(SInt32 key) const
    {
        const Table* table = m_Table.load(std::memory_order_acquire);
        const Slot* slots = table->Slots();
        const UInt32 mask = table->mask;
        UInt32 index = Hash(key) & mask;
        for (UInt32 probes = 0;;)
        {
            const Slot& slot = slots[index];
            const SInt32 slotKey = slot.key.load(std::memory_order_acquire);
            if (slotKey == key)
            {
                Object* object = slot.object.load(std::memory_order_acquire);
                // The slot may have been erased and reused while we read it: only a key that still matches after
                // the object was read vouches for that object.
                if (slot.key.load(std::memory_order_relaxed) == key)
                    return object;
                return LookupSlow(key);
            }
            if (slotKey == kEmptyKey)
                return nullptr;
            ++probes;
            index = (index + probes) & mask;
        }
    }

    // Enters {key, object} when the key is absent; an existing key keeps its object ({its position, false}). The
    // reserved keys -1 and -2 are refused ({end(), false}). May rebuild the table: positions become invalid.
    struct InsertResult
    {
        iterator position;
        bool inserted;
    };
    InsertResult insert(const Entry& entry);
    // 1 when the key was present and is now erased, else 0. Positions stay valid.
    UInt32 erase(SInt32 key);
    // As erase, but only when the key maps to the given object: 0 and nothing changed when it maps to another one.
    UInt32 EraseIfMapsTo(SInt32 key, const Object* object);
    // Back to 32 empty buckets, counts 0.
    void Clear();

    iterator begin() const;
    iterator end() const;
    // Live entries.
    UInt32 size() const;
    bool empty() const { return size() == 0; }
    UInt32 bucket_count() const;
    // Live entries plus erased slots.
    UInt32 GetElementCount() const { return m_ElementCount.load(std::memory_order_relaxed); }
    UInt32 GetDeletedCount() const { return m_DeletedCount.load(std::memory_order_relaxed); }
    UInt32 GetShrinkThreshold() const { return m_ShrinkThreshold; }
    UInt32 GetGrowThreshold() const { return m_GrowThreshold; }

    // True when rebuilds left slot arrays that a lock-free reader may still be walking.
    bool HasRetiredTables() const { return m_Retired != nullptr; }
    // Frees those arrays; the caller guarantees that no lock-free reader is inside the map.
    void ReleaseRetiredTables();

    // The smallest power of two s with s >= 32, s >= minimum and entries < s * 0.5.
    static UInt32 MinBucketCount(UInt32 entries, UInt32 minimum);
    // Jenkins' 32-bit integer hash of the key taken as an unsigned value.
    static UInt32 Hash(SInt32 key)
    {
        UInt32 a = UInt32(key);
        a = (a + 0x7ED55D16u) + (a << 12);
        a = (a ^ 0xC761C23Cu) ^ (a >> 19);
        a = (a + 0x165667B1u) + (a << 5);
        a = (a + 0xD3A2646Cu) ^ (a << 9);
        a = (a + 0xFD7046C5u) + (a << 3);
        a = (a ^ 0xB55A4F09u) ^ (a >> 16);
        return a;
    }
    static bool IsReservedKey(SInt32 key) { return key == kEmptyKey || key == kDeletedKey; }

private:
    // A slot array with its size in front, so that a lock-free reader always sees a matching pair. The header
    // takes a whole cache line so that no slot straddles two.
    struct alignas(64) Table
    {
        UInt32 bucketCount;
        UInt32 mask; // bucketCount - 1
        Table* nextRetired;
        Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
        const Slot* Slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    };
    struct Probe
    {
        UInt32 found;  // slot holding the key, or kNotFound
        UInt32 insert; // where the key would go when it is absent
    };
    static constexpr UInt32 kNotFound = 0xFFFFFFFFu;

    static Table* AllocateTable(UInt32 bucketCount);
    // Lookup again from the start, for a reader that saw its slot change under it.
    Object* LookupSlow(SInt32 key) const;
    static void FreeTable(Table* table);
    Probe FindPosition(const Table& table, SInt32 key) const;
    void ComputeThresholds(UInt32 bucketCount);
    void MakeRoomForOneMore();
    void ShrinkIfNeeded();
    void Rebuild(UInt32 bucketCount);
    UInt32 EraseAt(Table& table, UInt32 index);

    std::atomic<UInt32> m_DeletedCount{0};
    bool m_DeletionsEnabled = false;
    std::atomic<Table*> m_Table{nullptr};
    std::atomic<UInt32> m_ElementCount{0};
    UInt32 m_ShrinkThreshold = 0;
    UInt32 m_GrowThreshold = 0;
    bool m_ConsiderShrink = false;
    Table* m_Retired = nullptr;
};
