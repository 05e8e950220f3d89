#pragma once
// The memory manager: owns the engine's allocators, routes each memory label to one of them and gives every engine
// thread its own temporary stack allocator. The allocation entry points themselves are in MemoryMacros.h.

#include "Runtime/Allocator/MemoryMacros.h"

class MemoryManager
{
public:
    // Gives the calling thread a stack allocator of the given size for its temporary labels, unless it has one.
    static void CreateThreadTempAllocator(int stackSizeInBytes);
    // Takes the calling thread's stack allocator away and destroys it.
    static void DestroyThreadTempAllocator();
};
