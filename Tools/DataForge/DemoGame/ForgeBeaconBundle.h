#pragma once
// The demo's asset bundles: the prefab "Beacon" (a tall slab of the cube mesh in a striped texture, lit by the
// built-in "Diffuse" shader, which the bundle refers to in the built-in resources file) in an uncompressed bundle
// file, "Beacon.bundle", and a copy of it in an LZMA-compressed stream, "Beacon.stream", beside the game's data.
// The texture's pixels lie in each bundle's resource file, not in its serialized file. The scene's script
// BeaconLoader loads the first from its file and the second from its bytes and places both beside the Ground. A third
// copy, "BeaconDownload.stream", is what the Ball's script BallDownloads fetches through the download cache.
//
// Writing needs the player's classes registered, as for the rest of the demo.

#include "Runtime/Utilities/EngineString.h"

bool WriteDemoBeaconBundles(const EngineString& dataFolder);
