#include "External/Recast/Detour/NavAlloc.h"

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
void* DefaultNavAlloc(std::size_t size)
{
    // Quiet: running out of navigation memory is reported through the status word, not the out-of-memory report.
    return AllocateMemory(size, kDefaultMemoryAlignment, kMemNavigation, kAllocateOptionQuiet, "DetourAlloc", __LINE__);
}

void DefaultNavFree(void* pointer)
{
    FreeMemory(pointer, kMemNavigation);
}

NavAllocFunction s_Allocate = DefaultNavAlloc;
NavFreeFunction s_Free = DefaultNavFree;
} // namespace

void SetNavAllocHooks(NavAllocFunction allocate, NavFreeFunction release)
{
    s_Allocate = allocate != nullptr ? allocate : DefaultNavAlloc;
    s_Free = release != nullptr ? release : DefaultNavFree;
}

void* NavAlloc(std::size_t size)
{
    return size == 0 ? nullptr : s_Allocate(size);
}

void NavFree(void* pointer)
{
    if (pointer != nullptr)
        s_Free(pointer);
}
