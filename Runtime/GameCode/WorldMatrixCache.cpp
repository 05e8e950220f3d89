#include "Runtime/GameCode/WorldMatrixCache.h"

#include "Runtime/GameCode/Transform.h"

#include <algorithm>
#include <cstring>

namespace
{
// Below this many free slots compaction is not worth a pass over the owners.
constexpr UInt32 kMinFreeSlotsToCompact = 64;
constexpr UInt32 kInitialCapacity = 256;
} // namespace

WorldMatrixCache::WorldMatrixCache()
    : m_Changed(kMemTransform), m_ScaleKinds(kMemTransform), m_Matrices(kMemTransform), m_Owners(kMemTransform)
{
}

UInt32 WorldMatrixCache::AddSlot(const Transform& owner)
{
    const UInt32 slot = m_Owners.size();
    // The four arrays grow together, doubling; one that cannot grow leaves every count as it was.
    if (slot == m_Capacity)
    {
        const UInt32 capacity = std::max(kInitialCapacity, m_Capacity * 2);
        if (!m_Changed.reserve(capacity) || !m_ScaleKinds.reserve(capacity) || !m_Matrices.reserve(capacity) ||
            !m_Owners.reserve(capacity))
            return kNoSlot;
        m_Capacity = capacity;
    }
    m_Changed.push_back(1);
    m_ScaleKinds.push_back(kTransformNoScale);
    m_Matrices.push_back(Matrix4x4f::identity);
    m_Owners.push_back(&owner);
    return slot;
}

void WorldMatrixCache::RemoveSlot(UInt32 slot)
{
    m_Owners[slot] = nullptr;
    m_Changed[slot] = 0;
    ++m_FreeCount;
}

void WorldMatrixCache::SetMatrix(UInt32 slot, const Matrix4x4f& matrix, UInt8 scaleKind)
{
    m_Matrices[slot] = matrix;
    m_ScaleKinds[slot] = scaleKind;
    m_Changed[slot] = 0;
}

void WorldMatrixCache::RefreshChangedMatrices()
{
    if (m_FreeCount >= kMinFreeSlotsToCompact && m_FreeCount * 2 >= m_Owners.size())
        Compact();
    Matrix4x4f world;
    // Filling a chain may resolve a link that loads a Transform and so add slots: the flags are looked up afresh
    // after each fill, and slots added on the way are walked too.
    for (UInt32 slot = 0; slot < m_Changed.size(); ++slot)
    {
        const void* found = std::memchr(m_Changed.data() + slot, 1, m_Changed.size() - slot);
        if (found == nullptr)
            return;
        slot = UInt32(static_cast<const UInt8*>(found) - m_Changed.data());
        m_Owners[slot]->CacheWorldMatrix(world);
    }
}

void WorldMatrixCache::Compact()
{
    UInt32 kept = 0;
    for (UInt32 slot = 0; slot < m_Owners.size(); ++slot)
    {
        const Transform* owner = m_Owners[slot];
        if (owner == nullptr)
            continue;
        if (kept != slot)
        {
            m_Changed[kept] = m_Changed[slot];
            m_ScaleKinds[kept] = m_ScaleKinds[slot];
            m_Matrices[kept] = m_Matrices[slot];
            m_Owners[kept] = owner;
            owner->m_WorldSlot = kept;
        }
        ++kept;
    }
    m_Changed.resize_raw(kept);
    m_ScaleKinds.resize_raw(kept);
    m_Matrices.resize_raw(kept);
    m_Owners.resize_raw(kept);
    m_FreeCount = 0;
}
