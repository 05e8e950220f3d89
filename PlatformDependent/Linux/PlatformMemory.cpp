#include "PlatformDependent/PlatformMemory.h"

#include <cstdint>
#include <sys/mman.h>

bool PlatformAdviseLargePages(void* address, std::size_t size)
{
    // The transparent huge pages of x86-64 and most ARM kernels; the advice covers only whole ones inside the block,
    // so nothing around it changes.
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(address) + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(address) + size) & ~(kLargePage - 1);
    if (end <= begin)
        return false;
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
}
