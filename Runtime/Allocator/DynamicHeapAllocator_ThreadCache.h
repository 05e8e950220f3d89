#pragma once
// The per-thread front of DynamicHeapAllocator (private to its two source files). A cache holds pool blocks that
// are free for the program but still taken from their pool, in lists by size class; its owner takes and gives
// blocks without the heap's lock. Every pool block of a cached size is a whole class in size, so any block in a
// class list serves any request of that class.

#include "Runtime/Allocator/DynamicHeapAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace heapcache
{
// Raw sizes (header and alignment room included) up to this are served through the caches.
constexpr std::size_t kMaxCachedRaw = 8192;
// Classes: 16-byte steps up to 128, then eight classes per doubling up to kMaxCachedRaw.
constexpr int kClassCount = 8 + 6 * 8;
// Bytes one thread may hold in one cache; a class list over its share gives half back.
constexpr std::size_t kMaxCachedBytes = 2 * 1024 * 1024;

// The class whose blocks fit a raw request of this size; -1 when it is not cached.
inline int ClassOf(std::size_t raw)
{
    if (raw == 0 || raw > kMaxCachedRaw)
        return -1;
    if (raw <= 128)
        return int((raw - 1) >> 4);
    int octave = int(sizeof(unsigned long long) * 8) - 1 - __builtin_clzll((unsigned long long)(raw - 1));
    int sub = int((raw - 1 - (std::size_t(1) << octave)) >> (octave - 3));
    return 8 + (octave - 7) * 8 + sub;
}

// Size of every block of a class.
inline std::size_t ClassSize(int sizeClass)
{
    if (sizeClass < 8)
        return std::size_t(sizeClass + 1) << 4;
    int octave = 7 + (sizeClass - 8) / 8;
    int sub = (sizeClass - 8) % 8;
    return (std::size_t(1) << octave) + (std::size_t(sub + 1) << (octave - 3));
}

// What the pools are asked for a raw request: a whole class when the size is a cached one.
inline std::size_t PoolRequestSize(std::size_t raw)
{
    int sizeClass = ClassOf(raw);
    return sizeClass < 0 ? raw : ClassSize(sizeClass);
}

// Blocks kept per class before half go back to the pools.
inline std::uint32_t ClassLimit(int sizeClass)
{
    std::size_t limit = (64 * 1024) / ClassSize(sizeClass);
    return std::uint32_t(limit < 16 ? 16 : limit > 256 ? 256 : limit);
}
} // namespace heapcache

struct alignas(64) DynamicHeapAllocator::ThreadCache
{
    void* memory = nullptr; // the system block it was built in
    // Held by the owner for each operation and by a thread that gives the blocks back to the pools for it.
    std::atomic<bool> busy{false};
    bool owned = false; // under the heap's lock

    // The owner's share of the statistics: written by the owner alone, added up by readers.
    std::atomic<std::int64_t> allocatedBytes{0};
    std::atomic<std::int64_t> overheadBytes{0};
    std::atomic<std::int64_t> allocations{0};
    std::int64_t highWater = 0; // the most allocatedBytes has been; the peak is checked when it grows

    std::size_t cachedBytes = 0;
    struct List
    {
        char* head = nullptr; // raw blocks linked through their first word
        std::uint32_t count = 0;
    } lists[heapcache::kClassCount];

    void Lock()
    {
        while (busy.exchange(true, std::memory_order_acquire))
            while (busy.load(std::memory_order_relaxed))
            {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
    }
    void Unlock()
    {
        busy.store(false, std::memory_order_release);
    }
};
