// Routing of the library's allocations through the engine's memory manager.

#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"

#include "Runtime/Allocator/MemoryMacros.h"

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>

namespace
{
// Sends Bullet's aligned allocations to the engine under kMemPhysics; the hooks must be installed
// before Bullet allocates anything, or a block from its default allocator would later reach
// FreeMemory.
void* AllocatePhysicsMemory(size_t size, int alignment)
{
    return AllocateMemory(size, std::max(alignment, kDefaultMemoryAlignment), kMemPhysics, 0, __FILE__, __LINE__);
}

void FreePhysicsMemory(void* pointer)
{
    FreeMemory(pointer, kMemPhysics);
}
} // namespace

void RouteBulletMemoryToEngine()
{
    btAlignedAllocSetCustomAligned(AllocatePhysicsMemory, FreePhysicsMemory);
}
