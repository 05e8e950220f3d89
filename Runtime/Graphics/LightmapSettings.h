#pragma once
// LightmapSettings: the level manager (slot 21) that lists the scene's baked lightmap sets and names its light-probe
// asset. A renderer picks a set by its byte lightmap index; the manager keeps a table of each set's device texture
// IDs, rebuilt on awake and whenever the list changes, which the render loops bind per renderer. A texture that is
// loaded or recreated later shows only after the next rebuild.
//
// At most 254 sets (indices 0..253): a renderer's index keeps 254 and 255 for its own meanings. Main thread.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

class Texture2D;

enum LightmapsMode
{
    kLightmapsModeSingle = 0,
    kLightmapsModeDual = 1,        // far and near maps; the near one fades out at the shadow distance
    kLightmapsModeDirectional = 2, // colour and scale maps lit by the shader's own light direction
};

inline constexpr int kMaxLightmapCount = 254;

// One lightmap set: the lightmap, the indirect (near or scale) lightmap and a third map that files do not store.
struct LightmapData
{
    DECLARE_SERIALIZE(LightmapData)
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;
    PPtr<Texture2D> m_ThirdLightmap; // not stored; scripts and files leave it empty
};

// The device textures of one set; 0 where a texture is missing.
struct LightmapTextureIDs
{
    TextureID lightmap = 0;
    TextureID indirectLightmap = 0;
    TextureID thirdLightmap = 0;
};

// The stored reference's class: the probe asset lives in the camera library, which resolves it.
struct LightProbesReference
{
    static const char* GetClassStringStatic() { return "LightProbes"; }
};

class LightmapSettings : public LevelGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(LightmapSettings, LevelGameManager, kClassIDLightmapSettings)
    TAVIX_DECLARE_TRANSFER(LightmapSettings)
public:
    using Lightmaps = EngineVector<LightmapData>;

    LightmapSettings(MemLabel label, SInt32 creationMode);

    // The manager of the current scene, or null.
    static LightmapSettings* Instance();

    // No probes, no lightmaps, dual mode, colour space 0, not dual in forward.
    void Reset() override;
    // Builds the texture table.
    void AwakeObject(AwakeMode awakeMode) override;

    // The stored probe asset's instance ID (0 for none); the camera library resolves and checks its class.
    SInt32 GetLightProbesInstanceID() const { return m_LightProbes.GetInstanceID(); }
    void SetLightProbesInstanceID(SInt32 instanceID) { m_LightProbes.SetInstanceID(instanceID); }

    const Lightmaps& GetLightmaps() const { return m_Lightmaps; }
    // Replaces the list and rebuilds the table.
    void SetLightmaps(const Lightmaps& lightmaps);
    // Appends the sets of an additively loaded scene. Past kMaxLightmapCount it logs, and the sets past the limit
    // stay empty (the list still grows by all of them, so the loaded renderers' shifted indices name empty sets).
    void AppendLightmaps(const Lightmaps& lightmaps);
    // Frees the table and fills a new one from the current list, resolving (loading) each texture reference.
    void RebuildLightmapTextureTable();

    // The table: one record per set, valid after awake and after each change of the list.
    int GetLightmapTextureCount() const { return int(m_LightmapTextures.size()); }
    const LightmapTextureIDs& GetLightmapTexture(int index) const { return m_LightmapTextures[index]; }
    // The index names a set in the table whose lightmap exists.
    bool HasLightmapTexture(int index) const
    {
        return index >= 0 && index < GetLightmapTextureCount() && m_LightmapTextures[index].lightmap != 0;
    }

    int GetLightmapsMode() const { return m_LightmapsMode; }
    void SetLightmapsMode(int mode) { m_LightmapsMode = mode; } // any value; only 1 and 2 mean anything
    int GetBakedColorSpace() const { return m_BakedColorSpace; }
    void SetBakedColorSpace(int colorSpace) { m_BakedColorSpace = colorSpace; }
    void SetUseDualLightmapsInForward(bool use) { m_UseDualLightmapsInForward = use; }
    // Dual lightmaps are drawn by the forward path too: dual mode with the forward flag set.
    bool GetUseDualLightmapsInForward() const
    {
        return m_LightmapsMode == kLightmapsModeDual && m_UseDualLightmapsInForward;
    }

protected:
    ~LightmapSettings() override;

private:
    PPtr<LightProbesReference> m_LightProbes;
    Lightmaps m_Lightmaps;
    int m_LightmapsMode = kLightmapsModeDual;
    int m_BakedColorSpace = 0;
    bool m_UseDualLightmapsInForward = false;
    dynamic_array<LightmapTextureIDs> m_LightmapTextures;
};

// Registers the class with the class registry.
void RegisterClass_LightmapSettings();
