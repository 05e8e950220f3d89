#pragma once
// Advice to the operating system about how a large block of memory will be used.

#include <cstddef>

// Asks that the large pages lying wholly inside [address, address + size) be backed by large pages once touched, so
// a big buffer filled once costs a few page faults instead of one per small page. Only advice: false when the system
// takes none; the memory is usable either way.
bool PlatformAdviseLargePages(void* address, std::size_t size);
