/*
 * Places a set of textures in one atlas and reports where each landed as normalised rectangles.
 * PackTexturesIntoAtlas drops nulls and repeats, hands the rest to PackAtlas, and spreads the
 * results back over the input order. PackAtlas chooses a compression mode, then builds a fresh
 * AtlasNode tree for each attempt, enlarging the atlas or reducing the items until every insert
 * succeeds. Only then is the atlas initialised and cleared and the pixels copied through the
 * nodes, so the last tree must live until the copying ends.
 */
#include "Runtime/Graphics/TextureAtlas.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
// Bound on shrink rounds before the packer gives up.
constexpr int kMaxShrinkRounds = 100;

enum CompressionMode
{
    kUncompressed = 0,
    kKeepDXT1 = 1,
    kKeepDXT5 = 2,
};

// Gives 1 for zero and negative values; 110 gives 128. The value must not exceed 2^30, since the
// next doubling would overflow int.
int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power *= 2;
    return power;
}

int RoundUpTo4(int value)
{
    return (value + 3) & ~3;
}

// A view of the part of the image inside the rectangle, clipped to the image.
ImageView SubView(const ImageView& image, int x, int y, int width, int height)
{
    // The origin is clamped first so that the extent left below cannot be negative, which
    // std::clamp needs for its upper bound. In an image 100 wide, x = 90 with width 20 leaves 10.
    x = std::clamp(x, 0, image.GetWidth());
    y = std::clamp(y, 0, image.GetHeight());
    width = std::clamp(width, 0, image.GetWidth() - x);
    height = std::clamp(height, 0, image.GetHeight() - y);
    if (width == 0 || height == 0)
        return ImageView();
    return ImageView(width, height, image.GetRowBytes(), image.GetFormat(),
                     image.GetRowPtr(y) + x * TextureFormatBytesPerPixel(image.GetFormat()));
}

// One texture's size in the atlas, which can be below its data size, and the tree node it was
// given. The node belongs to the current tree and dangles once that tree is replaced.
struct PackItem
{
    int width, height;
    AtlasNode* node = nullptr;
};

// Copies whole 4 x 4 blocks level by level. PackAtlas calls it only when no input was reduced, so
// the data size is also the size in the atlas.
void CopyCompressed(Texture2D& atlas, Texture2D& texture, const PackItem& item)
{
    const UInt8* source = texture.GetRawImageData(0);
    if (source == nullptr)
    {
        ErrorString(("Could not read texture data for texture '" + std::string(texture.GetName()) +
                     "'. Make sure that Read/Write access is enabled in the texture importer advanced settings\n")
                        .c_str());
        return;
    }
    const TextureFormat atlasFormat = atlas.GetTextureFormat();
    const TextureFormat format = texture.GetTextureFormat();
    const int blockBytes = atlasFormat == kTexFormatDXT1 ? 8 : 16;
    UInt8* destinationBase = atlas.GetRawImageData(0);
    int x = int(item.node->rect.x), y = int(item.node->rect.y);
    int nodeWidth = int(item.node->rect.width), nodeHeight = int(item.node->rect.height);
    int atlasWidth = atlas.GetDataWidth(), atlasHeight = atlas.GetDataHeight();
    int width = texture.GetDataWidth(), height = texture.GetDataHeight();
    const int levels = std::min(atlas.CountDataMipmaps(), texture.CountDataMipmaps());
    for (int level = 0; level < levels; ++level)
    {
        // Turns the texel position into a block index: in a DXT1 atlas 256 wide, x = 64 and y = 32
        // give 256 * 8 / 4 + 16 = 528 blocks, or 4224 bytes.
        UInt8* destination = destinationBase + std::size_t((atlasWidth * (y / 4)) / 4 + x / 4) * blockBytes;
        // The formats differ only for a DXT1 texture in a DXT5 atlas, because a single DXT5 input
        // already makes the whole atlas DXT5.
        if (format == atlasFormat)
            CopyImageBlocks(format, source, width, height, destination, atlasWidth, height, false);
        else
            WidenDXT1ToDXT5(source, width, height, destination, atlasWidth);
        source += CalculateImageSize(width, height, format);
        destinationBase += CalculateImageSize(atlasWidth, atlasHeight, atlasFormat);
        x /= 2, y /= 2, nodeWidth /= 2, nodeHeight /= 2;
        // A level smaller than 4 texels still occupies one block, so the sides stop at 4.
        atlasWidth = std::max(atlasWidth / 2, 4), atlasHeight = std::max(atlasHeight / 2, 4);
        width = std::max(width / 2, 4), height = std::max(height / 2, 4);
        // Blocks can only be copied to block-aligned places.
        if (x % 4 != 0 || y % 4 != 0 || nodeWidth < 4 || nodeHeight < 4)
            break;
    }
}

void CopyUncompressed(Texture2D& atlas, Texture2D& texture, const PackItem& item, Image& scratch)
{
    int x = int(item.node->rect.x), y = int(item.node->rect.y);
    int nodeWidth = int(item.node->rect.width), nodeHeight = int(item.node->rect.height);
    // The size the texture takes in the atlas, which is smaller than its data when it had to be reduced.
    int width = item.width, height = item.height;
    const int levels = std::min(atlas.CountDataMipmaps(), texture.CountDataMipmaps());
    for (int level = 0; level < levels; ++level)
    {
        ImageView atlasLevel;
        if (!atlas.GetImageReference(&atlasLevel, 0, level))
            break;
        // Clipping to the node keeps a texture from writing over its neighbours.
        ImageView destination = SubView(atlasLevel, x, y, nodeWidth, nodeHeight);
        const int dataWidth = std::max(texture.GetDataWidth() >> level, 1);
        const int dataHeight = std::max(texture.GetDataHeight() >> level, 1);
        ImageView source;
        // A texture 256 wide that was reduced to 128 fails this test at level 0 and goes through a
        // 128-wide scratch image.
        if (dataWidth == width && dataHeight == height && texture.GetImageReference(&source, 0, level))
        {
            destination.BlitImage(source, kImageBlitCopy);
        }
        else
        {
            // Compressed data is decoded, and reduced textures are scaled down from their nearest level.
            scratch.ReformatIfNeeded(width, height, kTexFormatRGBA32);
            if (texture.ExtractImage(&scratch, 0))
                destination.BlitImage(scratch, kImageBlitCopy);
        }
        x /= 2, y /= 2, nodeWidth /= 2, nodeHeight /= 2;
        width = std::max(width / 2, 1), height = std::max(height / 2, 1);
    }
}
} // namespace

// Searches depth first, left child before right, and uses the first free leaf with enough room. On
// an empty 64 x 64 root, a 16 x 16 request without padding cuts off a 64 x 16 strip, then a 16 x
// 16 piece of it, leaving 64 x 48 and 48 x 16 free.
AtlasNode* AtlasNode::Insert(int width, int height, int padding, bool align)
{
    AtlasNode* node = this;
    for (;;)
    {
        if (node->left != nullptr)
        {
            if (AtlasNode* placed = node->left->Insert(width, height, padding, align))
                return placed;
            node = node->right.get();
            continue;
        }
        if (node->taken)
            return nullptr;
        const Rectf& r = node->rect;
        if (r.width - padding < width || r.height - padding < height)
            return nullptr;
        const float dw = r.width - width, dh = r.height - height;
        // Small leftovers are given up with the node instead of becoming slivers. In an aligned
        // atlas a remainder under 4 texels cannot hold a block.
        if ((dw <= 2 * padding && dh <= 2 * padding) || (align && dw < 4 && dh < 4))
        {
            node->taken = true;
            return node;
        }
        node->left = std::make_unique<AtlasNode>();
        node->right = std::make_unique<AtlasNode>();
        if (dw > dh)
        {
            int split = int(width + padding);
            if (align)
                split = RoundUpTo4(split);
            // Left is exactly the request plus padding on this axis, so the next pass either takes
            // it or cuts the other axis. With align, width 6 and padding 1 make left 7 wide but
            // start right at 8.
            node->left->rect = Rectf(r.x, r.y, (r.x + width + padding) - r.x, r.height);
            node->right->rect = Rectf(r.x + split, r.y, (r.x + r.width) - (r.x + split), r.height);
        }
        else
        {
            int split = int(height + padding);
            if (align)
                split = RoundUpTo4(split);
            node->left->rect = Rectf(r.x, r.y, r.width, (r.y + height + padding) - r.y);
            node->right->rect = Rectf(r.x, r.y + split, r.width, (r.y + r.height) - (r.y + split));
        }
        node = node->left.get();
    }
}

bool PackAtlas(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* rects, int padding,
               int initFlags)
{
    maxAtlasSize = std::max(maxAtlasSize, 8);
    int mode = kKeepDXT1;
    dynamic_array<PackItem> items(kMemTempAlloc);
    items.resize_zeroed(count);
    bool anyMips = false, anyWithoutMips = false;
    for (int i = 0; i < count; ++i)
    {
        Texture2D& texture = *textures[i];
        PackItem& item = items[i];
        item = PackItem{texture.GetDataWidth(), texture.GetDataHeight()};
        // A side is halved until it fits: 100 with a maximum of 64 becomes 50. Compressed blocks
        // are copied unscaled, so a reduction rules compression out.
        while (item.width > maxAtlasSize && item.width > 4)
            item.width /= 2, mode = kUncompressed;
        while (item.height > maxAtlasSize && item.height > 4)
            item.height /= 2, mode = kUncompressed;
        const TextureFormat format = texture.GetTextureFormat();
        if (format != kTexFormatDXT1 && format != kTexFormatDXT5)
            mode = kUncompressed;
        else if (format == kTexFormatDXT5 && mode == kKeepDXT1)
            mode = kKeepDXT5;
        (texture.HasMipMap() ? anyMips : anyWithoutMips) = true;
    }
    // CopyCompressed can only copy levels a texture has, so one without mips would leave the
    // smaller levels empty; an uncompressed atlas can have them rebuilt.
    if (anyMips && anyWithoutMips)
        mode = kUncompressed;

    dynamic_array<int> order(kMemTempAlloc);
    order.resize_zeroed(count);
    for (int i = 0; i < count; ++i)
        order[i] = i;
    // Largest area first, since big items are hardest to place late; equal areas keep their input
    // order. The 64-bit product avoids overflow.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b)
                     { return SInt64(items[a].width) * items[a].height > SInt64(items[b].width) * items[b].height; });

    // The start size is an estimate that leaves padding out. Three 64 x 64 textures cover 12288
    // texels: the root, 110, gives a width of 128, and 12288 / 128 = 96 gives a height of 128.
    SInt64 area = 0;
    for (const PackItem& item : items)
        area += SInt64(item.width) * item.height;
    // An empty total area would give a zero-wide start; any 1 x 1 start serves.
    int atlasWidth = std::clamp(NextPowerOfTwo(int(std::sqrt(double(area)))), 1, maxAtlasSize);
    int atlasHeight =
        std::clamp(NextPowerOfTwo(int(std::min<SInt64>(area / atlasWidth, maxAtlasSize))), 1, maxAtlasSize);
    // Sides never pass the maximum, so the shrink rounds also start for a maximum that is no power of two.
    const auto grow = [&](int side) { return std::min(side * 2, maxAtlasSize); };

    int shrinkRounds = 0;
    std::unique_ptr<AtlasNode> root;
    for (;;)
    {
        root = std::make_unique<AtlasNode>();
        root->rect = Rectf(0, 0, float(atlasWidth), float(atlasHeight));
        bool placedAll = true;
        for (int index : order)
        {
            PackItem& item = items[index];
            item.node = root->Insert(item.width, item.height, padding, mode != kUncompressed);
            if (item.node == nullptr)
            {
                placedAll = false;
                break;
            }
        }
        if (placedAll)
            break;
        // Grows the shorter side, or the height on a tie, so 128 x 128 goes to 128 x 256 and then
        // 256 x 256.
        if (atlasWidth != maxAtlasSize)
        {
            if (atlasHeight == maxAtlasSize)
                atlasWidth = grow(atlasWidth);
            else if (atlasWidth >= atlasHeight)
                atlasHeight = grow(atlasHeight);
            else
                atlasWidth = grow(atlasWidth);
        }
        else if (atlasHeight != maxAtlasSize)
        {
            atlasHeight = grow(atlasHeight);
        }
        else
        {
            // Both sides are at the maximum, so the items shrink together: 100 goes to 75, then
            // 56. Items with a side of 4 or less stay as they are.
            for (PackItem& item : items)
                if (item.width > 4 && item.height > 4)
                    item.width = item.width * 3 / 4, item.height = item.height * 3 / 4;
            ++shrinkRounds;
            mode = kUncompressed;
        }
        if (shrinkRounds >= kMaxShrinkRounds)
            return false;
    }

    for (int i = 0; i < count; ++i)
    {
        const PackItem& item = items[i];
        const float u = item.node->rect.x / atlasWidth, v = item.node->rect.y / atlasHeight;
        // The size leaves out the padding: 64 texels at x = 128 in an atlas 256 wide give u = 0.5
        // and a width of 0.25.
        rects[i] = Rectf(u, v, (item.width + item.node->rect.x) / atlasWidth - u,
                         (item.height + item.node->rect.y) / atlasHeight - v);
    }

    const TextureFormat format =
        mode == kKeepDXT1 ? kTexFormatDXT1 : (mode == kKeepDXT5 ? kTexFormatDXT5 : kTexFormatARGB32);
    if (!atlas.InitTexture(atlasWidth, atlasHeight, format, initFlags | (anyMips ? kInitTextureMipMap : 0), 1))
        return false;
    std::memset(atlas.GetRawImageData(0), 0, std::size_t(atlas.GetCompleteImageSize()));

    Image scratch;
    for (int index : order)
    {
        if (mode != kUncompressed)
            CopyCompressed(atlas, *textures[index], items[index]);
        else
            CopyUncompressed(atlas, *textures[index], items[index], scratch);
    }
    return true;
}

bool PackTexturesIntoAtlas(Texture2D& atlas, int maxAtlasSize, int count, Texture2D* const* textures, Rectf* rects,
                           int padding, bool apply, bool makeNoLongerReadable)
{
    maxAtlasSize = std::min(maxAtlasSize, GetDeviceCaps().maxTextureSize);
    dynamic_array<Texture2D*> unique(kMemTempAlloc);
    dynamic_array<int> uniqueIndex(kMemTempAlloc);
    uniqueIndex.resize_zeroed(std::max(count, 0));
    for (int i = 0; i < count; ++i)
    {
        uniqueIndex[i] = -1;
        rects[i] = Rectf();
        if (textures[i] == nullptr)
            continue;
        // Compared by pointer, so a texture given twice takes space once. For A, null, B, A the
        // indices are 0, -1, 1, 0.
        const auto found = std::find(unique.begin(), unique.end(), textures[i]);
        uniqueIndex[i] = int(found - unique.begin());
        if (found == unique.end())
            unique.push_back(textures[i]);
    }
    if (!unique.empty())
    {
        dynamic_array<Rectf> uniqueRects(kMemTempAlloc);
        uniqueRects.resize_zeroed(unique.size());
        // Results go to a temporary array, so on failure the caller's rects stay at the values set
        // above.
        if (!PackAtlas(atlas, maxAtlasSize, int(unique.size()), unique.data(), uniqueRects.data(), padding,
                       apply ? 0 : kInitTextureKeepOldData))
            return false;
        for (int i = 0; i < count; ++i)
            if (uniqueIndex[i] >= 0)
                rects[i] = uniqueRects[uniqueIndex[i]];
    }
    // Without apply the caller is left to finish the atlas, and makeNoLongerReadable has no
    // effect.
    if (apply)
    {
        if (!IsBlockCompressedFormat(atlas.GetTextureFormat()))
            atlas.RebuildMipMap();
        if (makeNoLongerReadable)
            atlas.SetIsReadable(false);
        atlas.AwakeObject(kAwakeLoadFinished);
    }
    return true;
}
