#pragma once
// Turns an object's little-endian data, as the binary writer produced it, into big-endian data in place, guided by
// the object's type tree: every basic value of 2, 4 or 8 bytes is reversed, array counts are read before they are
// reversed, and padding follows the AlignAfter flags (counted from the data's start, which the writer keeps on a
// multiple of 4 of the file).

#include "Runtime/Utilities/Types.h"

#include <cstddef>

class TypeTree;

// False when the data does not follow the tree (it ends early); what was swapped so far stays swapped.
bool SwapObjectBytesByTypeTree(const TypeTree& tree, UInt8* data, std::size_t size);
