#pragma once
// Destruction that scripts ask for (Object.Destroy and Object.DestroyObject): the object goes through the delayed
// calls, so it outlives the script call that asked. When it is to go at once, its behaviours stop first, so none of
// them runs again in the frame before the queued destruction takes it. Main thread only.

#include "Runtime/Utilities/Types.h"

// Queues the destruction of the object with the ID after the delay in seconds, loading the object when it is not
// live; an ID of 0 or of no object does nothing. With a delay of 0 or less (a NaN delay counts as a wait) a
// behaviour is disabled now, and for a game object every behaviour among its components and among those of its
// direct children (not deeper). Refused with an error outside play mode.
void ScheduleObjectDestruction(SInt32 instanceID, float delaySeconds);
