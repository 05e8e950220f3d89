#pragma once
// Remapper: the two-way table between the instance IDs of file objects and their (file index, local ID) keys, and
// the source of those instance IDs. Owned by the persistent manager; every call runs under its file-table lock,
// so the remapper has no lock of its own.
//
// IDs are handed out as counter + 2 (2, 4, 6, ...) and never reused: a forgotten key gets a new, larger ID when it
// is asked for again. While a whole file is loaded with a preallocated range, the IDs of that file are computed
// (first + 2 * local ID) and enter neither map. Invariant: the two maps hold exactly the same pairs.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/MemoryPool.h"
#include "Runtime/Utilities/Types.h"

#include <map>

// An object of a file: the persistent manager's file index (-1 = none) and the object's local ID in that file.
struct SerializedObjectKey
{
    SInt32 serializedFileIndex = -1;
    SInt32 localIdentifierInFile = 0;

    bool operator<(const SerializedObjectKey& other) const
    {
        if (serializedFileIndex != other.serializedFileIndex)
            return serializedFileIndex < other.serializedFileIndex;
        return localIdentifierInFile < other.localIdentifierInFile;
    }
    bool operator==(const SerializedObjectKey& other) const
    {
        return serializedFileIndex == other.serializedFileIndex && localIdentifierInFile == other.localIdentifierInFile;
    }
};

// Serves map nodes from the remapper's pool, so the many small insertions of a load stay off the general heap.
template <typename T> class RemapperPoolAllocator
{
public:
    using value_type = T;
    explicit RemapperPoolAllocator(MemoryPool* pool) : m_Pool(pool) {}
    template <typename U> RemapperPoolAllocator(const RemapperPoolAllocator<U>& other) : m_Pool(other.GetPool()) {}

    T* allocate(std::size_t count)
    {
        if (count == 1 && sizeof(T) <= std::size_t(m_Pool->GetBlockSize()))
            return static_cast<T*>(m_Pool->Allocate(sizeof(T)));
        return STLAllocator<T>(kMemPoolAlloc).allocate(count);
    }
    void deallocate(T* pointer, std::size_t count)
    {
        if (count == 1 && sizeof(T) <= std::size_t(m_Pool->GetBlockSize()))
            m_Pool->Deallocate(pointer);
        else
            STLAllocator<T>(kMemPoolAlloc).deallocate(pointer, count);
    }
    MemoryPool* GetPool() const { return m_Pool; }
    template <typename U> bool operator==(const RemapperPoolAllocator<U>& other) const
    {
        return m_Pool == other.GetPool();
    }

private:
    MemoryPool* m_Pool;
};

class Remapper
{
public:
    using KeyToInstanceID = std::map<SerializedObjectKey, SInt32, std::less<SerializedObjectKey>,
                                     RemapperPoolAllocator<std::pair<const SerializedObjectKey, SInt32>>>;
    using InstanceIDToKeyMap = std::map<SInt32, SerializedObjectKey, std::less<SInt32>,
                                        RemapperPoolAllocator<std::pair<const SInt32, SerializedObjectKey>>>;

    Remapper();
    ~Remapper();
    Remapper(const Remapper&) = delete;
    Remapper& operator=(const Remapper&) = delete;

    // The ID of the key, created when the key is new; 0 for file index -1.
    SInt32 GetOrCreateInstanceID(const SerializedObjectKey& key);
    // The key of an ID; false, with the key (-1, 0), when the ID is unknown.
    bool InstanceIDToKey(SInt32 instanceID, SerializedObjectKey& key) const;
    // Forgets an ID (nothing when unknown).
    void Remove(SInt32 instanceID);
    // Forgets every key of a file, appending their IDs in key order.
    void RemoveFile(SInt32 fileIndex, dynamic_array<SInt32>& removedInstanceIDs);
    // Adds the IDs of the file's keys whose objects are live.
    void GetLiveInstanceIDsOfFile(SInt32 fileIndex, EngineSet<SInt32>& instanceIDs) const;
    // True when the ID is in the maps (preallocated IDs are not).
    bool IsMapped(SInt32 instanceID) const { return m_InstanceIDToKey.count(instanceID) != 0; }

    // --- Set directly by whole-file loads and by the reservation after the global managers ---
    SInt32 GetInstanceIDCounter() const { return m_InstanceIDCounter; }
    void SetInstanceIDCounter(SInt32 counter) { m_InstanceIDCounter = counter; }
    // IDs first..last (even) stand for the local IDs (id - first) / 2 of the file, without map entries; the file's
    // other local IDs are mapped.
    void SetPreallocatedRange(SInt32 first, SInt32 last, SInt32 fileIndex);
    void ClearPreallocatedRange() { m_PreallocatedFileIndex = -1; }

    std::size_t GetMappedCount() const { return m_KeyToInstanceID.size(); }

private:
    MemoryPool m_Pool;
    KeyToInstanceID m_KeyToInstanceID;
    InstanceIDToKeyMap m_InstanceIDToKey;
    SInt32 m_InstanceIDCounter = 0;
    SInt32 m_PreallocatedFirst = 0;
    SInt32 m_PreallocatedLast = 0;
    SInt32 m_PreallocatedFileIndex = -1;
};
