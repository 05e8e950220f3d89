// Global operator new and delete: every C++ allocation of the process goes to the memory manager under
// "NewDelete", so that no engine memory bypasses the labels.
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstdlib>
#include <new>

// Referenced from the memory manager, so that linking the manager always links these operators too, even when a
// sanitizer's runtime offers its own operator new first.
extern const int g_GlobalNewDeleteLinked;
const int g_GlobalNewDeleteLinked = 1;

namespace
{
int NewAlignment(std::align_val_t alignment)
{
    return std::size_t(alignment) > std::size_t(kDefaultMemoryAlignment) ? int(alignment) : kDefaultMemoryAlignment;
}

// A throwing new must never hand back null: its callers cannot check. The manager has written its out-of-memory
// report by then, so all that is left is to stop.
void* AllocateOrAbort(std::size_t size, int alignment, const char* site)
{
    void* pointer = AllocateMemory(size == 0 ? 4 : size, alignment, kMemNewDelete, kAllocateOptionNone, site, 0);
    if (pointer == nullptr)
        std::abort();
    return pointer;
}

void* AllocateOrNull(std::size_t size, int alignment, const char* site)
{
    if (size == 0)
        return nullptr;
    return AllocateMemory(size, alignment, kMemNewDelete, kAllocateOptionNone, site, 0);
}
} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrAbort(size, kDefaultMemoryAlignment, "Overloaded New");
}

void* operator new[](std::size_t size)
{
    return AllocateOrAbort(size, kDefaultMemoryAlignment, "Overloaded New[]");
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrAbort(size, NewAlignment(alignment), "Overloaded New");
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrAbort(size, NewAlignment(alignment), "Overloaded New[]");
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, kDefaultMemoryAlignment, "Overloaded New");
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, kDefaultMemoryAlignment, "Overloaded New[]");
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, NewAlignment(alignment), "Overloaded New");
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, NewAlignment(alignment), "Overloaded New[]");
}

void operator delete(void* pointer) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete[](void* pointer) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete(void* pointer, std::align_val_t) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete[](void* pointer, std::align_val_t) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}

void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    FreeMemory(pointer, kMemNewDelete);
}
