#include "Runtime/Geometry/TriangleStripifier.h"

#include <atomic>

namespace
{
// Set at start-up, read by mesh code on any thread.
std::atomic<TriangleStripifierFactory> s_Factory{nullptr};
} // namespace

void SetTriangleStripifierFactory(TriangleStripifierFactory factory)
{
    s_Factory.store(factory, std::memory_order_release);
}

TriangleStripifier* CreateTriangleStripifier()
{
    TriangleStripifierFactory factory = s_Factory.load(std::memory_order_acquire);
    return factory != nullptr ? factory() : nullptr;
}
