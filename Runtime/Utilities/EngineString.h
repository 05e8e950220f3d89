#pragma once
// EngineString: the engine's byte string, a standard string whose heap block is accounted to a memory label
// ("STL" unless the constructing code names another: EngineString text("abc", STLAllocator<char>(kMemTexture))).
// Up to 15 characters live inline and cost no allocation; shrink_to_fit on a short text moves it back inline and
// frees the heap block. A copy takes the source's label; an assignment keeps the target's own label.

#include "Runtime/Allocator/STLAllocator.h"

#include <string>

using EngineString = std::basic_string<char, std::char_traits<char>, STLAllocator<char>>;

// Swapping strings of different labels copies the texts through a temporary so that each string keeps its own
// label; equal labels exchange the members. Found by argument-dependent lookup (the allocator lives here).
inline void swap(EngineString& left, EngineString& right)
{
    if (left.get_allocator() == right.get_allocator())
    {
        left.swap(right);
        return;
    }
    EngineString temporary(left);
    left = right;
    right = temporary;
}
