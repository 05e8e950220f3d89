/*
 * Converts between triangle strips and triangle lists. Expansion walks the strip window by window,
 * and counting applies the same degenerate test, so a buffer sized from StripTriangleCount fits
 * what StripToTriangleList writes. The opposite direction hands the list to a stripifier obtained
 * from the registered hooks and accepts its result only when it is a single strip.
 */
#include "Runtime/Geometry/TriangleStrips.h"

#include "Runtime/Geometry/TriangleStripifier.h"

namespace
{
bool IsDegenerate(std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    return a == b || a == c || b == c;
}

// The caller provides room for three indices per non-degenerate window. The strip 0, 1, 2, 3 gives
// (0, 1, 2) and then, with the odd window swapped, (2, 1, 3).
template <typename Index> Index* ExpandStrip(const std::uint16_t* strip, int count, Index* output)
{
    for (int i = 0; i + 2 < count; ++i)
    {
        const std::uint16_t a = strip[i];
        const std::uint16_t b = strip[i + 1];
        const std::uint16_t c = strip[i + 2];
        if (IsDegenerate(a, b, c))
            continue;
        const bool odd = (i & 1) != 0;
        *output++ = odd ? b : a;
        *output++ = odd ? a : b;
        *output++ = c;
    }
    return output;
}
} // namespace

int StripTriangleCount(const std::uint16_t* strip, int count)
{
    int triangles = 0;
    for (int i = 0; i + 2 < count; ++i)
    {
        if (!IsDegenerate(strip[i], strip[i + 1], strip[i + 2]))
            ++triangles;
    }
    return triangles;
}

std::uint16_t* StripToTriangleList(const std::uint16_t* strip, int count, std::uint16_t* output)
{
    return ExpandStrip(strip, count, output);
}

std::uint32_t* StripToTriangleList(const std::uint16_t* strip, int count, std::uint32_t* output)
{
    return ExpandStrip(strip, count, output);
}

void AppendStripAsTriangles32(const std::uint16_t* strip, int count, dynamic_array<std::uint32_t>& triangles)
{
    const std::uint32_t oldSize = triangles.size();
    if (!triangles.resize_raw(oldSize + 3 * std::uint32_t(StripTriangleCount(strip, count))))
        return;
    // data() is read after the resize, since growing may have moved the buffer.
    StripToTriangleList(strip, count, triangles.data() + oldSize);
}

bool BuildTriangleStrip(const std::uint16_t* indices, int count, dynamic_array<std::uint32_t>& strip)
{
    TriangleStripifier* stripifier = CreateTriangleStripifier();
    if (stripifier == nullptr)
        return false;

    const TriangleStripifierInput input = {count / 3, indices, 0};
    TriangleStripifierResult result = {};
    // The order matters: Compute runs only after Create succeeded, and stripCount is read only
    // after Compute did. Zero strips is a failure too.
    if (!stripifier->Create(input) || !stripifier->Compute(result) || result.stripCount != 1)
    {
        stripifier->Release();
        return false;
    }

    // A replacement sized exactly to the strip, swapped in, so that no spare capacity stays behind.
    const std::uint32_t length = result.stripLengths[0];
    dynamic_array<std::uint32_t> replacement(TempLabelOf(kMemGeometry));
    const bool reserved = replacement.reserve(length);
    if (reserved)
    {
        replacement.assign(result.stripIndices, result.stripIndices + length);
        strip.swap(replacement);
    }
    // Release frees the result arrays, so it has to come after the copy.
    stripifier->Release();
    return reserved;
}
