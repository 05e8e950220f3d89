/*
 * Hands each request to whichever stack allocator sits in the calling thread's slot at that
 * moment, and answers null, false or 0 when the slot is empty. The slot is static, so all proxies
 * used on one thread reach the same allocator. A block therefore has to be resized and released on
 * the thread that allocated it.
 */
#include "Runtime/Allocator/ThreadTempAllocatorProxy.h"

#include "Runtime/Allocator/StackAllocator.h"

ThreadTempAllocatorProxy::ThreadTempAllocatorProxy(const char* name) : Allocator(name) {}

void* ThreadTempAllocatorProxy::Allocate(std::size_t size, int alignment)
{
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->Allocate(size, alignment) : nullptr;
}

void* ThreadTempAllocatorProxy::Reallocate(void* pointer, std::size_t size, int alignment)
{
    // With an empty slot the old block stays untouched and the caller gets null.
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->Reallocate(pointer, size, alignment) : nullptr;
}

void ThreadTempAllocatorProxy::Deallocate(void* pointer)
{
    if (StackAllocator* stack = s_ThreadAllocator)
        stack->Deallocate(pointer);
}

bool ThreadTempAllocatorProxy::Contains(const void* pointer)
{
    // False says only that this thread's allocator does not hold the pointer; another thread's
    // may.
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr && stack->Contains(pointer);
}

std::size_t ThreadTempAllocatorProxy::AllocatedBytes()
{
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->AllocatedBytes() : 0;
}

std::size_t ThreadTempAllocatorProxy::UsedBytes()
{
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->UsedBytes() : 0;
}

std::size_t ThreadTempAllocatorProxy::ReservedBytes()
{
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->ReservedBytes() : 0;
}

std::size_t ThreadTempAllocatorProxy::BlockSize(const void* pointer)
{
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->BlockSize(pointer) : 0;
}

const void* ThreadTempAllocatorProxy::HeaderAddress(const void* pointer)
{
    StackAllocator* stack = s_ThreadAllocator;
    return stack != nullptr ? stack->HeaderAddress(pointer) : nullptr;
}
