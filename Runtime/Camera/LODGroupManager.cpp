/*
 * Decides for one camera at a time which levels of each group are drawn and how far a cross-fade
 * has progressed. Screen heights are turned into distance thresholds when a group is added or
 * refilled, so the pass per camera only compares one view value with them. ComputeLODMasks
 * overwrites the mask and fade arrays on each call, so GetLODFade answers for the latest camera
 * computed. Masks, fades and records share one index and must grow, shrink and move together, with
 * the owning group told whenever its index changes.
 */
#include "Runtime/Camera/LODGroupManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/SceneCullSetup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
LODGroupManager* gManager = nullptr;

// Below this a transition band counts as none.
constexpr float kMinimumTransitionHeight = 0.00001f;

// The masks are bytes: a cross-fade out of the last of eight levels keeps only that level's bit.
UInt8 LevelMask(int bits)
{
    // For the eighth level, 128 | 256 is 384, which is cut to 128.
    return UInt8(bits & 0xFF);
}
} // namespace

void CalculateLODParameters(const SceneCullSetup& setup, float& viewHeight, float& viewHeightPerPixel)
{
    // The field of view is in degrees and is halved after conversion to radians: 90 gives tan(45
    // degrees) = 1 and a view height of 2. An orthographic size of 5 gives 10.
    const float halfHeight = setup.m_Orthographic
                                 ? setup.m_OrthoSize
                                 : std::tan(setup.m_FieldOfView / 360.0f * 2.0f * std::numbers::pi_v<float> * 0.5f);
    viewHeight = 2.0f * halfHeight;
    viewHeightPerPixel = viewHeight / float(setup.m_RenderHeight);
}

float ClampLODFade(float fade)
{
    // A computed fade of 1 comes out as 0.999, the same value as a renderer that is not fading.
    return std::clamp(fade, 0.0f, kLODFadeFull);
}

void SelectLODPerspective(const LODGroupRecord& record, const Vector3f& cameraPosition, int level, int levelBit,
                          float viewHeight, UInt8& mask, float& fade)
{
    mask = 0;
    fade = 0.0f;
    // The squared height of the frustum at the group's distance.
    const float m = viewHeight * viewHeight * SqrMagnitude(record.worldReferencePoint - cameraPosition);
    // Both sides are squared, so far groups are rejected without a square root. With view height 2
    // at distance 10, m is 400; thresholds 10 and 50 give a cull value of 2500, so the group stays
    // and level 1 is chosen.
    if (record.cullThresholdSqr < m)
        return;
    // Starting at the maximum LOD level skips finer ones, so a near group gets the first permitted
    // level. If that start is past the last level, the mask stays 0.
    for (; level < record.levelCount; ++level, levelBit <<= 1)
    {
        const float threshold = record.thresholds[level];
        if (m < threshold * threshold)
        {
            const float distanceToThreshold = threshold - std::sqrt(m);
            if (record.fadeWidth != 0.0f && distanceToThreshold < record.fadeWidth)
            {
                // The fade runs from 1 where the band begins to 0 at the threshold: with threshold
                // 10, width 2 and a view value of 9 it is 0.5. After the last level the second bit
                // matches no level, so the group fades out to nothing.
                mask = LevelMask(levelBit | (levelBit << 1));
                fade = distanceToThreshold / record.fadeWidth;
            }
            else
            {
                mask = LevelMask(levelBit);
                fade = 1.0f;
            }
            return;
        }
    }
}

void SelectLODOrthographic(const LODGroupRecord& record, int level, int levelBit, float viewHeight, UInt8& mask,
                           float& fade)
{
    mask = 0;
    fade = 0.0f;
    // Distance plays no part here, and there is no separate cull test: a view taller than every
    // threshold leaves the loop with mask 0.
    for (; level < record.levelCount; ++level, levelBit <<= 1)
    {
        const float threshold = record.thresholds[level];
        if (viewHeight < threshold)
        {
            const float distanceToThreshold = threshold - viewHeight;
            // The distance is above 0 here, so a fade width of 0 fails the test and is never
            // divided by.
            if (record.fadeWidth > distanceToThreshold)
            {
                mask = LevelMask(levelBit | (levelBit << 1));
                fade = distanceToThreshold / record.fadeWidth;
            }
            else
            {
                mask = LevelMask(levelBit);
                fade = 1.0f;
            }
            return;
        }
    }
}

LODGroupManager::LODGroupManager() : m_LODMasks(kMemRenderer), m_Fades(kMemRenderer), m_Records(kMemRenderer)
{
    // Entry 0 belongs to no group.
    m_LODMasks.push_back(0);
    m_Fades.push_back(0.0f);
    m_Records.push_back(LODGroupRecord());
}

LODGroupManager* LODGroupManager::Instance()
{
    return gManager;
}

void LODGroupManager::CreateInstance()
{
    // A repeated call keeps the existing manager and its records.
    if (gManager == nullptr)
        gManager = TAVIX_NEW(LODGroupManager, kMemRenderer)();
}

void LODGroupManager::DestroyInstance()
{
    TAVIX_DELETE(gManager, kMemRenderer);
    gManager = nullptr;
}

void LODGroupManager::SetMaximumLODLevel(int level)
{
    // Any level at or past the eighth draws nothing; keeping it there keeps the level bit inside an int.
    m_MaximumLODLevel = std::clamp(level, 0, kMaximumLODLevels);
}

void LODGroupManager::AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, float worldSize)
{
    const int index = int(m_Records.size());
    m_LODMasks.push_back(0);
    m_Fades.push_back(0.0f);
    m_Records.push_back(LODGroupRecord());
    // The index is valid now because all three arrays have already grown. The new mask of 0 keeps
    // the group culled until the next ComputeLODMasks.
    group.SetLODGroupIndex(index);
    UpdateLODGroup(index, group, worldReferencePoint, worldSize);
}

void LODGroupManager::UpdateLODGroup(int index, LODGroup& group, const Vector3f& worldReferencePoint, float worldSize)
{
    LODGroupRecord& record = m_Records[UInt32(index)];
    const LODGroup::LODArray& lods = group.GetLODs();
    record.worldReferencePoint = worldReferencePoint;
    record.group = &group;
    record.levelCount = std::min(int(lods.size()), kMaximumLODLevels);

    float largest = 0.0f;
    for (int level = 0; level < record.levelCount; ++level)
    {
        // A height of 0 gives an infinite threshold: the level is drawn at any distance once reached.
        record.thresholds[level] = worldSize / lods[std::size_t(level)].screenRelativeHeight;
        largest = std::max(largest, record.thresholds[level]);
    }
    // Squared to match the comparison in SelectLODPerspective. World size 3 with heights 0.6, 0.3
    // and 0.1 gives thresholds 5, 10 and 30, and so 900.
    record.cullThresholdSqr = record.levelCount > 0 ? largest * largest : 0.0f;

    const float transition = group.GetScreenRelativeTransitionHeight();
    record.fadeWidth = 0.0f;
    if (transition > kMinimumTransitionHeight && record.levelCount > 0)
    {
        const float nearest = lods[0].screenRelativeHeight;
        // The band is measured at the nearest level and used for all of them. With world size 3,
        // height 0.6 and transition 0.1 it is 3 / 0.5 - 3 / 0.6 = 1, so that level fades between 4
        // and 5.
        record.fadeWidth = worldSize / (nearest - transition) - worldSize / nearest;
    }
}

void LODGroupManager::UpdateReferencePoint(int index, const Vector3f& worldReferencePoint)
{
    m_Records[UInt32(index)].worldReferencePoint = worldReferencePoint;
}

void LODGroupManager::RemoveLODGroup(LODGroup& group)
{
    const UInt32 index = UInt32(group.GetLODGroupIndex());
    const UInt32 last = m_Records.size() - 1;
    // An index of -1 turns into a huge unsigned value and lands here too, so removing an
    // unregistered group changes no entry.
    if (index == 0 || index > last)
    {
        group.SetLODGroupIndex(-1);
        return;
    }
    if (index != last)
    {
        // Mask and fade move along with the record, so the moved group keeps its results for the
        // last camera. With entries 0 to 4, removing 2 puts entry 4 there.
        m_LODMasks[index] = m_LODMasks[last];
        m_Fades[index] = m_Fades[last];
        m_Records[index] = m_Records[last];
        m_Records[index].group->SetLODGroupIndex(int(index));
    }
    m_LODMasks.pop_back();
    m_Fades.pop_back();
    m_Records.pop_back();
    group.SetLODGroupIndex(-1);
}

const UInt8* LODGroupManager::ComputeLODMasks(const SceneCullSetup& setup)
{
    float viewHeight = 0.0f;
    float viewHeightPerPixel = 0.0f;
    CalculateLODParameters(setup, viewHeight, viewHeightPerPixel);
    // A larger bias keeps detailed levels longer: bias 2 halves the view height, so each threshold
    // is reached at twice the distance.
    viewHeight /= m_LODBias;

    const int level = m_MaximumLODLevel;
    const int levelBit = 1 << level;
    // Starts at 1 so that the mask of entry 0 stays 0.
    for (UInt32 g = 1; g < m_Records.size(); ++g)
    {
        if (setup.m_Orthographic)
            SelectLODOrthographic(m_Records[g], level, levelBit, viewHeight, m_LODMasks[g], m_Fades[g]);
        else
            SelectLODPerspective(m_Records[g], setup.m_CameraPosition, level, levelBit, viewHeight, m_LODMasks[g],
                                 m_Fades[g]);
    }
    return m_LODMasks.data();
}

float LODGroupManager::GetLODFade(int groupIndex, int nodeLevelMask) const
{
    if (nodeLevelMask == 0)
        return kLODFadeFull;
    const int current = m_LODMasks[UInt32(groupIndex)];
    // The renderer belongs to every level being drawn, so it must not fade: with group mask 3, a
    // renderer in levels 0 and 1 stays fully in.
    if ((current & nodeLevelMask) == current)
        return kLODFadeFull;
    // The lower bit of a cross-fade (or the only bit) is the level that fades out.
    const int lowest = current & -current;
    const float fade = m_Fades[UInt32(groupIndex)];
    // The two sides of a cross-fade add up to 1 before clamping. With group mask 6 and fade 0.25,
    // a renderer in level 1 gets 0.25 and one in level 2 gets 0.75.
    return ClampLODFade((nodeLevelMask & lowest) != 0 ? fade : 1.0f - fade);
}

void ApplyQualityLODSettings(float bias, int maximumLODLevel)
{
    LODGroupManager* manager = LODGroupManager::Instance();
    if (manager == nullptr)
        return;
    // The records do not contain these settings, so nothing is refilled; the next ComputeLODMasks
    // uses them.
    manager->SetLODBias(bias);
    manager->SetMaximumLODLevel(maximumLODLevel);
}
