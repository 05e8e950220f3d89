#pragma once
// The engine's class and message tables as the player's start-up builds them, for programs that make engine objects
// only to write them (game objects activate before they are written, as a scene stores them). Main thread only.

// Registers the player's classes, builds the class and message tables, installs the built-in tags and layers and,
// when there is no render device, a null one.
void StartEngineTablesForForging();
// Releases the class tables again, and the render device when the start made it.
void StopEngineTablesForForging();
