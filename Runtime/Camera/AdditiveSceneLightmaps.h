#pragma once
// The lightmap step of an additive scene load: the added scene's lightmaps join the current scene's list, its
// lightmapped renderers move their indices past the sets already there, and its own LightmapSettings goes, so its
// mode, colour space and light probes are not taken over. Main thread, after the added objects have awoken.

#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

// Gives the added scene's terrains the offset their lightmap indices move by (they shift them themselves).
using ShiftTerrainLightmapsFunction = void (*)(const dynamic_array<SInt32>& loadedObjectIDs, int offset);

// Takes over the lightmaps of the added scene whose objects have these instance IDs. A renderer index raised to 256
// or more becomes "no lightmap" with an error. shiftTerrains may be null.
void TakeOverAdditiveSceneLightmaps(const dynamic_array<SInt32>& loadedObjectIDs,
                                    ShiftTerrainLightmapsFunction shiftTerrains);
