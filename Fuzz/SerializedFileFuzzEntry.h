#pragma once
// The fuzz entry of the serialized-file readers, shared by the libFuzzer target and the corpus replay test: the
// player's start-up on arbitrary bytes as "mainData", with the player's own class list (RegisterEngineClasses), so
// every engine class's reader and its awake and activation code run on them; then a level switch to the same bytes
// as a scene file. The engine is stopped after each input.

#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows up as a sanitizer report or a crash.
int FuzzSerializedFile(const std::uint8_t* data, std::size_t size);
// The same engine opening arbitrary bytes as an uncompressed asset bundle file and loading every asset of the
// bundle, its main asset and each asset by name; the bundle is unloaded with its objects after each input.
int FuzzAssetBundleFile(const std::uint8_t* data, std::size_t size);
