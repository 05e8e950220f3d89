#include "Runtime/BaseClasses/InstanceIDMap.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <new>

namespace
{
// Writers publish with release and lock-free readers load with acquire, so a reader that sees a key also sees the
// object stored with it, and a reader that sees an object sees the key change that preceded it.
constexpr std::memory_order kPublish = std::memory_order_release;
constexpr std::memory_order kObserve = std::memory_order_acquire;
// Writers hold the object-registry lock, which orders their own reads.
constexpr std::memory_order kOwned = std::memory_order_relaxed;
} // namespace

void InstanceIDMap::iterator::SkipEmptyAndDeleted()
{
    while (m_Position != m_End && IsReservedKey(m_Position->key.load(kObserve)))
        ++m_Position;
}

UInt32 InstanceIDMap::MinBucketCount(UInt32 entries, UInt32 minimum)
{
    UInt64 size = kMinBucketCount;
    // entries < size * 0.5, computed exactly in integers
    while (size < minimum || UInt64(entries) * 2 >= size)
        size *= 2;
    return UInt32(size);
}

InstanceIDMap::Table* InstanceIDMap::AllocateTable(UInt32 bucketCount)
{
    void* memory =
        TAVIX_MALLOC_ALIGNED(kMemSTL, sizeof(Table) + sizeof(Slot) * std::size_t(bucketCount), alignof(Table));
    Table* table = new (memory) Table{bucketCount, bucketCount - 1, nullptr};
    Slot* slots = table->Slots();
    for (UInt32 i = 0; i < bucketCount; ++i)
    {
        new (&slots[i].key) std::atomic<SInt32>(kEmptyKey);
        new (&slots[i].object) std::atomic<Object*>(nullptr);
    }
    return table;
}

void InstanceIDMap::FreeTable(Table* table)
{
    TAVIX_FREE(kMemSTL, table);
}

InstanceIDMap::InstanceIDMap(UInt32 expectedSize)
{
    UInt32 bucketCount = MinBucketCount(0, expectedSize);
    m_Table.store(AllocateTable(bucketCount), kPublish);
    ComputeThresholds(bucketCount);
}

InstanceIDMap::~InstanceIDMap()
{
    ReleaseRetiredTables();
    FreeTable(m_Table.load(kOwned));
}

void InstanceIDMap::ComputeThresholds(UInt32 bucketCount)
{
    // bucket count * 0.2 and * 0.5, truncated
    m_ShrinkThreshold = UInt32(UInt64(bucketCount) * 2 / 10);
    m_GrowThreshold = bucketCount / 2;
}

InstanceIDMap::Probe InstanceIDMap::FindPosition(const Table& table, SInt32 key) const
{
    const UInt32 mask = table.mask;
    const Slot* slots = table.Slots();
    const bool skipDeleted = m_DeletionsEnabled && m_DeletedCount.load(kOwned) != 0;
    UInt32 firstDeleted = kNotFound;
    UInt32 index = Hash(key) & mask;
    for (UInt32 probes = 0;;)
    {
        SInt32 slotKey = slots[index].key.load(kOwned);
        if (slotKey == kEmptyKey)
            return {kNotFound, firstDeleted != kNotFound ? firstDeleted : index};
        if (skipDeleted && slotKey == kDeletedKey)
        {
            if (firstDeleted == kNotFound)
                firstDeleted = index;
        }
        else if (slotKey == key)
            return {index, index};
        ++probes;
        index = (index + probes) & mask;
    }
}

InstanceIDMap::iterator InstanceIDMap::find(SInt32 key) const
{
    const Table* table = m_Table.load(kObserve);
    const Slot* end = table->Slots() + table->bucketCount;
    if (IsReservedKey(key) || size() == 0)
        return iterator(end, end);
    const UInt32 mask = table->mask;
    UInt32 index = Hash(key) & mask;
    for (UInt32 probes = 0;;)
    {
        SInt32 slotKey = table->Slots()[index].key.load(kObserve);
        if (slotKey == kEmptyKey)
            return iterator(end, end);
        if (slotKey == key)
            return iterator(table->Slots() + index, end);
        ++probes;
        index = (index + probes) & mask;
    }
}

Object* InstanceIDMap::LookupSlow(SInt32 key) const
{
    // No shortcut on the counts here: a writer on another thread updates them one after the other, and a reader
    // that mixed old and new values could take a full map for an empty one.
    const Table* table = m_Table.load(kObserve);
    if (IsReservedKey(key))
        return nullptr;
    const Slot* slots = table->Slots();
    const UInt32 mask = table->mask;
    UInt32 index = Hash(key) & mask;
    for (UInt32 probes = 0;;)
    {
        SInt32 slotKey = slots[index].key.load(kObserve);
        if (slotKey == kEmptyKey)
            return nullptr;
        if (slotKey == key)
        {
            Object* object = slots[index].object.load(kObserve);
            // The slot may have been erased and reused while we read it: only a key that still matches after
            // the object was read vouches for that object.
            if (slots[index].key.load(kObserve) == key)
                return object;
            continue; // read this slot again
        }
        ++probes;
        index = (index + probes) & mask;
    }
}

void InstanceIDMap::ShrinkIfNeeded()
{
    const UInt32 live = size();
    const UInt32 bucketCount = m_Table.load(kOwned)->bucketCount;
    if (live < m_ShrinkThreshold && bucketCount > kMinBucketCount)
    {
        UInt32 target = bucketCount / 2;
        while (target > kMinBucketCount && UInt64(live) * 10 < UInt64(target) * 2)
            target /= 2;
        Rebuild(MinBucketCount(live, target));
    }
    m_ConsiderShrink = false;
}

void InstanceIDMap::MakeRoomForOneMore()
{
    if (m_ConsiderShrink)
        ShrinkIfNeeded();
    const UInt32 elements = m_ElementCount.load(kOwned);
    if (elements + 1 <= m_GrowThreshold)
        return;
    if (MinBucketCount(elements + 1, 0) > m_Table.load(kOwned)->bucketCount)
        Rebuild(MinBucketCount(elements + 1 - m_DeletedCount.load(kOwned), 0));
}

void InstanceIDMap::Rebuild(UInt32 bucketCount)
{
    Table* oldTable = m_Table.load(kOwned);
    Table* newTable = AllocateTable(bucketCount);
    const UInt32 mask = bucketCount - 1;
    Slot* newSlots = newTable->Slots();
    UInt32 live = 0;
    for (const Slot *slot = oldTable->Slots(), *end = slot + oldTable->bucketCount; slot != end; ++slot)
    {
        SInt32 key = slot->key.load(kOwned);
        if (IsReservedKey(key))
            continue;
        // The new table has no erased slots, so the first empty slot on the probe path is the place.
        UInt32 index = Hash(key) & mask;
        for (UInt32 probes = 0; newSlots[index].key.load(kOwned) != kEmptyKey;)
        {
            ++probes;
            index = (index + probes) & mask;
        }
        newSlots[index].object.store(slot->object.load(kOwned), kOwned);
        newSlots[index].key.store(key, kOwned);
        ++live;
    }
    m_ElementCount.store(live, kOwned);
    m_DeletedCount.store(0, kOwned);
    ComputeThresholds(bucketCount);
    m_Table.store(newTable, kPublish);
    oldTable->nextRetired = m_Retired;
    m_Retired = oldTable;
}

void InstanceIDMap::ReleaseRetiredTables()
{
    while (m_Retired != nullptr)
    {
        Table* next = m_Retired->nextRetired;
        FreeTable(m_Retired);
        m_Retired = next;
    }
}

InstanceIDMap::InsertResult InstanceIDMap::insert(const Entry& entry)
{
    if (IsReservedKey(entry.first))
        return {end(), false};
    MakeRoomForOneMore();
    Table* table = m_Table.load(kOwned);
    Slot* slots = table->Slots();
    const Slot* end = slots + table->bucketCount;
    Probe probe = FindPosition(*table, entry.first);
    if (probe.found != kNotFound)
        return {iterator(slots + probe.found, end), false};
    Slot& slot = slots[probe.insert];
    if (m_DeletionsEnabled && m_DeletedCount.load(kOwned) != 0 && slot.key.load(kOwned) == kDeletedKey)
        m_DeletedCount.store(m_DeletedCount.load(kOwned) - 1, kOwned);
    else
        m_ElementCount.store(m_ElementCount.load(kOwned) + 1, kOwned);
    // Key first, so that the slot never shows the object under a reserved key (see Lookup); a reader that meets
    // the key before the object takes the entry for not there yet.
    slot.key.store(entry.first, kPublish);
    slot.object.store(entry.second, kPublish);
    return {iterator(&slot, end), true};
}

UInt32 InstanceIDMap::EraseAt(Table& table, UInt32 index)
{
    Slot& slot = table.Slots()[index];
    // Object first, so that the deleted key never shows an object (see Lookup); a reader that meets the null
    // object under the old key takes the entry for already gone.
    slot.object.store(nullptr, kPublish);
    slot.key.store(kDeletedKey, kPublish);
    m_DeletionsEnabled = true;
    m_DeletedCount.store(m_DeletedCount.load(kOwned) + 1, kOwned);
    m_ConsiderShrink = true;
    return 1;
}

UInt32 InstanceIDMap::erase(SInt32 key)
{
    if (IsReservedKey(key))
        return 0;
    Table* table = m_Table.load(kOwned);
    Probe probe = FindPosition(*table, key);
    return probe.found == kNotFound ? 0 : EraseAt(*table, probe.found);
}

UInt32 InstanceIDMap::EraseIfMapsTo(SInt32 key, const Object* object)
{
    if (IsReservedKey(key))
        return 0;
    Table* table = m_Table.load(kOwned);
    Probe probe = FindPosition(*table, key);
    if (probe.found == kNotFound || table->Slots()[probe.found].object.load(kOwned) != object)
        return 0;
    return EraseAt(*table, probe.found);
}

void InstanceIDMap::Clear()
{
    Table* oldTable = m_Table.load(kOwned);
    m_Table.store(AllocateTable(kMinBucketCount), kPublish);
    oldTable->nextRetired = m_Retired;
    m_Retired = oldTable;
    m_ElementCount.store(0, kOwned);
    m_DeletedCount.store(0, kOwned);
    m_DeletionsEnabled = false;
    m_ConsiderShrink = false;
    ComputeThresholds(kMinBucketCount);
}

InstanceIDMap::iterator InstanceIDMap::begin() const
{
    const Table* table = m_Table.load(kObserve);
    return iterator(table->Slots(), table->Slots() + table->bucketCount);
}

InstanceIDMap::iterator InstanceIDMap::end() const
{
    const Table* table = m_Table.load(kObserve);
    const Slot* end = table->Slots() + table->bucketCount;
    return iterator(end, end);
}

UInt32 InstanceIDMap::size() const
{
    return m_ElementCount.load(std::memory_order_relaxed) - m_DeletedCount.load(std::memory_order_relaxed);
}

UInt32 InstanceIDMap::bucket_count() const
{
    return m_Table.load(kObserve)->bucketCount;
}
