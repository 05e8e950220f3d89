#pragma once
// Shared by the file-cache and resource-image tests: a byte pattern to store and find again, and the message a
// read past a cached file's end logs.

#include <cstdint>
#include <string>
#include <vector>

// Bytes 0, 1, 2, ... wrapping at 251, so no two nearby positions hold the same value.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i % 251);
    return bytes;
}

inline std::string CorruptedMessage(const std::string& path)
{
    return "The file '" + path + "' is corrupted! Remove it and launch tavix again!\n[Position out of bounds!]";
}
