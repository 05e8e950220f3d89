#pragma once
// The memory manager: owns the engine's allocators, routes each memory label to one of them and gives every engine
// thread its own temporary stack allocator. The allocation entry points themselves are in MemoryMacros.h; they
// all go through MemoryManager::Instance(), which is built on the first memory operation of the process, in
// static storage, so that no heap is needed to build the heap. The instance is never destroyed; its label table
// and allocator list do not change once it is built, so routing takes no lock.
//
// The six allocators, in list order: "ALLOC_TEMP_THREAD" (the calling thread's stack allocator), "ALLOC_DEFAULT",
// "ALLOC_GAMEOBJECT", "ALLOC_GFX", "ALLOC_CACHEOBJECTS", "ALLOC_PROFILER". Temporary labels on a thread without a
// stack allocator are served by "ALLOC_DEFAULT".

#include "Runtime/Allocator/MemoryMacros.h"

#include <cstddef>

class Allocator;
class StackAllocator;

class MemoryManager
{
public:
    static constexpr int kMaxAllocators = 16;
    // Buckets of the block histograms in the memory overview.
    static constexpr int kHistogramBuckets = 30;

    // The process's manager, built on first use.
    static MemoryManager& Instance();

    // Builds the six allocators and the label table. Besides the instance, tests build their own managers.
    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // The operations behind AllocateMemory, FreeMemory and ReallocateMemory.
    void* Allocate(std::size_t size, int alignment, MemLabel label, int options, const char* file, int line);
    void Deallocate(void* pointer, MemLabel label);
    void* Reallocate(void* pointer, std::size_t size, int alignment, MemLabel label, int options, const char* file,
                     int line);

    // The label's allocator (null for labels of 147 and above); temporary labels on a thread without a stack
    // allocator get the allocator of "Default".
    Allocator* GetAllocator(MemLabel label);
    // The first allocator of the list that contains the pointer, or null.
    Allocator* FindOwner(const void* pointer);
    int AllocatorCount() const { return m_AllocatorCount; }
    Allocator* GetAllocatorAt(int index) const { return m_Allocators[index]; }

    // Writes the overview of every allocator, with the block histograms of the label's allocator, as a
    // zero-terminated text (cut at capacity - 1 bytes); returns the length the whole text has.
    std::size_t MemoryOverview(MemLabel label, char* buffer, std::size_t capacity);
    // Writes the out-of-memory report of a failed request to the log output and logs it as an error.
    void OutOfMemoryReport(std::size_t size, int alignment, MemLabel label, const char* file, int line);

    // For managers that tests build: appends an allocator to the list (false when the list is full) and routes a
    // label to any allocator. The instance is rerouted only by tests that make one label run out of memory for a
    // while (Testing/RefusedAllocations.h).
    bool AddAllocator(Allocator* allocator);
    void SetLabelAllocator(MemLabel label, Allocator* allocator);

    // Gives the calling thread a stack allocator of the given size for its temporary labels, unless it has one.
    static void CreateThreadTempAllocator(int stackSizeInBytes);
    // Takes the calling thread's stack allocator away and destroys it.
    static void DestroyThreadTempAllocator();

private:
    // Like GetAllocator, but names the thread's stack allocator itself instead of the proxy that forwards to it.
    Allocator* RouteLabel(MemLabel label);
    StackAllocator* TemporaryStackFor(MemLabel label) const;
    template <typename T, typename... Arguments> T* CreateInArena(Arguments... arguments);

    // The built-in allocators live in this arena (a bump pointer hands out the space), not on a heap.
    static constexpr std::size_t kArenaBytes = 4096;
    alignas(16) unsigned char m_Arena[kArenaBytes];
    std::size_t m_ArenaUsed = 0;
    Allocator* m_ArenaAllocators[kMaxAllocators] = {};
    int m_ArenaAllocatorCount = 0;

    Allocator* m_TempThreadAllocator = nullptr;
    Allocator* m_Allocators[kMaxAllocators] = {};
    int m_AllocatorCount = 0;
    Allocator* m_LabelAllocators[kMemLabelCount] = {};
};

// The memory overview of the instance (see MemoryManager::MemoryOverview).
std::size_t MemoryOverview(MemLabel label, char* buffer, std::size_t capacity);
