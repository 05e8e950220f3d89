#pragma once
// Two-level segregated-fit allocator over one memory block owned by the caller: constant-time allocate and free,
// free neighbours merged at once. Its control structure sits at the start of the block and the managed memory
// follows. Small sizes map linearly to the lists of the first class; larger sizes map to a class by their highest
// set bit and to one of 32 lists by the next five bits. Not thread-safe: the owner locks.

#include <cstddef>

namespace tlsf
{
struct Control;

// Builds an allocator over [memory, memory + bytes). memory must be pointer-aligned. When bytes lies outside
// [MinimumPoolBytes, MaximumPoolBytes] it prints why to standard output and returns null.
Control* Create(void* memory, std::size_t bytes);
// Null when no free block is large enough; requests of 2^30 bytes or more always fail.
void* Allocate(Control* control, std::size_t size);
// Returns a block to its lists, merged with its free neighbours. Null is ignored.
void Free(Control* control, void* pointer);
// Grows or shrinks in place when it can, else moves; null (old block kept) when it cannot. Size 0 frees.
void* Reallocate(Control* control, void* pointer, std::size_t size);
// Visits every physical block of the pool, in address order.
using Walker = void (*)(void* pointer, std::size_t size, bool used, void* user);
void Walk(Control* control, Walker walker, void* user);

std::size_t ControlBytes();     // size of the control structure at the start of the block
std::size_t MinimumPoolBytes(); // smallest block Create accepts
std::size_t MaximumPoolBytes(); // largest block Create accepts
// The allocatable size of a block handed out by Allocate (at least the size asked for).
std::size_t UsableSize(const void* pointer);
} // namespace tlsf
