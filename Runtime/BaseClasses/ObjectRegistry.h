#pragma once
// The process-wide state behind Object's instance IDs: the instance-ID map and the run-time counter. For the class
// registry, the persistent manager and tests; everything else goes through Object's operations.

#include "Runtime/Utilities/Types.h"

class InstanceIDMap;

// Room the map is made with at start-up.
constexpr UInt32 kInstanceIDMapInitialSize = 131072;

// The map, or null before it is created and after it is destroyed.
InstanceIDMap* GetInstanceIDMap();
// Creates the map with room for the expected entries when it does not exist yet.
void CreateInstanceIDMap(UInt32 expectedSize);
// Deletes the map (shutdown; live objects must be gone).
void DestroyInstanceIDMap();
// For tests: forgets every map entry (live objects must be gone) and moves the run-time counter back to -10.
void ResetObjectRegistryForTests();
