#pragma once
// A thread's temporary allocator: a last-in, first-out stack in one block from the system heap. Freeing the top
// pops it and every allocation below it that was already freed; freeing a lower allocation only marks it. What
// does not fit is taken from the heap under "TempOverflow", and once the top is such an overflow allocation every
// later one overflows too until it is freed. Used by its own thread only, so it takes no lock.

#include "Runtime/Allocator/Allocator.h"

class StackAllocator final : public Allocator
{
public:
    StackAllocator(std::size_t blockSize, const char* name);
    ~StackAllocator() override;

    void* Allocate(std::size_t size, int alignment) override;
    void* Reallocate(void* pointer, std::size_t size, int alignment) override;
    void Deallocate(void* pointer) override;
    bool Contains(const void* pointer) override;
    std::size_t BlockSize(const void* pointer) override;
    const void* HeaderAddress(const void* pointer) override;

    // True when the pointer lies in the stack's own block (not an overflow allocation).
    bool InBlock(const void* pointer) const;

    // Bookkeeping right before every user pointer: the size with the freed flag, the allocation below, and where
    // this allocation's chunk starts.
    struct Header
    {
        std::size_t sizeAndFreedFlag; // requested size * 2, + 1 once freed while allocations above it live
        char* previousTop;
        char* chunkBase;
    };

private:
    static Header* HeaderOf(const void* pointer);
    void PopFreed();

    char* m_Block;
    std::size_t m_BlockSize;
    char* m_Top = nullptr; // user pointer of the newest allocation, null when empty
};
