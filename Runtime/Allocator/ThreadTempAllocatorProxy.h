#pragma once
// "ALLOC_TEMP_THREAD": stands for the calling thread's own stack allocator, held in a thread-local slot. Every
// operation forwards to that stack allocator; on a thread without one, queries answer false or 0 (the memory
// manager then serves temporary labels from its default heap). Owns nothing: each thread's stack allocator is
// made and destroyed through the memory manager.

#include "Runtime/Allocator/Allocator.h"

class StackAllocator;

class ThreadTempAllocatorProxy final : public Allocator
{
public:
    explicit ThreadTempAllocatorProxy(const char* name);

    void* Allocate(std::size_t size, int alignment) override;
    void* Reallocate(void* pointer, std::size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    std::size_t AllocatedBytes() override;
    std::size_t UsedBytes() override;
    std::size_t ReservedBytes() override;
    std::size_t BlockSize(const void* pointer) override;
    const void* HeaderAddress(const void* pointer) override;

    // The calling thread's stack allocator, or null.
    static StackAllocator* ThreadAllocator() { return s_ThreadAllocator; }
    // Puts a stack allocator into the calling thread's slot (null empties it).
    static void SetThreadAllocator(StackAllocator* allocator) { s_ThreadAllocator = allocator; }

private:
    // Constant-initialised, so reading it needs no per-thread set-up and works during static initialisation.
    static inline constinit thread_local StackAllocator* s_ThreadAllocator = nullptr;
};
