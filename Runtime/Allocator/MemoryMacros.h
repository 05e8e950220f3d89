#pragma once
// The engine's allocation entry points. Every allocation names a memory label and its source position; the
// memory manager routes the label to its allocator. Light on purpose: included nearly everywhere.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocatorProxy.h"

#include <cstddef>
#include <new>
#include <utility>

// Alignment every allocation gets at least. The engine's historical minimum is 4 bytes; on 64-bit the compiler
// assumes that operator new returns memory aligned for any fundamental type, so the floor follows that.
constexpr int kDefaultMemoryAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

enum AllocateOptions
{
    kAllocateOptionNone = 0,
    kAllocateOptionQuiet = 1 << 0, // a failure returns null without the out-of-memory report
};

// The memory manager's general paths behind the entry points below.
void* AllocateMemoryThroughManager(std::size_t size, int alignment, MemLabel label, int options, const char* file,
                                   int line);
void FreeMemoryThroughManager(void* pointer, MemLabel label);

// Temporary labels are served by the calling thread's stack allocator when it has one. Asking it here, in the
// caller, makes the usual temporary allocation and release a pointer bump each, with no call into the manager.
inline StackAllocator* TemporaryStackOfThisThread(MemLabel label)
{
    return IsTempLabel(label) ? ThreadTempAllocatorProxy::ThreadAllocator() : nullptr;
}

// Size 0 returns null. A failure returns null, after the out-of-memory report unless kAllocateOptionQuiet is given.
inline void* AllocateMemory(std::size_t size, int alignment, MemLabel label, int options, const char* file, int line)
{
    if (StackAllocator* stack = TemporaryStackOfThisThread(label); stack != nullptr && size != 0)
        if (void* pointer = stack->TryAllocateInBlock(size, alignment))
            return pointer;
    return AllocateMemoryThroughManager(size, alignment, label, options, file, line);
}
// AllocateMemory with the default alignment and no options; class factories and containers use it.
void* AllocateMemoryAlign4(std::size_t size, MemLabel label, const char* file, int line);
// Frees through the label's allocator, or through the pointer's owner when the label is wrong; null is ignored.
inline void FreeMemory(void* pointer, MemLabel label)
{
    if (StackAllocator* stack = TemporaryStackOfThisThread(label); stack != nullptr && stack->TryDeallocateTop(pointer))
        return;
    FreeMemoryThroughManager(pointer, label);
}
// A null pointer allocates; a pointer owned by no allocator goes to the C library's realloc.
void* ReallocateMemory(void* pointer, std::size_t size, int alignment, MemLabel label, int options, const char* file,
                       int line);

#define TAVIX_MALLOC(label, size) AllocateMemory((size), kDefaultMemoryAlignment, (label), 0, __FILE__, __LINE__)
#define TAVIX_MALLOC_ALIGNED(label, size, align) AllocateMemory((size), (align), (label), 0, __FILE__, __LINE__)
#define TAVIX_REALLOC(label, pointer, size)                                                                           \
    ReallocateMemory((pointer), (size), kDefaultMemoryAlignment, (label), 0, __FILE__, __LINE__)
#define TAVIX_FREE(label, pointer) FreeMemory((pointer), (label))

// Constructs a T in memory of the given label: TAVIX_NEW(Foo, kMemDefault)(args...).
#define TAVIX_NEW(type, label)                                                                                        \
    new (AllocateMemory(sizeof(type), alignof(type) > kDefaultMemoryAlignment ? int(alignof(type))                    \
                                                                               : kDefaultMemoryAlignment,             \
                        (label), 0, __FILE__, __LINE__)) type

// Destroys an object made with TAVIX_NEW and frees its memory under the label; null is ignored.
template <typename T>
void DeleteWithLabel(T* object, MemLabel label)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeMemory(const_cast<void*>(static_cast<const volatile void*>(object)), label);
}
#define TAVIX_DELETE(object, label) DeleteWithLabel((object), (label))

// The deleter of a std::unique_ptr that owns an object made with TAVIX_NEW under a fixed label:
// std::unique_ptr<Foo, LabelDeleter<kMemDefault>>.
template <MemLabel Label>
struct LabelDeleter
{
    template <typename T>
    void operator()(T* object) const
    {
        DeleteWithLabel(object, Label);
    }
};
