#include "Runtime/GfxDevice/ColorSpace.h"

#include <atomic>

namespace
{
// Atomic because the render thread reads what the main thread wrote at device set-up.
std::atomic<int> s_CurrentColorSpace{kGammaColorSpace};
} // namespace

void SetCurrentColorSpace(int colorSpace)
{
    s_CurrentColorSpace.store(colorSpace, std::memory_order_relaxed);
}

int CurrentColorSpace()
{
    return s_CurrentColorSpace.load(std::memory_order_relaxed);
}
