#pragma once
// Test helper: how many bytes the allocator that serves a label has gained since the probe was made. Labels share
// allocators ("STL", "DynamicArray" and global new all land in "ALLOC_DEFAULT"), so read it with nothing else
// allocating in between, or pick a label whose allocator the test has to itself ("Texture" is served by "ALLOC_GFX").

#include "Runtime/Allocator/Allocator.h"
#include "Runtime/Allocator/MemoryManager.h"

#include <cstddef>

class AllocatorBytesProbe
{
public:
    explicit AllocatorBytesProbe(MemLabel label)
        : m_Allocator(MemoryManager::Instance().GetAllocator(label)), m_Start(m_Allocator->AllocatedBytes())
    {
    }

    std::ptrdiff_t GainedBytes() const { return std::ptrdiff_t(m_Allocator->AllocatedBytes() - m_Start); }

private:
    Allocator* m_Allocator;
    std::size_t m_Start;
};
