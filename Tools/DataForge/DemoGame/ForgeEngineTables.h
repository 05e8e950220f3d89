#pragma once
// The engine's class and message tables as the player's start-up builds them, for programs that make engine objects
// only to write them (game objects activate before they are written, as a scene stores them). Main thread only.

// Registers the player's classes, builds the class and message tables and installs the built-in tags and layers.
void StartEngineTablesForForging();
// Releases the class tables again.
void StopEngineTablesForForging();
