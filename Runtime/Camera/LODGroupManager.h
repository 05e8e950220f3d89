#pragma once
// LODGroupManager: the one global registry of enabled LOD groups. Each registered group owns an index; three
// parallel arrays hold, per index, the level mask and cross-fade value of the last camera computed and the group's
// record (reference point, per-level distance thresholds, fade width). Entry 0 exists from construction and belongs
// to no group: its mask stays 0, so renderers of a disabled group (index 0) are always culled.
//
// Per camera cull, ComputeLODMasks selects for every group the levels to draw; the scene keeps a renderer only when
// its node's level mask shares a bit with its group's mask, and the culler asks GetLODFade for the fade that the
// render loops hand to shaders. Removal moves the last entry into the gap and tells the moved group its new index.
// Created and destroyed by the LODGroup class's start-up and clean-up. Main thread only.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class LODGroup;
struct SceneCullSetup;

// A group has at most this many levels: the level masks are bytes.
inline constexpr int kMaximumLODLevels = 8;

// The fade a renderer gets when it is not cross-fading: just below 1, so shaders can tell "fully in" apart.
inline constexpr float kLODFadeFull = 0.999f;

struct LODGroupRecord
{
    Vector3f worldReferencePoint = Vector3f::zero;
    // Beyond the square root of this (in frustum heights) the group draws nothing.
    float cullThresholdSqr = 0.0f;
    // Per level: world size / the level's screen-relative height.
    float thresholds[kMaximumLODLevels] = {};
    int levelCount = 0;
    // Width of the cross-fade band before each threshold; 0: no cross-fade.
    float fadeWidth = 0.0f;
    LODGroup* group = nullptr;
};

// The height of the view at distance 1 (perspective) or the view's height (orthographic), and that height per
// pixel of the render target.
void CalculateLODParameters(const SceneCullSetup& setup, float& viewHeight, float& viewHeightPerPixel);

// Clamps a fade value into [0, kLODFadeFull].
float ClampLODFade(float fade);

// Level selection for one group. level and levelBit start at the maximum LOD level; viewHeight is already divided
// by the LOD bias. They write the mask of levels to draw (0: none) and the fade of the lower of two cross-fading
// levels.
void SelectLODPerspective(const LODGroupRecord& record, const Vector3f& cameraPosition, int level, int levelBit,
                          float viewHeight, UInt8& mask, float& fade);
void SelectLODOrthographic(const LODGroupRecord& record, int level, int levelBit, float viewHeight, UInt8& mask,
                           float& fade);

class LODGroupManager
{
public:
    LODGroupManager();
    LODGroupManager(const LODGroupManager&) = delete;
    LODGroupManager& operator=(const LODGroupManager&) = delete;

    // The global manager; null before the LOD group class starts and after it is cleaned up.
    static LODGroupManager* Instance();
    static void CreateInstance();
    static void DestroyInstance();

    // Appends an entry for the group, gives the group its index and fills the record.
    void AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    // Refills the record of index (1 .. count - 1) from the group's levels and the world size.
    void UpdateLODGroup(int index, LODGroup& group, const Vector3f& worldReferencePoint, float worldSize);
    // Moves only the record's reference point (a transform change without scale).
    void UpdateReferencePoint(int index, const Vector3f& worldReferencePoint);
    // Frees the group's index (the last entry moves into it) and sets the group's index to -1.
    void RemoveLODGroup(LODGroup& group);

    // Computes every group's mask and fade for one camera; the mask array (one byte per index, entry 0 always 0)
    // stays valid until groups are added or removed.
    const UInt8* ComputeLODMasks(const SceneCullSetup& setup);
    // The fade of a visible renderer: kLODFadeFull unless its group is cross-fading into or out of the renderer's
    // levels.
    float GetLODFade(int groupIndex, int nodeLevelMask) const;

    // Set from the current quality level whenever it is applied.
    void SetLODBias(float bias) { m_LODBias = bias; }
    float GetLODBias() const { return m_LODBias; }
    // Levels below this one are never drawn; kept within 0 .. kMaximumLODLevels (beyond the last level nothing is).
    void SetMaximumLODLevel(int level);
    int GetMaximumLODLevel() const { return m_MaximumLODLevel; }

    // Number of entries, entry 0 included.
    int GetEntryCount() const { return int(m_Records.size()); }
    UInt8 GetLODMask(int index) const { return m_LODMasks[UInt32(index)]; }
    float GetFade(int index) const { return m_Fades[UInt32(index)]; }
    const LODGroupRecord& GetRecord(int index) const { return m_Records[UInt32(index)]; }

private:
    dynamic_array<UInt8> m_LODMasks;
    dynamic_array<float> m_Fades;
    dynamic_array<LODGroupRecord> m_Records;
    float m_LODBias = 1.0f;
    int m_MaximumLODLevel = 0;
};

// The quality settings' hand-off of the current level's LOD bias and maximum LOD level; nothing without a manager.
void ApplyQualityLODSettings(float bias, int maximumLODLevel);
