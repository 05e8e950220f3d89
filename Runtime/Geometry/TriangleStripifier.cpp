#include "Runtime/Geometry/TriangleStripifier.h"

#include <atomic>

namespace
{
// Set at start-up, read by mesh code on any thread.
std::atomic<const TriangleStripifierHooks*> s_Hooks{nullptr};
} // namespace

void SetTriangleStripifierHooks(const TriangleStripifierHooks* hooks)
{
    s_Hooks.store(hooks, std::memory_order_release);
}

TriangleStripifier* CreateTriangleStripifier()
{
    const TriangleStripifierHooks* hooks = s_Hooks.load(std::memory_order_acquire);
    return hooks != nullptr && hooks->CreateStripifier != nullptr ? hooks->CreateStripifier() : nullptr;
}
