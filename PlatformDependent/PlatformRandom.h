#pragma once
// Random bytes from the operating system, for identifiers that must not repeat across processes (GUIDs).

#include <cstddef>

// Fills the buffer from the kernel's random generator; false (buffer contents unspecified) when it cannot deliver.
bool PlatformRandomBytes(void* buffer, std::size_t size);
