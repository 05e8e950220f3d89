// Bootstrap allocation entry points over the C library, so that the tree builds before the labelled memory manager
// lands. Replaced as a whole by the memory manager.
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstdlib>

void* AllocateMemory(std::size_t size, int, MemLabel, int, const char*, int)
{
    return size == 0 ? nullptr : std::malloc(size);
}

void* AllocateMemoryAlign4(std::size_t size, MemLabel label, const char* file, int line)
{
    return AllocateMemory(size, kDefaultMemoryAlignment, label, 0, file, line);
}

void FreeMemory(void* pointer, MemLabel)
{
    std::free(pointer);
}

void* ReallocateMemory(void* pointer, std::size_t size, int, MemLabel, int, const char*, int)
{
    return std::realloc(pointer, size);
}

#include "Runtime/Allocator/MemoryManager.h"

void MemoryManager::CreateThreadTempAllocator(int)
{
}

void MemoryManager::DestroyThreadTempAllocator()
{
}
