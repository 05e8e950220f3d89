#pragma once
// Facts about the machine that scripts may ask for, read from the operating system as they are; the engine's
// SystemInfo formats them and supplies the fallbacks.

#include <cstddef>
#include <cstdint>
#include <string>

// The operating system's name, release and machine ("Linux 6.1.0-13-amd64 x86_64"); empty when unknown.
std::string PlatformOperatingSystemName();
// The processor's marketing name as the system reports it, white space untouched; empty when unknown.
std::string PlatformProcessorName();
// The physical memory in bytes; 0 when unknown.
std::uint64_t PlatformPhysicalMemoryBytes();
// The computer's network name in UTF-8; empty when it cannot be read.
std::string PlatformComputerName();
// SHA-1 of the bytes as 40 lower-case hexadecimal digits (the system's crypto library); empty when unavailable.
std::string PlatformSha1Hex(const void* data, std::size_t size);
