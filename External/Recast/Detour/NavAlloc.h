#pragma once
// Every allocation of the navigation code goes through these two hooks, so a host can route it elsewhere. The
// defaults allocate under the "Navigation" memory label. The free hook ignores null.

#include <cstddef>

using NavAllocFunction = void* (*)(std::size_t size);
using NavFreeFunction = void (*)(void* pointer);

// Null for either restores its default. The hooks must stay set while any memory they gave out is alive.
void SetNavAllocHooks(NavAllocFunction allocate, NavFreeFunction release);

// Null on failure (or for size 0).
void* NavAlloc(std::size_t size);
void NavFree(void* pointer);
