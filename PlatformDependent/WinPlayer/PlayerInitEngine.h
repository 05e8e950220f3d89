#pragma once
// The player's two halves of engine start-up, which the entry point calls around the window and device creation:
// first the persistent manager, the data folder as base folder, the built-in resources' location, the engine
// without graphics and the global managers needed before the window; then the graphics-dependent start-up and the
// remaining global managers. Failures are logged here and answered with false; the entry point ends start-up.
// Main thread only.

#include "Runtime/Utilities/EngineString.h"

// Needs "mainData" in the data folder ("No mainData file was found, quitting player!" otherwise, before anything is
// made); the built-in resources are looked for in resourcesFolder/Resources.
bool PlayerInitEngineNoGraphics(const EngineString& dataFolder, const EngineString& resourcesFolder);
// The flag is the caller's graphics start-up option, false at start-up; the engine's graphics start takes none.
bool PlayerInitEngineGraphics(bool flag);
// Deletes the persistent manager that PlayerInitEngineNoGraphics made (the quit sequence, after ShutdownEngine).
void DestroyPlayerPersistentManager();
// Releases the physics kit that PlayerInitEngineNoGraphics made, with its scenes (the quit sequence).
void ShutdownPlayerPhysics();
// Closes and releases the audio kit that PlayerInitEngineNoGraphics made (the quit sequence).
void ShutdownPlayerAudio();
