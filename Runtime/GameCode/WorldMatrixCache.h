#pragma once
// WorldMatrixCache: the cached local-to-world matrices of the Transforms, kept out of the Transforms in packed
// arrays indexed by a slot each Transform holds: the matrix, the chain's scale kind belonging to it, a changed flag
// (set while the matrix is stale) and the owning Transform. Reading whether a matrix is current, or a current matrix,
// never touches the Transform's own memory beyond its slot number.
//
// A Transform takes a slot the first time its matrix is cached, so only matrices someone asks for live here. The
// chain fill takes slots from the top down, so parents come before their children; a Transform re-parented under a
// parent stored after it gives the slots of its subtree back, to take new ones at the end when next asked for. The
// fill goes through the Transforms' own links, so a slot order left unsorted (a chain too deep for one fill) costs
// time, never a wrong matrix.
//
// RefreshChangedMatrices is the per-frame walk: it looks for set changed flags in slot order and refills those
// matrices, parents before children. A frame in which nothing moved reads the flags and nothing else. Free slots
// read as unchanged, so the walk passes them without looking at an owner. Main thread only.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Transform;

class WorldMatrixCache
{
public:
    static constexpr UInt32 kNoSlot = 0xFFFFFFFFu;

    WorldMatrixCache();

    // A new slot at the end, changed (no matrix yet), owned by the Transform; other slots stay where they are.
    UInt32 AddSlot(const Transform& owner);
    // Gives the slot back; the walk passes it from now on, and a later compaction drops it.
    void RemoveSlot(UInt32 slot);

    bool IsChanged(UInt32 slot) const { return m_Changed[slot] != 0; }
    void MarkChanged(UInt32 slot) { m_Changed[slot] = 1; }
    const Matrix4x4f& GetMatrix(UInt32 slot) const { return m_Matrices[slot]; }
    UInt8 GetScaleKind(UInt32 slot) const { return m_ScaleKinds[slot]; }
    // Caches the matrix and its chain's scale kind; the slot is current again.
    void SetMatrix(UInt32 slot, const Matrix4x4f& matrix, UInt8 scaleKind);

    // Refills every changed matrix, in slot order. Squeezes free slots out first when they make up half the cache.
    void RefreshChangedMatrices();

private:
    // Moves the slots in use to the front, keeping their order, and tells each moved owner its new slot.
    void Compact();

    dynamic_array<UInt8> m_Changed;
    dynamic_array<UInt8> m_ScaleKinds;
    dynamic_array<Matrix4x4f> m_Matrices;
    dynamic_array<const Transform*> m_Owners; // null for a free slot
    UInt32 m_Capacity = 0;                    // room reserved in every array
    UInt32 m_FreeCount = 0;
};

// The process's one cache (main thread only). Inline: every matrix query asks for it.
inline WorldMatrixCache& GetWorldMatrixCache()
{
    static WorldMatrixCache cache;
    return cache;
}
