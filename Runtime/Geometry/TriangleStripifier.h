#pragma once
// The triangle stripifier as the strip builder sees it. The stripifier itself lives with the meshes, a layer above
// the core, so it reaches the core through a factory registered at start-up. With no factory registered strips
// cannot be generated: BuildTriangleStrip fails and callers keep their triangle lists.

#include <cstdint>

// What the stripifier is created from: a 16-bit triangle list.
struct TriangleStripifierInput
{
    std::int32_t triangleCount;
    const std::uint16_t* indices; // 3 * triangleCount indices
    std::uint32_t options;        // the strip builder passes 0
};

// What one run produces: stripCount strips whose indices lie back to back. The arrays belong to the stripifier.
struct TriangleStripifierResult
{
    std::uint32_t stripCount;
    const std::uint32_t* stripLengths;
    const std::uint32_t* stripIndices;
};

// One stripifier run: Create, then Compute, then always Release.
class TriangleStripifier
{
public:
    // Builds the adjacency of the triangles; false when it cannot be built.
    virtual bool Create(const TriangleStripifierInput& input) = 0;
    // Grows the strips into result; false on failure.
    virtual bool Compute(TriangleStripifierResult& result) = 0;
    // Frees everything the run allocated, the result arrays and the stripifier itself; it is not used afterwards.
    virtual void Release() = 0;

protected:
    ~TriangleStripifier() = default; // owned by its own Release
};

// How geometry code reaches the stripifier, which a layer above it owns and registers once at start-up.
struct TriangleStripifierHooks
{
    // Makes a fresh, cleared stripifier for one run; null when none can be made.
    TriangleStripifier* (*CreateStripifier)();
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetTriangleStripifierHooks(const TriangleStripifierHooks* hooks);
// A new stripifier from the registered hooks, or null when none are registered or they made none.
TriangleStripifier* CreateTriangleStripifier();
