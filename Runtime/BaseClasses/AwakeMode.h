#pragma once
// The occasion of an AwakeObject call. Bit 0 (kAwakeReadFromFileBit) is set when the object was just read from a
// file, on either thread; bit 1 when it was read off the main thread (a cached bundle or the loading thread).

#include "Runtime/Utilities/Types.h"

enum AwakeMode : SInt32
{
    kAwakeLoadFinished = 0,        // managers set up at start-up, objects of a finished scene load
    kAwakeReadOnMainThread = 1,    // read from a file on the main thread
    kAwakeCachedBundle = 2,        // an asset bundle made for a cached download
    kAwakeReadOnLoadingThread = 3, // read on the loading thread and integrated
    kAwakeFromCode = 4,            // made or filled by code: added components, copies, clones, bundle creation
    kAwakeActivation = 8,          // its game object was activated
    kAwakeReadFromFileBit = 1,
    kAwakeReadOffMainThreadBit = 2,
};
