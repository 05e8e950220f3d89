#pragma once
// WeldVertices: merges vertices that sit at exactly the same position (compared as floats) into their first
// occurrence, in place. Kept vertices stay in the order of their first occurrence; remap receives, for every input
// vertex, its new index, and every triangle index is rewritten through it. Answers true when a vertex was merged;
// otherwise positions and indices are left as they were. Indices are 16-bit, so callers pass at most 65536 vertices
// and indices below the vertex count.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

// The most vertices a 16-bit remap can number.
constexpr UInt32 kWeldMaxVertices = 65536;

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<UInt16>& indices, dynamic_array<UInt16>& remap);
