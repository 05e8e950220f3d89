#pragma once
// SplatDatabase: the texture layers ("splats") of a terrain asset, their weight maps and the base map. Weights of
// layers 4i..4i+3 sit in the red, green, blue and alpha of alpha texture i, an ARGB32 texture of
// m_AlphamapResolution squared texels whose (x, y) runs along world X and Z. The base map pre-blends every layer into
// one RGBA32 texture for distant patches; it is made on demand and owned here. At most kMaxLayers layers.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

class ImageView;
class Texture2D;
class TerrainData;

struct SplatPrototype
{
    DECLARE_SERIALIZE(SplatPrototype)
    PPtr<Texture2D> texture;
    Vector2f tileSize = Vector2f(15.0f, 15.0f); // world size of one tile along X and Z
    Vector2f tileOffset = Vector2f(0.0f, 0.0f);
};

template <class TransferFunction> void SplatPrototype::Transfer(TransferFunction& transfer)
{
    TRANSFER(texture);
    TRANSFER(tileSize);
    TRANSFER(tileOffset);
}

class SplatDatabase
{
public:
    DECLARE_SERIALIZE(SplatDatabase)

    enum
    {
        kMaxLayers = 128, // 32 passes of four layers
        kMinResolution = 16,
        kMaxResolution = 2048
    };
    // A tile smaller than this would make the base map's steps infinite.
    static constexpr float kMinTileSize = 0.001f;

    explicit SplatDatabase(TerrainData* owner);
    ~SplatDatabase();
    SplatDatabase(const SplatDatabase&) = delete;
    SplatDatabase& operator=(const SplatDatabase&) = delete;

    // --- Layers ---
    const EngineVector<SplatPrototype>& GetSplatPrototypes() const { return m_Splats; }
    // Takes the list (cut to kMaxLayers, tile sizes raised to kMinTileSize), keeps one alpha texture per four layers
    // (new ones made, surplus ones destroyed) and rebuilds the base map.
    void SetSplatPrototypes(const EngineVector<SplatPrototype>& splats);
    int GetDepth() const { return int(m_Splats.size()); }
    int GetAlphaTextureCount() const { return int(m_AlphaTextures.size()); }
    // The alpha texture, or null outside the list or when it does not resolve.
    Texture2D* GetAlphaTexture(int index) const;

    // --- Weights ---
    int GetAlphamapResolution() const { return m_AlphamapResolution; }
    // Clamps to [16, 2048]; every alpha texture is remade at that size with the default weights (painted weights are
    // lost), and the base map is rebuilt.
    void SetAlphamapResolution(int resolution);
    int GetBaseMapResolution() const { return m_BaseMapResolution; }
    void SetBaseMapResolution(int resolution);
    bool IsAlphamapRectangleInside(int x, int y, int width, int height) const;
    // Weights of a rectangle, element ((row * width) + column) * layers + layer; row runs along Z. The rectangle must
    // lie inside the alpha maps (IsAlphamapRectangleInside); false, with an error, otherwise.
    bool GetAlphamaps(int x, int y, int width, int height, float* out) const;
    bool SetAlphamaps(int x, int y, int width, int height, const float* in);
    // The weight byte of every layer of every texel, bytes[texel * layers + layer] (resolution^2 * layers bytes).
    void GetAlphamapWeights(dynamic_array<UInt8>& bytes) const;

    // --- Base map ---
    Texture2D* GetBasemap() const;
    // Blends the layers into the base map (creating it first); upload gives it an instance ID and sends it to the
    // device. Clears the dirty flag.
    void RecalculateBasemap(bool upload);
    bool RecalculateBasemapIfDirty();
    void SetBasemapDirty(bool dirty) { m_BaseMapDirty = dirty; }
    bool IsBasemapDirty() const { return m_BaseMapDirty; }
    // The loading thread's part of a threaded load: blends the layers into pixels (with their mip maps) that only this
    // database holds. No object is made and the device is not touched, so nothing else can see a half-made base map;
    // layer and alpha textures are found by the lookup any thread may use. Left undone when the alpha textures are
    // incomplete, as the awake remakes those and blends on the main thread.
    void RecalculateBasemapOnLoadingThread();
    bool HasThreadBlendedBasemap() const { return !m_ThreadBlendedBasemap.empty(); }
    // The awake of a threaded load: the base map is made or resized, takes the pixels the loading thread blended and
    // is uploaded. Without such pixels it is rebuilt here when dirty.
    void AwakeBasemapAfterThreadedLoad();

    // After loading: one resolving alpha texture of the alpha-map size per four layers (missing ones made, wrong
    // sizes remade), tile sizes raised, the layer list cut to kMaxLayers; the base map is marked dirty.
    void AwakeFromLoad();

private:
    Texture2D* AddAlphaTexture(const ColorRGBA& color, int index);
    bool FillAlphaTexture(const ColorRGBA& color, Texture2D& texture);
    void SanitizeSplats();
    void SanitizeLoadedData();
    SInt32 ContextID() const;
    // The base map made when missing, sized and formatted to the resolution.
    Texture2D* PrepareBasemapTexture();
    // Writes the blend of the layers into the base map's level 0; answers the colour space the layers ask for, or -1
    // (no layers: opaque white) to leave it.
    int BlendBasemap(const ImageView& target) const;
    void UploadBasemap(Texture2D& basemap);

    TerrainData* m_Owner;
    EngineVector<SplatPrototype> m_Splats;
    dynamic_array<PPtr<Texture2D>> m_AlphaTextures;
    SInt32 m_AlphamapResolution = 512;
    SInt32 m_BaseMapResolution = 512;
    // By instance ID: the object system may destroy every object before this database goes.
    PPtr<Texture2D> m_BaseMap;
    bool m_BaseMapDirty = true;
    // Blended on the loading thread, waiting for the awake: the RGBA32 mip chain and its colour space.
    dynamic_array<UInt8> m_ThreadBlendedBasemap;
    int m_ThreadBlendedColorSpace = -1;
};

template <class TransferFunction> void SplatDatabase::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Splats);
    TRANSFER(m_AlphaTextures);
    TRANSFER_AS_INT(m_AlphamapResolution);
    TRANSFER_AS_INT(m_BaseMapResolution);
}
