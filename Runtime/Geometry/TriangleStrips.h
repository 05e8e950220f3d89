#pragma once
// Triangle strips of 16-bit vertex indices: window i of a strip is the triangle (s[i], s[i+1], s[i+2]); a window
// with two equal indices is degenerate (it joins or restarts strips) and stands for no triangle. Odd windows swap
// their first two indices so that every triangle keeps the strip's winding; parity counts degenerate windows too.

#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

// Number of non-degenerate windows of a strip of count indices (0 when count < 3).
int StripTriangleCount(const std::uint16_t* strip, int count);

// Writes one triple per non-degenerate window to output and returns the end of what was written.
std::uint16_t* StripToTriangleList(const std::uint16_t* strip, int count, std::uint16_t* output);
std::uint32_t* StripToTriangleList(const std::uint16_t* strip, int count, std::uint32_t* output);

// Appends the strip's triangles to triangles, growing it once by 3 * StripTriangleCount; when the memory cannot be
// had the array is left as it was.
void AppendStripAsTriangles32(const std::uint16_t* strip, int count, dynamic_array<std::uint32_t>& triangles);

// Turns a 16-bit triangle list of count indices into one strip. True with strip holding exactly that strip in a
// buffer of exactly its size under "GeometryTemp"; false, with strip unchanged, when the stripifier is missing,
// fails or yields several strips, or the memory cannot be had.
bool BuildTriangleStrip(const std::uint16_t* indices, int count, dynamic_array<std::uint32_t>& strip);
