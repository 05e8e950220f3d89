#include "Runtime/Persistence/Remapper.h"

#include "Runtime/BaseClasses/BaseObject.h"

#include <limits>

namespace
{
// A node of either map: three links, the colour and the pair, rounded up; both maps' nodes fit.
constexpr int kRemapperNodeSize = 64;
constexpr int kRemapperPoolBubbleSize = 16 * 1024;
} // namespace

Remapper::Remapper()
    : m_Pool(kRemapperNodeSize, kRemapperPoolBubbleSize, kMemPoolAlloc),
      m_KeyToInstanceID(KeyToInstanceID::key_compare(), KeyToInstanceID::allocator_type(&m_Pool)),
      m_InstanceIDToKey(InstanceIDToKeyMap::key_compare(), InstanceIDToKeyMap::allocator_type(&m_Pool))
{
}

Remapper::~Remapper()
{
    // The maps give their nodes back to the pool before the pool (declared first) is destroyed.
    m_KeyToInstanceID.clear();
    m_InstanceIDToKey.clear();
}

SInt32 Remapper::GetOrCreateInstanceID(const SerializedObjectKey& key)
{
    if (key.serializedFileIndex == -1)
        return 0;
    if (m_PreallocatedFileIndex != -1 && key.serializedFileIndex == m_PreallocatedFileIndex)
    {
        // A pointer of the file may name a local ID it does not list: computed, that would be another object's ID
        // or wrap around. Such keys are mapped like any other.
        const SInt64 computed = SInt64(m_PreallocatedFirst) + 2 * SInt64(key.localIdentifierInFile);
        if (key.localIdentifierInFile > 0 && computed <= m_PreallocatedLast)
            return SInt32(computed);
    }
    // One search serves both the lookup and the insertion; a new ID is the largest yet, so it goes at the end.
    auto found = m_KeyToInstanceID.lower_bound(key);
    if (found != m_KeyToInstanceID.end() && !(key < found->first))
        return found->second;
    m_InstanceIDCounter += 2;
    m_KeyToInstanceID.emplace_hint(found, key, m_InstanceIDCounter);
    m_InstanceIDToKey.emplace_hint(m_InstanceIDToKey.end(), m_InstanceIDCounter, key);
    return m_InstanceIDCounter;
}

bool Remapper::InstanceIDToKey(SInt32 instanceID, SerializedObjectKey& key) const
{
    if (m_PreallocatedFileIndex != -1 && instanceID >= m_PreallocatedFirst && instanceID <= m_PreallocatedLast)
    {
        key = {m_PreallocatedFileIndex, (instanceID - m_PreallocatedFirst) / 2};
        return true;
    }
    auto found = m_InstanceIDToKey.find(instanceID);
    if (found == m_InstanceIDToKey.end())
    {
        key = {-1, 0};
        return false;
    }
    key = found->second;
    return true;
}

void Remapper::Remove(SInt32 instanceID)
{
    auto found = m_InstanceIDToKey.find(instanceID);
    if (found == m_InstanceIDToKey.end())
        return;
    m_KeyToInstanceID.erase(found->second);
    m_InstanceIDToKey.erase(found);
}

void Remapper::RemoveFile(SInt32 fileIndex, dynamic_array<SInt32>& removedInstanceIDs)
{
    auto first = m_KeyToInstanceID.lower_bound({fileIndex, std::numeric_limits<SInt32>::min()});
    auto last = m_KeyToInstanceID.upper_bound({fileIndex, std::numeric_limits<SInt32>::max()});
    for (auto it = first; it != last; ++it)
    {
        m_InstanceIDToKey.erase(it->second);
        removedInstanceIDs.push_back(it->second);
    }
    m_KeyToInstanceID.erase(first, last);
}

void Remapper::GetLiveInstanceIDsOfFile(SInt32 fileIndex, EngineSet<SInt32>& instanceIDs) const
{
    auto first = m_KeyToInstanceID.lower_bound({fileIndex, std::numeric_limits<SInt32>::min()});
    auto last = m_KeyToInstanceID.upper_bound({fileIndex, std::numeric_limits<SInt32>::max()});
    for (auto it = first; it != last; ++it)
    {
        if (Object::FindByInstanceIDLocked(it->second) != nullptr)
            instanceIDs.insert(it->second);
    }
}

void Remapper::SetPreallocatedRange(SInt32 first, SInt32 last, SInt32 fileIndex)
{
    m_PreallocatedFirst = first;
    m_PreallocatedLast = last;
    m_PreallocatedFileIndex = fileIndex;
}
