#pragma once
// QualitySettings: the global manager (slot 13) that holds the game's graphics quality levels and the index of the
// current one. A level bundles what trades image quality for speed: pixel lights, shadows, texture resolution and
// filtering, antialiasing, vertical sync and level-of-detail bias. The current level is pushed into the texture
// system and the level-of-detail manager (through QualitySettingsHooks) whenever it changes, and remembered across
// runs in the preference "TavixGraphicsQuality". Invariant after a read or CheckConsistency: at least one level,
// every field in its range, and the current index inside the list. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// The player preference that remembers the chosen quality level between runs.
inline constexpr const char* kGraphicsQualityPreference = "TavixGraphicsQuality";

// One quality level. The ranges in the comments are what CheckConsistency enforces.
struct QualitySetting
{
    DECLARE_SERIALIZE(QualitySetting)
    EngineString name;
    SInt32 pixelLightCount = 0;     // >= 0
    SInt32 shadows = 0;             // 0..2
    SInt32 shadowResolution = 0;    // 0..3
    SInt32 shadowProjection = 1;    // 0..1
    SInt32 shadowCascades = 1;      // 1, 2 or 4
    float shadowDistance = 0.0f;    // >= 0
    SInt32 blendWeights = 1;        // 1, 2 or 4
    SInt32 textureQuality = 0;      // 0..3: mip levels dropped
    SInt32 anisotropicTextures = 0; // 0..3: 0 off, 1 per texture, 2 forced
    SInt32 antiAliasing = 0;        // 0, 2, 4 or 8 samples
    bool softParticles = false;
    bool softVegetation = false;
    SInt32 vSyncCount = 0;      // 0..2 vertical blanks per frame
    float lodBias = 1.0f;       // >= 0
    SInt32 maximumLODLevel = 0; // 0..7

    // Brings every field into its range.
    void Clamp();
};

// The built-in levels in order: "Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic".
constexpr int kBuiltinQualityLevelCount = 6;
const QualitySetting& GetBuiltinQualityLevel(int index);

// How the quality levels reach the systems above this library. Unset entries do nothing.
struct QualitySettingsHooks
{
    // Sets the texture system's anisotropic filtering mode and its master texture limit (mip levels dropped),
    // reloading textures when the limit changed.
    void (*ApplyTextureQuality)(int anisotropicMode, int masterTextureLimit);
    // Sets the level-of-detail manager's distance bias and the highest LOD level it may use.
    void (*ApplyLODSettings)(float bias, int maximumLODLevel);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetQualitySettingsHooks(const QualitySettingsHooks* hooks);

class QualitySettings : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(QualitySettings, GlobalGameManager, kClassIDQualitySettings)
    TAVIX_DECLARE_TRANSFER(QualitySettings)
public:
    QualitySettings(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode) {}

    // The manager in slot 13, or null.
    static QualitySettings* Instance();

    // Takes the level stored in the preference (the loaded index when there is none) and applies it.
    void AwakeObject(AwakeMode awakeMode) override;
    // Installs the six built-in levels with "Good" (3) current.
    void Reset() override;
    // An empty list gets a copy of "Good"; then every level and the current index are clamped.
    void CheckConsistency() override;

    // Makes the level current (a negative index gives 0, one past the end the last level), stores it in the
    // preference and applies it; with applyExpensiveChanges a change of antialiasing or sync rebuilds the screen.
    void SetQualityLevel(int index, bool applyExpensiveChanges);
    void IncreaseLevel(bool applyExpensiveChanges) { SetQualityLevel(m_CurrentQuality + 1, applyExpensiveChanges); }
    void DecreaseLevel(bool applyExpensiveChanges) { SetQualityLevel(m_CurrentQuality - 1, applyExpensiveChanges); }

    // The level names in level order.
    EngineVector<EngineString> LevelNames() const;
    int GetCurrentIndex() const { return m_CurrentQuality; }
    // The current level; the built-in "Good" while the list is empty.
    const QualitySetting& GetCurrent() const;
    float CurrentShadowDistance() const { return GetCurrent().shadowDistance; }

    // --- Setters of the current level's fields (the list must not be empty) ---
    void AssignPixelLightCount(int count);
    void AssignShadowProjection(int projection);
    void AssignShadowCascades(int cascades);
    void AssignShadowDistance(float distance);
    void AssignSoftVegetation(bool enabled);
    // These change nothing when the value is the current one; otherwise they clamp every level and then rebuild
    // the screen (sync, antialiasing) or re-apply the level (the others).
    void AssignVSyncCount(int count);
    void AssignAntiAliasing(int samples);
    void AssignLodBias(float bias);
    void AssignMaximumLODLevel(int level);
    void AssignBlendWeights(int weights);

    // Pushes the current level into the texture system and the level-of-detail manager; with
    // applyExpensiveChanges, and a previous level (previousIndex in range) whose antialiasing or sync differs,
    // asks the screen manager to rebuild the screen.
    void ApplyCurrentLevel(int previousIndex, bool applyExpensiveChanges);
    // Asks the screen manager to switch to its current size, full-screen state and refresh rate at the end of the
    // frame, so the device is rebuilt with the current antialiasing and sync. Nothing without a screen manager.
    static void ReapplyResolution();

    // --- Stored fields ---
    EngineVector<QualitySetting> m_QualitySettings;
    SInt32 m_StrippedMaximumLODLevel = 0; // a floor for every level's maximum LOD level
    SInt32 m_CurrentQuality = 0;

protected:
    ~QualitySettings() override = default;

private:
    QualitySetting& Current();
};

void RegisterClass_QualitySettings();
