#pragma once
// The fuzz entry of the serialized-file reader, shared by the libFuzzer target and the corpus replay test: opens
// arbitrary bytes as a serialized file held in memory and reads every object it lists into the fixture classes.

#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows up as a sanitizer report or a crash.
int FuzzSerializedFile(const std::uint8_t* data, std::size_t size);
