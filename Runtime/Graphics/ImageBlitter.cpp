/*
 * Converts, scales, fills and flips pixels in caller-owned memory, one row at a time. The public
 * functions check their surfaces first, then pick the cheapest route: a plain byte copy when both
 * layouts match, otherwise a row decoded into a common pixel type, resampled if needed, and
 * encoded for the destination. The codec that does this is built from a layout at the start of an
 * operation and is not changed afterwards, so no state passes from one call to the next. Clipping
 * happens before the rectangle helpers run, and they rely on it.
 */
#include "Runtime/Graphics/ImageBlitter.h"

#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Reads and writes one layout's pixels. Channels of up to 8 bits go through tables, so a conversion between two
// integer layouts is a few lookups a pixel; wider masked channels keep their top 8 bits.
struct PixelCodec
{
    // Precomputes what the row loops need, with the channels in the order red, green, blue, alpha
    // throughout. The work is done once per operation because filling the tables costs far more
    // than converting a single pixel.
    explicit PixelCodec(const ImagePixelFormat& format) : layout(format), bytes(format.bitsPerPixel / 8)
    {
        const UInt32 masks[4] = {format.redMask, format.greenMask, format.blueMask, format.alphaMask};
        for (int c = 0; c < 4; ++c)
        {
            mask[c] = masks[c];
            shift[c] = masks[c] != 0 ? std::countr_zero(masks[c]) : 0;
            bits[c] = std::popcount(masks[c]);
            // A shift by 32 is undefined for a 32-bit value, so a channel that fills the whole
            // word gets its maximum directly.
            const UInt32 maximum = bits[c] >= 32 ? 0xFFFFFFFFu : (1u << bits[c]) - 1;
            if (bits[c] == 0 || bits[c] > 8)
                continue;
            // Adding half the divisor rounds to nearest, so narrow values survive a round trip. In
            // a 5-bit channel 16 decodes to (4080 + 15) / 31 = 132, and 132 encodes to (4092 +
            // 127) / 255 = 16 again.
            for (UInt32 v = 0; v <= maximum; ++v)
                decode[c][v] = static_cast<UInt8>((v * 255 + maximum / 2) / maximum);
            // Entries are stored already shifted into place, so encoding a pixel only has to OR
            // them together.
            for (UInt32 v = 0; v < 256; ++v)
                encode[c][v] = ((v * maximum + 127) / 255) << shift[c];
        }
        // Layouts whose channels are whole bytes (or absent) read and write bytes directly.
        byteAligned = format.kind == ImagePixelFormat::kMasked;
        for (int c = 0; c < 4; ++c)
        {
            // Load puts byte n of a pixel at bits 8n and up, so a whole-byte channel with shift 16
            // is byte 2. One channel of another width or position turns the direct path off for
            // the whole layout.
            if (bits[c] == 0)
                byteOffset[c] = -1;
            else if (bits[c] == 8 && shift[c] % 8 == 0)
                byteOffset[c] = shift[c] / 8;
            else
                byteAligned = false;
        }
        if (format.kind == ImagePixelFormat::kFloat)
        {
            // Where red, green, blue and alpha sit among the four floats.
            const UInt8 codes[4] = {2, 4, 8, 1};
            // Inverts the layout's table: floatChannels gives the channel for a slot, floatIndex
            // the slot for a channel. Codes {8, 4, 2, 1} give floatIndex {2, 1, 0, 3}.
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 4; ++i)
                    if (format.floatChannels[i] == codes[c])
                        floatIndex[c] = i;
        }
    }

    // Assembles the pixel byte by byte, lowest byte first, so the result depends neither on the
    // processor's byte order nor on the alignment of p. Only for pixels of at most 4 bytes.
    UInt32 Load(const UInt8* p) const
    {
        switch (bytes)
        {
        case 1:
            return p[0];
        case 2:
            return p[0] | (p[1] << 8);
        case 3:
            return p[0] | (p[1] << 8) | (p[2] << 16);
        default:
            // The cast matters: a byte is promoted to signed int, and a value of 128 or more
            // shifted by 24 would reach the sign bit.
            return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UInt32>(p[3]) << 24);
        }
    }
    void Store(UInt8* p, UInt32 value) const
    {
        // Enters at the highest byte and falls through to the lowest, so a 3-byte pixel leaves the
        // first byte of its neighbour alone. That matters at the end of a row or buffer.
        switch (bytes)
        {
        case 4:
            p[3] = static_cast<UInt8>(value >> 24);
            [[fallthrough]];
        case 3:
            p[2] = static_cast<UInt8>(value >> 16);
            [[fallthrough]];
        case 2:
            p[1] = static_cast<UInt8>(value >> 8);
            [[fallthrough]];
        default:
            p[0] = static_cast<UInt8>(value);
        }
    }
    // Valid only when byteAligned is set. A channel that is present but not a whole byte also has
    // offset -1 and would be taken for a missing one here.
    UInt8 ByteChannel(const UInt8* p, int c) const { return byteOffset[c] >= 0 ? p[byteOffset[c]] : c == 3 ? 255 : 0; }
    UInt8 Channel(UInt32 pixel, int c) const
    {
        if (bits[c] == 0)
            return c == 3 ? 255 : 0;
        const UInt32 value = (pixel & mask[c]) >> shift[c];
        // Wide channels drop their low bits instead of using a table: in 10 bits, 1023 >> 2 gives
        // 255 and 512 >> 2 gives 128.
        return bits[c] <= 8 ? decode[c][value] : static_cast<UInt8>(value >> (bits[c] - 8));
    }
    // Packs four bytes into one pixel. Bits that belong to no channel come out as 0.
    UInt32 Encode(const UInt8 (&channels)[4]) const
    {
        UInt32 pixel = 0;
        for (int c = 0; c < 4; ++c)
        {
            if (bits[c] == 0)
                continue;
            // A wide channel receives the byte in its top bits and zeros below, so 255 becomes
            // 1020 in 10 bits, which Channel reads back as 255.
            pixel |= bits[c] <= 8 ? encode[c][channels[c]]
                                  : ((static_cast<UInt32>(channels[c]) << (bits[c] - 8)) << shift[c]) & mask[c];
        }
        return pixel;
    }

    // Expands count pixels to 8-bit RGBA. The layout is tested once per row, outside the pixel
    // loops.
    void Decode(const UInt8* src, int count, ColorRGBA32* out) const
    {
        switch (layout.kind)
        {
        case ImagePixelFormat::kAlpha8:
            for (int i = 0; i < count; ++i)
                out[i] = ColorRGBA32(255, 255, 255, src[i]);
            break;
        case ImagePixelFormat::kFloat:
            for (int i = 0; i < count; ++i, src += 16)
            {
                float f[4];
                // Copying through a local array avoids reading floats from an address that may not
                // be aligned for them.
                std::memcpy(f, src, 16);
                out[i] = ColorRGBA32(ColorRGBA(f[floatIndex[0]], f[floatIndex[1]], f[floatIndex[2]], f[floatIndex[3]]));
            }
            break;
        default:
            if (byteAligned)
            {
                for (int i = 0; i < count; ++i, src += bytes)
                    out[i] =
                        ColorRGBA32(ByteChannel(src, 0), ByteChannel(src, 1), ByteChannel(src, 2), ByteChannel(src, 3));
                break;
            }
            for (int i = 0; i < count; ++i, src += bytes)
            {
                const UInt32 p = Load(src);
                out[i] = ColorRGBA32(Channel(p, 0), Channel(p, 1), Channel(p, 2), Channel(p, 3));
            }
            break;
        }
    }
    // Only a float layout is read at full range here. Other layouts go through the byte version
    // first, so even a wide masked channel reaches the floats with 8 bits of precision.
    void Decode(const UInt8* src, int count, ColorRGBA* out) const
    {
        if (layout.kind == ImagePixelFormat::kFloat)
        {
            for (int i = 0; i < count; ++i, src += 16)
            {
                float f[4];
                std::memcpy(f, src, 16);
                out[i] = ColorRGBA(f[floatIndex[0]], f[floatIndex[1]], f[floatIndex[2]], f[floatIndex[3]]);
            }
            return;
        }
        // A fixed block on the stack avoids a second row allocation; a row of 150 pixels is
        // handled as 64, 64 and 22.
        ColorRGBA32 bytesRow[64];
        for (int done = 0; done < count; done += 64)
        {
            const int n = std::min(64, count - done);
            Decode(src + static_cast<SInt64>(done) * bytes, n, bytesRow);
            for (int i = 0; i < n; ++i)
                out[done + i] = bytesRow[i].ToColorRGBA();
        }
    }

    // The reverse of the byte Decode. Channels the layout has no room for are dropped, so an
    // alpha-only destination ignores the colour.
    void Encode(const ColorRGBA32* in, int count, UInt8* dst) const
    {
        switch (layout.kind)
        {
        case ImagePixelFormat::kAlpha8:
            for (int i = 0; i < count; ++i)
                dst[i] = in[i].a;
            break;
        case ImagePixelFormat::kFloat:
            for (int i = 0; i < count; ++i, dst += 16)
                StoreFloat(dst, in[i].ToColorRGBA());
            break;
        default:
            for (int i = 0; i < count; ++i, dst += bytes)
            {
                const UInt8 channels[4] = {in[i].r, in[i].g, in[i].b, in[i].a};
                Store(dst, Encode(channels));
            }
            break;
        }
    }
    void Encode(const ColorRGBA* in, int count, UInt8* dst) const
    {
        if (layout.kind == ImagePixelFormat::kFloat)
        {
            for (int i = 0; i < count; ++i, dst += 16)
                StoreFloat(dst, in[i]);
            return;
        }
        // Narrows to bytes in blocks of 64, mirroring the float Decode, and lets the byte version
        // do the packing.
        ColorRGBA32 bytesRow[64];
        for (int done = 0; done < count; done += 64)
        {
            const int n = std::min(64, count - done);
            for (int i = 0; i < n; ++i)
                bytesRow[i] = ColorRGBA32(in[done + i]);
            Encode(bytesRow, n, dst + static_cast<SInt64>(done) * bytes);
        }
    }
    // Relies on floatIndex naming each of the four slots once, because f has no initial values.
    void StoreFloat(UInt8* dst, const ColorRGBA& color) const
    {
        float f[4];
        f[floatIndex[0]] = color.r;
        f[floatIndex[1]] = color.g;
        f[floatIndex[2]] = color.b;
        f[floatIndex[3]] = color.a;
        std::memcpy(dst, f, 16);
    }

    ImagePixelFormat layout;
    int bytes;
    bool byteAligned = false;
    // Position of each channel's byte within the pixel, or -1 when there is none; meaningful only
    // together with byteAligned.
    int byteOffset[4] = {-1, -1, -1, -1};
    UInt32 mask[4] = {};
    int shift[4] = {}, bits[4] = {};
    int floatIndex[4] = {0, 1, 2, 3};
    // Indexed by channel and raw channel value. Entries above a narrow channel's maximum stay 0
    // and are not reached, since the mask limits the index.
    UInt8 decode[4][256] = {};
    // Indexed by channel and byte value. With four channels this table alone takes 4 KB, a reason
    // to build a codec per operation and not per row.
    UInt32 encode[4][256] = {};
};

// Compares everything that gives the bits their meaning. A match lets CopyRect move raw bytes,
// which also preserves what a conversion would lose: the low bits of wide channels and bits no
// channel claims.
bool SameLayout(const ImagePixelFormat& a, const ImagePixelFormat& b)
{
    return a.kind == b.kind && a.bitsPerPixel == b.bitsPerPixel && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask &&
           std::memcmp(a.floatChannels, b.floatChannels, sizeof(a.floatChannels)) == 0;
}

// One float side is enough to choose the float intermediate; going through bytes would quantise
// the values before a blend.
bool NeedsFloat(const ImageBlitter::Surface& a, const ImageBlitter::Surface& b)
{
    return a.layout.kind == ImagePixelFormat::kFloat || b.layout.kind == ImagePixelFormat::kFloat;
}

// Converts a w x h rectangle of the source at (sx, sy) into the destination at (dx, dy); the caller has clipped it.
template <typename Pixel>
void ConvertRect(const ImageBlitter::Surface& dst, int dx, int dy, const ImageBlitter::Surface& src, int sx, int sy,
                 int w, int h)
{
    const PixelCodec reader(src.layout), writer(dst.layout);
    dynamic_array<Pixel> row(kMemTempAlloc);
    if (!row.resize_raw(static_cast<UInt32>(w)))
        return;
    for (int y = 0; y < h; ++y)
    {
        // Offsets are computed in 64 bits so that a large column times the pixel size cannot
        // overflow an int.
        reader.Decode(src.Row(sy + y) + static_cast<SInt64>(sx) * src.BytesPerPixel(), w, row.data());
        writer.Encode(row.data(), w, dst.Row(dy + y) + static_cast<SInt64>(dx) * dst.BytesPerPixel());
    }
}

void CopyRect(const ImageBlitter::Surface& dst, int dx, int dy, const ImageBlitter::Surface& src, int sx, int sy, int w,
              int h)
{
    // An empty or negative rectangle must stop here, because the width is cast to an unsigned size
    // below.
    if (w <= 0 || h <= 0)
        return;
    if (SameLayout(dst.layout, src.layout))
    {
        // memmove allows a source row and its destination row to overlap; pixels outside the
        // rectangle and row padding are left as they are.
        const int bpp = dst.BytesPerPixel();
        for (int y = 0; y < h; ++y)
            std::memmove(dst.Row(dy + y) + static_cast<SInt64>(dx) * bpp,
                         src.Row(sy + y) + static_cast<SInt64>(sx) * bpp, static_cast<std::size_t>(w) * bpp);
    }
    else if (NeedsFloat(dst, src))
        ConvertRect<ColorRGBA>(dst, dx, dy, src, sx, sy, w, h);
    else
        ConvertRect<ColorRGBA32>(dst, dx, dy, src, sx, sy, w, h);
}

// Nearest sampling: the source step is source / destination and the first sample lies half a step in.
template <typename Pixel> void ResampleNearest(const ImageBlitter::Surface& dst, const ImageBlitter::Surface& src)
{
    const PixelCodec reader(src.layout), writer(dst.layout);
    dynamic_array<Pixel> srcRow(kMemTempAlloc), dstRow(kMemTempAlloc);
    dynamic_array<int> columns(kMemTempAlloc);
    if (!srcRow.resize_raw(src.width) || !dstRow.resize_raw(dst.width) || !columns.resize_raw(dst.width))
        return;
    // Column choices are the same for all rows, so they are worked out once. Integer arithmetic
    // keeps them exact: reducing 4 to 2 picks 4 / 4 = 1 and 12 / 4 = 3; enlarging 2 to 4 picks 0,
    // 0, 1, 1.
    for (int x = 0; x < dst.width; ++x)
        columns[x] =
            std::min(static_cast<int>((2 * static_cast<SInt64>(x) + 1) * src.width / (2 * dst.width)), src.width - 1);
    // No row has index -1, so the first pass decodes. When enlarging, consecutive destination rows
    // often share a source row, which is then decoded once.
    int decodedRow = -1;
    for (int y = 0; y < dst.height; ++y)
    {
        const int sy = std::min(static_cast<int>((2 * static_cast<SInt64>(y) + 1) * src.height / (2 * dst.height)),
                                src.height - 1);
        if (sy != decodedRow)
        {
            reader.Decode(src.Row(sy), src.width, srcRow.data());
            decodedRow = sy;
        }
        for (int x = 0; x < dst.width; ++x)
            dstRow[x] = srcRow[columns[x]];
        writer.Encode(dstRow.data(), dst.width, dst.Row(y));
    }
}

// One axis of a bilinear resample: the two source indices and the weight of the second.
struct Tap
{
    // Both indices are valid source positions. They are equal at the last pixel, where there is no
    // neighbour to blend with.
    int i0, i1;
    float f;
};

// Reducing, the step is source / destination and the first sample lies half a step minus half a pixel in;
// enlarging or keeping the size, the step is (source - 1) / (destination - 1) from the first pixel.
void MakeTaps(int source, int destination, Tap* taps)
{
    const bool reducing = destination < source;
    // Reducing 4 to 2 has step 2 and positions 0.5 and 2.5, so pixels 0 and 1, then 2 and 3, are
    // averaged. Enlarging 2 to 4 has step 1/3 and positions 0, 1/3, 2/3 and 1, so both ends are
    // hit. A single destination pixel that is not a reduction takes step 0, avoiding a division by
    // zero.
    const double step = reducing          ? static_cast<double>(source) / destination
                        : destination > 1 ? static_cast<double>(source - 1) / (destination - 1)
                                          : 0.0;
    for (int i = 0; i < destination; ++i)
    {
        // Two neighbours are used per axis however large the step is. Reducing 8 to 2 gives
        // positions 1.5 and 5.5, so pixels 1, 2, 5 and 6 count and the others are skipped.
        const double position = reducing ? (i + 0.5) * step - 0.5 : i * step;
        // The clamps keep floating-point rounding at the far end from producing an index outside
        // the source or a weight outside 0 to 1.
        const int i0 = std::clamp(static_cast<int>(std::floor(position)), 0, source - 1);
        taps[i].i0 = i0;
        taps[i].i1 = std::min(i0 + 1, source - 1);
        taps[i].f = static_cast<float>(std::clamp(position - i0, 0.0, 1.0));
    }
}

// Byte pixels blend in 8.8 fixed point, rounding once at the end; floats blend as floats.
inline void Blend(const ColorRGBA32& a, const ColorRGBA32& b, const ColorRGBA32& c, const ColorRGBA32& d, float fx,
                  float fy, ColorRGBA32& out)
{
    // Weights run from 0 to 256 inclusive, so a fraction of 1 gives the second pixel full weight
    // and 256 - wx cannot go below zero.
    const UInt32 wx = static_cast<UInt32>(fx * 256.0f + 0.5f), wy = static_cast<UInt32>(fy * 256.0f + 0.5f);
    auto channel = [wx, wy](UInt32 p00, UInt32 p10, UInt32 p01, UInt32 p11)
    {
        // The largest sum is 255 x 65536 + 32768, which fits 32 bits and shifts down to 255.
        // Halfway between 0 and 255 on one axis, with fy 0, gives (32640 x 256 + 32768) >> 16 =
        // 128.
        const UInt32 top = p00 * (256 - wx) + p10 * wx, bottom = p01 * (256 - wx) + p11 * wx;
        return static_cast<UInt8>((top * (256 - wy) + bottom * wy + 32768) >> 16);
    };
    out = ColorRGBA32(channel(a.r, b.r, c.r, d.r), channel(a.g, b.g, c.g, d.g), channel(a.b, b.b, c.b, d.b),
                      channel(a.a, b.a, c.a, d.a));
}
inline void Blend(const ColorRGBA& a, const ColorRGBA& b, const ColorRGBA& c, const ColorRGBA& d, float fx, float fy,
                  ColorRGBA& out)
{
    // Blends across both rows first and then down, the same order as the byte version.
    out = LerpColor(LerpColor(a, b, fx), LerpColor(c, d, fx), fy);
}

// Works out the taps for both axes up front, then for each destination row makes sure the two
// source rows it needs are decoded before blending across.
template <typename Pixel> void ResampleBilinear(const ImageBlitter::Surface& dst, const ImageBlitter::Surface& src)
{
    const PixelCodec reader(src.layout), writer(dst.layout);
    dynamic_array<Pixel> rows[2] = {dynamic_array<Pixel>(kMemTempAlloc), dynamic_array<Pixel>(kMemTempAlloc)};
    dynamic_array<Pixel> dstRow(kMemTempAlloc);
    dynamic_array<Tap> columns(kMemTempAlloc), lines(kMemTempAlloc);
    if (!rows[0].resize_raw(src.width) || !rows[1].resize_raw(src.width) || !dstRow.resize_raw(dst.width) ||
        !columns.resize_raw(dst.width) || !lines.resize_raw(dst.height))
        return;
    MakeTaps(src.width, dst.width, columns.data());
    MakeTaps(src.height, dst.height, lines.data());
    // The two decoded source rows, kept while consecutive destination rows share them.
    Pixel* top = rows[0].data();
    Pixel* bottom = rows[1].data();
    int topRow = -1, bottomRow = -1;
    for (int y = 0; y < dst.height; ++y)
    {
        const Tap& line = lines[y];
        // The top row is settled first because the swap also changes what bottom holds. When the
        // taps move from rows 0 and 1 to rows 1 and 2, the swap makes row 1 the top without
        // decoding it again, and only row 2 is read. The swap exchanges pointers, not pixels.
        if (topRow != line.i0)
        {
            if (bottomRow == line.i0)
            {
                std::swap(top, bottom);
                std::swap(topRow, bottomRow);
            }
            else
            {
                reader.Decode(src.Row(line.i0), src.width, top);
                topRow = line.i0;
            }
        }
        // On the last source row both taps name the same row, and it is decoded into this buffer
        // as well, so the blend needs no special case.
        if (bottomRow != line.i1)
        {
            reader.Decode(src.Row(line.i1), src.width, bottom);
            bottomRow = line.i1;
        }
        for (int x = 0; x < dst.width; ++x)
        {
            const Tap& column = columns[x];
            Blend(top[column.i0], top[column.i1], bottom[column.i0], bottom[column.i1], column.f, line.f, dstRow[x]);
        }
        writer.Encode(dstRow.data(), dst.width, dst.Row(y));
    }
}
} // namespace

// Stores the values as given; a bad combination is only noticed when IsValid is asked.
ImageBlitter::Surface::Surface(int w, int h, int pitch, const ImagePixelFormat& format, void* pixels)
    : width(w), height(h), rowBytes(pitch), layout(format), data(static_cast<UInt8*>(pixels))
{
}

bool ImageBlitter::Surface::IsValid() const
{
    // The size limits match the codec: float pixels are read as exactly 16 bytes, the others
    // through at most 4. The pitch is not examined, so the caller must make sure that the rows it
    // describes lie inside the buffer.
    return data != nullptr && width > 0 && height > 0 && layout.kind != ImagePixelFormat::kEmpty &&
           layout.bitsPerPixel % 8 == 0 && layout.bitsPerPixel >= 8 && layout.bitsPerPixel <= 128 &&
           (layout.kind == ImagePixelFormat::kFloat ? layout.bitsPerPixel == 128 : layout.bitsPerPixel <= 32);
}

bool ImageBlitter::Blit(const Surface& destination, const Surface& source, ImageBlitMode mode)
{
    if (!destination.IsValid() || !source.IsValid())
        return false;
    // At equal sizes both filters would pick each source pixel unchanged, so a copy gives the same
    // picture for less work and, with equal layouts, keeps the exact bits.
    const bool sameSize = destination.width == source.width && destination.height == source.height;
    if (mode == kImageBlitCopy || sameSize)
    {
        // The smaller side wins on each axis: an 8 x 8 source copied into a 4 x 16 destination
        // writes 4 x 8 pixels and leaves the rest alone.
        CopyRect(destination, 0, 0, source, 0, 0, std::min(destination.width, source.width),
                 std::min(destination.height, source.height));
        return true;
    }
    const bool useFloat = NeedsFloat(destination, source);
    if (mode == kImageBlitNearest)
        useFloat ? ResampleNearest<ColorRGBA>(destination, source) : ResampleNearest<ColorRGBA32>(destination, source);
    else
        useFloat ? ResampleBilinear<ColorRGBA>(destination, source)
                 : ResampleBilinear<ColorRGBA32>(destination, source);
    return true;
}

bool ImageBlitter::CopyAt(const Surface& destination, int x, int y, const Surface& source)
{
    if (!destination.IsValid() || !source.IsValid())
        return false;
    // x and y may be negative, and the sums are made in 64 bits so a position near the int limit
    // cannot wrap. With x = -2, a source 5 wide and a destination 10 wide, left is 0 and right is
    // 3, so three columns are copied starting at source column 2.
    const SInt64 left = std::max<SInt64>(x, 0), top = std::max<SInt64>(y, 0);
    const SInt64 right = std::min<SInt64>(static_cast<SInt64>(x) + source.width, destination.width);
    const SInt64 bottom = std::min<SInt64>(static_cast<SInt64>(y) + source.height, destination.height);
    // A source that lies wholly outside the destination is not an error; there is just nothing to
    // copy.
    if (right <= left || bottom <= top)
        return true;
    CopyRect(destination, static_cast<int>(left), static_cast<int>(top), source, static_cast<int>(left - x),
             static_cast<int>(top - y), static_cast<int>(right - left), static_cast<int>(bottom - top));
    return true;
}

// Encodes the colour once and merges it into the pixels under a byte mask, so one loop serves all
// layouts and channel selections.
bool ImageBlitter::Fill(const Surface& destination, const ColorRGBA32& color, int channels)
{
    if (!destination.IsValid())
        return false;
    // One encoded pixel and the bytes of it that the selected channels own.
    const PixelCodec codec(destination.layout);
    const int bytes = destination.BytesPerPixel();
    // 16 bytes hold the largest valid pixel, four floats. A set bit in keep preserves the
    // destination's bit.
    UInt8 pixel[16] = {}, keep[16] = {};
    codec.Encode(&color, 1, pixel);
    const bool colour = (channels & 1) != 0, alpha = (channels & 2) != 0;
    switch (destination.layout.kind)
    {
    case ImagePixelFormat::kAlpha8:
        // Filling only the colour of an alpha-only surface therefore changes nothing.
        keep[0] = alpha ? 0x00 : 0xFF;
        break;
    case ImagePixelFormat::kFloat:
        // Each float is kept or replaced as a whole, at the slot the layout gives its channel.
        for (int c = 0; c < 4; ++c)
            std::memset(keep + 4 * codec.floatIndex[c], (c == 3 ? alpha : colour) ? 0x00 : 0xFF, 4);
        break;
    default:
    {
        // Bits no channel claims are kept too. For a 16-bit layout with alpha in the top bit, a
        // colour-only fill has written = 0x7FFF, so keep is 0x00, 0x80 and the alpha bit survives.
        UInt32 written = 0;
        if (colour)
            written |= destination.layout.redMask | destination.layout.greenMask | destination.layout.blueMask;
        if (alpha)
            written |= destination.layout.alphaMask;
        codec.Store(keep, ~written);
        break;
    }
    }
    // When nothing is to be kept, the fill can store whole pixels without reading the old ones.
    const bool overwriteAll = std::all_of(keep, keep + bytes, [](UInt8 b) { return b == 0; });
    for (int y = 0; y < destination.height; ++y)
    {
        UInt8* row = destination.Row(y);
        for (int x = 0; x < destination.width; ++x, row += bytes)
        {
            if (overwriteAll)
                std::memcpy(row, pixel, bytes);
            else
                for (int i = 0; i < bytes; ++i)
                    row[i] = static_cast<UInt8>((row[i] & keep[i]) | (pixel[i] & ~keep[i]));
        }
    }
    return true;
}

bool ImageBlitter::FlipVertical(const Surface& destination)
{
    if (!destination.IsValid())
        return false;
    // Only the pixel bytes of a row are exchanged; padding up to the pitch stays where it is.
    const std::size_t rowLength = static_cast<std::size_t>(destination.width) * destination.BytesPerPixel();
    // The two ends move inward until they meet, so with 5 rows 0 and 4, then 1 and 3 change places
    // and row 2 stays.
    for (int top = 0, bottom = destination.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(destination.Row(top), destination.Row(top) + rowLength, destination.Row(bottom));
    return true;
}
