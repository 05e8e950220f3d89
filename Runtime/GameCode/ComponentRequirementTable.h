#pragma once
// ComponentRequirementTable: which components a component class needs on its game object (a Renderer needs a
// Transform, a Joint a Rigidbody) and which classes may sit on one game object more than once. Built once, on first
// use, from the classes registered by then; a requirement given for a class holds for every class derived from it.
// Classes that are not registered are left out. Main thread.

#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

// The classes the class needs, ascending, without duplicates (empty for none).
const dynamic_array<SInt32>& RequiredComponentsOf(SInt32 classID);
// True when the class may be added to a game object that already has one of it.
bool AllowsMultipleComponents(SInt32 classID);
// Forgets the table, so the next use builds it again: for tests that rebuild the class registry.
void ResetComponentRequirementTable();
