/*
 * Keeps a terrain's layer weights in alpha textures and blends all layers into one base map.
 * Changing the layers or either resolution rebuilds the base map at once, while painting weights
 * only sets a dirty flag that RecalculateBasemapIfDirty acts on later. BlendBasemap does the
 * blending for both the main-thread path, which writes into the texture itself, and the
 * loading-thread path, which writes into a plain buffer. After a threaded load, AwakeFromLoad
 * repairs the alpha textures and marks the base map dirty, then AwakeBasemapAfterThreadedLoad
 * copies the buffer in and clears the flag, so they must run in that order.
 */
#include "Runtime/Terrain/SplatDatabase.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>

namespace
{
// The casts turn the enumerators into int, since std::clamp needs one type for all three
// arguments.
int ClampResolution(int resolution)
{
    return std::clamp(resolution, int(SplatDatabase::kMinResolution), int(SplatDatabase::kMaxResolution));
}

// Rounds up, so a partly filled group still gets a texture: 4 layers need 1, 5 need (5 + 3) / 4 =
// 2, and none need 0.
int AlphaTexturesFor(int layers)
{
    return (layers + 3) / 4;
}

// One layer's walk over its texture in 16.16 fixed point; tiles wrap by masking.
// Unsigned, so that steps of huge tilings wrap instead of overflowing.
struct LayerSampler
{
    // The defaults describe a texture of one texel: with steps and masks of 0 every lookup lands
    // on index 0, which is what a layer without a texture relies on.
    dynamic_array<ColorRGBA32> texels{kMemTempAlloc};
    UInt32 width = 1;
    UInt32 stepX = 0, stepZ = 0;
    // Width * 65536 - 1, so a masked position never passes the last texel. Masking equals a true
    // wrap only for power-of-two sizes, e.g. 16 texels give 0xFFFFF.
    UInt32 maskX = 0, maskZ = 0;
    UInt32 startX = 0;
    // Carried from row to row, unlike the x position, which starts again from startX on each row.
    UInt32 z = 0;
};

// Tiles across the terrain: a terrain or tile of no size (or not a number) counts as one tile.
float TileCount(float size, float tile)
{
    // 600 units with tiles of 15 give 40. A zero tile gives infinity and 0 / 0 gives NaN, both of
    // which the next line turns into 1.
    const float tiles = size / tile;
    return std::isfinite(tiles) && tiles > 0.0f ? std::min(tiles, 65536.0f) : 1.0f;
}

// Layer and alpha textures by ID, on the main thread or the loading thread (where only the locked lookup, or a
// read of the object, may find them).
Texture2D* FindTextureAnyThread(const PPtr<Texture2D>& texture)
{
    Object* object = FindOrLoadObjectAnyThread(texture.GetInstanceID());
    // The class is checked before the cast, so an ID that resolves to some other kind of object
    // gives null.
    return Object::ClassDerivesFrom(object, Texture2D::kClassID) ? static_cast<Texture2D*>(object) : nullptr;
}

// A fixed-point value of a float that may lie beyond the integers: wrapped, as the walk wraps anyway.
UInt32 FixedPoint(float value)
{
    if (!std::isfinite(value))
        return 0;
    // The remainder fits a 64-bit integer, so the cast is defined, and going through the signed
    // type lets negative offsets wrap: -0.25 texel is -16384, which under the mask of a 256-texel
    // texture becomes 255.75.
    return UInt32(SInt64(std::fmod(value, 4294967296.0f)));
}
} // namespace

SplatDatabase::SplatDatabase(TerrainData* owner)
    : m_Owner(owner), m_Splats(STLAllocator<SplatPrototype>(kMemTerrain)), m_ThreadBlendedBasemap(kMemTerrain)
{
}

SplatDatabase::~SplatDatabase()
{
    // Resolved through the ID, so a base map that is already gone is skipped. The alpha textures
    // are saved with the terrain data and are not destroyed here.
    if (Texture2D* basemap = m_BaseMap)
        DestroyObjectImmediately(basemap);
}

SInt32 SplatDatabase::ContextID() const
{
    return m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
}

Texture2D* SplatDatabase::GetBasemap() const
{
    return m_BaseMap;
}

Texture2D* SplatDatabase::GetAlphaTexture(int index) const
{
    if (index < 0 || index >= GetAlphaTextureCount())
        return nullptr;
    return m_AlphaTextures[index];
}

// Writes level 0 directly and then rebuilds the smaller levels. It assumes four bytes per texel in
// ARGB order, so callers must have set the texture up as ARGB32 first.
bool SplatDatabase::FillAlphaTexture(const ColorRGBA& color, Texture2D& texture)
{
    ImageView view;
    if (!texture.GetImageReference(&view, 0, 0))
    {
        TAVIX_LOG_AT("Unable to retrieve image reference", kError, ContextID());
        return false;
    }
    const ColorRGBA32 bytes(color);
    for (int y = 0; y < view.GetHeight(); ++y)
    {
        UInt8* row = view.GetRowPtr(y);
        for (int x = 0; x < view.GetWidth(); ++x)
        {
            // Alpha comes first in memory: the default weight colour (1, 0, 0, 0) is stored as 0,
            // 255, 0, 0.
            row[x * 4 + 0] = bytes.a;
            row[x * 4 + 1] = bytes.r;
            row[x * 4 + 2] = bytes.g;
            row[x * 4 + 3] = bytes.b;
        }
    }
    texture.UpdateImageDataWithMipmaps();
    return true;
}

Texture2D* SplatDatabase::AddAlphaTexture(const ColorRGBA& color, int index)
{
    Texture2D* texture = NewResetObject<Texture2D>(kMemTerrain);
    texture->InitTexture(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, kInitTextureMipMap, 1);
    texture->SetWrapMode(kTexWrapClamp);
    FillAlphaTexture(color, *texture);
    texture->SetName(FormatString("SplatAlpha %u", unsigned(index)).c_str());
    return texture;
}

void SplatDatabase::SanitizeSplats()
{
    // The cut also bounds the number of alpha textures, to 128 / 4 = 32.
    if (m_Splats.size() > std::size_t(kMaxLayers))
        m_Splats.resize(kMaxLayers);
    for (SplatPrototype& splat : m_Splats)
    {
        // NaN fails the comparison and is raised too.
        if (!(splat.tileSize.x >= kMinTileSize))
            splat.tileSize.x = kMinTileSize;
        if (!(splat.tileSize.y >= kMinTileSize))
            splat.tileSize.y = kMinTileSize;
    }
}

void SplatDatabase::SetSplatPrototypes(const EngineVector<SplatPrototype>& splats)
{
    // The list is cleaned before the textures are counted, because the cut to kMaxLayers decides
    // how many are needed.
    m_Splats.assign(splats.begin(), splats.end());
    SanitizeSplats();
    const int needed = AlphaTexturesFor(GetDepth());
    while (GetAlphaTextureCount() < needed)
    {
        const int index = GetAlphaTextureCount();
        // Red in texture 0 is the weight of layer 0, so a new terrain is fully covered by its
        // first layer. Later textures start at zero, and added layers stay invisible until
        // painted.
        const ColorRGBA color = index == 0 ? ColorRGBA(1, 0, 0, 0) : ColorRGBA(0, 0, 0, 0);
        m_AlphaTextures.push_back(PPtr<Texture2D>(AddAlphaTexture(color, index)));
    }
    while (GetAlphaTextureCount() > needed)
    {
        // An entry that no longer resolves has nothing to destroy but must still be popped, or the
        // loop would not end.
        if (Texture2D* surplus = m_AlphaTextures.back())
            DestroyObjectImmediately(surplus);
        m_AlphaTextures.pop_back();
    }
    RecalculateBasemap(true);
}

void SplatDatabase::SetAlphamapResolution(int resolution)
{
    m_AlphamapResolution = ClampResolution(resolution);
    for (int i = 0; i < GetAlphaTextureCount(); ++i)
    {
        Texture2D* texture = m_AlphaTextures[i];
        if (texture == nullptr)
            continue;
        texture->Resize(m_AlphamapResolution, m_AlphamapResolution, kTexFormatARGB32, true);
        // The old weights do not survive the resize, so each texture gets the same defaults as a
        // new one, with layer 0 at full weight.
        FillAlphaTexture(i == 0 ? ColorRGBA(1, 0, 0, 0) : ColorRGBA(0, 0, 0, 0), *texture);
    }
    RecalculateBasemap(true);
}

void SplatDatabase::SetBaseMapResolution(int resolution)
{
    m_BaseMapResolution = ClampResolution(resolution);
    RecalculateBasemap(true);
}

bool SplatDatabase::IsAlphamapRectangleInside(int x, int y, int width, int height) const
{
    // The sums are 64-bit because x + width could overflow an int, for example 1 + 2147483647.
    // Empty rectangles pass, even at the far edge.
    return x >= 0 && y >= 0 && width >= 0 && height >= 0 && SInt64(x) + width <= m_AlphamapResolution &&
           SInt64(y) + height <= m_AlphamapResolution;
}

bool SplatDatabase::GetAlphamaps(int x, int y, int width, int height, float* out) const
{
    if (!IsAlphamapRectangleInside(x, y, width, height))
    {
        TAVIX_LOG_AT("Trying to access out-of-bounds terrain alphamap information.", kError, ContextID());
        return false;
    }
    const int layers = GetDepth();
    dynamic_array<ColorRGBA> texels(kMemTempAlloc);
    texels.resize_zeroed(width * height);
    for (int i = 0; i < GetAlphaTextureCount(); ++i)
    {
        // The last texture may be partly used: with 6 layers, texture 1 has min(6 - 4, 4) = 2
        // channels. For a surplus texture the value is 0 or less and the channel loop does
        // nothing.
        const int channels = std::min(layers - 4 * i, 4);
        Texture2D* texture = m_AlphaTextures[i];
        if (texture == nullptr || !texture->GetPixels(x, y, width, height, 0, texels.data()))
        {
            if (texture == nullptr)
                TAVIX_LOG_AT(FormatString("splatdatabase alphamap %d is null", i), kError, ContextID());
            // The buffer is shared by all textures, so without this the weights of the previous
            // texture would be returned for these layers.
            std::fill(texels.begin(), texels.end(), ColorRGBA(0, 0, 0, 0));
        }
        for (int t = 0; t < width * height; ++t)
        {
            const float values[4] = {texels[t].r, texels[t].g, texels[t].b, texels[t].a};
            for (int c = 0; c < channels; ++c)
                out[t * layers + 4 * i + c] = values[c];
        }
    }
    return true;
}

bool SplatDatabase::SetAlphamaps(int x, int y, int width, int height, const float* in)
{
    if (!IsAlphamapRectangleInside(x, y, width, height))
    {
        TAVIX_LOG_AT("Trying to access out-of-bounds terrain alphamap information.", kError, ContextID());
        return false;
    }
    const int layers = GetDepth();
    dynamic_array<ColorRGBA> texels(kMemTempAlloc);
    texels.resize_zeroed(width * height);
    for (int i = 0; i < GetAlphaTextureCount(); ++i)
    {
        const int channels = std::min(layers - 4 * i, 4);
        Texture2D* texture = m_AlphaTextures[i];
        if (texture == nullptr)
        {
            TAVIX_LOG_AT(FormatString("splatdatabase alphamap %d is null", i), kError, ContextID());
            // The other textures are still written and the call still returns true. Only the up to
            // four layers of this texture lose their new weights.
            continue;
        }
        for (int t = 0; t < width * height; ++t)
        {
            // Channels beyond the last layer are written as zero, so a layer added later in this
            // texture starts without weight where this rectangle was painted.
            float values[4] = {0, 0, 0, 0};
            for (int c = 0; c < channels; ++c)
                values[c] = in[t * layers + 4 * i + c];
            texels[t] = ColorRGBA(values[0], values[1], values[2], values[3]);
        }
        texture->SetPixels(x, y, width, height, width * height, texels.data(), 0);
        texture->UpdateImageDataWithMipmaps();
    }
    // The blend is left to RecalculateBasemapIfDirty, so many brush strokes can share one rebuild.
    m_BaseMapDirty = true;
    return true;
}

// Finds textures by the any-thread lookup, so BlendBasemap can call it on the loading thread too.
// The result is the full map, interleaved by layer, which keeps the weights of one texel together
// for the blend.
void SplatDatabase::GetAlphamapWeights(dynamic_array<UInt8>& bytes) const
{
    const int layers = GetDepth();
    const int texelCount = m_AlphamapResolution * m_AlphamapResolution;
    bytes.clear();
    // Zeroed first, because a texture skipped below must leave its layers at weight 0. The largest
    // case, 2048 * 2048 * 128 = 536870912 bytes, still fits the 32-bit count.
    bytes.resize_zeroed(UInt32(texelCount) * layers);
    dynamic_array<ColorRGBA32> texels(kMemTempAlloc);
    texels.resize_zeroed(texelCount);
    for (int i = 0; i < GetAlphaTextureCount(); ++i)
    {
        const int channels = std::min(layers - 4 * i, 4);
        Texture2D* texture = FindTextureAnyThread(m_AlphaTextures[i]);
        // Alpha textures are kept at the alpha-map size; one that is not reads as zeros rather than past its end.
        if (texture == nullptr || texture->GetDataWidth() != m_AlphamapResolution ||
            texture->GetDataHeight() != m_AlphamapResolution || !texture->GetPixels32(0, texels.data(), texelCount))
        {
            TAVIX_LOG_AT(FormatString("splatdatabase alphamap %d is null", i), kError, ContextID());
            continue;
        }
        for (int t = 0; t < texelCount; ++t)
        {
            const UInt8 values[4] = {texels[t].r, texels[t].g, texels[t].b, texels[t].a};
            for (int c = 0; c < channels; ++c)
                bytes[t * layers + 4 * i + c] = values[c];
        }
    }
}

// An existing base map is set up again in place instead of being replaced, so pointers that
// GetBasemap handed out keep naming the same object.
Texture2D* SplatDatabase::PrepareBasemapTexture()
{
    const int B = m_BaseMapResolution;
    Texture2D* basemap = m_BaseMap;
    if (basemap == nullptr)
    {
        basemap = NewResetObject<Texture2D>(kMemTerrain);
        basemap->SetHideFlags(13);
        basemap->InitTexture(B, B, kTexFormatRGBA32, kInitTextureMipMap, 1);
        m_BaseMap = PPtr<Texture2D>(basemap);
    }
    else if (basemap->GetDataWidth() != B || basemap->GetDataHeight() != B ||
             basemap->GetTextureFormat() != kTexFormatRGBA32 || !basemap->HasMipMap())
        basemap->InitTexture(B, B, kTexFormatRGBA32, kInitTextureMipMap, 1);
    return basemap;
}

void SplatDatabase::RecalculateBasemap(bool upload)
{
    Texture2D* basemap = PrepareBasemapTexture();
    ImageView target;
    if (!basemap->GetImageReference(&target, 0, 0))
    {
        TAVIX_LOG_AT("Unable to retrieve image reference", kError, ContextID());
        m_BaseMapDirty = false;
        return;
    }
    // The steps depend on each other: level 0 is blended first, the smaller levels are built from
    // it, and only then is the texture uploaded.
    const int colorSpace = BlendBasemap(target);
    if (colorSpace >= 0)
        basemap->SetStoredColorSpaceNoApply(colorSpace);
    basemap->RebuildMipMap();
    if (upload)
        UploadBasemap(*basemap);
    m_BaseMapDirty = false;
}

void SplatDatabase::UploadBasemap(Texture2D& basemap)
{
    basemap.SetHideFlags(13);
    basemap.SetWrapMode(kTexWrapClamp);
    basemap.AwakeObject(kAwakeLoadFinished);
}

// Walks the target row by row, and for each texel adds up one point sample per layer times that
// layer's weight. It changes no member and makes no object, which lets the loading thread use it.
// The target must be RGBA32 at the base-map resolution.
int SplatDatabase::BlendBasemap(const ImageView& target) const
{
    const int B = m_BaseMapResolution;
    const int layers = GetDepth();
    if (layers == 0)
    {
        for (int y = 0; y < B; ++y)
            std::fill(target.GetRowPtr(y), target.GetRowPtr(y) + B * 4, UInt8(255));
        return -1;
    }
    const Vector3f size = m_Owner->GetHeightmap().GetSize();
    EngineVector<LayerSampler> layerSamplers{STLAllocator<LayerSampler>(kMemTempAlloc)};
    layerSamplers.resize(layers);
    int colorSpace = 0;
    for (int k = 0; k < layers; ++k)
    {
        LayerSampler& s = layerSamplers[k];
        const SplatPrototype& splat = m_Splats[k];
        Texture2D* texture = FindTextureAnyThread(splat.texture);
        if (texture == nullptr)
        {
            TAVIX_LOG_AT(FormatString("Terrain splat %d is null.", k), kError, ContextID());
            // One white texel with the default steps stands in, so a missing layer shows as white
            // in proportion to its weight.
            s.texels.push_back(ColorRGBA32(255, 255, 255, 255));
            continue;
        }
        // A single layer with a nonzero colour space is enough to switch the whole base map to 1.
        if (texture->GetStoredColorSpace() != 0)
            colorSpace = 1;
        const float tilesX = TileCount(size.x, splat.tileSize.x);
        const float tilesZ = TileCount(size.z, splat.tileSize.y);
        // Base-map texels covered by one tile, at least 1 so the ratio below never divides by
        // zero. With 512 texels and 40 tiles, 512 / 40 = 12.8 gives 12.
        const int px = std::max(1, int(std::min(B / tilesX, 65536.0f)));
        const int pz = std::max(1, int(std::min(B / tilesZ, 65536.0f)));
        const int w0 = texture->GetDataWidth(), h0 = texture->GetDataHeight();
        const int mipCount = std::max(texture->CountDataMipmaps(), 1);
        const SInt64 ratio = (SInt64(w0) * h0) / (SInt64(px) * pz);
        // Picks the mip whose size is near the tile's size in the base map, which avoids aliasing.
        // A 512 x 512 texture on 12 x 12 texels has a ratio of 1820, half its log2 is 5.4, so mip
        // 5 (16 x 16) is used. A ratio of 0 means the tile is magnified and stays at level 0.
        int mip = ratio > 0 ? int(0.5 * std::log2(double(ratio))) : 0;
        mip = std::clamp(mip, 0, mipCount - 1);
        const int w = std::max(w0 >> mip, 1), h = std::max(h0 >> mip, 1);
        s.texels.resize_zeroed(w * h);
        if (!texture->GetPixels32(mip, s.texels.data(), w * h))
        {
            TAVIX_LOG_AT("Failed to get pixels of splat texture", kError, ContextID());
            std::fill(s.texels.begin(), s.texels.end(), ColorRGBA32());
        }
        // Steps are per base-map texel; the fixed-point wraps keep huge tile counts inside the texture.
        s.width = UInt32(w);
        // Texels to move per base-map texel: 16 * 40 / 512 = 1.25, stored as 81920.
        s.stepX = FixedPoint(float(w * tilesX / B) * 65536.0f);
        s.stepZ = FixedPoint(float(h * tilesZ / B) * 65536.0f);
        s.maskX = UInt32(w) * 65536u - 1u;
        s.maskZ = UInt32(h) * 65536u - 1u;
        // The offset is in world units: 7.5 on a 600-unit terrain with 40 tiles is half a tile, or
        // 8 texels of a 16-texel mip. A terrain of zero size gives a value that is not finite,
        // which FixedPoint turns into 0.
        s.startX = FixedPoint(w * (tilesX * splat.tileOffset.x / size.x) * 65536.0f);
        // The extra half step samples at the middle of a base-map texel instead of its edge. The x
        // walk adds its own at the start of each row.
        s.z = (s.stepZ / 2 + FixedPoint(h * (tilesZ * splat.tileOffset.y / size.z) * 65536.0f)) & s.maskZ;
    }

    dynamic_array<UInt8> weights(kMemTempAlloc);
    GetAlphamapWeights(weights);
    // Alpha-map texels per base-map texel in 16.16. The division rounds down, so ax and ay stay
    // below the alpha-map resolution: at 1024 over 512 the step is 2 and column 511 reads texel
    // 1022.
    const int aStep = (m_AlphamapResolution * 65536) / B;
    dynamic_array<UInt32> x(kMemTempAlloc), row(kMemTempAlloc);
    x.resize_zeroed(layers);
    row.resize_zeroed(layers);
    for (int y = 0; y < B; ++y)
    {
        const int ay = (y * aStep) >> 16;
        for (int k = 0; k < layers; ++k)
        {
            LayerSampler& s = layerSamplers[k];
            x[k] = (s.startX + s.stepX / 2) & s.maskX;
            row[k] = (s.z >> 16) * s.width;
        }
        UInt8* out = target.GetRowPtr(y);
        for (int column = 0; column < B; ++column)
        {
            const int ax = (column * aStep) >> 16;
            UInt32 sum = 0;
            for (int k = 0; k < layers; ++k)
            {
                LayerSampler& s = layerSamplers[k];
                const ColorRGBA32 c = s.texels[row[k] + (x[k] >> 16)];
                const int g = weights[(ay * m_AlphamapResolution + ax) * layers + k];
                // Shifting by 8 stands in for dividing by 255, so full white at full weight gives
                // (255 * 255) >> 8 = 254.
                sum += UInt32((c.r * g) >> 8) | UInt32((c.g * g) >> 8) << 8 | UInt32((c.b * g) >> 8) << 16;
                x[k] = (x[k] + s.stepX) & s.maskX;
            }
            // One packed sum: weights that add up to 255 or less never carry into the next byte.
            out[column * 4 + 0] = UInt8(sum);
            out[column * 4 + 1] = UInt8(sum >> 8);
            out[column * 4 + 2] = UInt8(sum >> 16);
            out[column * 4 + 3] = UInt8(sum >> 24);
        }
        for (int k = 0; k < layers; ++k)
            layerSamplers[k].z = (layerSamplers[k].z + layerSamplers[k].stepZ) & layerSamplers[k].maskZ;
    }
    return colorSpace;
}

bool SplatDatabase::RecalculateBasemapIfDirty()
{
    if (!m_BaseMapDirty)
        return false;
    RecalculateBasemap(true);
    return true;
}

void SplatDatabase::SanitizeLoadedData()
{
    // Loaded resolutions are held to the same range as set ones: every alpha texture and the base map follow them.
    m_AlphamapResolution = ClampResolution(m_AlphamapResolution);
    m_BaseMapResolution = ClampResolution(m_BaseMapResolution);
    SanitizeSplats();
}

void SplatDatabase::RecalculateBasemapOnLoadingThread()
{
    // Emptied first, so that each early return below leaves an empty buffer, which the awake reads
    // as nothing blended.
    m_ThreadBlendedBasemap.clear();
    SanitizeLoadedData();
    const int needed = AlphaTexturesFor(GetDepth());
    if (GetAlphaTextureCount() < needed)
        return;
    for (int i = 0; i < needed; ++i)
    {
        const Texture2D* texture = FindTextureAnyThread(m_AlphaTextures[i]);
        // Blending with a missing or wrongly sized alpha texture would use zero weights for its
        // layers, so the work is left to the main thread after AwakeFromLoad has replaced it.
        if (texture == nullptr || texture->GetDataWidth() != m_AlphamapResolution ||
            texture->GetDataHeight() != m_AlphamapResolution)
            return;
    }
    const int B = m_BaseMapResolution;
    m_ThreadBlendedBasemap.resize_zeroed(CalculateMipChainSize(B, B, kTexFormatRGBA32));
    UInt8* pixels = m_ThreadBlendedBasemap.data();
    m_ThreadBlendedColorSpace = BlendBasemap(ImageView(B, B, B * 4, kTexFormatRGBA32, pixels));
    // The buffer was sized for the whole chain, and the smaller levels are built into it behind
    // level 0.
    BuildMipMaps(pixels, B, B, 1, 4, kTexFormatRGBA32);
}

void SplatDatabase::AwakeBasemapAfterThreadedLoad()
{
    dynamic_array<UInt8> pixels(kMemTerrain);
    // Takes the pixels and leaves the member empty, so they are used once and
    // HasThreadBlendedBasemap turns false.
    pixels.swap(m_ThreadBlendedBasemap);
    if (pixels.empty())
    {
        RecalculateBasemapIfDirty();
        return;
    }
    Texture2D* basemap = PrepareBasemapTexture();
    UInt8* target = basemap->GetRawImageData(0);
    // The sizes must match exactly, since the whole mip chain is copied in one go. A base-map
    // resolution changed since the blend ends here and falls back to a normal rebuild.
    if (target == nullptr || basemap->GetCompleteImageSize() != int(pixels.size()))
    {
        RecalculateBasemapIfDirty();
        return;
    }
    std::copy(pixels.begin(), pixels.end(), target);
    // -1 comes from a blend without layers and leaves the texture's colour space as it is.
    if (m_ThreadBlendedColorSpace >= 0)
        basemap->SetStoredColorSpaceNoApply(m_ThreadBlendedColorSpace);
    UploadBasemap(*basemap);
    m_BaseMapDirty = false;
}

void SplatDatabase::AwakeFromLoad()
{
    SanitizeLoadedData();
    const int needed = AlphaTexturesFor(GetDepth());
    // Pads the list with empty references first, so the loop below can treat absent, unresolved
    // and wrongly sized textures alike.
    while (GetAlphaTextureCount() < needed)
        m_AlphaTextures.push_back(PPtr<Texture2D>());
    for (int i = 0; i < needed; ++i)
    {
        Texture2D* texture = m_AlphaTextures[i];
        if (texture != nullptr && texture->GetDataWidth() == m_AlphamapResolution &&
            texture->GetDataHeight() == m_AlphamapResolution)
            continue;
        // The replacement holds the default weights, so whatever was painted in a texture of the
        // wrong size is not carried over.
        m_AlphaTextures[i] =
            PPtr<Texture2D>(AddAlphaTexture(i == 0 ? ColorRGBA(1, 0, 0, 0) : ColorRGBA(0, 0, 0, 0), i));
    }
    // Only marked here: AwakeBasemapAfterThreadedLoad or RecalculateBasemapIfDirty does the work
    // and clears the flag.
    m_BaseMapDirty = true;
}
