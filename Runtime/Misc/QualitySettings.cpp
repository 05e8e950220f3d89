/*
 * Holds the quality levels and the current index, reads them from current and older stored
 * layouts, and passes the current level on to the texture, level-of-detail and screen systems. The
 * list comes from Reset or Transfer; AwakeObject then lets the player's preference override the
 * index and applies the level. Later changes come through SetQualityLevel or the Assign methods.
 * The hook table is state shared by the whole process: until it is registered, applying a level
 * reaches neither the textures nor the level of detail. CheckConsistency is the common repair step
 * that the other methods lean on.
 */
#include "Runtime/Misc/QualitySettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <type_traits>

TAVIX_IMPLEMENT_OBJECT_CLASS(QualitySettings, kConcreteClass)

namespace
{
// Stored on the level list, the current index and every field of a level.
constexpr TransferMetaFlags kLevelMetaFlags = TransferMetaFlags(0x800);
// Soft vegetation is also hidden in the editor.
constexpr TransferMetaFlags kSoftVegetationMetaFlags = TransferMetaFlags(0x801);

// These names serve twice: as the names of the built-in levels and as the field names under which
// old files stored them. Changing one would stop Transfer from finding that level in such a file.
const char* const kBuiltinLevelNames[kBuiltinQualityLevelCount] = {"Fastest", "Fast",      "Simple",
                                                                   "Good",    "Beautiful", "Fantastic"};
constexpr int kGoodLevel = 3;

// Most parameters are plain integers, so swapped arguments still compile; check a new row against
// this order. The row of "Good" reads: 2 pixel lights, shadows 2, shadow resolution 1, 2 cascades,
// distance 40.
QualitySetting MakeLevel(const char* name, int pixelLights, int shadows, int shadowResolution, int cascades,
                         float shadowDistance, int blendWeights, int textureQuality, int anisotropic, int antiAliasing,
                         bool softParticles, bool softVegetation, int vSyncCount, float lodBias)
{
    QualitySetting level;
    level.name = name;
    level.pixelLightCount = pixelLights;
    level.shadows = shadows;
    level.shadowResolution = shadowResolution;
    // The same for all built-in levels and so not a parameter, like the maximum LOD level below.
    level.shadowProjection = 1;
    level.shadowCascades = cascades;
    level.shadowDistance = shadowDistance;
    level.blendWeights = blendWeights;
    level.textureQuality = textureQuality;
    level.anisotropicTextures = anisotropic;
    level.antiAliasing = antiAliasing;
    level.softParticles = softParticles;
    level.softVegetation = softVegetation;
    level.vSyncCount = vSyncCount;
    level.lodBias = lodBias;
    level.maximumLODLevel = 0;
    return level;
}

// Only the pointer is kept. ApplyCurrentLevel tests both the table and the entry before each call.
const QualitySettingsHooks* s_Hooks = nullptr;

// 3 becomes 2, and the rest is clamped to 1..4: the counts the renderer supports are 1, 2 and 4.
SInt32 ClampToOneTwoOrFour(SInt32 value)
{
    // Clamping first leaves 3 as the only value to map: 0 becomes 1, 7 becomes 4.
    value = std::clamp(value, SInt32(1), SInt32(4));
    return value == 3 ? 2 : value;
}
} // namespace

const QualitySetting& GetBuiltinQualityLevel(int index)
{
    // Built on the first call and then shared for the rest of the run, so callers may keep the
    // reference. An index outside the table gets the nearest end: -1 gives "Fastest", 9 gives
    // "Fantastic".
    static const QualitySetting levels[kBuiltinQualityLevelCount] = {
        MakeLevel(kBuiltinLevelNames[0], 0, 0, 0, 1, 15.0f, 1, 1, 0, 0, false, false, 0, 0.3f),
        MakeLevel(kBuiltinLevelNames[1], 0, 0, 0, 1, 20.0f, 2, 0, 0, 0, false, false, 0, 0.4f),
        MakeLevel(kBuiltinLevelNames[2], 1, 1, 0, 1, 20.0f, 2, 0, 1, 0, false, false, 0, 0.7f),
        MakeLevel(kBuiltinLevelNames[3], 2, 2, 1, 2, 40.0f, 2, 0, 1, 0, false, true, 1, 1.0f),
        MakeLevel(kBuiltinLevelNames[4], 3, 2, 2, 2, 70.0f, 4, 0, 2, 2, true, true, 1, 1.5f),
        MakeLevel(kBuiltinLevelNames[5], 4, 2, 2, 4, 150.0f, 4, 0, 2, 2, true, true, 1, 2.0f),
    };
    return levels[std::clamp(index, 0, kBuiltinQualityLevelCount - 1)];
}

void SetQualitySettingsHooks(const QualitySettingsHooks* hooks)
{
    s_Hooks = hooks;
}

template <class TransferFunction> void QualitySetting::Transfer(TransferFunction& transfer)
{
    // The version of a single level, counted apart from the version 5 of the manager that holds
    // the list.
    transfer.SetVersion(2);
    transfer.Transfer(name, "name", kLevelMetaFlags);
    // The name has a variable length, so the position is aligned again before the integers.
    transfer.Align();
    transfer.TransferAsInt(pixelLightCount, "pixelLightCount", kLevelMetaFlags);
    transfer.TransferAsInt(shadows, "shadows", kLevelMetaFlags);
    transfer.TransferAsInt(shadowResolution, "shadowResolution", kLevelMetaFlags);
    transfer.TransferAsInt(shadowProjection, "shadowProjection", kLevelMetaFlags);
    transfer.TransferAsInt(shadowCascades, "shadowCascades", kLevelMetaFlags);
    transfer.Transfer(shadowDistance, "shadowDistance", kLevelMetaFlags);
    transfer.TransferAsInt(blendWeights, "blendWeights", kLevelMetaFlags);
    transfer.TransferAsInt(textureQuality, "textureQuality", kLevelMetaFlags);
    transfer.TransferAsInt(anisotropicTextures, "anisotropicTextures", kLevelMetaFlags);
    transfer.TransferAsInt(antiAliasing, "antiAliasing", kLevelMetaFlags);
    transfer.Transfer(softParticles, "softParticles", kLevelMetaFlags);
    transfer.Transfer(softVegetation, "softVegetation", kSoftVegetationMetaFlags);
    // The two bools before this would otherwise leave the next integer unaligned. The order, names
    // and alignment of these fields make up the stored layout.
    transfer.Align();
    transfer.TransferAsInt(vSyncCount, "vSyncCount", kLevelMetaFlags);
    transfer.Transfer(lodBias, "lodBias", kLevelMetaFlags);
    transfer.TransferAsInt(maximumLODLevel, "maximumLODLevel", kLevelMetaFlags);
    transfer.Align();
}

// CheckConsistency runs this over all levels after a change to one, so a value already in range
// must come out unchanged. Antialiasing rounds down: 6 becomes 4, 1 becomes 0.
void QualitySetting::Clamp()
{
    pixelLightCount = std::max(pixelLightCount, SInt32(0));
    shadows = std::clamp(shadows, SInt32(0), SInt32(2));
    shadowResolution = std::clamp(shadowResolution, SInt32(0), SInt32(3));
    shadowProjection = std::clamp(shadowProjection, SInt32(0), SInt32(1));
    shadowCascades = ClampToOneTwoOrFour(shadowCascades);
    if (shadowDistance < 0.0f)
        shadowDistance = 0.0f;
    blendWeights = ClampToOneTwoOrFour(blendWeights);
    textureQuality = std::clamp(textureQuality, SInt32(0), SInt32(3));
    anisotropicTextures = std::clamp(anisotropicTextures, SInt32(0), SInt32(3));
    // Down to the nearest sample count the devices offer: 0, 2, 4 or 8.
    if (antiAliasing >= 8)
        antiAliasing = 8;
    else if (antiAliasing >= 4)
        antiAliasing = 4;
    else if (antiAliasing >= 2)
        antiAliasing = 2;
    else
        antiAliasing = 0;
    vSyncCount = std::clamp(vSyncCount, SInt32(0), SInt32(2));
    if (lodBias < 0.0f)
        lodBias = 0.0f;
    maximumLODLevel = std::clamp(maximumLODLevel, SInt32(0), SInt32(7));
}

QualitySettings* QualitySettings::Instance()
{
    // The cast is not checked at run time: it relies on this slot holding nothing but a
    // QualitySettings.
    return static_cast<QualitySettings*>(GetManagerSlot(kQualitySettingsSlot));
}

template <class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(5);
    // Asked before any field: a level's own version would answer afterwards. Only the name-matching reader meets
    // older layouts.
    constexpr bool kReadsOlderLayouts = std::is_same_v<TransferFunction, SafeBinaryRead>;
    // The three flags nest: a file of version 2 sets them all, one of version 4 only the first.
    // The blocks below therefore add up for the oldest files.
    const bool storedAtMost4 = kReadsOlderLayouts && transfer.StoredVersionAtMost(4);
    const bool storedAtMost3 = kReadsOlderLayouts && transfer.StoredVersionAtMost(3);
    const bool storedAtMost2 = kReadsOlderLayouts && transfer.StoredVersionAtMost(2);

    transfer.TransferAsInt(m_CurrentQuality, "m_CurrentQuality", kLevelMetaFlags);
    transfer.Transfer(m_QualitySettings, "m_QualitySettings", kLevelMetaFlags);

    if constexpr (kReadsOlderLayouts)
    {
        if (storedAtMost4)
        {
            // Older files kept one default per platform; the player's is the standalone one. The web, mobile and
            // editor defaults beside it mean nothing here.
            SInt32 standalone = kGoodLevel;
            // A file without this field leaves the variable at 3, "Good". Either way it replaces
            // the index read above.
            transfer.Transfer(standalone, "m_DefaultStandaloneQuality", kLevelMetaFlags);
            m_CurrentQuality = standalone;
            // The built-in names are put back only on a list of exactly six levels; a list of
            // another length keeps the names it was read with.
            if (m_QualitySettings.size() == std::size_t(kBuiltinQualityLevelCount))
            {
                for (int i = 0; i < kBuiltinQualityLevelCount; ++i)
                    m_QualitySettings[i].name = kBuiltinLevelNames[i];
            }
        }
        if (storedAtMost3)
        {
            // The six levels were fields of their own, named after the level; what a file lacks keeps the built-in
            // value.
            EngineVector<QualitySetting> levels;
            for (int i = 0; i < kBuiltinQualityLevelCount; ++i)
            {
                QualitySetting level = GetBuiltinQualityLevel(i);
                transfer.Transfer(level, kBuiltinLevelNames[i], kLevelMetaFlags);
                // Done after the level is read, so that it overrides the built-in value of 1 that
                // the level started from.
                if (storedAtMost2)
                    level.shadowProjection = 0;
                levels.push_back(level);
            }
            // Replaces the list read earlier, including the names the block above may have set.
            m_QualitySettings = levels;
        }
    }

    transfer.TransferAsInt(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");

    // The loader runs no consistency pass of its own, so stored values are brought into range as they are read.
    if constexpr (TransferFunction::IsReading())
        CheckConsistency();
}

TAVIX_IMPLEMENT_TRANSFER(QualitySettings)

void QualitySettings::Reset()
{
    Super::Reset();
    // Emptied first, so that a repeated Reset ends with six levels again and not twelve.
    m_QualitySettings.clear();
    for (int i = 0; i < kBuiltinQualityLevelCount; ++i)
        m_QualitySettings.push_back(GetBuiltinQualityLevel(i));
    m_CurrentQuality = kGoodLevel;
}

void QualitySettings::CheckConsistency()
{
    Super::CheckConsistency();
    // Must come before the index is clamped: for an empty list size() - 1 wraps around and
    // converts to -1, an upper bound below the lower one, which std::clamp does not allow.
    if (m_QualitySettings.empty())
        m_QualitySettings.push_back(GetBuiltinQualityLevel(kGoodLevel));
    for (QualitySetting& level : m_QualitySettings)
        level.Clamp();
    // An index past the end moves to the last level: 5 becomes 2 in a list of three.
    m_CurrentQuality = std::clamp(m_CurrentQuality, SInt32(0), SInt32(m_QualitySettings.size() - 1));
}

void QualitySettings::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // The loaded index is only the default here; a stored preference wins over it.
    const int preferred = PlayerPrefs::GetInt(kGraphicsQualityPreference, m_CurrentQuality);
    // Converted to int before subtracting, so an empty list gives -1, which is raised to 0,
    // instead of a huge unsigned number.
    const int last = std::max(int(m_QualitySettings.size()) - 1, 0);
    m_CurrentQuality = preferred < 0 ? 0 : std::min(preferred, last);
    // With -1 there is no previous level to compare, so the textures and level of detail are set
    // but the screen is not rebuilt.
    ApplyCurrentLevel(-1, false);
}

void QualitySettings::SetQualityLevel(int index, bool applyExpensiveChanges)
{
    // Saved before the index changes, because ApplyCurrentLevel compares the old level with the
    // new one.
    const int previous = m_CurrentQuality;
    const int last = std::max(int(m_QualitySettings.size()) - 1, 0);
    m_CurrentQuality = index < 0 ? 0 : std::min(index, last);
    // The limited index is stored, not the requested one: asking for 9 with six levels stores 5.
    // IncreaseLevel and DecreaseLevel rely on this limit at both ends of the list.
    PlayerPrefs::SetInt(kGraphicsQualityPreference, m_CurrentQuality);
    ApplyCurrentLevel(previous, applyExpensiveChanges);
}

EngineVector<EngineString> QualitySettings::LevelNames() const
{
    EngineVector<EngineString> names;
    names.reserve(m_QualitySettings.size());
    for (const QualitySetting& level : m_QualitySettings)
        names.push_back(level.name);
    return names;
}

// The const counterpart of Current: it cannot repair a bad index, so it falls back on a built-in
// level. Otherwise the reference points into the list and must not be kept across a change of the
// list.
const QualitySetting& QualitySettings::GetCurrent() const
{
    if (m_CurrentQuality < 0 || std::size_t(m_CurrentQuality) >= m_QualitySettings.size())
        return GetBuiltinQualityLevel(kGoodLevel);
    return m_QualitySettings[m_CurrentQuality];
}

QualitySetting& QualitySettings::Current()
{
    // Never write through a stale index: repair first.
    if (m_CurrentQuality < 0 || std::size_t(m_CurrentQuality) >= m_QualitySettings.size())
        CheckConsistency();
    // Valid even if the list was empty: no index is below a size of 0, so the repair ran and added
    // a level.
    return m_QualitySettings[m_CurrentQuality];
}

void QualitySettings::AssignPixelLightCount(int count)
{
    Current().pixelLightCount = count;
}

void QualitySettings::AssignShadowProjection(int projection)
{
    // Limited on the spot, since this setter does not run CheckConsistency; the cascade and
    // distance setters do the same.
    Current().shadowProjection = std::clamp(projection, 0, 1);
}

void QualitySettings::AssignShadowCascades(int cascades)
{
    Current().shadowCascades = ClampToOneTwoOrFour(cascades);
}

void QualitySettings::AssignShadowDistance(float distance)
{
    Current().shadowDistance = distance < 0.0f ? 0.0f : distance;
}

void QualitySettings::AssignSoftVegetation(bool enabled)
{
    Current().softVegetation = enabled;
}

void QualitySettings::AssignVSyncCount(int count)
{
    // The comparison uses the value as given, before clamping. With 2 stored, asking for 5 passes
    // it, is clamped back to 2 and still requests the screen again.
    if (Current().vSyncCount == count)
        return;
    Current().vSyncCount = count;
    // Clamped before the screen is requested, so that the rebuild finds a value in range.
    CheckConsistency();
    // Called directly, because ApplyCurrentLevel with -1 as the previous index would return before
    // reaching it.
    ReapplyResolution();
}

void QualitySettings::AssignAntiAliasing(int samples)
{
    if (Current().antiAliasing == samples)
        return;
    Current().antiAliasing = samples;
    // Turns a count such as 6 into 4 before the screen is rebuilt.
    CheckConsistency();
    ReapplyResolution();
}

void QualitySettings::AssignLodBias(float bias)
{
    if (Current().lodBias == bias)
        return;
    Current().lodBias = bias;
    CheckConsistency();
    // Passing -1 leaves the screen alone; the new bias goes out through the level-of-detail hook.
    ApplyCurrentLevel(-1, false);
}

void QualitySettings::AssignMaximumLODLevel(int level)
{
    if (Current().maximumLODLevel == level)
        return;
    Current().maximumLODLevel = level;
    CheckConsistency();
    // The hook receives the larger of this value and the stripped floor: with a floor of 2,
    // changing the level from 0 to 1 still sends 2.
    ApplyCurrentLevel(-1, false);
}

void QualitySettings::AssignBlendWeights(int weights)
{
    if (Current().blendWeights == weights)
        return;
    Current().blendWeights = weights;
    // A weight count of 3 becomes 2 here, before the level is applied.
    CheckConsistency();
    ApplyCurrentLevel(-1, false);
}

void QualitySettings::ApplyCurrentLevel(int previousIndex, bool applyExpensiveChanges)
{
    const QualitySetting& level = GetCurrent();
    if (s_Hooks != nullptr && s_Hooks->ApplyTextureQuality != nullptr)
        s_Hooks->ApplyTextureQuality(level.anisotropicTextures, level.textureQuality);
    // The player always plays, so the stripped floor always applies.
    if (s_Hooks != nullptr && s_Hooks->ApplyLODSettings != nullptr)
        s_Hooks->ApplyLODSettings(level.lodBias, std::max(level.maximumLODLevel, m_StrippedMaximumLODLevel));

    // The hooks above have run by now; only the screen rebuild depends on these conditions.
    if (!applyExpensiveChanges || previousIndex < 0 || std::size_t(previousIndex) >= m_QualitySettings.size())
        return;
    const QualitySetting& previous = m_QualitySettings[previousIndex];
    // Choosing the current level again compares it with itself, so no rebuild is requested.
    if (previous.antiAliasing != level.antiAliasing || previous.vSyncCount != level.vSyncCount)
        ReapplyResolution();
}

void QualitySettings::ReapplyResolution()
{
    ScreenManager* screen = ScreenManager::Instance();
    if (screen == nullptr)
        return;
    Resolution current;
    // Only the refresh rate is taken from this; the size and full-screen state come from the
    // screen manager's own getters.
    screen->CurrentResolution(current);
    screen->SetResolution(screen->GetWidth(), screen->GetHeight(), screen->IsFullScreen(), current.refreshRate);
}
