/*
 * Maps each label to an allocator on the way in, and each pointer to the allocator that holds it
 * on the way out. The constructor places a thread proxy and five heaps in the arena, lists them
 * for FindOwner and fills the label table that the routing methods read. Temporary labels lead to
 * the calling thread's stack allocator between CreateThreadTempAllocator and
 * DestroyThreadTempAllocator, and to the default label's allocator otherwise. The free functions
 * at the end pass the entry points on to the single instance.
 */
#include "Runtime/Allocator/MemoryManager.h"

#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocatorProxy.h"

#include <cstdlib>
#include <new>

// Global operator new and delete live beside the manager; this reference makes the linker take them with it.
extern const int g_GlobalNewDeleteLinked;
// Nothing reads this pointer, so the compiler could drop it and the reference with it; the
// attribute keeps both in the object file.
[[gnu::used]] static const int* const s_GlobalNewDeleteLinked = &g_GlobalNewDeleteLinked;

namespace
{
constexpr std::size_t kMiB = 1024 * 1024;

// The instance lives here, built on first use: static constructors allocate before main, and the manager must not
// need a heap to exist.
alignas(MemoryManager) unsigned char s_InstanceStorage[sizeof(MemoryManager)];
// Constant-initialised, so it is already null when the first static constructor allocates.
MemoryManager* s_Instance = nullptr;

// Relies on the order of the enum: labels 5 to 9 and 11 match, while 10, kMemParticles, stays with
// the default heap.
bool IsRoutedToGfx(unsigned label)
{
    return (label >= kMemDynamicGeometry && label <= kMemBatchedGeometry) || label == kMemTexture;
}

bool IsRoutedToCacheObjects(unsigned label)
{
    return label == kMemTextureCache || label == kMemSerialization || label == kMemFile;
}

bool IsRoutedToProfiler(unsigned label)
{
    return label == kMemProfiler || label == kMemMemoryProfiler || label == kMemMemoryProfilerString;
}
} // namespace

MemoryManager& MemoryManager::Instance()
{
    // No lock: the first memory operation runs during static initialisation, before any other thread exists.
    if (s_Instance == nullptr)
    {
        InitMemoryLabelIds();
        // The constructor must not allocate through the manager: s_Instance is still null until it
        // returns, and a nested call would construct a second manager in the same storage.
        s_Instance = new (s_InstanceStorage) MemoryManager();
    }
    return *s_Instance;
}

// Bumps m_ArenaUsed past the new object and enters it in two lists: m_ArenaAllocators for
// destruction and m_Allocators for the owner search. Without room for it, returns null and changes
// nothing.
template <typename T, typename... Arguments> T* MemoryManager::CreateInArena(Arguments... arguments)
{
    std::size_t start = RoundUpToAlignment(m_ArenaUsed, alignof(T));
    if (start + sizeof(T) > kArenaBytes || m_ArenaAllocatorCount == kMaxAllocators)
        return nullptr;
    T* allocator = new (m_Arena + start) T(arguments...);
    m_ArenaUsed = start + sizeof(T);
    m_ArenaAllocators[m_ArenaAllocatorCount++] = allocator;
    AddAllocator(allocator);
    return allocator;
}

MemoryManager::MemoryManager()
{
    // The 16 bytes per allocator leave room for alignment gaps. Without this check a class that
    // grew could make CreateInArena return null, and its labels would have no allocator.
    static_assert(sizeof(ThreadTempAllocatorProxy) + 5 * sizeof(DynamicHeapAllocator) + 6 * 16 <= kArenaBytes,
                  "the arena must hold the six built-in allocators");
    // The order of creation is the order in which FindOwner asks the allocators.
    m_TempThreadAllocator = CreateInArena<ThreadTempAllocatorProxy>("ALLOC_TEMP_THREAD");
    Allocator* defaultAllocator = CreateInArena<DynamicHeapAllocator>(32 * kMiB, "ALLOC_DEFAULT");
    Allocator* gameObjectAllocator = CreateInArena<DynamicHeapAllocator>(16 * kMiB, "ALLOC_GAMEOBJECT");
    Allocator* gfxAllocator = CreateInArena<DynamicHeapAllocator>(32 * kMiB, "ALLOC_GFX");
    Allocator* cacheObjectsAllocator = CreateInArena<DynamicHeapAllocator>(32 * kMiB, "ALLOC_CACHEOBJECTS");
    Allocator* profilerAllocator = CreateInArena<DynamicHeapAllocator>(32 * kMiB, "ALLOC_PROFILER");

    // The separator and the temporary labels are taken out first, so the later tests see plain
    // labels only. For example, kMemTexture goes to the graphics heap, kMemTextureCache to the
    // cache heap and kMemAudio keeps the default.
    for (unsigned label = 0; label < kMemLabelCount; ++label)
    {
        Allocator* allocator = defaultAllocator;
        if (label >= kMemLabelSeparator)
            allocator = m_TempThreadAllocator;
        else if (IsRoutedToGfx(label))
            allocator = gfxAllocator;
        else if (IsRoutedToCacheObjects(label))
            allocator = cacheObjectsAllocator;
        else if (label == kMemBaseObject)
            allocator = gameObjectAllocator;
        else if (IsRoutedToProfiler(label))
            allocator = profilerAllocator;
        m_LabelAllocators[label] = allocator;
    }
}

MemoryManager::~MemoryManager()
{
    // Destructors are called directly because the storage belongs to the manager and cannot be
    // deleted. Allocators added from outside through AddAllocator are not in this list and stay
    // with their maker.
    for (int i = m_ArenaAllocatorCount - 1; i >= 0; --i)
        m_ArenaAllocators[i]->~Allocator();
}

bool MemoryManager::AddAllocator(Allocator* allocator)
{
    if (m_AllocatorCount == kMaxAllocators)
        return false;
    m_Allocators[m_AllocatorCount++] = allocator;
    return true;
}

void MemoryManager::SetLabelAllocator(MemLabel label, Allocator* allocator)
{
    // This changes only the manager's table. The inline AllocateMemory tests the label number and
    // may serve a temporary label from the thread's stack before the table is read.
    if (label < kMemLabelCount)
        m_LabelAllocators[label] = allocator;
}

Allocator* MemoryManager::GetAllocator(MemLabel label)
{
    if (label >= kMemLabelCount)
        return nullptr;
    Allocator* allocator = m_LabelAllocators[label];
    // The default entry is looked up on each call, so rerouting kMemDefault also moves the
    // temporary labels that fall back to it.
    if (allocator == m_TempThreadAllocator && allocator->ReservedBytes() == 0)
        return m_LabelAllocators[kMemDefault];
    return allocator;
}

Allocator* MemoryManager::RouteLabel(MemLabel label)
{
    if (label >= kMemLabelCount)
        return nullptr;
    Allocator* allocator = m_LabelAllocators[label];
    if (allocator != m_TempThreadAllocator)
        return allocator;
    // Temporary memory goes straight to the thread's stack allocator: the proxy would only forward.
    StackAllocator* stack = ThreadTempAllocatorProxy::ThreadAllocator();
    // A stack allocator that has reserved no memory counts as no stack, as in TemporaryStackFor.
    if (stack != nullptr && stack->ReservedBytes() != 0)
        return stack;
    return m_LabelAllocators[kMemDefault];
}

Allocator* MemoryManager::FindOwner(const void* pointer)
{
    // Asks each allocator in turn, which is why Deallocate and Reallocate try the label's own one
    // first.
    for (int i = 0; i < m_AllocatorCount; ++i)
        if (m_Allocators[i]->Contains(pointer))
            return m_Allocators[i];
    return nullptr;
}

// The calling thread's stack allocator when the label is a temporary one and the thread has a stack, else null.
StackAllocator* MemoryManager::TemporaryStackFor(MemLabel label) const
{
    if (label >= kMemLabelCount || m_LabelAllocators[label] != m_TempThreadAllocator)
        return nullptr;
    StackAllocator* stack = ThreadTempAllocatorProxy::ThreadAllocator();
    return stack != nullptr && stack->ReservedBytes() != 0 ? stack : nullptr;
}

void* MemoryManager::Allocate(std::size_t size, int alignment, MemLabel label, int options, const char* file, int line)
{
    // Null for size 0 is no failure, so it returns before the report.
    if (size == 0)
        return nullptr;
    // Raises smaller values, including 0 and negative ones, to the floor; larger ones pass
    // unchanged.
    int effectiveAlignment = alignment < kDefaultMemoryAlignment ? kDefaultMemoryAlignment : alignment;
    void* pointer;
    // Temporary memory is called on the stack's own type: the common case then costs a pointer bump.
    if (StackAllocator* stack = TemporaryStackFor(label))
    {
        pointer = stack->Allocate(size, effectiveAlignment);
    }
    else
    {
        Allocator* allocator = RouteLabel(label);
        // A label without an allocator fails like an exhausted heap instead of crashing.
        pointer = allocator != nullptr ? allocator->Allocate(size, effectiveAlignment) : nullptr;
    }
    // The report gets the alignment the caller asked for, not the raised one.
    if (pointer == nullptr && (options & kAllocateOptionQuiet) == 0)
        OutOfMemoryReport(size, alignment, label, file, line);
    return pointer;
}

void MemoryManager::Deallocate(void* pointer, MemLabel label)
{
    if (pointer == nullptr)
        return;
    StackAllocator* stack = TemporaryStackFor(label);
    // Shortcut for the thread's own temporary blocks. A pointer it does not accept still goes
    // through Contains below, beginning with the same stack.
    if (stack != nullptr && !stack->IsEmpty() && stack->InBlock(pointer))
    {
        stack->Deallocate(pointer);
        return;
    }
    // The label is only a hint: the pointer goes back to whichever allocator holds it.
    Allocator* allocator = stack != nullptr ? stack : RouteLabel(label);
    // Needed even for correct labels: a temporary block allocated before the thread had a stack
    // lies in the default heap, and the stack does not contain it when it is freed later.
    if (allocator == nullptr || !allocator->Contains(pointer))
        allocator = FindOwner(pointer);
    if (allocator != nullptr)
        allocator->Deallocate(pointer);
    else
        std::free(pointer); // memory from the C library's malloc may be freed here
}

void* MemoryManager::Reallocate(void* pointer, std::size_t size, int alignment, MemLabel label, int options,
                                const char* file, int line)
{
    if (pointer == nullptr)
        return Allocate(size, alignment, label, options, file, line);
    Allocator* allocator = RouteLabel(label);
    if (allocator == nullptr || !allocator->Contains(pointer))
    {
        allocator = FindOwner(pointer);
        // The C library's realloc takes no alignment, and a null from it is returned without a
        // report.
        if (allocator == nullptr)
            return std::realloc(pointer, size);
    }
    int effectiveAlignment = alignment < kDefaultMemoryAlignment ? kDefaultMemoryAlignment : alignment;
    // The request goes to the allocator that holds the block, even when the label is routed to
    // another; from here on the label serves only the report.
    void* result = allocator->Reallocate(pointer, size, effectiveAlignment);
    if (result == nullptr && (options & kAllocateOptionQuiet) == 0)
        OutOfMemoryReport(size, alignment, label, file, line);
    return result;
}

void MemoryManager::CreateThreadTempAllocator(int stackSizeInBytes)
{
    // A second call keeps the existing stack, whatever size it asks for.
    if (ThreadTempAllocatorProxy::ThreadAllocator() != nullptr)
        return;
    // The object itself comes from a plain label, since temporary memory is what it is about to
    // provide. DestroyThreadTempAllocator frees it under the same label.
    void* memory = TAVIX_MALLOC_ALIGNED(kMemDefault, sizeof(StackAllocator), alignof(StackAllocator));
    if (memory == nullptr)
        return; // reported; the thread's temporary labels are then served by "ALLOC_DEFAULT"
    ThreadTempAllocatorProxy::SetThreadAllocator(
        new (memory) StackAllocator(std::size_t(stackSizeInBytes), "ALLOC_TEMP_THREAD"));
}

void MemoryManager::DestroyThreadTempAllocator()
{
    StackAllocator* stack = ThreadTempAllocatorProxy::ThreadAllocator();
    // Cleared before the destructor runs, so a temporary request made meanwhile goes to the
    // default label's allocator and not to a stack being destroyed. A thread without a stack
    // passes null on, which the delete ignores.
    ThreadTempAllocatorProxy::SetThreadAllocator(nullptr);
    TAVIX_DELETE(stack, kMemDefault);
}

// Reached from the inline AllocateMemory for plain labels, for size 0 and when the thread's stack
// did not serve the request.
void* AllocateMemoryThroughManager(std::size_t size, int alignment, MemLabel label, int options, const char* file,
                                   int line)
{
    return MemoryManager::Instance().Allocate(size, alignment, label, options, file, line);
}

// Despite the name, the alignment is kDefaultMemoryAlignment. It skips the inline attempt on the
// stack, because Allocate looks for the stack itself.
void* AllocateMemoryAlign4(std::size_t size, MemLabel label, const char* file, int line)
{
    return MemoryManager::Instance().Allocate(size, kDefaultMemoryAlignment, label, kAllocateOptionNone, file, line);
}

void FreeMemoryThroughManager(void* pointer, MemLabel label)
{
    MemoryManager::Instance().Deallocate(pointer, label);
}

// Has no inline shortcut: temporary blocks also take the full route through the manager.
void* ReallocateMemory(void* pointer, std::size_t size, int alignment, MemLabel label, int options, const char* file,
                       int line)
{
    return MemoryManager::Instance().Reallocate(pointer, size, alignment, label, options, file, line);
}
