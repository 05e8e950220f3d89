#pragma once
// Loading the global game managers (slots 0..17) from the global settings file, where slot s is stored under local
// ID s + 1. The loaders return an error text (empty on success) that the player shell turns into a failed
// start-up; they log nothing themselves. Main thread only.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class Object;

// Loads the managers needed before the window exists: slots 0, 1, 11, 6 and 13, in this order. A slot whose
// class this player does not register is skipped.
EngineString PreloadGlobalManagers(const EngineString& path);
// Loads all 18 global managers, creating one with default values for each that the file lacks, then refills the
// table from the live managers and reserves the low instance IDs.
EngineString PlayerLoadGlobalManagers(const EngineString& path);
// Refills all 23 slots from the live managers: " Missing X" and " Too many instances of X" for global slots.
EngineString CollectGlobalManagers();
// A new manager of the class with its default values, named after its class; null for a class that cannot be made.
Object* CreateDefaultManager(SInt32 classID);
